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
#include <future>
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
