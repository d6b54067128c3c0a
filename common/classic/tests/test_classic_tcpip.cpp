// ctest-labels: tsan
// The classic link thread over TCP/IP: the wire against a scripted loopback
// peer, the loop against the in-process device simulator.
#include "common/classic/comm_layer_TCPIP.h"
#include "common/classic/tests/classic_peer.h"
#include "tools/devsim/commands.h"
#include "tools/devsim/server.h"
#include "testsupport/testsupport.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>

using namespace velstra::classic;
using classictest::RawPeer;
using fakes::Bytes;
using fakes::Packet;
using fakes::WaitUntil;
using velstra::c_zvpMAX_DATA;

namespace {

// The link with its loop operations in reach: the direct tests drive them on
// the test's thread while the link thread has not been started.
class TestTCPIP : public TCommLayerTCPIP {
public:
    using TCommLayerTCPIP::TCommLayerTCPIP;
    using TCommLayerTCPIP::ConnectProc;
    using TCommLayerTCPIP::ProcessTask;
    // The loop has taken every connect and disconnect request raised so far.
    bool RequestsTaken() const { return ConnectReq.load() == 0 && DisconnectReq.load() == 0; }
    // The connection reads as closed (by the peer or by the link).
    bool ConnectionGone() const { return !Client->connected(); }
};

// A link driven on the test's thread, connected to `port`.
std::unique_ptr<TestTCPIP> DirectLink(const QString& port, int32_t recvTimeout10ms = 100)
{
    auto link = std::make_unique<TestTCPIP>(true);
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), port);
    link->SetRecvTimeout(recvTimeout10ms);
    link->SetSendTimeout(300);
    EXPECT_EQ(link->ConnectProc(), 0) << link->GetLastError().toStdString();
    return link;
}

// A started link with short times; a long ping period keeps the pings quiet
// after the first one that the timer of construction brings.
template <class Link = TCommLayerTCPIP>
std::unique_ptr<Link> RunningLink(const QString& port, bool connect = true, int32_t recvTimeout10ms = 300)
{
    auto link = std::make_unique<Link>(true);
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), port);
    link->SetRecvTimeout(recvTimeout10ms);
    link->SetSendTimeout(300);
    link->SetPingPeriod(600000);
    link->Start();
    if (connect)
        link->Connect();
    return link;
}

int32_t WaitTask(TCommLayer& link, int timeoutMs = 20000)
{
    WaitUntil([&] { return link.GetTaskState() != TASK_BUSY; }, timeoutMs);
    return link.GetTaskState();
}

Bytes Header(uint16_t cmd, uint32_t datalen, uint8_t end1 = 0x10, uint8_t end2 = 0x03)
{
    Bytes h(velstra::c_zvpHEADER_SIZE);
    velstra::EncodePacketHeader(h.data(), cmd, 0, 0, datalen);
    h[12] = end1;
    h[13] = end2;
    return h;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Answers pings only; every other request waits for the test's bytes.
fakes::Answerer PingsOnly()
{
    return [](const Packet& req) {
        std::vector<Packet> out;
        if (req.command == 0) {
            Packet p;
            p.command = 0x8000;
            out.push_back(p);
        }
        return out;
    };
}

devsim::Options SimOptions()
{
    devsim::Options o;
    o.port = 0;
    return o;
}

struct Sim {
    devsim::Server server{SimOptions()};
    Sim() { EXPECT_TRUE(server.start(0)); }
    QString port() const { return QString::number(server.port()); }
    size_t pings() { return server.requestLog().count(0); }
    std::vector<int64_t> pingTimes()
    {
        std::vector<int64_t> out;
        for (const auto& r : server.requestLog().entries())
            if (r.command == 0)
                out.push_back(r.ms);
        return out;
    }
};

} // namespace

// ---------------------------------------------------------------- the wire

