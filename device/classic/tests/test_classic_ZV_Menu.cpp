/*
 * Checks the classic device menu against images built record by record through the shared encoder,
 * with bare type words for types it does not know. Parsing is checked for record counting, the
 * appended end record, short or missing data, unknown types and unit links past the records. A
 * comparison with the current menu class on the simulator's content covers both byte orders. A
 * sixteen-record fixture with fixed record numbers, parsed in SetUp, feeds the lookups for
 * manufacturers, vehicles, types, control units and the content list, while smaller images test
 * the 255-entry limit, type sorting and the car-record hint. A detection image lent as the second
 * image checks marking, greying and hiding.
 */
#include "testsupport/testsupport.h"
#include "device/classic/ZV_Menu.h"

#include "common/byte_order.h"
#include "device/ZV_Menu.h"
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "tools/devsim/content.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <cstring>
#include <variant>

using velstra::c_MenuRecordSize;
using velstra::menu_car_t;
using velstra::menu_device_t;
using velstra::menu_ecu_t;
using velstra::menu_info_t;
using velstra::menu_line_t;
using velstra::menu_manufact_t;
using velstra::menu_module_t;
using velstra::menu_order_t;
using velstra::menu_typelink_t;
using velstra::MENU_CAR;
using velstra::MENU_DEVICE;
using velstra::MENU_END;
using velstra::MENU_MANUFACT;
using velstra::MENU_MODULE;
using velstra::MENU_ORDER;
using velstra::MENU_TYPE;
using velstra::classic::CZV_Menu;
namespace classic = velstra::classic;
using velstra::classic::menu_item_t;

namespace {

using Record = std::variant<menu_manufact_t, menu_car_t, menu_ecu_t, menu_module_t, menu_typelink_t, menu_order_t,
                            menu_device_t, menu_info_t, uint16_t /* a bare type word */>;

// Each record becomes 128 bytes: typed ones go through EncodeMenuRecord, and a bare uint16_t
// becomes a big-endian type word followed by zeros. With withEnd an all-zero record is appended,
// which the parser takes as type 0, the end.
QByteArray BuildImage(const std::vector<Record>& recs, bool withEnd = true)
{
    QByteArray img;
    for (const Record& r : recs) {
        uint8_t buf[c_MenuRecordSize];
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, uint16_t>) {
                    std::memset(buf, 0, sizeof buf);
                    velstra::PutU16BE(buf, v);
                } else {
                    velstra::EncodeMenuRecord(v, false, buf);
                }
            },
            r);
        img.append(reinterpret_cast<const char*>(buf), sizeof buf);
    }
    if (withEnd)
        img.append(QByteArray(static_cast<qsizetype>(c_MenuRecordSize), '\0'));
    return img;
}

// Passes ParseFile's result through unchanged: 0, 128 or -1.
int Parse(CZV_Menu& m, const QByteArray& img)
{
    return m.ParseFile(reinterpret_cast<const uint8_t*>(img.constData()), static_cast<int>(img.size()));
}

// Key2 is 0x5000 plus the type, so type 2 is found as 0x5002. Link is the record number of the
// control unit in the first image. Detected and faults fill the words a detection image carries.
menu_typelink_t Link(uint32_t car, uint16_t type, uint16_t unitRecord, uint32_t flags = 0, QString variant = {},
                     QString p1 = {}, QString p2 = {}, uint16_t detected = 0, int16_t faults = 0)
{
    menu_typelink_t t;
    t.Key = car;
    t.Key2 = 0x5000u + type;
    t.Flags = flags;
    t.Text = std::move(variant);
    t.Period1 = std::move(p1);
    t.Period2 = std::move(p2);
    t.TypeIndex = type;
    t.Link = unitRecord;
    t.Detected = detected;
    t.Faults = faults;
    return t;
}

menu_car_t Car(uint32_t key, QString name, QString from, QString to)
{
    menu_car_t c;
    c.Key = key;
    c.Name = std::move(name);
    c.Period1 = std::move(from);
    c.Period2 = std::move(to);
    return c;
}

