#pragma once
#include <cstdint>

namespace platform {

// Milliseconds of a steady clock as a 32-bit count; wraps after ~49.7 days,
// so intervals are always taken as an unsigned difference.
uint32_t GetTickCount();

} // namespace platform
