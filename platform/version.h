#pragma once
#include <cstdint>

namespace platform {

// The program's file version as one word: major in the high 16 bits, minor in
// the low 16 bits. It is set in the build and compiled in.
uint32_t FileVersion();

} // namespace platform
