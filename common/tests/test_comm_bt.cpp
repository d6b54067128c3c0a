// ctest-labels: tsan
#include "common/comm_layer_BT.h"
#include "common/tests/comm_fakes.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>

using namespace velstra;
using fakes::Bytes;
using fakes::FakeBtBackend;
using fakes::FakeBtRadio;

namespace {

// Lifts the protected connect, task, send and receive steps into public view, so a test can run
// one step at a time on its own thread without starting the link thread.
class TestBT : public TCommLayerBT {
public:
    using TCommLayerBT::TCommLayerBT;
    using TCommLayerBT::ConnectProc;
    using TCommLayerBT::ProcessTask;
    using TCommLayerBT::RecvPacket;
    using TCommLayerBT::SendPacket;
};

// The fake radio's default setup accepts this address with no arrangement, as the first BtConnect
// case shows; the cases that change the listed form test the link's case handling.
const char* const kAddress = "00:1a:7d:da:71:13";

// Keeps the fake radio and the link under test together; the radio is shared with the backend, so
// the test can arrange it before connecting and read its logs afterwards.
struct Rig {
    std::shared_ptr<FakeBtRadio> radio = std::make_shared<FakeBtRadio>();
    std::unique_ptr<TestBT> link;

    TestBT& Make(const char* host = kAddress)
    {
        // Each call builds a new link over a new backend on the same radio and drops any earlier
        // link; the port is left empty.
        link = std::make_unique<TestBT>(true, std::make_unique<FakeBtBackend>(radio));
        link->SetRemoteHost(host, "");
        return *link;
    }
    // Runs the connect step directly on the calling thread, since the link thread is never started
    // here.
    TestBT& Connected()
    {
        Make();
        EXPECT_EQ(link->ConnectProc(), 0) << link->LastError().toStdString();
        // The connect step sends a ping, so clearing the log here leaves Sends and Requests
        // holding only the traffic of the test itself.
        radio->ClearLog();
        return *link;
    }
};

// Builds the four bytes of request data for the fake's test-transfer command; BtRecv expects the
// reply to carry that many pattern bytes, cut to the reply's Capacity.
Bytes TestTransferAsking(uint32_t n)
{
    Bytes d(4);
    PutU32BE(d.data(), n);
    return d;
}

} // namespace

// Compares the text made from these sixteen bytes with the class's own service UUID constant, so
// the formatter and the constant are checked against each other.
TEST(BtUuid, TextFormIsUpperCaseInBraces)
{
    const uint8_t uuid[16] = {0xA0, 0x99, 0x62, 0x7E, 0x80, 0xB5, 0x4F, 0x71,
                              0xA9, 0x6C, 0xB5, 0x2E, 0x24, 0xAA, 0xF1, 0x03};
    EXPECT_EQ(BtUuidText(uuid), TCommLayerBT::kServiceUuid);
}

TEST(BtTakeBytes, MovesTheFrontAndKeepsTheRest)
{
    // have is the number of pending bytes, n the number asked for, taken the expected return and
    // left what stays pending.
    struct Case { size_t have; size_t n; size_t taken; size_t left; };
    // Asking for 5 of 3 bytes yields 3 and empties the buffer; 5 of 8 yields 5 and leaves 3;
    // asking for 0 moves nothing and keeps all 8.
    const Case cases[] = {{0, 5, 0, 0}, {5, 5, 5, 0}, {3, 5, 3, 0}, {8, 5, 5, 3}, {8, 0, 0, 8}};
    for (const auto& c : cases) {
        // Pending bytes are numbered from 1, so each byte's value shows where it came from.
        Bytes pending(c.have);
        for (size_t i = 0; i < c.have; ++i)
            pending[i] = uint8_t(i + 1);
        Bytes target(8, 0);
        EXPECT_EQ(TCommLayerBT::TakeBytes(pending, target.data(), c.n), c.taken);
        ASSERT_EQ(pending.size(), c.left);
        for (size_t i = 0; i < c.taken; ++i)
            EXPECT_EQ(target[i], uint8_t(i + 1));
        // When bytes are left, the first one must be taken+1: in the 8/5 case that is 6, which
        // proves the front was removed rather than the back.
        if (c.left) {
            EXPECT_EQ(pending[0], uint8_t(c.taken + 1));
        }
    }
}

