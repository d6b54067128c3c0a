/*
 * Tests the settings object against an isolated home. Each fixture case points the registry's
 * suite folder at a fresh directory, writes the shared INI file's raw bytes, then has a
 * TDConfiguration load, change and save settings, and checks the bytes or values that come back.
 * Reads go through LoadSettings before any loaded field is checked. Writes go through
 * SaveSettings, WriteIniInteger/WriteIniBool, AddHistory and ClearHistory, and each reports
 * failure through its return value. Further groups cover the history list, the pure window
 * placement rule and its registry round trip, the device menu header, and two child runs of this
 * same test program saving at once.
 */
#include "common/Common_utils.h"
#include "common/byte_order.h"
#include "device/DConfiguration.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <climits>
#include <vector>

using namespace velstra;
using platform::TIniFile;

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// An isolated home whose registry names a suite folder of its own.
class ConfigTest : public ::testing::Test {
protected:
    // Lives as long as the test; the suite folder below it is made again in every SetUp.
    testsupport::IsolatedHome home;
    QString suite;
    void SetUp() override
    {
        // The trailing slash matters: the path checks compare SuiteDir with this string and build
        // file names by plain concatenation.
        suite = home.path() + "/suite/";
        ASSERT_TRUE(QDir().mkpath(suite));
        // Runs before any TDConfiguration is built, since the constructor already holds paths
        // under the registered suite folder without a load (see the paths test).
        SetSuiteDir(suite);
    }
    // The shared settings file into which every case writes raw bytes.
    QString ini() const { return suite + "Belvane.ini"; }
};

TEST_F(ConfigTest, WithoutAFileEverySettingHasItsDefault)
{
    TDConfiguration cfg;
    // With no file present, the load leaves every field at the default checked below.
    cfg.LoadSettings();
    EXPECT_EQ(cfg.language, 1);
    EXPECT_EQ(cfg.ext, "dcz");
    EXPECT_EQ(cfg.ext2, "dcz");
    EXPECT_EQ(cfg.device, 261);
    EXPECT_FALSE(cfg.littleEndian);
    EXPECT_EQ(cfg.connection, "TCPIP");
    EXPECT_EQ(cfg.IP, TDConfiguration::kDefaultIP);
    // ConnectionText is derived from connection and IP; for TCPIP it is "IP " followed by the
    // address.
    EXPECT_EQ(cfg.ConnectionText, QString("IP ") + TDConfiguration::kDefaultIP);
    EXPECT_EQ(cfg.BTaddr, "");
    EXPECT_TRUE(cfg.hideUnknowns);
    EXPECT_TRUE(cfg.showFaults);
    EXPECT_EQ(cfg.ParamFont, 16);
    EXPECT_EQ(cfg.ArchiveFolder, "");
    EXPECT_FALSE(cfg.HasHistory());
    EXPECT_EQ(cfg.PlatformKind, 1);
    EXPECT_EQ(cfg.Color, 0xFF87CEEBu);
    EXPECT_FALSE(cfg.MakerName.isEmpty());
    EXPECT_EQ(cfg.CablesSuffix, "");
    EXPECT_EQ(cfg.GetPathDelimiter(), "/");
    EXPECT_EQ(cfg.MenuHeader.Menu_real_size, 0u);
    EXPECT_FALSE(cfg.TreeBusy);
    // The three helper objects exist after a load even with no file, so later code can dereference
    // them.
    ASSERT_TRUE(cfg.MenuModel && cfg.Dict && cfg.HWDesc);
    EXPECT_FALSE(cfg.GetDetectMenu());
    EXPECT_FALSE(QFile::exists(ini()));   // reading creates no file
}

TEST_F(ConfigTest, PathsLieInTheSuiteFolderAndTheDataTreeBesideTheProgram)
{
    TDConfiguration cfg;
    // SuiteDir and every path derived from it are already set here, with no LoadSettings call.
    EXPECT_EQ(cfg.SuiteDir, suite);
    EXPECT_EQ(cfg.IniFile, suite + "Belvane.ini");
    EXPECT_EQ(cfg.StarterDir, suite + "Starter");
    EXPECT_EQ(cfg.MenuCacheFile, suite + "Starter/Pivella.mnu");
    EXPECT_EQ(cfg.DictCacheDir, suite + "Starter/Dics");
    EXPECT_TRUE(QFileInfo(cfg.DictCacheDir).isDir());   // created with its parents
    // The dictionary's own cache path carries a trailing slash while DictCacheDir does not, so
    // code joining file names must pick the matching one.
    EXPECT_EQ(cfg.Dict->CacheDir, suite + "Starter/Dics/");
    // The expected data tree is built from the program folder in the same way, and cleanPath folds
    // the ".." so the strings compare equal.
    const QString d = QDir::cleanPath(platform::ProgramDir() + "../Data/Starter");
    const std::pair<QString, const char*> folders[] = {
        {cfg.PicturesL1Dir, "/Pictures/L1"},       {cfg.PicturesL2Dir, "/Pictures/L2"},
        {cfg.ConnectorsDir, "/Pictures/Connectors"}, {cfg.DataPicturesDir, "/Pictures/Data"},
        {cfg.CablesDir, "/Pictures/Cables"},       {cfg.ECUPicturesDir, "/Pictures/ECU"},
        {cfg.CarDescriptionDir, "/Description/Car"}, {cfg.ECUDescriptionDir, "/Description/ECU"},
    };
    for (const auto& [path, tail] : folders)
        EXPECT_EQ(path, d + tail);
}

TEST_F(ConfigTest, ConnectionKindIsExactlyUsbOrBtElseTcpip)
{
    struct Case { const char* stored; const char* connection; const char* text; };
    // Matching is exact and case-sensitive: only "USB" and "BT" are kept. Any other text,
    // including lower case and empty, becomes TCPIP, and the text then shows the IP.
    const Case cases[] = {
        {"USB", "USB", "USB"},
        {"BT", "BT", "Bluetoorh 00:11:22:33:44:55"},
        {"usb", "TCPIP", "IP 10.0.0.5"},
        {"Bt", "TCPIP", "IP 10.0.0.5"},
        {"TCPIP", "TCPIP", "IP 10.0.0.5"},
        {"serial", "TCPIP", "IP 10.0.0.5"},
        {"", "TCPIP", "IP 10.0.0.5"},
    };
    for (const Case& c : cases) {
        // Each pass rewrites the whole file, so no earlier case's values carry over. The
        // lower-case "ip" key is still read as the IP.
        EXPECT_TRUE(WriteFileBytes(
            ini(), QByteArray("[Zarvo]\r\nip=10.0.0.5\r\nBTaddr=00:11:22:33:44:55\r\nconnection=") + c.stored + "\r\n"));
        TDConfiguration cfg;
        cfg.LoadSettings();
        EXPECT_EQ(cfg.connection, c.connection) << c.stored;
        EXPECT_EQ(cfg.ConnectionText, c.text) << c.stored;
    }
    // The replaced value is what the next save writes.
    EXPECT_TRUE(WriteFileBytes(ini(), "[Zarvo]\r\nconnection=usb\r\n"));
    // An unrecognised stored kind is normalised at load rather than kept, so saving the loaded
    // object writes TCPIP over "usb".
    TDConfiguration cfg;
    cfg.LoadSettings();
    ASSERT_TRUE(cfg.SaveSettings());
    EXPECT_EQ(TIniFile(ini()).ReadString("Zarvo", "connection"), "TCPIP");
}

