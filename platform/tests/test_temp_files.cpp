// The writers' temporary files: hidden and locked while they are written,
// short enough for any target name, and a crash's leftovers removed at the
// next look at their folder, never a file in use or a user's own file.
#include "platform/atomic_file.h"
#include "platform/inifile.h"
#include "platform/safefile.h"
#include "platform/temp_files.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

class TempFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString at(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }
    // A file whose last change lies `age` seconds back.
    void Plant(const QString& name, int64_t age)
    {
        ASSERT_TRUE(WriteFileBytes(at(name), "half written"));
        const struct timespec when[2] = {{std::time(nullptr) - age, 0}, {std::time(nullptr) - age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at(name)).constData(), when, 0), 0);
    }
    // Whether another holder could take the file's lock now.
    static bool Held(const QByteArray& path)
    {
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }
};

} // namespace

TEST(TempNames, TheWritersFormAndNothingElse)
{
    const struct {
        const char* name;
        bool temp;
    } cases[] = {
        {".Belvane.ini.velstra-tmp-4242-aB3xYz", true},
        {".r.velstra-tmp-1-000000", true},
        {".x.velstra-tmp-2147483647-zzzzzz", true},
        // Names a person, a copy tool or a device gives: never this form.
        {"Octavia.err.202412", false},
        {"report.csv.copy01", false},
        {"Novak.err.Kopie1", false},
        {"x.err.Ab12Cd", false},
        {".notes.backup.tmp", false},
        {"photo.jpg.backup", false},
        {"result.err", false},
        {".bashrc", false},
        // The earlier writers' names, which carried no mark.
        {".Belvane.ini.aB3xYz.tmp", false},
        {"result.err.8aWVyC", false},
        {".name.sdf.Ab12Cd", false},
        // Near misses of the form.
        {"x.err.velstra-tmp-4242-aB3xYz", false},    // not hidden
        {".velstra-tmp-4242-aB3xYz", false},         // no name of its own
        {"..velstra-tmp-4242-aB3xYz", false},
        {".x.velstra-tmp--aB3xYz", false},           // no process id
        {".x.velstra-tmp-0-aB3xYz", false},
        {".x.velstra-tmp-042-aB3xYz", false},
        {".x.velstra-tmp-2147483648-aB3xYz", false}, // more than a process id holds
        {".x.velstra-tmp-12345678901-aB3xYz", false},
        {".x.velstra-tmp-42-aB3xY", false},          // five random letters
        {".x.velstra-tmp-42-aB3xYzq", false},
        {".x.velstra-tmp-42-aB3-Yz", false},
        {".x.velstra-tmp-42-aB3xYz.tmp", false},
        {".x.Velstra-tmp-42-aB3xYz", false},
        {".x.velstra_tmp-42-aB3xYz", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWriterTempName(QString::fromLatin1(c.name)), c.temp) << c.name;
}

TEST_F(TempFilesTest, WrittenHiddenAndLockedUnderAShortNameForAnyTarget)
{
    // A target name of the longest length a folder allows.
    for (const QString& name : {QStringLiteral("Belvane.ini"), QString(251, QLatin1Char('n')) + QStringLiteral(".err"),
                                QString(125, QChar(0x010D)) + QStringLiteral(".csv")}) {
        QByteArray temp;
        const int fd = CreateTempBeside(at(name), &temp);
        ASSERT_GE(fd, 0) << name.size();
        const QString tempName = QFileInfo(QFile::decodeName(temp)).fileName();
        EXPECT_TRUE(tempName.startsWith(QLatin1Char('.')));
        EXPECT_TRUE(IsWriterTempName(tempName)) << tempName.toStdString();
        EXPECT_TRUE(tempName.contains(QStringLiteral("-%1-").arg(::getpid()))) << tempName.toStdString();
        EXPECT_LE(QFile::encodeName(tempName).size(), 255);
        EXPECT_TRUE(Held(temp));
        ::close(fd);
        EXPECT_FALSE(Held(temp));
        ::unlink(temp.constData());

        TAtomicFile file;
        ASSERT_TRUE(file.Open(at(name))) << file.ErrorText().toStdString();
        EXPECT_TRUE(QFileInfo(file.TempPath()).fileName().startsWith(QLatin1Char('.')));
        EXPECT_TRUE(Held(QFile::encodeName(file.TempPath())));
        file.Device().write("whole");
        ASSERT_TRUE(file.Commit()) << file.ErrorText().toStdString();
        EXPECT_EQ(ReadFileBytes(at(name)), "whole");
        QString error;
        ASSERT_TRUE(WriteFileAtomic(at(name), QByteArray("again"), &error)) << error.toStdString();
        EXPECT_EQ(ReadFileBytes(at(name)), "again");
        EXPECT_EQ(entries(), QStringList{name});
        QFile::remove(at(name));
    }
}

TEST_F(TempFilesTest, StaleLeftoversGoFilesInUseYoungOnesAndOthersStay)
{
    const QString dead = QString::number(testsupport::EndedProcessId());
    const QString me = QString::number(::getpid());
    auto temp = [](const QString& target, const QString& pid, const char* tail) {
        return QStringLiteral(".%1.velstra-tmp-%2-%3").arg(target, pid, QLatin1String(tail));
    };
    const QString crashed = temp("Belvane.ini", dead, "aB3xYz");
    const QString young = temp("Belvane.ini", dead, "Cd4eFg");
    const QString held = temp("result.err", dead, "Hi5jKl");
    const QString running = temp("notes.err", me, "Qw3rTy");
    const QString linked = temp("linked.err", dead, "Mn6oPq");
    Plant(crashed, 120);                              // its writer crashed two minutes ago: goes
    Plant(young, 10);                                 // just made, maybe not locked yet: stays
    Plant(held, 120);                                 // held by a process the writer started: stays
    Plant(running, 7200);                             // its writer still runs: stays
    Plant(QStringLiteral(".Belvane.ini.aB3xYz.tmp"), 7200);   // earlier versions' names: stay
    Plant(QStringLiteral("result.err.8aWVyC"), 7200);
    Plant(QStringLiteral("photo.jpg.backup"), 7200);  // the user's
    Plant(QStringLiteral("result.err"), 7200);
    ASSERT_TRUE(QFile::link(at(QStringLiteral("result.err")), at(linked)));
    const int holder = ::open(QFile::encodeName(at(held)).constData(), O_RDWR);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    testsupport::LogCapture log;
    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 1);
    QStringList all = {young, held, running, linked, QStringLiteral(".Belvane.ini.aB3xYz.tmp"),
                       QStringLiteral("result.err.8aWVyC"), QStringLiteral("photo.jpg.backup"),
                       QStringLiteral("result.err")};
    all.sort();
    EXPECT_EQ(entries(), all);
    EXPECT_EQ(log.count(QStringLiteral("removed the leftover temporary file")), 1);
    ::close(holder);
    // Once nobody holds it and an hour has passed, every file of an ended
    // writer goes; a running writer's, the link and the user's files stay.
    EXPECT_EQ(RemoveStaleTemporaries(dir.path(), std::time(nullptr) + 3600), 2);
    all.removeOne(young);
    all.removeOne(held);
    EXPECT_EQ(entries(), all);
}

