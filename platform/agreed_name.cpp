#include "platform/agreed_name.h"
#include "platform/debuglog.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include "platform/temp_files.h"
#include <QFile>
#include <QFileInfo>
#include <algorithm>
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

// ---- Adding to the file agreed on ----

namespace {

// What stands under the name now, against the agreement: Stored when it is
// the file agreed on, unchanged (the caller goes on).
Rewrite RewriteLook(const QString& path, const std::optional<FileStamp>& agreed, int* err)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        *err = errno;
        return *err == ENOENT || *err == ENOTDIR ? Rewrite::Gone : Rewrite::Failed;
    }
    if (S_ISDIR(st.st_mode) || !agreed || !(StampOf(path) == agreed))
        return Rewrite::Changed;
    return Rewrite::Stored;
}

// The whole file behind `fd`, at most maxBytes; 0 or the errno.
int RewriteReadAll(int fd, qint64 maxBytes, QByteArray* out)
{
    out->clear();
    qint64 total = 0;
    for (;;) {
        if (total == out->size()) {
            if (total > maxBytes)
                return EFBIG;
            out->resize(static_cast<qsizetype>(std::min<qint64>(std::max<qint64>(total * 2, 4096), maxBytes + 1)));
        }
        const ssize_t r = ::pread(fd, out->data() + total, static_cast<size_t>(out->size() - total), total);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (r == 0)
            break;
        total += r;
    }
    if (total > maxBytes)
        return EFBIG;
    out->resize(static_cast<qsizetype>(total));
    return 0;
}

} // namespace

Rewrite RewriteAgreed(const QString& path, const std::optional<FileStamp>& agreed, qint64 maxBytes,
                      const std::function<QByteArray(const QByteArray& content)>& merge, QString* error, int* errOut)
{
    int err = 0;
    auto done = [&](Rewrite r, int e = 0) {
        if (errOut)
            *errOut = r == Rewrite::Failed ? e : 0;
        if (error)
            *error = r == Rewrite::Failed ? QStringLiteral("%1: %2").arg(path, SystemReason(e)) : QString();
        return r;
    };
    const Rewrite look = RewriteLook(path, agreed, &err);
    if (look != Rewrite::Stored)
        return done(look, err);
    if (!S_ISREG(agreed->mode)) {
        DebugLog(QStringLiteral("WARNING: FILE: %1 is not a regular file; not added to").arg(path));
        return done(Rewrite::Refused);
    }
    if (agreed->size > maxBytes)
        return done(Rewrite::Failed, EFBIG);

    // Held as HeldFile holds a file: opened for writing where allowed (a
    // network file system passes the lock on only then), never blocking,
    // never through a link.
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return done(Rewrite::Gone);
        // A link, a folder or a special file took the name meanwhile.
        return done(err == ELOOP || err == EISDIR || err == ENXIO ? Rewrite::Changed : Rewrite::Failed, err);
    }
    struct Closer {
        int& fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{fd};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        err = errno;
        if (err == EWOULDBLOCK || err == EINTR) {
            // Another program of the suite holds it to change it right now.
            DebugLog(QStringLiteral("WARNING: FILE: %1 is being changed by another program; not added to").arg(path));
            return done(Rewrite::Changed);
        }
        if (err != ENOLCK && err != EOPNOTSUPP && err != ENOSYS && err != EBADF)
            return done(Rewrite::Failed, err);
        // A file system without locks: looked at and read without one.
    }
    // With the lock taken, the name must still name the file opened, and
    // that file must be the one agreed on, unchanged.
    struct stat held {};
    if (::fstat(fd, &held) != 0)
        return done(Rewrite::Failed, errno);
    auto sameAsAgreed = [&](int* e) {
        const Rewrite now = RewriteLook(path, agreed, e);
        if (now != Rewrite::Stored)
            return now;
        return uint64_t(held.st_dev) == agreed->device && uint64_t(held.st_ino) == agreed->inode ? Rewrite::Stored
                                                                                                 : Rewrite::Changed;
    };
    if (const Rewrite now = sameAsAgreed(&err); now != Rewrite::Stored) {
        if (now == Rewrite::Changed)
            DebugLog(QStringLiteral("WARNING: FILE: %1 is no longer the file the user agreed to add to; left as it is")
                         .arg(path));
        return done(now, err);
    }
    QByteArray content;
    if (const int e = RewriteReadAll(fd, maxBytes, &content))
        return done(Rewrite::Failed, e);
    // A writer that takes no lock may have written while it was read.
    if (const Rewrite now = sameAsAgreed(&err); now != Rewrite::Stored)
        return done(now, err);
    const QByteArray merged = merge(content);
    // The new content takes the place of the file read, while it is still
    // held: exchanged for it, and kept only when what came out is that very
    // file, unchanged (ReplaceExpectedFile). A file put in its place, or the
    // file moved away or removed meanwhile, by a program that takes no lock,
    // loses nothing, and nothing is made again under the name.
    QByteArray temp;
    if (const int e = WriteTempBeside(path, merged, static_cast<unsigned>(PermissionsFor(agreed)), &temp))
        return done(Rewrite::Failed, e);
    RunBeforeNameTaken(path);
    int r = 0;
    if (const Rewrite now = sameAsAgreed(&err); now != Rewrite::Stored)
        r = now == Rewrite::Gone ? ENOENT : now == Rewrite::Changed ? EEXIST : (err ? err : EIO);
    else
        r = ReplaceExpectedFile(temp, name, ExpectedOf(*agreed));
    if (r == 0) {
        SyncFolderOf(path);
        return done(Rewrite::Stored);
    }
    ::unlink(temp.constData());
    if (r == EEXIST) {
        DebugLog(QStringLiteral("WARNING: FILE: %1 is no longer the file the user agreed to add to; left as it is")
                     .arg(path));
        return done(Rewrite::Changed);
    }
    if (r == ENOENT || r == ENOTDIR)
        return done(Rewrite::Gone);
    return done(Rewrite::Failed, r);
}

} // namespace platform
