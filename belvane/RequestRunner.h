#pragma once
// One device request at a time on the settings dialog's classic link, driven
// by a timer on the window thread: the task is handed to the link, then its
// state is looked at once per step (50 ms) until it is done, has failed, or
// the polls run out (500 for a request, 5000 for a long transfer). The
// outcome goes to a continuation: 0 for a reply, -1 otherwise. Nothing here
// sleeps or runs a nested event loop.
//
// - the link refuses the task (one still runs): -1 at once, the link's last
//   error says why ("COMM01: Task still busy");
// - the send or the receive failed: the link is asked to disconnect, -1;
// - the polls run out: -1; the task stays with the link, so the next
//   request is refused until the link ends it (and the request's buffers
//   stay alive until then: the link thread may still write the reply);
// - a long request reports the link's progress (percent) after each step,
//   and Cancel() ends it at the next step: the link is asked to disconnect,
//   -1 at once.
//
// A disconnection is only asked for, never waited for: the link thread may
// still be inside a receive that lasts up to the link's receive time-out.
// The request is over for the owner at once; the runner watches the link
// going down with the same timer (the cancelled task's buffers are kept
// until the link has let go of them). A request on that link made
// meanwhile waits, counted in its polls, until the link is down, and only
// then goes to the link.
#include "common/classic/comm_layer.h"
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace belvane {

// A request with its descriptors and buffers in one object that lives until
// the request is over.
struct TDeviceRequest {
    velstra::packet_desc_t request;
    velstra::packet_desc_t reply;
    QByteArray requestData;
    std::vector<uint8_t> replyData;

    // `command` with `data`, the reply's data cut to `replyCapacity` bytes.
    static std::shared_ptr<TDeviceRequest> Make(uint32_t command, const QByteArray& data, uint32_t replyCapacity);
    // The reply's data as received (Datalen bytes, at most the capacity).
    QByteArray ReplyBytes() const;
};

class TRequestRunner : public QObject {
public:
    static constexpr int kStepMs = 50;
    static constexpr int kRequestPolls = 500;
    static constexpr int kLongRequestPolls = 5000;

    using Done = std::function<void(int result)>;
    using Progress = std::function<void(int percent)>;

    explicit TRequestRunner(QObject* parent = nullptr);
    ~TRequestRunner() override;

    // The step between two polls (tests shorten it).
    void SetStepMs(int ms) { m_stepMs = ms; }
    int StepMs() const { return m_stepMs; }

    bool Running() const { return m_link != nullptr; }
    // A link asked to disconnect by the runner has not gone down yet.
    bool LinkClosing() const { return m_closingLink != nullptr; }

    // Starts one request on `link` with up to `polls` polls. `keep` lives
    // until the request is over (the descriptors' owner). `progress` is
    // called after each step of a long request. A runner that is busy
    // refuses at once (-1). `done` gets the result once; it may start the
    // next request.
    void Run(velstra::classic::TCommLayer* link, velstra::packet_desc_t* request, velstra::packet_desc_t* reply,
             int polls, Done done, Progress progress = Progress(), std::shared_ptr<void> keep = nullptr);

    // Raises the cancel flag (looked at by long requests only). It stays
    // raised across requests until ResetCancel, so that a Cancel given
    // while a job's earlier steps run ends its long request at once.
    void Cancel() { m_cancel = true; }
    void ResetCancel() { m_cancel = false; }
    bool CancelRaised() const { return m_cancel; }

    // Stops watching without calling the continuation (the owner goes away;
    // the link keeps the task until it ends or is freed).
    void Abandon();

    // A request whose polls ran out (or that was abandoned or cancelled)
    // still belongs to its link: its buffers are kept until the link has
    // ended the task or the owner says the link is gone.
    void LinkFreed();
    bool HoldsLeftover() const { return m_leftover != nullptr; }
    // Hands over the kept buffers (none: empty) and forgets the link they
    // belong to, for an owner that hands the link itself elsewhere.
    std::shared_ptr<void> ReleaseLeftover();

    // Polls of the running request so far.
    int PollsDone() const { return m_polls; }

private:
    void Poll();
    // The request's task goes to the link; false when the link refuses it.
    bool Hand();
    // Asks the link to disconnect and watches it until it is down; the
    // running task's buffers stay with the link while it is busy.
    void CloseLink();
    bool LinkDown() const;
    void Finish(int result);

    QTimer m_timer;
    int m_stepMs = kStepMs;
    velstra::classic::TCommLayer* m_link = nullptr;
    velstra::packet_desc_t* m_request = nullptr;
    velstra::packet_desc_t* m_reply = nullptr;
    bool m_handed = false;   // the task went to the link (else it waits for the link to go down)
    velstra::classic::TCommLayer* m_closingLink = nullptr;
    int m_maxPolls = 0;
    int m_polls = 0;
    bool m_long = false;
    bool m_cancel = false;
    Done m_done;
    Progress m_progress;
    std::shared_ptr<void> m_keep;
    velstra::classic::TCommLayer* m_leftoverLink = nullptr;
    std::shared_ptr<void> m_leftover;
};

} // namespace belvane
