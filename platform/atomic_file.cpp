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
    m_error = QStringLiteral("%1: %2").arg(m_target, SystemReason(err));
    return false;
}

bool TAtomicFile::Open(const QString& target)
{
    Discard();
    m_target = target;
    m_error.clear();
    const QByteArray name = QFile::encodeName(target);
    m_mode = 0644;
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            m_error = QStringLiteral("%1: %2").arg(target, SystemReason(FileRule::NotRegularFile));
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
