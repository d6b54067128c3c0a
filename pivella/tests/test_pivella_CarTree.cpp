// The selection's tree builder and its helpers on a small menu: the search
// and expansion rules, the autodetection marks and view flags, type 102, the
// restored selection, the autodetection entry, the tag helpers; and the item
// models over the tree and the lists.
#include "pivella/CarTree.h"

#include "common/byte_order.h"
#include "device/classic/ZV_Dict.h"
#include "device/classic/ZV_Menu.h"
#include "pivella/Lang.h"
#include "pivella/SelectionModels.h"
#include "device/tests/menu_image.h"

#include <QAbstractItemModelTester>
#include <QtEndian>
#include <gtest/gtest.h>
#include <cstring>

using namespace pivella;
using velstra::c_MenuRecordSize;
using menufixture::Link;
using menufixture::TMenuImage;
using velstra::classic::CZV_Menu;
using velstra::classic::menu_item_t;

namespace {

constexpr uint32_t kMaker = 0x01000000, kOther = 0x02000000;
constexpr int32_t kGolf = 0x01010000, kPassat = 0x01020000, kEmpty = 0x01030000, kLupo = 0x01040000;
constexpr int32_t kMe7 = 0x30000001, kSimos = 0x30000002, kMk60 = 0x30000003, kAuto = 0x30000004, kGone = 0x30000005,
                  kEdc = 0x30000006;
// The parser converts only the known record types: a withdrawn record's key
// stays in the device's byte order.
const int32_t kGoneAsRead = static_cast<int32_t>(qbswap<uint32_t>(static_cast<uint32_t>(kGone)));
const QString kGrey = QStringLiteral("<font color=\"#888888\">");
const QString kRed = QStringLiteral("<font color=\"#880000\">");
const QString kEnd = QStringLiteral("</font>");

velstra::menu_car_t Car(uint32_t key, const char* name, const char* from = "", const char* to = "")
{
    velstra::menu_car_t c;
    c.Key = key;
    c.Name = QString::fromUtf8(name);
    c.Period1 = QString::fromUtf8(from);
    c.Period2 = QString::fromUtf8(to);
    return c;
}

// Records 0..: order, maker, Golf (engine x2, abs, automatic detection),
// Passat (abs, body with a withdrawn unit), Empty (no types), Lupo (102 only),
// another maker, then the control units.
constexpr uint16_t kUnits = 17;   // record number of the first control unit
void BuildMenu(CZV_Menu& menu)
{
    TMenuImage img;
    img.Add(velstra::menu_order_t{2, 0, 1});   // ABS first, engine second
    img.Add(velstra::menu_order_t{1, 0, 2});
    img.Add(velstra::menu_manufact_t{kMaker, QStringLiteral("Aldo"), QStringLiteral("aldo")});
    img.Add(Car(kGolf, "Golf", "2001"));
    img.Add(Link(kGolf, 1, kUnits + 0));
    img.Add(Link(kGolf, 1, kUnits + 1));
    img.Add(Link(kGolf, 2, kUnits + 2));
    img.Add(Link(kGolf, 102, kUnits + 3, 2));
    img.Add(Car(kPassat, "Passat"));
    img.Add(Link(kPassat, 2, kUnits + 2));
    img.Add(Link(kPassat, 5, kUnits + 4));
    img.Add(Car(kEmpty, "Empty car"));
    img.Add(Car(kLupo, "Lupo", "1998", "2005"));
    img.Add(Link(kLupo, 102, kUnits + 3, 2));
    img.Add(velstra::menu_manufact_t{kOther, QStringLiteral("Other"), QString()});
    img.Add(Car(0x02010000, "Golf"));
    img.Add(Link(0x02010000, 3, kUnits + 5));
    ASSERT_EQ(img.Records(), kUnits);
    img.Add(velstra::menu_ecu_t{kMe7, QStringLiteral("Motronic ME7"), 0, 0, 0x0101, {}});
    img.Add(velstra::menu_ecu_t{kSimos, QStringLiteral("Simos <3> & co"), 0, 0, 0x0102, {}});
    img.Add(velstra::menu_ecu_t{kMk60, QStringLiteral("MK60"), 0, 0, 0x0201, {}});
    img.Add(velstra::menu_ecu_t{kAuto, QStringLiteral("Autodetect"), 0, 0, 0x6601, {}});
    img.AddWithdrawn(velstra::menu_ecu_t{kGone, QStringLiteral("Gone"), 0, 0, 0x0501, {}});
    img.Add(velstra::menu_ecu_t{kEdc, QStringLiteral("EDC16"), 0, 0, 0x0103, {}});
    img.bytes.append(QByteArray(static_cast<qsizetype>(c_MenuRecordSize), '\0'));
    menu.LangText = GetLangText;
    ASSERT_EQ(menu.ParseFile(reinterpret_cast<const uint8_t*>(img.bytes.constData()), static_cast<int>(img.bytes.size())),
              128);
}

// Golf's detection records: ME7 detected with 3 faults, Simos not detected,
// MK60 detected without faults.
std::unique_ptr<CZV_Menu> GolfDetection()
{
    TMenuImage img;
    img.Add(Link(kGolf, 1, kUnits + 0, 0, 1, 3));
    img.Add(Link(kGolf, 1, kUnits + 1, 0, 0, 0));
    img.Add(Link(kGolf, 2, kUnits + 2, 0, 1, 0));
    auto m = std::make_unique<CZV_Menu>();
    m->ParseFile(reinterpret_cast<const uint8_t*>(img.bytes.constData()), static_cast<int>(img.bytes.size()));
    return m;
}

QString TypeCaption(int t)
{
    return velstra::classic::CZV_Dict::NoDictText(10000u + static_cast<uint32_t>(t));
}

// The tree as lines "depth|text|expanded" in tree order, for whole-tree comparisons.
std::vector<std::string> Lines(const std::vector<TCarTreeNode>& nodes)
{
    std::vector<std::string> out;
    for (const TCarTreeNode& n : nodes) {
        out.push_back(std::to_string(n.depth) + "|" + PlainCaption(n.text).toStdString() + (n.expanded ? "|+" : ""));
        for (const std::string& l : Lines(n.children))
            out.push_back("  " + l);
    }
    return out;
}

class CarTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        LangSelect(2);
        BuildMenu(menu);
    }
    std::vector<TCarTreeNode> Build(const QString& search = {}, bool hide = true, bool faults = true)
    {
        TFillTreeInput in;
        in.manufacturer = kMaker;
        in.search = search;
        in.autodetectedCar = autodetected;
        in.autodetection = detection.get();
        in.hideUndetected = hide;
        in.viewFaults = faults;
        return FillTree(menu, in);
    }
    CZV_Menu menu;
    int32_t autodetected = 0;
    std::unique_ptr<CZV_Menu> detection;
};

} // namespace

