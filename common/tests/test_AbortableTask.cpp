// ctest-labels: tsan
#include "common/AbortableTask.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <stdexcept>

using namespace velstra;

namespace {

// Exercises TAbortableTask end to end: each test starts a StepTask or ThrowingTask through
// TAbortableTask::Start, pumps main-thread events until the messages the task posted reach
// handlers registered on the fixture's window object, and checks the order and values collected in
// received. StepTask posts a Counted object at each step and may block in WaitForMail until a key
// is put into its mailbox, which lets tests drive abort, detach, a second start and stale mail.
// g_live counts Counted objects still alive, so TearDown can check that every posted object was
// freed.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplicationEnvironment("test_AbortableTask"));

using testsupport::PumpUntil;

// Each Counted constructor raises this and each destructor lowers it; TearDown expects zero, so a
// posted object that is never freed fails the test that posted it.
std::atomic<int> g_live{0};
struct Counted : TObject {
    explicit Counted(int v) : value(v) { ++g_live; }
    ~Counted() override { --g_live; }
    int value;
};

// A task that reports its steps, optionally waits for the window's key and
// ends early when aborted.
class StepTask : public TAbortableTask {
public:
    explicit StepTask(bool waitForKey = false) : m_waitForKey(waitForKey) {}
    ~StepTask() override { ++destroyed; }

    void Invoke() override
    {
        // The same object may be started again after an aborted run, so the flag is reset at the
        // start of each run.
        ClearAborted();
        // Recorded so a test can check that the body ran on a thread other than the test's own.
        poolThread = QThread::currentThread();
        ++runs;
        Post("StepTask_step", new Counted(1));
        if (m_waitForKey) {
            std::unique_ptr<TObject> key;
            // When the wait ends without a key, the fault value tells why: 4 if the task was
            // aborted, 0 otherwise.
            if (!WaitForMail("StepTask_sendKeyb", &key)) {
                waitEnded = true;
                Post("StepTask_fault", new Counted(IsAborted() ? 4 : 0));
                return;
            }
            // The key's value is forwarded as it came, e.g. Counted(128) put by a test is received
            // as "StepTask_key:128".
            Post("StepTask_key", new Counted(ObjectAs<Counted>(key.get())->value));
        }
        Post("StepTask_done", new Counted(2));
    }

    std::atomic<QThread*> poolThread{nullptr};
    std::atomic<int> runs{0};
    std::atomic<bool> waitEnded{false};
    // Shared by all instances, so a test compares the count before and after a run instead of
    // expecting an absolute number.
    static inline std::atomic<int> destroyed{0};

private:
    bool m_waitForKey;
};

class ThrowingTask : public TAbortableTask {
public:
    void Invoke() override { throw std::runtime_error("menu parse failed"); }
};

class AbortableTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ThreadMessaging::Init();
        for (const char* name : {"StepTask_step", "StepTask_key", "StepTask_done", "StepTask_fault"}) {
            // Each message becomes "name:value", e.g. StepTask_step with Counted(1) is recorded as
            // "StepTask_step:1".
            ThreadMessaging::RegisterHandler(name, &window, [this](const QString& n, TObject* o) {
                received.push_back(n + ":" + QString::number(ObjectAs<Counted>(o)->value));
            });
        }
    }
    void TearDown() override
    {
        // Posts still queued are delivered first; Done then Init resets messaging between tests,
        // and only then is g_live expected back at zero.
        QCoreApplication::processEvents();
        ThreadMessaging::Done();
        ThreadMessaging::Init();
        EXPECT_EQ(g_live.load(), 0);
    }
    QObject window;
    QStringList received;
};

} // namespace

TEST_F(AbortableTaskTest, FlagsAndProgress)
{
    auto task = std::make_shared<StepTask>();
    EXPECT_FALSE(task->IsAborted());
    EXPECT_FALSE(task->IsDetached());
    EXPECT_EQ(task->GetProgress(), -1);
    task->Abort();
    EXPECT_TRUE(task->IsAborted());
    task->Detach();
    EXPECT_TRUE(task->IsDetached());
    EXPECT_EQ(task->GetProgress(), -1);
    // A default handle counts as finished, and Wait on it must return at once or the test would
    // hang.
    TTaskHandle empty;
    EXPECT_TRUE(empty.Finished());
    empty.Wait();
}

TEST_F(AbortableTaskTest, RunsOnThePoolAndPostsToTheMainThread)
{
    auto task = std::make_shared<StepTask>();
    TTaskHandle handle = TAbortableTask::Start(task);
    // Two messages are expected, step and done, because this StepTask does not wait for a key.
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 2; }));
    handle.Wait();
    EXPECT_TRUE(handle.Finished());
    EXPECT_FALSE(handle.Failed());
    EXPECT_EQ(received, QStringList({"StepTask_step:1", "StepTask_done:2"}));
    EXPECT_NE(task->poolThread.load(), QThread::currentThread());

    // The same object serves a second run.
    received.clear();
    // The second Start reuses the same object; runs reaching 2 shows the body ran again.
    TTaskHandle again = TAbortableTask::Start(task);
    again.Wait();
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(task->runs.load(), 2);
}

