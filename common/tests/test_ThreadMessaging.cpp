// ctest-labels: tsan
#include "common/ThreadMessaging.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace velstra;

namespace {

// The handlers run through the event loop, so the program holds one
// application object for all tests.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplicationEnvironment("test_ThreadMessaging"));

// A message object that counts its lives.
struct Counted : TObject {
    // Count of Counted objects alive right now. Each test checks that it is back at zero, which
    // shows that the bus freed every object handed to it exactly once.
    static inline std::atomic<int> live{0};
    // Total number of objects ever built. Unlike live, SetUp never resets it.
    static inline std::atomic<int> made{0};
    explicit Counted(int v = 0) : value(v) { ++live; ++made; }
    ~Counted() override { --live; }
    int value;
};

using testsupport::PumpUntil;

// Delivers whatever is queued now.
void PumpQueued()
{
    // Runs several passes, so that events queued while one pass runs are delivered by a later
    // pass. It does not wait for posts still coming from other threads; PumpUntil covers that.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Each test starts with an initialised bus and a live count of zero. Each test ends by delivering
// whatever is queued, shutting the bus down with Done, checking that no Counted object is left
// alive and initialising the bus again.
class ThreadMessagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ThreadMessaging::Init();
        // Reset for each test, so a leak in one test is not counted against the next.
        Counted::live = 0;
    }
    void TearDown() override
    {
        // Delivers queued handler calls before shutdown, so that they run while the test's state
        // is still there.
        PumpQueued();
        ThreadMessaging::Done();
        EXPECT_EQ(Counted::live.load(), 0) << "every object is freed exactly once";
        // Reopens the bus after the leak check. Tests that call Done themselves also call Init
        // again before TearDown runs.
        ThreadMessaging::Init();
    }
    // Owner of the handlers that tests register on the main thread. It is destroyed with the
    // fixture, after TearDown has already called Done.
    QObject window;
};

} // namespace

// A worker thread posts 200 numbered messages. The handler must receive them in posting order and
// on the application's thread, and each object must already be freed once delivery has finished.
TEST_F(ThreadMessagingTest, WorkerPostsRunOnTheMainThreadInPostingOrder)
{
    std::vector<int> seen;
    std::vector<QThread*> threads;
    // ASSERT_NE inside the lambda only returns from the lambda. A null object would therefore skip
    // the recording step instead of ending the test.
    ThreadMessaging::RegisterHandler("TWorker_step", &window, [&](const QString& name, TObject* o) {
        auto* c = ObjectAs<Counted>(o);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(name, "TWorker_step");
        seen.push_back(c->value);
        threads.push_back(QThread::currentThread());
    });
    constexpr int N = 200;
    // The worker has no event loop of its own. Its posts run only when the main thread processes
    // events.
    std::thread worker([] {
        for (int i = 0; i < N; ++i)
            EXPECT_TRUE(ThreadMessaging::PostMessage("TWorker_step", new Counted(i)));
    });
    // The main thread has to pump; a handler call runs only when the application's event loop
    // processes it.
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == N; }));
    worker.join();
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(seen[i], i);
        EXPECT_EQ(threads[i], QCoreApplication::instance()->thread());
    }
    // Zero right after the last call, so each object is freed when its handler returns rather than
    // at teardown.
    EXPECT_EQ(Counted::live.load(), 0);
}

// Names match regardless of letter case. The handler receives the name as it was posted, and the
// object stays alive exactly for the duration of the call.
TEST_F(ThreadMessagingTest, HandlerGetsNameAndObjectWhichIsFreedAfterItReturns)
{
    int calls = 0;
    ThreadMessaging::RegisterHandler("TLoadMainMenuTask_loadMainMenuDone", &window,
                                     [&](const QString& name, TObject* o) {
                                         ++calls;
                                         // The handler gets the spelling used by the poster, not
                                         // the spelling used at registration.
                                         EXPECT_EQ(name, "TLOADMAINMENUTASK_LOADMAINMENUDONE");
                                         auto* c = ObjectAs<Counted>(o);
                                         ASSERT_NE(c, nullptr);
                                         EXPECT_EQ(c->value, 7);
                                         // Still one object alive inside the handler, because it
                                         // is freed only after the handler returns.
                                         EXPECT_EQ(Counted::live.load(), 1);
                                     });
    // Another letter case reaches the same handler.
    ASSERT_TRUE(ThreadMessaging::PostMessage("TLOADMAINMENUTASK_LOADMAINMENUDONE", new Counted(7)));
    // A successful post queues the object without freeing it.
    EXPECT_EQ(Counted::live.load(), 1);
    ASSERT_TRUE(PumpUntil([&] { return calls == 1; }));
    EXPECT_EQ(Counted::live.load(), 0);

    // A message may carry no object.
    int nullCalls = 0;
    ThreadMessaging::RegisterHandler("TDCommunication_slowCommunication", &window,
                                     [&](const QString&, TObject* o) { EXPECT_EQ(o, nullptr); ++nullCalls; });
    // With no object argument, the handler receives a null pointer.
    ASSERT_TRUE(ThreadMessaging::PostMessage("TDCommunication_slowCommunication"));
    ASSERT_TRUE(PumpUntil([&] { return nullCalls == 1; }));
}

