// Files of the suite's own folders: links and special files are never
// followed, read or replaced; replacements are atomic.
#include "platform/agreed_name.h"
#include "platform/debuglog.h"
#include "platform/inifile.h"
#include "platform/safefile.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// INI files written here take their lock files in a home of the program's own.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testsupport::HomeEnvironment);

class SafeFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString at(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QStringList entries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot); }
    void MakeFifo(const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0); }
    void MakeLink(const QString& target, const QString& path)
    {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    }
};

} // namespace

TEST_F(SafeFileTest, WritesReplaceWholeAndKeepThePermissions)
{
    const QString file = at("Pivella.mnu");
    QString error;
    ASSERT_TRUE(WriteFileAtomic(file, QByteArray("first"), &error)) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(file), QByteArray("first"));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    const QByteArray head("HEAD");
    const QByteArray body(100000, 'x');
    ASSERT_TRUE(WriteFileAtomic(file, {{head.constData(), head.size()}, {body.constData(), body.size()}}, &error));
    EXPECT_EQ(ReadFileBytes(file), head + body);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Pivella.mnu")});   // no temporary file left

    // A folder that cannot be written: the write fails and says why.
    EXPECT_FALSE(WriteFileAtomic(dir.filePath(QStringLiteral("missing/Pivella.mnu")), QByteArray("x"), &error));
    EXPECT_FALSE(error.isEmpty());

    SafeFile f;
    ASSERT_EQ(f.Open(file), SafeFile::Ok);
    EXPECT_EQ(f.Size(), head.size() + body.size());
    QByteArray all;
    ASSERT_TRUE(f.ReadAll(&all, 10));
    EXPECT_EQ(all.size(), 11);   // a file larger than asked for shows as one byte more
    EXPECT_EQ(SafeFile().Open(at("absent")), SafeFile::Absent);
}

TEST_F(SafeFileTest, ALinkPlantedUnderTheNameIsNeitherFollowedNorReplaced)
{
    testsupport::LogCapture log;
    const QString target = at("elsewhere.txt");
    ASSERT_TRUE(WriteFileBytes(target, "precious"));
    const QString file = at("Pivella.mnu");
    MakeLink(target, file);
    SafeFile f;
    EXPECT_EQ(f.Open(file), SafeFile::Refused);
    EXPECT_FALSE(RegularFileExists(file));
    QString error;
    EXPECT_FALSE(WriteFileAtomic(file, QByteArray("menu"), &error));
    EXPECT_EQ(ReadFileBytes(target), QByteArray("precious"));
    EXPECT_TRUE(QFileInfo(file).isSymLink());
    EXPECT_TRUE(log.contains(QStringLiteral("is a symbolic link, not a regular file")));
    // A dangling link, too.
    const QString dangling = at("Belvane.ini");
    MakeLink(at("nowhere"), dangling);
    EXPECT_FALSE(WriteFileAtomic(dangling, QByteArray("x"), &error));
    EXPECT_FALSE(QFile::exists(at("nowhere")));
}

