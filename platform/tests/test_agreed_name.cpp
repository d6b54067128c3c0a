// A finished file takes the name the user chose only as the user agreed:
// a free name only while it is free, a file to replace only while it is
// that very file, unchanged. Whatever another program put under the name
// in the meantime stays as it was, and so does the finished file.
#include "platform/agreed_name.h"
#include "platform/atomic_file.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include "testsupport/file_limit.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

const QByteArray kOld("the file the user agreed to replace");
const QByteArray kOther("another program's file");
const QByteArray kNew("the finished file");

// The hook runs at the moment another program may act: before the name is
// looked at, or once the agreed file has been compared, as the finished
// file is about to take its place. It is removed with the object.
struct Meanwhile {
    explicit Meanwhile(std::function<void(const QString&)> act, bool atReplace = false)
    {
        if (act && atReplace)
            SetBeforeReplaceForTest(std::move(act));
        else if (act)
            SetBeforeNameTakenForTest(std::move(act));
    }
    ~Meanwhile()
    {
        SetBeforeNameTakenForTest({});
        SetBeforeReplaceForTest({});
    }
};

class AgreedNameTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString at(const QString& name) const { return dir.filePath(name); }
    QStringList temporaries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".velstra-tmp-");
    }
};

// What stands under the name before, what happens in the moment before the
// file takes it, and whether it may.
struct Case {
    const char* what;
    bool oldFile;                                  // kOld stands under the name when the user is asked
    bool agreeToReplace;                           // the user agreed to replace what stood there
    std::function<void(const QString&)> meanwhile; // another program, just before the store
    bool stored;                                   // the finished file takes the name
    QByteArray after;                              // what the name holds afterwards (none: a folder or link)
    bool atReplace = false;                        // the other program acts after the comparison
};

void MoveOnto(const QString& p, const QByteArray& content)
{
    ASSERT_TRUE(WriteFileBytes(p + ".x", content));
    ASSERT_EQ(::rename(QFile::encodeName(p + ".x").constData(), QFile::encodeName(p).constData()), 0);
}

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"a free name", false, false, {}, true, kNew},
        {"a free name taken meanwhile", false, false,
         [](const QString& p) { ASSERT_TRUE(WriteFileBytes(p, kOther)); }, false, kOther},
        {"a free name taken meanwhile by a folder", false, false,
         [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, false, {}},
        {"the agreed file, unchanged", true, true, {}, true, kNew},
        {"the agreed file replaced by another", true, true,
         [](const QString& p) {
             ASSERT_TRUE(WriteFileBytes(p + ".x", kOther));
             ASSERT_EQ(::rename(QFile::encodeName(p + ".x").constData(), QFile::encodeName(p).constData()), 0);
         },
         false, kOther},
        {"the agreed file written to", true, true,
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write(" and more");
         },
         false, kOld + " and more"},
        {"the agreed file gone", true, true, [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }, true, kNew},
        {"the agreed file gone and the name taken", true, true,
         [](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_TRUE(WriteFileBytes(p, kOther));
         },
         false, kOther},
        {"the agreed file replaced by a link", true, true,
         [](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(p).constData()), 0);
         },
         false, {}},
        // The same, after the agreed file was compared: only that file is
        // taken away.
        {"the agreed file replaced by another as it is replaced", true, true,
         [](const QString& p) { MoveOnto(p, kOther); }, false, kOther, true},
        {"the agreed file written to as it is replaced", true, true,
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::Append));
             f.write(" and more");
         },
         false, kOld + " and more", true},
        {"the agreed file moved away as it is replaced", true, true,
         [](const QString& p) {
             ASSERT_EQ(::rename(QFile::encodeName(p).constData(), QFile::encodeName(p + ".moved").constData()), 0);
         },
         true, kNew, true},
        {"the agreed file replaced by a folder as it is replaced", true, true,
         [](const QString& p) {
             ASSERT_TRUE(QFile::remove(p));
             ASSERT_TRUE(QDir().mkpath(p));
         },
         false, {}, true},
        // A file that stood there, but the user was not asked about it.
        {"a file the user did not agree to replace", true, false, {}, false, kOld},
    };
    return cases;
}

} // namespace

