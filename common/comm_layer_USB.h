#pragma once
#include "common/comm_layer.h"
#include "common/usb_backend.h"
#include <memory>

namespace velstra {

// The link over USB: one bulk OUT endpoint for requests, one bulk IN endpoint
// for replies. A packet travels as one transfer holding exactly its header,
// then one or more transfers for its data. The link has no address and never
// connects again by itself.
class TCommLayerUSB : public TCommLayer {
public:
    static constexpr uint16_t kVendorId = 0xA600;
    static constexpr uint16_t kProductIds[] = {0xE250, 0xE253, 0xE254};
    static constexpr int kConfiguration = 1;
    static constexpr int kInterface = 0;
    static constexpr int kEndpointOut = 0x01;
    static constexpr int kEndpointIn = 0x81;
    static constexpr uint32_t kMaxWrite = 0x4000;     // largest data transfer in one write
    static constexpr int kDrainSize = 1024;           // input drain before each send
    static constexpr int kDrainTimeoutMs = 100;
    // A receive waits in reads of at most this long, so that a disconnection
    // or the end of the thread cuts it short; the receive time-out still
    // bounds the whole wait.
    static constexpr int kReadSliceMs = 50;
    static constexpr int kReadTimedOut = -110;        // what the library returns when a read times out

    // `backend` is the USB library seam; none: libusb-0.1 loaded at run time.
    // Created running, the thread starts as this constructor ends; a subclass
    // (a test double) is created suspended and started when it is complete.
    explicit TCommLayerUSB(bool createSuspended, std::unique_ptr<IUsbBackend> backend = nullptr);
    ~TCommLayerUSB() override;

    // True when the USB library can be loaded (it is released at once).
    static bool IsUSBDriverPresent();
    static bool IsUSBDriverPresent(const char* libraryName);

protected:
    void Execute() override;
    int SendPacket(packet_desc_t* request) override;
    int RecvPacket(packet_desc_t* reply) override;

    int ConnectProc();
    int DisconnectProc();
    void CloseDevice();

    int LinkConnect() override { return ConnectProc(); }
    void LinkDisconnect() override;
    void LinkClose() override { CloseDevice(); }
    void LinkPinged(bool ok) override;
    // Endpoint 0x01 writes, 0x81 reads, any other endpoint -1; -2 when the
    // library is not loaded. Otherwise the library's result.
    int BulkTransfer(UsbHandle handle, int endpoint, uint8_t* buffer, int length, int timeoutMs);
    // One read of endpoint 0x81 that waits up to timeoutMs for data, in
    // reads of at most kReadSliceMs; it gives up early (with the time-out's
    // result) once the transfer may not go on. The library's result otherwise.
    int ReadIn(uint8_t* buffer, int length, int timeoutMs);

private:
    static bool IsAcceptedProduct(uint16_t product);
    void SendError(int n);
    // Keeps the text as the last error and logs it as a connect error.
    void ConnectError(const QString& text);

    std::unique_ptr<IUsbBackend> m_backend;
    UsbHandle m_device = nullptr;                // the open device; none while closed
    std::unique_ptr<uint8_t[]> m_rxBuffer;       // one header, then the data of one packet
    uint8_t* m_rxPos = nullptr;                  // where the next data byte goes
    uint32_t m_expected = 0;                     // Datalen of the packet being received
};

} // namespace velstra