// Registering the same key again, even in a different letter case, replaces the earlier handler
// instead of adding a second one. Only the second handler counts this post.
TEST_F(ThreadMessagingTest, ReplacingAndRemovingHandlers)
{
    int first = 0, second = 0;
    ThreadMessaging::RegisterHandler("TTask_event", &window, [&](const QString&, TObject*) { ++first; });
    ThreadMessaging::RegisterHandler("ttask_EVENT", &window, [&](const QString&, TObject*) { ++second; });
    ASSERT_TRUE(ThreadMessaging::PostMessage("TTask_event", new Counted));
    ASSERT_TRUE(PumpUntil([&] { return second == 1; }));
    EXPECT_EQ(first, 0);

    // Registering none removes it; a later post frees its object without a call.
    ThreadMessaging::RegisterHandler("TTASK_EVENT", &window, TMessageHandler());
    EXPECT_FALSE(ThreadMessaging::HasHandler("TTask_event"));
    // With no handler, PostMessage returns false and frees the object at once, which is why live
    // is zero on the very next line.
    EXPECT_FALSE(ThreadMessaging::PostMessage("TTask_event", new Counted));
    EXPECT_EQ(Counted::live.load(), 0);
    // Pumping shows that nothing was queued, so second stays at one.
    PumpQueued();
    EXPECT_EQ(second, 1);

    // No handler at all: the object is freed at once.
    EXPECT_FALSE(ThreadMessaging::PostMessage("Nobody_handles", new Counted));
    EXPECT_EQ(Counted::live.load(), 0);
    // A null object with no handler is also refused with false.
    EXPECT_FALSE(ThreadMessaging::PostMessage("Nobody_handles", nullptr));
}

// Its member function adds the int carried by a TSendObject<int> to calls. For example, one
// delivery of 5 gives calls == 5.
struct Window : QObject {
    int calls = 0;
    void msg_done(const QString&, TObject* o) { calls += ObjectAs<TSendObject<int>>(o)->Value; }
};

TEST_F(ThreadMessagingTest, WindowMethodAsHandler)
{
    Window w;
    // Registration by member-function pointer, with w as the owner.
    ThreadMessaging::RegisterHandler("TTask_done", &w, &Window::msg_done);
    // PostMessage also accepts a unique_ptr and takes it over.
    ASSERT_TRUE(ThreadMessaging::PostMessage("TTask_done", std::make_unique<TSendObject<int>>(5)));
    ASSERT_TRUE(PumpUntil([&] { return w.calls == 5; }));
    // TSendDoubleObject keeps its two constructor arguments as Value1 and Value2. This one is
    // never posted.
    auto pair = std::make_unique<TSendDoubleObject<int, int>>(2, -1);
    EXPECT_EQ(pair->Value1, 2);
    EXPECT_EQ(pair->Value2, -1);
}

// Deleting the owner drops its queued calls, frees their objects during the delete and unregisters
// its handlers.
TEST_F(ThreadMessagingTest, QueuedCallOfADestroyedWindowDoesNotRun)
{
    bool called = false;
    auto* gone = new QObject;
    ThreadMessaging::RegisterHandler("TTask_late", gone, [&](const QString&, TObject*) { called = true; });
    ASSERT_TRUE(ThreadMessaging::PostMessage("TTask_late", new Counted));
    ASSERT_TRUE(ThreadMessaging::PostMessage("TTask_late", new Counted));
    EXPECT_EQ(Counted::live.load(), 2);
    delete gone;
    // The objects are freed by the delete itself, before any event pumping.
    EXPECT_EQ(Counted::live.load(), 0) << "the dropped calls free their objects";
    PumpQueued();
    EXPECT_FALSE(called);
    // The window took its handlers with it.
    EXPECT_FALSE(ThreadMessaging::HasHandler("TTask_late"));
    EXPECT_FALSE(ThreadMessaging::PostMessage("TTask_late", new Counted));
    EXPECT_EQ(Counted::live.load(), 0);
}