TEST_F(AbortableTaskTest, TaskIsFreedWhenTheLastReferenceGoes)
{
    const int before = StepTask::destroyed.load();
    std::weak_ptr<StepTask> weak;
    TTaskHandle handle;
    {
        auto task = std::make_shared<StepTask>();
        weak = task;
        // The test's own reference ends here while the run may still be going; after Wait the
        // object must already be gone, destroyed exactly once.
        handle = TAbortableTask::Start(task);
    }
    handle.Wait();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(StepTask::destroyed.load(), before + 1);
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 2; }));
}

TEST_F(AbortableTaskTest, MailboxKeyReachesTheWaitingTask)
{
    auto task = std::make_shared<StepTask>(true);
    TTaskHandle handle = TAbortableTask::Start(task);
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 1; }));
    // The key goes to the task's mailbox, not to the window, and ends the WaitForMail inside
    // Invoke.
    ThreadMessaging::Put(task->MailboxOwner(), "StepTask_sendKeyb", new Counted(128));
    handle.Wait();
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received, QStringList({"StepTask_step:1", "StepTask_key:128", "StepTask_done:2"}));
}

TEST_F(AbortableTaskTest, AbortEndsTheWaitAndTheTaskReportsIt)
{
    auto task = std::make_shared<StepTask>(true);
    TTaskHandle handle = TAbortableTask::Start(task);
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 1; }));
    // Aborting while the body is blocked in WaitForMail ends the wait, so the body posts
    // "StepTask_fault:4".
    task->Abort();
    handle.Wait();
    EXPECT_TRUE(task->waitEnded.load());
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received.last(), "StepTask_fault:4");
}

TEST_F(AbortableTaskTest, DetachedTaskPostsNothingAndDoesNotWaitForAGoneWindow)
{
    auto task = std::make_shared<StepTask>(true);
    TTaskHandle handle = TAbortableTask::Start(task);
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 1; }));
    // The window goes: it detaches the task and waits for the run to end.
    task->Detach();
    handle.Wait();
    EXPECT_TRUE(task->waitEnded.load());
    // Two rounds of event processing give any post that was wrongly queued a chance to arrive.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(received, QStringList({"StepTask_step:1"}));
    EXPECT_EQ(g_live.load(), 0) << "a detached task's message object is freed at once";
}

TEST_F(AbortableTaskTest, ExceptionFromTheBodyIsLoggedAndEndsTheRun)
{
    testsupport::LogCapture log;
    auto task = std::make_shared<ThrowingTask>();
    TTaskHandle handle = TAbortableTask::Start(task);
    // WaitFor returns true once the run ends within 10 s; the thrown message must show up both as
    // the handle's ErrorText and in the log.
    ASSERT_TRUE(handle.WaitFor(10000));
    EXPECT_TRUE(handle.Failed());
    EXPECT_EQ(handle.ErrorText(), "menu parse failed");
    EXPECT_TRUE(log.contains("menu parse failed"));
}

TEST_F(AbortableTaskTest, ASecondStartWhileARunIsUnderWayStartsNothing)
{
    auto task = std::make_shared<StepTask>(true);
    TTaskHandle first = TAbortableTask::Start(task);
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 1; }));
    EXPECT_TRUE(task->IsRunning());
    // A Start while a run is under way begins no new run: the second handle follows the first run,
    // finishing only when key 7 arrives, and runs stays 1.
    TTaskHandle second = TAbortableTask::Start(task);
    EXPECT_FALSE(second.Finished());
    ThreadMessaging::Put(task->MailboxOwner(), "StepTask_sendKeyb", new Counted(7));
    ASSERT_TRUE(second.WaitFor(10000));
    EXPECT_TRUE(first.Finished());   // the same run
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(task->runs.load(), 1);
    EXPECT_FALSE(task->IsRunning());
    // Once it has finished, the task may run again.
    task = std::make_shared<StepTask>(false);
    // Each Start here is waited for before the next, so two sequential starts of a finished task
    // give two runs.
    ASSERT_TRUE(TAbortableTask::Start(task).WaitFor(10000));
    ASSERT_TRUE(TAbortableTask::Start(task).WaitFor(10000));
    EXPECT_EQ(task->runs.load(), 2);
}

TEST_F(AbortableTaskTest, EntriesOfAnEarlierRunAreNoAnswerForTheNext)
{
    auto task = std::make_shared<StepTask>(true);
    // A key left over (put after an earlier run had stopped looking).
    ThreadMessaging::Put(task->MailboxOwner(), "StepTask_sendKeyb", new Counted(5));
    TTaskHandle handle = TAbortableTask::Start(task);
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 1; }));
    EXPECT_FALSE(handle.WaitFor(300)) << "the stale key was taken as the answer";
    ThreadMessaging::Put(task->MailboxOwner(), "StepTask_sendKeyb", new Counted(6));
    ASSERT_TRUE(handle.WaitFor(10000));
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 3; }));
    EXPECT_EQ(received[1], "StepTask_key:6");
}
