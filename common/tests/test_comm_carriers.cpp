// ctest-labels: tsan
// One table of request/reply cases run over the three carriers: TCP/IP
// against the simulator over loopback, USB and Bluetooth against the
// in-process fakes (which answer the basic commands as the simulator does).
#include "common/comm_layer_BT.h"
#include "common/comm_layer_TCPIP.h"
#include "common/comm_layer_USB.h"
#include "common/tests/comm_fakes.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>

using namespace velstra;
using fakes::Bytes;

namespace {

// A connected link on one carrier and what its device has seen.
class Rig {
public:
    virtual ~Rig() = default;
    virtual TCommLayer& Link() = 0;
    virtual int PingsSeen() = 0;
};

class TcpRig : public Rig {
public:
    explicit TcpRig(const QStringList& args) : m_sim(args + QStringList{QStringLiteral("--log-requests")})
    {
        if (!m_sim.running())
            return;
        m_link = std::make_unique<TCommLayerTCPIP>(true);
        m_link->SetRemoteHost(QStringLiteral("127.0.0.1"), m_sim.portText());
    }
    bool Ready() const { return m_link != nullptr; }
    TCommLayer& Link() override { return *m_link; }
    int PingsSeen() override { return int(m_sim.output().count(QStringLiteral("cmd=0x0000 "))); }

private:
    testsupport::Devsim m_sim;                 // goes after the link
    std::unique_ptr<TCommLayerTCPIP> m_link;
};

class UsbRig : public Rig {
public:
    explicit UsbRig(int mismatchCommand)
    {
        m_dev->answerer = fakes::MiniDevice(mismatchCommand);
        m_dev->inPieceSize = 0x4000;
        m_link = std::make_unique<TCommLayerUSB>(true, std::make_unique<fakes::FakeUsbBackend>(m_dev));
    }
    TCommLayer& Link() override { return *m_link; }
    int PingsSeen() override
    {
        int n = 0;
        for (const auto& r : m_dev->Requests())
            n += r.command == 0;
        return n;
    }

private:
    std::shared_ptr<fakes::FakeUsbDevice> m_dev = std::make_shared<fakes::FakeUsbDevice>();
    std::unique_ptr<TCommLayerUSB> m_link;
};

class BtRig : public Rig {
public:
    explicit BtRig(int mismatchCommand)
    {
        m_radio->answerer = fakes::MiniDevice(mismatchCommand);
        // Replies arrive as a radio delivers them: in pieces of at most 4096 bytes.
        m_radio->split = [](const Bytes& whole) {
            std::vector<Bytes> out;
            for (size_t at = 0; at < whole.size(); at += 4096)
                out.emplace_back(whole.begin() + at, whole.begin() + std::min(whole.size(), at + 4096));
            return out;
        };
        m_link = std::make_unique<TCommLayerBT>(true, std::make_unique<fakes::FakeBtBackend>(m_radio));
        m_link->SetRemoteHost(QString::fromStdString(m_radio->paired.at(0).address).toUpper(), QString());
    }
    TCommLayer& Link() override { return *m_link; }
    int PingsSeen() override
    {
        int n = 0;
        for (const auto& r : m_radio->Requests())
            n += r.command == 0;
        return n;
    }

private:
    std::shared_ptr<fakes::FakeBtRadio> m_radio = std::make_shared<fakes::FakeBtRadio>();
    std::unique_ptr<TCommLayerBT> m_link;
};

enum class Carrier { TCPIP, USB, BT };

std::string CarrierName(const testing::TestParamInfo<Carrier>& info)
{
    switch (info.param) {
    case Carrier::TCPIP: return "TCPIP";
    case Carrier::USB: return "USB";
    case Carrier::BT: return "BT";
    }
    return "unknown";
}

// A started, connected link; nullptr (and a skip) when the carrier cannot run here.
std::unique_ptr<Rig> MakeRig(Carrier carrier, int mismatchCommand)
{
    std::unique_ptr<Rig> rig;
    switch (carrier) {
    case Carrier::TCPIP: {
        QStringList args;
        if (mismatchCommand >= 0)
            args << "--mismatch-first" << "--fault-cmd" << QString::number(mismatchCommand) << "--fault-times" << "1";
        auto tcp = std::make_unique<TcpRig>(args);
        if (!tcp->Ready())
            return nullptr;
        rig = std::move(tcp);
        break;
    }
    case Carrier::USB: rig = std::make_unique<UsbRig>(mismatchCommand); break;
    case Carrier::BT: rig = std::make_unique<BtRig>(mismatchCommand); break;
    }
    rig->Link().SetPing(false);
    // A sanitizer-built simulator on a loaded machine can be slow to answer;
    // the cases here are about what arrives, not how fast.
    rig->Link().SetRecvTimeout(1000);
    rig->Link().Start();
    rig->Link().Connect();
    // Until connected: before the link thread has taken the request its state
    // may still read 0 on a loaded machine.
    if (!fakes::WaitUntil([&] { return rig->Link().GetLinkState() == 2; }, 30000)) {
        ADD_FAILURE() << "no connection: " << rig->Link().LastError().toStdString();
        return nullptr;
    }
    return rig;
}

Bytes Asking(uint32_t n)
{
    Bytes d(4);
    PutU32BE(d.data(), n);
    return d;
}

Bytes Pattern(uint32_t n)
{
    Bytes d(n);
    for (uint32_t i = 0; i < n; ++i)
        d[i] = uint8_t(i & 0xFF);
    return d;
}

struct LinkCase {
    const char* name;
    uint16_t command;
    Bytes data;                 // request data
    bool dataPointer;           // false: Datalen = data.size() with no pointer (filler bytes)
    uint32_t capacity;
    int mismatchCommand;        // -1: the device answers straight
    uint32_t replyCommand;
    uint32_t replyStatus;
    Bytes replyData;
    const char* lastError;      // nullptr: not checked
};

const std::vector<LinkCase>& Cases()
{
    static const std::vector<LinkCase> cases = {
        {"ping", 0, {}, true, 64, -1, 0x8000, 0, {}, nullptr},
        {"hello", 1, {}, true, 64, -1, 0x8001, 0, {}, nullptr},
        {"echo", 0x7FF0, {1, 2, 3}, true, 64, -1, 0xFFF0, 0, {1, 2, 3}, nullptr},
        {"filler bytes", 0x7FF0, {0, 0, 0}, false, 64, -1, 0xFFF0, 0, {0xFF, 0xFF, 0xFF}, nullptr},
        {"long reply", 0x7FF0, Asking(70000), true, 70000, -1, 0xFFF0, 0, Pattern(70000), nullptr},
        {"reply cut to capacity", 0x7FF0, Asking(300), true, 100, -1, 0xFFF0, 0, Pattern(100), nullptr},
        {"long request", 0x7FF0, Bytes(40000, 0), true, 64, -1, 0xFFF0, 0, {}, nullptr},
        {"unknown command", 0x0777, {}, true, 64, -1, 0x8777, 1, {}, nullptr},
        {"reply of another command first", 1, {}, true, 64, 1, 0x8001, 0, {},
         "COMM03: Mismatched packets received"},
    };
    return cases;
}

class CommCarriers : public testing::TestWithParam<Carrier> {};

} // namespace

