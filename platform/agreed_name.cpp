#include "platform/agreed_name.h"
#include "platform/debuglog.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include "platform/temp_files.h"
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::function<void(const QString&)>& BeforeNameTaken()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

void RunBeforeNameTaken(const QString& path)
{
    // A copy: the hook may remove itself.
    if (const auto hook = BeforeNameTaken())
        hook(path);
}

FileStamp StampOfStat(const struct stat& st)
{
    FileStamp s;
    s.device = static_cast<uint64_t>(st.st_dev);
    s.inode = static_cast<uint64_t>(st.st_ino);
    s.mode = static_cast<uint32_t>(st.st_mode);
    s.size = static_cast<int64_t>(st.st_size);
    s.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.changedNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return s;
}

ExpectedFile ExpectedOf(const FileStamp& agreed)
{
    ExpectedFile e;
    e.device = agreed.device;
    e.inode = agreed.inode;
    e.type = agreed.mode & S_IFMT;
    e.size = agreed.size;
    e.modifiedNs = agreed.modifiedNs;
    return e;
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Replaces the agreed file under `to` by `from`, only while `to` names that
// file unchanged; the file is held (flock) from the comparison to the
// replacement, which takes that file only (ReplaceExpectedFile). 0, EEXIST,
// ENOENT (the agreed file has gone: the name is free), or the errno.
int ReplaceAgreedFile(const QByteArray& from, const QByteArray& to, const FileStamp& agreed)
{
    if (!S_ISREG(agreed.mode)) {
        // A link or a special file the user agreed to replace: replaced
        // itself (never followed), only while it is the one looked at.
        struct stat named {};
        if (::lstat(to.constData(), &named) != 0)
            return errno;
        if (!(StampOfStat(named) == agreed))
            return EEXIST;
        return ReplaceExpectedFile(from, to, ExpectedOf(agreed));
    }
    // Opened for writing where that is allowed: a lock that a network file
    // system passes on to its server needs it. Never blocking, never
    // through a link.
    int fd = ::open(to.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        fd = ::open(to.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT)
            return ENOENT;
        // A link, a folder, or anything else that cannot be looked at: not
        // the file agreed on.
        return err == ELOOP || err == EISDIR || err == ENXIO || err == ENOTDIR ? EEXIST : err;
    }
    struct stat held {};
    if (::fstat(fd, &held) != 0) {
        const int err = errno;
        ::close(fd);
        return err;
    }
    if (!S_ISREG(held.st_mode) || !(StampOfStat(held) == agreed)) {
        ::close(fd);
        DebugLog(QStringLiteral("WARNING: FILE: %1 is no longer the file the user agreed to replace; left as it is")
                     .arg(QFile::decodeName(to)));
        return EEXIST;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EWOULDBLOCK || err == EINTR) {
            // Another program holds it to change it right now.
            ::close(fd);
            DebugLog(QStringLiteral("WARNING: FILE: %1 is being changed by another program; left as it is")
                         .arg(QFile::decodeName(to)));
            return EEXIST;
        }
        // A file system without locks: compared and replaced without one.
    }
    // With the lock taken, the name must still name the file compared (it
    // may have been replaced while the lock was taken), unchanged.
    struct stat named {};
    if (::lstat(to.constData(), &named) != 0) {
        const int err = errno;
        ::close(fd);
        return err == ENOENT ? ENOENT : err;
    }
    if (!SameFile(named, held) || ::fstat(fd, &held) != 0 || !(StampOfStat(held) == agreed)) {
        ::close(fd);
        return EEXIST;
    }
    const int r = ReplaceExpectedFile(from, to, ExpectedOf(agreed));
    ::close(fd);
    return r;
}

} // namespace

std::optional<FileStamp> StampOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return std::nullopt;
    return StampOfStat(st);
}

uint32_t PermissionsFor(const std::optional<FileStamp>& replace)
{
    return replace && S_ISREG(replace->mode) ? (replace->mode & 07777) : 0644;
}

int MoveToAgreedName(const QString& from, const QString& to, const std::optional<FileStamp>& replace)
{
    RunBeforeNameTaken(to);
    if (replace) {
        const int r = ReplaceAgreedFile(QFile::encodeName(from), QFile::encodeName(to), *replace);
        if (r == 0) {
            SyncFolderOf(to);
            return 0;
        }
        if (r != ENOENT)
            return r;
        // The agreed file has gone: the name is free, and taken only while
        // it is.
    }
    const int r = RenameNoReplace(from, to);
    if (r == 0)
        SyncFolderOf(to);
    return r;
}

NewFile StoreAgreed(const QString& path, const QByteArray& data, const std::optional<FileStamp>& replace,
                    QString* error, int* errOut)
{
    auto fail = [&](int err) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, SystemReason(err));
        if (errOut)
            *errOut = err;
        return NewFile::Failed;
    };
    if (!replace) {
        // A free name: the new file never replaces anything, also where the
        // file system can refuse a target neither on rename nor by links.
        RunBeforeNameTaken(path);
        int err = 0;
        const NewFile made = CreateNewFile(path, data, error, &err);
        if (errOut)
            *errOut = made == NewFile::Taken ? EEXIST : err;
        return made;
    }
    QByteArray temp;
    if (const int err = WriteTempBeside(path, data, static_cast<unsigned>(PermissionsFor(replace)), &temp))
        return fail(err);
    const int r = MoveToAgreedName(QFile::decodeName(temp), path, replace);
    if (r == 0)
        return NewFile::Created;
    ::unlink(temp.constData());
    if (r == EEXIST) {
        if (errOut)
            *errOut = EEXIST;
        return NewFile::Taken;
    }
    return fail(r);
}

int CreateGrowingFile(const QString& path, const std::optional<FileStamp>& replace, QByteArray* createdAt)
{
    if (replace) {
        const int fd = CreateTempBeside(path, createdAt);
        if (fd >= 0)
            ::fchmod(fd, static_cast<mode_t>(PermissionsFor(replace)));
        return fd;
    }
    RunBeforeNameTaken(path);
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        *createdAt = name;
    return fd;
}

void SetBeforeNameTakenForTest(std::function<void(const QString& path)> hook)
{
    BeforeNameTaken() = std::move(hook);
}

} // namespace platform
