#include "platform/atomic_file.h"
#include "platform/system_reason.h"
#include "platform/temp_files.h"
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

int TAtomicFile::CommitTo(const QString& target, const std::optional<FileStamp>& replace)
{
    if (!m_file.isOpen()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1: not open").arg(target);
        return m_errno ? m_errno : EBADF;
    }
    int err = 0;
    errno = 0;
    if (!m_file.flush())
        err = errno ? errno : EIO;   // ENOSPC seen only now keeps its word
    const int fd = m_file.handle();
    const mode_t mode = static_cast<mode_t>(PermissionsFor(replace));
    if (!err && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0))
        err = errno;
    m_target = target;
    if (!err) {
        err = MoveToAgreedName(m_temp, target, replace);
        if (err == 0) {
            m_file.close();
            m_temp.clear();
            m_error.clear();
            m_errno = 0;
            return 0;
        }
        if (err == EEXIST) {
            // Complete, open and locked beside the name, for another try.
            Fail(EEXIST);
            return EEXIST;
        }
    }
    Fail(err);
    m_file.close();
    ::unlink(QFile::encodeName(m_temp).constData());
    m_temp.clear();
    return err;
}

void TAtomicFile::Discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_temp.isEmpty()) {
        ::unlink(QFile::encodeName(m_temp).constData());
        m_temp.clear();
    }
}

} // namespace platform
