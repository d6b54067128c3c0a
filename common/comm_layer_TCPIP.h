#pragma once
#include "common/comm_layer.h"
#include "common/tcp_client.h"
#include <memory>

namespace velstra {

// The link over a TCP connection to the device (port 10000). Follows a change
// of address while it runs and, with ReconnectEnb, connects again by itself
// after a failed ping or task.
class TCommLayerTCPIP : public TCommLayer {
public:
    static constexpr int c_ConnectTimeoutMs = 4000;

    // Created running, the thread starts as this constructor ends; a subclass
    // (a test double) is created suspended and started when it is complete.
    explicit TCommLayerTCPIP(bool createSuspended);
    ~TCommLayerTCPIP() override;

protected:
    void Execute() override;
    int SendPacket(packet_desc_t* request) override;
    int RecvPacket(packet_desc_t* reply) override;

    int ConnectProc();
    int FindPacketHeader(packet_desc_t* header);
    // Reads exactly count data bytes into buffer.
    int RecvBytes(uint8_t* buffer, uint32_t count);
    // Work notification of the client: cuts the transfer on a Disconnect and
    // keeps Progress and Transferred.
    void ClientWork(int64_t count);

private:
    // RecvBytes over two destinations: the first firstCount bytes go to
    // first, the rest to rest (the reply buffer and RxBuffer).
    int RecvInto(uint8_t* first, uint32_t firstCount, uint8_t* rest, uint32_t restCount);
    void ApplyAddress();

    std::unique_ptr<TcpClient> Client;
    std::unique_ptr<uint8_t[]> RxBuffer;   // c_zvpRX_BUFFER_SIZE bytes
    std::unique_ptr<packet_desc_t> RxHeader;
    int32_t WorkTotal = -1;
};

} // namespace velstra
