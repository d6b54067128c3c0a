// The classic TCP/IP link's transfer rate against the in-process device
// simulator, beside the same bytes over a plain loopback socket pair, in one
// run: a 10 MiB request and a 10 MiB reply each time.
//
// Each benchmark runs several repetitions; the last lines print, for the
// link and for the raw pair, the median time of one exchange and the spread
// (the middle half, fastest and slowest), and the link's rate as a share of the raw rate
// (ratio of the medians). Goal: at least 70% of raw.
#include "common/classic/comm_layer_TCPIP.h"
#include "tools/devsim/commands.h"
#include "bench/link_rigs.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <thread>
#include <vector>

using velstra::packet_desc_t;
using namespace velstra::classic;

namespace {

constexpr uint32_t kBig = 10u * 1024 * 1024;
constexpr int kRepetitions = 9;

// Seconds of every single exchange measured, per benchmark.
std::vector<double> g_link, g_raw;

struct LinkRig : benchrig::LinkRig<TCommLayerTCPIP, TASK_BUSY, TASK_DONE> {
    LinkRig() : benchrig::LinkRig<TCommLayerTCPIP, TASK_BUSY, TASK_DONE>([](const auto& l) { return l.IsConnected(); }) {}
};

void BM_ClassicLink_10MiB(benchmark::State& state)
{
    LinkRig rig;
    benchrig::TransferExchange x(kBig);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!rig.run(&x.req, &x.rep) || x.rep.Datalen != kBig)
            state.SkipWithError("transfer failed");
        g_link.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBig);
}

void BM_Raw_10MiB(benchmark::State& state)
{
    benchrig::RawRig rig(kBig, kBig);
    std::vector<char> out(kBig + 14, 0x5A), in(kBig + 14);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!benchrig::RawRig::writeAll(rig.client, out.data(), out.size()) || !benchrig::RawRig::readAll(rig.client, in.data(), in.size()))
            state.SkipWithError("transfer failed");
        g_raw.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBig);
}

// The value below which the share q of the values lies (nearest rank).
double Quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

double Median(const std::vector<double>& v)
{
    return Quantile(v, 0.5);
}

void Report(const char* name, const std::vector<double>& v)
{
    if (v.empty())
        return;
    std::printf("%-20s median %6.2f ms, middle half %6.2f-%6.2f ms, fastest %6.2f ms, slowest %7.2f ms (%zu runs)\n",
                name, Median(v) * 1e3, Quantile(v, 0.25) * 1e3, Quantile(v, 0.75) * 1e3, Quantile(v, 0) * 1e3,
                Quantile(v, 1) * 1e3, v.size());
}

} // namespace

BENCHMARK(BM_Raw_10MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);
BENCHMARK(BM_ClassicLink_10MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Report("raw loopback pair", g_raw);
    Report("classic TCP/IP link", g_link);
    if (!g_link.empty() && !g_raw.empty())
        std::printf("classic link rate = %.0f%% of raw (ratio of the medians; goal >= 70%%)\n",
                    100.0 * Median(g_raw) / Median(g_link));
    return 0;
}
