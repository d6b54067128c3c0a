#pragma once
// Zozer's program entry over an application object the caller made: the
// forms created once, in order, and the message loop.
#include "zozer/ui/MainForm.h"

namespace zozer {

// Runs Zozer; returns the process's exit code. `showDebug` opens the debug
// window with the main window.
int RunZozer(const TfrmMainOptions& options, bool showDebug = false);

} // namespace zozer
