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

void SetSuiteDir(const QString& path)
{
    // An empty path clears the value, so that the next lookup chooses the
    // folder again (a lone "/" would make the file system root the suite folder).
    const QString value = path.isEmpty() ? QString() : platform::WithTrailingSlash(path);
    platform::TRegistry().WriteString(QString::fromLatin1(kSuiteRegistryKey),
                                      QString::fromLatin1(kSuiteDirValue), value);
}

QString GetSuiteDir()
{
    const platform::TRegistry reg;
    const QString stored = reg.ReadString(QString::fromLatin1(kSuiteRegistryKey),
                                          QString::fromLatin1(kSuiteDirValue));
    if (!stored.isEmpty()) {
        QDir().mkpath(stored);   // the outcome is not checked: later file access reports it
        return stored;
    }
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
