/*
 * Carries device packets over a Bluetooth socket made by a backend, which is BlueZ when none is
 * passed in. ConnectProc looks the host address up among the paired devices and opens a client
 * socket to the service whose UUID matches kServiceUuid. It then pings the device, and Connected
 * is set only when that ping succeeds. SendPacket writes the header, then the data in pieces of at
 * most kMaxPiece bytes. RecvPacket reads a header and then exactly Datalen bytes into the one
 * receive buffer, using ReceiveSome to split each wait into short slices. m_rxPos and m_expected
 * carry the position and length reached to FinishReceive, and RecvFailed clears them on every
 * error path that uses it.
 */
#include "common/comm_layer_BT.h"
#include "common/Common_utils.h"
#include "platform/tick.h"
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <thread>

namespace velstra {

static const QString kBtCat = QStringLiteral("BT");

// When no backend is given, CreateBlueZBackend supplies one; the receive buffer is sized for one
// header plus the largest payload, c_zvpMAX_DATA.
TCommLayerBT::TCommLayerBT(bool createSuspended, std::unique_ptr<IBtBackend> backend)
    : TCommLayer(createSuspended)
    , m_manager(backend ? std::move(backend) : CreateBlueZBackend())
    , m_rxBuffer(new uint8_t[c_zvpRX_BUFFER_SIZE])
{
    Progress = 0;
    AfterConstruction();
}

TCommLayerBT::~TCommLayerBT()
{
    // The loop closes the socket when it ends; the manager and the buffer go after it.
    Shutdown();
    // Waiting before CloseSocket keeps the socket from being released under a send or receive
    // still running on the thread.
    WaitFor();
    CloseSocket();
}

// Example: pending holds 20 bytes and n is 14: the first 14 are copied, pending keeps the last 6
// and 14 is returned; with an empty pending nothing is copied and 0 is returned.
size_t TCommLayerBT::TakeBytes(std::vector<uint8_t>& pending, uint8_t* target, size_t n)
{
    const size_t take = std::min(n, pending.size());
    if (take > 0)
        std::memcpy(target, pending.data(), take);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(take));
    return take;
}

void TCommLayerBT::CloseSocket()
{
    // The check makes a second call do nothing, as when the destructor runs after the loop has
    // already closed the socket.
    if (m_socket) {
        m_socket->Close();
        m_socket.reset();
    }
}

// Thread body: names the thread, stays in RunLinkLoop until it returns, and logs its start and
// end.
void TCommLayerBT::Execute()
{
    NameThreadForDebugging("TCommLayerBT");
    VLOG(LOG_DEBUG, kBtCat, "TCommLayerBT::Execute", QStringLiteral("BT: Thread started"));
    RunLinkLoop();
    VLOG(LOG_DEBUG, kBtCat, "TCommLayerBT::Execute", QStringLiteral("BT: Thread closed"));
}

void TCommLayerBT::LinkPinged(bool ok)
{
    if (ok)
        VLOG(LOG_DEBUG, kBtCat, "TCommLayerBT::Execute", QStringLiteral("BT: Ping OK"));
    else
        VLOG(LOG_ERROR, kBtCat, "TCommLayerBT::Execute", QStringLiteral("BT: Ping ERR"));
}

void TCommLayerBT::ConnectError(const QString& text)
{
    SetLastError(text);
    VLOG(LOG_ERROR, kBtCat, "TCommLayerBT::ConnectProc", text);
}

// Returns 0 when connected; -1 when the paired list can't be read or the host is not a paired
// device, -2 when no socket can be made, -3 when the service is absent or the socket won't open,
// -4 when the ping fails.
int TCommLayerBT::ConnectProc()
{
    // The previous socket and device are dropped first, so a failure below never leaves the last
    // connection's socket open.
    CloseSocket();
    m_device.reset();

    std::vector<BtDevice> devices;
    std::string error;
    if (!m_manager->PairedDevices(devices, error)) {
        ConnectError(QStringLiteral("BT: Bluetooth not enabled"));
        return -1;
    }
    // Host and each address are lowercased, so an address written in either case matches; the
    // first match ends the search.
    const QString host = GetHost().toLower();
    for (const auto& d : devices) {
        if (QString::fromStdString(d.address).toLower() == host) {
            m_device = d;
            break;
        }
    }
    // A device that is listed but not flagged as paired is refused in the same way as one that is
    // missing.
    if (!m_device || !m_device->paired) {
        ConnectError(QStringLiteral("BT: Device not paired"));
        return -1;
    }

    bool found = false;
    // Only the first service whose UUID equals kServiceUuid, compared without regard to case, is
    // used; later services are not looked at.
    for (const auto& service : m_manager->Services(*m_device)) {
        if (QString::fromStdString(service.uuid).compare(QLatin1String(kServiceUuid), Qt::CaseInsensitive) != 0)
            continue;
        found = true;
        m_socket = m_manager->CreateClientSocket(*m_device, service, error);
        if (!m_socket) {
            ConnectError(QStringLiteral("BT: Unable to prepare socket: ") + QString::fromStdString(error));
            return -2;
        }
        break;
    }
    if (!found) {
        ConnectError(QStringLiteral("BT: Invalid device - no Diagnostic Service"));
        return -3;
    }

    bool socketError = false;
    if (!m_socket->Connect(error, socketError)) {
        QString text = QStringLiteral("BT: Unable to open socket: ") + QString::fromStdString(error);
        // The socket's flag adds a hint to un-pair to the message; the error code stays -3 either
        // way.
        if (socketError)
            text += QStringLiteral(", try to un-pair");
        ConnectError(text);
        // The socket that failed to open is released at once rather than kept until the next
        // connect.
        CloseSocket();
        return -3;
    }
    // Connected turns true only after a ping over the new socket succeeds.
    if (PingProc() != 0) {
        Connected = false;
        return -4;
    }
    Connected = true;
    return 0;
}

