// ctest-labels: tsan
// What the USB and the Bluetooth link do alike, one typed test over both
// carriers against their in-process fakes: requests refused before anything
// moves, transfers cut by a disconnection or the end of the thread, a failed
// ping, a stalled reply and a long receive cut short. What each carrier does
// its own way (finding the device, the pieces on the wire, assembling a
// reply) is in test_comm_usb.cpp and test_comm_bt.cpp.
#include "common/comm_layer_BT.h"
#include "common/comm_layer_USB.h"
#include "common/tests/comm_fakes.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <atomic>
#include <climits>

using namespace velstra;
using fakes::Bytes;

namespace {

// The link with its packet operations in reach: the direct tests drive them
// on the test's thread while the link thread is not running.
template <class L>
class Exposed : public L {
public:
    using L::L;
    using L::ConnectProc;
    using L::ProcessTask;
    using L::RecvPacket;
    using L::SendPacket;
};

struct UsbCarrier {
    using Link = TCommLayerUSB;
    using Device = fakes::FakeUsbDevice;
    static constexpr const char* kName = "USB";
    // A request long enough to go out in several transfers, and the reply's
    // IN transfers.
    static constexpr uint32_t kLongRequest = 0x10000;
    static constexpr uint32_t kLongReply = 0x10000;
    // An answered periodic ping is not logged.
    static constexpr const char* kPingOkLog = nullptr;

    static void Prepare(Device& dev) { dev.inPieceSize = 0x1000; }
    template <class T>
    static std::unique_ptr<T> MakeLink(const std::shared_ptr<Device>& dev)
    {
        return std::make_unique<T>(true, std::make_unique<fakes::FakeUsbBackend>(dev));
    }
    // Everything the link did on the bus.
    static size_t Traffic(const Device& dev) { return dev.Events().size(); }
    static int OpenConnections(const Device& dev) { return dev.OpenHandles(); }
    static int Closes(const Device& dev)
    {
        int n = 0;
        for (const auto& e : dev.Events())
            n += e.kind == fakes::UsbEvent::Close;
        return n;
    }
    // The device was closed last: nothing went over the bus after it.
    static bool ClosedLast(const Device& dev) { return dev.Events().back().kind == fakes::UsbEvent::Close; }
    // Reads with nothing to bring wait as the library's do.
    static void WaitLikeTheSystem(Device& dev) { dev.SetEmptyReadWaitMs(INT_MAX); }
    static int WaitingReads(const Device& dev) { return dev.WaitingReads(); }
    // After a reply's header only empty transfers come; and back.
    static void StallAfterHeaders(Device& dev) { dev.SetEmptyReadResult(0); }
    static void EndStall(Device& dev) { dev.SetEmptyReadResult(fakes::kUsbTimeout); }
    // `act` runs once on the link's thread: after the request's first data
    // transfer, or after the reply's first data transfer.
    static void DuringSend(Device& dev, std::function<void()> act)
    {
        auto fired = std::make_shared<std::atomic<bool>>(false);
        dev.hook = [fired, act](const fakes::UsbEvent& e) {
            if (e.kind == fakes::UsbEvent::Write && e.length == 0x4000 && !fired->exchange(true))
                act();
        };
    }
    static void DuringReply(Device& dev, std::function<void()> act)
    {
        auto fired = std::make_shared<std::atomic<bool>>(false);
        dev.hook = [fired, act](const fakes::UsbEvent& e) {
            if (e.kind == fakes::UsbEvent::Read && e.result == 0x1000 && !fired->exchange(true))
                act();
        };
    }
    static void EndInterrupts(Device& dev) { dev.hook = nullptr; }
};

struct BtCarrier {
    using Link = TCommLayerBT;
    using Device = fakes::FakeBtRadio;
    static constexpr const char* kName = "BT";
    static constexpr uint32_t kLongRequest = 30000;
    static constexpr uint32_t kLongReply = 40;
    static constexpr const char* kPingOkLog = "DEBUG: BT: BT: Ping OK";

