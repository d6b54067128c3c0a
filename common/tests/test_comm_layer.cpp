// ctest-labels: tsan
// The link thread base and the packet codec, over a scripted carrier.
#include "common/comm_layer.h"
#include "common/device_packet.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <thread>
#include <vector>

using namespace velstra;

namespace {

// One scripted receive: a result code and, for r >= 0, the packet received.
struct ScriptedRecv {
    // A negative result is returned as it stands; any other value plays the packet, and RecvPacket
    // then returns 1.
    int result;
    uint32_t command = 0;
    uint32_t status = 0;
    std::vector<uint8_t> data;
};

// A link whose carrier is a script: SendPacket records the request and
// returns the next scripted send result, RecvPacket plays the next scripted
// packet (cut to the reply's Capacity as every link does).
class FakeLink : public TCommLayer {
public:
    FakeLink() : TCommLayer(true) {}
    ~FakeLink() override
    {
        // Shutdown has to come first: it ends the loop in Execute, and only then can WaitFor
        // return.
        Shutdown();
        WaitFor();
    }
    void Shutdown() override
    {
        // A thread that reports Suspended is started, so it runs Execute, sees Terminated and
        // ends; without this, the destructor of a never-started link would wait forever.
        if (Suspended())
            Start();
        Terminate();
        // Wakes a LoopSleep that is in progress, so the loop notices the termination without
        // waiting out its pause.
        WakeLoop();
    }

    // Results are used front first; once they run out, every send returns 0.
    std::deque<int> sendResults;
    // When the script is empty, RecvPacket returns -2.
    std::deque<ScriptedRecv> recvScript;
    // Each entry copies the descriptor as it was passed in, so Data holds the caller's pointer and
    // not a copy of its bytes.
    std::vector<packet_desc_t> sent;

    using TCommLayer::TakeLinkRequest;
    using TCommLayer::LoopSleep;
    using TCommLayer::PingProc;
    using TCommLayer::ProcessTask;
    using TCommLayer::RequestReconnect;
    using TCommLayer::WakeLoop;
    using TCommLayer::LinkRequest;
    // Clears TaskPending after StartTask, so the test thread can run ProcessTask itself.
    void TakeTask() { TaskPending = false; }
    // Clearing m_connecting ends the connection attempt that the ATakenConnectionRequest test runs
    // in each round.
    void ConnectionCarriedOut() { m_connecting = false; }

protected:
    // The loop only sleeps until it is terminated and never handles link requests, so request
    // flags stay where the test leaves them.
    void Execute() override
    {
        while (!Terminated())
            LoopSleep(10);
        Connected = false;
    }
    int SendPacket(packet_desc_t* request) override
    {
        if (!request)
            return -1;
        sent.push_back(*request);
        if (sendResults.empty())
            return 0;
        const int r = sendResults.front();
        sendResults.pop_front();
        return r;
    }
    int RecvPacket(packet_desc_t* reply) override
    {
        if (!reply || recvScript.empty())
            return -2;
        ScriptedRecv s = recvScript.front();
        recvScript.pop_front();
        if (s.result < 0)
            return s.result;
        reply->Command = s.command;
        reply->Status = s.status;
        reply->Datalen = static_cast<uint32_t>(s.data.size());
        // Data is cut to Capacity only when there is a buffer; with a null Data, Datalen keeps the
        // full scripted size and nothing is copied.
        if (reply->Data) {
            if (reply->Capacity < reply->Datalen)
                reply->Datalen = reply->Capacity;
            std::copy_n(s.data.begin(), reply->Datalen, reply->Data);
        }
        return 1;
    }
};

// Takes int literals, so values such as 0x80 need no casts inside the byte lists.
std::vector<uint8_t> Bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> v;
    for (int b : list)
        v.push_back(static_cast<uint8_t>(b));
    return v;
}

} // namespace

