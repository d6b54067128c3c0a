#pragma once
// The main window's request routines in the window thread's form: nothing
// here sleeps or waits. Each routine starts its work and returns; a 50 ms
// timer then looks at the link once per tick (the connection, the task
// state, the progress, the cancel flag) and hands the result to the
// caller's continuation, always from a later tick, never from inside the
// call. One routine runs at a time.
#include "pivella/StarterLink.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class QTimer;

namespace pivella {

// Where commRequestProgress shows its state (each part optional).
struct TProgressSink {
    std::function<void(int)> setBar;          // the bar's position, 0..100
    std::function<void(bool)> showSlowPanel;  // the slow-link panel
};

class TStarterComm : public QObject {
public:
    explicit TStarterComm(QObject* parent = nullptr);
    ~TStarterComm() override;

    // The link (not owned); none: the routines fail at once.
    void SetLink(IStarterLink* link) { m_link = link; }
    IStarterLink* Link() const { return m_link; }

    TPollTiming Timing;
    // The device's TCP port (another one only for a test or a simulator).
    QString Port = QString::fromLatin1(kDevicePort);
    // Set by the cancel button; cleared by commRequestProgress.
    std::atomic<bool> Cancel{false};
    // Shows commBegin's box when there is no link (caption, text).
    std::function<void(const QString&, const QString&)> ErrorBox;

    using Done = std::function<void(int)>;

    // Connects to host: 0 at the first positive answer of up to 22 polls, -1
    // after the last negative one (or without a link, after the box).
    void commBegin(const QString& host, Done done);
    // Asks the link to disconnect: 0, or -1 without a link.
    int commEnd();
    // Up to 500 rounds: 0 answered; -1 refused, failed (then commEnd) or not
    // answered (then the link lets go of the buffers first).
    void commRequest(packet_desc_t* request, packet_desc_t* reply, Done done);
    // Up to 5000 rounds with the bar, the slow-link panel and the cancel flag.
    void commRequestProgress(packet_desc_t* request, packet_desc_t* reply, TProgressSink sink, Done done);

    // Whether a routine runs (its continuation has not been called yet).
    bool Busy() const { return m_op != Op::None; }
    // The window closes: the running routine ends without its continuation.
    void Abort();

    // For tests: the ticks of the running routine so far.
    int Round() const { return m_round; }

private:
    enum class Op { None, Connect, Request, Progress, LetGo };
    void Begin(Op op, Done done);
    void Tick();
    void Finish(int result);
    // Disconnects and waits (as a state) until the task has left state 1.
    void LetGo();

    IStarterLink* m_link = nullptr;
    QTimer* m_timer = nullptr;
    Op m_op = Op::None;
    Done m_done;
    TProgressSink m_sink;
    int m_round = 0;
    int m_rounds = 0;
    bool m_startPending = false;   // the result is given at the next tick
    int m_pendingResult = 0;
};

} // namespace pivella