TEST_F(SafeFileTest, AFifoUnderTheNameReadsAsAbsentWithoutBlocking)
{
    const QString fifo = at("Belvane.ini");
    MakeFifo(fifo);
    auto opened = std::async(std::launch::async, [&] {
        SafeFile f;
        return f.Open(fifo);
    });
    ASSERT_EQ(opened.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(opened.get(), SafeFile::Refused);
    EXPECT_FALSE(WriteFileAtomic(fifo, QByteArray("x")));

    // The settings file reads as empty and is not replaced.
    auto read = std::async(std::launch::async, [&] {
        TIniFile ini(fifo);
        return ini.ReadString(QStringLiteral("Zarvo"), QStringLiteral("device"), QStringLiteral("none"));
    });
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(read.get(), QStringLiteral("none"));
    TIniFile ini(fifo, TIniFile::Mode::WriteThrough);
    EXPECT_FALSE(ini.WriteString(QStringLiteral("Zarvo"), QStringLiteral("device"), QStringLiteral("263")));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The ways a move onto a free name can take, each forced in turn on this
// file system: the rename that refuses a target, a second link, and the
// last way of a file system with neither (an exclusive create first).
struct WayCase {
    NoReplaceWays ways;
    const char* name;
};
const WayCase kWays[] = {
    {NoReplaceWays::Any, "rename that refuses a target"},
    {NoReplaceWays::NoFlag, "link"},
    {NoReplaceWays::LastWayOnly, "exclusive create first"},
};

class ForcedWays {
public:
    explicit ForcedWays(NoReplaceWays ways, std::function<void(const QString&)> hook = {})
    {
        SetNoReplaceWaysForTest(ways, std::move(hook));
    }
    ~ForcedWays() { SetNoReplaceWaysForTest(NoReplaceWays::Any); }
    ForcedWays(const ForcedWays&) = delete;
    ForcedWays& operator=(const ForcedWays&) = delete;
};

// A new file takes its name only while the name is free: whatever stands
// there (a file, a link, a folder) stays as it was; on every way.
TEST_F(SafeFileTest, ANewFileNeverReplacesWhatStandsUnderItsName)
{
    for (const WayCase& way : kWays) {
        SCOPED_TRACE(way.name);
        ForcedWays forced(way.ways);
        const QString folder = at(way.name) + "/";
        ASSERT_TRUE(QDir().mkpath(folder));
        auto here = [&](const QString& name) { return folder + name; };
        struct Case {
            const char* what;
            std::function<void(const QString&)> make;   // puts something under the name; none: nothing
            NewFile expected;
        };
        const Case cases[] = {
            {"nothing", {}, NewFile::Created},
            {"a file", [](const QString& p) { ASSERT_TRUE(WriteFileBytes(p, "older customer")); }, NewFile::Taken},
            {"a dangling link", [&](const QString& p) { MakeLink(here("nowhere"), p); }, NewFile::Taken},
            {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, NewFile::Taken},
        };
        int n = 0;
        for (const Case& c : cases) {
            const QString file = here(QStringLiteral("U%1.ini").arg(n++));
            if (c.make)
                c.make(file);
            const QByteArray before = QFileInfo(file).isFile() ? ReadFileBytes(file) : QByteArray();
            QString error;
            EXPECT_EQ(CreateNewFile(file, QByteArray("[MAIN]\r\nIDName=new\r\n"), &error), c.expected) << c.what;
            EXPECT_TRUE(error.isEmpty()) << c.what << ": " << error.toStdString();
            if (c.expected == NewFile::Created) {
                EXPECT_EQ(ReadFileBytes(file), QByteArray("[MAIN]\r\nIDName=new\r\n"));
                struct stat st {};
                ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
                EXPECT_EQ(st.st_mode & 0777, 0644u);
            } else if (QFileInfo(file).isFile()) {
                EXPECT_EQ(ReadFileBytes(file), before) << c.what;
            }
        }
        EXPECT_FALSE(QFile::exists(here("nowhere")));
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".velstra-tmp-").size(), 0);

        // A folder that is not there: the reason, and nothing made.
        QString error;
        const QString missing = here("missing/U0.ini");
        EXPECT_EQ(CreateNewFile(missing, QByteArray("x"), &error), NewFile::Failed);
        EXPECT_TRUE(error.startsWith(missing + ": ")) << error.toStdString();

        // A write that fails part way (a file size limit stands in for a
        // full disc): the reason, and nothing under the name nor beside it.
        const QString big = here("big.ini");
        {
            testsupport::FileSizeLimit limit(1000);
            EXPECT_EQ(CreateNewFile(big, QByteArray(5000, 'x'), &error), NewFile::Failed);
        }
        EXPECT_EQ(error, big + ": File too large");
        EXPECT_FALSE(QFileInfo::exists(big) || QFileInfo(big).isSymLink());
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".velstra-tmp-").size(), 0);
    }
}

// The rename on its own, on every way: never over anything that stands
// under the name, and then the source stays; a move that cannot be made
// leaves nothing under the new name (no placeholder of the last way stays).
TEST_F(SafeFileTest, ARenameNeverReplacesWhatStandsUnderTheNewName)
{
    for (const WayCase& way : kWays) {
        SCOPED_TRACE(way.name);
        ForcedWays forced(way.ways);
        const QString folder = at(way.name) + "/";
        ASSERT_TRUE(QDir().mkpath(folder));
        auto here = [&](const QString& name) { return folder + name; };
        struct Case {
            const char* what;
            std::function<void(const QString& from, const QString& to)> make;
            int expected;
        };
        const Case cases[] = {
            {"nothing", {}, 0},
            {"a file", [](const QString&, const QString& to) { ASSERT_TRUE(WriteFileBytes(to, "B")); }, EEXIST},
            {"a dangling link", [&](const QString&, const QString& to) { MakeLink(here("nowhere"), to); }, EEXIST},
            {"a link to the source", [&](const QString& from, const QString& to) { MakeLink(from, to); }, EEXIST},
            {"a folder", [](const QString&, const QString& to) { ASSERT_TRUE(QDir().mkpath(to)); }, EEXIST},
            {"no source", [](const QString& from, const QString&) { ASSERT_TRUE(QFile::remove(from)); }, ENOENT},
        };
        int n = 0;
        for (const Case& c : cases) {
            const QString from = here(QStringLiteral("a%1.err").arg(n));
            const QString to = here(QStringLiteral("b%1.err").arg(n++));
            ASSERT_TRUE(WriteFileBytes(from, "A"));
            if (c.make)
                c.make(from, to);
            struct stat before {};
            const bool stood = ::lstat(QFile::encodeName(to).constData(), &before) == 0;
            EXPECT_EQ(RenameNoReplace(from, to), c.expected) << c.what;
            struct stat after {};
            const bool stands = ::lstat(QFile::encodeName(to).constData(), &after) == 0;
            if (c.expected == 0) {
                EXPECT_FALSE(QFileInfo::exists(from)) << c.what;
                EXPECT_EQ(ReadFileBytes(to), QByteArray("A")) << c.what;
                continue;
            }
            if (QFileInfo::exists(from) || c.expected != ENOENT)
                EXPECT_EQ(ReadFileBytes(from), QByteArray("A")) << c.what;
            // What stood there stands as it was; where nothing stood, nothing does.
            EXPECT_EQ(stands, stood) << c.what;
            if (stood && stands) {
                EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
                EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
            }
            if (QFileInfo(to).isFile() && !QFileInfo(to).isSymLink())
                EXPECT_EQ(ReadFileBytes(to), QByteArray("B")) << c.what;
        }
        EXPECT_FALSE(QFile::exists(here("nowhere")));
        // A folder that is not there.
        ASSERT_TRUE(WriteFileBytes(here("c.err"), "C"));
        EXPECT_EQ(RenameNoReplace(here("c.err"), here("missing/c.err")), ENOENT);
        EXPECT_EQ(ReadFileBytes(here("c.err")), QByteArray("C"));
    }
}

