#pragma once
#include <QString>
#include <functional>

namespace platform {

// The platform's debug log: one line per call on standard error.
void DebugLog(const QString& line);

// Tests capture log lines by installing a sink; an empty function restores
// standard error. The sink is called from whatever thread logs.
using DebugLogSink = std::function<void(const QString&)>;
void SetDebugLogSink(DebugLogSink sink);

} // namespace platform
