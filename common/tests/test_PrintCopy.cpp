// The starters' print copies in the user's temporary folder: made for this
// user only under a name of the starter's own, and a copy that a killed
// starter left goes at a later start, never one an archive still prints,
// one of a running starter, nor any file that is not unmistakably a copy.
#include "common/PrintCopy.h"
#include "platform/system_reason.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using velstra::IsPrintCopyName;
using velstra::RemoveStalePrintCopies;

TEST(PrintCopyNames, TheStartersFormAndNothingElse)
{
    const struct {
        const char* name;
        bool copy;
        qint64 pid;
    } cases[] = {
        {"Pivella-print-4242-aB3xYz.err", true, 4242},
        {"Pivella-print-2147483647-000000.err", true, 2147483647},
        {"Pivella-aB3xYz.err", false, 0},             // the earlier name, without the mark
        {"Pivotra-print-4242-aB3xYz.err", false, 0},   // the other starter's
        {"pivella-print-4242-aB3xYz.err", false, 0},
        {"Pivella-print-4242-aB3xYz.ERR", false, 0},
        {"Pivella-print-4242-aB3xYz.err.bak", false, 0},
        {"Pivella-print--aB3xYz.err", false, 0},
        {"Pivella-print-0-aB3xYz.err", false, 0},
        {"Pivella-print-042-aB3xYz.err", false, 0},
        {"Pivella-print-2147483648-aB3xYz.err", false, 0},
        {"Pivella-print-42-aB3xY.err", false, 0},
        {"Pivella-print-42-aB3-Yz.err", false, 0},
        {"Pivella-print-4x2-aB3xYz.err", false, 0},
        {"My Pivella-print-42-aB3xYz.err", false, 0},
        {"Pivella-print-1-print-42-aB3xYz.err", false, 0},   // the starter's name is all that precedes the mark
    };
    for (const auto& c : cases) {
        qint64 pid = 0;
        EXPECT_EQ(IsPrintCopyName(QStringLiteral("Pivella"), QString::fromLatin1(c.name), &pid), c.copy) << c.name;
        EXPECT_EQ(pid, c.pid) << c.name;
    }
}

class PrintCopies : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QByteArray savedTmp = qgetenv("TMPDIR");
    void SetUp() override { qputenv("TMPDIR", QFile::encodeName(dir.path())); }
    void TearDown() override
    {
        if (savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTmp);
    }
    QString at(const QString& name) const { return dir.filePath(name); }
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }
    void Age(const QString& name, int64_t seconds)
    {
        const std::time_t t = std::time(nullptr) - seconds;
        const struct timespec when[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at(name)).constData(), when, AT_SYMLINK_NOFOLLOW), 0);
    }
    // A file as a copy is made (mode 0600), `age` seconds old.
    void Plant(const QString& name, int64_t age, mode_t mode = 0600)
    {
        ASSERT_TRUE(testsupport::WriteFileBytes(at(name), "[INFO]\r\nVIN=TMBJJ7NE8F0123456\r\nSPZ=1AB 2345\r\n"));
        ASSERT_EQ(::chmod(QFile::encodeName(at(name)).constData(), mode), 0);
        Age(name, age);
    }
    // The copy a starter made and was killed with.
    QString KilledStartersCopy(const char* program)
    {
        const QStringList before = entries();
        EXPECT_TRUE(testsupport::KillChildWhenReady([&](const std::function<void()>& ready) {
            const QString copy = velstra::CreatePrintCopy(QString::fromLatin1(program));
            QFile f(copy);
            if (copy.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write("[INFO]\r\n") != 8)
                return;
            f.close();
            ready();
            for (;;)
                ::pause();
        }));
        for (const QString& name : entries())
            if (!before.contains(name))
                return name;
        ADD_FAILURE() << "no copy was made";
        return QString();
    }
};

