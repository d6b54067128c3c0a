#include "platform/safefile.h"
#include "platform/debuglog.h"
#include "platform/system_reason.h"
#include "platform/temp_files.h"
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif
#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

namespace platform {

namespace {

// Texts that reach the user: the system's reason in the program's language.
QString ErrnoText(int err)
{
    return SystemReason(err);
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


// The ways a test has left to the moves below, and its hook before the last
// step of the last way.
std::atomic<int> g_noReplaceWays{static_cast<int>(NoReplaceWays::Any)};
std::function<void(const QString&)>& BeforeLastStep()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

std::function<void(LastWayMoment, const QString&)>& LastWayHook()
{
    static std::function<void(LastWayMoment, const QString&)> hook;
    return hook;
}

void RunLastWayHook(LastWayMoment moment, const QByteArray& to)
{
    if (moment == LastWayMoment::Taken) {
        if (const auto& hook = BeforeLastStep())
            hook(QFile::decodeName(to));
    }
    if (const auto& hook = LastWayHook())
        hook(moment, QFile::decodeName(to));
}

std::atomic<bool> g_exchangeOffered{true};
std::function<void(const QString&)>& BeforeReplaceHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

std::function<void(const QString&)>& HoldWaitHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

NoReplaceWays WaysLeft()
{
    return static_cast<NoReplaceWays>(g_noReplaceWays.load());
}

// Gives the file `from` the name `to` only while that name is free: a
// rename that refuses an existing target, else a second link (which fails
// on a taken name) and the removal of the first. 0 or the errno; EEXIST
// when the name is taken. *unsupported is set when the file system offers
// neither (the errno is then the link's).
int MoveToFreeName(const QByteArray& from, const QByteArray& to, bool* unsupported)
{
    *unsupported = false;
    const NoReplaceWays ways = WaysLeft();
    if (ways == NoReplaceWays::LastWayOnly) {
        *unsupported = true;
        return EPERM;   // what a file system without links answers
    }
    if (ways == NoReplaceWays::Any) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return 0;
        const int err = errno;
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
            return err;
    }
    if (::link(from.constData(), to.constData()) == 0) {
        if (::unlink(from.constData()) != 0) {
            const int e = errno;
            ::unlink(to.constData());
            return e;
        }
        return 0;
    }
    const int linkErr = errno;
    if (linkErr != EEXIST && linkErr != ENOENT)
        *unsupported = true;
    return linkErr;
}

// Whether `to` still names the file whose status was `own`, and that file
// is `size` bytes long.
bool StillOwnFile(const QByteArray& to, const struct stat& own, off_t size)
{
    struct stat now {};
    return ::lstat(to.constData(), &now) == 0 && now.st_dev == own.st_dev && now.st_ino == own.st_ino &&
           S_ISREG(now.st_mode) && now.st_size == size;
}

// Takes `to` by an exclusive create, which fails on any name that stands (a
// file, a link, a folder), so that nobody can make a file of that name
// meanwhile, and marks the new file as a placeholder (IsNamePlaceholder).
// It counts as taken only once its lock (flock) is taken: a holder of the
// suite (HeldFile) that finds it later waits until this call is done with
// it, and one that locked it first has it to itself: then the name counts
// as taken (EEXIST) and the file is left to that holder, untouched. Opened
// for appending, so that nothing written through it goes over bytes
// another program wrote into it. Its descriptor, or -1 with errno set; its
// status in *own.
int TakeNameExclusively(const QByteArray& to, struct stat* own)
{
    const int fd = ::open(to.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    const struct timespec mark[2] = {{kNamePlaceholderTime, 0}, {kNamePlaceholderTime, 0}};
    ::futimens(fd, mark);
    RunLastWayHook(LastWayMoment::Made, to);
    auto give_up = [&](int err, bool remove) {
        struct stat now {};
        if (remove && ::fstat(fd, own) == 0 && ::lstat(to.constData(), &now) == 0 && now.st_dev == own->st_dev &&
            now.st_ino == own->st_ino && now.st_size == 0)
            ::unlink(to.constData());   // made a moment ago by this call, still empty
        ::close(fd);
        errno = err;
        return -1;
    };
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            break;
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err == EWOULDBLOCK) {
            // Another program of the suite found the file and holds it: it
            // may be looking at it or writing it right now.
            DebugLog(QStringLiteral("WARNING: FILE: another program held %1 as soon as this program had made it; "
                                    "left to that program, the name counts as taken")
                         .arg(QFile::decodeName(to)));
            return give_up(EEXIST, false);
        }
        if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EBADF)
            break;   // a file system without locks: taken without one
        return give_up(err, true);
    }
    if (::fstat(fd, own) != 0)
        return give_up(errno, true);
    RunLastWayHook(LastWayMoment::Taken, to);
    return fd;
}

