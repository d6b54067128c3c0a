#pragma once
// The pieces of packet transfer that the current links (common/) and the
// classic links (common/classic/) carry out alike: time-out units, the start
// of a send and the end of a receive over a carrier that moves header and
// data separately (USB, Bluetooth), the USB write in pieces, and the TCP/IP
// stream's send spans, header search and two-part read. Each link keeps its
// own texts, codes and logging around them.
#include "common/device_packet.h"
#include "common/tcp_client.h"
#include "common/usb_backend.h"
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velstra {

// Milliseconds of a time-out kept in units of 10 ms: 0 for none (or a
// negative value), at most INT_MAX.
int TenMsToMs(int64_t tenMs);

// The share of a transfer done, in percent (0 when there is nothing to move).
uint32_t PercentDone(uint64_t done, uint64_t total);

// A request made ready for a carrier that writes the header and the data
// separately: the encoded header and a copy of the data (0xFF bytes where the
// request has a length but no data).
struct OutgoingPacket {
    uint8_t header[c_zvpHEADER_SIZE] = {};
    std::unique_ptr<uint8_t[]> data;   // none for a packet without data
    uint32_t datalen = 0;
};

// Fills `out` from the request: 0, or -2 (longer than a packet may be:
// "<carrier>: SendPacket: Packet too long") or -3 (no memory for the copy:
// "<carrier>: SendPacket: pBuf malloc failed"), the text in `error`.
int PrepareOutgoing(const packet_desc_t& request, const QString& carrier, OutgoingPacket& out, QString& error);

// The end of a receive into a link's own buffer: the data go to the
// caller's buffer, if it has one, as far as it holds them (Datalen is cut to
// its capacity).
void HandOverReceived(packet_desc_t& reply, const uint8_t* data);

// Writes `length` bytes over USB in pieces of at most `maxPiece`; a piece
// that ends on a full 64-byte USB packet is closed with a zero-length write.
// `write` returns the library's result, `goesOn` is asked before each piece,
// `progress` is told the bytes still to go after each piece. 0; -4 when a
// write failed (its result in `failedResult`); -5 when `goesOn` stopped the
// transfer midway.
int WriteUsbPieces(uint8_t* data, uint32_t length, uint32_t maxPiece, const std::function<int(uint8_t*, int)>& write,
                   const std::function<bool()>& goesOn, const std::function<void(uint32_t remaining)>& progress,
                   int& failedResult);

// The USB connection: the first device in the library's bus order that
// `accept` takes is opened, its configuration set and its interface claimed.
// 0 with `device` open; otherwise nothing stays open and `error` holds the
// text: -1 "USB: ERROR: Device not found" (also when the library does not
// load), or the text of `refuse` for the device found when it gives one; -5
// "USB: ERROR: Unable to open device: <library text>"; -2 "USB: ERROR:
// Configuration set error <n>"; -3 "USB: ERROR: Claim interface error".
int OpenUsbDevice(IUsbBackend& backend, const std::function<bool(const UsbDeviceEntry&)>& accept,
                  const std::function<QString(const UsbDeviceEntry&)>& refuse, int configuration,
                  int interfaceNumber, UsbHandle& device, QString& error);

// ---- TCP/IP stream ----

// A port text read as a decimal number; 0 when it is not one.
uint16_t PortNumber(const QString& text);

// The spans of one packet on the stream: the encoded header, then the data
// (0xFF filler where the request has a length but no data). The spans point
// into `header` and the request's data.
std::vector<TcpClient::Span> PacketSpans(const uint8_t* header, const packet_desc_t& request);

// The search for the next packet header: the start sync 0x10 0x02 pair by
// pair, then the rest of the header; `accept` decodes the 14 bytes into
// `header` and says whether they are a header (if not, the search goes on).
// `read` reads exactly n bytes (false: time-out or stop). 0; -1 when the sync
// did not come; -2 when the header's rest did not come.
int SearchPacketHeader(const std::function<bool(uint8_t*, size_t)>& read,
                       const std::function<bool(const uint8_t*, packet_desc_t&)>& accept, packet_desc_t& header);

// Reads exactly firstCount bytes into `first` and then restCount into
// `rest`: their sum, -1 ("TCP11: RecvBytes: Sanity check failed") or -2
// ("TCP12: RecvBytes: Receive timeout"), the text in `error`.
int ReadInto(TcpClient* client, uint8_t* first, uint32_t firstCount, uint8_t* rest, uint32_t restCount,
             QString& error);

} // namespace velstra
