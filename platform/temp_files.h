#pragma once
// The temporary files of the suite's writers. A file that takes its name
// only when it is complete (settings, caches, result files, downloads) is
// first written beside it under a hidden name that carries the suite's mark
// and the writer's process id,
//     ".<name>.velstra-tmp-<pid>-XXXXXX"
// (the name shortened when the whole would be too long for the folder), and
// the writer holds an flock on it from its creation until it renames or
// removes it. A crash leaves the file behind: such a leftover is removed
// once per folder and process, the first time a program reads or writes a
// file of that folder through the platform's file classes, so it goes at
// the next start of any program that uses the folder.
//
// Only a file of exactly that form is ever taken for a leftover, and only
// when it is a regular file of this user, its writer's process has ended,
// nobody holds its lock and it is a minute old. Every other name is the
// user's, however much it looks like a temporary file (a copy named
// "report.csv.copy01", a ".notes.backup.tmp", a device's "x.err.Ab12Cd"),
// and so are the temporary names of earlier versions of this suite, which
// carried no mark of their own: they are kept.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace platform {

// Creates the hidden temporary file for `target` in the target's folder,
// opened for reading and writing (mode 0600) and locked; its path (encoded
// for the file system) in *tempPath. -1 with errno set when it cannot be
// made; nothing is left behind then.
int CreateTempBeside(const QString& target, QByteArray* tempPath);

// Whether a file name has the form of the suite's temporary files. Such a
// name is never given to a user's file (a rename or a download refuses it).
bool IsWriterTempName(const QString& fileName);
bool IsWriterTempName(const QByteArray& encodedName);

// A leftover is removed once it is this old (the age covers the moment
// between the creation and the lock).
inline constexpr int64_t kTempGraceSeconds = 60;

// Removes from `folder` (not its subfolders) the writers' temporary files
// whose writer has ended, that nobody holds and that are old enough, owned
// by this user and regular files; `nowSeconds` is the time since the epoch
// (the current time when negative). Returns how many were removed; each is
// logged.
int RemoveStaleTemporaries(const QString& folder, int64_t nowSeconds = -1);
// The same, at most once per folder in this process.
void RemoveStaleTemporariesOnce(const QString& folder);

// The stale-file rule, shared by every kind of file that a program makes
// under a name carrying its process id and removes itself, and that a
// crash leaves behind (the temporary files above, the starters' print
// copies): such a file is taken for a leftover only when its name has the
// kind's form, its writer's process has ended, it is a regular file of this
// user (not a link), it is old enough, and nobody holds a lock on it.
struct LeftoverKind {
    // The writer's process id of a name of this kind; 0 for any other name.
    std::function<pid_t(const QByteArray& encodedName)> writerPid;
    // Its minimum age.
    int64_t graceSeconds = kTempGraceSeconds;
    // Only a file of mode 0600, as the kind is made.
    bool privateOnly = false;
    // The log line for a removed file, given its path.
    std::function<QString(const QString& path)> logLine;
};

// The writer's process id in a name of the form
//     <head><mark><pid>-XXXXXX<extension>
// (a process id of 1 to 10 digits without a leading zero and at most
// INT32_MAX, six letters or digits); the head's length in *headSize. 0 for
// a name of any other form.
pid_t WriterPidInName(const QByteArray& encodedName, const QByteArray& mark, const QByteArray& extension,
                      qsizetype* headSize = nullptr);

// Removes from `folder` (the current folder when empty; not its subfolders)
// the leftovers of `kind`; `nowSeconds` is the time since the epoch (the
// current time when negative). Returns how many were removed; each is
// logged with the kind's line.
int RemoveLeftovers(const QString& folder, const LeftoverKind& kind, int64_t nowSeconds = -1);

} // namespace platform
