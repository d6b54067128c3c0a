// The archive's graph file loader on file bytes (heads, header lines, rows,
// times, appended blocks), then what the graph view does with a loaded
// graph: rows for times, value texts, the painter's stamps and values, one
// paint, and a rewrite of the appended block.
#include "tomvera/CSVGraph.h"
#include "tomvera/GraphHost.h"
#include "tomvera/SimpleGraph.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tomvera;

namespace {

// Drawing and colour calls discard their arguments, so the paint can run without a window.
struct QuietHost : TGraphDataHost {
    void GraphDrawLine(int, int, int, int, int, int) override {}
    void GraphDrawText(int, int, const QString&, int, int) override {}
    void GraphSetPenColor(uint32_t) override {}
    void GraphSetBrushColor(uint32_t) override {}
    void GraphClear() override {}
};

// The input's file, in a folder of TMPDIR that goes with the run.
const std::string& FilePath()
{
    // Static, so the folder and its one file last the whole run; an invalid folder aborts, since
    // no input could be written.
    static QTemporaryDir folder;
    static const std::string path = [] {
        if (!folder.isValid())
            std::abort();
        return QFile::encodeName(folder.filePath(QStringLiteral("g.csv"))).toStdString();
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FilePath();
    // Each input overwrites the same file; a failed open or short write aborts rather than letting
    // the load read a stale file.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    // An empty input leaves an empty file, as fwrite is skipped for size 0.
    if (size && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);

    // Start begins the load and WaitFor waits for it, so the status read next is the final one.
    CSVGraph g(QString::fromStdString(path));
    g.Start();
    g.WaitFor();
    const int32_t status = g.GetStatus();
    // Only a graph loaded in the current or the old format goes on; any other status ends the
    // input.
    if (status != CSVGraph::StatusLoaded && status != CSVGraph::StatusOldFormat)
        return 0;
    const int rows = g.GetRowCount(), cols = g.GetColCount();
    // A loaded graph must have at least one row and one column, or the run aborts.
    if (rows < 1 || cols < 1)
        std::abort();
    // FindSample must return a row in range for any time, both int32 extremes included; the
    // midpoint halves each bound before adding, so two times near INT32_MAX cannot overflow.
    for (int32_t t : {INT32_MIN, -1, 0, g.GetMinTime(), g.GetMaxTime(), (g.GetMinTime() / 2 + g.GetMaxTime() / 2),
                      INT32_MAX}) {
        const int r = g.FindSample(t);
        if (r < 0 || r >= rows)
            std::abort();
    }
    // Column -1 and column cols (one past the last), capped below 16, with rows rows-1 and rows,
    // probe the edges of the table.
    for (int c = -1; c <= cols && c < 16; ++c) {
        (void)g.GetColName(c);
        (void)g.GetValueText(c, 0);
        (void)g.GetValueText(c, rows - 1);
        (void)g.GetValueText(c, rows);
    }

    static std::vector<int32_t> times(kGraphMaxSpan + 2);
    static std::vector<float> values(kGraphMaxSpan + 2);
    QuietHost host;
    host.SetGraph(&g);
    for (int ch = 0; ch < kGraphChannels; ++ch)
        host.ColumnMap[size_t(ch)] = ch % (cols + 1) - 1;
    for (int32_t span : {8, 1000, 65536}) {
        const int n = host.GraphGetTimes(g.GetMinTime(), span, times.data());
        if (n < 1 || n > span + 2)
            std::abort();
        // Values are checked only when channel 1 has a column, and their count must equal the
        // count of times for the same span.
        if (host.ColumnMap[1] >= 0 && host.GraphGetValues(1, g.GetMinTime(), span, values.data()) != n)
            std::abort();
    }
    // The painter's state is global: it is reset, pointed at this stack host for one paint, then
    // detached so no later input reaches a host that no longer exists.
    GraphResetState();
    GraphSetForm(&host);
    GraphSetWidth(640);
    GraphSetHeight(200);
    GraphSetReady(1);
    // These settings come from the input size; size 1234 gives 1234 samples, cursor kind 1 and
    // channel ranges -34 to 234.
    GraphSetSampleCount(int32_t(size % 70000));
    GraphSetOffset(g.GetMinTime());
    GraphSetCursor(300, 1 + int(size % 2));
    for (int ch = 0; ch < kGraphChannels; ++ch) {
        graph_chanel_t c;
        c.active = 1;
        c.rangeLow = -int32_t(size % 100);
        c.rangeHigh = int32_t(size % 1000);
        c.lineStyle = ch % 2;
        GraphSetChannel(ch, c);
    }
    GraphPaint();
    GraphSetForm(nullptr);

    // Only a graph with a head and an appended block is rewritten; the save must return 1 or 6,
    // any other code aborts.
    if (g.HasHead() && g.GetAppendedHead()) {
        g.GetAppendedHead()->WriteString("ACTIVE", "CH1", "1");
        const int r = g.SaveAppendedHead();
        if (r != 1 && r != 6)
            std::abort();
    }
    return 0;
}
