// ctest-labels: tsan
#include "device/Communication.h"
#include "common/ThreadMessaging.h"
#include "common/byte_order.h"
#include "common/comm_layer_TCPIP.h"
#include "common/handshake.h"
#include "device/DConfiguration.h"
#include "device/ZV_HWDesc.h"
#include "testsupport/message_recorder.h"
#include "testsupport/testsupport.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace velstra;

namespace velstra {
struct TDCommunicationTestAccess {
    static std::array<uint8_t, TDCommunication::UpdateBufferSize>& Buffer(TDCommunication& c) { return c.UpdateBuffer; }
};
} // namespace velstra

namespace {

// A link without a carrier: connects at once and carries each task as the
// test says (never ending it, or ending it after a delay with a given byte
// count). A disconnection ends a running task as a receive failure, as a
// real carrier's receive does when it gives up.
class ScriptedLink : public TCommLayer {
public:
    std::atomic<int> finishAfterMs{-1};        // -1: the task never ends by itself
    std::atomic<uint32_t> transferred{0};      // bytes reported while the task runs
    std::atomic<bool> refuseConnect{false};
    std::atomic<bool> holdConnect{false};      // a connect that never ends (link state 1)
    std::atomic<bool> answerNow{false};        // the running task ends at the next pass
    std::atomic<int> tasksTaken{0};            // tasks the link thread has taken on

    ScriptedLink() : TCommLayer(true) {}
    ~ScriptedLink() override
    {
        Shutdown();
        WaitFor();
    }
    void Shutdown() override
    {
        if (Suspended())
            Start();
        Terminate();
    }

protected:
    void Execute() override
    {
        using clock = std::chrono::steady_clock;
        clock::time_point started;
        bool running = false;
        while (!Terminated()) {
            if (ConnectReq.load() && holdConnect.load()) {
                // The request stays pending: the link reports state 1 for ever.
            } else if (ConnectReq.load()) {
                DisconnectReq = false;
                if (refuseConnect.load()) {
                    SetLastError(QStringLiteral("TEST: connect refused"));
                    LinkOpen = false;
                } else {
                    Connected = true;
                    LinkOpen = true;
                }
                ConnectReq = false;
            } else if (DisconnectReq.load()) {
                if (running) {
                    TaskState = TASK_RECV_FAILED;
                    running = false;
                }
                Connected = false;
                LinkOpen = false;
                DisconnectReq = false;
            } else if (TaskPending.load()) {
                TaskPending = false;
                started = clock::now();
                running = true;
                Transferred = transferred.load();
                ++tasksTaken;
            } else if (running && (answerNow.exchange(false) ||
                                   (finishAfterMs.load() >= 0 &&
                                    clock::now() - started >= std::chrono::milliseconds(finishAfterMs.load())))) {
                packet_desc_t* reply = TaskReply.load();
                reply->Command = TaskRequest.load()->Command | c_zvpREPLY;
                reply->Status = 0;
                reply->Datalen = 0;
                running = false;
                TaskState = TASK_IDLE;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Connected = false;
    }
    int SendPacket(packet_desc_t*) override { return 0; }
    int RecvPacket(packet_desc_t*) override { return -1; }

public:
    void SetLastErrorText(const QString& text) { SetLastError(text); }
};

// The clock of a link's exchanges, driven by the test: each wait before a
// poll moves it on by the wait's length. The first wait of a request returns
// once the link has taken the task on (so its bytes count from the first
// poll); the wait that reaches the number of polls planned for the request
// has the link answer and returns once it has, so the product's next look
// finds the answer. An exchange thus takes exactly the polls and the time
// the test plans, however busy the machine.
class PlannedPolls {
public:
    explicit PlannedPolls(ScriptedLink* link) : m_link(link) {}
    // The next request is answered at its `polls`th poll.
    void AnswerAt(int polls)
    {
        m_answerAt = polls;
        m_polls = 0;
        ++m_requests;
    }
    TDCommunication::PollClock Clock()
    {
        return {[this] { return m_nowMs; }, [this](int ms) { Wait(ms); }};
    }

private:
    void Wait(int ms)
    {
        m_nowMs += ms;
        ++m_polls;
        if (m_polls == 1)
            Await([this] { return m_link->tasksTaken.load() >= m_requests; }, "the link did not take the task");
        if (m_polls != m_answerAt)
            return;
        m_link->answerNow = true;
        Await([this] { return m_link->GetTaskState() != TASK_BUSY; }, "the link did not answer");
    }
    static void Await(const std::function<bool()>& done, const char* failure)
    {
        const QDeadlineTimer deadline(testsupport::WaitMs(10000));
        while (!done() && !deadline.hasExpired())
            std::this_thread::yield();
        EXPECT_TRUE(done()) << failure;
    }

    ScriptedLink* m_link;
    int64_t m_nowMs = 1000000;
    int m_polls = 0;
    int m_answerAt = -1;
    int m_requests = 0;
};

class CommunicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = std::make_unique<TDConfiguration>();
        config->IP = QStringLiteral("127.0.0.1");
        config->connection = QStringLiteral("TCPIP");
        comm = std::make_unique<TDCommunication>(config.get());
    }
    void TearDown() override
    {
        comm.reset();
        config.reset();
    }

