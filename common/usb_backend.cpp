/*
 * Wraps libusb-0.1 behind IUsbBackend by opening the shared library with dlopen and looking up
 * each function with dlsym, so the program builds and starts without the library installed.
 * LibUsbBackend keeps one function pointer per library call. Each forwarding method checks its
 * pointer and yields -2, nullptr, an empty list or an empty string when that symbol was not found
 * or Load has not succeeded. Callers go Load, Init, FindBusses and FindDevices, then Devices to
 * list entries, Open on an entry, and the handle methods on what Open returned. The library stays
 * open until the backend is destroyed.
 */
#include "common/usb_backend.h"
#include <dlfcn.h>
#include <usb.h>   // types and signatures only; the functions are looked up at run time
#include <cstring>

namespace velstra {

const char* const kLibUsbName = "libusb-0.1.so.4";

namespace {

class LibUsbBackend final : public IUsbBackend {
public:
    explicit LibUsbBackend(std::string name) : m_name(std::move(name)) {}
    ~LibUsbBackend() override
    {
        if (m_lib)
            dlclose(m_lib);
    }

    // A second call returns true without reopening or resolving again. RTLD_NOW resolves the
    // library's own undefined symbols at open time, so a broken install fails here. RTLD_LOCAL
    // keeps its symbols from resolving libraries loaded later.
    bool Load() override
    {
        if (m_lib)
            return true;
        m_lib = dlopen(m_name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_lib)
            return false;
        // A missing symbol is not an error. Resolve leaves that pointer null and the matching
        // method answers -2, so Load returns true as soon as the library itself opened.
        Resolve(m_init, "usb_init");
        Resolve(m_findBusses, "usb_find_busses");
        Resolve(m_findDevices, "usb_find_devices");
        Resolve(m_getBusses, "usb_get_busses");
        Resolve(m_open, "usb_open");
        Resolve(m_setConfiguration, "usb_set_configuration");
        Resolve(m_claimInterface, "usb_claim_interface");
        Resolve(m_releaseInterface, "usb_release_interface");
        Resolve(m_bulkWrite, "usb_bulk_write");
        Resolve(m_bulkRead, "usb_bulk_read");
        Resolve(m_close, "usb_close");
        Resolve(m_getStringSimple, "usb_get_string_simple");
        Resolve(m_strerror, "usb_strerror");
        return true;
    }

    bool Loaded() const override { return m_lib != nullptr; }

    void Init() override
    {
        // The library keeps its state in globals: one initialisation per load.
        if (m_init && !m_initDone) {
            m_init();
            // m_initDone is never reset, so one backend calls usb_init at most once. Without a
            // resolved usb_init, Init does nothing.
            m_initDone = true;
        }
    }
    int FindBusses() override { return m_findBusses ? m_findBusses() : -2; }
    int FindDevices() override { return m_findDevices ? m_findDevices() : -2; }

    std::vector<UsbDeviceEntry> Devices() override
    {
        std::vector<UsbDeviceEntry> out;
        if (!m_getBusses)
            return out;
        // The lists are the library's; bounded walks guard against a broken list.
        int busCount = 0;
        // Entries come out bus by bus, then device by device. Example: two busses holding 3 and 0
        // devices give 3 entries. If the next pointers loop, the caps stop each walk at 1024
        // links.
        for (usb_bus* bus = m_getBusses(); bus && busCount < 1024; bus = bus->next, ++busCount) {
            int devCount = 0;
            for (struct usb_device* dev = bus->devices; dev && devCount < 1024; dev = dev->next, ++devCount) {
                UsbDeviceEntry e;
                e.idVendor = dev->descriptor.idVendor;
                e.idProduct = dev->descriptor.idProduct;
                e.iSerialNumber = dev->descriptor.iSerialNumber;
                // dirname and filename are fixed char arrays. strnlen caps each copy at the array
                // size, so a name without a terminating NUL still gives a bounded string.
                e.bus = std::string(bus->dirname, strnlen(bus->dirname, sizeof bus->dirname));
                e.filename = std::string(dev->filename, strnlen(dev->filename, sizeof dev->filename));
                // The library's own usb_device pointer is kept as void*, for Open to cast back.
                e.device = dev;
                // Each pointer and count along config[0].interface[0].altsetting[0] is checked
                // before it is used. A device lacking any level keeps interfaceProtocol at -1.
                if (dev->config && dev->descriptor.bNumConfigurations > 0 && dev->config[0].interface &&
                    dev->config[0].bNumInterfaces > 0 && dev->config[0].interface[0].altsetting &&
                    dev->config[0].interface[0].num_altsetting > 0)
                    e.interfaceProtocol = dev->config[0].interface[0].altsetting[0].bInterfaceProtocol;
                out.push_back(std::move(e));
            }
        }
        return out;
    }

