// The TCP/IP link's transfer rate and round trip against the in-process
// device simulator, beside the same bytes over a plain loopback socket pair.
//
// BM_Pair_10MiB: a 10 MiB request and a 10 MiB reply, over the link and over
// the raw socket pair in turn.
// BM_Link_RoundTrip / BM_Raw_RoundTrip: an empty request and its empty reply.
// The 10 MiB pair runs several times (each run a single transfer, the raw
// and the link runs taken in turn); the last lines print the median, the
// worst run and the spread of each, the link's median rate as a share of the
// raw one, and the link's round trip beside the raw one.
#include "common/comm_layer_TCPIP.h"
#include "platform/debuglog.h"
#include "tools/devsim/commands.h"
#include "bench/link_rigs.h"
#include <benchmark/benchmark.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

using namespace velstra;

namespace {

constexpr uint32_t kBig = 10u * 1024 * 1024;

constexpr int kBigRuns = 15;

// Seconds per iteration measured by the round-trip benchmarks (last run),
// and the seconds of every single 10 MiB transfer.
double g_linkSmall = 0, g_rawSmall = 0;
double g_linkFirst = 0, g_rawFirst = 0;
std::vector<double> g_linkBig, g_rawBig;

struct Spread {
    double median = 0, best = 0, worst = 0;
};

Spread Summary(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.best = v.front();
    s.worst = v.back();
    return s;
}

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

// One raw and one link transfer of 10 MiB each way per iteration, taken in
// turn so that both see the same load; every transfer is timed on its own.
void BM_Pair_10MiB(benchmark::State& state)
{
    benchrig::RawRig raw(kBig, kBig);
    std::vector<char> rawOut(kBig + 14, 0x5A), rawIn(kBig + 14);
    LinkRig rig;
    benchrig::TransferExchange x(kBig);
    packet_desc_t& req = x.req;
    packet_desc_t& rep = x.rep;
    using Clock = std::chrono::steady_clock;
    // The first transfer of a fresh connection pays for its buffers and the
    // memory touched for the first time, on the raw pair as on the link: it
    // is timed on its own and kept out of the statistics.
    {
        auto t0 = Clock::now();
        benchrig::RawRig::writeAll(raw.client, rawOut.data(), rawOut.size());
        benchrig::RawRig::readAll(raw.client, rawIn.data(), rawIn.size());
        g_rawFirst = std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        rig.run(&req, &rep);
        g_linkFirst = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!benchrig::RawRig::writeAll(raw.client, rawOut.data(), rawOut.size()) ||
            !benchrig::RawRig::readAll(raw.client, rawIn.data(), rawIn.size()))
            state.SkipWithError("raw transfer failed");
        g_rawBig.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        t0 = Clock::now();
        if (!rig.run(&req, &rep) || rep.Datalen != kBig)
            state.SkipWithError("link transfer failed");
        g_linkBig.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * kBig);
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
BENCHMARK(BM_Raw_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Link_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    platform::SetDebugLogSink([](const QString&) {});   // the link's own log is not measured
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_linkBig.empty() && !g_rawBig.empty()) {
        const Spread link = Summary(g_linkBig);
        const Spread raw = Summary(g_rawBig);
        std::printf("10 MiB + 10 MiB, %zu link and %zu raw runs:\n", g_linkBig.size(), g_rawBig.size());
        std::printf("  link: median %.1f ms, best %.1f ms, worst %.1f ms (worst = %.1fx median)\n", link.median * 1e3,
                    link.best * 1e3, link.worst * 1e3, link.worst / link.median);
        std::printf("  raw:  median %.1f ms, best %.1f ms, worst %.1f ms (worst = %.1fx median)\n", raw.median * 1e3,
                    raw.best * 1e3, raw.worst * 1e3, raw.worst / raw.median);
        std::printf("  first transfer of each connection (not counted): link %.1f ms, raw %.1f ms\n",
                    g_linkFirst * 1e3, g_rawFirst * 1e3);
        std::printf("  each run (link / raw, ms):");
        for (size_t i = 0; i < g_linkBig.size() && i < g_rawBig.size(); ++i)
            std::printf(" %.0f/%.0f", g_linkBig[i] * 1e3, g_rawBig[i] * 1e3);
        std::printf("\n");
        std::printf("  link rate = %.0f%% of raw at the median (goal >= 70%%); worst link run %.1fx its median "
                    "(goal <= 5x)\n",
                    100.0 * raw.median / link.median, link.worst / link.median);
    }
    if (g_linkSmall > 0 && g_rawSmall > 0)
        std::printf("small round trip: link %.3f ms, raw %.3f ms (goal <= 10 ms + transfer)\n", g_linkSmall * 1e3,
                    g_rawSmall * 1e3);
    return 0;
}
