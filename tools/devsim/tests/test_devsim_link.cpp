// ctest-labels: tsan
// The TCP/IP link against the device simulator, run in-process on a loopback
// port: connection, ping, tasks, the simulator's faults, reconnection.
#include "common/comm_layer_TCPIP.h"
#include "common/tests/tcpip_link_helpers.h"
#include "common/device_packet.h"
#include "testsupport/testsupport.h"
#include "tools/devsim/options.h"
#include "tools/devsim/server.h"
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace velstra;
using linktest::MakeLink;
using linktest::WaitTask;
using linktest::WaitUntil;
using Bytes = std::vector<uint8_t>;

namespace {

// The first four bytes of this command's request are a big-endian length: {0, 0x01, 0, 0} asks for
// 65536 bytes and {0, 0, 0x40, 0} for 16384. The checks below expect each reply byte i to be i &
// 0xFF.
constexpr uint16_t kCmdTestTransfer = 0x7FF0;   // the simulator's transfer test command

// The simulator in this process, configured by its command-line switches.
class Sim {
public:
    // The port argument replaces whatever the switches set. With the default 0, the real port is
    // read back from the server once start() succeeds. m_port stays 0 if parsing or starting
    // fails.
    explicit Sim(const QStringList& args = {}, int port = 0)
    {
        devsim::Options o;
        QString error;
        // The parse error text is dropped. A false result leaves m_parsed false, so running()
        // reports false and each test stops at its ASSERT.
        m_parsed = devsim::ParseOptions(args, o, &error);
        o.port = port;
        // The server is built even when parsing failed, so stop() and server() always have an
        // object to work on.
        m_server = std::make_unique<devsim::Server>(o);
        if (m_parsed && m_server->start())
            m_port = m_server->port();
    }
    // Both the switches and the server must be good; a parse failure alone is enough to report not
    // running.
    bool running() const { return m_parsed && m_server->running(); }
    // The port is given as text because MakeLink and SetRemoteHost take it as a string.
    QString portText() const { return QString::number(m_port); }
    // Stopping keeps the server object. SimulatorDownThenUpAgain then builds a new Sim on the same
    // port to bring the simulator back.
    void stop() { m_server->stop(); }
    devsim::Server& server() { return *m_server; }

private:
    bool m_parsed = false;
    uint16_t m_port = 0;
    std::unique_ptr<devsim::Server> m_server;
};

} // namespace

// The tests read the link states as 0 for down, 1 for waiting or retrying and 2 for connected.
TEST(TCommLayerTCPIPWithSimulator, ConnectsPingsAndCarriesTasksWithTheSimulator)
{
    // The log capture must exist before the link starts, or the first ping lines would be missed.
    testsupport::LogCapture log;
    Sim sim;
    ASSERT_TRUE(sim.running());
    auto link = MakeLink(sim.portText(), 50);
    // Right after creation the link is in state 1, before the connection is up.
    EXPECT_EQ(link->GetLinkState(), 1);
    ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; })) << link->LastError().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return log.contains(QStringLiteral("INFO: TCPIP: Ping OK")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("INFO: TCPIP: Ping   (in ")));

    // Hello: empty reply, status 0.
    packet_desc_t req;
    // Command 1 is the hello. Its reply carries the request's command with the top bit set,
    // 0x8001, and no data.
    req.Command = 1;
    packet_desc_t rep;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    ASSERT_EQ(WaitTask(*link), TASK_IDLE);
    EXPECT_EQ(rep.Command, 0x8001u);
    EXPECT_EQ(rep.Status, 0u);
    EXPECT_EQ(rep.Datalen, 0u);

    // A larger transfer both ways.
    Bytes out(200000);
    out[0] = 0;
    out[1] = 0x01;
    out[2] = 0;
    out[3] = 0;   // asks for 65536 bytes
    // 70000 bytes of 0xEE is more than the 65536 asked for, so in[65536] is a guard that the reply
    // must leave alone.
    Bytes in(70000, 0xEE);
    req.Command = kCmdTestTransfer;
    req.Data = out.data();
    req.Datalen = static_cast<uint32_t>(out.size());
    rep.Data = in.data();
    rep.Capacity = static_cast<uint32_t>(in.size());
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    ASSERT_EQ(WaitTask(*link), TASK_IDLE) << link->LastError().toStdString();
    EXPECT_EQ(rep.Datalen, 65536u);
    bool same = true;
    // Byte i must equal i & 0xFF; for example, byte 300 must be 44.
    for (uint32_t i = 0; i < 65536; ++i)
        same = same && in[i] == static_cast<uint8_t>(i & 0xFF);
    EXPECT_TRUE(same);
    EXPECT_EQ(in[65536], 0xEE);
}

