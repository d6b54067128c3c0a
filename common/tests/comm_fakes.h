#pragma once
// In-process stand-ins for the USB and Bluetooth backends of the links. Both
// keep the boundaries of what the link moves (every USB transfer, zero-length
// packets included; every Bluetooth send call and every receive piece), and
// both answer from a small packet answerer that behaves like the simulator's
// basic commands (or from any answerer a test installs).
#include "common/bt_backend.h"
#include "common/byte_order.h"
#include "common/device_packet.h"
#include "common/usb_backend.h"
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

using Bytes = std::vector<uint8_t>;

struct Packet {
    uint16_t command = 0;
    uint16_t moduleSerial = 0;
    uint16_t status = 0;
    Bytes data;
    std::optional<uint32_t> announced;   // Datalen written in the header when it should lie
    std::optional<Bytes> raw;            // sent as these bytes instead (a broken packet)
};

inline Bytes HeaderBytes(const Packet& p)
{
    Bytes h(velstra::c_zvpHEADER_SIZE);
    velstra::EncodePacketHeader(h.data(), p.command, p.moduleSerial, p.status,
                                p.announced ? *p.announced : uint32_t(p.data.size()));
    return h;
}

inline Bytes PacketBytes(const Packet& p)
{
    if (p.raw)
        return *p.raw;
    Bytes out = HeaderBytes(p);
    out.insert(out.end(), p.data.begin(), p.data.end());
    return out;
}

// The answers of the device: packets to send back, in order (none: silence).
using Answerer = std::function<std::vector<Packet>(const Packet& request)>;

constexpr uint16_t kCmdPing = velstra::c_zvpPING;
constexpr uint16_t kCmdHello = velstra::c_zvpHELLO;
constexpr uint16_t kCmdTestTransfer = velstra::c_zvpTEST_TRANSFER;
constexpr uint16_t kStatusUnknownCommand = 1;

// A small device: ping and hello answer empty; the test transfer echoes
// fewer than 4 data bytes, else sends as many bytes as the big-endian u32
// asks (byte i is i & 0xFF); other commands get status 1. With
// `mismatchCommand` set, that command's first request is answered first with
// the reply of another command.
inline Answerer MiniDevice(int mismatchCommand = -1)
{
    auto mismatchLeft = std::make_shared<int>(mismatchCommand >= 0 ? 1 : 0);
    return [mismatchCommand, mismatchLeft](const Packet& req) {
        std::vector<Packet> out;
        if (mismatchCommand == req.command && *mismatchLeft > 0) {
            --*mismatchLeft;
            Packet other;
            other.command = uint16_t((req.command ^ 0x0001) | velstra::c_zvpREPLY);
            other.data = {1, 2, 3, 4};
            out.push_back(other);
        }
        Packet reply;
        reply.command = uint16_t(req.command | velstra::c_zvpREPLY);
        if (req.command == kCmdTestTransfer) {
            if (req.data.size() < 4) {
                reply.data = req.data;
            } else {
                const uint32_t asked = velstra::GetU32BE(req.data.data());
                if (asked > velstra::c_zvpMAX_DATA) {
                    reply.status = 2;   // more than one packet holds
                    out.push_back(std::move(reply));
                    return out;
                }
                reply.data.resize(asked);
                for (uint32_t i = 0; i < asked; ++i)
                    reply.data[i] = uint8_t(i & 0xFF);
            }
        } else if (req.command != kCmdPing && req.command != kCmdHello) {
            reply.status = kStatusUnknownCommand;
        }
        out.push_back(std::move(reply));
        return out;
    };
}

// A device that answers every request with a reply header announcing
// `announced` data bytes, which never come.
inline Answerer HeaderOnly(uint32_t announced)
{
    return [announced](const Packet& req) {
        Packet p;
        p.command = uint16_t(req.command | velstra::c_zvpREPLY);
        p.announced = announced;
        return std::vector<Packet>{p};
    };
}

// A device that answers nothing.
inline Answerer Silent()
{
    return [](const Packet&) { return std::vector<Packet>{}; };
}

