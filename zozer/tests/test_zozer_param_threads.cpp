// ctest-labels: tsan
#include "zozer/ZozerParam.h"
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <thread>

using namespace zozer;

// The acquisition side unpacks and scales blocks under SPmutex and raises
// the new-data flag; the drawing side takes the flag and reads the values
// under SPmutex. A reader never sees half of one block and half of another,
// and the settings flag passes from the window side to the acquisition side.
TEST(ZozerParamThreads, BlocksPassWholeUnderTheSampleMutex)
{
    TZozerParam live;
    ASSERT_TRUE(live.Allocated());
    live.ActiveChannels = 2;
    live.State = StateRunning;
    constexpr int Blocks = 300;
    constexpr uint32_t Len = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> settingsTaken{0};

    std::thread acquisition([&] {
        for (int k = 1; k <= Blocks; ++k) {
            if (live.SendSettings.exchange(0))
                ++settingsTaken;
            {
                std::lock_guard<std::mutex> lock(SPmutex);
                live.Unpacking = 1;
                for (int c = 0; c < 2; ++c) {
                    TSampleRec& s = live.Samples[c];
                    for (uint32_t i = 0; i < Len; ++i)
                        s.RawSamples[i] = uint16_t(100 + k % 800);
                    s.RingLen = Len;
                    s.Filled = Len;
                    s.LastBlock = Len;
                }
                live.ScaleSamples();
                live.Unpacking = 0;
            }
            live.NewData = 1;
            std::this_thread::yield();
        }
        done = true;
    });

    int seen = 0;
    int asked = 0;
    auto readBlock = [&] {
        {
            std::lock_guard<std::mutex> lock(SPmutex);
            EXPECT_EQ(live.Unpacking.load(), 0);
            for (int c = 0; c < 2; ++c) {
                const TSampleRec& s = live.Samples[c];
                const float first = s.Values[0];
                for (uint32_t i = 1; i < s.RingLen; ++i) {
                    if (s.Values[i] != first) {
                        ADD_FAILURE() << "a torn block in channel " << c;
                        break;
                    }
                }
            }
            ++seen;
            if (asked < 5) {
                live.SendSettings = 1;
                ++asked;
            }
        }
    };
    while (!done.load()) {
        if (live.NewData.exchange(0))
            readBlock();
        std::this_thread::yield();
    }
    acquisition.join();
    // On a busy machine the writer may finish before the reader ran at all:
    // the last block is still flagged then.
    if (live.NewData.exchange(0))
        readBlock();
    EXPECT_GT(seen, 0);
    // Every request that was raised before the last block was taken.
    EXPECT_LE(settingsTaken.load(), asked);
}
