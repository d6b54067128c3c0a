#include "belvane/RequestRunner.h"
#include <algorithm>
#include <cstring>

namespace belvane {

using velstra::classic::TASK_DONE;
using velstra::classic::TASK_RECV_FAILED;
using velstra::classic::TASK_SEND_FAILED;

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
    const size_t n = std::min<size_t>(reply.Datalen, replyData.size());
    return QByteArray(reinterpret_cast<const char*>(replyData.data()), static_cast<qsizetype>(n));
}

TRequestRunner::TRequestRunner(QObject* parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Poll(); });
}

TRequestRunner::~TRequestRunner()
{
    Abandon();
}

void TRequestRunner::Run(velstra::classic::TCommLayer* link, velstra::packet_desc_t* request,
                         velstra::packet_desc_t* reply, int polls, Done done, Progress progress,
                         std::shared_ptr<void> keep)
{
    if (Running() || !link) {
        if (done)
            done(-1);
        return;
    }
    if (m_leftover && m_leftoverLink == link && link->GetTaskState() != velstra::classic::TASK_BUSY) {
        m_leftover.reset();
        m_leftoverLink = nullptr;
    }
    m_long = bool(progress);
    m_cancel = false;
    if (m_long)
        progress(0);
    if (link->StartTask(request, reply) != 0) {
        if (done)
            done(-1);
        return;
    }
    m_link = link;
    m_maxPolls = polls;
    m_polls = 0;
    m_done = std::move(done);
    m_progress = std::move(progress);
    m_keep = std::move(keep);
    m_timer.start(m_stepMs);
}

void TRequestRunner::Poll()
{
    if (!m_link)
        return;
    ++m_polls;
    const int32_t state = m_link->GetTaskState();
    if (state == TASK_DONE) {
        Finish(0);
        return;
    }
    if (state == TASK_SEND_FAILED || state == TASK_RECV_FAILED) {
        m_link->DisconnectAndWait();
        Finish(-1);
        return;
    }
    if (m_long) {
        if (m_progress)
            m_progress(m_link->GetProgress());
        if (m_cancel) {
            m_link->DisconnectAndWait();
            Finish(-1);
            return;
        }
    }
    if (m_polls >= m_maxPolls) {
        // The task stays with the link, and so do its buffers.
        m_leftover = m_keep;
        m_leftoverLink = m_link;
        Finish(-1);
    }
}

void TRequestRunner::Finish(int result)
{
    m_timer.stop();
    m_link = nullptr;
    Done done = std::move(m_done);
    m_done = Done();
    m_progress = Progress();
    // The buffers stay until the continuation has seen them.
    std::shared_ptr<void> keep = std::move(m_keep);
    if (done)
        done(result);
}

void TRequestRunner::Abandon()
{
    m_timer.stop();
    if (m_link && m_keep) {
        m_leftover = std::move(m_keep);
        m_leftoverLink = m_link;
    }
    m_link = nullptr;
    m_done = Done();
    m_progress = Progress();
    m_keep.reset();
}

void TRequestRunner::LinkFreed()
{
    m_leftover.reset();
    m_leftoverLink = nullptr;
}

} // namespace belvane
