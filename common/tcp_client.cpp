#include "common/tcp_client.h"
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <cstring>
#include <vector>

namespace velstra {

namespace {

// Largest amount moved by one system call, so that the work handler sees a
// long transfer move and can cut it.
constexpr size_t kChunk = 512 * 1024;

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The longest single wait in poll: a stop request is seen within this time.
constexpr int kStopSliceMs = 50;

// Milliseconds left until a deadline (at least 0).
int MsLeft(std::chrono::steady_clock::time_point end)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The state of one name lookup shared by the waiting caller and the thread
// doing it; the last of the two to let go frees it (and the result).
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    int result = EAI_AGAIN;
    addrinfo* list = nullptr;
    ~Lookup()
    {
        if (list)
            ::freeaddrinfo(list);
    }
};

} // namespace

int TcpClient::Resolve(const QByteArray& host, uint16_t port, int timeoutMs, addrinfo** out)
{
    *out = nullptr;
    const QByteArray service = QByteArray::number(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // A numeric address needs no lookup at all.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    if (::getaddrinfo(host.constData(), service.constData(), &hints, out) == 0 && *out)
        return 0;
    *out = nullptr;

    // A name is looked up on a thread of its own, so that a resolver that does
    // not answer cannot hold the caller past its time-out; a lookup given up
    // ends and frees its result by itself.
    hints.ai_flags = AI_NUMERICSERV;
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, host, service, hints] {
            addrinfo* list = nullptr;
            const int r = ::getaddrinfo(host.constData(), service.constData(), &hints, &list);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->result = r;
            lookup->list = list;
            lookup->finished = true;
            lookup->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return EAI_AGAIN;
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    if (!lookup->done.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                               [&] { return lookup->finished; })) {
        return EAI_AGAIN;
    }
    if (lookup->result != 0)
        return lookup->result;
    *out = lookup->list;
    lookup->list = nullptr;
    return 0;
}

TcpClient::~TcpClient()
{
    disconnect();
}

bool TcpClient::fail(const QString& text)
{
    m_error = text;
    return false;
}

void TcpClient::disconnect()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool TcpClient::connected() const
{
    if (m_fd < 0)
        return false;
    // Open while the peer has not closed and no error is pending; data
    // waiting to be read do not count against it.
    pollfd p{m_fd, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0)
        return true;
    if (p.revents & (POLLERR | POLLNVAL))
        return false;
    if (p.revents & (POLLRDHUP | POLLHUP)) {
        int pending = 0;
        return ::ioctl(m_fd, FIONREAD, &pending) == 0 && pending > 0;
    }
    return true;
}

bool TcpClient::connect()
{
    disconnect();
    if (m_port == 0)
        return fail(QStringLiteral("no port"));

    // An empty address names no device (it is not the local machine).
    const QByteArray host = m_host.trimmed().toUtf8();
    if (host.isEmpty())
        return fail(QStringLiteral("no host"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(m_connectTimeoutMs, 1));
    addrinfo* list = nullptr;
    const int gai = Resolve(host, m_port, MsLeft(end), &list);
    if (gai != 0 || !list)
        return fail(QStringLiteral("cannot resolve %1: %2").arg(m_host, QString::fromLocal8Bit(gai_strerror(gai))));
    QString lastError = QStringLiteral("connection failed");
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0) {
            lastError = ErrnoText(errno);
            continue;
        }
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            bool stopped = false;
            for (;;) {
                const int left = MsLeft(end);
                r = ::poll(&p, 1, std::min(left, kStopSliceMs));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r != 0 || left <= kStopSliceMs)
                    break;
                if (m_stop && m_stop()) {
                    stopped = true;
                    break;
                }
            }
            if (r == 0) {
                ::close(fd);
                lastError = stopped ? QStringLiteral("connect cancelled") : QStringLiteral("connect timed out");
                break;
            }
            int err = 0;
            socklen_t len = sizeof err;
            if (r < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
            r = err == 0 ? 0 : -1;
            errno = err;
        }
        if (r != 0) {
            lastError = ErrnoText(errno);
            ::close(fd);
            continue;
        }
        // Blocking from here on: sends are bounded by SO_SNDTIMEO, reads by poll.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_fd = fd;
        break;
    }
    ::freeaddrinfo(list);
    if (m_fd < 0)
        return fail(lastError);
    return true;
}

