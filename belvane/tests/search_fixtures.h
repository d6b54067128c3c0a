#pragma once
// What the device search tests share: a loopback-only network view, devsim
// with its UDP responder on 127.0.0.2, and a USB library stand-in whose
// devices carry serial-number strings of their own.
#include "belvane/DeviceSearch.h"
#include "common/tests/comm_fakes.h"
#include "testsupport/testsupport.h"
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

namespace searchtest {

inline bool IsLoopback(const QString& address)
{
    return QRegularExpression(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$")).match(address).hasMatch();
}

// A view on loopback addresses only: any other address is refused, so no
// test ever sends to the broadcast address or into a LAN.
inline belvane::TNetworkView LoopbackView(const QStringList& locals, const QString& target, uint16_t broadcastPort,
                                          uint16_t modulePort, uint16_t devicePort)
{
    for (const QString& a : locals + QStringList{target})
        if (!IsLoopback(a))
            throw std::invalid_argument("not a loopback address: " + a.toStdString());
    belvane::TNetworkView v;
    v.localAddresses = [locals] { return locals; };
    v.broadcastTarget = target;
    v.broadcastPort = broadcastPort;
    v.modulePort = modulePort;
    v.devicePort = devicePort;
    return v;
}

// A gate a USB device's serial-number read waits at until the test opens
// it: a library call that hangs, which no stop request ends, keeps the
// search busy in a known place for as long as the test needs.
class UsbGate {
public:
    // The search thread's side: tells the test it is here, then waits
    // (two minutes at most, so that a failed test still ends).
    void Pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_reached = true;
        m_cv.notify_all();
        m_cv.wait_for(lock, std::chrono::minutes(2), [this] { return m_open; });
    }
    bool Reached() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_reached;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_reached = false;
    bool m_open = false;
};

// The USB library stand-in: the fake bus and device of the link tests, with
// a serial-number string per device (by its name on the bus); with a gate,
// every serial-number read waits at it.
class SerialUsbBackend final : public velstra::IUsbBackend {
public:
    SerialUsbBackend(std::shared_ptr<fakes::FakeUsbDevice> dev, std::map<std::string, std::string> serials,
                     std::shared_ptr<UsbGate> gate = nullptr)
        : m_dev(std::move(dev)), m_serials(std::move(serials)), m_fake(m_dev), m_gate(std::move(gate))
    {
    }
    bool Load() override { return m_fake.Load(); }
    bool Loaded() const override { return m_fake.Loaded(); }
    void Init() override {}
    int FindBusses() override { return 1; }
    int FindDevices() override { return int(m_dev->devices.size()); }
    std::vector<velstra::UsbDeviceEntry> Devices() override { return m_dev->devices; }
    velstra::UsbHandle Open(const velstra::UsbDeviceEntry& d) override
    {
        m_opened = d.filename;
        return m_fake.Open(d);
    }
    int SetConfiguration(velstra::UsbHandle h, int c) override { return m_fake.SetConfiguration(h, c); }
    int ClaimInterface(velstra::UsbHandle h, int i) override { return m_fake.ClaimInterface(h, i); }
    int ReleaseInterface(velstra::UsbHandle h, int i) override { return m_fake.ReleaseInterface(h, i); }
    int BulkWrite(velstra::UsbHandle h, int ep, const uint8_t* d, int n, int t) override
    {
        return m_fake.BulkWrite(h, ep, d, n, t);
    }
    int BulkRead(velstra::UsbHandle h, int ep, uint8_t* d, int n, int t) override
    {
        return m_fake.BulkRead(h, ep, d, n, t);
    }
    int Close(velstra::UsbHandle h) override { return m_fake.Close(h); }
    int GetStringSimple(velstra::UsbHandle, int, std::string& text) override
    {
        if (m_gate)
            m_gate->Pass();
        auto it = m_serials.find(m_opened);
        text = it == m_serials.end() ? std::string() : it->second;
        return it == m_serials.end() ? -1 : int(text.size());
    }
    std::string StrError() override { return "fake error"; }

private:
    std::shared_ptr<fakes::FakeUsbDevice> m_dev;
    std::map<std::string, std::string> m_serials;
    fakes::FakeUsbBackend m_fake;
    std::string m_opened;
    std::shared_ptr<UsbGate> m_gate;
};

// A bus of the listed devices (one bus; devices "002", "003", ...), each
// with its serial string; a device listed with an empty serial has no
// serial-number string index. A gate holds every serial-number read.
struct UsbListedSerial {
    uint16_t product;
    std::string serial;
};
inline std::function<std::unique_ptr<velstra::IUsbBackend>()> FakeUsb(const std::vector<UsbListedSerial>& list,
                                                                     bool libraryPresent = true,
                                                                     std::shared_ptr<UsbGate> gate = nullptr)
{
    auto dev = std::make_shared<fakes::FakeUsbDevice>();
    std::vector<fakes::UsbListed> listed;
    for (const auto& l : list)
        listed.push_back({0xA600, l.product, 2});
    dev->devices = fakes::UsbEnumeration({listed});
    std::map<std::string, std::string> serials;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].serial.empty())
            dev->devices[i].iSerialNumber = 0;
        serials[dev->devices[i].filename] = list[i].serial;
    }
    dev->libraryPresent = libraryPresent;
    return [dev, serials, gate] { return std::make_unique<SerialUsbBackend>(dev, serials, gate); };
}

// No USB library at all.
inline std::function<std::unique_ptr<velstra::IUsbBackend>()> NoUsb()
{
    return FakeUsb({}, false);
}

// devsim on 127.0.0.2 with its UDP responder on free ports.
inline std::unique_ptr<testsupport::Devsim> StartDevsim(const QStringList& extra = {},
                                                        const QString& listen = QStringLiteral("127.0.0.2"))
{
    QStringList args{QStringLiteral("--listen"), listen, QStringLiteral("--udp"), QStringLiteral("--udp-port"),
                     QStringLiteral("0"), QStringLiteral("--udp-module-port"), QStringLiteral("0")};
    return std::make_unique<testsupport::Devsim>(args + extra);
}

// Search options against that devsim, from the given local addresses.
inline belvane::TDeviceSearchOptions SearchOptions(testsupport::Devsim& sim,
                                                   const QStringList& locals = {QStringLiteral("127.0.0.1")},
                                                   const QString& target = QStringLiteral("127.0.0.2"))
{
    belvane::TDeviceSearchOptions o;
    // Without TCP listener the device port is one nobody listens on.
    o.view = LoopbackView(locals, target, sim.udpPort(), sim.udpModulePort(),
                          sim.port() ? sim.port() : testsupport::RefusedPort());
    o.usbBackend = NoUsb();
    o.answerWaitMs = 1000;
    return o;
}

// Options without any network (no local address): USB only.
inline belvane::TDeviceSearchOptions UsbOnlyOptions(std::function<std::unique_ptr<velstra::IUsbBackend>()> usb)
{
    belvane::TDeviceSearchOptions o;
    o.view = LoopbackView({}, QStringLiteral("127.0.0.2"), 9, 9, 9);
    o.usbBackend = std::move(usb);
    o.answerWaitMs = 50;
    return o;
}

} // namespace searchtest
