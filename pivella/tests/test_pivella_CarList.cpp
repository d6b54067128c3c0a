// The main window's headless pieces on a small menu: the car list file
// (read back by a reader written from its format), the files a car and a
// control unit show with the drawing and mark arithmetic, the device content
// list, and the about box's choice of logo.
#include "pivella/Branding.h"
#include "pivella/CarInfo.h"
#include "pivella/CarList.h"
#include "pivella/DeviceContent.h"

#include "device/classic/ZV_Dict.h"
#include "device/classic/ZV_Menu.h"
#include "pivella/Lang.h"
#include "device/tests/menu_image.h"
#include "platform/codepage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace pivella;
using velstra::c_MenuRecordSize;
using menufixture::Link;
using menufixture::TMenuImage;
using velstra::classic::CZV_Menu;

namespace {

constexpr uint32_t kMaker = 0x01000000, kBare = 0x02000000, kThird = 0x03000000;
constexpr uint32_t kGolf = 0x01010000, kPassat = 0x01020000, kNoTypes = 0x01030000, kVan = 0x01040000;
constexpr uint32_t kMe7 = 0x30000001, kSimos = 0x30000002, kMk60 = 0x30000003, kAuto = 0x30000004;

velstra::menu_car_t Car(uint32_t key, const char* name, uint16_t vehicleClass, const char* from = "", const char* to = "")
{
    velstra::menu_car_t c;
    c.Key = key;
    c.Name = QString::fromUtf8(name);
    c.Kind = vehicleClass;
    c.Period1 = QString::fromUtf8(from);
    c.Period2 = QString::fromUtf8(to);
    return c;
}

// Maker "Aldo" (logo "aldo"): Golf (class 0; type 1 with ME7 and Simos, type
// 2, the automatic detection 102, type 7 flagged automatic), Passat (class 12;
// type 9 links to no control unit), a car without types, Van; maker "Bare"
// without cars; a maker whose name carries line breaks.
constexpr uint16_t kUnits = 15;
void BuildMenu(CZV_Menu& menu, const QString& deviceText = QStringLiteral("Zarvo 2024"),
               std::vector<velstra::menu_module_t> modules = {})
{
    TMenuImage img;
    img.Add(velstra::menu_manufact_t{kMaker, QStringLiteral("Aldo"), QStringLiteral("aldo")});
    velstra::menu_car_t golf = Car(kGolf, "Golf", 0, "2001", "2008");
    golf.Description = QStringLiteral("golf4");
    golf.Picture = QStringLiteral("golf");
    golf.Connector = QStringLiteral("con_a");
    golf.Cable = QStringLiteral("obd16");
    golf.PosX = 255;
    golf.PosTop = 255;
    golf.PosSide = 255;
    img.Add(golf);
    img.Add(Link(kGolf, 1, kUnits + 0));
    img.Add(Link(kGolf, 1, kUnits + 1));
    img.Add(Link(kGolf, 2, kUnits + 2));
    img.Add(Link(kGolf, 102, kUnits + 3, 2));
    img.Add(Link(kGolf, 7, kUnits + 0, 2));
    velstra::menu_car_t passat = Car(kPassat, "Passat", 12);
    passat.Description = QStringLiteral("../x");   // not a plain name: no description of its own
    img.Add(passat);
    img.Add(Link(kPassat, 2, kUnits + 2));
    img.Add(Link(kPassat, 9, 999));   // a link to no control unit
    img.Add(Car(kNoTypes, "Empty car", 1));
    img.Add(Car(kVan, "Van", 3));
    img.Add(Link(kVan, 2, kUnits + 2));
    img.Add(velstra::menu_manufact_t{kBare, QStringLiteral("Bare"), QStringLiteral("nologo")});
    img.Add(velstra::menu_manufact_t{kThird, QStringLiteral("Evil\r\n[INFO]\nNAME=x"), QString()});
    ASSERT_EQ(img.Records(), kUnits);
    img.Add(velstra::menu_ecu_t{kMe7, QStringLiteral("Motronic ME7"), 0, 0, 0x0101, QStringLiteral("me7")});
    img.Add(velstra::menu_ecu_t{kSimos, QStringLiteral("Simos"), 0, 0, 0x0102, QStringLiteral("..")});
    img.Add(velstra::menu_ecu_t{kMk60, QStringLiteral("MK60"), 0, 0, 0x0201, {}});
    img.Add(velstra::menu_ecu_t{kAuto, QStringLiteral("Autodetect"), 0, 0, 0x6601, {}});
    for (const auto& m : modules)
        img.Add(m);
    velstra::menu_device_t device;
    device.Text = deviceText;
    img.Add(device);
    img.bytes.append(QByteArray(static_cast<qsizetype>(c_MenuRecordSize), '\0'));
    menu.LangText = GetLangText;
    // The parse warns (-1) about the link beyond the menu and keeps the image.
    menu.ParseFile(reinterpret_cast<const uint8_t*>(img.bytes.constData()), static_cast<int>(img.bytes.size()));
    ASSERT_TRUE(menu.HasImage());
}

QString TypeCaption(int t)
{
    return velstra::classic::CZV_Dict::NoDictText(10000u + static_cast<uint32_t>(t));
}

// A reader of the car list written from its format: sections in order, each
// with its keys in order; section and key names compared without case.
struct CarListFile {
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> keys;
        QString Value(const QString& key) const
        {
            for (const auto& [k, v] : keys)
                if (k.compare(key, Qt::CaseInsensitive) == 0)
                    return v;
            return {};
        }
    };
    std::vector<Section> sections;
    static CarListFile Parse(const QByteArray& bytes)
    {
        CarListFile f;
        const QString text = platform::FromCp1250(bytes);
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n")))) << "every line ends with CR LF";
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                f.sections.push_back({line.mid(1, line.size() - 2), {}});
            } else {
                const qsizetype eq = line.indexOf(QLatin1Char('='));
                EXPECT_GT(eq, 0) << line.toStdString();
                EXPECT_FALSE(f.sections.empty());
                if (eq > 0 && !f.sections.empty())
                    f.sections.back().keys.emplace_back(line.left(eq), line.mid(eq + 1));
            }
        }
        return f;
    }
    const Section* Find(const QString& name) const
    {
        for (const Section& s : sections)
            if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                return &s;
        return nullptr;
    }
};

