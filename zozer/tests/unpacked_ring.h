#pragma once
// Live rings filled the way the device's blocks fill them: through the
// protocol's own unpacking and scaling. Channels 1 and 2 are sampled;
// sample n of channel 1 carries CounterRaw(n), channel 2 the middle line.
#include "common/byte_order.h"
#include "zozer/AppLayer.h"
#include "zozer/ZozerParam.h"
#include <gtest/gtest.h>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace ringtest {

using namespace zozer;

// Neighbouring samples lie 9 raw units apart (5 pixels on a plot 570 high),
// and no value repeats within 111 samples.
inline uint16_t CounterRaw(uint32_t n)
{
    return uint16_t((n * 9u) % 1000u + 12u);
}
inline float CounterValue(uint32_t n)
{
    return float(int(CounterRaw(n)) - 512);
}

// An empty live set of a colour device with channels 1 and 2 sampled and a
// ring of `ring` places, on the 100 ms/div roll timebase or the triggered
// 10 ms/div one.
inline void CounterLive(TZozerParam& live, uint32_t ring, bool roll = true)
{
    std::lock_guard<std::mutex> lock(SPmutex);
    live.State = StateRunning;
    live.DeviceType = 32;
    live.ChannelCount = 4;
    live.ActiveChannels = 2;
    live.SelectTimebaseTable(-1);
    live.TimebaseIndex = roll ? 15 : 12;
    const TTimebaseRow* row = live.CurrentTimebaseRow();
    live.SampleRate = row->SampleRate;
    live.SecPerDiv = row->SecPerDiv;
    live.RollMode = row->Roll;
    live.TrigMode = roll ? 3 : 0;
    live.SamplesPerScreen = ring;
    for (int c = 0; c < ChannelMax; ++c) {
        live.Ch[c].On = c < 2 ? 1 : 0;
        live.SelectRangeTable(c, -1);
    }
    live.ClearRings();
}

// Unpacks and scales k instants from `next` as the acquisition thread
// does; the counter after them.
inline uint32_t UnpackCounter(TZozerParam& live, uint32_t next, int k)
{
    std::vector<uint8_t> data(size_t(4 * k));
    for (int i = 0; i < k; ++i) {
        velstra::PutU16BE(&data[size_t(4 * i)], uint16_t(0x8000 | CounterRaw(next + uint32_t(i))));
        velstra::PutU16BE(&data[size_t(4 * i + 2)], 512);
    }
    std::lock_guard<std::mutex> lock(SPmutex);
    EXPECT_EQ(TAppLayer::UnpackSamples(data.data(), uint32_t(data.size()), &live), 0);
    live.ScaleSamples();
    return next + uint32_t(k);
}

// The blocks one after the other into an empty ring; the counter after them.
inline uint32_t UnpackBlocks(TZozerParam& live, std::initializer_list<int> blocks)
{
    uint32_t next = 0;
    for (int b : blocks)
        next = UnpackCounter(live, next, b);
    return next;
}

} // namespace ringtest
