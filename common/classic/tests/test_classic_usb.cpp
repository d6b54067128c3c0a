// ctest-labels: tsan
// The classic link thread over USB, against the fake USB library.
#include "common/classic/comm_layer_USB.h"
#include "common/tests/comm_fakes.h"
#include <gtest/gtest.h>

using namespace velstra::classic;
using fakes::Bytes;
using fakes::FakeUsbBackend;
using fakes::FakeUsbDevice;
using fakes::Packet;
using fakes::UsbEvent;
using fakes::UsbEnumeration;
using fakes::UsbListed;
using fakes::WaitUntil;

namespace {

// The link with its packet operations in reach: the direct tests drive them
// on the test's thread while the link thread has not been started.
class TestUSB : public TCommLayerUSB {
public:
    using TCommLayerUSB::TCommLayerUSB;
    using TCommLayerUSB::ConnectProc;
    using TCommLayerUSB::ProcessTask;
    using TCommLayerUSB::RecvPacket;
    using TCommLayerUSB::SendPacket;
};

// Per-case fixture holding the fake device, shared with the backend so the test can set it up and
// read its log, and the link under test. The link is built only on demand, so each case can
// configure the fake before construction. Resetting `link` destroys it, which the last test relies
// on.
struct Rig {
    std::shared_ptr<FakeUsbDevice> dev = std::make_shared<FakeUsbDevice>();
    std::unique_ptr<TestUSB> link;

    // Replaces any earlier link with a new one over a fresh backend that shares `dev`. `products`
    // narrows which product ids the connection search accepts.
    TestUSB& Make(UsbProducts products = UsbProducts::All)
    {
        link = std::make_unique<TestUSB>(true, products, std::make_unique<FakeUsbBackend>(dev));
        link->SetRecvTimeout(5);   // 50 ms
        return *link;
    }
    // Connected through ConnectProc on the test's thread, log cleared.
    TestUSB& Connected()
    {
        Make();
        EXPECT_EQ(link->ConnectProc(), 0) << link->GetLastError().toStdString();
        // The log is cleared after the connection, so later checks on Events and Requests see only
        // the transfers the test itself starts.
        dev->ClearLog();
        return *link;
    }
};

// Returns the lengths of the Write events in order, so one comparison checks both the number and
// the sizes of the chunks. For example, a 3-byte request gives {14, 3}.
std::vector<int> WriteLengths(const std::vector<UsbEvent>& events)
{
    std::vector<int> out;
    for (const auto& e : events)
        if (e.kind == UsbEvent::Write)
            out.push_back(e.length);
    return out;
}

// Counts the events of one kind; used for opens and closes.
int Count(const std::vector<UsbEvent>& events, UsbEvent::Kind kind)
{
    int n = 0;
    for (const auto& e : events)
        n += e.kind == kind ? 1 : 0;
    return n;
}

// Builds a reply header of c_zvpHEADER_SIZE bytes with the given command and data length, then
// overwrites byte 13 with `end2`. Only the "wrong end sync" case passes a value other than the
// default, to make the header invalid.
Bytes Header(uint16_t cmd, uint32_t datalen, uint8_t end2 = 0x03)
{
    Bytes h(velstra::c_zvpHEADER_SIZE);
    velstra::EncodePacketHeader(h.data(), cmd, 0, 0, datalen);
    h[13] = end2;
    return h;
}

// Answers every request with no packets at all, so any receive the link tries finds nothing and
// times out.
fakes::Answerer Silence()
{
    return [](const Packet&) { return std::vector<Packet>{}; };
}

} // namespace