// The settings' link beside a link the command line gives for the run: what
// the settings dialog shows, what a save of it writes, what the run uses.
TEST_F(ConfigTest, TheSettingsLinkStaysApartFromTheRunsOwn)
{
    // Each row gives a command-line override, the link the dialog then saves, and the link the run
    // ends up using.
    const struct {
        const char* what;
        TDConfiguration::TLinkOverride run;
        const char* kind;   // what the dialog saves
        const char* ip;
        const char* runConnection, *runIP;   // what the run uses then
    } cases[] = {
        {"no command line", {}, "TCPIP", "10.0.0.9", "TCPIP", "10.0.0.9"},
        {"no command line, USB", {}, "USB", "10.0.0.5", "USB", "10.0.0.5"},
        {"an address", {"TCPIP", "127.0.0.1", ""}, "TCPIP", "10.0.0.9", "TCPIP", "127.0.0.1"},
        {"the run's address saved", {"TCPIP", "127.0.0.1", ""}, "TCPIP", "127.0.0.1", "TCPIP", "127.0.0.1"},
        {"a port", {"TCPIP", "", "10001"}, "BT", "10.0.0.9", "TCPIP", "10.0.0.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(WriteFileBytes(ini(), "[Zarvo]\r\nconnection=USB\r\nIP=10.0.0.5\r\n"));
        TDConfiguration cfg;
        // The override is in place before the load, so the run's link reflects it from the start.
        cfg.LinkOverride = c.run;
        cfg.LoadSettings();
        // HasLinkOverride depends only on the override's connection being non-empty.
        EXPECT_EQ(cfg.HasLinkOverride(), !c.run.connection.isEmpty());
        EXPECT_EQ(cfg.SettingsConnection(), "USB");
        EXPECT_EQ(cfg.SettingsIP(), "10.0.0.5");
        // SetSettingsLink changes what the settings getters return and what SaveSettings writes.
        // With no override the run's link follows it; for example, the USB row leaves the run on
        // USB at 10.0.0.5.
        cfg.SetSettingsLink(QLatin1String(c.kind), QLatin1String(c.ip));
        ASSERT_TRUE(cfg.SaveSettings());
        const TIniFile file(ini());
        EXPECT_EQ(file.ReadString("Zarvo", "connection"), c.kind);
        EXPECT_EQ(file.ReadString("Zarvo", "IP"), c.ip);
        EXPECT_EQ(cfg.SettingsConnection(), c.kind);
        EXPECT_EQ(cfg.SettingsIP(), c.ip);
        EXPECT_EQ(cfg.connection, c.runConnection);
        EXPECT_EQ(cfg.IP, c.runIP);
    }
}

TEST_F(ConfigTest, ReadsWhatOtherProgramsWrote)
{
    // Section and key names match regardless of case ([zarvo], ip), and device=0x107 is parsed as
    // hex, giving 263.
    EXPECT_TRUE(WriteFileBytes(ini(),
        "[zarvo]\r\nip=10.0.0.5\r\ndevice=0x107\r\nlanguage=8\r\next=dde\r\next2=den\r\nlittleEndian=1\r\n"
        "[DataPath]\r\nFolder=/home/dilna/Archive\r\n"
        "[Starter]\r\nhideUnknowns=0\r\nshowFaults=yes\r\n"
        "[Appearance]\r\nParamFont=20\r\n"));
    TDConfiguration cfg;
    cfg.LoadSettings();
    EXPECT_EQ(cfg.IP, "10.0.0.5");
    EXPECT_EQ(cfg.device, 263);
    EXPECT_EQ(cfg.language, 8);
    EXPECT_EQ(cfg.ext, "dde");
    EXPECT_EQ(cfg.ext2, "den");
    EXPECT_TRUE(cfg.littleEndian);
    // The load hands the byte order and the dictionary extension on to the dictionary.
    EXPECT_TRUE(cfg.Dict->LittleEndian);
    EXPECT_EQ(cfg.Dict->LangExt, "dde");
    EXPECT_EQ(cfg.ArchiveFolder, "/home/dilna/Archive");
    EXPECT_FALSE(cfg.hideUnknowns);
    EXPECT_TRUE(cfg.showFaults);   // not a number: the default
    EXPECT_EQ(cfg.ParamFont, 20);

    // A dictionary extension that is a path is not used for file names.
    EXPECT_TRUE(WriteFileBytes(ini(), "[Zarvo]\r\next=../../etc/x\r\next2=a/b\r\n"));
    testsupport::LogCapture log;
    TDConfiguration bad;
    bad.LoadSettings();
    EXPECT_EQ(bad.ext, "dcz");
    EXPECT_EQ(bad.ext2, "dcz");
    EXPECT_TRUE(log.contains("../../etc/x"));
}

TEST_F(ConfigTest, SaveWritesTheTenKeysAndKeepsEverythingElse)
{
    // Sections and lines the object does not own must survive byte for byte, including a byte that
    // is not valid UTF-8 in the company name.
    const QByteArray before =
        "; Belvane settings\r\n"
        "[Firma]\r\n"
        "name1=Autoservis Nov\xE1k\r\n"
        "print_in=gray\r\n"
        "\r\n"
        "[Zarvo]\r\n"
        "ip=10.0.0.5\r\n"
        "useStarter4=0\r\n"
        "\r\n"
        "[DataPath]\r\n"
        "Folder=/data/Archive\r\n"
        "[Appearance]\r\n"
        "ParamFont=18\r\n";
    EXPECT_TRUE(WriteFileBytes(ini(), before));
    TDConfiguration cfg;
    cfg.LoadSettings();
    cfg.language = 2;
    cfg.ext = "den";
    cfg.ext2 = "den";
    cfg.device = 263;
    cfg.littleEndian = true;
    cfg.IP = "10.0.0.9";
    cfg.BTaddr = "AA:BB";
    cfg.connection = "BT";
    cfg.hideUnknowns = false;
    cfg.showFaults = true;
    cfg.ArchiveFolder = "/elsewhere";   // never written here
    cfg.ParamFont = 30;                 // nor this
    // SaveSettings updates existing keys in place under the file's own spelling (ip stays lower
    // case). It appends missing keys to the end of their section, before its blank line, and
    // appends a missing section at the end of the file after a blank line. Booleans are written as
    // 1 and 0.
    ASSERT_TRUE(cfg.SaveSettings());
    EXPECT_EQ(ReadFileBytes(ini()),
              QByteArray("; Belvane settings\r\n"
                         "[Firma]\r\n"
                         "name1=Autoservis Nov\xE1k\r\n"
                         "print_in=gray\r\n"
                         "\r\n"
                         "[Zarvo]\r\n"
                         "ip=10.0.0.9\r\n"
                         "useStarter4=0\r\n"
                         "language=2\r\n"
                         "ext=den\r\n"
                         "ext2=den\r\n"
                         "device=263\r\n"
                         "littleEndian=1\r\n"
                         "BTaddr=AA:BB\r\n"
                         "connection=BT\r\n"
                         "\r\n"
                         "[DataPath]\r\n"
                         "Folder=/data/Archive\r\n"
                         "[Appearance]\r\n"
                         "ParamFont=18\r\n"
                         "\r\n"
                         "[Starter]\r\n"
                         "hideUnknowns=0\r\n"
                         "showFaults=1\r\n"));

    // WriteIniInteger and WriteIniBool store one value each.
    ASSERT_TRUE(cfg.WriteIniInteger("Appearance", "ParamFont", 30));
    // Each of these writes one key directly to the file; the fresh object below sees both, as well
    // as the BT link saved above.
    ASSERT_TRUE(cfg.WriteIniBool("Starter", "showFaults", false));
    TDConfiguration back;
    back.LoadSettings();
    EXPECT_EQ(back.ParamFont, 30);
    EXPECT_FALSE(back.showFaults);
    // A BT connection with address AA:BB gives this text.
    EXPECT_EQ(back.ConnectionText, "Bluetoorh AA:BB");
}

// A key this program changed keeps the file's line when that line says the
// new value already, in another spelling (written meanwhile by another
// program or by hand).
TEST_F(ConfigTest, SaveKeepsALineThatSaysTheNewValueAlready)
{
    // The object loads these values and then changes four of them. The file is then rewritten
    // behind its back, holding the same new values in other spellings.
    EXPECT_TRUE(WriteFileBytes(ini(), "[Zarvo]\r\ndevice=261\r\nlanguage=1\r\nlittleEndian=0\r\n"
                                      "[Starter]\r\nhideUnknowns=1\r\n"));
    TDConfiguration cfg;
    cfg.LoadSettings();
    cfg.device = 262;
    cfg.language = 2;
    cfg.littleEndian = true;
    cfg.hideUnknowns = false;
    // 0x106 is 262, +2 is 2, 0x1 is true and 00 is false, matching each changed field, so the save
    // leaves those lines as they are instead of rewriting them.
    const QByteArray zarvo = "[Zarvo]\r\ndevice=0x106\r\nlanguage=+2\r\nlittleEndian=0x1\r\n";
    const QByteArray starter = "[Starter]\r\nhideUnknowns=00\r\n";
    EXPECT_TRUE(WriteFileBytes(ini(), zarvo + starter));
    ASSERT_TRUE(cfg.SaveSettings());
    const QByteArray after = ReadFileBytes(ini());
    // The [Zarvo] lines stay at the very start, unchanged.
    EXPECT_TRUE(after.startsWith(zarvo)) << after.constData();
    EXPECT_TRUE(after.contains(starter)) << after.constData();
}

TEST_F(ConfigTest, WriteFailuresAreIgnoredAndLeaveTheFileWhole)
{
    const QByteArray before = "[Zarvo]\r\nlanguage=4\r\n";
    EXPECT_TRUE(WriteFileBytes(ini(), before));
    ASSERT_TRUE(QDir().mkpath(platform::IniLockPath(ini())));   // no lock can be taken: writes fail
    TDConfiguration cfg;
    cfg.LoadSettings();
    cfg.language = 2;
    // Every writer reports failure through its return value, and the file keeps exactly its
    // earlier bytes.
    EXPECT_FALSE(cfg.SaveSettings());
    EXPECT_FALSE(cfg.WriteIniInteger("Appearance", "ParamFont", 9));
    cfg.ECU123 = 5;
    EXPECT_FALSE(cfg.AddHistory());
    EXPECT_FALSE(cfg.ClearHistory());
    EXPECT_EQ(ReadFileBytes(ini()), before);
}

// ---- history ----

void SelectEntry(TDConfiguration& cfg, int ecu)
{
    // Every field is derived from the one number, so an entry read back can be rebuilt from its
    // ECU123 alone. For example, ecu 7 gives Type123 0x8007 and Mserial 0xF007, which sets the top
    // bits of both 16-bit fields.
    cfg.Manuf = QString::fromUtf8("Škoda %1").arg(ecu);
    cfg.Manuf123 = ecu * 10;
    cfg.Car = QStringLiteral("Car %1").arg(ecu);
    cfg.Car123 = ecu * 100;
    cfg.Type = QStringLiteral("Type %1").arg(ecu);
    cfg.Type123 = static_cast<uint16_t>(0x8000 + ecu);
    cfg.ECU = QStringLiteral("ECU %1").arg(ecu);
    cfg.ECU123 = ecu;
    cfg.Mserial = static_cast<uint16_t>(0xF000 + ecu);
}

// Writes entries with these ECU123 values as entries 0, 1, ...; 0 leaves a gap.
void SeedHistory(const QString& iniPath, const std::vector<int>& ecus)
{
    // Writes go straight through the INI class, bypassing TDConfiguration's history rules, so any
    // layout can be set up, gaps included.
    TIniFile f(iniPath);
    for (size_t n = 0; n < ecus.size(); ++n) {
        // A zero skips that index entirely, leaving no keys for it.
        if (ecus[n] == 0)
            continue;
        TDConfiguration tmp;   // only for its field layout
        SelectEntry(tmp, ecus[n]);
        const int i = static_cast<int>(n);
        f.WriteString("StarterHistory", TDConfiguration::HistoryKey("Manuf", i), tmp.Manuf);
        f.WriteInteger("StarterHistory", TDConfiguration::HistoryKey("Manuf123", i), tmp.Manuf123);
        f.WriteString("StarterHistory", TDConfiguration::HistoryKey("Car", i), tmp.Car);
        f.WriteInteger("StarterHistory", TDConfiguration::HistoryKey("Car123", i), tmp.Car123);
        f.WriteString("StarterHistory", TDConfiguration::HistoryKey("Type", i), tmp.Type);
        f.WriteInteger("StarterHistory", TDConfiguration::HistoryKey("Type123", i), tmp.Type123);
        f.WriteString("StarterHistory", TDConfiguration::HistoryKey("ECU", i), tmp.ECU);
        f.WriteInteger("StarterHistory", TDConfiguration::HistoryKey("ECU123", i), tmp.ECU123);
        f.WriteInteger("StarterHistory", TDConfiguration::HistoryKey("Mserial", i), tmp.Mserial);
    }
    // The entries reach the file through UpdateFile, whose result is checked.
    ASSERT_TRUE(f.UpdateFile());
}

// The ECU123 of each listed entry as a second configuration reads them back,
// with every field of every entry checked against the entry it came from.
std::vector<int> ReadBackHistory()
{
    // A fresh object loads the list, so the check sees only what is on disk.
    TDConfiguration cfg;
    cfg.LoadSettings();
    std::vector<int> ecus;
    for (int n = 0; n < cfg.History.size(); ++n) {
        // LoadHistoryItem copies entry n's fields into the selection fields, overwriting them.
        cfg.LoadHistoryItem(n);
        TDConfiguration expected;
        SelectEntry(expected, cfg.ECU123);
        // Each listed label is the four texts joined with " - ".
        EXPECT_EQ(cfg.History.at(n), expected.Manuf + " - " + expected.Car + " - " + expected.Type + " - " + expected.ECU);
        EXPECT_EQ(cfg.Manuf, expected.Manuf);
        EXPECT_EQ(cfg.Manuf123, expected.Manuf123);
        EXPECT_EQ(cfg.Car, expected.Car);
        EXPECT_EQ(cfg.Car123, expected.Car123);
        EXPECT_EQ(cfg.Type, expected.Type);
        EXPECT_EQ(cfg.Type123, expected.Type123);
        EXPECT_EQ(cfg.ECU, expected.ECU);
        EXPECT_EQ(cfg.Mserial, expected.Mserial);
        ecus.push_back(cfg.ECU123);
    }
    return ecus;
}

// Pivotra's writes of Belvane.ini (its settings, the history) keep the
// folders and texts other programs stored with letters Windows-1250 lacks
// (a file in UTF-8 with its mark); an address typed with such letters turns
// a Windows-1250 file UTF-8 with its mark, its other lines as the same
// characters; one whose letters fit leaves it Windows-1250.
TEST_F(ConfigTest, WritesKeepEveryLetterOfTheSharedSettings)
{
    struct Case {
        const char* what;
        QByteArray before;
        const char* ip;
        bool utf8;   // after
        const char* folder, *name;
    };
    // The first row is UTF-8 with its byte-order mark. The other two are Windows-1250 bytes and
    // differ only in whether the typed address fits that code page.
    const Case cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF[DataPath]\r\nFolder=/srv/citt\xC3\xA0\r\n[Firma]\r\nname1=Sonda \xCE\xBB\r\n",
         "10.0.0.9", true, "/srv/città", "Sonda λ"},
        {"Windows-1250, an address it lacks", "[DataPath]\r\nFolder=/srv/Plze\xF2\r\n[Firma]\r\nname1=D\xEDlna\r\n",
         "dílna-λ.local", true, "/srv/Plzeň", "Dílna"},
        {"Windows-1250, an address that fits", "[DataPath]\r\nFolder=/srv/Plze\xF2\r\n[Firma]\r\nname1=D\xEDlna\r\n",
         "dílna.local", false, "/srv/Plzeň", "Dílna"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFileBytes(ini(), c.before));
        TDConfiguration cfg;
        cfg.LoadSettings();
        EXPECT_EQ(cfg.ArchiveFolder, QString::fromUtf8(c.folder));
        cfg.IP = QString::fromUtf8(c.ip);
        // SaveSettings and AddHistory both rewrite the file, so the checks below cover both kinds
        // of write.
        ASSERT_TRUE(cfg.SaveSettings());
        SelectEntry(cfg, 7);
        ASSERT_TRUE(cfg.AddHistory());
        const QByteArray after = ReadFileBytes(ini());
        // The mark at the start shows which encoding the file ended up in.
        EXPECT_EQ(after.startsWith("\xEF\xBB\xBF"), c.utf8);
        TDConfiguration back;
        back.LoadSettings();
        EXPECT_EQ(back.IP, QString::fromUtf8(c.ip));
        EXPECT_EQ(back.ArchiveFolder, QString::fromUtf8(c.folder));
        EXPECT_EQ(TIniFile(ini()).ReadString("Firma", "name1"), QString::fromUtf8(c.name));
        EXPECT_TRUE(back.HasHistory());
        // ClearHistory is one more rewrite, and the folder must still read back the same after it.
        ASSERT_TRUE(back.ClearHistory());
        EXPECT_EQ(TIniFile(ini()).ReadString("DataPath", "Folder"), QString::fromUtf8(c.folder));
        // A file that stays Windows-1250 keeps its earlier bytes as a prefix; only new lines
        // follow them.
        if (!c.utf8)
            EXPECT_TRUE(after.startsWith(c.before)) << after.toStdString();
    }
}

