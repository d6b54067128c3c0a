// The selection as item models over the menu lookups: manufacturer,
// vehicle, type and control-unit lists, the vehicle tree with its search
// filter and detection marks, and a large menu built and filtered whole.
#include "pivotra/SelectionModels.h"
#include "device/DConfiguration.h"
#include "device/ZV_Menu.h"
#include "device/menu_record.h"
#include "device/tests/menu_image.h"
#include "pivotra/Lang.h"
#include "testsupport/testsupport.h"
#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <variant>

using namespace pivotra;
using namespace velstra;

namespace {

using menufixture::Link;

using Record = std::variant<menu_manufact_t, menu_car_t, menu_ecu_t, menu_typelink_t>;

QByteArray BuildImage(const std::vector<Record>& recs)
{
    // The image is each record encoded into a buffer of c_MenuRecordSize bytes and appended in
    // list order, so a record's place in the list is its record index, as the index comments in
    // Fixture count them.
    QByteArray img;
    for (const Record& r : recs) {
        uint8_t buf[c_MenuRecordSize];
        // std::visit calls the EncodeMenuRecord overload that matches the alternative the variant
        // holds, so one loop covers makers, vehicles, units and type links.
        std::visit([&](const auto& v) { EncodeMenuRecord(v, false, buf); }, r);
        img.append(reinterpret_cast<const char*>(buf), sizeof buf);
    }
    // One end record always follows the listed ones, so even an empty list gives an image of one
    // record.
    uint8_t end[c_MenuRecordSize];
    EncodeMenuEndRecord(end);
    img.append(reinterpret_cast<const char*>(end), sizeof end);
    return img;
}

// Only key, name and kind are set; the other fields keep their defaults.
menu_car_t Car(uint32_t key, const char* name, uint16_t kind)
{
    menu_car_t c;
    c.Key = key;
    c.Name = QString::fromUtf8(name);
    c.Kind = kind;
    return c;
}

// A vehicle key carries its maker's key in the top byte, e.g. kCorvana 0x01010000 under kAldera
// 0x01000000 and kHauler 0x02010000 under kBolt. The kind masks used below act as bit 1 << Kind:
// 0x006 takes Corvana (1) and Empty (2), 0x030 takes Brisk (4), and 0x800 no vehicle here.
constexpr uint32_t kAldera = 0x01000000, kBolt = 0x02000000, kCyc = 0x03000000;
constexpr uint32_t kCorvana = 0x01010000, kBrisk = 0x01020000, kEmpty = 0x01030000, kHauler = 0x02010000,
                   kScoot = 0x03010000;
// Record indexes of the control units.
constexpr uint16_t kE1 = 14, kE2 = 15, kE3 = 16, kE4 = 17;
// Unit keys, as returned in TSelectionItem::Key and looked up by FindKey at level 3.
constexpr uint32_t kBosch = 0x30000001, kDelphi = 0x30000002, kTeves = 0x30000003, kAuto = 0x30000004;

// Links refer to units by record index (kE1..kE4), so inserting a record before index 14 would
// shift every unit and break the links. Corvana gets types 1 and 2 plus the automatic type 0x66;
// Empty has no link at all; Bolt's logo is a relative path.
std::vector<Record> Fixture()
{
    return {
        menu_manufact_t{kAldera, QStringLiteral("Aldera"), QStringLiteral("ald")},   // 0
        Car(kCorvana, "Corvana", 1),                                                 // 1
        Link(kCorvana, 1, kE1),                                                      // 2
        Link(kCorvana, 1, kE2),                                                      // 3
        Link(kCorvana, 2, kE3),                                                      // 4
        Link(kCorvana, 0x66, kE4, 2),                                                // 5
        Car(kBrisk, "Brisk", 4),                                                     // 6
        Link(kBrisk, 1, kE1),                                                        // 7
        Car(kEmpty, "Empty", 2),                                                     // 8
        menu_manufact_t{kBolt, QStringLiteral("Bolt"), QStringLiteral("../logo")},   // 9
        Car(kHauler, "Hauler", 5),                                                   // 10
        Link(kHauler, 3, kE2),                                                       // 11
        menu_manufact_t{kCyc, QStringLiteral("Cyc"), QStringLiteral("cyc")},         // 12
        Car(kScoot, "Scoot", 6),                                                     // 13
        menu_ecu_t{kBosch, QStringLiteral("Bosch ME7"), 0, 0, 0x1234, QStringLiteral("me7")},   // 14
        menu_ecu_t{kDelphi, QStringLiteral("Delphi DCM"), 0, 0, 0x2222, QString()},             // 15
        menu_ecu_t{kTeves, QStringLiteral("ABS Teves"), 0, 0, 0x3333, QString()},               // 16
        menu_ecu_t{kAuto, QStringLiteral("Auto"), 0, 0, 0x6666, QString()},                     // 17
    };
}

// Each test gets a new configuration loaded from Fixture. home is declared before config, so
// config is destroyed while the isolated home still exists.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language is chosen before any text is read; the header test expects GetLangText(12)
        // to give "Select Car" under it.
        LangSelect(2);
        config = std::make_unique<TDConfiguration>();
        config->SetTextLookup(GetLangText);
        Load(*config->MenuModel, Fixture());
        // The tree expectations below list only Aldera's vehicles.
        config->Manuf123 = static_cast<int32_t>(kAldera);
    }

    // Static so the large-menu test can reload the same configuration's menu. ASSERT_EQ inside
    // this void helper ends only the helper, not the calling test.
    static void Load(CZV_Menu& menu, const std::vector<Record>& recs)
    {
        const QByteArray img = BuildImage(recs);
        ASSERT_EQ(menu.ParseFile(reinterpret_cast<const uint8_t*>(img.constData()), img.size(), false), 128);
    }

    // The shown rows of the tree as "text" lines indented by depth, '+' for expanded items.
    static QStringList Shown(const TCarTreeModel& m, const QModelIndex& parent = {}, QStringList out = {})
    {
        // Expanded() is read once; each shown row is checked against that list to get its '+'.
        const QModelIndexList expanded = m.Expanded();
        // rowCount reports only rows the model currently shows, so filtered-out rows never appear.
        // Depth 1 gives no indent, e.g. a type at depth 2 gets one leading space.
        for (int r = 0; r < m.rowCount(parent); ++r) {
            const QModelIndex i = m.index(r, 0, parent);
            const int depth = i.data(ROLE_DEPTH).toInt();
            out << QString(depth - 1, QLatin1Char(' ')) + (expanded.contains(i) ? QStringLiteral("+") : QString()) +
                       i.data().toString();
            // out is passed by value and reassigned, so children follow their parent in pre-order.
            out = Shown(m, i, out);
        }
        return out;
    }

    testsupport::IsolatedHome home;
    std::unique_ptr<TDConfiguration> config;
};

