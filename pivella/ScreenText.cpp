/*
 * Reads item fields straight from their big-endian bytes at a 64-byte stride after the header, and
 * reads or writes the header words that ScreenHeaderToHost has already put in host order. Also
 * turns device texts and captions into rich text. Each of these conversions escapes the whole text
 * first and only then replaces the known tags, so markup can come only from the fixed replacement
 * strings in this file.
 */
#include "pivella/ScreenText.h"
#include "common/byte_order.h"
#include "platform/codepage.h"

#include <cstring>

namespace pivella {

QString LookupText(const TTextLookup& lookup, uint32_t id)
{
    QString out;
    // Without a lookup the result stays empty. The lookup's return value is ignored, so a marker
    // text passes through just like a real one.
    if (lookup)
        lookup(id, out);
    return out;
}

const uint8_t* ScreenItem(const uint8_t* record, int i)
{
    // Item i starts at 64 + 64 * i, so item 2 starts at byte 192. Nothing is checked here; i must
    // stay below ScreenItemsToRead.
    return record + kScreenHeaderSize + kScreenItemSize * static_cast<size_t>(i);
}

uint32_t ItemCode(const uint8_t* record, int i) { return velstra::GetU32BE(ScreenItem(record, i)); }
uint16_t ItemFlags(const uint8_t* record, int i) { return velstra::GetU16BE(ScreenItem(record, i) + 6); }
uint32_t ItemNumber(const uint8_t* record, int i) { return velstra::GetU32BE(ScreenItem(record, i) + 8); }
uint32_t ItemTextId(const uint8_t* record, int i) { return velstra::GetU32BE(ScreenItem(record, i) + 12); }
uint32_t ItemValueTextId(const uint8_t* record, int i) { return velstra::GetU32BE(ScreenItem(record, i) + 60); }

QByteArray ItemTextBytes(const uint8_t* record, int i)
{
    const char* p = reinterpret_cast<const char*>(ScreenItem(record, i) + kItemTextOffset);
    const void* zero = std::memchr(p, 0, kItemTextField);
    // When the 40-byte field holds no zero byte, all 40 bytes are taken, so the read never runs
    // past the field.
    const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : kItemTextField;
    return QByteArray(p, static_cast<qsizetype>(n));
}

QString ItemText(const uint8_t* record, int i)
{
    // The field's bytes are decoded as code page 1250.
    return platform::FromCp1250(ItemTextBytes(record, i));
}

bool IsNewScreen(const uint8_t* record) { return (ScreenWord(record, kScreenFlags) & 1u) != 0; }
// A negative answer such as kAnswerLeave is stored as its two's-complement bit pattern in the
// unsigned word.
void SetAnswer(uint8_t* record, int32_t answer) { SetScreenWord(record, kScreenAnswer, static_cast<uint32_t>(answer)); }
void SetStatus(uint8_t* record, uint32_t status) { SetScreenWord(record, kScreenStatus, status); }
uint32_t Status(const uint8_t* record) { return ScreenWord(record, kScreenStatus); }

QString EscapeHtml(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    // Working one character at a time means the '&' of an inserted entity is never escaped a
    // second time.
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString DeviceTextToHtml(const QString& text)
{
    static const QString br = QStringLiteral("<br><P align=\"left\">");
    // The tags as they stand after escaping, in the order they are replaced.
    struct TTag {
        const char* find;
        const char* replace;
    };
    // The tags are written in their escaped form because they are matched after EscapeHtml. For
    // example, "<cr>" becomes "&lt;cr&gt;" and only then becomes the red FONT tag.
    static const TTag tags[] = {
        {"&lt;h0&gt;", "<FONT size=\"9\" face=\"Courier New\">"},
        {"&lt;h1&gt;", "<FONT size=\"8\" face=\"Courier New\">"},
        {"&lt;h2&gt;", "<FONT size=\"16\" face=\"Courier New\">"},
        {"&lt;h3&gt;", "<FONT size=\"13\" face=\"Tahoma\">"},
        {"&lt;h4&gt;", "<FONT size=\"16\" face=\"Tahoma\">"},
        {"&lt;h5&gt;", "<FONT size=\"25\" face=\"Tahoma\">"},
        {"&lt;h6&gt;", "<FONT size=\"22\" face=\"Tahoma\">"},
        {"&lt;/h&gt;", "</FONT>"},
        {"&lt;cr&gt;", "<FONT color=\"#EE0000\">"},
        {"&lt;cg&gt;", "<FONT color=\"#00CC00\">"},
        {"&lt;cb&gt;", "<FONT color=\"#0000FF\">"},
        {"&lt;cy&gt;", "<FONT color=\"#EEEE00\">"},
        {"&lt;/c&gt;", "</FONT>"},
        {"&lt;al&gt;", "<P align=\"left\">"},
        {"&lt;ar&gt;", "<P align=\"right\">"},
        {"&lt;ac&gt;", "<P align=\"center\">"},
        {"\t\t\t", "<P align=\"right\">"},
    };
    QString s = EscapeHtml(text);
    s.replace(QLatin1Char('~'), br);
    // CR LF is replaced before a lone CR or LF, so one line break gives one break tag rather than
    // two.
    s.replace(QLatin1String("\r\n"), br);
    s.replace(QLatin1Char('\r'), br);
    s.replace(QLatin1Char('\n'), br);
    // Replacements run in the array's order over the whole text. Tabs survive escaping, so three
    // TABs in a row become right alignment.
    for (const TTag& t : tags)
        s.replace(QLatin1String(t.find), QLatin1String(t.replace));
    return s;
}

namespace {

const QString& BoldOpen()
{
    static const QString t = QStringLiteral("<b>");
    return t;
}
const QString& BoldClose()
{
    static const QString t = QStringLiteral("</b>");
    return t;
}

} // namespace

QString DeviceCaptionToHtml(const QString& text)
{
    QString s = EscapeHtml(text);
    // The match ignores case, so "<B>" also becomes bold.
    s.replace(QLatin1String("&lt;b&gt;"), BoldOpen(), Qt::CaseInsensitive);
    s.replace(QLatin1String("&lt;/b&gt;"), BoldClose(), Qt::CaseInsensitive);
    return s;
}

QString DeviceCaptionPlainText(const QString& text)
{
    // This works on the unescaped text and removes only the literal bold tags.
    QString s = text;
    s.remove(BoldOpen(), Qt::CaseInsensitive);
    s.remove(BoldClose(), Qt::CaseInsensitive);
    return s;
}

int IntegerOf(const QString& text, int fallback)
{
    bool ok = false;
    // Surrounding whitespace is accepted. Text that is not a base-10 integer, or that overflows
    // int, sets ok to false, so fallback is returned instead of 0.
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : fallback;
}

} // namespace pivella