std::vector<menu_item_t> List(size_t n)
{
    return std::vector<menu_item_t>(n);
}

// Record numbers of the fixture.
constexpr uint16_t kUnitA = 10, kUnitB = 11, kUnitAuto = 12;

// Device record, then Aldera with two cars and their type links, Brennwald with no cars, three
// control units, two modules and one order record. Record 6, with flags 2 and type 102, is the
// automatic type. The 16 records and the end record give RecordCount 17.
std::vector<Record> Fixture()
{
    return {
        menu_device_t{QStringLiteral("ZV02-TEST 01")},                                    // 0
        menu_manufact_t{0x01000000, QStringLiteral("Aldera"), {}},                        // 1
        Car(0x01010000, QStringLiteral("Corvana"), QStringLiteral("2001"), QString()),    // 2
        Link(0x01010000, 1, kUnitA),                                                       // 3
        Link(0x01010000, 1, kUnitB, 0, QStringLiteral("1.4 TSI"), QStringLiteral("2004"), QStringLiteral("2010")), // 4
        Link(0x01010000, 2, kUnitB, 0, {}, QString(), QStringLiteral("2008")),            // 5
        Link(0x01010000, 102, kUnitAuto, 2),                                               // 6
        Car(0x01020000, QStringLiteral("Lumina"), QString(), QString()),                  // 7
        Link(0x01020000, 1, kUnitA),                                                       // 8
        menu_manufact_t{0x02000000, QStringLiteral("Brennwald"), {}},                     // 9
        menu_ecu_t{0x01001002, QStringLiteral("Sorin ME17"), 0, 0, 0x0101, {}},           // 10
        menu_ecu_t{0x01001003, QStringLiteral("Helmar ESP9"), 0, 0, 0x0201, {}},          // 11
        menu_ecu_t{0x01066001, QStringLiteral("Automatic detection"), 0, 0, 0x6601, {}},  // 12
        menu_module_t{1, 0x0101, QStringLiteral("Aldera - Engine")},                      // 13
        menu_module_t{2, 0x1401, QStringLiteral("Aldera - Service")},                     // 14
        menu_order_t{2, 0, 1},                                                             // 15
    };
}

class ClassicMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        pivella::LangSelect(2);
        menu.LangText = pivella::GetLangText;
        menu.Notice = [this](const QString& caption, const QString& text) { notices << caption + ": " + text; };
        // Every fixture test starts from an image that parsed as consistent.
        ASSERT_EQ(Parse(menu, BuildImage(Fixture())), 128);
    }
    CZV_Menu menu;
    QStringList notices;
};

} // namespace

TEST(ClassicMenuParse, RecordCountsAndTheEndRecord)
{
    CZV_Menu m;
    const std::vector<Record> three = {menu_manufact_t{1, "A", {}}, menu_manufact_t{2, "B", {}},
                                       menu_manufact_t{3, "C", {}}};
    // Three records without an end give RecordCount 3, and a fourth, type-0 record is appended.
    ASSERT_EQ(Parse(m, BuildImage(three, false)), 128);
    EXPECT_EQ(m.RecordCount, 3);
    ASSERT_EQ(m.Image.size(), 4u);
    EXPECT_EQ(m.Image[3].Type(), MENU_END);

    QByteArray img = BuildImage(three, false);
    // A zero record ends the parse: it is counted (RecordCount 2), the third record is dropped,
    // and the image holds RecordCount + 1 = 3 records.
    std::memset(img.data() + c_MenuRecordSize, 0, c_MenuRecordSize);   // the second record ends the image
    ASSERT_EQ(Parse(m, img), 128);
    EXPECT_EQ(m.RecordCount, 2);
    EXPECT_EQ(m.Image.size(), 3u);
}