TEST_F(PrintCopies, MadeForThisUserOnlyUnderTheStartersName)
{
    QString error;
    const QString copy = velstra::CreatePrintCopy(QStringLiteral("Pivella"), &error);
    ASSERT_FALSE(copy.isEmpty()) << error.toStdString();
    EXPECT_EQ(QFileInfo(copy).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    qint64 pid = 0;
    EXPECT_TRUE(IsPrintCopyName(QStringLiteral("Pivella"), QFileInfo(copy).fileName(), &pid));
    EXPECT_EQ(pid, ::getpid());
    EXPECT_EQ(QFileInfo(copy).size(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Two prints of two windows never share a copy.
    const QString second = velstra::CreatePrintCopy(QStringLiteral("Pivella"));
    EXPECT_NE(second, copy);
    EXPECT_TRUE(QFile::exists(second));

    // No temporary folder: no copy, and why.
    qputenv("TMPDIR", QFile::encodeName(dir.filePath("missing")));
    EXPECT_EQ(velstra::CreatePrintCopy(QStringLiteral("Pivella"), &error), QString());
    EXPECT_TRUE(error.contains(dir.filePath("missing"))) << error.toStdString();
    platform::SetSystemReasonLanguage(1);
    EXPECT_EQ(velstra::CreatePrintCopy(QStringLiteral("Pivella"), &error), QString());
    platform::SetSystemReasonLanguage(2);
    EXPECT_EQ(error, dir.filePath("missing") + QStringLiteral(": Soubor nebo složka neexistuje"));
}

TEST_F(PrintCopies, OnlyAStaleCopyOfAnEndedStarterThatNobodyPrintsGoes)
{
    const QString dead = QString::number(testsupport::EndedProcessId());
    const QString me = QString::number(::getpid());
    auto copy = [](const char* program, const QString& pid, const char* tail) {
        return QStringLiteral("%1-print-%2-%3.err").arg(QLatin1String(program), pid, QLatin1String(tail));
    };
    const QString crashed = KilledStartersCopy("Pivella");
    ASSERT_FALSE(crashed.isEmpty());
    Age(crashed, 600);
    const QString printing = copy("Pivella", dead, "Pr1ntn");   // an archive still prints it
    const QString young = copy("Pivella", dead, "Y0ungC");      // the archive may not have it yet
    const QString running = copy("Pivella", me, "Runn1n");      // its starter still runs
    const QString shared = copy("Pivella", dead, "Shar3d");     // readable by others: not as made
    const QString linked = copy("Pivella", dead, "L1nked");
    const QString folder = copy("Pivella", dead, "Fo1der");
    const QString other = copy("Pivotra", dead, "0therS");      // the other starter's
    Plant(printing, 600);
    Plant(young, 60);
    Plant(running, 600);
    Plant(shared, 600, 0644);
    Plant(QStringLiteral("Pivella-aB3xYz.err"), 600);          // an earlier version's name
    Plant(QStringLiteral("report.err"), 600);
    Plant(other, 600);
    ASSERT_TRUE(QFile::link(at(QStringLiteral("report.err")), at(linked)));
    ASSERT_TRUE(QDir().mkpath(at(folder)));
    const int archive = ::open(QFile::encodeName(at(printing)).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(archive, 0);
    ASSERT_EQ(::flock(archive, LOCK_SH), 0);

    testsupport::LogCapture log;
    EXPECT_EQ(RemoveStalePrintCopies(QStringLiteral("Pivella")), 1);
    QStringList left = {printing, young, running, shared, linked, folder, other, QStringLiteral("Pivella-aB3xYz.err"),
                        QStringLiteral("report.err")};
    left.sort();
    EXPECT_EQ(entries(), left);
    EXPECT_EQ(log.count(QStringLiteral("removed the print copy")), 1);

    // The archive done and time gone by: those go too, the rest stays.
    ::close(archive);
    EXPECT_EQ(RemoveStalePrintCopies(QStringLiteral("Pivella"), dir.path(), std::time(nullptr) + 3600), 2);
    left.removeOne(printing);
    left.removeOne(young);
    EXPECT_EQ(entries(), left);
}

} // namespace
