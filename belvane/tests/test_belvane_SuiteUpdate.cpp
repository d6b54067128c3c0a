// The suite update without windows: the description file and the release
// list, the local checks, the signatures, the fast-update archive, the
// program files and the updater's freshness.
#include "belvane/BuildDate.h"
#include "belvane/Lang.h"
#include "belvane/SuiteUpdate.h"
#include "belvane/tests/update_fixture.h"
#include "platform/codepage.h"
#include "testsupport/testsupport.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace belvane;
using namespace updatefixture;

namespace {

mode_t ModeOf(const QString& path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Walks the tree recursively, giving paths relative to dir with '/' between the parts, sorted by
// name within each folder.
QStringList Entries(const QString& dir)
{
    QStringList all;
    QDir d(dir);
    for (const QString& e : d.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        all << e;
        if (QFileInfo(d.filePath(e)).isDir())
            for (const QString& sub : Entries(d.filePath(e)))
                all << e + QLatin1Char('/') + sub;
    }
    return all;
}

class English : public ::testing::Test {
protected:
    void SetUp() override
    {
        LangSelect(2);
        // The C locale fixes the number format, so sizes print with a dot as decimal separator.
        // TearDown switches back to selection 1 for the tests that follow.
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override { LangSelect(1); }
};

} // namespace

// Only a scheme of http or https with a host, an optional port and an optional trailing slash is
// accepted. Spaces around it are trimmed and the scheme keeps its letter case. The edition flag
// picks DATAT/ instead of DATA/. A path, user info, another scheme or no scheme gives an empty
// base.
TEST(UpdateBase, SchemeAndHostOnly)
{
    struct Case {
        const char* web;
        bool edition;
        const char* base;   // empty: refused
    } cases[] = {
        {"http://updates.example.com", false, "http://updates.example.com/DATA/"},
        {"https://updates.example.com:8443/", true, "https://updates.example.com:8443/DATAT/"},
        {"  HTTP://127.0.0.1:8080  ", false, "HTTP://127.0.0.1:8080/DATA/"},
        {"", false, ""},
        {"ftp://updates.example.com", false, ""},
        {"file:///tmp", false, ""},
        {"http://updates.example.com/other", false, ""},
        {"http://user:pw@updates.example.com", false, ""},
        {"updates.example.com", false, ""},
    };
    for (const Case& c : cases) {
        QString reason;
        EXPECT_EQ(UpdateBase(QString::fromLatin1(c.web), c.edition, &reason), QString::fromLatin1(c.base)) << c.web;
        // The reason is empty exactly when a base is returned.
        EXPECT_EQ(reason.isEmpty(), *c.base != 0) << c.web;
    }
}

// A current value that is not a newer number, such as text, counts as up to date. The GENERAL
// section is found in any letter case and its value is trimmed. A file without that section, or
// with current outside it, is Invalid.
TEST(UpdateIni, CheckVerdicts)
{
    struct Case {
        QByteArray data;
        TUpdateCheck::Status status;
        QString currentText;
    } cases[] = {
        {UpdateIni("20190703"), TUpdateCheck::UpToDate, "20190703"},
        {UpdateIni("abc"), TUpdateCheck::UpToDate, "abc"},
        {UpdateIni("20190704"), TUpdateCheck::NewRelease, "20190704"},
        {"[general]\r\nCURRENT = 20200101 \r\n", TUpdateCheck::NewRelease, "20200101"},
        {"", TUpdateCheck::Invalid, ""},
        {"[GENERAL]\r\nother=1\r\n", TUpdateCheck::Invalid, ""},
        {"current=20200101\r\n", TUpdateCheck::Invalid, ""},
        {"<html>not found</html>", TUpdateCheck::Invalid, ""},
    };
    for (const Case& c : cases) {
        const TUpdateCheck r = EvaluateUpdateIni(c.data);
        EXPECT_EQ(r.status, c.status) << c.data.constData();
        if (c.status != TUpdateCheck::Invalid) {
            EXPECT_EQ(r.currentText, c.currentText);
        }
    }
}

TEST(UpdateIni, FirstSectionAndKeyOfANameWin)
{
    // Section and key names match in any letter case, and the first of a duplicate wins. A later
    // section with the same name is ignored as a whole, so "other" is never found. Keys and values
    // are trimmed, and Sections() keeps the first spelling.
    const TUpdateIni ini("[A]\nk=1\nK=2\n[a]\nk=3\nother=4\n[B]\n x = y z \n");
    EXPECT_EQ(ini.ReadString("a", "K"), "1");
    EXPECT_FALSE(ini.ValueExists("A", "other"));
    EXPECT_EQ(ini.ReadString("b", "X"), "y z");
    EXPECT_EQ(ini.Sections(), QStringList({"A", "B"}));
    // Saved in UTF-8 with its byte-order mark: the first section is found.
    const TUpdateIni marked("\xEF\xBB\xBF[GENERAL]\r\ncurrent=20190710\r\nnote=P\xC5\x99\xC3\xAD" "bram\r\n");
    EXPECT_EQ(marked.ReadString("GENERAL", "current"), "20190710");
    EXPECT_EQ(marked.ReadString("GENERAL", "note"), QString::fromUtf8("Příbram"));
}

TEST(ReleaseList, OnlyNewerSectionsNewestFirst)
{
    const QString sections = "[20190702]\ndescription_en=old\n[20190703]\ndescription_en=this build\n"
                             "[20190705]\ndescription_en=later\n[20190704]\ndescription_en=next\n"
                             "[2019070]\n[x20190706]\n";
    const TUpdateIni ini(UpdateIni("20190704", sections));
    // Only sections named by an eight-digit number that is newer than the suite's build and no
    // newer than the current value passed in are listed, newest first. The build's own section,
    // older sections and malformed names are left out.
    TReleaseList list = ListReleases(ini, 20190704, "en");
    ASSERT_EQ(list.releases.size(), 1u);
    EXPECT_EQ(list.releases[0].date, "20190704");
    EXPECT_EQ(list.releases[0].description, "next");

    list = ListReleases(ini, 20190710, "en");
    ASSERT_EQ(list.releases.size(), 2u);
    EXPECT_EQ(list.releases[0].date, "20190705");
    EXPECT_EQ(list.releases[1].date, "20190704");
}

TEST(ReleaseList, FarFutureCurrentListsTheSectionsThereAre)
{
    const TUpdateIni ini(UpdateIni("99999999", "[20200101]\nmajor=0\n[20210101]\nmajor=0\n"));
    const TReleaseList list = ListReleases(ini, 99999999, "en");
    ASSERT_EQ(list.releases.size(), 2u);
    EXPECT_EQ(list.releases[0].date, "20210101");
    EXPECT_EQ(list.releases[1].date, "20200101");
}

TEST(ReleaseList, MajorFlagAndNotes)
{
    const QString sections = QStringLiteral(
        "[20190710]\nmajor=1\ndescription_cz=česky\ndescription_en=english\n"
        "[20190709]\ndescription_en=a~b<br>c<BR>d\n"
        "[20190708]\nmajor=abc\n"
        "[20190707]\nmajor=0\ndescription_cz=\ndescription_en=only english\n");
    // The file is in code page 1250 without a mark, and the Czech text still decodes.
    const TUpdateIni ini(platform::ToCp1250(QStringLiteral("[GENERAL]\ncurrent=20190710\n") + sections));
    // The Czech description is used when present, English when the Czech one is empty, and "---"
    // when neither exists. Tilde and lower-case <br> become line breaks, upper-case <BR> stays.
    // The list is major when any listed release is; with an earlier current value the major
    // release drops out, and so does the flag.
    const TReleaseList list = ListReleases(ini, 20190710, "cz");
    ASSERT_EQ(list.releases.size(), 4u);
    EXPECT_TRUE(list.major);
    EXPECT_TRUE(list.releases[0].major);
    EXPECT_EQ(list.releases[0].description, QStringLiteral("česky"));
    EXPECT_FALSE(list.releases[1].major);
    EXPECT_EQ(list.releases[1].description, "a\nb\nc<BR>d");
    EXPECT_FALSE(list.releases[2].major);   // not a number: minor
    EXPECT_EQ(list.releases[2].description, "---");
    EXPECT_EQ(list.releases[3].description, "only english");

    const TReleaseList minorOnly = ListReleases(ini, 20190709, "cz");
    EXPECT_FALSE(minorOnly.major);
}

TEST_F(English, ProbeSizeTexts)
{
    // 2621440 bytes is 2.5 times 1048576, shown with two decimals; zero or a negative size means
    // unknown.
    EXPECT_EQ(ProbeSizeText(2621440), "Approximately 2.50MB will be downloaded.");
    EXPECT_EQ(ProbeSizeText(0), "Unable to determine download size!");
    EXPECT_EQ(ProbeSizeText(-1), "Unable to determine download size!");
}

// ---- local checks ----

TEST(LocalChecks, WriteTestCreatesExclusivelyAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString f = dir.path() + "/";
    // WriteTest creates its file exclusively and removes it again, so a file already there makes
    // it fail and stays as it was, and a missing folder fails too.
    EXPECT_TRUE(WriteTest(f));
    EXPECT_TRUE(Entries(dir.path()).isEmpty());
    ASSERT_TRUE(WriteBytes(f + kWriteTestName, "left over"));
    EXPECT_FALSE(WriteTest(f));
    EXPECT_EQ(ReadBytes(f + kWriteTestName), "left over");
    EXPECT_FALSE(WriteTest(f + "missing/"));
}

TEST(LocalChecks, ReadOnlyByTheFilesModeEvenForRoot)
{
    QTemporaryDir dir;
    const QString f = dir.path() + "/";
    for (const auto& p : kSuitePrograms)
        ASSERT_TRUE(WriteBytes(f + p.local, "program"));
    EXPECT_EQ(ReadOnlyLines(f), "");
    ASSERT_EQ(::chmod(QFile::encodeName(f + "Zozer/Zozer").constData(), 0444), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(f + "Belvane").constData(), 0555), 0);
    // Read-only is judged from the mode bits, so the answer is the same when run as root, for whom
    // a write check would succeed anyway. The lines name each read-only program with ".exe".
    EXPECT_TRUE(IsReadOnlyFile(f + "Zozer/Zozer"));
    EXPECT_FALSE(IsReadOnlyFile(f + "Archive/Tomvera"));
    EXPECT_FALSE(IsReadOnlyFile(f + "missing"));
    EXPECT_EQ(ReadOnlyLines(f), "Belvane.exe\nZozer.exe\n");
}

TEST(LocalChecks, RunningProgramIsFoundByItsExecutable)
{
    QTemporaryDir dir;
    const QString f = dir.path() + "/";
    ASSERT_TRUE(QDir().mkpath(f + "Starter"));
    // Two copies of the same executable let the test show that use is tied to the file, not to its
    // content.
    ASSERT_TRUE(QFile::copy("/bin/sleep", f + "Starter/Pivella"));
    ASSERT_TRUE(QFile::copy("/bin/sleep", f + "Starter/Pivotra"));
    EXPECT_FALSE(IsFileInUse(f + "Starter/Pivella"));
    EXPECT_EQ(RunningLines(f), "");

    const QByteArray program = QFile::encodeName(f + "Starter/Pivella");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(program.constData(), "Pivella", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    bool seen = false;
    // Polling up to 3000 times every 10 ms allows up to thirty seconds for the child to exec.
    for (int i = 0; i < 3000 && !seen; ++i) {   // the child's exec takes a moment
        seen = IsFileInUse(f + "Starter/Pivella");
        if (!seen)
            ::usleep(10000);
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(RunningLines(f), "Starter 4 (Pivella.exe)\n");
    EXPECT_FALSE(IsFileInUse(f + "Starter/Pivotra"));   // the same content, another file
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(IsFileInUse(f + "Starter/Pivella"));
}

// ---- program files ----

TEST(ProgramFiles, WrittenWithExecuteBitsThroughATemporaryName)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Sub/Wizard";
    QString error;
    // The missing folder Sub is created, the file gets 0755, and rewriting leaves no temporary
    // beside it.
    ASSERT_TRUE(WriteProgramFile(path, "first", &error)) << error.toStdString();
    EXPECT_EQ(ModeOf(path), 0755u);
    ASSERT_TRUE(WriteProgramFile(path, "second", &error));
    EXPECT_EQ(ReadBytes(path), "second");
    EXPECT_EQ(Entries(dir.path()), QStringList({"Sub", "Sub/Wizard"}));
    // A folder in the way: refused, nothing else touched.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/Sub/Busy"));
    // A folder in the way makes the write fail with an error text and leaves the tree as it was.
    EXPECT_FALSE(WriteProgramFile(dir.path() + "/Sub/Busy", "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Entries(dir.path()), QStringList({"Sub", "Sub/Busy", "Sub/Wizard"}));
}

// ---- signatures ----

TEST(Signatures, OnlyTheReleaseKeysSignatureVerifies)
{
    const KeyPair key = KeyPair::Make();
    const KeyPair other = KeyPair::Make();
    const QByteArray data = "program bytes";
    struct Case {
        const char* name;
        QByteArray data, sig;
        QString key;
        TVerifyStatus status;
    } cases[] = {
        {"good", data, key.Sign(data), key.PublicHex(), TVerifyStatus::Ok},
        {"upper-case key", data, key.Sign(data), key.PublicHex().toUpper(), TVerifyStatus::Ok},
        {"no key", data, key.Sign(data), "", TVerifyStatus::NoKey},
        {"short key", data, key.Sign(data), key.PublicHex().left(62), TVerifyStatus::BadKey},
        {"not hex", data, key.Sign(data), QString(64, 'g'), TVerifyStatus::BadKey},
        {"no signature", data, {}, key.PublicHex(), TVerifyStatus::NoSignature},
        {"short signature", data, key.Sign(data).left(63), key.PublicHex(), TVerifyStatus::BadSignature},
        {"long signature", data, key.Sign(data) + "x", key.PublicHex(), TVerifyStatus::BadSignature},
        {"other key", data, other.Sign(data), key.PublicHex(), TVerifyStatus::WrongSignature},
        {"changed data", data + "!", key.Sign(data), key.PublicHex(), TVerifyStatus::WrongSignature},
    };
    for (const Case& c : cases) {
        QString reason;
        EXPECT_EQ(VerifyRelease(c.data, c.sig, c.key, &reason), c.status) << c.name;
        // A reason is given exactly when verification fails.
        EXPECT_EQ(reason.isEmpty(), c.status == TVerifyStatus::Ok) << c.name;
    }
    QString reason;
    VerifyRelease(data, {}, "", &reason);
    EXPECT_TRUE(reason.contains("no release key is set"));
}

// ---- the fast-update archive ----

class FastUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        f = dir.path() + "/";
        for (const auto& p : kSuitePrograms)
            ASSERT_TRUE(WriteBytes(f + p.local, QByteArray("old ") + p.local));
    }
    // Every file of the bar's folder is as before the update.
    void ExpectUntouched()
    {
        for (const auto& p : kSuitePrograms)
            EXPECT_EQ(ReadBytes(f + p.local), QByteArray("old ") + p.local) << p.local;
        EXPECT_FALSE(QFile::exists(f + "BelvaneUpdated"));
        for (const QString& e : Entries(dir.path()))
            EXPECT_FALSE(e.contains(".update-")) << e.toStdString();
    }
    QTemporaryDir dir;
    QString f;
};

TEST_F(FastUpdate, GoodArchiveWritesAllSixWithExecuteBits)
{
    // The archive's Belvane.exe goes to "BelvaneUpdated" instead of over the running "Belvane";
    // every other program goes to its target with mode 0755.
    const TFastUpdateResult r = InstallFastUpdate(MakeFastUpdateZip(), f);
    ASSERT_EQ(r.status, TFastUpdateResult::Ok) << r.reason.toStdString();
    EXPECT_EQ(ReadBytes(f + "Belvane"), "old Belvane");   // the running bar stays
    EXPECT_EQ(ReadBytes(f + "BelvaneUpdated"), EntryContent("Belvane.exe"));
    for (const auto& p : kSuitePrograms) {
        EXPECT_EQ(ReadBytes(f + p.target), EntryContent(p.entry)) << p.target;
        EXPECT_EQ(ModeOf(f + p.target), 0755u) << p.target;
    }
}

TEST_F(FastUpdate, DamagedOrIncompleteArchiveReplacesNothing)
{
    QByteArray damaged = MakeFastUpdateZip();
    // Flip bytes inside the last entry's compressed data (past the first
    // entries, so reading has started before the damage is found).
    const int at = damaged.indexOf("Zozer/Zozer.exe") + 15 + 4;
    for (int i = 0; i < 8; ++i)
        damaged[at + i] = char(damaged[at + i] ^ 0x5A);
    // The cases are an archive missing one program, entry names in lower case (names must match in
    // case), garbage, empty input and a cut-off archive. Each one is Corrupted and nothing is
    // written.
    std::map<std::string, QByteArray> five;
    for (const auto& p : kSuitePrograms)
        if (std::string(p.entry) != "EOBD/Tarnesk.exe")
            five[p.entry] = EntryContent(p.entry);
    std::map<std::string, QByteArray> wrongCase;
    for (const auto& p : kSuitePrograms)
        wrongCase[QString::fromLatin1(p.entry).toLower().toStdString()] = EntryContent(p.entry);

    const QByteArray cases[] = {damaged, MakeZip(five), MakeZip(wrongCase), "not an archive", QByteArray(),
                                MakeFastUpdateZip().left(200)};
    for (const QByteArray& archive : cases) {
        const TFastUpdateResult r = InstallFastUpdate(archive, f);
        EXPECT_EQ(r.status, TFastUpdateResult::Corrupted);
        EXPECT_FALSE(r.reason.isEmpty());
        ExpectUntouched();
    }
}

TEST_F(FastUpdate, AProgramThatCannotBeWrittenReplacesNothing)
{
    // "EOBD" is a file, so "EOBD/Tarnesk" cannot be written.
    ASSERT_TRUE(QDir(f + "EOBD").removeRecursively());
    ASSERT_TRUE(WriteBytes(f + "EOBD", "in the way"));
    const TFastUpdateResult r = InstallFastUpdate(MakeFastUpdateZip(), f);
    EXPECT_EQ(r.status, TFastUpdateResult::WriteFailed);
    // The failing path is reported without ".exe", and no other program is replaced.
    EXPECT_EQ(r.path, f + "EOBD/Tarnesk");
    for (const auto& p : kSuitePrograms)
        if (std::string(p.entry) != "EOBD/Tarnesk.exe") {
            EXPECT_EQ(ReadBytes(f + p.local), QByteArray("old ") + p.local);
        }
    EXPECT_FALSE(QFile::exists(f + "BelvaneUpdated"));
    for (const QString& e : Entries(dir.path()))
        EXPECT_FALSE(e.contains(".update-")) << e.toStdString();
}

// ---- the updater ----

TEST(Updater, FreshWithinAWholeHourEitherWay)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Wizard";
    const QDateTime now = QDateTime::currentDateTime();
    // A missing updater always needs a download.
    EXPECT_TRUE(UpdaterDownloadNeeded(path, now));
    ASSERT_TRUE(WriteBytes(path, "wizard"));
    struct Case {
        int minutesAgo;
        bool needed;
    } cases[] = {{0, false}, {59, false}, {60, true}, {61, true}, {-59, false}, {-61, true}, {24 * 60, true}};
    for (const Case& c : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(now.addSecs(-60 * c.minutesAgo), QFileDevice::FileModificationTime));
        file.close();
        EXPECT_EQ(UpdaterDownloadNeeded(path, now), c.needed) << c.minutesAgo;
    }
}

TEST(Updater, NamesAndCommandLine)
{
    // The edition adds T to the name, and the local name has no ".exe". The arguments pass the
    // language and the address as /lang= and /ip=.
    EXPECT_EQ(UpdaterRemoteName(false), "Wizard.exe");
    EXPECT_EQ(UpdaterRemoteName(true), "WizardT.exe");
    EXPECT_EQ(UpdaterLocalName(true), "WizardT");
    EXPECT_EQ(UpdaterArguments("cz", "USB"), QStringList({"/lang=cz", "/ip=USB"}));
    EXPECT_EQ(UpdaterArguments("en", "192.168.1.252"), QStringList({"/lang=en", "/ip=192.168.1.252"}));
}
