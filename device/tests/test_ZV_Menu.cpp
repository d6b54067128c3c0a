/*
 * Tests CZV_Menu, which parses a device menu image made of 128-byte records in either byte order
 * and builds lists from it. ParseFile is expected to return 128 on success and -1 on a short image
 * or a bad link. MENU_Find_Line finds a record by type and keys. The MENU_Find_* list builders
 * fill Tstring_menu spans that end with a State -1 entry and never write past the span.
 * MENU_Sort_Type places types by order records. A detection image marks types and control units
 * with fault texts. Further tests cover menu_header_t encoding, the MenuCacheFile on-disk format
 * with hostile files, and TDConfiguration swapping its detection menu. BuildImage and
 * FixtureRecords give the images, and the tests rely on the record indexes FixtureRecords fixes.
 */
#include "device/ZV_Menu.h"

#include "common/byte_order.h"
#include "device/ZV_Dict.h"
#include "device/DConfiguration.h"
#include <memory>
#include "device/tests/dict_fixture.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <variant>
#include <sys/stat.h>
#include <unistd.h>

using namespace velstra;

namespace {

using Record = std::variant<menu_manufact_t, menu_car_t, menu_ecu_t, menu_module_t, menu_typelink_t, menu_order_t,
                            menu_device_t, menu_info_t, uint16_t /* a bare type word */>;

// Each record takes c_MenuRecordSize bytes, in the order given. A bare uint16_t gives a record
// whose type word is that value, with every other byte 0xAB. withEnd false leaves out the end
// record so tests can feed truncated images.
QByteArray BuildImage(const std::vector<Record>& recs, bool le, bool withEnd = true)
{
    QByteArray img;
    for (const Record& r : recs) {
        uint8_t buf[c_MenuRecordSize];
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, uint16_t>) {
                    std::memset(buf, 0xAB, sizeof buf);
                    // PutU16's last argument is a big-endian flag, hence !le.
                    PutU16(buf, v, !le);
                } else {
                    EncodeMenuRecord(v, le, buf);
                }
            },
            r);
        img.append(reinterpret_cast<const char*>(buf), sizeof buf);
    }
    if (withEnd) {
        uint8_t end[c_MenuRecordSize];
        EncodeMenuEndRecord(end);
        img.append(reinterpret_cast<const char*>(end), sizeof end);
    }
    return img;
}

// Key2 is 0x5000 plus the type index, so MENU_Find_Line(MENU_TYPE, car, 0x5002) finds type 2's
// link. Link is the record index of the control unit.
menu_typelink_t Link(uint32_t car, uint16_t idx, uint16_t ecuRecord, uint32_t flags = 0, QString text = {},
                     QString p1 = {}, QString p2 = {})
{
    menu_typelink_t t;
    t.Key = car;
    t.Key2 = 0x5000u + idx;
    t.Flags = flags;
    t.Text = std::move(text);
    t.Period1 = std::move(p1);
    t.Period2 = std::move(p2);
    t.TypeIndex = idx;
    t.Link = ecuRecord;
    return t;
}

// The positions 10, 20 and 30 add up to the 60 that the parse test checks. The connector "../../x"
// is expected to come back empty.
menu_car_t Car(uint32_t key, QString name, uint16_t kind, QString p1, QString p2)
{
    menu_car_t c;
    c.Key = key;
    c.Name = std::move(name);
    c.Kind = kind;
    c.Period1 = std::move(p1);
    c.Period2 = std::move(p2);
    c.Picture = QStringLiteral("a147.jpg");
    c.Connector = QStringLiteral("../../x");
    c.Cable = QStringLiteral("cab1");
    c.PosX = 10;
    c.PosTop = 20;
    c.PosSide = 30;
    return c;
}

// Record indexes of the fixture menu.
constexpr uint16_t kEcuBosch = 12, kEcuDelphi = 13;

// The trailing index comments are record positions the tests depend on: vehicle 147's links sit at
// 4 to 8, two control units at 12 and 13, and modules and order records come before the last
// vehicle. Record 11's icon "../etc/passwd" is expected to come back empty.
std::vector<Record> FixtureRecords()
{
    menu_info_t info;
    info.Word1 = 0x11223344;
    info.Word2 = 0x55667788;
    info.Text1 = "Menu CZ";
    info.Text2 = "rev7";
    info.Code[0] = 'A';
    // The byte 0x07 shows up as a space in InfoCode ("A ").
    info.Code[1] = '\x07';
    info.Date1 = 3;
    info.Date2 = 2024;
    info.Name = "VelstraMenu";
    // The module whose first field is 2 is listed by MENU_Get_Content only when its flag is true,
    // and then in parentheses.
    menu_module_t engine{0, 7, QStringLiteral("Engine")};
    menu_module_t hidden{2, 8, QStringLiteral("Test")};
    return {
        menu_device_t{QStringLiteral("ZV02-TEST 123")},                                   // 0
        info,                                                                              // 1
        menu_manufact_t{0x01000000, QStringLiteral("Alfa Romeo"), QStringLiteral("alfa")}, // 2
        Car(0x01000001, QStringLiteral("147"), 0, QStringLiteral("2000"), QStringLiteral("2010")), // 3
        Link(0x01000001, 5, kEcuBosch),                                                    // 4
        Link(0x01000001, 5, kEcuDelphi, 0, QStringLiteral("Motor"), QStringLiteral("2001"), QStringLiteral("2005")), // 5
        Link(0x01000001, 2, kEcuBosch),                                                    // 6
        Link(0x01000001, 3, kEcuDelphi, 2),                                                // 7
        Link(0x01000001, 1, kEcuBosch),                                                    // 8
        Car(0x01000002, QStringLiteral("156"), 6, QString(), QString()),                  // 9
        Car(0x01000003, QStringLiteral("GT"), 0, QString(), QStringLiteral("2010")),      // 10
        menu_manufact_t{0x02000000, QStringLiteral("Škoda"), QStringLiteral("../etc/passwd")}, // 11
        menu_ecu_t{0x30000001, QStringLiteral("Bosch ME7"), 1, 2, 0x1234, QStringLiteral("me7")}, // 12
        menu_ecu_t{0x30000002, QStringLiteral("Delphi"), 0, 0, 0x2222, QString()},        // 13
        menu_manufact_t{0x03000000, QStringLiteral("Bmw"), QStringLiteral("bmw")},        // 14
        engine,                                                                            // 15
        hidden,                                                                            // 16
        menu_order_t{5, 0, 1},                                                             // 17
        menu_order_t{2, 0, 2},                                                             // 18
        Car(0x03000001, QStringLiteral("R1200"), 6, QStringLiteral("2004"), QString()),   // 19
        Link(0x03000001, 1, kEcuBosch),                                                    // 20
    };
}

