#pragma once
#include <cstdint>

namespace velstra {

// The device packet: a 14-byte header (numbers big-endian) and Datalen data bytes.
constexpr uint32_t c_zvpHEADER_SIZE = 14;
constexpr uint32_t c_zvpMAX_DATA = 0xA00000;                     // largest payload
constexpr uint32_t c_zvpRX_BUFFER_SIZE = c_zvpMAX_DATA + c_zvpHEADER_SIZE;
constexpr uint32_t c_zvpREPLY = 0x8000;
constexpr uint32_t c_zvpPING = 0;

// Request/reply descriptor handed to a link as one task.
struct packet_desc_t {
    uint32_t Command = 0;
    uint32_t ModuleSerial = 0;
    uint32_t Status = 0;
    uint32_t Datalen = 0;
    uint8_t* Data = nullptr;   // request: bytes to send (none: 0xFF filler); reply: copy target (none: dropped)
    uint32_t Capacity = 0;     // reply: size of Data
};

// Writes the 14-byte header of a packet (low 16 bits of the numbers).
void EncodePacketHeader(uint8_t out[c_zvpHEADER_SIZE], uint32_t command, uint32_t moduleSerial, uint32_t status,
                        uint32_t datalen);

// Decodes a header; false when either sync pair is wrong.
bool DecodePacketHeader(const uint8_t in[c_zvpHEADER_SIZE], packet_desc_t& out);

} // namespace velstra
