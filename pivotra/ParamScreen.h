#pragma once
// The parameter screen of an automatic procedure, without its widgets: the
// walk of the display record (kind 0x01000009) that builds the rows of a new
// screen, takes the values of every later record of it and writes the rows'
// answers back into the record, which then goes back to the device.
//
// The session window runs one record through it in this order: Build for a
// new screen; otherwise, unless paused, TakeValues (true when a value
// arrived: the log takes a row), WriteBack, then the panels and the graph
// from the rows; IdentLines on an identification screen when a value
// arrived; Answer last. The rows' widgets (pivotra/ui) only show rows; a
// screen of a thousand rows is walked here without any.
#include "pivotra/Ovira.h"
#include "pivotra/OviraParamModel.h"
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace pivotra {

// With the parameter tabs, the rows of a new screen shown at first (the
// others wait in the selection list).
inline constexpr int kShownParamRows = 32;

// One row of a parameter screen: what it knows (its model), where its item
// stands in the record, whether the list shows it and whether its mini graph
// is folded out.
class TParamRow {
public:
    TParamRow(int index, int32_t itemType, uint32_t number) : Model(index, itemType, number) {}

    TOviraParamModel Model;
    int ItemIndex = -1;
    // The list shows the row (the 32-row limit and the selection decide).
    bool Shown = true;
    // The graph check box shows (the statistics were switched on once).
    bool GraphBox = false;
    // The mini graph is folded out; GraphAreaMade once it has been.
    bool GraphOpen = false;
    bool GraphAreaMade = false;
    // What the statistics line under the row shows once the area is made.
    QString StatsShown;

    // ---- read by the window, the graph, the log and the result file ----
    int Index() const { return Model.Index; }
    int32_t ItemType() const { return Model.ItemType; }
    uint32_t Number() const { return Model.Number; }
    QString Caption() const { return Model.Caption; }
    QString GetValue() const { return Model.ValueText; }
    QString GetUnit() const { return Model.Unit; }
    // options bit 0x2: without the leading label (what every reader uses).
    QString GetTitle(int options = 0x2) const { return Model.GetTitle(options); }
    // The shown value and unit as one text.
    QString GetValueWithUnit() const { return Model.GetValueWithUnit(Model.ValueVisible, Model.HasUnit); }
    bool IsShown() const { return Shown; }
    bool GraphEnabled() const { return Model.GraphEnabled; }
    const TParamStatistics& Statistics() const { return Model.Stats; }
    TParamStatistics& Statistics() { return Model.Stats; }
    int NumberKind() const { return Model.Stats.NumberKind; }
    bool Analysed() const { return Model.Stats.Analysed; }

    // ---- what the device gives ----
    void SetAttribute(int32_t code, const QString& text) { Model.SetAttribute(code, text); }
    void SetUnit(const QString& text) { Model.SetUnit(text); }
    void SetValue(int32_t code, const QString& text) { Model.SetValue(code, text); }
    // Statistics and samples start again (the item's texts changed).
    void ResetStatistics();
    // Statistics and the mini graph on (the parameter tabs are in use): the
    // graph check box shows. Off stops the statistics and leaves the box.
    void EnableGraph(bool on);
    // The user folds the mini graph out or in; nothing without statistics.
    void SetGraphOpen(bool open);
    // The write-back after a record: keys, entry and new-value bits of the
    // item's flags (see TOviraParamModel::UpdateFlags) with the row's
    // visibility; a new value of an open graph widens its range.
    void UpdateFlags(uint16_t& flags);
};

using TParamRows = std::vector<TParamRow*>;

class TParamScreen {
public:
    // The module's dictionary text of an id: a negative result when the id
    // has none (the text then holds the dictionary's marker). Ids of 0 never
    // reach it; without it every text is empty.
    std::function<int(uint32_t id, QString& text)> Lookup;

    // The rows of the current screen in record order.
    TParamRows Rows;

    // A new screen: one row per present row item, in order, until the item
    // count or the first item of code 0; attribute items go to the first row
    // of their number built before them (others are logged and skipped).
    // With `tabs` the statistics are on, the first 32 rows are shown and
    // flagged 0x0002 in the record, the others hidden and unflagged.
    void Build(te_TA& record, bool tabs);
    void Clear();

    // A further record: rows whose item's texts changed read caption and
    // unit again (their statistics start again, the value counts as new);
    // rows whose item brings a new value take it and the continuation values
    // that follow it. True when a value arrived.
    bool TakeValues(te_TA& record);
    // Whether a row has classified its values (the log may start).
    bool AnyAnalysed() const;
    // Every row's flags update into its item; a row that returns a value
    // puts it into the item's text field (cut to the field).
    void WriteBack(te_TA& record);

    // The identification of every row (shown or not): the header's lines
    // (name, a blank, value and unit) and the result file's lines (name,
    // three TABs, value and unit).
    void IdentLines(QStringList& header, QStringList& protocol) const;

    // The answer of a further record for the key pressed so far: Back (or
    // the close button) answers the screen as confirmed; true then.
    static bool Answer(te_TA& record, int key);

private:
    QString Text(uint32_t id) const;
    // The caption text of an item (see the .cpp).
    QString ItemText(const te_TA_item& item) const;
    // The value text of an item: its dictionary text when it names one,
    // else its text field.
    QString ValueText(const te_TA_item& item) const;
    // Rows live here; Rows points into it (stable while the screen lasts).
    std::deque<TParamRow> m_store;
};

} // namespace pivotra
