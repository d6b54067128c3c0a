#include "zozer/GrowingLog.h"
#include "platform/system_reason.h"
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zozer {

TGrowingLog::~TGrowingLog()
{
    Finish();
}

void TGrowingLog::Fail(int err)
{
    // In the C library's words, as the log keeps them; a box shows them in
    // the program's language (UserReason).
    m_failure = QStringLiteral("%1: %2").arg(m_path, platform::SystemReasonForLog(err));
    setErrorString(m_failure);
}

bool TGrowingLog::Create(const QString& path)
{
    Finish();
    m_path = path;
    m_written = 0;
    m_failure.clear();
    setErrorString(QString());
    const QByteArray name = QFile::encodeName(path);
    // Opened without following a link and without waiting on a FIFO; only a
    // regular file is emptied and written.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == ELOOP) {
            m_failure = QStringLiteral("%1: not a regular file, not replaced").arg(path);
            setErrorString(m_failure);
        } else {
            Fail(errno);
        }
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        if (S_ISREG(st.st_mode) || st.st_mode == 0) {
            Fail(err);
        } else {
            m_failure = QStringLiteral("%1: not a regular file, not replaced").arg(path);
            setErrorString(m_failure);
        }
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        Fail(err);
        return false;
    }
    m_fd = fd;
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return true;
}

qint64 TGrowingLog::writeData(const char* data, qint64 size)
{
    if (m_fd < 0)
        return -1;
    qint64 done = 0;
    while (done < size) {
        const ssize_t w = ::write(m_fd, data + done, size_t(std::min<qint64>(size - done, qint64(1) << 20)));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
            break;
        }
        if (w == 0) {
            Fail(EIO);
            break;
        }
        done += w;
        m_written += w;
    }
    // A short count tells the writer that the rest did not go out.
    return done > 0 || size == 0 ? done : -1;
}

bool TGrowingLog::Finish()
{
    if (m_fd < 0)
        return true;
    bool ok = true;
    if (::fdatasync(m_fd) != 0 && errno != EINVAL) {
        Fail(errno);
        ok = false;
    }
    if (::close(m_fd) != 0 && ok) {
        Fail(errno);
        ok = false;
    }
    m_fd = -1;
    // The device's close may forget the reason; the caller still wants it.
    QIODevice::close();
    if (!m_failure.isEmpty())
        setErrorString(m_failure);
    return ok;
}

void TGrowingLog::close()
{
    Finish();
}

} // namespace zozer