// Installed as LangText. Text 13 is the all-types label MENU_Find_ECU shows. Text 32 holds count
// forms separated by '|': a count of 1 shows "fault" and 3 shows "faults". Text 33 is the plain
// word.
QString EnglishText(int n)
{
    switch (n) {
    case 13: return QStringLiteral("All types");
    case 32: return QStringLiteral("faults|fault|faults|faults");
    case 33: return QStringLiteral("faults");
    default: return QStringLiteral("ERR");
    }
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QByteArray img = BuildImage(FixtureRecords(), false);
        ASSERT_EQ(menu.ParseFile(reinterpret_cast<const uint8_t*>(img.constData()), img.size(), false), 128);
        menu.LangText = EnglishText;
    }
    CZV_Menu menu;
    // 257 entries hold the 256 items the capacity test allows plus the end entry.
    std::vector<Tstring_menu> list = std::vector<Tstring_menu>(257);
};

int ParseBytes(CZV_Menu& m, const QByteArray& img, bool le)
{
    return m.ParseFile(reinterpret_cast<const uint8_t*>(img.constData()), img.size(), le);
}

} // namespace

TEST(MenuParse, BigAndLittleEndianImagesGiveTheSameModel)
{
    const QByteArray be = BuildImage(FixtureRecords(), false);
    const QByteArray le = BuildImage(FixtureRecords(), true);
    // The encodings differ, yet the parsed records match byte for byte, so Image holds one byte
    // order whatever the source.
    ASSERT_NE(be, le);
    CZV_Menu a, b;
    EXPECT_EQ(ParseBytes(a, be, false), 128);
    EXPECT_EQ(ParseBytes(b, le, true), 128);
    // RecordCount counts every whole record in the buffer, including the end record (21 fixture
    // records plus the end make 22). The loop also compares Image[RecordCount], which the 300-byte
    // case shows the parser sets to an end record.
    ASSERT_EQ(a.RecordCount, 22);
    ASSERT_EQ(a.RecordCount, b.RecordCount);
    for (int i = 0; i <= a.RecordCount; ++i)
        EXPECT_EQ(a.Image[i].Raw, b.Image[i].Raw) << "record " << i;
    for (const CZV_Menu* m : {&a, &b}) {
        EXPECT_EQ(m->DeviceName, QStringLiteral("ZV02-TEST 123"));
        // InfoDate pads the month to two digits (3, 2024 give "03/2024"), and InfoText joins Text1
        // and Text2 with a space.
        EXPECT_EQ(m->InfoCode, QStringLiteral("A "));
        EXPECT_EQ(m->InfoDate, QStringLiteral("03/2024"));
        EXPECT_EQ(m->InfoName, QStringLiteral("VelstraMenu"));
        EXPECT_EQ(m->InfoText, QStringLiteral("Menu CZ rev7"));
        EXPECT_EQ(m->InfoWord1, 0x11223344u);
        EXPECT_EQ(m->InfoWord2, 0x55667788u);
    }
    // Fields by meaning after the parse.
    const menu_line_t& car = a.Image[3];
    EXPECT_EQ(car.Key(), 0x01000001u);
    EXPECT_EQ(car.Name(), QStringLiteral("147"));
    EXPECT_EQ(car.CarPicture(), QStringLiteral("a147.jpg"));
    EXPECT_EQ(car.CarConnector(), QString());   // not a single name component
    EXPECT_EQ(car.CarCable(), QStringLiteral("cab1"));
    EXPECT_EQ(car.CarPosX() + car.CarPosTop() + car.CarPosSide(), 60);
    EXPECT_EQ(a.Image[12].EcuSerial(), 0x1234);
    EXPECT_EQ(a.Image[11].Name(), QStringLiteral("Škoda"));
    // Like the connector, the icon "../etc/passwd" is not kept.
    EXPECT_EQ(a.Image[11].ManufIcon(), QString());
    EXPECT_EQ(a.Image[2].ManufIcon(), QStringLiteral("alfa"));
}