// The last way at the moment another program acts on the new name, after
// the name was taken and before the file moves (a rename) or the data is
// written (a new file). Whatever that program managed to put there stays
// its own, and the file did not move nor the data go there then; otherwise
// the file moved or was written and the other program was told the name is
// taken. A rename that fails at that moment leaves no placeholder.
TEST_F(SafeFileTest, TheLastWayLeavesAFileMadeAtItsMomentToItsMaker)
{
    struct Case {
        const char* what;
        // The other program; true when it put its file under the name.
        std::function<bool(const QString& to)> act;
        bool sourceGoes = false;   // the other program removes the file to be moved too
    };
    auto exclusive = [](const QString& to, int extraFlags) {
        const int fd = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | extraFlags, 0644);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, "theirs", 6) == 6;
        ::close(fd);
        return written;
    };
    const Case cases[] = {
        {"an exclusive create", [&](const QString& to) { return exclusive(to, O_EXCL); }},
        {"a create that opens what stands", [&](const QString& to) { return exclusive(to, O_TRUNC); }},
        {"a rename of its own file over the name",
         [](const QString& to) {
             const QString own = to + ".other";
             return WriteFileBytes(own, "theirs") &&
                    ::rename(QFile::encodeName(own).constData(), QFile::encodeName(to).constData()) == 0;
         }},
        {"a link of its own file",
         [](const QString& to) {
             const QString own = to + ".other";
             const bool made = WriteFileBytes(own, "theirs") &&
                               ::link(QFile::encodeName(own).constData(), QFile::encodeName(to).constData()) == 0;
             QFile::remove(own);
             return made;
         }},
        {"nothing", [](const QString&) { return false; }},
        {"the file to be moved removed", [](const QString&) { return false; }, true},
        {"the file to be moved removed, a file of its own put in the name's place",
         [&](const QString& to) { return QFile::remove(to) && exclusive(to, O_EXCL); }, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString from = at(qPrintable(QStringLiteral("a%1.err").arg(n)));
        const QString to = at(qPrintable(QStringLiteral("b%1.err").arg(n++)));
        ASSERT_TRUE(WriteFileBytes(from, "ours"));
        bool made = false;
        int result = -1;
        {
            ForcedWays forced(NoReplaceWays::LastWayOnly, [&](const QString& name) {
                EXPECT_EQ(name, to);
                if (c.sourceGoes)
                    QFile::remove(from);
                made = c.act(name);
            });
            result = RenameNoReplace(from, to);
        }
        // A new file at the same moment: its data goes into the file that
        // took the name.
        if (!c.sourceGoes) {
            const QString fresh = at(qPrintable(QStringLiteral("c%1.ini").arg(n)));
            bool freshMade = false;
            NewFile created = NewFile::Failed;
            {
                ForcedWays forced(NoReplaceWays::LastWayOnly, [&](const QString& name) {
                    EXPECT_EQ(name, fresh);
                    // The name is held, by an empty file.
                    EXPECT_TRUE(QFileInfo(fresh).isFile() && QFileInfo(fresh).size() == 0) << c.what;
                    freshMade = c.act(name);
                });
                created = CreateNewFile(fresh, QByteArray("ours"));
            }
            EXPECT_EQ(created, freshMade ? NewFile::Taken : NewFile::Created) << c.what;
            EXPECT_EQ(ReadFileBytes(fresh), QByteArray(freshMade ? "theirs" : "ours")) << c.what;
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-").size(), 0);
        }
        if (made) {
            EXPECT_NE(result, 0) << c.what;
            EXPECT_EQ(ReadFileBytes(to), QByteArray("theirs")) << c.what;
        } else if (c.sourceGoes) {
            EXPECT_EQ(result, ENOENT) << c.what;
            EXPECT_FALSE(QFileInfo::exists(to) || QFileInfo(to).isSymLink()) << c.what << ": the placeholder stayed";
        } else {
            EXPECT_EQ(result, 0) << c.what;
            EXPECT_EQ(ReadFileBytes(to), QByteArray("ours")) << c.what;
        }
        if (!c.sourceGoes)
            EXPECT_EQ(QFileInfo::exists(from), result != 0) << c.what;
        if (result != 0 && !c.sourceGoes)
            EXPECT_EQ(ReadFileBytes(from), QByteArray("ours")) << c.what;
    }
}

