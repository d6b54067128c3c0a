#include "zozer/GrowingLog.h"
#include "platform/system_reason.h"
#include "zozer/Lang.h"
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
    m_errno = err;
    // In the C library's words, as the log keeps them; a box shows them in
    // the program's language (UserReason).
    m_failure = QStringLiteral("%1: %2").arg(m_path, platform::SystemReasonForLog(err));
    setErrorString(m_failure);
}

bool TGrowingLog::Create(const QString& path, const std::optional<platform::FileStamp>& replace,
                         const QByteArray& head)
{
    Finish();
    m_path = path;
    m_written = 0;
    m_failure.clear();
    m_errno = 0;
    setErrorString(QString());
    if (replace && !S_ISREG(replace->mode)) {
        // A link or a special file is neither written through nor replaced.
        m_failure = QStringLiteral("%1: %2").arg(
            path, LangPick("not a regular file, not replaced", "není to obyčejný soubor, nebyl nahrazen"));
        setErrorString(m_failure);
        return false;
    }
    QByteArray created;
    const int fd = platform::CreateGrowingFile(path, replace, &created);
    if (fd < 0) {
        Fail(errno);
        return false;
    }
    m_fd = fd;
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    bool ok = write(head) == head.size();
    if (ok && replace) {
        // Complete with its head: it takes the name of the file agreed on.
        if (const int err = platform::MoveToAgreedName(QFile::decodeName(created), path, replace)) {
            Fail(err);
            ok = false;
        }
    }
    if (!ok) {
        const int err = m_errno;
        const QString failure = m_failure;
        ::close(m_fd);
        m_fd = -1;
        QIODevice::close();
        ::unlink(created.constData());   // made by this call
        m_errno = err;
        m_failure = failure;
        setErrorString(m_failure);
        return false;
    }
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
