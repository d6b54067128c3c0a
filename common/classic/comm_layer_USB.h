#pragma once
#include "common/classic/comm_layer.h"
#include "common/usb_backend.h"
#include <memory>

namespace velstra::classic {

// Which products of the device maker a USB link accepts.
enum class UsbProducts {
    All,     // 0xE250, 0xE253 and 0xE254 (Pivella, Belvane, Tomvera)
    Scope,   // 0xE250 and 0xE253 only (Zozer)
};

// The classic link over USB: requests go out on bulk endpoint 0x01, replies
// come in on 0x81; a packet is one transfer holding its header, then its
// data. The link never connects again by itself: a failed ping ends the
// connection until the owner asks for a new one.
class TCommLayerUSB : public TCommLayer {
public:
    static constexpr uint16_t kVendorId = 0xA600;
    static constexpr int kConfiguration = 1;
    static constexpr int kInterface = 0;
    static constexpr int kNormalModeProtocol = 2;   // interface protocol of the device's normal mode
    static constexpr int kEndpointOut = 0x01;
    static constexpr int kEndpointIn = 0x81;
    static constexpr uint32_t kMaxWrite = 0x4000;    // largest data transfer of one write
    static constexpr int kDrainSize = 1024;          // input drain before each request
    static constexpr int kDrainTimeoutMs = 100;
    static constexpr int kMaxIoErrors = 5;           // empty data reads tolerated within one packet

    // `backend` is the USB library seam; none: libusb-0.1 loaded at run time.
    explicit TCommLayerUSB(bool createSuspended, UsbProducts products = UsbProducts::All,
                           std::unique_ptr<IUsbBackend> backend = nullptr);
    ~TCommLayerUSB() override;

    // True when the USB library can be loaded (it is released at once).
    static bool IsUSBDriverPresent();
    static bool IsUSBDriverPresent(const char* libraryName);

    bool AcceptsProduct(uint16_t product) const;

protected:
    void Execute() override;
    int SendPacket(packet_desc_t* request) override;
    int RecvPacket(packet_desc_t* reply) override;

    int ConnectProc();
    // The 14 header bytes into the reply's four numbers: 0, -1 or -2.
    int GetPacketHeader(const uint8_t* bytes, packet_desc_t* reply);
    // The closing request (command 1) and its reply, both results ignored.
    void ClosingRequest();
    void CloseDevice();

private:
    int BulkWrite(const uint8_t* data, int length, int timeoutMs);
    int BulkRead(uint8_t* data, int length, int timeoutMs);
    // Sleeps up to ms, in short steps that end when the transfer is to stop.
    void TransferPause(int ms);

    UsbProducts m_products;
    std::unique_ptr<IUsbBackend> m_backend;
    UsbHandle m_device = nullptr;                // the open device; none while closed
    std::unique_ptr<uint8_t[]> m_rxBuffer;       // c_zvpRX_BUFFER_SIZE bytes
    uint8_t* m_rxPos = nullptr;                  // where the next received data byte goes
    uint32_t m_expected = 0;                     // Datalen of the packet being received
};

} // namespace velstra::classic
