/*
 * Works out the folders and file names that the platform layer builds paths from. Every folder it
 * returns ends in "/" through WithTrailingSlash. An environment variable is used only when it is
 * set and usable: absolute for the data and config folders, an existing folder for the runtime
 * folder. Otherwise the code falls back to a folder under home or the temp folder.
 */
#include "platform/paths.h"
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <unistd.h>

namespace platform {

QString WithTrailingSlash(const QString& path)
{
    if (path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

QString ProgramFilePath()
{
    char buf[4096];
    // readlink adds no terminating zero, so n gives the length. A result of -1 or 0 yields an
    // empty string, which makes ProgramDir use the current folder.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return QString();
    return QString::fromLocal8Bit(buf, static_cast<qsizetype>(n));
}

QString ProgramDir()
{
    const QString exe = ProgramFilePath();
    if (exe.isEmpty())
        return WithTrailingSlash(QDir::currentPath());
    return WithTrailingSlash(QFileInfo(exe).absolutePath());
}

static QString EnvDir(const char* var, const char* homeRelative)
{
    const QByteArray v = qgetenv(var);
    // A relative value is ignored: XDG_CONFIG_HOME=cfg still gives "<home>/.config/".
    if (!v.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(v)))
        return WithTrailingSlash(QString::fromLocal8Bit(v));
    return WithTrailingSlash(QDir::homePath() + QLatin1Char('/') + QLatin1String(homeRelative));
}

QString CommonAppDataDir() { return EnvDir("XDG_DATA_HOME", ".local/share"); }
QString UserConfigDir() { return EnvDir("XDG_CONFIG_HOME", ".config"); }

QString DocumentsDir()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty() && QFileInfo(docs).isDir())
        return WithTrailingSlash(docs);
    return WithTrailingSlash(QDir::homePath());
}

QString RuntimeDir()
{
    const QByteArray v = qgetenv("XDG_RUNTIME_DIR");
    // The variable counts only if it names an existing folder; otherwise lock files go into the
    // temp folder.
    if (!v.isEmpty() && QFileInfo(QString::fromLocal8Bit(v)).isDir())
        return WithTrailingSlash(QString::fromLocal8Bit(v));
    return WithTrailingSlash(QDir::tempPath());
}

bool IsPlainFileName(const QString& name)
{
    // Only "." and ".." are refused as whole names; "..x" passes, because the loop checks single
    // characters.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return false;
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

bool IsSafeFileName(const QString& name)
{
    // "a:b" passes IsPlainFileName but fails here.
    return IsPlainFileName(name) && !name.contains(QLatin1Char(':'));
}

} // namespace platform