TEST_F(AgreedNameTest, AMoveTakesTheNameOnlyAsAgreed)
{
    int n = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const QString name = at(QStringLiteral("rec%1.err").arg(n));
        const QString finished = at(QStringLiteral("finished%1").arg(n++));
        ASSERT_TRUE(WriteFileBytes(finished, kNew));
        if (c.oldFile)
            ASSERT_TRUE(WriteFileBytes(name, kOld));
        const std::optional<FileStamp> agreed = c.agreeToReplace ? AgreeToReplace(name) : std::nullopt;
        int r = 0;
        {
            Meanwhile other(c.meanwhile, c.atReplace);
            r = MoveToAgreedName(finished, name, agreed);
        }
        EXPECT_EQ(r, c.stored ? 0 : EEXIST);
        if (!c.after.isNull())
            EXPECT_EQ(ReadFileBytes(name), c.after);
        // Not stored: the finished file is where it was, for another try.
        EXPECT_EQ(QFile::exists(finished), !c.stored);
        if (!c.stored)
            EXPECT_EQ(ReadFileBytes(finished), kNew);
    }
}

TEST_F(AgreedNameTest, DataIsStoredOnlyAsAgreedAndLeavesNothingBehind)
{
    int n = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        const QString name = at(QStringLiteral("log%1.csv").arg(n++));
        if (c.oldFile)
            ASSERT_TRUE(WriteFileBytes(name, kOld));
        const std::optional<FileStamp> agreed = c.agreeToReplace ? AgreeToReplace(name) : std::nullopt;
        NewFile r = NewFile::Failed;
        QString error;
        int err = 0;
        {
            Meanwhile other(c.meanwhile, c.atReplace);
            r = StoreAgreed(name, kNew, agreed, &error, &err);
        }
        EXPECT_EQ(r, c.stored ? NewFile::Created : NewFile::Taken) << error.toStdString();
        EXPECT_EQ(err, c.stored ? 0 : EEXIST);
        if (!c.after.isNull())
            EXPECT_EQ(ReadFileBytes(name), c.after);
    }
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(' ').toStdString();
}

// The agreed file held by another program of the suite that is changing it
// (platform::HeldFile): not replaced under its hands.
TEST_F(AgreedNameTest, AFileAnotherHolderHoldsIsNotReplaced)
{
    const QString name = at("held.err");
    ASSERT_TRUE(WriteFileBytes(name, kOld));
    const auto agreed = AgreeToReplace(name);
    ASSERT_TRUE(agreed);
    HeldFile other;
    ASSERT_EQ(other.Hold(name, 0), HeldFile::Held);
    EXPECT_EQ(StoreAgreed(name, kNew, agreed), NewFile::Taken);
    EXPECT_EQ(ReadFileBytes(name), kOld);
    other.Release();
    EXPECT_EQ(StoreAgreed(name, kNew, agreed), NewFile::Created);
    EXPECT_EQ(ReadFileBytes(name), kNew);
}

TEST_F(AgreedNameTest, AReplacedFileKeepsItsPermissionsAndANewOneIsReadable)
{
    const QString name = at("private.err");
    ASSERT_TRUE(WriteFileBytes(name, kOld));
    ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0600), 0);
    ASSERT_EQ(StoreAgreed(name, kNew, AgreeToReplace(name)), NewFile::Created);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QString fresh = at("fresh.err");
    ASSERT_EQ(StoreAgreed(fresh, kNew, std::nullopt), NewFile::Created);
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A folder that does not exist: the system's reason, nothing made.
    QString error;
    int err = 0;
    const QString missing = at("abc/.err");
    EXPECT_EQ(StoreAgreed(missing, kNew, std::nullopt, &error, &err), NewFile::Failed);
    EXPECT_EQ(err, ENOENT);
    EXPECT_TRUE(error.startsWith(missing + ": ")) << error.toStdString();
}

