// Pivella's parameter graph on a 1920 x 1080 image (offscreen): one repaint
// of nine channels over a span of 6000 samples through the QPainter host,
// beside one plain fill of the same image as the baseline. Run with
// repetitions and compare medians:
//   bench_pivella_graph --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include "bench/bench_main.h"
#include "pivella/GraphPainter.h"
#include "pivella/Lang.h"
#include "pivella/ParamGraph.h"
#include "pivella/ui/GraphImage.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <cstdlib>

using namespace pivella;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

void BM_PivellaFillImage(benchmark::State& state)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    uint32_t c = 0;
    for (auto _ : state) {
        image.fill(QColor::fromRgb(c));
        c ^= 0x00010101;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PivellaFillImage)->Unit(benchmark::kMillisecond);

// Seven numeric channels and two state channels, one row per tenth.
void BM_PivellaGraphPaint9Channels(benchmark::State& state)
{
    const int span = int(state.range(0));
    TParamGraph data;
    data.Start(kGraphChannels, 0);
    data.Resize(span);
    std::vector<TGraphRow> rows(kGraphChannels);
    std::vector<const TGraphRow*> ptrs;
    for (int c = 0; c < kGraphChannels; ++c) {
        rows[size_t(c)].valueKind = c < 7 ? 2 : 0;
        ptrs.push_back(&rows[size_t(c)]);
    }
    for (int t = 0; t <= span + 5; ++t) {
        for (int c = 0; c < 7; ++c)
            rows[size_t(c)].sample = float(50 + 45 * std::sin((t + 13 * c) / 9.0));
        rows[7].valueText = (t / 7) % 2 ? QStringLiteral("ON") : QStringLiteral("OFF");
        rows[8].valueText = QStringLiteral("S%1").arg((t / 11) % 4);
        data.AddSamples(uint32_t(t) * 100, ptrs);
    }
    TGraphPainter painter;
    painter.SetWidth(kWidth);
    painter.SetHeight(kHeight);
    painter.SetSampleCount(span);
    painter.SetOffset(data.Store()->GetTime(0));
    painter.SetReady(1);
    for (int c = 0; c < kGraphChannels; ++c) {
        graph_chanel_t ch;
        ch.shown = 1;
        ch.min = 0;
        ch.max = c < 7 ? 100 : 3;
        ch.color = kDefaultGraphColors[size_t(c)];
        ch.style = c < 7 ? 1 : 0;
        SetGraphLabel(ch, QStringLiteral("unit%1").arg(c));
        painter.SetChannel(c, ch);
    }
    painter.SetCursor(kWidth / 2, 1);
    TGraphCanvas canvas;
    canvas.SetSize(kWidth, kHeight);
    canvas.SetSource(&data);
    for (auto _ : state) {
        canvas.Paint(painter);
        benchmark::DoNotOptimize(canvas.Image().constBits());
    }
    state.counters["rows"] = data.Store()->GetRowCount();
}
BENCHMARK(BM_PivellaGraphPaint9Channels)->Arg(100)->Arg(6000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    LangSelect(2);
    return benchrig::RunBenchmarks(argc, argv);
}
