#pragma once
// Reading and replacing the files of the suite's own folders (caches,
// settings). Such a file must be a regular file: a symbolic link or a special
// file (FIFO, device, socket) planted under its name is treated as absent and
// logged, never followed, opened for a blocking read or replaced. Every
// replacement goes through WriteFileAtomic: a temporary file in the same
// folder (hidden and locked while it is written, platform/temp_files.h),
// flushed to disk, renamed over the old one, and the folder flushed, so that
// a failure or a power cut leaves either the old or the new file.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace platform {

// A file opened for reading (O_NOFOLLOW | O_NONBLOCK, checked with fstat).
class SafeFile {
public:
    enum Status { Ok, Absent, Refused, Error };

    SafeFile() = default;
    ~SafeFile();
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Absent: no such file. Refused: a link or not a regular file (logged).
    // Error: it could not be opened (errorText()).
    Status Open(const QString& path);
    bool IsOpen() const { return m_fd >= 0; }
    qint64 Size() const { return m_size; }
    // Reads up to n bytes from the current position; the count, -1 on error.
    qint64 Read(void* to, qint64 n);
    // Reads the rest of the file, at most maxBytes + 1 bytes (so that a
    // caller sees a file that is too large); empty and false on error.
    bool ReadAll(QByteArray* out, qint64 maxBytes);
    void Close();
    QString errorText() const { return m_error; }

private:
    int m_fd = -1;
    qint64 m_size = 0;
    QString m_error;
};

// Writes the whole of `data` to the descriptor, again after an interrupted
// or short write; false with errno set on a failure.
bool WriteAllToFd(int fd, const void* data, qint64 size);

// Makes a rename or a new name in the folder of `path` lasting (flushes the
// folder); nothing is said when that cannot be done.
void SyncFolderOf(const QString& path);

// Writes `data` into a new temporary file beside `target` (WriteAllToFd),
// gives it `mode`, flushes and closes it: 0 and its path (encoded for the
// file system) in *tempPath, ready to be moved to a name; an errno with
// nothing left behind on a failure.
int WriteTempBeside(const QString& target, const QByteArray& data, unsigned mode, QByteArray* tempPath);

// Whether path names a regular file (not a link, not a special file).
bool RegularFileExists(const QString& path);

// One piece of the data WriteFileAtomic writes.
struct WritePiece {
    const void* data;
    qint64 size;
};

// Replaces (or creates) path with the pieces written one after another. A
// link or special file under the name is refused (false). False with
// *error set on any failure; the old file is then untouched.
bool WriteFileAtomic(const QString& path, const std::vector<WritePiece>& pieces, QString* error = nullptr);
bool WriteFileAtomic(const QString& path, const QByteArray& data, QString* error = nullptr);

// Moves `from` to `to` unless something stands under `to`, also when another
// program (on this computer or another one sharing the folder) makes `to`
// at the same moment: a rename that refuses an existing target; where the
// file system has none, a second link and the removal of the first. Either
// never replaces anything. Returns 0 or the errno (EEXIST: the name is
// taken; nothing has moved then).
//
// Where the file system has neither (some FUSE and network file systems),
// no way exists to move a file onto a name without a moment in which it
// replaces what stands there. The last way narrows that moment: the name is
// first taken by an exclusive create (which fails on any name that
// stands), that empty placeholder is locked (flock), and the file is
// renamed over it only while it is still that empty file of this call's
// own. The file counts as this call's only once its lock is taken: another
// program of the suite that holds the placeholder first (HeldFile) has it
// to itself, and the move ends with EEXIST without touching it. A
// placeholder another program has written into or put a file in place of
// before the look is left to it (EEXIST); a holder of the suite that comes
// later waits on the lock. What stays open is the moment between that look
// and the rename: a file another program renames over the name, or bytes
// it writes into the placeholder, in exactly that moment are replaced by
// the moved file. A caller that has its data in memory avoids the moment
// with CreateNewFile. A failed rename removes the placeholder again; a
// process killed in between leaves it (IsNamePlaceholder tells it).
int RenameNoReplace(const QString& from, const QString& to);

// What CreateNewFile did.
enum class NewFile { Created, Taken, Failed };

// Creates `path` with `data`, never replacing anything that stands under
// that name: the data goes to a temporary file beside it (hidden and locked
// while it is written, as for WriteFileAtomic), which takes the name only
// while the name is free. Where the file system has neither a rename that
// refuses a target nor links, the name is taken by an exclusive create, as
// the last way of RenameNoReplace takes it, and the data is written into
// that file itself, appended (so never over bytes another program wrote
// into it first) and under the file's lock, so that a holder of the suite
// waits for it whole. The file counts as made only when, after the write,
// the name still names it and it holds exactly the data: a file another
// program renames over the name meanwhile stays its own, and one it wrote
// into keeps its bytes; the name counts as taken then. The price there: a
// reader that takes no lock may see the file partly written while it is
// written, and a crash leaves it so. On a network folder whose server does
// not append atomically (NFS), bytes another computer writes at that very
// moment may still meet the data.
// Taken: the name stood (a file, a link, a folder), or another program took
// the new file as said; nothing of its was overwritten.
// Failed: *error holds the path and the system's reason, *err the errno. Nothing is left
// behind unless Created.
NewFile CreateNewFile(const QString& path, const QByteArray& data, QString* error = nullptr, int* err = nullptr);