TEST(TCommLayerTCPIPWithSimulator, RequestLongerThanAPacketIsRefusedAndTheLinkComesBack)
{
    Sim sim;
    ASSERT_TRUE(sim.running());
    auto link = MakeLink(sim.portText(), 50);
    ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; }));
    packet_desc_t req;
    req.Command = 1;
    // 10485761 is one more than 10 × 1048576. The link refuses it with TCP05, and the task ends as
    // a send failure.
    req.Datalen = 10485761;   // no data pointer: nothing is read from it
    packet_desc_t rep;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(WaitTask(*link), TASK_SEND_FAILED);
    EXPECT_EQ(link->LastError(), QStringLiteral("TCP05: SendPacket: Requested packet length (10485761B) exceeds maximal value"));
    // After the refusal the link comes back to state 2 without any call from the test.
    EXPECT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; }));
}

TEST(TCommLayerTCPIPWithSimulator, SecondTaskWhileBusyIsRefused)
{
    // A 300 ms delay on command 1 keeps the first task running long enough for the second
    // StartTask to find the link busy.
    Sim sim({QStringLiteral("--delay-ms"), QStringLiteral("300"), QStringLiteral("--fault-cmd"),
                             QStringLiteral("1")});
    ASSERT_TRUE(sim.running());
    auto link = MakeLink(sim.portText());
    ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; }));
    packet_desc_t req1, rep1, req2, rep2;
    req1.Command = 1;
    req2.Command = 0;
    ASSERT_EQ(link->StartTask(&req1, &rep1), 0);
    // The second start is refused at once with -1 and COMM01. The first task still finishes with a
    // normal hello reply.
    EXPECT_EQ(link->StartTask(&req2, &rep2), -1);
    EXPECT_EQ(link->LastError(), QStringLiteral("COMM01: Task still busy"));
    EXPECT_EQ(WaitTask(*link), TASK_IDLE);
    EXPECT_EQ(rep1.Command, 0x8001u);
}

TEST(TCommLayerTCPIPWithSimulator, MismatchedReplyFromTheSimulatorIsSkipped)
{
    testsupport::LogCapture log;
    // The simulator first answers with a reply that does not match the request. The link logs it,
    // skips it and still ends with the proper 0x8001 reply.
    Sim sim({QStringLiteral("--mismatch-first"), QStringLiteral("--fault-cmd"), QStringLiteral("1")});
    ASSERT_TRUE(sim.running());
    auto link = MakeLink(sim.portText());
    ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; }));
    packet_desc_t req, rep;
    req.Command = 1;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(WaitTask(*link), TASK_IDLE);
    EXPECT_EQ(rep.Command, 0x8001u);
    EXPECT_TRUE(log.contains(QStringLiteral("Mismatched pair received!")));
}

TEST(TCommLayerTCPIPWithSimulator, ReceiveFaultsFailTheTaskAndTheLinkReconnects)
{
    struct Case {
        const char* name;
        QStringList faults;
        const char* lastError;
    };
    // Each case gets its own simulator. Adding --fault-times 1 limits the fault to the first
    // transfer, so the retry at the end of the loop can pass.
    const std::vector<Case> cases = {
        {"dropped in the middle of a reply", {QStringLiteral("--drop-mid-reply")},
         "TCP12: RecvBytes: Receive timeout"},
        {"header announces more than one packet holds", {QStringLiteral("--oversize")},
         "TCP22: RecvPacket: Announced packet length (10485761B) exceeds maximal value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList args = c.faults;
        args << QStringLiteral("--fault-cmd") << QString::number(kCmdTestTransfer) << QStringLiteral("--fault-times")
             << QStringLiteral("1");
        Sim sim(args);
        ASSERT_TRUE(sim.running());
        auto link = MakeLink(sim.portText(), 50);
        ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; }));

        Bytes ask = {0, 0, 0x40, 0};   // 16384 bytes
        // Only 64 bytes are offered as capacity. The 16 bytes of 0xEE behind them show that
        // nothing was written past the capacity, even when the task fails.
        Bytes in(64 + 16, 0xEE);       // a small reply buffer with a guard behind it
        packet_desc_t req;
        req.Command = kCmdTestTransfer;
        req.Data = ask.data();
        req.Datalen = 4;
        packet_desc_t rep;
        rep.Data = in.data();
        rep.Capacity = 64;
        ASSERT_EQ(link->StartTask(&req, &rep), 0);
        // Both faults end the task as a receive failure, each with its own error text.
        EXPECT_EQ(WaitTask(*link), TASK_RECV_FAILED);
        EXPECT_EQ(link->LastError(), QString::fromUtf8(c.lastError));
        EXPECT_EQ(Bytes(in.begin() + 64, in.end()), Bytes(16, 0xEE));

        // The link connects again by itself and the next task passes.
        ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; }));
        // req and rep are reused. The request asks for 16384 bytes, but only Capacity 64 fit, and
        // the reply length is reported as 64.
        ASSERT_EQ(link->StartTask(&req, &rep), 0);
        EXPECT_EQ(WaitTask(*link), TASK_IDLE) << link->LastError().toStdString();
        EXPECT_EQ(rep.Datalen, 64u);
    }
}