TEST(MenuParse, ClearedFieldsAreZeroWhateverTheDeviceSent)
{
    // Bytes 80-81 of the control-unit record and bytes 8 and 11 of the order record are set
    // non-zero. The parse zeroes them but keeps the order position 3.
    QByteArray img = BuildImage({menu_ecu_t{1, QStringLiteral("E"), 0, 0, 5, {}}, menu_order_t{1, 2, 3}}, false);
    img[80] = '\x12';
    img[81] = '\x34';
    img[128 + 8] = '\x7F';
    img[128 + 11] = '\x01';
    CZV_Menu m;
    ParseBytes(m, img, false);
    EXPECT_EQ(m.Image[0].U16(80), 0);
    EXPECT_EQ(m.Image[1].U32(8), 0u);
    EXPECT_EQ(m.Image[1].OrderPosition(), 3);
}

TEST(MenuParse, LengthsAndLinks)
{
    CZV_Menu m;
    // A null buffer returns 0 and leaves no image, unlike a short buffer, which returns -1.
    EXPECT_EQ(m.ParseFile(nullptr, 100, false), 0);
    EXPECT_FALSE(m.HasImage());

    // 300 bytes: two records, the partial third overwritten by the end record.
    QByteArray img = BuildImage({menu_manufact_t{1, QStringLiteral("A"), {}}, menu_car_t{}}, false, false);
    // Two records plus 44 bytes make 300 bytes.
    img.append(QByteArray(44, '\x10'));
    EXPECT_EQ(ParseBytes(m, img, false), 128);
    EXPECT_EQ(m.RecordCount, 2);
    EXPECT_EQ(m.Image[2].Type(), MENU_END);

    // Shorter than one record: no records, and the parse reports it.
    EXPECT_EQ(ParseBytes(m, QByteArray(100, '\0'), false), -1);
    EXPECT_EQ(m.RecordCount, 0);

    // A link equal to the record count fails; one below it is fine. Links are
    // checked among the processed records only (the end record ends the pass).
    struct Case { uint16_t link; int result; };
    // With three records, link 3 and 0xFFFF fail while 2 and 0 pass. RecordCount is still 3 when
    // the parse fails.
    for (const Case c : {Case{3, -1}, Case{2, 128}, Case{0, 128}, Case{0xFFFF, -1}}) {
        const QByteArray l = BuildImage({menu_ecu_t{}, menu_car_t{}, Link(0, 1, c.link)}, true, false);
        EXPECT_EQ(ParseBytes(m, l, true), c.result) << c.link;
        EXPECT_EQ(m.RecordCount, 3);
    }
}

