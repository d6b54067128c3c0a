#pragma once
// A device peer on a loopback socket for the classic TCP/IP link tests: it
// keeps every byte the link sends, answers each complete request through an
// answerer (the fakes' small device by default) and can send any bytes the
// test scripts, slowly if asked.
#include "common/tests/comm_fakes.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QString>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace classictest {

using fakes::Bytes;

class RawPeer {
public:
    RawPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~RawPeer()
    {
        m_stop = true;
        m_thread.join();
        CloseClient();
        ::close(m_listen);
    }

    QString PortText() const { return QString::number(m_port); }
    uint16_t Port() const { return m_port; }

    // Answers of the device (none: silence).
    void SetAnswerer(fakes::Answerer a)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answerer = std::move(a);
    }
    // Sends bytes on the open connection, in pieces of `piece` bytes with
    // `pauseMs` between them (0: at once); stops when the peer goes away.
    bool Send(const Bytes& bytes, size_t piece = 0, int pauseMs = 0)
    {
        // The connection is named by its descriptor and its accept count: a
        // later connection may get the same descriptor number.
        int fd;
        int generation;
        {
            std::lock_guard<std::mutex> lock(m_fdMutex);
            fd = m_client.load();
            generation = m_accepted.load();
        }
        if (fd < 0)
            return false;
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t n = piece ? std::min(piece, bytes.size() - at) : bytes.size() - at;
            size_t sent = 0;
            while (sent < n) {
                ssize_t w;
                {
                    // The connection is closed only under this lock, so the
                    // number never names another socket meanwhile.
                    std::lock_guard<std::mutex> lock(m_fdMutex);
                    if (m_client.load() != fd || m_accepted.load() != generation)
                        return false;   // that connection has ended
                    w = ::send(fd, bytes.data() + at + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
                if (w > 0) {
                    sent += size_t(w);
                } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else {
                    return false;
                }
            }
            at += n;
            if (pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        return true;
    }
    Bytes Received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    std::vector<fakes::Packet> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
        m_requests.clear();
    }
    int Accepted() const { return m_accepted.load(); }
    bool ClientOpen() const { return m_client.load() >= 0; }
    // Closes the open connection (a sender on it stops).
    void CloseClient()
    {
        std::lock_guard<std::mutex> lock(m_fdMutex);
        const int fd = m_client.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }

private:
    void Run()
    {
        fakes::PacketAssembler assembler;
        std::vector<uint8_t> buf(1 << 16);
        while (!m_stop.load()) {
            pollfd p[2] = {{m_listen, POLLIN, 0}, {m_client.load(), POLLIN, 0}};
            const int nfds = p[1].fd >= 0 ? 2 : 1;
            if (::poll(p, nfds, 20) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    const int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    CloseClient();   // one connection at a time: a new one replaces the old
                    assembler = fakes::PacketAssembler();
                    std::lock_guard<std::mutex> lock(m_fdMutex);
                    m_client = fd;
                    ++m_accepted;
                }
                continue;
            }
            if (nfds == 2 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t r = ::recv(p[1].fd, buf.data(), buf.size(), 0);
                if (r <= 0) {
                    if (m_client.load() == p[1].fd)
                        CloseClient();
                    continue;
                }
                std::vector<fakes::Packet> answers;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_received.insert(m_received.end(), buf.begin(), buf.begin() + r);
                    for (auto& req : assembler.Feed(buf.data(), size_t(r))) {
                        m_requests.push_back(req);
                        if (m_answerer)
                            for (auto& a : m_answerer(req))
                                answers.push_back(std::move(a));
                    }
                }
                for (const auto& a : answers)
                    Send(fakes::PacketBytes(a));
            }
        }
    }

    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<int> m_client{-1};
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::mutex m_fdMutex;
    fakes::Answerer m_answerer = fakes::MiniDevice();
    Bytes m_received;
    std::vector<fakes::Packet> m_requests;
    std::thread m_thread;
};

} // namespace classictest
