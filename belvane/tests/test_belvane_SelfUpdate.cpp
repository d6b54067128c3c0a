// Finishing a fast update: the bar started under its update name copies
// itself over "Belvane" safely; a normal start clears a leftover.
#include "belvane/BuildDate.h"
#include "belvane/SelfUpdate.h"
#include "platform/temp_files.h"
#include "testsupport/testsupport.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>

using namespace belvane;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// Returns the permission bits together with the setuid, setgid and sticky bits, or 0 when stat
// fails, so a missing file never matches an expected mode.
mode_t ModeOf(const QString& path)
{
    struct stat st{};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QStringList Entries(const QString& dir)
{
    // Hidden and system entries are listed so that a leftover dot-named temporary shows up;
    // sorting by name keeps list comparisons stable.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

TEST(SelfUpdate, UpdateNameInAnyLetterCase)
{
    // The whole name is compared in any letter case; an extension or any extra character makes it
    // a different name.
    EXPECT_TRUE(IsUpdatedName("BelvaneUpdated"));
    EXPECT_TRUE(IsUpdatedName("belvaneupdated"));
    EXPECT_TRUE(IsUpdatedName("BELVANEUPDATED"));
    EXPECT_FALSE(IsUpdatedName("Belvane"));
    EXPECT_FALSE(IsUpdatedName("BelvaneUpdated.exe"));
    EXPECT_FALSE(IsUpdatedName("BelvaneUpdated2"));
    EXPECT_FALSE(IsUpdatedName(""));
}

TEST(SelfUpdate, BuildDateText)
{
    // The eight-digit number is split into year, slash, month, dot, day.
    EXPECT_EQ(FormatBuildDate(SuiteBuildDate), "2019/07.03");
    EXPECT_EQ(FormatBuildDate(20251231), "2025/12.31");
}

TEST(SelfUpdate, CopyReplacesWithTheSourcesBitsAndLeavesNoTemporary)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("BelvaneUpdated");
    const QString dst = dir.filePath("Belvane");
    QByteArray program(300000, '\0');
    // Multiplying the index by 7 gives bytes that vary along the file, so a copy that is cut short
    // or has shifted data does not compare equal.
    for (int i = 0; i < program.size(); ++i)
        program[i] = char(i * 7);
    ASSERT_TRUE(WriteFileBytes(src, program));
    ASSERT_EQ(::chmod(QFile::encodeName(src).constData(), 0755), 0);

    // No "Belvane" yet, then an old one that is not executable.
    QString error;
    ASSERT_TRUE(CopyProgramFile(src, dst, &error)) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(dst), program);
    EXPECT_EQ(ModeOf(dst), mode_t(0755));

    ASSERT_TRUE(WriteFileBytes(dst, "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(dst).constData(), 0600), 0);
    ASSERT_TRUE(CopyProgramFile(src, dst, &error)) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(dst), program);
    // The copy gets 0755 even though the file it replaced was 0600.
    EXPECT_EQ(ModeOf(dst), mode_t(0755));
    EXPECT_EQ(Entries(dir.path()), (QStringList{"Belvane", "BelvaneUpdated"}));

    // A source that is missing: the old file stays whole.
    EXPECT_FALSE(CopyProgramFile(dir.filePath("nothing"), dst, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadFileBytes(dst), program);
}

// The copy writes through the suite's temporary files: a copy cut short by a
// crash left a hidden temporary file behind, which the next copy into that
// folder clears once it is stale; one of a copy still at work stays.
TEST(SelfUpdate, CopyClearsAStaleLeftoverOfAnEarlierCopy)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("BelvaneUpdated");
    ASSERT_TRUE(WriteFileBytes(src, "new bar"));
    // The child creates a temporary beside "Belvane", writes part of a program, signals ready and
    // waits until it is killed. This leaves the kind of temporary that a crash would leave.
    ASSERT_TRUE(testsupport::KillChildWhenReady([&](const std::function<void()>& ready) {
        QByteArray temp;
        const int fd = platform::CreateTempBeside(dir.filePath("Belvane"), &temp);
        if (fd < 0 || ::write(fd, "half a bar", 10) != 10)
            return;
        ready();
        for (;;)
            ::pause();
    }));
    const QStringList left = Entries(dir.path());
    // left[0] is the temporary, because its name begins with a dot and sorts before
    // "BelvaneUpdated".
    ASSERT_EQ(left.size(), 2);
    const QString stale = dir.filePath(left[0]);
    ASSERT_TRUE(platform::IsWriterTempName(left[0])) << left[0].toStdString();
    // Both temporaries are backdated by two minutes, so age alone cannot tell them apart. The
    // fresh name carries this process's id, which is still running, while the stale one came from
    // the killed child.
    const QString fresh = QStringLiteral(".Belvane.velstra-tmp-%1-Zp4m8B").arg(::getpid());
    ASSERT_TRUE(WriteFileBytes(dir.filePath(fresh), "another copy at work"));
    const std::time_t old = std::time(nullptr) - 2 * 60;
    const struct timespec when[2] = {{old, 0}, {old, 0}};
    for (const QString& f : {stale, dir.filePath(fresh)})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(f).constData(), when, 0), 0);

    QString error;
    ASSERT_TRUE(CopyProgramFile(src, dir.filePath("Belvane"), &error)) << error.toStdString();
    EXPECT_EQ(ReadFileBytes(dir.filePath("Belvane")), "new bar");
    EXPECT_EQ(Entries(dir.path()), (QStringList{fresh, "Belvane", "BelvaneUpdated"}));
}

