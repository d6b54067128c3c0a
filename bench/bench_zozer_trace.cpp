// One full redraw of Zozer's main view at 1920 x 1080: grid, labels,
// read-outs and eight live channels of 500,000 samples each (the 5 s/div
// screen, rings full), then the same with eight log channels of 500,000
// samples on top; beside them one plain pass summing the same samples,
// the baseline the redraw is compared with.
#include "bench/bench_main.h"
#include "zozer/ui/DataView.h"
#include <QApplication>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace zozer;

namespace {

constexpr uint32_t kSamples = 500000;

struct Rig {
    Rig()
    {
        for (TZozerParam* p : {&live, &log}) {
            p->ChannelCount = 8;
            p->SecPerDiv = 5.0f;
            p->SamplesPerScreen = kSamples;
            for (int c = 0; c < ChannelMax; ++c) {
                p->Ch[size_t(c)].On = 1;
                p->Ch[size_t(c)].RangeValue = 1.0f;
                p->Gui[size_t(c)].Color = 0x00FFFF ^ (uint32_t(c) * 0x1F3A11);
                TSampleRec& s = p->Samples[size_t(c)];
                s.RingLen = kSamples;
                s.Filled = kSamples;
                s.OldestPos = 123457 * uint32_t(c + 1) % kSamples;
                for (uint32_t i = 0; i < kSamples; ++i) {
                    const double v = 60.0 * (c - 3.5) + 150.0 * std::sin(i * (0.0007 + 0.0001 * c)) +
                                     20.0 * std::sin(i * 0.9) + (i % 5000 == 0 ? 200.0 : 0.0);
                    s.Values[i] = float(v);
                    s.RawSamples[i] = uint16_t(std::clamp(int(v) + 512, 0, 1023)) | (i % 100000 == 7 ? MarkM1 : 0);
                }
            }
        }
        live.State = StateRunning;
        live.TrigChannel = 0;
        view = std::make_unique<TfrmDataView>(100, &live, &log);
        view->Image()->resize(1920, 1080);
        view->ShowTimeCursors(true);
        view->ShowVoltCursors(true);
        view->Redraw();
    }
    TZozerParam live, log;
    std::unique_ptr<TfrmDataView> view;
};

Rig& TheRig()
{
    // Left to the process's end: the widgets must not outlive the application.
    static Rig* rig = new Rig;
    return *rig;
}

void BM_PlainSumOfTheSamples(benchmark::State& state)
{
    Rig& r = TheRig();
    for (auto _ : state) {
        double sum = 0.0;
        for (const TSampleRec& s : r.live.Samples)
            for (uint32_t i = 0; i < s.RingLen; ++i)
                sum += s.Values[i];
        benchmark::DoNotOptimize(sum);
    }
}

void BM_RedrawEightLiveChannels(benchmark::State& state)
{
    Rig& r = TheRig();
    r.log.State = StateOffline;
    for (auto _ : state)
        r.view->Redraw();
}

void BM_RedrawEightLiveAndEightLogChannels(benchmark::State& state)
{
    Rig& r = TheRig();
    r.log.State = StateLogOpen;
    for (auto _ : state)
        r.view->Redraw();
    r.log.State = StateOffline;
}

} // namespace

BENCHMARK(BM_PlainSumOfTheSamples)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_RedrawEightLiveChannels)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_RedrawEightLiveAndEightLogChannels)->Unit(benchmark::kMillisecond)->Repetitions(9);

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return benchrig::RunBenchmarks(argc, argv);
}
