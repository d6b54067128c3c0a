// The default content folder. Compiled on its own (not in a unity batch): it
// alone carries the source tree's path, so the rest of the simulator compiles
// the same in every checkout and another checkout's build can reuse it.
#include "tools/devsim/engine.h"
#include "platform/paths.h"
#include <QFileInfo>

namespace devsim {

QString DefaultContentDir()
{
    const QString beside = platform::ProgramDir() + QStringLiteral("content");
    if (QFileInfo(beside).isDir())
        return beside;
    // The content folder of the source tree.
    return QStringLiteral(DEVSIM_SOURCE_CONTENT_DIR);
}

} // namespace devsim