TEST(ClassicMenuParse, NoDataAndImagesShorterThanARecord)
{
    CZV_Menu m;
    ASSERT_EQ(Parse(m, BuildImage({menu_manufact_t{1, "A", {}}})), 128);
    // No data returns 0 and keeps the image parsed before, whose RecordCount is 2 (the record and
    // the end).
    EXPECT_EQ(m.ParseFile(nullptr, 128), 0);
    EXPECT_EQ(m.RecordCount, 2);   // unchanged

    // Lengths of 1 to 127 bytes hold no whole record, so the result is an empty menu with only the
    // end record, and lists get the end mark at entry 0.
    for (int len : {1, 2, 64, 127}) {
        SCOPED_TRACE(len);
        QByteArray img(len, '\x10');   // a type word 0x1010 and more, but no whole record
        CZV_Menu e;
        EXPECT_EQ(Parse(e, img), 128);
        EXPECT_EQ(e.RecordCount, 0);
        ASSERT_EQ(e.Image.size(), 1u);
        EXPECT_EQ(e.Image[0].Type(), MENU_END);
        auto list = List(256);
        EXPECT_EQ(e.MENU_Find_Manufact(list), 0);
        EXPECT_EQ(list[0].State, -1);
    }
}

TEST(ClassicMenuParse, UnknownTypesAreNotifiedOnceEachHighBitSkipped)
{
    CZV_Menu m;
    QStringList notices;
    m.Notice = [&](const QString& caption, const QString& text) { notices << caption + ": " + text; };
    // Type 0x8001, with its high bit set, is kept without a notice; type 5 is unknown and gives
    // one notice. Three records plus the end give RecordCount 4.
    ASSERT_EQ(Parse(m, BuildImage({uint16_t{0x8001}, menu_manufact_t{1, "A", {}}, uint16_t{5}})), 128);
    EXPECT_EQ(notices, QStringList{"Error: ParseFile Uknown line!!"});
    EXPECT_EQ(m.RecordCount, 4);
    EXPECT_EQ(m.Image[0].Type(), 0x8001);
}

TEST(ClassicMenuParse, LinksAreCheckedAgainstTheRecordCount)
{
    // 39 records and the end record: 40 records.
    std::vector<Record> recs(38, menu_manufact_t{1, "A", {}});
    recs.push_back(Link(1, 1, 40));
    CZV_Menu m;
    EXPECT_EQ(Parse(m, BuildImage(recs)), -1);
    EXPECT_EQ(m.RecordCount, 40);
    recs.back() = Link(1, 1, 39);
    EXPECT_EQ(Parse(m, BuildImage(recs)), 128);
}

TEST(ClassicMenuParse, SameRecordsAsTheCurrentModel)
{
    devsim::ContentSet set;
    QString error;
    ASSERT_TRUE(devsim::LoadContentSet(testsupport::SourceDir() + QStringLiteral("/tools/devsim/content"), set, &error))
        << error.toStdString();
    // Runs for both byte orders: the current class takes little-endian as its third argument, the
    // classic one through LittleEndian. Raw records, info texts and the serial must match.
    for (const bool big : {true, false}) {
        devsim::ContentImages images;
        ASSERT_TRUE(devsim::BuildContentImages(set, big, images, &error)) << error.toStdString();
        const auto* data = reinterpret_cast<const uint8_t*>(images.menu.constData());
        velstra::CZV_Menu current;
        current.ParseFile(data, static_cast<int>(images.menu.size()), !big);
        CZV_Menu classic;
        classic.LittleEndian = !big;
        EXPECT_EQ(classic.ParseFile(data, static_cast<int>(images.menu.size())), 128);
        EXPECT_EQ(classic.RecordCount, current.RecordCount);
        ASSERT_EQ(classic.Image.size(), current.Image.size());
        for (size_t i = 0; i < classic.Image.size(); ++i)
            ASSERT_EQ(classic.Image[i].Raw, current.Image[i].Raw) << "record " << i;
        EXPECT_EQ(classic.InfoText, current.InfoText);
        EXPECT_EQ(classic.InfoDate, current.InfoDate);
        EXPECT_EQ(classic.Serial, current.DeviceName);
    }
}

