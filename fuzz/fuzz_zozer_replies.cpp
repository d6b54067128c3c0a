// The oscilloscope's reply readers on device bytes: the settings block, the
// calibration block and the sample words after a settings block (whatever
// timebase, ring length and channel counts it names), then the scaling.
#include "common/byte_order.h"
#include "zozer/AppLayer.h"

#include <cstddef>
#include <cstdint>

using namespace zozer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One set for every input: its 25 MB of rings are allocated once.
    static TZozerParam* p = new TZozerParam();
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 4;
    const uint8_t* rest = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    switch (mode) {
    case 0:
        TAppLayer::ParseSettings(p, rest, length);
        break;
    case 1:
        TAppLayer::ParseCalibration(rest, length, p);
        break;
    case 2: {
        // A settings block, then a data reply read with what it set.
        if (length < SettingsBlockSize)
            return 0;
        if (TAppLayer::ParseSettings(p, rest, SettingsBlockSize) != 0)
            return 0;
        if (TAppLayer::UnpackSamples(rest + SettingsBlockSize, length - SettingsBlockSize, p) == 0)
            p->ScaleSamples();
        break;
    }
    case 3: {
        // Ring state as it stands, a ring length the device did not check.
        if (length < 4)
            return 0;
        p->SamplesPerScreen = velstra::GetU32BE(rest);
        p->Samples[0].WritePos = velstra::GetU32BE(rest) >> 8;
        if (TAppLayer::UnpackSamples(rest + 4, length - 4, p) == 0)
            p->ScaleSamples();
        break;
    }
    }
    uint8_t out[SettingsBlockSize];
    TAppLayer::PackSettings(p, out, sizeof out);
    return 0;
}