int TCommLayerBT::DisconnectProc()
{
    // The closing exchange runs while the socket is still open; its result is returned, and the
    // socket is closed whatever that result is.
    const int r = ClosingExchange();
    CloseSocket();
    return r;
}

int TCommLayerBT::SendPacket(packet_desc_t* request)
{
    // Returns -1 without a socket or descriptor, PrepareSend's non-zero result unchanged, -4 on a
    // socket send error, -5 when stopped part-way, and 0 on success.
    if (!m_socket || !request) {
        SetLastError(QStringLiteral("BT: SendPacket: Sanity check failed"));
        return -1;
    }
    OutgoingPacket packet;
    if (const int r = PrepareSend(QStringLiteral("BT"), *request, packet); r != 0)
        return r;
    const uint32_t datalen = packet.datalen;
    auto sendError = [this](const std::string& error) {
        const QString text = QStringLiteral("BT: SendPacket: Send error: ") + QString::fromStdString(error);
        SetLastError(text);
        VLOG(LOG_ERROR, kBtCat, "TCommLayerBT::SendPacket", text);
        return -4;
    };

    std::string error;
    // The header goes in one send, and the data follow only once that send has succeeded.
    if (!m_socket->Send(packet.header, sizeof packet.header, SendTimeoutMs(), error))
        return sendError(error);
    VLOG(LOG_DEBUG, kBtCat, "TCommLayerBT::SendPacket",
         QString::asprintf("BT: TX cmd: CMD 0x%.4X, STAT 0x%X LEN %d", request->Command, request->Status,
                           int(datalen)));
    if (datalen == 0)
        return 0;

    uint32_t remaining = datalen;
    const uint8_t* pos = packet.data.get();
    // TransferGoesOn is checked before each piece, so a disconnection or the end of the thread
    // stops the send between pieces, never inside one.
    while (remaining > 0 && TransferGoesOn()) {
        // Example: 20000 data bytes go as 9600, 9600 and 800, and SetProgress is told 10400, 800
        // and 0 remaining in turn.
        const uint32_t piece = std::min(remaining, kMaxPiece);
        if (!m_socket->Send(pos, piece, SendTimeoutMs(), error))
            return sendError(error);
        pos += piece;
        remaining -= piece;
        VLOG(LOG_DEBUG, kBtCat, "TCommLayerBT::SendPacket", QString::asprintf("BT: TX data %d", int(piece)));
        SetProgress(datalen, remaining);
    }
    if (remaining > 0) {
        // Stopped by a disconnection or by the end of the thread: the device got
        // only part of the packet, which is no success.
        SetLastError(QStringLiteral("BT: SendPacket: Transfer interrupted"));
        return -5;
    }
    return 0;
}

// Shared failure exit: it clears the receive position and the reply's length so that no partial
// data look valid, keeps the text as the last error and returns code; the callers pass log false
// only for interrupted transfers.
int TCommLayerBT::RecvFailed(packet_desc_t* reply, const QString& text, int code, bool log)
{
    m_rxPos = nullptr;
    reply->Datalen = 0;
    SetLastError(text);
    if (log)
        VLOG(LOG_ERROR, kBtCat, "TCommLayerBT::RecvPacket", text);
    return code;
}

// Example with timeoutMs 120, when each receive waits its full slice: slices of 50, 50 and then 20
// ms, after which waited plus slice reaches 120 and true is returned with out still empty. Each
// slice is at least 1 ms, even when timeoutMs is 0.
bool TCommLayerBT::ReceiveSome(std::vector<uint8_t>& out, int timeoutMs, std::string& error)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const int slice = int(std::clamp<int64_t>(int64_t(timeoutMs) - waited, 1, kReceiveSliceMs));
        // A socket error ends the wait at once with false, and the caller reports the error text.
        if (!m_socket->Receive(out, slice, error))
            return false;
        // True covers bytes received, a stop and a time-out; the last two leave out empty, so
        // callers ask TransferGoesOn again to tell them apart.
        if (!out.empty() || !TransferGoesOn() || waited + slice >= int64_t(timeoutMs))
            return true;
    }
}

