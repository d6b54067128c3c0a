// The hardware descriptor decoder in both byte orders.
#include "device/ZV_HWDesc.h"

#include <cstddef>
#include <cstdint>

using namespace velstra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Both byte orders run, each with fresh descriptors, so nothing from one decode carries into
    // the other.
    for (bool le : {false, true}) {
        CZV_HWDesc d;
        if (DecodeHWDesc(data, size, le, d) == 0) {
            d.MainVerText();
            d.LoaderVerText();
            d.LanguageAllowed(static_cast<int>(size));
        }
        CZV_HWDesc p;
        p.Parse(data, static_cast<int>(size), le);
    }
    // Inputs of 156 bytes or more are also decoded cut to exactly 156 bytes, big-endian.
    if (size >= 156) {
        CZV_HWDesc d;
        DecodeHWDesc(data, 156, false, d);
    }
    return 0;
}