// A move and another program's exclusive create of the same name at once,
// many times over, on every way: never both. The name holds the other
// program's file whenever its create succeeded, and the moved file
// otherwise.
TEST_F(SafeFileTest, AMoveRacingAnExclusiveCreateNeverReplacesItsFile)
{
    constexpr int kRounds = 1000;
    for (const WayCase& way : kWays) {
        SCOPED_TRACE(way.name);
        ForcedWays forced(way.ways);
        int moved = 0, theirs = 0;
        for (int round = 0; round < kRounds; ++round) {
            const QString from = at(qPrintable(QStringLiteral("src%1.err").arg(round)));
            const QString to = at(qPrintable(QStringLiteral("dst%1.err").arg(round)));
            ASSERT_TRUE(WriteFileBytes(from, "ours"));
            std::atomic<int> ready{0};
            auto creator = std::async(std::launch::async, [&] {
                ready.fetch_add(1);
                while (ready.load() < 2)
                    std::this_thread::yield();
                const int fd = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0)
                    return false;
                const bool written = ::write(fd, "theirs", 6) == 6;
                ::close(fd);
                return written;
            });
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
            const int result = RenameNoReplace(from, to);
            const bool made = creator.get();
            if (made) {
                ++theirs;
                ASSERT_EQ(result, EEXIST) << "round " << round;
                ASSERT_EQ(ReadFileBytes(to), QByteArray("theirs")) << "round " << round;
                ASSERT_EQ(ReadFileBytes(from), QByteArray("ours")) << "round " << round;
            } else {
                ++moved;
                ASSERT_EQ(result, 0) << "round " << round;
                ASSERT_EQ(ReadFileBytes(to), QByteArray("ours")) << "round " << round;
                ASSERT_FALSE(QFileInfo::exists(from)) << "round " << round;
            }
            QFile::remove(from);
            QFile::remove(to);
        }
        EXPECT_EQ(moved + theirs, kRounds);
    }
}

// The last way against another program that saves its file by a rename
// over the name (replacing whatever stands there), started at the moment
// the last way has taken the name, many times over. A new file never
// replaces the other program's file: whenever that program's rename came
// first, the name holds its file and the new file is Taken. A move of an
// existing file has no such guarantee on a file system with neither a
// no-replace rename nor links (see safefile.h): how often the other
// program's file was replaced is counted and shown.
TEST_F(SafeFileTest, TheLastWayRacingAReplacingRename)
{
    constexpr int kRounds = 250;
    struct Counts {
        int theirsKept = 0, theirsReplaced = 0, oursReplacedAfter = 0;
    };
    // Runs `act` (the move or the new file) with a racer that, from the
    // hook on, renames its own complete file over `to`.
    const auto race = [&](const char* kind, bool holder, const std::function<int(const QString& to)>& act) -> Counts {
        Counts n;
        for (int round = 0; round < kRounds; ++round) {
            const QString to = at(qPrintable(QStringLiteral("race%1.err").arg(round)));
            const QString theirs = to + ".theirs";
            EXPECT_TRUE(WriteFileBytes(theirs, "theirs"));
            std::atomic<bool> go{false}, going{false};
            auto racer = std::async(std::launch::async, [&] {
                while (!go.load())
                    std::this_thread::yield();
                going.store(true);
                if (!holder)
                    return ::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(to).constData()) == 0;
                // A program of the suite: it holds the file it finds, then replaces it.
                QFile::remove(theirs);
                HeldFile held;
                return held.Hold(to, testsupport::WaitMs(10000)) == HeldFile::Held && held.Replace("theirs");
            });
            int result = -1;
            {
                // Both go on together: the racer's rename and the last way's final step.
                ForcedWays forced(NoReplaceWays::LastWayOnly, [&](const QString&) {
                    go.store(true);
                    while (!going.load())
                        std::this_thread::yield();
                });
                result = act(to);
            }
            go.store(true);   // a move that failed before the hook
            EXPECT_TRUE(racer.get()) << kind << " round " << round;
            const QByteArray now = ReadFileBytes(to);
            if (now == "theirs" && result != 0)
                ++n.theirsKept;
            else if (now == "theirs")
                ++n.oursReplacedAfter;   // the other program's rename came after: its own choice
            else
                ++n.theirsReplaced;
            QFile::remove(to);
        }
        std::printf("[   INFO   ] %s, %d rounds: the other's file kept %d, replaced %d; came after and replaced ours %d\n",
                    kind, kRounds, n.theirsKept, n.theirsReplaced, n.oursReplacedAfter);
        return n;
    };
    const auto create = [&](const QString& to) {
        const NewFile r = CreateNewFile(to, QByteArray("ours"));
        return r == NewFile::Created ? 0 : r == NewFile::Taken ? EEXIST : EIO;
    };
    const auto move = [&](const QString& to) {
        const QString from = to + ".ours";
        EXPECT_TRUE(WriteFileBytes(from, "ours"));
        const int r = RenameNoReplace(from, to);
        QFile::remove(from);
        return r;
    };
    // What a save whose name was free when asked stores (fault protocols, a
    // download's record ...).
    const auto store = [&](const QString& to) {
        int err = 0;
        const NewFile r = StoreAgreed(to, QByteArray("ours"), std::nullopt, nullptr, &err);
        return r == NewFile::Created ? 0 : err ? err : EIO;
    };
    EXPECT_EQ(race("new file, another program", false, create).theirsReplaced, 0);
    EXPECT_EQ(race("stored on a free name, another program", false, store).theirsReplaced, 0);
    EXPECT_EQ(race("new file, a holder of the suite", true, create).theirsReplaced, 0);
    // A holder of the suite waits for the placeholder's lock.
    EXPECT_EQ(race("move, a holder of the suite", true, move).theirsReplaced, 0);
    race("move, another program", false, move);   // the moment that stays open
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-").size(), 0);
}