QStringList Texts(const std::vector<TSelectionItem>& items)
{
    QStringList out;
    for (const auto& i : items)
        out << i.Text;
    return out;
}

} // namespace

TEST_F(SelectionTest, ListsFollowTheMenuLookups)
{
    const CZV_Menu& menu = *config->MenuModel;
    // Only makers with a vehicle of the chosen kinds; a logo that is not one
    // plain file name is dropped.
    EXPECT_EQ(Texts(LookUpManufacturers(menu, 0x006)), (QStringList{QStringLiteral("Aldera")}));
    // 0xFFF covers every kind in the fixture; 0x800 covers none, so no maker is listed.
    const auto all = LookUpManufacturers(menu, 0xFFF);
    ASSERT_EQ(Texts(all), (QStringList{QStringLiteral("Aldera"), QStringLiteral("Bolt"), QStringLiteral("Cyc")}));
    EXPECT_EQ(all[0].Picture, QStringLiteral("ald"));
    EXPECT_EQ(all[0].Key, kAldera);
    // Bolt's "../logo" is not a plain file name, so its picture comes back empty.
    EXPECT_TRUE(all[1].Picture.isEmpty());
    EXPECT_TRUE(LookUpManufacturers(menu, 0x800).empty());

    EXPECT_EQ(Texts(LookUpCars(menu, kAldera, 0x006)), (QStringList{QStringLiteral("Corvana"), QStringLiteral("Empty")}));
    EXPECT_EQ(Texts(LookUpCars(menu, kAldera, 0x030)), (QStringList{QStringLiteral("Brisk")}));
    // A maker key with no records gives an empty list.
    EXPECT_TRUE(LookUpCars(menu, 0x09000000, 0xFFF).empty());

    // The automatic-detection type (0x66) never shows.
    const TTypeLookup types = LookUpTypes(menu, kCorvana, config->Dict.get(), true);
    // Position is the vehicle's place in the menu, handed to LookUpEcus; an unknown vehicle gives
    // -1 and LookUpEcus then returns nothing.
    ASSERT_GE(types.Position, 0);
    ASSERT_EQ(types.Items.size(), 2u);
    // Type numbers come back shifted one byte: 1 becomes 0x100 and 2 becomes 0x200, while 0x66
    // becomes 0x6600, the value IsAutodetectType accepts, and is left out.
    EXPECT_EQ(types.Items[0].Key, 0x100u);
    EXPECT_EQ(types.Items[1].Key, 0x200u);
    EXPECT_FALSE(IsAutodetectType(0x100));
    EXPECT_TRUE(IsAutodetectType(0x6600));
    EXPECT_EQ(LookUpTypes(menu, 0x7777, config->Dict.get(), true).Position, -1);

    // Corvana's type 1 links kE1 and kE2, so Bosch and Delphi come in link order; Aux carries the
    // unit's 0x1234 field.
    const auto ecus = LookUpEcus(menu, types.Position, 0x100);
    ASSERT_EQ(Texts(ecus), (QStringList{QStringLiteral("Bosch ME7"), QStringLiteral("Delphi DCM")}));
    EXPECT_EQ(ecus[0].Key, kBosch);
    EXPECT_EQ(ecus[0].Aux, 0x1234u);
    EXPECT_TRUE(LookUpEcus(menu, -1, 0x100).empty());

    // The vehicle's automatic module; a vehicle without one has none.
    const TAutodetectUnit unit = LookUpAutodetect(menu, kCorvana, config->Dict.get());
    // The 0x66 link of Corvana points at kE4, so the unit is Auto with its 0x6666 field. Brisk has
    // no such link and gives 0.
    EXPECT_EQ(unit.Ecu123, kAuto);
    EXPECT_EQ(unit.Mserial, 0x6666);
    EXPECT_EQ(LookUpAutodetect(menu, kBrisk, config->Dict.get()).Ecu123, 0u);
}