QString Row(const QString& car, const QString& type, const QString& unit)
{
    const QString tabs = QStringLiteral("\t\t\t");
    return car + tabs + type + tabs + unit;
}

class CarListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LangSelect(2);
        BuildMenu(menu);
        ASSERT_TRUE(dir.isValid());
        logos = dir.path() + QStringLiteral("/L1/");
        QDir().mkpath(logos);
        QFile logo(logos + QStringLiteral("aldo.jpg"));
        ASSERT_TRUE(logo.open(QIODevice::WriteOnly));
        logo.write("x");
    }
    TCarListInput Input()
    {
        TCarListInput in;
        in.menu = &menu;
        in.deviceName = BrandingFor(0).deviceName;
        in.date = QStringLiteral("14.12.2026");
        in.logoFolder = logos;
        in.progress = [this](int p) { progress.push_back(p); };
        return in;
    }
    CZV_Menu menu;
    QTemporaryDir dir;
    QString logos;
    std::vector<int> progress;
};

} // namespace

TEST_F(CarListTest, SectionsRowsAndLogosAsTheFormatGivesThem)
{
    const CarListFile f = CarListFile::Parse(CarListText(Input()));
    ASSERT_EQ(f.sections.size(), 4u);
    EXPECT_EQ(f.sections[0].name, QStringLiteral("INFO"));
    EXPECT_EQ(f.sections[0].keys, (std::vector<std::pair<QString, QString>>{{"NAME", "Zarvo"}, {"DATE", "14.12.2026"}}));

    // Aldo: NAME first, the rows by car, type slot and unit, LOGO last.
    const auto& aldo = f.sections[1];
    EXPECT_EQ(aldo.name, QStringLiteral("MANUF0"));
    const QString all = GetLangText(11);
    const std::vector<std::pair<QString, QString>> expected = {
        {"NAME", "Aldo"},
        // No years in the car text; the first unit entry (the prompt) gives no row.
        {"ECU0", Row("Golf", TypeCaption(1), "Motronic ME7")},
        {"ECU1", Row("Golf", TypeCaption(1), "Simos")},
        {"ECU2", Row("Golf", TypeCaption(2), "MK60")},
        // A type flagged automatic: one row with "All types" as its unit.
        {"ECU3", Row("Golf", TypeCaption(7), all)},
        // The autodetection pseudo-type is listed too.
        {"ECU4", Row("Golf", TypeCaption(102), all)},
        // Passat's type 9 links to no unit: no row.
        {"ECU5", Row("Passat", TypeCaption(2), "MK60")},
        {"ECU6", Row("Van", TypeCaption(2), "MK60")},
        {"LOGO", "aldo.jpg"},
    };
    EXPECT_EQ(aldo.keys, expected);

    // A manufacturer without cars: NAME only (its logo file does not exist);
    // the row numbers would start again at 0.
    EXPECT_EQ(f.sections[2].name, QStringLiteral("MANUF1"));
    EXPECT_EQ(f.sections[2].keys, (std::vector<std::pair<QString, QString>>{{"NAME", "Bare"}}));

    // A name with line breaks stays one value: no key or section of its own.
    EXPECT_EQ(f.sections[3].name, QStringLiteral("MANUF2"));
    ASSERT_EQ(f.sections[3].keys.size(), 1u);
    EXPECT_EQ(f.sections[3].keys[0].second, QStringLiteral("Evil, [INFO], NAME=x"));
    EXPECT_EQ(f.Find(QStringLiteral("INFO"))->Value(QStringLiteral("NAME")), QStringLiteral("Zarvo"));

    // The progress: share done before each manufacturer.
    EXPECT_EQ(progress, (std::vector<int>{0, 33, 66}));
}

