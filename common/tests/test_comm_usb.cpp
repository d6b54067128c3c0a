// ctest-labels: tsan
#include "common/comm_layer_USB.h"
#include "common/tests/comm_fakes.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <future>

using namespace velstra;
using fakes::Bytes;
using fakes::FakeUsbBackend;
using fakes::FakeUsbDevice;
using fakes::UsbEvent;

namespace {

// The link with its packet operations in reach: the direct tests drive them
// on the test's thread while the link thread is not running.
class TestUSB : public TCommLayerUSB {
public:
    using TCommLayerUSB::TCommLayerUSB;
    using TCommLayerUSB::ConnectProc;
    using TCommLayerUSB::DisconnectProc;
    using TCommLayerUSB::ProcessTask;
    using TCommLayerUSB::RecvPacket;
    using TCommLayerUSB::SendPacket;
};

// Shares one FakeUsbDevice between the test and the backend, so a case can arrange answers before
// the link acts and read the event and request logs afterwards.
struct Rig {
    std::shared_ptr<FakeUsbDevice> dev = std::make_shared<FakeUsbDevice>();
    std::unique_ptr<TestUSB> link;

    TestUSB& Make()
    {
        // Replaces any earlier link and builds it with true, so the link thread is not running and
        // the test's thread can drive the packet operations directly.
        link = std::make_unique<TestUSB>(true, std::make_unique<FakeUsbBackend>(dev));
        return *link;
    }
    // Connected through ConnectProc on the test's thread, log cleared.
    TestUSB& Connected()
    {
        Make();
        EXPECT_EQ(link->ConnectProc(), 0) << link->LastError().toStdString();
        // Clearing the log here means later Events() and Requests() show only what the test itself
        // caused, not the connect's setup and first ping.
        dev->ClearLog();
        return *link;
    }
};

// Keeps the Write events' lengths in order and drops everything else. For example, a 0x4001-byte
// send gives {14, 0x4000, 0, 1}.
std::vector<int> WriteLengths(const std::vector<UsbEvent>& events)
{
    std::vector<int> out;
    for (const auto& e : events)
        if (e.kind == UsbEvent::Write)
            out.push_back(e.length);
    return out;
}

// Builds the request data for fakes::kCmdTestTransfer: the asked byte count as four big-endian
// bytes. For example, 300 becomes 00 00 01 2C.
Bytes TestTransferAsking(uint32_t n)
{
    Bytes d(4);
    PutU32BE(d.data(), n);
    return d;
}

} // namespace

TEST(UsbConnect, OpensTheFirstAcceptedDeviceInBusOrder)
{
    using E = UsbDeviceEntry;
    struct Case {
        const char* name;
        std::vector<E> devices;
        uint16_t opened;   // 0: none is opened
    };
    // Each case lists the bus in enumeration order. The expectation is the product of the first
    // entry with vendor 0xA600 and a product the link accepts; other vendors and 0xE251 are
    // skipped.
    const Case cases[] = {
        {"only 0xE250", {{0xA600, 0xE250, 0, "001", "002", nullptr}}, 0xE250},
        {"0xE251 is passed over", {{0xA600, 0xE251, 0, "001", "002", nullptr}}, 0},
        {"0xE251 then 0xE253",
         {{0xA600, 0xE251, 0, "001", "002", nullptr}, {0xA600, 0xE253, 0, "001", "003", nullptr}}, 0xE253},
        {"other vendor first",
         {{0x1234, 0xE250, 0, "001", "002", nullptr}, {0xA600, 0xE254, 0, "002", "002", nullptr},
          {0xA600, 0xE250, 0, "002", "003", nullptr}},
         0xE254},
        {"empty bus", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log capture and rig for each case, so a handle or log line left by one case
        // cannot satisfy the next.
        testsupport::LogCapture log;
        Rig rig;
        rig.dev->devices = c.devices;
        TestUSB& link = rig.Make();
        const int r = link.ConnectProc();
        if (c.opened) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(rig.dev->OpenedProduct(), c.opened);
            EXPECT_EQ(rig.dev->OpenHandles(), 1);
            // Configuration 1, interface 0, then the first ping.
            const auto ev = rig.dev->Events();
            // Keeps only the configuration and claim events as (kind, endpoint) pairs. For these
            // events the endpoint field carries the configuration or interface number.
            std::vector<std::pair<int, int>> setup;
            for (const auto& e : ev)
                if (e.kind == UsbEvent::SetConfiguration || e.kind == UsbEvent::Claim)
                    setup.push_back({e.kind, e.endpoint});
            EXPECT_EQ(setup, (std::vector<std::pair<int, int>>{{UsbEvent::SetConfiguration, 1}, {UsbEvent::Claim, 0}}));
            // The connect sends exactly one request, and its command is 0.
            ASSERT_EQ(rig.dev->Requests().size(), 1u);
            EXPECT_EQ(rig.dev->Requests()[0].command, 0);
        } else {
            // Every not-found case, the empty bus included, returns -1 and leaves no handle open.
            EXPECT_EQ(r, -1);
            EXPECT_EQ(link.LastError(), "USB: ERROR: Device not found");
            EXPECT_TRUE(log.contains("ERROR: USB: USB: ERROR: Device not found"));
            EXPECT_EQ(rig.dev->OpenHandles(), 0);
        }
    }
}