// Writers that want one name at the same moment: exactly one gets it, and
// the file holds that writer's data whole.
TEST_F(SafeFileTest, OfWritersCreatingOneNameAtOnceExactlyOneGetsIt)
{
    constexpr int kWriters = 8;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        const QString file = at(qPrintable(QStringLiteral("U%1.ini").arg(round)));
        std::vector<std::future<NewFile>> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.push_back(std::async(std::launch::async, [file, w] {
                return CreateNewFile(file, QByteArray(4096, char('a' + w)));
            }));
        int created = 0;
        int winner = -1;
        for (int w = 0; w < kWriters; ++w) {
            const NewFile r = writers[static_cast<size_t>(w)].get();
            EXPECT_NE(r, NewFile::Failed);
            if (r == NewFile::Created) {
                ++created;
                winner = w;
            }
        }
        ASSERT_EQ(created, 1) << "round " << round;
        EXPECT_EQ(ReadFileBytes(file), QByteArray(4096, char('a' + winner)));
    }
}

// A file held for a look and a change: what stands under the name decides
// what holding it gives, and holding never changes or makes a file.
TEST_F(SafeFileTest, HoldingAFileRefusesWhatIsNoRegularFile)
{
    const QString target = at("target.ini");
    ASSERT_TRUE(WriteFileBytes(target, "T"));
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        HeldFile::Status status;
    };
    const std::vector<Case> cases = {
        {"file.ini", [](const QString& p) { ASSERT_TRUE(WriteFileBytes(p, "[MAIN]\r\n")); }, HeldFile::Held},
        {"empty.ini", [](const QString& p) { ASSERT_TRUE(WriteFileBytes(p, "")); }, HeldFile::Held},
        {"missing.ini", [](const QString&) {}, HeldFile::Absent},
        {"link.ini", [&](const QString& p) { MakeLink(target, p); }, HeldFile::Refused},
        {"dangling.ini", [&](const QString& p) { MakeLink(at("nothing"), p); }, HeldFile::Refused},
        {"fifo.ini", [&](const QString& p) { MakeFifo(p); }, HeldFile::Refused},
        {"folder.ini", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, HeldFile::Refused},
        {"sub/missing.ini", [](const QString&) {}, HeldFile::Absent},
    };
    for (const Case& c : cases) {
        const QString path = at(c.name);
        c.make(path);
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        HeldFile held;
        EXPECT_EQ(held.Hold(path, 0), c.status) << c.name;
        EXPECT_EQ(held.IsHeld(), c.status == HeldFile::Held) << c.name;
        EXPECT_EQ(held.Locked(), c.status == HeldFile::Held) << c.name;
        if (c.status != HeldFile::Held)
            EXPECT_TRUE(held.errorText().startsWith(path + ": ")) << c.name << held.errorText().toStdString();
        held.Release();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  before)
            << c.name;
    }
    EXPECT_EQ(ReadFileBytes(target), QByteArray("T"));
}

