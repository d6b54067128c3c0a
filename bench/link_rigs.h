#pragma once
// What the link benchmarks share: the device simulator on a free loopback
// port, a plain loopback socket pair that moves the same bytes as a link's
// exchange (the baseline measured in the same run), and the two ways both
// are timed side by side: exchanges on open connections, and the first
// exchange of fresh connections.
#include "bench/bench_stats.h"
#include "tools/devsim/commands.h"
#include "tools/devsim/server.h"
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace benchrig {

// The simulator's options for a benchmark: any free port.
inline devsim::Options SimulatorOptions()
{
    devsim::Options o;
    o.port = 0;
    return o;
}

// A link of the given class connected to its own simulator. `busy` and
// `done` are the class's task states; `up` tells when the link is connected
// (waited for up to 10 s, else the benchmark cannot run).
template <class Link, auto busy, auto done>
struct LinkRig {
    devsim::Server server{SimulatorOptions()};
    std::unique_ptr<Link> link;

    template <class Up>
    explicit LinkRig(Up up)
    {
        if (!server.start(0))
            std::abort();
        link = std::make_unique<Link>(true);
        link->SetRemoteHost(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        link->SetPingPeriod(600000);   // no ping during the measurement
        link->SetRecvTimeout(1000);
        link->SetSendTimeout(1000);
        link->Start();
        link->Connect();
        for (int i = 0; i < 10000 && !up(*link); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!up(*link))
            std::abort();
    }
    // Hands over a task and waits for its end, as a caller polling closely does.
    bool run(velstra::packet_desc_t* req, velstra::packet_desc_t* rep)
    {
        if (link->StartTask(req, rep) != 0)
            return false;
        while (link->GetTaskState() == busy)
            std::this_thread::yield();
        return link->GetTaskState() == done;
    }
};

// The simulator's transfer test: a request of `size` bytes that asks for a
// reply of as many (the count, big-endian, in its first four bytes).
struct TransferExchange {
    std::vector<uint8_t> out, in;
    velstra::packet_desc_t req, rep;

    explicit TransferExchange(uint32_t size) : out(size, 0x5A), in(size)
    {
        out[0] = static_cast<uint8_t>(size >> 24);
        out[1] = static_cast<uint8_t>(size >> 16);
        out[2] = static_cast<uint8_t>(size >> 8);
        out[3] = static_cast<uint8_t>(size);
        req.Command = devsim::kCmdTestTransfer;
        req.Data = out.data();
        req.Datalen = size;
        rep.Data = in.data();
        rep.Capacity = size;
    }
    TransferExchange(const TransferExchange&) = delete;
    TransferExchange& operator=(const TransferExchange&) = delete;
};

// A loopback connection to a thread that reads a request and writes a reply
// of the given sizes, with the same 14-byte framing as the link. Like the
// simulator on a new connection, the peer receives into memory not touched
// before and answers from bytes it already holds; both are ready before the
// constructor returns.
struct RawRig {
    int listenFd = -1, client = -1;
    std::thread peer;
    uint32_t requestSize, replySize;

    RawRig(uint32_t req, uint32_t rep) : requestSize(req + 14), replySize(rep + 14)
    {
        std::unique_ptr<char[]> in(new char[requestSize]);   // left untouched
        std::vector<char> out(replySize, 'x');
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
        peer = std::thread([this, server, in = std::move(in), out = std::move(out)] {
            while (readAll(server, in.get(), requestSize))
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

// Seconds of single exchanges, raw and link, taken in pairs (raw[i] beside
// link[i]).
struct PairTimes {
    std::vector<double> raw, link;
    double warmUp = 0;   // the link exchange made before the runs, not counted

    // link[i] / raw[i] of each pair.
    std::vector<double> Ratios() const
    {
        std::vector<double> r;
        for (size_t i = 0; i < raw.size() && i < link.size(); ++i)
            if (raw[i] > 0)
                r.push_back(link[i] / raw[i]);
        return r;
    }
};

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The client side of the raw exchange: `size` bytes out and back, framed.
struct RawExchange {
    std::vector<char> out, in;
    explicit RawExchange(uint32_t size) : out(size + 14, 0x5A), in(size + 14) {}
    bool run(int fd) { return RawRig::writeAll(fd, out.data(), out.size()) && RawRig::readAll(fd, in.data(), in.size()); }
};

// One raw and one link exchange of `size` bytes each way per iteration, on
// the same two open connections, taken in turn so that both see the same
// load. The first exchange of each connection is not counted here (see
// FirstExchanges).
template <class Rig>
void PairedExchanges(benchmark::State& state, uint32_t size, PairTimes& out)
{
    RawRig raw(size, size);
    RawExchange rx(size);
    Rig rig;
    TransferExchange x(size);
    if (!rx.run(raw.client) || !rig.run(&x.req, &x.rep)) {
        state.SkipWithError("first exchange failed");
        return;
    }
    for (auto _ : state) {
        auto t0 = Clock::now();
        if (!rx.run(raw.client))
            state.SkipWithError("raw exchange failed");
        out.raw.push_back(Seconds(Clock::now() - t0));
        t0 = Clock::now();
        if (!rig.run(&x.req, &x.rep) || x.rep.Datalen != size)
            state.SkipWithError("link exchange failed");
        out.link.push_back(Seconds(Clock::now() - t0));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * size);
}

// The first exchange of a fresh connection: each iteration opens a new raw
// pair and a new link to a simulator of its own and times the first exchange
// of each; which of the two goes first alternates. The simulator builds the
// bytes of its transfer replies once per process: one exchange beforehand,
// not counted, keeps that out of the link's figure.
template <class Rig>
void FirstExchanges(benchmark::State& state, uint32_t size, PairTimes& out)
{
    TransferExchange x(size);
    RawExchange rx(size);
    {
        Rig warm;
        const auto t0 = Clock::now();
        if (!warm.run(&x.req, &x.rep)) {
            state.SkipWithError("simulator warm-up failed");
            return;
        }
        out.warmUp = Seconds(Clock::now() - t0);
    }
    bool rawFirst = true;
    for (auto _ : state) {
        RawRig raw(size, size);
        Rig rig;
        double tRaw = 0, tLink = 0;
        for (int k = 0; k < 2; ++k) {
            const auto t0 = Clock::now();
            if ((k == 0) == rawFirst) {
                if (!rx.run(raw.client))
                    state.SkipWithError("raw exchange failed");
                tRaw = Seconds(Clock::now() - t0);
            } else {
                if (!rig.run(&x.req, &x.rep) || x.rep.Datalen != size)
                    state.SkipWithError("link exchange failed");
                tLink = Seconds(Clock::now() - t0);
            }
        }
        out.raw.push_back(tRaw);
        out.link.push_back(tLink);
        state.SetIterationTime(tRaw + tLink);
        rawFirst = !rawFirst;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * size);
}

inline void PrintSpreadMs(const char* name, const std::vector<double>& seconds)
{
    const Spread s = SpreadOf(seconds);
    std::printf("  %-6s median %7.1f ms, middle half %.1f-%.1f ms, range %.1f-%.1f ms (%zu runs)\n", name,
                s.median * 1e3, s.q1 * 1e3, s.q3 * 1e3, s.min * 1e3, s.max * 1e3, s.n);
}

// The summary of exchanges on open connections. Goals: the link's rate at
// least 70% of the raw rate at the median, and its slowest exchange at most
// 5x its median.
inline void PrintPaired(const char* link, uint32_t size, const PairTimes& t)
{
    if (t.link.empty() || t.raw.empty())
        return;
    const Spread l = SpreadOf(t.link), r = SpreadOf(t.raw), q = SpreadOf(t.Ratios());
    std::printf("%s, %u KiB each way on open connections, raw and link in turn:\n", link, size / 1024);
    PrintSpreadMs("link:", t.link);
    PrintSpreadMs("raw:", t.raw);
    std::printf("  link rate = %.0f%% of raw at the median (goal >= 70%%): %s; per pair %.0f%% [%.0f%%-%.0f%%], "
                "middle half %.0f%%-%.0f%%\n",
                100.0 * r.median / l.median, r.median / l.median >= 0.7 ? "met" : "MISSED", 100.0 / q.median,
                100.0 / q.max, 100.0 / q.min, 100.0 / q.q3, 100.0 / q.q1);
    std::printf("  slowest link exchange = %.1fx its median (goal <= 5x): %s; the raw pair's slowest in the same run "
                "%.1fx its median\n",
                l.max / l.median, l.max <= 5 * l.median ? "met" : "MISSED", r.max / r.median);
}

// The summary of first exchanges. Goal: the link's first exchange at most 2x
// the raw one at the median.
inline void PrintFirst(const char* link, uint32_t size, const PairTimes& t)
{
    if (t.link.empty() || t.raw.empty())
        return;
    const Spread l = SpreadOf(t.link), r = SpreadOf(t.raw), q = SpreadOf(t.Ratios());
    std::printf("%s, first %u KiB each way of %zu fresh connections:\n", link, size / 1024, t.link.size());
    PrintSpreadMs("link:", t.link);
    PrintSpreadMs("raw:", t.raw);
    std::printf("  link first exchange = %.2fx raw at the median (goal <= 2x): %s; per connection %.2fx "
                "[%.2fx-%.2fx], middle half %.2fx-%.2fx\n",
                l.median / r.median, l.median <= 2 * r.median ? "met" : "MISSED", q.median, q.min, q.max, q.q1,
                q.q3);
    std::printf("  not counted: one link exchange before them, so that the simulator's reply bytes (built once per "
                "process) are ready: %.1f ms\n",
                t.warmUp * 1e3);
}

} // namespace benchrig