// A growing file: created exclusively on a free name (a file made there
// meanwhile makes it fail, and stays), or made beside an agreed file and
// moved over it once it holds its head.
TEST_F(AgreedNameTest, AGrowingFileIsCreatedExclusivelyOrBesideTheAgreedFile)
{
    const QString name = at("grow.sdf");
    QByteArray made;
    {
        Meanwhile other([](const QString& p) { ASSERT_TRUE(WriteFileBytes(p, kOther)); });
        EXPECT_EQ(CreateGrowingFile(name, std::nullopt, &made), -1);
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(ReadFileBytes(name), kOther);

    const QString free = at("free.sdf");
    int fd = CreateGrowingFile(free, std::nullopt, &made);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(made, QFile::encodeName(free));
    ::close(fd);

    const auto agreed = AgreeToReplace(name);
    fd = CreateGrowingFile(name, agreed, &made);
    ASSERT_GE(fd, 0);
    EXPECT_NE(made, QFile::encodeName(name));
    ASSERT_EQ(::write(fd, "HEAD", 4), 4);
    EXPECT_EQ(ReadFileBytes(name), kOther);   // untouched until the move
    ASSERT_EQ(MoveToAgreedName(QFile::decodeName(made), name, agreed), 0);
    ASSERT_EQ(::write(fd, "+row", 4), 4);     // the log goes on under its name
    ::close(fd);
    EXPECT_EQ(ReadFileBytes(name), QByteArray("HEAD+row"));
    EXPECT_TRUE(temporaries().isEmpty());
}

// A file written in steps finds its name taken when it is complete: it
// stays beside the name, whole, and takes the next name it is given.
TEST_F(AgreedNameTest, AnAtomicFileWhoseNameWasTakenWaitsForAnother)
{
    const QString name = at("export.mwf");
    TAtomicFile file;
    ASSERT_TRUE(file.Open(name));
    ASSERT_EQ(file.Device().write(kNew), kNew.size());
    ASSERT_TRUE(WriteFileBytes(name, kOther));   // another program, meanwhile
    EXPECT_EQ(file.CommitTo(name, std::nullopt), EEXIST);
    EXPECT_EQ(file.ErrorCode(), EEXIST);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(temporaries().size(), 1);
    EXPECT_EQ(ReadFileBytes(name), kOther);
    // The user agrees to replace what stands there now.
    const auto agreed = AgreeToReplace(name);
    ASSERT_TRUE(WriteFileBytes(at("second.mwf"), kOld));
    EXPECT_EQ(file.CommitTo(at("second.mwf"), std::nullopt), EEXIST);
    EXPECT_EQ(file.CommitTo(name, agreed), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadFileBytes(name), kNew);
    EXPECT_EQ(ReadFileBytes(at("second.mwf")), kOld);
    EXPECT_TRUE(temporaries().isEmpty());
}

// A finished file that cannot take the name it is given (another file
// there, a folder that has gone, its own folder removed while it was
// written, a full disc beside the name) stays finished, and each try's
// error names that try's file and reason. The next name takes it whole, in
// any folder: one a rename reaches gets the file itself, one on another
// file system a copy written beside it; nothing is left behind anywhere.
TEST_F(AgreedNameTest, AnAtomicFileThatCannotTakeANameStaysFinishedForTheNext)
{
    const auto elsewhere = testsupport::TempDirOnAnotherFileSystem(dir.path());
    QByteArray data(300000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 251);
    struct Try {
        const char* name;   // in the test's folder; "fs:" on another file system
        int result;
        bool fullDisc = false;   // writes stop at 100 kB meanwhile
    };
    struct Case {
        const char* what;
        std::vector<Try> tries;   // the last one takes the name
        bool ownFolderGone = false;   // the folder it was written in removed with it, before the first try
    };
    const Case cases[] = {
        {"a name in a folder that has gone, then one in its own", {{"gone/a.mwf", ENOENT}, {"w/a.mwf", 0}}},
        {"another folder of the same file system", {{"b.mwf", 0}}},
        {"taken, then a folder that has gone, then another folder",
         {{"w/taken.mwf", EEXIST}, {"gone/c.mwf", ENOENT}, {"c.mwf", 0}}},
        {"another file system", {{"fs:d.mwf", 0}}},
        {"taken, then a folder that has gone, then another file system",
         {{"w/taken.mwf", EEXIST}, {"fs:gone/e.mwf", ENOENT}, {"fs:e.mwf", 0}}},
        {"a full disc beside a name on another file system, then another name there",
         {{"fs:full.mwf", EFBIG, true}, {"fs:f.mwf", 0}}},
        {"its own folder removed while it was written: written beside the next name",
         {{"w/g.mwf", ENOENT}, {"g.mwf", 0}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool needsOther = false;
        for (const Try& t : c.tries)
            needsOther = needsOther || QByteArray(t.name).startsWith("fs:");
        if (needsOther && !elsewhere) {
            // Said, not passed over in silence.
            std::printf("[  NOTE    ] %s: skipped, this machine has no second file system\n", c.what);
            continue;
        }
        auto path = [&](const char* name) {
            const QString n = QString::fromLatin1(name);
            return n.startsWith(QLatin1String("fs:")) ? elsewhere->filePath(n.mid(3)) : at(n);
        };
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("w")));
        ASSERT_TRUE(WriteFileBytes(at("w/taken.mwf"), kOther));
        TAtomicFile file;
        ASSERT_TRUE(file.Open(at("w/first.mwf")));
        ASSERT_EQ(file.Device().write(data), data.size());
        if (c.ownFolderGone)
            ASSERT_TRUE(QDir(at("w")).removeRecursively());
        for (const Try& t : c.tries) {
            SCOPED_TRACE(t.name);
            const QString name = path(t.name);
            int r = 0;
            {
                std::unique_ptr<testsupport::FileSizeLimit> limit;
                if (t.fullDisc)
                    limit = std::make_unique<testsupport::FileSizeLimit>(100000);
                r = file.CommitTo(name, std::nullopt);
            }
            EXPECT_EQ(r, t.result);
            if (r == 0)
                break;
            EXPECT_TRUE(file.IsOpen());
            EXPECT_EQ(file.ErrorText(), name + QStringLiteral(": ") + SystemReason(t.result));
        }
        const QString last = path(c.tries.back().name);
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(ReadFileBytes(last), data);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(last).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);
        if (!c.ownFolderGone)
            EXPECT_EQ(ReadFileBytes(at("w/taken.mwf")), kOther);
        for (const QString& folder : {dir.path(), at("w"), elsewhere ? elsewhere->path() : QString()})
            if (!folder.isEmpty())
                EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).filter(".velstra-tmp-"),
                          QStringList()) << folder.toStdString();
        for (const Try& t : c.tries)
            if (t.result == 0)
                ASSERT_TRUE(QFile::remove(path(t.name)));
        ASSERT_TRUE(QDir(at("w")).removeRecursively());
    }
}

// A link the user agreed to replace is replaced itself, never followed; a
// link put in its place meanwhile is not.
TEST_F(AgreedNameTest, ALinkTheUserAgreedToReplaceIsReplacedItselfNeverFollowed)
{
    const QString victim = at("victim");
    ASSERT_TRUE(WriteFileBytes(victim, kOther));
    const QString name = at("link.csv");
    ASSERT_TRUE(QFile::link(victim, name));
    const auto agreed = AgreeToReplace(name);
    ASSERT_TRUE(agreed);
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_TRUE(QFile::link(victim, name));   // another link, meanwhile
    EXPECT_EQ(StoreAgreed(name, kNew, agreed), NewFile::Taken);
    EXPECT_TRUE(QFileInfo(name).isSymLink());
    EXPECT_EQ(StoreAgreed(name, kNew, AgreeToReplace(name)), NewFile::Created);
    EXPECT_FALSE(QFileInfo(name).isSymLink());
    EXPECT_EQ(ReadFileBytes(name), kNew);
    EXPECT_EQ(ReadFileBytes(victim), kOther);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