// While one holder has the file, another gets Busy when it will not wait;
// one that waits gets the file the name names when the first lets go: the
// replacement the first wrote, or nothing when the first removed it.
TEST_F(SafeFileTest, AHolderThatWaitedGetsWhatTheNameNamesAfterTheOtherLetGo)
{
    const QString path = at("U1.ini");
    for (const bool remove : {false, true}) {
        ASSERT_TRUE(WriteFileBytes(path, "old"));
        HeldFile first;
        ASSERT_EQ(first.Hold(path, 0), HeldFile::Held);
        HeldFile impatient;
        EXPECT_EQ(impatient.Hold(path, 0), HeldFile::Busy);
        EXPECT_FALSE(impatient.IsHeld());

        // The first lets go only once the second waits for it.
        std::promise<void> waiting;
        std::atomic<bool> told{false};
        SetHoldWaitHookForTest([&](const QString& held) {
            if (held == path && !told.exchange(true))
                waiting.set_value();
        });
        const auto unhook = qScopeGuard([] { SetHoldWaitHookForTest({}); });
        auto waiter = std::async(std::launch::async, [&] {
            HeldFile second;
            const HeldFile::Status status = second.Hold(path, testsupport::WaitMs(30000));
            QByteArray content;
            if (status == HeldFile::Held)
                EXPECT_TRUE(second.ReadAll(&content, 1024));
            return std::pair{status, content};
        });
        const bool waited =
            waiting.get_future().wait_for(std::chrono::milliseconds(testsupport::WaitMs(30000))) ==
            std::future_status::ready;
        EXPECT_TRUE(waited) << "the second holder never waited";
        QString error;
        if (remove)
            ASSERT_TRUE(first.Remove(&error)) << error.toStdString();
        else
            ASSERT_TRUE(first.Replace("new", &error)) << error.toStdString();
        EXPECT_FALSE(first.IsHeld());
        const auto [status, content] = waiter.get();
        EXPECT_EQ(status, remove ? HeldFile::Absent : HeldFile::Held) << remove;
        EXPECT_EQ(content, remove ? QByteArray() : QByteArray("new")) << remove;
        EXPECT_EQ(entries(), remove ? QStringList{} : QStringList{"U1.ini"});
    }
}

