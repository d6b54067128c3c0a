// Linked into every benchmark program: the log's DEBUG and INFO lines (tens
// of thousands per run) would drown the figures, so only warnings and errors
// reach standard error unless VELSTRA_BENCH_LOG=1 is set.
#include "platform/debuglog.h"
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const bool g_quiet = [] {
    const char* v = std::getenv("VELSTRA_BENCH_LOG");
    if (v && std::strcmp(v, "1") == 0)
        return false;
    platform::SetDebugLogSink([](const QString& line) {
        if (!line.startsWith(QLatin1String("WARNING:")) && !line.startsWith(QLatin1String("ERROR:")))
            return;
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    });
    return true;
}();

} // namespace