TEST(TCommLayerTCPIPWithSimulator, DisconnectAfterAFailedTaskStaysDisconnected)
{
    // The reply breaks off and the connection ends: the task fails at once,
    // however slow the machine, and the link asks to reconnect by itself.
    Sim sim({QStringLiteral("--drop-mid-reply"), QStringLiteral("--fault-cmd"), QStringLiteral("1")});
    ASSERT_TRUE(sim.running());
    auto link = MakeLink(sim.portText(), 50);
    ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; }));
    packet_desc_t req, rep;
    req.Command = 1;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    ASSERT_EQ(WaitTask(*link), TASK_RECV_FAILED);
    link->Disconnect();   // as the command layer does after a failed exchange
    // Disconnect after the failure takes the link to state 0 and holds it there, unlike the
    // automatic reconnect in the previous test.
    ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 0; }));
    // Nothing brings it back: several ping periods later it is still down.
    EXPECT_FALSE(WaitUntil([&] { return link->GetLinkState() != 0; }, 300));
}

TEST(TCommLayerTCPIPWithSimulator, SimulatorDownThenUpAgain)
{
    testsupport::LogCapture log;
    // The simulator is held through a pointer so it can be replaced later. The port text is kept
    // so the replacement opens the same port.
    auto sim = std::make_unique<Sim>();
    ASSERT_TRUE(sim->running());
    const QString port = sim->portText();
    auto link = MakeLink(port, 50);
    ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; }));

    // After the stop the link leaves state 2 and logs a failed ping. It keeps retrying in state 1,
    // with TCP16 as its last error.
    sim->stop();
    ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() != 2; }));
    ASSERT_TRUE(WaitUntil([&] { return link->LastError() == QStringLiteral("TCP16: ConnectProc: Unable to connect"); }));
    EXPECT_EQ(link->GetLinkState(), 1);   // retrying
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: TCPIP: Ping ERR")));

    // A task while down fails at once without sending.
    packet_desc_t req, rep;
    req.Command = 1;
    // StartTask still returns 0 while the link is down; the failure shows only as the task's end
    // state, TASK_SEND_FAILED.
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(WaitTask(*link), TASK_SEND_FAILED);
    // The link may end the task before it writes the line.
    EXPECT_TRUE(WaitUntil([&] { return log.contains(QStringLiteral("ERROR: TCPIP: ERR: TaskReq when not connected")); }));
    EXPECT_EQ(link->GetLinkState(), 1);

    // A new simulator starts on the old port. The link, still retrying in state 1, reaches state 2
    // by itself.
    sim = std::make_unique<Sim>(QStringList{}, port.toInt());
    ASSERT_TRUE(sim->running());
    EXPECT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; }));
}

TEST(TCommLayerTCPIPWithSimulator, HostChangeMovesTheLink)
{
    Sim first;
    Sim second;
    ASSERT_TRUE(first.running() && second.running());
    auto link = MakeLink(first.portText(), 50);
    ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; }));

    // A request appearing in the second simulator's log shows that traffic has moved to it.
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), second.portText());
    ASSERT_TRUE(WaitUntil([&] { return second.server().requestLog().size() > 0; }));
    ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 2; }));
    // With the first simulator stopped, the hello below can only succeed through the second.
    first.stop();
    packet_desc_t req, rep;
    req.Command = 1;
    ASSERT_EQ(link->StartTask(&req, &rep), 0);
    EXPECT_EQ(WaitTask(*link), TASK_IDLE);

    // Without reconnection the link stays waiting (state 1) after a change.
    link->SetReconnect(false);
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), first.portText());
    ASSERT_TRUE(WaitUntil([&] { return link->GetLinkState() == 1; }));
    EXPECT_FALSE(WaitUntil([&] { return link->GetLinkState() != 1; }, 300));
}