// Collects a byte stream into packets (header, then Datalen data bytes).
class PacketAssembler {
public:
    // Feeds bytes; returns the packets completed by them.
    std::vector<Packet> Feed(const uint8_t* data, size_t n)
    {
        std::vector<Packet> done;
        m_buf.insert(m_buf.end(), data, data + n);
        for (;;) {
            if (m_buf.size() < velstra::c_zvpHEADER_SIZE)
                break;
            velstra::packet_desc_t h;
            if (!velstra::DecodePacketHeader(m_buf.data(), h)) {
                m_buf.erase(m_buf.begin());   // resynchronise byte by byte
                continue;
            }
            if (m_buf.size() < velstra::c_zvpHEADER_SIZE + h.Datalen)
                break;
            Packet p;
            p.command = uint16_t(h.Command);
            p.moduleSerial = uint16_t(h.ModuleSerial);
            p.status = uint16_t(h.Status);
            p.data.assign(m_buf.begin() + velstra::c_zvpHEADER_SIZE,
                          m_buf.begin() + velstra::c_zvpHEADER_SIZE + h.Datalen);
            m_buf.erase(m_buf.begin(), m_buf.begin() + velstra::c_zvpHEADER_SIZE + h.Datalen);
            done.push_back(std::move(p));
        }
        return done;
    }

private:
    Bytes m_buf;
};

// ---------------------------------------------------------------- USB

constexpr int kUsbTimeout = -110;    // what the library returns when a read times out
constexpr int kUsbOverflow = -75;    // a transfer longer than the read

struct UsbEvent {
    enum Kind { Load, Open, SetConfiguration, Claim, Write, Read, Close } kind = Load;
    int endpoint = 0;
    int length = 0;
    int timeoutMs = 0;
    int result = 0;
    Bytes data;   // Write: the bytes written (empty for a zero-length packet)
};

// One device of the fake bus list: vendor, product and the interface
// protocol of its first alternate setting (2: the device's normal mode).
struct UsbListed {
    uint16_t vendor = 0xA600;
    uint16_t product = 0xE250;
    int protocol = 2;
};

// A bus list in the library's order: the buses in order, each with its
// devices in order (bus "001", "002", ...; device "002", "003", ... on each).
inline std::vector<velstra::UsbDeviceEntry> UsbEnumeration(const std::vector<std::vector<UsbListed>>& buses)
{
    auto name = [](size_t n) {
        std::string s = std::to_string(n);
        return std::string(s.size() < 3 ? 3 - s.size() : 0, '0') + s;
    };
    std::vector<velstra::UsbDeviceEntry> out;
    for (size_t b = 0; b < buses.size(); ++b) {
        for (size_t d = 0; d < buses[b].size(); ++d) {
            velstra::UsbDeviceEntry e;
            e.idVendor = buses[b][d].vendor;
            e.idProduct = buses[b][d].product;
            e.iSerialNumber = 3;
            e.bus = name(b + 1);
            e.filename = name(d + 2);
            e.interfaceProtocol = buses[b][d].protocol;
            out.push_back(std::move(e));
        }
    }
    return out;
}

// The device and the bus as the fake backend shows them; shared between the
// test and the backend the link owns.
class FakeUsbDevice {
public:
    // Bus list (bus order, then device order).
    std::vector<velstra::UsbDeviceEntry> devices = UsbEnumeration({{UsbListed{}}});
    bool libraryPresent = true;
    bool openFails = false;
    int configurationResult = 0;
    int claimResult = 0;
    Answerer answerer = MiniDevice();
    size_t inPieceSize = 0;   // data of a reply in IN transfers of at most this size (0: one transfer)
    int zeroReadsBeforeReply = 0;   // empty IN transfers before each reply header
    // Called on the link's thread after each logged event (outside the lock).
    std::function<void(const UsbEvent&)> hook;

