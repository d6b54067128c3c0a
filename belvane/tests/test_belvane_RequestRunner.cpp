// ctest-labels: tsan
// The settings dialog's request runner against devsim: a reply, a task the
// device never answers within the polls, a dropped connection, a long
// transfer with its progress, and a cancelled one (also while the device
// does not answer).
#include "belvane/RequestRunner.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "common/device_protocol.h"
#include "testsupport/testsupport.h"
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

using namespace belvane;
using velstra::classic::TCommLayerTCPIP;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplicationEnvironment("test_belvane_RequestRunner"));

constexpr uint32_t kHwInfo = 9;
constexpr uint32_t kMenuData = 65;

// A link whose receive of one reply, once the test holds it, waits until the
// test lets it go on: the link is busy with that task for as long as the
// test wants, however the machine schedules its threads.
class HeldLink : public TCommLayerTCPIP {
public:
    using TCommLayerTCPIP::TCommLayerTCPIP;
    ~HeldLink() override
    {
        Release();
        Shutdown();
        WaitFor();
    }
    // The receive of `reply` waits for Release.
    void Hold(const velstra::packet_desc_t* reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = reply;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_held = nullptr;
        }
        m_wake.notify_all();
    }
    // The link's thread waits in the held receive.
    bool Holding() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_holding;
    }

protected:
    int RecvPacket(velstra::packet_desc_t* reply) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (reply == m_held) {
                m_holding = true;
                m_wake.wait(lock, [&] { return m_held != reply; });
                m_holding = false;
            }
        }
        return TCommLayerTCPIP::RecvPacket(reply);
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    const velstra::packet_desc_t* m_held = nullptr;
    bool m_holding = false;
};

// A connected link to devsim, set up as the settings dialog sets up its own.
template <class Link = TCommLayerTCPIP>
std::unique_ptr<Link> Connect(const testsupport::Devsim& sim)
{
    auto link = std::make_unique<Link>(true);
    link->SetSendTimeout(1000);
    link->SetRecvTimeout(1000);
    link->SetPingPeriod(1000);
    link->SetReconnect(false);
    link->SetRemoteHost(QStringLiteral("127.0.0.1"), sim.portText());
    link->Start();
    link->Connect();
    EXPECT_TRUE(testsupport::PumpUntil([&] { return link->IsConnected(); }, 30000));
    return link;
}

// Runs one request and waits for its continuation.
struct Outcome {
    std::optional<int> result;
    std::vector<int> progress;
};

void Start(TRequestRunner& runner, velstra::classic::TCommLayer* link, const std::shared_ptr<TDeviceRequest>& r,
         bool longRequest, Outcome& out)
{
    TRequestRunner::Progress progress;
    if (longRequest)
        progress = [&out](int p) { out.progress.push_back(p); };
    runner.Run(link, &r->request, &r->reply,
               longRequest ? TRequestRunner::kLongRequestPolls : TRequestRunner::kRequestPolls,
               [&out](int result) { out.result = result; }, progress, r);
}

bool WaitFor(const Outcome& out)
{
    return testsupport::PumpUntil([&] { return out.result.has_value(); }, 60000);
}

TEST(RequestRunner, AReplyGivesZero)
{
    testsupport::Devsim sim;
    ASSERT_TRUE(sim.running());
    auto link = Connect(sim);
    TRequestRunner runner;
    auto r = TDeviceRequest::Make(kHwInfo, QByteArray(), 156);
    Outcome out;
    Start(runner, link.get(), r, false, out);
    EXPECT_TRUE(runner.Running());
    // A busy runner refuses another request at once.
    Outcome second;
    Start(runner, link.get(), TDeviceRequest::Make(kHwInfo, QByteArray(), 156), false, second);
    EXPECT_EQ(second.result, -1);
    ASSERT_TRUE(WaitFor(out));
    EXPECT_EQ(*out.result, 0);
    EXPECT_EQ(r->reply.Command, kHwInfo | 0x8000u);
    EXPECT_EQ(r->ReplyBytes().size(), 156);
    EXPECT_FALSE(runner.Running());
}

TEST(RequestRunner, AnUnansweredTaskRunsOutOfPollsAndStaysWithTheLink)
{
    // The device answers command 9 only after 8 s, inside the link's receive
    // time-out (made long here); 500 polls that do not wait between them run
    // out well before that, however loaded the machine is.
    testsupport::Devsim sim({"--delay-ms", "8000", "--fault-cmd", "9"});
    ASSERT_TRUE(sim.running());
    auto link = Connect(sim);
    link->SetRecvTimeout(12000);
    TRequestRunner runner;
    runner.SetStepMs(0);
    auto r = TDeviceRequest::Make(kHwInfo, QByteArray(), 156);
    std::weak_ptr<TDeviceRequest> watch = r;
    Outcome out;
    Start(runner, link.get(), r, false, out);
    r.reset();
    ASSERT_TRUE(WaitFor(out));
    EXPECT_EQ(*out.result, -1);
    EXPECT_EQ(runner.PollsDone(), TRequestRunner::kRequestPolls);
    EXPECT_EQ(link->GetTaskState(), velstra::classic::TASK_BUSY);
    // The link may still write the reply: its buffers are kept.
    EXPECT_FALSE(watch.expired());

    Outcome next;
    Start(runner, link.get(), TDeviceRequest::Make(kHwInfo, QByteArray(), 156), false, next);
    EXPECT_EQ(next.result, -1);
    EXPECT_EQ(link->GetLastError(), "COMM01: Task still busy");

    // Once the link has ended the task, the next request runs and the old
    // buffers go.
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return link->GetTaskState() != velstra::classic::TASK_BUSY; }, 60000));
    runner.SetStepMs(TRequestRunner::kStepMs);
    Outcome last;
    Start(runner, link.get(), TDeviceRequest::Make(1, QByteArray(), 0), false, last);
    EXPECT_TRUE(watch.expired());
    ASSERT_TRUE(WaitFor(last));
    EXPECT_EQ(*last.result, 0);
}

