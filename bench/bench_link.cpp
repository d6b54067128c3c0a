// The TCP/IP link's transfer rate and round trip against the in-process
// device simulator, beside the same bytes over a plain loopback socket pair.
//
// BM_Pair_10MiB: a 10 MiB request and a 10 MiB reply, over the raw socket
// pair and over the link in turn, on connections already used once.
// BM_First_10MiB: the same exchange as the first one of fresh connections
// (a new raw pair and a new link each time), so a stall while a connection
// warms up shows.
// BM_Link_RoundTrip / BM_Raw_RoundTrip: an empty request and its empty reply.
// The last lines print the median and spread of each figure beside the raw
// one of the same run, and the goal each one checks.
#include "bench/bench_main.h"
#include "common/comm_layer_TCPIP.h"
#include "platform/debuglog.h"
#include "tools/devsim/commands.h"
#include "bench/link_rigs.h"
#include <benchmark/benchmark.h>
#include <cstdio>
#include <thread>

using namespace velstra;

namespace {

constexpr uint32_t kBig = 10u * 1024 * 1024;

constexpr int kBigRuns = 15;
constexpr int kFreshConnections = 9;

// Seconds per iteration measured by the round-trip benchmarks (last run),
// and the seconds of every single 10 MiB exchange.
double g_linkSmall = 0, g_rawSmall = 0;
benchrig::PairTimes g_paired, g_first;

struct LinkRig : benchrig::LinkRig<TCommLayerTCPIP, TASK_BUSY, TASK_IDLE> {
    LinkRig()
        : benchrig::LinkRig<TCommLayerTCPIP, TASK_BUSY, TASK_IDLE>([](const auto& l) { return l.GetLinkState() == 2; })
    {
    }
};

void Record(benchmark::State& state, double* slot, std::chrono::steady_clock::duration total)
{
    if (state.iterations() > 0)
        *slot = std::chrono::duration<double>(total).count() / static_cast<double>(state.iterations());
}

void BM_Pair_10MiB(benchmark::State& state)
{
    benchrig::PairedExchanges<LinkRig>(state, kBig, g_paired);
}

void BM_First_10MiB(benchmark::State& state)
{
    benchrig::FirstExchanges<LinkRig>(state, kBig, g_first);
}

void BM_Link_RoundTrip(benchmark::State& state)
{
    LinkRig rig;
    packet_desc_t req, rep;
    req.Command = devsim::kCmdHello;
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!rig.run(&req, &rep))
            state.SkipWithError("round trip failed");
        total += std::chrono::steady_clock::now() - t0;
    }
    Record(state, &g_linkSmall, total);
}

void BM_Raw_RoundTrip(benchmark::State& state)
{
    benchrig::RawRig rig(0, 0);
    char out[14] = {}, in[14];
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!benchrig::RawRig::writeAll(rig.client, out, 14) || !benchrig::RawRig::readAll(rig.client, in, 14))
            state.SkipWithError("round trip failed");
        total += std::chrono::steady_clock::now() - t0;
    }
    Record(state, &g_rawSmall, total);
}

} // namespace

BENCHMARK(BM_Pair_10MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kBigRuns);
BENCHMARK(BM_First_10MiB)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kFreshConnections);
BENCHMARK(BM_Raw_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Link_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    platform::SetDebugLogSink([](const QString&) {});   // the link's own log is not measured
    if (const int rc = benchrig::RunBenchmarks(argc, argv))
        return rc;
    benchrig::PrintPaired("TCP/IP link", kBig, g_paired);
    benchrig::PrintFirst("TCP/IP link", kBig, g_first);
    if (g_linkSmall > 0 && g_rawSmall > 0)
        std::printf("small round trip: link %.3f ms, raw %.3f ms (goal <= 10 ms + transfer): %s\n", g_linkSmall * 1e3,
                    g_rawSmall * 1e3, g_linkSmall <= 0.010 + g_rawSmall ? "met" : "MISSED");
    return 0;
}