TEST_P(CommCarriers, RequestReplyCases)
{
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        testsupport::LogCapture log;
        auto rig = MakeRig(GetParam(), c.mismatchCommand);
        if (!rig) {
            if (GetParam() == Carrier::TCPIP && !HasFailure())
                GTEST_SKIP() << "the simulator cannot run here (not started, or a thread-sanitizer build)";
            return;
        }
        TCommLayer& link = rig->Link();
        Bytes data = c.data;
        Bytes buffer(c.capacity + 8, 0xEE);
        packet_desc_t req, rep;
        req.Command = c.command;
        req.Datalen = uint32_t(data.size());
        req.Data = c.dataPointer && !data.empty() ? data.data() : nullptr;
        rep.Data = buffer.data();
        rep.Capacity = c.capacity;
        ASSERT_EQ(link.StartTask(&req, &rep), 0);
        ASSERT_TRUE(fakes::WaitUntil([&] { return link.GetTaskState() != TASK_BUSY; }, 30000));
        ASSERT_EQ(link.GetTaskState(), TASK_IDLE) << link.LastError().toStdString();
        EXPECT_EQ(rep.Command, c.replyCommand);
        EXPECT_EQ(rep.Status, c.replyStatus);
        ASSERT_EQ(rep.Datalen, c.replyData.size());
        EXPECT_TRUE(std::equal(c.replyData.begin(), c.replyData.end(), buffer.begin()));
        // (A skipped packet of another exchange may have used the buffer before.)
        if (c.mismatchCommand < 0) {
            EXPECT_TRUE(std::all_of(buffer.begin() + c.replyData.size(), buffer.end(),
                                    [](uint8_t b) { return b == 0xEE; }));
        }
        if (c.lastError) {
            EXPECT_EQ(link.LastError(), c.lastError);
            EXPECT_TRUE(log.contains("ERROR: COMM: Mismatched pair received!"));
        }
        // The link is still up and serves the next task.
        packet_desc_t again, againReply;
        again.Command = 1;
        ASSERT_EQ(link.StartTask(&again, &againReply), 0);
        ASSERT_TRUE(fakes::WaitUntil([&] { return link.GetTaskState() != TASK_BUSY; }, 30000));
        EXPECT_EQ(link.GetTaskState(), TASK_IDLE);
        EXPECT_EQ(againReply.Command, 0x8001u);
        EXPECT_EQ(link.GetLinkState(), 2);
    }
}

TEST_P(CommCarriers, PeriodicPingKeepsTheLinkUpAndARefusedTaskStaysRefused)
{
    auto rig = MakeRig(GetParam(), -1);
    if (!rig) {
        if (GetParam() == Carrier::TCPIP && !HasFailure())
            GTEST_SKIP() << "the simulator did not start";
        return;
    }
    TCommLayer& link = rig->Link();
    const int before = rig->PingsSeen();
    link.SetPingPeriod(20);
    link.SetPing(true);
    ASSERT_TRUE(fakes::WaitUntil([&] { return rig->PingsSeen() >= before + 3; }, 30000));
    EXPECT_EQ(link.GetLinkState(), 2);

    // Oversized requests are refused by every carrier without dropping the link for good.
    packet_desc_t req, rep;
    req.Command = 0x7FF0;
    req.Datalen = 0xA00001;
    link.SetPing(false);
    ASSERT_EQ(link.StartTask(&req, &rep), 0);
    ASSERT_TRUE(fakes::WaitUntil([&] { return link.GetTaskState() != TASK_BUSY; }, 30000));
    EXPECT_EQ(link.GetTaskState(), TASK_SEND_FAILED);
    EXPECT_TRUE(link.LastError().contains("10485761B) exceeds maximal value") ||
                link.LastError().endsWith("SendPacket: Packet too long"))
        << link.LastError().toStdString();

    // Destroying a connected link returns once its thread has ended.
    rig.reset();
}

INSTANTIATE_TEST_SUITE_P(AllCarriers, CommCarriers, testing::Values(Carrier::TCPIP, Carrier::USB, Carrier::BT),
                         CarrierName);
