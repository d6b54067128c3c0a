#pragma once
// What one parameter row of an automatic-procedure screen knows, without its
// widgets: the texts it shows, the entry's limits, the keys the user pressed
// since the last screen, and the write-back of the item's flags word. The
// row widget (pivotra/ui/OviraParam) holds one model, forwards the user's
// clicks to it and shows what the model says after each call.
//
// Plain value rows also keep their statistics and mini graph data
// (TParamStatistics) and the continuation values of their item.
//
// Also the fault-code text of a fault row and the answers of the text and
// automatic-menu screens.
#include "pivotra/Ovira.h"
#include "pivotra/ParamStatistics.h"
#include <QString>
#include <array>
#include <cstdint>

namespace pivotra {

// The trouble-code text of a fault row's `Number` (kind in the top nibble),
// ending in a blank when not empty:
//   0x10000301 -> "P0301 ", 0x2000ABCD -> "ABCD ", 0 + 17 -> "17 ".
// Kinds 0x3 and 0x4 carry a decimal code; within 0x4000..0x4FE7 and
// 0x7000..0x7FE7 it has a numbered P or U code as well:
//   0x3 -> "P0123 16507 " (the numbered code first),
//   0x4 -> "16507 (P0123) " (the decimal first, the numbered code in brackets).
QString IdentifierText(uint32_t number);

// The numbered P/U code of a decimal fault code, empty outside its ranges.
QString NumberedFaultCode(uint32_t value);

// Buttons' keys of a row.
constexpr int ROW_KEY_PRIMARY = 0x20;
constexpr int ROW_KEY_SECONDARY = 0x40;

// Number kinds of a value entry.
constexpr uint32_t ENTRY_INTEGER = 0x10000000;
constexpr uint32_t ENTRY_DECIMAL = 0x20000000;

// Texts of the row's fixed controls.
inline constexpr const char* kRowWait = "WAIT";
inline constexpr const char* kRowRun = "RUN";
inline constexpr const char* kRowOn = "ON";
inline constexpr const char* kRowOff = "OFF";
inline constexpr const char* kRowNext = "NEXT";
inline constexpr const char* kRowSet = "SET";
inline constexpr const char* kRowStart = "START";
inline constexpr const char* kRowStop = "STOP";
inline constexpr const char* kRowError = "ERROR";
inline constexpr const char* kRowNoValue = "---";
inline constexpr const char* kRowOriginalValue = "Original value: ";
inline constexpr const char* kRowEnterValue = "Enter value:";
inline constexpr const char* kRowExtraButton = "- OK -";

class TOviraParamModel {
public:
    // The look a row takes from its item type.
    enum RowKind { KIND_VALUE, KIND_TEXT, KIND_BUTTONS, KIND_ENTRY, KIND_FAULT };

    TOviraParamModel(int index, int32_t itemType, uint32_t number);

    static bool IsButtonType(int32_t itemType);
    static bool IsEntryType(int32_t itemType);
    RowKind Kind() const { return m_kind; }

    // ---- what the device gives ----
    // An item type's name text or an attribute (the row's texts, limits and buttons).
    void SetAttribute(int32_t code, const QString& text);
    // The unit: the text before its first "~", trimmed (value rows only).
    void SetUnit(const QString& text);
    // A new value text of the row's item; with code ATTR_CONTINUATION a
    // further value of the same row (up to 5, shown under the first one).
    // A new value of the row's own frees the continuation slots.
    void SetValue(int32_t code, const QString& text);
    void SetValue(const QString& text) { SetValue(ItemType, text); }
    // Appends " *" to the shown value (on) or takes it away; the value text
    // itself never carries the mark.
    void SetMark(bool on);
    // Forgets the statistics, samples and drawing (see TParamStatistics::Reset)
    // and counts the new values from 0 again.
    void ResetStatistics();

    // ---- read-back texts ----
    // The row's title: the leading label unless `options` has bit 0x2, the
    // caption, and on plain value rows the second text; line feeds become
    // ", " and carriage returns go.
    QString GetTitle(int options) const;
    // The value text when the value is shown, a blank and the unit when the
    // unit is shown; line feeds become ", ", carriage returns go.
    QString GetValueWithUnit(bool valueShown, bool unitShown) const;
    // A plain value row: not a text, button, entry or fault row.
    bool IsPlainValueRow() const;