TEST_F(SelectionTest, ListModelWithItsHeaderRow)
{
    TSelectionListModel model;
    // In Fatal mode the tester aborts on any breach of the item model contract during every later
    // change to the model.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetItems(LookUpCars(*config->MenuModel, kAldera, 0x006), GetLangText(12));
    // One header row plus Corvana and Empty. ItemAt returns null for the header and for rows
    // outside 0..2.
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(0).data().toString(), QStringLiteral("Select Car"));
    EXPECT_TRUE(model.index(0).data(ROLE_HEADER).toBool());
    EXPECT_EQ(model.ItemAt(0), nullptr);
    EXPECT_EQ(model.ItemAt(1)->Text, QStringLiteral("Corvana"));
    EXPECT_EQ(model.index(1).data(ROLE_KEY).toUInt(), kCorvana);
    EXPECT_EQ(model.ItemAt(3), nullptr);
    EXPECT_EQ(model.ItemAt(-1), nullptr);

    // Rebuilt twice (the hide-unknown switch toggled twice): header and each vehicle once.
    model.SetItems(LookUpCars(*config->MenuModel, kAldera, 0x006), GetLangText(12));
    model.SetItems(LookUpCars(*config->MenuModel, kAldera, 0x006), GetLangText(12));
    EXPECT_EQ(model.rowCount(), 3);
    const int position = LookUpTypes(*config->MenuModel, kCorvana, config->Dict.get(), false).Position;
    // Without a header text no header row is made, so row 0 is the first unit.
    model.SetItems(LookUpEcus(*config->MenuModel, position, 0x100));
    EXPECT_FALSE(model.HasHeader());
    ASSERT_NE(model.ItemAt(0), nullptr);
    EXPECT_EQ(model.ItemAt(0)->Text, QStringLiteral("Bosch ME7"));
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(SelectionTest, TreeHidesAutodetectionTypesAndKeepsMatchingBranches)
{
    TCarTreeModel tree;
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    tree.Build(*config, 0x006, QString());
    // Type names come from the dictionary.
    const QString t1 = tree.index(0, 0, tree.index(0, 0)).data().toString();
    const QString t2 = tree.index(1, 0, tree.index(0, 0)).data().toString();
    EXPECT_EQ(Shown(tree), (QStringList{QStringLiteral("Corvana"), QLatin1Char(' ') + t1, QStringLiteral("  Bosch ME7"),
                                        QStringLiteral("  Delphi DCM"), QLatin1Char(' ') + t2,
                                        QStringLiteral("  ABS Teves"), QStringLiteral("Empty")}));
    // FindKey's first argument is the level: the automatic type is not in the tree at level 2,
    // while Teves is present at level 3.
    EXPECT_FALSE(tree.FindKey(2, 0x6600).isValid());
    EXPECT_TRUE(tree.FindKey(3, kTeves).isValid());
    EXPECT_TRUE(tree.Expanded().isEmpty());
    EXPECT_EQ(tree.VehicleCount(), 2);
    // Seven items: Corvana, two types, three units, and Empty.
    EXPECT_EQ(tree.ItemCount(), 7);

    // A build with a search text keeps the vehicle and type of a matching unit
    // and opens them; the vehicle without any type goes unless it matches.
    tree.Build(*config, 0x006, QStringLiteral("teves"));
    EXPECT_EQ(tree.VehicleCount(), 1);
    EXPECT_EQ(tree.ItemCount(), 3);
    EXPECT_EQ(tree.Expanded().size(), 2);
    // The search also matches vehicle names; Empty stays because its own name matches.
    tree.Build(*config, 0x006, QStringLiteral("empt"));
    EXPECT_EQ(tree.VehicleCount(), 1);
    EXPECT_EQ(tree.index(0, 0).data().toString(), QStringLiteral("Empty"));
    tree.Clear();
    EXPECT_TRUE(tree.IsEmpty());
}

