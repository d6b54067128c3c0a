#pragma once
// The boxes of the fast-update finish (see belvane/SelfUpdate.h): shown
// before the bar exists, without an owner.
#include "belvane/Launcher.h"
#include "belvane/SelfUpdate.h"
#include <functional>

class QMessageBox;

namespace belvane {

// Shows the success box (naming the suite build date) or the error box, and
// returns at once. When the box is closed: after a successful copy "Belvane"
// is started with `start` (no arguments, its folder as working folder);
// then `done` gets the exit code, 0 after a copy, 1 when every attempt
// failed.
QMessageBox* ShowUpdateFinish(const TUpdateFinish& result, const TLauncher::StartFn& start,
                              std::function<void(int exitCode)> done);

} // namespace belvane
