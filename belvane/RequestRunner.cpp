/*
 * Runs one device request at a time on a classic link by polling the link's task state from a
 * QTimer, so nothing blocks. Run stores the request and hands it to the link at once, unless a
 * link the runner asked to disconnect is not yet down. In that case Poll hands it later. Poll then
 * watches the task until it is done, fails, is cancelled or runs out of polls. Finish clears the
 * state before calling the continuation, so the continuation may call Run again. Buffers of a task
 * the link may still write into are kept as the leftover until the link ends that task or the
 * owner frees it.
 */
#include "belvane/RequestRunner.h"
#include <algorithm>
#include <cstring>

namespace belvane {

using velstra::classic::TASK_DONE;
using velstra::classic::TASK_RECV_FAILED;
using velstra::classic::TASK_SEND_FAILED;

// Both descriptors point into this object's own requestData and replyData, so the returned pointer
// must stay alive while the link holds the task. An empty request gives a null pointer with length
// 0, and a capacity of 0 gives a null reply buffer. The non-const data() call detaches a shared
// QByteArray, so the pointer is this object's alone.
std::shared_ptr<TDeviceRequest> TDeviceRequest::Make(uint32_t command, const QByteArray& data,
                                                     uint32_t replyCapacity)
{
    auto r = std::make_shared<TDeviceRequest>();
    r->requestData = data;
    r->replyData.assign(replyCapacity, 0);
    r->request = velstra::MakeRequest(command,
                                      r->requestData.isEmpty() ? nullptr
                                                               : reinterpret_cast<uint8_t*>(r->requestData.data()),
                                      static_cast<uint32_t>(r->requestData.size()));
    r->reply = velstra::MakeReply(replyCapacity ? r->replyData.data() : nullptr, replyCapacity);
    return r;
}

QByteArray TDeviceRequest::ReplyBytes() const
{
    // Datalen is clamped to the buffer, so with a capacity of 64 and a Datalen of 100 only 64
    // bytes are returned.
    const size_t n = std::min<size_t>(reply.Datalen, replyData.size());
    return QByteArray(reinterpret_cast<const char*>(replyData.data()), static_cast<qsizetype>(n));
}

TRequestRunner::TRequestRunner(QObject* parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    // One timer serves both jobs: polling a running request, and watching a link being taken down
    // after the request is over.
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
}

TRequestRunner::~TRequestRunner()
{
    // Drops the continuation so that none is called during destruction, and keeps the buffers of a
    // task already handed to the link.
    Abandon();
}

void TRequestRunner::Run(velstra::classic::TCommLayer* link, velstra::packet_desc_t* request,
                         velstra::packet_desc_t* reply, int polls, Done done, Progress progress,
                         std::shared_ptr<void> keep)
{
    // The refusal is reported synchronously, before Run returns.
    if (Running() || !link) {
        if (done)
            done(-1);
        return;
    }
    // A link the runner is still taking down is watched only for a request
    // on it; another link's owner has replaced it.
    if (m_closingLink && m_closingLink != link)
        m_closingLink = nullptr;
    // A progress callback is what makes a request long: only long requests report progress and
    // look at the cancel flag.
    m_long = bool(progress);
    if (m_long)
        progress(0);
    m_link = link;
    m_request = request;
    m_reply = reply;
    m_handed = false;
    m_maxPolls = polls;
    m_polls = 0;
    m_done = std::move(done);
    m_progress = std::move(progress);
    m_keep = std::move(keep);
    // LinkDown is also true when no link is closing, so the usual case hands the task at once.
    // Otherwise the request waits, and Poll hands it once the closing link is down.
    if (LinkDown()) {
        m_closingLink = nullptr;
        if (!Hand()) {
            Finish(-1);
            return;
        }
    }
    m_timer.start(m_stepMs);
}

bool TRequestRunner::Hand()
{
    // An old leftover on this same link can go only once the link is no longer busy, because then
    // nothing can still write into it.
    if (m_leftover && m_leftoverLink == m_link && m_link->GetTaskState() != velstra::classic::TASK_BUSY) {
        m_leftover.reset();
        m_leftoverLink = nullptr;
    }
    // A non-zero result means the link refused the task, for example one still running.
    if (m_link->StartTask(m_request, m_reply) != 0)
        return false;
    m_handed = true;
    return true;
}

bool TRequestRunner::LinkDown() const
{
    // With no closing link this counts as down. Otherwise the link is down when it has finished,
    // is suspended, or is disconnected with no busy task.
    const velstra::classic::TCommLayer* l = m_closingLink;
    return !l || l->Finished() || l->Suspended()
           || (!l->IsConnected() && l->GetTaskState() != velstra::classic::TASK_BUSY);
}

void TRequestRunner::CloseLink()
{
    m_link->Disconnect();
    // A task the link is still carrying out may yet write into its buffers.
    if (m_keep && m_link->GetTaskState() == velstra::classic::TASK_BUSY) {
        // The buffers are shared, not moved: m_keep still holds them until Finish, and the
        // leftover holds them after that.
        m_leftover = m_keep;
        m_leftoverLink = m_link;
    }
    m_closingLink = m_link;
}

void TRequestRunner::Poll()
{
    // With no request, the timer runs only to watch the closing link, and it stops once that link
    // is down.
    if (!m_link) {
        // Only the link's going down is watched.
        if (LinkDown()) {
            m_closingLink = nullptr;
            m_timer.stop();
        }
        return;
    }
    // Waiting steps count too, so a request that waits for a closing link spends its own poll
    // budget.
    ++m_polls;
    if (!m_handed) {
        // The request waits for the link the runner is taking down.
        if (m_long && m_cancel) {
            Finish(-1);
        } else if (LinkDown()) {
            m_closingLink = nullptr;
            if (!Hand())
                Finish(-1);
        } else if (m_polls >= m_maxPolls) {
            Finish(-1);
        }
        return;
    }
    const int32_t state = m_link->GetTaskState();
    if (state == TASK_DONE) {
        Finish(0);
        return;
    }
    if (state == TASK_SEND_FAILED || state == TASK_RECV_FAILED) {
        CloseLink();
        Finish(-1);
        return;
    }
    if (m_long) {
        if (m_progress)
            m_progress(m_link->GetProgress());
        if (m_cancel) {
            CloseLink();
            Finish(-1);
            return;
        }
    }
    // For example, 500 polls of 50 ms give up after about 25 s. The task is still on the link, so
    // its buffers become the leftover.
    if (m_polls >= m_maxPolls) {
        // The task stays with the link, and so do its buffers.
        m_leftover = m_keep;
        m_leftoverLink = m_link;
        Finish(-1);
    }
}

void TRequestRunner::Finish(int result)
{
    // All request state is cleared before done runs, so Running() is false and done may start the
    // next request.
    m_timer.stop();
    m_link = nullptr;
    m_request = m_reply = nullptr;
    m_handed = false;
    Done done = std::move(m_done);
    m_done = Done();
    m_progress = Progress();
    // The buffers stay until the continuation has seen them.
    std::shared_ptr<void> keep = std::move(m_keep);
    // A link being taken down is watched on until it is down.
    if (m_closingLink)
        m_timer.start(m_stepMs);
    if (done)
        done(result);
}

void TRequestRunner::Abandon()
{
    m_timer.stop();
    // Only a task already handed to the link may still write into its buffers. A request still
    // waiting just releases them.
    if (m_link && m_handed && m_keep) {
        m_leftover = std::move(m_keep);
        m_leftoverLink = m_link;
    }
    m_link = nullptr;
    m_request = m_reply = nullptr;
    m_handed = false;
    // Watching of a closing link stops too.
    m_closingLink = nullptr;
    m_done = Done();
    m_progress = Progress();
    m_keep.reset();
}

std::shared_ptr<void> TRequestRunner::ReleaseLeftover()
{
    std::shared_ptr<void> leftover = std::move(m_leftover);
    // This also forgets the closing link, since the owner now deals with the link itself.
    LinkFreed();
    return leftover;
}

void TRequestRunner::LinkFreed()
{
    m_leftover.reset();
    m_leftoverLink = nullptr;
    m_closingLink = nullptr;
}

} // namespace belvane
