/*
 * Deletes the starter's cache: the plain files the dictionary cache folder lists, then two fixed
 * names in the Starter folder. Only removals that succeed are counted, and any that fail are
 * skipped.
 */
#include "pivella/StarterCache.h"

#include "platform/paths.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pivella {

namespace {

// The && chain calls QFile::remove only after the regular-file and not-hidden checks pass, so a
// file that fails either check counts zero.
bool RemoveOrdinaryFile(const QString& path)
{
    // A link under the name is left alone (and so is its target).
    return platform::RegularFileExists(path) && !QFileInfo(path).isHidden() && QFile::remove(path);
}

} // namespace

int DeleteStarterCache(const QString& starterFolder, const QString& dictCacheFolder)
{
    int removed = 0;
    const QDir dics(dictCacheFolder);
    if (dics.exists()) {
        const QStringList names = dics.entryList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        for (const QString& name : names)
            removed += RemoveOrdinaryFile(dics.filePath(name)) ? 1 : 0;
    }
    const QString folder = platform::WithTrailingSlash(starterFolder);
    for (const char* name : {"Pivella.mnu", "Pivella.dic"})
        removed += RemoveOrdinaryFile(folder + QLatin1String(name)) ? 1 : 0;
    return removed;
}

} // namespace pivella