TEST_F(SelectionTest, FilterOnlyHidesShowsAndExpands)
{
    TCarTreeModel tree;
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    tree.Build(*config, 0x006, QString());
    // Saved so that each case can check that Filter never rebuilds or frees items.
    const int built = tree.ItemCount();

    struct Case {
        const char* search;
        QStringList shown;
    };
    const Case cases[] = {
        // Part of a vehicle's name in any case: the vehicle and all below it, closed.
        {"cORv", {"Corvana", " T1", "  Bosch ME7", "  Delphi DCM", " T2", "  ABS Teves"}},
        // A unit: its type and its vehicle show too, opened; its siblings stay hidden.
        {"delphi", {"+Corvana", " +T1", "  Delphi DCM"}},
        {"nothing like it", {}},
        // An empty search shows everything, closed.
        {"", {"Corvana", " T1", "  Bosch ME7", "  Delphi DCM", " T2", "  ABS Teves", "Empty"}},
    };
    // Read before any filtering, because the "delphi" case hides the second type and row 1 would
    // no longer be it.
    const QString t1 = tree.index(0, 0, tree.index(0, 0)).data().toString();
    const QString t2 = tree.index(1, 0, tree.index(0, 0)).data().toString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        tree.Filter(QString::fromUtf8(c.search));
        QStringList expected = c.shown;
        // The placeholders T1 and T2 in the cases are replaced with the real type names.
        expected.replaceInStrings(QStringLiteral("T1"), t1).replaceInStrings(QStringLiteral("T2"), t2);
        EXPECT_EQ(Shown(tree), expected);
        EXPECT_EQ(tree.ItemCount(), built);   // nothing rebuilt, nothing freed
    }
}

TEST_F(SelectionTest, DetectionMarksOpenTheirBranches)
{
    // The last session's detection for Corvana: Bosch with two faults, Delphi not found.
    // Its records link into the menu's own, so they do not parse as a menu of their own.
    auto detect = std::make_unique<CZV_Menu>();
    // Three detection links for Corvana's units. Their trailing fields differ: the first carries
    // the two faults, the second is all zero, which stands for not found.
    const QByteArray img =
        BuildImage({Link(kCorvana, 1, kE1, 0, 1, 2), Link(kCorvana, 1, kE2, 0, 0, 0), Link(kCorvana, 2, kE3, 0, 1, 0)});
    // The return value is not checked here; HasImage below is what the test relies on.
    detect->ParseFile(reinterpret_cast<const uint8_t*>(img.constData()), 3 * 128, false);
    ASSERT_TRUE(detect->HasImage());
    // The configuration takes ownership of the detection menu through the moved unique_ptr.
    config->ReplaceDetectMenu(std::move(detect));
    config->DetectCar123 = kCorvana;
    config->hideUnknowns = true;
    config->showFaults = true;

    TCarTreeModel tree;
    QAbstractItemModelTester tester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    tree.Build(*config, 0x006, QString());
    const QModelIndex corvana = tree.FindKey(1, kCorvana);
    ASSERT_TRUE(corvana.isValid());
    const QModelIndex bosch = tree.FindKey(3, kBosch, corvana);
    ASSERT_TRUE(bosch.isValid());
    EXPECT_TRUE(bosch.data(ROLE_MARKED).toBool());
    // With showFaults on, a detected unit's text gets a bracketed suffix after its name.
    EXPECT_TRUE(bosch.data().toString().startsWith(QStringLiteral("Bosch ME7 (")));
    EXPECT_FALSE(tree.FindKey(3, kDelphi, corvana).isValid());   // undetected units hidden
    // A lookup that finds nothing returns an invalid index, whose data converts to false, so this
    // line only shows that Teves is not marked.
    EXPECT_FALSE(tree.FindKey(3, kTeves, corvana).data(ROLE_MARKED).toBool());
    const QModelIndexList expanded = tree.Expanded();
    EXPECT_TRUE(expanded.contains(corvana));
    EXPECT_TRUE(expanded.contains(bosch.parent()));
    // The second type holds only the unmarked Teves, so it stays closed.
    EXPECT_FALSE(expanded.contains(tree.FindKey(2, 0x200, corvana)));

    // Shown undetected: Delphi is back, unmarked.
    config->hideUnknowns = false;
    // Rebuilt after the switch; the tree reads hideUnknowns at Build time.
    tree.Build(*config, 0x006, QString());
    EXPECT_TRUE(tree.FindKey(3, kDelphi).isValid());

    // Another vehicle's lookups never read Corvana's detection.
    UseDetectionFor(*config, kBrisk);
    EXPECT_EQ(LookUpEcus(*config->MenuModel, LookUpTypes(*config->MenuModel, kBrisk, config->Dict.get(), false).Position,
                         0x100).size(),
              1u);
    UseDetectionFor(*config, kCorvana);
    // Switching back to Corvana leaves a detection image in the menu.
    EXPECT_TRUE(config->MenuModel->DetectImage.size() > 0);
}

