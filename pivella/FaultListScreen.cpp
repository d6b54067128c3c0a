/*
 * Reads fault items from a screen record and renders each one twice: as a numbered rich-text
 * caption and as a plain line. FaultCodeText formats a code by the item's flag bits.
 * BuildFaultList adds the dictionary texts through the lookup and sizes each entry.
 * FaultListAnswer writes the record's answer once a key arrives.
 */
#include "pivella/FaultListScreen.h"
#include "common/byte_order.h"

namespace pivella {

uint32_t FaultCode(const uint8_t* record, int i) { return velstra::GetU32BE(ScreenItem(record, i) + 4); }
uint32_t FaultFlags(const uint8_t* record, int i) { return velstra::GetU32BE(ScreenItem(record, i) + 8); }
uint32_t FaultTextId(const uint8_t* record, int i, int which)
{
    // which 1 reads offset 12, 2 reads 16 and 3 reads 20.
    return velstra::GetU32BE(ScreenItem(record, i) + 12 + 4 * static_cast<size_t>(which - 1));
}

namespace {

QString Hex(uint32_t v, int width)
{
    return QString::number(v, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

// The decimal form of a code in 0x4000..0x4FFF (P) or 0x7000..0x7FFF (U):
// blocks of 1024 codes count thousands, the rest up to 999 the units.
bool DecimalForm(uint32_t c, QString& out)
{
    uint32_t base = 0;
    QChar letter;
    if (c >= 0x4000 && c <= 0x4FFF) {
        base = 0x4000;
        letter = QLatin1Char('P');
    } else if (c >= 0x7000 && c <= 0x7FFF) {
        base = 0x7000;
        letter = QLatin1Char('U');
    } else {
        return false;
    }
    // Example: c = 0x4C05 gives c - base = 0xC05, so k = 3 and m = 5, and the result is "P3005".
    // Remainders 1000..1023 have no decimal form.
    const uint32_t k = (c - base) >> 10, m = (c - base) & 0x3FF;
    if (m > 999)
        return false;
    out = letter + QString::number(k * 1000 + m).rightJustified(4, QLatin1Char('0'));
    return true;
}

} // namespace

QString FaultCodeText(uint32_t f, uint32_t c, uint32_t textId1)
{
    QString a, b;
    if (f & 0x41) {
        uint32_t letterBits = 0;
        if (f & 0x40) {
            // Flag 0x40 example: c = 0x412345 gives (c >> 8) & 0x3FFF = 0x0123 and a low byte of
            // 0x45. The letter bits are 0x4123 >> 14 = 1, so the text is "C0123-45 ".
            a = Hex((c >> 8) & 0x3FFF, 4) + QLatin1Char('-') + Hex(c & 0xFF, 2) + QLatin1Char(' ');
            letterBits = ((c >> 8) >> 14) & 3;
        } else {
            // Flag 0x01 example: c = 0x4123 gives "0123" with letter bits 1, so the text is "C0123
            // ".
            a = Hex(c & 0x3FFF, 4) + QLatin1Char(' ');
            letterBits = (c >> 14) & 3;
        }
        static const char letters[] = {'P', 'C', 'B', 'U'};
        a.prepend(QLatin1Char(letters[letterBits]));
    } else {
        // Each later numeric flag overwrites b, so when several are set, 0x20 wins over 0x04, and
        // 0x04 wins over the signed decimal.
        if (f & (0x02 | 0x08 | 0x10))
            b = QString::number(static_cast<int32_t>(c)) + QLatin1Char(' ');
        if (f & 0x04)
            b = QString::number(c, 16).toUpper() + QLatin1Char(' ');
        if (f & 0x20)
            b = Hex(c >> 8, 4) + QLatin1Char('-') + Hex(c & 0xFF, 2) + QLatin1Char(' ');
    }
    // Only one of a and b can be non-empty, so without a first text the code shows in a single
    // form.
    if (textId1 == 0)
        return b + a;
    QString result = a;
    // Flag 0x10 shows the signed decimal with the P/U form in parentheses, falling back to the
    // letter form. Flag 0x08 alone shows just that form.
    if (f & (0x08 | 0x10)) {
        if (f & 0x10)
            result = QString::number(static_cast<int32_t>(c)) + QLatin1Char(' ');
        QString dec;
        if (DecimalForm(c, dec))
            a = dec;
        if (f & 0x10)
            result += QStringLiteral(" (") + a + QLatin1Char(')');
        else
            result = a;
    }
    // b is empty whenever a letter flag was set, so this appends nothing in that case.
    if (f & 0x4000)
        result += b;
    return result;
}

QString FaultCodeText(int index, const uint8_t* record)
{
    return FaultCodeText(FaultFlags(record, index), FaultCode(record, index), FaultTextId(record, index, 1));
}

TFaultList BuildFaultList(const uint8_t* record, int items, const TTextLookup& lookup, int itemWidth,
                          const QString& unknownText)
{
    TFaultList out;
    int n = 0;
    // The count ends at the first item whose code word is 0 and never passes items.
    while (n < items && ItemCode(record, n) != 0)
        ++n;
    if (n == 0) {
        const QString none = QString::fromUtf8(kNoFaultsText);
        TFaultEntry e;
        e.caption = QStringLiteral("<B>") + none + QStringLiteral("</B>");
        e.selectable = false;
        e.centred = true;
        out.entries.push_back(e);
        out.lines << none;
        return out;
    }
    auto find = [&lookup](uint32_t id, QString& text) {
        // An id of 0, a missing lookup, or a lookup result other than 1 all count as no text.
        return id != 0 && lookup && lookup(id, text) == 1;
    };
    for (int i = 0; i < n; ++i) {
        TFaultEntry e;
        e.tag = i;
        const QString number = QStringLiteral("%1/%2: ").arg(i + 1).arg(n);
        const QString code = FaultCodeText(i, record);
        QString rich = QStringLiteral("<B>") + number + QStringLiteral("</B>") + EscapeHtml(code) + QStringLiteral("<br>");
        QString line = number + code;
        QString texts, t1, t2, t3;
        // Texts 2 and 3 are tried only when text 1 was found.
        if (find(FaultTextId(record, i, 1), t1)) {
            texts = t1;
            rich += QStringLiteral("<B>") + EscapeHtml(t1) + QStringLiteral("</B>");
            if (find(FaultTextId(record, i, 2), t2)) {
                texts += QStringLiteral("/ ") + t2;
                rich += QStringLiteral("/ ") + EscapeHtml(t2);
            }
            if (find(FaultTextId(record, i, 3), t3)) {
                texts += QStringLiteral("/ ") + t3;
                rich += QStringLiteral("/<i>") + EscapeHtml(t3) + QStringLiteral("</i>");
            }
        } else {
            texts = unknownText;
            rich += EscapeHtml(unknownText);
        }
        // A '~' in a device text becomes the same "/ " separator in both forms.
        texts.replace(QLatin1Char('~'), QStringLiteral("/ "));
        rich.replace(QLatin1Char('~'), QStringLiteral("/ "));
        line += texts;
        // A long caption wraps: 15 pixels more per line it needs.
        if (itemWidth > 0)
            e.height += 15 * (15 * static_cast<int>(rich.size()) / itemWidth);
        // With a caption of 400 characters and a width of 300, the height above grew by 15 * (6000
        // / 300) = 300, to 350. The character count includes the markup.
        e.caption = rich;
        out.lines << line;
        out.entries.push_back(e);
    }
    return out;
}

bool FaultListAnswer(uint8_t* record, int keyState)
{
    // The answer is reset first, so a record without a key press reports none.
    SetAnswer(record, kAnswerNone);
    if (keyState == 0)
        return false;
    SetAnswer(record, kAnswerLeave);
    return true;
}

} // namespace pivella