TEST(CarTreeTags, StripTagsTable)
{
    struct Case {
        QString in;
        QString all, first;
    } cases[] = {
        {QStringLiteral("Golf<font color=\"#888888\"> (2001 - ...)</font>"), QStringLiteral("Golf (2001 - ...)"),
         QStringLiteral("Golf")},
        {QStringLiteral("Golf"), QStringLiteral("Golf"), QStringLiteral("Golf")},
        {QStringLiteral(""), QStringLiteral(""), QStringLiteral("")},
        {kGrey + QStringLiteral("MK60") + kEnd, QStringLiteral("MK60"), QStringLiteral("")},
        {QStringLiteral("ME7") + kRed + QStringLiteral(" (3 faults)") + kEnd, QStringLiteral("ME7 (3 faults)"),
         QStringLiteral("ME7")},
        // A '<' without a '>' after it: the '<' and its next character go, the rest stays.
        {QStringLiteral("a<bcd"), QStringLiteral("acd"), QStringLiteral("a")},
        {QStringLiteral("a<"), QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral("<x>y<z>"), QStringLiteral("y"), QStringLiteral("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(StripTags(c.in), c.all);
        EXPECT_EQ(StripTags(c.in, true), c.first);
    }
    // A name of an entry wrapped in grey is its text without the tags.
    EXPECT_EQ(EntryName(kGrey + QStringLiteral("MK60") + kEnd), QStringLiteral("MK60"));
    EXPECT_EQ(EntryName(QStringLiteral("ME7") + kRed + QStringLiteral(" (3)") + kEnd), QStringLiteral("ME7"));
}

TEST(CarTreeTags, OnlyTheModelsFontTagsAreMarkup)
{
    const std::vector<TTextRun> golf = ParseFontTags(QStringLiteral("Golf") + kGrey + QStringLiteral(" (2001 - ...)") + kEnd);
    ASSERT_EQ(golf.size(), 2u);
    EXPECT_EQ(golf[0], (TTextRun{QStringLiteral("Golf"), false, 0}));
    EXPECT_EQ(golf[1], (TTextRun{QStringLiteral(" (2001 - ...)"), true, 0x888888}));

    // Device texts stay text: other tags, entities, other colours, a stray end tag.
    for (const QString& text : {QStringLiteral("Simos <3> & co"), QStringLiteral("<b>bold</b> &amp;"),
                                QStringLiteral("<font color=\"#ff0000\">x</font>"), QStringLiteral("a</font>b"),
                                QStringLiteral("<img src=x>"), QStringLiteral("<font color=\"#88888\">")}) {
        SCOPED_TRACE(text.toStdString());
        const std::vector<TTextRun> runs = ParseFontTags(text);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].text, text);
        EXPECT_FALSE(runs[0].hasColour);
        EXPECT_EQ(PlainCaption(text), text);
    }
    // A grey-wrapped device name keeps its own '<' inside the colour.
    const std::vector<TTextRun> grey = ParseFontTags(kGrey + QStringLiteral("A<B>") + kEnd + kRed + QStringLiteral(" (1)") + kEnd);
    ASSERT_EQ(grey.size(), 2u);
    EXPECT_EQ(grey[0], (TTextRun{QStringLiteral("A<B>"), true, 0x888888}));
    EXPECT_EQ(grey[1], (TTextRun{QStringLiteral(" (1)"), true, 0x880000}));
}