// Whether the descriptor's file holds exactly `data` (read through it).
bool HoldsExactly(int fd, const QByteArray& data)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(data.size()))
        return false;
    QByteArray now(data.size(), Qt::Uninitialized);
    qint64 done = 0;
    while (done < now.size()) {
        const ssize_t r = ::pread(fd, now.data() + done, static_cast<size_t>(now.size() - done), done);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        done += r;
    }
    return now == data;
}

void LogTaken(const QByteArray& to)
{
    DebugLog(QStringLiteral("WARNING: FILE: another program took %1 while this program was taking it; nothing of "
                            "the other program's was touched")
                 .arg(QFile::decodeName(to)));
}

// The last way of RenameNoReplace, for a file system with neither: the name
// is taken by an exclusive create (TakeNameExclusively), and `from` is then
// renamed over that empty file of this call's own, but only while it is
// still that file: one that another program has written into or put in its
// place is left to it (EEXIST). When the rename fails, the placeholder goes
// again on the same condition. 0 or the errno.
//
// One moment stays open: between the last look at the placeholder and the
// rename, which replaces whatever then stands under the name. A program
// that renames its own file over the name (or writes into the placeholder)
// in exactly that moment loses its file to the one moved here. A holder of
// the suite waits on the placeholder's lock and is safe; nothing closes the
// moment for other programs where the file system has neither a rename that
// refuses a target nor links.
int RenameOverOwnPlaceholder(const QByteArray& from, const QByteArray& to)
{
    struct stat source {};
    if (::lstat(from.constData(), &source) != 0)
        return errno;   // nothing to move: no placeholder is made
    struct stat own {};
    const int fd = TakeNameExclusively(to, &own);
    if (fd < 0)
        return errno;
    int err = 0;
    if (!StillOwnFile(to, own, 0)) {
        LogTaken(to);
        err = EEXIST;
    } else if (RunLastWayHook(LastWayMoment::LastStep, to), ::rename(from.constData(), to.constData()) != 0) {
        err = errno;
        if (StillOwnFile(to, own, 0))
            ::unlink(to.constData());
    }
    ::close(fd);
    return err;
}

// The last way of CreateNewFile, for a file system with neither: the name is
// taken by an exclusive create (TakeNameExclusively) and the data appended
// to that file itself, through the descriptor that made it. Nothing is
// renamed over the name and nothing written goes over another program's
// bytes: a file it renames over the name (the one written here goes with
// the name) or bytes it writes into this one are left to it, and the name
// counts as taken. The price: a reader that takes no lock may see the file
// partly written while it is written, and a crash leaves it so (the other
// ways leave nothing under the name then).
NewFile WriteIntoOwnNewFile(const QByteArray& name, const QByteArray& data, int* err)
{
    struct stat own {};
    const int fd = TakeNameExclusively(name, &own);
    if (fd < 0) {
        *err = errno;
        return *err == EEXIST ? NewFile::Taken : NewFile::Failed;
    }
    if (!StillOwnFile(name, own, 0)) {
        ::close(fd);
        LogTaken(name);
        return NewFile::Taken;
    }
    RunLastWayHook(LastWayMoment::LastStep, name);
    auto stillNamed = [&] {
        struct stat now {};
        return ::lstat(name.constData(), &now) == 0 && now.st_dev == own.st_dev && now.st_ino == own.st_ino;
    };
    if (!WriteAllToFd(fd, data.constData(), data.size()) || ::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
        *err = errno;
        // The file made here goes again, while the name still names it
        // and it holds nothing but what this call wrote.
        struct stat now {};
        if (stillNamed() && ::fstat(fd, &now) == 0 && now.st_size <= static_cast<off_t>(data.size()) &&
            HoldsExactly(fd, data.left(static_cast<qsizetype>(now.st_size))))
            ::unlink(name.constData());
        ::close(fd);
        return NewFile::Failed;
    }
    const bool named = stillNamed();
    const bool whole = HoldsExactly(fd, data);
    ::close(fd);
    if (named && whole)
        return NewFile::Created;
    if (!named)
        LogTaken(name);
    else
        DebugLog(QStringLiteral("WARNING: FILE: another program wrote into %1 while this program was making it; "
                                "its bytes were kept as written and the name counts as taken")
                     .arg(QFile::decodeName(name)));
    return NewFile::Taken;
}

