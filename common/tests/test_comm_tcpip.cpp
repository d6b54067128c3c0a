// ctest-labels: tsan
// The TCP/IP link against a plain socket server that shows the bytes on the
// wire (the link against the simulator: tools/devsim/tests/test_devsim_link.cpp).
#include "common/comm_layer_TCPIP.h"
#include "common/tests/tcpip_link_helpers.h"
#include "common/device_packet.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

using namespace velstra;
using linktest::MakeLink;
using linktest::WaitTask;
using linktest::WaitUntil;
using Bytes = std::vector<uint8_t>;

namespace {

// A plain loopback server for one connection at a time.
class RawServer {
public:
    RawServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(m_listen, 4), 0);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~RawServer()
    {
        closeClient();
        ::close(m_listen);
    }
    QString portText() const { return QString::number(m_port); }

    bool accept(int timeoutMs = 30000)
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        closeClient();
        m_client = ::accept(m_listen, nullptr, nullptr);
        return m_client >= 0;
    }
    void closeClient()
    {
        if (m_client >= 0)
            ::close(m_client);
        m_client = -1;
    }
    // Exactly n bytes, or fewer when the peer closed or the time ran out.
    Bytes read(size_t n, int timeoutMs = 10000)
    {
        Bytes out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (out.size() < n) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{m_client, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) != 1)
                break;
            uint8_t buf[65536];
            const ssize_t r = ::recv(m_client, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0)
                break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    // True when the peer has closed the connection (reads end of stream).
    bool peerClosed(int timeoutMs = 30000)
    {
        pollfd p{m_client, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        uint8_t b;
        return ::recv(m_client, &b, 1, 0) == 0;
    }
    // One send that may fail (the link has gone); false when it did.
    bool sendSome(const Bytes& bytes)
    {
        pollfd p{m_client, POLLOUT, 0};
        if (::poll(&p, 1, 100) != 1)
            return true;   // the link does not read just now
        return ::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0 || errno == EAGAIN;
    }
    void write(const Bytes& bytes)
    {
        ASSERT_EQ(::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

private:
    int m_listen = -1;
    int m_client = -1;
    uint16_t m_port = 0;
};

Bytes Header(uint32_t command, uint32_t status, uint32_t datalen)
{
    Bytes h(c_zvpHEADER_SIZE);
    EncodePacketHeader(h.data(), command, 0, status, datalen);
    return h;
}

Bytes Packet(uint32_t command, const Bytes& data)
{
    Bytes p = Header(command, 0, static_cast<uint32_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

Bytes Pattern(size_t n, uint8_t seed = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

const Bytes kPing = {0x10, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x03};

// Connects a link to a raw server: answers the connect's ping.
void AcceptAndAnswerPing(RawServer& server, TCommLayerTCPIP& link)
{
    ASSERT_TRUE(server.accept());
    EXPECT_EQ(server.read(14), kPing);
    server.write(Packet(0x8000, {}));
    ASSERT_TRUE(WaitUntil([&] { return link.GetLinkState() == 2; }));
}

} // namespace

TEST(TCommLayerTCPIP, WireBytesOfPingAndFillerAndReplyMatching)
{
    testsupport::LogCapture log;
    RawServer server;
    auto link = MakeLink(server.portText());
    AcceptAndAnswerPing(server, *link);

    // Datalen 5 with no data: the header and five 0xFF.
    packet_desc_t req;
    req.Command = 7;
    req.Datalen = 5;
    Bytes buffer(16, 0);
    packet_desc_t rep;
    rep.Data = buffer.data();
    rep.Capacity = 8;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(server.read(19),
              Bytes({0x10, 0x02, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 5, 0x10, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

    // A reply of another command first (skipped with its data), then the
    // reply, longer than the buffer: cut to Capacity.
    Bytes wire = Packet(0x8008, {1, 2, 3});
    const Bytes data = Pattern(20);
    const Bytes reply = Packet(0x8007, data);
    wire.insert(wire.end(), reply.begin(), reply.end());
    server.write(wire);
    ASSERT_EQ(WaitTask(*link), TASK_IDLE) << link->LastError().toStdString();
    EXPECT_EQ(rep.Command, 0x8007u);
    EXPECT_EQ(rep.Datalen, 8u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), Bytes(data.begin(), data.begin() + 8));
    EXPECT_EQ(Bytes(buffer.begin() + 8, buffer.end()), Bytes(8, 0));   // nothing past Capacity
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: COMM: Mismatched pair received!")));
    EXPECT_EQ(link->LastError(), QStringLiteral("COMM03: Mismatched packets received"));
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: TCPIP: TCPIP: TX cmd: CMD 0x0007, STAT 0x0 LEN 5")));
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: TCPIP: TCPIP: RX cmd: CMD 0x8007, STAT 0x0 LEN 20")));
    EXPECT_TRUE(log.contains(QStringLiteral("TCPIP thread start")));
}

TEST(TCommLayerTCPIP, HeaderSearchGoesPairByPair)
{
    struct Case {
        const char* name;
        Bytes before;
        bool found;
        const char* lastError;
    };
    Bytes badEnd = Header(0x8001, 0, 0);
    badEnd[13] = 0x04;
    Bytes badStart = Header(0x8001, 0, 0);
    badStart[0] = 0x11;
    const std::vector<Case> cases = {
        {"two stray bytes", {0x55, 0x55}, true, nullptr},
        {"header with end sync 10 04", badEnd, true, "GetPacketHeader: Invalid header"},
        {"header with start sync 11 02", badStart, true, nullptr},
        {"one stray byte shifts the pairs", {0x55}, false,
         "TCP20: FindPacketHeader: Timeout during waiting for header sync bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server;
        auto link = MakeLink(server.portText(), 60000, 30);
        AcceptAndAnswerPing(server, *link);
        packet_desc_t req;
        req.Command = 1;
        packet_desc_t rep;
        ASSERT_EQ(link->StartTask(&req, &rep), 0);
        EXPECT_EQ(server.read(14).size(), 14u);
        Bytes wire = c.before;
        const Bytes reply = Packet(0x8001, {});
        wire.insert(wire.end(), reply.begin(), reply.end());
        server.write(wire);
        EXPECT_EQ(WaitTask(*link), c.found ? TASK_IDLE : TASK_RECV_FAILED);
        if (c.lastError) {
            EXPECT_EQ(link->LastError(), QString::fromUtf8(c.lastError));
        }
    }
}

TEST(TCommLayerTCPIP, ProgressIsKeptOnlyForTransfersOver128Bytes)
{
    struct Case {
        uint32_t requestData;   // the send counts the header too
        uint32_t replyData;     // the receive counts the data only
        uint32_t transferred;
    };
    const std::vector<Case> cases = {
        {114, 128, 0},
        {115, 128, 129},
        {114, 129, 129},
        {300, 5000, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requestData << "/" << c.replyData);
        RawServer server;
        auto link = MakeLink(server.portText());
        AcceptAndAnswerPing(server, *link);
        Bytes out = Pattern(c.requestData);
        Bytes in(c.replyData);
        packet_desc_t req;
        req.Command = 0x20;
        req.Data = out.data();
        req.Datalen = c.requestData;
        packet_desc_t rep;
        rep.Data = in.data();
        rep.Capacity = c.replyData;
        ASSERT_EQ(link->StartTask(&req, &rep), 0);
        EXPECT_EQ(server.read(14 + c.requestData), Packet(0x20, out));
        server.write(Packet(0x8020, Pattern(c.replyData, 3)));
        ASSERT_EQ(WaitTask(*link), TASK_IDLE);
        EXPECT_EQ(in, Pattern(c.replyData, 3));
        EXPECT_EQ(link->GetTransferredBytes(), c.transferred);
        EXPECT_EQ(link->GetProgress(), c.transferred ? 100u : 0u);
    }
}

TEST(TCommLayerTCPIP, DisconnectDuringALongDownloadCutsItAndStays)
{
    RawServer server;
    auto link = MakeLink(server.portText(), 60000, 3000);   // a 30 s receive time-out
    AcceptAndAnswerPing(server, *link);
    packet_desc_t req;
    req.Command = 65;
    Bytes in(100000);
    packet_desc_t rep;
    rep.Data = in.data();
    rep.Capacity = static_cast<uint32_t>(in.size());
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    server.read(14);
    Bytes wire = Header(0x8041, 0, 100000);
    const Bytes part = Pattern(1000);
    wire.insert(wire.end(), part.begin(), part.end());
    server.write(wire);
    ASSERT_TRUE(WaitUntil([&] { return link->GetTransferredBytes() == 1000; }));

    const auto start = std::chrono::steady_clock::now();
    link->Disconnect();
    // The next bytes that arrive run the progress handler, which closes the
    // connection; the read fails long before its time-out.
    server.write(part);
    EXPECT_EQ(WaitTask(*link, 20000), TASK_RECV_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(link->LastError(), QStringLiteral("TCP12: RecvBytes: Receive timeout"));
    // The automatic reconnection after the failed task does not undo it.
    EXPECT_TRUE(WaitUntil([&] { return link->GetLinkState() == 0; }));
    EXPECT_TRUE(server.peerClosed());
}

// The owner's Disconnect as a request's last byte goes out (raised on the
// link's own thread there, the narrowest moment an owner can hit): the
// device has the request, so the send succeeded and the wait for the reply
// fails, at once, and the link stays down.
TEST(TCommLayerTCPIP, DisconnectAsTheRequestGoesOutFailsItsReceive)
{
    class DisconnectingLink : public TCommLayerTCPIP {
    public:
        using TCommLayerTCPIP::TCommLayerTCPIP;
        std::atomic<bool> disconnectAtTheNextTask{false};

    protected:
        void PacketSent(const packet_desc_t& request) override
        {
            TCommLayerTCPIP::PacketSent(request);
            if (request.Command != 0 && disconnectAtTheNextTask.exchange(false))
                Disconnect();
        }
    };
    RawServer server;
    // A receive time-out of ten minutes: a wait for the reply would show.
    auto link = MakeLink<DisconnectingLink>(server.portText(), 600000, 60000);
    AcceptAndAnswerPing(server, *link);
    packet_desc_t req;
    req.Command = 1;
    packet_desc_t rep;
    link->disconnectAtTheNextTask = true;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(server.read(14), Header(1, 0, 0)) << "the device has the request";
    EXPECT_EQ(WaitTask(*link), TASK_RECV_FAILED);
    EXPECT_TRUE(WaitUntil([&] { return link->GetLinkState() == 0; }));
    EXPECT_TRUE(server.peerClosed());
}

TEST(TCommLayerTCPIP, DestroyingAConnectedLinkEndsItsThreadAndCloses)
{
    testsupport::LogCapture log;
    RawServer server;
    {
        auto link = MakeLink(server.portText());
        AcceptAndAnswerPing(server, *link);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: TCPIP: TCPIP thread close")));
    EXPECT_TRUE(server.peerClosed());
    // A link that was never started is destroyed as well.
    TCommLayerTCPIP suspended(true);
}

namespace {

// Sends bytes that never form a valid header until stopped or the time is up.
class Streamer {
public:
    Streamer(RawServer& server, int maxMs) : m_server(server)
    {
        m_thread = std::thread([this, maxMs] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
            const Bytes junk(512, 0x55);
            while (!m_stop.load() && std::chrono::steady_clock::now() < end) {
                if (!m_server.sendSome(junk))
                    break;
            }
        });
    }
    ~Streamer() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    RawServer& m_server;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

int64_t MsSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

TEST(TCommLayerTCPIP, AStreamingPeerHoldsNeitherTheOwnerNorATask)
{
    // The owner goes while the peer streams, connected or still connecting.
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "connecting");
        RawServer server;
        packet_desc_t req;   // outlives the link, which holds it until it ends
        req.Command = 1;
        packet_desc_t rep;
        auto link = MakeLink(server.portText(), 60000, 3000);   // a receive time-out of 30 s
        if (connected) {
            AcceptAndAnswerPing(server, *link);
            ASSERT_EQ(link->StartTask(&req, &rep), 0);
        } else {
            ASSERT_TRUE(server.accept());
        }
        // The request (the task's, or the connection's ping) has come: the
        // link now reads for its reply, and the stream is what it gets.
        ASSERT_EQ(server.read(14).size(), 14u);
        Streamer streamer(server, 20000);
        const auto t0 = std::chrono::steady_clock::now();
        link.reset();
        EXPECT_LT(MsSince(t0), 5000);
    }

    // A Disconnect while the connect's ping reads the stream ends the connecting.
    {
        RawServer server;
        auto link = MakeLink(server.portText(), 60000, 3000);
        ASSERT_TRUE(server.accept());
        EXPECT_EQ(server.read(14), kPing);   // the connection's ping has come: the link reads for its reply
        Streamer streamer(server, 20000);
        link->Disconnect();
        EXPECT_TRUE(WaitUntil([&] { return link->GetLinkState() == 0; }, 5000));
    }

    // The whole header search is bounded by the receive time-out (1 s here).
    {
        RawServer server;
        packet_desc_t req;
        req.Command = 1;
        packet_desc_t rep;
        auto link = MakeLink(server.portText(), 60000, 100);
        AcceptAndAnswerPing(server, *link);
        ASSERT_EQ(link->StartTask(&req, &rep), 0);
        Streamer streamer(server, 20000);
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(WaitTask(*link, 15000), TASK_RECV_FAILED);
        EXPECT_LT(MsSince(t0), 10000);
    }
}

TEST(TCommLayerTCPIP, WrongRepliesEndTheTaskAfterTheReceiveTimeOut)
{
    RawServer server;
    auto link = MakeLink(server.portText(), 60000, 100);
    AcceptAndAnswerPing(server, *link);
    packet_desc_t req;
    req.Command = 1;
    packet_desc_t rep;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        const Bytes wrong = Packet(0x8009, {});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!stop.load() && std::chrono::steady_clock::now() < end) {
            if (!server.sendSome(wrong))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(WaitTask(*link, 15000), TASK_RECV_FAILED);
    stop = true;
    peer.join();
}

TEST(TCommLayerTCPIP, ALinkCreatedRunningStartsItsThread)
{
    RawServer server;
    TCommLayerTCPIP link(false);
    link.SetRemoteHost(QStringLiteral("127.0.0.1"), server.portText());
    link.SetPingPeriod(60000);
    link.Connect();
    AcceptAndAnswerPing(server, link);
    EXPECT_FALSE(link.Suspended());
}

TEST(TCommLayerTCPIP, AddressesAreResolvedWithinTheConnectTimeOut)
{
    // A numeric address needs no lookup; an empty one is no address at all.
    addrinfo* list = nullptr;
    ASSERT_EQ(TcpClient::Resolve(QByteArrayLiteral("127.0.0.1"), 10000, 0, &list), 0);
    ASSERT_NE(list, nullptr);
    freeaddrinfo(list);
    ASSERT_EQ(TcpClient::Resolve(QByteArrayLiteral("::1"), 10000, 0, &list), 0);
    freeaddrinfo(list);

    TcpClient client;
    client.setHost(QString());
    client.setPort(10000);
    EXPECT_FALSE(client.connect());

    RawServer server;
    TCommLayerTCPIP link(true);
    link.SetRemoteHost(QStringLiteral(" "), server.portText());
    link.Start();
    link.Connect();
    EXPECT_TRUE(WaitUntil([&] { return link.LastError() == QStringLiteral("TCP16: ConnectProc: Unable to connect"); }));
    EXPECT_FALSE(server.accept(200));
}