TEST_F(ClassicMenu, FindLine)
{
    menu_line_t rec;
    // The device record is record 0. A found record's number is returned and, when out is given,
    // the record is copied into it.
    EXPECT_EQ(menu.MENU_Find_Line(MENU_DEVICE, 0, 0, &rec), 0);
    EXPECT_EQ(rec.DeviceText(), "ZV02-TEST 01");
    EXPECT_EQ(menu.MENU_Find_Line(MENU_MANUFACT, 0x02000000, 0, nullptr), 9);
    // Type records match on both key and key2: car 0x01010000 with 0x5002 is record 5, and 0x5003
    // has no record.
    EXPECT_EQ(menu.MENU_Find_Line(MENU_TYPE, 0x01010000, 0x5002, nullptr), 5);
    EXPECT_EQ(menu.MENU_Find_Line(MENU_TYPE, 0x01010000, 0x5003, nullptr), -1);
    EXPECT_EQ(menu.MENU_Find_Line(MENU_MODULE, 0x1401, 0, nullptr), 14);
    EXPECT_EQ(menu.MENU_Find_Line(MENU_ORDER, 2, 0, nullptr), 15);
    EXPECT_EQ(menu.MENU_Find_Line(5, 0, 0, nullptr), -1);

    // The very first record.
    CZV_Menu m;
    ASSERT_EQ(Parse(m, BuildImage({menu_manufact_t{0x07000000, "First", {}}})), 128);
    // A match at record 0 returns 0, which stays distinct from the -1 for no match.
    EXPECT_EQ(m.MENU_Find_Line(MENU_MANUFACT, 0x07000000, 0, nullptr), 0);
}

TEST_F(ClassicMenu, ManufacturersAndVehicles)
{
    auto list = List(256);
    // Returns the count. Each entry's Index is its record number and Key the record's key; the end
    // mark has State and Index -1.
    ASSERT_EQ(menu.MENU_Find_Manufact(list), 2);
    EXPECT_EQ(list[0].Text, "Aldera");
    EXPECT_EQ(list[0].Index, 1);
    EXPECT_EQ(list[0].Key, 0x01000000);
    EXPECT_EQ(list[1].Text, "Brennwald");
    EXPECT_EQ(list[2].State, -1);
    EXPECT_EQ(list[2].Index, -1);

    ASSERT_EQ(menu.MENU_Find_Car(list, 0x01000000), 2);
    EXPECT_EQ(list[0].Text, "Corvana");
    // A start year without an end year shows as "(2001 - ...)"; a car with no years gets an empty
    // detail.
    EXPECT_EQ(list[0].Detail, "<font color=\"#888888\"> (2001 - ...)</font>");
    EXPECT_EQ(list[0].Index, 2);
    EXPECT_EQ(list[0].Key, 0x01010000);
    EXPECT_EQ(list[1].Text, "Lumina");
    EXPECT_EQ(list[1].Detail, "");
    EXPECT_EQ(list[2].State, -1);

    // Brennwald's records run into the control units before any car, giving 0; a maker with no
    // record gives -1.
    EXPECT_EQ(menu.MENU_Find_Car(list, 0x02000000), 0);   // stops at the control units
    EXPECT_EQ(menu.MENU_Find_Car(list, 0x03000000), -1);
}