// Each case sets the enumerated buses, whether the library is present, and the results of
// set-configuration and claim. It then checks ConnectProc's result, which product was opened, and
// the error text. The second case shows that bus order beats product preference.
TEST(ClassicUsbConnect, Cases)
{
    struct Case {
        const char* name;
        std::vector<std::vector<UsbListed>> buses;
        UsbProducts products;
        bool library;
        int configuration;
        int claim;
        int result;
        uint16_t opened;   // product opened (0: none)
        const char* error;
    };
    const Case cases[] = {
        {"one device", {{{0xA600, 0xE250, 2}}}, UsbProducts::All, true, 0, 0, 0, 0xE250, nullptr},
        {"the first bus wins over a preferred product on the second",
         {{{0xA600, 0xE254, 2}}, {{0xA600, 0xE250, 2}}}, UsbProducts::All, true, 0, 0, 0, 0xE254, nullptr},
        {"other vendor and unknown product passed over",
         {{{0x1234, 0xE250, 2}, {0xA600, 0xE251, 2}}, {{0xA600, 0xE253, 2}}}, UsbProducts::All, true, 0, 0, 0, 0xE253,
         nullptr},
        {"not in normal mode: not opened, no later device tried",
         {{{0xA600, 0xE250, 1}}, {{0xA600, 0xE253, 2}}}, UsbProducts::All, true, 0, 0, -1, 0,
         "USB: ERROR: Device not in normal mode"},
        {"scope choice passes over 0xE254", {{{0xA600, 0xE254, 2}}, {{0xA600, 0xE253, 2}}}, UsbProducts::Scope, true,
         0, 0, 0, 0xE253, nullptr},
        {"scope choice with 0xE254 only", {{{0xA600, 0xE254, 2}}}, UsbProducts::Scope, true, 0, 0, -1, 0,
         "USB: ERROR: Device not found"},
        {"no device", {}, UsbProducts::All, true, 0, 0, -1, 0, "USB: ERROR: Device not found"},
        {"no library", {{{0xA600, 0xE250, 2}}}, UsbProducts::All, false, 0, 0, -1, 0, "USB: ERROR: Device not found"},
        {"configuration refused", {{{0xA600, 0xE250, 2}}}, UsbProducts::All, true, -5, 0, -2, 0xE250,
         "USB: ERROR: Configuration set error -5"},
        {"interface refused", {{{0xA600, 0xE250, 2}}}, UsbProducts::All, true, 0, -16, -3, 0xE250,
         "USB: ERROR: Claim interface error"},
    };
    // A fresh Rig per case keeps one case's device state and log out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.dev->devices = UsbEnumeration(c.buses);
        rig.dev->libraryPresent = c.library;
        rig.dev->configurationResult = c.configuration;
        rig.dev->claimResult = c.claim;
        auto& link = rig.Make(c.products);
        EXPECT_EQ(link.ConnectProc(), c.result);
        EXPECT_EQ(link.IsConnected(), c.result == 0);
        EXPECT_EQ(rig.dev->OpenedProduct(), c.opened);
        // At most one open per case. In "not in normal mode" the first device ends the search, so
        // 0xE253 on the second bus is never opened.
        EXPECT_EQ(Count(rig.dev->Events(), UsbEvent::Open), c.opened ? 1 : 0);
        if (c.result == 0) {
            // On success the only request logged is command 0, the connection's ping.
            ASSERT_EQ(rig.dev->Requests().size(), 1u);   // the first ping
            EXPECT_EQ(rig.dev->Requests()[0].command, 0);
        } else {
            // Even when the device was opened before configuration or claim was refused, a failed
            // connection leaves no handle open.
            EXPECT_EQ(rig.dev->OpenHandles(), 0);
            EXPECT_EQ(link.GetLastError().toStdString(), c.error);
        }
    }
    // The static driver check is expected to report false for a library name that is not present.
    EXPECT_FALSE(TCommLayerUSB::IsUSBDriverPresent("libvelstra-no-such-library.so.0"));
}