// Whether `st` is the expected file; with `sameContent`, also unchanged
// (its size and the time of its last change).
bool Matches(const struct stat& st, const ExpectedFile& expected, bool sameContent = true)
{
    if (static_cast<uint64_t>(st.st_dev) != expected.device || static_cast<uint64_t>(st.st_ino) != expected.inode ||
        (static_cast<uint32_t>(st.st_mode) & S_IFMT) != expected.type)
        return false;
    return !sameContent || (static_cast<int64_t>(st.st_size) == expected.size &&
                            int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == expected.modifiedNs);
}

ExpectedFile ExpectedOf(const struct stat& st)
{
    ExpectedFile e;
    e.device = static_cast<uint64_t>(st.st_dev);
    e.inode = static_cast<uint64_t>(st.st_ino);
    e.type = static_cast<uint32_t>(st.st_mode) & S_IFMT;
    e.size = static_cast<int64_t>(st.st_size);
    e.modifiedNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return e;
}

// The replacement by a look and a rename, where the exchange is refused.
int RenameOverExpected(const QByteArray& from, const QByteArray& to, const ExpectedFile& expected)
{
    struct stat named {};
    if (::lstat(to.constData(), &named) != 0)
        return errno == ENOTDIR ? ENOENT : errno;
    if (!Matches(named, expected))
        return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

std::function<void(TakeAwayMoment, const QString&)>& TakeAwayHook()
{
    static std::function<void(TakeAwayMoment, const QString&)> hook;
    return hook;
}

void RunTakeAwayHook(TakeAwayMoment moment, const QByteArray& name)
{
    if (const auto hook = TakeAwayHook())
        hook(moment, QFile::decodeName(name));
}

// "<to>.kept-<pid>", then with "-1", "-2", ... (`n`); the name part cut at a
// whole character where the whole would be longer than a file name may be.
QByteArray KeptName(const QByteArray& to, int n)
{
    QByteArray suffix = ".kept-" + QByteArray::number(static_cast<qint64>(::getpid()));
    if (n > 0)
        suffix += '-' + QByteArray::number(n);
    const qsizetype slash = to.lastIndexOf('/') + 1;
    const qsizetype room = 255 - suffix.size();
    qsizetype end = to.size();
    if (end - slash > room) {
        end = slash + room;
        while (end > slash && (static_cast<unsigned char>(to[end]) & 0xC0) == 0x80)
            --end;
    }
    return to.left(end) + suffix;
}

// Keeps `from`, a file of another program that this program moved while it
// took a name away and cannot put back under its name `to`, under a
// visible name of its own beside that name (KeptName), never over anything;
// it is never removed. Logged as an ERROR with `why`.
void KeepBeside(const QByteArray& from, const QByteArray& to, const QString& why)
{
    QByteArray kept;
    int err = EEXIST;
    for (int n = 0; n < 100 && err == EEXIST; ++n) {
        kept = KeptName(to, n);
        err = RenameNoReplace(QFile::decodeName(from), QFile::decodeName(kept));
    }
    if (err == 0) {
        SyncFolderOf(QFile::decodeName(kept));
        DebugLog(QStringLiteral("ERROR: FILE: what another program put under %1 could not be put back there (%2); it "
                                "is kept as %3")
                     .arg(QFile::decodeName(to), why, QFile::decodeName(kept)));
        return;
    }
    DebugLog(QStringLiteral("ERROR: FILE: what another program put under %1 could not be put back there (%2) nor "
                            "kept beside it (%3); it stays as %4")
                 .arg(QFile::decodeName(to), why, SystemReasonForLog(err), QFile::decodeName(from)));
}

// Puts `from`, which turned out not to be the file expected, back under the
// name `to` it was taken from, never over a file that stands there by now
// (else KeepBeside).
void PutBack(const QByteArray& from, const QByteArray& to)
{
    const int err = RenameNoReplace(QFile::decodeName(from), QFile::decodeName(to));
    if (err == 0) {
        DebugLog(QStringLiteral("WARNING: FILE: %1 was no longer the file expected there; left as it is")
                     .arg(QFile::decodeName(to)));
        return;
    }
    KeepBeside(from, to, SystemReasonForLog(err));
}

// Takes the file `expected` away from `name`, and nothing else: whatever
// stands under the name is renamed over an empty hidden temporary file made
// beside it for this call (platform/temp_files.h; a plain rename, which
// every file system offers, and it replaces only that file of this call's
// own), looked at there, and removed only when it is the expected file
// (with `sameContent` also unchanged). Anything else goes back under the
// name (PutBack). 0; EEXIST: another file stood under the name, or the
// file had changed; ENOENT: nothing stood there; another errno: nothing has
// moved.
int TakeAwayExpected(const QByteArray& name, const ExpectedFile& expected, bool sameContent)
{
    QByteArray hidden;
    const int fd = CreateTempBeside(QFile::decodeName(name), &hidden);
    if (fd < 0)
        return errno;
    ::close(fd);
    if (::rename(name.constData(), hidden.constData()) != 0) {
        const int err = errno;
        ::unlink(hidden.constData());
        if (err == ENOENT)
            return ENOENT;
        // A folder cannot be renamed over a file: one that stands there is
        // not the file expected.
        struct stat now {};
        if (::lstat(name.constData(), &now) == 0 && !Matches(now, expected, sameContent))
            return EEXIST;
        return err;
    }
    struct stat out {};
    const bool expectedOne = ::lstat(hidden.constData(), &out) == 0 && Matches(out, expected, sameContent);
    if (!expectedOne) {
        RunTakeAwayHook(TakeAwayMoment::PutBack, name);
        PutBack(hidden, name);
        return EEXIST;
    }
    if (::unlink(hidden.constData()) != 0) {
        // The expected file itself, which could not be removed: it goes
        // back under its name, as nothing has happened.
        const int err = errno;
        if (const int back = RenameNoReplace(QFile::decodeName(hidden), QFile::decodeName(name)))
            DebugLog(QStringLiteral("ERROR: FILE: %1 could not be removed (%2) nor put back under its name (%3); it "
                                    "stays as %4")
                         .arg(QFile::decodeName(name), SystemReasonForLog(err), SystemReasonForLog(back),
                              QFile::decodeName(hidden)));
        return err;
    }
    return 0;
}

// After a move of `from` to `to`: 0 when `to` names the expected file,
// unchanged; anything else was moved from `from` by mistake (another
// program put it there, or wrote to the file, meanwhile) and goes back
// (PutBack): ESTALE.
int CheckMoved(const QByteArray& from, const QByteArray& to, const ExpectedFile& expected)
{
    struct stat moved {};
    if (::lstat(to.constData(), &moved) != 0) {
        DebugLog(QStringLiteral("WARNING: FILE: what was moved from %1 to %2 went on at once: %3")
                     .arg(QFile::decodeName(from), QFile::decodeName(to), SystemReasonForLog(errno)));
        return ESTALE;
    }
    if (Matches(moved, expected))
        return 0;
    RunTakeAwayHook(TakeAwayMoment::PutBack, from);
    PutBack(to, from);
    return ESTALE;
}

// Moves the file `expected` from `from` to the free name `to`, and nothing
// else (MoveExpectedFile).
int MoveExpected(const QByteArray& from, const QByteArray& to, const ExpectedFile& expected)
{
    const NoReplaceWays ways = WaysLeft();
    if (ways == NoReplaceWays::Any) {
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return CheckMoved(from, to, expected);
        const int err = errno;
        if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP)
            return err;
    }
    if (ways != NoReplaceWays::LastWayOnly) {
        if (::link(from.constData(), to.constData()) == 0) {
            struct stat linked {};
            if (::lstat(to.constData(), &linked) != 0 || !Matches(linked, expected)) {
                // Another file stood under the old name: the new name made
                // for it goes again, and only it.
                if (linked.st_ino != 0)
                    TakeAwayExpected(to, ExpectedOf(linked), false);
                return ESTALE;
            }
            // The old name goes while it still names the file; a file
            // another program has moved onto it since stays there.
            const int r = TakeAwayExpected(from, expected, false);
            if (r == 0 || r == EEXIST || r == ENOENT)
                return 0;
            TakeAwayExpected(to, expected, false);
            return r;
        }
        const int err = errno;
        if (err == EEXIST || err == ENOENT)
            return err;
    }
    if (const int r = RenameOverOwnPlaceholder(from, to)) {
        // A folder cannot be renamed over the placeholder: one that stands
        // under the old name is not the file expected.
        struct stat now {};
        if (r != EEXIST && r != ENOENT && ::lstat(from.constData(), &now) == 0 && !Matches(now, expected))
            return ESTALE;
        return r;
    }
    return CheckMoved(from, to, expected);
}

} // namespace

