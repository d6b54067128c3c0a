#include "platform/temp_files.h"
#include "platform/debuglog.h"
#include "platform/process.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// ".", the name, the mark, the process id, "-", six random letters: at
// most 255 bytes.
constexpr int kNameMax = 255;
constexpr int kRandom = 6;
constexpr int kPidDigitsMax = 10;
const QByteArray kTempMark = QByteArrayLiteral(".velstra-tmp-");
const int kBaseMax = kNameMax - 1 - static_cast<int>(kTempMark.size()) - kPidDigitsMax - 1 - kRandom;

bool TempAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The writer's process id of a name of the suite's form; 0 when the name
// has another form.
pid_t TempWriterPid(const QByteArray& name)
{
    qsizetype head = 0;
    const pid_t pid = WriterPidInName(name, kTempMark, QByteArray(), &head);
    // Hidden, with a name of its own before the mark.
    return pid != 0 && head >= 2 && name[0] == '.' ? pid : 0;
}

// The name part of a temporary name: the target's name, cut at a whole
// character when it is too long.
QByteArray ShortBase(const QByteArray& name)
{
    if (name.size() <= kBaseMax)
        return name;
    qsizetype n = kBaseMax;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.left(n);
}

int64_t NowSeconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

} // namespace

int CreateTempBeside(const QString& target, QByteArray* tempPath)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    RemoveStaleTemporariesOnce(folder);
    QByteArray path = QFile::encodeName(folder);
    if (!path.endsWith('/'))
        path += '/';
    path += '.' + ShortBase(QFile::encodeName(info.fileName())) + kTempMark + QByteArray::number(::getpid()) + '-' +
            QByteArray(kRandom, 'X');
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(path.constData());
        errno = err;
        return -1;
    }
    *tempPath = path;
    return fd;
}

bool IsWriterTempName(const QByteArray& encodedName)
{
    return TempWriterPid(encodedName) != 0;
}

bool IsWriterTempName(const QString& fileName)
{
    return IsWriterTempName(QFile::encodeName(fileName));
}

pid_t WriterPidInName(const QByteArray& name, const QByteArray& mark, const QByteArray& extension, qsizetype* headSize)
{
    const qsizetype n = name.size() - extension.size();
    if (n < mark.size() + 1 + 1 + kRandom || !name.endsWith(extension))
        return 0;
    const qsizetype tail = n - kRandom;
    for (qsizetype i = tail; i < n; ++i)
        if (!TempAlnum(name[i]))
            return 0;
    if (name[tail - 1] != '-')
        return 0;
    qsizetype digits = tail - 1;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    const qsizetype count = tail - 1 - digits;
    if (count < 1 || count > kPidDigitsMax || name[digits] == '0')
        return 0;
    const qsizetype head = digits - mark.size();
    if (head < 0 || name.mid(head, mark.size()) != mark)
        return 0;
    const int64_t pid = name.mid(digits, count).toLongLong();
    if (pid <= 0 || pid > INT32_MAX)
        return 0;
    if (headSize)
        *headSize = head;
    return static_cast<pid_t>(pid);
}

int RemoveLeftovers(const QString& folder, const LeftoverKind& kind, int64_t nowSeconds)
{
    if (nowSeconds < 0)
        nowSeconds = NowSeconds();
    const QByteArray dirName = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    DIR* dir = ::opendir(dirName.constData());
    if (!dir)
        return 0;
    const int dfd = ::dirfd(dir);
    std::vector<QByteArray> names;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (kind.writerPid(name) != 0)
            names.push_back(name);
    }
    int removed = 0;
    const uid_t me = ::geteuid();
    for (const QByteArray& name : names) {
        // A writer that still runs may hold its file in any way.
        if (ProcessRuns(kind.writerPid(name)))
            continue;
        const int fd = ::openat(dfd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // Not a regular file of this user, not as the kind is made, too
        // young, or held by its writer or whoever it handed the file to.
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me &&
                           (!kind.privateOnly || (st.st_mode & 07777) == 0600) &&
                           nowSeconds - static_cast<int64_t>(st.st_mtim.tv_sec) >= kind.graceSeconds &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // The name must still be the file that was looked at.
        struct stat now {};
        if (stale && ::fstatat(dfd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino && ::unlinkat(dfd, name.constData(), 0) == 0) {
            ++removed;
            DebugLog(kind.logLine(QDir(folder).filePath(QFile::decodeName(name))));
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

int RemoveStaleTemporaries(const QString& folder, int64_t nowSeconds)
{
    LeftoverKind kind;
    kind.writerPid = TempWriterPid;
    kind.graceSeconds = kTempGraceSeconds;
    kind.logLine = [](const QString& path) {
        return QStringLiteral("INFO: FILE: removed the leftover temporary file %1").arg(path);
    };
    return RemoveLeftovers(folder, kind, nowSeconds);
}

void RemoveStaleTemporariesOnce(const QString& folder)
{
    static std::mutex mutex;
    static std::set<QString> done;
    const QString key = QDir::cleanPath(QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath());
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!done.insert(key).second)
            return;
    }
    RemoveStaleTemporaries(key);
}

} // namespace platform
