#pragma once
#include <QString>
#include <QStringList>

namespace platform {

// Starts a program directly (no shell) with an argument list, in the given
// working folder, detached from this process. A relative program path is
// resolved against the running program's own folder. Returns false when the
// program is missing or could not be started.
bool StartProgram(const QString& program, const QStringList& args, const QString& workingDir,
                  qint64* pid = nullptr);

// Maps a program path as the suite's programs name each other
// (".\Starter\Pivella.exe", "..\Archive\Tomvera.exe") to this layout:
// backslashes become "/", a trailing ".exe" is dropped, and a relative path
// is taken against baseDir.
QString MapSuiteProgramPath(const QString& windowsStylePath, const QString& baseDir);

// Whether a process of that id runs (one of another user counts, and so
// does this process); false for an id no process can have.
bool ProcessRuns(qint64 pid);

} // namespace platform