TEST(ClassicMenuLists, StopAt255EntriesAndTheEndMark)
{
    std::vector<Record> recs;
    for (uint32_t i = 0; i < 300; ++i)
        recs.push_back(menu_manufact_t{i << 24, QStringLiteral("M%1").arg(i), {}});
    CZV_Menu m;
    ASSERT_EQ(Parse(m, BuildImage(recs)), 128);
    // Lists of 256 and 400 entries both stop at 255 entries with the end mark at 255; a list of 10
    // holds 9 entries and the mark.
    for (size_t size : {256u, 400u}) {
        auto list = List(size);
        EXPECT_EQ(m.MENU_Find_Manufact(list), 255);
        EXPECT_EQ(list[254].Text, "M254");
        EXPECT_EQ(list[255].State, -1);
    }
    auto small = List(10);
    EXPECT_EQ(m.MENU_Find_Manufact(small), 9);
    EXPECT_EQ(small[9].State, -1);

    // 300 vehicles of one manufacturer.
    std::vector<Record> cars{menu_manufact_t{0x01000000, "A", {}}};
    for (uint32_t i = 0; i < 300; ++i)
        cars.push_back(Car(0x01000000 + i + 1, QStringLiteral("C%1").arg(i), {}, {}));
    ASSERT_EQ(Parse(m, BuildImage(cars)), 128);
    auto list = List(256);
    EXPECT_EQ(m.MENU_Find_Car(list, 0x01000000), 255);
    EXPECT_EQ(list[255].State, -1);

    // 300 control units of one type: entry 0, 254 units and the end mark.
    std::vector<Record> units{Car(0x01010000, "V", {}, {})};
    for (int i = 0; i < 300; ++i)
        units.push_back(Link(0x01010000, 1, 301));
    units.push_back(menu_ecu_t{0x01001002, "U", 0, 0, 1, {}});
    ASSERT_EQ(Parse(m, BuildImage(units)), 128);
    // The search starts at record 1, the car's first link. The type key is the type number times
    // 256.
    int pos = 1;
    EXPECT_EQ(m.MENU_Find_ECU(list, pos, 0x100), 255);
    EXPECT_EQ(list[255].State, -1);
}

TEST_F(ClassicMenu, MissingImageNotifiesAndListsNothing)
{
    CZV_Menu empty;
    QStringList seen;
    empty.Notice = [&](const QString& caption, const QString& text) { seen << caption + ": " + text; };
    auto list = List(256);
    // Without an image, a lookup gives the "No data found!" notice and returns 0, and the content
    // list is cleared.
    EXPECT_EQ(empty.MENU_Find_Manufact(list), 0);
    EXPECT_EQ(seen, QStringList{"Error: No data found!"});
    QStringList content{"stale"};
    empty.MENU_Get_Content(content, true);
    EXPECT_TRUE(content.isEmpty());
}

// Types are listed at their own number in the 128-entry list. Type 0 and type 127 are never
// listed; entry 127 holds the end mark.
TEST_F(ClassicMenu, TypesAreListedByNumberNeverZeroOr127)
{
    std::vector<Record> recs{Car(0x01010000, "V", {}, {}),
                             Link(0x01010000, 0, 4),
                             Link(0x01010000, 127, 4),
                             Link(0x01010000, 126, 4),
                             Link(0x01010000, 3, 4),
                             menu_ecu_t{0x01001002, "U", 0, 0, 1, {}}};
    CZV_Menu m;
    ASSERT_EQ(Parse(m, BuildImage(recs)), 128);
    auto list = List(128);
    // Returns 1, the record number of the car's first type record. Without a dictionary, type 3's
    // text is the no-dictionary text of 10003; Key is 3 × 256 and Index is the record's 0x5003.
    EXPECT_EQ(m.MENU_Find_Type(list, 0x01010000, nullptr), 1);
    EXPECT_EQ(list[0].Text, "Zvolte typ");
    EXPECT_EQ(list[0].State, 1);
    EXPECT_EQ(list[3].State, 1);
    EXPECT_EQ(list[3].Text, classic::CZV_Dict::NoDictText(10003));
    EXPECT_EQ(list[3].Key, 3 * 256);
    EXPECT_EQ(list[3].Index, 0x5003);
    EXPECT_EQ(list[126].State, 1);
    EXPECT_EQ(list[127].State, -1);
    int listed = 0;
    for (int i = 1; i < 127; ++i)
        listed += list[i].State == 1;
    EXPECT_EQ(listed, 2);
    // An unknown car gives -1, and so does a list shorter than 128 entries.
    EXPECT_EQ(m.MENU_Find_Type(list, 0x09090000, nullptr), -1);
    auto shortList = List(100);
    EXPECT_EQ(m.MENU_Find_Type(shortList, 0x01010000, nullptr), -1);
}

