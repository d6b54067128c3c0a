#pragma once
// The classic starter's disk cache: the dictionary cache folder and the two
// cache files beside it in the Starter folder.
#include <QString>

namespace pivella {

// Deletes the ordinary files directly in the dictionary cache folder (no
// folders, hidden files or links, and never what a link points to), then
// "Pivella.mnu" and "Pivella.dic" in the Starter folder; failures are
// ignored. Returns the number of files deleted.
int DeleteStarterCache(const QString& starterFolder, const QString& dictCacheFolder);

} // namespace pivella