TEST(SelfUpdate, FinishCopiesAtTheFirstAttempt)
{
    QTemporaryDir dir;
    const QString own = dir.filePath("belvaneupdated");
    ASSERT_TRUE(WriteFileBytes(own, "new bar"));
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0755), 0);
    ASSERT_TRUE(WriteFileBytes(dir.filePath("Belvane"), "old bar"));
    std::vector<int> sleeps;
    // The sleeper records its pauses instead of sleeping. Success on the first try calls it never.
    const TUpdateFinish r = FinishFastUpdate(own, [&](int ms) { sleeps.push_back(ms); });
    EXPECT_TRUE(r.copied);
    EXPECT_EQ(r.attempts, 1);
    EXPECT_TRUE(sleeps.empty());
    // The target is "Belvane" in the folder of the running file, whatever the case of that file's
    // name.
    EXPECT_EQ(r.target, QDir(dir.path()).filePath("Belvane"));
    EXPECT_EQ(ReadFileBytes(dir.filePath("Belvane")), "new bar");
    EXPECT_EQ(ModeOf(dir.filePath("Belvane")), mode_t(0755));
}

// "Belvane" is a folder that is not empty: no rename can replace it (not
// even as root). Ten attempts, each followed by a pause; everything stays.
TEST(SelfUpdate, TenAttemptsWhenBelvaneCannotBeReplaced)
{
    QTemporaryDir dir;
    const QString own = dir.filePath("BelvaneUpdated");
    ASSERT_TRUE(WriteFileBytes(own, "new bar"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("Belvane/inside"));
    std::vector<int> sleeps;
    const TUpdateFinish r = FinishFastUpdate(own, [&](int ms) { sleeps.push_back(ms); });
    EXPECT_FALSE(r.copied);
    EXPECT_EQ(r.attempts, 10);
    // There are ten pauses of 500 ms for ten attempts, so a pause follows the last attempt too.
    EXPECT_EQ(sleeps, std::vector<int>(10, 500));
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(QFileInfo(dir.filePath("Belvane/inside")).isDir());
    EXPECT_EQ(ReadFileBytes(own), "new bar");
    EXPECT_EQ(Entries(dir.path()), (QStringList{"Belvane", "BelvaneUpdated"}));
}

TEST(SelfUpdate, TheRealPausesTakeAboutFiveSeconds)
{
    QTemporaryDir dir;
    const QString own = dir.filePath("BelvaneUpdated");
    ASSERT_TRUE(WriteFileBytes(own, "new bar"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("Belvane/inside"));
    QElapsedTimer t;
    t.start();
    const TUpdateFinish r = FinishFastUpdate(own);
    EXPECT_FALSE(r.copied);
    // Without an injected sleeper the ten real pauses add up to 5000 ms; 4900 leaves room for
    // timer coarseness.
    EXPECT_GE(t.elapsed(), 4900);
}

TEST(SelfUpdate, NormalStartRemovesALeftover)
{
    QTemporaryDir dir;
    EXPECT_FALSE(RemoveLeftoverUpdate(dir.path()));
    ASSERT_TRUE(WriteFileBytes(dir.filePath("BelvaneUpdated"), "left over"));
    ASSERT_TRUE(WriteFileBytes(dir.filePath("Belvane"), "bar"));
    EXPECT_TRUE(RemoveLeftoverUpdate(dir.path()));
    EXPECT_EQ(Entries(dir.path()), QStringList{"Belvane"});
    // A folder of that name is not a leftover program.
    ASSERT_TRUE(QDir(dir.path()).mkpath("BelvaneUpdated/x"));
    // With nothing to remove the result is false. Only a file counts, so a folder with that name
    // is left in place, and a trailing slash on the folder path is accepted.
    EXPECT_FALSE(RemoveLeftoverUpdate(dir.path() + "/"));
    EXPECT_TRUE(QFileInfo(dir.filePath("BelvaneUpdated/x")).isDir());
}

} // namespace
