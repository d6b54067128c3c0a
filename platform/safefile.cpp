#include "platform/safefile.h"
#include "platform/debuglog.h"
#include "platform/temp_files.h"
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

void LogRefused(const QString& path, const char* what)
{
    DebugLog(QStringLiteral("WARNING: FILE: %1 is %2, not a regular file: ignored").arg(path, QLatin1String(what)));
}

const char* KindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

bool WriteAll(int fd, const void* data, qint64 size)
{
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(std::min<qint64>(size, 1 << 20)));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        size -= w;
    }
    return true;
}

} // namespace

SafeFile::~SafeFile()
{
    Close();
}

void SafeFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

SafeFile::Status SafeFile::Open(const QString& path)
{
    Close();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return Absent;
        if (err == ELOOP) {
            LogRefused(path, "a symbolic link");
            m_error = QStringLiteral("%1: a symbolic link").arg(path);
            return Refused;
        }
        m_error = QStringLiteral("%1: %2").arg(path, ErrnoText(err));
        return Error;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        m_error = QStringLiteral("%1: %2").arg(path, ErrnoText(errno));
        ::close(fd);
        return Error;
    }
    if (!S_ISREG(st.st_mode)) {
        LogRefused(path, KindOf(st.st_mode));
        m_error = QStringLiteral("%1: not a regular file").arg(path);
        ::close(fd);
        return Refused;
    }
    // Reads of a regular file never wait; blocking again keeps them whole.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_size = static_cast<qint64>(st.st_size);
    return Ok;
}

qint64 SafeFile::Read(void* to, qint64 n)
{
    if (m_fd < 0)
        return -1;
    auto* p = static_cast<char*>(to);
    qint64 done = 0;
    while (done < n) {
        const ssize_t r = ::read(m_fd, p + done, static_cast<size_t>(std::min<qint64>(n - done, 1 << 20)));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            m_error = ErrnoText(errno);
            return -1;
        }
        if (r == 0)
            break;
        done += r;
    }
    return done;
}

bool SafeFile::ReadAll(QByteArray* out, qint64 maxBytes)
{
    out->clear();
    if (m_fd < 0)
        return false;
    QByteArray buf;
    const qint64 want = std::min<qint64>(m_size, maxBytes) + 1;
    buf.resize(static_cast<qsizetype>(want));
    qint64 total = 0;
    for (;;) {
        const qint64 r = Read(buf.data() + total, buf.size() - total);
        if (r < 0)
            return false;
        total += r;
        if (r == 0 || total > maxBytes)
            break;
        if (total == buf.size())
            buf.resize(static_cast<qsizetype>(std::min<qint64>(buf.size() * 2, maxBytes + 1)));
    }
    buf.resize(static_cast<qsizetype>(std::min<qint64>(total, maxBytes + 1)));
    *out = std::move(buf);
    return true;
}

bool RegularFileExists(const QString& path)
{
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    return ::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool WriteFileAtomic(const QString& path, const std::vector<WritePiece>& pieces, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    mode_t mode = 0644;
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            LogRefused(path, KindOf(st.st_mode));
            return fail(QStringLiteral("not a regular file, not replaced"));
        }
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        return fail(ErrnoText(errno));
    }

    QByteArray temp;
    const int fd = CreateTempBeside(path, &temp);
    if (fd < 0)
        return fail(ErrnoText(errno));
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(ErrnoText(err));
    };
    for (const WritePiece& p : pieces) {
        if (p.size > 0 && !WriteAll(fd, p.data, p.size))
            return abandon(errno);
    }
    if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return fail(ErrnoText(err));
    }
    if (::rename(temp.constData(), name.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return fail(ErrnoText(err));
    }
    // The rename itself is made lasting by flushing the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool WriteFileAtomic(const QString& path, const QByteArray& data, QString* error)
{
    return WriteFileAtomic(path, {{data.constData(), data.size()}}, error);
}

} // namespace platform
