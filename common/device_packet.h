#pragma once
#include "common/device_protocol.h"
#include <cstdint>

namespace velstra {

// Request/reply descriptor handed to a link as one task.
struct packet_desc_t {
    uint32_t Command = 0;
    uint32_t ModuleSerial = 0;
    uint32_t Status = 0;
    uint32_t Datalen = 0;
    uint8_t* Data = nullptr;   // request: bytes to send (none: 0xFF filler); reply: copy target (none: dropped)
    uint32_t Capacity = 0;     // reply: size of Data
};

// A request descriptor: `command` with `length` data bytes at `data` (no
// data with `length` > 0: that many 0xFF filler bytes).
inline packet_desc_t MakeRequest(uint32_t command, uint8_t* data = nullptr, uint32_t length = 0)
{
    packet_desc_t d;
    d.Command = command;
    d.Data = length ? data : nullptr;
    d.Datalen = length;
    return d;
}

// A reply descriptor that receives up to `capacity` data bytes into `buffer`
// (none: the reply's data are dropped).
inline packet_desc_t MakeReply(uint8_t* buffer = nullptr, uint32_t capacity = 0)
{
    packet_desc_t d;
    d.Data = buffer;
    d.Capacity = buffer ? capacity : 0;
    return d;
}

// Writes the 14-byte header of a packet (low 16 bits of the numbers).
void EncodePacketHeader(uint8_t out[c_zvpHEADER_SIZE], uint32_t command, uint32_t moduleSerial, uint32_t status,
                        uint32_t datalen);

// Decodes a header; false when either sync pair is wrong.
bool DecodePacketHeader(const uint8_t in[c_zvpHEADER_SIZE], packet_desc_t& out);

} // namespace velstra
