/*
 * Carries device packets over USB bulk endpoints through a backend, which is libusb loaded at run
 * time when none is passed in. ConnectProc opens, through OpenUsbDevice, a device with kVendorId
 * and an accepted product id, then pings it. SendPacket drains stale input, writes the header in
 * one transfer and writes the data in pieces through WriteUsbPieces. RecvPacket reads a header and
 * then exactly Datalen bytes into the receive buffer. Reads go through ReadIn, which slices each
 * wait so that a disconnection or the end of the thread cuts it short, and BulkTransfer picks the
 * read or write call by endpoint.
 */
#include "common/comm_layer_USB.h"
#include "common/Common_utils.h"
#include "platform/tick.h"
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

namespace velstra {

static const QString kUsbCat = QStringLiteral("USB");

TCommLayerUSB::TCommLayerUSB(bool createSuspended, std::unique_ptr<IUsbBackend> backend)
    : TCommLayer(createSuspended)
    , m_backend(backend ? std::move(backend) : CreateLibUsbBackend())
    , m_rxBuffer(new uint8_t[c_zvpRX_BUFFER_SIZE])
{
    Progress = 0;
    AfterConstruction();
}

TCommLayerUSB::~TCommLayerUSB()
{
    // The loop closes the device when it ends; the backend and the buffer go after it.
    Shutdown();
    // Waiting before CloseDevice keeps the device from being closed under a transfer still running
    // on the thread.
    WaitFor();
    CloseDevice();
}

bool TCommLayerUSB::IsUSBDriverPresent() { return IsUsbLibraryPresent(kLibUsbName); }
bool TCommLayerUSB::IsUSBDriverPresent(const char* libraryName) { return IsUsbLibraryPresent(libraryName); }

// Linear search of the three ids in kProductIds.
bool TCommLayerUSB::IsAcceptedProduct(uint16_t product)
{
    return std::find(std::begin(kProductIds), std::end(kProductIds), product) != std::end(kProductIds);
}

void TCommLayerUSB::Execute()
{
    NameThreadForDebugging("TCommLayerUSB");
    RunLinkLoop();
}

void TCommLayerUSB::LinkDisconnect()
{
    // The closing exchange runs while the device is still open, and the device is closed after it
    // whatever its result.
    DisconnectProc();
    CloseDevice();
}

void TCommLayerUSB::LinkPinged(bool ok)
{
    if (!ok)
        VLOG(LOG_ERROR, kUsbCat, "TCommLayerUSB::Execute", QStringLiteral("USB: Ping ERR"));
}

void TCommLayerUSB::ConnectError(const QString& text)
{
    SetLastError(text);
    VLOG(LOG_ERROR, kUsbCat, "TCommLayerUSB::ConnectProc", text);
}

int TCommLayerUSB::ConnectProc()
{
    // Any open device is closed first, so every connect starts from a closed handle.
    CloseDevice();
    QString error;
    const int opened = OpenUsbDevice(
        *m_backend, [](const UsbDeviceEntry& d) { return d.idVendor == kVendorId && IsAcceptedProduct(d.idProduct); },
        nullptr, kConfiguration, kInterface, m_device, error);
    // OpenUsbDevice's non-zero code is returned unchanged, with its text kept as the error; -4
    // follows a failed ping.
    if (opened != 0) {
        ConnectError(error);
        return opened;
    }
    if (PingProc() != 0) {
        Connected = false;
        return -4;
    }
    Connected = true;
    return 0;
}

int TCommLayerUSB::DisconnectProc()
{
    return ClosingExchange();
}

void TCommLayerUSB::CloseDevice()
{
    if (m_device) {
        m_backend->Close(m_device);
        m_device = nullptr;
    }
}

int TCommLayerUSB::BulkTransfer(UsbHandle handle, int endpoint, uint8_t* buffer, int length, int timeoutMs)
{
    // Gives -2 for either endpoint before any library call when the library is not loaded.
    if (!m_backend->Loaded())
        return -2;
    if (endpoint == kEndpointOut)
        return m_backend->BulkWrite(handle, endpoint, buffer, length, timeoutMs);
    if (endpoint == kEndpointIn)
        return m_backend->BulkRead(handle, endpoint, buffer, length, timeoutMs);
    return -1;
}

int TCommLayerUSB::ReadIn(uint8_t* buffer, int length, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // Example with timeoutMs 120, when each read times out: reads of 50, 50 and then 20 ms.
        // Any result other than kReadTimedOut ends the loop at once, so data, zero-length reads
        // and errors are all returned directly.
        const int slice = int(std::clamp<int64_t>(int64_t(timeoutMs) - waited, 1, kReadSliceMs));
        const int n = BulkTransfer(m_device, kEndpointIn, buffer, length, slice);
        // When stopped or out of time, the last kReadTimedOut is returned, and callers read it as
        // no data.
        if (n != kReadTimedOut || !TransferGoesOn() || waited + slice >= int64_t(timeoutMs))
            return n;
    }
}

void TCommLayerUSB::SendError(int n)
{
    VLOG(LOG_ERROR, kUsbCat, "TCommLayerUSB::SendPacket", QString::asprintf("USB: TX ERR %d", n));
    SetLastError(QStringLiteral("USB: SendPacket: Send error ") + QString::number(n));
}

