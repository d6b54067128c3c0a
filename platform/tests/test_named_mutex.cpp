/*
 * Checks that a TNamedMutex gives one owner per name: a second object for the same name reports
 * AlreadyExists until the first releases or is destroyed. NamedMutexPath turns each name into one
 * .lock file in RuntimeDir, or in the temporary folder when XDG_RUNTIME_DIR is empty. A folder or
 * link under that path makes the mutex Failed, not refused. The two-process test reruns this test
 * program, filtered to NamedMutexChild.Hold, and waits for its "held" line before probing. Each
 * test first builds an IsolatedHome.
 */
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <iostream>
#include <string>

using platform::TNamedMutex;

namespace {

TEST(NamedMutex, SecondHolderIsRefusedUntilTheFirstLetsGo)
{
    testsupport::IsolatedHome home;
    {
        TNamedMutex first("Morvek Archive");
        ASSERT_TRUE(first.Owned()) << first.Error().toStdString();
        // The name is kept verbatim, space included, between RuntimeDir and ".lock".
        EXPECT_EQ(first.LockFilePath(), platform::RuntimeDir() + "Morvek Archive.lock");
        TNamedMutex second("Morvek Archive");
        // Refusal by another holder sets AlreadyExists, unlike the Failed state tested below.
        EXPECT_TRUE(second.AlreadyExists());
        EXPECT_FALSE(second.Owned());
        // Another name is another mutex.
        TNamedMutex other("Morvek Starter");
        EXPECT_TRUE(other.Owned());
        first.Release();
        // Release ends ownership while the object still lives.
        EXPECT_EQ(first.state(), TNamedMutex::State::Released);
        TNamedMutex third("Morvek Archive");
        EXPECT_TRUE(third.Owned());
    }
    // Ended with its object.
    TNamedMutex again("Morvek Archive");
    EXPECT_TRUE(again.Owned());
}

TEST(NamedMutex, NamesBecomeOneFileInTheRuntimeFolder)
{
    testsupport::IsolatedHome home;
    const QString run = platform::RuntimeDir();
    // Backslash and slash each become an underscore: "Global\Morvek/x" gives
    // "Global_Morvek_x.lock".
    EXPECT_EQ(platform::NamedMutexPath("Global\\Morvek/x"), run + "Global_Morvek_x.lock");
    // ".." gains a leading underscore and then ".lock", giving "_...lock"; the empty name becomes
    // "_.lock".
    EXPECT_EQ(platform::NamedMutexPath(".."), run + "_...lock");
    EXPECT_EQ(platform::NamedMutexPath(""), run + "_.lock");
    // Without a runtime folder the shared temporary folder holds it, with
    // the user's id in the name.
    qputenv("XDG_RUNTIME_DIR", QByteArray());
    const QString tmp = platform::NamedMutexPath("Morvek Starter");
    EXPECT_EQ(QFileInfo(tmp).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_EQ(QFileInfo(tmp).fileName(), QStringLiteral("Morvek Starter.%1.lock").arg(::getuid()));
}

TEST(NamedMutex, AnUnusableLockFileIsAFailureNotAHolder)
{
    testsupport::IsolatedHome home;
    // A folder stands where the lock file should be made.
    ASSERT_TRUE(QDir().mkpath(platform::NamedMutexPath("Morvek Archive")));
    TNamedMutex m("Morvek Archive");
    EXPECT_EQ(m.state(), TNamedMutex::State::Failed);
    // A failure is neither ownership nor refusal: AlreadyExists stays false and Error explains.
    EXPECT_FALSE(m.AlreadyExists());
    EXPECT_FALSE(m.Error().isEmpty());
    // A link is not followed.
    ASSERT_TRUE(QFile::link(home.dataDir() + "elsewhere", platform::NamedMutexPath("Morvek Starter")));
    TNamedMutex linked("Morvek Starter");
    EXPECT_EQ(linked.state(), TNamedMutex::State::Failed);
    // The link's target was never created, so opening did not follow the link.
    EXPECT_FALSE(QFileInfo::exists(home.dataDir() + "elsewhere"));
}

// Run only as a child of HolderThatDiesReleasesTheMutex: takes the mutex,
// says so, and holds it until stdin closes.
TEST(NamedMutexChild, Hold)
{
    const QString name = qEnvironmentVariable("VELSTRA_MUTEX_CHILD_NAME");
    // Run directly by the test runner rather than as the child, there is no name to hold.
    if (name.isEmpty())
        GTEST_SKIP() << "helper of the two-process test";
    TNamedMutex m(name);
    // std::endl flushes, so the parent's polling loop sees the line promptly.
    std::cout << (m.Owned() ? "held" : "refused") << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
}

TEST(NamedMutex, HolderThatDiesReleasesTheMutex)
{
    testsupport::IsolatedHome home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELSTRA_MUTEX_CHILD_NAME", "Morvek Archive");
    child.setProcessEnvironment(env);
    // The child is this same test binary, filtered so that only the helper test runs.
    child.start(platform::ProgramFilePath(), {"--gtest_filter=NamedMutexChild.Hold"});
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray out;
    QDeadlineTimer deadline(60000);
    // Output may arrive in pieces, so it accumulates, polling every 100 ms for up to 60 s.
    while (!out.contains("held\n") && !out.contains("refused") && !deadline.hasExpired()) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("held\n")) << out.toStdString();
    {
        // Scoped so this refused probe is destroyed before the second attempt reuses the name.
        TNamedMutex mine("Morvek Archive");
        EXPECT_TRUE(mine.AlreadyExists());
    }
    child.kill();   // no clean-up of its own: the system releases the lock
    ASSERT_TRUE(child.waitForFinished(30000));
    TNamedMutex mine("Morvek Archive");
    EXPECT_TRUE(mine.Owned()) << mine.Error().toStdString();
}

TEST(NamedMutex, ProgramsStartedByTheHolderDoNotInheritIt)
{
    testsupport::IsolatedHome home;
    qint64 pid = 0;
    {
        TNamedMutex holder("Morvek Starter");
        ASSERT_TRUE(holder.Owned());
        // The sleep child lives on for 60 s after the block below ends the holder.
        ASSERT_TRUE(platform::StartProgram("/bin/sleep", {"60"}, QDir::tempPath(), &pid));
    }
    TNamedMutex next("Morvek Starter");
    // Ownership here, while the child still runs, shows it kept no hold on the lock.
    EXPECT_TRUE(next.Owned());
    // Kills the sleep child so it does not outlive the test.
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace
