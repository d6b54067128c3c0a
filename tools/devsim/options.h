#pragma once
#include "tools/devsim/engine.h"
#include <QStringList>

namespace devsim {

// Parses the program's arguments (without the program name) into options.
// Returns false with a message on a bad argument; sets *help for --help.
bool ParseOptions(const QStringList& args, Options& out, QString* error, bool* help = nullptr);

// The text --help prints.
QString UsageText();

} // namespace devsim
