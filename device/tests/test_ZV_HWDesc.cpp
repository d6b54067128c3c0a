/*
 * Checks how CZV_HWDesc turns a fixed-size hardware descriptor into fields, in either byte order.
 * Encode writes a Fields value at the offsets Parse reads, and the tests compare what Parse
 * returns against it. The third argument of Parse says whether the bytes are little-endian. Texts
 * come out as Windows-1250 and are cut at 31 bytes. Parse returns -1 on a bad length or a null
 * buffer and then leaves the object's earlier values in place. LanguageAllowed is tested against
 * the Languages mask.
 */
#include "common/byte_order.h"
#include "device/ZV_HWDesc.h"
#include <gtest/gtest.h>
#include <vector>

using namespace velstra;

namespace {

// The defaults are the values DecodesEveryFieldInEitherByteOrder expects after a parse.
struct Fields {
    uint16_t firstWord = 0x1234;
    uint16_t type = 0x0222;
    uint32_t mainVer = 0x00030015;
    uint32_t languages = 0x0000000B;
    const char* name = "Zarvo Pro";
    const char* vendor = "Morvek s.r.o.";
    uint32_t oviraVer = 12;
    uint32_t loaderVer = 0x00000207;
};

// A descriptor as the device sends it, in the given byte order.
std::vector<uint8_t> Encode(const Fields& f, bool bigEndian)
{
    // Layout: FirstWord at 0, Type at 2, MainVer at 4, Languages at 8, a 32-byte name at 12, a
    // 32-byte vendor at 44, OviraVer at 76 and LoaderVer at 80.
    std::vector<uint8_t> b(CZV_HWDesc::Size, 0);
    PutU16(&b[0], f.firstWord, bigEndian);
    PutU16(&b[2], f.type, bigEndian);
    PutU32(&b[4], f.mainVer, bigEndian);
    PutU32(&b[8], f.languages, bigEndian);
    // Copying stops at the text's terminator or after 32 bytes. Shorter texts keep the zero bytes
    // that follow them.
    for (size_t i = 0; f.name[i] && i < 32; ++i)
        b[12 + i] = static_cast<uint8_t>(f.name[i]);
    for (size_t i = 0; f.vendor[i] && i < 32; ++i)
        b[44 + i] = static_cast<uint8_t>(f.vendor[i]);
    PutU32(&b[76], f.oviraVer, bigEndian);
    PutU32(&b[80], f.loaderVer, bigEndian);
    for (size_t i = 84; i < b.size(); ++i)
        b[i] = 0xEE; // the rest is not read
    return b;
}

} // namespace

TEST(ZV_HWDesc, DecodesEveryFieldInEitherByteOrder)
{
    for (bool bigEndian : {true, false}) {
        const auto bytes = Encode(Fields{}, bigEndian);
        CZV_HWDesc d;
        // Parse takes a little-endian flag, so it gets the opposite of bigEndian.
        ASSERT_EQ(d.Parse(bytes.data(), static_cast<int>(bytes.size()), !bigEndian), 0) << bigEndian;
        EXPECT_EQ(d.FirstWord, 0x1234);
        EXPECT_EQ(d.Type, 0x0222);
        EXPECT_EQ(d.MainVer, 0x00030015u);
        EXPECT_EQ(d.Languages, 0x0Bu);
        EXPECT_EQ(d.Name, "Zarvo Pro");
        EXPECT_EQ(d.Vendor, "Morvek s.r.o.");
        EXPECT_EQ(d.OviraVer, 12u);
        EXPECT_EQ(d.LoaderVer, 0x0207u);
        // The expected texts print the two low bytes in hex with a dot between them: 0x00030015
        // gives "03.15" and 0x0207 gives "02.07".
        EXPECT_EQ(d.MainVerText(), "03.15");
        EXPECT_EQ(d.LoaderVerText(), "02.07");
    }
}

TEST(ZV_HWDesc, DeviceTypeBytesFollowTheReportedByteOrder)
{
    // With littleEndian false, bytes 0x01, 0x05 read as 0x0105 = 261. With true, 0x05, 0x01 give
    // the same value, and 0x01, 0x05 give 0x0501.
    struct Case { uint8_t b0, b1; bool littleEndian; uint16_t type; };
    const Case cases[] = {
        {0x01, 0x05, false, 261},
        {0x05, 0x01, true, 261},
        {0x01, 0x05, true, 0x0501},
        {0xFF, 0x00, false, 0xFF00},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b(CZV_HWDesc::Size, 0);
        b[2] = c.b0;
        b[3] = c.b1;
        CZV_HWDesc d;
        ASSERT_EQ(d.Parse(b.data(), CZV_HWDesc::Size, c.littleEndian), 0);
        EXPECT_EQ(d.Type, c.type) << int(c.b0) << " " << int(c.b1) << " " << c.littleEndian;
    }
}