    // ---- what the user does ----
    void PressPrimary() { Key = ROW_KEY_PRIMARY; }
    void PressSecondary() { Key = ROW_KEY_SECONDARY; }
    // Every change of the entry's text.
    void EditChanged(const QString& text);
    // "+" (plus) or "-" on the entry.
    void StepButton(bool plus);

    // The write-back after each screen update: keys, entry and new-value bits
    // processed, `flags` rewritten. `visible`: the row is shown.
    void UpdateFlags(uint16_t& flags, bool visible);

    // ---- the row's data ----
    int Index = 0;
    int32_t ItemType = 0;
    uint32_t Number = 0;
    int Key = 0;                 // 0, ROW_KEY_PRIMARY or ROW_KEY_SECONDARY until the next UpdateFlags
    bool Edited = false;
    uint32_t NewValueCount = 0;
    QString ValueText;           // goes back to the device
    QString Caption;
    QString SecondText;
    QString EntryCaption;
    QString Unit;
    QString UnitAttributes;
    QString NumberText;          // the leading label
    uint32_t ValueKind = 0;
    int EntryMin = 0, EntryMax = 255, EntryStep = 1;
    double EntryDecimalStep = 0.1;
    int EntryMaxLength = 0;
    int BaseHeight = 35;
    // Statistics and mini graph are kept (the parameter tabs are in use).
    bool GraphEnabled = false;
    // Continuation values: the first ExtraCount slots are taken, the others
    // hold "0".
    std::array<QString, 5> ExtraValues;
    int ExtraCount = 0;
    TParamStatistics Stats;

    // ---- what the widgets show ----
    QString ValueShown;          // the value label
    QString EditText;            // the entry's edit
    bool HasUnit = false;        // value rows: unit label and graph box
    bool HasSecondLabel = false;
    bool SecondLabelVisible = false;
    bool HasEntryCaption = false;
    bool EntryCaptionVisible = false;
    bool HasEntry = false;
    bool HasStepButtons = false;
    bool HasPrimary = false, PrimaryVisible = false, PrimaryEnabled = true;
    bool HasSecondary = false, SecondaryVisible = false, SecondaryEnabled = true;
    bool ExtraButton = false;    // the primary button came from an attribute (right, 105 wide)
    QString PrimaryText, SecondaryText;
    bool ValueVisible = true;    // text and fault rows: not (text rows: once they have a value)
    bool ValueLeft = false;      // the value aligned left (entries)
    bool RowEnabled = true;
    bool EntryEnabled = true;    // the entry area (edit and step buttons)
    bool EditEnabled = true;     // the edit alone
    bool Marked = false;         // the value carries the " *" mark
    // The value stands under the name (a row with continuation values).
    bool ValueBelow = false;
    // Set by UpdateFlags when a new value went through the statistics
    // (value rows); GraphDue when it also entered the samples.
    bool StatisticsDue = false;
    bool GraphDue = false;

private:
    void UpdateButtonFlags(uint16_t& flags);
    void UpdateEntryFlags(uint16_t& flags);

    RowKind m_kind = KIND_VALUE;
};

// ---- answers of the screens the window shows itself ----

// The buttons of a text screen by its kind: visible, and the text's number.
struct TextScreenButtons {
    bool backVisible = false;
    int backText = 0;        // Lang number; 0: none
    bool okVisible = false;
    int okText = 0;          // Lang number; 0: none (see okDictText)
    bool okDictText = false; // the OK text is main dictionary text 23 (or empty)
    bool fillPage = false;   // the text area fills the page
};
TextScreenButtons TextScreenLayout(uint32_t screenKind);

// The answer of a text screen (kinds 0x01000002..05 and 0x0100000F) for the
// key pressed so far; `Result` 0 while the screen waits for a key.
void AnswerTextScreen(te_TA& record, int key);

// The answer of an automatic menu for the key pressed so far; true when the
// menu is done (its buttons go).
bool AnswerAutomaticMenu(te_TA& record, int key);

} // namespace pivotra