TEST(RequestRunner, ADroppedConnectionDisconnectsTheLink)
{
    testsupport::Devsim sim({"--drop-after", "0", "--fault-cmd", "9"});
    ASSERT_TRUE(sim.running());
    auto link = Connect(sim);
    TRequestRunner runner;
    Outcome out;
    Start(runner, link.get(), TDeviceRequest::Make(kHwInfo, QByteArray(), 156), false, out);
    ASSERT_TRUE(WaitFor(out));
    EXPECT_EQ(*out.result, -1);
    // The runner asks the link to go down and watches it without waiting.
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !link->IsConnected() && !runner.LinkClosing(); }));
}

TEST(RequestRunner, ALongRequestFollowsTheProgress)
{
    testsupport::Devsim sim({"--rate", "150000", "--fault-cmd", "65"});
    ASSERT_TRUE(sim.running());
    auto link = Connect(sim);
    TRequestRunner runner;
    auto r = TDeviceRequest::Make(kMenuData, QByteArray(), 0xA00000);
    Outcome out;
    Start(runner, link.get(), r, true, out);
    ASSERT_TRUE(WaitFor(out));
    EXPECT_EQ(*out.result, 0);
    EXPECT_GT(r->ReplyBytes().size(), 0);
    ASSERT_FALSE(out.progress.empty());
    EXPECT_EQ(out.progress.front(), 0);
    // Some steps saw the transfer under way.
    EXPECT_TRUE(std::any_of(out.progress.begin(), out.progress.end(), [](int p) { return p > 0 && p < 100; }));
}

TEST(RequestRunner, CancelEndsALongRequestAndDisconnects)
{
    testsupport::Devsim sim({"--rate", "20000", "--fault-cmd", "65"});
    ASSERT_TRUE(sim.running());
    auto link = Connect(sim);
    TRequestRunner runner;
    Outcome out;
    Start(runner, link.get(), TDeviceRequest::Make(kMenuData, QByteArray(), 0xA00000), true, out);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !out.progress.empty() && out.progress.back() > 0; }, 30000));
    runner.Cancel();
    ASSERT_TRUE(WaitFor(out));
    EXPECT_EQ(*out.result, -1);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !link->IsConnected() && !runner.LinkClosing(); }));
}

TEST(RequestRunner, CancelDoesNotWaitForTheLinkAndTheNextRequestWaitsForIt)
{
    // The device never answers the menu, and the link's receive of it is
    // held by the test: Cancel ends the request while the link still waits;
    // its buffers stay with the link, and a request made meanwhile goes to
    // the link only once it is down.
    testsupport::Devsim sim({"--delay-ms", "60000", "--fault-cmd", "65"});
    ASSERT_TRUE(sim.running());
    auto link = Connect<HeldLink>(sim);
    link->SetRecvTimeout(500);
    TRequestRunner runner;
    auto r = TDeviceRequest::Make(kMenuData, QByteArray(), 0x1000);
    std::weak_ptr<TDeviceRequest> watch = r;
    link->Hold(&r->reply);
    Outcome out;
    Start(runner, link.get(), r, true, out);
    r.reset();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return link->Holding(); }));
    runner.Cancel();
    ASSERT_TRUE(WaitFor(out));
    EXPECT_EQ(*out.result, -1);
    EXPECT_FALSE(runner.Running());
    // Still inside the receive: the request ended without waiting for it.
    EXPECT_TRUE(link->Holding());
    EXPECT_EQ(link->GetTaskState(), velstra::classic::TASK_BUSY);
    EXPECT_TRUE(runner.LinkClosing());
    EXPECT_FALSE(watch.expired());

    std::optional<bool> downWhenRun;
    std::optional<int> next;
    auto second = TDeviceRequest::Make(kHwInfo, QByteArray(), 156);
    runner.Run(link.get(), &second->request, &second->reply, TRequestRunner::kRequestPolls,
               [&](int result) {
                   downWhenRun = !link->IsConnected();
                   next = result;
               },
               TRequestRunner::Progress(), second);
    EXPECT_TRUE(runner.Running());
    // While the link is busy the request waits, poll after poll.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return runner.PollsDone() >= 3 || next.has_value(); }));
    EXPECT_FALSE(next.has_value());
    EXPECT_TRUE(link->Holding());
    link->Release();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return next.has_value(); }, 60000));
    // The link was down by then, so the request failed to send, as on any
    // disconnected link; the cancelled request's buffers are gone.
    EXPECT_EQ(*next, -1);
    EXPECT_TRUE(*downWhenRun);
    EXPECT_EQ(link->GetLastError(), "TCP19: SendPacket: Connection failed");
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !runner.LinkClosing(); }));
}

} // namespace
