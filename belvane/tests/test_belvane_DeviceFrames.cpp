// The device search's datagrams: the frames Belvane sends, byte for byte,
// the answers it takes (and the malformed ones it ignores), and the address
// text as the user types it.
#include "belvane/DeviceFrames.h"
#include <gtest/gtest.h>

using namespace belvane;

namespace {

// Each int becomes one char, so values from 0x80 to 0xFF land as single raw bytes. This lets the
// tests write bytes that a string literal would not hold cleanly.
QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int b : bytes)
        out.append(char(b));
    return out;
}

// Builds the answer a device is expected to send: start mark, "BRDR", a 15-byte serial field, the
// two-byte sub, the four address bytes, then the end mark. That is 2+4+15+2+4+2 = 29 bytes. The
// tests compare the real frame builder against this layout.
QByteArray BroadcastAnswer(const QByteArray& serialField, const QByteArray& sub, const ipv4_t& address)
{
    QByteArray a = Bytes({0x10, 0x02}) + "BRDR";
    // Unlike SetAddressFrame, the field here keeps all 15 serial bytes and has no room for a
    // terminating zero. Shorter serials are padded with zeros up to 15 bytes.
    QByteArray field = serialField.left(15);
    field.append(QByteArray(15 - field.size(), '\0'));
    a += field + sub;
    for (uint8_t b : address)
        a.append(char(b));
    a += Bytes({0x10, 0x03});
    return a;
}

} // namespace

TEST(DeviceFrames, SetAddressFrameIsByteExact)
{
    // The address bytes follow "IP" in order: {192, 168, 1, 50} appears as C0 A8 01 32.
    const QByteArray frame = SetAddressFrame("ZV02-123456789", {192, 168, 1, 50});
    const QByteArray expected = Bytes({0x10, 0x02}) + "BRDC" + "ZV02-123456789" + Bytes({0}) + "IP" +
                                Bytes({0xC0, 0xA8, 0x01, 0x32, 0x10, 0x03});
    // 29 = 2 start + 4 tag + 15 serial field + 2 sub + 4 address + 2 end.
    EXPECT_EQ(frame.size(), 29);
    EXPECT_EQ(frame.toHex(' '), expected.toHex(' '));

    // An empty serial leaves the whole field zero; a longer one keeps 14 bytes.
    const QByteArray empty = SetAddressFrame(QByteArray(), {10, 0, 0, 1});
    // The serial field starts at offset 6, after the two start bytes and the four tag bytes.
    EXPECT_EQ(empty.mid(6, 15), QByteArray(15, '\0'));
    EXPECT_EQ(empty.size(), 29);
    const QByteArray longer = SetAddressFrame("ZV02-1234567890XYZ", {10, 0, 0, 1});
    EXPECT_EQ(longer.mid(6, 15), QByteArray("ZV02-123456789") + Bytes({0}));
    EXPECT_EQ(longer.size(), 29);
}

TEST(DeviceFrames, QueriesAreByteExact)
{
    const QByteArray query = BroadcastQueryFrame();
    // 25 = 2 + 4 + 15-byte field ("ZV02-*" plus 9 zeros) + "FF" + 2 end bytes. The query has no
    // address part.
    EXPECT_EQ(query.size(), 25);
    EXPECT_EQ(query.toHex(' '), (Bytes({0x10, 0x02}) + "BRDC" + "ZV02-*" + QByteArray(9, '\0') + "FF" +
                                 Bytes({0x10, 0x03}))
                                    .toHex(' '));
    EXPECT_EQ(ModuleQueryFrame(), Bytes({0, 0, 0, 0xF6}));
}

TEST(DeviceFrames, ModuleAnswerNeedsThirtyBytesAndItsMark)
{
    // The module answer must be at least 30 bytes, with 0xF7 at index 3 and the MAC in bytes 24 to
    // 29. Extra trailing bytes are accepted, as the "tail" case shows.
    QByteArray answer(30, '\0');
    answer[3] = char(0xF7);
    const QByteArray mac = Bytes({0x02, 0x11, 0x22, 0x33, 0x44, 0xAB});
    answer.replace(24, 6, mac);
    // The MAC is written as six upper-case hex pairs joined by colons.
    EXPECT_EQ(DecodeModuleAnswer(answer), QStringLiteral("02:11:22:33:44:AB"));
    EXPECT_EQ(DecodeModuleAnswer(answer + "tail"), QStringLiteral("02:11:22:33:44:AB"));

    EXPECT_FALSE(DecodeModuleAnswer(answer.left(29)));
    EXPECT_FALSE(DecodeModuleAnswer(QByteArray()));
    QByteArray wrongMark = answer;
    wrongMark[3] = char(0xF6);   // our own query echoed back
    EXPECT_FALSE(DecodeModuleAnswer(wrongMark));
    wrongMark = answer;
    // A non-zero first byte is rejected even when the mark at index 3 is right.
    wrongMark[0] = 1;
    EXPECT_FALSE(DecodeModuleAnswer(wrongMark));
}

