/*
 * Accepts TCP connections and gives each one a thread that reads framed requests, passes them to
 * the command engine and writes the replies back. stop() wakes the accept loop through an eventfd,
 * joins it, shuts down the open sockets, then joins every connection thread and closes its socket.
 * Faults and a byte-rate throttle can be changed while the server runs, the faults under a mutex
 * and the throttle read afresh for each slice of a reply. They change how a reply goes out:
 * delayed, after stray bytes or a wrong packet, cut short, oversized, or trickled. Each request
 * can be printed as a REQ line and kept in the request log.
 */
#include "tools/devsim/server.h"
#include "tools/devsim/commands.h"
#include "common/byte_order.h"
#include "common/device_packet.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

namespace devsim {

namespace {

constexpr uint32_t kHeader = velstra::c_zvpHEADER_SIZE;

// Connection threads print REQ lines concurrently; this lock keeps each line whole on stdout.
std::mutex g_stdoutMutex;

// What the program sent, for the request line: the step, state and
// control-unit key of a communication init step (96), the phase and state of
// a tester present (112), the procedure asked for (98), or the answer word,
// status word and screen kind of a display answer (100 with data).
std::string AnswerText(const RequestRecord& rec, bool bigEndian)
{
    // Reads a 32-bit word at a data offset in the session's byte order, or 0 when the data is too
    // short; bytes 01 00 00 00 give 1 little-endian and 0x01000000 big-endian.
    auto word = [&](int offset) -> uint32_t {
        if (rec.data.size() < offset + 4)
            return 0;
        const auto* b = reinterpret_cast<const uint8_t*>(rec.data.constData()) + offset;
        return bigEndian ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
                         : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
    };
    // snprintf cuts anything longer than the buffer; with no matching case the text stays empty
    // and the REQ line gets nothing extra.
    char text[96] = {};
    // Reads without a bounds check; each case below checks the data size before reading its
    // offsets.
    auto byte = [&](int offset) { return static_cast<unsigned>(static_cast<uint8_t>(rec.data[offset])); };
    if (rec.command == 5 && rec.data.size() >= 14)
        std::snprintf(text, sizeof text, " net=%u.%u.%u.%u,%u.%u.%u.%u,%u.%u.%u.%u", byte(2), byte(3), byte(4),
                      byte(5), byte(6), byte(7), byte(8), byte(9), byte(10), byte(11), byte(12), byte(13));
    else if (rec.command == 6 && rec.data.size() >= 8)
        std::snprintf(text, sizeof text, " rtc=%u,%u,%u,%u,%u,%u", byte(2), byte(3), byte(4), byte(5), byte(6),
                      byte(7));
    else if (rec.command == 98 && rec.data.size() >= 4)
        std::snprintf(text, sizeof text, " procedure=%u", word(0));
    else if (rec.command == 96 && rec.data.size() >= 16)
        std::snprintf(text, sizeof text, " step=%u state=%d unit=0x%X", word(4), static_cast<int32_t>(word(8)),
                      word(12));
    else if (rec.command == 112 && rec.data.size() >= 12)
        std::snprintf(text, sizeof text, " phase=%u state=%u", word(4), word(8));
    else if (rec.command >= 0x4000 && rec.command <= 0x4005)
        std::snprintf(text, sizeof text, " mserial=%u", static_cast<unsigned>(rec.moduleSerial));
    else if (rec.command == 100 && rec.data.size() >= 16)
        std::snprintf(text, sizeof text, " result=%d answer=0x%X kind=0x%X", static_cast<int32_t>(word(0)), word(8),
                      word(12));
    // Converts up to the first zero byte, so an unfilled buffer gives an empty string.
    return text;
}

// Reads exactly n bytes; false when the peer closed or the socket failed.
bool ReadAll(int fd, char* p, size_t n)
{
    // recv may return fewer bytes than asked; EINTR is retried, 0 means the peer closed and below
    // 0 an error.
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// Writes every piece in order; false when the socket failed.
bool WriteAll(int fd, std::vector<iovec> pieces)
{
    // first indexes the first piece not yet wholly sent; each sendmsg takes at most IOV_MAX pieces
    // and may send only part of them.
    size_t first = 0;
    while (first < pieces.size()) {
        msghdr msg{};
        msg.msg_iov = pieces.data() + first;
        msg.msg_iovlen = std::min<size_t>(pieces.size() - first, IOV_MAX);
        // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising
        // SIGPIPE.
        ssize_t w = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0)
            return false;
        // Skips the pieces sent whole and trims the partly sent one: pieces of 14 and 100 bytes
        // with w = 20 leave first = 1, that piece starting 6 bytes in with 94 left.
        while (first < pieces.size() && static_cast<size_t>(w) >= pieces[first].iov_len) {
            w -= static_cast<ssize_t>(pieces[first].iov_len);
            ++first;
        }
        if (first < pieces.size() && w > 0) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + w;
            pieces[first].iov_len -= static_cast<size_t>(w);
        }
    }
    return true;
}

// An empty array returns true without touching the socket.
bool WriteBytes(int fd, const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return true;
    return WriteAll(fd, {iovec{const_cast<char*>(bytes.constData()), static_cast<size_t>(bytes.size())}});
}

QByteArray Header(uint16_t command, uint16_t moduleSerial, uint16_t status, uint32_t datalen)
{
    QByteArray h(static_cast<qsizetype>(kHeader), '\0');
    velstra::EncodePacketHeader(reinterpret_cast<uint8_t*>(h.data()), command, moduleSerial, status, datalen);
    return h;
}

QByteArray Serialize(const Packet& p)
{
    return Header(p.command, p.moduleSerial, p.status, static_cast<uint32_t>(p.data.size())) + p.data;
}

// Reads the next request: looks for a valid 14-byte header (sliding one byte
// at a time over noise), then its data. False when the connection ended or
// the header announces more than one packet can hold.
bool ReadRequest(int fd, Packet& out, uint64_t connId)
{
    // A header is read whole first; a header that does not decode drops its first byte and reads
    // one more, so the search moves one byte at a time.
    uint8_t h[kHeader];
    if (!ReadAll(fd, reinterpret_cast<char*>(h), kHeader))
        return false;
    velstra::packet_desc_t d;
    while (!velstra::DecodePacketHeader(h, d)) {
        std::memmove(h, h + 1, kHeader - 1);
        if (!ReadAll(fd, reinterpret_cast<char*>(h + kHeader - 1), 1))
            return false;
    }
    // The announced length is checked before resizing, so a bogus header cannot make the buffer
    // grow past kMaxData.
    if (d.Datalen > kMaxData) {
        std::fprintf(stderr, "devsim: connection %llu: request announces %u data bytes, closing\n",
                     static_cast<unsigned long long>(connId), d.Datalen);
        return false;
    }
    out.command = static_cast<uint16_t>(d.Command);
    out.moduleSerial = static_cast<uint16_t>(d.ModuleSerial);
    out.status = static_cast<uint16_t>(d.Status);
    out.data.resize(static_cast<qsizetype>(d.Datalen));
    // resize reuses the caller's buffer; a zero-length request reads nothing more.
    return d.Datalen == 0 || ReadAll(fd, out.data.data(), d.Datalen);
}

} // namespace

