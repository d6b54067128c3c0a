#include "common/PrintCopy.h"
#include "platform/debuglog.h"
#include "platform/paths.h"
#include "platform/process.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velstra {

namespace {

const QLatin1String kCopyMark("-print-");
const QLatin1String kCopyExtension(".err");
constexpr int kCopyRandom = 6;
constexpr int kCopyPidDigitsMax = 10;

bool CopyTailLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

QString TemporaryFolder(const QString& folder)
{
    return folder.isEmpty() ? QDir::tempPath() : folder;
}

} // namespace

QString CreatePrintCopy(const QString& program, QString* error)
{
    const QString folder = QDir::tempPath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // The folder the user named (TMPDIR) when it is not there.
        if (error)
            *error = QStringLiteral("%1: no temporary folder")
                         .arg(folder.isEmpty() ? qEnvironmentVariable("TMPDIR") : folder);
        return QString();
    }
    QByteArray path = QFile::encodeName(platform::WithTrailingSlash(folder) + program + kCopyMark +
                                        QString::number(::getpid()) + QLatin1Char('-') +
                                        QString(kCopyRandom, QLatin1Char('X')) + kCopyExtension);
    // Made with mode 0600 under a name nobody can take first.
    const int fd = ::mkostemps(path.data(), static_cast<int>(kCopyExtension.size()), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    ::close(fd);
    return QFile::decodeName(path);
}

bool IsPrintCopyName(const QString& program, const QString& fileName, qint64* pid)
{
    const qsizetype head = program.size() + kCopyMark.size();
    const qsizetype n = fileName.size();
    if (program.isEmpty() || !fileName.startsWith(program) || fileName.mid(program.size(), kCopyMark.size()) != kCopyMark ||
        !fileName.endsWith(kCopyExtension) || n < head + 1 + 1 + kCopyRandom + kCopyExtension.size())
        return false;
    const qsizetype tail = n - kCopyExtension.size() - kCopyRandom;
    for (qsizetype i = tail; i < tail + kCopyRandom; ++i)
        if (!CopyTailLetter(fileName[i]))
            return false;
    if (fileName[tail - 1] != QLatin1Char('-'))
        return false;
    const QString digits = fileName.mid(head, tail - 1 - head);
    if (digits.isEmpty() || digits.size() > kCopyPidDigitsMax || digits[0] == QLatin1Char('0'))
        return false;
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const qint64 value = digits.toLongLong();
    if (value <= 0 || value > INT32_MAX)
        return false;
    if (pid)
        *pid = value;
    return true;
}

int RemoveStalePrintCopies(const QString& program, const QString& folder, int64_t nowSeconds)
{
    if (nowSeconds < 0)
        nowSeconds = static_cast<int64_t>(std::time(nullptr));
    const QString where = TemporaryFolder(folder);
    DIR* dir = ::opendir(QFile::encodeName(where).constData());
    if (!dir)
        return 0;
    const int dfd = ::dirfd(dir);
    std::vector<QByteArray> names;
    while (const dirent* e = ::readdir(dir)) {
        qint64 pid = 0;
        // A starter that still runs deletes its copy itself.
        if (IsPrintCopyName(program, QFile::decodeName(e->d_name), &pid) && !platform::ProcessRuns(pid))
            names.emplace_back(e->d_name);
    }
    int removed = 0;
    const uid_t me = ::geteuid();
    for (const QByteArray& name : names) {
        const int fd = ::openat(dfd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // The copy as it was made: this user's regular file that only this
        // user reads, old enough, and no archive prints it.
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me &&
                           (st.st_mode & 07777) == 0600 &&
                           nowSeconds - static_cast<int64_t>(st.st_mtim.tv_sec) >= kPrintCopyGraceSeconds &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        struct stat now {};
        if (stale && ::fstatat(dfd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino && ::unlinkat(dfd, name.constData(), 0) == 0) {
            ++removed;
            platform::DebugLog(QStringLiteral("INFO: FILE: removed the print copy %1 of an ended %2")
                                   .arg(QDir(where).filePath(QFile::decodeName(name)), program));
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

} // namespace velstra