    // Queues raw IN transfers (each read returns one of them).
    void PushIn(Bytes transfer)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_in.push_back(std::move(transfer));
        }
        m_inArrived.notify_all();
    }
    // Every read with nothing queued returns this (a time-out by default).
    void SetEmptyReadResult(int r)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_emptyRead = r;
    }
    // How long a read with nothing queued waits for a transfer before it
    // times out: its own time-out, but at most this long (2 ms by default, so
    // that tests do not wait out every time-out; a large value makes reads
    // wait as the library does).
    void SetEmptyReadWaitMs(int ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_emptyReadWaitMs = ms;
    }
    void SetAnswerer(Answerer a)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        answerer = std::move(a);
    }
    std::vector<UsbEvent> Events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    std::vector<Packet> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    int OpenHandles() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_openHandles;
    }
    // Reads that found nothing queued and began to wait for a transfer.
    int WaitingReads() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waitingReads;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
        m_requests.clear();
    }

    // Backend side.
    bool Load()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({UsbEvent::Load, 0, 0, 0, libraryPresent ? 1 : 0, {}});
        return libraryPresent;
    }
    velstra::UsbHandle Open(const velstra::UsbDeviceEntry& d)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({UsbEvent::Open, d.idProduct, 0, 0, openFails ? -1 : 0, {}});
        if (openFails)
            return nullptr;
        ++m_openHandles;
        m_openedProduct = d.idProduct;
        return this;
    }
    uint16_t OpenedProduct() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_openedProduct;
    }
    int SetConfiguration(int c)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({UsbEvent::SetConfiguration, c, 0, 0, configurationResult, {}});
        return configurationResult;
    }
    int Claim(int i)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({UsbEvent::Claim, i, 0, 0, claimResult, {}});
        return claimResult;
    }
    int Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back({UsbEvent::Close, 0, 0, 0, 0, {}});
        --m_openHandles;
        return 0;
    }
    int Write(int ep, const uint8_t* data, int length, int timeoutMs)
    {
        UsbEvent ev;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ev = WriteLocked(ep, data, length, timeoutMs);
        }
        m_inArrived.notify_all();
        if (hook)
            hook(ev);
        return ev.result;
    }
    int Read(int ep, uint8_t* data, int length, int timeoutMs)
    {
        UsbEvent ev;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const int wait = std::min(timeoutMs, m_emptyReadWaitMs);
            if (m_in.empty() && m_emptyRead == kUsbTimeout && wait > 0) {
                ++m_waitingReads;
                m_inArrived.wait_for(lock, std::chrono::milliseconds(wait), [this] { return !m_in.empty(); });
            }
            ev = ReadLocked(ep, data, length, timeoutMs);
        }
        if (hook)
            hook(ev);
        return ev.result;
    }

private:
    UsbEvent WriteLocked(int ep, const uint8_t* data, int length, int timeoutMs)
    {
        Bytes bytes(data, data + std::max(length, 0));
        m_events.push_back({UsbEvent::Write, ep, length, timeoutMs, length, bytes});
        // A zero-length packet ends a transfer and carries nothing.
        for (auto& p : m_assembler.Feed(bytes.data(), bytes.size())) {
            m_requests.push_back(p);
            for (const auto& r : answerer(p)) {
                for (int i = 0; i < zeroReadsBeforeReply; ++i)
                    m_in.emplace_back();
                if (r.raw) {
                    m_in.push_back(*r.raw);
                    continue;
                }
                m_in.push_back(HeaderBytes(r));
                if (r.data.empty())
                    continue;
                const size_t step = inPieceSize ? inPieceSize : r.data.size();
                for (size_t at = 0; at < r.data.size(); at += step)
                    m_in.emplace_back(r.data.begin() + at, r.data.begin() + std::min(r.data.size(), at + step));
            }
        }
        return m_events.back();
    }
    UsbEvent ReadLocked(int ep, uint8_t* data, int length, int timeoutMs)
    {
        int r;
        if (m_in.empty()) {
            r = m_emptyRead;
        } else {
            Bytes t = std::move(m_in.front());
            m_in.pop_front();
            if (int(t.size()) > length) {
                r = kUsbOverflow;
            } else {
                std::copy(t.begin(), t.end(), data);
                r = int(t.size());
            }
        }
        m_events.push_back({UsbEvent::Read, ep, length, timeoutMs, r, {}});
        return m_events.back();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_inArrived;
    std::deque<Bytes> m_in;
    int m_emptyRead = kUsbTimeout;
    int m_emptyReadWaitMs = 2;
    int m_waitingReads = 0;
    std::vector<UsbEvent> m_events;
    std::vector<Packet> m_requests;
    PacketAssembler m_assembler;
    int m_openHandles = 0;
    uint16_t m_openedProduct = 0;
};