TEST(BtConnect, FindsThePairedDeviceAndTheServiceOrSaysWhy)
{
    struct Case {
        const char* name;
        const char* host;
        std::function<void(FakeBtRadio&)> arrange;
        // Expected codes: -1 for the adapter being off or the device not being paired, -2 for a
        // socket that cannot be made, -3 for a missing service or a failed socket connect, and -4
        // for an unanswered first ping.
        int result;
        const char* error;   // nullptr: connected
    };
    const Case cases[] = {
        {"same address", kAddress, [](FakeBtRadio&) {}, 0, nullptr},
        {"host in upper case", "00:1A:7D:DA:71:13", [](FakeBtRadio&) {}, 0, nullptr},
        {"system lists upper case", kAddress, [](FakeBtRadio& r) { r.paired = {{"00:1A:7D:DA:71:13", true}}; }, 0,
         nullptr},
        {"second paired device", kAddress,
         [](FakeBtRadio& r) { r.paired = {{"11:22:33:44:55:66", true}, {"00:1A:7D:DA:71:13", true}}; }, 0, nullptr},
        {"Bluetooth off", kAddress, [](FakeBtRadio& r) { r.enabled = false; }, -1, "BT: Bluetooth not enabled"},
        {"not among the paired", "11:22:33:44:55:66", [](FakeBtRadio&) {}, -1, "BT: Device not paired"},
        {"listed but not paired", kAddress, [](FakeBtRadio& r) { r.paired = {{kAddress, false}}; }, -1,
         "BT: Device not paired"},
        {"no diagnostic service", kAddress, [](FakeBtRadio& r) { r.services.resize(1); }, -3,
         "BT: Invalid device - no Diagnostic Service"},
        {"no services at all", kAddress, [](FakeBtRadio& r) { r.services.clear(); }, -3,
         "BT: Invalid device - no Diagnostic Service"},
        {"socket cannot be made", kAddress, [](FakeBtRadio& r) { r.createError = "Address family not supported"; },
         -2, "BT: Unable to prepare socket: Address family not supported"},
        {"socket refused", kAddress, [](FakeBtRadio& r) { r.connectError = "Permission denied"; }, -3,
         "BT: Unable to open socket: Permission denied, try to un-pair"},
        {"connect failed otherwise", kAddress,
         [](FakeBtRadio& r) { r.connectError = "Connection timed out"; r.connectSocketError = false; }, -3,
         "BT: Unable to open socket: Connection timed out"},
        {"first ping unanswered", kAddress,
         [](FakeBtRadio& r) { r.answerer = [](const fakes::Packet&) { return std::vector<fakes::Packet>{}; }; }, -4,
         "COMM02: Ping error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        Rig rig;
        c.arrange(*rig.radio);
        TestBT& link = rig.Make(c.host);
        EXPECT_EQ(link.ConnectProc(), c.result);
        if (c.error) {
            EXPECT_EQ(link.LastError(), c.error);
            // The ping failure text comes from the base ping step, so it is not looked for in the
            // log under the BT prefix.
            if (c.result != -4) {
                EXPECT_TRUE(log.contains(QStringLiteral("ERROR: BT: ") + c.error));
            }
        } else {
            // The services were asked of the device the system lists, and it answered the ping.
            EXPECT_EQ(QString::fromStdString(rig.radio->LastServiceQuery()).toLower(), kAddress);
            // Only one request reaches the device during a successful connect: the ping, with
            // command 0.
            ASSERT_EQ(rig.radio->Requests().size(), 1u);
            EXPECT_EQ(rig.radio->Requests()[0].command, 0);
        }
        // A socket stays open only once the connect has got past opening it, which means on
        // success and on the ping failure; every earlier failure leaves none open.
        EXPECT_EQ(rig.radio->SocketsOpen(), c.result == 0 || c.result == -4 ? 1 : 0);
    }
}

TEST(BtSend, DataGoesOutInPiecesOf9600)
{
    // sends lists the size of each write: the 14-byte header alone, then the data in pieces of at
    // most 9600 bytes, so 20000 bytes go out as 9600, 9600 and 800.
    struct Case { uint32_t datalen; std::vector<size_t> sends; };
    const Case cases[] = {
        {0, {14}},
        {128, {14, 128}},
        {9600, {14, 9600}},
        {9601, {14, 9600, 1}},
        {20000, {14, 9600, 9600, 800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datalen);
        testsupport::LogCapture log;
        Rig rig;
        TestBT& link = rig.Connected();
        Bytes data(c.datalen);
        // The pattern i*3 wraps through uint8_t, so a misplaced or dropped piece changes the bytes
        // the device reassembles.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 3);
        packet_desc_t req;
        req.Command = 0x0777;
        req.Datalen = c.datalen;
        req.Data = data.data();
        ASSERT_EQ(link.SendPacket(&req), 0);
        std::vector<size_t> sizes;
        for (const auto& s : rig.radio->Sends())
            sizes.push_back(s.size());
        EXPECT_EQ(sizes, c.sends);
        // However many pieces went out, the fake reassembles them into exactly one request whose
        // data equals what was sent.
        ASSERT_EQ(rig.radio->Requests().size(), 1u);
        EXPECT_EQ(rig.radio->Requests()[0].data, data);
        EXPECT_TRUE(log.contains(QString::asprintf("DEBUG: BT: BT: TX cmd: CMD 0x0777, STAT 0x0 LEN %u", c.datalen)));
        // Each data piece logs one "TX data" line and the header logs none, so a zero-length
        // packet logs nothing there.
        EXPECT_EQ(log.count("BT: TX data "), int(c.sends.size()) - 1);
    }

    // The device closes the channel.
    Rig rig;
    TestBT& link = rig.Connected();
    packet_desc_t req;
    req.Datalen = 3;
    rig.radio->CloseChannel();
    // Once the device has closed the channel, the send step returns -4 and records the peer reset
    // in LastError.
    EXPECT_EQ(link.SendPacket(&req), -4);
    EXPECT_EQ(link.LastError(), "BT: SendPacket: Send error: Connection reset by peer");
}

TEST(BtRecv, AssemblesRepliesFromWhateverPiecesArrive)
{
    struct Case {
        const char* name;
        uint32_t asked;
        uint32_t capacity;
        std::function<std::vector<Bytes>(const Bytes&)> split;
        // This is the number of bytes still pending once the 14-byte header has been taken from
        // the pieces received so far.
        int pendingAfterHeader;   // -1: not checked
    };
    // Turns a list of absolute offsets into a splitter; cutting 114 bytes at {44} gives pieces of
    // 44 and 70, so 30 data bytes arrive with the header.
    auto cut = [](std::vector<size_t> at) {
        return [at](const Bytes& whole) {
            std::vector<Bytes> out;
            size_t from = 0;
            for (size_t to : at) {
                out.emplace_back(whole.begin() + from, whole.begin() + to);
                from = to;
            }
            out.emplace_back(whole.begin() + from, whole.end());
            return out;
        };
    };
    // Cutting at 3, 10 and 20 completes the header inside the third piece, which leaves 6 data
    // bytes pending. Cutting at 4110 gives 14 + 4096, so 4096 are pending. With no split
    // (nullptr), all 100 bytes are pending.
    const Case cases[] = {
        {"header and 30 data bytes together", 100, 1024, cut({44}), 30},
        {"header alone", 100, 1024, cut({14}), 0},
        {"header in three pieces", 100, 1024, cut({3, 10, 20}), 6},
        {"one piece", 100, 1024, nullptr, 100},
        {"byte by byte header", 40, 1024, cut({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 0},
        {"cut to capacity", 300, 100, cut({14, 200}), 0},
        {"no data", 0, 1024, nullptr, 0},
        {"large reply", 50000, 60000, cut({4110, 8206, 20000, 40000}), 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        Rig rig;
        TestBT& link = rig.Connected();
        rig.radio->split = c.split;
        Bytes reqData = TestTransferAsking(c.asked);
        // Eight spare bytes filled with 0xEE make any write past Capacity show up in the checks
        // below.
        Bytes buffer(c.capacity + 8, 0xEE);
        packet_desc_t req, rep;
        req.Command = fakes::kCmdTestTransfer;
        req.Datalen = 4;
        req.Data = reqData.data();
        rep.Data = buffer.data();
        rep.Capacity = c.capacity;
        ASSERT_EQ(link.StartTask(&req, &rep), 0);
        ASSERT_EQ(link.ProcessTask(), 0) << link.LastError().toStdString();
        // With 300 bytes asked for and a capacity of 100, the reply carries 100 bytes; the
        // remaining 200 are read and not stored.
        const uint32_t expect = std::min(c.asked, c.capacity);
        EXPECT_EQ(rep.Command, 0xFFF0u);
        EXPECT_EQ(rep.Datalen, expect);
        for (uint32_t i = 0; i < expect; ++i)
            ASSERT_EQ(buffer[i], uint8_t(i & 0xFF)) << i;
        for (size_t i = expect; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << i;
        // The transferred count covers every byte the reply announced, including those cut off by
        // capacity: 300 in that case.
        EXPECT_EQ(link.GetTransferredBytes(), c.asked);
        if (c.pendingAfterHeader >= 0) {
            EXPECT_TRUE(log.contains(QString::asprintf("BT: RX cmd 14, remaining: %d", c.pendingAfterHeader)));
        }
        EXPECT_TRUE(log.contains(QString::asprintf("BT: RX cmd: CMD 0xFFF0, STAT 0x0 LEN %u", c.asked)));
    }
}

TEST(BtRecv, BytesBeyondThePacketAreDropped)
{
    Rig rig;
    TestBT& link = rig.Connected();
    // Three extra bytes follow the first reply in the same piece, and the first two equal the
    // start sync. The second exchange must still decode as the reply 0x8001 to command 1, which
    // shows the extra bytes were not carried into the next read.
    rig.radio->split = [](const Bytes& whole) {
        Bytes more = whole;
        more.insert(more.end(), {0x10, 0x02, 0x99});
        return std::vector<Bytes>{more};
    };
    packet_desc_t req, rep;
    req.Command = 1;
    ASSERT_EQ(link.StartTask(&req, &rep), 0);
    ASSERT_EQ(link.ProcessTask(), 0);
    rig.radio->split = nullptr;
    ASSERT_EQ(link.StartTask(&req, &rep), 0);
    ASSERT_EQ(link.ProcessTask(), 0) << link.LastError().toStdString();
    EXPECT_EQ(rep.Command, 0x8001u);
}

TEST(BtRecv, ReceiveFailures)
{
    struct Case {
        const char* name;
        std::function<void(FakeBtRadio&)> arrange;
        // Task codes add 200 to a receive code (-2 timeout gives -202, -3 invalid header gives
        // -203, -5 too long gives -205) and 100 to a send code (-4 gives -104).
        int task;
        const char* error;
        bool logged;
    };
    auto pieces = [](std::vector<Bytes> p) {
        return [p](FakeBtRadio& r) {
            // Silencing the answerer means only the pushed bytes ever arrive.
            r.answerer = [](const fakes::Packet&) { return std::vector<fakes::Packet>{}; };
            for (const auto& b : p)
                r.PushArrival(b);
        };
    };
    // This header announces 100 data bytes; the "data stall" case delivers it and then only 30 of
    // those bytes.
    Bytes header = fakes::HeaderBytes({0xFFF0, 0, 0, {}, 100, {}});
    const Case cases[] = {
        {"nothing arrives", pieces({}), -202, "BT: RecvPacket: Timeout", true},
        {"header incomplete", pieces({Bytes(header.begin(), header.begin() + 9)}), -202, "BT: RecvPacket: Timeout",
         true},
        {"data stall", pieces({header, Bytes(30, 0)}), -202, "BT: RecvPacket: Timeout", true},
        {"channel closed", [](FakeBtRadio& r) { r.CloseChannel(); },
         -104, "BT: SendPacket: Send error: Connection reset by peer", true},
        {"wrong end sync", pieces({{0x10, 0x02, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x04}}), -203,
         "BT: RecvPacket: Invalid header", false},
        {"header announces more than a packet holds",
         [](FakeBtRadio& r) { r.answerer = fakes::HeaderOnly(0xA00001); }, -205, "BT: RecvPacket: Packet too long", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        Rig rig;
        TestBT& link = rig.Connected();
        // A short receive timeout keeps the three timeout cases quick.
        link.SetRecvTimeout(2);
        c.arrange(*rig.radio);
        Bytes buffer(256, 0xEE);
        Bytes reqData = TestTransferAsking(100);
        packet_desc_t req, rep;
        req.Command = fakes::kCmdTestTransfer;
        req.Datalen = 4;
        req.Data = reqData.data();
        rep.Data = buffer.data();
        rep.Capacity = uint32_t(buffer.size());
        ASSERT_EQ(link.StartTask(&req, &rep), 0);
        EXPECT_EQ(link.ProcessTask(), c.task);
        EXPECT_EQ(link.LastError(), c.error);
        // Every failure leaves Datalen at 0 and the buffer untouched.
        EXPECT_EQ(rep.Datalen, 0u);
        EXPECT_EQ(buffer, Bytes(256, 0xEE));
        if (c.logged) {
            EXPECT_TRUE(log.contains(QStringLiteral("ERROR: BT: ") + c.error));
        }
    }

    // The device closes the channel while the link waits for the reply.
    Rig rig;
    TestBT& link = rig.Connected();
    rig.radio->answerer = [&](const fakes::Packet&) { return std::vector<fakes::Packet>{}; };
    packet_desc_t req, rep;
    req.Command = 1;
    ASSERT_EQ(link.SendPacket(&req), 0);
    rig.radio->CloseChannel();
    // A channel closed while the reply is awaited gives -2 from the receive step, with the peer
    // reset recorded in LastError.
    EXPECT_EQ(link.RecvPacket(&rep), -2);
    EXPECT_EQ(link.LastError(), "BT: RecvPacket: Error while receiving: Connection reset by peer");
}

TEST(BtLink, WithoutBlueZTheConnectFailsCleanly)
{
#if defined(__SANITIZE_THREAD__)
    // The link's real backend is used here, not the fake.
    GTEST_SKIP() << "Qt's D-Bus thread is not instrumented for the thread sanitizer";
#endif
    // The real backend on a machine without a Bluetooth service (or without
    // this device paired) ends the connect with one of its own texts.
    TestBT link(true);
    link.SetRemoteHost("00:00:00:00:00:01", "");
    // The connect must fail at the first check, with -1 and one of the two texts below.
    EXPECT_EQ(link.ConnectProc(), -1);
    EXPECT_TRUE(link.LastError() == "BT: Bluetooth not enabled" || link.LastError() == "BT: Device not paired")
        << link.LastError().toStdString();
}