TEST_F(ConfigTest, HistoryPutsTheSelectionFirstWithoutDuplicates)
{
    struct Case {
        const char* what;
        std::vector<int> before;   // ECU123 of entries 0.. (0 = missing entry)
        int selected;              // -1: no AddHistory, just read
        std::vector<int> after;
    };
    // The list holds at most ten entries. Adding to a full list drops the last one, and choosing
    // an entry already listed moves it to the top instead of duplicating it. For example, choosing
    // 103 from 100..105 gives 103, 100, 101, 102, 104, 105.
    const Case cases[] = {
        {"empty history", {}, 7, {7}},
        {"full list: the oldest falls off", {100, 101, 102, 103, 104, 105, 106, 107, 108, 109}, 200,
         {200, 100, 101, 102, 103, 104, 105, 106, 107, 108}},
        {"entry 3 chosen again moves to the top", {100, 101, 102, 103, 104, 105}, 103,
         {103, 100, 101, 102, 104, 105}},
        {"entry 0 chosen again stays on top", {100, 101}, 100, {100, 101}},
        {"the last of a full list chosen again", {100, 101, 102, 103, 104, 105, 106, 107, 108, 109}, 109,
         {109, 100, 101, 102, 103, 104, 105, 106, 107, 108}},
        {"a gap ends the list", {100, 101, 0, 103}, -1, {100, 101}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts with no file, so entries from the previous row cannot leak in.
        QFile::remove(ini());
        SeedHistory(ini(), c.before);
        // A row with -1 only reads. With entries 0, 1 and 3 present, reading stops at the missing
        // entry 2, so 103 is never listed.
        if (c.selected >= 0) {
            TDConfiguration cfg;
            cfg.LoadSettings();
            SelectEntry(cfg, c.selected);
            ASSERT_TRUE(cfg.AddHistory());
            // AddHistory updates the in-memory list as well as the file.
            EXPECT_EQ(cfg.History.size(), static_cast<qsizetype>(c.after.size()));
        }
        EXPECT_EQ(ReadBackHistory(), c.after);
    }
}

TEST_F(ConfigTest, ClearHistoryRemovesTheEntriesOnly)
{
    SeedHistory(ini(), {100, 101, 102});
    TIniFile f(ini());
    // A key in the history section that is not an entry, and a setting in another section, are
    // added to check that clearing touches neither.
    f.WriteString("StarterHistory", "Note", "kept");
    f.WriteInteger("Zarvo", "language", 2);
    ASSERT_TRUE(f.UpdateFile());
    TDConfiguration cfg;
    cfg.LoadSettings();
    ASSERT_TRUE(cfg.HasHistory());
    ASSERT_TRUE(cfg.ClearHistory());
    EXPECT_FALSE(cfg.HasHistory());
    const TIniFile back(ini());
    // Only the numbered entry keys are removed, so Note remains the section's sole key.
    EXPECT_EQ(back.ReadSection("StarterHistory"), QStringList{"Note"});
    EXPECT_EQ(back.ReadInteger("Zarvo", "language", 0), 2);
    EXPECT_TRUE(ReadBackHistory().empty());
}

TEST_F(ConfigTest, HistoryItemWithMissingKeysReadsEmptyAndZero)
{
    // Entry 0 has only two keys, yet it is still listed, and its label joins four empty texts.
    EXPECT_TRUE(WriteFileBytes(ini(), "[StarterHistory]\r\nECU123_0=5\r\nType123_0=0x1FFFF\r\n"));
    TDConfiguration cfg;
    cfg.LoadSettings();
    ASSERT_EQ(cfg.History, QStringList{" -  -  - "});
    // The selection is filled first, so the load must overwrite every field, clearing those that
    // have no key.
    SelectEntry(cfg, 9);
    cfg.LoadHistoryItem(0);
    EXPECT_EQ(cfg.Manuf, "");
    EXPECT_EQ(cfg.Car123, 0);
    EXPECT_EQ(cfg.ECU123, 5);
    EXPECT_EQ(cfg.Type123, 0xFFFF);   // kept as 16 bits
    EXPECT_EQ(cfg.Mserial, 0);
}

// ---- window placement ----

TEST(WindowPlacementRule, KeepsTheWindowOnTheScreen)
{
    // PlaceWindow is static and pure: it takes the stored placement, the current size and the
    // screen rectangle, and returns a rectangle inside that screen.
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* what;
        // StoredPlacement lists Width, Height, Top, Left, while WindowPlacement lists Left, Top,
        // Width, Height; for example, stored {800, 600, 100, 50} becomes Left 50, Top 100.
        StoredPlacement stored;
        QSize current;
        QRect screen;
        WindowPlacement expected;
    };
    // Traces: 1000x700 centred on 1920x1080 gives Left (1920-1000)/2 = 460 and Top (1080-700)/2 =
    // 190. Width 3000 at Left 100 shrinks to 1920-100 = 1820. Left 5000 with width 800 moves back
    // to 1920-800 = 1120. A zero or negative stored size falls back to the current size. On the
    // screen starting at x 1920, a Left of 10 becomes 1920.
    const Case cases[] = {
        {"stored fits", {800, 600, 100, 50}, {640, 480}, screen, {50, 100, 800, 600}},
        {"larger than the screen: shrunk from its place", {3000, 2000, 50, 100}, {640, 480}, screen,
         {100, 50, 1820, 1030}},
        {"negative place: moved to 0", {800, 600, -20, -30}, {640, 480}, screen, {0, 0, 800, 600}},
        {"nothing stored: centred at the current size", {}, {1000, 700}, screen, {460, 190, 1000, 700}},
        {"nothing stored, current larger than the screen", {}, {2500, 1500}, screen, {0, 0, 1920, 1080}},
        {"overhanging the right edge: shrunk", {800, 600, 100, 1500}, {640, 480}, screen, {1500, 100, 420, 600}},
        {"left edge beyond the screen: moved back, not shrunk below 0", {800, 600, 100, 5000}, {640, 480}, screen,
         {1120, 100, 800, 600}},
        {"top edge beyond the screen", {800, 600, 4000, 10}, {640, 480}, screen, {10, 480, 800, 600}},
        {"no size below 1", {0, -5, 10, 10}, {640, 480}, screen, {10, 10, 640, 480}},
        {"extreme values do not overflow", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {640, 480}, screen,
         {0, 0, 1920, 1080}},
        {"extreme negative values", {INT_MIN, INT_MIN, INT_MIN, INT_MIN}, {640, 480}, screen, {0, 0, 640, 480}},
        {"second screen: centred on it", {}, {1000, 700}, QRect(1920, 0, 1280, 1024), {2060, 162, 1000, 700}},
        {"second screen: moved onto it", {800, 600, 10, 10}, {640, 480}, QRect(1920, 0, 1280, 1024),
         {1920, 10, 800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowPlacement p = TDConfiguration::PlaceWindow(c.stored, c.current, c.screen);
        EXPECT_EQ(p.Left, c.expected.Left);
        EXPECT_EQ(p.Top, c.expected.Top);
        EXPECT_EQ(p.Width, c.expected.Width);
        EXPECT_EQ(p.Height, c.expected.Height);
        // Whatever the input, INT_MAX and INT_MIN included, the result must fit inside the screen,
        // so the rule's arithmetic must not overflow.
        EXPECT_TRUE(c.screen.contains(p.ToRect()));
    }
}

TEST_F(ConfigTest, WindowPlacementRoundTripsThroughTheRegistry)
{
    TDConfiguration cfg;
    const QRect screen(0, 0, 1920, 1080);
    // The values are stored as text under a key named after the window.
    ASSERT_TRUE(cfg.SaveWindowPlacement("Pivotra", {10, 20, 800, 600}));
    const platform::TRegistry reg;
    EXPECT_EQ(reg.ReadString("Software\\Morvek\\Pivotra", "Width"), "800");
    EXPECT_EQ(reg.ReadString("Software\\Morvek\\Pivotra", "Height"), "600");
    EXPECT_EQ(reg.ReadString("Software\\Morvek\\Pivotra", "Top"), "20");
    EXPECT_EQ(reg.ReadString("Software\\Morvek\\Pivotra", "Left"), "10");
    // When a full placement is stored, the current rectangle is ignored.
    EXPECT_EQ(cfg.LoadWindowPlacement("Pivotra", {0, 0, 300, 200}, screen), (WindowPlacement{10, 20, 800, 600}));
    // The session window's key is separate; nothing stored: centred.
    EXPECT_EQ(cfg.LoadWindowPlacement("PivotraInit", {5, 5, 1000, 700}, screen), (WindowPlacement{460, 190, 1000, 700}));
    // A value that is not a number takes its default; a stored size larger
    // than the screen is clamped.
    ASSERT_TRUE(reg.WriteString("Software\\Morvek\\PivotraInit", "Width", "wide"));
    ASSERT_TRUE(reg.WriteInteger("Software\\Morvek\\PivotraInit", "Height", 5000));
    // Width takes the default from the current size, 1000, so Left is centred at 460. Height 5000
    // clamps to the screen's 1080, leaving Top at 0.
    EXPECT_EQ(cfg.LoadWindowPlacement("PivotraInit", {5, 5, 1000, 700}, screen), (WindowPlacement{460, 0, 1000, 1080}));
    // The suite folder value beside them is untouched.
    EXPECT_EQ(reg.ReadString("Software\\Morvek", "VelstraDir"), suite);
}

// ---- device state ----

TEST_F(ConfigTest, MenuHeaderKeepsNumbersInHostOrderAndDropsTheSelection)
{
    // 148 bytes is the shortest block SetMenuHeader accepts. The letter pattern fills the text and
    // key areas, so their clearing can be seen.
    uint8_t block[148];
    for (size_t i = 0; i < sizeof(block); ++i)
        block[i] = static_cast<uint8_t>('A' + i % 26);
    // Writes each number in the byte order of the device under test, so the header must read the
    // same values back in both cases.
    auto fill = [&](bool le) {
        PutU32(block + 40, 0x01020304, !le);
        PutU32(block + 84, 0x05060708, !le);
        PutU32(block + 128, 0x090A0B0C, !le);
        PutU16(block + 132, 0x0D0E, !le);
        PutU16(block + 134, 0x1234, !le);
        PutU16(block + 136, 0x5678, !le);
        PutU16(block + 138, 0x9ABC, !le);
        PutU32(block + 140, 0x00A00000, !le);
        PutU32(block + 144, 0xDEADBEEF, !le);
    };
    for (const bool le : {false, true}) {
        SCOPED_TRACE(le ? "little-endian device" : "big-endian device");
        TDConfiguration cfg;
        // SetLittleEndian also passes the order on to the dictionary.
        cfg.SetLittleEndian(le);
        EXPECT_EQ(cfg.Dict->LittleEndian, le);
        fill(le);
        // Whatever the block holds, the text and key fields come back empty and zero. Only the
        // numbers are kept, converted to host order.
        ASSERT_TRUE(cfg.SetMenuHeader(block, sizeof(block)));
        const menu_header_t& h = cfg.MenuHeader;
        EXPECT_TRUE(h.ManufText.isEmpty());
        EXPECT_TRUE(h.CarText.isEmpty());
        EXPECT_TRUE(h.EcuText.isEmpty());
        EXPECT_EQ(h.ManufKey, 0u);
        EXPECT_EQ(h.CarKey, 0u);
        EXPECT_EQ(h.EcuKey, 0u);
        EXPECT_EQ(h.TypeIndex, 0u);
        EXPECT_EQ(h.ModuleSerial, 0x1234);
        EXPECT_EQ(h.Value136, 0x5678);
        EXPECT_EQ(h.Value138, 0x9ABC);
        EXPECT_EQ(h.Menu_real_size, 0x00A00000u);
        EXPECT_EQ(h.Menu_stamp, 0xDEADBEEFu);
        // A short reply is refused and the header kept.
        EXPECT_FALSE(cfg.SetMenuHeader(block, 147));
        EXPECT_FALSE(cfg.SetMenuHeader(nullptr, 148));
        // The refused calls leave the earlier header in place.
        EXPECT_EQ(cfg.MenuHeader.Menu_stamp, 0xDEADBEEFu);
    }
}

// ---- two programs writing Belvane.ini at the same moment ----

constexpr int kChildSaves = 200;

// Run only as a child of TwoProcessesSavingNeverLoseKeys.
TEST(ConfigChild, Saver)
{
    // Only the parent test sets this variable; when run alone, the case skips.
    const QString tag = qEnvironmentVariable("VELSTRA_CFG_CHILD_TAG");
    if (tag.isEmpty())
        GTEST_SKIP() << "helper of the two-process test";
    TDConfiguration cfg;
    cfg.LoadSettings();
    for (int i = 0; i < kChildSaves; ++i) {
        // Each process writes its own section of 200 keys, and every twentieth write also saves
        // the settings, mixing full saves with single-key writes.
        ASSERT_TRUE(cfg.WriteIniInteger(tag, QStringLiteral("k%1").arg(i), i));
        if (i % 20 == 0) {
            cfg.ParamFont = i;
            ASSERT_TRUE(cfg.SaveSettings());
        }
    }
}

TEST_F(ConfigTest, TwoProcessesSavingNeverLoseKeys)
{
    // The file starts with one section that neither child owns, and it must survive every
    // interleaved rewrite.
    EXPECT_TRUE(WriteFileBytes(ini(), "[Firma]\r\nname1=Garage\r\n"));
    std::vector<std::unique_ptr<QProcess>> children;
    for (const char* tag : {"ChildA", "ChildB"}) {
        auto p = std::make_unique<QProcess>();
        // The child inherits this process's environment, including the isolated home, so both
        // children write the same file.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();   // the isolated home
        env.insert("VELSTRA_CFG_CHILD_TAG", tag);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same test program with a filter that selects only the child case.
        p->start(platform::ProgramFilePath(), {"--gtest_filter=ConfigChild.Saver"});
        ASSERT_TRUE(p->waitForStarted(10000));
        children.push_back(std::move(p));
    }
    // While either child runs, this process keeps loading and reading the file; a partly written
    // file would lose the Firma line and fail the check.
    while (children[0]->state() != QProcess::NotRunning || children[1]->state() != QProcess::NotRunning) {
        TDConfiguration reader;   // every read sees a whole file
        reader.LoadSettings();
        ASSERT_EQ(TIniFile(ini()).ReadString("Firma", "name1"), "Garage");
        // Short waits keep the loop polling both children.
        children[0]->waitForFinished(5);
        children[1]->waitForFinished(5);
    }
    for (auto& p : children) {
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        // If a child fails, its merged output is printed.
        EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
    }
    const TIniFile f(ini());
    // Every key from both children must be present; one save overwriting the other's update would
    // show up as a missing key.
    for (const char* tag : {"ChildA", "ChildB"})
        for (int i = 0; i < kChildSaves; ++i)
            ASSERT_EQ(f.ReadInteger(tag, QStringLiteral("k%1").arg(i), -1), i) << tag << " " << i;
    // The children's saves wrote the default connection, since the file held no value for it.
    EXPECT_EQ(f.ReadString("Zarvo", "connection"), "TCPIP");
    EXPECT_EQ(f.ReadSections().size(), 5);   // Firma, Zarvo, Starter, ChildA, ChildB: none doubled
}

} // namespace
