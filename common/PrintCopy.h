#pragma once
// The copy of a result that a starter writes for the archive to print: a
// file of its own in the user's temporary folder, readable by this user
// only (mode 0600), named "<program>-print-<pid>-XXXXXX.err" after the
// starter and its process. The starter deletes it when its session window
// closes; a copy of a starter that was killed stays, and is removed at the
// starter's next start once nothing can still want it.
//
// The archive holds a shared lock (flock) on the file it prints from its
// start to its end, so a copy it may still print is never taken away.
#include <QString>
#include <cstdint>

namespace velstra {

// A copy left by an ended starter goes once it is this old: the archive it
// started has locked the file long before.
inline constexpr int64_t kPrintCopyGraceSeconds = 300;

// Creates an empty print copy for `program` ("Pivella", "Pivotra") in the
// user's temporary folder; its path. "" with *error set (the folder and the
// system's reason) when the folder is unusable or the file cannot be made.
QString CreatePrintCopy(const QString& program, QString* error = nullptr);

// Whether a file name is a print copy of `program`; its writer's process id
// in *pid.
bool IsPrintCopyName(const QString& program, const QString& fileName, qint64* pid = nullptr);

// Removes from `folder` (the user's temporary folder when empty) the print
// copies of `program` that the platform's stale-file rule
// (platform::RemoveLeftovers) takes for leftovers: their starter has ended,
// they are regular files of this user with mode 0600, at least
// kPrintCopyGraceSeconds old and locked by nobody (no archive prints them).
// `nowSeconds` is the time since the epoch (the current time when
// negative). Returns how many went; each is logged. Every other file stays.
int RemoveStalePrintCopies(const QString& program, const QString& folder = QString(), int64_t nowSeconds = -1);

} // namespace velstra
