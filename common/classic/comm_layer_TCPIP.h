#pragma once
#include "common/classic/comm_layer.h"
#include "common/tcp_packet_link.h"

namespace velstra::classic {

// The classic link over a TCP connection to the device (port 10000). With
// ReconnectEnb it connects again by itself after a failed ping or task,
// unless the owner has asked for the disconnection: an owner's Disconnect
// ends a running transfer at once (also one whose reply has not begun) and
// leaves the link down until the owner's next Connect. A changed address
// takes effect at the next connection.
class TCommLayerTCPIP : public TTcpPacketLink<TCommLayer> {
public:
    explicit TCommLayerTCPIP(bool createSuspended);
    ~TCommLayerTCPIP() override;

protected:
    void Execute() override;

private:
    // Closes the socket after a failed ping or task; connects again when
    // enabled and the owner has not asked for the disconnection.
    void DropAndReconnect();
};

} // namespace velstra::classic