TEST(ClassicMenuSort, OrderRecordsPlaceTypes)
{
    // Types 1, 2, 3, 5 and 126 listed; order: 3 -> 1, 5 -> 2, then 1 -> 2
    // (the later record takes position 2).
    std::vector<Record> recs{Car(0x01010000, "V", {}, {})};
    for (uint16_t t : {1, 2, 3, 5, 126})
        recs.push_back(Link(0x01010000, t, 9));
    recs.push_back(menu_order_t{3, 0, 1});
    recs.push_back(menu_order_t{5, 0, 2});
    recs.push_back(menu_order_t{1, 0, 2});
    recs.push_back(menu_ecu_t{0x01001002, "U", 0, 0, 1, {}});
    CZV_Menu m;
    ASSERT_EQ(Parse(m, BuildImage(recs)), 128);
    auto list = List(128);
    ASSERT_EQ(m.MENU_Find_Type(list, 0x01010000, nullptr), 1);
    // The order records gathered beforehand sort the same.
    auto gathered = list;
    ASSERT_EQ(m.OrderRecords().size(), 3u);
    ASSERT_EQ(m.MENU_Sort_Type(gathered, m.OrderRecords()), 0);
    ASSERT_EQ(m.MENU_Sort_Type(list), 0);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(gathered[i].Key, list[i].Key) << i;

    // Reads the type numbers back from the keys as Key / 256.
    std::vector<int> order;   // type numbers in list order
    for (int i = 1; i < 127; ++i)
        if (list[i].State == 1)
            order.push_back(list[i].Key / 256);
    // 3 and 1 at their positions, then the unplaced 2 and 5 in their order,
    // and the unplaced 126 at the end.
    EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 5, 126}));
    EXPECT_EQ(list[1].Key, 3 * 256);
    EXPECT_EQ(list[2].Key, 1 * 256);
    EXPECT_EQ(list[126].Key, 126 * 256);
    EXPECT_EQ(list[0].Text, "Zvolte typ");
    EXPECT_EQ(list[127].State, -1);
}

TEST_F(ClassicMenu, ControlUnitsOfAType)
{
    auto types = List(128);
    // The result, 3, is the first type record of Corvana, where the control-unit search then
    // starts.
    const int start = menu.MENU_Find_Type(types, 0x01010000, nullptr);
    ASSERT_EQ(start, 3);
    auto list = List(256);
    int pos = start;
    // Entry 0 is a placeholder. A link with a variant and years shows as "variant(from-to)/unit",
    // and the result 3 is the end mark's entry.
    ASSERT_EQ(menu.MENU_Find_ECU(list, pos, 1 * 256), 3);
    EXPECT_EQ(list[0].Text, "-----");
    EXPECT_EQ(list[1].Text, "Sorin ME17");
    EXPECT_EQ(list[1].Index, 0x0101);
    EXPECT_EQ(list[1].Key, 0x01001002);
    EXPECT_EQ(list[2].Text, "1.4 TSI(2004-2010)/Helmar ESP9");
    EXPECT_EQ(list[3].State, -1);

    pos = start;
    ASSERT_EQ(menu.MENU_Find_ECU(list, pos, 2 * 256), 2);
    // A link with only an end year shows "(-2008)".
    EXPECT_EQ(list[1].Text, "Helmar ESP9(-2008)");

    // The automatic type: one entry, text 11, and the position of its record.
    pos = start;
    // The automatic type lists a single entry with text 11 and the unit's index and key, and it
    // moves pos to its own record, 6.
    ASSERT_EQ(menu.MENU_Find_ECU(list, pos, 102 * 256), 2);
    EXPECT_EQ(pos, 6);
    EXPECT_EQ(list[1].Text, "All types");
    EXPECT_EQ(list[1].Index, 0x6601);
    EXPECT_EQ(list[1].Key, 0x01066001);

    // A type with no records before the end.
    pos = 8;
    EXPECT_EQ(menu.MENU_Find_ECU(list, pos, 7 * 256), -1);
    pos = 1000;
    EXPECT_EQ(menu.MENU_Find_ECU(list, pos, 1 * 256), -1);
}

