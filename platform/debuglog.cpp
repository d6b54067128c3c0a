#include "platform/debuglog.h"
#include <cstdio>
#include <memory>
#include <mutex>

namespace platform {

namespace {
std::mutex g_sinkMutex;
std::shared_ptr<DebugLogSink> g_sink;
}

void DebugLog(const QString& line)
{
    std::shared_ptr<DebugLogSink> sink;
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink && *sink) {
        // The sink may keep the line; it gets a text that shares no buffer
        // with the caller's, which the caller's thread goes on to release.
        (*sink)(QString(line.constData(), line.size()));
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

void SetDebugLogSink(DebugLogSink sink)
{
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = sink ? std::make_shared<DebugLogSink>(std::move(sink)) : nullptr;
}

} // namespace platform
