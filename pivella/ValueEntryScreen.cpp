/*
 * Reads a value entry record into what the panel shows and into the state the later calls use.
 * ValueEntrySetUp walks the items twice: first for limits, step, value and length, then for the
 * text lines. UpDownValue steps the edit within that state's limits. ValueEntryAnswer writes
 * EnteredValueBytes into the value item's text field. The state must come from ValueEntrySetUp on
 * the same record before either of those is called.
 */
#include "pivella/ValueEntryScreen.h"
#include "platform/codepage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pivella {

namespace {

// Counts the items before the first one whose code is 0, never more than limit: codes A, B, 0 with
// limit 10 give 2.
int WalkEnd(const uint8_t* record, int limit)
{
    int n = 0;
    while (n < limit && ItemCode(record, n) != 0)
        ++n;
    return n;
}

} // namespace

TValueEntryView ValueEntrySetUp(const uint8_t* record, int limit, const TTextLookup& lookup, TValueEntryState& st)
{
    TValueEntryView v;
    // The state is reset first, so a screen without a limit or step item keeps 0, 0xFFFF and 1.
    st = TValueEntryState{};
    const int end = WalkEnd(record, std::min(limit, kScreenMaxItems));
    auto text = [&](uint32_t id) { return LookupText(lookup, id); };

    // Should a code appear twice, the later item overwrites the earlier one.
    for (int i = 0; i < end; ++i) {
        switch (ItemCode(record, i)) {
        case kEntryMinimum: {
            const QString t = text(ItemTextId(record, i));
            st.minimum = IntegerOf(t, 0);
            st.decimalMinimum = DecimalOf(t, {0, 0});
            break;
        }
        case kEntryMaximum: {
            const QString t = text(ItemTextId(record, i));
            st.maximum = IntegerOf(t, 0xFFFF);
            st.decimalMaximum = DecimalOf(t, {0xFFFF, 0});
            break;
        }
        case kEntryStep: {
            const QString t = text(ItemTextId(record, i));
            st.step = IntegerOf(t, 1);
            st.decimalStep = DecimalOf(t, {1, 0});
            break;
        }
        case kEntryValue:
            st.valueItem = i;
            st.inputKind = static_cast<int>(ItemNumber(record, i));
            break;
        case kEntryLength: st.lengthItem = i; break;
        default: break;
        }
    }

    bool useLength = true;
    if (st.valueItem >= 0) {
        // "---" means the value comes from the dictionary text, and then the length item may set
        // the field length. A literal value keeps its own text, and its length bounds the field.
        if (ItemTextBytes(record, st.valueItem) == "---") {
            const uint32_t id = ItemTextId(record, st.valueItem);
            st.valueText = id != 0 ? text(id) : QString();
        } else {
            st.valueText = ItemText(record, st.valueItem);
            useLength = false;
        }
    }

    // The second pass picks only the text line items and sorts them by their item number.
    for (int i = 0; i < end; ++i) {
        if (ItemCode(record, i) != kEntryLine)
            continue;
        const uint32_t kind = ItemNumber(record, i);
        const QString t = text(ItemTextId(record, i));
        switch (kind) {
        case 0x300:
            v.oldLabel = t;
            v.oldValueShown = true;
            break;
        case 0x400: v.newLabel = t; break;
        case 0xF00: v.saveCaption = t; break;
        case 0x1500: v.memoLines << t + QLatin1Char(' ') + ItemText(record, i); break;
        case 0x1600: {
            // The value texts of this item and of the items that continue it.
            QString line = text(ItemValueTextId(record, i));
            // Continuation items are consumed here by advancing i, so the outer loop does not list
            // them again.
            while (i + 1 < end && (ItemNumber(record, i + 1) & 0xFF00) == 0x1600) {
                ++i;
                line += text(ItemValueTextId(record, i));
            }
            v.memoLines << line;
            break;
        }
        case 0xD00:
        case 0xE00:
        case 0x1000: break;
        default: v.memoLines << t; break;   // 0x100, 0x200 and any other kind
        }
    }

    switch (st.inputKind) {
    case kInputInteger:
        v.digitsOnly = true;
        v.upDown = true;
        v.hint = QStringLiteral("Zadejte číslo");
        break;
    case kInputDecimal:
        v.upDown = true;
        v.hint = QStringLiteral("Zadejte des. číslo");
        break;
    case kInputIntegerNoUpDown:
        v.digitsOnly = true;
        v.hint = QStringLiteral("Zadejte číslo");
        break;
    case kInputHex: v.hint = QStringLiteral("Zadejte HEX číslo(0..9,A..F)"); break;
    default: break;
    }

    if (useLength && st.lengthItem >= 0) {
        // A length text of "8" gives 8 and "99" gives 40. With 0 or no number, the value text's
        // length is used when it has one.
        const int n = IntegerOf(text(ItemTextId(record, st.lengthItem)), 0);
        if (n > 0)
            v.maxLength = std::min(n, kEntryMaxLength);
        else if (!st.valueText.isEmpty())
            v.maxLength = std::min<int>(static_cast<int>(st.valueText.size()), kEntryMaxLength);
    } else if (!st.valueText.isEmpty()) {
        v.maxLength = std::min<int>(static_cast<int>(st.valueText.size()), kEntryMaxLength);
    }
    v.editText = st.valueText;
    return v;
}