// A change of a held file (its replacement, its removal, its move to a new
// name) against a program that acts on the name without holding it, at the
// moment the change takes the file from its name: only the held file, as it
// was read, is ever taken away; anything else stays under the name, and
// when yet another program has taken the name by the time it goes back, one
// of the two is kept beside the name, never lost. The replacement also on a
// file system that refuses the exchange of two names (then a look before
// the rename finds what was done until then), the move on each of its ways.
TEST_F(SafeFileTest, EachChangeTakesAwayOnlyTheHeldFileAsItWasRead)
{
    enum class Op { Replace, Remove, Move };
    struct Variant {
        Op op;
        bool exchange;
        NoReplaceWays ways;
        const char* name;
        bool putsBack;   // takes another program's file from the name and puts it back (else only looks at it)
    };
    const Variant variants[] = {
        {Op::Replace, true, NoReplaceWays::Any, "replace", true},
        {Op::Replace, false, NoReplaceWays::Any, "replace (no exchange)", false},
        {Op::Remove, true, NoReplaceWays::Any, "remove", true},
        {Op::Move, true, NoReplaceWays::Any, "move", true},
        {Op::Move, true, NoReplaceWays::NoFlag, "move (link)", false},
        {Op::Move, true, NoReplaceWays::LastWayOnly, "move (exclusive create first)", true},
    };
    struct Case {
        const char* what;
        std::function<void(const QString& name)> act;   // the other program, at the moment
        int err;                                        // 0: done; EEXIST: changed (a move says ESTALE); ENOENT: gone
        QByteArray after;                               // what the name holds (null: nothing; "/": a folder)
        const char* movedTo = nullptr;                  // where the held file went, with its content kept
        // Yet another program, as the other file is about to go back under
        // the name; the two files are then one under the name and one kept
        // beside it, in either order.
        std::function<void(const QString& name)> atPutBack = {};
        bool longestName = false;   // the held file's name takes the 255 bytes a name may take
    };
    auto moveOnto = [](const QString& from, const QString& to) {
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    };
    auto putOnto = [&](const QString& p, const QByteArray& content) {
        ASSERT_TRUE(WriteFileBytes(at("put"), content));
        moveOnto(at("put"), p);
    };
    const Case cases[] = {
        {"nothing", [](const QString&) {}, 0, {}},
        {"another file moved onto the name", [&](const QString& p) { putOnto(p, "other"); }, EEXIST, "other"},
        {"the held file moved away", [&](const QString& p) { moveOnto(p, p + ".moved"); }, ENOENT, {}, ".moved"},
        {"the held file removed", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }, ENOENT, {}},
        {"the held file written to",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::Append));
             ASSERT_EQ(f.write("+more"), 5);
         },
         EEXIST, "old+more"},
        {"a folder put in its place",
         [](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_TRUE(QDir().mkpath(p));
         },
         EEXIST, "/"},
        {"another file moved onto the name, and a third as the other goes back",
         [&](const QString& p) { putOnto(p, "other"); }, EEXIST, "other", nullptr,
         [&](const QString& p) { putOnto(p, "third"); }},
        {"the same, under the longest name", [&](const QString& p) { putOnto(p, "other"); }, EEXIST, "other",
         nullptr, [&](const QString& p) { putOnto(p, "third"); }, true},
    };
    QStringList log;
    SetDebugLogSink([&](const QString& line) { log << line; });
    const auto restore = qScopeGuard([] {
        SetNameExchangeForTest(true);
        SetBeforeReplaceForTest({});
        SetTakeAwayHookForTest({});
        SetNoReplaceWaysForTest(NoReplaceWays::Any);
        SetDebugLogSink({});
    });
    int n = 0;
    for (const Variant& v : variants) {
        SetNameExchangeForTest(v.exchange);
        SetNoReplaceWaysForTest(v.ways);
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + ", " + v.name;
            QString name = QStringLiteral("U%1.ini").arg(n++);
            if (c.longestName)
                name.insert(name.size() - 4, QString(255 - name.size(), QLatin1Char('n')));
            const QString path = at(qPrintable(name));
            const QString to = at(qPrintable(name.right(60) + ".new"));
            // Beside it, the name cut where the whole would be too long.
            const QString suffix = ".kept-" + QString::number(::getpid());
            const QString kept = at(qPrintable(name.left(255 - suffix.size()) + suffix));
            ASSERT_TRUE(WriteFileBytes(path, "old"));
            HeldFile held;
            ASSERT_EQ(held.Hold(path, 0), HeldFile::Held) << what;
            QByteArray content;
            ASSERT_TRUE(held.ReadAll(&content, 1024));
            bool acted = false;
            bool putBack = false;
            auto act = [&](const QString& name) {
                EXPECT_EQ(name, path) << what;
                EXPECT_FALSE(acted) << what;
                acted = true;
                c.act(name);
            };
            SetBeforeReplaceForTest(act);
            SetTakeAwayHookForTest([&](TakeAwayMoment moment, const QString& name) {
                if (moment == TakeAwayMoment::Before)
                    return act(name);
                EXPECT_EQ(name, path) << what;
                putBack = true;
                if (c.atPutBack)
                    c.atPutBack(name);
            });
            log.clear();
            QString error;
            int err = -1;
            const bool done = v.op == Op::Replace  ? held.Replace("new", &error, &err)
                              : v.op == Op::Remove ? held.Remove(&error, &err)
                                                   : held.MoveTo(to, &error, &err);
            SetBeforeReplaceForTest({});
            SetTakeAwayHookForTest({});
            EXPECT_TRUE(acted) << what;
            EXPECT_EQ(done, c.err == 0) << what;
            if (done) {
                EXPECT_EQ(held.IsHeld(), v.op == Op::Move) << what;
                if (v.op == Op::Replace)
                    EXPECT_EQ(ReadFileBytes(path), QByteArray("new")) << what;
                else
                    EXPECT_FALSE(QFileInfo::exists(path)) << what;
                if (v.op == Op::Move)
                    EXPECT_EQ(ReadFileBytes(to), QByteArray("old")) << what;
                EXPECT_FALSE(putBack) << what;
                held.Release();
                continue;
            }
            EXPECT_EQ(err, v.op == Op::Move && c.err == EEXIST ? ESTALE : c.err) << what << ": " << error.toStdString();
            EXPECT_TRUE(held.IsHeld()) << what;
            EXPECT_FALSE(QFileInfo::exists(to) || QFileInfo(to).isSymLink()) << what << ": moved all the same";
            if (c.atPutBack)
                EXPECT_EQ(putBack, v.putsBack) << what;
            if (c.atPutBack && putBack) {
                // Both other programs' files are there: one under the name,
                // one beside it, and the log says where.
                QStringList both{QString::fromLatin1(ReadFileBytes(path)), QString::fromLatin1(ReadFileBytes(kept))};
                both.sort();
                EXPECT_EQ(both, (QStringList{"other", "third"})) << what;
                const QString line = "ERROR: FILE: what another program put under " + path +
                                     " could not be put back there";
                EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) {
                    return l.startsWith(line) && l.contains("it is kept as " + kept);
                })) << what << ": " << log.join('\n').toStdString();
            } else {
                if (c.after.isNull())
                    EXPECT_FALSE(QFileInfo::exists(path) || QFileInfo(path).isSymLink()) << what << ": made again";
                else if (c.after == "/")
                    EXPECT_TRUE(QFileInfo(path).isDir()) << what;
                else
                    EXPECT_EQ(ReadFileBytes(path), c.after) << what;
                EXPECT_FALSE(QFileInfo::exists(kept)) << what;
            }
            if (c.movedTo)
                EXPECT_EQ(ReadFileBytes(path + c.movedTo), QByteArray("old")) << what;
            held.Release();
        }
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-").size(), 0);
}

