#pragma once
// The live parameter screen of the classic session, without its widgets:
// reads the screen record (kinds 0x1000009 and 0x100000D), keeps the rows,
// and writes the user's choices back into the record's items, which stay
// big-endian and are read and written in place.
//
// The session window runs one record through the steps in this order:
// CompareGroupFlags (prologue), Rebuild when WantsRebuild, SyncFlags,
// TakeValues and UpdateStatistics when the record brought a new value and
// the page is not paused, WriteGroups, Adaptation, Answer. Every item walk
// stops at the item bound the window gives (the record's item count cut to
// what the device sent whole).
#include "pivella/ParamRow.h"

#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace pivella {

inline constexpr uint32_t kScreenParameters = 0x1000009;
inline constexpr uint32_t kScreenParameterGroups = 0x100000D;

// Item fields (offsets within a 64-byte item, numbers big-endian).
inline constexpr size_t kItemCode = 0;
inline constexpr size_t kItemFlags = 6;
inline constexpr size_t kItemNumber = 8;
inline constexpr size_t kItemTextId = 12;
inline constexpr size_t kItemUnitId = 16;
inline constexpr size_t kItemText = 20;
inline constexpr size_t kItemTextSize = 40;
inline constexpr size_t kItemValueId = 60;

enum : uint16_t {
    kItemValid = 0x0001,
    kItemShown = 0x0002,
    kItemNewValue = 0x0004,
    kItemChangeAsked = 0x0008,
    kItemLongText = 0x0010,
    kItemStepReady = 0x0020,
    kItemChangePending = 0x0080,
};

// Measuring modes of a kind-0x100000D screen.
inline constexpr int kModeAdaptation = 21;
inline constexpr int kModeFourGroups = 22;
inline constexpr int kModeTwoGroups = 23;

// Keys of the parameter page.
inline constexpr int kParamKeyStop = 8;
inline constexpr int kParamKeyStart = 16;
inline constexpr int kParamKeySave = 64;
inline constexpr int kParamKeyBack = 128;
inline constexpr int kParamKeyNextStep = 1024;

// Rows shown at first; later rows wait for the selection tab.
inline constexpr int kParamRowsShown = 32;

// Raw access to one item of a record (no bounds: callers keep to the bound).
struct TParamItem {
    uint8_t* p;
    uint32_t Code() const;
    uint16_t Flags() const;
    void SetFlags(uint16_t f);
    int32_t Number() const;
    void SetNumber(int32_t n);
    uint32_t TextId() const;
    uint32_t UnitId() const;
    uint32_t ValueId() const;
    // The text field in the system code page, up to its first zero byte.
    QString Text() const;
};
TParamItem ParamItem(uint8_t* record, int index);

// What the page gives the group step: per group whether its box is ticked
// and the text of its edit.
struct TGroupInput {
    bool ticked = false;
    QString text;
};

class TParamScreen {
public:
    // A dictionary text by id (the dictionary's error text for an id it
    // lacks). Ids of 0 never reach it.
    std::function<QString(uint32_t id)> Lookup;

    std::vector<TParamRow> Rows;
    int Mode = 0;
    bool ChangeMode = false;
    bool FirstPassDone = false;
    bool RebuildRequest = false;
    std::array<bool, 16> SavedGroupFlags{};

    // Prologue (measuring mode not 0): a change of bit 0 of items 4 to 19
    // asks for a rebuild.
    void CompareGroupFlags(const uint8_t* record, int items);
    bool WantsRebuild(const uint8_t* record) const;
    // Builds the rows from the record: mode and change mode from a new
    // screen's status word, the row names, units and visibility, flag bit 1
    // of every row's item.
    void Rebuild(uint8_t* record, int items);
    // Flag bit 1 from the rows' visibility, new values taken off their
    // items (true when there was one), change requests written. Rows whose
    // change mark changed are bumped.
    bool SyncFlags(uint8_t* record, int items);
    // The value pass: every row takes its value (long-text rows on a new
    // screen only) and, from the second pass on outside change mode, turns
    // its statistics on.
    void TakeValues(const uint8_t* record, int items, bool newScreen);
    void UpdateStatistics();
    // Whether the value pass just run was the second or later one after a
    // rebuild outside change mode: the extra tabs and Pause appear.
    bool ExtrasAvailable() const { return FirstPassDone && !ChangeMode; }
    // Groups 1 and 2 (modes 22 and 23), 3 and 4 (mode 22): the items' active
    // bit and number from the page; a change asks for a rebuild.
    void WriteGroups(uint8_t* record, int items, const std::array<TGroupInput, 4>& groups);
    // Adaptation (mode 21): returns whether "next step" may be pressed;
    // takes the keys it uses (keyState set to 0).
    bool Adaptation(uint8_t* record, int items, int& keyState, const QString& channelText);
    // The answer word and status; true when Back releases "Pause".
    bool Answer(uint8_t* record, int keyState) const;

    // The identification of the shown rows: the memo lines (name, a blank,
    // value and unit) and the lines of the fault protocol (name, three TABs,
    // value and unit).
    void IdentLines(QStringList& memo, QStringList& protocol) const;
    // The printed or saved list: one line per visible row.
    QStringList ParamLines() const;
    // The selection grid's text of a row: the name and " [unit]".
    static QString GridText(const TParamRow& row);
    // The number in a group or channel edit: 0 when empty or no number.
    static int32_t EditNumber(const QString& text);
    // A group edit's text after a change: 256 and more become "255", a
    // negative number "0"; anything else (also empty) stays.
    static QString ClampGroupText(const QString& text);

private:
    QString DictText(uint32_t id) const;
    QString ValueOf(TParamItem item) const;
};

} // namespace pivella