// Returns -1 on a failed sanity check, -2 on a socket error or time-out, -3 on a bad header, -5
// when Datalen exceeds c_zvpMAX_DATA, -4 when interrupted, and 0 when done.
int TCommLayerBT::RecvPacket(packet_desc_t* reply)
{
    if (!m_socket || !m_rxBuffer || !reply) {
        SetLastError(QStringLiteral("BT: RecvPacket: Sanity check failed"));
        return -1;
    }
    uint8_t* const buf = m_rxBuffer.get();
    const int timeoutMs = RecvTimeoutMs();
    const QString receiveError = QStringLiteral("BT: RecvPacket: Error while receiving: ");
    std::vector<uint8_t> pending;
    std::string error;

    // Header phase: bytes beyond the header stay pending.
    size_t have = 0;
    // A receive may bring part of a header, or the header and data together. Example: a first
    // receive of 10 bytes and a second of 30: 4 complete the header and 26 stay pending for the
    // data phase.
    while (have < c_zvpHEADER_SIZE && TransferGoesOn()) {
        std::vector<uint8_t> got;
        if (!ReceiveSome(got, timeoutMs, error))
            return RecvFailed(reply, receiveError + QString::fromStdString(error), -2, true);
        if (got.empty() && !TransferGoesOn())
            break;   // cut short: told below as an interrupted transfer
        if (got.empty())
            return RecvFailed(reply, QStringLiteral("BT: RecvPacket: Timeout"), -2, true);
        // Overwriting pending loses nothing, since it keeps leftover bytes only once the header is
        // complete, and that ends this loop.
        pending = std::move(got);
        have += TakeBytes(pending, buf + have, c_zvpHEADER_SIZE - have);
    }
    if (have < c_zvpHEADER_SIZE)
        return RecvFailed(reply, QStringLiteral("BT: RecvPacket: Transfer interrupted"), -4, false);
    VLOG(LOG_DEBUG, kBtCat, "TCommLayerBT::RecvPacket",
         QString::asprintf("BT: RX cmd 14, remaining: %d", int(pending.size())));

    if (GetPacketHeader(buf, reply) != 0) {
        SetLastError(QStringLiteral("BT: RecvPacket: Invalid header"));
        return -3;
    }
    // Refused before any data is written: data are stored from the buffer's start, over the
    // header, and the buffer holds only c_zvpMAX_DATA data bytes plus one header.
    if (reply->Datalen > c_zvpMAX_DATA)
        return RecvFailed(reply, QStringLiteral("BT: RecvPacket: Packet too long"), -5, true);

    m_rxPos = buf;
    m_expected = reply->Datalen;
    uint32_t remaining = m_expected;
    VLOG(LOG_DEBUG, kBtCat, "TCommLayerBT::RecvPacket",
         QString::asprintf("BT: RX cmd: CMD 0x%04X, STAT 0x%X LEN %d", reply->Command, reply->Status,
                           int(reply->Datalen)));
    // Bytes that came with the header are the first data bytes; TakeBytes stops at remaining, so
    // any bytes past the packet's end are dropped by the clear.
    if (!pending.empty()) {
        const size_t t = TakeBytes(pending, m_rxPos, remaining);
        m_rxPos += t;
        Transferred += uint32_t(t);
        remaining -= uint32_t(t);
        pending.clear();
    }

    // Data phase.
    while (remaining > 0 && TransferGoesOn()) {
        std::vector<uint8_t> got;
        if (!ReceiveSome(got, timeoutMs, error))
            return RecvFailed(reply, receiveError + QString::fromStdString(error), -2, true);
        if (got.empty() && !TransferGoesOn())
            break;   // cut short: told below as an interrupted transfer
        if (got.empty()) {
            // A whole receive time-out without a byte: the device has stalled.
            return RecvFailed(reply, QStringLiteral("BT: RecvPacket: Timeout"), -2, true);
        }
        // Taken before the move, so the log shows the whole chunk, including any bytes beyond the
        // packet's end.
        const size_t received = got.size();
        pending = std::move(got);
        const size_t t = TakeBytes(pending, m_rxPos, remaining);
        m_rxPos += t;
        Transferred += uint32_t(t);
        remaining -= uint32_t(t);
        VLOG(LOG_DEBUG, kBtCat, "TCommLayerBT::RecvPacket", QString::asprintf("BT: RX data %d", int(received)));
        SetProgress(m_expected, remaining);
    }
    // Bytes received beyond the end of the packet are dropped.
    pending.clear();
    if (remaining > 0)
        return RecvFailed(reply, QStringLiteral("BT: RecvPacket: Transfer interrupted"), -4, false);

    // FinishReceive gets the buffer's start, the expected length and the end position reached.
    FinishReceive(reply, buf, m_expected, m_rxPos);
    return 0;
}

} // namespace velstra
