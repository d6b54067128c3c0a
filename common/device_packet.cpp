/*
 * Packs and unpacks the 14-byte packet header: a sync pair, three 16-bit big-endian numbers, a
 * 32-bit big-endian length and a closing sync pair. Decoding refuses a header whose sync pairs
 * differ.
 */
#include "common/device_packet.h"
#include "common/byte_order.h"

namespace velstra {

void EncodePacketHeader(uint8_t out[c_zvpHEADER_SIZE], uint32_t command, uint32_t moduleSerial, uint32_t status,
                        uint32_t datalen)
{
    out[0] = 0x10;
    out[1] = 0x02;
    // Only the low 16 bits are written: command 0x12345 goes out as the bytes 0x23 0x45.
    PutU16BE(out + 2, static_cast<uint16_t>(command));
    PutU16BE(out + 4, static_cast<uint16_t>(moduleSerial));
    PutU16BE(out + 6, static_cast<uint16_t>(status));
    PutU32BE(out + 8, datalen);
    out[12] = 0x10;
    out[13] = 0x03;
}

bool DecodePacketHeader(const uint8_t in[c_zvpHEADER_SIZE], packet_desc_t& out)
{
    if (in[0] != 0x10 || in[1] != 0x02 || in[12] != 0x10 || in[13] != 0x03)
        return false;
    out.Command = GetU16BE(in + 2);
    out.ModuleSerial = GetU16BE(in + 4);
    out.Status = GetU16BE(in + 6);
    out.Datalen = GetU32BE(in + 8);
    return true;
}

} // namespace velstra
