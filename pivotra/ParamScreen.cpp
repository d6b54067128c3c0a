/*
 * Builds the rows of a parameter screen from the device's display record and later moves values
 * and flags between those rows and the record. Build walks the items once. It makes a TParamRow
 * for each present non-attribute item and hands each attribute item to the earlier row with the
 * same number. Each row keeps its item's position in ItemIndex, which TakeValues and WriteBack use
 * to reach the same item in later records. Rows live in a deque so the pointers in Rows stay
 * valid. Text, ItemText and ValueText resolve dictionary ids through the optional Lookup callback.
 */
#include "pivotra/ParamScreen.h"
#include "common/Common_utils.h"

namespace pivotra {

namespace {

// Category under which Build logs an attribute item that has no row to go to.
const QString kParamScreenCategory = QStringLiteral("UNIT_INIT_COMM");

} // namespace

// ---------------------------------------------------------------- row

void TParamRow::ResetStatistics()
{
    // StatsShown is only emptied once the graph area exists; before that, SetGraphOpen gives the
    // line its first text.
    Model.ResetStatistics();
    if (GraphAreaMade)
        StatsShown.clear();
}

void TParamRow::EnableGraph(bool on)
{
    Model.GraphEnabled = on;
    // Turning on shows the check box only on rows with a unit; turning off leaves GraphBox as it
    // was, so a box once shown stays.
    if (on && Model.HasUnit)
        GraphBox = true;
}

void TParamRow::SetGraphOpen(bool open)
{
    // Rows without statistics or without a unit never get a graph area.
    if (!Model.GraphEnabled || !Model.HasUnit)
        return;
    // The first opening makes the area and seeds the line with zeros; later openings keep the line
    // as it was.
    if (open && !GraphAreaMade) {
        GraphAreaMade = true;
        StatsShown = QStringLiteral("MIN: 0, MAX: 0");
    }
    GraphOpen = open;
    // An open graph takes the latest statistics text at once, if one was computed; closing leaves
    // StatsShown unchanged.
    if (open && !Model.Stats.StatsText.isEmpty())
        StatsShown = Model.Stats.StatsText;
}

void TParamRow::UpdateFlags(uint16_t& flags)
{
    // The model must run first, because it sets GraphDue for this record.
    Model.UpdateFlags(flags, Shown);
    // The line refreshes only after a value entered the samples and only once the area exists;
    // WidenRange then keeps Maximum above Minimum (min 3, max 3 becomes max 4) so MiniGraph gets a
    // positive range.
    if (Model.GraphDue && GraphAreaMade) {
        StatsShown = Model.Stats.StatsText;
        Model.Stats.WidenRange();
    }
}

// ---------------------------------------------------------------- screen

QString TParamScreen::Text(uint32_t id) const
{
    QString text;
    // Id 0 and a missing Lookup both give an empty text; Lookup's result is ignored here, so a
    // missing entry passes the dictionary's marker through.
    if (id != 0 && Lookup)
        Lookup(id, text);
    return text;
}

// The leading-label attribute carries its text in the item; a fault row or
// an appended name without a dictionary text stays empty instead of showing
// the dictionary's marker.
QString TParamScreen::ItemText(const te_TA_item& it) const
{
    if (static_cast<uint32_t>(it.Code) == ATTR_LABEL)
        return it.TextString();
    QString text;
    if (it.NameId == 0 || !Lookup)
        return text;
    // Only a fault item or a name-append attribute drops the marker on a negative result; other
    // items keep it.
    if (Lookup(it.NameId, text) < 0 &&
        (it.Code == ITEM_FAULT_CODE || static_cast<uint32_t>(it.Code) == ATTR_NAME_APPEND))
        text.clear();
    return text;
}

QString TParamScreen::ValueText(const te_TA_item& it) const
{
    // A dictionary id takes precedence over the item's own text field.
    if (it.ValueId != 0)
        return Text(it.ValueId);
    return it.TextString();
}

void TParamScreen::Clear()
{
    Rows.clear();
    m_store.clear();
}

void TParamScreen::Build(te_TA& r, bool tabs)
{
    // Rows points into m_store, so Clear empties both together before new rows are made.
    Clear();
    const int count = r.UsedItems();
    for (int i = 0; i < count; ++i) {
        te_TA_item& it = r.Items[static_cast<size_t>(i)];
        // Code 0 ends the walk even before UsedItems is reached; an item without FLAG_PRESENT is
        // only skipped.
        if (it.Code == 0)
            break;
        if (!(it.Flags & FLAG_PRESENT))
            continue;
        const QString text = ItemText(it);
        if (it.IsAttribute()) {
            TParamRow* row = nullptr;
            // Only rows built before this item are searched, so an attribute that comes ahead of
            // its row is logged and dropped.
            for (TParamRow* candidate : Rows)
                if (candidate->Number() == it.Number) {
                    row = candidate;
                    break;
                }
            if (!row) {
                velstra::WriteLog(velstra::LOG_ERROR, kParamScreenCategory, "Units/UnitInitComm",
                                  "TfrmInitComm::Display_parameters_grafic", __LINE__,
                                  QStringLiteral("DPG: Error, not found Object with number ") +
                                      QString::number(it.Number));
                continue;
            }
            row->SetAttribute(it.Code, text);
            continue;
        }
        // The position among the rows, not among the items; ItemIndex keeps the item position.
        const int index = static_cast<int>(Rows.size());
        // A deque's emplace_back keeps the addresses of earlier rows, which the pointers in Rows
        // rely on.
        TParamRow& row = m_store.emplace_back(index, it.Code, it.Number);
        Rows.push_back(&row);
        row.ItemIndex = i;
        if (tabs) {
            row.EnableGraph(true);
            // Rows 0 to 31 are shown and get FLAG_SHOWN in their item; from row 32 on, rows are
            // hidden and the bit is cleared, so the record tells the device which rows are
            // displayed.
            row.Shown = index < kShownParamRows;
            if (row.Shown)
                it.Flags |= FLAG_SHOWN;
            else
                it.Flags &= static_cast<uint16_t>(~FLAG_SHOWN);
        } else {
            row.Shown = true;
        }
        row.SetAttribute(it.Code, text);
        // The unit is set only when the item names one.
        if (it.UnitId != 0)
            row.SetUnit(Text(it.UnitId));
    }
}

bool TParamScreen::TakeValues(te_TA& r)
{
    const int count = r.UsedItems();
    bool valueArrived = false;
    for (TParamRow* row : Rows) {
        // Skips rows whose ItemIndex falls outside this record's used items, so a shorter record
        // is not indexed past its end.
        if (row->ItemIndex < 0 || row->ItemIndex >= count)
            continue;
        te_TA_item& it = r.Items[static_cast<size_t>(row->ItemIndex)];
        if (it.Flags & FLAG_TEXTS_CHANGED) {
            row->SetAttribute(it.Code, ItemText(it));
            row->SetUnit(Text(it.UnitId));
            row->ResetStatistics();
            // Clearing the changed bit and setting FLAG_NEW_VALUE makes the value check below take
            // the current value as new, after the statistics were reset.
            it.Flags = static_cast<uint16_t>((it.Flags & ~FLAG_TEXTS_CHANGED) | FLAG_NEW_VALUE);
        }
        if ((it.Flags & (FLAG_NEW_VALUE | FLAG_PRESENT)) != (FLAG_NEW_VALUE | FLAG_PRESENT))
            continue;
        valueArrived = true;
        row->SetValue(it.Code, ValueText(it));
        // Further values of the same row follow as continuation items.
        uint32_t number = it.Number;
        // Scans the items right after the row's item; the first one that is not a present
        // continuation of the same number, or that has an empty value, ends the scan.
        for (int j = row->ItemIndex + 1; j < count; ++j) {
            const te_TA_item& more = r.Items[static_cast<size_t>(j)];
            if (static_cast<uint32_t>(more.Code) != ATTR_CONTINUATION || more.Number != number ||
                !(more.Flags & FLAG_PRESENT))
                break;
            const QString t = ValueText(more);
            if (t.isEmpty())
                break;
            row->SetValue(more.Code, t);
            number = more.Number;
        }
    }
    return valueArrived;
}

bool TParamScreen::AnyAnalysed() const
{
    for (const TParamRow* row : Rows)
        if (row->Analysed())
            return true;
    return false;
}

void TParamScreen::WriteBack(te_TA& r)
{
    const int count = r.UsedItems();
    for (TParamRow* row : Rows) {
        if (row->ItemIndex < 0 || row->ItemIndex >= count)
            continue;
        te_TA_item& it = r.Items[static_cast<size_t>(row->ItemIndex)];
        // Flags go through a local copy and are stored back whole; when the updated flags ask for
        // text back, the row's value text goes into the item.
        uint16_t flags = it.Flags;
        row->UpdateFlags(flags);
        it.Flags = flags;
        if (flags & FLAG_TEXT_BACK)
            it.SetTextString(row->GetValue());
    }
}

void TParamScreen::IdentLines(QStringList& header, QStringList& protocol) const
{
    header.clear();
    protocol.clear();
    for (const TParamRow* row : Rows) {
        const QString name = row->GetTitle(0x2);
        // Value and unit are joined with no separator between them.
        const QString value = row->GetValue() + row->GetUnit();
        header << name + QLatin1Char(' ') + value;
        protocol << name + QStringLiteral("\t\t\t") + value;
    }
}

bool TParamScreen::Answer(te_TA& r, int key)
{
    // Result is reset on every call, so a record without Back goes back unanswered; only KEY_BACK
    // confirms the screen.
    r.Result = RESULT_NOTHING_YET;
    if (key != KEY_BACK)
        return false;
    r.Answer = ANSWER_CONFIRMED;
    r.Result = RESULT_ANSWERED;
    return true;
}

} // namespace pivotra
