#pragma once
// The Bluetooth calls the Bluetooth link makes, behind a small seam: the real
// backend asks BlueZ over D-Bus for the paired devices, SDP for the services
// and opens RFCOMM sockets; tests put a fake in its place.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velstra {

// A device paired with this computer, as the system lists it.
struct BtDevice {
    std::string address;   // "00:11:22:AA:BB:CC" as the system writes it
    bool paired = false;
};

// A service record of a device.
struct BtService {
    std::string name;
    std::string uuid;      // upper-case text in braces, 8-4-4-4-12
    int channel = 0;       // RFCOMM channel (0: none)
};

// A connected (or connecting) RFCOMM client socket.
class IBtSocket {
public:
    virtual ~IBtSocket() = default;

    // Opens the connection. On failure `error` holds the reason and
    // `socketError` tells whether the socket itself failed (the device
    // refused, the link key no longer fits) or something else went wrong.
    virtual bool Connect(std::string& error, bool& socketError) = 0;
    virtual bool Connected() const = 0;
    // Sends every byte or fails with `error`; `timeoutMs` bounds each wait
    // for room in the socket.
    virtual bool Send(const uint8_t* data, size_t length, int timeoutMs, std::string& error) = 0;
    // Waits up to `timeoutMs` for bytes and returns all that have arrived
    // (possibly none). False with `error` when the channel was closed by the
    // device or the socket failed.
    virtual bool Receive(std::vector<uint8_t>& out, int timeoutMs, std::string& error) = 0;
    virtual void Close() = 0;
};

class IBtBackend {
public:
    virtual ~IBtBackend() = default;

    // The paired devices in the system's order; false with `error` when the
    // list cannot be had (Bluetooth off or missing).
    virtual bool PairedDevices(std::vector<BtDevice>& out, std::string& error) = 0;
    // The device's services, asked from the device; empty when it cannot be asked.
    virtual std::vector<BtService> Services(const BtDevice& device) = 0;
    // A new client socket for the service; none with `error` on failure.
    // The socket asks for an authenticated, encrypted link.
    virtual std::unique_ptr<IBtSocket> CreateClientSocket(const BtDevice& device, const BtService& service,
                                                          std::string& error) = 0;
};

// The backend over BlueZ (D-Bus for the paired devices, SDP, RFCOMM sockets).
std::unique_ptr<IBtBackend> CreateBlueZBackend();

// A 128-bit UUID (16 bytes, network order) as upper-case text in braces.
std::string BtUuidText(const uint8_t uuid[16]);

} // namespace velstra