TEST(ClassicTcpWire, PingAndFillerBytesAndTheLengthLimit)
{
    RawPeer peer;
    auto link = DirectLink(peer.PortText(), 3000);   // the peer takes its time over 10 MB under a sanitizer
    // The ping of the connection: every header field zero.
    const Bytes ping = {0x10, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x03};
    ASSERT_TRUE(WaitUntil([&] { return peer.Received().size() >= 14; }));
    EXPECT_EQ(peer.Received(), ping);

    // Datalen 3 without data: the header and FF FF FF.
    peer.ClearLog();
    packet_desc_t req, rep;
    req.Command = fakes::kCmdHello;
    req.Datalen = 3;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(link->ProcessTask(), 0) << link->GetLastError().toStdString();
    EXPECT_EQ(peer.Received(), Cat({Header(1, 3), Bytes{0xFF, 0xFF, 0xFF}}));

    // The largest packet goes out whole; one byte more is refused before anything is sent.
    peer.ClearLog();
    std::vector<uint8_t> big(c_zvpMAX_DATA + 1, 0x42);
    req.Command = fakes::kCmdHello;
    req.Data = big.data();
    req.Datalen = c_zvpMAX_DATA;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(link->ProcessTask(), 0) << link->GetLastError().toStdString();
    ASSERT_EQ(peer.Requests().size(), 1u);
    EXPECT_EQ(peer.Requests()[0].data.size(), c_zvpMAX_DATA);

    peer.ClearLog();
    req.Datalen = c_zvpMAX_DATA + 1;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(link->ProcessTask(), -102);
    EXPECT_EQ(link->GetTaskState(), TASK_SEND_FAILED);
    EXPECT_EQ(link->GetLastError().toStdString(), "TCP05: SendPacket: Requested packet length (10485761B) exceeds maximal value");
    // The next packet, once answered, is the first the peer got: nothing of
    // the refused one went ahead of it on the connection.
    req.Data = nullptr;
    req.Datalen = 3;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(link->ProcessTask(), 0) << link->GetLastError().toStdString();
    EXPECT_EQ(peer.Received(), Cat({Header(1, 3), Bytes{0xFF, 0xFF, 0xFF}}));
}