// Whether `path` is an empty placeholder that the last way (above) made to
// take a name and left there because its process was killed before it
// moved or wrote the file: a regular file of size 0 whose modification time
// is exactly kNamePlaceholderTime, which the last way gives it as soon as
// it has made it. A file of any other form is somebody's file.
bool IsNamePlaceholder(const QString& path);
// 1 January 1990 00:00:00 UTC: whole seconds, which every file system keeps.
inline constexpr int64_t kNamePlaceholderTime = 631152000;

// The file that a replacement may take away from under a name: the one
// held or agreed on, as it was then (its type and, for its content, the
// size and the time of the last change).
struct ExpectedFile {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t type = 0;   // the S_IFMT bits of its mode
    int64_t size = 0;
    int64_t modifiedNs = 0;
};

// Puts the finished file `from` (in the same folder; paths encoded for the
// file system) under the name `to` in place of the file `expected`, and
// replaces nothing else: the two names are exchanged in one call of the
// system (renameat2 with RENAME_EXCHANGE), and what then stands under
// `from` must be the expected file, unchanged; it is removed. Anything else
// (another file moved onto the name meanwhile, a link, a folder, the file
// written to) is exchanged back at once, so it stands under the name again
// as it was, and nothing has moved; should yet another program have acted
// on the name in that moment too, its file and the other stay: one under
// the name, one kept beside it under "<to>.kept-<pid>" (logged as an
// ERROR), never where the caller removes its finished file. Nothing under
// the name at the exchange is nothing to replace. So a program that moves or removes the file
// without holding it loses nothing, at whatever moment it acts.
// Where the file system refuses the exchange (some FUSE and network file
// systems), the name is looked at and, while it names the expected file
// unchanged, `from` is renamed over it: a file another program renames over
// the name, or writes into, between that look and the rename is replaced
// then; no call of the system closes that moment there.
// 0: done, `from` is gone. EEXIST: another file stands under the name, or
// the file has changed. ENOENT: nothing stands under the name. Another
// errno: it failed. In each of these `from` stays as it was.
int ReplaceExpectedFile(const QByteArray& from, const QByteArray& to, const ExpectedFile& expected);

// What stands under `path` now (a link itself, not followed), as an
// expectation for MoveExpectedFile; none when nothing stands there.
std::optional<ExpectedFile> ExpectedFileAt(const QString& path);

// Moves the file `expected` from `from` to the free name `to` (in the same
// folder) and nothing else: a rename that refuses an existing target (else
// a second link and the removal of the first, else the last way of
// RenameNoReplace), after which what `to` names must be the expected file,
// unchanged. Anything else (a file another program moved onto `from`
// meanwhile, the file written to) goes back under `from`, never over a file
// that has taken that name by then (then it is kept beside it under
// "<from>.kept-<pid>", logged as an ERROR). With the second link, the old
// name goes only while it still names the file (as HeldFile::Remove takes a
// name away): a file moved onto it meanwhile stays. 0: moved. EEXIST: `to`
// is taken; ENOENT: nothing stands under `from`; ESTALE: `from` named
// another file, or the file has changed; nothing has moved in any of these.
// Another errno: it failed.
int MoveExpectedFile(const QString& from, const QString& to, const ExpectedFile& expected);

// An existing file of a folder that other programs share (also from other
// computers), held for a look at its content followed by its replacement or
// removal, so that no other holder acts between the look and the change.
// Holding takes an exclusive advisory lock (flock) on the file itself and
// holds only when, with the lock taken, the name still names the file
// locked: a file replaced (a rename over it) or removed while the lock was
// awaited is looked up again under its name. So a holder that replaces the
// file makes every holder waiting for the old one look at the new one.
// Nothing is made beside the file and the file is not changed by holding
// it; the lock ends with the object (or the process). On a network folder
// the lock reaches the other computers where the file system passes flock
// locks on to the server (NFS, SMB). Where the file system offers no locks
// at all, the file is held without one (Locked() false, logged): the look
// and the change then still happen, but another program may act between
// them. A link or special file under the name is refused, never followed.
class HeldFile {
public:
    enum Status {
        Held,      // the file is held
        Absent,    // no file under the name (also when it went while awaited)
        Refused,   // a link, a folder or a special file stands under the name
        Busy,      // another holder kept it for the whole wait
        Error,     // it could not be opened or locked (errorText())
    };

