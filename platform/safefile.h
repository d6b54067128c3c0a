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
// file system has none, a second link and the removal of the first; where
// it has no links either (FAT, exFAT, some network shares), the name is
// first taken by an exclusive create, and the file renamed over that empty
// placeholder of its own only while it is still untouched (a placeholder
// another program has written into or put a file in place of is left to
// it; a failed rename removes the placeholder again). Returns 0 or the
// errno (EEXIST: the name is taken; nothing has moved then).
int RenameNoReplace(const QString& from, const QString& to);

// What CreateNewFile did.
enum class NewFile { Created, Taken, Failed };

// Creates `path` with `data`, never replacing anything that stands under
// that name: the data goes to a temporary file beside it (hidden and locked
// while it is written, as for WriteFileAtomic), which takes the name only
// while the name is free. Taken: the name stood (a file, a link, a folder),
// nothing was written. Failed: *error holds the path and the system's
// reason. Nothing is left behind unless Created.
NewFile CreateNewFile(const QString& path, const QByteArray& data, QString* error = nullptr);

// Test seam of RenameNoReplace and CreateNewFile: the ways they may use, so
// that a test shows each way on a file system that offers them all, and a
// hook that the last way runs just before its final step (the moment at
// which another program may make a file of that name). Any restores the
// file system's own ways; not for use while other threads move files.
enum class NoReplaceWays {
    Any,         // the rename that refuses a target, else links, else the last way
    NoFlag,      // as if the rename could not refuse a target: links, else the last way
    LastWayOnly, // as if the file system had neither
};
void SetNoReplaceWaysForTest(NoReplaceWays ways, std::function<void(const QString& to)> beforeLastStep = {});

} // namespace platform