TEST(ZV_HWDesc, WrongLengthFailsAndLeavesTheObjectAsItWas)
{
    const auto good = Encode(Fields{}, true);
    std::vector<uint8_t> big(400, 0x41);
    struct Case { const uint8_t* data; int length; };
    // Lengths on either side of the size, zero, negative, a larger buffer, and a null pointer with
    // the right length must all fail.
    const Case cases[] = {
        {big.data(), 155}, {big.data(), 157}, {big.data(), 0}, {big.data(), -1},
        {big.data(), 312}, {nullptr, CZV_HWDesc::Size},
    };
    for (const auto& c : cases) {
        CZV_HWDesc d;
        // A good parse runs first, so each failing parse can be checked against known values that
        // must survive it.
        ASSERT_EQ(d.Parse(good.data(), CZV_HWDesc::Size, false), 0);
        EXPECT_EQ(d.Parse(c.data, c.length, false), -1) << c.length;
        EXPECT_EQ(d.Name, "Zarvo Pro") << c.length;
        EXPECT_EQ(d.Type, 0x0222) << c.length;
        EXPECT_EQ(d.OviraVer, 12u) << c.length;
    }
    CZV_HWDesc d;
    // On a fresh object, a failed DecodeHWDesc leaves Name empty.
    EXPECT_EQ(DecodeHWDesc(big.data(), 157, false, d), -1);
    EXPECT_TRUE(d.Name.isEmpty());
}

TEST(ZV_HWDesc, TextsEndAtTheirZeroOrAfter31Bytes)
{
    auto bytes = Encode(Fields{}, true);
    // Name: 32 letters without a terminator; Vendor: starts with a zero byte.
    for (int i = 0; i < 32; ++i)
        bytes[12 + i] = static_cast<uint8_t>('A' + (i % 26));
    for (int i = 0; i < 32; ++i)
        bytes[44 + i] = i == 0 ? 0 : 'x';
    const auto before = bytes;
    CZV_HWDesc d;
    ASSERT_EQ(d.Parse(bytes.data(), CZV_HWDesc::Size, false), 0);
    // Thirty-two bytes with no terminator give only 31 characters, so the last byte of the field
    // is never taken as text.
    EXPECT_EQ(d.Name.size(), 31);
    EXPECT_EQ(d.Name, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE");
    EXPECT_TRUE(d.Vendor.isEmpty());
    EXPECT_EQ(bytes, before); // the caller's bytes stay as they were

    // A full vendor field also stops at 31 characters and does not run into OviraVer.
    for (int i = 0; i < 32; ++i)
        bytes[44 + i] = 'v';
    ASSERT_EQ(d.Parse(bytes.data(), CZV_HWDesc::Size, false), 0);
    EXPECT_EQ(d.Vendor, QString(31, QChar('v')));
}

TEST(ZV_HWDesc, TextsAreWindows1250)
{
    auto bytes = Encode(Fields{}, true);
    // The bytes 0x8A, 0xE8 and 0xE1 are read as Windows-1250 letters.
    const uint8_t name[] = {0x8A, 0x6B, 0x6F, 0x64, 0x61, 0x20, 0xE8, 0x65, 0x73, 0x6B, 0xE1, 0}; // "Škoda česká"
    std::copy(std::begin(name), std::end(name), bytes.begin() + 12);
    CZV_HWDesc d;
    ASSERT_EQ(d.Parse(bytes.data(), CZV_HWDesc::Size, false), 0);
    EXPECT_EQ(d.Name, QString::fromUtf8("Škoda česká"));
}

TEST(ZV_HWDesc, LanguageMaskDecidesWhetherAModuleMayStart)
{
    struct Case { uint32_t mask; int bit; bool allowed; };
    // A mask of 0 allows every bit. Otherwise the bit must be set: mask 3 allows 1 and 2 but not
    // 8, and 0x80 allows 128 but not 64.
    const Case cases[] = {
        {0, 1, true}, {0, 8, true}, {0, 128, true},
        {3, 1, true}, {3, 2, true}, {3, 8, false},
        {0x80, 128, true}, {0x80, 64, false},
    };
    for (const auto& c : cases) {
        CZV_HWDesc d;
        d.Languages = c.mask;
        EXPECT_EQ(d.LanguageAllowed(c.bit), c.allowed) << c.mask << " " << c.bit;
    }
}
