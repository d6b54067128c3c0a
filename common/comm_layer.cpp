#include "common/comm_layer.h"
#include "common/Common_utils.h"
#include "platform/tick.h"
#include <thread>

namespace velstra {

static const QString kCommCat = QStringLiteral("COMM");

TCommLayer::TCommLayer(bool createSuspended)
    : TLinkOwnerSide(createSuspended)
{
    PingStamp = platform::GetTickCount();
}

TCommLayer::~TCommLayer()
{
    StopAndWait();
}

void TCommLayer::StopAndWait()
{
    // A thread that ended (or never ran) has cleared Connected; only a running
    // loop needs the disconnect to be carried out before it is stopped.
    if (!Suspended() && !Finished()) {
        Disconnect();
        while (Connected.load() && !Finished())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Terminate();
    WakeLoop();
    WaitFor();
}

void TCommLayer::RequestReconnect(bool enable)
{
    // An automatic request leaves the order number alone: it is 0 unless an
    // owner's Connect is still pending, which then keeps its own place.
    std::lock_guard<std::mutex> lock(m_requestMutex);
    ConnectReq = enable;
}

TCommLayer::LinkRequest TCommLayer::TakeLinkRequest()
{
    std::lock_guard<std::mutex> lock(m_requestMutex);
    const bool connect = ConnectReq.load();
    const bool disconnect = DisconnectReq.load();
    if (!connect && !disconnect)
        return LinkRequest::None;
    const bool disconnectWins = disconnect && (!connect || m_disconnectSeq.load() > m_connectSeq.load());
    // A connection taken is marked as under way (until the loop has carried
    // it out) before its request is cleared: GetLinkState reads the flags
    // without the lock, and a moment with neither would show a starting
    // connection as none at all (an owner polling for it would give up).
    if (!disconnectWins)
        m_connecting = true;
    // Both are consumed: the older one has lost to the later one.
    ConnectReq = false;
    m_connectSeq = 0;
    DisconnectReq = false;
    m_disconnectSeq = 0;
    return disconnectWins ? LinkRequest::Disconnect : LinkRequest::Connect;
}

void TCommLayer::SetRemoteHost(const QString& host, const QString& port)
{
    StoreRemoteHost(host, port);
    VLOG(LOG_INFO, kCommCat, "TCommLayer::SetRemoteHost",
         QStringLiteral("Set: Host=") + host + QStringLiteral("  Port=") + port);
}

void TCommLayer::SetReconnect(bool enable)
{
    ReconnectEnb = enable;
    VLOG(LOG_INFO, kCommCat, "TCommLayer::SetReconnect",
         QStringLiteral("Set: ReconnectEnb=") + (enable ? QStringLiteral("1") : QStringLiteral("0")));
}

void TCommLayer::SetPing(bool enable)
{
    PingEnb = enable;
    VLOG(LOG_INFO, kCommCat, "TCommLayer::SetPing",
         QStringLiteral("Set: PingEnb=") + (enable ? QStringLiteral("1") : QStringLiteral("0")));
}

void TCommLayer::SetPingPeriod(uint32_t ms)
{
    PingPeriod = ms;
    VLOG(LOG_INFO, kCommCat, "TCommLayer::SetPingPeriod", QString::asprintf("Set: PingPeriod=%u", ms));
}

void TCommLayer::SetRecvTimeout(uint32_t v)
{
    RecvTimeout = v;
    VLOG(LOG_INFO, kCommCat, "TCommLayer::SetRecvTimeout", QString::asprintf("Set: RecvTimeout=%u", v));
}

void TCommLayer::SetSendTimeout(uint32_t v)
{
    SendTimeout = v;
    VLOG(LOG_INFO, kCommCat, "TCommLayer::SetSendTimeout", QString::asprintf("Set: SendTimeout=%u", v));
}

int TCommLayer::GetLinkState() const
{
    if (Connected.load())
        return 2;
    if (ConnectReq.load() || m_connecting.load() || LinkOpen.load())
        return 1;
    return 0;
}

void TCommLayer::Connect()
{
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_connectSeq = ++m_requestSeq;
        ConnectReq = true;
    }
    WakeLoop();
}

void TCommLayer::Disconnect()
{
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        m_disconnectSeq = ++m_requestSeq;
        DisconnectReq = true;
    }
    WakeLoop();
}

