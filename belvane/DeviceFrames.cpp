/*
 * Builds and decodes the frames used to find and address devices. A four-byte module query is
 * answered with a frame carrying a MAC. The broadcast frames are tagged "BRDC" or "BRDR" and are
 * bracketed by 0x10 0x02 and 0x10 0x03; each holds a zero-padded serial field, a two-letter
 * subcommand ("FF" or "IP") and four address bytes. Both sending and answering frames are built
 * here, so one side can also play the device. ParseAddressText and AddressText convert between
 * dotted text and the four bytes the frames carry.
 */
#include "belvane/DeviceFrames.h"

namespace belvane {

namespace {

// Every broadcast frame starts with 0x10 0x02 and a four-character tag, so `tag` must point to at
// least four bytes.
QByteArray FrameHead(const char* tag)
{
    QByteArray f;
    f.append(char(0x10));
    f.append(char(0x02));
    f.append(tag, 4);
    return f;
}

// The field always has kSerialFieldSize bytes: at most kSerialMaxChars serial bytes are copied and
// the rest stay zero, so a longer serial is cut short.
void AppendSerialField(QByteArray& f, const QByteArray& serial)
{
    QByteArray field(kSerialFieldSize, '\0');
    const int n = std::min<int>(kSerialMaxChars, int(serial.size()));
    for (int i = 0; i < n; ++i)
        field[i] = serial[i];
    f.append(field);
}

void AppendEnd(QByteArray& f)
{
    f.append(char(0x10));
    f.append(char(0x03));
}

// Returns the byte as unsigned so comparisons with values such as 0xF7 hold; callers check the
// size first.
uint8_t At(const QByteArray& d, int i)
{
    return static_cast<uint8_t>(d[i]);
}

} // namespace

QByteArray ModuleQueryFrame()
{
    return QByteArray("\x00\x00\x00\xF6", 4);
}

// "ZV02-*" in the serial field with the subcommand "FF" is the query every device is asked to
// answer.
QByteArray BroadcastQueryFrame()
{
    QByteArray f = FrameHead("BRDC");
    AppendSerialField(f, QByteArray("ZV02-*"));
    f.append("FF", 2);
    AppendEnd(f);
    return f;
}

QByteArray SetAddressFrame(const QByteArray& serial, const ipv4_t& address)
{
    QByteArray f = FrameHead("BRDC");
    // The serial field ends at the first zero byte, so a zero inside the
    // typed text would cut it there anyway.
    AppendSerialField(f, serial);
    f.append("IP", 2);
    for (uint8_t b : address)
        f.append(char(b));
    AppendEnd(f);
    return f;
}

std::optional<QString> DecodeModuleAnswer(const QByteArray& d)
{
    if (d.size() < kModuleAnswerMinSize)
        return std::nullopt;
    if (At(d, 0) != 0 || At(d, 1) != 0 || At(d, 2) != 0 || At(d, 3) != 0xF7)
        return std::nullopt;
    QString mac;
    // Bytes 24..29 become upper-case two-digit hex pairs joined by ':', so 0x0a, 0x1b, ... gives
    // "0A:1B:...".
    for (int i = 24; i < 30; ++i) {
        if (i > 24)
            mac += QLatin1Char(':');
        mac += QStringLiteral("%1").arg(At(d, i), 2, 16, QLatin1Char('0')).toUpper();
    }
    return mac;
}

std::optional<TBroadcastAnswer> DecodeBroadcastAnswer(const QByteArray& d)
{
    if (d.size() < kBroadcastAnswerMinSize)
        return std::nullopt;
    if (At(d, 0) != 0x10 || At(d, 1) != 0x02 || d.mid(2, 4) != "BRDR" || d.mid(21, 2) != "FF")
        return std::nullopt;
    TBroadcastAnswer a;
    // The name ends at the first zero byte, and each byte outside 32..126 is shown as '_'.
    for (int i = 6; i < 6 + kSerialMaxChars; ++i) {
        const uint8_t c = At(d, i);
        if (c == 0)
            break;
        a.name += (c < 32 || c >= 127) ? QLatin1Char('_') : QLatin1Char(char(c));
    }
    // The four address bytes follow the "FF" subcommand at offsets 21..22.
    a.address = AddressText({At(d, 23), At(d, 24), At(d, 25), At(d, 26)});
    return a;
}

bool IsModuleQuery(const QByteArray& d)
{
    return d.startsWith(ModuleQueryFrame());
}

QByteArray ModuleAnswerFrame(const std::array<uint8_t, 6>& mac)
{
    QByteArray a(kModuleAnswerMinSize, '\0');
    a[3] = char(0xF7);
    for (int i = 0; i < 6; ++i)
        a[24 + i] = char(mac[size_t(i)]);
    return a;
}

QByteArray BroadcastAnswerFrame(const QByteArray& serial, const ipv4_t& address)
{
    QByteArray f = FrameHead("BRDR");
    QByteArray field(kSerialFieldSize, '\0');
    for (int i = 0; i < serial.size() && i < kSerialFieldSize; ++i)
        field[i] = serial[i];
    f.append(field);
    f.append("FF", 2);
    for (uint8_t b : address)
        f.append(char(b));
    AppendEnd(f);
    return f;
}

std::optional<TBroadcastCommand> DecodeBroadcastCommand(const QByteArray& d)
{
    // The subcommand follows the serial field; the address is read only when four more bytes are
    // present, otherwise c.address keeps its default.
    constexpr int kSubAt = 6 + kSerialFieldSize;
    if (d.size() < kSubAt + 2 || At(d, 0) != 0x10 || At(d, 1) != 0x02 || d.mid(2, 4) != "BRDC")
        return std::nullopt;
    TBroadcastCommand c;
    c.serial = d.mid(6, kSerialFieldSize);
    if (const qsizetype zero = c.serial.indexOf('\0'); zero >= 0)
        c.serial.truncate(zero);
    c.sub = d.mid(kSubAt, 2);
    if (d.size() >= kSubAt + 6)
        c.address = ipv4_t{At(d, kSubAt + 2), At(d, kSubAt + 3), At(d, kSubAt + 4), At(d, kSubAt + 5)};
    return c;
}

std::optional<ipv4_t> ParseAddressText(const QString& text)
{
    const QByteArray s = text.toLatin1();
    int pos = 0;
    ipv4_t out{};
    // Each part may begin with whitespace and a sign and needs at least one digit and a value of
    // 0..255, so "-0" gives 0. Text after the fourth number is not checked: " 10. +2.3.4x" gives
    // 10.2.3.4.
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= s.size() || s[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\n' || s[pos] == '\r' ||
                                  s[pos] == '\v' || s[pos] == '\f'))
            ++pos;
        bool negative = false;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
            negative = s[pos] == '-';
            ++pos;
        }
        if (pos >= s.size() || s[pos] < '0' || s[pos] > '9')
            return std::nullopt;
        int64_t value = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // Once the value passes 1000, further digits stop adding to it, so a long run of
            // digits cannot overflow; such a value is still rejected as above 255.
            if (value <= 1000)   // anything larger is out of range anyway
                value = value * 10 + (s[pos] - '0');
            ++pos;
        }
        if (negative)
            value = -value;
        if (value < 0 || value > 255)
            return std::nullopt;
        out[size_t(part)] = uint8_t(value);
    }
    return out;
}

QString AddressText(const ipv4_t& a)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

} // namespace belvane