TEST_F(CarListTest, RowsRestartInEverySectionAndTheEditionNamesItsDevice)
{
    // Give the second maker a car of the first's by building a menu where
    // both makers have rows.
    CZV_Menu two;
    TMenuImage img;
    img.Add(velstra::menu_manufact_t{kMaker, QStringLiteral("A"), {}});
    img.Add(Car(kGolf, "Golf", 0));
    img.Add(Link(kGolf, 2, 6));
    img.Add(velstra::menu_manufact_t{kBare, QStringLiteral("B"), {}});
    img.Add(Car(0x02010000, "Polo", 0));
    img.Add(Link(0x02010000, 2, 6));
    img.Add(velstra::menu_ecu_t{kMk60, QStringLiteral("MK60"), 0, 0, 0x0201, {}});
    img.bytes.append(QByteArray(static_cast<qsizetype>(c_MenuRecordSize), '\0'));
    two.LangText = GetLangText;
    ASSERT_GT(two.ParseFile(reinterpret_cast<const uint8_t*>(img.bytes.constData()), static_cast<int>(img.bytes.size())), 0);

    TCarListInput in = Input();
    in.menu = &two;
    in.deviceName = BrandingFor(263).deviceName;
    const CarListFile f = CarListFile::Parse(CarListText(in));
    ASSERT_EQ(f.sections.size(), 3u);
    EXPECT_EQ(f.sections[0].Value(QStringLiteral("NAME")), QStringLiteral("ZV02-107"));
    EXPECT_EQ(f.sections[1].Value(QStringLiteral("ECU0")), Row("Golf", TypeCaption(2), "MK60"));
    EXPECT_EQ(f.sections[2].Value(QStringLiteral("ECU0")), Row("Polo", TypeCaption(2), "MK60"));
    EXPECT_TRUE(f.sections[2].Value(QStringLiteral("ECU1")).isEmpty());
}

TEST_F(CarListTest, WrittenToAFreshCarsFileOrReportedAsNoTemporaryFile)
{
    const TCarListResult a = WriteCarList(Input(), dir.path());
    const TCarListResult b = WriteCarList(Input(), dir.path());
    ASSERT_EQ(a.status, TCarListResult::Written);
    ASSERT_EQ(b.status, TCarListResult::Written);
    EXPECT_NE(a.file, b.file);   // never a predictable or reused name
    EXPECT_TRUE(a.file.endsWith(QStringLiteral(".cars")));
    EXPECT_EQ(QFileInfo(a.file).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    QFile f(a.file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), CarListText(Input()));

    // A folder that cannot hold the file.
    const TCarListResult none = WriteCarList(Input(), dir.path() + QStringLiteral("/missing/folder"));
    EXPECT_EQ(none.status, TCarListResult::NoTemporaryFile);
    EXPECT_TRUE(none.file.isEmpty());

    // Without an image: the INFO section only.
    CZV_Menu empty;
    TCarListInput in = Input();
    in.menu = &empty;
    EXPECT_EQ(CarListFile::Parse(CarListText(in)).sections.size(), 1u);
}