    static void Prepare(Device&) {}
    template <class T>
    static std::unique_ptr<T> MakeLink(const std::shared_ptr<Device>& radio)
    {
        auto link = std::make_unique<T>(true, std::make_unique<fakes::FakeBtBackend>(radio));
        link->SetRemoteHost(QString::fromStdString(radio->paired.at(0).address), QString());
        return link;
    }
    static size_t Traffic(const Device& radio) { return radio.Sends().size(); }
    static int OpenConnections(const Device& radio) { return radio.SocketsOpen(); }
    static int Closes(const Device& radio) { return radio.SocketCloses(); }
    static bool ClosedLast(const Device& radio) { return radio.SocketsOpen() == 0; }
    static void WaitLikeTheSystem(Device& radio) { radio.SetEmptyReceiveWaitMs(INT_MAX); }
    static int WaitingReads(const Device& radio) { return radio.WaitingReceives(); }
    // A silent radio brings nothing after a header anyway.
    static void StallAfterHeaders(Device&) {}
    static void EndStall(Device&) {}
    // After the header and the first piece of the request's data.
    static void DuringSend(Device& radio, std::function<void()> act)
    {
        auto sends = std::make_shared<std::atomic<int>>(0);
        radio.onSend = [sends, act](size_t) {
            if (++*sends == 2)
                act();
        };
    }
    // While the reply is on its way: it arrives as its header with a few
    // data bytes, then the rest.
    static void DuringReply(Device& radio, std::function<void()> act)
    {
        auto fired = std::make_shared<std::atomic<bool>>(false);
        radio.split = [fired, act](const Bytes& whole) {
            if (whole.size() <= 20 || fired->exchange(true))
                return std::vector<Bytes>{whole};
            act();
            return std::vector<Bytes>{Bytes(whole.begin(), whole.begin() + 20), Bytes(whole.begin() + 20, whole.end())};
        };
    }
    static void EndInterrupts(Device& radio)
    {
        radio.onSend = nullptr;
        radio.split = nullptr;
    }
};

Bytes Asking(uint32_t n)
{
    Bytes d(4);
    PutU32BE(d.data(), n);
    return d;
}

bool WaitTaskEnd(TCommLayer& link) { return fakes::WaitUntil([&] { return link.GetTaskState() != TASK_BUSY; }); }

template <class C>
class CommFakeCarrier : public ::testing::Test {
protected:
    using Link = typename C::Link;

    CommFakeCarrier() { C::Prepare(*dev); }

    // The link's own thread, connected; `ping` keeps its periodic ping.
    Link& Running(bool ping)
    {
        link = C::template MakeLink<Link>(dev);
        link->SetPing(ping);
        link->Start();
        link->Connect();
        EXPECT_TRUE(fakes::WaitUntil([&] { return link->GetLinkState() == 2; }));
        return *link;
    }
    // Connected through ConnectProc on the test's thread, the log cleared.
    Exposed<Link>& Direct()
    {
        auto d = C::template MakeLink<Exposed<Link>>(dev);
        Exposed<Link>& l = *d;
        EXPECT_EQ(l.ConnectProc(), 0) << l.LastError().toStdString();
        dev->ClearLog();
        link = std::move(d);
        return l;
    }
    QString Text(const char* what) const { return QString::fromLatin1(C::kName) + QStringLiteral(": ") + what; }
    std::vector<uint16_t> Commands() const
    {
        std::vector<uint16_t> out;
        for (const auto& r : dev->Requests())
            out.push_back(r.command);
        return out;
    }

    std::shared_ptr<typename C::Device> dev = std::make_shared<typename C::Device>();
    std::unique_ptr<Link> link;
};

using Carriers = ::testing::Types<UsbCarrier, BtCarrier>;

class CarrierNames {
public:
    template <class C>
    static std::string GetName(int) { return C::kName; }
};

TYPED_TEST_SUITE(CommFakeCarrier, Carriers, CarrierNames);

} // namespace

TYPED_TEST(CommFakeCarrier, OverlongRequestIsRefusedBeforeAnythingMovesAndMissingDataGoesOutAsFiller)
{
    auto& link = this->Direct();
    packet_desc_t req;
    req.Command = 0x7FF0;
    req.Datalen = 0xA00001;
    EXPECT_EQ(link.SendPacket(&req), -2);
    EXPECT_EQ(link.LastError(), this->Text("SendPacket: Packet too long"));
    EXPECT_EQ(TypeParam::Traffic(*this->dev), 0u);

    req.Command = 0x0777;
    req.Datalen = 5;   // no data pointer: filler bytes
    ASSERT_EQ(link.SendPacket(&req), 0);
    ASSERT_EQ(this->dev->Requests().size(), 1u);
    EXPECT_EQ(this->dev->Requests()[0].data, Bytes(5, 0xFF));
}