// A connection that is gone once the request has been written: the peer's
// own close fails the send; the owner's disconnection, which closes the
// socket as the last byte goes out, leaves the request with the device, and
// it is the wait for the reply that fails, at once.
TEST(ClassicTcpWire, AConnectionGoneAfterTheWriteFailsTheSendOnlyWhenThePeerClosedIt)
{
    struct Case {
        const char* name;
        bool peerCloses;     // else the owner asks for the disconnection
        int result;          // of ProcessTask
        int32_t state;
        const char* error;
    };
    const Case cases[] = {
        {"the peer closed", true, -106, TASK_SEND_FAILED, "TCP19: SendPacket: Connection failed"},
        {"the owner disconnected", false, -202, TASK_RECV_FAILED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        auto link = DirectLink(peer.PortText(), 6000);   // a minute: a wait for the reply would show
        ASSERT_TRUE(WaitUntil([&] { return peer.Received().size() >= 14; }));
        peer.ClearLog();
        if (c.peerCloses) {
            peer.CloseClient();
            ASSERT_TRUE(WaitUntil([&] { return link->ConnectionGone(); }));
        } else {
            link->Disconnect();   // the loop does not run: only the transfer sees it
        }
        packet_desc_t req, rep;
        req.Command = fakes::kCmdHello;
        ASSERT_EQ(link->StartTask(&req, &rep), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(link->ProcessTask(), c.result) << link->GetLastError().toStdString();
        EXPECT_EQ(link->GetTaskState(), c.state);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "it waited for the reply";
        if (c.error)
            EXPECT_EQ(link->GetLastError().toStdString(), c.error);
        EXPECT_TRUE(link->ConnectionGone());
        if (!c.peerCloses) {
            EXPECT_TRUE(WaitUntil([&] { return peer.Requests().size() == 1; })) << "the device has the request";
        }
    }
}

TEST(ClassicTcpWire, ReceiveCases)
{
    struct Case {
        const char* name;
        Bytes incoming;          // what the peer sends after the request
        uint32_t capacity;
        int result;              // of ProcessTask
        int32_t state;
        uint32_t datalen;        // the reply's Datalen afterwards
        int copied;              // bytes of the buffer overwritten (from the start)
        const char* error;       // last error afterwards (nullptr: not checked)
    };
    Bytes hundred(100);
    for (int i = 0; i < 100; ++i)
        hundred[size_t(i)] = uint8_t(i + 1);
    const Bytes reply5 = Cat({Header(0x8001, 5), Bytes{1, 2, 3, 4, 5}});
    const Case cases[] = {
        {"plain reply", reply5, 64, 0, TASK_DONE, 5, 5, nullptr},
        {"wrong end sync drops 14 bytes, the search goes on",
         Cat({Header(0x8001, 0, 0x10, 0x04), reply5}), 64, 0, TASK_DONE, 5, 5, nullptr},
        {"one stray byte hides the header from the pairwise search", Cat({Bytes{0x55}, reply5}), 64, -202,
         TASK_RECV_FAILED, 0, 0, "TCP20: FindPacketHeader: Timeout during waiting for header sync bytes"},
        {"100 bytes into capacity 40", Cat({Header(0x8001, 100), hundred}), 40, 0, TASK_DONE, 40, 40, nullptr},
        {"Datalen 0 leaves the buffer untouched", Header(0x8001, 0), 64, 0, TASK_DONE, 0, 0, nullptr},
        {"more than a packet holds: nothing is read", Cat({Header(0x8001, c_zvpMAX_DATA + 1), hundred}), 64, -203,
         TASK_RECV_FAILED, 0, 0, "TCP22: RecvPacket: Announced packet length (10485761B) exceeds maximal value"},
        {"reply without 0x8000 is skipped until the time-out", Cat({Header(0x0001, 0)}), 64, -202, TASK_RECV_FAILED,
         0, 0, "TCP20: FindPacketHeader: Timeout during waiting for header sync bytes"},
        {"header cut short", Bytes{0x10, 0x02, 0x80, 0x01}, 64, -202, TASK_RECV_FAILED, 0, 0,
         "TCP20: FindPacketHeader: Timeout during waiting for header content"},
        {"data cut short", Cat({Header(0x8001, 10), Bytes{1, 2, 3}}), 64, -204, TASK_RECV_FAILED, 10, 3,
         "TCP12: RecvBytes: Receive timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        auto link = DirectLink(peer.PortText(), 30);
        peer.SetAnswerer([&](const Packet& req) {
            std::vector<Packet> out;
            if (req.command == 1) {
                Packet raw;
                raw.raw = c.incoming;
                out.push_back(raw);
            }
            return out;
        });
        std::vector<uint8_t> buffer(64, 0xEE);
        packet_desc_t req, rep;
        req.Command = 1;
        rep.Data = buffer.data();
        rep.Capacity = c.capacity;
        ASSERT_EQ(link->StartTask(&req, &rep), 0);
        EXPECT_EQ(link->ProcessTask(), c.result) << link->GetLastError().toStdString();
        EXPECT_EQ(link->GetTaskState(), c.state);
        if (c.state == TASK_DONE || c.result == -204) {
            EXPECT_EQ(rep.Datalen, c.datalen);
        }
        if (c.error) {
            EXPECT_EQ(link->GetLastError().toStdString(), c.error);
        }
        for (int i = 0; i < 64; ++i) {
            if (i < c.copied) {
                EXPECT_NE(buffer[size_t(i)], 0xEE) << "byte " << i;
            } else {
                EXPECT_EQ(buffer[size_t(i)], 0xEE) << "byte " << i;
            }
        }
    }
}

TEST(ClassicTcpWire, APeerThatKeepsSendingOtherBytesDoesNotHoldTheReceive)
{
    RawPeer peer;
    auto link = DirectLink(peer.PortText(), 50);   // 500 ms
    peer.SetAnswerer(nullptr);
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        const Bytes junk(4096, 0x55);
        while (!stop.load() && peer.Send(junk))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    packet_desc_t req, rep;
    req.Command = 1;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link->ProcessTask(), -202);
    const auto took = std::chrono::steady_clock::now() - t0;
    stop = true;
    noise.join();
    EXPECT_LT(took, std::chrono::seconds(10));   // bounded by the receive time-out (0.5 s), not by the stream
    EXPECT_EQ(link->GetLastError().toStdString(), "TCP20: FindPacketHeader: Timeout during waiting for header sync bytes");
}

TEST(ClassicTcpWire, NothingListeningFailsTheConnectWithinTheConnectTimeOut)
{
    // A port where nothing listens is refused at once.
    {
        TestTCPIP link(true);
        link.SetRemoteHost(QStringLiteral("127.0.0.1"), QString::number(testsupport::RefusedPort()));
        EXPECT_EQ(link.ConnectProc(), -2);
        EXPECT_EQ(link.GetLastError().toStdString(), "TCP16: ConnectProc: Unable to connect");
        EXPECT_FALSE(link.IsConnected());
    }

    // A listener whose queue is full never completes the handshake: the
    // connect gives up after its 4000 ms.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    TestTCPIP link(true);
    link.SetRemoteHost(QStringLiteral("127.0.0.1"), QString::number(ntohs(a.sin_port)));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link.ConnectProc(), -2);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4000 + 3000));
    EXPECT_EQ(link.GetLastError().toStdString(), "TCP16: ConnectProc: Unable to connect");
    for (int f : fillers)
        ::close(f);
    ::close(listener);
}