bool WriteAllToFd(int fd, const void* data, qint64 size)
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

void SyncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dfd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

int WriteTempBeside(const QString& target, const QByteArray& data, unsigned mode, QByteArray* tempPath)
{
    const int fd = CreateTempBeside(target, tempPath);
    if (fd < 0)
        return errno;
    if (!WriteAllToFd(fd, data.constData(), data.size()) || ::fchmod(fd, static_cast<mode_t>(mode)) != 0
        || ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(tempPath->constData());
        return err;
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tempPath->constData());
        return err;
    }
    return 0;
}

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
            m_error = QStringLiteral("%1: %2").arg(path, SystemReason(FileRule::NotRegularFile));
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
        m_error = QStringLiteral("%1: %2").arg(path, SystemReason(FileRule::NotRegularFile));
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
            return fail(SystemReason(FileRule::NotRegularFile));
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
        if (p.size > 0 && !WriteAllToFd(fd, p.data, p.size))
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
    SyncFolderOf(path);
    return true;
}

bool WriteFileAtomic(const QString& path, const QByteArray& data, QString* error)
{
    return WriteFileAtomic(path, {{data.constData(), data.size()}}, error);
}

int RenameNoReplace(const QString& from, const QString& to)
{
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    bool unsupported = false;
    const int err = MoveToFreeName(f, t, &unsupported);
    if (!unsupported)
        return err;
    return RenameOverOwnPlaceholder(f, t);
}

