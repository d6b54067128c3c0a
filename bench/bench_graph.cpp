// The live-parameter graph on a 1920 x 1080 bitmap (offscreen): one repaint
// of eight channels over a full sample store, beside one plain fill of the
// same surface as the baseline. Run with repetitions and compare medians:
//   bench_graph --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include "bench/bench_main.h"
#include "pivotra/GraphPainter.h"
#include "pivotra/Lang.h"
#include "pivotra/LiveGraph.h"
#include "pivotra/ui/GraphImage.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace pivotra;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

QImage& Surface()
{
    static QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    return image;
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

// span: the graph's sample count; the store holds as many tenths, one row per
// tenth, six numeric channels and two state channels, all shown.
void BM_GraphPaint8Channels(benchmark::State& state)
{
    const int span = int(state.range(0));
    LiveGraph store(8, span);
    for (int t = 0; t <= span + 5; ++t) {
        store.AddRow(t);
        for (int c = 0; c < 6; ++c)
            store.SetValue(c, float(50 + 45 * std::sin((t + 13 * c) / 9.0)));
        store.SetState(6, (t / 7) % 2 ? QStringLiteral("ON") : QStringLiteral("OFF"));
        store.SetState(7, QStringLiteral("S%1").arg((t / 11) % 4));
    }
    QImage& image = Surface();
    TGraphBitmap host(&image);
    host.SetStore(&store);
    TGraphPainter painter;
    painter.SetWidth(kWidth);
    painter.SetHeight(kHeight);
    painter.SetStyle({0xFF000000, 0xFFFFFFFF, 1});
    painter.SetSampleCount(span);
    painter.SetOffset(store.GetTime(0));
    painter.SetReady(1);
    const uint32_t colors[8] = {0xFF806347, 0xFF4682B4, 0xFFFFFFFF, 0xFFA52A2A, 0xFFFF7F50, 0xFF00FFFF, 0xFF00008B, 0xFF008B8B};
    for (int c = 0; c < 8; ++c)
        painter.SetChannel(QStringLiteral("unit%1").arg(c), c, {1, c < 6 ? 0 : 0, c < 6 ? 100 : 3, colors[c], c < 6 ? 1 : 0});
    painter.SetCursor(kWidth / 2, 1);
    for (auto _ : state) {
        host.Paint(painter);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["rows"] = store.GetRowCount();
}
BENCHMARK(BM_GraphPaint8Channels)->Arg(128)->Arg(1024)->Arg(8192)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    LangSelect(2);
    return benchrig::RunBenchmarks(argc, argv);
}
