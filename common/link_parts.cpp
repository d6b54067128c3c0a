/*
 * Gathers the transfer steps shared by several link kinds. It converts time-outs and percentages,
 * and copies a request into an OutgoingPacket or a caller's buffer. It writes USB data in pieces
 * and opens a USB device step by step, closing it again on any later failure. For TCP it builds
 * send spans, hunts for a header's start sync and reads header and data in one call. Errors come
 * back as negative codes, with text in an out parameter.
 */
#include "common/link_parts.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

namespace velstra {

namespace {

// 0xFF filler for requests that have a length but no data; only ever read.
constexpr size_t kFillerSize = 64 * 1024;
// The buffer is built once, on the first call, and shared by every filler span PacketSpans makes.
uint8_t* Filler()
{
    static std::vector<uint8_t> filler(kFillerSize, 0xFF);
    return filler.data();
}

} // namespace

int TenMsToMs(int64_t tenMs)
{
    if (tenMs <= 0)
        return 0;
    // 100 units give 1000 ms. Anything above INT_MAX / 10 (214748364) is clamped to INT_MAX
    // instead of overflowing.
    return tenMs > INT_MAX / 10 ? INT_MAX : int(tenMs * 10);
}

uint32_t PercentDone(uint64_t done, uint64_t total)
{
    // For example, 50 of 200 bytes gives 25. Integer division rounds down.
    return total == 0 ? 0u : uint32_t(done * 100u / total);
}

int PrepareOutgoing(const packet_desc_t& request, const QString& carrier, OutgoingPacket& out, QString& error)
{
    const uint32_t datalen = request.Datalen;
    // The length is checked before `out` is touched, so a refused request leaves `out` as it was.
    if (datalen > c_zvpMAX_DATA) {
        error = carrier + QStringLiteral(": SendPacket: Packet too long");
        return -2;
    }
    // Any buffer left in `out` from an earlier packet is released first, so a packet without data
    // ends with no buffer.
    out.data.reset();
    if (datalen > 0) {
        out.data.reset(new (std::nothrow) uint8_t[datalen]);
        if (!out.data) {
            error = carrier + QStringLiteral(": SendPacket: pBuf malloc failed");
            return -3;
        }
        // A request with a length but no data sends 0xFF bytes, as PacketSpans does on the TCP
        // path.
        if (request.Data)
            std::memcpy(out.data.get(), request.Data, datalen);
        else
            std::memset(out.data.get(), 0xFF, datalen);
    }
    out.datalen = datalen;
    EncodePacketHeader(out.header, request.Command, request.ModuleSerial, request.Status, datalen);
    return 0;
}

void HandOverReceived(packet_desc_t& reply, const uint8_t* data)
{
    // Without a caller buffer the received bytes are dropped and Datalen is left as received.
    if (!reply.Data)
        return;
    // Datalen 300 with Capacity 256 copies 256 bytes and reports Datalen 256.
    if (reply.Datalen > reply.Capacity)
        reply.Datalen = reply.Capacity;
    std::memcpy(reply.Data, data, reply.Datalen);
}

int WriteUsbPieces(uint8_t* data, uint32_t length, uint32_t maxPiece, const std::function<int(uint8_t*, int)>& write,
                   const std::function<bool()>& goesOn, const std::function<void(uint32_t remaining)>& progress,
                   int& failedResult)
{
    uint32_t remaining = length;
    uint8_t* pos = data;
    while (remaining > 0) {
        // Stopped midway, the device got only part of the packet: no success.
        if (!goesOn())
            return -5;
        // Length 1000 with maxPiece 512 gives pieces of 512, then 488.
        const uint32_t piece = std::min(remaining, maxPiece);
        const int n = write(pos, int(piece));
        // Zero, a negative result or more bytes than asked all count as a failed write.
        if (n < 1 || uint32_t(n) > piece) {
            failedResult = n;
            return -4;
        }
        // A transfer that ends on a full USB packet needs a zero-length packet to end it.
        if (n % 64 == 0)
            write(pos, 0);
        pos += n;
        remaining -= uint32_t(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        progress(remaining);
    }
    return 0;
}

uint16_t PortNumber(const QString& text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    // "65536", "abc" and "0" all give 0, so 0 stands for both an invalid port and a literal zero.
    return ok && v <= 0xFFFF ? static_cast<uint16_t>(v) : 0;
}

std::vector<TcpClient::Span> PacketSpans(const uint8_t* header, const packet_desc_t& request)
{
    std::vector<TcpClient::Span> spans;
    // Span holds a non-const pointer, hence the cast on the header.
    spans.push_back({const_cast<uint8_t*>(header), c_zvpHEADER_SIZE});
    if (request.Datalen > 0) {
        if (request.Data) {
            spans.push_back({request.Data, request.Datalen});
        } else {
            // The filler is at most 64 KiB, so 150000 bytes become spans of 65536, 65536 and
            // 18928.
            for (uint32_t left = request.Datalen; left > 0;) {
                const uint32_t n = static_cast<uint32_t>(std::min<size_t>(left, kFillerSize));
                spans.push_back({Filler(), n});
                left -= n;
            }
        }
    }
    return spans;
}

int SearchPacketHeader(const std::function<bool(uint8_t*, size_t)>& read,
                       const std::function<bool(const uint8_t*, packet_desc_t&)>& accept, packet_desc_t& header)
{
    uint8_t raw[c_zvpHEADER_SIZE];
    for (;;) {
        // The start sync is searched pair by pair.
        for (;;) {
            if (!read(raw, 2))
                return -1;
            // Bytes are taken two at a time, so only a 0x10 at an even offset from the start of
            // the search can start a match.
            if (raw[0] == 0x10 && raw[1] == 0x02)
                break;
        }
        // The two sync bytes are already in raw, so only the remaining header bytes are read.
        if (!read(raw + 2, c_zvpHEADER_SIZE - 2))
            return -2;
        // A header that does not decode (a wrong end sync) drops all 14 bytes.
        if (accept(raw, header))
            return 0;
    }
}

int ReadInto(TcpClient* client, uint8_t* first, uint32_t firstCount, uint8_t* rest, uint32_t restCount,
             QString& error)
{
    // A missing client, a missing first buffer, a missing rest buffer when one is needed, or a
    // negative socket handle is refused before any read.
    if (!client || !first || (restCount > 0 && !rest) || client->socketHandle() < 0) {
        error = QStringLiteral("TCP11: RecvBytes: Sanity check failed");
        return -1;
    }
    const TcpClient::Span spans[2] = {{first, firstCount}, {rest, restCount}};
    // Only one span is passed when there is no second part.
    if (!client->read(spans, restCount > 0 ? 2 : 1)) {
        error = QStringLiteral("TCP12: RecvBytes: Receive timeout");
        return -2;
    }
    return static_cast<int>(firstCount + restCount);
}

int OpenUsbDevice(IUsbBackend& backend, const std::function<bool(const UsbDeviceEntry&)>& accept,
                  const std::function<QString(const UsbDeviceEntry&)>& refuse, int configuration,
                  int interfaceNumber, UsbHandle& device, QString& error)
{
    // The device is cleared first, so every failure path leaves it null.
    device = nullptr;
    std::vector<UsbDeviceEntry> devices;
    // If the backend does not load, the list stays empty and the search below reports "Device not
    // found".
    if (backend.Load()) {
        backend.Init();
        backend.FindBusses();
        backend.FindDevices();
        devices = backend.Devices();
    }
    const auto chosen = std::find_if(devices.begin(), devices.end(), accept);
    if (chosen == devices.end()) {
        error = QStringLiteral("USB: ERROR: Device not found");
        return -1;
    }
    // refuse may be empty. An empty text from it means the device is taken.
    if (refuse) {
        if (const QString why = refuse(*chosen); !why.isEmpty()) {
            error = why;
            return -1;
        }
    }
    UsbHandle open = backend.Open(*chosen);
    if (!open) {
        error = QStringLiteral("USB: ERROR: Unable to open device: ") + QString::fromLocal8Bit(backend.StrError().c_str());
        return -5;
    }
    if (const int cfg = backend.SetConfiguration(open, configuration); cfg < 0) {
        // Each failure after Open closes the handle, so nothing stays open.
        backend.Close(open);
        error = QString::asprintf("USB: ERROR: Configuration set error %d", cfg);
        return -2;
    }
    if (backend.ClaimInterface(open, interfaceNumber) < 0) {
        backend.Close(open);
        error = QStringLiteral("USB: ERROR: Claim interface error");
        return -3;
    }
    device = open;
    return 0;
}

} // namespace velstra