TEST_F(SelectionTest, LargeMenuIsBuiltAndFilteredWhole)
{
    // 256 vehicles of one maker with 100 types of one unit each.
    std::vector<Record> recs;
    recs.push_back(menu_manufact_t{kAldera, QStringLiteral("Aldera"), QStringLiteral("ald")});
    // The first unit's record index, 1 + 256 * 101 = 25857: one maker record, then per vehicle one
    // car record and 100 links.
    const uint16_t ecuBase = static_cast<uint16_t>(1 + 256 * 101);
    for (uint32_t v = 0; v < 256; ++v) {
        // Vehicle v has key kAldera | ((v + 1) << 8), e.g. v = 0 gives 0x01000100.
        const uint32_t key = kAldera | ((v + 1) << 8);
        // Names are zero-padded to three digits, "Model 000" to "Model 255", so "model 12" matches
        // only 120..129.
        recs.push_back(Car(key, QStringLiteral("Model %1").arg(v, 3, 10, QLatin1Char('0')).toUtf8().constData(), 1));
        for (uint16_t t = 1; t <= 100; ++t)
            recs.push_back(Link(key, t, static_cast<uint16_t>(ecuBase + (t % 4))));
    }
    for (uint32_t e = 0; e < 4; ++e)
        recs.push_back(menu_ecu_t{0x30000100 + e, QStringLiteral("Unit %1").arg(e), 0, 0,
                                  static_cast<uint16_t>(0x100 + e), QString()});
    Load(*config->MenuModel, recs);

    TCarTreeModel tree;
    QElapsedTimer timer;
    timer.start();
    tree.Build(*config, 0x006, QString());
    // restart returns the time since the last start and restarts the timer, so filterMs below
    // covers the first Filter alone.
    const qint64 buildMs = timer.restart();
    EXPECT_EQ(tree.VehicleCount(), 256);
    // Each vehicle shows 100 types, each with its one unit: 256 + 256 * 200 items.
    EXPECT_EQ(tree.ItemCount(), 256 + 256 * 100 * 2);
    tree.Filter(QStringLiteral("model 12"));   // Model 120..129
    const qint64 filterMs = timer.restart();
    EXPECT_EQ(tree.rowCount(), 10);
    // A vehicle that matches by name shows all its types.
    EXPECT_EQ(tree.rowCount(tree.index(0, 0)), 100);
    tree.Filter(QStringLiteral("unit 3"));
    EXPECT_EQ(tree.rowCount(), 256);
    // "unit 3" matches types 3, 7, ..., 99, which is 25 per vehicle; every vehicle and each of
    // those types is opened.
    EXPECT_EQ(tree.rowCount(tree.index(0, 0)), 25);
    EXPECT_EQ(tree.Expanded().size(), 256 + 256 * 25);
    tree.Filter(QString());
    EXPECT_EQ(tree.rowCount(), 256);
    // The times are only printed; no limit is asserted.
    std::printf("large menu: build %lld ms, filter %lld ms\n", static_cast<long long>(buildMs),
                static_cast<long long>(filterMs));
}
