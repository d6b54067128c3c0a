#pragma once
// What the link benchmarks share: the device simulator on a free loopback
// port, and a plain loopback socket pair that moves the same bytes as a
// link's exchange, as the baseline measured in the same run.
#include "tools/devsim/commands.h"
#include "tools/devsim/server.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdint>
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

} // namespace benchrig
