// The device services without windows: descriptor fields, the network and
// clock blocks, service replies as lines, the link speed and the ping
// address check.
#include "belvane/DeviceServices.h"
#include <QLocale>
#include <gtest/gtest.h>

using namespace belvane;

namespace {

// Builds a 156-byte descriptor: the type is big-endian at bytes 2 and 3, then four-byte big-endian
// words for main at 4, languages at 8, ovira at 76 and loader at 80. The product and vendor names
// take 32-byte fields at 12 and 44.
QByteArray Descriptor(uint16_t type, uint32_t main, uint32_t languages, const QByteArray& product,
                      const QByteArray& vendor, uint32_t ovira, uint32_t loader)
{
    QByteArray d(156, '\0');
    // Writes the most significant byte first, so 0x1000A becomes 00 01 00 0A.
    auto put32 = [&](int off, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            d[off + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    d[2] = static_cast<char>(type >> 8);
    d[3] = static_cast<char>(type);
    put32(4, main);
    put32(8, languages);
    // Names longer than 32 bytes are cut so they never spill into the next field. Shorter ones
    // leave the rest of the field zero.
    d.replace(12, std::min<qsizetype>(32, product.size()), product.left(32));
    d.replace(44, std::min<qsizetype>(32, vendor.size()), vendor.left(32));
    put32(76, ovira);
    put32(80, loader);
    return d;
}

TEST(DeviceServices, DescriptorFields)
{
    // Main version 0x1000A gives "01.0A", and loader 0x102 gives "01.02". The ovira word is shown
    // in decimal.
    const auto h = DecodeHwDesc(Descriptor(0x0107, 0x1000A, 0x0B, "Zarvo DX4", "Morvek", 12, 0x102));
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type, 0x0107);
    EXPECT_EQ(h->mainVersionText, "01.0A");
    EXPECT_EQ(h->languages, 0x0Bu);
    EXPECT_EQ(h->product, "Zarvo DX4");
    EXPECT_EQ(h->vendor, "Morvek");
    EXPECT_EQ(h->oviraVersion, 12);
    EXPECT_EQ(h->oviraVersionText, "12");
    EXPECT_EQ(h->loaderVersionText, "01.02");

    // Name fields of 32 non-zero bytes keep 31 characters; Windows-1250 reads.
    const auto full = DecodeHwDesc(Descriptor(1, 0, 0, QByteArray(32, 'P'), QByteArray(32, 'V'), 0xFFFFFFFFu, 0));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->product, QString(31, 'P'));
    EXPECT_EQ(full->vendor, QString(31, 'V'));
    // A loader word of 0 is shown as "N/A". The all-ones ovira word reads as -1, a signed value.
    EXPECT_EQ(full->loaderVersionText, "N/A");
    EXPECT_EQ(full->oviraVersionText, "-1");
    const auto cz = DecodeHwDesc(Descriptor(1, 0, 0, QByteArray("\x8A\x9D\xE8", 3), "", 0, 0));
    ASSERT_TRUE(cz);
    EXPECT_EQ(cz->product, QString::fromUtf8("Šťč"));

    // Any other length is not a descriptor.
    for (int n : {0, 155, 157})
        EXPECT_FALSE(DecodeHwDesc(QByteArray(n, '\0'))) << n;
}

TEST(DeviceServices, VersionTexts)
{
    struct Case {
        uint32_t word;
        const char* main;
        const char* loader;
    };
    // MainVersionText prints the upper and lower 16 bits in hex, each at least two digits: 0x102
    // gives "00.102". LoaderVersionText prints bits 8 to 15 and 0 to 7: 0x00040012 gives "00.12".
    for (const Case& c : {Case{0x1000A, "01.0A", "00.0A"}, Case{0x102, "00.102", "01.02"}, Case{0, "00.00", "N/A"},
                          Case{0xFFFFFFFF, "FFFF.FFFF", "FF.FF"}, Case{0x00040012, "04.12", "00.12"}}) {
        EXPECT_EQ(MainVersionText(c.word), c.main) << std::hex << c.word;
        EXPECT_EQ(LoaderVersionText(c.word), c.loader) << std::hex << c.word;
    }
}

TEST(DeviceServices, NetworkReply)
{
    // A network reply is the two-byte marker followed by three four-byte addresses, so it needs 14
    // bytes.
    const QByteArray good = QByteArray("ZV") + QByteArray::fromHex("0a0102030a0102010a0102fe");
    const auto a = ParseNetReply(good);
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[0], "10.1.2.3");
    EXPECT_EQ((*a)[1], "10.1.2.1");
    EXPECT_EQ((*a)[2], "10.1.2.254");
    // Bytes after the first 14 are ignored.
    EXPECT_TRUE(ParseNetReply(good + "ZV"));
    // Short replies never show what a buffer held before; no marker, no read.
    for (const QByteArray& bad : {good.left(13), good.left(10), QByteArray(), QByteArray("XV") + good.mid(2),
                                  QByteArray("Z")})
        EXPECT_FALSE(ParseNetReply(bad)) << bad.toHex().constData();
}

