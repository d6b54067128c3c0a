#pragma once
// An HTTP server for the update tests whose answer never ends: status 200
// and a body of no length, plain (the connection would close it) or chunked,
// or one that claims a length and is written past it, on a thread of its
// own as fast as the peer takes it. A HEAD request gets the head alone. It counts
// the body bytes the peer took, and tells when the peer stopped taking them
// (its socket buffers are full) or closed the connection.
//
// One connection at a time; each new one gets the same answer.
#include <QByteArray>
#include <QString>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace updatefixture {

class EndlessServer {
public:
    // `claimedLength` >= 0: a plain body with that Content-Length.
    explicit EndlessServer(bool chunked, qint64 claimedLength = -1) : m_chunked(chunked), m_claimed(claimedLength)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }

    ~EndlessServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    bool Listening() const { return m_port != 0; }
    QString Url(const char* path = "/DATA/endless.bin") const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(path));
    }

    // Body bytes the peers took so far, over all connections.
    qint64 Sent() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    int Connections() const { return m_connections; }
    // True once the latest connection has ended (the peer closed it).
    bool PeerGone() const
    {
        std::lock_guard lock(m_mutex);
        return m_peerGone;
    }

    // Waits, without running anything of the caller's thread, until the
    // peer has taken `bytes` body bytes, or has taken nothing for `stallMs`
    // while the server had more to give (its buffers are full), or has
    // closed the connection. Returns the bytes taken.
    qint64 WaitUntilSentOrStalled(qint64 bytes, int stallMs)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_sent >= bytes || m_peerGone)
                return m_sent;
            const qint64 before = m_sent;
            m_progress.wait_for(lock, std::chrono::milliseconds(stallMs));
            if (m_sent == before && m_blocked)
                return m_sent;
        }
    }

private:
    void Run()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            ++m_connections;
            {
                std::lock_guard lock(m_mutex);
                m_peerGone = false;
            }
            Serve(fd);
            ::close(fd);
            {
                std::lock_guard lock(m_mutex);
                m_peerGone = true;
            }
            m_progress.notify_all();
        }
    }

    // Reads the request head, then writes the body until the peer goes.
    void Serve(int fd)
    {
        QByteArray head;
        char buf[4096];
        while (!m_stop && !head.contains("\r\n\r\n")) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return;
            head.append(buf, int(n));
        }
        QByteArray answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (m_chunked)
            answer += "Transfer-Encoding: chunked\r\n";
        else if (m_claimed >= 0)
            answer += "Content-Length: " + QByteArray::number(m_claimed) + "\r\n";
        answer += "\r\n";
        if (!SendAll(fd, answer, false) || head.startsWith("HEAD "))
            return;
        const QByteArray block(64 * 1024, 'e');
        const QByteArray piece = m_chunked ? "10000\r\n" + block + "\r\n" : block;
        while (!m_stop && SendAll(fd, piece, true)) {
        }
    }

    bool SendAll(int fd, const QByteArray& data, bool body)
    {
        qint64 off = 0;
        while (off < data.size()) {
            if (m_stop)
                return false;
            pollfd p{fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, 20);
            if (r < 0)
                return false;
            if (r == 0) {
                {
                    std::lock_guard lock(m_mutex);
                    m_blocked = true;
                }
                m_progress.notify_all();
                continue;
            }
            if (p.revents & (POLLERR | POLLHUP))
                return false;
            const ssize_t n = ::send(fd, data.constData() + off, size_t(data.size() - off), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                    continue;
                return false;
            }
            off += n;
            if (body) {
                std::lock_guard lock(m_mutex);
                m_sent += n;
                m_blocked = false;
            }
            m_progress.notify_all();
        }
        return true;
    }

    bool m_chunked;
    qint64 m_claimed;
    int m_listen = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_progress;
    qint64 m_sent = 0;       // under m_mutex
    bool m_blocked = false;  // under m_mutex
    bool m_peerGone = false; // under m_mutex
};

} // namespace updatefixture
