#pragma once
// The archive program's entry, over an application object the caller made:
// the single-instance rule, the forms created once, the message loop.
#include "tomvera/ui/Form1.h"

namespace tomvera {

// The name of the single-instance mutex.
inline constexpr const char* kArchiveMutex = "Morvek Archive";

// Runs the archive; returns the process's exit code (1 when another
// instance holds the mutex, after the Czech warning box).
int RunArchive(const TForm1Options& options);

} // namespace tomvera
