// The program runner: the archive beside the starter gets its print switch
// and the file as separate arguments (no shell), in its own folder, and a
// missing program ends the runner quietly. The archive is a small script
// of the test's own that records what it was given.
// ctest-labels: tsan
#include "common/RunExeThread.h"
#include "testsupport/testsupport.h"
#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace velstra;

namespace {

// Waits until the file exists (the started program has run).
bool WaitForFile(const QString& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!QFile::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class FakeArchive : public ::testing::Test {
protected:
    QTemporaryDir suite;
    QString starterDir;
    QString archiveDir;
    QString done;

    void SetUp() override
    {
        ASSERT_TRUE(suite.isValid());
        starterDir = suite.path() + QStringLiteral("/Starter");
        archiveDir = suite.path() + QStringLiteral("/Archive");
        ASSERT_TRUE(QDir().mkpath(starterDir));
        ASSERT_TRUE(QDir().mkpath(archiveDir));
        done = archiveDir + QStringLiteral("/done");
        // One argument per NUL-ended record, the working folder, then the
        // sign that it has finished.
        const QByteArray script = "#!/bin/sh\n"
                                  "out=\"$(dirname \"$0\")\"\n"
                                  "printf '%s\\0' \"$@\" > \"$out/args\"\n"
                                  "pwd > \"$out/cwd\"\n"
                                  "touch \"$out/done\"\n";
        // Owner-only read, write and execute bits are enough for the runner to start the script
        // directly; without the execute bit the start would fail.
        const QString program = archiveDir + QStringLiteral("/Tomvera");
        ASSERT_TRUE(testsupport::WriteFileBytes(program, script));
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    // Rebuilds the argument list from the NUL-ended records the script wrote; for example
    // "-print\0f\0" splits into "-print", "f" and an empty tail.
    QStringList Arguments() const
    {
        QByteArray all = testsupport::ReadFileBytes(archiveDir + QStringLiteral("/args"));
        QStringList out;
        for (const QByteArray& a : all.split('\0'))
            out << QString::fromUtf8(a);
        // The final NUL always leaves an empty last piece, which is dropped here so the list holds
        // only the real arguments.
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }
};

TEST_F(FakeArchive, ReceivesTheSwitchAndTheFileAsTwoArguments)
{
    // The archive is expected in a sibling Archive folder of the starter folder, under the name
    // Tomvera.
    const QString program = ArchiveProgramPath(starterDir);
    EXPECT_EQ(program, archiveDir + QStringLiteral("/Tomvera"));

    // The name holds spaces, double quotes and a word that looks like the fast switch, so a
    // command line joined and split by a shell would give more or different arguments than the two
    // expected below.
    const QString file = suite.path() + QStringLiteral("/my \"best\" -fastprint result.err");
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "[INFO]\r\n"));
    // Stays -1 until OnDone runs; it is atomic because OnDone sets it on the runner's thread while
    // this thread polls it.
    std::atomic<int> result{-1};
    auto* runner = new TRunEXEThread(program, ArchivePrintArguments(file, false));
    runner->OnDone = [&result](bool started) { result = started ? 1 : 0; };
    runner->Start();
    ASSERT_TRUE(WaitForFile(done));
    EXPECT_EQ(Arguments(), QStringList({QStringLiteral("-print"), file}));
    // The script's pwd output must name the archive folder, compared through its canonical path.
    EXPECT_EQ(testsupport::ReadFileBytes(archiveDir + QStringLiteral("/cwd")).trimmed(),
              QFile::encodeName(QDir(archiveDir).canonicalPath()));
    // The done file only shows that the script ran, so OnDone is awaited separately; it must
    // report that the program started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (result.load() < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(result.load(), 1);
}

TEST_F(FakeArchive, FastPrintSwitch)
{
    const QString file = suite.path() + QStringLiteral("/r.err");
    // Passing true for the fast flag turns "-print" into "-fastprint"; the file need not exist
    // because the script only records its arguments.
    auto* runner = new TRunEXEThread(ArchiveProgramPath(starterDir), ArchivePrintArguments(file, true));
    runner->Start();
    ASSERT_TRUE(WaitForFile(done));
    EXPECT_EQ(Arguments(), QStringList({QStringLiteral("-fastprint"), file}));
}

TEST_F(FakeArchive, AMissingProgramEndsTheRunnerQuietly)
{
    testsupport::LogCapture log;
    std::atomic<int> result{-1};
    // The folder does not exist, so the program cannot start.
    auto* runner = new TRunEXEThread(suite.path() + QStringLiteral("/Nowhere/Tomvera"), {QStringLiteral("-print")});
    runner->OnDone = [&result](bool started) { result = started ? 1 : 0; };
    runner->Start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (result.load() < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // OnDone still runs and reports false instead of leaving the caller waiting, and the failure
    // appears only as a log line.
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to start")));
}

} // namespace
