/*
 * Tests for the devsim content loader, the image builders and the stored-file commands. Most tests
 * load a content folder with LoadContentSet: either the default one under the source tree or a
 * small one that WriteMiniContent writes into a temporary directory. They then build the menu,
 * header, hardware-descriptor and dictionary images in both byte orders and parse them back with
 * CZV_Menu, menu_header_t and CZV_HWDesc to compare values. The file tests register every command
 * on an Engine, point a Session at Options and DeviceState, and check the bytes that file list,
 * open and read packets return. DictText is the shared reader for dictionary images, keyed by text
 * id.
 */
#include "testsupport/testsupport.h"
#include "tools/devsim/commands.h"
#include "tools/devsim/content.h"
#include "tools/devsim/procedures.h"
#include "common/LogHead.h"
#include "platform/inifile.h"
#include "common/byte_order.h"
#include "device/ZV_HWDesc.h"
#include "device/ZV_Menu.h"
#include "platform/codepage.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>

using namespace devsim;
using namespace velstra;

namespace {

// Root of the content kept in the source tree; each test that uses the default set loads it fresh
// from disk, so tests share no loaded state.
QString DefaultContent() { return testsupport::SourceDir() + QStringLiteral("/tools/devsim/content"); }

// The text of an id in a dictionary image, decoded field by field.
QString DictText(const QByteArray& image, uint32_t id)
{
    // The table starts at byte 12 and holds 12-byte entries; each is big-endian, with the id at +0
    // and the text offset at +8.
    const auto* p = reinterpret_cast<const uint8_t*>(image.constData());
    // e + 12 <= size keeps a whole entry inside the image, so a short or truncated table ends the
    // scan instead of reading past the end.
    for (qsizetype e = 12; e + 12 <= image.size(); e += 12) {
        const uint32_t entryId = GetU32BE(p + e);
        // An all-ones id ends the table; entries after it are never searched, so a missing end
        // entry means the scan runs to the image's end.
        if (entryId == 0xFFFFFFFFu)
            break;
        if (entryId == id) {
            // The offset is bounds-checked against the image size, but the text is then read up to
            // its NUL with qstrlen, so each text must be NUL-terminated inside the image.
            const uint32_t off = GetU32BE(p + e + 8);
            if (off >= static_cast<uint32_t>(image.size()))
                return QStringLiteral("<bad offset>");
            return platform::FromCp1250(image.constData() + off, static_cast<qsizetype>(qstrlen(image.constData() + off)));
        }
    }
    // Both sentinels start with '<', which is what the callers test for to tell a present text
    // from an absent or broken one.
    return QStringLiteral("<missing>");
}

// A small content folder; `patch` replaces one file's text.
void WriteMiniContent(const QString& dir, const QString& patchFile = {}, const QByteArray& patch = {})
{
    // One manufacturer 0x01000000 with one vehicle 0x01010000 whose engine type links E1!3 and
    // E2?. The detection test expects these to give E1 detected with 3 faults and E2 not detected.
    // The quoted texts check escaped quotes, a '#' inside quotes and a trailing comment after a
    // quote. Dictionary id 10001 holds the name of type index 1 (10000 + 1), and 122 a kind
    // caption.
    std::map<QString, QByteArray> files = {
        {QStringLiteral("device.txt"),
         "hwdesc type=0x0107 main=0x00040012 languages=3 ovira=12 name=\"Dev \\\"X\\\"\" vendor=\"V\"\n"
         "device \"Dev\"\ninfo code=ZV date=01/2024 name=\"N\" text1=\"a\" text2=\"b\"\n"},
        {QStringLiteral("menu/types.txt"), "type engine index=1\ntype auto index=102\n"},
        {QStringLiteral("menu/order.txt"), "order type=engine position=1\n"},
        {QStringLiteral("menu/modules.txt"), "module key=0x0101 kind=1 \"M # not a comment\"\n"},
        {QStringLiteral("menu/units.txt"),
         "unit E1 key=0x01001001 serial=0x0101 picture=ecu \"Engine one\"\n"
         "unit E2 key=0x01001002 serial=0x0101 \"Engine two\"\n"},
        {QStringLiteral("menu/vehicles/01_a.txt"),
         "manufacturer key=0x01000000 logo=a \"Maker\"  # comment\n"
         "vehicle key=0x01010000 kind=1 years=2001-2005 photo=p \"Car\"\n"
         "  type engine E1!3 E2?\n"},
        {QStringLiteral("dict/main.dcz.txt"), "10001 = Motor\n122 = Osobní\n"},
    };
    // The map subscript replaces a listed file or adds a new path, so a case can patch any one
    // file; an empty name leaves the set unchanged.
    if (!patchFile.isEmpty())
        files[patchFile] = patch;
    for (const auto& [name, text] : files) {
        const QString path = dir + QLatin1Char('/') + name;
        // mkpath makes the subfolders such as menu/vehicles before the file is opened, since QFile
        // does not create them.
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on
        // and fails later when the content does not load.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
}

} // namespace

// The default content must load and its counts must fall within the ranges a realistic device menu
// has.
TEST(DevsimContent, DefaultSetLoadsAndIsRealistic)
{
    ContentSet set;
    QString error;
    ASSERT_TRUE(LoadContentSet(DefaultContent(), set, &error)) << error.toStdString();
    EXPECT_GE(set.manufacturers.size(), 8u);
    EXPECT_LE(set.manufacturers.size(), 12u);
    EXPECT_GE(set.vehicleCount(), 36u);
    EXPECT_GE(set.units.size(), 200u);
    // On average at least five type links per vehicle: for 36 vehicles, at least 180 links.
    EXPECT_GE(set.linkCount(), set.vehicleCount() * 5);
    for (const char* name : {"main.dcz", "main.den", "module.dcz", "module.den"})
        EXPECT_EQ(set.dictionaries.count(QString::fromLatin1(name)), 1u) << name;

    // Every vehicle kind used has its caption and every type its name in both languages.
    std::set<uint16_t> types;
    // Gathers every type index that any link uses, so only the types the content uses are checked
    // for names.
    for (const auto& m : set.manufacturers)
        for (const auto& v : m.vehicles)
            for (const auto& l : v.links)
                types.insert(l.typeIndex);
    for (const char* name : {"main.dcz", "main.den"}) {
        // A type's name lives at id 10000 plus its index, e.g. index 1 at 10001, and kind captions
        // at 122 to 130; both language images must hold every one.
        const QByteArray image = BuildDictionaryImage(set.dictionaries.at(QString::fromLatin1(name)));
        for (uint16_t t : types)
            EXPECT_FALSE(DictText(image, 10000u + t).startsWith(QLatin1Char('<'))) << name << " type " << t;
        for (uint32_t id = 122; id <= 130; ++id)
            EXPECT_FALSE(DictText(image, id).startsWith(QLatin1Char('<'))) << name << " kind caption " << id;
    }
    // A concrete text confirms the decoding path, not only the presence of an entry.
    EXPECT_EQ(DictText(BuildDictionaryImage(set.dictionaries.at(QStringLiteral("main.dcz"))), 10001),
              QStringLiteral("Motor"));
}

TEST(DevsimContent, BigAndLittleEndianImagesHoldTheSameValues)
{
    ContentSet set;
    QString error;
    ASSERT_TRUE(LoadContentSet(DefaultContent(), set, &error)) << error.toStdString();
    // The same set is built twice, once per byte order, so any difference between the images comes
    // only from the order.
    ContentImages be, le;
    ASSERT_TRUE(BuildContentImages(set, true, be, &error)) << error.toStdString();
    ASSERT_TRUE(BuildContentImages(set, false, le, &error)) << error.toStdString();

    ASSERT_EQ(be.menu.size(), le.menu.size());
    // Equal sizes but unequal bytes show the order really changed the multi-byte fields.
    EXPECT_NE(be.menu, le.menu);
    // At least 100 KiB, and no more than c_MenuMaxSize, the limit the build must respect.
    EXPECT_GE(be.menu.size(), 100 * 1024);               // a realistic download
    EXPECT_LE(be.menu.size(), static_cast<qsizetype>(c_MenuMaxSize));
    CZV_Menu mb, ml;
    // The test expects 128 from ParseFile; the third argument is false for the big-endian image
    // and true for the little-endian one.
    ASSERT_EQ(mb.ParseFile(reinterpret_cast<const uint8_t*>(be.menu.constData()), static_cast<int>(be.menu.size()), false), 128);
    ASSERT_EQ(ml.ParseFile(reinterpret_cast<const uint8_t*>(le.menu.constData()), static_cast<int>(le.menu.size()), true), 128);
    ASSERT_EQ(mb.RecordCount, ml.RecordCount);
    // The bound is inclusive, so the record at index RecordCount is compared as well as those
    // before it.
    for (int i = 0; i <= mb.RecordCount; ++i) {
        const menu_line_t& b = mb.Image[static_cast<size_t>(i)];
        // A withdrawn record keeps the bytes of its order; only its type word is read.
        if (b.Type() & 0x8000u)
            ASSERT_EQ(b.Type(), ml.Image[static_cast<size_t>(i)].Type()) << "record " << i;
        else
            ASSERT_EQ(b.Raw, ml.Image[static_cast<size_t>(i)].Raw) << "record " << i;
    }
    // The device name parsed from the menu must equal the set's device text.
    EXPECT_EQ(mb.DeviceName, set.deviceText);

    // Every link names a control-unit record, or a withdrawn one.
    for (int i = 0; i < mb.RecordCount; ++i) {
        const menu_line_t& r = mb.Image[static_cast<size_t>(i)];
        if (r.Type() == MENU_TYPE)
            ASSERT_EQ(mb.Image[r.TypeLink()].Type() & 0x7FFFu, MENU_ECU) << "record " << i;
    }

    // Header: size and stamp in either order; the stamps differ with the bytes.
    menu_header_t hb, hl;
    // The header is decoded from 148 bytes, with the byte-order flag set the same way as for
    // ParseFile.
    ASSERT_TRUE(menu_header_t::Decode(reinterpret_cast<const uint8_t*>(be.menuHeader.constData()), 148, false, hb));
    ASSERT_TRUE(menu_header_t::Decode(reinterpret_cast<const uint8_t*>(le.menuHeader.constData()), 148, true, hl));
    EXPECT_EQ(hb.Menu_real_size, static_cast<uint32_t>(be.menu.size()));
    EXPECT_EQ(hl.Menu_real_size, hb.Menu_real_size);
    // The stamp is Crc32 over the menu bytes in their own order, which is why the two headers'
    // stamps differ while their sizes match.
    EXPECT_EQ(hb.Menu_stamp, Crc32(be.menu));
    EXPECT_EQ(hl.Menu_stamp, Crc32(le.menu));
    EXPECT_NE(hb.Menu_stamp, hl.Menu_stamp);

    // Hardware descriptor.
    CZV_HWDesc db, dl;
    // The descriptor is parsed from 156 bytes; the test expects 0 from Parse, and then every field
    // must match the content in both orders.
    ASSERT_EQ(db.Parse(reinterpret_cast<const uint8_t*>(be.hwdesc.constData()), 156, false), 0);
    ASSERT_EQ(dl.Parse(reinterpret_cast<const uint8_t*>(le.hwdesc.constData()), 156, true), 0);
    for (const CZV_HWDesc* d : {&db, &dl}) {
        EXPECT_EQ(d->Type, set.hwdesc.type);
        EXPECT_EQ(d->MainVer, set.hwdesc.mainVer);
        EXPECT_EQ(d->Languages, set.hwdesc.languages);
        EXPECT_EQ(d->OviraVer, set.hwdesc.oviraVer);
        EXPECT_EQ(d->Name, set.hwdesc.name);
        EXPECT_EQ(d->Vendor, set.hwdesc.vendor);
    }
}

// One maker has a long range: more than 200 vehicles of several types each,
// with and without an automatic detection, and units whose records the menu
// does not hold (withdrawn: the links name them, the menu skips them).
TEST(DevsimContent, LongRangeWithWithdrawnUnits)
{
    // Default content: one maker with at least 200 vehicles, each with at least five types, some
    // with and some without automatic detection, and some links to withdrawn units.
    ContentSet set;
    QString error;
    ASSERT_TRUE(LoadContentSet(DefaultContent(), set, &error)) << error.toStdString();
    const ManufacturerContent* big = nullptr;
    // The loop keeps the last maker with at least 200 vehicles; the checks only need one.
    for (const auto& m : set.manufacturers)
        if (m.vehicles.size() >= 200)
            big = &m;
    ASSERT_NE(big, nullptr);
    size_t withAuto = 0, withoutAuto = 0, withdrawnLinks = 0;
    for (const auto& v : big->vehicles) {
        std::set<uint16_t> types;
        bool autodetect = false;
        for (const auto& l : v.links) {
            types.insert(l.typeIndex);
            // Type index 102 counts as the automatic detection here, as in the mini content's
            // types file.
            autodetect = autodetect || l.typeIndex == 102;
            // The unit pointer is dereferenced without a null check, so every link's unit id must
            // resolve; the loader refuses unknown units, as the bad-content cases show.
            if (set.unit(l.unitId)->withdrawn)
                ++withdrawnLinks;
        }
        EXPECT_GE(types.size(), 5u) << v.name.toStdString();
        // The conditional picks which counter to increment, so each vehicle adds to exactly one of
        // the two.
        ++(autodetect ? withAuto : withoutAuto);
    }
    EXPECT_GT(withAuto, 0u);
    EXPECT_GT(withoutAuto, 0u);
    EXPECT_GT(withdrawnLinks, 0u);

    ContentImages img;
    ASSERT_TRUE(BuildContentImages(set, true, img, &error)) << error.toStdString();
    CZV_Menu menu;
    ASSERT_EQ(menu.ParseFile(reinterpret_cast<const uint8_t*>(img.menu.constData()), static_cast<int>(img.menu.size()), false), 128);
    for (const auto& u : set.units) {
        // unitRecord maps a unit key to its record index; at() throws for a key with no record, so
        // withdrawn units must get a record too.
        const uint16_t record = img.unitRecord.at(u.key);
        // A withdrawn unit's record type is MENU_ECU with bit 0x8000 set, and MENU_Find_Line does
        // not find it; a current one is plain MENU_ECU and is found.
        EXPECT_EQ(menu.Image[record].Type(), u.withdrawn ? 0x8000u + MENU_ECU : 0u + MENU_ECU) << u.id.toStdString();
        EXPECT_EQ(menu.MENU_Find_Line(MENU_ECU, u.key, 0, nullptr) >= 0, !u.withdrawn) << u.id.toStdString();
    }
}

// Uses the mini content, so the exact link suffixes of vehicle 0x01010000 drive the expected flags
// and fault counts.
TEST(DevsimContent, DetectionRecordsCarryFlagsAndFaults)
{
    QTemporaryDir dir;
    WriteMiniContent(dir.path());
    ContentSet set;
    QString error;
    ASSERT_TRUE(LoadContentSet(dir.path(), set, &error)) << error.toStdString();
    // The escaped quotes in name= come through as literal quote characters.
    EXPECT_EQ(set.hwdesc.name, QStringLiteral("Dev \"X\""));
    // A '#' inside quotes stays part of the text instead of starting a comment.
    EXPECT_EQ(set.modules.at(0).name, QStringLiteral("M # not a comment"));
    for (bool bigEndian : {true, false}) {
        ContentImages img;
        ASSERT_TRUE(BuildContentImages(set, bigEndian, img, &error)) << error.toStdString();
        // One 128-byte record per link of the vehicle: two links give 256 bytes.
        const QByteArray recs = BuildDetectionRecords(set, img, 0x01010000, bigEndian);
        ASSERT_EQ(recs.size(), 2 * 128);
        CZV_Menu detect;
        // The records are parsed with the same byte-order flag as the full menu images.
        detect.ParseFile(reinterpret_cast<const uint8_t*>(recs.constData()), static_cast<int>(recs.size()), !bigEndian);
        ASSERT_EQ(detect.RecordCount, 2);
        EXPECT_EQ(detect.Image[0].TypeDetected(), 1);
        EXPECT_EQ(detect.Image[0].TypeFaults(), 3);
        EXPECT_EQ(detect.Image[1].TypeDetected(), 0);
        // The detection record links to the menu record that the build gave unit E1.
        EXPECT_EQ(detect.Image[0].TypeLink(), img.unitRecord.at(0x01001001));
        // A vehicle key with no vehicle in the set gives an empty result, not an error.
        EXPECT_TRUE(BuildDetectionRecords(set, img, 0x7F000000, bigEndian).isEmpty());
    }
}

TEST(DevsimContent, BadContentIsReportedWithFileAndLine)
{
    // Each case replaces one file of the mini content and names a fragment that the error message
    // must contain, mostly with a file:line prefix.
    struct Case {
        const char* file;
        QByteArray text;
        const char* expected;   // part of the message
    } cases[] = {
        {"menu/units.txt", "unit E1 key=0x01001001 serial=0x0101 \"a\"\nunit E1 key=2 serial=1 \"b\"\n",
         "menu/units.txt:2: unit id used twice"},
        {"menu/vehicles/01_a.txt", "manufacturer key=0x01000000 \"M\"\nvehicle key=0x02010000 kind=1 \"V\"\n",
         "menu/vehicles/01_a.txt:2: a vehicle key's top byte"},
        {"menu/vehicles/01_a.txt",
         "manufacturer key=0x01000000 \"M\"\nvehicle key=0x01010000 kind=1 \"V\"\n  type engine NOPE\n",
         ":3: unknown unit NOPE"},
        {"menu/vehicles/01_a.txt", "  type engine E1\n", ":1: type line before any vehicle"},
        {"menu/types.txt", "type engine index=127\n", "menu/types.txt:1: type index must be 1 to 126"},
        {"menu/order.txt", "order type=engine position=x\n", "position= is not a number"},
        {"device.txt", "info code=ZV date=2024\n", "device.txt:1: date= must read MM/YYYY"},
        {"device.txt", "device \"unterminated\n", "device.txt:1: unterminated quote"},
        {"dict/main.dcz.txt", "1 = a\n1 = b\n", "dict/main.dcz.txt:2: text id used twice"},
        {"menu/modules.txt", "module key=0x10000 \"too big\"\n", "key= is not a number in range"},
    };
    // A fresh temporary folder per case keeps one case's patch from leaking into the next.
    for (const auto& c : cases) {
        QTemporaryDir dir;
        WriteMiniContent(dir.path(), QString::fromLatin1(c.file), c.text);
        ContentSet set;
        QString error;
        // The expected fragment is streamed on failure, so a load that wrongly succeeds names the
        // case.
        EXPECT_FALSE(LoadContentSet(dir.path(), set, &error)) << c.expected;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.expected))) << error.toStdString();
    }

    // Texts too long for their record fields are refused when the images are built.
    QTemporaryDir dir;
    // The 26-character vehicle name loads without error; the length limit of the record field is
    // checked only when the images are built.
    WriteMiniContent(dir.path(), QStringLiteral("menu/vehicles/01_a.txt"),
                     "manufacturer key=0x01000000 \"M\"\nvehicle key=0x01010000 kind=1 \"A vehicle name of 26 chars\"\n");
    ContentSet set;
    QString error;
    ASSERT_TRUE(LoadContentSet(dir.path(), set, &error)) << error.toStdString();
    ContentImages img;
    EXPECT_FALSE(BuildContentImages(set, true, img, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("vehicle name"))) << error.toStdString();
}

// Builds a dictionary image by hand to check its layout, text encoding and attributes.
TEST(DevsimContent, DictionaryImageAndAttributes)
{
    DictionaryContent d;
    d.name = QStringLiteral("main.dcz");
    // One text with a non-ASCII character and one empty text, to check encoding and an empty
    // entry.
    d.texts = {{1, QStringLiteral("Čekejte")}, {0x40, QString()}};
    const QByteArray image = BuildDictionaryImage(d);
    const auto* p = reinterpret_cast<const uint8_t*>(image.constData());
    ASSERT_GE(image.size(), 4 * 12);
    // Two entries after the 12-byte start sit at 12 and 24, so the end entry is at 3 * 12 = 36.
    EXPECT_EQ(GetU32BE(p + 3 * 12), 0xFFFFFFFFu);            // end entry after two texts
    EXPECT_EQ(DictText(image, 1), QStringLiteral("Čekejte"));
    // The first entry's offset field is at 12 + 8 = 20; the byte it points to must be the single
    // Windows-1250 byte of the first character.
    EXPECT_EQ(static_cast<uint8_t>(image[static_cast<qsizetype>(GetU32BE(p + 12 + 8))]), 0xC8);   // cp1250 "Č"
    // An empty text is stored as a present entry and reads back as an empty string, not a
    // sentinel.
    EXPECT_EQ(DictText(image, 0x40), QString());

    // The attributes are 32 bytes, and changing one text must change them, so they depend on the
    // texts.
    const QByteArray attr = BuildDictionaryAttributes(d, image);
    ASSERT_EQ(attr.size(), 32);
    DictionaryContent changed = d;
    changed.texts[1].second = QStringLiteral("x");
    EXPECT_NE(BuildDictionaryAttributes(changed, BuildDictionaryImage(changed)), attr);
}