    // Opens a TCP/IP link to the simulator with these settings (--set
    // KEY=VALUE pairs) in big- or little-endian device order. The simulator
    // runs as a program of its own (in a sanitizer run the uninstrumented
    // one, VELSTRA_DEVSIM): inside the instrumented test process it would be
    // instrumented too and answer several times slower, and on a loaded
    // machine past the link's own limits (commBegin's connect ping has 4 s
    // for its answer), which a test does not stretch.
    void OpenSimulator(const std::map<std::string, std::string>& settings = {}, bool bigEndian = true)
    {
        QStringList args{QStringLiteral("--content"), testsupport::SourceDir() + QStringLiteral("/tools/devsim/content"),
                         QStringLiteral("--log-request-data")};
        if (!bigEndian)
            args << QStringLiteral("--little-endian");
        for (const auto& [key, value] : settings)
            args << QStringLiteral("--set") << QString::fromStdString(key + "=" + value);
        sim.reset();
        sim = std::make_unique<testsupport::Devsim>(args);
        ASSERT_TRUE(sim->running()) << sim->output().toStdString();
        comm->createTCPIP();
        comm->SetTcpPort(sim->portText());
        ASSERT_EQ(comm->commBegin(), 0);
    }

    // Data of the first `count` requests of one command the simulator
    // logged, oldest first (fewer when no more came within the deadline).
    // The simulator prints each request before it answers it, but its output
    // is read in the background: the lines may come a moment after the reply.
    std::vector<QByteArray> RequestData(uint16_t command, size_t count)
    {
        const QRegularExpression re(
            QStringLiteral("^REQ \\d+ cmd=0x%1 len=\\d+.* data=([0-9a-f]*)$").arg(command, 4, 16, QLatin1Char('0')),
            QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
        std::vector<QByteArray> out;
        QDeadlineTimer deadline(testsupport::WaitMs(30000));
        do {
            out.clear();
            for (auto it = re.globalMatch(sim->output()); it.hasNext();)
                out.push_back(QByteArray::fromHex(it.next().captured(1).toLatin1()));
            if (out.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (!deadline.hasExpired());
        return out;
    }

    testsupport::IsolatedHome home;
    testsupport::LogCapture log;
    std::unique_ptr<TDConfiguration> config;
    std::unique_ptr<TDCommunication> comm;
    std::unique_ptr<testsupport::Devsim> sim;
};

} // namespace

TEST_F(CommunicationTest, WithoutALinkEveryOperationFails)
{
    EXPECT_EQ(comm->commBegin(), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("#010 Error Creating TCP!!")));
    EXPECT_EQ(comm->commEnd(), -1);
    EXPECT_FALSE(comm->isConnected());
    EXPECT_EQ(comm->cmdHello(), -1);
}

TEST_F(CommunicationTest, ConnectFailsFastWhenNothingListens)
{
    // A port nobody listens on: the connect is refused at once.
    comm->createTCPIP();
    comm->SetTcpPort(QString::number(testsupport::RefusedPort()));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(comm->commBegin(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));   // well before 202 polls
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to connect: ")));
    EXPECT_FALSE(log.contains(QStringLiteral("Unable to connect (timeout)")));
    EXPECT_FALSE(comm->isConnected());
}

TEST_F(CommunicationTest, LinkChoiceFollowsTheConnectionKind)
{
    struct Case {
        const char* kind;
        const char* expectedHost;
        const char* expectedPort;
    } cases[] = {
        {"TCPIP", "127.0.0.1", "10000"},
        {"bt", "127.0.0.1", "10000"},   // only "BT" exactly means Bluetooth
        {"BT", "00:11:22:33:44:55", ""},
    };
    config->BTaddr = QStringLiteral("00:11:22:33:44:55");
    for (const auto& c : cases) {
        config->connection = QString::fromLatin1(c.kind);
        auto link = std::make_unique<ScriptedLink>();
        ScriptedLink* raw = link.get();
        comm->setLink(std::move(link));
        ASSERT_EQ(comm->commBegin(), 0) << c.kind;
        EXPECT_EQ(raw->GetHost(), QString::fromLatin1(c.expectedHost)) << c.kind;
        EXPECT_EQ(raw->GetPort(), QString::fromLatin1(c.expectedPort)) << c.kind;
        EXPECT_EQ(raw->GetSendTimeout(), 200u);
        EXPECT_EQ(raw->GetRecvTimeout(), 400u);
        EXPECT_TRUE(comm->isConnected());
    }
    // createLink picks the class by the same rule (only TCP/IP can be
    // checked without hardware: the others are created suspended, unused).
    config->connection = QStringLiteral("usb");
    comm->createLink();
    EXPECT_NE(dynamic_cast<TCommLayerTCPIP*>(comm->Link()), nullptr);
}

TEST_F(CommunicationTest, ConnectFailureOfTheLinkIsReportedWithItsText)
{
    auto link = std::make_unique<ScriptedLink>();
    link->refuseConnect = true;
    comm->setLink(std::move(link));
    // The usual poll interval: the refusal is seen whenever the link thread
    // gets to it, however busy the machine (1 ms polls would give up after
    // 202 ms and report a time-out instead).
    EXPECT_EQ(comm->commBegin(), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Unable to connect: TEST: connect refused")));
}

TEST_F(CommunicationTest, ConnectGivesUpAfter202PollsAndLeavesTheLinkConnecting)
{
    auto link = std::make_unique<ScriptedLink>();
    ScriptedLink* raw = link.get();
    raw->holdConnect = true;
    raw->SetLastErrorText(QStringLiteral("TEST: still connecting"));
    comm->setLink(std::move(link));
    comm->SetPollInterval(1);
    EXPECT_EQ(comm->commBegin(), -1);
    EXPECT_EQ(comm->LastPollCount(), TDCommunication::ConnectPollLimit);
    EXPECT_EQ(log.count(QStringLiteral("ERROR: : Unable to connect (timeout): TEST: still connecting")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("Unable to connect: ")));
    // The connect is left to go on: once it completes, the next begin finds the link up.
    EXPECT_EQ(raw->GetLinkState(), 1);
    raw->holdConnect = false;
    comm->SetPollInterval(TDCommunication::DefaultPollMs);   // however busy the machine
    EXPECT_EQ(comm->commBegin(), 0);
    EXPECT_EQ(comm->LastPollCount() < TDCommunication::ConnectPollLimit, true);
}

TEST_F(CommunicationTest, GivesUpAfterTheFullNumberOfPollsAndReleasesTheTask)
{
    auto link = std::make_unique<ScriptedLink>();
    ScriptedLink* raw = link.get();
    comm->setLink(std::move(link));
    ASSERT_EQ(comm->commBegin(), 0);   // connected at the usual pace, then quick polls
    comm->SetPollInterval(1);

    EXPECT_EQ(comm->cmdHello(), -1);
    EXPECT_EQ(comm->LastPollCount(), TDCommunication::RequestPollLimit);
    // The link no longer holds the descriptors; a new task is accepted.
    EXPECT_NE(raw->GetTaskState(), static_cast<uint32_t>(TASK_BUSY));
    raw->finishAfterMs = 0;
    ASSERT_EQ(comm->commBegin(), 0);
    EXPECT_EQ(comm->cmdHello(), 0);
}

TEST_F(CommunicationTest, SlowMessageIsPostedOncePerSlowExchange)
{
    testsupport::CoreApplication app("test");
    testsupport::MessageRecorder window(QStringList{TDCommunication_slowCommunication.Name()});
    struct Case {
        int polls;   // the request is answered at this poll (3 ms each)
        uint32_t transferred;
        int expected;
    } cases[] = {
        {100, 0, 0},             // a few bytes, but not past 100 polls
        {101, 0, 1},             // a few bytes: slow once past 100 polls
        {1500, 0, 1},            // and only once, however long it goes on
        {1500, 0xF0000000u, 0},  // plenty of bytes per poll: not slow
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.polls << " polls, " << c.transferred << " bytes");
        auto link = std::make_unique<ScriptedLink>();
        link->transferred = c.transferred;
        PlannedPolls planned(link.get());
        comm->setLink(std::move(link));
        ASSERT_EQ(comm->commBegin(), 0);
        comm->SetPollInterval(3);
        comm->SetPollClockForTests(planned.Clock());
        window.clear();
        planned.AnswerAt(c.polls);
        EXPECT_EQ(comm->cmdHello(), 0);   // a slow exchange still succeeds
        EXPECT_EQ(comm->LastPollCount(), c.polls);
        EXPECT_TRUE(testsupport::DeliverQueued());
        EXPECT_EQ(window.count(TDCommunication_slowCommunication.Name()), c.expected);
        for (const auto& m : window.messages())
            EXPECT_FALSE(m.hasObject);
        comm->SetPollClockForTests({});
    }
}

// Requests answered within the slow limit never add up to a slow run, however
// many polls they take together; requests each waited the slow limit do, and
// the window is told once, during the request that takes the run past 100
// polls.
TEST_F(CommunicationTest, QuickRequestsDoNotAddUpToASlowDevice)
{
    testsupport::CoreApplication app("test");
    testsupport::MessageRecorder window(QStringList{TDCommunication_slowCommunication.Name()});
    struct Case {
        const char* what;
        int pollMs;
        int pollsEach;      // every request is answered at this poll
        int requests;
        int postedDuring;   // the request during which the notice comes; 0: none
    } cases[] = {
        {"quick requests, 120 polls together", 3, 30, 4, 0},
        {"each answered 10 ms before the slow limit", 10, 49, 3, 0},
        {"each waited the slow limit", 10, 50, 5, 3},
    };
    static_assert(10 * 50 == TDCommunication::SlowExchangeMs && 2 * 50 == TDCommunication::SlowAfterPolls);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto link = std::make_unique<ScriptedLink>();
        PlannedPolls planned(link.get());
        comm->setLink(std::move(link));
        ASSERT_EQ(comm->commBegin(), 0);
        comm->SetPollInterval(c.pollMs);
        comm->SetPollClockForTests(planned.Clock());
        window.clear();
        int request = 0;
        int postedDuring = 0;
        window.react = [&](const testsupport::RecordedMessage&) {
            if (postedDuring == 0)
                postedDuring = request;
        };
        for (request = 1; request <= c.requests; ++request) {
            planned.AnswerAt(c.pollsEach);
            EXPECT_EQ(comm->cmdHello(), 0);
            EXPECT_EQ(comm->LastPollCount(), c.pollsEach);
            EXPECT_TRUE(testsupport::DeliverQueued());
        }
        window.react = nullptr;
        EXPECT_EQ(postedDuring, c.postedDuring);
        EXPECT_EQ(window.count(TDCommunication_slowCommunication.Name()), c.postedDuring ? 1 : 0);
        comm->SetPollClockForTests({});
    }
}

TEST_F(CommunicationTest, ByteOrderTest)
{
    struct Case {
        std::map<std::string, std::string> settings;
        bool bigEndianDevice;
        bool little;
        const char* line;
    } cases[] = {
        {{}, true, false, "Endian: Device is Big Endian"},
        {{}, false, true, "Endian: Device is Little Endian"},
        {{{"endian-status", "3"}}, true, false, "Endian: Old main, default to Big Endian"},
    };
    for (const auto& c : cases) {
        comm.reset();
        comm = std::make_unique<TDCommunication>(config.get());
        config->SetLittleEndian(!c.little);
        log.clear();
        OpenSimulator(c.settings, c.bigEndianDevice);
        EXPECT_EQ(comm->testLittleEndian(), 0);
        EXPECT_EQ(config->littleEndian, c.little) << c.line;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << c.line;

        // The descriptor reads the same in either order.
        ASSERT_EQ(comm->readHWDesc(), 0);
        EXPECT_EQ(config->HWDesc->Name, QStringLiteral("Zarvo DX4"));
        EXPECT_EQ(config->HWDesc->Type, 0x0106);
        EXPECT_EQ(config->HWDesc->OviraVer, 12u);
        comm->commEnd();
    }
}

TEST_F(CommunicationTest, HandshakeWithTheSimulator)
{
    OpenSimulator();
    uint8_t challenge[4] = {};
    ASSERT_EQ(comm->readSeed(challenge), 0);
    ASSERT_TRUE(comm->isReplyOk());
    EXPECT_EQ(comm->Reply.Datalen, 4u);
    uint8_t answer[256];
    ComputeHandshakeAnswer(comm->HandshakeKey(), challenge, answer);
    EXPECT_EQ(comm->sendKey(answer), 0);
    EXPECT_TRUE(comm->isReplyOk());
}

TEST_F(CommunicationTest, MenuHeaderAndMenu)
{
    OpenSimulator();
    std::vector<uint8_t> head(TDCommunication::MenuHeaderCapacity);
    ASSERT_EQ(comm->readMenuHeader(head.data(), static_cast<uint32_t>(head.size())), 0);
    ASSERT_EQ(comm->Reply.Datalen, 148u);
    ASSERT_TRUE(config->SetMenuHeader(head.data(), comm->Reply.Datalen));
    const uint32_t size = config->MenuHeader.Menu_real_size;
    ASSERT_GT(size, 100u * 128u);
    std::vector<uint8_t> image(size + TDCommunication::MenuSlack);
    ASSERT_EQ(comm->readMenu(image.data(), static_cast<uint32_t>(image.size())), 0);
    EXPECT_EQ(comm->Reply.Datalen, size);
    // A buffer smaller than the capacity bounds the reply.
    std::vector<uint8_t> small(1000);
    ASSERT_EQ(comm->readMenu(small.data(), static_cast<uint32_t>(small.size())), 0);
    EXPECT_EQ(comm->Reply.Datalen, 1000u);
}

TEST_F(CommunicationTest, MenuUpdateSendsZerosFirstAndThenEchoesTheToken)
{
    for (bool bigEndian : {true, false}) {
        comm.reset();
        comm = std::make_unique<TDCommunication>(config.get());
        config->SetLittleEndian(!bigEndian);
        OpenSimulator({{"detect-vehicle", "0x01010000"}}, bigEndian);
        ASSERT_EQ(comm->readMenuDataUpdate(), 0);
        const QByteArray firstToken(reinterpret_cast<const char*>(TDCommunicationTestAccess::Buffer(*comm).data()) + 14, 4);
        ASSERT_EQ(comm->readMenuDataUpdate(), 0);
        EXPECT_EQ(comm->UpdateVehicleKey(), 0x01010000u);
        EXPECT_GT(comm->UpdateRecordCount(), 0u);
        EXPECT_EQ(comm->UpdateRecordCount(), comm->UpdateClaimedCount());

        const std::vector<QByteArray> sent = RequestData(80, 2);
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], QByteArray(4, '\0'));
        EXPECT_NE(firstToken, QByteArray(4, '\0'));
        EXPECT_EQ(sent[1], firstToken);   // as received, in the device's order
        comm->commEnd();
    }
}

