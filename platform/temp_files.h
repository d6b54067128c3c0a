#pragma once
// The temporary files of the suite's writers. A file that takes its name
// only when it is complete (settings, caches, result files, downloads) is
// first written beside it under a hidden name, ".<name>.XXXXXX.tmp" (the
// name shortened when the whole would be too long for the folder), and the
// writer holds an flock on it from its creation until it renames or removes
// it. A crash leaves the file behind unlocked: such leftovers are removed
// once per folder and process, the first time a program reads or writes a
// file of that folder through the platform's file classes, so they go at
// the next start of any program that uses the folder.
//
// Earlier writers left "<name>.XXXXXX" and ".<name>.XXXXXX" without a lock;
// those are known by their random six-letter tail and removed as well once
// they are an hour old, so a writer of that kind that is still at work
// keeps its file.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform {

// Creates the hidden temporary file for `target` in the target's folder,
// opened for reading and writing (mode 0600) and locked; its path (encoded
// for the file system) in *tempPath. -1 with errno set when it cannot be
// made; nothing is left behind then.
int CreateTempBeside(const QString& target, QByteArray* tempPath);

// Whether a file name is one the suite's writers give their temporary files
// (this form or one of the earlier ones).
bool IsWriterTempName(const QString& fileName);
bool IsWriterTempName(const QByteArray& encodedName);

// A leftover of this form is removed once it is this old and unlocked (the
// age covers the moment between the creation and the lock).
inline constexpr int64_t kTempGraceSeconds = 60;
// A leftover of an earlier form (never locked) once it is this old.
inline constexpr int64_t kEarlierTempGraceSeconds = 3600;

// Removes from `folder` (not its subfolders) the writers' temporary files
// that nobody holds and that are old enough, owned by this user and regular
// files; `nowSeconds` is the time since the epoch (the current time when
// negative). Returns how many were removed; each is logged.
int RemoveStaleTemporaries(const QString& folder, int64_t nowSeconds = -1);
// The same, at most once per folder in this process.
void RemoveStaleTemporariesOnce(const QString& folder);

} // namespace platform
