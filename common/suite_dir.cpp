// The suite folder: where Belvane.ini and the data tree lie. Every program of
// the suite finds it with these routines.
#include "common/suite_dir.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace velstra {

namespace {

std::mutex g_folderMutex;
QString g_programFolder;   // empty: the running program's folder

// A stored suite folder is used when it is an absolute path that exists, or
// whose nearest existing parent is not the file system root: a cut value such
// as "/tm" would otherwise make a new tree at the root.
bool UsableStoredFolder(const QString& stored)
{
    if (stored.isEmpty() || !QDir::isAbsolutePath(stored) || stored.contains(QChar(0)))
        return false;
    QString dir = QDir::cleanPath(stored);
    while (!QFileInfo(dir).exists()) {
        const QString parent = QFileInfo(dir).path();
        if (parent == dir)
            return false;
        dir = parent;
    }
    return QFileInfo(dir).isDir() && !QDir(dir).isRoot();
}

} // namespace

QString SuiteDirProgramFolder()
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    if (!g_programFolder.isEmpty())
        return g_programFolder;
    return platform::ProgramDir();
}

void SetSuiteDirProgramFolder(const QString& folder)
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    g_programFolder = folder.isEmpty() ? QString() : platform::WithTrailingSlash(folder);
}

QString GetDefaultSuiteDir()
{
    return platform::WithTrailingSlash(platform::CommonAppDataDir()) + QStringLiteral("Velstra/");
}

bool SetSuiteDir(const QString& path)
{
    // An empty path clears the value, so that the next lookup chooses the
    // folder again (a lone "/" would make the file system root the suite folder).
    const QString value = path.isEmpty() ? QString() : platform::WithTrailingSlash(path);
    const platform::TRegistry reg;
    const QString key = QString::fromLatin1(kSuiteRegistryKey), name = QString::fromLatin1(kSuiteDirValue);
    return reg.WriteString(key, name, value) && reg.ReadString(key, name) == value;
}

QString GetSuiteDir()
{
    const platform::TRegistry reg;
    const QString stored = reg.ReadString(QString::fromLatin1(kSuiteRegistryKey),
                                          QString::fromLatin1(kSuiteDirValue));
    // A relative or cut value would put the suite wherever it happens to
    // resolve: the folder is then chosen again.
    if (UsableStoredFolder(stored)) {
        QDir().mkpath(stored);   // the outcome is not checked: later file access reports it
        return stored;
    }
    if (!stored.isEmpty())
        VLOG(LOG_WARNING, QStringLiteral("SUITE"), "GetSuiteDir",
             QStringLiteral("Stored suite folder is not usable, chosen again: ") + stored);
    QString dir;
    const QString programFolder = SuiteDirProgramFolder();
    if (QFileInfo(programFolder + QString::fromLatin1(BelvaneIni::kFileName)).isFile()) {
        dir = programFolder;
    } else {
        dir = GetDefaultSuiteDir();
        QDir().mkpath(dir);
    }
    SetSuiteDir(dir);
    return dir;
}

} // namespace velstra
