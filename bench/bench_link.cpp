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
#include "tools/devsim/server.h"
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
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

struct LinkRig {
    devsim::Server server{[] {
        devsim::Options o;
        o.port = 0;
        return o;
    }()};
    std::unique_ptr<TCommLayerTCPIP> link;

    LinkRig()
    {
        if (!server.start(0))
            std::abort();
        link = std::make_unique<TCommLayerTCPIP>(true);
        link->SetRemoteHost(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        link->SetPingPeriod(600000);
        link->SetRecvTimeout(1000);
        link->SetSendTimeout(1000);
        link->Start();
        link->Connect();
        while (link->GetLinkState() == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (link->GetLinkState() != 2)
            std::abort();
    }
    // Hands over a task and waits for its end, as a caller polling closely does.
    bool run(packet_desc_t* req, packet_desc_t* rep)
    {
        if (link->StartTask(req, rep) != 0)
            return false;
        while (link->GetTaskState() == TASK_BUSY)
            std::this_thread::yield();
        return link->GetTaskState() == TASK_IDLE;
    }
};

// A loopback connection to a thread that reads a request and writes a reply
// of the given sizes, with the same 14-byte framing as the link.
struct RawRig {
    int listenFd = -1, client = -1;
    std::thread peer;
    std::atomic<bool> stop{false};
    uint32_t requestSize, replySize;

    RawRig(uint32_t req, uint32_t rep) : requestSize(req + 14), replySize(rep + 14)
    {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listenFd, 1);
        socklen_t len = sizeof a;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
        client = ::socket(AF_INET, SOCK_STREAM, 0);
        ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
        const int server = ::accept(listenFd, nullptr, nullptr);
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        peer = std::thread([this, server] {
            std::vector<char> in(requestSize), out(replySize, 'x');
            while (readAll(server, in.data(), in.size()))
                if (!writeAll(server, out.data(), out.size()))
                    break;
            ::close(server);
        });
    }
    ~RawRig()
    {
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        peer.join();
        ::close(listenFd);
    }
    static bool readAll(int fd, char* p, size_t n)
    {
        while (n) {
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    static bool writeAll(int fd, const char* p, size_t n)
    {
        while (n) {
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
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
    RawRig raw(kBig, kBig);
    std::vector<char> rawOut(kBig + 14, 0x5A), rawIn(kBig + 14);
    LinkRig rig;
    std::vector<uint8_t> out(kBig, 0x5A), in(kBig);
    out[0] = static_cast<uint8_t>(kBig >> 24);   // the simulator's transfer command: bytes asked, big-endian
    out[1] = static_cast<uint8_t>(kBig >> 16);
    out[2] = static_cast<uint8_t>(kBig >> 8);
    out[3] = static_cast<uint8_t>(kBig);
    packet_desc_t req, rep;
    req.Command = devsim::kCmdTestTransfer;
    req.Data = out.data();
    req.Datalen = kBig;
    rep.Data = in.data();
    rep.Capacity = kBig;
    using Clock = std::chrono::steady_clock;
    // The first transfer of a fresh connection pays for its buffers and the
    // memory touched for the first time, on the raw pair as on the link: it
    // is timed on its own and kept out of the statistics.
    {
        auto t0 = Clock::now();
        RawRig::writeAll(raw.client, rawOut.data(), rawOut.size());
        RawRig::readAll(raw.client, rawIn.data(), rawIn.size());
        g_rawFirst = std::chrono::duration<double>(Clock::now() - t0).count();
        t0 = Clock::now();
        rig.run(&req, &rep);
        g_linkFirst = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!RawRig::writeAll(raw.client, rawOut.data(), rawOut.size()) ||
            !RawRig::readAll(raw.client, rawIn.data(), rawIn.size()))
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
    RawRig rig(0, 0);
    char out[14] = {}, in[14];
    std::chrono::steady_clock::duration total{};
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!RawRig::writeAll(rig.client, out, 14) || !RawRig::readAll(rig.client, in, 14))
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
