/*
 * Packs the build's version numbers into one word.
 */
#include "platform/version.h"

namespace platform {

uint32_t FileVersion()
{
    // Version 3.7 gives 0x00030007.
    return (static_cast<uint32_t>(VELSTRA_VERSION_MAJOR) << 16) | static_cast<uint32_t>(VELSTRA_VERSION_MINOR);
}

} // namespace platform
