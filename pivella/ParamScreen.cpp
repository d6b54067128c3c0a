/*
 * Reads and writes a parameter screen record in place. TParamItem is a bare pointer to one item,
 * whose numbers are accessed big-endian. Rebuild turns valid items into rows that remember their
 * item by itemIndex. SyncFlags and TakeValues reach the record back through that index, so they
 * rely on the layout that Rebuild saw. Mode, ChangeMode and RebuildRequest carry over between
 * records: the prologue, group and adaptation steps set RebuildRequest, and WantsRebuild reports
 * it.
 */
#include "pivella/ParamScreen.h"
#include "common/byte_order.h"
#include "pivella/ScreenExchange.h"
#include "platform/codepage.h"

namespace pivella {

using velstra::GetU16BE;
using velstra::GetU32BE;
using velstra::PutU16BE;
using velstra::PutU32BE;

uint32_t TParamItem::Code() const { return GetU32BE(p + kItemCode); }
uint16_t TParamItem::Flags() const { return GetU16BE(p + kItemFlags); }
void TParamItem::SetFlags(uint16_t f) { PutU16BE(p + kItemFlags, f); }
int32_t TParamItem::Number() const { return static_cast<int32_t>(GetU32BE(p + kItemNumber)); }
void TParamItem::SetNumber(int32_t n) { PutU32BE(p + kItemNumber, static_cast<uint32_t>(n)); }
uint32_t TParamItem::TextId() const { return GetU32BE(p + kItemTextId); }
uint32_t TParamItem::UnitId() const { return GetU32BE(p + kItemUnitId); }
uint32_t TParamItem::ValueId() const { return GetU32BE(p + kItemValueId); }
QString TParamItem::Text() const { return platform::FixedFieldText(p + kItemText, kItemTextSize); }

TParamItem ParamItem(uint8_t* record, int index)
{
    return TParamItem{record + kScreenHeaderSize + size_t(index) * kScreenItemSize};
}

namespace {

TParamItem ConstItem(const uint8_t* record, int index)
{
    // The walks that only read share the accessor.
    return ParamItem(const_cast<uint8_t*>(record), index);
}

void SetBit(TParamItem item, uint16_t bit, bool on)
{
    // The flag word is written back only when the bit actually changes.
    const uint16_t f = item.Flags();
    const uint16_t n = on ? uint16_t(f | bit) : uint16_t(f & ~bit);
    if (n != f)
        item.SetFlags(n);
}

} // namespace

QString TParamScreen::DictText(uint32_t id) const
{
    if (id == 0)
        return QString();
    return Lookup ? Lookup(id) : QString();
}

QString TParamScreen::ValueOf(TParamItem item) const
{
    const uint32_t id = item.ValueId();
    // A non-zero value id names a dictionary text; otherwise the item's own text field holds the
    // value.
    return id != 0 ? DictText(id) : item.Text();
}

void TParamScreen::CompareGroupFlags(const uint8_t* record, int items)
{
    if (Mode == 0)
        return;
    // Items 4 to 19 map to SavedGroupFlags 0 to 15, and items past the bound count as cleared. The
    // saved flags start false, so the first record with any of those items valid asks for a
    // rebuild.
    for (int k = 0; k < 16; ++k) {
        const int i = 4 + k;
        const bool bit = i < items && (ConstItem(record, i).Flags() & kItemValid) != 0;
        if (bit != SavedGroupFlags[size_t(k)]) {
            RebuildRequest = true;
            SavedGroupFlags[size_t(k)] = bit;
        }
    }
}

bool TParamScreen::WantsRebuild(const uint8_t* record) const
{
    return (ScreenWord(record, kScreenFlags) & 1) != 0 || RebuildRequest;
}

void TParamScreen::Rebuild(uint8_t* record, int items)
{
    Rows.clear();
    RebuildRequest = false;
    ChangeMode = false;
    FirstPassDone = false;
    const uint32_t kind = ScreenWord(record, kScreenKind);
    const uint32_t status = ScreenWord(record, kScreenStatus);
    const bool newScreen = (ScreenWord(record, kScreenFlags) & 1) != 0;
    // Only a new groups screen takes Mode from its status word; otherwise a groups record keeps
    // the previous Mode. Any other kind clears Mode and enters change mode when the status is 1.
    if (kind == kScreenParameterGroups) {
        if (newScreen)
            Mode = static_cast<int>(status);
    } else {
        Mode = 0;
        ChangeMode = status == 1;
    }

    bool lastLong = false;
    for (int i = 0; i < items; ++i) {
        TParamItem item = ParamItem(record, i);
        if (item.Code() == 0)
            break;
        // Items after a long-text row that repeat the previous item's number continue its text, so
        // they get no row of their own. lastLong holds across skipped items, so the whole run is
        // skipped.
        if (lastLong && i > 0 && item.Number() == ParamItem(record, i - 1).Number())
            continue;
        const uint16_t flags = item.Flags();
        if (!(flags & kItemValid))
            continue;
        // These are the control items that Adaptation and WriteGroups write: item 0 in adaptation
        // mode, and items 0 to 3 in four-group mode.
        if ((Mode == kModeAdaptation && i == 0) || (Mode == kModeFourGroups && i < 4))
            continue;
        const int r = static_cast<int>(Rows.size());
        TParamRow row(r);
        row.itemIndex = i;
        row.itemNumber = item.Number();
        // r counts rows, not items: only the first 32 rows start shown, except in change mode.
        row.visible = r < kParamRowsShown || ChangeMode;
        SetBit(item, kItemShown, row.visible);
        if (flags & kItemLongText)
            row.SetLongText();
        lastLong = row.IsLongText();
        QString name = DictText(item.TextId());
        if (Mode == kModeFourGroups) {
            // Items 4 to 7 take the group number in item 0, items 8 to 11 the one in item 1, and
            // so on. Item 9 is prefixed "G<item 1's number>/2: ".
            const int group = ParamItem(record, i / 4 - 1).Number();
            name = QStringLiteral("G%1/%2: ").arg(group).arg(i % 4 + 1) + name;
        }
        row.SetName(name);
        row.SetUnit(DictText(item.UnitId()));
        row.SetNoValue();
        // Long-text rows and rows in change mode get no check box. A row's box starts ticked
        // exactly when the row is shown.
        row.hasCheck = !row.IsLongText() && !ChangeMode;
        row.checked = row.hasCheck && row.visible;
        Rows.push_back(std::move(row));
    }
}

bool TParamScreen::SyncFlags(uint8_t* record, int items)
{
    bool change = false;
    for (TParamRow& row : Rows) {
        if (row.itemIndex < 0 || row.itemIndex >= items)
            continue;
        TParamItem item = ParamItem(record, row.itemIndex);
        SetBit(item, kItemShown, row.visible);
        uint16_t f = item.Flags();
        // The new-value bit is cleared once seen, so the next record reports only fresh values.
        // The change mark stays while the item still has a change pending.
        if (f & kItemNewValue) {
            change = true;
            f &= uint16_t(~kItemNewValue);
            item.SetFlags(f);
            if (!(f & kItemChangePending))
                row.MarkChanged(false);
        }
        // A change pressed in change mode sets the asked and pending bits on the item and marks
        // the row.
        if (ChangeMode && row.changePressed) {
            item.SetFlags(uint16_t(f | kItemChangeAsked | kItemChangePending));
            row.MarkChanged(true);
            row.changePressed = false;
        }
    }
    return change;
}

void TParamScreen::TakeValues(const uint8_t* record, int items, bool newScreen)
{
    for (TParamRow& row : Rows) {
        const int i = row.itemIndex;
        if (i < 0 || i >= items)
            continue;
        if (row.IsLongText()) {
            // The text is this item joined with blanks to each following valid item of the same
            // number. The walk stops at a zero code, an invalid item, a new number or the bound.
            // Other passes leave the row's text as it is.
            if (newScreen) {
                QStringList parts{ValueOf(ConstItem(record, i))};
                for (int j = i + 1; j < items; ++j) {
                    const TParamItem next = ConstItem(record, j);
                    if (next.Code() == 0 || !(next.Flags() & kItemValid)
                        || next.Number() != ConstItem(record, j - 1).Number())
                        break;
                    parts << ValueOf(next);
                }
                row.SetValue(parts.join(QLatin1Char(' ')));
            }
        } else {
            row.SetValue(ValueOf(ConstItem(record, i)));
        }
        // Once on, statistics stay on until the next Rebuild replaces the rows.
        if (FirstPassDone && !ChangeMode)
            row.statisticsOn = 1;
    }
}

void TParamScreen::UpdateStatistics()
{
    for (TParamRow& row : Rows)
        row.UpdateStatistics();
}

void TParamScreen::WriteGroups(uint8_t* record, int items, const std::array<TGroupInput, 4>& groups)
{
    if (Mode != kModeFourGroups && Mode != kModeTwoGroups)
        return;
    const int count = Mode == kModeFourGroups ? 4 : 2;
    // There are four groups in mode 22 and two in mode 23, never past the bound. Unticking an
    // active group asks for a rebuild in both modes; ticking an inactive one does so only in mode
    // 23.
    for (int n = 0; n < count && n < items; ++n) {
        TParamItem item = ParamItem(record, n);
        const bool was = (item.Flags() & kItemValid) != 0;
        if (groups[size_t(n)].ticked) {
            if (Mode == kModeTwoGroups && !was)
                RebuildRequest = true;
            SetBit(item, kItemValid, true);
            item.SetNumber(EditNumber(groups[size_t(n)].text));
        } else {
            if (was)
                RebuildRequest = true;
            SetBit(item, kItemValid, false);
        }
    }
}

bool TParamScreen::Adaptation(uint8_t* record, int items, int& keyState, const QString& channelText)
{
    if (Mode != kModeAdaptation || items < 1)
        return false;
    TParamItem item0 = ParamItem(record, 0);
    bool next = false;
    // Next step is allowed while item 0 carries the step-ready bit. Pressing it sets bit 0x8000 in
    // item 1's number.
    if (item0.Flags() & kItemStepReady) {
        next = true;
        if (keyState == kParamKeyNextStep && items > 1) {
            TParamItem item1 = ParamItem(record, 1);
            item1.SetNumber(static_cast<int32_t>(static_cast<uint32_t>(item1.Number()) | 0x8000u));
            keyState = 0;
        }
    }
    // Each key used here is reset to 0, so Answer sees none of them. Stopping an active adaptation
    // asks for a rebuild.
    if (keyState == kParamKeyStart) {
        SetBit(item0, kItemValid, true);
        item0.SetNumber(EditNumber(channelText));
        keyState = 0;
    }
    if (keyState == kParamKeyStop) {
        if (item0.Flags() & kItemValid)
            RebuildRequest = true;
        SetBit(item0, kItemValid, false);
        keyState = 0;
    }
    return next;
}

bool TParamScreen::Answer(uint8_t* record, int keyState) const
{
    // The answer word is reset on every call, so only this call's key sets an answer.
    SetScreenWord(record, kScreenAnswer, static_cast<uint32_t>(kAnswerNone));
    if (keyState == kParamKeySave && ChangeMode) {
        SetScreenWord(record, kScreenAnswer, static_cast<uint32_t>(kAnswerGiven));
        SetScreenWord(record, kScreenStatus, kStatusOk);
    }
    // Back always returns true. In change mode it answers leave; outside it, it answers given with
    // status OK.
    if (keyState == kParamKeyBack) {
        if (ChangeMode) {
            SetScreenWord(record, kScreenAnswer, static_cast<uint32_t>(kAnswerLeave));
        } else {
            SetScreenWord(record, kScreenStatus, kStatusOk);
            SetScreenWord(record, kScreenAnswer, static_cast<uint32_t>(kAnswerGiven));
        }
        return true;
    }
    return false;
}

void TParamScreen::IdentLines(QStringList& memo, QStringList& protocol) const
{
    memo.clear();
    protocol.clear();
    // Every row is listed, visible or not, and the unit follows the value with no separator.
    for (const TParamRow& row : Rows) {
        memo << row.nameText + QLatin1Char(' ') + row.valueText + row.unitText;
        protocol << row.nameText + QStringLiteral("\t\t\t") + row.valueText + row.unitText;
    }
}

QStringList TParamScreen::ParamLines() const
{
    QStringList lines;
    for (const TParamRow& row : Rows)
        if (row.visible)
            lines << row.nameText + QStringLiteral("\t\t\t") + row.valueText + row.unitText;
    return lines;
}

QString TParamScreen::GridText(const TParamRow& row)
{
    QString t = row.nameText;
    if (!row.unitText.isEmpty())
        t += QStringLiteral(" [") + row.unitText + QLatin1Char(']');
    return t;
}

int32_t TParamScreen::EditNumber(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString TParamScreen::ClampGroupText(const QString& text)
{
    bool ok = false;
    // Only a whole number is clamped: "300" gives "255", "-4" gives "0", and "abc" comes back
    // unchanged.
    const int v = text.toInt(&ok);
    if (!ok)
        return text;
    if (v >= 256)
        return QStringLiteral("255");
    if (v < 0)
        return QStringLiteral("0");
    return text;
}

} // namespace pivella
