/*
 * Adapts the classic comm layer to IStarterLink by forwarding, and gives blocking connect and
 * request routines for callers that may sleep. These poll the link every periodMs and check the
 * cancel flag each round. A request that neither finishes nor fails in time ends in
 * DisconnectAndWaitForTask, so the task has left the busy state before -1 returns.
 * TSleepingDictRequester wraps them with a fixed link, flag and timing.
 */
#include "pivella/StarterLink.h"

#include <chrono>
#include <thread>

namespace pivella {

using velstra::classic::TASK_BUSY;
using velstra::classic::TASK_DONE;

TClassicStarterLink::TClassicStarterLink(std::unique_ptr<velstra::classic::TCommLayer> link) : m_link(std::move(link))
{
}

TClassicStarterLink::~TClassicStarterLink()
{
    // The link's own destructor stops and joins its thread.
    m_link.reset();
}

void TClassicStarterLink::SetRemoteHost(const QString& host, const QString& port) { m_link->SetRemoteHost(host, port); }
void TClassicStarterLink::SetSendTimeout(int32_t tenMs) { m_link->SetSendTimeout(tenMs); }
void TClassicStarterLink::SetRecvTimeout(int32_t tenMs) { m_link->SetRecvTimeout(tenMs); }
void TClassicStarterLink::SetPingPeriod(uint32_t ms) { m_link->SetPingPeriod(ms); }
void TClassicStarterLink::SetReconnect(bool enable) { m_link->SetReconnect(enable); }
void TClassicStarterLink::SetPing(bool enable) { m_link->SetPing(enable); }
// Start is called only while the layer is suspended, so preparing another connection does not
// start it twice.
void TClassicStarterLink::StartIfSuspended()
{
    if (m_link->Suspended())
        m_link->Start();
}
void TClassicStarterLink::Connect() { m_link->Connect(); }
void TClassicStarterLink::Disconnect() { m_link->Disconnect(); }
bool TClassicStarterLink::IsConnected() const { return m_link->IsConnected(); }
int TClassicStarterLink::StartTask(packet_desc_t* request, packet_desc_t* reply)
{
    return m_link->StartTask(request, reply);
}
int32_t TClassicStarterLink::GetTaskState() const { return m_link->GetTaskState(); }
int32_t TClassicStarterLink::GetProgress() const { return m_link->GetProgress(); }
int32_t TClassicStarterLink::GetTransferredBytes() const { return m_link->GetTransferredBytes(); }
bool TClassicStarterLink::Finished() const { return m_link->Finished(); }
QString TClassicStarterLink::GetLastError() const { return m_link->GetLastError(); }
void TClassicStarterLink::Shutdown() { m_link->Shutdown(); }

// Polls Finished every 2 ms until the deadline; on timeout it returns false without waiting,
// otherwise the layer's WaitFor runs after the thread has finished.
bool TClassicStarterLink::WaitFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_link->Finished()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m_link->WaitFor();
    return true;
}

void PrepareConnection(IStarterLink& link, const QString& host, const QString& port)
{
    link.SetRemoteHost(host, port);
    link.SetSendTimeout(kSendTimeout);
    link.SetRecvTimeout(kRecvTimeout);
    link.SetPingPeriod(kPingPeriod);
    // Reconnection is switched on with each new connection; the disconnect paths here switch it
    // off first.
    link.SetReconnect(true);
    link.StartIfSuspended();
    link.Connect();
}

int SleepingConnect(IStarterLink* link, const QString& host, const QString& port, const TPollTiming& timing,
                    const std::atomic<bool>* cancel)
{
    if (!link)
        return -1;
    PrepareConnection(*link, host, port);
    // The cancel flag is read before each sleep and the connection after it, so at most
    // connectPolls sleeps of periodMs pass, and a connection seen after the last sleep still
    // counts.
    for (int round = 1; round <= timing.connectPolls; ++round) {
        if (cancel && cancel->load())
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(timing.periodMs));
        if (link->IsConnected())
            return 0;
    }
    return -1;
}

void DisconnectAndWaitForTask(IStarterLink& link, int periodMs)
{
    link.SetReconnect(false);
    link.Disconnect();
    // Waits while the task is busy unless the link has finished, sleeping a tenth of the period
    // but at least 1 ms; a 50 ms period gives 5 ms steps.
    while (link.GetTaskState() == TASK_BUSY && !link.Finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(1, periodMs / 10)));
}

namespace {

int SleepingPoll(IStarterLink* link, packet_desc_t* request, packet_desc_t* reply, int rounds, int periodMs,
                 const std::atomic<bool>* cancel)
{
    // A task that cannot start returns -1 at once, without disconnecting.
    if (!link || link->StartTask(request, reply) != 0)
        return -1;
    for (int round = 1; round <= rounds; ++round) {
        const int32_t state = link->GetTaskState();
        if (state == TASK_DONE)
            return 0;
        if (state != TASK_BUSY) {
            link->SetReconnect(false);   // commEnd
            link->Disconnect();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
        // Cancel is read after the sleep and only breaks the loop; the check below decides the
        // result.
        if (cancel && cancel->load())
            break;
    }
    // Not answered in time, or cancelled: the task must let go first.
    if (link->GetTaskState() == TASK_DONE && !(cancel && cancel->load()))
        return 0;
    DisconnectAndWaitForTask(*link, periodMs);
    return -1;
}

} // namespace

int SleepingRequest(IStarterLink* link, packet_desc_t* request, packet_desc_t* reply, const TPollTiming& timing,
                    const std::atomic<bool>* cancel)
{
    return SleepingPoll(link, request, reply, timing.requestRounds, timing.periodMs, cancel);
}

int SleepingRequestProgress(IStarterLink* link, packet_desc_t* request, packet_desc_t* reply,
                            const TPollTiming& timing, const std::atomic<bool>* cancel)
{
    return SleepingPoll(link, request, reply, timing.progressRounds, timing.periodMs, cancel);
}

TSleepingDictRequester::TSleepingDictRequester(IStarterLink* link, const std::atomic<bool>* cancel,
                                               TPollTiming timing)
    : m_link(link), m_cancel(cancel), m_timing(timing)
{
}

bool TSleepingDictRequester::IsOnline()
{
    // A set cancel flag makes the requester report offline even while the link stays connected.
    return m_link && m_link->IsConnected() && !(m_cancel && m_cancel->load());
}

bool TSleepingDictRequester::Request(packet_desc_t& request, packet_desc_t& reply)
{
    return SleepingRequest(m_link, &request, &reply, m_timing, m_cancel) == 0;
}

bool TSleepingDictRequester::LongRequest(packet_desc_t& request, packet_desc_t& reply)
{
    return SleepingRequestProgress(m_link, &request, &reply, m_timing, m_cancel) == 0;
}

} // namespace pivella