TEST(CarTreeTags, SearchIgnoresCaseAndEmptyMatchesNothing)
{
    EXPECT_TRUE(SearchMatches(QStringLiteral("gOL"), QStringLiteral("Golf")));
    EXPECT_TRUE(SearchMatches(QStringLiteral("čer"), QStringLiteral("ČERNÝ")));
    EXPECT_FALSE(SearchMatches(QString(), QStringLiteral("Golf")));
    EXPECT_FALSE(SearchMatches(QStringLiteral("polo"), QStringLiteral("Golf")));
}

TEST_F(CarTree, EmptySearchListsCarsWithUnitsSortedWithoutType102)
{
    const std::vector<TCarTreeNode> tree = Build();
    const std::vector<std::string> expected = {
        "1|Golf (2001 - ...)",
        "  2|" + TypeCaption(2).toStdString(),   // the order records put ABS first
        "    3|MK60",
        "  2|" + TypeCaption(1).toStdString(),
        "    3|Motronic ME7",
        "    3|Simos <3> & co",
        "1|Passat",
        "  2|" + TypeCaption(2).toStdString(),
        "    3|MK60",
        "  2|" + TypeCaption(5).toStdString(),
        "    3|Gone",
    };
    EXPECT_EQ(Lines(tree), expected);   // Empty car and Lupo (only type 102) are left out
    EXPECT_EQ(tree[0].number, kGolf);
    EXPECT_EQ(tree[0].children[0].number, 2 * 256);
    EXPECT_EQ(tree[0].children[0].children[0].number, kMk60);
    EXPECT_EQ(tree[1].children[1].children[0].number, kGoneAsRead);
}