TEST(MenuParse, UnknownTypesAreLoggedOnceEachAndHighBitTypesSkipped)
{
    testsupport::LogCapture log;
    CZV_Menu m;
    // The type 0x8010 has its high bit set and is skipped without a log line. The type 20 is
    // unknown and is logged once. With the end record, that makes 4 records.
    const QByteArray img = BuildImage({uint16_t(0x8010), uint16_t(20), menu_manufact_t{1, {}, {}}}, false);
    EXPECT_EQ(ParseBytes(m, img, false), 128);
    EXPECT_EQ(log.count(QStringLiteral("ParseFile Uknown line!!")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: ZV_Menu: ParseFile Uknown line!!")));
    EXPECT_TRUE(log.contains(QStringLiteral("CZV_Menu::ParseFile")));
    EXPECT_EQ(m.RecordCount, 4);
    // The skipped records keep their bytes (only the type word is converted).
    EXPECT_EQ(m.Image[0].Type(), 0x8010);
    EXPECT_EQ(m.Image[0].U8(5), 0xAB);
}

TEST_F(MenuTest, FindLineMatchesEachTypeByItsKeys)
{
    menu_line_t rec;
    struct Case { int type; uint32_t key, key2; int index; };
    // The device and info records match whatever keys are given (info with keys 99, 99 still finds
    // index 1). Type links match on both keys. Type 20 and MENU_END never match.
    const Case cases[] = {
        {MENU_DEVICE, 0, 0, 0},          {MENU_INFO, 99, 99, 1},         {MENU_MANUFACT, 0x01000000, 0, 2},
        {MENU_CAR, 0x01000003, 0, 10},   {MENU_ECU, 0x30000002, 0, 13},  {MENU_MODULE, 8, 0, 16},
        {MENU_TYPE, 0x01000001, 0x5002, 6}, {MENU_TYPE, 0x01000001, 0x5003, 7}, {MENU_TYPE, 0x01000001, 0x9999, -1},
        {MENU_ORDER, 2, 0, 18},          {MENU_CAR, 0x7777, 0, -1},      {20, 0, 0, -1},
        {MENU_END, 0, 0, -1},
    };
    for (const Case& c : cases) {
        // Filling the record with 0xEE shows whether a miss leaves it untouched.
        rec.Raw.fill(0xEE);
        const int r = menu.MENU_Find_Line(c.type, c.key, c.key2, &rec);
        EXPECT_EQ(r, c.index) << c.type << " " << c.key;
        if (r >= 0)
            EXPECT_EQ(rec.Raw, menu.Image[r].Raw);
        else
            EXPECT_EQ(rec.U8(0), 0xEE);   // out record left as it was
    }
    // The first record of the image matches too.
    CZV_Menu m;
    const QByteArray img = BuildImage({menu_manufact_t{0x0A000000, QStringLiteral("First"), {}}}, true);
    ParseBytes(m, img, true);
    EXPECT_EQ(m.MENU_Find_Line(MENU_MANUFACT, 0x0A000000, 0, &rec), 0);
    EXPECT_EQ(rec.Name(), QStringLiteral("First"));
}

TEST_F(MenuTest, ManufacturersByGroupMask)
{
    // One bit per vehicle Kind: kinds 0 and 6 set bits 0 and 6.
    EXPECT_EQ(menu.MENU_Get_Car_Groups(), (1u << 0) | (1u << 6));
    // Three manufacturers come back. State is 1 when the manufacturer has a vehicle in the mask
    // and 0 otherwise, Aux is its record index, Key its key, and the end entry has State -1 and
    // Aux 0xFFFFFFFF.
    EXPECT_EQ(menu.MENU_Find_Manufact(list, 1u << 6), 3);
    EXPECT_EQ(list[0].Text, QStringLiteral("Alfa Romeo"));
    EXPECT_EQ(list[0].State, 1);   // the 156 is of kind 6
    EXPECT_EQ(list[0].Aux, 2u);
    EXPECT_EQ(list[0].Key, 0x01000000u);
    EXPECT_EQ(list[1].State, 0);   // no vehicle at all
    EXPECT_EQ(list[2].State, 1);   // the R1200 lies after a control-unit record, matched by the key's top byte
    EXPECT_EQ(list[3].State, -1);
    EXPECT_EQ(list[3].Aux, 0xFFFFFFFFu);
    EXPECT_EQ(menu.MENU_Find_Manufact(list, 1u << 0), 3);
    EXPECT_EQ(list[2].State, 0);

    CZV_Menu empty;
    testsupport::LogCapture log;
    // An empty menu gives 0 entries and logs an error.
    EXPECT_EQ(empty.MENU_Find_Manufact(list, ~0u), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: ZV_Menu: No data found!")));
}

TEST(MenuCapacity, ListsAreNeverWrittenPastTheirEnd)
{
    // 300 manufacturers with a vehicle each.
    std::vector<Record> recs;
    for (uint32_t i = 0; i < 300; ++i) {
        // The top key byte is i & 0xFF, and each vehicle's key carries its manufacturer's top
        // byte.
        recs.push_back(menu_manufact_t{(i & 0xFF) << 24 | i, QStringLiteral("M%1").arg(i), {}});
        recs.push_back(Car(((i & 0xFF) << 24) | 0x10000 | i, QStringLiteral("C%1").arg(i), 1, {}, {}));
    }
    const QByteArray img = BuildImage(recs, false);
    CZV_Menu m;
    ASSERT_EQ(ParseBytes(m, img, false), 128);

    std::vector<Tstring_menu> pageList(257);
    // Of 300 manufacturers only 256 fit, and the end entry goes in slot 256.
    EXPECT_EQ(m.MENU_Find_Manufact(pageList, ~0u), 256);
    EXPECT_EQ(pageList[256].State, -1);
    EXPECT_EQ(pageList[255].Text, QStringLiteral("M255"));

    std::vector<Tstring_menu> small(11);
    small.push_back(Tstring_menu{QStringLiteral("guard"), {}, 7, 7, 7});
    // The span covers 11 of the 12 elements, so 10 items plus the end entry fit and the guard at
    // index 11 must stay untouched.
    std::span<Tstring_menu> view(small.data(), 11);
    EXPECT_EQ(m.MENU_Find_Manufact(view, ~0u), 10);
    EXPECT_EQ(small[10].State, -1);
    EXPECT_EQ(small[11].Text, QStringLiteral("guard"));
    // An empty span gets 0 and nothing is written.
    EXPECT_EQ(m.MENU_Find_Manufact(std::span<Tstring_menu>(), ~0u), 0);

    // A manufacturer followed by many vehicles, and a type with many units.
    std::vector<Record> many{menu_manufact_t{0x05000000, QStringLiteral("M"), {}},
                             Car(0x05000001, QStringLiteral("C"), 1, {}, {})};
    for (int i = 0; i < 20; ++i)
        many.push_back(Link(0x05000001, 4, 30));
    for (int i = 0; i < 10; ++i)
        many.push_back(Car(0x05000100 + i, QStringLiteral("D%1").arg(i), 1, {}, {}));
    many.push_back(menu_ecu_t{0x30, QStringLiteral("E"), 0, 0, 9, {}});   // index 32
    many[2] = Link(0x05000001, 4, 32);
    for (int i = 3; i < 22; ++i)
        std::get<menu_typelink_t>(many[i]).Link = 32;
    const QByteArray img2 = BuildImage(many, false);
    ASSERT_EQ(ParseBytes(m, img2, false), 128);
    std::vector<Tstring_menu> five(5);
    // Five slots hold four vehicles and the end entry.
    EXPECT_EQ(m.MENU_Find_Car(five, 0x05000000, ~0u), 4);
    EXPECT_EQ(five[4].State, -1);
    std::vector<Tstring_menu> types(128);
    // The dictionary may be null. The result is the record index of the vehicle's first type link.
    int pos = m.MENU_Find_Type(types, 0x05000001, nullptr);
    EXPECT_EQ(pos, 2);
    // Twenty links to one unit fill the five slots: entry 0 is the header, then three units with
    // the unit's serial 9 in Aux, then the end entry.
    EXPECT_EQ(m.MENU_Find_ECU(five, pos, 4u << 8), 4);
    EXPECT_EQ(five[3].Aux, 9u);
    EXPECT_EQ(five[4].State, -1);
    std::vector<Tstring_menu> shortTypes(100);
    // 100 slots are too few for the type table, so both MENU_Find_Type and MENU_Sort_Type return
    // -1.
    EXPECT_EQ(m.MENU_Find_Type(shortTypes, 0x05000001, nullptr), -1);
    EXPECT_EQ(m.MENU_Sort_Type(shortTypes), -1);
}

TEST_F(MenuTest, VehiclesWithPeriods)
{
    // An unknown manufacturer gives -1, while a known one without vehicles gives 0.
    EXPECT_EQ(menu.MENU_Find_Car(list, 0x09000000, ~0u), -1);
    EXPECT_EQ(menu.MENU_Find_Car(list, 0x01000000, ~0u), 3);
    // The text is the name plus " (first - second)". An empty first period shows as "...", and
    // when both are empty only the name is shown. Aux is the record index.
    EXPECT_EQ(list[0].Text, QStringLiteral("147 (2000 - 2010)"));
    EXPECT_EQ(list[0].Aux, 3u);
    EXPECT_EQ(list[0].Key, 0x01000001u);
    EXPECT_EQ(list[1].Text, QStringLiteral("156"));                 // both periods empty
    EXPECT_EQ(list[2].Text, QStringLiteral("GT (... - 2010)"));     // first one empty
    EXPECT_EQ(list[3].State, -1);
    // The group mask filters; the walk ends at the next manufacturer.
    EXPECT_EQ(menu.MENU_Find_Car(list, 0x01000000, 1u << 6), 1);
    EXPECT_EQ(list[0].Text, QStringLiteral("156"));
    EXPECT_EQ(menu.MENU_Find_Car(list, 0x02000000, ~0u), 0);   // the walk ends at the control unit
    // Bmw's R1200 comes after the modules and order records.
    EXPECT_EQ(menu.MENU_Find_Car(list, 0x03000000, ~0u), 1);
}

TEST_F(MenuTest, TypesControlUnitsAndSorting)
{
    CZV_Dict dict;
    dictfixture::FakeDictLink link;
    // Type names are looked up as 10000 plus the type index: types 5 and 2 show 10005 "Cabrio" and
    // 10002 "Combi".
    link.dicts["main.dcz"] = {dictfixture::Attr('a'),
                              dictfixture::MakeDictImage({{10001, "Sedan"}, {10002, "Combi"}, {10003, "Coupe"},
                                                          {10005, "Cabrio"}})};
    link.dicts["module.dcz"] = {dictfixture::Attr('b'), dictfixture::MakeDictImage({{1, "x"}})};
    dict.RetryDelayMs = 0;
    dict.LoadMainDicts(&link);

    std::vector<Tstring_menu> types(128);
    EXPECT_EQ(menu.MENU_Find_Type(types, 0x7777, &dict), -1);
    const int pos = menu.MENU_Find_Type(types, 0x01000001, &dict);
    EXPECT_EQ(pos, 4);
    // Entries are indexed by type number. Entry 0 is a header with State 1, Key is the type
    // shifted left by 8, Aux is the link's Key2, a missing type has State 0, and slot 127 is the
    // end entry.
    EXPECT_EQ(types[0].Text, QStringLiteral("Zvolte typ"));
    EXPECT_EQ(types[0].State, 1);
    EXPECT_EQ(types[5].Text, QStringLiteral("Cabrio"));
    EXPECT_EQ(types[5].Key, 5u << 8);
    EXPECT_EQ(types[5].Aux, 0x5005u);
    EXPECT_EQ(types[3].Text, QStringLiteral("Coupe"));
    EXPECT_EQ(types[4].State, 0);
    EXPECT_EQ(types[127].State, -1);

    // Control units of type 5: the link's own text and periods, else the unit's name.
    int p = pos;
    EXPECT_EQ(menu.MENU_Find_ECU(list, p, 5u << 8), 3);
    // Entry 0 is a "-----" header. A plain link shows the unit's name, its serial in Aux and its
    // key in Key. A link with its own text shows it as "text(first-second)/unit name".
    EXPECT_EQ(list[0].Text, QStringLiteral("-----"));
    EXPECT_EQ(list[1].Text, QStringLiteral("Bosch ME7"));
    EXPECT_EQ(list[1].Aux, 0x1234u);
    EXPECT_EQ(list[1].Key, 0x30000001u);
    EXPECT_EQ(list[2].Text, QStringLiteral("Motor(2001-2005)/Delphi"));
    EXPECT_EQ(list[3].State, -1);
    // p is passed in and handed back. The type-5 search leaves it at 4, its first link, and after
    // the type-3 search it holds 7, that type's link.
    EXPECT_EQ(p, pos);
    // Type 2 lies after the type-5 records; the all-types form of type 3.
    EXPECT_EQ(menu.MENU_Find_ECU(list, p, 2u << 8), 2);
    EXPECT_EQ(list[1].Text, QStringLiteral("Bosch ME7"));
    // Flags 2 on the type-3 link give the all-types label (text 13), with the Delphi's serial in
    // Aux.
    EXPECT_EQ(menu.MENU_Find_ECU(list, p, 3u << 8), 2);
    EXPECT_EQ(list[1].Text, QStringLiteral("All types"));
    EXPECT_EQ(list[1].Aux, 0x2222u);
    EXPECT_EQ(p, 7);
    // A type without records: the scan stops at the next vehicle (no units),
    // or meets the end record (-1).
    p = pos;
    // From position 4, type 9 gives only the header, because the scan reaches the next vehicle.
    // From R1200's link at 20 it reaches the end record and gives -1, and a start past the image
    // also gives -1.
    EXPECT_EQ(menu.MENU_Find_ECU(list, p, 9u << 8), 1);
    p = menu.MENU_Find_Type(types, 0x03000001, &dict);
    EXPECT_EQ(p, 20);
    EXPECT_EQ(menu.MENU_Find_ECU(list, p, 9u << 8), -1);
    menu.MENU_Find_Type(types, 0x01000001, &dict);
    p = 5000;
    EXPECT_EQ(menu.MENU_Find_ECU(list, p, 5u << 8), -1);

    // Sorting: types 5 and 2 placed by order records; 3 and 1 fill from the top.
    EXPECT_EQ(menu.MENU_Sort_Type(types), 0);
    EXPECT_EQ(types[0].State, 0);
    EXPECT_EQ(types[1].Text, QStringLiteral("Cabrio"));
    EXPECT_EQ(types[2].Text, QStringLiteral("Combi"));
    EXPECT_EQ(types[126].Text, QStringLiteral("Coupe"));
    EXPECT_EQ(types[125].Text, QStringLiteral("Sedan"));
    EXPECT_EQ(types[127].State, -1);
    int present = 0;
    for (int i = 1; i < 127; ++i)
        present += types[i].State != 0;
    EXPECT_EQ(present, 4);
}

TEST(MenuSort, TypesAreNeverLostOrDuplicated)
{
    // Two order records for position 1 and one for the end position; type 126
    // has no order record; entry 0 and the end entry are not types.
    const QByteArray img = BuildImage({menu_order_t{4, 0, 1}, menu_order_t{7, 0, 1}, menu_order_t{9, 0, 127},
                                       menu_order_t{0, 0, 3}, menu_order_t{127, 0, 4}},
                                      false);
    CZV_Menu m;
    ParseBytes(m, img, false);
    std::vector<Tstring_menu> types(128);
    types[0] = Tstring_menu{QStringLiteral("Zvolte typ"), {}, 1, 0, 0};
    for (int t : {4, 7, 9, 126})
        types[t] = Tstring_menu{QStringLiteral("T%1").arg(t), {}, 1, 0, static_cast<uint32_t>(t) << 8};
    types[127] = Tstring_menu{{}, {}, -1, 0xFFFFFFFFu, 0};
    // Two order records name position 1, and type 7 ends up there. Type 4 must still be somewhere
    // in 1 to 126. Order records naming type 0, type 127 or position 127 must not disturb the
    // header or the end entry.
    EXPECT_EQ(m.MENU_Sort_Type(types), 0);
    EXPECT_EQ(types[1].Text, QStringLiteral("T7"));
    QStringList seen;
    for (int i = 1; i < 127; ++i) {
        EXPECT_NE(types[i].State, -1) << i;
        if (types[i].State != 0)
            seen << types[i].Text;
    }
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"T126", "T4", "T7", "T9"}));
    EXPECT_EQ(types[126].Text, QStringLiteral("T126"));
    EXPECT_EQ(types[127].State, -1);
}