// ---------------------------------------------------------------- the loop

TEST(ClassicTcpLoop, AStartedLinkWithoutConnectPingsFailsAndConnectsByItself)
{
    Sim sim;
    auto link = std::make_unique<TCommLayerTCPIP>(true);
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), sim.port());
    link->SetPingPeriod(200);   // taken at the first tick; the first period is the one of construction
    link->Start();
    EXPECT_FALSE(link->IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }, 20000)) << link->GetLastError().toStdString();
    EXPECT_GE(sim.server.acceptedConnections(), 1u);
    EXPECT_GE(sim.pings(), 1u);
}

TEST(ClassicTcpLoop, PingOffSendsNoPingAndLeavesTheStateAlone)
{
    Sim sim;
    auto link = std::make_unique<TCommLayerTCPIP>(true);
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), sim.port());
    link->SetPingPeriod(50);
    link->SetPing(false);
    link->Start();
    link->Connect();
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    EXPECT_EQ(sim.pings(), 1u);   // the connection's own ping
    // Periods pass (the first at construction's 1000 ms, then 50 ms each):
    // by the third tick from here the loop has passed the two before it,
    // each of which would have sent a ping and waited for its reply.
    const uint32_t ticks = link->PingTimerTicksForTests();
    ASSERT_TRUE(WaitUntil([&] { return link->PingTimerTicksForTests() >= ticks + 3; }, 20000));
    EXPECT_EQ(sim.pings(), 1u);
    EXPECT_TRUE(link->IsConnected());
    // Switched on again, the next due ping goes out.
    link->SetPing(true);
    EXPECT_TRUE(WaitUntil([&] { return sim.pings() >= 2; }));
}

TEST(ClassicTcpLoop, ANewPingPeriodTakesEffectOnePeriodLate)
{
    Sim sim;
    auto link = std::make_unique<TCommLayerTCPIP>(true);   // the timer starts with 1000 ms
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), sim.port());
    link->SetPingPeriod(300);
    link->Start();
    link->Connect();
    ASSERT_TRUE(WaitUntil([&] { return sim.pings() >= 3; }, 20000));
    const auto t = sim.pingTimes();   // the connection's ping, then the timer's
    EXPECT_GE(t[1] - t[0], 999);      // still the period of construction
    EXPECT_GE(t[2] - t[1], 299);      // now the new one
    EXPECT_LT(t[2] - t[1], t[1] - t[0]);
}

TEST(ClassicTcpLoop, ConnectAndDisconnectBeforeAPassTheNewerWins)
{
    Sim sim;
    {
        // Disconnect, then Connect: the link ends connected.
        auto link = std::make_unique<TCommLayerTCPIP>(true);
        link->SetRemoteHost(QStringLiteral("127.0.0.1"), sim.port());
        link->Disconnect();
        link->Connect();
        link->Start();
        EXPECT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    }
    {
        // Connect, then Disconnect: the link stays down and DisconnectAndWait returns.
        auto link = std::make_unique<TestTCPIP>(true);
        link->SetRemoteHost(QStringLiteral("127.0.0.1"), sim.port());
        link->SetPingPeriod(600000);
        const uint64_t before = sim.server.acceptedConnections();
        link->Connect();
        link->Disconnect();
        link->Start();
        // Once the loop has taken both requests, a connection would be made.
        ASSERT_TRUE(WaitUntil([&] { return link->RequestsTaken(); }));
        EXPECT_FALSE(link->IsConnected());
        EXPECT_EQ(sim.server.acceptedConnections(), before);
        link->DisconnectAndWait();
    }
}

