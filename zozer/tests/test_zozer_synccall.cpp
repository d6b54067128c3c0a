// ctest-labels: tsan
// Blocking calls onto the owner's thread: they run there and in order, a
// close ends a waiting call and refuses later ones, and a call that has
// begun is waited for to its end.
#include "zozer/SyncCall.h"
#include "testsupport/testsupport.h"
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace zozer;
using testsupport::PumpUntil;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplicationEnvironment("test_zozer_synccall"));

} // namespace

TEST(ZozerOwnerCalls, CallsRunOnTheOwnerThreadInOrder)
{
    TOwnerCalls calls;
    std::vector<int> order;                // owner thread only
    std::atomic<int> done{0};
    QThread* owner = QThread::currentThread();
    std::atomic<bool> wrongThread{false};
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            const bool ran = calls.Call([&, i] {
                if (QThread::currentThread() != owner)
                    wrongThread = true;
                order.push_back(i);
            });
            EXPECT_TRUE(ran);
        }
        done = 1;
    });
    ASSERT_TRUE(PumpUntil([&] { return done.load() == 1; }));
    worker.join();
    EXPECT_FALSE(wrongThread.load());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    // On the owner's own thread a call runs directly.
    bool direct = false;
    EXPECT_TRUE(calls.Call([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST(ZozerOwnerCalls, CloseEndsAWaitingCallAndRefusesLaterOnes)
{
    TOwnerCalls calls;
    std::atomic<int> result{-1};
    std::atomic<bool> ranAtAll{false};
    std::thread worker([&] { result = calls.Call([&] { ranAtAll = true; }) ? 1 : 0; });
    // The owner does not serve its queue; closing frees the waiting worker anyway.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         calls.QueuedForTests() == 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::yield();
    EXPECT_EQ(calls.QueuedForTests(), 1u);
    calls.Close();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // The queued call, served late, does not run any more.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ranAtAll.load());
    std::atomic<int> later{-1};
    std::thread second([&] { later = calls.Call([] {}) ? 1 : 0; });
    second.join();
    EXPECT_EQ(later.load(), 0);
}

TEST(ZozerOwnerCalls, ACallThatHasBegunIsWaitedFor)
{
    TOwnerCalls calls;
    std::atomic<bool> finished{false};
    std::atomic<bool> workerReturned{false};
    std::atomic<bool> returnedEarly{false};
    std::thread worker([&] {
        int local = 0;   // the call writes the worker's local
        calls.Call([&] {
            // Closed while running: the worker must still wait for the end.
            calls.Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            local = 7;
            finished = true;
        });
        if (!finished.load())
            returnedEarly = true;
        EXPECT_EQ(local, 7);
        workerReturned = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return workerReturned.load(); }));
    worker.join();
    EXPECT_FALSE(returnedEarly.load());
}