TEST_F(MenuTest, BadLinksGiveNoControlUnit)
{
    // Links to a record that is not a control unit, and one past the image.
    const QByteArray img = BuildImage({Car(0x01000001, QStringLiteral("X"), 0, {}, {}), Link(0x01000001, 5, 0),
                                       Link(0x01000001, 5, 4), Link(0x01000001, 6, 0, 2),
                                       menu_ecu_t{0x30, QStringLiteral("Ok"), 0, 0, 1, {}}},
                                      false);
    CZV_Menu m;
    EXPECT_EQ(ParseBytes(m, img, false), 128);
    int p = 1;
    // From record 1, the link to record 0 (a vehicle) adds nothing, and the link to record 4 adds
    // the unit "Ok".
    EXPECT_EQ(m.MENU_Find_ECU(list, p, 5u << 8), 2);
    EXPECT_EQ(list[1].Text, QStringLiteral("Ok"));
    EXPECT_EQ(list[2].State, -1);
    // Type 6 links only to a vehicle, so even flag 2 gives no entry after the header.
    EXPECT_EQ(m.MENU_Find_ECU(list, p, 6u << 8), 1);
    EXPECT_EQ(list[1].State, -1);
}

TEST_F(MenuTest, DetectionImageMarksTypesAndUnits)
{
    CZV_Dict dict;   // no dictionary: type names are the marked texts
    // Type 5's link carries the given fault count and detection word. Type 2's link is not
    // detected.
    auto detection = [](int16_t faults, uint16_t detected) {
        menu_typelink_t t = Link(0x01000001, 5, kEcuBosch);
        t.Faults = faults;
        t.Detected = detected;
        menu_typelink_t other = Link(0x01000001, 2, kEcuDelphi);
        other.Detected = 0;
        return BuildImage({t, other}, false);
    };
    struct Case {
        int16_t faults; bool showFaults; QString typeSuffix; QString text2;
    };
    // A count of -2 marks the type " (-?-)" with no unit text, and 0 gives no mark. Other counts
    // mark " (faults)", and the unit text is added only when ShowFaults is on: 1 and 3 give count
    // forms, and -1 gives the plain word.
    const Case cases[] = {
        {-2, true, QStringLiteral(" (-?-)"), QString()},
        {3, false, QStringLiteral(" (faults)"), QString()},
        {3, true, QStringLiteral(" (faults)"), QStringLiteral(" (3 faults)")},
        {1, true, QStringLiteral(" (faults)"), QStringLiteral(" (1 fault)")},
        {-1, true, QStringLiteral(" (faults)"), QStringLiteral(" (faults)")},
        {0, true, QString(), QString()},
    };
    for (const Case& c : cases) {
        CZV_Menu det;
        // Two records plus the end record make 3 × 128 bytes.
        det.ParseFile(reinterpret_cast<const uint8_t*>(detection(c.faults, 1).constData()), 3 * 128, false);
        menu.SetDetectImage(&det);
        menu.ShowFaults = c.showFaults;
        std::vector<Tstring_menu> types(128);
        // With a detection image set, MENU_Find_Type returns 0, the link's position in that image.
        // With an empty dictionary the name is NoDictText(10005) plus the mark.
        ASSERT_EQ(menu.MENU_Find_Type(types, 0x01000001, &dict), 0);
        EXPECT_EQ(types[5].Text, CZV_Dict::NoDictText(10005) + c.typeSuffix) << c.faults;
        EXPECT_EQ(types[2].State, 0);   // not detected, not shown
        int p = 0;
        ASSERT_EQ(menu.MENU_Find_ECU(list, p, 5u << 8), 2);
        EXPECT_EQ(list[1].Text2, c.text2) << c.faults;
        // The undetected Delphi link for type 2 is listed only while ShowUndetected is on.
        EXPECT_EQ(menu.MENU_Find_ECU(list, p, 2u << 8), 1);
        menu.ShowUndetected = true;
        EXPECT_EQ(menu.MENU_Find_ECU(list, p, 2u << 8), 2);
        EXPECT_EQ(list[1].Text, QStringLiteral("Delphi"));
        menu.ShowUndetected = false;
    }
    menu.SetDetectImage(nullptr);
    std::vector<Tstring_menu> types(128);
    // Without a detection image, the result goes back to record 4.
    EXPECT_EQ(menu.MENU_Find_Type(types, 0x01000001, &dict), 4);
}