TEST(UsbConnect, ReportsEachSetupFailureAndLeavesNoDeviceOpen)
{
    struct Case {
        const char* name;
        std::function<void(FakeUsbDevice&)> arrange;
        int result;
        const char* error;
        int openAfter;
    };
    // Each setup step has its own return code: -2 configuration, -3 claim, -4 ping, -5 open. Only
    // a failed ping leaves the handle open.
    const Case cases[] = {
        {"configuration refused", [](FakeUsbDevice& d) { d.configurationResult = -16; }, -2,
         "USB: ERROR: Configuration set error -16", 0},
        {"interface refused", [](FakeUsbDevice& d) { d.claimResult = -16; }, -3, "USB: ERROR: Claim interface error",
         0},
        {"open fails", [](FakeUsbDevice& d) { d.openFails = true; }, -5, "USB: ERROR: Unable to open device: fake error",
         0},
        // The device stays open after a failed first ping until the next connect or disconnect.
        {"first ping unanswered", [](FakeUsbDevice& d) { d.answerer = [](const fakes::Packet&) {
             return std::vector<fakes::Packet>{}; }; },
         -4, "COMM02: Ping error", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        Rig rig;
        c.arrange(*rig.dev);
        TestUSB& link = rig.Make();
        EXPECT_EQ(link.ConnectProc(), c.result);
        EXPECT_EQ(link.LastError(), c.error);
        EXPECT_EQ(rig.dev->OpenHandles(), c.openAfter);
        // The ping failure is left out of the log check; only the USB setup errors are checked
        // under the "ERROR: USB: " prefix.
        if (c.result != -4) {
            EXPECT_TRUE(log.contains(QStringLiteral("ERROR: USB: ") + c.error));
        }
    }
}

TEST(UsbConnect, MissingLibraryIsReportedAsNoDevice)
{
    // Loading a library name that does not exist reports false. The default name must load, since
    // the build depends on it.
    EXPECT_FALSE(TCommLayerUSB::IsUSBDriverPresent("libusb-absent-for-test.so.9"));
    EXPECT_TRUE(TCommLayerUSB::IsUSBDriverPresent()) << "libusb-0.1 (Debian libusb-dev) is a build dependency";

    // A backend whose library cannot load looks like an empty bus to ConnectProc: -1 and "Device
    // not found".
    TestUSB link(true, CreateLibUsbBackend("libusb-absent-for-test.so.9"));
    EXPECT_EQ(link.ConnectProc(), -1);
    EXPECT_EQ(link.LastError(), "USB: ERROR: Device not found");

    // Through the link loop: the connect ends with the link down.
    TCommLayerUSB looped(true, CreateLibUsbBackend("libusb-absent-for-test.so.9"));
    looped.Start();
    looped.Connect();
    // The link is down before the attempt too: wait for the attempt's error.
    ASSERT_TRUE(fakes::WaitUntil([&] { return !looped.LastError().isEmpty() && looped.GetLinkState() != 1; }));
    EXPECT_EQ(looped.GetLinkState(), 0);
    EXPECT_EQ(looped.LastError(), "USB: ERROR: Device not found");
}

TEST(UsbSend, HeaderInItsOwnTransferThenDataInPiecesWithZeroLengthPackets)
{
    struct Case {
        uint32_t datalen;
        std::vector<int> writes;   // header, data pieces, 0 for a zero-length packet
    };
    // The header always goes as its own 14-byte write. Data goes in pieces of at most 0x4000
    // bytes, and a zero-length write follows each piece that is a multiple of 64. For example,
    // 0x8040 gives 0x4000, 0, 0x4000, 0, then 0x40 and a 0; 65 and 63 get no zero-length write.
    const Case cases[] = {
        {0, {14}},
        {5, {14, 5}},
        {63, {14, 63}},
        {64, {14, 64, 0}},
        {65, {14, 65}},
        {128, {14, 128, 0}},
        {0x4000, {14, 0x4000, 0}},
        {0x4001, {14, 0x4000, 0, 1}},
        {0x8040, {14, 0x4000, 0, 0x4000, 0, 0x40, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.datalen);
        Rig rig;
        TestUSB& link = rig.Connected();
        Bytes data(c.datalen);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + 1);
        packet_desc_t req;
        req.Command = 0x1234;
        req.Status = 0x0102;
        req.ModuleSerial = 0x0304;
        req.Datalen = c.datalen;
        req.Data = data.data();
        ASSERT_EQ(link.SendPacket(&req), 0) << link.LastError().toStdString();
        const auto ev = rig.dev->Events();
        EXPECT_EQ(WriteLengths(ev), c.writes);
        // Every write, the header included, goes to endpoint 0x01.
        for (const auto& e : ev)
            if (e.kind == UsbEvent::Write) {
                EXPECT_EQ(e.endpoint, 0x01);
            }
        ASSERT_EQ(rig.dev->Requests().size(), 1u);
        const fakes::Packet got = rig.dev->Requests()[0];
        EXPECT_EQ(got.command, 0x1234);
        EXPECT_EQ(got.status, 0x0102);
        EXPECT_EQ(got.moduleSerial, 0x0304);
        EXPECT_EQ(got.data, data);
        // Sending leaves the transferred count at 0 but sets progress to 100 whenever there was
        // data to send.
        EXPECT_EQ(link.GetTransferredBytes(), 0u);   // sending never counts there
        if (c.datalen > 0) {
            EXPECT_EQ(link.GetProgress(), 100u);
        }
    }
}

TEST(UsbSend, DrainRunsBeforeEverySendAndDropsStaleInput)
{
    Rig rig;
    TestUSB& link = rig.Connected();
    // Two stale chunks wait in the input before the first send. The drain reads them one per read:
    // 3 bytes, then 300.
    rig.dev->PushIn({0x10, 0x02, 0x80});          // the tail of some old exchange
    rig.dev->PushIn(Bytes(300, 0x55));
    packet_desc_t req, rep;
    req.Command = 1;
    // After round one the reply has been consumed by RecvPacket. The second drain therefore ends
    // on its first, empty read, and the second header follows it at once.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(link.SendPacket(&req), 0);
        ASSERT_EQ(link.RecvPacket(&rep), 0);
        EXPECT_EQ(rep.Command, 0x8001u);
    }
    // Before each header write: drain reads of 1024 bytes / 100 ms on 0x81
    // until one brings nothing.
    const auto ev = rig.dev->Events();
    int headers = 0;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].kind != UsbEvent::Write || ev[i].length != 14)
            continue;
        ++headers;
        ASSERT_GE(i, 1u);
        const UsbEvent& before = ev[i - 1];
        EXPECT_EQ(before.kind, UsbEvent::Read);
        EXPECT_EQ(before.endpoint, 0x81);
        EXPECT_EQ(before.length, 1024);
        EXPECT_EQ(before.timeoutMs, 100);
        EXPECT_LE(before.result, 0);
    }
    EXPECT_EQ(headers, 2);
    // The first two events are the drain reads that pick up the stale chunks, with results 3 and
    // 300.
    EXPECT_EQ(ev[0].kind, UsbEvent::Read);
    EXPECT_EQ(ev[0].result, 3);
    EXPECT_EQ(ev[1].result, 300);
}

