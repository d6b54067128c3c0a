// ctest-labels: tsan
// A device that answers slowly but answers: the link lets pending tasks
// through although a ping is always due, and Cancel ends a running exchange
// (and the start-up task) within a second instead of at the next reply.
#include "session_fixture.h"
#include "common/AbortableTask.h"
#include "common/comm_layer_TCPIP.h"
#include "pivotra/LoadMainMenuTask.h"
#include <atomic>
#include <chrono>
#include <thread>

using namespace pivotra;
using sessiontest::Msg;

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

class SlowDeviceTest : public sessiontest::SessionFixture {
protected:
    void Delay(int ms, int command = -1, int times = 0)
    {
        devsim::Faults f;
        f.delayMs = ms;
        f.faultCmd = command;
        f.faultTimes = times;
        server->setFaults(f);
    }
};

} // namespace

TEST_F(SlowDeviceTest, TasksGetThroughWhenEveryReplyTakesLongerThanThePingPeriod)
{
    StartDevice();
    Delay(150);   // each reply takes longer than the link's ping period below
    velstra::TCommLayerTCPIP link(true);
    link.SetRemoteHost(QStringLiteral("127.0.0.1"), QString::number(server->port()));
    link.SetRecvTimeout(500);
    link.SetPingPeriod(100);
    link.Start();
    link.Connect();
    const auto up = Clock::now();
    while (link.GetLinkState() != 2 && MsSince(up) < 15000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(link.GetLinkState(), 2);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        velstra::packet_desc_t req, rep;
        req.Command = velstra::c_zvpHELLO;
        ASSERT_EQ(link.StartTask(&req, &rep), 0);
        const auto t0 = Clock::now();
        while (link.GetTaskState() == velstra::TASK_BUSY && MsSince(t0) < 15000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(link.GetTaskState(), velstra::TASK_IDLE);
        EXPECT_EQ(rep.Command, velstra::c_zvpHELLO | velstra::c_zvpREPLY);
    }
}

TEST_F(SlowDeviceTest, CancelEndsAWaitingExchangeAtOnceAndTheLinkLetsGoFirst)
{
    StartDevice();
    ASSERT_EQ(comm->commBegin(), 0);
    Delay(30000, velstra::c_zvpHELLO);   // the next hello is answered after 30 s
    std::atomic<bool> cancel{false};
    comm->SetAbortCheck([&] { return cancel.load(); });
    std::atomic<int64_t> cancelledAt{0};
    const size_t hellos = server->requestLog().count(velstra::c_zvpHELLO);
    const size_t requests = server->requestLog().size();
    std::atomic<bool> heard{false};
    std::thread user([&] {
        // The user cancels once the device has the hello: the exchange waits
        // for its reply.
        heard = server->requestLog().waitForCount(requests + 1, testsupport::WaitMs(60000));
        cancelledAt = Clock::now().time_since_epoch().count();
        cancel = true;
    });
    EXPECT_EQ(comm->cmdHello(), -1);
    const auto returned = Clock::now().time_since_epoch();
    user.join();
    ASSERT_TRUE(heard) << "the device never had the hello";
    EXPECT_EQ(server->requestLog().count(velstra::c_zvpHELLO), hellos + 1);
    comm->SetAbortCheck(nullptr);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        returned - Clock::duration(cancelledAt.load()))
                        .count();
    EXPECT_LT(ms, 3000) << "Cancel took " << ms << " ms";
    EXPECT_NE(comm->Link()->GetTaskState(), velstra::TASK_BUSY);
    EXPECT_TRUE(log.contains(QStringLiteral("Request aborted")));
}

TEST_F(SlowDeviceTest, CancelDuringAStartUpWithASlowDeviceEndsTheTaskWithinASecond)
{
    StartDevice();
    config->LoadSettings();
    config->IP = QStringLiteral("127.0.0.1");
    Delay(1000);   // every reply takes a second
    testsupport::MessageRecorder window(TLoadMainMenuTask_messages);
    auto task = std::make_shared<TLoadMainMenuTask>(comm.get(), config.get());
    const velstra::TTaskHandle h = velstra::TAbortableTask::Start(task);
    // Connected (its ping took a second); the task now waits for the reply
    // to a request the device has.
    ASSERT_TRUE(PumpUntil([&] { return !window.messages().empty(); }, 20000));
    const size_t requests = server->requestLog().size();
    ASSERT_TRUE(PumpUntil([&] { return server->requestLog().size() > requests; }, 20000));
    const auto t0 = Clock::now();
    task->Abort();
    ASSERT_TRUE(PumpUntil([&] { return h.Finished(); }, 20000));
    const int64_t ms = MsSince(t0);
    window.waitFor(TLoadMainMenuTask_loadMainMenuTaskFault.Name(), 1, 2000);
    const Msg* fault = window.last(TLoadMainMenuTask_loadMainMenuTaskFault.Name());
    EXPECT_LT(ms, 3000) << "Cancel took " << ms << " ms";
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(fault->faultCode, LOADMENU_FAULT_INTERRUPTED);
}

// A device that takes a second for every reply: no single request is slow by
// itself, but the run of them is, and the window is told so once.
TEST_F(SlowDeviceTest, ASecondPerReplyShowsTheSlowNoticeOnceWhileTheRequestsGoOn)
{
    StartDevice();
    ASSERT_EQ(comm->commBegin(), 0);
    comm->SetPollInterval(velstra::TDCommunication::DefaultPollMs);
    Delay(1000);
    testsupport::MessageRecorder window(QStringList{velstra::TDCommunication_slowCommunication.Name()});
    int postedAfter = -1;   // the request during which the notice came
    int request = 0;
    window.react = [&](const testsupport::RecordedMessage& m) {
        EXPECT_FALSE(m.hasObject);
        if (postedAfter < 0)
            postedAfter = request;
    };
    // A hundred polls of 50 ms are five seconds, six or seven such requests;
    // on a crowded machine the sleeps stretch and it takes a few more.
    for (request = 1; request <= 14; ++request) {
        SCOPED_TRACE(request);
        ASSERT_EQ(comm->cmdHello(), 0);
        EXPECT_LT(comm->LastPollCount(), velstra::TDCommunication::SlowAfterPolls);
        EXPECT_TRUE(testsupport::DeliverQueued());
        if (postedAfter > 0 && request >= postedAfter + 2)
            break;
    }
    EXPECT_TRUE(testsupport::DeliverQueued());
    EXPECT_EQ(window.count(velstra::TDCommunication_slowCommunication.Name()), 1);
    EXPECT_GE(postedAfter, 2);   // not for the first slow request alone
    EXPECT_LE(postedAfter, 12);
}
