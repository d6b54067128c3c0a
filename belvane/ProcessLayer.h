#pragma once
// How the update dialogs start programs and end the bar: a small layer
// over platform::StartProgram and the application's exit, replaceable as a
// whole (tests record the starts and the exit instead).
#include <QString>
#include <QStringList>
#include <functional>

namespace belvane {

struct TProcessLayer {
    // Starts `program` with `args` in `workingDir`, directly (no shell), not
    // waited for; false when it could not be started.
    std::function<bool(const QString& program, const QStringList& args, const QString& workingDir)> start;
    // Ends the bar with this exit code.
    std::function<void(int code)> exit;
};

// The layer in use (the real one until replaced).
TProcessLayer& ProcessLayer();

// Replaces the layer for the life of the object.
class TScopedProcessLayer {
public:
    explicit TScopedProcessLayer(TProcessLayer layer);
    ~TScopedProcessLayer();
    TScopedProcessLayer(const TScopedProcessLayer&) = delete;
    TScopedProcessLayer& operator=(const TScopedProcessLayer&) = delete;

private:
    TProcessLayer m_previous;
};

} // namespace belvane