QByteArray EnteredValueBytes(const QString& editText, int inputKind)
{
    // Leading zeros go before the field limit is applied: "007" becomes "7", and "000" becomes
    // empty and then "0".
    QByteArray b = platform::ToCp1250(editText);
    if (inputKind != kInputKeepZeros) {
        qsizetype n = 0;
        while (n < b.size() && b[n] == '0')
            ++n;
        b.remove(0, n);
    }
    b.truncate(static_cast<qsizetype>(kItemTextField));
    if (b.isEmpty())
        b = "0";
    return b;
}

void ValueEntryAnswer(uint8_t* record, int limit, int keyState, const QString& editText, const TValueEntryState& st)
{
    SetAnswer(record, kAnswerNone);
    if (keyState == kKeyOk) {
        // An out-of-range value item skips the write, but Save still answers with the OK status.
        if (st.valueItem >= 0 && st.valueItem < limit) {
            const QByteArray b = EnteredValueBytes(editText, st.inputKind);
            uint8_t* field = const_cast<uint8_t*>(ScreenItem(record, st.valueItem)) + kItemTextOffset;
            std::memcpy(field, b.constData(), static_cast<size_t>(b.size()));
            // A value that fills the whole field gets no 0 terminator.
            if (static_cast<size_t>(b.size()) < kItemTextField)
                field[b.size()] = 0;
        }
        SetStatus(record, kStatusOk);
        SetAnswer(record, kAnswerGiven);
    } else if (keyState == kKeyBack) {
        SetAnswer(record, kAnswerLeave);
    }
}

TDecimal DecimalOf(const QString& text, TDecimal fallback)
{
    QString t = text.trimmed();
    // Either separator is read: "1,25" gives 1.25 with 2 decimals, "3" gives 3 with 0, and text
    // that is not a finite number gives the fallback.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return fallback;
    const qsizetype point = t.indexOf(QLatin1Char('.'));
    int decimals = 0;
    if (point >= 0)
        while (point + 1 + decimals < t.size() && t.at(point + 1 + decimals).isDigit())
            ++decimals;
    return TDecimal{v, decimals};
}

QString UpDownValue(const QString& editText, bool up, const TValueEntryState& st)
{
    if (st.inputKind == kInputDecimal) {
        const TDecimal now = DecimalOf(editText, {0, 0});
        const TDecimal& step = st.decimalStep;
        // For "1.5" with step 0.25 (2 decimals), up gives 1.75 shown as "1.75". A clamped value
        // also takes the decimals of the limit it stopped at.
        double v = up ? now.value + step.value : now.value - step.value;
        int decimals = std::max(now.decimals, step.decimals);
        if (v < st.decimalMinimum.value) {
            v = st.decimalMinimum.value;
            decimals = std::max(decimals, st.decimalMinimum.decimals);
        }
        if (v > st.decimalMaximum.value) {
            v = st.decimalMaximum.value;
            decimals = std::max(decimals, st.decimalMaximum.decimals);
        }
        // The decimal count is capped at 15, which keeps the threshold below and the number format
        // in a usable range.
        decimals = std::min(decimals, 15);
        // No "-0.0": a value that rounds to zero is zero.
        if (std::abs(v) < 0.5 * std::pow(10.0, -decimals))
            v = 0;
        return QString::number(v, 'f', decimals);
    }
    const int64_t now = IntegerOf(editText, 0);
    // The sum is taken in 64 bits before clamping: 65535 with step 1, going up, stays at 65535
    // when the maximum is 0xFFFF.
    int64_t v = up ? now + st.step : now - st.step;
    v = std::max<int64_t>(v, st.minimum);
    v = std::min<int64_t>(v, st.maximum);
    return QString::number(v);
}

} // namespace pivella