TEST_F(TempFilesTest, AWriterKilledMidWriteLeavesALeftoverThatTheNextStartRemoves)
{
    const QString target = at(QStringLiteral("Belvane.ini"));
    ASSERT_TRUE(WriteFileBytes(target, "[Zarvo]\r\nIP=10.0.0.1\r\n"));
    // While the writer lives its file is left alone, however old.
    ASSERT_TRUE(testsupport::KillChildWhenReady([&](const std::function<void()>& ready) {
        TAtomicFile file;
        if (!file.Open(target))
            return;
        file.Device().write("[Zarvo]\r\nIP=");
        file.Device().flush();
        if (RemoveStaleTemporaries(dir.path(), std::time(nullptr) + 3600) != 0)
            return;
        ready();
        for (;;)
            ::pause();
    }));

    const QStringList left = entries();
    ASSERT_EQ(left.size(), 2);
    EXPECT_TRUE(left[0].startsWith(QStringLiteral(".Belvane.ini.")));
    EXPECT_EQ(ReadFileBytes(target), "[Zarvo]\r\nIP=10.0.0.1\r\n");
    const struct timespec when[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at(left[0])).constData(), when, 0), 0);
    // The next program that reads the settings clears the folder.
    const TIniFile ini(target);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Zarvo"), QStringLiteral("IP")), QStringLiteral("10.0.0.1"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Belvane.ini")});
}
