#pragma once
#include "common/classic/comm_layer.h"
#include "common/tcp_packet_link.h"

namespace velstra::classic {

// The classic link over a TCP connection to the device (port 10000). With
// ReconnectEnb it connects again by itself after a failed ping or task; a
// changed address takes effect at the next connection.
class TCommLayerTCPIP : public TTcpPacketLink<TCommLayer> {
public:
    explicit TCommLayerTCPIP(bool createSuspended);
    ~TCommLayerTCPIP() override;

protected:
    void Execute() override;

private:
    // Closes the socket after a failed ping or task; connects again when enabled.
    void DropAndReconnect();
};

} // namespace velstra::classic