TEST_F(MenuTest, FaultTextRules)
{
    menu.ShowFaults = true;
    Tstring_menu e;
    e.Text2 = QStringLiteral("old");
    // A count of -2 keeps the old Text2 and 5 sets it. An undetected unit keeps Text2 while
    // ShowUndetected is on and clears it otherwise.
    menu.MENU_Set_Fault_Text(e, 1, -2);
    EXPECT_EQ(e.Text2, QStringLiteral("old"));
    menu.MENU_Set_Fault_Text(e, 1, 5);
    EXPECT_EQ(e.Text2, QStringLiteral(" (5 faults)"));
    menu.ShowUndetected = true;
    menu.MENU_Set_Fault_Text(e, 0, 0);
    EXPECT_EQ(e.Text2, QStringLiteral(" (5 faults)"));
    menu.ShowUndetected = false;
    menu.MENU_Set_Fault_Text(e, 0, 0);
    EXPECT_EQ(e.Text2, QString());
}

TEST_F(MenuTest, ContentModules)
{
    QStringList l{QStringLiteral("stale")};
    // Earlier entries are dropped before the list is filled.
    menu.MENU_Get_Content(l, false);
    EXPECT_EQ(l, QStringList{QStringLiteral("Engine")});
    menu.MENU_Get_Content(l, true);
    EXPECT_EQ(l, (QStringList{QStringLiteral("Engine"), QStringLiteral("(Test)")}));
    CZV_Menu empty;
    empty.MENU_Get_Content(l, true);
    EXPECT_TRUE(l.isEmpty());
}