class FakeUsbBackend final : public velstra::IUsbBackend {
public:
    explicit FakeUsbBackend(std::shared_ptr<FakeUsbDevice> dev) : m_dev(std::move(dev)) {}
    bool Load() override { return m_loaded = m_dev->Load(); }
    bool Loaded() const override { return m_loaded; }
    void Init() override {}
    int FindBusses() override { return 1; }
    int FindDevices() override { return int(m_dev->devices.size()); }
    std::vector<velstra::UsbDeviceEntry> Devices() override { return m_dev->devices; }
    velstra::UsbHandle Open(const velstra::UsbDeviceEntry& d) override { return m_dev->Open(d); }
    int SetConfiguration(velstra::UsbHandle, int c) override { return m_dev->SetConfiguration(c); }
    int ClaimInterface(velstra::UsbHandle, int i) override { return m_dev->Claim(i); }
    int ReleaseInterface(velstra::UsbHandle, int) override { return 0; }
    int BulkWrite(velstra::UsbHandle, int ep, const uint8_t* d, int n, int t) override { return m_dev->Write(ep, d, n, t); }
    int BulkRead(velstra::UsbHandle, int ep, uint8_t* d, int n, int t) override { return m_dev->Read(ep, d, n, t); }
    int Close(velstra::UsbHandle) override { return m_dev->Close(); }
    int GetStringSimple(velstra::UsbHandle, int, std::string& text) override
    {
        text = "ZV0001";
        return int(text.size());
    }
    std::string StrError() override { return "fake error"; }

private:
    std::shared_ptr<FakeUsbDevice> m_dev;
    bool m_loaded = false;
};

// ---------------------------------------------------------------- Bluetooth

// The radio, the paired devices and the one remote device, shared between the
// test and the backend the link owns.
class FakeBtRadio {
public:
    bool enabled = true;
    std::vector<velstra::BtDevice> paired{{"00:1a:7d:da:71:13", true}};
    std::vector<velstra::BtService> services{{"Serial Port", "{00001101-0000-1000-8000-00805F9B34FB}", 1},
                                              {"Diagnostic Service", "{A099627E-80B5-4F71-A96C-B52E24AAF103}", 3}};
    std::string createError;          // non-empty: socket creation fails with it
    std::string connectError;         // non-empty: connect fails with it
    bool connectSocketError = true;
    Answerer answerer = MiniDevice();
    // How a reply packet arrives: the pieces one receive each returns
    // (default: the whole packet in one piece).
    std::function<std::vector<Bytes>(const Bytes& packet)> split;
    // Called on the link's thread after each send call (outside the lock).
    std::function<void(size_t length)> onSend;