bool IsNamePlaceholder(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 &&
           st.st_mtim.tv_sec == kNamePlaceholderTime && st.st_mtim.tv_nsec == 0;
}

int ReplaceExpectedFile(const QByteArray& from, const QByteArray& to, const ExpectedFile& expected)
{
    if (const auto hook = BeforeReplaceHook())
        hook(QFile::decodeName(to));
    if (!g_exchangeOffered.load())
        return RenameOverExpected(from, to, expected);
    struct stat finished {};
    if (::lstat(from.constData(), &finished) != 0)
        return errno;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) != 0) {
        const int err = errno;
        if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
            DebugLog(QStringLiteral("INFO: FILE: the file system of %1 exchanges no names (%2): replaced after a look")
                         .arg(QFile::decodeName(to), SystemReasonForLog(err)));
            return RenameOverExpected(from, to, expected);
        }
        return err;   // ENOENT: nothing under the name (the finished file was just made)
    }
    struct stat out {};
    if (::lstat(from.constData(), &out) == 0 && Matches(out, expected)) {
        if (::unlink(from.constData()) != 0)
            DebugLog(QStringLiteral("WARNING: FILE: the replaced %1 stays as %2: %3")
                         .arg(QFile::decodeName(to), QFile::decodeName(from), SystemReasonForLog(errno)));
        return 0;
    }
    // Another file stood under the name: it goes back there, and the
    // finished file back beside it.
    RunTakeAwayHook(TakeAwayMoment::PutBack, to);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        struct stat back {};
        if (::lstat(from.constData(), &back) == 0 && back.st_dev == finished.st_dev &&
            back.st_ino == finished.st_ino) {
            DebugLog(QStringLiteral("WARNING: FILE: %1 was no longer the file to be replaced; left as it is")
                         .arg(QFile::decodeName(to)));
            return EEXIST;
        }
        // Yet another file had taken the name from the finished one in
        // between: it came out here, where the caller removes its finished
        // file, and is kept under a name of its own.
        KeepBeside(from, to, QStringLiteral("yet another file had taken the name meanwhile"));
        return EEXIST;
    }
    // Something acted on the names in between as well (the finished file
    // went from the name): the other file goes back under a free name, or
    // is kept beside it, never left where the caller removes its finished
    // file.
    PutBack(from, to);
    return EEXIST;
}

void SetLastWayHookForTest(std::function<void(LastWayMoment moment, const QString& to)> hook)
{
    LastWayHook() = std::move(hook);
}