TYPED_TEST(CommFakeCarrier, TransferStoppedByDisconnectOrTerminationIsAFailure)
{
    struct Case {
        const char* name;
        bool duringSend;     // else during the reply's data
        bool terminate;      // else Disconnect
        uint32_t state;
        const char* error;
    };
    const Case cases[] = {
        {"send, disconnect", true, false, TASK_SEND_FAILED, "SendPacket: Transfer interrupted"},
        {"send, terminate", true, true, TASK_SEND_FAILED, "SendPacket: Transfer interrupted"},
        {"receive, disconnect", false, false, TASK_RECV_FAILED, "RecvPacket: Transfer interrupted"},
        {"receive, terminate", false, true, TASK_RECV_FAILED, "RecvPacket: Transfer interrupted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        this->dev = std::make_shared<typename TypeParam::Device>();
        TypeParam::Prepare(*this->dev);
        auto& link = this->Running(false);
        std::atomic<bool> fired{false};
        auto stop = [&] {
            fired = true;
            if (c.terminate)
                link.Terminate();
            else
                link.Disconnect();
        };
        if (c.duringSend)
            TypeParam::DuringSend(*this->dev, stop);
        else
            TypeParam::DuringReply(*this->dev, stop);
        Bytes reqData = c.duringSend ? Bytes(TypeParam::kLongRequest, 0) : Asking(TypeParam::kLongReply);
        Bytes buffer(TypeParam::kLongReply, 0xEE);
        packet_desc_t req, rep;
        req.Command = fakes::kCmdTestTransfer;
        req.Datalen = uint32_t(reqData.size());
        req.Data = reqData.data();
        rep.Data = buffer.data();
        rep.Capacity = uint32_t(buffer.size());
        ASSERT_EQ(link.StartTask(&req, &rep), 0);
        ASSERT_TRUE(WaitTaskEnd(link));
        EXPECT_TRUE(fired.load());
        EXPECT_EQ(link.GetTaskState(), c.state);
        if (c.terminate) {   // after a Disconnect the closing exchange may have written its own text since
            EXPECT_EQ(link.LastError(), this->Text(c.error));
        }
        EXPECT_EQ(rep.Datalen, 0u);
        EXPECT_EQ(buffer, Bytes(TypeParam::kLongReply, 0xEE));   // nothing half-received is handed over
        link.Shutdown();
        link.WaitFor();
        TypeParam::EndInterrupts(*this->dev);
        EXPECT_EQ(TypeParam::OpenConnections(*this->dev), 0);
    }
}

TYPED_TEST(CommFakeCarrier, FailedPingTakesTheLinkDownWithinTwoPassesAndItStaysDown)
{
    testsupport::LogCapture log;
    this->link = TypeParam::template MakeLink<typename TypeParam::Link>(this->dev);
    auto& link = *this->link;
    link.SetPingPeriod(20);
    link.SetRecvTimeout(2);
    link.Start();
    link.Connect();
    ASSERT_TRUE(fakes::WaitUntil([&] { return link.GetLinkState() == 2; }));
    ASSERT_TRUE(fakes::WaitUntil([&] { return this->dev->Requests().size() >= 2; }));   // a periodic ping answered
    if (TypeParam::kPingOkLog) {
        ASSERT_TRUE(fakes::WaitUntil([&] { return log.contains(QString::fromLatin1(TypeParam::kPingOkLog)); }));
    }

    this->dev->SetAnswerer(fakes::Silent());
    ASSERT_TRUE(fakes::WaitUntil([&] { return link.GetLinkState() == 0; }));
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: %1: %1: Ping ERR").arg(TypeParam::kName)));

    // After the unanswered ping: the closing exchange (command 1) and the
    // close, with no other request in between.
    const std::vector<uint16_t> commands = this->Commands();
    const auto lastPing = std::find(commands.rbegin(), commands.rend(), 0);
    ASSERT_NE(lastPing, commands.rend());
    EXPECT_EQ(std::vector<uint16_t>(commands.rbegin(), lastPing), std::vector<uint16_t>{1});
    EXPECT_EQ(TypeParam::Closes(*this->dev), 1);
    EXPECT_TRUE(TypeParam::ClosedLast(*this->dev));
    EXPECT_EQ(TypeParam::OpenConnections(*this->dev), 0);

    // A task while the link is down ends at once with state 2; the last error
    // stays. No reconnection: the loop takes a connection request before a
    // task, so by the task's end one left by the failed ping would have been
    // made; the link stays down and quiet.
    const size_t trafficWhenDown = TypeParam::Traffic(*this->dev);
    const QString before = link.LastError();
    packet_desc_t req, rep;
    req.Command = 1;
    ASSERT_EQ(link.StartTask(&req, &rep), 0);
    ASSERT_TRUE(WaitTaskEnd(link));
    EXPECT_EQ(link.GetTaskState(), TASK_SEND_FAILED);
    EXPECT_EQ(link.LastError(), before);
    EXPECT_EQ(link.GetLinkState(), 0);
    EXPECT_EQ(TypeParam::Traffic(*this->dev), trafficWhenDown);
}

TYPED_TEST(CommFakeCarrier, StalledReplyEndsAsReceiveFailureAndTheNextTaskIsTaken)
{
    auto& link = this->Running(false);
    link.SetRecvTimeout(3);
    // The header comes, then the data do not.
    TypeParam::StallAfterHeaders(*this->dev);
    this->dev->SetAnswerer(fakes::HeaderOnly(64));
    packet_desc_t req, rep;
    req.Command = 1;
    ASSERT_EQ(link.StartTask(&req, &rep), 0);
    ASSERT_TRUE(WaitTaskEnd(link));
    EXPECT_EQ(link.GetTaskState(), TASK_RECV_FAILED);
    EXPECT_EQ(link.LastError(), this->Text("RecvPacket: Timeout"));

    TypeParam::EndStall(*this->dev);
    this->dev->SetAnswerer(fakes::MiniDevice());
    ASSERT_EQ(link.StartTask(&req, &rep), 0);
    ASSERT_TRUE(WaitTaskEnd(link));
    EXPECT_EQ(link.GetTaskState(), TASK_IDLE);
    EXPECT_EQ(rep.Command, 0x8001u);
}

// The receive time-out is long (the module start asks for 100 s); a
// disconnection or the end of the thread must not wait it out while the
// system waits for bytes that do not come.
TYPED_TEST(CommFakeCarrier, DisconnectOrTerminationCutsAWaitingReceiveShort)
{
    struct Case {
        const char* name;
        bool headerComes;    // else the device stays silent
        bool terminate;      // else Disconnect
    };
    const Case cases[] = {
        {"no header, disconnect", false, false},
        {"no header, terminate", false, true},
        {"no data, disconnect", true, false},
        {"no data, terminate", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        this->dev = std::make_shared<typename TypeParam::Device>();
        TypeParam::WaitLikeTheSystem(*this->dev);
        auto& link = this->Running(false);
        link.SetRecvTimeout(6000);   // 60 s
        // The test transfer gets a header alone or nothing; the closing
        // exchange of a disconnection is answered.
        const auto plain = fakes::MiniDevice();
        const auto headerOnly = fakes::HeaderOnly(64);
        this->dev->SetAnswerer([&c, plain, headerOnly](const fakes::Packet& req) {
            if (req.command != fakes::kCmdTestTransfer)
                return plain(req);
            return c.headerComes ? headerOnly(req) : std::vector<fakes::Packet>{};
        });
        Bytes buffer(64, 0xEE);
        packet_desc_t req, rep;
        req.Command = fakes::kCmdTestTransfer;
        rep.Data = buffer.data();
        rep.Capacity = 64;
        const int waitingBefore = TypeParam::WaitingReads(*this->dev);
        ASSERT_EQ(link.StartTask(&req, &rep), 0);
        ASSERT_TRUE(fakes::WaitUntil([&] { return this->dev->Requests().size() >= 2; }));
        // The link now waits in a receive with nothing to bring.
        ASSERT_TRUE(fakes::WaitUntil([&] { return TypeParam::WaitingReads(*this->dev) > waitingBefore; }));
        ASSERT_EQ(link.GetTaskState(), TASK_BUSY);
        const auto asked = std::chrono::steady_clock::now();
        if (c.terminate)
            link.Terminate();
        else
            link.Disconnect();
        ASSERT_TRUE(WaitTaskEnd(link));
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
        EXPECT_LT(ms, 20000) << "the receive waited out the receive time-out";
        EXPECT_EQ(link.GetTaskState(), TASK_RECV_FAILED);
        if (c.terminate) {
            EXPECT_EQ(link.LastError(), this->Text("RecvPacket: Transfer interrupted"));
        }
        EXPECT_EQ(buffer, Bytes(64, 0xEE));
        link.Shutdown();
        link.WaitFor();
    }
}
