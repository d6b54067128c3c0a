#include "platform/temp_files.h"
#include "platform/debuglog.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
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

// ".", the name, ".", six random letters, ".tmp": at most 255 bytes.
constexpr int kNameMax = 255;
constexpr int kRandom = 6;
const QByteArray kSuffix = QByteArrayLiteral(".tmp");
constexpr int kBaseMax = kNameMax - 2 - kRandom - 4;

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsLower(c) || IsUpper(c) || IsDigit(c); }

// Whether `tail` (kRandom letters) is a random tail of the C library's
// temporary names: letters and digits only, and not something a person
// would write as an extension ("backup", "Backup", "BACKUP"): it has a
// digit, or a capital after a small letter.
bool RandomTail(const char* tail, bool demandMixed)
{
    bool digit = false, lower = false, mixed = false;
    for (int i = 0; i < kRandom; ++i) {
        const char c = tail[i];
        if (!IsAlnum(c))
            return false;
        digit = digit || IsDigit(c);
        mixed = mixed || (lower && IsUpper(c));
        lower = lower || IsLower(c);
    }
    return !demandMixed || digit || mixed;
}

enum class TempKind { None, Current, Earlier };

TempKind TempKindOf(const QByteArray& name)
{
    const qsizetype n = name.size();
    // ".<name>.XXXXXX.tmp"
    if (name.startsWith('.') && name.endsWith(kSuffix) && n >= 2 + 1 + kRandom + kSuffix.size()) {
        const qsizetype dot = n - kSuffix.size() - kRandom - 1;
        if (name[dot] == '.' && dot >= 2 && RandomTail(name.constData() + dot + 1, false))
            return TempKind::Current;
    }
    // "<name>.XXXXXX" and ".<name>.XXXXXX"
    if (n < 1 + 1 + kRandom)
        return TempKind::None;
    const qsizetype dot = n - kRandom - 1;
    if (name[dot] != '.' || !RandomTail(name.constData() + dot + 1, true))
        return TempKind::None;
    if (name.startsWith('.'))
        return dot >= 2 ? TempKind::Earlier : TempKind::None;
    // A visible one was always made for a file with an extension of its own.
    const qsizetype inner = name.lastIndexOf('.', dot - 1);
    return inner > 0 && inner < dot - 1 ? TempKind::Earlier : TempKind::None;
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
    path += '.' + ShortBase(QFile::encodeName(info.fileName())) + '.' + QByteArray(kRandom, 'X') + kSuffix;
    const int fd = ::mkostemps(path.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);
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
    return TempKindOf(encodedName) != TempKind::None;
}

bool IsWriterTempName(const QString& fileName)
{
    return IsWriterTempName(QFile::encodeName(fileName));
}

int RemoveStaleTemporaries(const QString& folder, int64_t nowSeconds)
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
        if (TempKindOf(name) != TempKind::None)
            names.push_back(name);
    }
    int removed = 0;
    const uid_t me = ::geteuid();
    for (const QByteArray& name : names) {
        const int fd = ::openat(dfd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        const int64_t grace = TempKindOf(name) == TempKind::Current ? kTempGraceSeconds : kEarlierTempGraceSeconds;
        // Not a regular file of this user, too young, or held by its writer.
        const bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me &&
                           nowSeconds - static_cast<int64_t>(st.st_mtim.tv_sec) >= grace &&
                           ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // The name must still be the file that was looked at.
        struct stat now {};
        if (stale && ::fstatat(dfd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino && ::unlinkat(dfd, name.constData(), 0) == 0) {
            ++removed;
            DebugLog(QStringLiteral("INFO: FILE: removed the leftover temporary file %1")
                         .arg(QDir(folder).filePath(QFile::decodeName(name))));
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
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
