#include "common/classic/comm_layer_TCPIP.h"
#include "common/link_parts.h"
#include <algorithm>
#include <vector>

namespace velstra::classic {

TCommLayerTCPIP::TCommLayerTCPIP(bool createSuspended)
    : TCommLayer(createSuspended)
    , Client(std::make_unique<TcpClient>())
    , RxBuffer(new uint8_t[c_zvpRX_BUFFER_SIZE])
{
    Client->setConnectTimeout(c_ConnectTimeoutMs);
    Client->setWorkHandler([this](int64_t count) { OnWork(count); });
    // The end of the thread ends a wait for the peer at once, so that
    // Shutdown and the destructor never wait out a long receive time-out.
    Client->setStopCheck([this] { return Terminated(); });
    AfterConstruction();   // a link created running starts here
}

TCommLayerTCPIP::~TCommLayerTCPIP()
{
    Shutdown();
    WaitFor();
}

void TCommLayerTCPIP::Execute()
{
    NameThreadForDebugging("ClassicTCPIP");
    while (!Terminated()) {
        PollPingTimer();
        uint64_t connectReq = ConnectReq.load();
        const uint64_t disconnectReq = DisconnectReq.load();
        if (connectReq != 0 && disconnectReq > connectReq) {
            // The owner asked for the disconnection after the connection: it wins.
            ClearRequest(ConnectReq, connectReq);
            connectReq = 0;
        }

        if (connectReq != 0) {
            ClearRequestOlderThan(DisconnectReq, connectReq);
            ConnectProc();
            ArmPingTimer();
            ClearRequest(ConnectReq, connectReq);
        } else if (disconnectReq != 0) {
            Client->disconnect();
            Connected = false;
            ClearRequestOlderThan(ConnectReq, disconnectReq);
            DisarmPingTimer();
            PingDue = false;
            ClearRequest(DisconnectReq, disconnectReq);
        } else if (HostChanged.exchange(false)) {
            const QString host = GetHost();
            const uint16_t port = PortNumber(GetPort());
            if (Client->host() != host || Client->port() != port) {
                Client->disconnect();
                Connected = false;
                Client->setHost(host);
                Client->setPort(port);
            }
        } else if (PingDue.load()) {
            if (PingEnb.load()) {
                if (PingProc() == 0)
                    Connected = true;
                else
                    DropAndReconnect();
            }
            ArmPingTimer();
            PingDue = false;
        } else if (TaskPending.exchange(false)) {
            if (!Connected.load()) {
                // Not run: the caller may release its buffers once it reads state 2.
                SetLastError(QStringLiteral("TCP19: SendPacket: Connection failed"));
                TaskState = TASK_SEND_FAILED;
            } else if (ProcessTask() != 0) {
                DropAndReconnect();
            }
        }
        LoopPause();
    }
    Client->disconnect();
    Connected = false;
    DisarmPingTimer();
}

void TCommLayerTCPIP::DropAndReconnect()
{
    Client->disconnect();
    Connected = false;
    if (ReconnectEnb.load())
        RaiseConnect();
}

int TCommLayerTCPIP::ConnectProc()
{
    Connected = false;
    Client->setHost(GetHost());
    Client->setPort(PortNumber(GetPort()));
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
    const uint32_t datalen = request->Datalen;
    if (datalen > c_zvpMAX_DATA) {
        SetLastError(QStringLiteral("TCP05: SendPacket: Requested packet length (") + QString::number(datalen) +
                     QStringLiteral("B) exceeds maximal value"));
        return -2;
    }
    if (!Client->setSendTimeout(SendTimeoutMs())) {
        SetLastError(QStringLiteral("TCP17: SendPacket: Unable to prepare transfer"));
        return -3;
    }

    // The header and the data go out as one stream, in one write.
    uint8_t header[c_zvpHEADER_SIZE];
    EncodePacketHeader(header, request->Command, request->ModuleSerial, request->Status, datalen);
    const std::vector<TcpClient::Span> spans = PacketSpans(header, *request);
    // The count of the work events includes the header.
    TransferSize = int64_t(datalen) + c_zvpHEADER_SIZE;
    const bool written = Client->write(spans.data(), spans.size());
    TransferSize = -1;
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
    if (!Client || !RxBuffer || !reply) {
        SetLastError(QStringLiteral("TCP07: RecvPacket: Sanity check failed"));
        return -1;
    }
    Client->setReadTimeout(RecvTimeoutMs());
    RxHeader.Command = 0xFFFF;
    if (FindPacketHeader(&RxHeader) != 0)
        return -2;
    const uint32_t datalen = RxHeader.Datalen;
    if (datalen > c_zvpMAX_DATA) {
        // More than a packet can hold: nothing of it is read.
        SetLastError(QStringLiteral("TCP22: RecvPacket: Announced packet length (") + QString::number(datalen) +
                     QStringLiteral("B) exceeds maximal value"));
        return -3;
    }
    reply->Command = RxHeader.Command;
    reply->ModuleSerial = RxHeader.ModuleSerial;
    reply->Status = RxHeader.Status;
    reply->Datalen = datalen;
    if (datalen == 0)
        return 1;

    // The data go straight into the caller's buffer as far as it holds them,
    // the rest (or everything, without a buffer) into RxBuffer.
    uint8_t* direct = reply->Data;
    const uint32_t directCount = direct ? std::min(reply->Capacity, datalen) : 0;
    TransferSize = datalen;
    const int n = direct ? RecvInto(direct, directCount, RxBuffer.get(), datalen - directCount)
                         : RecvBytes(RxBuffer.get(), datalen);
    TransferSize = -1;
    if (n <= 0)
        return -4;
    if (static_cast<uint32_t>(n) != datalen) {
        SetLastError(QStringLiteral("TCP08: RecvPacket: Received bytes count does not match header value"));
        return -5;
    }
    if (direct)
        reply->Datalen = directCount;
    return 1;
}

int TCommLayerTCPIP::FindPacketHeader(packet_desc_t* header)
{
    if (!header || !Client || Client->socketHandle() < 0) {
        SetLastError(QStringLiteral("TCP13: FindPacketHeader: Sanity check failed"));
        return -1;
    }
    // The whole search is bounded by the receive time-out, so that a peer
    // that keeps sending something else cannot hold the link; it also ends
    // when the thread ends or a disconnection is asked for.
    const int waitMs = Client->readTimeout();
    const int64_t deadline = SteadyMs() + waitMs;
    auto read = [&](uint8_t* p, size_t n) {
        const int64_t left = deadline - SteadyMs();
        if (left <= 0 || !TransferGoesOn())
            return false;
        Client->setReadTimeout(static_cast<int>(std::min<int64_t>(left, waitMs)));
        return Client->readExact(p, n);
    };

    const int found = SearchPacketHeader(read, [](const uint8_t* raw, packet_desc_t& decoded) {
        return DecodePacketHeader(raw, decoded);
    }, *header);
    Client->setReadTimeout(waitMs);
    if (found == -1)
        SetLastError(QStringLiteral("TCP20: FindPacketHeader: Timeout during waiting for header sync bytes"));
    else if (found == -2)
        SetLastError(QStringLiteral("TCP20: FindPacketHeader: Timeout during waiting for header content"));
    return found;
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

void TCommLayerTCPIP::OnWork(int64_t count)
{
    if (!TransferGoesOn())
        Client->disconnect();   // the running read or write fails at once
    if (TransferSize < 0)
        return;
    const int64_t percent = TransferSize == 0 ? 0 : count * 100 / TransferSize;
    Progress = static_cast<int32_t>(std::min<int64_t>(percent, 100));
    Transferred = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

} // namespace velstra::classic
