#pragma once
// The value entry screen of the classic session (screen kind 0x1000006): the
// device sends the value item (input kind and value), limits, a length, text
// lines and labels as sub-items; the window writes the entered value into the
// value item's text field and answers.
#include "pivella/ScreenText.h"

#include <QStringList>

namespace pivella {

// Sub-item codes.
enum : uint32_t {
    kEntryMinimum = 0x04000004,
    kEntryMaximum = 0x04000005,
    kEntryStep = 0x04000006,
    kEntryLine = 0x04000007,
    kEntryValue = 0x04000008,
    kEntryLength = 0x0400000A,
};

// Input kinds (value word of the value item).
enum : int {
    kInputInteger = 100,
    kInputDecimal = 200,
    kInputIntegerNoUpDown = 300,
    kInputHex = 400,
    kInputKeepZeros = 500,
};

inline constexpr int kEntryMaxLength = 40;

// What panel 8 shows after a new screen.
struct TValueEntryView {
    QStringList memoLines;     // Memo8
    QString oldLabel;          // StaticText82: the label of the value before the change
    QString newLabel;          // StaticText81: the label of the new value
    QString hint;              // StaticText83: what to type
    bool oldValueShown = false;   // Edit81 (shows the value text)
    QString saveCaption;       // BitBtn82 when the device names it (else empty)
    bool digitsOnly = false;   // Edit8 takes digits only
    bool upDown = false;       // the up-down buttons are shown
    int maxLength = kEntryMaxLength;
    QString editText;          // Edit8
};

// A number as a decimal entry reads it ("." or "," as the decimal point),
// with the digits it has after the point.
struct TDecimal {
    double value = 0;
    int decimals = 0;
};

// The entry's state that lives until the next value entry screen.
struct TValueEntryState {
    int inputKind = 0;
    int valueItem = -1;
    int lengthItem = -1;
    QString valueText;
    int minimum = 0, maximum = 0xFFFF, step = 1;
    // The same limits and step read as decimal numbers, for the decimal kind.
    TDecimal decimalMinimum{0, 0}, decimalMaximum{0xFFFF, 0}, decimalStep{1, 0};
};

// Sets a new screen up. `limit` bounds the item walks (they end at the first
// item whose code is 0).
TValueEntryView ValueEntrySetUp(const uint8_t* record, int limit, const TTextLookup& lookup, TValueEntryState& state);

// The value as it goes into the value item's 40-byte text field: leading
// '0' dropped (not for kind 500), at most 40 bytes, "0" when nothing remains.
QByteArray EnteredValueBytes(const QString& editText, int inputKind);

// The answer of every record: Save writes the value and answers 1 with
// 0x10000; Back answers -5; no key answers 0.
void ValueEntryAnswer(uint8_t* record, int limit, int keyState, const QString& editText, const TValueEntryState& state);

// The text after an up (true) or down step: the edit's integer (0 when it is
// none) plus or minus the step, raised to the minimum, lowered to the maximum.
// A decimal entry steps its decimal value and keeps its decimals (those of
// the step, or of the limit it stops at, when they have more).
QString UpDownValue(const QString& editText, bool up, const TValueEntryState& state);

// The text read as a decimal number; `fallback` when it is none.
TDecimal DecimalOf(const QString& text, TDecimal fallback);

} // namespace pivella