// Runs of blanks separate words; quotes group blanks and '#', and are dropped from the word; a
// backslash escapes a quote; '#' outside quotes starts a comment; an unterminated quote still
// yields its word but clears ok.
TEST(DevsimContent, SplitLine)
{
    struct Case {
        const char* line;
        QStringList words;
        bool ok;
    } cases[] = {
        {"a b  c", {"a", "b", "c"}, true},
        {"name=\"x y\" \"q # r\" # tail", {"name=x y", "q # r"}, true},
        {"\"esc \\\" q\"", {"esc \" q"}, true},
        {"# only a comment", {}, true},
        {"\"open", {"open"}, false},
    };
    for (const auto& c : cases) {
        // ok starts as the opposite of the expected value, so the check proves that
        // SplitContentLine wrote it.
        bool ok = !c.ok;
        EXPECT_EQ(SplitContentLine(QString::fromUtf8(c.line), &ok), c.words) << c.line;
        EXPECT_EQ(ok, c.ok) << c.line;
    }
}

// The default content as the windows will read it: every script parses, every
// text a script names is in its module's dictionaries in both languages, the
// session's status texts are in the main dictionaries, and the fault counts
// that the menu state update reports are the fault rows the scripts show.
TEST(DevsimContent, ScriptsAndTheirTextsAreComplete)
{
    ContentSet set;
    QString error;
    ASSERT_TRUE(LoadContentSet(DefaultContent(), set, &error)) << error.toStdString();

    for (const char* lang : {"dcz", "den"}) {
        const auto& main = set.dictionaries.at(QStringLiteral("main.") + QLatin1String(lang));
        const QByteArray image = BuildDictionaryImage(main);
        // The session's status texts must be in both main dictionaries.
        for (uint32_t id : {5u, 6u, 17u, 18u, 21u, 22u, 23u, 62u})
            EXPECT_FALSE(DictText(image, id).startsWith(QLatin1Char('<'))) << lang << " main text " << id;
    }

    // Starts with the script of each unit, or the default script for a unit that names none.
    std::set<QString> named;
    for (const auto& u : set.units)
        named.insert(u.script.isEmpty() ? DefaultScriptName() : u.script);
    // Each listed script must serve at least one unit.
    for (const char* s : {"engine_petrol", "engine_diesel", "abs", "airbag", "instrument", "autodetect"})
        EXPECT_TRUE(named.count(QLatin1String(s))) << s << " serves no unit";

    // Every .proc file is added by base name, so scripts no unit uses are parsed and checked too.
    const QStringList files = QDir(DefaultContent() + QStringLiteral("/procedures"))
                                  .entryList({QStringLiteral("*.proc")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        named.insert(QFileInfo(file).completeBaseName());
    // The scripts that serve the content's units: every screen one that its
    // starter shows (the test scripts show the others on purpose).
    std::set<QString> served;
    // Only served scripts get the screen-kind check; the others may show kinds outside these sets.
    for (const auto& u : set.units)
        served.insert(u.script.isEmpty() ? DefaultScriptName() : u.script);
    // The kinds each starter accepts; the classic set is larger and includes two kinds given only
    // as numbers.
    const std::set<uint32_t> currentKinds = {kScreenMessage, kScreenQuestion, kScreenNotice, kScreenContinue,
                                             kScreenParameters, kScreenMenu, kScreenFinal};
    const std::set<uint32_t> classicKinds = {0x01000001, kScreenMessage, kScreenQuestion, kScreenNotice,
                                             kScreenContinue, kScreenValueEntry, kScreenFaults, kScreenFaults2,
                                             kScreenParameters, kScreenActuator, kScreenMenu, 0x0100000C,
                                             kScreenClassicGroups};

    std::set<uint32_t> serials;
    for (const QString& name : named) {
        SCOPED_TRACE(name.toStdString());
        // Each named script must parse from its path under the content folder.
        const auto script = ParseScript(ScriptPath(DefaultContent(), name), &error);
        ASSERT_TRUE(script) << error.toStdString();
        // Module serials must be unique across all parsed scripts.
        EXPECT_TRUE(serials.insert(script->serial).second) << "module serial used twice";
        // The fault count a script reports for the menu state update must equal the fault rows its
        // screens show.
        EXPECT_EQ(script->faults, script->faultRows());
        if (served.count(name))
            for (bool classic : {false, true})
                for (const auto& [number, proc] : script->proceduresFor(classic))
                    for (const ScreenSpec& sc : proc.screens)
                        EXPECT_TRUE((classic ? classicKinds : currentKinds).count(sc.kind))
                            << (classic ? "classic" : "current") << " procedure " << number << " kind " << std::hex
                            << sc.kind;

        // Every text id of the script (as either starter sees it), in the
        // module's dictionaries of both languages.
        std::set<uint32_t> ids;
        // Ids come from used slots and from every item in both starters' procedures.
        for (const SlotSpec& slot : script->slots)
            if (slot.used)
                ids.insert(slot.textId);
        for (bool classic : {false, true})
            for (const auto& [number, proc] : script->proceduresFor(classic))
                for (const ScreenSpec& sc : proc.screens)
                    for (const ItemSpec& it : sc.items) {
                        // A zero id means the item has no such text and is skipped.
                        for (uint32_t id : {it.nameId, it.unitId, it.valueId, it.retextName, it.retextUnit})
                            if (id != 0)
                                ids.insert(id);
                        ids.insert(it.states.begin(), it.states.end());
                        ids.insert(it.steps.begin(), it.steps.end());
                        for (uint32_t id : it.dtcTexts)
                            if (id != 0 && id < 900)   // 900 on: texts the screens script leaves out on purpose
                                ids.insert(id);
                    }
        for (const char* lang : {"dcz", "den"}) {
            std::vector<QByteArray> images;
            for (const QString& d : script->dicts) {
                const auto it = set.dictionaries.find(d + QLatin1Char('.') + QLatin1String(lang));
                // Every dictionary a script names must exist in both languages.
                ASSERT_NE(it, set.dictionaries.end()) << d.toStdString() << "." << lang;
                images.push_back(BuildDictionaryImage(it->second));
            }
            const QByteArray main = BuildDictionaryImage(set.dictionaries.at(QStringLiteral("main.") + QLatin1String(lang)));
            for (uint32_t id : ids) {
                bool found = false;
                // An id with top nibble 8 names a main-dictionary text by its low 28 bits, e.g.
                // 0x80000005 looks up 5 in main; any id may also be found in the script's own
                // dictionaries.
                if ((id & 0xF0000000u) == 0x80000000u)
                    found = !DictText(main, id & 0x0FFFFFFFu).startsWith(QLatin1Char('<'));
                for (const QByteArray& image : images)
                    found = found || !DictText(image, id).startsWith(QLatin1Char('<'));
                EXPECT_TRUE(found) << lang << " text " << id;
            }
        }
    }
}

// The device's texts travel in Windows-1250: every text of the content must
// be one that code page holds (a character it cannot hold goes out as '?').
TEST(DevsimContent, EveryTextFitsTheDevicesCodePage)
{
    // Collects every line of the default content that does not survive a Windows-1250 round trip.
    std::vector<std::string> bad;
    // Walks all subfolders for the listed text extensions.
    QDirIterator files(DefaultContent(), {QStringLiteral("*.txt"), QStringLiteral("*.proc"), QStringLiteral("*.err"),
                                          QStringLiteral("*.csv"), QStringLiteral("*.obd")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        // Files are read as UTF-8 and split on '\n'; a trailing '\r' survives and round-trips.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            // Outside dict and files, text after '#' is a comment and is not checked; in those two
            // folders '#' is content and the whole line counts.
            if (!path.contains(QLatin1String("/dict/")) && !path.contains(QLatin1String("/files/")))
                line = line.section(QLatin1Char('#'), 0, 0);   // comments are the author's, not the device's
            // A character Windows-1250 lacks converts to another, so the decoded line differs from
            // the original.
            if (platform::FromCp1250(platform::ToCp1250(line)) != line)
                bad.push_back(QDir(DefaultContent()).relativeFilePath(path).toStdString() + ":" + std::to_string(i + 1));
        }
    }
    // gtest streams the message only on failure, when bad is not empty, so bad.front() is safe
    // there.
    EXPECT_TRUE(bad.empty()) << bad.size() << " lines, first " << bad.front();
}

// Every file of the device's store goes out byte-valid for its format: the
// text files in Windows-1250 with CR LF line ends, holding what the content
// says; a parameter log with its head as the starters write it (HeadSize a
// multiple of 1024 where the rows begin, the filler's lines up to it, the row
// count the rows it holds) and its rows right after.
TEST(DevsimContent, EveryStoredFileIsValidForItsFormat)
{
    // A full command engine over the default content, as the device would serve files.
    Options options;
    options.contentDir = DefaultContent();
    Engine engine;
    RegisterAllCommands(engine, options);
    DeviceState state;
    Session session;
    session.options = &options;
    session.device = &state;
    // Sends one packet and returns the first reply's data, or empty if there is no reply.
    auto request = [&](uint16_t command, const QByteArray& data) {
        Packet p;
        p.command = command;
        p.data = data;
        const auto r = engine.handle(p, session);
        return r.empty() ? QByteArray() : r[0].data;
    };
    // The content's own copy of a stored file, read as UTF-8, or empty if it cannot be opened.
    auto source = [&](const QString& rel) {
        QFile f(DefaultContent() + QStringLiteral("/files/") + rel);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    int files = 0, logs = 0;
    for (const char* folder : {"DIAG", "ZOZER", "EOBD"}) {
        // The folder name goes NUL-terminated; the reply's text ends at its first NUL.
        const QByteArray list = request(velstra::c_zvpFILE_LIST, QByteArray(folder) + '\0');
        for (const QByteArray& line : list.left(list.indexOf('\0')).split('\n')) {
            // Only lines starting "F " are files; for those, the name runs from the third byte to
            // the first ';'.
            if (!line.startsWith("F "))
                continue;
            const QByteArray name = line.mid(2, line.indexOf(';') - 2);
            const QString rel = QLatin1String(folder) + QLatin1Char('/') + platform::FromCp1250(name);
            SCOPED_TRACE(rel.toStdString());
            const QByteArray path = QByteArray(folder) + '/' + name + '\0';
            const QByteArray open = request(velstra::c_zvpFILE_OPEN, path);
            // The open reply carries the file size as a big-endian 32-bit value at offset 14, so
            // it needs at least 18 bytes.
            ASSERT_GE(open.size(), 18);
            const uint32_t size = GetU32BE(reinterpret_cast<const uint8_t*>(open.constData()) + 14);
            QByteArray bytes = request(velstra::c_zvpFILE_READ, path);
            // READ_NEXT is repeated until the size is reached; an empty reply fails the test
            // instead of looping forever.
            while (bytes.size() < static_cast<qsizetype>(size)) {
                const QByteArray more = request(velstra::c_zvpFILE_READ_NEXT, {});
                ASSERT_FALSE(more.isEmpty());
                bytes += more;
            }
            ASSERT_EQ(bytes.size(), static_cast<qsizetype>(size));
            ++files;
            const QString lower = rel.toLower();
            // A .sdf file is binary and is only checked for its leading "OSC4".
            if (lower.endsWith(QLatin1String(".sdf"))) {
                EXPECT_TRUE(bytes.startsWith("OSC4"));
                continue;
            }
            // A text file: CR LF line ends, and in Windows-1250 what the content holds.
            EXPECT_FALSE(bytes.contains('\0'));
            // Every '\n' must come with a '\r' before it, i.e. all line ends are CR LF.
            EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
            if (!lower.endsWith(QLatin1String(".csv"))) {
                // Other non-log texts must decode to the content's text once CRs are removed on
                // both sides.
                EXPECT_EQ(platform::FromCp1250(bytes).remove(QLatin1Char('\r')), source(rel).remove(QLatin1Char('\r')));
                continue;
            }
            ++logs;
            // The log's head is read as INI text; HeadSize must be a positive multiple of 1024
            // within the file.
            const platform::TIniFile head = platform::TIniFile::FromText(bytes);
            const int headSize = head.ReadInteger(QStringLiteral("GENERAL"), QStringLiteral("HeadSize"), -1);
            ASSERT_GT(headSize, 0);
            EXPECT_EQ(headSize % 1024, 0);
            ASSERT_LT(headSize, bytes.size());
            // textEnd is just past the blank line after [IDENTIFICATION]; a failed search gives -1
            // + 4 = 3, which the next check rejects.
            const qsizetype textEnd = bytes.indexOf("\r\n\r\n", bytes.indexOf("[IDENTIFICATION]")) + 4;
            ASSERT_GT(textEnd, 4);
            // Each byte from textEnd up to HeadSize must equal LogHead::FillerByte for its
            // position and textEnd.
            for (qsizetype p = textEnd; p < headSize; ++p)
                ASSERT_EQ(bytes[p], LogHead::FillerByte(static_cast<int>(p), static_cast<int>(textEnd))) << p;
            // The parts are the header line, the rows, and an empty part after the final '\n': a
            // header plus three rows gives five parts and RowCount 3.
            const QList<QByteArray> rows = bytes.mid(headSize).split('\n');
            ASSERT_GE(rows.size(), 2);
            EXPECT_TRUE(platform::FromCp1250(rows[0]).startsWith(QStringLiteral("Čas;"))) << "the header line at HeadSize";
            const int rowCount = head.ReadInteger(QStringLiteral("GRAPH"), QStringLiteral("RowCount"), -1);
            EXPECT_EQ(rowCount, static_cast<int>(rows.size()) - 2) << "header line, rows, and the end after the last";
            const int columns = head.ReadInteger(QStringLiteral("GRAPH"), QStringLiteral("ColCount"), -1);
            // Every line but the last empty part has ColCount + 1 semicolons.
            for (qsizetype r = 0; r + 1 < rows.size(); ++r)
                EXPECT_EQ(rows[r].count(';'), columns + 1) << "row " << r;
            // The head's texts are Windows-1250, as the content says them.
            EXPECT_TRUE(platform::FromCp1250(bytes.left(headSize)).contains(QStringLiteral("Name=Otáčky motoru")));
        }
    }
    // At least six files across the three folders, and exactly one parameter log.
    EXPECT_GE(files, 6);
    EXPECT_EQ(logs, 1);
}

// A files folder of one's own: a text kept in UTF-8, with the byte-order
// mark or without, goes out in Windows-1250 with CR LF line ends and no
// mark, as the device keeps its files; a file that is no UTF-8 (a protocol
// already in Windows-1250, also behind a mark, a binary file) goes out byte
// for byte.
TEST(DevsimContent, AStoredFileThatIsNoUtf8GoesOutAsItIs)
{
    // Files are written as raw bytes into a temporary DIAG folder that the engine serves in place
    // of the content's files.
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("DIAG"))));
    struct Case {
        const char* name;
        QByteArray stored;
        QByteArray sent;
    };
    // A valid UTF-8 text, with or without a byte-order mark, loses the mark, gets CR LF and its
    // two-byte character becomes one byte. A text whose bytes are not valid UTF-8, even behind a
    // mark, and a binary file go out unchanged.
    const Case cases[] = {
        {"utf8.err", "[INFO]\nName=Kontrola brzd\xC4\x9B\n", "[INFO]\r\nName=Kontrola brzd\xEC\r\n"},
        {"marked.err", "\xEF\xBB\xBF[INFO]\r\nName=Kontrola brzd\xC4\x9B\r\n", "[INFO]\r\nName=Kontrola brzd\xEC\r\n"},
        {"marked-cp1250.err", "\xEF\xBB\xBF[INFO]\r\nName=brzd\xEC\r\n", "\xEF\xBB\xBF[INFO]\r\nName=brzd\xEC\r\n"},
        {"cp1250.err", "[INFO]\r\nName=Kontrola brzd\xEC \x81\r\n", "[INFO]\r\nName=Kontrola brzd\xEC \x81\r\n"},
        {"binary.obd", "\x01\xFF\xFE\x80x", "\x01\xFF\xFE\x80x"},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(testsupport::WriteFileBytes(dir.filePath(QStringLiteral("DIAG/") + c.name), c.stored));
    Options options;
    options.contentDir = DefaultContent();
    // The files-dir setting points the engine at the temporary folder.
    options.settings["files-dir"] = dir.path().toStdString();
    Engine engine;
    RegisterAllCommands(engine, options);
    DeviceState state;
    Session session;
    session.options = &options;
    session.device = &state;
    auto request = [&](uint16_t command, const QByteArray& data) {
        Packet p;
        p.command = command;
        p.data = data;
        const auto r = engine.handle(p, session);
        return r.empty() ? QByteArray() : r[0].data;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = QByteArray("DIAG/") + c.name + '\0';
        const QByteArray open = request(velstra::c_zvpFILE_OPEN, path);
        ASSERT_GE(open.size(), 18);
        // The open reply reports the size of the bytes sent, not of those stored: utf8.err gains
        // two CRs and loses one byte to the character, one byte more in all.
        EXPECT_EQ(GetU32BE(reinterpret_cast<const uint8_t*>(open.constData()) + 14), uint32_t(c.sent.size()));
        // These files are small, so a single READ returns each whole file.
        EXPECT_EQ(request(velstra::c_zvpFILE_READ, path), c.sent);
    }
}

// The build writes a picture for every picture name of the content and a
// description of every vehicle and control-unit picture into the suite's data folder.
TEST(DevsimContent, DataFolderHoldsEveryPicture)
{
    ContentSet set;
    QString error;
    ASSERT_TRUE(LoadContentSet(DefaultContent(), set, &error)) << error.toStdString();
    // The data folder is found relative to the devsim executable, at ../Data/Starter beside its
    // folder.
    const QString data = QFileInfo(testsupport::DevsimPath()).absolutePath() + QStringLiteral("/../Data/Starter/");
    // need records each missing file instead of failing at once, so one run lists them all.
    auto has = [&](const QString& file) { return QFileInfo(data + file).isFile(); };
    std::vector<QString> missing;
    auto need = [&](const QString& file) {
        if (!has(file))
            missing.push_back(file);
    };
    // Nine generic car-type pictures, numbered 0 to 8.
    for (int n = 0; n < 9; ++n)
        need(QStringLiteral("Pictures/L1/_CarTyp%1.jpg").arg(n));
    // A top and a side view for each vehicle kind.
    for (const char* kind : {"Osb", "PickUp", "Dod", "Nakl", "Truck", "Moto", "Naves", "Bus", "Tractor", "Harvester", "Motor"})
        for (const char* view : {"Top", "Side"})
            need(QStringLiteral("Pictures/Data/%1%2.jpg").arg(QLatin1String(kind), QLatin1String(view)));
    // Each maker needs its logo; each vehicle its photo, connector and cable pictures, and its
    // description when one is named.
    for (const auto& m : set.manufacturers) {
        need(QStringLiteral("Pictures/L1/") + m.logo + QStringLiteral(".jpg"));
        for (const auto& v : m.vehicles) {
            need(QStringLiteral("Pictures/L2/") + v.photo + QStringLiteral(".jpg"));
            need(QStringLiteral("Pictures/Connectors/") + v.connector + QStringLiteral(".jpg"));
            need(QStringLiteral("Pictures/Cables/") + v.cable + QStringLiteral(".jpg"));
            need(QStringLiteral("Pictures/Cables_BW/") + v.cable + QStringLiteral(".jpg"));
            if (!v.description.isEmpty())
                need(QStringLiteral("Description/Car/") + v.description + QStringLiteral(".htm"));
        }
    }
    // The starters' default descriptions.
    for (const char* page : {"default.htm", "defaultMK.htm", "defaultBW.htm"})
        need(QStringLiteral("Description/Car/") + QLatin1String(page));
    // A unit with a picture name needs both the picture and its description page; a unit without
    // one needs neither.
    for (const auto& u : set.units)
        if (!u.picture.isEmpty()) {
            need(QStringLiteral("Pictures/ECU/") + u.picture + QStringLiteral(".jpg"));
            need(QStringLiteral("Description/ECU/") + u.picture + QStringLiteral(".htm"));
        }
    // As above, the message and missing.front() are evaluated only when the list is not empty.
    EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing.front().toStdString();
    // A Czech vehicle's description is Windows-1250 text.
    QFile f(data + QStringLiteral("Description/Car/car0b010000.htm"));
    // One vehicle's description must exist and decode from Windows-1250 to text with the expected
    // Czech name.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(platform::FromCp1250(f.readAll()).contains(QStringLiteral("Říčan")));
}
