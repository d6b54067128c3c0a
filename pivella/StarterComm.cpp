/*
 * Runs one link routine at a time without blocking. Each comm call stores its operation and
 * continuation and starts a periodic timer; on each timeout, Tick checks the link and ends the
 * routine through Finish. A start that fails sets m_startPending, so even an immediate failure
 * reaches the continuation on the next tick rather than inside the call. Abort stops the timer and
 * drops the continuation without calling it.
 */
#include "pivella/StarterComm.h"

#include "pivella/Lang.h"

#include <QTimer>

namespace pivella {

using velstra::classic::TASK_BUSY;
using velstra::classic::TASK_DONE;

TStarterComm::TStarterComm(QObject* parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { Tick(); });
}

TStarterComm::~TStarterComm() = default;

void TStarterComm::Begin(Op op, Done done)
{
    m_op = op;
    m_done = std::move(done);
    m_round = 0;
    m_startPending = false;
    m_timer->start(Timing.periodMs);
}

// The continuation is moved out and m_done cleared before it is called, so a continuation that
// starts the next routine through Begin keeps its own m_done and restarted timer.
void TStarterComm::Finish(int result)
{
    m_timer->stop();
    m_op = Op::None;
    m_sink = {};
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(result);
}

void TStarterComm::Abort()
{
    m_timer->stop();
    m_op = Op::None;
    m_done = nullptr;
    m_sink = {};
}

void TStarterComm::commBegin(const QString& host, Done done)
{
    if (!m_link) {
        if (ErrorBox)
            ErrorBox(GetLangText(51), GetLangText(52) + QStringLiteral("#010 Error Creating TCP!!"));
        Begin(Op::Connect, std::move(done));
        m_startPending = true;
        m_pendingResult = -1;
        return;
    }
    PrepareConnection(*m_link, host, Port);
    m_rounds = Timing.connectPolls;
    Begin(Op::Connect, std::move(done));
}

int TStarterComm::commEnd()
{
    if (!m_link)
        return -1;
    // The link would otherwise connect again by itself after the task that
    // failed on the way down; commBegin turns reconnection on again.
    m_link->SetReconnect(false);
    m_link->Disconnect();
    return 0;
}

void TStarterComm::commRequest(packet_desc_t* request, packet_desc_t* reply, Done done)
{
    m_rounds = Timing.requestRounds;
    Begin(Op::Request, std::move(done));
    // A refused StartTask still goes through Begin, so its -1 arrives at the next tick through
    // m_startPending.
    if (!m_link || m_link->StartTask(request, reply) != 0) {
        m_startPending = true;
        m_pendingResult = -1;
    }
}

void TStarterComm::commRequestProgress(packet_desc_t* request, packet_desc_t* reply, TProgressSink sink, Done done)
{
    if (sink.setBar)
        sink.setBar(0);
    if (sink.showSlowPanel)
        sink.showSlowPanel(false);
    Cancel = false;
    m_rounds = Timing.progressRounds;
    Begin(Op::Progress, std::move(done));
    m_sink = std::move(sink);
    if (!m_link || m_link->StartTask(request, reply) != 0) {
        m_startPending = true;
        m_pendingResult = -1;
    }
}

void TStarterComm::LetGo()
{
    m_op = Op::LetGo;
    m_link->SetReconnect(false);
    m_link->Disconnect();
}

void TStarterComm::Tick()
{
    if (m_startPending) {
        Finish(m_pendingResult);
        return;
    }
    switch (m_op) {
    case Op::None:
        m_timer->stop();
        return;
    case Op::Connect:
        ++m_round;
        if (m_link->IsConnected())
            Finish(0);
        else if (m_round >= m_rounds)
            Finish(-1);
        return;
    case Op::Request:
    case Op::Progress: {
        ++m_round;
        const int32_t state = m_link->GetTaskState();
        if (state == TASK_DONE) {
            Finish(0);
            return;
        }
        // Any state other than done or busy counts as failure: commEnd disconnects the link before
        // the -1 is handed on.
        if (state != TASK_BUSY) {
            commEnd();
            Finish(-1);
            return;
        }
        if (m_op == Op::Progress) {
            if (m_sink.setBar)
                m_sink.setBar(m_link->GetProgress());
            if (Cancel.load()) {
                LetGo();
                return;
            }
            // The rate is integer bytes per elapsed round; e.g. 3000 bytes over 20 rounds gives
            // 150, and the panel shows when that is below slowBytesPerRound.
            if (m_round >= Timing.slowFromRound && m_sink.showSlowPanel &&
                m_link->GetTransferredBytes() / m_round < Timing.slowBytesPerRound)
                m_sink.showSlowPanel(true);
        }
        // Running out of rounds does not finish at once: LetGo switches to Op::LetGo, and the -1
        // comes only once the task has left the busy state or the link has finished.
        if (m_round >= m_rounds)
            LetGo();
        return;
    }
    case Op::LetGo:
        if (m_link->GetTaskState() != TASK_BUSY || m_link->Finished())
            Finish(-1);
        return;
    }
}

} // namespace pivella