TEST(MenuHeader, DecodeEncodeAndTheConfigurationForm)
{
    menu_header_t h;
    h.ManufText = "Alfa";
    h.ManufKey = 0x01000000;
    h.CarText = "147";
    h.CarKey = 0x01000001;
    h.EcuText = "ME7";
    h.EcuKey = 0x30000001;
    h.TypeIndex = 5;
    h.ModuleSerial = 0x1234;
    h.Value136 = 0;
    h.Value138 = 1;
    h.Menu_real_size = 0x00A00000;
    h.Menu_stamp = 0xCAFEBABE;
    // In either order, ModuleSerial lies at 134-135, Menu_real_size at 140-143, and the first byte
    // is ManufText's first letter.
    for (bool le : {false, true}) {
        uint8_t wire[menu_header_t::Size];
        h.Encode(le, wire);
        EXPECT_EQ(wire[le ? 134 : 135], 0x34);
        EXPECT_EQ(wire[le ? 140 : 143], 0x00);
        EXPECT_EQ(wire[le ? 142 : 141], 0xA0);
        EXPECT_EQ(wire[0], 'A');
        menu_header_t d;
        // A 147-byte buffer is rejected.
        EXPECT_FALSE(menu_header_t::Decode(wire, 147, le, d));
        ASSERT_TRUE(menu_header_t::Decode(wire, sizeof wire, le, d));
        EXPECT_EQ(d.ManufText, QByteArray("Alfa"));
        EXPECT_EQ(d.EcuKey, h.EcuKey);
        EXPECT_EQ(d.Menu_stamp, h.Menu_stamp);
        EXPECT_EQ(d.Value138, 1);
        // The reply form keeps only the module serial, the real size and the stamp, and leaves
        // texts and keys empty or zero.
        ASSERT_TRUE(menu_header_t::FromMenuHeaderReply(wire, sizeof wire, le, d));
        EXPECT_TRUE(d.ManufText.isEmpty() && d.CarText.isEmpty() && d.EcuText.isEmpty());
        EXPECT_EQ(d.ManufKey + d.CarKey + d.EcuKey + d.TypeIndex, 0u);
        EXPECT_EQ(d.ModuleSerial, 0x1234);
        EXPECT_EQ(d.Menu_real_size, 0x00A00000u);
        EXPECT_EQ(d.Menu_stamp, 0xCAFEBABEu);
    }
}