// Each request starts with the 14-byte header write. Data then goes out in chunks of at most
// 0x4000, and a chunk whose length is a multiple of 64 is followed by a zero-length write. For
// 0x8040 that gives 14, 0x4000, 0, 0x4000, 0, 0x40, 0. For 0x4001 the final 1-byte chunk gets no
// zero-length write.
TEST(ClassicUsbWire, RequestsGoOutInChunksEndedByZeroLengthPackets)
{
    struct Case {
        uint32_t datalen;
        std::vector<int> writes;
    };
    const Case cases[] = {
        {0, {14}},
        {3, {14, 3}},
        {64, {14, 64, 0}},
        {0x4000, {14, 0x4000, 0}},
        {0x4001, {14, 0x4000, 0, 1}},
        {0x8040, {14, 0x4000, 0, 0x4000, 0, 0x40, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datalen);
        Rig rig;
        auto& link = rig.Connected();
        rig.dev->SetAnswerer(Silence());
        packet_desc_t req;
        req.Command = 0x30;
        req.Datalen = c.datalen;   // no data: 0xFF filler
        EXPECT_EQ(link.SendPacket(&req), 0) << link.GetLastError().toStdString();
        const auto events = rig.dev->Events();
        ASSERT_FALSE(events.empty());
        // The input is drained before the header goes out.
        EXPECT_EQ(events[0].kind, UsbEvent::Read);
        EXPECT_EQ(events[0].length, TCommLayerUSB::kDrainSize);
        EXPECT_EQ(WriteLengths(events), c.writes);
        // With no Data pointer, every data write must consist only of 0xFF bytes. Zero-length
        // writes pass trivially, with count 0 equal to length 0.
        for (const auto& e : events) {
            if (e.kind == UsbEvent::Write && e.length != 14) {
                EXPECT_EQ(std::count(e.data.begin(), e.data.end(), 0xFF), e.length);
            }
        }
    }
    // A request one byte over c_zvpMAX_DATA is rejected with -2 before anything is written.
    Rig rig;
    auto& link = rig.Connected();
    packet_desc_t req;
    req.Datalen = velstra::c_zvpMAX_DATA + 1;
    EXPECT_EQ(link.SendPacket(&req), -2);
    EXPECT_EQ(link.GetLastError().toStdString(), "USB: SendPacket: Packet too long");
    EXPECT_TRUE(WriteLengths(rig.dev->Events()).empty());
}

// Each case queues IN transfers and sets what a read of an empty queue returns. With "two empty
// header reads" that is 0, so both reads come back empty and the receive times out. In "data read
// fails" the queue is empty after the header, and the error text carries the read's result.
TEST(ClassicUsbWire, ReceiveCases)
{
    struct Case {
        const char* name;
        std::vector<Bytes> in;   // the IN transfers, in order
        int emptyRead;           // what a read returns when nothing is queued
        int result;
        uint32_t datalen;        // the reply's Datalen afterwards (on success)
        int copied;              // buffer bytes written (from the start)
        const char* error;
    };
    Bytes d100(100, 0x11), d40(40, 0x22);
    const Case cases[] = {
        {"header and data", {Header(0x8001, 100), d100}, fakes::kUsbTimeout, 0, 64, 64, nullptr},
        {"an empty header read is repeated once", {Bytes{}, Header(0x8001, 0)}, fakes::kUsbTimeout, 0, 0, 0, nullptr},
        {"two empty header reads", {}, 0, -2, 0, 0, "USB: RecvPacket: Timeout"},
        {"nothing comes", {}, fakes::kUsbTimeout, -2, 0, 0, "USB: RecvPacket: Timeout"},
        {"wrong end sync", {Header(0x8001, 0, 0x04)}, fakes::kUsbTimeout, -3, 0, 0, "USB: RecvPacket: Invalid header"},
        {"more than a packet holds", {Header(0x8001, velstra::c_zvpMAX_DATA + 1), d100}, fakes::kUsbTimeout, -6, 0, 0,
         "USB: RecvPacket: Packet too long"},
        {"reads of 40 bytes are data", {Header(0x8001, 80), d40, d40}, fakes::kUsbTimeout, 0, 64, 64, nullptr},
        {"five empty data reads are borne",
         {Header(0x8001, 40), Bytes{}, Bytes{}, Bytes{}, Bytes{}, Bytes{}, d40}, fakes::kUsbTimeout, 0, 40, 40, nullptr},
        {"the sixth fails", {Header(0x8001, 40), Bytes{}, Bytes{}, Bytes{}, Bytes{}, Bytes{}, Bytes{}, d40},
         fakes::kUsbTimeout, -4, 0, 0, "USB: RecvPacket: Too many I/O errors"},
        {"data read fails", {Header(0x8001, 40)}, fakes::kUsbTimeout, -4, 0, 0, "USB: RecvPacket: Receive error -110"},
    };
    // Each case uses a fresh, connected rig.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto& link = rig.Connected();
        for (const auto& t : c.in)
            rig.dev->PushIn(t);
        rig.dev->SetEmptyReadResult(c.emptyRead);
        // The buffer is 100 bytes of 0xEE, but Capacity is only 64, so any write past the capacity
        // shows. In "header and data" the header announces 100 bytes: Datalen becomes 64, bytes 0
        // to 63 change and bytes 64 to 99 keep 0xEE.
        std::vector<uint8_t> buffer(100, 0xEE);
        packet_desc_t rep;
        rep.Data = buffer.data();
        rep.Capacity = 64;
        EXPECT_EQ(link.RecvPacket(&rep), c.result);
        if (c.result == 0) {
            EXPECT_EQ(rep.Datalen, c.datalen);
        } else {
            EXPECT_EQ(link.GetLastError().toStdString(), c.error);
            // A failed receive leaves Datalen at 0, and its `copied` of 0 means the buffer is
            // untouched.
            EXPECT_EQ(rep.Datalen, 0u);
        }
        // The fill bytes 0x11 and 0x22 differ from 0xEE, so every copied byte shows as changed.
        for (int i = 0; i < 100; ++i) {
            if (i < c.copied) {
                EXPECT_NE(buffer[size_t(i)], 0xEE) << i;
            } else {
                EXPECT_EQ(buffer[size_t(i)], 0xEE) << i;
            }
        }
    }
}