TEST(UsbSend, WithoutAnOpenDeviceNeitherSideMovesAnything)
{
    Rig rig;
    packet_desc_t req;
    req.Command = 0x7FF0;
    req.Datalen = 0xA00001;
    // A link that never ran ConnectProc has no open device. Both operations then fail their sanity
    // check, even with a Datalen as large as the one in the too-long receive case.
    TestUSB unopened(true, std::make_unique<FakeUsbBackend>(rig.dev));
    EXPECT_EQ(unopened.SendPacket(&req), -1);
    EXPECT_EQ(unopened.LastError(), "USB: SendPacket: Sanity check failed");
    packet_desc_t rep;
    EXPECT_EQ(unopened.RecvPacket(&rep), -1);
    EXPECT_EQ(unopened.LastError(), "USB: RecvPacket: Sanity check failed");
}

TEST(UsbRecv, RepliesAndReceiveFailures)
{
    struct Case {
        const char* name;
        std::function<void(FakeUsbDevice&)> arrange;
        uint32_t asked;        // test-transfer bytes asked for
        uint32_t capacity;
        int task;              // ProcessTask result
        uint32_t state;
        const char* error;     // nullptr: not checked
        uint32_t datalen;      // reply Datalen after the task
    };
    // Returns an arrange step that sets the fake's answerer to fakes::HeaderOnly with the given
    // announced length. The failing data-read cases build on it.
    auto silentData = [](uint32_t announced) {
        return [announced](FakeUsbDevice& d) { d.answerer = fakes::HeaderOnly(announced); };
    };
    // Return codes by failure: -202 timeout, -203 invalid header (start sync 0x11 here), -204
    // receive error, -206 packet too long. One empty header read is retried; a second gives a
    // timeout.
    const Case cases[] = {
        {"whole reply", [](FakeUsbDevice&) {}, 300, 1024, 0, TASK_IDLE, nullptr, 300},
        {"reply in pieces", [](FakeUsbDevice& d) { d.inPieceSize = 64; }, 1000, 1024, 0, TASK_IDLE, nullptr, 1000},
        {"cut to capacity", [](FakeUsbDevice&) {}, 300, 100, 0, TASK_IDLE, nullptr, 100},
        {"no reply data", [](FakeUsbDevice&) {}, 0, 1024, 0, TASK_IDLE, nullptr, 0},
        {"empty header read retried once", [](FakeUsbDevice& d) { d.zeroReadsBeforeReply = 1; }, 20, 1024, 0,
         TASK_IDLE, nullptr, 20},
        {"two empty header reads", [](FakeUsbDevice& d) { d.zeroReadsBeforeReply = 2; }, 20, 1024, -202,
         TASK_RECV_FAILED, "USB: RecvPacket: Timeout", 0},
        {"no answer", [](FakeUsbDevice& d) { d.answerer = [](const fakes::Packet&) {
             return std::vector<fakes::Packet>{}; }; },
         20, 1024, -202, TASK_RECV_FAILED, "USB: RecvPacket: Timeout", 0},
        {"wrong sync", [](FakeUsbDevice& d) { d.answerer = [](const fakes::Packet&) {
             fakes::Packet p;
             p.raw = Bytes{0x11, 0x02, 0x80, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x03};
             return std::vector<fakes::Packet>{p}; }; },
         20, 1024, -203, TASK_RECV_FAILED, "USB: RecvPacket: Invalid header", 0},
        {"header announces more than a packet holds", silentData(0xA00001), 20, 1024, -206, TASK_RECV_FAILED,
         "USB: RecvPacket: Packet too long", 0},
        {"data read fails", [&](FakeUsbDevice& d) { silentData(100)(d); d.SetEmptyReadResult(-5); }, 20, 1024, -204,
         TASK_RECV_FAILED, "USB: RecvPacket: Receive error -5", 0},
        {"only empty data reads", [&](FakeUsbDevice& d) { silentData(100)(d); d.SetEmptyReadResult(0); }, 20, 1024,
         -202, TASK_RECV_FAILED, "USB: RecvPacket: Timeout", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        TestUSB& link = rig.Connected();
        // The receive time-out is counted in units of 10 ms (5 gives 50 ms), which keeps the
        // failing cases short.
        link.SetRecvTimeout(5);   // 50 ms
        c.arrange(*rig.dev);
        Bytes reqData = TestTransferAsking(c.asked);
        // The buffer is 16 bytes past Capacity and filled with 0xEE, so a write beyond Datalen
        // shows. For "cut to capacity", 300 bytes are asked, Datalen becomes 100, and bytes 100 to
        // 115 must stay 0xEE.
        Bytes buffer(c.capacity + 16, 0xEE);
        packet_desc_t req, rep;
        req.Command = fakes::kCmdTestTransfer;
        req.Datalen = uint32_t(reqData.size());
        req.Data = reqData.data();
        rep.Data = buffer.data();
        rep.Capacity = c.capacity;
        // StartTask only queues the task. ProcessTask then runs the send and receive on the test's
        // thread and returns the case's code.
        ASSERT_EQ(link.StartTask(&req, &rep), 0);
        EXPECT_EQ(link.ProcessTask(), c.task);
        EXPECT_EQ(link.GetTaskState(), c.state);
        if (c.error) {
            EXPECT_EQ(link.LastError(), c.error);
        }
        EXPECT_EQ(rep.Datalen, c.datalen);
        for (uint32_t i = 0; i < c.datalen; ++i)
            ASSERT_EQ(buffer[i], uint8_t(i & 0xFF)) << i;
        // Nothing is copied past what the reply holds.
        for (size_t i = c.datalen; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << i;
        // The count is what the reply announced, not what was copied. For "cut to capacity" the
        // expected count is 300, even though only 100 bytes reach the buffer.
        if (c.task == 0 && c.asked > 0) {
            EXPECT_EQ(link.GetTransferredBytes(), c.asked);
            EXPECT_EQ(link.GetProgress(), 100u);
        }
    }
}

TEST(UsbLink, DisconnectRunsTheClosingExchangeAndClosesTheDevice)
{
    Rig rig;
    TCommLayerUSB link(true, std::make_unique<FakeUsbBackend>(rig.dev));
    // With pinging off, the only requests are the connect's and the disconnect's, so the count
    // below is exactly 2.
    link.SetPing(false);
    link.Start();
    link.Connect();
    ASSERT_TRUE(fakes::WaitUntil([&] { return link.GetLinkState() == 2; }));
    link.DisconnectAndWait();
    ASSERT_TRUE(fakes::WaitUntil([&] { return link.GetLinkState() == 0; }));
    const auto reqs = rig.dev->Requests();
    ASSERT_EQ(reqs.size(), 2u);
    // Disconnecting sends one closing request with command 1 and no data, after the connect's
    // request at index 0.
    EXPECT_EQ(reqs[1].command, 1);
    EXPECT_TRUE(reqs[1].data.empty());
    // The handle closes on the link's thread, so the test waits for it rather than checking at
    // once.
    ASSERT_TRUE(fakes::WaitUntil([&] { return rig.dev->OpenHandles() == 0; }));
}

TEST(UsbSend, ADeviceThatKeepsStreamingEndsTheDrain)
{
    Rig rig;
    TestUSB& link = rig.Connected();
    link.SetRecvTimeout(30);   // 300 ms
    std::atomic<bool> streaming{true};
    // On every read while streaming is true, the hook queues another 1024 bytes. No drain read
    // ever comes back empty, so only the drain's own limit can end it.
    rig.dev->hook = [&](const UsbEvent& e) {
        if (e.kind == UsbEvent::Read && streaming.load())
            rig.dev->PushIn(Bytes(1024, 0x55));
    };
    rig.dev->PushIn(Bytes(1024, 0x55));
    packet_desc_t req;
    req.Command = 1;
    // The send runs on another thread so that a drain that never ends shows up as a 20 s time-out
    // instead of a hung test.
    auto send = std::async(std::launch::async, [&] { return link.SendPacket(&req); });
    const bool ended = send.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // The stream is stopped before the checks, so a send that is still running can come to an end.
    streaming = false;
    EXPECT_TRUE(ended);
    EXPECT_LT(send.get(), 0);
    // A failed drain must not be followed by a header write.
    EXPECT_TRUE(rig.dev->Requests().empty());   // no header went out into the stream
    // The hook captures this test's locals by reference, so it is cleared before they go out of
    // scope.
    rig.dev->hook = nullptr;
}