TEST(DevicePacket, HeaderCodecUsesBigEndianAndLow16Bits)
{
    uint8_t h[c_zvpHEADER_SIZE];
    // The 14 bytes are the start sync 10 02, the command's low 16 bits (0x18041 gives 80 41), the
    // serial, the status, the four-byte length (00 A0 00 00) and the end sync 10 03.
    EncodePacketHeader(h, 0x18041, 0x1234, 0xABCD, 0x00A00000);
    EXPECT_EQ(std::vector<uint8_t>(h, h + 14),
              Bytes({0x10, 0x02, 0x80, 0x41, 0x12, 0x34, 0xAB, 0xCD, 0x00, 0xA0, 0x00, 0x00, 0x10, 0x03}));
    packet_desc_t d;
    // Decoding gives back 0x8041, because the high bits of the command never went into the header.
    ASSERT_TRUE(DecodePacketHeader(h, d));
    EXPECT_EQ(d.Command, 0x8041u);
    EXPECT_EQ(d.ModuleSerial, 0x1234u);
    EXPECT_EQ(d.Status, 0xABCDu);
    EXPECT_EQ(d.Datalen, 0xA00000u);

    uint8_t ping[c_zvpHEADER_SIZE];
    EncodePacketHeader(ping, c_zvpPING, 0, 0, 0);
    EXPECT_EQ(std::vector<uint8_t>(ping, ping + 14),
              Bytes({0x10, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x03}));
}

TEST(TCommLayerBase, GetPacketHeaderChecksBothSyncPairs)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    };
    // In the valid bytes, serial 00 07 gives 7, status 00 03 gives 3 and length 00 00 01 00 gives
    // 256; each invalid case changes one byte of a sync pair.
    const std::vector<Case> cases = {
        {"valid", Bytes({0x10, 0x02, 0x80, 0x01, 0, 7, 0, 3, 0, 0, 1, 0, 0x10, 0x03}), 0},
        {"end sync 10 04", Bytes({0x10, 0x02, 0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x04}), -2},
        {"start sync 11 02", Bytes({0x11, 0x02, 0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x03}), -2},
        {"start sync 10 03", Bytes({0x10, 0x03, 0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x03}), -2},
    };
    FakeLink link;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        packet_desc_t out;
        out.Command = 0xDEAD;
        EXPECT_EQ(link.GetPacketHeader(c.bytes.data(), &out), c.result);
        if (c.result == 0) {
            EXPECT_EQ(out.Command, 0x8001u);
            EXPECT_EQ(out.ModuleSerial, 7u);
            EXPECT_EQ(out.Status, 3u);
            EXPECT_EQ(out.Datalen, 256u);
            EXPECT_EQ(link.GetPacketHeader(c.bytes.data(), nullptr), 0);   // no descriptor: only the check
        } else {
            EXPECT_EQ(out.Command, 0xDEADu);   // left alone
            EXPECT_EQ(link.LastError(), QStringLiteral("GetPacketHeader: Invalid header"));
        }
    }
    // Null bytes are refused with -1 before any sync is checked.
    EXPECT_EQ(link.GetPacketHeader(nullptr, nullptr), -1);
    EXPECT_EQ(link.LastError(), QStringLiteral("GetPacketHeader: Sanity check failed"));
}

TEST(TCommLayerBase, IsReplyOfNeedsTheReplyFlagAndTheSameCommand)
{
    packet_desc_t req;
    // 65 is 0x41. Only 0x8041 carries the reply flag together with the same command; 0x8000 is the
    // reply to command 0.
    req.Command = 65;
    packet_desc_t rep;
    for (auto [command, match] : std::vector<std::pair<uint32_t, bool>>{
             {0x8041, true}, {0x0041, false}, {0x8040, false}, {0x8000, false}}) {
        rep.Command = command;
        EXPECT_EQ(TCommLayer::IsReplyOf(&req, &rep), match) << command;
    }
    EXPECT_FALSE(TCommLayer::IsReplyOf(nullptr, &rep));
    EXPECT_FALSE(TCommLayer::IsReplyOf(&req, nullptr));
}

TEST(TCommLayerBase, ProcessTaskSkipsMismatchedRepliesAndCutsToCapacity)
{
    testsupport::LogCapture log;
    FakeLink link;
    // The first two packets are skipped and each is logged as a mismatch; the third is the reply,
    // and its five bytes meet a capacity of 3.
    link.recvScript = {
        {1, 0x0041, 0, {1, 2}},           // no reply flag
        {1, 0x8042, 0, {3, 4}},           // another command's reply
        {1, 0x8041, 0, {9, 8, 7, 6, 5}},  // the reply, longer than the buffer
    };
    uint8_t buffer[4] = {0, 0, 0, 0};
    packet_desc_t req;
    req.Command = 65;
    packet_desc_t rep;
    rep.Data = buffer;
    rep.Capacity = 3;
    ASSERT_EQ(link.StartTask(&req, &rep), 0);
    link.TakeTask();
    EXPECT_EQ(link.ProcessTask(), 0);
    EXPECT_EQ(link.GetTaskState(), TASK_IDLE);
    EXPECT_EQ(rep.Command, 0x8041u);
    EXPECT_EQ(rep.Datalen, 3u);
    // Only 9, 8 and 7 are copied; the fourth byte of the buffer, outside Capacity, stays 0.
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), Bytes({9, 8, 7, 0}));
    EXPECT_EQ(log.count(QStringLiteral("Mismatched pair received!")), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: COMM: Mismatched pair received!")));
    // The task still ends with 0 and TASK_IDLE, yet the skipped packets leave this error text
    // behind.
    EXPECT_EQ(link.LastError(), QStringLiteral("COMM03: Mismatched packets received"));
}

