// The classic TCP/IP link's transfer rate against the in-process device
// simulator, beside the same bytes over a plain loopback socket pair, in one
// run: a 10 MiB request and a 10 MiB reply each time.
//
// BM_ClassicPair_10MiB: over the raw socket pair and over the link in turn,
// on connections already used once, so that both see the same load.
// BM_ClassicFirst_10MiB: the same exchange as the first one of fresh
// connections (a new raw pair and a new link each time).
// The last lines print the median and spread of each beside the raw figure
// of the same run, and the goal each one checks.
#include "bench/bench_main.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "platform/debuglog.h"
#include "tools/devsim/commands.h"
#include "bench/link_rigs.h"
#include <benchmark/benchmark.h>

using namespace velstra::classic;

namespace {

constexpr uint32_t kBig = 10u * 1024 * 1024;
constexpr int kBigRuns = 15;
constexpr int kFreshConnections = 9;

benchrig::PairTimes g_paired, g_first;

struct LinkRig : benchrig::LinkRig<TCommLayerTCPIP, TASK_BUSY, TASK_DONE> {
    LinkRig() : benchrig::LinkRig<TCommLayerTCPIP, TASK_BUSY, TASK_DONE>([](const auto& l) { return l.IsConnected(); }) {}
};

void BM_ClassicPair_10MiB(benchmark::State& state)
{
    benchrig::PairedExchanges<LinkRig>(state, kBig, g_paired);
}

void BM_ClassicFirst_10MiB(benchmark::State& state)
{
    benchrig::FirstExchanges<LinkRig>(state, kBig, g_first);
}

} // namespace

BENCHMARK(BM_ClassicPair_10MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kBigRuns);
BENCHMARK(BM_ClassicFirst_10MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kFreshConnections);

int main(int argc, char** argv)
{
    platform::SetDebugLogSink([](const QString&) {});   // the link's own log is not measured
    if (const int rc = benchrig::RunBenchmarks(argc, argv))
        return rc;
    benchrig::PrintPaired("classic TCP/IP link", kBig, g_paired);
    benchrig::PrintFirst("classic TCP/IP link", kBig, g_first);
    return 0;
}