void TCommLayer::DisconnectAndWait()
{
    Disconnect();
    while (Connected.load() && !Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int TCommLayer::GetPacketHeader(const uint8_t* buffer, packet_desc_t* out)
{
    if (!buffer) {
        SetLastError(QStringLiteral("GetPacketHeader: Sanity check failed"));
        return -1;
    }
    packet_desc_t decoded;
    if (!DecodePacketHeader(buffer, decoded)) {
        SetLastError(QStringLiteral("GetPacketHeader: Invalid header"));
        return -2;
    }
    if (out) {
        out->Command = decoded.Command;
        out->ModuleSerial = decoded.ModuleSerial;
        out->Status = decoded.Status;
        out->Datalen = decoded.Datalen;
    }
    return 0;
}

void TCommLayer::Shutdown()
{
    if (Suspended())
        Start();
    Terminate();
    WakeLoop();
}

void TCommLayer::SetProgress(uint32_t total, uint32_t remaining)
{
    Progress = total <= 128 ? 100u : PercentDone(total - remaining, total);
}

int TCommLayer::PrepareSend(const QString& carrier, const packet_desc_t& request, OutgoingPacket& out)
{
    QString error;
    const int r = PrepareOutgoing(request, carrier, out, error);
    if (r != 0)
        SetLastError(error);
    return r;
}

void TCommLayer::FinishReceive(packet_desc_t* reply, uint8_t* buffer, uint32_t expected, uint8_t*& rxPos)
{
    if (expected > 0) {
        rxPos = buffer;
        HandOverReceived(*reply, buffer);
    } else {
        rxPos = nullptr;
    }
}

bool TCommLayer::PingDue() const
{
    return uint32_t(platform::GetTickCount() - PingStamp.load()) > PingPeriod.load();
}

int TCommLayer::ProcessTask()
{
    packet_desc_t* request = TaskRequest.load();
    packet_desc_t* reply = TaskReply.load();
    int r = SendPacket(request);
    if (r != 0) {
        TaskState = TASK_SEND_FAILED;
        return r - 100;
    }
    // Replies to other commands are skipped, but only for as long as the
    // receive time-out: a peer that answers nothing but wrong replies does not
    // hold the link for ever.
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        r = RecvPacket(reply);
        if (r < 0) {
            TaskState = TASK_RECV_FAILED;
            return r - 200;
        }
        if (IsReplyOf(request, reply)) {
            // A completed exchange shows the device alive as a ping would.
            PingStamp = platform::GetTickCount();
            TaskState = TASK_IDLE;
            return 0;
        }
        VLOG(LOG_ERROR, kCommCat, "TCommLayer::ProcessTask", QStringLiteral("Mismatched pair received!"));
        SetLastError(QStringLiteral("COMM03: Mismatched packets received"));
        if (!TransferGoesOn() || uint32_t(platform::GetTickCount() - start) > uint32_t(RecvTimeoutMs())) {
            TaskState = TASK_RECV_FAILED;
            return -200;
        }
    }
}

int TCommLayer::ClosingExchange()
{
    packet_desc_t request;
    request.Command = 1;
    packet_desc_t reply;
    m_closing = true;
    int r = 0;
    if (SendPacket(&request) != 0)
        r = -1;
    else if (RecvPacket(&reply) < 0)
        r = -2;
    m_closing = false;
    return r;
}

void TCommLayer::RunLinkLoop()
{
    while (!Terminated()) {
        const LinkRequest request = TakeLinkRequest();
        if (request == LinkRequest::Connect) {
            if (LinkConnect() == 0)
                LinkOpen = true;
            m_connecting = false;
        } else if (request == LinkRequest::Disconnect) {
            LinkDisconnect();
            Connected = false;
            LinkOpen = false;
        } else if (PingDue()) {
            if (PingEnb.load() && LinkOpen.load()) {
                if (PingProc() != 0) {
                    DisconnectReq = true;
                    LinkPinged(false);
                } else {
                    Connected = true;
                    LinkPinged(true);
                }
            }
            PingStamp = platform::GetTickCount();
        } else if (TaskPending.load()) {
            TaskPending = false;
            if (LinkOpen.load())
                ProcessTask();
            else
                TaskState = TASK_SEND_FAILED;
        }
        LoopSleep(10);
    }
    LinkClose();
    Connected = false;
}

int TCommLayer::PingProc()
{
    packet_desc_t request;
    request.Command = c_zvpPING;
    packet_desc_t reply;   // no data buffer: the reply's data are dropped
    if (SendPacket(&request) != 0)
        return -2;
    const uint32_t start = platform::GetTickCount();
    for (;;) {
        const int r = RecvPacket(&reply);
        if (r < 0) {
            VLOG(LOG_ERROR, kCommCat, "TCommLayer::PingProc", QString::asprintf("Ping ERROR (%d)", r));
            SetLastError(QStringLiteral("COMM02: Ping error"));
            return -3;
        }
        if (IsReplyOf(&request, &reply))
            return 0;
        if (!TransferGoesOn() || uint32_t(platform::GetTickCount() - start) > uint32_t(RecvTimeoutMs()))
            return -3;
    }
}

} // namespace velstra