TEST_F(CarTree, SearchTable)
{
    struct Case {
        const char* search;
        std::vector<std::string> lines;
    } cases[] = {
        // Only one control unit matches: its car and type, expanded, with only that unit.
        {"me7", {"1|Golf (2001 - ...)|+", "  2|" + TypeCaption(1).toStdString() + "|+", "    3|Motronic ME7"}},
        // A car matches: all its types and units; the car itself is not opened.
        {"PASS", {"1|Passat", "  2|" + TypeCaption(2).toStdString(), "    3|MK60", "  2|" + TypeCaption(5).toStdString(),
                  "    3|Gone"}},
        // A car without types that matches stays as a leaf.
        {"empty", {"1|Empty car"}},
        // A type matches: all its units, and the car opens.
        {"00002715", {"1|Passat|+", "  2|" + TypeCaption(5).toStdString(), "    3|Gone"}},
        // A unit under two cars; device text with '<' is searched as text.
        {"mk6", {"1|Golf (2001 - ...)|+", "  2|" + TypeCaption(2).toStdString() + "|+", "    3|MK60", "1|Passat|+",
                 "  2|" + TypeCaption(2).toStdString() + "|+", "    3|MK60"}},
        {"<3>", {"1|Golf (2001 - ...)|+", "  2|" + TypeCaption(1).toStdString() + "|+", "    3|Simos <3> & co"}},
        // The years are detail, not searched; nothing matches.
        {"2001", {}},
        {"font", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(Lines(Build(QString::fromUtf8(c.search))), c.lines);
    }
}

TEST_F(CarTree, AutodetectionMarksAndViewFlags)
{
    detection = GolfDetection();
    autodetected = kGolf;
    struct Case {
        bool hide, faults;
        std::vector<QString> golf;   // Golf's lines as captions (tags kept)
        bool engineExpanded;
    } cases[] = {
        {true, true, {TypeCaption(2), QStringLiteral("MK60"), TypeCaption(1) + kRed + QStringLiteral(" (faults)") + kEnd,
                      QStringLiteral("Motronic ME7") + kRed + QStringLiteral(" (3 faults)") + kEnd},
         true},
        {false, true, {TypeCaption(2), QStringLiteral("MK60"), TypeCaption(1) + kRed + QStringLiteral(" (faults)") + kEnd,
                       QStringLiteral("Motronic ME7") + kRed + QStringLiteral(" (3 faults)") + kEnd,
                       kGrey + QStringLiteral("Simos <3> & co") + kEnd},
         true},
        {true, false, {TypeCaption(2), QStringLiteral("MK60"), TypeCaption(1) + kRed + QStringLiteral(" (faults)") + kEnd,
                       QStringLiteral("Motronic ME7")},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hide) + std::to_string(c.faults));
        const std::vector<TCarTreeNode> tree = Build({}, c.hide, c.faults);
        ASSERT_EQ(tree.size(), 2u);
        const TCarTreeNode& golf = tree[0];
        EXPECT_TRUE(golf.expanded);   // the autodetected car opens
        std::vector<QString> captions;
        for (const TCarTreeNode& t : golf.children) {
            captions.push_back(t.text);
            for (const TCarTreeNode& u : t.children)
                captions.push_back(u.text);
        }
        EXPECT_EQ(captions, c.golf);
        EXPECT_EQ(golf.children[1].expanded, c.engineExpanded);
        // Another car's lookups never carry Golf's marks.
        EXPECT_FALSE(tree[1].expanded);
        EXPECT_EQ(tree[1].children.size(), 2u);
    }
}

TEST_F(CarTree, RestoreFindsTheChosenUnitUnderTheChosenCar)
{
    const std::vector<TCarTreeNode> tree = Build();
    TTreeRestore r = FindRestore(tree, kPassat, kMk60, 0);
    EXPECT_EQ(r.kind, TTreeRestore::Select);
    EXPECT_EQ(r.path, (std::vector<int>{1, 0, 0}));   // Passat's MK60, not Golf's
    r = FindRestore(tree, kGolf, kMk60, 0);
    EXPECT_EQ(r.path, (std::vector<int>{0, 0, 0}));
    // The chosen unit is the car's autodetection entry: the car opens.
    r = FindRestore(tree, kGolf, kAuto, kAuto);
    EXPECT_EQ(r.kind, TTreeRestore::Expand);
    EXPECT_EQ(r.path, (std::vector<int>{0}));
    // Nothing chosen, a unit not under the car, a car that is gone.
    EXPECT_EQ(FindRestore(tree, -1, -1, 0).kind, TTreeRestore::None);
    EXPECT_EQ(FindRestore(tree, kPassat, kMe7, 0).kind, TTreeRestore::None);
    EXPECT_EQ(FindRestore(tree, kGolf, 0, 0).kind, TTreeRestore::None);
    EXPECT_EQ(FindRestore(tree, kLupo, kAuto, kAuto).kind, TTreeRestore::None);
}

TEST_F(CarTree, AutodetectionEntryAndListPageSlots)
{
    EXPECT_EQ(FindAutodetectEntry(menu, kGolf, nullptr), (TAutodetectEntry{kAuto, 0x6601}));
    EXPECT_EQ(FindAutodetectEntry(menu, kLupo, nullptr), (TAutodetectEntry{kAuto, 0x6601}));
    EXPECT_EQ(FindAutodetectEntry(menu, kPassat, nullptr), TAutodetectEntry{});
    EXPECT_EQ(FindAutodetectEntry(menu, 0x7777, nullptr), TAutodetectEntry{});

    std::vector<menu_item_t> types(CZV_Menu::TypeListSize);
    ASSERT_GE(menu.MENU_Find_Type(types, kGolf, nullptr), 0);
    EXPECT_EQ(ShownTypeSlots(types), (std::vector<int>{1, 2}));   // 102 left out
    ASSERT_GE(menu.MENU_Find_Type(types, kLupo, nullptr), 0);
    EXPECT_TRUE(ShownTypeSlots(types).empty());
}

