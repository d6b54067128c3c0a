#pragma once
#include "common/classic/comm_layer.h"
#include "common/tcp_client.h"
#include <memory>

namespace velstra::classic {

// The classic link over a TCP connection to the device (port 10000). With
// ReconnectEnb it connects again by itself after a failed ping or task; a
// changed address takes effect at the next connection.
class TCommLayerTCPIP : public TCommLayer {
public:
    static constexpr int c_ConnectTimeoutMs = 4000;

    explicit TCommLayerTCPIP(bool createSuspended);
    ~TCommLayerTCPIP() override;

protected:
    void Execute() override;
    int SendPacket(packet_desc_t* request) override;
    // 1 on success, a negative code otherwise.
    int RecvPacket(packet_desc_t* reply) override;

    int ConnectProc();
    int FindPacketHeader(packet_desc_t* header);
    // Reads exactly count bytes into buffer: count or a negative code.
    int RecvBytes(uint8_t* buffer, uint32_t count);
    // The client's work event: cuts the transfer on a Disconnect (or the end
    // of the thread) and keeps Progress and Transferred.
    void OnWork(int64_t count);

private:
    // RecvBytes over two destinations: the first firstCount bytes go to
    // first, the rest to rest (the caller's buffer, then RxBuffer).
    int RecvInto(uint8_t* first, uint32_t firstCount, uint8_t* rest, uint32_t restCount);
    // Closes the socket after a failed ping or task; connects again when enabled.
    void DropAndReconnect();

    std::unique_ptr<TcpClient> Client;
    std::unique_ptr<uint8_t[]> RxBuffer;   // c_zvpRX_BUFFER_SIZE bytes
    packet_desc_t RxHeader;                // the header of the packet being received
    int64_t TransferSize = -1;             // bytes the running transfer moves; -1: none runs
};

} // namespace velstra::classic
