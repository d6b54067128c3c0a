// The archive's graph picture on a 1920 x 1080 bitmap (offscreen): one
// paint of eight channels at the largest span (65536 tenths) over a loaded
// graph file of 200,000 rows with distinct stamps, beside one plain fill of
// the same surface as the baseline; the same paint with every sample's
// segments drawn one by one, and with the wide lines written into the
// picture one at a time instead of gathered and written row by row. Run
// with repetitions and compare medians:
//   bench_tomvera_graph --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include "bench/bench_main.h"
#include "tomvera/CSVGraph.h"
#include "tomvera/Lang.h"
#include "tomvera/SimpleGraph.h"
#include "tomvera/ui/GraphImage.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace tomvera;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kRows = 200000;

QImage& Surface()
{
    static QImage image(kWidth, kHeight, QImage::Format_RGB32);
    return image;
}

// A graph file with a head: eight columns (six numbers, two states), one
// row per tenth of a second. Dense: the numbers swing through their range
// within a few seconds and the states change every second, so at the
// largest span every pixel column of every trace runs the full height (the
// worst case). Smooth: the numbers wander as recorded engine values do
// (periods of minutes, a little noise) and the states change every minute.
std::unique_ptr<CSVGraph> MakeGraph(bool dense)
{
    static QTemporaryDir dir;
    {
        QByteArray head = "[GENERAL]\r\nHeadSize=4096\r\nType=GRAPH\r\nVersionMajor=1\r\nVersionMinor=1\r\n"
                          "[GRAPH]\r\nColCount=8\r\n";
        for (int c = 1; c <= 8; ++c)
            head += "[COLUMN" + QByteArray::number(c) + "]\r\nName=P" + QByteArray::number(c) + "\r\nUnit=u\r\nType=" +
                    (c <= 6 ? "FLOAT" : "STATE") + "\r\n";
        head += "[INFO]\r\nTime=07:00:00\r\n";
        QByteArray data = CSVGraph::PaddedBlock(head, 4096) + "T;P1;P2;P3;P4;P5;P6;P7;P8;\r\n";
        data.reserve(kRows * 64);
        for (int i = 0; i < kRows; ++i) {
            data += QByteArray::number(i);
            for (int c = 0; c < 6; ++c) {
                const double v = dense ? 50 + 45 * std::sin((i + 13 * c) / (9.0 + c))
                                       : 50 + 40 * std::sin((i + 1300 * c) / (900.0 + 100 * c)) + (i * 7 + c) % 5;
                data += ";" + QByteArray::number(v, 'f', 2);
            }
            const int step = dense ? 1 : 60;
            data += (i / (7 * step)) % 2 ? ";\"ON\"" : ";\"OFF\"";
            data += ";\"S" + QByteArray::number((i / (11 * step)) % 4) + "\";\r\n";
        }
        const QString path = dir.filePath(dense ? "dense.csv" : "smooth.csv");
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            std::abort();
        f.close();
        auto g = std::make_unique<CSVGraph>(path);
        g->Start();
        g->WaitFor();
        if (g->GetStatus() != CSVGraph::StatusLoaded || g->GetRowCount() != kRows)
            std::abort();
        return g;
    }
}

const CSVGraph& Graph(bool dense)
{
    static std::unique_ptr<CSVGraph> graphs[2] = {MakeGraph(false), MakeGraph(true)};
    return *graphs[dense ? 1 : 0];
}

void BM_FillSurface(benchmark::State& state)
{
    QImage& image = Surface();
    uint32_t c = 0xFF000000;
    for (auto _ : state) {
        image.fill(QColor::fromRgba(c));
        c ^= 0x00010101;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_FillSurface)->Unit(benchmark::kMillisecond);

// Arguments: 1 one line per pixel column, 0 every sample's segments; then
// 1 the dense graph, 0 the smooth one; then 1 lines gathered and written
// row by row, 0 each line written at once.
void BM_GraphPaint8Channels(benchmark::State& state)
{
    const CSVGraph& graph = Graph(state.range(1) != 0);
    QImage& image = Surface();
    TGraphImageHost host(&image);
    host.SetGraph(&graph);
    host.SetBatchLines(state.range(2) != 0);
    const uint32_t colors[8] = {0x0000FF, 0x008000, 0xFF0000, 0x00FFFF, 0xFFFF00, 0xFF00FF, 0x00FF00, 0x808080};
    for (int c = 0; c < 8; ++c) {
        graph_chanel_t ch;
        ch.active = 1;
        ch.rangeLow = 0;
        ch.rangeHigh = c < 6 ? 100 : 3;
        ch.color = colors[c];
        ch.lineStyle = c < 6 ? 1 : 0;
        SetChannelTexts(ch, QStringLiteral("P%1").arg(c + 1), QStringLiteral("u"));
        GraphSetChannel(c, ch);
        host.ColumnMap[size_t(c)] = c;
    }
    GraphSetForm(&host);
    GraphSetWidth(kWidth);
    GraphSetHeight(kHeight);
    GraphSetReady(1);
    GraphSetSampleCount(65536);
    GraphSetOffset(graph.GetMinTime() + 20000);
    GraphSetCursor(kWidth / 2, 1);
    GraphSetMergeColumns(state.range(0) != 0);
    for (auto _ : state) {
        GraphPaint();
        host.End();
        benchmark::DoNotOptimize(image.constBits());
    }
    GraphSetForm(nullptr);
    GraphSetMergeColumns(true);
    state.counters["rows"] = graph.GetRowCount();
}
BENCHMARK(BM_GraphPaint8Channels)
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({0, 0, 1})
    ->Args({0, 1, 1})
    ->ArgNames({"merge", "dense", "rows"})
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    LangSelect(2);
    return benchrig::RunBenchmarks(argc, argv);
}