// Faults and rate start from the options; the registrar (RegisterAllCommands when none is given)
// fills the engine with its commands.
Server::Server(Options options, Registrar registrar)
    : m_options(std::move(options))
{
    if (m_options.contentDir.isEmpty())
        m_options.contentDir = DefaultContentDir();
    m_faults = m_options.faults;
    m_rateBytesPerS = m_options.rateBytesPerS;
    m_rateCommand = m_options.rateCommand;
    (registrar ? registrar : &RegisterAllCommands)(m_engine, m_options);
}

Server::~Server()
{
    stop();
}

QString Server::errorText() const
{
    return m_error;
}

// The use count restarts, so faultTimes counts applications of the new set only.
void Server::setFaults(const Faults& faults)
{
    std::lock_guard<std::mutex> lock(m_faultMutex);
    m_faults = faults;
    m_faultUses = 0;
}

Faults Server::faults() const
{
    std::lock_guard<std::mutex> lock(m_faultMutex);
    return m_faults;
}

int Server::faultUses() const
{
    std::lock_guard<std::mutex> lock(m_faultMutex);
    return m_faultUses;
}

// A negative rate is stored as 0, no throttle; a negative command throttles every command. Both
// are read again for each slice, so a change reaches a reply already trickling.
void Server::setRate(int bytesPerS, int command)
{
    m_rateCommand = command;
    m_rateBytesPerS = std::max(0, bytesPerS);
}

