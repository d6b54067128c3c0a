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

} // namespace platform