// Stresses a worker that keeps posting while the main thread deletes the owner. It runs 20 rounds,
// each with a fresh owner.
TEST_F(ThreadMessagingTest, WindowDestroyedWhileAWorkerPosts)
{
    std::atomic<int> calls{0};
    for (int round = 0; round < 20; ++round) {
        auto* w = new QObject;
        ThreadMessaging::RegisterHandler("TWorker_tick", w, [&](const QString&, TObject*) { ++calls; });
        std::atomic<bool> stop{false};
        std::atomic<int> posted{0};
        std::thread worker([&] {
            while (!stop.load()) {
                ThreadMessaging::PostMessage("TWorker_tick", new Counted);
                ++posted;
            }
        });
        // Waits for at least 50 posts, so some calls are still queued when the owner goes.
        while (posted.load() < 50)
            std::this_thread::yield();
        QCoreApplication::processEvents();
        // Snapshot taken while w is alive. Any rise after the delete would mean a call arrived for
        // a destroyed owner.
        const int before = calls.load();
        delete w;
        // The worker is stopped only after the delete, so its posts overlap with the deletion.
        stop = true;
        worker.join();
        PumpQueued();
        EXPECT_EQ(calls.load(), before) << "no call after the window is gone";
        // No object may leak, whether it was delivered, dropped with the owner or refused by
        // PostMessage.
        EXPECT_EQ(Counted::live.load(), 0);
    }
}

// Put stores entries by owner and key, and Take removes the oldest entry for a key, ignoring
// letter case. Count counts every entry the owner holds. For example, two entries under one key
// plus one under another give 3.
TEST_F(ThreadMessagingTest, MailboxIsFifoPerOwnerAndKey)
{
    int owner = 0;
    ThreadMessaging::Put(&owner, "TCommThread_sendKeyb", new Counted(1));
    ThreadMessaging::Put(&owner, "TCommThread_requestRunOviraAutomat", new Counted(10));
    ThreadMessaging::Put(&owner, "TCommThread_sendKeyb", new Counted(2));
    EXPECT_EQ(ThreadMessaging::Count(&owner), 3);

    std::unique_ptr<TObject> out;
    // The upper-case key finds an entry that was put in mixed case, and the first put comes out
    // first.
    ASSERT_TRUE(ThreadMessaging::Take(&owner, "TCOMMTHREAD_SENDKEYB", &out));
    EXPECT_EQ(ObjectAs<Counted>(out.get())->value, 1);
    ASSERT_TRUE(ThreadMessaging::Take(&owner, "TCommThread_sendKeyb", &out));
    EXPECT_EQ(ObjectAs<Counted>(out.get())->value, 2);
    out.reset();

    // Nothing left under that key: false, and the out pointer is left alone.
    auto keep = std::make_unique<TObject>();
    // Keeps the raw pointer to prove that a failed Take neither resets nor replaces *out.
    TObject* const kept = keep.get();
    std::unique_ptr<TObject> untouched = std::move(keep);
    EXPECT_FALSE(ThreadMessaging::Take(&owner, "TCommThread_sendKeyb", &untouched));
    EXPECT_EQ(untouched.get(), kept);

    // Take without an out pointer frees what it removes.
    EXPECT_EQ(Counted::live.load(), 1);
    // With no out pointer, Take deletes the entry it removes.
    EXPECT_TRUE(ThreadMessaging::Take(&owner, "TCommThread_requestRunOviraAutomat"));
    EXPECT_EQ(Counted::live.load(), 0);
    EXPECT_EQ(ThreadMessaging::Count(&owner), 0);
}

// Entries are kept per owner pointer, so owners one byte apart must not see each other's entries.
TEST_F(ThreadMessagingTest, TwoOwnersNeverShareEntries)
{
    // Neighbouring addresses: the same leading hexadecimal digits.
    char owners[2] = {};
    const void* a = &owners[0];
    const void* b = &owners[1];
    ThreadMessaging::Put(a, "TInitCommTask_sendKeyb", new Counted(1));
    ThreadMessaging::Put(b, "TInitCommTask_sendKeyb", new Counted(2));
    ThreadMessaging::Put(b, "TInitCommTask_sendKeyb", new Counted(3));

    std::unique_ptr<TObject> out;
    // Takes b's oldest entry, 2, and leaves a's entry untouched.
    ASSERT_TRUE(ThreadMessaging::Take(b, "TInitCommTask_sendKeyb", &out));
    EXPECT_EQ(ObjectAs<Counted>(out.get())->value, 2);

    // DropAll frees the entries of one owner only, leaving b's remaining entry, 3.
    ThreadMessaging::DropAll(a);
    EXPECT_EQ(ThreadMessaging::Count(a), 0);
    EXPECT_EQ(ThreadMessaging::Count(b), 1);
    EXPECT_FALSE(ThreadMessaging::Take(a, "TInitCommTask_sendKeyb", &out));
    ASSERT_TRUE(ThreadMessaging::Take(b, "TInitCommTask_sendKeyb", &out));
    EXPECT_EQ(ObjectAs<Counted>(out.get())->value, 3);
    out.reset();
    EXPECT_EQ(Counted::live.load(), 0);
}