TEST(ClassicTcpLoop, TaskStatesAndTheBusySlot)
{
    Sim sim;
    // A task on a link that is not connected ends in state 2 and is not sent.
    auto down = RunningLink(sim.port(), false);
    packet_desc_t req, rep;
    req.Command = fakes::kCmdHello;
    ASSERT_EQ(down->StartTask(&req, &rep), 0);
    EXPECT_EQ(WaitTask(*down), TASK_SEND_FAILED);
    EXPECT_EQ(sim.server.requestLog().count(1), 0u);
    down.reset();

    devsim::Faults slow;
    slow.delayMs = 400;
    slow.faultCmd = fakes::kCmdHello;
    sim.server.setFaults(slow);
    auto link = RunningLink(sim.port());
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));

    // Accepted after state 2 (above, on another link), 0 and 3; refused while busy.
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    packet_desc_t req2, rep2;
    EXPECT_EQ(link->StartTask(&req2, &rep2), -1);
    EXPECT_EQ(link->GetLastError().toStdString(), "COMM01: Task still busy");
    EXPECT_EQ(WaitTask(*link), TASK_DONE);
    EXPECT_EQ(rep.Command, 0x8001u);

    link->SetRecvTimeout(10);   // 100 ms: the delayed reply is late
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(WaitTask(*link), TASK_RECV_FAILED);
    link->SetRecvTimeout(300);
    sim.server.setFaults({});
    // A failed task closes the socket; with ReconnectEnb the link comes back.
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(WaitTask(*link), TASK_DONE);
}

TEST(ClassicTcpLoop, AReplyWithoutTheReplyBitIsSkippedAndTheTaskTimesOut)
{
    Sim sim;
    auto link = RunningLink(sim.port(), true, 50);
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    devsim::Faults f;
    f.noReplyFlag = true;
    f.faultCmd = fakes::kCmdHello;
    sim.server.setFaults(f);
    packet_desc_t req, rep;
    req.Command = fakes::kCmdHello;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    bool sawMismatch = false;
    WaitUntil([&] {
        sawMismatch = sawMismatch || link->GetLastError() == QStringLiteral("COMM03: Mismatched packets received");
        return link->GetTaskState() != TASK_BUSY;
    });
    EXPECT_EQ(link->GetTaskState(), TASK_RECV_FAILED);
    EXPECT_TRUE(sawMismatch);
    EXPECT_EQ(rep.Command, 0x0001u);   // the skipped packet was written into the reply
}

TEST(ClassicTcpLoop, AWrongEndSyncBeforeTheReplyIsPassedOver)
{
    Sim sim;
    auto link = RunningLink(sim.port());
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    devsim::Faults f;
    f.badEndSync = true;
    sim.server.setFaults(f);
    packet_desc_t req, rep;
    req.Command = fakes::kCmdHello;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(WaitTask(*link), TASK_DONE) << link->GetLastError().toStdString();
    EXPECT_EQ(rep.Command, 0x8001u);
}

TEST(ClassicTcpLoop, ASilentPingDropsTheLinkWhichComesBackWithReconnect)
{
    Sim sim;
    auto link = std::make_unique<TCommLayerTCPIP>(true);
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), sim.port());
    link->SetRecvTimeout(20);
    link->Start();
    link->Connect();
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    devsim::Faults f;
    f.silentPing = true;
    f.faultTimes = 1;
    sim.server.setFaults(f);
    // The timer's ping (one second after construction) goes unanswered; the
    // link closes the socket and connects again.
    EXPECT_TRUE(WaitUntil([&] { return sim.server.acceptedConnections() >= 2 && link->IsConnected(); }, 60000));
    EXPECT_EQ(link->GetLastError().toStdString(), "COMM02: Ping error");
}

