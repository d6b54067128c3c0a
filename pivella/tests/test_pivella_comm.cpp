// The main window's request routines over a fake link: the polls of the
// connection, the rounds of the two request forms, the bar, the slow-link
// panel and the cancel flag, and that no routine ends while the link still
// holds the caller's buffers.
#include "pivella/Lang.h"
#include "pivella/StarterComm.h"
#include "pivella/StarterLink.h"
#include "testsupport/testsupport.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <atomic>
#include <optional>

using namespace pivella;
using velstra::classic::TASK_BUSY;
using velstra::classic::TASK_DONE;
using velstra::classic::TASK_RECV_FAILED;

namespace {

// A link whose answers the test sets; it counts every question.
class FakeLink : public IStarterLink {
public:
    // IsConnected turns true at this question (0: never).
    int connectedAtPoll = 0;
    // The task state after StartTask, and the state it takes at this read (0: never).
    int32_t stateAfterStart = TASK_BUSY;
    int32_t laterState = TASK_DONE;
    int laterAtRead = 0;
    // After a Disconnect the busy task fails at the n-th read from then.
    int letGoAfterReads = 3;
    // Bytes moved per state read.
    int bytesPerRead = 0;
    // refuseTask makes StartTask return -1 without touching the state, so no task ever runs.
    bool refuseTask = false;

    std::atomic<int> connectedPolls{0};
    std::atomic<int> stateReads{0};
    std::atomic<int> disconnects{0};
    std::atomic<int> connects{0};
    std::atomic<int32_t> state{TASK_DONE};
    // -1 means no Disconnect since the last StartTask. Disconnect arms it at 0, and each busy read
    // after that counts it up.
    std::atomic<int> readsSinceDisconnect{-1};
    QString host, port;
    int32_t sendTimeout = 0, recvTimeout = 0;
    uint32_t pingPeriod = 0;
    bool reconnect = false, started = false;

    void SetRemoteHost(const QString& h, const QString& p) override { host = h, port = p; }
    void SetSendTimeout(int32_t t) override { sendTimeout = t; }
    void SetRecvTimeout(int32_t t) override { recvTimeout = t; }
    void SetPingPeriod(uint32_t ms) override { pingPeriod = ms; }
    void SetReconnect(bool e) override { reconnect = e; }
    void StartIfSuspended() override { started = true; }
    void Connect() override { ++connects; }
    // Only the first Disconnect after a StartTask arms the count, so a second Disconnect does not
    // restart the wait until the task lets go.
    void Disconnect() override
    {
        ++disconnects;
        if (readsSinceDisconnect.load() < 0)
            readsSinceDisconnect = 0;
    }
    // Every call counts, hence the const_cast in a const method. With connectedAtPoll 5, polls 1
    // to 4 answer false and poll 5 and later answer true.
    bool IsConnected() const override
    {
        const int n = ++const_cast<FakeLink*>(this)->connectedPolls;
        return connectedAtPoll > 0 && n >= connectedAtPoll;
    }
    int StartTask(packet_desc_t*, packet_desc_t*) override
    {
        if (refuseTask)
            return -1;
        state = stateAfterStart;
        stateReads = 0;
        readsSinceDisconnect = -1;
        return 0;
    }
    // Each read counts first, then the scheduled change applies to a busy task only, then the
    // count after a Disconnect. With letGoAfterReads 3, the 4th busy read after Disconnect raises
    // the count to 4 > 3 and returns TASK_RECV_FAILED.
    int32_t GetTaskState() const override
    {
        auto* self = const_cast<FakeLink*>(this);
        const int n = ++self->stateReads;
        if (laterAtRead > 0 && n >= laterAtRead && self->state == TASK_BUSY)
            self->state = laterState;
        if (self->readsSinceDisconnect.load() >= 0 && self->state == TASK_BUSY &&
            ++self->readsSinceDisconnect > letGoAfterReads)
            self->state = TASK_RECV_FAILED;
        return self->state;
    }
    // Progress is the number of state reads capped at 100, and bytes grow by bytesPerRead each
    // read, so a test sets the link's speed in bytes per poll.
    int32_t GetProgress() const override { return std::min(100, stateReads.load()); }
    int32_t GetTransferredBytes() const override { return bytesPerRead * stateReads.load(); }
    bool Finished() const override { return false; }
    QString GetLastError() const override { return {}; }
    void Shutdown() override {}
    bool WaitFor(int) override { return true; }
};

// The value stays empty until the continuation runs, which lets a test tell "not yet" from any
// result code.
struct Result {
    std::optional<int> value;
    // The lambda captures this, so the Result must outlive the request it is passed to.
    TStarterComm::Done done()
    {
        return [this](int r) { value = r; };
    }
};

class PivellaComm : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::EnsureCoreApplication("test_pivella_comm");
        LangSelect(2);
        comm.SetLink(&link);
        comm.Timing.periodMs = 0;   // the counts matter here, not the 50 ms
    }
    // Pumps events until the continuation has set a value; false if PumpUntil gives up first.
    bool Wait(Result& r) { return testsupport::PumpUntil([&] { return r.value.has_value(); }); }

    FakeLink link;
    TStarterComm comm;
    packet_desc_t request, reply;
};

} // namespace

