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

TEST(TempNames, TheWritersFormsAndNothingElse)
{
    const struct {
        const char* name;
        bool temp;
    } cases[] = {
        {".Belvane.ini.aB3xYz.tmp", true},   // this form
        {".result.err.backup.tmp", true},    // this form: any six letters
        {"Belvane.ini.fNMP5p", true},        // the earlier visible form
        {"result.err.8aWVyC", true},
        {".name.sdf.Ab12Cd", true},          // the earlier hidden form
        {".Belvane.xYz0aB", true},
        {"photo.jpg.backup", false},         // a word is a person's extension
        {"photo.jpg.Backup", false},
        {"archive.tar.BACKUP", false},
        {"noext.fNMP5p", false},             // visible ones always had an extension of their own
        {"result.err", false},
        {"Belvane.ini", false},
        {".bashrc", false},
        {"..fNMP5p", false},
        {".x.fN-P5p", false},
        {".tmp", false},
        {"..aB3xYz.tmp", false},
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
        EXPECT_TRUE(IsWriterTempName(tempName));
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
    Plant(QStringLiteral(".Belvane.ini.aB3xYz.tmp"), 120);   // crashed two minutes ago: goes
    Plant(QStringLiteral(".Belvane.ini.Cd4eFg.tmp"), 10);    // just made, not locked yet: stays
    Plant(QStringLiteral(".result.err.Hi5jKl.tmp"), 120);    // still written: stays
    Plant(QStringLiteral("result.err.8aWVyC"), 7200);        // an earlier writer's, hours old: goes
    Plant(QStringLiteral(".name.sdf.Ab12Cd"), 7200);
    Plant(QStringLiteral("Belvane.ini.fNMP5p"), 120);        // an earlier writer's, may still write: stays
    Plant(QStringLiteral("photo.jpg.backup"), 7200);         // the user's
    Plant(QStringLiteral("result.err"), 7200);
    ASSERT_TRUE(QFile::link(at(QStringLiteral("result.err")), at(QStringLiteral(".linked.err.Mn6oPq.tmp"))));
    const int writer = ::open(QFile::encodeName(at(QStringLiteral(".result.err.Hi5jKl.tmp"))).constData(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);

    testsupport::LogCapture log;
    EXPECT_EQ(RemoveStaleTemporaries(dir.path()), 3);
    EXPECT_EQ(entries(), QStringList({".Belvane.ini.Cd4eFg.tmp", ".linked.err.Mn6oPq.tmp", ".result.err.Hi5jKl.tmp",
                                      "Belvane.ini.fNMP5p", "photo.jpg.backup", "result.err"}));
    EXPECT_EQ(log.count(QStringLiteral("removed the leftover temporary file")), 3);
    ::close(writer);
    // Once its writer is gone and an hour has passed, everything of the
    // writers' forms goes; the link and the user's files stay.
    EXPECT_EQ(RemoveStaleTemporaries(dir.path(), std::time(nullptr) + 3600), 3);
    EXPECT_EQ(entries(), QStringList({".linked.err.Mn6oPq.tmp", "photo.jpg.backup", "result.err"}));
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
