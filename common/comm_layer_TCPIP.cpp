#include "common/comm_layer_TCPIP.h"
#include "common/Common_utils.h"
#include "platform/tick.h"
#include <algorithm>
#include <vector>

namespace velstra {

static const QString kCat = QStringLiteral("TCPIP");

TCommLayerTCPIP::TCommLayerTCPIP(bool createSuspended)
    : TCommLayer(createSuspended)
    , Client(std::make_unique<TcpClient>())
    , RxBuffer(new uint8_t[c_zvpRX_BUFFER_SIZE])
    , RxHeader(std::make_unique<packet_desc_t>())
{
    Client->setConnectTimeout(c_ConnectTimeoutMs);
    Client->setWorkHandler([this](int64_t count) { ClientWork(count); });
    // A wait for the device ends early when the thread ends or a
    // disconnection is asked for.
    Client->setStopCheck([this] { return !TransferGoesOn(); });
    AfterConstruction();
}

TCommLayerTCPIP::~TCommLayerTCPIP()
{
    Shutdown();
    WaitFor();
}

void TCommLayerTCPIP::Execute()
{
    NameThreadForDebugging("TCommLayerTCPIP");
    VLOG(LOG_DEBUG, kCat, "TCommLayerTCPIP::Execute", QStringLiteral("TCPIP thread start"));

    while (!Terminated()) {
        const LinkRequest request = TakeLinkRequest();
        if (request == LinkRequest::Connect) {
            if (ConnectProc() == 0)
                LinkOpen = true;
            m_connecting = false;
        } else if (request == LinkRequest::Disconnect) {
            Client->disconnect();
            Connected = false;
            LinkOpen = false;
        } else if (HostChanged.load()) {
            HostChanged = false;   // first, so that a change made meanwhile is seen on the next pass
            const QString host = GetHost();
            const uint16_t port = PortNumber(GetPort());
            if (Client->host() != host || Client->port() != port) {
                Client->disconnect();
                Connected = false;
                Client->setHost(host);
                Client->setPort(port);
            }
        } else if (PingDue()) {
            if (PingEnb.load() && LinkOpen.load()) {
                VLOG(LOG_INFO, kCat, "TCommLayerTCPIP::Execute", QStringLiteral("Ping"));
                if (PingProc() == 0) {
                    Connected = true;
                    VLOG(LOG_INFO, kCat, "TCommLayerTCPIP::Execute", QStringLiteral("Ping OK"));
                } else {
                    Client->disconnect();
                    Connected = false;
                    RequestReconnect(ReconnectEnb.load());
                    VLOG(LOG_DEBUG, kCat, "TCommLayerTCPIP::Execute", QStringLiteral("Ping ERR"));
                }
            }
            // Stamped when the ping has ended: a slow device still leaves the
            // loop time for a pending task before the next ping is due.
            PingStamp = platform::GetTickCount();
        } else if (TaskPending.load()) {
            TaskPending = false;
            if (!Connected.load()) {
                TaskState = TASK_SEND_FAILED;
                VLOG(LOG_ERROR, kCat, "TCommLayerTCPIP::Execute", QStringLiteral("ERR: TaskReq when not connected"));
            } else {
                const int r = ProcessTask();
                if (r != 0) {
                    Client->disconnect();
                    Connected = false;
                    RequestReconnect(ReconnectEnb.load());
                    VLOG(LOG_ERROR, kCat, "TCommLayerTCPIP::Execute",
                         QString::asprintf("ERR: ProcessTask ERR = %d", r));
                }
            }
        }
        LoopSleep(10);
    }

    Client->disconnect();
    Connected = false;
    VLOG(LOG_DEBUG, kCat, "TCommLayerTCPIP::Execute", QStringLiteral("TCPIP thread close"));
}

void TCommLayerTCPIP::ApplyAddress()
{
    Client->setHost(GetHost());
    Client->setPort(PortNumber(GetPort()));
}

int TCommLayerTCPIP::ConnectProc()
{
    Connected = false;
    ApplyAddress();
    Client->disconnect();
    if (!Client->connect()) {
        SetLastError(QStringLiteral("TCP16: ConnectProc: Unable to connect"));
        return -2;
    }
    if (PingProc() != 0) {
        Connected = false;
        return -3;
    }
    Connected = true;
    return 0;
}

int TCommLayerTCPIP::SendPacket(packet_desc_t* request)
{
    if (!Client || !request || Client->socketHandle() < 0) {
        SetLastError(QStringLiteral("TCP04: SendPacket: Sanity check failed"));
        return -1;
    }
    if (request->Datalen > c_zvpMAX_DATA) {
        SetLastError(QStringLiteral("TCP05: SendPacket: Requested packet length (") +
                     QString::number(request->Datalen) + QStringLiteral("B) exceeds maximal value"));
        return -2;
    }
    if (!Client->setSendTimeout(SendTimeoutMs())) {
        SetLastError(QStringLiteral("TCP17: SendPacket: Unable to prepare transfer"));
        return -3;
    }
    VLOG(LOG_DEBUG, kCat, "TCommLayerTCPIP::SendPacket",
         QString::asprintf("TCPIP: TX cmd: CMD 0x%04X, STAT 0x%X LEN %d", request->Command, request->Status,
                           static_cast<int>(request->Datalen)));

    // The header and the data go out as one stream, without copying the data.
    uint8_t header[c_zvpHEADER_SIZE];
    EncodePacketHeader(header, request->Command, request->ModuleSerial, request->Status, request->Datalen);
    const std::vector<TcpClient::Span> spans = PacketSpans(header, *request);
    const uint32_t total = request->Datalen + c_zvpHEADER_SIZE;
    WorkTotal = total > 128 ? static_cast<int32_t>(total) : -1;
    const bool written = Client->write(spans.data(), spans.size());
    WorkTotal = -1;
    if (!written) {
        SetLastError(QStringLiteral("TCP18: SendPacket: Unable to write output stream"));
        return -5;
    }
    if (!Client->connected()) {
        SetLastError(QStringLiteral("TCP19: SendPacket: Connection failed"));
        return -6;
    }
    return 0;
}

int TCommLayerTCPIP::RecvPacket(packet_desc_t* reply)
{
    if (!Client || !RxBuffer || !RxHeader || !reply) {
        SetLastError(QStringLiteral("TCP07: RecvPacket: Sanity check failed"));
        return -1;
    }
    Client->setReadTimeout(RecvTimeoutMs());
    if (FindPacketHeader(RxHeader.get()) != 0)
        return -2;
    const uint32_t datalen = RxHeader->Datalen;
    if (datalen > c_zvpMAX_DATA) {
        // More than one packet can hold: the data are not read at all (they
        // would not fit RxBuffer) and the stream is given up.
        SetLastError(QStringLiteral("TCP22: RecvPacket: Announced packet length (") + QString::number(datalen) +
                     QStringLiteral("B) exceeds maximal value"));
        return -3;
    }
    reply->Command = RxHeader->Command;
    reply->ModuleSerial = RxHeader->ModuleSerial;
    reply->Status = RxHeader->Status;
    reply->Datalen = datalen;
    if (datalen == 0)
        return 1;

    // The data go straight into the reply buffer as far as it holds them;
    // the rest (or everything, without a reply buffer) into RxBuffer.
    uint8_t* direct = reply->Data;
    const uint32_t directCount = direct ? std::min(reply->Capacity, datalen) : 0;
    WorkTotal = datalen > 128 ? static_cast<int32_t>(datalen) : -1;
    const int n = direct ? RecvInto(direct, directCount, RxBuffer.get(), datalen - directCount)
                         : RecvBytes(RxBuffer.get(), datalen);
    WorkTotal = -1;
    if (n <= 0)
        return -4;
    if (static_cast<uint32_t>(n) != datalen) {
        SetLastError(QStringLiteral("TCP08: RecvPacket: Received bytes count does not match header value"));
        return -5;
    }
    if (direct && reply->Capacity < datalen)
        reply->Datalen = reply->Capacity;
    return 1;
}

int TCommLayerTCPIP::FindPacketHeader(packet_desc_t* header)
{
    if (!header || !Client || Client->socketHandle() < 0) {
        SetLastError(QStringLiteral("TCP13: FindPacketHeader: Sanity check failed"));
        return -1;
    }
    // The whole search is bounded by the receive time-out, and it ends on the
    // end of the thread or a disconnection like every other transfer: a peer
    // that keeps sending bytes without a valid header cannot hold the link.
    const uint32_t limitMs = uint32_t(RecvTimeoutMs());
    const uint32_t start = platform::GetTickCount();
    auto readPart = [&](uint8_t* to, uint32_t n) {
        const uint32_t spent = platform::GetTickCount() - start;
        if (!TransferGoesOn() || spent >= limitMs)
            return false;
        Client->setReadTimeout(static_cast<int>(limitMs - spent));
        return Client->readExact(to, n);
    };
    const int found = SearchPacketHeader(readPart, [this](const uint8_t* raw, packet_desc_t& decoded) {
        return GetPacketHeader(raw, &decoded) == 0;
    }, *header);
    if (found == -1) {
        SetLastError(QStringLiteral("TCP20: FindPacketHeader: Timeout during waiting for header sync bytes"));
        return -1;
    }
    if (found == -2) {
        SetLastError(QStringLiteral("TCP20: FindPacketHeader: Timeout during waiting for header content"));
        return -2;
    }
    Client->setReadTimeout(static_cast<int>(limitMs));
    VLOG(LOG_DEBUG, kCat, "TCommLayerTCPIP::FindPacketHeader",
         QString::asprintf("TCPIP: RX cmd: CMD 0x%04X, STAT 0x%X LEN %d", header->Command, header->Status,
                           static_cast<int>(header->Datalen)));
    return 0;
}

int TCommLayerTCPIP::RecvBytes(uint8_t* buffer, uint32_t count)
{
    return RecvInto(buffer, count, nullptr, 0);
}

int TCommLayerTCPIP::RecvInto(uint8_t* first, uint32_t firstCount, uint8_t* rest, uint32_t restCount)
{
    QString error;
    const int n = ReadInto(Client.get(), first, firstCount, rest, restCount, error);
    if (n < 0)
        SetLastError(error);
    return n;
}

void TCommLayerTCPIP::ClientWork(int64_t count)
{
    if (!TransferGoesOn())
        Client->disconnect();
    if (WorkTotal == -1)
        return;
    Progress = static_cast<uint32_t>(count * 100 / WorkTotal);
    Transferred = static_cast<uint32_t>(count);
}

} // namespace velstra