void SetTakeAwayHookForTest(std::function<void(TakeAwayMoment moment, const QString& name)> hook)
{
    TakeAwayHook() = std::move(hook);
}

void SetNameExchangeForTest(bool offered)
{
    g_exchangeOffered.store(offered);
}

void SetBeforeReplaceForTest(std::function<void(const QString& to)> beforeReplace)
{
    BeforeReplaceHook() = std::move(beforeReplace);
}

void SetNoReplaceWaysForTest(NoReplaceWays ways, std::function<void(const QString& to)> beforeLastStep)
{
    g_noReplaceWays.store(static_cast<int>(ways));
    BeforeLastStep() = std::move(beforeLastStep);
}

void SetHoldWaitHookForTest(std::function<void(const QString& path)> onWait)
{
    HoldWaitHook() = std::move(onWait);
}

NewFile CreateNewFile(const QString& path, const QByteArray& data, QString* error, int* errOut)
{
    auto fail = [&](int err) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, ErrnoText(err));
        if (errOut)
            *errOut = err;
        return NewFile::Failed;
    };
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0)
        return NewFile::Taken;
    if (errno != ENOENT)
        return fail(errno);

    QByteArray temp;
    if (const int err = WriteTempBeside(path, data, 0644, &temp))
        return fail(err);
    bool unsupported = false;
    int err = MoveToFreeName(temp, name, &unsupported);
    if (unsupported) {
        // A file system with neither: the data goes into the file that takes
        // the name (WriteIntoOwnNewFile).
        ::unlink(temp.constData());
        const NewFile made = WriteIntoOwnNewFile(name, data, &err);
        if (made == NewFile::Created)
            SyncFolderOf(path);
        return made == NewFile::Failed ? fail(err) : made;
    }
    if (err == 0) {
        SyncFolderOf(path);
        return NewFile::Created;
    }
    ::unlink(temp.constData());
    if (err == EEXIST)
        return NewFile::Taken;
    return fail(err);
}

HeldFile::~HeldFile()
{
    Release();
}

void HeldFile::Release()
{
    // Closing the file ends its lock.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

HeldFile::Status HeldFile::Fail(Status status, const QString& why)
{
    Release();
    m_error = QStringLiteral("%1: %2").arg(m_path, why);
    return status;
}

HeldFile::Status HeldFile::Hold(const QString& path, int waitMs)
{
    Release();
    m_path = path;
    m_error.clear();
    const QByteArray name = QFile::encodeName(path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, waitMs));
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        // Opened for writing where that is allowed: a lock that a network
        // file system passes on to its server needs it to be exclusive.
        // Never blocking: a FIFO put under the name is refused below.
        int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
            fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            if (err == ENOENT || err == ENOTDIR)
                return Fail(Absent, ErrnoText(err));
            if (err == ELOOP) {
                LogRefused(path, "a symbolic link");
                return Fail(Refused, SystemReason(FileRule::NotRegularFile));
            }
            if (err == EISDIR) {
                LogRefused(path, "a folder");
                return Fail(Refused, ErrnoText(err));
            }
            return Fail(Error, ErrnoText(err));
        }
        m_fd = fd;
        struct stat held {};
        if (::fstat(fd, &held) != 0)
            return Fail(Error, ErrnoText(errno));
        if (!S_ISREG(held.st_mode)) {
            LogRefused(path, KindOf(held.st_mode));
            return Fail(Refused, SystemReason(FileRule::NotRegularFile));
        }
        m_locked = false;
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                break;
            }
            const int err = errno;
            if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS || err == EBADF) {
                // A file system without locks (or one that locks only files
                // opened for writing): the file is held without one.
                DebugLog(QStringLiteral("WARNING: FILE: %1 cannot be locked (%2): held without a lock")
                             .arg(path, SystemReasonForLog(err)));
                break;
            }
            if (err != EWOULDBLOCK && err != EINTR)
                return Fail(Error, ErrnoText(err));
            if (std::chrono::steady_clock::now() >= deadline)
                return Fail(Busy, SystemReason(FileRule::HeldByAnother));
            if (const auto& hook = HoldWaitHook())
                hook(path);
            std::this_thread::sleep_for(pause);
            pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
        }
        // The lock is on the file opened; the name may name another one by
        // now (replaced or removed while the lock was awaited).
        struct stat named {};
        if (::lstat(name.constData(), &named) != 0) {
            const int err = errno;
            return Fail(err == ENOENT || err == ENOTDIR ? Absent : Error, ErrnoText(err));
        }
        if (named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
            if (!Note())
                return Fail(Error, ErrnoText(errno));
            return Held;
        }
        Release();
        if (std::chrono::steady_clock::now() >= deadline)
            return Fail(Busy, SystemReason(FileRule::HeldByAnother));
    }
}

