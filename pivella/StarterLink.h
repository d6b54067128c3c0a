#pragma once
// The main window's device link as the request routines see it, and the
// routines' forms that run on a worker thread (they sleep between their
// polls; the window's own forms are in StarterComm.h).
//
// A request routine never returns while the link still owns the caller's
// descriptors and buffers: after its last poll, or when it is cancelled, it
// asks the link to disconnect and waits until the task has left state 1 (the
// link ends a running transfer at its next step once a disconnection is
// asked for, so the wait is bounded by the link's own time-outs).
#include "common/classic/comm_layer.h"
#include "common/device_packet.h"
#include "device/classic/ZV_Dict.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

namespace pivella {

using velstra::packet_desc_t;

// What the window asks of its link (the classic link thread, or a fake in
// the tests). Every call may be made from any thread.
class IStarterLink {
public:
    virtual ~IStarterLink() = default;
    virtual void SetRemoteHost(const QString& host, const QString& port) = 0;
    virtual void SetSendTimeout(int32_t tenMs) = 0;
    virtual void SetRecvTimeout(int32_t tenMs) = 0;
    virtual void SetPingPeriod(uint32_t ms) = 0;
    virtual void SetReconnect(bool enable) = 0;
    // Switches the link's keep-alive ping off or on again (a link without
    // one ignores it).
    virtual void SetPing(bool enable) { (void)enable; }
    // Starts the link thread when it is still suspended.
    virtual void StartIfSuspended() = 0;
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    virtual int StartTask(packet_desc_t* request, packet_desc_t* reply) = 0;
    virtual int32_t GetTaskState() const = 0;
    virtual int32_t GetProgress() const = 0;
    virtual int32_t GetTransferredBytes() const = 0;
    // Whether the link thread has ended (it carries no task any more).
    virtual bool Finished() const = 0;
    virtual QString GetLastError() const = 0;
    // Asks the link thread to end.
    virtual void Shutdown() = 0;
    // Waits up to ms for the link thread to end; true when it has (and is joined).
    virtual bool WaitFor(int ms) = 0;
};

// The classic link thread behind the interface (owned).
class TClassicStarterLink : public IStarterLink {
public:
    explicit TClassicStarterLink(std::unique_ptr<velstra::classic::TCommLayer> link);
    ~TClassicStarterLink() override;

    void SetRemoteHost(const QString& host, const QString& port) override;
    void SetSendTimeout(int32_t tenMs) override;
    void SetRecvTimeout(int32_t tenMs) override;
    void SetPingPeriod(uint32_t ms) override;
    void SetReconnect(bool enable) override;
    void SetPing(bool enable) override;
    void StartIfSuspended() override;
    void Connect() override;
    void Disconnect() override;
    bool IsConnected() const override;
    int StartTask(packet_desc_t* request, packet_desc_t* reply) override;
    int32_t GetTaskState() const override;
    int32_t GetProgress() const override;
    int32_t GetTransferredBytes() const override;
    bool Finished() const override;
    QString GetLastError() const override;
    void Shutdown() override;
    bool WaitFor(int ms) override;

    velstra::classic::TCommLayer& Link() { return *m_link; }

private:
    std::unique_ptr<velstra::classic::TCommLayer> m_link;
};

// The polls of the request routines.
struct TPollTiming {
    int periodMs = 50;          // one poll
    int connectPolls = 22;      // IsConnected questions of commBegin
    int requestRounds = 500;    // commRequest
    int progressRounds = 5000;  // commRequestProgress
    int slowFromRound = 101;    // the slow-link check starts here
    int slowBytesPerRound = 1000;
};

// The classic link's settings of commBegin: send 2 s, receive 4 s, ping 1 s.
inline constexpr int32_t kSendTimeout = 200;
inline constexpr int32_t kRecvTimeout = 400;
inline constexpr uint32_t kPingPeriod = 1000;
inline constexpr const char* kDevicePort = "10000";

// Applies commBegin's settings to the link and asks for the connection.
void PrepareConnection(IStarterLink& link, const QString& host, const QString& port = QString::fromLatin1(kDevicePort));

// ---- the sleeping forms, for worker threads ----

// commBegin: applies the settings, asks for the connection and asks the link
// up to `connectPolls` times, sleeping a period between: 0 connected, -1 not
// (or cancelled).
int SleepingConnect(IStarterLink* link, const QString& host, const QString& port, const TPollTiming& timing,
                    const std::atomic<bool>* cancel = nullptr);

// commRequest: 0 answered, -1 refused, failed (the link is then asked to
// disconnect) or not answered within the rounds.
int SleepingRequest(IStarterLink* link, packet_desc_t* request, packet_desc_t* reply, const TPollTiming& timing,
                    const std::atomic<bool>* cancel = nullptr);
// commRequestProgress without a bar: the same with the long rounds; the
// cancel flag ends it (-1) after the link has let go of the buffers.
int SleepingRequestProgress(IStarterLink* link, packet_desc_t* request, packet_desc_t* reply,
                            const TPollTiming& timing, const std::atomic<bool>* cancel);

// After a cancel or the last round: disconnects and waits (sleeping) until
// the task has left state 1 or the link thread has ended.
void DisconnectAndWaitForTask(IStarterLink& link, int periodMs);

// The dictionaries' way to the device from a worker thread.
class TSleepingDictRequester : public velstra::classic::IDictRequester {
public:
    TSleepingDictRequester(IStarterLink* link, const std::atomic<bool>* cancel, TPollTiming timing = {});
    bool IsOnline() override;
    bool Request(packet_desc_t& request, packet_desc_t& reply) override;
    bool LongRequest(packet_desc_t& request, packet_desc_t& reply) override;

private:
    IStarterLink* m_link;
    const std::atomic<bool>* m_cancel;
    TPollTiming m_timing;
};

} // namespace pivella
