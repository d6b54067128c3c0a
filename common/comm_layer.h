#pragma once
#include "common/device_packet.h"
#include "common/link_owner.h"
#include "common/link_parts.h"
#include <QString>
#include <atomic>
#include <mutex>

namespace velstra {

// Task states.
enum : uint32_t { TASK_IDLE = 0, TASK_BUSY = 1, TASK_SEND_FAILED = 2, TASK_RECV_FAILED = 3 };

// The link thread base: one thread that alone owns the carrier. Owners set
// parameters, ask for a connection, hand over one request/reply pair at a
// time and poll the task state. Between tasks the link pings the device.
class TCommLayer : public TLinkOwnerSide<uint32_t> {
public:
    explicit TCommLayer(bool createSuspended);
    ~TCommLayer() override;

    void SetRemoteHost(const QString& host, const QString& port);
    void SetReconnect(bool enable);
    void SetPing(bool enable);
    void SetPingPeriod(uint32_t ms);
    void SetRecvTimeout(uint32_t tenMs);
    void SetSendTimeout(uint32_t tenMs);

    int GetLinkState() const;

    void Connect();
    void Disconnect();
    void DisconnectAndWait();

    int GetPacketHeader(const uint8_t* buffer, packet_desc_t* out);

    // Starts the thread if it is still suspended (so that it can end), then
    // asks it to end; the same for every link.
    virtual void Shutdown();

protected:
    // The link loop and the carrier's packet operations, implemented per link.
    void Execute() override = 0;
    virtual int SendPacket(packet_desc_t* request) = 0;
    virtual int RecvPacket(packet_desc_t* reply) = 0;

    int PingProc();
    int ProcessTask();

    // The link loop of a link that never connects again by itself: one pass
    // carries out at most one of a pending connection request, a pending
    // disconnection, a due ping and a pending task, in that order, then
    // pauses. When the thread ends it closes the carrier and clears
    // Connected. Driven by the hooks below, which such a link overrides.
    void RunLinkLoop();
    // Opens the carrier and pings the device; 0 when the link is up.
    virtual int LinkConnect() { return -1; }
    // Carries out an asked-for disconnection, the carrier closed afterwards.
    virtual void LinkDisconnect() { LinkClose(); }
    // Closes the carrier without a word to the device.
    virtual void LinkClose() {}
    // Told after a ping of the loop, once the state is set (logging only).
    virtual void LinkPinged(bool ok) { (void)ok; }

    // The closing exchange of the USB and Bluetooth links: one HELLO and its
    // reply, carried even though a disconnection is under way. 0, -1 (send
    // failed) or -2 (no reply).
    int ClosingExchange();
    // A running transfer goes on unless the thread ends or a disconnection
    // was asked for outside the closing exchange.
    bool TransferGoesOn() const { return !Terminated() && (m_closing || !DisconnectReq.load()); }
    // Progress of a transfer of `total` bytes with `remaining` still to go; a
    // small packet (128 bytes at most) counts as done at once.
    void SetProgress(uint32_t total, uint32_t remaining);
    // The start of SendPacket over a carrier that writes header and data
    // separately (USB, Bluetooth): 0, or -2/-3 with the last error set
    // ("<carrier>: SendPacket: ...").
    int PrepareSend(const QString& carrier, const packet_desc_t& request, OutgoingPacket& out);
    // The end of a successful RecvPacket of those carriers: the packet's
    // `expected` data bytes are in `buffer`; they go to the caller's buffer
    // and `rxPos` is left at the packet's data (none without data).
    void FinishReceive(packet_desc_t* reply, uint8_t* buffer, uint32_t expected, uint8_t*& rxPos);
    // A ping is due when the last exchange with the device (a ping or a
    // completed task, stamped when it ended) lies more than PingPeriod back.
    bool PingDue() const;
    // Disconnects a running link, ends the thread and joins it; the base
    // destructor calls it.
    void StopAndWait();

    // A connection asked for by the link itself (reconnection after a failed
    // ping or task). It counts as older than any Connect or Disconnect of an
    // owner, so a Disconnect the owner asked for is not undone by it.
    void RequestReconnect(bool enable);
    // The connection step of the loop: takes the pending connection or
    // disconnection request in one step, so that a request made meanwhile is
    // never wiped (it stays pending for the next pass). With both pending,
    // the later one wins (an automatic reconnection counts as the oldest) and
    // both are consumed.
    enum class LinkRequest { None, Connect, Disconnect };
    LinkRequest TakeLinkRequest();
    // A transfer loop goes on while this holds and its own deadline has not
    // passed: the thread runs and no disconnection waits (outside the closing
    // exchange).

    bool m_closing = false;   // the closing exchange runs (link thread only)
    std::atomic<bool> Connected{false};
    std::atomic<bool> ConnectReq{false};
    std::atomic<bool> ReconnectEnb{true};
    std::atomic<bool> DisconnectReq{false};
    std::atomic<bool> LinkOpen{false};
    std::atomic<bool> m_connecting{false};   // the loop carries out a connection
    std::atomic<bool> PingEnb{true};
    std::atomic<uint32_t> PingPeriod{1000};
    std::atomic<uint32_t> PingStamp{0};

    // Order of the owners' requests (0: none pending / automatic); guarded
    // with the request flags by m_requestMutex where they change together.
    std::mutex m_requestMutex;
    std::atomic<uint64_t> m_requestSeq{0};
    std::atomic<uint64_t> m_connectSeq{0};
    std::atomic<uint64_t> m_disconnectSeq{0};
};

} // namespace velstra