// With connectedAtPoll 0 the link never connects, so 22 polls are all commBegin makes before it
// fails with -1.
TEST_F(PivellaComm, BeginSetsTheLinkUpAndPollsTheConnection22Times)
{
    Result r;
    comm.commBegin(QStringLiteral("10.0.0.7"), r.done());
    EXPECT_FALSE(r.value.has_value());   // never from inside the call
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(*r.value, -1);
    EXPECT_EQ(link.connectedPolls.load(), 22);
    EXPECT_EQ(link.host, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(link.port, QStringLiteral("10000"));
    EXPECT_EQ(link.sendTimeout, 200);
    EXPECT_EQ(link.recvTimeout, 400);
    EXPECT_EQ(link.pingPeriod, 1000u);
    EXPECT_TRUE(link.reconnect);
    EXPECT_TRUE(link.started);
    EXPECT_EQ(link.connects.load(), 1);

    // IsConnected compares the running total with connectedAtPoll, so the total must restart. Left
    // at 22, the first poll would already be the 23rd and count as connected.
    link.connectedPolls = 0;
    link.connectedAtPoll = 5;
    Result ok;
    comm.commBegin(QStringLiteral("10.0.0.7"), ok.done());
    ASSERT_TRUE(Wait(ok));
    EXPECT_EQ(*ok.value, 0);
    EXPECT_EQ(link.connectedPolls.load(), 5);
}

// Without a link, commBegin reports the fixed #010 text through ErrorBox, and commEnd and
// commRequest fail with -1 as well.
TEST_F(PivellaComm, WithoutALinkBeginShowsTheBoxAndFails)
{
    QStringList boxes;
    comm.SetLink(nullptr);
    comm.ErrorBox = [&](const QString& caption, const QString& text) { boxes << caption << text; };
    Result r;
    comm.commBegin(QStringLiteral("10.0.0.7"), r.done());
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(*r.value, -1);
    EXPECT_EQ(boxes, (QStringList{QStringLiteral("Communication error"),
                                  QStringLiteral("Fatal error occurred during communication with device:\n"
                                                 "#010 Error Creating TCP!!")}));
    EXPECT_EQ(comm.commEnd(), -1);
    Result req;
    comm.commRequest(&request, &reply, req.done());
    ASSERT_TRUE(Wait(req));
    EXPECT_EQ(*req.value, -1);
}

// Each row sets the state after StartTask and an optional later state. The failure rows end with
// one Disconnect, while a refusal fails before any task runs and so without one.
TEST_F(PivellaComm, RequestOutcomes)
{
    struct Case {
        const char* what;
        int32_t after;
        int laterAt;
        int32_t later;
        bool refuse;
        int expected;
        int disconnects;
    } cases[] = {
        {"answered at once", TASK_DONE, 0, TASK_DONE, false, 0, 0},
        {"answered at the 37th poll", TASK_BUSY, 37, TASK_DONE, false, 0, 0},
        {"receive failed: commEnd", TASK_BUSY, 3, TASK_RECV_FAILED, false, -1, 1},
        {"send failed at once: commEnd", 2, 0, TASK_DONE, false, -1, 1},
        {"refused by the link", TASK_BUSY, 0, TASK_DONE, true, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link.stateAfterStart = c.after;
        link.laterAtRead = c.laterAt;
        link.laterState = c.later;
        link.refuseTask = c.refuse;
        // The link is shared by every case, so only disconnects is zeroed here; StartTask resets
        // the state reads and the disconnect count itself.
        link.disconnects = 0;
        Result r;
        comm.commRequest(&request, &reply, r.done());
        ASSERT_TRUE(Wait(r));
        EXPECT_EQ(*r.value, c.expected);
        EXPECT_EQ(link.disconnects.load(), c.disconnects);
    }
}

// letGoAfterReads 4 makes the task fail on the 5th read after the Disconnect. So 500 reads in the
// rounds plus 5 in the wait make 505.
TEST_F(PivellaComm, UnansweredRequestEndsAfter500RoundsOnceTheLinkLetGo)
{
    link.stateAfterStart = TASK_BUSY;
    link.letGoAfterReads = 4;
    Result r;
    comm.commRequest(&request, &reply, r.done());
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(*r.value, -1);
    EXPECT_EQ(link.disconnects.load(), 1);
    // 500 rounds, then the wait until the task left state 1.
    EXPECT_EQ(link.stateReads.load(), 500 + 5);
    EXPECT_NE(link.state.load(), TASK_BUSY);
}

// letGoAfterReads 0 fails the task at the first read after the Disconnect, so 5000 rounds plus one
// read make 5001. The bar is set to 0 at the start and once per round, ending at GetProgress's cap
// of 100.
TEST_F(PivellaComm, ProgressRequestRunsUpTo5000RoundsAndMovesTheBar)
{
    link.stateAfterStart = TASK_BUSY;
    link.letGoAfterReads = 0;
    link.bytesPerRead = 1000;   // fast enough: the slow panel stays hidden
    int bar = -1, barSets = 0;
    std::vector<bool> panel;
    TProgressSink sink;
    sink.setBar = [&](int p) { bar = p, ++barSets; };
    sink.showSlowPanel = [&](bool v) { panel.push_back(v); };
    Result r;
    comm.commRequestProgress(&request, &reply, sink, r.done());
    EXPECT_EQ(bar, 0);
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(*r.value, -1);
    EXPECT_EQ(link.stateReads.load(), 5000 + 1);
    EXPECT_EQ(barSets, 1 + 5000);
    EXPECT_EQ(bar, 100);
    EXPECT_EQ(panel, std::vector<bool>{false});
}

// 999 bytes a read stays just under a thousand, so the panel first shows at read 101. The task
// turns done at read 150 and the result is 0.
TEST_F(PivellaComm, SlowPanelFromRound101UnderAThousandBytesPerRound)
{
    link.stateAfterStart = TASK_BUSY;
    link.laterAtRead = 150;
    link.laterState = TASK_DONE;
    link.bytesPerRead = 999;
    int shownAtRead = 0;
    TProgressSink sink;
    // Only the first true is kept, along with the read count at that moment.
    sink.showSlowPanel = [&](bool v) {
        if (v && shownAtRead == 0)
            shownAtRead = link.stateReads.load();
    };
    Result r;
    comm.commRequestProgress(&request, &reply, sink, r.done());
    ASSERT_TRUE(Wait(r));
    EXPECT_EQ(*r.value, 0);
    EXPECT_EQ(shownAtRead, 101);
}

// The cancel set when the bar moves at read 20 causes one Disconnect. With letGoAfterReads 6 the
// task fails on the 7th read after it, giving 27 reads in all.
TEST_F(PivellaComm, CancelDisconnectsAndWaitsForTheTaskToLetGo)
{
    link.stateAfterStart = TASK_BUSY;
    link.letGoAfterReads = 6;
    comm.Cancel = true;   // an old cancel is forgotten at the start
    TProgressSink sink;
    sink.setBar = [&](int) {
        if (link.stateReads.load() == 20)
            comm.Cancel = true;
    };
    // Read inside the continuation, this shows the routine ends only after the task has left the
    // busy state, so the link no longer holds the buffers.
    bool wasBusyAtEnd = true;
    std::optional<int> result;
    comm.commRequestProgress(&request, &reply, sink, [&](int v) {
        result = v;
        wasBusyAtEnd = link.state.load() == TASK_BUSY;
    });
    ASSERT_TRUE(testsupport::PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, -1);
    EXPECT_FALSE(wasBusyAtEnd);
    EXPECT_EQ(link.disconnects.load(), 1);
    EXPECT_EQ(link.stateReads.load(), 20 + 7);
}

// Abort ends the request at once, so Busy turns false and the continuation must never run,
// whatever later polls would find.
TEST_F(PivellaComm, AbortEndsWithoutTheContinuation)
{
    link.stateAfterStart = TASK_BUSY;
    Result r;
    comm.commRequest(&request, &reply, r.done());
    EXPECT_TRUE(comm.Busy());
    comm.Abort();
    EXPECT_FALSE(comm.Busy());
    // A poll now would find the task done; the polls run on a timer of no
    // interval, so a few passes of the event loop give it every chance.
    link.state = TASK_DONE;
    int passes = 0;
    QTimer witness;
    witness.setInterval(0);
    QObject::connect(&witness, &QTimer::timeout, [&] { ++passes; });
    witness.start();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return passes >= 5; }));
    EXPECT_FALSE(r.value.has_value());
}