TEST(DeviceFrames, BroadcastAnswerIsCheckedAndItsNameCleaned)
{
    // The name is read from the serial field up to its first zero, and the address is printed in
    // dotted decimal.
    const auto a = DecodeBroadcastAnswer(BroadcastAnswer("ZV02-0001234", "FF", {192, 168, 1, 7}));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, QStringLiteral("ZV02-0001234"));
    EXPECT_EQ(a->address, QStringLiteral("192.168.1.7"));

    struct Case {
        QByteArray serial;
        QString name;
    };
    // Every byte below 0x20 or from 0x7F up is replaced by '_', and at most 14 characters are
    // kept. An empty serial still decodes, with an empty name.
    const Case cases[] = {
        {QByteArray("ZV02") + char(0x8E) + "77", QStringLiteral("ZV02_77")},
        {QByteArray("A") + char(0x1F) + char(0x7F) + char(0x80) + char(0xFF) + "B", QStringLiteral("A____B")},
        {QByteArray("ZV02-1234567890"), QStringLiteral("ZV02-123456789")},   // 15 characters: 14 taken
        {QByteArray(), QString()},
    };
    for (const Case& c : cases) {
        const auto d = DecodeBroadcastAnswer(BroadcastAnswer(c.serial, "FF", {10, 1, 2, 3}));
        ASSERT_TRUE(d) << c.serial.toHex().constData();
        EXPECT_EQ(d->name, c.name) << c.serial.toHex().constData();
    }

    const QByteArray good = BroadcastAnswer("ZV02-1", "FF", {10, 1, 2, 3});
    // 28 bytes is the least accepted, which includes the first byte of the end mark. At 27 bytes
    // the address is complete, but the frame is still refused.
    EXPECT_TRUE(DecodeBroadcastAnswer(good.left(28)));
    EXPECT_FALSE(DecodeBroadcastAnswer(good.left(27)));
    // Only the "FF" sub counts as an answer; an "IP" frame with the "BRDR" tag is refused.
    EXPECT_FALSE(DecodeBroadcastAnswer(BroadcastAnswer("ZV02-1", "IP", {10, 1, 2, 3})));
    QByteArray query = good;
    query.replace(2, 4, "BRDC");   // our own query echoed back
    EXPECT_FALSE(DecodeBroadcastAnswer(query));
    QByteArray noStart = good;
    // Byte 1 must be 0x02. Replacing it with the end-mark byte rejects the frame.
    noStart[1] = 0x03;
    EXPECT_FALSE(DecodeBroadcastAnswer(noStart));
}