bool HeldFile::Note()
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return false;
    m_seen = ExpectedOf(st);
    return true;
}

bool HeldFile::ReadAll(QByteArray* out, qint64 maxBytes)
{
    out->clear();
    if (m_fd < 0)
        return false;
    // What is read is what a replacement may take away.
    if (!Note()) {
        m_error = QStringLiteral("%1: %2").arg(m_path, ErrnoText(errno));
        return false;
    }
    QByteArray buf;
    qint64 total = 0;
    for (;;) {
        if (total == buf.size()) {
            if (total > maxBytes) {
                m_error = QStringLiteral("%1: %2").arg(m_path, SystemReason(EFBIG));
                return false;
            }
            buf.resize(static_cast<qsizetype>(std::min<qint64>(std::max<qint64>(total * 2, 4096), maxBytes + 1)));
        }
        const ssize_t r = ::pread(m_fd, buf.data() + total, static_cast<size_t>(buf.size() - total), total);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            m_error = QStringLiteral("%1: %2").arg(m_path, ErrnoText(errno));
            return false;
        }
        if (r == 0)
            break;
        total += r;
    }
    if (total > maxBytes) {
        m_error = QStringLiteral("%1: %2").arg(m_path, SystemReason(EFBIG));
        return false;
    }
    buf.resize(static_cast<qsizetype>(total));
    *out = std::move(buf);
    return true;
}

bool HeldFile::ChangeFailed(int err, QString* error, int* errOut, const QString& why) const
{
    if (error)
        *error = QStringLiteral("%1: %2").arg(m_path, why.isEmpty() ? ErrnoText(err) : why);
    if (errOut)
        *errOut = err;
    return false;
}

bool HeldFile::Replace(const QByteArray& data, QString* error, int* errOut)
{
    auto fail = [&](int err) { return ChangeFailed(err, error, errOut); };
    if (m_fd < 0)
        return fail(EBADF);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return fail(errno);
    // The new file takes the name while the old one is still locked: a
    // holder waiting for the old one then finds the name moved on.
    QByteArray temp;
    if (const int err = WriteTempBeside(m_path, data, st.st_mode & 07777, &temp))
        return fail(err);
    const int r = ReplaceExpectedFile(temp, QFile::encodeName(m_path), m_seen);
    if (r != 0) {
        ::unlink(temp.constData());
        return fail(r);
    }
    SyncFolderOf(m_path);
    Release();
    return true;
}

bool HeldFile::Remove(QString* error, int* errOut)
{
    if (m_fd < 0)
        return ChangeFailed(EBADF, error, errOut, QStringLiteral("not held"));
    const QByteArray name = QFile::encodeName(m_path);
    RunTakeAwayHook(TakeAwayMoment::Before, name);
    if (const int err = TakeAwayExpected(name, m_seen, true))
        return ChangeFailed(err, error, errOut);
    SyncFolderOf(m_path);
    Release();
    return true;
}

bool HeldFile::MoveTo(const QString& to, QString* error, int* errOut)
{
    auto fail = [&](int err) { return ChangeFailed(err, error, errOut); };
    if (m_fd < 0)
        return fail(EBADF);
    const QByteArray from = QFile::encodeName(m_path);
    RunTakeAwayHook(TakeAwayMoment::Before, from);
    if (const int err = MoveExpected(from, QFile::encodeName(to), m_seen))
        return fail(err);
    SyncFolderOf(to);
    m_path = to;
    return true;
}

std::optional<ExpectedFile> ExpectedFileAt(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return ExpectedOf(st);
}

int MoveExpectedFile(const QString& from, const QString& to, const ExpectedFile& expected)
{
    const QByteArray f = QFile::encodeName(from);
    RunTakeAwayHook(TakeAwayMoment::Before, f);
    const int err = MoveExpected(f, QFile::encodeName(to), expected);
    if (err == 0)
        SyncFolderOf(to);
    return err;
}

} // namespace platform