TEST_F(ClassicMenu, ContentListsHiddenModulesOnRequest)
{
    QStringList list;
    // The Service module is left out unless hidden modules are requested, and then it appears in
    // parentheses.
    menu.MENU_Get_Content(list, false);
    EXPECT_EQ(list, QStringList{"Aldera - Engine"});
    menu.MENU_Get_Content(list, true);
    EXPECT_EQ(list, (QStringList{"Aldera - Engine", "(Aldera - Service)"}));
}

namespace {

// A second image: unit-type records of the vehicle as an autodetection
// returns them (detected word, fault mark), linking into the first image.
QByteArray DetectionImage()
{
    // Seven links; the fifth points to record 200, past the fixture's 17 records.
    return BuildImage({
        Link(0x01010000, 1, kUnitA, 0, {}, {}, {}, 1, 3),        // detected, 3 faults
        Link(0x01010000, 1, kUnitB, 0, {}, {}, {}, 1, -1),       // detected, faults without a count
        Link(0x01010000, 1, kUnitA, 0, {}, {}, {}, 1, -2),       // detected, not read
        Link(0x01010000, 1, kUnitB, 0, {}, {}, {}, 0, 0),        // not detected
        Link(0x01010000, 1, 200, 0, {}, {}, {}, 1, 0),           // links outside the menu
        Link(0x01010000, 2, kUnitB, 0, {}, {}, {}, 0, 0),        // type 2 not detected
        Link(0x01010000, 5, kUnitA, 0, {}, {}, {}, 1, -2),       // type 5 not read
    });
}

} // namespace

TEST_F(ClassicMenu, SecondImageHidesUndetectedAndShowsFaultCounts)
{
    CZV_Menu detection;
    // The detection image names records of the first image only: its own
    // links are checked against the first image, not against itself.
    detection.ParseFile(reinterpret_cast<const uint8_t*>(DetectionImage().constData()),
                        static_cast<int>(DetectionImage().size()));
    menu.SetSecondImage(&detection);
    menu.ShowUndetected = false;
    menu.ShowFaultCount = true;

    auto types = List(128);
    // With a second image, the type lookup reads that image, so the result 0 is its first record.
    // Types 1 and 5 get the " (-?-)" mark, and type 2, undetected, is hidden with State 0.
    ASSERT_EQ(menu.MENU_Find_Type(types, 0x01010000, nullptr), 0);
    EXPECT_EQ(types[1].Text, classic::CZV_Dict::NoDictText(10001) + "<font color=\"#880000\"> (-?-)</font>");
    EXPECT_EQ(types[2].State, 0);   // not detected: hidden
    EXPECT_EQ(types[5].Text, classic::CZV_Dict::NoDictText(10005) + "<font color=\"#880000\"> (-?-)</font>");

    auto list = List(256);
    int pos = 0;
    // The result 4 is the end mark's entry: the undetected unit is hidden, and the link to 200 is
    // skipped as outside the first image.
    ASSERT_EQ(menu.MENU_Find_ECU(list, pos, 1 * 256), 4);
    EXPECT_EQ(list[1].Text, "Sorin ME17");
    EXPECT_EQ(list[1].Detail, "<font color=\"#880000\"> (3 faults)</font>");
    EXPECT_EQ(list[2].Text, "Helmar ESP9");
    EXPECT_EQ(list[2].Detail, "<font color=\"#880000\"> (faults)</font>");
    EXPECT_EQ(list[3].Detail, "");   // not read: no detail
    EXPECT_EQ(list[4].State, -1);    // the undetected unit is hidden, the bad link skipped

    // Undetected shown in grey, fault count off.
    menu.ShowUndetected = true;
    menu.ShowFaultCount = false;
    pos = 0;
    // Showing the undetected unit in grey adds one entry, giving 5; with fault counts off, the
    // detail stays empty.
    ASSERT_EQ(menu.MENU_Find_ECU(list, pos, 1 * 256), 5);
    EXPECT_EQ(list[1].Detail, "");
    EXPECT_EQ(list[4].Text, "<font color=\"#888888\">Helmar ESP9</font>");
    ASSERT_EQ(menu.MENU_Find_Type(types, 0x01010000, nullptr), 0);
    EXPECT_EQ(types[2].Text, "<font color=\"#888888\">" + classic::CZV_Dict::NoDictText(10002) + "</font>");

    // Without the second image, the lookup goes back to the first image, where the car's first
    // type record is 3.
    menu.SetSecondImage(nullptr);
    EXPECT_EQ(menu.MENU_Find_Type(types, 0x01010000, nullptr), 3);
}