TEST_F(CarTree, TreeModelPassesTheTesterWhileFilledResetAndEmptied)
{
    TCarTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetTree(Build());
    ASSERT_EQ(model.rowCount(), 2);
    const QModelIndex golf = model.index(0, 0);
    EXPECT_EQ(model.rowCount(golf), 2);
    const QModelIndex simos = model.index(1, 0, model.index(1, 0, golf));
    EXPECT_EQ(simos.data(Qt::DisplayRole).toString(), QStringLiteral("Simos <3> & co"));
    EXPECT_EQ(simos.data(NumberRole).toInt(), kSimos);
    EXPECT_EQ(simos.data(DepthRole).toInt(), 3);
    EXPECT_EQ(simos.parent().parent(), golf);
    EXPECT_EQ(golf.data(Qt::DisplayRole).toString(), QStringLiteral("Golf (2001 - ...)"));
    EXPECT_EQ(golf.data(CaptionRole).toString(), QStringLiteral("Golf") + kGrey + QStringLiteral(" (2001 - ...)") + kEnd);
    EXPECT_EQ(model.IndexOfPath({1, 1, 0}).data(NumberRole).toInt(), kGoneAsRead);
    EXPECT_FALSE(model.IndexOfPath({1, 5}).isValid());
    model.SetTree(Build(QStringLiteral("me7")));
    EXPECT_EQ(model.rowCount(), 1);
    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);

    TCaptionListModel list;
    QAbstractItemModelTester listTester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.SetRows({{QStringLiteral("Zvolte typ"), 0, 0}, {kGrey + QStringLiteral("ABS") + kEnd, 512, 7}});
    EXPECT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.index(1).data(Qt::DisplayRole).toString(), QStringLiteral("ABS"));
    EXPECT_EQ(list.index(1).data(NumberRole).toInt(), 512);
    list.Clear();
    EXPECT_EQ(list.rowCount(), 0);
}

// The tree sorts the types as the menu model's sort does, also when two
// order records name one position.
TEST(CarTreeSort, TypesInTheMenuModelsOrder)
{
    TMenuImage img;
    img.Add(velstra::menu_order_t{3, 0, 1});
    img.Add(velstra::menu_order_t{5, 0, 1});   // takes position 1 from type 3
    img.Add(velstra::menu_order_t{1, 0, 2});
    img.Add(velstra::menu_manufact_t{kMaker, QStringLiteral("Aldo"), QString()});
    img.Add(Car(kGolf, "Golf"));
    const uint16_t unit = 4 + 1 + 6;
    for (uint16_t t : {1, 2, 3, 5, 7, 126})
        img.Add(Link(kGolf, t, unit));
    img.Add(velstra::menu_ecu_t{kMe7, QStringLiteral("ME7"), 0, 0, 1, {}});
    img.bytes.append(QByteArray(static_cast<qsizetype>(c_MenuRecordSize), '\0'));
    CZV_Menu menu;
    ASSERT_EQ(menu.ParseFile(reinterpret_cast<const uint8_t*>(img.bytes.constData()), static_cast<int>(img.bytes.size())), 128);

    std::vector<menu_item_t> types(CZV_Menu::TypeListSize);
    ASSERT_GE(menu.MENU_Find_Type(types, kGolf, nullptr), 0);
    menu.MENU_Sort_Type(types);
    std::vector<int32_t> expected;
    for (int slot = 1; slot <= 126; ++slot)
        if (types[static_cast<size_t>(slot)].State != 0)
            expected.push_back(types[static_cast<size_t>(slot)].Key);
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected.front(), 5 * 256);

    TFillTreeInput in;
    in.manufacturer = kMaker;
    const std::vector<TCarTreeNode> tree = FillTree(menu, in);
    ASSERT_EQ(tree.size(), 1u);
    std::vector<int32_t> got;
    for (const TCarTreeNode& t : tree[0].children)
        got.push_back(t.number);
    EXPECT_EQ(got, expected);
}
