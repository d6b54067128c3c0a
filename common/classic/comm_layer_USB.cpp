/*
 * Runs the classic link over USB on its own worker thread. Each pass of Execute checks the ping
 * timer, then serves at most one of: a connect request, a disconnect request, a due ping or a
 * pending task, in that order of priority. ConnectProc opens the first device the backend reports
 * that matches the vendor and an accepted product, then proves it with a ping. SendPacket and
 * RecvPacket share m_device and the single receive buffer made in the constructor. A failed ping
 * raises a disconnection, and the next pass sends the closing request and closes the device.
 */
#include "common/classic/comm_layer_USB.h"
#include "common/link_parts.h"
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace velstra::classic {

// With no backend given, the libusb one is created. The receive buffer is allocated once here and
// reused by every RecvPacket.
TCommLayerUSB::TCommLayerUSB(bool createSuspended, UsbProducts products, std::unique_ptr<IUsbBackend> backend)
    : TCommLayer(createSuspended)
    , m_products(products)
    , m_backend(backend ? std::move(backend) : CreateLibUsbBackend())
    , m_rxBuffer(new uint8_t[c_zvpRX_BUFFER_SIZE])
{
    // Runs last, so that a thread started here already finds the backend and the buffer in place.
    AfterConstruction();   // a link created running starts here
}

TCommLayerUSB::~TCommLayerUSB()
{
    Shutdown();
    WaitFor();
    CloseDevice();   // the loop closes it when it ends; a thread that never ran did not
}

bool TCommLayerUSB::IsUSBDriverPresent()
{
    return IsUsbLibraryPresent(kLibUsbName);
}

bool TCommLayerUSB::IsUSBDriverPresent(const char* libraryName)
{
    return IsUsbLibraryPresent(libraryName);
}

bool TCommLayerUSB::AcceptsProduct(uint16_t product) const
{
    if (product == 0xE250 || product == 0xE253)
        return true;
    // With UsbProducts::Scope, 0xE254 is refused and only 0xE250 and 0xE253 are opened.
    return product == 0xE254 && m_products == UsbProducts::All;
}

void TCommLayerUSB::Execute()
{
    NameThreadForDebugging("ClassicUSB");
    while (!Terminated()) {
        PollPingTimer();
        const uint64_t connectReq = ConnectReq.load();
        const uint64_t disconnectReq = DisconnectReq.load();
        if (connectReq != 0) {
            // A pending disconnection stays and is carried out in the next pass.
            ConnectProc();
            // The request is cleared only if it still holds the stamp seen above, so a Connect
            // raised during ConnectProc stays for the next pass.
            ClearRequest(ConnectReq, connectReq);
            ArmPingTimer();
        } else if (disconnectReq != 0) {
            // The closing exchange needs the open device, so it must come before CloseDevice. Its
            // m_closing flag keeps TransferGoesOn true even though DisconnectReq is raised.
            ClosingRequest();
            CloseDevice();
            Connected = false;
            // Connects raised before this disconnection are dropped; a newer one survives and
            // reconnects.
            ClearRequestOlderThan(ConnectReq, disconnectReq);
            DisarmPingTimer();
            PingDue = false;
            ClearRequest(DisconnectReq, disconnectReq);
        } else if (PingDue.load()) {
            if (PingEnb.load()) {
                // There is no automatic reconnection here. The raised disconnection closes the
                // device on the next pass.
                if (PingProc() == 0)
                    Connected = true;
                else
                    RaiseDisconnect();
            }
            ArmPingTimer();
            PingDue = false;
        } else if (TaskPending.exchange(false)) {
            // The result is reported only through TaskState. With no device open, SendPacket fails
            // its sanity check with -1, so the task ends in state 2 and ProcessTask returns -101.
            ProcessTask();
        }
        LoopPause();
    }
    DisarmPingTimer();
    CloseDevice();
    Connected = false;
}

int TCommLayerUSB::ConnectProc()
{
    // Starts from a closed device, so that a repeated connect does not keep the earlier handle.
    CloseDevice();
    // The first accepted device in the library's bus order is taken, and only
    // in its normal mode.
    QString error;
    const int opened = OpenUsbDevice(
        *m_backend,
        [this](const UsbDeviceEntry& d) { return d.idVendor == kVendorId && AcceptsProduct(d.idProduct); },
        [](const UsbDeviceEntry& d) {
            return d.interfaceProtocol == kNormalModeProtocol ? QString()
                                                              : QStringLiteral("USB: ERROR: Device not in normal mode");
        },
        kConfiguration, kInterface, m_device, error);
    if (opened != 0) {
        SetLastError(error);
        return opened;
    }
    if (PingProc() != 0) {
        Connected = false;   // the device stays open
        return -4;
    }
    Connected = true;
    return 0;
}

void TCommLayerUSB::ClosingRequest()
{
    packet_desc_t request;
    request.Command = 1;
    packet_desc_t reply;
    // Its results are ignored, and so are its texts: the last error stays
    // the one of the failure that led here.
    const QString lastError = GetLastError();
    m_closing = true;
    // The reply is only awaited when the request actually went out.
    if (SendPacket(&request) == 0)
        RecvPacket(&reply);
    m_closing = false;
    SetLastError(lastError);
}

void TCommLayerUSB::CloseDevice()
{
    if (m_device) {
        m_backend->Close(m_device);
        m_device = nullptr;
    }
}

int TCommLayerUSB::BulkWrite(const uint8_t* data, int length, int timeoutMs)
{
    // An unloaded library returns -2, which callers treat like any short transfer.
    if (!m_backend->Loaded())
        return -2;
    return m_backend->BulkWrite(m_device, kEndpointOut, data, length, timeoutMs);
}

int TCommLayerUSB::BulkRead(uint8_t* data, int length, int timeoutMs)
{
    if (!m_backend->Loaded())
        return -2;
    return m_backend->BulkRead(m_device, kEndpointIn, data, length, timeoutMs);
}

void TCommLayerUSB::TransferPause(int ms)
{
    const int64_t end = SteadyMs() + ms;
    while (TransferGoesOn()) {
        const int64_t left = end - SteadyMs();
        if (left <= 0)
            break;
        // The pause is taken in steps of at most 5 ms, so a stop is seen quickly. With a receive
        // time-out of 1000 ms, RecvPacket pauses 200 ms, in about 40 steps.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(left, 5)));
    }
}

int TCommLayerUSB::GetPacketHeader(const uint8_t* bytes, packet_desc_t* reply)
{
    if (!bytes || !reply) {
        SetLastError(QStringLiteral("USB: GetPacketHeader: Sanity check failed"));
        return -1;
    }
    packet_desc_t decoded;
    if (!DecodePacketHeader(bytes, decoded)) {
        SetLastError(QStringLiteral("USB: GetPacketHeader: Invalid header"));
        return -2;
    }
    reply->Command = decoded.Command;
    reply->ModuleSerial = decoded.ModuleSerial;
    reply->Status = decoded.Status;
    reply->Datalen = decoded.Datalen;
    return 0;
}

int TCommLayerUSB::SendPacket(packet_desc_t* request)
{
    if (!m_device || !request) {
        SetLastError(QStringLiteral("USB: SendPacket: Sanity check failed"));
        return -1;
    }
    OutgoingPacket packet;
    QString error;
    if (const int r = PrepareOutgoing(*request, QStringLiteral("USB"), packet, error); r != 0) {
        SetLastError(error);
        return r;
    }

    // What the device still has to say belongs to no exchange of ours. The
    // drain is bounded, so that a device that keeps sending cannot hold it.
    uint8_t drain[kDrainSize];
    // The drain lasts at least 100 ms, and for longer when the receive time-out is longer. It ends
    // at the first read that returns no bytes.
    const int64_t drainEnd = SteadyMs() + std::max(RecvTimeoutMs(), kDrainTimeoutMs);
    while (TransferGoesOn() && SteadyMs() < drainEnd && BulkRead(drain, kDrainSize, kDrainTimeoutMs) > 0) {
    }

    const int n = BulkWrite(packet.header, int(c_zvpHEADER_SIZE), SendTimeoutMs());
    // A short write, or a negative code from the backend, fails the whole packet. The count goes
    // into the error text.
    if (n < int(c_zvpHEADER_SIZE)) {
        SetLastError(QStringLiteral("USB: SendPacket: Send error ") + QString::number(n));
        return -4;
    }
    // A packet made of only a header is complete once that header is written.
    if (packet.datalen == 0)
        return 0;
    const uint32_t datalen = packet.datalen;
    int failed = 0;
    // Each write carries at most kMaxWrite bytes, so 0x10000 bytes of data go out in four writes.
    // Progress is updated from the bytes still remaining.
    const int r = WriteUsbPieces(
        packet.data.get(), datalen, kMaxWrite,
        [this](uint8_t* pos, int length) { return BulkWrite(pos, length, SendTimeoutMs()); },
        [this] { return TransferGoesOn(); },
        [this, datalen](uint32_t remaining) { Progress = int32_t(PercentDone(datalen - remaining, datalen)); }, failed);
    if (r == -4)
        SetLastError(QStringLiteral("USB: SendPacket: Send error ") + QString::number(failed));
    else if (r == -5)
        SetLastError(QStringLiteral("USB: SendPacket: Transfer interrupted"));
    return r;
}

int TCommLayerUSB::RecvPacket(packet_desc_t* reply)
{
    if (!m_device || !m_rxBuffer || !reply) {
        SetLastError(QStringLiteral("USB: RecvPacket: Sanity check failed"));
        return -1;
    }
    uint8_t* const buf = m_rxBuffer.get();
    int n = BulkRead(buf, int(c_zvpHEADER_SIZE), RecvTimeoutMs());
    // A header read that returns nothing is tried once more, so a silent device is waited for up
    // to twice RecvTimeoutMs.
    if (n == 0)
        n = BulkRead(buf, int(c_zvpHEADER_SIZE), RecvTimeoutMs());
    if (n < int(c_zvpHEADER_SIZE)) {
        SetLastError(QStringLiteral("USB: RecvPacket: Timeout"));
        return -2;
    }
    if (GetPacketHeader(buf, reply) != 0) {
        SetLastError(QStringLiteral("USB: RecvPacket: Invalid header"));
        return -3;
    }
    auto fail = [&](const QString& text, int code) {
        // Nothing of a failed packet reaches the caller's buffer.
        m_rxPos = nullptr;
        reply->Datalen = 0;
        SetLastError(text);
        return code;
    };
    // An oversized length is refused before any data is read.
    if (reply->Datalen > c_zvpMAX_DATA)
        return fail(QStringLiteral("USB: RecvPacket: Packet too long"), -6);

    m_rxPos = buf;
    m_expected = reply->Datalen;
    uint32_t remaining = m_expected;
    int ioErrors = 0;
    while (remaining > 0) {
        if (!TransferGoesOn())
            return fail(QStringLiteral("USB: RecvPacket: Transfer interrupted"), -5);
        n = BulkRead(m_rxPos, int(remaining), RecvTimeoutMs());
        // A negative count, or one larger than was asked for, fails the packet at once.
        if (n < 0 || uint32_t(n) > remaining)
            return fail(QStringLiteral("USB: RecvPacket: Receive error ") + QString::number(n), -4);
        if (n == 0) {
            // An empty read is a transient I/O error: a pause, and the sixth fails.
            if (++ioErrors > kMaxIoErrors)
                return fail(QStringLiteral("USB: RecvPacket: Too many I/O errors"), -4);
            TransferPause(RecvTimeoutMs() / 5);
            continue;
        }
        m_rxPos += n;
        remaining -= uint32_t(n);
        Transferred += n;
        Progress = int32_t(PercentDone(m_expected - remaining, m_expected));
    }
    // Only a reply that carried data is handed over.
    if (m_expected != 0)
        HandOverReceived(*reply, buf);
    return 0;
}

} // namespace velstra::classic
