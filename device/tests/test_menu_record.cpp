// One hand-written record of every menu record type, byte for byte as the
// device sends it (big-endian). Each golden record is checked three ways:
// the encoder builds it from its fields, the conversion turns it into the
// parsed layout (every number field reversed at its own offset, the cleared
// fields zeroed, all other bytes unchanged), and the accessors read the
// fields back. The offsets below are written out here, not taken from the
// layout table, so a wrong offset in the table shows.
#include "device/menu_record.h"

#include "common/byte_order.h"
#include <QByteArray>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using namespace velstra;

namespace {

// A field inside a record: off is its byte offset from the record start and width its length in
// bytes.
struct Span {
    size_t off;
    size_t width;
};

// Every entry lists the type word {0, 2} first among its numbers. A span listed both as a number
// and as cleared ends up zero, because Parsed clears after it reverses.
struct Golden {
    const char* name;
    const char* hex[8];            // 128 bytes, 16 a line
    std::vector<Span> numbers;     // number fields (type word included)
    std::vector<Span> cleared;     // fields the conversion zeroes
};

// The eight lines are joined and decoded from hex. The size check flags a line with a byte too
// many or too few, but the vector is still returned so the other checks run.
std::vector<uint8_t> Bytes(const Golden& g)
{
    QByteArray joined;
    for (const char* line : g.hex)
        joined += QByteArray(line).replace(' ', "");
    const QByteArray raw = QByteArray::fromHex(joined);
    EXPECT_EQ(raw.size(), 128) << g.name;
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

// The golden record as the parsed layout must hold it.
std::vector<uint8_t> Parsed(const Golden& g, const std::vector<uint8_t>& be)
{
    // Each byte is read from the untouched be, never from p, so reversing a span never reads bytes
    // it already wrote. For the span {2, 4}, p[2..5] becomes be[5], be[4], be[3], be[2].
    std::vector<uint8_t> p = be;
    for (const Span& s : g.numbers)
        for (size_t i = 0; i < s.width; ++i)
            p[s.off + i] = be[s.off + s.width - 1 - i];
    // Clearing runs after the reversal, so the cleared spans are zero whatever the numbers loop
    // wrote.
    for (const Span& s : g.cleared)
        std::memset(p.data() + s.off, 0, s.width);
    return p;
}

// The same record as a little-endian device sends it.
std::vector<uint8_t> LittleEndian(const Golden& g, const std::vector<uint8_t>& be)
{
    // Here the numbers are reversed but nothing is cleared: a little-endian record still carries
    // bytes in the cleared fields, and the conversion must zero them in both byte orders.
    std::vector<uint8_t> p = be;
    for (const Span& s : g.numbers)
        for (size_t i = 0; i < s.width; ++i)
            p[s.off + i] = be[s.off + s.width - 1 - i];
    return p;
}

// The order of these eight entries is the index order used by Encoded's switch and by ParsedLine's
// callers. The hex is written out by hand rather than built by the encoder, so one encoder fault
// cannot produce both sides of a comparison.
const Golden kGolden[] = {
    {"manufacturer",
     {"00 10 01 02 03 04 41 6C 64 65 72 61 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 61 6C 64",
      "5F 6C 6F 67 6F 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
     {{0, 2}, {2, 4}},
     {}},
    {"vehicle",
     {"00 20 0A 0B 0C 0D 43 6F 72 76 61 6E 61 00 00 00", "00 00 00 00 00 00 00 00 00 00 11 22 33 44 00 01",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 61", "6C 64 30 31 00 00 00 00 00 63 6F 6E 5F 61 33 00",
      "00 00 00 52 51 57 00 6F 62 64 31 36 00 00 00 00", "00 32 30 30 34 00 00 32 30 31 30 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
     {{0, 2}, {2, 4}, {26, 4}, {30, 2}},
     {}},
    {"control unit",
     {"00 30 01 00 10 02 53 6F 72 69 6E 20 4D 45 31 37", "2E 39 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 12 34", "A1 B2 C3 D4 01 01 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 65 63 75 5F 65 6E 67 00 00 00 00", "BE EF 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
     {{0, 2}, {2, 4}, {46, 2}, {48, 4}, {52, 2}},
     {{80, 2}}},
    {"module",
     {"00 40 00 02 01 05 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 45 6C 6D 73 74 65 61 64 20 2D 20 45",
      "6E 67 69 6E 65 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 BE EF 00 00 00 00 00 00"},
     {{0, 2}, {2, 2}, {4, 2}},
     {{120, 2}}},
    {"unit type",
     {"00 50 01 01 00 00 00 00 50 07 00 00 00 02 31 2E", "34 20 54 53 49 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 01 02 03 04 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 32 30 30 34 00 00 32 30 31 30 00 00 00",
      "00 66 00 12 00 03 00 01 FF FE 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
     {{0, 2}, {2, 4}, {6, 4}, {10, 4}, {34, 4}, {96, 2}, {98, 2}, {100, 2}, {102, 2}, {104, 2}},
     {}},
    {"order",
     {"00 60 00 07 00 00 00 05 DE AD BE EF 00 03 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
     {{0, 2}, {2, 2}, {4, 4}, {12, 2}},
     {{8, 4}}},
    {"device",
     {"00 70 10 00 00 01 20 00 00 02 30 00 00 03 40 00", "00 04 50 00 00 05 60 06 70 00 00 07 5A 56 30 32",
      "2D 54 45 53 54 20 30 31 00 00 00 00 00 00 00 00", "80 00 00 08 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
     {{0, 2}, {2, 4}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 2}, {24, 4}, {48, 4}},
     {}},
    {"information",
     {"00 80 01 00 00 01 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
      "00 01 00 18 00 03 45 55 00 00 00 00 00 00 00 00", "32 30 32 34 2E 30 33 00 00 00 09 09 0A 0A DE AD",
      "BE EF 0B 0B 5A 56 00 03 07 E8 4D 65 6E 75 20 45", "55 20 32 34 2E 30 33 00 00 00 00 00 00 00 00 00"},
     {{0, 2}, {2, 4}, {62, 4}, {66, 4}, {90, 2}, {92, 2}, {98, 2}, {102, 2}, {104, 2}},
     {{94, 4}}},
};

uint16_t GetTypeOf(const std::vector<uint8_t>& be)
{
    // Reads the type word big-endian from the unconverted golden bytes.
    return static_cast<uint16_t>((be[0] << 8) | be[1]);
}

menu_line_t ParsedLine(size_t i)
{
    std::vector<uint8_t> be = Bytes(kGolden[i]);
    // Converts as big-endian in place and then copies the result into the line, so the accessors
    // read the parsed layout.
    ConvertMenuRecord(be.data(), false);
    menu_line_t line;
    std::memcpy(line.Raw.data(), be.data(), c_MenuRecordSize);
    return line;
}

std::vector<uint8_t> Encoded(size_t i, bool le)
{
    // The buffer starts zero-filled, so an index with no case returns all zeros, and the encoder
    // writes only the fields it knows about.
    std::vector<uint8_t> out(c_MenuRecordSize);
    // The case numbers must follow the order of kGolden, because the tests compare Encoded(i) with
    // kGolden[i].
    switch (i) {
    case 0: EncodeMenuRecord(menu_manufact_t{0x01020304, "Aldera", "ald_logo"}, le, out.data()); break;
    case 1: {
        menu_car_t c;
        c.Key = 0x0A0B0C0D; c.Name = "Corvana"; c.Value26 = 0x11223344; c.Kind = 1;
        c.Picture = "ald01"; c.Connector = "con_a3"; c.Cable = "obd16";
        c.PosX = 0x52; c.PosTop = 0x51; c.PosSide = 0x57; c.Period1 = "2004"; c.Period2 = "2010";
        EncodeMenuRecord(c, le, out.data());
        break;
    }
    case 2: EncodeMenuRecord(menu_ecu_t{0x01001002, "Sorin ME17.9", 0x1234, 0xA1B2C3D4, 0x0101, "ecu_eng"}, le,
                             out.data()); break;
    case 3: EncodeMenuRecord(menu_module_t{2, 0x0105, "Elmstead - Engine"}, le, out.data()); break;
    case 4: {
        menu_typelink_t t;
        t.Key = 0x01010000; t.Key2 = 0x5007; t.Flags = 2; t.Text = "1.4 TSI"; t.Value34 = 0x01020304;
        t.Period1 = "2004"; t.Period2 = "2010"; t.TypeIndex = 0x66; t.Link = 0x12; t.Value100 = 3;
        // Faults is given a negative value so that the signed field is encoded and read back
        // signed.
        t.Detected = 1; t.Faults = -2;
        EncodeMenuRecord(t, le, out.data());
        break;
    }
    case 5: EncodeMenuRecord(menu_order_t{7, 5, 3}, le, out.data()); break;
    case 6: {
        menu_device_t d;
        d.Text = "ZV02-TEST 01"; d.Word2 = 0x10000001; d.Word6 = 0x20000002; d.Word10 = 0x30000003;
        d.Word14 = 0x40000004; d.Word18 = 0x50000005; d.Value22 = 0x6006; d.Word24 = 0x70000007;
        d.Value48 = 0x80000008;
        EncodeMenuRecord(d, le, out.data());
        break;
    }
    case 7: {
        menu_info_t f;
        f.Word0 = 0x01000001; f.Word2 = 1; f.Word1 = 0x00180003; f.Text2 = "EU"; f.Text1 = "2024.03";
        f.Value90 = 0x0909; f.Value92 = 0x0A0A; f.Value98 = 0x0B0B; f.Code[0] = 'Z'; f.Code[1] = 'V';
        f.Date1 = 3; f.Date2 = 2024; f.Name = "Menu EU 24.03";
        EncodeMenuRecord(f, le, out.data());
        break;
    }
    }
    return out;
}

} // namespace

TEST(MenuRecordGolden, EncoderBuildsTheGoldenRecord)
{
    for (size_t i = 0; i < std::size(kGolden); ++i) {
        const Golden& g = kGolden[i];
        SCOPED_TRACE(g.name);
        std::vector<uint8_t> be = Bytes(g);
        for (const Span& s : g.cleared)   // the encoder leaves cleared fields zero
            std::memset(be.data() + s.off, 0, s.width);
        // With le false, the encoder output must equal the golden bytes with the cleared spans
        // zeroed.
        EXPECT_EQ(Encoded(i, false), be);
        // LittleEndian is built from the already cleared copy, so the little-endian expectation
        // also has the cleared spans zero and every number span reversed.
        EXPECT_EQ(Encoded(i, true), LittleEndian(g, be));
    }
}

TEST(MenuRecordGolden, ConversionGivesTheParsedLayout)
{
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(g.name);
        const std::vector<uint8_t> be = Bytes(g);
        const std::vector<uint8_t> want = Parsed(g, be);

        std::vector<uint8_t> rec = be;
        // The conversion works in place and returns the type read in the input's byte order. The
        // wanted layout reverses the big-endian numbers, so the parsed layout holds every number
        // little-endian.
        const uint16_t type = ConvertMenuRecord(rec.data(), false);
        EXPECT_EQ(type, GetTypeOf(be));
        EXPECT_EQ(rec, want);
        EXPECT_TRUE(IsKnownMenuRecordType(type));

        std::vector<uint8_t> le = LittleEndian(g, be);
        // Little-endian input already has its numbers in parsed order, so for it only the clearing
        // changes bytes. Both inputs must end in the same layout.
        EXPECT_EQ(ConvertMenuRecord(le.data(), true), type);
        EXPECT_EQ(le, want);
    }
}

TEST(MenuRecordGolden, AccessorsReadTheFields)
{
    // ParsedLine indices follow kGolden: 0 manufacturer, 1 vehicle, 2 control unit, 3 module, 4
    // unit type, 5 order, 6 device, 7 information.
    const menu_line_t m = ParsedLine(0);
    EXPECT_EQ(m.Type(), MENU_MANUFACT);
    EXPECT_EQ(m.Key(), 0x01020304u);
    EXPECT_EQ(m.Name(), "Aldera");
    EXPECT_EQ(m.ManufIcon(), "ald_logo");

    const menu_line_t c = ParsedLine(1);
    EXPECT_EQ(c.Type(), MENU_CAR);
    EXPECT_EQ(c.Key(), 0x0A0B0C0Du);
    EXPECT_EQ(c.CarKind(), 1);
    EXPECT_EQ(c.CarPicture(), "ald01");
    EXPECT_EQ(c.CarConnector(), "con_a3");
    EXPECT_EQ(c.CarCable(), "obd16");
    EXPECT_EQ(c.CarPosX(), 0x52);
    EXPECT_EQ(c.CarPosTop(), 0x51);
    EXPECT_EQ(c.CarPosSide(), 0x57);
    EXPECT_EQ(c.CarPeriod1(), "2004");
    EXPECT_EQ(c.CarPeriod2(), "2010");

    const menu_line_t e = ParsedLine(2);
    EXPECT_EQ(e.Key(), 0x01001002u);
    EXPECT_EQ(e.Name(), "Sorin ME17.9");
    EXPECT_EQ(e.EcuSerial(), 0x0101);
    EXPECT_EQ(e.EcuPicture(), "ecu_eng");
    // Offset 80 is the control unit's cleared span, so this checks the clearing through the
    // accessor.
    EXPECT_EQ(e.U16(80), 0);

    const menu_line_t mod = ParsedLine(3);
    EXPECT_EQ(mod.ModKind(), 2);
    EXPECT_EQ(mod.ModKey(), 0x0105);
    EXPECT_EQ(mod.ModName(), "Elmstead - Engine");

    const menu_line_t t = ParsedLine(4);
    EXPECT_EQ(t.Key(), 0x01010000u);
    EXPECT_EQ(t.TypeKey2(), 0x5007u);
    EXPECT_TRUE(t.TypeAllTypes());
    EXPECT_EQ(t.TypeText(), "1.4 TSI");
    EXPECT_EQ(t.TypePeriod1(), "2004");
    EXPECT_EQ(t.TypePeriod2(), "2010");
    EXPECT_EQ(t.TypeIndex(), 0x66);
    EXPECT_EQ(t.TypeLink(), 0x12);
    EXPECT_EQ(t.TypeDetected(), 1);
    EXPECT_EQ(t.TypeFaults(), -2);

    const menu_line_t o = ParsedLine(5);
    EXPECT_EQ(o.OrderType(), 7);
    EXPECT_EQ(o.OrderPosition(), 3);
    // Offset 8 is the order record's cleared span.
    EXPECT_EQ(o.U32(8), 0u);

    const menu_line_t d = ParsedLine(6);
    EXPECT_EQ(d.DeviceText(), "ZV02-TEST 01");
    // Offset 48 is one of the device record's number spans, read raw in parsed order.
    EXPECT_EQ(d.U32(48), 0x80000008u);

    // From combines fields. Text joins Text1 and Text2 with a space, so "2024.03" and "EU" give
    // "2024.03 EU". Date writes Date1 as two digits, a slash, then Date2, so 3 and 2024 give
    // "03/2024". These are the values case 7 of Encoded sets.
    const menu_information_t info = menu_information_t::From(ParsedLine(7));
    EXPECT_EQ(info.Code, "ZV");
    EXPECT_EQ(info.Name, "Menu EU 24.03");
    EXPECT_EQ(info.Text, "2024.03 EU");
    EXPECT_EQ(info.Date, "03/2024");
    EXPECT_EQ(info.Word1, 0x00180003u);
    EXPECT_EQ(info.Word2, 1u);
}

TEST(MenuRecordGolden, OtherTypesKeepTheirBytes)
{
    // None of these types is known, yet the conversion still swaps their type word. The first two
    // bytes trade places and every other byte stays as it was.
    for (const uint16_t type : {uint16_t{5}, uint16_t{0x8001}, uint16_t{0}}) {
        std::vector<uint8_t> rec(c_MenuRecordSize, 0xA5);
        rec[0] = static_cast<uint8_t>(type >> 8);
        rec[1] = static_cast<uint8_t>(type);
        EXPECT_EQ(ConvertMenuRecord(rec.data(), false), type);
        EXPECT_EQ(rec[0], static_cast<uint8_t>(type));
        EXPECT_EQ(rec[1], static_cast<uint8_t>(type >> 8));
        for (size_t i = 2; i < c_MenuRecordSize; ++i)
            ASSERT_EQ(rec[i], 0xA5) << i;
        EXPECT_FALSE(IsKnownMenuRecordType(type));
    }
}

namespace {

// A record of a type the menu does not know, filled with one byte value.
std::vector<uint8_t> OtherRecord(uint16_t type, uint8_t fill)
{
    // The type word is written big-endian; the scan test swaps the two bytes itself for
    // little-endian input.
    std::vector<uint8_t> rec(c_MenuRecordSize, fill);
    rec[0] = static_cast<uint8_t>(type >> 8);
    rec[1] = static_cast<uint8_t>(type);
    return rec;
}

// What a scan must give, built the plain way: the image copied whole into
// one more record than it holds whole ones, each record converted on its own
// up to and with the first end record, the next record made the end record.
menu_image_scan_t PlainScan(const std::vector<uint8_t>& image, bool le)
{
    menu_image_scan_t s;
    // n counts only whole records, so a trailing partial record is never converted.
    const size_t n = image.size() / c_MenuRecordSize;
    std::vector<uint8_t> copy(image);
    // The resize adds one record slot, which leaves room for the end mark even when the image has
    // none. The tail bytes stay at the start of that slot and zeros fill the rest; a 44-byte image
    // gives n = 0 and one slot holding those 44 bytes then zeros.
    copy.resize((n + 1) * c_MenuRecordSize, 0);
    size_t m = 0;
    while (m < n) {
        uint8_t* rec = copy.data() + m * c_MenuRecordSize;
        const uint16_t type = ConvertMenuRecord(rec, le);
        // m is incremented before the end check, so the end record itself counts in m and the end
        // mark lands in the record after it.
        ++m;
        if (type == MENU_END)
            break;
        if (IsKnownMenuRecordType(type))
            ++s.known;
        else if (!(type & 0x8000u))
            ++s.unknown;
        if (type == MENU_TYPE)
            s.largestLink = std::max<uint32_t>(s.largestLink, GetU16LE(rec + menu_off::TypeLink));
    }
    // Only the first two bytes of record m are overwritten. The rest keeps what the copy held
    // there: image bytes, tail bytes or zero padding.
    PutU16LE(copy.data() + m * c_MenuRecordSize, MENU_END);
    // records holds count + 1 entries. For ten records followed by an end record, n and m are both
    // 11, so count is 11 and records has 12 entries.
    s.records.resize(m + 1);
    for (size_t i = 0; i <= m; ++i)
        std::memcpy(s.records[i].Raw.data(), copy.data() + i * c_MenuRecordSize, c_MenuRecordSize);
    s.count = m;
    return s;
}

} // namespace

// The scan copies and converts in one pass; what it gives must be what the
// records converted one by one give, in both byte orders, whatever the shape
// of the image: an end record in the middle (what follows it is not
// converted, the record after it keeps the image's bytes under the end
// mark), no end record, a partial last record, less than one record.
TEST(MenuImageScan, GivesTheRecordsConvertedOneByOne)
{
    // Every image shape runs in both byte orders.
    for (const bool le : {false, true}) {
        auto golden = [&](size_t i) {
            const std::vector<uint8_t> be = Bytes(kGolden[i]);
            return le ? LittleEndian(kGolden[i], be) : be;
        };
        // Only the type bytes need swapping, because the fill is a single value and reads the same
        // in both orders.
        auto other = [&](uint16_t type, uint8_t fill) {
            std::vector<uint8_t> rec = OtherRecord(type, fill);
            if (le)
                std::swap(rec[0], rec[1]);
            return rec;
        };
        // The all-zero record serves as the end record in these images.
        const std::vector<uint8_t> end(c_MenuRecordSize, 0);
        std::vector<uint8_t> all;   // every golden record, and two of other types
        for (size_t i = 0; i < std::size(kGolden); ++i) {
            const std::vector<uint8_t> r = golden(i);
            all.insert(all.end(), r.begin(), r.end());
            // Two records of other types go after the fourth golden record, one with the 0x8000
            // bit and one without, so both counting paths run between known records.
            if (i == 3) {
                for (const uint16_t t : {uint16_t{0x8001}, uint16_t{20}}) {
                    const std::vector<uint8_t> o = other(t, 0xA5);
                    all.insert(all.end(), o.begin(), o.end());
                }
            }
        }
        auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
            std::vector<uint8_t> out;
            for (const auto& p : parts)
                out.insert(out.end(), p.begin(), p.end());
            return out;
        };
        // 44 bytes is less than one record, so it forms a partial record.
        const std::vector<uint8_t> tail(44, 0x10);
        // In "end record in the middle", a full second set with device and information records
        // follows the end record, and the scan must not convert or report any of them. golden(4),
        // right after the end record, supplies the bytes left under the end mark.
        const struct {
            const char* name;
            std::vector<uint8_t> image;
        } cases[] = {
            {"end record in the middle", join({all, end, golden(4), other(20, 0x3C), all})},
            {"end record last", join({all, end})},
            {"no end record", all},
            {"partial last record", join({all, tail})},
            {"end record, then a partial record", join({golden(0), end, tail})},
            {"less than one record", tail},
            {"only an end record", end},
            {"empty", {}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (le ? ", little-endian" : ", big-endian"));
            int unknownCalls = 0;
            const menu_image_scan_t got =
                ScanMenuImage(c.image.data(), c.image.size(), le, [&] { ++unknownCalls; });
            const menu_image_scan_t want = PlainScan(c.image, le);
            // ASSERT on the size keeps the loop below from indexing past got.records.
            ASSERT_EQ(got.records.size(), want.records.size());
            for (size_t i = 0; i < want.records.size(); ++i)
                EXPECT_EQ(got.records[i].Raw, want.records[i].Raw) << "record " << i;
            EXPECT_EQ(got.count, want.count);
            EXPECT_EQ(got.known, want.known);
            EXPECT_EQ(got.unknown, want.unknown);
            EXPECT_EQ(unknownCalls, static_cast<int>(want.unknown));
            EXPECT_EQ(got.largestLink, want.largestLink);
            // The device record is pointed at where it lies among the records;
            // the information record is read when it is among them.
            const auto taken = got.records.begin() + static_cast<std::ptrdiff_t>(got.count);
            const auto dev = std::find_if(got.records.begin(), taken,
                                          [](const menu_line_t& r) { return r.Type() == MENU_DEVICE; });
            EXPECT_EQ(got.device, dev == taken ? nullptr : &*dev);
            const bool info = std::any_of(got.records.begin(), taken,
                                          [](const menu_line_t& r) { return r.Type() == MENU_INFO; });
            EXPECT_EQ(got.info.has_value(), info);
            if (info) {
                // Index 7 is the only information record in these images, so this name is the one
                // expected.
                EXPECT_EQ(got.info->Name, "Menu EU 24.03");
            }
        }
    }
}
