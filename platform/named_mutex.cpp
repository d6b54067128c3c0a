/*
 * Builds the lock-file path for a named mutex and takes an exclusive, non-blocking flock on that
 * file. NamedMutexPath cleans the name, puts it in RuntimeDir(), and adds the user id only when
 * that folder is the shared temporary one. The constructor opens the path without following links,
 * checks that it is a regular file, and tries the lock once, ending in Owned, Taken or Failed.
 * Release and the destructor drop the lock and close the descriptor but leave the file on disk.
 */
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "platform/system_reason.h"
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString LockFileStem(const QString& name)
{
    QString stem;
    stem.reserve(name.size());
    // Each replacement is one character for one character, so the length never changes: "a/b:c"
    // becomes "a_b_c".
    for (const QChar c : name) {
        const bool bad = c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':')
            || c.unicode() < 0x20 || c.unicode() == 0x7F;
        stem.append(bad ? QLatin1Char('_') : c);
    }
    // An empty name would give just ".lock", and "." would start a hidden file, so "_" goes in
    // front: ".x" becomes "_.x".
    if (stem.isEmpty() || stem.startsWith(QLatin1Char('.')))
        stem.prepend(QLatin1Char('_'));
    return stem;
}

bool IsTempFolder(const QString& dir)
{
    // Both sides are cleaned so that "/tmp/" from RuntimeDir() equals "/tmp".
    return QDir::cleanPath(dir) == QDir::cleanPath(QDir::tempPath());
}

} // namespace

QString NamedMutexPath(const QString& name)
{
    const QString dir = RuntimeDir();
    QString file = LockFileStem(name);
    if (IsTempFolder(dir))
        file += QStringLiteral(".%1").arg(static_cast<qulonglong>(::getuid()));
    return dir + file + QStringLiteral(".lock");
}

TNamedMutex::TNamedMutex(const QString& name)
    : m_path(NamedMutexPath(name))
{
    const QByteArray p = QFile::encodeName(m_path);
    // O_NONBLOCK keeps the open from hanging on a FIFO under the name, and O_NOFOLLOW refuses a
    // symbolic link.
    m_fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (m_fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(m_path, SystemReasonForLog(errno));
        return;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("%1: not a plain file").arg(m_path);
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            m_state = State::Owned;
            return;
        }
        // A lock interrupted by a signal is simply tried again.
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK) {
            m_state = State::Taken;
        } else {
            m_error = QStringLiteral("%1: %2").arg(m_path, SystemReasonForLog(errno));
        }
        ::close(m_fd);
        // Taken and Failed both close the descriptor, so Release later does nothing for them.
        m_fd = -1;
        return;
    }
}

TNamedMutex::~TNamedMutex()
{
    Release();
}

void TNamedMutex::Release()
{
    if (m_fd < 0)
        return;
    // The file stays: removing it would let a third process lock a new file
    // of the same name while a second one still waits on the old one.
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
    // Only Owned becomes Released; Taken and Failed keep their state.
    if (m_state == State::Owned)
        m_state = State::Released;
}

} // namespace platform