// ---- what a car and a control unit show ----

TEST(CarInfoDrawings, ClassTableFitAndMarks)
{
    struct Class {
        int vehicleClass;
        const char *top, *side;
    } classes[] = {{0, "OsbTop.JPG", "OsbSide.JPG"},     {1, "OsbTop.JPG", "OsbSide.JPG"},
                   {2, "PickUpTop.JPG", "PickUpSide.JPG"}, {3, "DodTop.JPG", "DodSide.JPG"},
                   {6, "MotoTop.JPG", "MotoSide.JPG"},    {10, "HarvesterTop.JPG", "HarvesterSide.JPG"},
                   {11, "MotorTop.JPG", "MotorSide.JPG"}, {12, "OsbTop.JPG", "OsbSide.JPG"},
                   {65535, "OsbTop.JPG", "OsbSide.JPG"}};
    for (const Class& c : classes) {
        SCOPED_TRACE(c.vehicleClass);
        EXPECT_EQ(ClassDrawings(c.vehicleClass).top, QLatin1String(c.top));
        EXPECT_EQ(ClassDrawings(c.vehicleClass).side, QLatin1String(c.side));
    }

    // The target: the current drawing, 240 x 180 when none or too narrow.
    EXPECT_EQ(DrawingTarget(QSize()), QSize(240, 180));
    EXPECT_EQ(DrawingTarget(QSize(99, 500)), QSize(240, 180));
    EXPECT_EQ(DrawingTarget(QSize(100, 80)), QSize(100, 80));

    struct Fit {
        QSize target, drawing;
        QRect fitted;
    } fits[] = {
        {{240, 180}, {400, 300}, {0, 0, 240, 180}},   // same aspect
        {{240, 180}, {400, 200}, {0, 30, 240, 120}},  // wide: full width, centred down
        {{240, 180}, {200, 400}, {75, 0, 90, 180}},   // tall: full height, centred across
        {{240, 180}, {300, 301}, {30, 0, 179, 180}},  // truncated: 180/301*300 = 179.4; (240-179)/2 = 30
        {{240, 181}, {240, 100}, {0, 40, 240, 100}},  // (181-100)/2 halves toward zero
        {{240, 180}, {}, {0, 0, 240, 180}},           // no drawing: the whole target
    };
    for (const Fit& f : fits) {
        SCOPED_TRACE(::testing::Message() << f.drawing.width() << "x" << f.drawing.height());
        EXPECT_EQ(FitSideDrawing(f.target, f.drawing), f.fitted);
    }

    // The mark's corner at the area's corners and in between (integer arithmetic).
    const QRect full(0, 0, 240, 180), fitted(0, 30, 240, 120);
    EXPECT_EQ(ConnectorMark(full, 0, 0), QPoint(0, 0));
    EXPECT_EQ(ConnectorMark(full, 255, 255), QPoint(240, 180));
    EXPECT_EQ(ConnectorMark(fitted, 0, 0), QPoint(0, 30));
    EXPECT_EQ(ConnectorMark(fitted, 255, 255), QPoint(240, 150));
    EXPECT_EQ(ConnectorMark(full, 128, 100), QPoint(120, 70));   // 128*240/255 = 120.47, 100*180/255 = 70.6
    EXPECT_EQ(ConnectorMark(QRect(75, 0, 90, 180), 61, 121), QPoint(75 + 21, 85));

    // The drawn mark stays inside the picture: at the top-left corner it
    // starts there; at the bottom-right one it ends there, pen included.
    EXPECT_EQ(MarkRect(QPoint(0, 0), QSize(240, 180)), QRect(1, 1, 5, 5));
    EXPECT_EQ(MarkRect(QPoint(240, 180), QSize(240, 180)), QRect(234, 174, 5, 5));
    EXPECT_EQ(MarkRect(QPoint(120, 70), QSize(240, 180)), QRect(120, 70, 5, 5));
    EXPECT_EQ(MarkRect(QPoint(0, 150), QSize(240, 180)), QRect(1, 150, 5, 5));

    EXPECT_EQ(HexText(0x0C000100, 8), QStringLiteral("0x0C000100"));
    EXPECT_EQ(HexText(0xFFFFFFFF, 8), QStringLiteral("0xFFFFFFFF"));
    EXPECT_EQ(HexText(0x101, 4), QStringLiteral("0x0101"));
}

class CarInfoFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        LangSelect(2);
        BuildMenu(menu);
        ASSERT_TRUE(dir.isValid());
        program = dir.path() + QStringLiteral("/suite/Starter/");
        QDir().mkpath(program);
        data = dir.path() + QStringLiteral("/suite/Data/Starter/");
    }
    void Touch(const QString& relative)
    {
        const QString path = data + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    CZV_Menu menu;
    QTemporaryDir dir;
    QString program, data;
};

TEST_F(CarInfoFiles, FilesOfTheCarAndItsFallbacks)
{
    const TBranding maker = BrandingFor(0), edition = BrandingFor(263);
    // Nothing in the data folder: no file at all, the view is empty.
    TCarInfo bare = CarInfoFor(menu, static_cast<int32_t>(kGolf), StarterFolders(program, maker.suffix), maker);
    EXPECT_TRUE(bare.found);
    for (const QString& p : {bare.photo, bare.connector, bare.cable, bare.topDrawing, bare.sideDrawing, bare.description})
        EXPECT_TRUE(p.isEmpty()) << p.toStdString();

    Touch(QStringLiteral("Pictures/L2/golf.jpg"));
    Touch(QStringLiteral("Pictures/Connectors/con_a.jpg"));
    Touch(QStringLiteral("Pictures/Cables/obd16.jpg"));
    Touch(QStringLiteral("Pictures/Data/OsbTop.JPG"));
    Touch(QStringLiteral("Pictures/Data/OsbSide.JPG"));
    Touch(QStringLiteral("Description/Car/defaultMK.htm"));

    // Resolved against the program's folder, not the current one.
    QDir::setCurrent(QDir::tempPath());
    const TCarInfo golf = CarInfoFor(menu, static_cast<int32_t>(kGolf), StarterFolders(program, maker.suffix), maker);
    EXPECT_EQ(golf.vehicleClass, 0);
    EXPECT_EQ(golf.photo, data + QStringLiteral("Pictures/L2/golf.jpg"));
    EXPECT_EQ(golf.connector, data + QStringLiteral("Pictures/Connectors/con_a.jpg"));
    EXPECT_EQ(golf.cable, data + QStringLiteral("Pictures/Cables/obd16.jpg"));
    EXPECT_EQ(golf.topDrawing, data + QStringLiteral("Pictures/Data/OsbTop.JPG"));
    EXPECT_EQ(golf.sideDrawing, data + QStringLiteral("Pictures/Data/OsbSide.JPG"));
    EXPECT_EQ(golf.markX, 255);
    EXPECT_EQ(golf.markTop, 255);
    EXPECT_EQ(golf.markSide, 255);
    // Without its own description: the branding's default.
    EXPECT_EQ(golf.description, data + QStringLiteral("Description/Car/defaultMK.htm"));
    // The edition has no default page and no cable folder of its own here.
    const TCarInfo bw = CarInfoFor(menu, static_cast<int32_t>(kGolf), StarterFolders(program, edition.suffix), edition);
    EXPECT_TRUE(bw.description.isEmpty());
    EXPECT_TRUE(bw.cable.isEmpty());
    Touch(QStringLiteral("Pictures/Cables_BW/obd16.jpg"));
    EXPECT_EQ(CarInfoFor(menu, static_cast<int32_t>(kGolf), StarterFolders(program, edition.suffix), edition).cable,
              data + QStringLiteral("Pictures/Cables_BW/obd16.jpg"));

    // The car's own description wins.
    Touch(QStringLiteral("Description/Car/golf4.htm"));
    EXPECT_EQ(CarInfoFor(menu, static_cast<int32_t>(kGolf), StarterFolders(program, maker.suffix), maker).description,
              data + QStringLiteral("Description/Car/golf4.htm"));

    // Class 12 draws the passenger car; a description name that is no plain
    // name is refused and the default shows.
    const TCarInfo passat = CarInfoFor(menu, static_cast<int32_t>(kPassat), StarterFolders(program, maker.suffix), maker);
    EXPECT_EQ(passat.vehicleClass, 12);
    EXPECT_EQ(passat.topDrawing, data + QStringLiteral("Pictures/Data/OsbTop.JPG"));
    EXPECT_EQ(passat.description, data + QStringLiteral("Description/Car/defaultMK.htm"));

    // A car the menu does not hold.
    EXPECT_FALSE(CarInfoFor(menu, 0x7F000000, StarterFolders(program, maker.suffix), maker).found);
}