TEST(TCommLayerBase, ProcessTaskTurnsCarrierCodesIntoTaskStates)
{
    struct Case {
        const char* name;
        int sendResult;
        int recvResult;
        int expected;
        uint32_t state;
    };
    // Send codes come back less 100 (-1 gives -101) and receive codes less 200 (-2 gives -202),
    // each with its own failed state; a send that fails never reaches the scripted receive.
    const std::vector<Case> cases = {
        {"send sanity", -1, 0, -101, TASK_SEND_FAILED},
        {"send too long", -2, 0, -102, TASK_SEND_FAILED},
        {"send write", -5, 0, -105, TASK_SEND_FAILED},
        {"recv no header", 0, -2, -202, TASK_RECV_FAILED},
        {"recv short", 0, -5, -205, TASK_RECV_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        link.sendResults = {c.sendResult};
        link.recvScript = {{c.recvResult, 0, 0, {}}};
        packet_desc_t req, rep;
        req.Command = 9;
        ASSERT_EQ(link.StartTask(&req, &rep), 0);
        link.TakeTask();
        EXPECT_EQ(link.ProcessTask(), c.expected);
        EXPECT_EQ(link.GetTaskState(), c.state);
    }
}

TEST(TCommLayerBase, StartTaskRefusesOnlyWhileBusy)
{
    FakeLink link;
    packet_desc_t req1, rep1, req2, rep2;
    req1.Command = 1;
    req2.Command = 2;
    ASSERT_EQ(link.StartTask(&req1, &rep1), 0);
    EXPECT_EQ(link.GetTaskState(), TASK_BUSY);
    // While the first task is TASK_BUSY, a second StartTask returns -1 and leaves the first
    // request in place.
    EXPECT_EQ(link.StartTask(&req2, &rep2), -1);
    EXPECT_EQ(link.LastError(), QStringLiteral("COMM01: Task still busy"));

    // The running task is untouched: it still sends request 1.
    link.recvScript = {{-2, 0, 0, {}}};
    link.TakeTask();
    // The scripted receive of -2 becomes -202 and a failed receive state.
    EXPECT_EQ(link.ProcessTask(), -202);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.sent[0].Command, 1u);

    // Failed states (2, 3) accept a new task.
    EXPECT_EQ(link.StartTask(&req2, &rep2), 0);
    // Accepting a new task resets the progress and the transferred-byte count to 0.
    EXPECT_EQ(link.GetProgress(), 0u);
    EXPECT_EQ(link.GetTransferredBytes(), 0u);
}

TEST(TCommLayerBase, PingSendsAnEmptyPacketAndSkipsMismatches)
{
    testsupport::LogCapture log;
    {
        FakeLink link;
        // The reply 0x8001 is not the ping's and is skipped without a mismatch log; 0x8000 is
        // taken even with status 5, since only the command is matched.
        link.recvScript = {{1, 0x8001, 0, {1}}, {1, 0x8000, 5, {1, 2, 3}}};
        EXPECT_EQ(link.PingProc(), 0);
        ASSERT_EQ(link.sent.size(), 1u);
        const packet_desc_t& p = link.sent[0];
        EXPECT_EQ(p.Command, 0u);
        EXPECT_EQ(p.ModuleSerial, 0u);
        EXPECT_EQ(p.Status, 0u);
        EXPECT_EQ(p.Datalen, 0u);
        EXPECT_EQ(p.Data, nullptr);
        EXPECT_FALSE(log.contains(QStringLiteral("Mismatched")));
    }
    {
        FakeLink link;
        link.sendResults = {-1};
        // A failed send makes PingProc return -2, whatever the send code was.
        EXPECT_EQ(link.PingProc(), -2);
    }
    {
        FakeLink link;
        link.recvScript = {{-4, 0, 0, {}}};
        // A failed receive makes PingProc return -3, and the receive code (-4 here) appears in the
        // log.
        EXPECT_EQ(link.PingProc(), -3);
        EXPECT_EQ(link.LastError(), QStringLiteral("COMM02: Ping error"));
        EXPECT_TRUE(log.contains(QStringLiteral("ERROR: COMM: Ping ERROR (-4)")));
    }
}

