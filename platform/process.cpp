/*
 * Turns the suite's Windows-style program paths into local ones, starts programs detached without
 * a shell, and checks whether a process id is alive.
 */
#include "platform/process.h"
#include "platform/paths.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <cstdint>

namespace platform {

QString MapSuiteProgramPath(const QString& windowsStylePath, const QString& baseDir)
{
    QString p = windowsStylePath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // ".\Starter\P.exe" with base "/opt/x" becomes "/opt/x/Starter/P" after cleanPath.
    if (p.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        p.chop(4);
    if (QDir::isRelativePath(p))
        p = WithTrailingSlash(baseDir) + p;
    return QDir::cleanPath(p);
}

bool StartProgram(const QString& program, const QStringList& args, const QString& workingDir, qint64* pid)
{
    QString path = program;
    if (QDir::isRelativePath(path))
        path = QDir::cleanPath(ProgramDir() + path);
    const QFileInfo fi(path);
    if (!fi.exists() || !fi.isExecutable())
        return false;
    return QProcess::startDetached(path, args, workingDir, pid);
}

bool ProcessRuns(qint64 pid)
{
    // Ids above INT32_MAX cannot fit in pid_t.
    if (pid <= 0 || pid > INT32_MAX)
        return false;
    // Signal 0 only checks for the process; EPERM means it exists but belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace platform
