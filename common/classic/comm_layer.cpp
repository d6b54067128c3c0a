#include "common/classic/comm_layer.h"
#include "common/link_parts.h"
#include <chrono>
#include <thread>

namespace velstra::classic {

int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TCommLayer::TCommLayer(bool createSuspended)
    : TLinkOwnerSide(createSuspended)
{
    m_timerInterval = PingPeriod.load();
    if (PingEnb.load())
        ArmPingTimer();
}

TCommLayer::~TCommLayer()
{
    // The subclasses have stopped the thread; this is the last safety net.
    Shutdown();
    WaitFor();
}

void TCommLayer::Shutdown()
{
    DisarmPingTimer();
    // Terminate first, so that a thread started here ends without a pass.
    Terminate();
    if (Suspended())
        Start();
    WakeLoop();
}

void TCommLayer::SetRemoteHost(const QString& host, const QString& port)
{
    StoreRemoteHost(host, port);
}

void TCommLayer::SetReconnect(bool enable)
{
    ReconnectEnb = enable;
}

void TCommLayer::SetPing(bool enable)
{
    PingEnb = enable;
}

void TCommLayer::SetPingPeriod(uint32_t ms)
{
    PingPeriod = ms;
}

void TCommLayer::SetSendTimeout(int32_t tenMs)
{
    SendTimeout = tenMs;
}

void TCommLayer::SetRecvTimeout(int32_t tenMs)
{
    RecvTimeout = tenMs;
}

void TCommLayer::Connect()
{
    RaiseConnect();
    WakeLoop();
}

void TCommLayer::Disconnect()
{
    RaiseDisconnect();
    WakeLoop();
}

void TCommLayer::DisconnectAndWait()
{
    Disconnect();
    // A thread that never ran or has ended cannot carry out the request; it
    // has nothing open either.
    while (Connected.load() && !Finished() && !Suspended())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TCommLayer::ClearRequest(std::atomic<uint64_t>& request, uint64_t seen)
{
    request.compare_exchange_strong(seen, 0);
}

void TCommLayer::ClearRequestOlderThan(std::atomic<uint64_t>& request, uint64_t stamp)
{
    uint64_t seen = request.load();
    while (seen != 0 && seen < stamp && !request.compare_exchange_weak(seen, 0)) {
    }
}

void TCommLayer::ArmPingTimer()
{
    m_timerDeadline = SteadyMs() + m_timerInterval.load();
    m_timerArmed = true;
}

void TCommLayer::DisarmPingTimer()
{
    m_timerArmed = false;
}

void TCommLayer::PollPingTimer()
{
    if (!m_timerArmed.load() || SteadyMs() < m_timerDeadline.load())
        return;
    m_timerArmed = false;
    m_timerInterval = PingPeriod.load();
    PingDue = true;
    ++m_timerTicks;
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
    // Packets that answer something else are skipped; a device that keeps
    // sending only those for a whole receive time-out has not answered.
    const int64_t deadline = SteadyMs() + RecvTimeoutMs();
    for (;;) {
        r = RecvPacket(reply);
        if (r < 0) {
            TaskState = TASK_RECV_FAILED;
            return r - 200;
        }
        if (IsReplyOf(request, reply)) {
            TaskState = TASK_DONE;
            return 0;
        }
        SetLastError(QStringLiteral("COMM03: Mismatched packets received"));
        if (!TransferGoesOn() || SteadyMs() > deadline) {
            TaskState = TASK_RECV_FAILED;
            return -2 - 200;
        }
    }
}

int TCommLayer::PingProc()
{
    packet_desc_t request;   // every word 0
    packet_desc_t reply;     // no buffer: the reply's data are dropped
    if (SendPacket(&request) != 0)
        return -2;
    const int64_t deadline = SteadyMs() + RecvTimeoutMs();
    for (;;) {
        const int r = RecvPacket(&reply);
        if (r >= 0 && reply.Command == c_zvpREPLY)
            return 0;
        if (r < 0 || !TransferGoesOn() || SteadyMs() > deadline) {
            SetLastError(QStringLiteral("COMM02: Ping error"));
            return -3;
        }
    }
}

} // namespace velstra::classic
