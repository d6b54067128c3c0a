#pragma once
// The classic link thread: the link the older programs (Pivella, Belvane,
// Tomvera, Zozer) share. One worker thread per open connection owns the
// carrier, keeps it alive with a periodic ping and carries one request/reply
// task at a time for its owner. The owner only raises requests and reads
// results; every flag between the two threads is atomic.
#include "common/device_packet.h"
#include "common/link_owner.h"
#include <QString>
#include <atomic>
#include <cstdint>

namespace velstra::classic {

using velstra::packet_desc_t;

// Task states.
enum : int32_t { TASK_DONE = 0, TASK_BUSY = 1, TASK_SEND_FAILED = 2, TASK_RECV_FAILED = 3 };

class TCommLayer : public TLinkOwnerSide<int32_t> {
public:
    // Every owner creates the link suspended, sets it up and then starts it.
    // The ping timer is armed from here on (with the ping period of now).
    explicit TCommLayer(bool createSuspended);
    ~TCommLayer() override;

    void SetRemoteHost(const QString& host, const QString& port);
    void SetReconnect(bool enable);
    // The timer keeps running while the ping is off; a due ping is only skipped.
    void SetPing(bool enable);
    // Taken by the ping timer at its next tick, so the running period keeps its length.
    void SetPingPeriod(uint32_t ms);
    void SetSendTimeout(int32_t tenMs);
    void SetRecvTimeout(int32_t tenMs);
    uint32_t GetPingPeriod() const { return PingPeriod.load(); }
    // Test seam: how often the ping timer has come due (its ping sent, or
    // skipped while the ping is off), so that a test can wait for periods
    // to pass instead of for a time.
    uint32_t PingTimerTicksForTests() const { return m_timerTicks.load(); }
    bool GetReconnect() const { return ReconnectEnb.load(); }

    bool IsConnected() const { return Connected.load(); }

    void Connect();
    void Disconnect();
    // Disconnect, then waits until the link is down (or its thread has ended).
    void DisconnectAndWait();

    QString GetLastError() const { return LastError(); }

    // Disarms the ping timer, starts the thread when it is still suspended
    // (so that it can end) and asks it to end.
    virtual void Shutdown();

protected:
    void Execute() override = 0;
    // 0 on success, a negative code otherwise.
    virtual int SendPacket(packet_desc_t* request) = 0;
    // 0 or more on success, a negative code otherwise.
    virtual int RecvPacket(packet_desc_t* reply) = 0;

    // The empty packet and its reply: 0, -2 (send failed) or -3.
    int PingProc();
    // One task: 0, the send code - 100 (state 2) or the receive code - 200 (state 3).
    int ProcessTask();

    // The ping timer, kept as a deadline that the loop looks at: armed, it
    // ticks once its interval has passed; the tick disarms it, takes the
    // current ping period as its next interval and raises PingDue.
    void ArmPingTimer();
    void DisarmPingTimer();
    // Ticks the timer when it is due (called by the loop at each pass).
    void PollPingTimer();

    // The pause between two passes: 10 ms, cut short when an owner hands
    // over a task, raises a request or stops the link.
    void LoopPause() { LoopSleep(10); }

    // Requests are order stamps (0: not raised), so that a request is never
    // lost to one taken before it and the newer of a connect and a disconnect
    // wins.
    uint64_t NextStamp() { return ++m_stamp; }
    void RaiseConnect() { ConnectReq = NextStamp(); }
    void RaiseDisconnect() { DisconnectReq = NextStamp(); }
    // Clears the request when it still holds `seen` (a newer one stays).
    static void ClearRequest(std::atomic<uint64_t>& request, uint64_t seen);
    // Clears the request when it was raised before `stamp`.
    static void ClearRequestOlderThan(std::atomic<uint64_t>& request, uint64_t stamp);

    // A running transfer goes on unless the thread ends or a disconnection
    // was asked for (the closing exchange runs regardless).
    bool TransferGoesOn() const { return !Terminated() && (m_closing.load() || DisconnectReq.load() == 0); }

    std::atomic<bool> Connected{false};
    std::atomic<uint64_t> ConnectReq{0};
    std::atomic<bool> ReconnectEnb{true};
    std::atomic<uint64_t> DisconnectReq{0};
    std::atomic<bool> PingEnb{true};
    std::atomic<uint32_t> PingPeriod{1000};
    std::atomic<bool> PingDue{false};
    std::atomic<bool> m_closing{false};   // the closing exchange runs (link thread)

private:
    std::atomic<uint64_t> m_stamp{0};

    // Ping timer: armed flag, the tick's deadline and the interval of the next arming.
    std::atomic<bool> m_timerArmed{false};
    std::atomic<int64_t> m_timerDeadline{0};
    std::atomic<uint32_t> m_timerInterval{1000};
    std::atomic<uint32_t> m_timerTicks{0};
};

// Steady milliseconds (the ping timer's and the loops' clock).
int64_t SteadyMs();

} // namespace velstra::classic