// The sleeping forms take the timing and an optional cancel flag directly and are called without a
// continuation. They read at least 500 or 5000 times before failing, and a null link fails with
// -1.
TEST(PivellaSleepingRequest, RoundsCancelAndLettingGo)
{
    TPollTiming t;
    t.periodMs = 0;
    packet_desc_t request, reply;
    {
        FakeLink link;
        link.stateAfterStart = TASK_BUSY;
        // The task fails on the 3rd read after the Disconnect, so the call can only return once
        // the task has left the busy state.
        link.letGoAfterReads = 2;
        EXPECT_EQ(SleepingRequest(&link, &request, &reply, t), -1);
        EXPECT_EQ(link.disconnects.load(), 1);
        EXPECT_NE(link.state.load(), TASK_BUSY);
        EXPECT_GE(link.stateReads.load(), 500);
    }
    {
        FakeLink link;
        link.stateAfterStart = TASK_BUSY;
        // A null cancel pointer means no cancel, so only the 5000 rounds end this call.
        EXPECT_EQ(SleepingRequestProgress(&link, &request, &reply, t, nullptr), -1);
        EXPECT_GE(link.stateReads.load(), 5000);
        EXPECT_NE(link.state.load(), TASK_BUSY);
    }
    {
        FakeLink link;
        link.stateAfterStart = TASK_BUSY;
        // At the 10th read the task turns to the default laterState, TASK_DONE, so the result is 0
        // and no Disconnect is made.
        link.laterAtRead = 10;
        EXPECT_EQ(SleepingRequest(&link, &request, &reply, t), 0);
        EXPECT_EQ(link.disconnects.load(), 0);
    }
    {
        FakeLink link;
        link.stateAfterStart = TASK_BUSY;
        // A cancel already set when the call starts is honoured here, unlike the event-loop form,
        // which forgets an old cancel at its start.
        std::atomic<bool> cancel{true};
        EXPECT_EQ(SleepingRequestProgress(&link, &request, &reply, t, &cancel), -1);
        EXPECT_EQ(link.disconnects.load(), 1);
        EXPECT_NE(link.state.load(), TASK_BUSY);
    }
    EXPECT_EQ(SleepingRequest(nullptr, &request, &reply, t), -1);
}