TEST_F(CarInfoFiles, ControlUnitPhotoAndDescription)
{
    const TStarterFolders folders = StarterFolders(program, QString());
    TEcuInfo me7 = EcuInfoFor(menu, static_cast<int32_t>(kMe7), folders);
    EXPECT_TRUE(me7.found);
    EXPECT_EQ(me7.moduleNumber, 0x0101);
    EXPECT_TRUE(me7.photo.isEmpty());
    Touch(QStringLiteral("Pictures/ECU/me7.jpg"));
    Touch(QStringLiteral("Description/ECU/me7.htm"));
    me7 = EcuInfoFor(menu, static_cast<int32_t>(kMe7), folders);
    EXPECT_EQ(me7.photo, data + QStringLiteral("Pictures/ECU/me7.jpg"));
    EXPECT_EQ(me7.description, data + QStringLiteral("Description/ECU/me7.htm"));
    // A picture name ".." names no file.
    const TEcuInfo simos = EcuInfoFor(menu, static_cast<int32_t>(kSimos), folders);
    EXPECT_TRUE(simos.photo.isEmpty());
    EXPECT_TRUE(simos.description.isEmpty());
    EXPECT_FALSE(EcuInfoFor(menu, 0x7F, folders).found);
    // A cable suffix that is no part of a plain name gives no cable folder.
    EXPECT_TRUE(StarterFolders(program, QStringLiteral("/../x")).cables.isEmpty());
}

// ---- device content and about box ----

TEST(DeviceContentList, ModulesTestModulesAndTheEmptyList)
{
    LangSelect(2);
    const std::vector<velstra::menu_module_t> modules = {
        {0, 1, QStringLiteral("Engine petrol")}, {2, 2, QStringLiteral("Factory test")}, {1, 3, QStringLiteral("ABS")}};
    struct Case {
        QString device;
        std::vector<velstra::menu_module_t> modules;
        QStringList lines;
    } cases[] = {
        {QStringLiteral("Zarvo 2024"), modules, {"Engine petrol", "ABS"}},
        {QStringLiteral("ZV02-TEST 7"), modules, {"Engine petrol", "(Factory test)", "ABS"}},
        {QStringLiteral("zv02-test"), modules, {"Engine petrol", "ABS"}},
        {QStringLiteral("ZV02-TEST"), {}, {GetLangText(103)}},
        {QStringLiteral("Zarvo"), {}, {GetLangText(103)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device.toStdString());
        CZV_Menu menu;
        BuildMenu(menu, c.device, c.modules);
        EXPECT_EQ(DeviceContentLines(&menu), c.lines);
    }
    EXPECT_EQ(DeviceContentLines(nullptr), QStringList{GetLangText(103)});
    EXPECT_TRUE(IsGreyContentEntry(QStringLiteral("(Factory test)")));
    EXPECT_FALSE(IsGreyContentEntry(QStringLiteral("ABS (new)")));
    EXPECT_FALSE(IsGreyContentEntry(QString()));

    LangSelect(1);
    EXPECT_EQ(DeviceContentClipboardText({GetLangText(103)}), QStringLiteral("Žádné moduly\r\n"));
    EXPECT_EQ(DeviceContentClipboardText({QStringLiteral("A"), QStringLiteral("(B) \u20AC\u4E2D")}),
              QStringLiteral("A\r\n(B) \u20AC?\r\n"));   // through the 8-bit code page
    LangSelect(2);
}

TEST(AboutLogo, EditionLogoByTheFirmNamesFirstSevenLetters)
{
    struct Case {
        const char* firm;
        bool edition;
    } cases[] = {{"Brenlow s.r.o", true}, {"BRENLOW", true}, {"brenlowX", true}, {"bReNlOw Diagnostics", true},
                 {"Brenlo", false},       {"", false},       {"Morvek s.r.o", false}, {" Brenlow", false}};
    for (const Case& c : cases)
        EXPECT_EQ(ShowsEditionLogo(QString::fromUtf8(c.firm)), c.edition) << c.firm;
    EXPECT_TRUE(ShowsEditionLogo(BrandingFor(263).firmName));
    EXPECT_FALSE(ShowsEditionLogo(BrandingFor(0).firmName));
}