TEST(DeviceFrames, AddressTextReadsLikeFourDecimalNumbers)
{
    struct Case {
        const char* text;
        std::optional<ipv4_t> address;
    };
    // Leading spaces and '+' are allowed before a number, and leading zeros are read as decimal.
    // Each part must lie between 0 and 255. A space before a dot, an empty part, too few parts or
    // an overflowing number fail the whole text.
    const Case cases[] = {
        {"192.168.1.50", ipv4_t{192, 168, 1, 50}},
        {"010.1.1.1", ipv4_t{10, 1, 1, 1}},
        {"0.0.0.0", ipv4_t{0, 0, 0, 0}},
        {"255.255.255.255", ipv4_t{255, 255, 255, 255}},
        {" 10. 2.3.4", ipv4_t{10, 2, 3, 4}},
        {"10.2.3.4 junk", ipv4_t{10, 2, 3, 4}},   // nothing is read after the fourth number
        {"+10.2.3.4", ipv4_t{10, 2, 3, 4}},
        {"192.168.1.300", std::nullopt},
        {"192.168.1", std::nullopt},
        {"a.b.c.d", std::nullopt},
        {"", std::nullopt},
        {"1.2.3.-1", std::nullopt},
        {"1..2.3", std::nullopt},
        {"1 .2.3.4", std::nullopt},
        {"99999999999999999999.1.1.1", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseAddressText(QString::fromLatin1(c.text)), c.address) << c.text;
}

TEST(DeviceFrames, DeviceAnswersAreByteExactAndReadBack)
{
    // The answer carries the whole 15-byte serial field; the reader keeps 14.
    for (const QByteArray& serial : {QByteArray("ZV02-0001234"), QByteArray("ZV02-1234567890"), QByteArray()}) {
        const QByteArray frame = BroadcastAnswerFrame(serial, {192, 168, 1, 7});
        // The frame builder must match the test's own layout byte for byte, including zero padding
        // for an empty serial.
        EXPECT_EQ(frame.toHex(' '), BroadcastAnswer(serial, "FF", {192, 168, 1, 7}).toHex(' '));
        EXPECT_EQ(frame.size(), 29);
        const auto read = DecodeBroadcastAnswer(frame);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->name, QString::fromLatin1(serial.left(14)));
        EXPECT_EQ(read->address, QStringLiteral("192.168.1.7"));
    }
    // With an over-long serial, the answer frame fills all 15 field bytes, keeping one more
    // character than SetAddressFrame does.
    EXPECT_EQ(BroadcastAnswerFrame("ZV02-1234567890XYZ", {1, 2, 3, 4}).mid(6, 15), QByteArray("ZV02-1234567890"));

    const QByteArray module = ModuleAnswerFrame({0x02, 0x11, 0x22, 0x33, 0x44, 0xAB});
    EXPECT_EQ(module.size(), 30);
    EXPECT_EQ(DecodeModuleAnswer(module), QStringLiteral("02:11:22:33:44:AB"));
    // IsModuleQuery needs the whole four-byte query; three bytes or a module answer do not match.
    EXPECT_TRUE(IsModuleQuery(ModuleQueryFrame()));
    EXPECT_FALSE(IsModuleQuery(module));
    EXPECT_FALSE(IsModuleQuery(ModuleQueryFrame().left(3)));
}

TEST(DeviceFrames, DeviceReadsTheSearchCommands)
{
    const auto query = DecodeBroadcastCommand(BroadcastQueryFrame());
    ASSERT_TRUE(query);
    EXPECT_EQ(query->sub, QByteArray("FF"));
    EXPECT_EQ(query->serial, QByteArray("ZV02-*"));

    // On a set-address command, the serial is read up to the zero at the end of its field, and the
    // address comes from the four bytes after "IP".
    const auto set = DecodeBroadcastCommand(SetAddressFrame("ZV02-123456789", {192, 168, 1, 50}));
    ASSERT_TRUE(set);
    EXPECT_EQ(set->sub, QByteArray("IP"));
    EXPECT_EQ(set->serial, QByteArray("ZV02-123456789"));
    EXPECT_EQ(set->address, (ipv4_t{192, 168, 1, 50}));

    // A full serial field without its zero; the address needs bytes 23..26,
    // the end mark is not required.
    QByteArray full = SetAddressFrame("x", {10, 0, 0, 9});
    full.replace(6, 15, "ZV02-1234567890");
    // When the field has no zero, the serial takes all 15 bytes.
    EXPECT_EQ(DecodeBroadcastCommand(full)->serial, QByteArray("ZV02-1234567890"));
    EXPECT_EQ(DecodeBroadcastCommand(full.left(27))->address, (ipv4_t{10, 0, 0, 9}));
    // The address is optional: it is filled only when bytes 23 to 26 are all present.
    EXPECT_FALSE(DecodeBroadcastCommand(full.left(26))->address);
    // 23 bytes (start, tag, 15-byte field and sub) is the least the command reader accepts.
    EXPECT_TRUE(DecodeBroadcastCommand(full.left(23)));
    EXPECT_FALSE(DecodeBroadcastCommand(full.left(22)));

    QByteArray answer = BroadcastAnswerFrame("ZV02-1", {1, 2, 3, 4});   // another device's answer
    // A "BRDR" answer from another device is not taken as a command.
    EXPECT_FALSE(DecodeBroadcastCommand(answer));
    QByteArray noStart = BroadcastQueryFrame();
    noStart[0] = 0x11;
    EXPECT_FALSE(DecodeBroadcastCommand(noStart));
}
