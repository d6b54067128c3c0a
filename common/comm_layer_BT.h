#pragma once
#include "common/bt_backend.h"
#include "common/comm_layer.h"
#include <memory>
#include <optional>
#include <vector>

namespace velstra {

// The link over classic Bluetooth: an RFCOMM stream to the device's
// diagnostic service on a device paired with this computer. `Host` holds the
// device's Bluetooth address (compared without regard to case). The link
// never connects again by itself.
class TCommLayerBT : public TCommLayer {
public:
    static constexpr const char* kServiceUuid = "{A099627E-80B5-4F71-A96C-B52E24AAF103}";
    static constexpr uint32_t kMaxPiece = 9600;   // largest data piece in one send
    // A receive waits in waits of at most this long, so that a disconnection
    // or the end of the thread cuts it short; the receive time-out still
    // bounds the whole wait.
    static constexpr int kReceiveSliceMs = 50;

    // `backend` is the Bluetooth seam; none: BlueZ.
    // Created running, the thread starts as this constructor ends; a subclass
    // (a test double) is created suspended and started when it is complete.
    explicit TCommLayerBT(bool createSuspended, std::unique_ptr<IBtBackend> backend = nullptr);
    ~TCommLayerBT() override;

    // Copies min(n, pending size) bytes from the front of `pending` to
    // `target` and removes them from `pending`; returns the number copied.
    static size_t TakeBytes(std::vector<uint8_t>& pending, uint8_t* target, size_t n);

protected:
    void Execute() override;
    int SendPacket(packet_desc_t* request) override;
    int RecvPacket(packet_desc_t* reply) override;

    int ConnectProc();
    int DisconnectProc();

    int LinkConnect() override { return ConnectProc(); }
    void LinkDisconnect() override { DisconnectProc(); }
    void LinkClose() override { CloseSocket(); }
    void LinkPinged(bool ok) override;

private:
    void CloseSocket();
    int RecvFailed(packet_desc_t* reply, const QString& text, int code, bool log);
    // Waits up to timeoutMs for bytes, in waits of at most kReceiveSliceMs,
    // and gives up early (nothing received) once the transfer may not go on.
    // The socket's result otherwise.
    bool ReceiveSome(std::vector<uint8_t>& out, int timeoutMs, std::string& error);
    // Keeps the text as the last error and logs it as a connect error.
    void ConnectError(const QString& text);

    std::unique_ptr<IBtBackend> m_manager;
    std::optional<BtDevice> m_device;          // the paired device of the last connect
    std::unique_ptr<IBtSocket> m_socket;       // none while there is none
    std::unique_ptr<uint8_t[]> m_rxBuffer;     // one header, then the data of one packet
    uint8_t* m_rxPos = nullptr;
    uint32_t m_expected = 0;
};

} // namespace velstra
