// ctest-labels: tsan
// Log lines written on one thread while another keeps or drops them: the log
// writer's own state shares no text buffer with what its sink keeps.
#include "common/Common_utils.h"
#include "testsupport/testsupport.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace velstra;

namespace {

// Waits without making the two threads synchronise: a relaxed flag orders
// nothing, so any sharing of a text between them stays visible to the
// thread sanitizer.
void SpinUntil(const std::atomic<int>& step, int value)
{
    while (step.load(std::memory_order_relaxed) < value)
        std::this_thread::yield();
}

} // namespace

TEST(LogThreads, ALineKeptByTheSinkIsNotReleasedUnderItsReader)
{
    const QString category = QStringLiteral("LOGTHREADS");
    auto capture = std::make_unique<testsupport::LogCapture>();
    std::atomic<int> step{0};
    std::thread writer([&] {
        VLOG(LOG_ERROR, category, "LogThreads::writer", QStringLiteral("first line"));
        step.store(1, std::memory_order_relaxed);
        SpinUntil(step, 2);
        // A different line of the category replaces the writer's memory of the first.
        VLOG(LOG_ERROR, category, "LogThreads::writer", QStringLiteral("second line"));
        step.store(3, std::memory_order_relaxed);
    });
    SpinUntil(step, 1);
    EXPECT_EQ(capture->count(QStringLiteral("first line")), 1);
    capture->clear();   // the test's copy of the first line goes here
    step.store(2, std::memory_order_relaxed);
    SpinUntil(step, 3);
    writer.join();
    EXPECT_EQ(capture->count(QStringLiteral("second line")), 1);
}

TEST(LogThreads, RepeatedLinesFromSeveralThreadsAreCollapsedPerCategory)
{
    testsupport::LogCapture capture;
    const QString category = QStringLiteral("LOGREPEAT");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                VLOG(LOG_WARNING, category, "LogThreads::repeat", QStringLiteral("same words"));
        });
    for (auto& t : threads)
        t.join();
    // 800 identical lines (one source line): the first ten go out whole, the
    // rest are counted, and the count is told when another line of the category comes.
    EXPECT_EQ(capture.count(QStringLiteral("same words")), 10);
    VLOG(LOG_WARNING, category, "LogThreads::repeat", QStringLiteral("other words"));
    EXPECT_EQ(capture.count(QStringLiteral("repeated 790 times")), 1);
}
