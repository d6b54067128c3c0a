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
#include "tools/devsim/server.h"
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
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
        for (int i = 0; i < 10000 && !link->IsConnected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!link->IsConnected())
            std::abort();
    }
    // Hands over a task and waits for its end, as a caller polling closely does.
    bool run(packet_desc_t* req, packet_desc_t* rep)
    {
        if (link->StartTask(req, rep) != 0)
            return false;
        while (link->GetTaskState() == TASK_BUSY)
            std::this_thread::yield();
        return link->GetTaskState() == TASK_DONE;
    }
};

// A loopback connection to a thread that reads a request and writes a reply
// of the given sizes, with the same 14-byte framing as the link.
struct RawRig {
    int listenFd = -1, client = -1;
    std::thread peer;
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

void BM_ClassicLink_10MiB(benchmark::State& state)
{
    LinkRig rig;
    std::vector<uint8_t> out(kBig, 0x5A), in(kBig);
    // The simulator's transfer command: the bytes asked for, big-endian.
    out[0] = static_cast<uint8_t>(kBig >> 24);
    out[1] = static_cast<uint8_t>(kBig >> 16);
    out[2] = static_cast<uint8_t>(kBig >> 8);
    out[3] = static_cast<uint8_t>(kBig);
    packet_desc_t req, rep;
    req.Command = devsim::kCmdTestTransfer;
    req.Data = out.data();
    req.Datalen = kBig;
    rep.Data = in.data();
    rep.Capacity = kBig;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!rig.run(&req, &rep) || rep.Datalen != kBig)
            state.SkipWithError("transfer failed");
        g_link.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kBig);
}

void BM_Raw_10MiB(benchmark::State& state)
{
    RawRig rig(kBig, kBig);
    std::vector<char> out(kBig + 14, 0x5A), in(kBig + 14);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!RawRig::writeAll(rig.client, out.data(), out.size()) || !RawRig::readAll(rig.client, in.data(), in.size()))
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
