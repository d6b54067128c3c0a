/*
 * Checks how TSharedSettings reads and writes the shared Belvane.ini for each SettingsReader, and
 * how SuiteRegistry values are stored. Each fixture test works in an isolated home: it writes raw
 * bytes into the ini, builds readers with For, and compares what each one reads or the exact bytes
 * a write leaves. Defaults, duplicate and malformed lines, folder resolution against the program
 * folder, Windows-1250 text, and the rule that unchanged values keep their original spelling are
 * each tested across every reader. The registry tests write through SuiteRegistry and then inspect
 * the file behind TRegistry.
 */
#include "common/SharedSettings.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <set>

using namespace velstra;
namespace B = velstra::BelvaneIni;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// The order must match the enum's numbering, because ReaderName and the expected-value tables
// index by the enum's int value.
const SettingsReader kAll[] = {SettingsReader::Pivotra, SettingsReader::Pivella, SettingsReader::Belvane,
                               SettingsReader::Tomvera, SettingsReader::Zozer};

const char* ReaderName(SettingsReader r)
{
    // Indexed by the enum's int value, in the same order as kAll.
    static const char* const n[] = {"Pivotra", "Pivella", "Belvane", "Tomvera", "Zozer"};
    return n[static_cast<int>(r)];
}

class SharedSettingsTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QString suite, program;
    void SetUp() override
    {
        suite = home.path() + "/suite/";
        // The program folder sits one level below the suite, so a relative default such as
        // "../Data/Archive" resolves to suite/Data/Archive/.
        program = home.path() + "/suite/Archive/";
        ASSERT_TRUE(QDir().mkpath(program));
    }
    QString ini() const { return suite + "Belvane.ini"; }
    // Each call builds a new TSharedSettings over the same suite and program folders.
    TSharedSettings For(SettingsReader r) const { return TSharedSettings(r, suite, program); }
    void WriteIni(const QByteArray& bytes) { ASSERT_TRUE(WriteFileBytes(ini(), bytes)); }
};

TEST_F(SharedSettingsTest, FileContentsReadPerProgram)
{
    struct Case {
        const char* file;   // nullptr: no file at all
        const SharedSettingKey* key;
        const char* expected[kSettingsReaderCount];   // Pivotra, Pivella, Belvane, Tomvera, Zozer
    };
    // Worked cases: "device=0x107" reads 263 (0x100 + 7); "abc" and an empty value fall back to
    // the default 261; "useStarter4=0x10" is nonzero, so true; in "[ZARVO]" the lower-case ip line
    // comes first and wins, showing that section and key names match regardless of case.
    const Case cases[] = {
        // no file: defaults
        {nullptr, &B::UseStarter4, {"1", "1", "1", "1", "1"}},
        {nullptr, &B::Language, {"1", "1", "1", "1", "1"}},
        {nullptr, &B::Connection, {"TCPIP", "TCPIP", "TCPIP", "TCPIP", "TCPIP"}},
        {nullptr, &B::Device, {"261", "261", "261", "261", "261"}},
        {nullptr, &B::Ext, {"dcz", "dcz", "dcz", "dcz", "dcz"}},
        {nullptr, &B::LittleEndian, {"0", "0", "0", "0", "0"}},
        {nullptr, &B::DekraPort, {"3746", "3746", "3746", "3746", "3746"}},
        {nullptr, &B::PrintIn, {"gray", "gray", "gray", "gray", "gray"}},
        {nullptr, &B::Workshop, {"BUILTIN:VIVID", "BUILTIN:VIVID", "BUILTIN:VIVID", "BUILTIN:VIVID", "BUILTIN:VIVID"}},
        {nullptr, &B::ParamFont, {"16", "16", "16", "16", "16"}},
        {nullptr, &B::Ip, {B::kDefaultIpStarters, B::kDefaultIpStarters, B::kDefaultIpBelvane, B::kDefaultIpOthers,
                           B::kDefaultIpOthers}},
        {nullptr, &B::IpForUpdater, {B::kDefaultIpOthers, B::kDefaultIpOthers, B::kDefaultIpOthers,
                                     B::kDefaultIpOthers, B::kDefaultIpOthers}},
        // hand-written values
        {"[Zarvo]\r\nIP=10.0.0.5\r\n", &B::Ip, {"10.0.0.5", "10.0.0.5", "10.0.0.5", "10.0.0.5", "10.0.0.5"}},
        {"[Zarvo]\r\nIP=10.0.0.5\r\n", &B::IpForUpdater, {"10.0.0.5", "10.0.0.5", "10.0.0.5", "10.0.0.5", "10.0.0.5"}},
        {"[ZARVO]\r\nip=10.0.0.7\r\nIP=10.0.0.8\r\n", &B::Ip, {"10.0.0.7", "10.0.0.7", "10.0.0.7", "10.0.0.7", "10.0.0.7"}},
        {"[Zarvo]\r\ndevice=0x107\r\n", &B::Device, {"263", "263", "263", "263", "263"}},
        {"[Zarvo]\r\ndevice=-3\r\n", &B::Device, {"-3", "-3", "-3", "-3", "-3"}},
        {"[Zarvo]\r\ndevice=abc\r\n", &B::Device, {"261", "261", "261", "261", "261"}},
        {"[Zarvo]\r\ndevice=\r\n", &B::Device, {"261", "261", "261", "261", "261"}},
        {"[Zarvo]\r\nuseStarter4=yes\r\n", &B::UseStarter4, {"1", "1", "1", "1", "1"}},
        {"[Zarvo]\r\nuseStarter4=0\r\n", &B::UseStarter4, {"0", "0", "0", "0", "0"}},
        {"[Zarvo]\r\nuseStarter4=0x10\r\n", &B::UseStarter4, {"1", "1", "1", "1", "1"}},
        {"[Zarvo]\r\nlanguage=64\r\n", &B::Language, {"64", "64", "64", "64", "64"}},
        // duplicates: the first section and the first key win
        {"[Zarvo]\r\nlanguage=2\r\nlanguage=4\r\n[zarvo]\r\nlanguage=8\r\n", &B::Language, {"2", "2", "2", "2", "2"}},
        // a key before any section belongs to no section
        {"language=8\r\n[Zarvo]\r\n", &B::Language, {"1", "1", "1", "1", "1"}},
        // LF line ends and blanks around names and values
        {"[ Zarvo ]\n  connection =  USB  \n", &B::Connection, {"USB", "USB", "USB", "USB", "USB"}},
    };
    for (const Case& c : cases) {
        // The file is removed before each case so the previous case's file cannot leak into a case
        // that expects no file at all.
        QFile::remove(ini());
        if (c.file)
            WriteIni(c.file);
        for (SettingsReader r : kAll) {
            const TSharedSettings s = For(r);
            QString got;
            // Each typed read is turned into text so one expected table serves every type:
            // integers as decimal, booleans as "1" or "0".
            switch (c.key->type) {
            case SettingType::Integer: got = QString::number(s.ReadInteger(*c.key)); break;
            case SettingType::Boolean: got = s.ReadBool(*c.key) ? "1" : "0"; break;
            default: got = s.ReadText(*c.key); break;
            }
            EXPECT_EQ(got, c.expected[static_cast<int>(r)])
                << (c.file ? c.file : "(no file)") << " key " << c.key->name << " read by " << ReaderName(r);
        }
    }
}