// A running server returns true at once; a negative port takes the option's port. The bound port
// is read back, so with port 0 m_port holds the one the system chose.
bool Server::start(int port)
{
    if (m_listenFd >= 0)
        return true;
    if (port < 0)
        port = m_options.port;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (port > 65535 || ::inet_pton(AF_INET, m_options.listen.toLatin1().constData(), &addr.sin_addr) != 1) {
        m_error = QStringLiteral("devsim: cannot listen on %1:%2").arg(m_options.listen).arg(port);
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = QStringLiteral("devsim: socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        m_error = QStringLiteral("devsim: cannot listen on %1:%2: %3")
                      .arg(m_options.listen)
                      .arg(port)
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    // The accept loop polls this eventfd beside the listening socket so stop() can wake it at
    // once.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_port = ntohs(addr.sin_port);
    m_stopping = false;
    m_listenFd = fd;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// Order matters: the accept thread is joined before sockets are shut down so no new connection
// arrives, and shutdown ends blocked reads before the connection threads are joined.
void Server::stop()
{
    if (m_listenFd < 0)
        return;
    m_stopping = true;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(m_wakeFd, &one, sizeof one);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    dropConnections();
    reapFinished(true);
    ::close(m_listenFd);
    ::close(m_wakeFd);
    m_listenFd = -1;
    m_wakeFd = -1;
    m_port = 0;
}

// shutdown rather than close: each socket is closed only after its thread is joined, in
// reapFinished.
void Server::dropConnections()
{
    std::lock_guard<std::mutex> lock(m_connMutex);
    for (auto& c : m_connections)
        ::shutdown(c->fd, SHUT_RDWR);
}

size_t Server::openConnections() const
{
    std::lock_guard<std::mutex> lock(m_connMutex);
    size_t n = 0;
    for (const auto& c : m_connections)
        n += c->done.load() ? 0 : 1;
    return n;
}

// Connections are moved out under the lock and joined outside it, so openConnections and the
// accept loop do not wait on a thread's end.
void Server::reapFinished(bool all)
{
    std::list<std::unique_ptr<Connection>> finished;
    {
        std::lock_guard<std::mutex> lock(m_connMutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            if (all || (*it)->done.load()) {
                finished.push_back(std::move(*it));
                it = m_connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : finished) {
        if (c->thread.joinable())
            c->thread.join();
        ::close(c->fd);
    }
}

void Server::acceptLoop()
{
    // The one-second poll lets finished connections be reaped while no connection arrives.
    while (!m_stopping.load()) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int r = ::poll(fds, 2, 1000);
        reapFinished(false);
        if (r < 0 && errno != EINTR)
            break;
        // A timeout or a wake from stop() loops back to check m_stopping.
        if (r <= 0 || !(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_unique<Connection>();
        conn->fd = fd;
        Connection* raw = conn.get();
        // The thread starts under the lock so a reaper sees its thread handle set; raw stays valid
        // while the list owns the connection, which is removed only after done is set or in
        // stop().
        std::lock_guard<std::mutex> lock(m_connMutex);
        m_connections.push_back(std::move(conn));
        raw->thread = std::thread([this, raw] { serve(raw); });
    }
}

// Returns false when stop() is asked for or the peer hangs up (polled every 5 ms), true when the
// full wait passed.
bool Server::waitInterruptible(int ms, const Connection* conn)
{
    // Sleeps in short steps so that stop() and a closed peer end the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (m_stopping.load())
            return false;
        pollfd p{conn->fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 5) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return false;
    }
    return !m_stopping.load();
}

void Server::serve(Connection* conn)
{
    const int fd = conn->fd;
    Session session;
    session.id = ++m_nextId;
    session.bigEndian = m_options.bigEndian;
    session.options = &m_options;
    session.device = &m_device;
    session.stopping = &m_stopping;
    {
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        char text[INET_ADDRSTRLEN] = {};
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0 &&
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
            session.peer = QString::fromLatin1(text);
    }
    int answeredMatching = 0;   // answered requests that the faults' command filter matches
    bool silent = false;        // after a cut or oversize reply: read on, answer nothing

    Packet req;   // reused: a large request does not cost a fresh buffer each time
    for (;;) {
        // A closed connection, a read error or an oversized header ends the session.
        if (!ReadRequest(fd, req, session.id))
            break;
        // The log keeps its own copy of at most kLoggedDataMax bytes, so that
        // the request buffer stays unshared and is reused for the next one.
        const QByteArray logged(req.data.constData(), std::min(req.data.size(), kLoggedDataMax));
        RequestRecord rec{NowMs(), req.command, static_cast<uint32_t>(req.data.size()), logged, session.id,
                          req.moduleSerial};
        if (m_options.logRequests) {
            std::lock_guard<std::mutex> lock(g_stdoutMutex);
            // The data (when asked for) comes last, so that a reader may take
            // the rest of the line as it stands.
            const QByteArray data = m_options.logRequestData
                                        ? " data=" + rec.data.left(kLoggedDataLineMax).toHex()
                                        : QByteArray();
            std::printf("REQ %lld cmd=0x%04X len=%u%s%s\n", static_cast<long long>(rec.ms), rec.command, rec.length,
                        AnswerText(rec, session.bigEndian).c_str(), data.constData());
            std::fflush(stdout);
        }
        // Recorded before the silent check, so requests that go unanswered still count as the last
        // of their command.
        session.lastRequest[rec.command] = rec.data.left(kSessionDataMax);
        if (m_options.keepRequestLog)
            m_log.add(std::move(rec));
        if (silent)
            continue;

        // Which faults apply to this request.
        Faults f;
        {
            // matches when no command filter is set or it names this command. With dropAfter 2 and
            // no filter the first two requests are answered and the third, seeing answeredMatching
            // 2, drops the connection. faultTimes limits how often faults apply, counted across
            // all connections in m_faultUses.
            std::lock_guard<std::mutex> lock(m_faultMutex);
            f = m_faults;
            const bool matches = f.faultCmd < 0 || f.faultCmd == req.command;
            const bool dropNow = f.dropAfter >= 0 && answeredMatching >= f.dropAfter;
            const bool others = f.delayMs > 0 || f.stray > 0 || f.mismatchFirst || f.cutReply >= 0 ||
                                f.oversize || f.dropMidReply || f.badEndSync || f.noReplyFlag ||
                                (f.silentPing && req.command == 0);
            bool apply = matches && (dropNow || others);
            if (apply && f.faultTimes > 0) {
                if (m_faultUses >= f.faultTimes)
                    apply = false;
                else
                    ++m_faultUses;
            }
            if (matches)
                ++answeredMatching;
            // dropAfter is cleared unless the drop is due now, so the check below ends only that
            // connection.
            if (!apply)
                f = Faults{};
            else if (!dropNow)
                f.dropAfter = -1;
        }
        if (f.dropAfter >= 0)
            break;
        // The delay comes before the engine handles the request and breaks off on stop or hangup.
        if (f.delayMs > 0 && !waitInterruptible(f.delayMs, conn))
            break;

        if (f.silentPing && req.command == 0)
            continue;   // the ping goes unanswered

        // noReplyFlag strips the reply bit from every reply's command.
        std::vector<Packet> replies = m_engine.handle(req, session);
        if (f.noReplyFlag)
            for (Packet& p : replies)
                p.command = static_cast<uint16_t>(p.command & ~kReplyFlag);

        // The throttle as it stands now, for this reply's command (0: none).
        const auto rateNow = [this, &req] {
            const int rate = m_rateBytesPerS.load();
            const int rateCommand = m_rateCommand.load();
            return rate > 0 && (rateCommand < 0 || rateCommand == req.command) ? rate : 0;
        };
        // Throttled: the bytes go out in slices of a tenth of a second's
        // worth, each at the rate of its moment, so that a test can let a
        // trickling reply go (the rest at once) or slow it down.
        const auto sendThrottled = [&](const QByteArray& bytes) {
            ++m_throttled;
            bool ok = true;
            for (qsizetype at = 0; ok && at < bytes.size();) {
                const int rate = rateNow();
                const qsizetype n = rate > 0 ? std::min(std::max<qsizetype>(1, rate / 10), bytes.size() - at)
                                             : bytes.size() - at;
                ok = WriteBytes(fd, bytes.mid(at, n));
                at += n;
                if (ok && at < bytes.size() && rate > 0)
                    ok = waitInterruptible(static_cast<int>(n * 1000 / rate), conn);
            }
            return ok;
        };
        // No faults but a throttle: the replies are joined and trickled.
        if (!f.any() && rateNow() > 0) {
            QByteArray body;
            for (const Packet& p : replies)
                body += Serialize(p);
            if (!sendThrottled(body))
                break;
            continue;
        }
        // No faults and no throttle: one gather write of headers and data; the pieces point into
        // headers and replies, both alive until the write ends.
        if (!f.any()) {
            std::vector<QByteArray> headers;
            headers.reserve(replies.size());
            std::vector<iovec> pieces;
            for (const Packet& p : replies) {
                headers.push_back(Header(p.command, p.moduleSerial, p.status, static_cast<uint32_t>(p.data.size())));
                pieces.push_back({headers.back().data(), kHeader});
                if (!p.data.isEmpty())
                    pieces.push_back({const_cast<char*>(p.data.constData()), static_cast<size_t>(p.data.size())});
            }
            if (!WriteAll(fd, std::move(pieces)))
                break;
            continue;
        }

        QByteArray out;
        // Stray bytes come first, so the client must resync on the headers after them.
        if (f.stray > 0)
            out += QByteArray(f.stray, '\x55');
        if (f.badEndSync) {
            // A start sync and a whole header, but the end sync is wrong.
            QByteArray bad = Header(static_cast<uint16_t>(req.command | kReplyFlag), 0, 0, 0);
            // Only the last two header bytes are overwritten; the start sync and the command stay
            // valid.
            bad[12] = '\x10';
            bad[13] = '\x04';
            out += bad;
        }
        if (f.mismatchFirst) {
            Packet other;
            // The lowest command bit is flipped, so the client sees a reply to another command
            // first.
            other.command = static_cast<uint16_t>((req.command ^ 0x0001) | kReplyFlag);
            other.data = QByteArray("\x01\x02\x03\x04", 4);
            out += Serialize(other);
        }
        // The header announces one byte more than a packet can hold, followed by 64 filler bytes;
        // the connection then stays open but answers nothing.
        if (f.oversize) {
            const uint16_t cmd = replies.empty() ? static_cast<uint16_t>(req.command | kReplyFlag) : replies[0].command;
            out += Header(cmd, 0, 0, kMaxData + 1);
            out += QByteArray(64, '\xAA');
            if (!WriteBytes(fd, out))
                break;
            silent = true;
            continue;
        }
        QByteArray body;
        for (const Packet& p : replies)
            body += Serialize(p);
        if (f.dropMidReply) {
            // The half that goes out trickles under the throttle, so that a
            // test can hold a download that will break off for as long as it
            // needs without the link's receive time-out ending it first.
            const qsizetype firstLen = replies.empty() ? 0 : kHeader + replies[0].data.size();
            // With data, the header plus half the first reply's data goes out: 14 + 100 bytes keep
            // 64. Without data, half the header; with no reply, only the prefix. Then the
            // connection ends.
            const qsizetype keep = firstLen > kHeader ? kHeader + replies[0].data.size() / 2 : firstLen / 2;
            if (rateNow() > 0)
                sendThrottled(out + body.left(keep));
            else
                WriteBytes(fd, out + body.left(keep));
            break;
        }
        if (f.cutReply >= 0) {
            // Sends the prefix and the first cutReply bytes of the replies, then stays silent on
            // this connection.
            WriteBytes(fd, out + body.left(f.cutReply));
            silent = true;
            continue;
        }
        if (!WriteBytes(fd, out + body))
            break;
    }
    ::shutdown(fd, SHUT_RDWR);
    // done is set after the shutdown, so the reaper then joins this thread and closes the socket.
    conn->done = true;
}

} // namespace devsim