int TCommLayerUSB::SendPacket(packet_desc_t* request)
{
    if (!m_device || !request) {
        SetLastError(QStringLiteral("USB: SendPacket: Sanity check failed"));
        return -1;
    }
    OutgoingPacket packet;
    if (const int r = PrepareSend(QStringLiteral("USB"), *request, packet); r != 0)
        return r;

    // Whatever the device still has to say belongs to no exchange of ours. A
    // device that keeps streaming is drained no longer than the receive
    // time-out, and never past the end of the thread or a disconnection.
    uint8_t drain[kDrainSize];
    const uint32_t drainStart = platform::GetTickCount();
    // Each drain read waits up to kDrainTimeoutMs, and the loop ends on the first read that brings
    // nothing or fails. A device that streams without pause fails the send with -4 once more than
    // the receive time-out has passed since drainStart.
    while (BulkTransfer(m_device, kEndpointIn, drain, kDrainSize, kDrainTimeoutMs) > 0) {
        if (!TransferGoesOn() || uint32_t(platform::GetTickCount() - drainStart) > uint32_t(RecvTimeoutMs())) {
            SetLastError(QStringLiteral("USB: SendPacket: Device keeps sending"));
            return -4;
        }
    }

    const int n = BulkTransfer(m_device, kEndpointOut, packet.header, int(c_zvpHEADER_SIZE), SendTimeoutMs());
    // A short header write, including a negative library code, fails the send, and n is logged as
    // it came.
    if (n < int(c_zvpHEADER_SIZE)) {
        SendError(n);
        return -4;
    }
    if (packet.datalen == 0)
        return 0;
    int failed = 0;
    // WriteUsbPieces gets the write, stop-check and progress callbacks, and failed receives the
    // failing write's result; SendError reports it when r is -4, and -5 is reported as an
    // interrupted transfer.
    const int r = WriteUsbPieces(
        packet.data.get(), packet.datalen, kMaxWrite,
        [this](uint8_t* pos, int length) { return BulkTransfer(m_device, kEndpointOut, pos, length, SendTimeoutMs()); },
        [this] { return TransferGoesOn(); }, [this, &packet](uint32_t remaining) { SetProgress(packet.datalen, remaining); },
        failed);
    if (r == -4)
        SendError(failed);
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
    // A read of zero bytes gets one more try before the header counts as missing.
    int n = ReadIn(buf, int(c_zvpHEADER_SIZE), RecvTimeoutMs());
    if (n == 0)
        n = ReadIn(buf, int(c_zvpHEADER_SIZE), RecvTimeoutMs());
    // A short header after a stop is reported as interrupted (-5), and otherwise as a timeout
    // (-2).
    if (n < int(c_zvpHEADER_SIZE) && !TransferGoesOn()) {
        SetLastError(QStringLiteral("USB: RecvPacket: Transfer interrupted"));
        return -5;
    }
    if (n < int(c_zvpHEADER_SIZE)) {
        SetLastError(QStringLiteral("USB: RecvPacket: Timeout"));
        return -2;
    }
    if (GetPacketHeader(buf, reply) != 0) {
        SetLastError(QStringLiteral("USB: RecvPacket: Invalid header"));
        return -3;
    }
    if (reply->Datalen > c_zvpMAX_DATA) {
        // More than the receive buffer can hold: the packet is refused.
        reply->Datalen = 0;
        m_rxPos = nullptr;
        SetLastError(QStringLiteral("USB: RecvPacket: Packet too long"));
        return -6;
    }

    m_rxPos = buf;
    m_expected = reply->Datalen;
    uint32_t remaining = m_expected;
    const int timeoutMs = RecvTimeoutMs();
    uint32_t lastDataTick = platform::GetTickCount();
    while (remaining > 0 && TransferGoesOn()) {
        // Each read asks for at most remaining bytes, so a packet never writes past its Datalen in
        // the buffer.
        n = ReadIn(m_rxPos, int(remaining), timeoutMs);
        if (n < 0 && !TransferGoesOn())
            break;   // cut short: told below as an interrupted transfer
        // A negative result, or more bytes than were asked for, fails with -4 and clears the
        // receive state.
        if (n < 0 || uint32_t(n) > remaining) {
            m_rxPos = nullptr;
            reply->Datalen = 0;
            SetLastError(QStringLiteral("USB: RecvPacket: Receive error ") + QString::number(n));
            return -4;
        }
        if (n == 0) {
            // Empty reads (zero-length packets) carry nothing; a device that
            // sends only those for a whole receive time-out has stalled.
            if (uint32_t(platform::GetTickCount() - lastDataTick) >= uint32_t(timeoutMs)) {
                m_rxPos = nullptr;
                reply->Datalen = 0;
                SetLastError(QStringLiteral("USB: RecvPacket: Timeout"));
                return -2;
            }
            continue;
        }
        // The stamp restarts on every read that brings data, so the stall limit above measures
        // only the silence since the last data, not the whole packet.
        lastDataTick = platform::GetTickCount();
        m_rxPos += n;
        Transferred += uint32_t(n);
        remaining -= uint32_t(n);
        SetProgress(m_expected, remaining);
    }
    if (remaining > 0) {
        // Stopped by a disconnection or by the end of the thread: the data are
        // incomplete, so nothing is handed over.
        m_rxPos = nullptr;
        reply->Datalen = 0;
        SetLastError(QStringLiteral("USB: RecvPacket: Transfer interrupted"));
        return -5;
    }
    // FinishReceive gets the buffer's start, the expected length and the end position reached.
    FinishReceive(reply, buf, m_expected, m_rxPos);
    return 0;
}

} // namespace velstra
