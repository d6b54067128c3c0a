#pragma once
#include "common/comm_layer.h"
#include "common/tcp_packet_link.h"

namespace velstra {

// The link over a TCP connection to the device (port 10000). Follows a change
// of address while it runs and, with ReconnectEnb, connects again by itself
// after a failed ping or task.
class TCommLayerTCPIP : public TTcpPacketLink<TCommLayer> {
public:
    // Created running, the thread starts as this constructor ends; a subclass
    // (a test double) is created suspended and started when it is complete.
    explicit TCommLayerTCPIP(bool createSuspended);
    ~TCommLayerTCPIP() override;

protected:
    void Execute() override;
    void PacketSent(const packet_desc_t& request) override;
    void HeaderFound(const packet_desc_t& header) override;
    bool AcceptHeader(const uint8_t* raw, packet_desc_t& decoded) override;
};

} // namespace velstra
