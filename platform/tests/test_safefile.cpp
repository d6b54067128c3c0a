// Files of the suite's own folders: links and special files are never
// followed, read or replaced; replacements are atomic.
#include "platform/inifile.h"
#include "platform/safefile.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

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

// A new file takes its name only while the name is free: whatever stands
// there (a file, a link, a folder) stays as it was.
TEST_F(SafeFileTest, ANewFileNeverReplacesWhatStandsUnderItsName)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> make;   // puts something under the name; none: nothing
        NewFile expected;
    };
    const Case cases[] = {
        {"nothing", {}, NewFile::Created},
        {"a file", [](const QString& p) { ASSERT_TRUE(WriteFileBytes(p, "older customer")); }, NewFile::Taken},
        {"a dangling link", [&](const QString& p) { MakeLink(at("nowhere"), p); }, NewFile::Taken},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, NewFile::Taken},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = at(qPrintable(QStringLiteral("U%1.ini").arg(n++)));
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
    EXPECT_FALSE(QFile::exists(at("nowhere")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".velstra-tmp-").size(), 0);

    // A folder that is not there: the reason, and nothing made.
    QString error;
    const QString missing = dir.filePath(QStringLiteral("missing/U0.ini"));
    EXPECT_EQ(CreateNewFile(missing, QByteArray("x"), &error), NewFile::Failed);
    EXPECT_TRUE(error.startsWith(missing + ": ")) << error.toStdString();

    // The rename on its own: never over a file, and the source stays then.
    ASSERT_TRUE(WriteFileBytes(at("a.err"), "A"));
    ASSERT_TRUE(WriteFileBytes(at("b.err"), "B"));
    EXPECT_EQ(RenameNoReplace(at("a.err"), at("b.err")), EEXIST);
    EXPECT_EQ(ReadFileBytes(at("a.err")), QByteArray("A"));
    EXPECT_EQ(ReadFileBytes(at("b.err")), QByteArray("B"));
    EXPECT_EQ(RenameNoReplace(at("a.err"), at("c.err")), 0);
    EXPECT_FALSE(QFile::exists(at("a.err")));
    EXPECT_EQ(ReadFileBytes(at("c.err")), QByteArray("A"));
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

        std::promise<void> started;
        auto waiter = std::async(std::launch::async, [&] {
            HeldFile second;
            started.set_value();
            const HeldFile::Status status = second.Hold(path, testsupport::WaitMs(30000));
            QByteArray content;
            if (status == HeldFile::Held)
                EXPECT_TRUE(second.ReadAll(&content, 1024));
            return std::pair{status, content};
        });
        started.get_future().wait();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));   // most often the waiter waits by now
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
