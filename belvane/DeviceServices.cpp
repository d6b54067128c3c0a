/*
 * Encodes and decodes the settings dialog's device blocks byte by byte: small helpers read
 * unsigned bytes and big-endian words, check the "ZV" marker and turn bytes into hex, dotted or
 * Windows-1250 text. The descriptor decoder needs an exact size, the network and clock readers a
 * minimum length and the marker, and the builders put their bytes between two markers. The
 * service-reply splitter, speed text and ping check stand on their own.
 */
#include "belvane/DeviceServices.h"
#include "belvane/FormatSize.h"
#include "platform/codepage.h"
#include <QRegularExpression>
#include <algorithm>

namespace belvane {

namespace {

constexpr char kMarker0 = 'Z';
constexpr char kMarker1 = 'V';

// Cast to unsigned so bytes 128..255 are not sign-extended when shifted or printed; no bounds
// check, so every caller checks the length first.
uint8_t Byte(const QByteArray& b, qsizetype i)
{
    return static_cast<uint8_t>(b[i]);
}

// Bytes 12 34 56 78 give 0x12345678.
uint32_t U32BE(const QByteArray& b, qsizetype off)
{
    return uint32_t(Byte(b, off)) << 24 | uint32_t(Byte(b, off + 1)) << 16 | uint32_t(Byte(b, off + 2)) << 8 |
           uint32_t(Byte(b, off + 3));
}

bool HasMarker(const QByteArray& b)
{
    // The size is checked first so a one-byte reply never indexes b[1].
    return b.size() >= 2 && b[0] == kMarker0 && b[1] == kMarker1;
}

QString Hex2(uint32_t v)
{
    // Padded to two digits but never cut: 0x5 gives "05", 0x1A3 gives "1A3".
    return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

// A zero-terminated text field of `width` bytes; its last byte counts as zero.
QString TextField(const QByteArray& b, qsizetype off, qsizetype width)
{
    // Taking width - 1 bytes drops the field's last byte, so a 32-byte field gives at most 31
    // characters; mid stops at the array's end.
    QByteArray field = b.mid(off, width - 1);
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    return platform::FromCp1250(field);
}

QString Dotted(const QByteArray& b, qsizetype off)
{
    return QStringLiteral("%1.%2.%3.%4").arg(Byte(b, off)).arg(Byte(b, off + 1)).arg(Byte(b, off + 2)).arg(Byte(b, off + 3));
}

} // namespace

QString MainVersionText(uint32_t word)
{
    // 0x00120034 gives "12.34".
    return Hex2(word >> 16) + QLatin1Char('.') + Hex2(word & 0xFFFF);
}

QString LoaderVersionText(uint32_t word)
{
    if (word == 0)
        return QStringLiteral("N/A");
    // Only the word's two low bytes count: 0x00000105 gives "01.05".
    return Hex2((word >> 8) & 0xFF) + QLatin1Char('.') + Hex2(word & 0xFF);
}

std::optional<THwInfo> DecodeHwDesc(const QByteArray& reply)
{
    // The exact size covers every read below, the last one at bytes 80..83.
    if (reply.size() != static_cast<qsizetype>(kHwDescSize))
        return std::nullopt;
    THwInfo h;
    h.type = static_cast<uint16_t>(Byte(reply, 2) << 8 | Byte(reply, 3));
    h.mainVersionText = MainVersionText(U32BE(reply, 4));
    h.languages = U32BE(reply, 8);
    h.product = TextField(reply, 12, 32);
    h.vendor = TextField(reply, 44, 32);
    // The same 32 bits read as signed, so the decimal text can be negative.
    h.oviraVersion = static_cast<int32_t>(U32BE(reply, 76));
    h.oviraVersionText = QString::number(h.oviraVersion);
    h.loaderVersionText = LoaderVersionText(U32BE(reply, 80));
    return h;
}

// ---- network block ----

std::optional<std::array<QString, 3>> ParseNetReply(const QByteArray& reply)
{
    // 14 bytes: the two marker bytes and three 4-byte addresses.
    if (reply.size() < 14 || !HasMarker(reply))
        return std::nullopt;
    return std::array<QString, 3>{Dotted(reply, 2), Dotted(reply, 6), Dotted(reply, 10)};
}

std::array<int, 4> ScanAddress(const QString& text)
{
    // As "%d.%d.%d.%d" reads: blanks before a number, an optional sign,
    // digits; a dot must follow exactly; the first part that does not read
    // ends the scan and leaves the rest at 0.
    std::array<int, 4> parts{0, 0, 0, 0};
    const QByteArray s = text.toLatin1();
    qsizetype i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            // "192.168.1" gives 192, 168, 1, 0; "10..1.1" gives 10, 0, 0, 0.
            if (i >= s.size() || s[i] != '.')
                break;
            ++i;
        }
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            negative = s[i++] == '-';
        // A sign with no digit after it also ends the scan.
        if (i >= s.size() || s[i] < '0' || s[i] > '9')
            break;
        uint32_t v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            v = v * 10u + static_cast<uint32_t>(s[i++] - '0');
        // "-1" gives -1, stored by BuildNetBlock as 0xFF; a value beyond 32 bits has wrapped as
        // unsigned.
        parts[static_cast<size_t>(part)] = static_cast<int>(negative ? 0u - v : v);
    }
    return parts;
}

QByteArray BuildNetBlock(const QString& device, const QString& pc, const QString& gateway)
{
    QByteArray b;
    b.reserve(16);
    b.append(kMarker0).append(kMarker1);
    for (const QString* field : {&device, &pc, &gateway})
        for (int v : ScanAddress(*field))
            b.append(static_cast<char>(v & 0xFF));
    b.append(kMarker0).append(kMarker1);
    return b;
}

// ---- clock block ----

QByteArray BuildClockBlock(const QDateTime& local)
{
    const QDate d = local.date();
    const QTime t = local.time();
    QByteArray b;
    b.reserve(10);
    b.append(kMarker0).append(kMarker1);
    // 2024 is stored as 24; a year outside 2000..2255 wraps through the low byte.
    for (int v : {t.hour(), t.minute(), t.second(), d.day(), d.month(), d.year() - 2000})
        b.append(static_cast<char>(v & 0xFF));
    b.append(kMarker0).append(kMarker1);
    return b;
}

QString ClockBlockText(const QByteArray& block)
{
    // The marker is not checked here, only the length of marker plus six values.
    if (block.size() < 8)
        return QString();
    return QString::asprintf("%d:%02d:%02d, %d.%d.%d", Byte(block, 2), Byte(block, 3), Byte(block, 4), Byte(block, 5),
                             Byte(block, 6), Byte(block, 7) + 2000);
}

std::optional<TClockReading> ParseClockReply(const QByteArray& reply)
{
    if (reply.size() < 8 || !HasMarker(reply))
        return std::nullopt;
    TClockReading r;
    r.time = QString::asprintf("%d:%02d:%02d", Byte(reply, 2), Byte(reply, 3), Byte(reply, 4));
    r.date = QString::asprintf("%d.%d.%d", Byte(reply, 5), Byte(reply, 6), Byte(reply, 7) + 2000);
    return r;
}

// ---- service codes ----

QByteArray ServiceCodeRequest(const QByteArray& code)
{
    return code + QByteArray(2, '\0');
}

QStringList ServiceReplyLines(const QByteArray& reply, uint32_t length, uint32_t capacity)
{
    QStringList lines;
    QString line;
    // The buffer's last byte is a zero.
    qsizetype end = std::min<qsizetype>(reply.size(), static_cast<qsizetype>(length));
    if (capacity > 0)
        end = std::min<qsizetype>(end, static_cast<qsizetype>(capacity) - 1);
    char pairOpen = 0;     // the CR or LF that ended the last line, waiting for its partner
    bool lastWasBreak = false;
    for (qsizetype i = 0; i < end; ++i) {
        const uint8_t c = Byte(reply, i);
        if (c == 0)
            break;
        if (c == '\r' || c == '\n') {
            lastWasBreak = true;
            // "a\r\nb" gives "a", "b"; "a\r\rb" gives "a", "", "b".
            if (pairOpen != 0 && pairOpen != static_cast<char>(c)) {
                pairOpen = 0;   // the second half of CR LF or LF CR
                continue;
            }
            lines << line;
            line.clear();
            pairOpen = static_cast<char>(c);
            continue;
        }
        lastWasBreak = false;
        pairOpen = 0;
        // 127 stays as it is; 0xE9 becomes "\xE9".
        if (c == '\t' || (c >= 32 && c <= 127))
            line += QLatin1Char(static_cast<char>(c));
        else
            line += QStringLiteral("\\x") + Hex2(c);
    }
    // A final break adds no empty line ("a\r\n" gives just "a"), while an empty reply gives one
    // empty line.
    if (!lastWasBreak)
        lines << line;
    return lines;
}

// ---- content tab ----

QString SpeedText(uint32_t bytes, uint32_t elapsedMs)
{
    if (elapsedMs == 0)
        return QStringLiteral("N/A");
    // Whole hundreds of ms first, as the speed was always reckoned; the last
    // step is taken wide so that a very fast transfer does not wrap round.
    const uint64_t perSecond = uint64_t(uint64_t(bytes) * 100u / elapsedMs) * 10u;
    return FormatSize(static_cast<uint32_t>(std::min<uint64_t>(perSecond, 0xFFFFFFFFu))) + QStringLiteral("/s");
}

bool IsTestDevice(const QString& serial)
{
    // A case-sensitive prefix test.
    return serial.left(9) == QLatin1String("ZV02-TEST");
}

// ---- ping ----

bool IsPingAddress(const QString& text)
{
    if (text.isEmpty() || text.size() > 253 || text.startsWith(QLatin1Char('-')))
        return false;
    static const QRegularExpression ipv4(
        QStringLiteral("^((25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"));
    if (ipv4.match(text).hasMatch())
        return true;
    // A host name: labels of letters, digits and '-', not beginning or
    // ending with '-'; an all-digit dotted text is an address or nothing.
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    if (numeric.match(text).hasMatch())
        return false;
    // Empty parts are kept, so a doubled, leading or trailing dot gives an empty label that fails
    // the pattern.
    const QStringList labels = text.split(QLatin1Char('.'));
    for (const QString& l : labels)
        if (!label.match(l).hasMatch())
            return false;
    return true;
}

} // namespace belvane