TEST(ClassicUsbLoop, AFailedPingClosesTheDeviceAndTheLinkStaysDown)
{
    Rig rig;
    auto& link = rig.Make();
    // A short receive timeout and ping period keep the wait for the failing ping brief.
    link.SetRecvTimeout(10);
    link.SetPingPeriod(100);
    link.Start();
    link.Connect();
    ASSERT_TRUE(WaitUntil([&] { return link.IsConnected(); }));
    rig.dev->SetAnswerer(Silence());
    // The timer's ping (one second after construction) goes unanswered.
    // The link closes the device first and then clears its connected flag.
    ASSERT_TRUE(WaitUntil([&] { return rig.dev->OpenHandles() == 0 && !link.IsConnected(); }, 20000));
    // At least three requests: the connection's ping, the failed ping, and then the closing
    // request with command 1.
    const auto requests = rig.dev->Requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[requests.size() - 2].command, 0);   // the failed ping
    EXPECT_EQ(requests.back().command, 1);                 // the closing request
    // ReconnectEnb is set, but the USB link does not connect by itself: a
    // task given now ends only after the loop has taken whatever the failed
    // ping left, and a connection asked for meanwhile would come first.
    packet_desc_t probe, probeReply;
    probe.Command = fakes::kCmdHello;
    ASSERT_EQ(link.StartTask(&probe, &probeReply), 0);
    ASSERT_TRUE(WaitUntil([&] { return link.GetTaskState() != TASK_BUSY; }));
    EXPECT_EQ(link.GetTaskState(), TASK_SEND_FAILED);
    EXPECT_FALSE(link.IsConnected());
    // A single open in the log shows that no reconnection was tried after the failure.
    EXPECT_EQ(Count(rig.dev->Events(), UsbEvent::Open), 1);
    // The owner's Connect brings it back.
    rig.dev->SetAnswerer(fakes::MiniDevice());
    link.Connect();
    EXPECT_TRUE(WaitUntil([&] { return link.IsConnected(); }));
}