// The last way, where the name is taken by an exclusive create: the new
// file counts as made only once its lock is taken and it is still its own.
// A holder of the suite that locked it first keeps it and may write it
// (the move and the new file say the name is taken); bytes another program
// writes into it before the data are kept; the log says what happened.
TEST_F(SafeFileTest, TheLastWayCountsTheNameAsTakenOnlyWithItsLock)
{
    QStringList log;
    SetDebugLogSink([&](const QString& line) { log << line; });
    const auto restore = qScopeGuard([] {
        SetDebugLogSink({});
        SetLastWayHookForTest({});
    });
    ForcedWays forced(NoReplaceWays::LastWayOnly);
    struct Case {
        const char* what;
        bool move;              // a move (RenameNoReplace), else a new file (CreateNewFile)
        LastWayMoment moment;   // when the other program acts
        bool holder;            // a holder of the suite that then replaces the file, else a plain writer
        QByteArray after;       // what the name holds at the end
        const char* logged;     // a line of the log
    };
    const Case cases[] = {
        {"a holder locks the moved file's name first", true, LastWayMoment::Made, true, "holder's",
         "another program held %1 as soon as this program had made it; left to that program"},
        {"a holder locks the new file first", false, LastWayMoment::Made, true, "holder's",
         "another program held %1 as soon as this program had made it; left to that program"},
        {"another program writes into the new file before the data", false, LastWayMoment::LastStep, false,
         "theirs!ours, a longer text", "another program wrote into %1 while this program was making it; its bytes "
                                       "were kept as written and the name counts as taken"},
    };
    int n = 0;
    for (const Case& c : cases) {
        log.clear();
        const QString to = at(qPrintable(QStringLiteral("last%1.err").arg(n)));
        const QString from = at(qPrintable(QStringLiteral("src%1.err").arg(n++)));
        const QByteArray ours("ours, a longer text");
        ASSERT_TRUE(WriteFileBytes(from, ours));
        HeldFile holder;
        SetLastWayHookForTest([&](LastWayMoment moment, const QString& name) {
            if (moment != c.moment || name != to)
                return;
            if (c.holder) {
                ASSERT_EQ(holder.Hold(name, 0), HeldFile::Held) << c.what;
                return;
            }
            const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::write(fd, "theirs!", 7), 7);
            ::close(fd);
        });
        const int result = c.move ? RenameNoReplace(from, to)
                                  : (CreateNewFile(to, ours) == NewFile::Taken ? EEXIST : 0);
        SetLastWayHookForTest({});
        EXPECT_EQ(result, EEXIST) << c.what;
        if (c.holder) {
            // The holder looks at what it holds (the empty file) and writes it.
            QByteArray seen;
            ASSERT_TRUE(holder.ReadAll(&seen, 1024)) << c.what;
            EXPECT_EQ(seen, QByteArray()) << c.what;
            QString error;
            EXPECT_TRUE(holder.Replace("holder's", &error)) << c.what << ": " << error.toStdString();
        }
        EXPECT_EQ(ReadFileBytes(to), c.after) << c.what;
        if (c.move)
            EXPECT_EQ(ReadFileBytes(from), ours) << c.what << ": the moved file is kept";
        const QString line = QStringLiteral("WARNING: FILE: ") + QString::fromLatin1(c.logged).arg(to);
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& l) { return l.startsWith(line); }))
            << c.what << ": " << log.join('\n').toStdString();
        EXPECT_FALSE(log.join('\n').contains("nothing of the other program's was touched")) << c.what;
    }
}

// The empty file the last way takes a name with is its own placeholder,
// told apart from every other file; it is gone once the file has moved.
TEST_F(SafeFileTest, TheLastWaysPlaceholderIsToldApartFromOtherFiles)
{
    ForcedWays forced(NoReplaceWays::LastWayOnly);
    const QString to = at("moved.err");
    ASSERT_TRUE(WriteFileBytes(at("from.err"), "ours"));
    bool seen = false;
    SetLastWayHookForTest([&](LastWayMoment moment, const QString& name) {
        if (moment == LastWayMoment::LastStep)
            seen = IsNamePlaceholder(name);
    });
    const auto unhook = qScopeGuard([] { SetLastWayHookForTest({}); });
    ASSERT_EQ(RenameNoReplace(at("from.err"), to), 0);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(IsNamePlaceholder(to));
    // An empty file of the user's, whatever its time, and a written one.
    ASSERT_TRUE(WriteFileBytes(at("empty.err"), ""));
    EXPECT_FALSE(IsNamePlaceholder(at("empty.err")));
    const struct timespec mark[2] = {{kNamePlaceholderTime, 0}, {kNamePlaceholderTime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(to).constData(), mark, 0), 0);
    EXPECT_FALSE(IsNamePlaceholder(to));
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at("empty.err")).constData(), mark, 0), 0);
    EXPECT_TRUE(IsNamePlaceholder(at("empty.err")));   // only a file of exactly that form
    EXPECT_FALSE(IsNamePlaceholder(at("missing.err")));
}
