/*
 * Steady clock milliseconds as a wrapping 32-bit count.
 */
#include "platform/tick.h"
#include <chrono>

namespace platform {

uint32_t GetTickCount()
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Casting keeps only the low 32 bits.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

} // namespace platform
