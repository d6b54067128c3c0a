#pragma once
// The USB calls the USB link makes, behind a small seam: the real backend
// loads libusb-0.1 at run time; tests put a fake in its place.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velstra {

// The file name of the library the real backend loads.
extern const char* const kLibUsbName;   // "libusb-0.1.so.4"

// One device of the bus list, in bus order, then device order on its bus.
struct UsbDeviceEntry {
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint8_t iSerialNumber = 0;   // string index of the serial number (0: none)
    std::string bus;             // bus name ("001"); informative only
    std::string filename;        // device name on its bus ("004"); informative only
    void* device = nullptr;      // the backend's own reference to the device
    // Interface protocol of the first alternate setting of the first
    // interface of the first configuration (-1: the device reports none).
    int interfaceProtocol = -1;
};

// An open device; the backend's own reference.
using UsbHandle = void*;

// The libusb-0.1 calls. Results are the library's: negative numbers are
// errors; a call into a library (or a function) that is not loaded yields -2,
// no handle or an empty bus list.
class IUsbBackend {
public:
    virtual ~IUsbBackend() = default;

    // Loads the library (once; later calls only report); false when missing.
    virtual bool Load() = 0;
    virtual bool Loaded() const = 0;

    virtual void Init() = 0;                          // usb_init
    virtual int FindBusses() = 0;                     // usb_find_busses
    virtual int FindDevices() = 0;                    // usb_find_devices
    virtual std::vector<UsbDeviceEntry> Devices() = 0;  // walk of usb_get_busses

    virtual UsbHandle Open(const UsbDeviceEntry& device) = 0;   // usb_open; nullptr on failure
    virtual int SetConfiguration(UsbHandle handle, int configuration) = 0;
    virtual int ClaimInterface(UsbHandle handle, int interfaceNumber) = 0;
    virtual int ReleaseInterface(UsbHandle handle, int interfaceNumber) = 0;
    // Bulk transfers; the result is the number of bytes moved or a negative
    // error. A write of length 0 sends a zero-length packet.
    virtual int BulkWrite(UsbHandle handle, int endpoint, const uint8_t* data, int length, int timeoutMs) = 0;
    virtual int BulkRead(UsbHandle handle, int endpoint, uint8_t* data, int length, int timeoutMs) = 0;
    virtual int Close(UsbHandle handle) = 0;          // usb_close
    // usb_get_string_simple into text; the length or a negative error.
    virtual int GetStringSimple(UsbHandle handle, int index, std::string& text) = 0;
    virtual std::string StrError() = 0;               // usb_strerror
};

// The backend over libusb-0.1, loaded with dlopen when first needed and
// released when the backend goes. `libraryName` is for tests.
std::unique_ptr<IUsbBackend> CreateLibUsbBackend(const char* libraryName = kLibUsbName);

// Loads the library by name and releases it at once; true when it loaded.
bool IsUsbLibraryPresent(const char* libraryName = kLibUsbName);

} // namespace velstra