    void PushArrival(Bytes piece)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_arrivals.push_back(std::move(piece));
        }
        m_arrived.notify_all();
    }
    // How long a receive with nothing arrived waits before it reports
    // nothing: its own time-out, but at most this long (2 ms by default; a
    // large value makes receives wait as a socket does).
    void SetEmptyReceiveWaitMs(int ms)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_emptyReceiveWaitMs = ms;
    }
    void SetAnswerer(Answerer a)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        answerer = std::move(a);
    }
    // The device closes the channel: every receive fails from now on.
    void CloseChannel()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_channelClosed = true;
        }
        m_arrived.notify_all();
    }
    std::vector<Bytes> Sends() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_sends;
    }
    std::vector<Packet> Requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    std::string LastServiceQuery() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_serviceQuery;
    }
    int ReceiveCalls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_receives;
    }
    int SocketsOpen() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_socketsOpen;
    }
    // Receives that found nothing arrived and began to wait.
    int WaitingReceives() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waitingReceives;
    }
    // Sockets closed since the radio was made.
    int SocketCloses() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_socketCloses;
    }
    void ClearLog()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sends.clear();
        m_requests.clear();
    }

    // Backend side.
    std::vector<velstra::BtService> ServicesOf(const velstra::BtDevice& d)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_serviceQuery = d.address;
        return services;
    }
    void SocketOpened()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_socketsOpen;
        m_channelClosed = false;
        m_arrivals.clear();
        m_assembler = PacketAssembler();
    }
    void SocketClosed()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_socketsOpen;
        ++m_socketCloses;
    }
    bool Send(const uint8_t* data, size_t n, std::string& error)
    {
        bool ok;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ok = SendLocked(data, n, error);
        }
        m_arrived.notify_all();
        if (ok && onSend)
            onSend(n);
        return ok;
    }
    bool SendLocked(const uint8_t* data, size_t n, std::string& error)
    {
        if (m_channelClosed) {
            error = "Connection reset by peer";
            return false;
        }
        m_sends.emplace_back(data, data + n);
        for (auto& p : m_assembler.Feed(data, n)) {
            m_requests.push_back(p);
            for (const auto& r : answerer(p)) {
                const Bytes whole = PacketBytes(r);
                if (split) {
                    for (auto& piece : split(whole))
                        m_arrivals.push_back(std::move(piece));
                } else {
                    m_arrivals.push_back(whole);
                }
            }
        }
        return true;
    }
    bool Receive(std::vector<uint8_t>& out, int timeoutMs, std::string& error)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const int wait = std::min(timeoutMs, m_emptyReceiveWaitMs);
        if (m_arrivals.empty() && !m_channelClosed && wait > 0) {
            ++m_waitingReceives;
            m_arrived.wait_for(lock, std::chrono::milliseconds(wait),
                               [this] { return !m_arrivals.empty() || m_channelClosed; });
        }
        ++m_receives;
        out.clear();
        if (!m_arrivals.empty()) {
            out = std::move(m_arrivals.front());
            m_arrivals.pop_front();
            return true;
        }
        if (m_channelClosed) {
            error = "Connection reset by peer";
            return false;
        }
        return true;   // nothing within the time-out
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    int m_emptyReceiveWaitMs = 2;
    int m_waitingReceives = 0;
    std::deque<Bytes> m_arrivals;
    std::vector<Bytes> m_sends;
    std::vector<Packet> m_requests;
    PacketAssembler m_assembler;
    std::string m_serviceQuery;
    bool m_channelClosed = false;
    int m_receives = 0;
    int m_socketsOpen = 0;
    int m_socketCloses = 0;
};

class FakeBtSocket final : public velstra::IBtSocket {
public:
    explicit FakeBtSocket(std::shared_ptr<FakeBtRadio> radio) : m_radio(std::move(radio)) {}
    ~FakeBtSocket() override { Close(); }
    bool Connect(std::string& error, bool& socketError) override
    {
        if (!m_radio->connectError.empty()) {
            error = m_radio->connectError;
            socketError = m_radio->connectSocketError;
            return false;
        }
        m_connected = true;
        m_radio->SocketOpened();
        return true;
    }
    bool Connected() const override { return m_connected; }
    bool Send(const uint8_t* d, size_t n, int, std::string& error) override
    {
        if (!m_connected) {
            error = "Socket closed";
            return false;
        }
        return m_radio->Send(d, n, error);
    }
    bool Receive(std::vector<uint8_t>& out, int timeoutMs, std::string& error) override
    {
        if (!m_connected) {
            error = "Socket closed";
            return false;
        }
        return m_radio->Receive(out, timeoutMs, error);
    }
    void Close() override
    {
        if (m_connected) {
            m_connected = false;
            m_radio->SocketClosed();
        }
    }

private:
    std::shared_ptr<FakeBtRadio> m_radio;
    bool m_connected = false;
};

class FakeBtBackend final : public velstra::IBtBackend {
public:
    explicit FakeBtBackend(std::shared_ptr<FakeBtRadio> radio) : m_radio(std::move(radio)) {}
    bool PairedDevices(std::vector<velstra::BtDevice>& out, std::string& error) override
    {
        if (!m_radio->enabled) {
            error = "No Bluetooth adapter is switched on";
            return false;
        }
        out = m_radio->paired;
        return true;
    }
    std::vector<velstra::BtService> Services(const velstra::BtDevice& d) override { return m_radio->ServicesOf(d); }
    std::unique_ptr<velstra::IBtSocket> CreateClientSocket(const velstra::BtDevice&, const velstra::BtService&,
                                                           std::string& error) override
    {
        if (!m_radio->createError.empty()) {
            error = m_radio->createError;
            return nullptr;
        }
        return std::make_unique<FakeBtSocket>(m_radio);
    }

private:
    std::shared_ptr<FakeBtRadio> m_radio;
};

// ---------------------------------------------------------------- helpers

// Polls `pred` until it holds or `timeoutMs` pass.
template <class Pred>
bool WaitUntil(Pred pred, int timeoutMs = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace fakes