// Both requests are made while the thread has not yet run. The test expects the connection's ping,
// then the closing request and one close, with the link ending down.
TEST(ClassicUsbLoop, DisconnectThenConnectBeforeAPassConnectsThenDisconnects)
{
    Rig rig;
    auto& link = rig.Make();
    link.Disconnect();
    link.Connect();
    link.Start();
    ASSERT_TRUE(WaitUntil([&] { return Count(rig.dev->Events(), UsbEvent::Close) == 1; }));
    EXPECT_FALSE(link.IsConnected());
    const auto requests = rig.dev->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].command, 0);   // the connection's ping
    EXPECT_EQ(requests[1].command, 1);   // the closing request
}

TEST(ClassicUsbLoop, ADisconnectCutsATransferShortAsAFailure)
{
    // Runs once with the owner disconnecting while a request is being sent and once while a reply
    // is arriving.
    for (bool sending : {true, false}) {
        SCOPED_TRACE(sending ? "request" : "reply");
        Rig rig;
        rig.dev->inPieceSize = 1024;
        auto& link = rig.Make();
        link.SetRecvTimeout(100);
        std::atomic<bool> asked{false};
        // The owner disconnects once the data of the transfer are moving.
        rig.dev->hook = [&](const UsbEvent& e) {
            const bool data = sending ? (e.kind == UsbEvent::Write && e.length > 14)
                                      : (e.kind == UsbEvent::Read && e.length > 14 && e.length != 1024 && e.result > 0);
            if (data && !asked.exchange(true))
                link.Disconnect();
        };
        link.Start();
        link.Connect();
        ASSERT_TRUE(WaitUntil([&] { return link.IsConnected(); }));

        std::vector<uint8_t> out(64 * 1024, 0x33), in(64 * 1024);
        packet_desc_t req, rep;
        req.Command = fakes::kCmdTestTransfer;
        if (sending) {
            req.Data = out.data();
            req.Datalen = uint32_t(out.size());
        } else {
            req.Data = out.data();
            req.Datalen = 4;
            velstra::PutU32BE(out.data(), uint32_t(in.size()));
        }
        rep.Data = in.data();
        rep.Capacity = uint32_t(in.size());
        const char* text = sending ? "USB: SendPacket: Transfer interrupted" : "USB: RecvPacket: Transfer interrupted";
        ASSERT_EQ(link.StartTask(&req, &rep), 0);
        // The wait's result is not asserted; the next check reports a task still busy.
        WaitUntil([&] { return link.GetTaskState() != TASK_BUSY; }, 20000);
        EXPECT_EQ(link.GetTaskState(), sending ? TASK_SEND_FAILED : TASK_RECV_FAILED);
        EXPECT_TRUE(WaitUntil([&] { return !link.IsConnected() && rig.dev->OpenHandles() == 0; }));
        // The closing request that follows leaves the task's text in place.
        EXPECT_EQ(link.GetLastError().toStdString(), text);
    }
}

// Destroying a link that was never started must return. Destroying a running, connected link must
// leave no handle open.
TEST(ClassicUsbLoop, FreeingANeverStartedOrAConnectedLinkReturns)
{
    {
        Rig rig;
        rig.Make();
    }
    Rig rig;
    auto& link = rig.Make();
    link.Start();
    link.Connect();
    ASSERT_TRUE(WaitUntil([&] { return link.IsConnected(); }));
    rig.link.reset();
    EXPECT_EQ(rig.dev->OpenHandles(), 0);
}