TEST(DeviceServices, NetworkBlockReadsAddressesAsTheDeviceExpects)
{
    struct Case {
        const char* text;
        std::array<int, 4> parts;
    };
    // ScanAddress stops at the first part it cannot read and leaves the remaining parts zero. It
    // does no range check, and it reads at most four parts.
    for (const Case& c : {Case{"10.1.2.3", {10, 1, 2, 3}}, Case{"", {0, 0, 0, 0}}, Case{"192.168.1", {192, 168, 1, 0}},
                          Case{"10.x.2.3", {10, 0, 0, 0}}, Case{" 10. 1.2.3", {10, 1, 2, 3}},
                          Case{"10 .1.2.3", {10, 0, 0, 0}}, Case{"300.1.2.-1", {300, 1, 2, -1}},
                          Case{"1.2.3.4.5", {1, 2, 3, 4}}, Case{"abc", {0, 0, 0, 0}}}) {
        EXPECT_EQ(ScanAddress(c.text), c.parts) << c.text;
    }
    const QByteArray b = BuildNetBlock("10.1.2.3", "300.1.2.-1", "");
    ASSERT_EQ(b.size(), 16);
    // Out-of-range parts are cut to their low byte, so 300 gives 0x2c and -1 gives 0xff. An empty
    // text gives four zero bytes.
    EXPECT_EQ(b.toHex(), QByteArray("5a56") + "0a010203" + "2c0102ff" + "00000000" + "5a56");
}

TEST(DeviceServices, ClockBlocks)
{
    const QDateTime at(QDate(2024, 12, 31), QTime(23, 59, 58));
    const QByteArray b = BuildClockBlock(at);
    // The clock block is eight bytes, with "ZV" at both ends.
    EXPECT_EQ(b, QByteArray("ZV") + QByteArray::fromHex("173b3a1f0c18") + "ZV");
    EXPECT_EQ(ClockBlockText(b), "23:59:58, 31.12.2024");
    // The hour and the day and month are printed without leading zeros, while the minutes and
    // seconds keep two digits.
    EXPECT_EQ(ClockBlockText(BuildClockBlock(QDateTime(QDate(2025, 1, 2), QTime(7, 5, 3)))), "7:05:03, 2.1.2025");

    // The first eight bytes suffice; seven, or a wrong leading marker, give no result.
    const auto r = ParseClockReply(b.left(8));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->time, "23:59:58");
    EXPECT_EQ(r->date, "31.12.2024");
    for (const QByteArray& bad : {b.left(7), QByteArray(), QByteArray("XX") + b.mid(2)})
        EXPECT_FALSE(ParseClockReply(bad)) << bad.toHex().constData();
}

TEST(DeviceServices, ServiceReplyLines)
{
    struct Case {
        QByteArray reply;
        QStringList lines;
    };
    // CR LF, LF CR, a lone CR and a lone LF each end one line. A break at the very end adds no
    // empty line. Control bytes and bytes from 0x80 up are written as \xNN, except tab and 0x7F. A
    // zero byte ends the reply.
    const Case cases[] = {
        {"OK\r\nDONE\r\n", {"OK", "DONE"}},
        {"A\n\nB", {"A", "", "B"}},
        {"A\n\rB\r", {"A", "B"}},
        {"A\r\n\r\nB", {"A", "", "B"}},
        {"A\r\rB", {"A", "", "B"}},
        {QByteArray("x\x07y\xC8", 4), {"x\\x07y\\xC8"}},
        {QByteArray("a\tb\x7F", 4), {"a\tb\x7F"}},
        {QByteArray("one\0two", 7), {"one"}},
        {"\r\n", {""}},
        {"no break", {"no break"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceReplyLines(c.reply, static_cast<uint32_t>(c.reply.size())), c.lines)
            << c.reply.toHex().constData();

    // Only Datalen bytes are read, and never the buffer's last byte.
    EXPECT_EQ(ServiceReplyLines("ABCDEF", 3), QStringList{"ABC"});
    EXPECT_EQ(ServiceReplyLines("ABCDEF", 6, 4), QStringList{"ABC"});
    EXPECT_EQ(ServiceReplyLines("ABC", 100), QStringList{"ABC"});
    // The code is followed by two zero bytes.
    EXPECT_EQ(ServiceCodeRequest("RESET"), QByteArray("RESET\0\0", 7));
}

TEST(DeviceServices, SpeedAndTestDevice)
{
    QLocale::setDefault(QLocale::c());
    // 2000000 bytes in 4000 ms is 500000 B/s, and 500000 / 1024 shows as 488kB/s. A time of zero
    // gives "N/A".
    EXPECT_EQ(SpeedText(2000000, 4000), "488kB/s");
    EXPECT_EQ(SpeedText(2000000, 0), "N/A");
    EXPECT_EQ(SpeedText(0xA00000, 1), "4.00GB/s");   // capped, never wrapped round to a small figure
    EXPECT_EQ(SpeedText(155, 1000), "150B/s");   // whole tenths of a second
    // A test device is any name that starts with "ZV02-TEST", with case counted.
    EXPECT_TRUE(IsTestDevice("ZV02-TEST 01"));
    EXPECT_TRUE(IsTestDevice("ZV02-TEST"));
    EXPECT_FALSE(IsTestDevice("ZV02-TES"));
    EXPECT_FALSE(IsTestDevice("zv02-test 01"));
    EXPECT_FALSE(IsTestDevice("Zarvo DX4 2024"));
}

TEST(DeviceServices, PingAddresses)
{
    // The accepted forms are dotted quads with every part up to 255, and host names made of ASCII
    // letters, digits, hyphens and single dots. A leading '-', spaces, shell characters, empty
    // labels, a trailing dot or hyphen, and non-ASCII letters are refused.
    for (const char* ok : {"192.168.1.50", "0.0.0.0", "255.255.255.255", "zarvo", "zarvo-dx4.local", "a1.example.com"})
        EXPECT_TRUE(IsPingAddress(ok)) << ok;
    for (const char* bad : {"", "-c", "-f 10.0.0.1", "10.0.0.1 -f", "10.0.0.256", "1.2.3", "10.0.0.1;reboot",
                            "$(id)", "a..b", "host-", "-host", "a b", "10.0.0.01.5", "example.com.", "ä.cz"})
        EXPECT_FALSE(IsPingAddress(QString::fromUtf8(bad))) << bad;
}

} // namespace