    HeldFile() = default;
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Waits up to `waitMs` for another holder to let the file go; 0 tries
    // once and never waits (Busy at once while another holder has it).
    Status Hold(const QString& path, int waitMs = 10000);
    bool IsHeld() const { return m_fd >= 0; }
    // Whether the file held is locked (see above).
    bool Locked() const { return m_fd >= 0 && m_locked; }
    // The whole file as it is now, at most maxBytes (false beyond, or on a
    // read error: errorText()).
    bool ReadAll(QByteArray* out, qint64 maxBytes);
    // Replaces the held file by `data` (a temporary file beside it, which
    // takes its place through ReplaceExpectedFile, keeping its
    // permissions), then lets it go: only the held file, and only while it
    // is as it was when it was held or last read (ReadAll). A program that
    // moved another file onto the name, or moved the held file away or
    // removed it, without holding it, loses nothing: false with *err
    // EEXIST (changed: the name names another file now, or the file was
    // written to) or ENOENT (gone: nothing is made under the name again).
    // False with *error set (the path and the system's reason) and *err on
    // any failure: the file is then as it was, and still held.
    bool Replace(const QByteArray& data, QString* error = nullptr, int* err = nullptr);
    // Removes the held file, then lets it go: only the held file, and only
    // while it is as it was when it was held or last read. The name is
    // first taken away from whatever it names (a rename to a hidden
    // temporary name beside it, platform/temp_files.h), which is looked at
    // there and removed only when it is the held file unchanged; anything
    // else goes back under the name, never over a file that has taken the
    // name by then (that one stays, and the other is kept beside it under
    // "<name>.kept-<pid>", logged as an ERROR; it is never removed). So a
    // program that moved another file onto the name, or moved the held file
    // away or removed it, without holding it, loses nothing: false with
    // *err EEXIST (changed: another file stands under the name, or the file
    // was written to) or ENOENT (gone). False with *error set (the path and
    // the system's reason) and *err on any failure: the file is then as it
    // was, and still held.
    bool Remove(QString* error = nullptr, int* err = nullptr);
    // Moves the held file to the free name `to` (in the same folder), which
    // it keeps held: only the held file, and only while it is as it was
    // when it was held or last read, never over anything that stands under
    // `to` (MoveExpectedFile). False with *error set (the path and the
    // system's reason) and *err: EEXIST, `to` is taken; ENOENT, nothing
    // stands under the old name; ESTALE, the old name named another file,
    // or the file was written to (what moved has gone back, nothing has
    // changed); another errno, it failed. The file is then as it was, and
    // still held under its old name.
    bool MoveTo(const QString& to, QString* error = nullptr, int* err = nullptr);
    void Release();
    const QString& errorText() const { return m_error; }

private:
    Status Fail(Status status, const QString& why);
    // A change that failed: *error (the path and `why`, by default the
    // reason for `err`) and *errOut set; false.
    bool ChangeFailed(int err, QString* error, int* errOut, const QString& why = {}) const;

    // Remembers the file as it is now (ReplaceExpectedFile's expectation).
    bool Note();

    int m_fd = -1;
    bool m_locked = false;
    ExpectedFile m_seen;
    QString m_path;
    QString m_error;
};

// Test seam of RenameNoReplace and CreateNewFile: the ways they may use, so
// that a test shows each way on a file system that offers them all, and a
// hook that the last way runs once it has taken the name, before it looks
// at the placeholder again and renames over it or writes into it (the
// moment at which another program may act on that name). Any restores the
// file system's own ways; not for use while other threads move files.
enum class NoReplaceWays {
    Any,         // the rename that refuses a target, else links, else the last way
    NoFlag,      // as if the rename could not refuse a target: links, else the last way
    LastWayOnly, // as if the file system had neither
};
void SetNoReplaceWaysForTest(NoReplaceWays ways, std::function<void(const QString& to)> beforeLastStep = {});

// The moments of the last way at which a test may act as another program:
// Made, the name has just been taken by the exclusive create and the file
// is not locked yet; Taken, the hook of SetNoReplaceWaysForTest; LastStep,
// after the last look at the file, just before the rename over it or the
// write into it. Not for use while other threads move files.
enum class LastWayMoment { Made, Taken, LastStep };
void SetLastWayHookForTest(std::function<void(LastWayMoment moment, const QString& to)> hook);

// Test seams of ReplaceExpectedFile: `offered` false acts as a file system
// that refuses the exchange; `beforeReplace` runs with the name when the
// finished file is complete beside it, just before it takes the place of
// the expected file (the moment at which another program may act). Not for
// use while other threads replace files.
void SetNameExchangeForTest(bool offered);

// Test seam of the moments at which a file is taken from its name
// (HeldFile::Remove, HeldFile::MoveTo, MoveExpectedFile) and at which
// another program may act on that name: Before, with the file's name, after
// the caller compared the file and just before it is taken away or moved;
// PutBack, with the name, when what was taken away (or, for
// ReplaceExpectedFile, came out of the exchange) turned out to be another
// file and is about to go back under it. Not for use while other threads
// move files.
enum class TakeAwayMoment { Before, PutBack };
void SetTakeAwayHookForTest(std::function<void(TakeAwayMoment moment, const QString& name)> hook);
void SetBeforeReplaceForTest(std::function<void(const QString& to)> beforeReplace);

// Test seam of HeldFile::Hold: called (on the holding thread) each time a
// Hold finds the file held by another holder and waits for it, so that a
// test knows the wait has begun. Set it before the holding thread starts
// and clear it (an empty function) after it ends.
void SetHoldWaitHookForTest(std::function<void(const QString& path)> onWait);

} // namespace platform