// A waiting thread must be woken by a Put under its own key in any letter case, and not by a Put
// under another key.
TEST_F(ThreadMessagingTest, WaitAndTakeWakesOnPut)
{
    int owner = 0;
    std::atomic<bool> waiting{false};
    std::atomic<int> got{-1};
    std::chrono::steady_clock::time_point taken;
    std::thread worker([&] {
        std::unique_ptr<TObject> out;
        // Set before the call, so the matching Put may land just before or just after the wait
        // starts. Either order must end with the entry taken.
        waiting = true;
        if (ThreadMessaging::WaitAndTake(&owner, "TCommThread_sendOviraProcessingResult", &out)) {
            taken = std::chrono::steady_clock::now();
            got = ObjectAs<Counted>(out.get())->value;
        }
    });
    while (!waiting.load())
        std::this_thread::yield();
    // Must not satisfy the wait, because its key differs.
    ThreadMessaging::Put(&owner, "other_key", new Counted(1));
    const auto put = std::chrono::steady_clock::now();
    ThreadMessaging::Put(&owner, "tcommthread_sendoviraprocessingresult", new Counted(42));
    worker.join();
    EXPECT_EQ(got.load(), 42);
    // Generous bound for a loaded machine; the wake-up itself is immediate.
    EXPECT_LT(taken - put, std::chrono::seconds(2));
    // The other_key entry is still held, so DropAll frees it before the live check in teardown.
    ThreadMessaging::DropAll(&owner);
}

// WaitAndTake returns false when an abort flag is set and the waiters are woken, when a caller's
// predicate turns true, or when Done closes the bus. After Done, both Put and PostMessage free
// what they are given.
TEST_F(ThreadMessagingTest, WaitAndTakeEndsOnAbortOrWhenTheBusCloses)
{
    int owner = 0;
    std::atomic<bool> aborted{false};
    std::atomic<int> result{-1};
    std::thread worker([&] {
        std::unique_ptr<TObject> out;
        result = ThreadMessaging::WaitAndTake(&owner, "TInitCommTask_sendKeyb", &out, &aborted) ? 1 : 0;
    });
    // The flag may be set before or after the worker starts waiting; WakeWaiters makes a waiting
    // thread check it again.
    aborted = true;
    ThreadMessaging::WakeWaiters();
    worker.join();
    EXPECT_EQ(result.load(), 0);

    // A stop condition of the caller's own.
    std::atomic<bool> terminated{false};
    std::thread thread([&] {
        // No WakeWaiters call follows, so the wait has to recheck the predicate on its own for the
        // join to return.
        result = ThreadMessaging::WaitAndTake(&owner, "TCommThread_sendKeyb", nullptr,
                                              [&] { return terminated.load(); }) ? 1 : 0;
    });
    terminated = true;
    thread.join();
    EXPECT_EQ(result.load(), 0);

    // Closing the bus ends every wait, and later puts and posts free their objects.
    result = -1;
    std::thread lastWorker([&] {
        result = ThreadMessaging::WaitAndTake(&owner, "TCommThread_sendKeyb", nullptr) ? 1 : 0;
    });
    // Done while a thread is waiting ends that wait with false.
    ThreadMessaging::Done();
    lastWorker.join();
    EXPECT_EQ(result.load(), 0);
    // After Done, Put frees its object at once instead of storing it.
    ThreadMessaging::Put(&owner, "TCommThread_sendKeyb", new Counted);
    EXPECT_EQ(Counted::live.load(), 0);
    // Registering still works after Done, yet PostMessage refuses the post and frees the object.
    ThreadMessaging::RegisterHandler("TTask_x", &window, [](const QString&, TObject*) {});
    EXPECT_FALSE(ThreadMessaging::PostMessage("TTask_x", new Counted));
    EXPECT_EQ(Counted::live.load(), 0);
    // Reopens the bus so TearDown can run its usual Done and Init.
    ThreadMessaging::Init();
}

// Done frees the mailbox entries and removes the handlers, and a following Init starts with an
// empty mailbox.
TEST_F(ThreadMessagingTest, DoneFreesEverythingStillHeld)
{
    int owner = 0;
    ThreadMessaging::Put(&owner, "k", new Counted);
    ThreadMessaging::Put(&owner, "k", new Counted);
    ThreadMessaging::RegisterHandler("TTask_y", &window, [](const QString&, TObject*) {});
    ThreadMessaging::Done();
    EXPECT_EQ(Counted::live.load(), 0);
    EXPECT_FALSE(ThreadMessaging::HasHandler("TTask_y"));
    ThreadMessaging::Init();
    EXPECT_EQ(ThreadMessaging::Count(&owner), 0);
}