TEST(MenuCache, FileFormatByteForByteAndHostileFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pivella.mnu"));
    const uint8_t image[5] = {1, 2, 3, 4, 5};
    // The file is a 4-byte little-endian size, a 4-byte little-endian stamp, then the image. No
    // other file is left in the folder.
    ASSERT_TRUE(MenuCacheFile::Write(path, 0x01020304, image, 5));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray::fromHex("05000000" "04030201" "0102030405"));
    f.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Pivella.mnu")});

    MenuCacheFile c;
    ASSERT_EQ(MenuCacheFile::Read(path, c), MenuCacheFile::Ok);
    EXPECT_EQ(c.Menu_real_size, 5u);
    EXPECT_EQ(c.Menu_stamp, 0x01020304u);
    EXPECT_EQ(c.Image, QByteArray::fromHex("0102030405"));
    MenuCacheFile head;
    // ReadHead fills the size and stamp but not Image.
    ASSERT_EQ(MenuCacheFile::ReadHead(path, head), MenuCacheFile::Ok);
    EXPECT_TRUE(head.Image.isEmpty());

    EXPECT_EQ(MenuCacheFile::Read(dir.filePath(QStringLiteral("none.mnu")), c), MenuCacheFile::Absent);
    struct Case { QByteArray bytes; MenuCacheFile::Status status; };
    // The third case's size of 0x00A00001 is rejected even though the file holds that many bytes.
    // A size of 0 is accepted.
    const Case cases[] = {
        {QByteArray::fromHex("0500"), MenuCacheFile::Invalid},                        // shorter than the head
        {QByteArray::fromHex("06000000" "00000000" "0102030405"), MenuCacheFile::Invalid}, // size beyond the file
        {QByteArray::fromHex("0100A000" "00000000") + QByteArray(0xA00001, 'x'), MenuCacheFile::Invalid},
        {QByteArray::fromHex("00000000" "09000000"), MenuCacheFile::Ok},
        {QByteArray::fromHex("02000000" "09000000" "AABBCC"), MenuCacheFile::Ok},     // extra bytes are ignored
    };
    for (const Case& k : cases) {
        QFile w(path);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(k.bytes);
        w.close();
        EXPECT_EQ(MenuCacheFile::Read(path, c), k.status) << k.bytes.left(8).toHex().constData();
        EXPECT_EQ(MenuCacheFile::ReadHead(path, c), k.status);
        // Read, ReadHead and Decode give the same status for each case.
        EXPECT_EQ(MenuCacheFile::Decode(reinterpret_cast<const uint8_t*>(k.bytes.constData()), k.bytes.size(), c),
                  k.status);
    }
    // A failed write leaves the old file whole.
    EXPECT_FALSE(MenuCacheFile::Write(dir.filePath(QStringLiteral("missing/Pivella.mnu")), 1, image, 5));
    EXPECT_FALSE(MenuCacheFile::Write(path, 1, nullptr, 5));
}

TEST(MenuCacheFileSafety, ALinkOrFifoInPlaceOfTheCacheIsNoCacheAndIsNotReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Pivella.mnu"));
    const QString target = dir.filePath(QStringLiteral("target"));
    ASSERT_TRUE(testsupport::WriteFileBytes(target, "keep me"));
    // A link in place of the cache makes Write fail without touching the target, and Read report
    // Absent.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    const uint8_t image[5] = {1, 2, 3, 4, 5};
    EXPECT_FALSE(MenuCacheFile::Write(path, 1, image, 5));
    EXPECT_EQ(testsupport::ReadFileBytes(target), QByteArray("keep me"));
    MenuCacheFile c;
    EXPECT_EQ(MenuCacheFile::Read(path, c), MenuCacheFile::Absent);

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    // In place of the file, a FIFO makes Write fail as well.
    EXPECT_EQ(MenuCacheFile::Read(path, c), MenuCacheFile::Absent);   // returns: no blocking read
    EXPECT_FALSE(MenuCacheFile::Write(path, 1, image, 5));
}

TEST(DetectionRecords, ReplacingThemNeverLeavesTheMenuReadingFreedRecords)
{
    testsupport::IsolatedHome home;
    TDConfiguration cfg;
    // SetTextLookup also reaches the detection menus, as the LangText check below shows.
    cfg.SetTextLookup(EnglishText);
    const QByteArray img = BuildImage(FixtureRecords(), false);
    ASSERT_EQ(ParseBytes(*cfg.MenuModel, img, false), 128);
    CZV_Dict dict;
    auto detection = [] {
        menu_typelink_t t = Link(0x01000001, 5, kEcuBosch);
        t.Faults = 3;
        t.Detected = 1;
        auto m = std::make_unique<CZV_Menu>();
        const QByteArray d = BuildImage({t}, false);
        m->ParseFile(reinterpret_cast<const uint8_t*>(d.constData()), 2 * 128, false);
        return m;
    };
    std::vector<Tstring_menu> types(128);
    // The session window stores new records, then newer ones, then none: each
    // lookup reads the records that are there (under ASan a freed one would show).
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // ReplaceDetectMenu takes ownership. Round 2 passes null and removes the detection menu.
        cfg.ReplaceDetectMenu(round < 2 ? detection() : nullptr);
        // With a detection menu the type search returns 0, the link's position in that menu, and
        // without one it returns the main image's 4.
        ASSERT_EQ(cfg.MenuModel->MENU_Find_Type(types, 0x01000001, &dict), round < 2 ? 0 : 4);
        if (round < 2) {
            ASSERT_NE(cfg.GetDetectMenu(), nullptr);
            EXPECT_TRUE(static_cast<bool>(cfg.GetDetectMenu()->LangText));
            EXPECT_TRUE(types[5].Text.endsWith(QStringLiteral(" (faults)")));
        } else {
            EXPECT_EQ(cfg.GetDetectMenu(), nullptr);
        }
    }
    cfg.ReplaceDetectMenu(detection());   // freed with the configuration, view first
}