bool TcpClient::setSendTimeout(int ms)
{
    if (m_fd < 0)
        return fail(QStringLiteral("not connected"));
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
        return fail(ErrnoText(errno));
    return true;
}

bool TcpClient::read(const Span* spans, size_t count)
{
    int64_t moved = 0;
    for (size_t i = 0; i < count; ++i) {
        auto* p = static_cast<uint8_t*>(spans[i].data);
        size_t left = spans[i].size;
        while (left > 0) {
            if (m_fd < 0)
                return fail(QStringLiteral("not connected"));
            const ssize_t r = ::recv(m_fd, p, std::min(left, kChunk), MSG_DONTWAIT);
            if (r > 0) {
                p += r;
                left -= static_cast<size_t>(r);
                moved += r;
                if (m_work)
                    m_work(moved);   // may disconnect
                continue;
            }
            if (r == 0) {
                disconnect();
                return fail(QStringLiteral("connection closed by peer"));
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                const int err = errno;
                disconnect();
                return fail(ErrnoText(err));
            }
            // Nothing there yet: one bounded wait for incoming bytes, in
            // slices so that a stop request ends it early.
            pollfd pf{m_fd, POLLIN, 0};
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(m_readTimeoutMs, 0));
            int w;
            for (;;) {
                const int left = MsLeft(end);
                w = ::poll(&pf, 1, m_stop ? std::min(left, kStopSliceMs) : left);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w != 0 || left <= 0 || !m_stop || MsLeft(end) <= 0)
                    break;
                if (m_stop())
                    return fail(QStringLiteral("read cancelled"));
            }
            if (w == 0)
                return fail(QStringLiteral("read timed out"));
            if (w < 0)
                return fail(ErrnoText(errno));
        }
    }
    return true;
}

bool TcpClient::write(const Span* spans, size_t count)
{
    std::vector<iovec> iov;
    iov.reserve(count);
    for (size_t i = 0; i < count; ++i)
        if (spans[i].size > 0)
            iov.push_back({spans[i].data, spans[i].size});
    int64_t moved = 0;
    size_t first = 0;
    while (first < iov.size()) {
        if (m_fd < 0)
            return fail(QStringLiteral("not connected"));
        // At most one chunk per call, so that progress and a disconnect can
        // act between the calls.
        std::vector<iovec> part;
        size_t budget = kChunk;
        for (size_t i = first; i < iov.size() && budget > 0 && part.size() < IOV_MAX; ++i) {
            const size_t n = std::min(iov[i].iov_len, budget);
            part.push_back({iov[i].iov_base, n});
            budget -= n;
        }
        msghdr msg{};
        msg.msg_iov = part.data();
        msg.msg_iovlen = part.size();
        ssize_t w = ::sendmsg(m_fd, &msg, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            const int err = w < 0 ? errno : EPIPE;
            return fail(err == EAGAIN || err == EWOULDBLOCK ? QStringLiteral("send timed out") : ErrnoText(err));
        }
        moved += w;
        while (first < iov.size() && static_cast<size_t>(w) >= iov[first].iov_len) {
            w -= static_cast<ssize_t>(iov[first].iov_len);
            ++first;
        }
        if (first < iov.size() && w > 0) {
            iov[first].iov_base = static_cast<uint8_t*>(iov[first].iov_base) + w;
            iov[first].iov_len -= static_cast<size_t>(w);
        }
        if (m_work)
            m_work(moved);   // may disconnect
    }
    return true;
}

} // namespace velstra