TEST(ClassicTcpLoop, DisconnectDuringALongReplyEndsItAndKeepsTheLinkDown)
{
    for (bool reconnect : {true, false}) {
        SCOPED_TRACE(reconnect ? "with reconnect" : "without reconnect");
        RawPeer peer;
        peer.SetAnswerer(PingsOnly());
        auto link = RunningLink(peer.PortText());
        link->SetReconnect(reconnect);
        ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
        const int acceptedBefore = peer.Accepted();

        constexpr uint32_t kSize = 5u * 1024 * 1024;
        std::vector<uint8_t> buffer(kSize);
        packet_desc_t req, rep;
        req.Command = fakes::kCmdHello;
        rep.Data = buffer.data();
        rep.Capacity = kSize;
        ASSERT_EQ(link->StartTask(&req, &rep), 0);
        ASSERT_TRUE(WaitUntil([&] { return peer.Requests().size() >= 2; }));
        // The first half of the reply trickles in; the rest follows only once
        // the owner has disconnected, so the reply is still incomplete however
        // slowly a crowded machine lets the link read.
        std::atomic<bool> sent{false};
        std::atomic<bool> disconnected{false};
        std::thread sender([&] {
            peer.Send(Cat({Header(0x8001, kSize), Bytes(kSize / 2, 0x77)}), 64 * 1024, 20);
            for (int i = 0; i < 6000 && !disconnected.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            peer.Send(Bytes(kSize - kSize / 2, 0x77), 64 * 1024);
            sent = true;
        });
        // On a failed assertion the peer's connection is closed, so that the
        // sender ends whatever the link did.
        struct Joiner {
            RawPeer& peer;
            std::thread& t;
            std::atomic<bool>& released;
            ~Joiner()
            {
                if (t.joinable()) {
                    released = true;
                    peer.CloseClient();
                    t.join();
                }
            }
        } joiner{peer, sender, disconnected};
        // (The request's send counts first: 14 bytes, 100%.)
        ASSERT_TRUE(WaitUntil([&] { return link->GetTransferredBytes() > 0 && link->GetProgress() < 100; }));
        EXPECT_GE(link->GetProgress(), 0);
        link->Disconnect();
        disconnected = true;
        EXPECT_EQ(WaitTask(*link), TASK_RECV_FAILED);
        EXPECT_LT(link->GetTransferredBytes(), int32_t(kSize));
        // The link has closed the connection: the peer's sending ends.
        EXPECT_TRUE(WaitUntil([&] { return sent.load(); })) << "the peer could still send after the disconnection";
        if (!sent.load())
            peer.CloseClient();
        sender.join();
        // The owner's disconnection wins over the link's own reconnection,
        // with reconnection on or off. A task handed over now finds the link
        // down: the loop would take a connect request before it, so state 2
        // shows that none was raised, and the peer was not dialled again.
        packet_desc_t again, againReply;
        again.Command = fakes::kCmdHello;
        ASSERT_EQ(link->StartTask(&again, &againReply), 0);
        EXPECT_EQ(WaitTask(*link), TASK_SEND_FAILED);
        EXPECT_FALSE(link->IsConnected());
        EXPECT_EQ(peer.Accepted(), acceptedBefore);
        // The owner's Connect brings it back.
        link->Connect();
        EXPECT_TRUE(WaitUntil([&] { return peer.Accepted() > acceptedBefore && link->IsConnected(); }));
    }
}

// A started link that can raise the owner's disconnection on its own
// thread at the moment a request's bytes are handed to the socket, the
// narrowest moment an owner on another thread can hit.
class DisconnectingTCPIP : public TCommLayerTCPIP {
public:
    using TCommLayerTCPIP::TCommLayerTCPIP;
    std::atomic<bool> disconnectAsTheHelloGoesOut{false};

protected:
    void PacketSent(const packet_desc_t& request) override
    {
        TCommLayerTCPIP::PacketSent(request);
        if (request.Command == fakes::kCmdHello && disconnectAsTheHelloGoesOut.exchange(false))
            Disconnect();
    }
};

// The owner gives a task up while the device has not begun its reply (a
// module start waits up to 100 s for it): the link lets go of the task at
// once, not when the device answers or when its receive time-out ends the
// wait, and stays down. Here the device never answers and the time-out is
// a minute; the bound is the time-out less a margin, never stretched. The
// request went out whole in both moments, so it is the receive that fails.
TEST(ClassicTcpLoop, DisconnectBeforeTheReplyBeginsEndsTheTaskAtOnce)
{
    enum class Moment { AfterTheDeviceHasTheRequest, AsItsLastByteGoesOut };
    for (const Moment moment : {Moment::AfterTheDeviceHasTheRequest, Moment::AsItsLastByteGoesOut}) {
        SCOPED_TRACE(moment == Moment::AsItsLastByteGoesOut ? "as the last byte goes out" : "after the device has it");
        constexpr int32_t kRecvTimeout10ms = 6000;
        RawPeer peer;
        peer.SetAnswerer(PingsOnly());
        auto link = RunningLink<DisconnectingTCPIP>(peer.PortText(), true, kRecvTimeout10ms);
        ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
        const int acceptedBefore = peer.Accepted();
        packet_desc_t req, rep;
        req.Command = fakes::kCmdHello;
        link->disconnectAsTheHelloGoesOut = moment == Moment::AsItsLastByteGoesOut;
        ASSERT_EQ(link->StartTask(&req, &rep), 0);
        if (moment == Moment::AfterTheDeviceHasTheRequest) {
            ASSERT_TRUE(WaitUntil([&] {
                const auto r = peer.Requests();
                return std::any_of(r.begin(), r.end(), [](const Packet& p) { return p.command == fakes::kCmdHello; });
            }));
            EXPECT_EQ(link->GetTaskState(), TASK_BUSY) << "the device has not answered";
            link->Disconnect();
        }
        // (WaitUntil's bound never stretches.)
        ASSERT_TRUE(WaitUntil([&] { return link->GetTaskState() != TASK_BUSY; }, kRecvTimeout10ms * 10 - 15000))
            << "the task waited for the device";
        EXPECT_EQ(link->GetTaskState(), TASK_RECV_FAILED);
        EXPECT_TRUE(WaitUntil([&] { return !link->IsConnected(); }));
        // A task given now ends only after the loop has taken whatever the
        // failed one left: a connection asked for meanwhile would come first,
        // and the task would go to the peer.
        packet_desc_t probe, probeReply;
        probe.Command = fakes::kCmdHello;
        ASSERT_EQ(link->StartTask(&probe, &probeReply), 0);
        EXPECT_EQ(WaitTask(*link), TASK_SEND_FAILED);
        EXPECT_FALSE(link->IsConnected());
        EXPECT_EQ(peer.Accepted(), acceptedBefore) << "the link stays down";
    }
}

TEST(ClassicTcpLoop, AChangedAddressIsTakenAtTheNextConnection)
{
    Sim first, second;
    auto link = std::make_unique<TCommLayerTCPIP>(true);
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), first.port());
    link->SetPingPeriod(100);
    link->Start();
    link->Connect();
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), second.port());
    // The socket closes; the next due ping fails and reconnects to the new address.
    EXPECT_TRUE(WaitUntil([&] { return second.server.acceptedConnections() >= 1 && link->IsConnected(); }, 20000));
}

TEST(ClassicTcpLoop, ALinkCreatedRunningNeedsNoStart)
{
    Sim sim;
    TCommLayerTCPIP link(false);
    link.SetRemoteHost(QStringLiteral("127.0.0.1"), sim.port());
    link.Connect();
    EXPECT_TRUE(WaitUntil([&] { return link.IsConnected(); }));
}

TEST(ClassicTcpLoop, DisconnectAndWaitReturnsOnceTheLinkIsDown)
{
    Sim sim;
    auto link = RunningLink(sim.port());
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    link->DisconnectAndWait();
    EXPECT_FALSE(link->IsConnected());
    EXPECT_TRUE(WaitUntil([&] { return sim.server.openConnections() == 0; }));
    // A link whose thread never ran has nothing to wait for.
    TCommLayerTCPIP idle(true);
    idle.DisconnectAndWait();
}

TEST(ClassicTcpLoop, FreeingAStoppedOrAConnectedLinkReturns)
{
    Sim sim;
    {
        TCommLayerTCPIP neverStarted(true);
    }
    {
        TCommLayerTCPIP running(false);
    }
    auto link = RunningLink(sim.port());
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    link.reset();
    EXPECT_TRUE(WaitUntil([&] { return sim.server.openConnections() == 0; }));
}
