#pragma once
// The owner side of a link thread, the same for the current links (common/)
// and the classic links (common/classic/): the address and last-error texts,
// the hand-over of one task, the time-outs, the transfer counters and the
// wake-up of the link loop. The owner and the link thread meet only here,
// through atomics and the guarded texts.
//
// `Word` is the type of the task state, the time-outs and the transfer
// counters: unsigned for the current links, signed for the classic ones.
#include "common/device_packet.h"
#include "platform/thread.h"
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace velstra {

template <class Word>
class TLinkOwnerSide : public platform::TThread {
public:
    // The task state of a task the link thread has not finished yet.
    static constexpr Word kTaskBusy = 1;

    Word GetRecvTimeout() const { return RecvTimeout.load(); }
    Word GetSendTimeout() const { return SendTimeout.load(); }
    Word GetProgress() const { return Progress.load(); }
    Word GetTransferredBytes() const { return Transferred.load(); }

    // Hands one task to the link thread: 0, or -1 with "COMM01: Task still
    // busy" while the previous one runs. Both descriptors and their buffers
    // belong to the caller and must stay put while the task state is busy.
    int StartTask(packet_desc_t* request, packet_desc_t* reply);
    Word GetTaskState() const { return TaskState.load(); }

    QString LastError() const;
    QString GetHost() const;
    QString GetPort() const;

    // Whether `reply` answers `request` (its command with the reply bit).
    static bool IsReplyOf(const packet_desc_t* request, const packet_desc_t* reply);

protected:
    explicit TLinkOwnerSide(bool createSuspended) : platform::TThread(createSuspended) {}

    // Keeps the address for the link thread, tells it of the change and
    // wakes its loop.
    void StoreRemoteHost(const QString& host, const QString& port);
    void SetLastError(const QString& text);

    // The time-outs in ms (they are kept in units of 10 ms).
    int SendTimeoutMs() const;
    int RecvTimeoutMs() const;

    // The pause between two passes of the link loop: up to ms, cut short when
    // an owner hands over a task, asks for a connect or disconnect, changes
    // the address or stops the link (a wake-up is never lost: one that comes
    // during a pass ends the next pause at once).
    void LoopSleep(uint32_t ms);
    void WakeLoop();

    std::atomic<Word> SendTimeout{100};
    std::atomic<Word> RecvTimeout{100};
    std::atomic<bool> TaskPending{false};
    std::atomic<Word> TaskState{0};
    std::atomic<packet_desc_t*> TaskRequest{nullptr};
    std::atomic<packet_desc_t*> TaskReply{nullptr};
    std::atomic<bool> HostChanged{false};
    std::atomic<Word> Progress{0};
    std::atomic<Word> Transferred{0};

private:
    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCv;
    bool m_wakePending = false;

    mutable std::mutex m_textMutex;   // guards the texts below
    QString m_host = QStringLiteral("127.0.0.1");
    QString m_port = QStringLiteral("10000");
    QString m_lastError;
};

extern template class TLinkOwnerSide<uint32_t>;
extern template class TLinkOwnerSide<int32_t>;

} // namespace velstra
