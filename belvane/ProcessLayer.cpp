/*
 * Keeps one process-wide TProcessLayer, built on first use from platform::StartProgram and
 * QCoreApplication::exit. A scoped object can swap in another layer and puts the previous one back
 * when it ends.
 */
#include "belvane/ProcessLayer.h"
#include "platform/process.h"
#include <QCoreApplication>

namespace belvane {

namespace {

TProcessLayer RealLayer()
{
    TProcessLayer l;
    l.start = [](const QString& program, const QStringList& args, const QString& dir) {
        return platform::StartProgram(program, args, dir);
    };
    l.exit = [](int code) { QCoreApplication::exit(code); };
    return l;
}

} // namespace

TProcessLayer& ProcessLayer()
{
    static TProcessLayer layer = RealLayer();
    return layer;
}

// The current layer is copied before being replaced, so nested scopes restore correctly when they
// end in reverse order.
TScopedProcessLayer::TScopedProcessLayer(TProcessLayer layer) : m_previous(ProcessLayer())
{
    ProcessLayer() = std::move(layer);
}

TScopedProcessLayer::~TScopedProcessLayer()
{
    ProcessLayer() = std::move(m_previous);
}

} // namespace belvane