TEST_F(CommunicationTest, MenuUpdateClaimingMoreRecordsThanItCarriesIsCut)
{
    struct Case {
        const char* claim;
        bool cutToCarried;
    } cases[] = {{"700", true}, {"5", false}, {"0xFFFFFFFF", true}};
    for (const auto& c : cases) {
        comm.reset();
        comm = std::make_unique<TDCommunication>(config.get());
        OpenSimulator({{"detect-vehicle", "0x01010000"}, {"update-claim", c.claim}});
        ASSERT_EQ(comm->readMenuDataUpdate(), 0);
        const uint32_t carried = (comm->UpdateReceived() - TDCommunication::UpdateHeadSize) / 128;
        ASSERT_GT(carried, 5u);
        ASSERT_LT(carried, TDCommunication::UpdateMaxRecords);
        EXPECT_EQ(comm->UpdateRecordCount(), c.cutToCarried ? carried : 5u) << c.claim;
        comm->commEnd();
    }
}

TEST_F(CommunicationTest, FailedUpdateZeroesTheBuffer)
{
    auto link = std::make_unique<ScriptedLink>();
    comm->setLink(std::move(link));
    ASSERT_EQ(comm->commBegin(), 0);
    comm->SetPollInterval(1);
    TDCommunicationTestAccess::Buffer(*comm).fill(0xAA);
    EXPECT_EQ(comm->readMenuDataUpdate(), -1);   // never answered
    EXPECT_EQ(TDCommunicationTestAccess::Buffer(*comm)[0], 0);
    EXPECT_EQ(TDCommunicationTestAccess::Buffer(*comm)[TDCommunication::UpdateBufferSize - 1], 0);
    EXPECT_EQ(comm->UpdateRecordCount(), 0u);
}