TEST(TCommLayerBase, SettersStoreAndLog)
{
    testsupport::LogCapture log;
    FakeLink link;
    // A new link starts with these host and port values before any setter is called.
    EXPECT_EQ(link.GetHost(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(link.GetPort(), QStringLiteral("10000"));
    link.SetRemoteHost(QStringLiteral("10.0.0.5"), QStringLiteral("10001"));
    link.SetReconnect(false);
    link.SetPing(true);
    link.SetPingPeriod(250);
    link.SetRecvTimeout(400);
    link.SetSendTimeout(200);
    EXPECT_EQ(link.GetHost(), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(link.GetPort(), QStringLiteral("10001"));
    EXPECT_EQ(link.GetRecvTimeout(), 400u);
    EXPECT_EQ(link.GetSendTimeout(), 200u);
    // Each setter logs its own line; the first text ends where the log line goes on past what this
    // check compares.
    for (const char* text : {"INFO: COMM: Set: Host=10.0.0.5  Port=10001   (in ", "Set: ReconnectEnb=0",
                             "Set: PingEnb=1", "Set: PingPeriod=250", "Set: RecvTimeout=400",
                             "Set: SendTimeout=200", "TCommLayer::SetPingPeriod"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(text))) << text;
}

TEST(TCommLayerBase, LinkStateFollowsTheRequestFlags)
{
    FakeLink link;
    EXPECT_EQ(link.GetLinkState(), 0);
    // Once Connect is called the state reads 1, because the pending request alone is enough.
    link.Connect();   // the thread has not run: the request alone makes it 1
    EXPECT_EQ(link.GetLinkState(), 1);
}

TEST(TCommLayerBase, LaterRequestWinsAndAutomaticReconnectionIsOldest)
{
    struct Case {
        const char* name;
        // The later of the owner's Connect and Disconnect wins, and an automatic reconnection
        // counts as older than either, so any owner Disconnect beats it whatever the order.
        std::vector<char> steps;   // C: owner Connect, D: owner Disconnect, A: automatic reconnection
        bool disconnectWins;
    };
    const std::vector<Case> cases = {
        {"connect only", {'C'}, false},
        {"disconnect then connect", {'D', 'C'}, false},
        {"connect then disconnect", {'C', 'D'}, true},
        {"automatic only", {'A'}, false},
        {"automatic then disconnect", {'A', 'D'}, true},
        {"disconnect then automatic", {'D', 'A'}, true},
        {"disconnect, automatic, connect", {'D', 'A', 'C'}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLink link;
        for (char s : c.steps) {
            if (s == 'C')
                link.Connect();
            else if (s == 'D')
                link.Disconnect();
            else
                link.RequestReconnect(true);
        }
        // A single take consumes every flag that is set, so the next take finds None.
        EXPECT_EQ(link.TakeLinkRequest(),
                  c.disconnectWins ? FakeLink::LinkRequest::Disconnect : FakeLink::LinkRequest::Connect);
        // Both were consumed.
        EXPECT_EQ(link.TakeLinkRequest(), FakeLink::LinkRequest::None);
    }
    // A request made after the step took one stays for the next pass.
    FakeLink link;
    link.Connect();
    EXPECT_EQ(link.TakeLinkRequest(), FakeLink::LinkRequest::Connect);
    // A request made after the previous take stays for the next take; Disconnect followed by
    // Connect then yields Connect.
    link.Disconnect();
    EXPECT_EQ(link.TakeLinkRequest(), FakeLink::LinkRequest::Disconnect);
    link.Disconnect();
    link.Connect();
    EXPECT_EQ(link.TakeLinkRequest(), FakeLink::LinkRequest::Connect);
    EXPECT_EQ(link.TakeLinkRequest(), FakeLink::LinkRequest::None);
}

TEST(TCommLayerBase, ATakenConnectionRequestNeverShowsAsNone)
{
    // The owner polls the state while the loop takes its connection request:
    // from Connect until the attempt has been carried out the state is 1 at
    // every moment, also while the request changes hands (a 0 there makes
    // the owner give up a connection that is just starting).
    FakeLink link;
    // Connect makes the phase odd, and it turns even once the request has been taken.
    std::atomic<uint64_t> phase{0};   // odd: from Connect to the end of the attempt
    std::atomic<bool> stop{false};
    std::atomic<int> seenNone{0};
    std::thread owner([&] {
        while (!stop.load()) {
            const uint64_t before = phase.load();
            const int state = link.GetLinkState();
            // Phase is read before and after the state, so a 0 counts only when the whole read
            // fell inside one odd phase.
            if (before % 2 == 1 && phase.load() == before && state == 0)
                ++seenNone;
        }
    });
    bool taken = true;
    // The loop stops early if a take ever fails to return Connect, which the check after the loop
    // then reports.
    for (int round = 0; round < 200000 && taken; ++round) {
        link.Connect();
        phase.fetch_add(1);
        taken = link.TakeLinkRequest() == FakeLink::LinkRequest::Connect;
        phase.fetch_add(1);
        link.ConnectionCarriedOut();
    }
    stop = true;
    owner.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(seenNone.load(), 0);
}

TEST(TCommLayerBase, WakeUpCutsTheLoopPauseAndIsNeverLost)
{
    FakeLink link;
    // A wake-up before the pause ends the pause at once.
    link.WakeLoop();
    // The wake-up made before this pause must end it well before the 20-second wait runs out, so
    // it cannot be lost by arriving first.
    auto early = std::async(std::launch::async, [&] { link.LoopSleep(60000); });
    EXPECT_EQ(early.wait_for(std::chrono::seconds(20)), std::future_status::ready);

    // A task handed over ends the pause, whether it comes before or during it.
    auto paused = std::async(std::launch::async, [&] { link.LoopSleep(60000); });
    packet_desc_t req, rep;
    // Handing over a task wakes the loop, so the second pause ends as well.
    ASSERT_EQ(link.StartTask(&req, &rep), 0);
    EXPECT_EQ(paused.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// The test passes by returning at all: neither destructor may hang, whether the link was never
// started or was started, connected and then disconnected.
TEST(TCommLayerBase, DestroyingRunningAndNeverStartedLinksReturns)
{
    {
        FakeLink link;   // never started
    }
    {
        FakeLink link;
        link.Start();
        link.Connect();
        link.DisconnectAndWait();
    }
    SUCCEED();
}

namespace {

// A link running the shared loop over a carrier that always answers.
class LoopLink : public TCommLayer {
public:
    // The loop here is the shared RunLinkLoop; connecting always succeeds and each receive returns
    // the ping reply.
    LoopLink() : TCommLayer(true) {}
    ~LoopLink() override
    {
        Shutdown();
        WaitFor();
    }
    void Shutdown() override
    {
        // Unlike FakeLink, Start is called without checking Suspended first.
        Start();
        Terminate();
        WakeLoop();
    }

protected:
    void Execute() override { RunLinkLoop(); }
    int LinkConnect() override
    {
        Connected = true;
        return 0;
    }
    int SendPacket(packet_desc_t*) override { return 0; }
    int RecvPacket(packet_desc_t* reply) override
    {
        // The command is the ping with the reply flag, so it matches any ping the loop sends.
        reply->Command = c_zvpPING | c_zvpREPLY;
        reply->Datalen = 0;
        return 1;
    }
};

} // namespace

TEST(TCommLayerBase, AnOwnersLastRequestAlwaysWins)
{
    // Connect and Disconnect in quick succession, against the running loop:
    // a Disconnect that lands while the loop takes the connection request is
    // never lost, so the link always ends disconnected.
    LoopLink link;
    // A long ping period keeps pings from running between Connect and Disconnect.
    link.SetPingPeriod(60000);
    link.Start();
    for (int round = 0; round < 300; ++round) {
        link.Connect();
        // Yielding in every third round changes where the Disconnect lands relative to the loop's
        // take of the request.
        if (round % 3 == 0)
            std::this_thread::yield();
        link.Disconnect();
        // Each round allows 10 seconds for the state to fall back to 0, checking every 200
        // microseconds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (link.GetLinkState() != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(link.GetLinkState(), 0) << "round " << round;
    }
}
