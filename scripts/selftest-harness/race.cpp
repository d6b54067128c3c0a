// Built with TSan: the case passes and its report is written whole; only
// then, as the program ends, a write races with one of a thread the case
// started (nothing orders the two). Only the program's exit code tells.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

int shared;
std::atomic<bool> written{false};

struct AtExit {
    ~AtExit() { shared = 2; }
} atExit;

} // namespace

TEST(Race, PassesAndRacesAtExit)
{
    std::thread t([] {
        shared = 1;
        written.store(true, std::memory_order_relaxed);
    });
    // A relaxed flag orders nothing for the checker: the two writes stay unordered.
    while (!written.load(std::memory_order_relaxed))
        std::this_thread::yield();
    t.detach();
    SUCCEED();
}

// The stage runs its programs with no library preloaded: one could hide what
// the checker finds (a preloaded library is the shell's, not the build's).
TEST(Race, RunsWithNoLibraryPreloaded)
{
    const char* preload = std::getenv("LD_PRELOAD");
    EXPECT_TRUE(preload == nullptr || *preload == '\0') << preload;
}