    UsbHandle Open(const UsbDeviceEntry& device) override
    {
        if (!m_open || !device.device)
            return nullptr;
        // An entry without a device pointer, or a backend without usb_open, yields nullptr instead
        // of calling the library.
        return m_open(static_cast<struct usb_device*>(device.device));
    }
    int SetConfiguration(UsbHandle h, int configuration) override
    {
        return m_setConfiguration ? m_setConfiguration(Dev(h), configuration) : -2;
    }
    int ClaimInterface(UsbHandle h, int n) override { return m_claimInterface ? m_claimInterface(Dev(h), n) : -2; }
    int ReleaseInterface(UsbHandle h, int n) override
    {
        return m_releaseInterface ? m_releaseInterface(Dev(h), n) : -2;
    }
    int BulkWrite(UsbHandle h, int ep, const uint8_t* data, int length, int timeoutMs) override
    {
        if (!m_bulkWrite)
            return -2;
        // The library takes a non-const pointer but only reads a write's bytes.
        return m_bulkWrite(Dev(h), ep, reinterpret_cast<char*>(const_cast<uint8_t*>(data)), length, timeoutMs);
    }
    int BulkRead(UsbHandle h, int ep, uint8_t* data, int length, int timeoutMs) override
    {
        if (!m_bulkRead)
            return -2;
        return m_bulkRead(Dev(h), ep, reinterpret_cast<char*>(data), length, timeoutMs);
    }
    int Close(UsbHandle h) override { return m_close ? m_close(Dev(h)) : -2; }
    int GetStringSimple(UsbHandle h, int index, std::string& text) override
    {
        text.clear();
        if (!m_getStringSimple)
            return -2;
        // The buffer is zeroed and the library is given one byte less than its size, so the last
        // byte stays a terminator. strnlen then stops at the first NUL or after 255 bytes.
        char buf[256] = {};
        const int n = m_getStringSimple(Dev(h), index, buf, sizeof buf - 1);
        // Only a positive result fills text. A result of 0 or an error leaves text empty, and the
        // library's value is still returned.
        if (n > 0)
            text.assign(buf, strnlen(buf, sizeof buf - 1));
        return n;
    }
    std::string StrError() override
    {
        if (!m_strerror)
            return {};
        // A null message from the library becomes an empty string and is not handed to the
        // std::string constructor.
        const char* s = m_strerror();
        return s ? std::string(s) : std::string();
    }

private:
    template <class F>
    void Resolve(F& fn, const char* symbol)
    {
        // dlsym returns void*, which is cast to the function-pointer type of fn. A missing symbol
        // leaves fn null.
        fn = reinterpret_cast<F>(dlsym(m_lib, symbol));
    }
    // UsbHandle carries the usb_dev_handle pointer that usb_open returned.
    static usb_dev_handle* Dev(UsbHandle h) { return static_cast<usb_dev_handle*>(h); }

    std::string m_name;
    void* m_lib = nullptr;
    bool m_initDone = false;
    // Each pointer's type comes from its declaration in usb.h, so calls through it are checked
    // against the header although the function itself comes from dlsym.
    decltype(&::usb_init) m_init = nullptr;
    decltype(&::usb_find_busses) m_findBusses = nullptr;
    decltype(&::usb_find_devices) m_findDevices = nullptr;
    decltype(&::usb_get_busses) m_getBusses = nullptr;
    decltype(&::usb_open) m_open = nullptr;
    decltype(&::usb_set_configuration) m_setConfiguration = nullptr;
    decltype(&::usb_claim_interface) m_claimInterface = nullptr;
    decltype(&::usb_release_interface) m_releaseInterface = nullptr;
    decltype(&::usb_bulk_write) m_bulkWrite = nullptr;
    decltype(&::usb_bulk_read) m_bulkRead = nullptr;
    decltype(&::usb_close) m_close = nullptr;
    decltype(&::usb_get_string_simple) m_getStringSimple = nullptr;
    decltype(&::usb_strerror) m_strerror = nullptr;
};

} // namespace

// A null name falls back to kLibUsbName. The library is not opened until Load.
std::unique_ptr<IUsbBackend> CreateLibUsbBackend(const char* libraryName)
{
    return std::make_unique<LibUsbBackend>(libraryName ? libraryName : kLibUsbName);
}

// Opens and closes a handle of its own, separate from any backend's. True means only that dlopen
// succeeded, not that the needed symbols exist.
bool IsUsbLibraryPresent(const char* libraryName)
{
    void* lib = dlopen(libraryName ? libraryName : kLibUsbName, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    dlclose(lib);
    return true;
}

} // namespace velstra