TEST_F(ClassicMenu, MarkEcuByFaultMark)
{
    menu.ShowFaultCount = true;
    struct Case { uint16_t detected; int16_t mark; bool showUndetected; const char* text; const char* detail; };
    // A positive mark counts the faults, with 1 in the singular; -1 shows faults without a count;
    // -2 keeps the old detail; 0 clears it. An undetected unit is greyed with its detail kept only
    // when ShowUndetected is set; otherwise it is marked like a detected one.
    const Case cases[] = {
        {1, 3, false, "X", "<font color=\"#880000\"> (3 faults)</font>"},
        {1, 1, false, "X", "<font color=\"#880000\"> (1 fault)</font>"},
        {1, -1, false, "X", "<font color=\"#880000\"> (faults)</font>"},
        {1, -2, false, "X", "old"},
        {1, 0, false, "X", ""},
        {0, 3, true, "<font color=\"#888888\">X</font>", "old"},
        {0, 3, false, "X", "<font color=\"#880000\"> (3 faults)</font>"},
    };
    for (const Case& c : cases) {
        menu.ShowUndetected = c.showUndetected;
        menu_item_t e{"X", "old", 1, 0, 0};
        menu.MENU_Mark_ECU(e, c.detected, c.mark);
        EXPECT_EQ(e.Text, c.text) << c.mark;
        EXPECT_EQ(e.Detail, c.detail) << c.mark;
    }
    // Text table 1 gives its own plural for a count of 3.
    pivella::LangSelect(1);
    menu_item_t e{"X", "", 1, 0, 0};
    menu.MENU_Mark_ECU(e, 1, 3);
    EXPECT_EQ(e.Detail, QString::fromUtf8("<font color=\"#880000\"> (3 závady)</font>"));
}

// A car's record number from its list entry spares the search; a number that
// does not hold the car falls back to it.
TEST(ClassicMenuFindTypeHint, HintOrSearchGiveTheSameList)
{
    const QByteArray img = BuildImage({menu_manufact_t{0x01000000, QStringLiteral("M"), {}},
                                       Car(0x01010000, QStringLiteral("A"), {}, {}),
                                       Link(0x01010000, 4, 5),
                                       Car(0x01020000, QStringLiteral("B"), {}, {}),
                                       Link(0x01020000, 7, 5),
                                       menu_ecu_t{0x30000001, QStringLiteral("U"), 0, 0, 1, {}}});
    CZV_Menu m;
    ASSERT_EQ(Parse(m, img), 128);
    // 3 is car B's record. The other hints (-1, car A's 1, the maker's 0, 99 past the end and the
    // unit's 6) all fall back to the search and give the same list and result 4.
    for (int hint : {3, -1, 1, 0, 99, 6}) {
        SCOPED_TRACE(hint);
        std::vector<menu_item_t> list(CZV_Menu::TypeListSize);
        EXPECT_EQ(m.MENU_Find_Type(list, 0x01020000, nullptr, hint), 4);
        EXPECT_EQ(list[7].State, 1);
        EXPECT_EQ(list[4].State, 0);
    }
}
