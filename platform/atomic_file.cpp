#include "platform/atomic_file.h"
#include "platform/system_reason.h"
#include "platform/temp_files.h"
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

TAtomicFile::~TAtomicFile()
{
    Discard();
}

bool TAtomicFile::Fail(int err)
{
    m_errno = err;
    m_error = QStringLiteral("%1: %2").arg(m_target, SystemReason(err));
    return false;
}

bool TAtomicFile::Open(const QString& target)
{
    Discard();
    m_target = target;
    m_error.clear();
    m_errno = 0;
    const QByteArray name = QFile::encodeName(target);
    m_mode = 0644;
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            m_error = QStringLiteral("%1: %2").arg(target, SystemReason(FileRule::NotRegularFile));
            m_errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
            return false;
        }
        // A replaced file keeps its permissions.
        m_mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return Fail(errno);
    }
    QByteArray temp;
    const int fd = CreateTempBeside(target, &temp);
    if (fd < 0)
        return Fail(errno);
    m_temp = QFile::decodeName(temp);
    if (!m_file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        ::unlink(temp.constData());
        m_temp.clear();
        m_error = QStringLiteral("%1: %2").arg(target, SystemReasonOfText(m_file.errorString()));
        m_errno = EIO;
        return false;
    }
    return true;
}

bool TAtomicFile::Commit()
{
    if (!m_file.isOpen()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1: not open").arg(m_target);
        return false;
    }
    const QByteArray temp = QFile::encodeName(m_temp);
    const QByteArray name = QFile::encodeName(m_target);
    int err = 0;
    if (!m_file.flush())
        err = EIO;
    const int fd = m_file.handle();
    if (!err && (::fchmod(fd, m_mode) != 0 || ::fsync(fd) != 0))
        err = errno;
    m_file.close();
    if (!err && ::rename(temp.constData(), name.constData()) != 0)
        err = errno;
    if (err) {
        // The write error may be ENOSPC seen only now: keep the system's word.
        if (err == EIO && m_file.error() != QFileDevice::NoError)
            m_error = QStringLiteral("%1: %2").arg(m_target, SystemReasonOfText(m_file.errorString()));
        else
            Fail(err);
        ::unlink(temp.constData());
        m_temp.clear();
        return false;
    }
    m_temp.clear();
    // The rename itself lasts once the folder is flushed.
    const QByteArray folder = QFile::encodeName(QFileInfo(m_target).absolutePath());
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool TAtomicFile::Finish()
{
    if (!m_file.isOpen()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1: not open").arg(m_target);
        return false;
    }
    if (m_finished)
        return true;
    int err = 0;
    errno = 0;
    if (!m_file.flush())
        err = errno ? errno : EIO;   // ENOSPC seen only now keeps its word
    if (!err && ::fsync(m_file.handle()) != 0)
        err = errno;
    if (err) {
        Fail(err);
        Discard();
        return false;
    }
    m_finished = true;
    return true;
}

int TAtomicFile::CommitTo(const QString& target, const std::optional<FileStamp>& replace)
{
    m_target = target;
    if (!m_file.isOpen()) {
        // Nothing left to name: it could not be finished, or has its name.
        Fail(EBADF);
        return EBADF;
    }
    if (!Finish())
        return m_errno ? m_errno : EIO;
    int err = BringBeside(target);
    for (bool copied = false; !err;) {
        const int fd = m_file.handle();
        if (::fchmod(fd, static_cast<mode_t>(PermissionsFor(replace))) != 0 || ::fsync(fd) != 0) {
            err = errno;
            break;
        }
        err = MoveToAgreedName(m_temp, target, replace);
        if (err != EXDEV || copied)
            break;
        // Another mount of the same file system: copied beside it after all.
        copied = true;
        err = CopyBeside(target);
    }
    if (err == 0) {
        m_file.close();
        m_temp.clear();
        m_error.clear();
        m_errno = 0;
        m_finished = false;
        return 0;
    }
    // EEXIST, or a name that cannot be taken: the file stays finished,
    // open and locked where it is, for another try.
    Fail(err);
    return err;
}

namespace {

// Whether `path` names the file whose status is `own`.
bool NamesFile(const QByteArray& path, const struct stat& own)
{
    struct stat named {};
    return ::lstat(path.constData(), &named) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino;
}

} // namespace

int TAtomicFile::BringBeside(const QString& target)
{
    struct stat own {};
    if (::fstat(m_file.handle(), &own) != 0)
        return errno;
    struct stat folder {};
    if (::stat(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), &folder) != 0)
        return errno;
    if (!S_ISDIR(folder.st_mode))
        return ENOTDIR;
    // A rename reaches the name from where the file is: it is left there.
    if (folder.st_dev == own.st_dev && NamesFile(QFile::encodeName(m_temp), own))
        return 0;
    // Another file system, or the file's own folder has gone (or its name
    // names another file): written anew beside the target, from the file
    // still open.
    return CopyBeside(target);
}

int TAtomicFile::CopyBeside(const QString& target)
{
    const int from = m_file.handle();
    struct stat own {};
    if (::fstat(from, &own) != 0)
        return errno;
    QByteArray copy;
    const int to = CreateTempBeside(target, &copy);
    if (to < 0)
        return errno;
    int err = 0;
    std::vector<char> buffer(size_t(1) << 20);
    for (off_t at = 0; !err && at < own.st_size;) {
        const ssize_t n =
            ::pread(from, buffer.data(), size_t(std::min<off_t>(off_t(buffer.size()), own.st_size - at)), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : EIO;   // shorter than it was: no whole copy
            break;
        }
        if (!WriteAllToFd(to, buffer.data(), n))
            err = errno;
        at += n;
    }
    // The copy keeps the file's permissions and times (a download keeps
    // the device's date).
    const struct timespec times[2] = {own.st_atim, own.st_mtim};
    if (!err && (::fchmod(to, own.st_mode & 07777) != 0 || ::futimens(to, times) != 0 || ::fsync(to) != 0))
        err = errno;
    if (err) {
        ::close(to);
        ::unlink(copy.constData());
        return err;
    }
    // The copy is the file from now on; the first goes, while its name
    // still names it.
    const QByteArray first = QFile::encodeName(m_temp);
    m_file.close();
    m_temp = QFile::decodeName(copy);
    const bool opened = m_file.open(to, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle);
    if (NamesFile(first, own))
        ::unlink(first.constData());
    if (!opened) {
        // (Not seen: a descriptor just made that Qt does not take.)
        ::close(to);
        ::unlink(copy.constData());
        m_temp.clear();
        return EIO;
    }
    return 0;
}

void TAtomicFile::Discard()
{
    m_finished = false;
    if (m_file.isOpen())
        m_file.close();
    if (!m_temp.isEmpty()) {
        ::unlink(QFile::encodeName(m_temp).constData());
        m_temp.clear();
    }
}

} // namespace platform
