#pragma once
#include <cstddef>
#include <cstdint>

namespace velstra {

// Field access at explicit offsets in an explicit byte order. Callers check
// that offset + size lies inside their buffer before they call these.
inline uint16_t GetU16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint16_t GetU16LE(const uint8_t* p) { return static_cast<uint16_t>((p[1] << 8) | p[0]); }
inline uint32_t GetU32BE(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint32_t GetU32LE(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[3]) << 24) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[1]) << 8) | static_cast<uint32_t>(p[0]);
}
inline void PutU16BE(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v >> 8); p[1] = static_cast<uint8_t>(v); }
inline void PutU16LE(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
inline void PutU32BE(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24); p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8); p[3] = static_cast<uint8_t>(v);
}
inline void PutU32LE(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16); p[3] = static_cast<uint8_t>(v >> 24);
}

// Byte order chosen at run time (the device's data order).
inline uint16_t GetU16(const uint8_t* p, bool bigEndian) { return bigEndian ? GetU16BE(p) : GetU16LE(p); }
inline uint32_t GetU32(const uint8_t* p, bool bigEndian) { return bigEndian ? GetU32BE(p) : GetU32LE(p); }
inline void PutU16(uint8_t* p, uint16_t v, bool bigEndian) { bigEndian ? PutU16BE(p, v) : PutU16LE(p, v); }
inline void PutU32(uint8_t* p, uint32_t v, bool bigEndian) { bigEndian ? PutU32BE(p, v) : PutU32LE(p, v); }

} // namespace velstra