TEST_F(SharedSettingsTest, FolderDefaultsPerReaderAndStoredFolders)
{
    const QString docs = platform::WithTrailingSlash(platform::DocumentsDir());
    const QString suiteRoot = QDir::cleanPath(suite);
    struct Case {
        const SharedSettingKey* key;
        SettingsReader reader;
        QString text;     // ReadText
        QString folder;   // ReadFolder
    };
    // Pivotra has no archive default, so both its text and its folder are empty; Pivella and
    // Tomvera default to paths relative to the program folder; Belvane defaults under the
    // documents folder.
    const Case cases[] = {
        {&B::ArchiveFolder, SettingsReader::Pivotra, "", ""},
        {&B::ArchiveFolder, SettingsReader::Pivella, "../Data/Archive", suiteRoot + "/Data/Archive/"},
        {&B::ArchiveFolder, SettingsReader::Tomvera, "../Data/Archive", suiteRoot + "/Data/Archive/"},
        {&B::ArchiveFolder, SettingsReader::Belvane, docs + "Velstra/Archive", docs + "Velstra/Archive/"},
        {&B::ZozerFolder, SettingsReader::Zozer, "../Data/Zozer/UserCharts", suiteRoot + "/Data/Zozer/UserCharts/"},
        {&B::ZozerFolder, SettingsReader::Tomvera, "../Data/Zozer/UserCharts", suiteRoot + "/Data/Zozer/UserCharts/"},
        {&B::ZozerFolder, SettingsReader::Belvane, docs + "Velstra/Zozer/UserCharts", docs + "Velstra/Zozer/UserCharts/"},
        {&B::UsersFolder, SettingsReader::Tomvera, "../Data/Users", suiteRoot + "/Data/Users/"},
        {&B::UsersFolder, SettingsReader::Belvane, docs + "Velstra/Users", docs + "Velstra/Users/"},
    };
    for (const Case& c : cases) {
        const TSharedSettings s = For(c.reader);
        EXPECT_EQ(s.ReadText(*c.key), c.text) << c.key->name << " " << ReaderName(c.reader);
        EXPECT_EQ(s.ReadFolder(*c.key), c.folder) << c.key->name << " " << ReaderName(c.reader);
    }

    // Written without the trailing "/", read with one; "\" is a separator.
    TSharedSettings belvane = For(SettingsReader::Belvane);
    // Trailing separators are stripped on write, so the file holds "/srv/records".
    ASSERT_TRUE(belvane.WriteFolder(B::ArchiveFolder, "/srv/records/"));
    // Backslashes are stored as "/" and the trailing one is dropped, giving "../Data/Customers".
    ASSERT_TRUE(belvane.WriteFolder(B::UsersFolder, "..\\Data\\Customers\\"));
    // The root alone keeps its "/", since stripping it would leave nothing.
    ASSERT_TRUE(belvane.WriteFolder(B::ZozerFolder, "/"));
    const QByteArray bytes = ReadFileBytes(ini());
    EXPECT_TRUE(bytes.contains("Folder=/srv/records\r\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("Users=../Data/Customers\r\n")) << bytes.constData();
    EXPECT_TRUE(bytes.contains("Zozer=/\r\n")) << bytes.constData();
    const TSharedSettings tomvera = For(SettingsReader::Tomvera);
    EXPECT_EQ(tomvera.ReadFolder(B::ArchiveFolder), "/srv/records/");
    // The stored relative path is resolved against the program folder:
    // suite/Archive/../Data/Customers becomes suite/Data/Customers/.
    EXPECT_EQ(tomvera.ReadFolder(B::UsersFolder), suiteRoot + "/Data/Customers/");
    EXPECT_EQ(tomvera.ReadFolder(B::ZozerFolder), "/");
    // The file holds "C:\Records\\": backslashes become separators and repeated trailing ones
    // collapse; the result is not absolute here, so it is joined to the program folder, giving
    // program + "C:/Records/".
    WriteIni("[DataPath]\r\nFolder=C:\\Records\\\\\r\n");
    EXPECT_EQ(For(SettingsReader::Pivella).ReadFolder(B::ArchiveFolder), program + "C:/Records/");
}

TEST_F(SharedSettingsTest, DataFoldersAreMadeWhenFirstNeeded)
{
    // A fresh suite: the readers' default folders do not exist yet.
    const QString suiteRoot = QDir::cleanPath(program + "..");
    for (SettingsReader r : {SettingsReader::Pivella, SettingsReader::Tomvera}) {
        SCOPED_TRACE(ReaderName(r));
        // Data is removed before each reader so that reader's DataFolder call has to create the
        // folder itself.
        QDir(suiteRoot + "/Data").removeRecursively();
        const TSharedSettings s = For(r);
        EXPECT_EQ(s.DataFolder(B::ArchiveFolder), suiteRoot + "/Data/Archive/");
        EXPECT_TRUE(QFileInfo(suiteRoot + "/Data/Archive").isDir());
    }
    const TSharedSettings tomvera = For(SettingsReader::Tomvera);
    EXPECT_EQ(tomvera.DataFolder(B::ZozerFolder), suiteRoot + "/Data/Zozer/UserCharts/");
    EXPECT_EQ(tomvera.DataFolder(B::UsersFolder), suiteRoot + "/Data/Users/");
    EXPECT_TRUE(QFileInfo(suiteRoot + "/Data/Zozer/UserCharts").isDir());
    EXPECT_TRUE(QFileInfo(suiteRoot + "/Data/Users").isDir());
    // A folder that exists is used as it is; none gives none.
    EXPECT_EQ(PrepareDataFolder(home.path()), home.path() + "/");
    EXPECT_EQ(PrepareDataFolder(QString()), QString());
    // With no default and no stored value there is nothing to make, so the result is empty.
    EXPECT_TRUE(For(SettingsReader::Pivotra).DataFolder(B::ArchiveFolder).isEmpty());

    // A folder that cannot be made (a file stands in its way): the nearest
    // folder that exists, so a dialog still opens beside it.
    ASSERT_TRUE(WriteFileBytes(home.path() + "/blocked", "x"));
    // The path cannot be created, so PrepareDataFolder walks up to the nearest existing folder,
    // here the home folder.
    EXPECT_EQ(PrepareDataFolder(home.path() + "/blocked/Archive"), home.path() + "/");
}

TEST_F(SharedSettingsTest, LanguageWritersStoreTheDictionaryExtensions)
{
    struct Case { int given; int language; const char* ext; const char* ext2; };
    // Valid languages are single bits from 1 to 128; any other value (200, 0, 3, -1) is stored as
    // 1. Ext2 is "dcz" only for language 1 and "den" for every other language.
    const Case cases[] = {
        {1, 1, "dcz", "dcz"},   {2, 2, "den", "den"},   {4, 4, "dit", "den"},   {8, 8, "dde", "den"},
        {16, 16, "dpl", "den"}, {32, 32, "dhu", "den"}, {64, 64, "dfr", "den"}, {128, 128, "des", "den"},
        {200, 1, "dcz", "dcz"}, {0, 1, "dcz", "dcz"},   {3, 1, "dcz", "dcz"},   {-1, 1, "dcz", "dcz"},
    };
    for (SettingsReader writer : {SettingsReader::Belvane, SettingsReader::Pivotra, SettingsReader::Pivella}) {
        for (const Case& c : cases) {
            TSharedSettings w = For(writer);
            // Every writer must store the language so that all five readers read back the same
            // value.
            ASSERT_TRUE(w.WriteLanguage(c.given));
            for (SettingsReader r : kAll) {
                const TSharedSettings s = For(r);
                EXPECT_EQ(s.ReadInteger(B::Language), c.language) << c.given << " read by " << ReaderName(r);
            }
            const TSharedSettings s = For(writer);
            EXPECT_EQ(s.ReadText(B::Ext), c.ext) << c.given;
            EXPECT_EQ(s.ReadText(B::Ext2), c.ext2) << c.given;
        }
    }
}

// Only Tomvera and Zozer are tested as non-writers.
TEST_F(SharedSettingsTest, OnlyTheWritersChangeTheFile)
{
    WriteIni("[Zarvo]\r\nlanguage=2\r\n");
    for (SettingsReader r : {SettingsReader::Tomvera, SettingsReader::Zozer}) {
        TSharedSettings s = For(r);
        // CanWrite is false for these readers, and every write method then returns false without
        // touching the file.
        EXPECT_FALSE(s.CanWrite());
        EXPECT_FALSE(s.WriteInteger(B::Language, 8));
        EXPECT_FALSE(s.WriteLanguage(8));
        EXPECT_FALSE(s.WriteGraphColor(1, 5));
    }
    // The bytes are compared exactly, so even a rewrite with identical content would still be
    // caught here only if it changed the bytes.
    EXPECT_EQ(ReadFileBytes(ini()), QByteArray("[Zarvo]\r\nlanguage=2\r\n"));
}

TEST_F(SharedSettingsTest, WritesKeepWhatTheMapDoesNotKnow)
{
    // A hand-edited file: a comment and a key before any section, an unknown
    // section, unknown keys, a duplicate key and both spellings of ip.
    const QByteArray original =
        "; written by hand\r\n"
        "orphan=1\r\n"
        "[Zarvo]\r\n"
        "IP=10.0.0.5\r\n"
        "ip=10.9.9.9\r\n"
        "language=4\r\n"
        "language=8\r\n"
        "custom=keep me\r\n"
        "[Workshop tools]\r\n"
        "lift=2\r\n";
    WriteIni(original);
    TSharedSettings belvane = For(SettingsReader::Belvane);
    ASSERT_TRUE(belvane.WriteText(B::Ip, "10.0.0.6"));
    ASSERT_TRUE(belvane.WriteLanguage(2));
    ASSERT_TRUE(belvane.WriteBool(B::UseStarter4, false));
    // PaperLeft lives in a section the file lacks, so the write appends a new [Firma] section
    // holding the key.
    ASSERT_TRUE(belvane.WriteInteger(B::PaperLeft, 12));

    const QByteArray after = ReadFileBytes(ini());
    for (const char* kept : {"; written by hand\r\n", "orphan=1\r\n", "custom=keep me\r\n",
                             "[Workshop tools]\r\nlift=2\r\n", "ip=10.9.9.9\r\n"})
        EXPECT_TRUE(after.contains(kept)) << kept << "\n" << after.constData();
    EXPECT_TRUE(after.contains("IP=10.0.0.6\r\n")) << after.constData();
    EXPECT_TRUE(after.contains("useStarter4=0\r\n")) << after.constData();
    EXPECT_TRUE(after.contains("[Firma]\r\npaper_left=12\r\n")) << after.constData();
    // The old value must be gone entirely, which proves the first IP line was replaced rather than
    // a new line added above it.
    EXPECT_FALSE(after.contains("10.0.0.5"));

    for (SettingsReader r : kAll) {
        const TSharedSettings s = For(r);
        EXPECT_EQ(s.ReadText(B::Ip), "10.0.0.6") << ReaderName(r);
        EXPECT_EQ(s.ReadInteger(B::Language), 2) << ReaderName(r);
        EXPECT_FALSE(s.ReadBool(B::UseStarter4)) << ReaderName(r);
        // Language 2 was written, so Ext reads "den".
        EXPECT_EQ(s.ReadText(B::Ext), "den");
    }
    // No temporary or stray file is left beside it.
    QStringList files = QDir(suite).entryList(QDir::Files);
    files.removeAll("Belvane.ini");
    EXPECT_TRUE(files.isEmpty()) << files.join(", ").toStdString();
}

// A write of the value a key's line says already, in another spelling, keeps
// the line; every integer and boolean key, through every program that writes.
// Another value is written as the programs write it: decimal, "1" or "0".
TEST_F(SharedSettingsTest, AValueItsLineSpellsAnotherWayKeepsTheLine)
{
    struct Spelling {
        const char* text;
        int value;
    };
    // Every spelling parses to its paired value: "0x106" is 262, "0262" reads 262, so a leading
    // zero does not mean octal, and "-0x1" is -1.
    const std::vector<Spelling> integers{{"0x106", 262}, {"0262", 262}, {"+16", 16}, {"0X10", 16}, {"-0x1", -1}};
    // For booleans any nonzero parsed value is true, as with "2"; "-0" and "0x0" are false.
    const std::vector<Spelling> booleans{{"0x1", 1}, {"01", 1}, {"2", 1}, {"-0", 0}, {"0x0", 0}};
    int checked = 0;
    for (SettingsReader r : {SettingsReader::Pivotra, SettingsReader::Pivella, SettingsReader::Belvane}) {
        TSharedSettings s = For(r);
        for (const SharedSettingKey* k : B::AllKeys) {
            const bool integer = k->type == SettingType::Integer;
            if (!integer && k->type != SettingType::Boolean)
                continue;
            // Builds a file holding exactly one line for the key in its own section.
            const QByteArray head = QByteArray("[") + k->section + "]\r\n" + k->name + "=";
            auto write = [&](int value) { return integer ? s.WriteInteger(*k, value) : s.WriteBool(*k, value != 0); };
            for (const Spelling& sp : integer ? integers : booleans) {
                SCOPED_TRACE(testing::Message() << ReaderName(r) << " " << k->name << "=" << sp.text);
                const QByteArray file = head + sp.text + "\r\n";
                WriteIni(file);
                ASSERT_TRUE(write(sp.value));
                // Writing the value the line already means must leave the file byte for byte
                // unchanged, spelling included.
                EXPECT_EQ(ReadFileBytes(ini()), file);
                ++checked;
            }
            SCOPED_TRACE(testing::Message() << ReaderName(r) << " " << k->name << " changed");
            WriteIni(head + (integer ? "0x106" : "0x1") + "\r\n");
            // A different value replaces the spelling with the programs' own form: decimal 263 for
            // integers, "0" for booleans.
            ASSERT_TRUE(write(integer ? 263 : 0));
            EXPECT_EQ(ReadFileBytes(ini()), head + (integer ? "263" : "0") + "\r\n");
        }
        // The graph colours, Pivotra's ARGB ones written as signed decimals.
        WriteIni("[GraphColor]\r\nCH2=0xFF112233\r\n");
        // The same colour written as a number equal to the stored hex value keeps the hex
        // spelling, for every writer.
        ASSERT_TRUE(s.WriteGraphColor(2, 0xFF112233u));
        EXPECT_EQ(ReadFileBytes(ini()), QByteArray("[GraphColor]\r\nCH2=0xFF112233\r\n")) << ReaderName(r);
    }
    // The lower bound is 3 writers times 13 integer and boolean keys times 5 spellings; fewer
    // checks would mean keys were skipped.
    EXPECT_GE(checked, 3 * 13 * 5);   // every integer and boolean key of the map
}

TEST_F(SharedSettingsTest, LineBreaksNeverSplitALine)
{
    TSharedSettings belvane = For(SettingsReader::Belvane);
    // Carriage returns and line feeds are removed from written text rather than escaped, so
    // PaperHead reads back with the parts joined.
    ASSERT_TRUE(belvane.WriteText(B::PaperHead, "Autoservis\r\nNovák\nBrno\r"));
    // The embedded section header and key must not become real lines of the file.
    ASSERT_TRUE(belvane.WriteText(B::Notes1, "first\r\n[Zarvo]\r\nlanguage=8"));
    const QByteArray bytes = ReadFileBytes(ini());
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
    EXPECT_EQ(belvane.ReadText(B::PaperHead), QString::fromUtf8("AutoservisNovákBrno"));
    EXPECT_FALSE(belvane.ReadText(B::Notes1).contains('\n'));
    // The smuggled "language=8" is not seen as a key, so Language reads its default of 1.
    EXPECT_FALSE(belvane.Exists(B::Language));
    EXPECT_EQ(belvane.ReadInteger(B::Language), 1);
    // Every line is a section, a key or empty.
    for (const QByteArray& line : bytes.split('\n')) {
        const QByteArray l = line.trimmed();
        EXPECT_TRUE(l.isEmpty() || l.startsWith('[') || l.contains('=')) << l.constData();
    }
}

TEST_F(SharedSettingsTest, CzechCompanyNameRoundTripsInWindows1250)
{
    const QString name = QString::fromUtf8("Autoservis Šťastný & syn, Žďár n. S. – čeřich");
    TSharedSettings belvane = For(SettingsReader::Belvane);
    // Text is stored in Windows-1250, with no UTF-8 mark at the start of the file.
    ASSERT_TRUE(belvane.WriteText(B::Name1, name));
    const QByteArray bytes = ReadFileBytes(ini());
    const QByteArray cp = platform::ToCp1250(name);
    EXPECT_TRUE(bytes.contains("name1=" + cp + "\r\n")) << bytes.toHex().constData();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    // Another reader decodes the bytes back to the same string.
    EXPECT_EQ(For(SettingsReader::Tomvera).ReadText(B::Name1), name);

    // A file written elsewhere in Windows-1250 keeps its bytes through a write
    // of another key.
    const QByteArray handWritten = "[Firma]\r\nname1=Opravna \x8A\x9D\x61stn\xFD\r\ncity=Plze\xF2\r\n";
    // This file uses raw single-byte text; the readers decode it as Windows-1250.
    WriteIni(handWritten);
    EXPECT_EQ(For(SettingsReader::Zozer).ReadText(B::Name1), QString::fromUtf8("Opravna Šťastný"));
    EXPECT_EQ(For(SettingsReader::Zozer).ReadText(B::City), QString::fromUtf8("Plzeň"));
    ASSERT_TRUE(belvane.WriteText(B::Phone1, "123"));
    // The write of Phone1 leaves the earlier bytes as an unchanged prefix, so the new key is
    // appended after them.
    EXPECT_TRUE(ReadFileBytes(ini()).startsWith(handWritten)) << ReadFileBytes(ini()).toHex().constData();
}

// The first settings file run.sh writes (scripts/demo-settings.sh), from a
// checkout in a folder with Czech letters, with a letter Windows-1250 lacks,
// and with a shell's quoting characters: every program reads the data
// folders as they are named. The file is Windows-1250 when its text fits,
// else UTF-8 behind the mark.
TEST_F(SharedSettingsTest, RunScriptsFirstSettingsNameTheDataFoldersAsTheyAre)
{
    const QString script = testsupport::SourceDir() + QStringLiteral("/scripts/demo-settings.sh");
    // Runs the script; what it says on its error output.
    const auto write = [&](const QString& data) {
        QProcess p;
        // The script takes the ini path and the data folder as its two arguments.
        p.start(QStringLiteral("bash"), {script, ini(), data});
        EXPECT_TRUE(p.waitForFinished(60000)) << script.toStdString();
        const QByteArray errors = p.readAllStandardError();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0) << errors.constData();
        return errors;
    };
    // The names include Czech letters, letters outside Windows-1250, and shell quoting characters
    // such as ', $, ` and parentheses.
    const char* const checkouts[] = {"velstra",         "Stažené/velstra",     "zkouška měření/velstra",
                                      "città λ/velstra", "Año modèles/velstra", "it's $x `y` (1)/velstra"};
    for (const char* checkout : checkouts) {
        SCOPED_TRACE(checkout);
        QFile::remove(ini());
        const QString data = home.path() + "/" + QString::fromUtf8(checkout) + "/build/suite/Data";
        write(data);
        const QString text = "[Zarvo]\r\nip=127.0.0.1\r\nconnection=TCPIP\r\n[DataPath]\r\nFolder=" + data +
                             "/Archive\r\nZozer=" + data + "/Zozer/UserCharts\r\nUsers=" + data + "/Users\r\n";
        // Whether the text fits depends on the checkout's name and on where
        // the test's home lies.
        const bool fits = platform::FromCp1250(platform::ToCp1250(text)) == text;
        EXPECT_EQ(ReadFileBytes(ini()), fits ? platform::ToCp1250(text) : "\xEF\xBB\xBF" + text.toUtf8());
        for (SettingsReader r : kAll) {
            const TSharedSettings s = For(r);
            // Every reader must resolve each absolute folder exactly as written, with a trailing
            // "/" added.
            EXPECT_EQ(s.ReadFolder(B::ArchiveFolder).toStdString(), (data + "/Archive/").toStdString())
                << ReaderName(r);
            EXPECT_EQ(s.ReadFolder(B::ZozerFolder).toStdString(), (data + "/Zozer/UserCharts/").toStdString())
                << ReaderName(r);
            EXPECT_EQ(s.ReadFolder(B::UsersFolder).toStdString(), (data + "/Users/").toStdString()) << ReaderName(r);
            EXPECT_EQ(s.ReadText(B::Ip), "127.0.0.1") << ReaderName(r);
        }
    }

    // A path that no line can hold names no folder: the programs keep their
    // own defaults, and the script says why.
    QFile::remove(ini());
    // The script still exits with code 0; it writes the ip and connection but no folders, and
    // explains why on its error output.
    const QByteArray errors = write(home.path() + "/two\nlines/build/suite/Data");
    EXPECT_TRUE(errors.contains("line break")) << errors.constData();
    const TSharedSettings tomvera = For(SettingsReader::Tomvera);
    // With no folder lines, Tomvera falls back to its relative default under the suite.
    EXPECT_EQ(tomvera.ReadFolder(B::ArchiveFolder), QDir::cleanPath(suite) + "/Data/Archive/");
    EXPECT_EQ(tomvera.ReadText(B::Ip), "127.0.0.1");

    // A settings file that exists stays as it is.
    WriteIni("[Zarvo]\r\nip=10.0.0.9\r\n");
    write(home.path() + "/velstra/build/suite/Data");
    // An existing settings file is left untouched by the script.
    EXPECT_EQ(ReadFileBytes(ini()), "[Zarvo]\r\nip=10.0.0.9\r\n");
}

TEST_F(SharedSettingsTest, HistoryAndGraphColourKeys)
{
    // History keys are the field name, "_" and the index.
    EXPECT_EQ(B::HistoryKey(B::HistoryField::Manuf, 3), "Manuf_3");
    EXPECT_EQ(B::HistoryKey(B::HistoryField::Manuf123, 0), "Manuf123_0");
    EXPECT_EQ(B::HistoryKey(B::HistoryField::Mserial, 9), "Mserial_9");
    EXPECT_EQ(B::HistoryKey(B::HistoryField::ECU123, 1), "ECU123_1");
    EXPECT_TRUE(B::HistoryFieldIsText(B::HistoryField::Type));
    EXPECT_FALSE(B::HistoryFieldIsText(B::HistoryField::Type123));
    EXPECT_EQ(B::GraphColorKey(1), "CH1");
    EXPECT_EQ(B::GraphColorKey(9), "CH9");
    // Pivotra has 8 colour channels and Pivella has 9, so Pivotra's channel 9 has no default and
    // reads 0.
    EXPECT_EQ(B::GraphColorChannels(SettingsReader::Pivotra), 8);
    EXPECT_EQ(B::GraphColorChannels(SettingsReader::Pivella), 9);
    EXPECT_EQ(B::GraphColorDefault(SettingsReader::Pivotra, 1), 0xFF806347u);
    EXPECT_EQ(B::GraphColorDefault(SettingsReader::Pivotra, 8), 0xFF008B8Bu);
    EXPECT_EQ(B::GraphColorDefault(SettingsReader::Pivotra, 9), 0u);
    EXPECT_EQ(B::GraphColorDefault(SettingsReader::Pivella, 1), 255u);
    EXPECT_EQ(B::GraphColorDefault(SettingsReader::Pivella, 9), 0xFFFFFFu);

    // "0x10" parses as 16; "x" is not a number, so its integer read gives 0.
    WriteIni("[StarterHistory]\r\nManuf_0=Dravia\r\nManuf123_0=0x10\r\nCar123_0=x\r\n");
    const TSharedSettings pivella = For(SettingsReader::Pivella);
    EXPECT_EQ(pivella.ReadHistoryText(B::HistoryField::Manuf, 0), "Dravia");
    EXPECT_EQ(pivella.ReadHistoryInteger(B::HistoryField::Manuf123, 0), 16);
    EXPECT_EQ(pivella.ReadHistoryInteger(B::HistoryField::Car123, 0), 0);
    // A key missing from the file reads as empty text.
    EXPECT_EQ(pivella.ReadHistoryText(B::HistoryField::Car, 5), "");

    // Pivotra's ARGB colours go in as signed decimals; both starters read
    // the other's value without conversion.
    TSharedSettings pivotra = For(SettingsReader::Pivotra);
    EXPECT_EQ(pivotra.ReadGraphColor(2), 0xFF4682B4u);
    ASSERT_TRUE(pivotra.WriteGraphColor(2, 0xFF112233u));
    // 0xFF112233 has its top bit set, so stored as a signed 32-bit decimal it is negative.
    EXPECT_TRUE(ReadFileBytes(ini()).contains("CH2=" + QByteArray::number(int32_t(0xFF112233u)) + "\r\n"));
    // Pivella reads the signed decimal back as the same unsigned value, without any conversion.
    EXPECT_EQ(pivella.ReadGraphColor(2), 0xFF112233u);
    // Channel 3 is absent from the file, so Pivella's own default applies.
    EXPECT_EQ(pivella.ReadGraphColor(3), 0xFF0000u);
}

TEST_F(SharedSettingsTest, EveryKeyIsListedOnceWithADefaultOfItsType)
{
    std::set<std::pair<QString, QString>> seen;
    for (const SharedSettingKey* k : B::AllKeys) {
        ASSERT_NE(k, nullptr);
        // Sections and names are lower-cased because the file matches them regardless of case; two
        // keys that differ only in case would collide.
        const auto id = std::make_pair(QString(k->section).toLower(), QString(k->name).toLower());
        EXPECT_TRUE(seen.insert(id).second) << k->section << "/" << k->name;
        for (SettingsReader r : kAll) {
            const TSharedSettings s = For(r);
            if (k->type == SettingType::Integer || k->type == SettingType::Boolean) {
                int v = 0;
                // Every integer and boolean default, for every reader, must parse with the same
                // parser the file values use.
                EXPECT_TRUE(platform::TIniFile::ParseInteger(s.DefaultText(*k), &v)) << k->name;
            }
        }
    }
}

// ---- registry ----

TEST(SuiteRegistry, ValuesAreTextWithDefaultsForMissingOrBadValues)
{
    testsupport::IsolatedHome home;
    namespace SR = velstra::SuiteRegistry;
    using SR::PlacementPart;

    // With no value stored, ReadInteger returns the given default and TryReadInteger returns
    // nothing.
    EXPECT_EQ(SR::ReadInteger(SR::BelvaneTop, 0), 0);
    EXPECT_FALSE(SR::TryReadInteger(SR::BelvaneLeft).has_value());
    EXPECT_TRUE(SR::ReadBool(SR::HideUndetectedECUs, true));
    EXPECT_TRUE(SR::ReadBool(SR::ViewFaults, true));
    EXPECT_FALSE(SR::ReadBool(SR::StarterDebug, false));
    // UDPscope reads false when nothing sets it.
    EXPECT_FALSE(SR::ReadUDPscope());

    ASSERT_TRUE(SR::WriteInteger(SR::BelvaneTop, -120));
    ASSERT_TRUE(SR::WriteInteger(SR::BelvaneLeft, 640));
    ASSERT_TRUE(SR::WriteBool(SR::ViewFaults, false));
    ASSERT_TRUE(SR::WriteInteger(SR::Placement(SR::kPivotraInitKey, PlacementPart::Width), 1024));
    ASSERT_TRUE(SR::WriteInteger(SR::Placement(SR::kStarterKey, PlacementPart::Height), 700));
    // The registry is a file of sections named by backslash key paths, with CRLF line ends and
    // signed decimals.
    const QByteArray reg = ReadFileBytes(platform::TRegistry::FilePath());
    for (const char* line : {"[Software\\Morvek\\Belvane]\r\n", "Top=-120\r\n", "Left=640\r\n",
                             "[Software\\Morvek\\Starter]\r\n", "ViewFaults=0\r\n", "Height=700\r\n",
                             "[Software\\Morvek\\PivotraInit]\r\nWidth=1024\r\n"})
        EXPECT_TRUE(reg.contains(line)) << line << "\n" << reg.constData();
    EXPECT_EQ(SR::ReadInteger(SR::BelvaneTop, 0), -120);
    EXPECT_EQ(SR::ReadInteger(SR::BelvaneLeft, 5), 640);
    EXPECT_FALSE(SR::ReadBool(SR::ViewFaults, true));

    // Hand-edited values that are not numbers read as the default.
    platform::TIniFile f(platform::TRegistry::FilePath(), platform::TIniFile::Mode::WriteThrough);
    ASSERT_TRUE(f.WriteString("Software\\Morvek\\Belvane", "Top", "high"));
    ASSERT_TRUE(f.WriteString("Software\\Morvek\\Starter", "ViewFaults", "yes"));
    // An empty value also counts as not a number, so the default 77 comes back.
    ASSERT_TRUE(f.WriteString("Software\\Morvek\\Belvane", "Left", ""));
    EXPECT_EQ(SR::ReadInteger(SR::BelvaneTop, 0), 0);
    EXPECT_EQ(SR::ReadInteger(SR::BelvaneLeft, 77), 77);
    EXPECT_FALSE(SR::TryReadInteger(SR::BelvaneTop).has_value());
    // "yes" reads true here, which is also the default passed in.
    EXPECT_TRUE(SR::ReadBool(SR::ViewFaults, true));

    // The suite folder value is the one the suite-folder routine uses.
    ASSERT_TRUE(SR::WriteString(SR::VelstraDir, "/srv/velstra/"));
    // SuiteRegistry's string write lands under the same key and value name that a plain TRegistry
    // read looks up.
    EXPECT_EQ(platform::TRegistry().ReadString("Software\\Morvek", "VelstraDir"), "/srv/velstra/");
}

TEST(SuiteRegistry, UDPscopeIsTheMachinesAndAFailedClearIsIgnored)
{
    testsupport::IsolatedHome home;
    namespace SR = velstra::SuiteRegistry;
    // The flag is set only under the machine root, not in the default registry that SuiteRegistry
    // writes.
    ASSERT_TRUE(platform::TRegistry(platform::RegistryRoot::LocalMachine).WriteBool("Software\\Morvek", "UDPscope", true));
    EXPECT_TRUE(SR::ReadUDPscope());
    EXPECT_FALSE(platform::TRegistry().ValueExists("Software\\Morvek", "UDPscope"));   // not the user's
    // The clear writes 0 into the default registry's file, after which the read gives false even
    // though the machine value is still set.
    SR::ClearUDPscope();
    EXPECT_FALSE(SR::ReadUDPscope());
    EXPECT_TRUE(ReadFileBytes(platform::TRegistry::FilePath()).contains("UDPscope=0\r\n"));

    // The registry cannot be written (its folder is a file): the clear
    // reports nothing to the caller and leaves a log line.
    const QString dir = QFileInfo(platform::TRegistry::FilePath()).absolutePath();
    ASSERT_TRUE(QDir(dir).removeRecursively());
    // A file now stands where the registry's folder was, so no registry write can succeed.
    ASSERT_TRUE(WriteFileBytes(dir, "not a folder"));
    testsupport::LogCapture log;
    SR::ClearUDPscope();
    EXPECT_TRUE(log.contains("UDPscope"));
    // The failed clear leaves the blocking file's bytes untouched.
    EXPECT_EQ(ReadFileBytes(dir), QByteArray("not a folder"));
}

} // namespace
