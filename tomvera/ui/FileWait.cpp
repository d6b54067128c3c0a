/*
 * Runs an action on a file that may be held, without blocking the window thread. RunOnHeldFile
 * tries the action once, and creates a THeldFileWait as a child of the window only when the file
 * is held and a wait is allowed over a live window. The wait retries the action from a repeating
 * timer and measures its age against the shared wait length. It also shows a Cancel box. Whichever
 * comes first (success, timeout or an answer in the box) calls End. End runs once, closes the box,
 * schedules the object's deletion and then reports how the wait ended.
 */
#include "tomvera/ui/FileWait.h"
#include "common/ui/DialogSeam.h"
#include "tomvera/Lang.h"
#include "tomvera/RecordEdit.h"
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <atomic>

namespace tomvera {

namespace {

// The wait length in milliseconds, shared by every wait. Tick reads it on each try, so a change
// also applies to waits already running.
std::atomic<int> g_waitMs{10000};

// One wait: lives as a child of the window it waits over, so that it ends
// with it.
class THeldFileWait : public QObject {
public:
    // Parenting to `over` makes the wait go away with the window, so no timer tick or callback
    // outlives it.
    THeldFileWait(QWidget* over, std::function<bool()> attempt, std::function<void(WaitEnd)> finished)
        : QObject(over)
        , m_attempt(std::move(attempt))
        , m_finished(std::move(finished))
    {
        setObjectName(QStringLiteral("HeldFileWait"));
        m_clock.start();
        // The first try already ran in RunOnHeldFile, so the first retry comes one
        // kHeldFileRetryMs after the box appears.
        m_timer.setSingleShot(false);
        m_timer.setInterval(kHeldFileRetryMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start();
        velstra::TMessageBoxSpec spec;
        spec.text = GetLangText(kTextWaitingForFile);
        spec.caption = QStringLiteral("Archive");
        spec.icon = QMessageBox::Information;
        spec.buttons = QMessageBox::Cancel;
        spec.objectName = QStringLiteral("WaitForFile");
        // Any answer (Cancel, the close box, Escape) ends the wait; a box
        // closed because the wait ended answers nothing more.
        QPointer<THeldFileWait> self(this);
        m_box = velstra::ShowMessageBox(over, spec, [self](int) {
            if (self)
                self->End(WaitEnd::Cancelled);
        }, this);
    }

private:
    void Tick()
    {
        // A timeout already queued when the box ended the wait does nothing.
        if (m_ended)
            return;
        if (m_attempt()) {
            End(WaitEnd::Done);
            return;
        }
        // The time is checked after the try, so a try on the last tick can still succeed. With
        // 10000 ms and 50 ms between tries that is about 200 retries.
        if (m_clock.elapsed() >= g_waitMs.load())
            End(WaitEnd::TimedOut);
    }

    void End(WaitEnd end)
    {
        if (m_ended)
            return;
        // Set before closing the box: done() makes the box answer, and that answer's End call
        // returns here at once.
        m_ended = true;
        // Named only while it waits.
        setObjectName(QString());
        m_timer.stop();
        if (m_box)
            m_box->done(QMessageBox::Cancel);
        // The callback is moved out and called last. Deletion is deferred to the event loop, so
        // the object still exists while `finished` runs, even if `finished` starts another wait.
        const std::function<void(WaitEnd)> finished = std::move(m_finished);
        deleteLater();
        if (finished)
            finished(end);
    }

    std::function<bool()> m_attempt;
    std::function<void(WaitEnd)> m_finished;
    QElapsedTimer m_clock;
    QTimer m_timer;
    QPointer<QMessageBox> m_box;
    bool m_ended = false;
};

} // namespace

int HeldFileWaitMs()
{
    return g_waitMs.load();
}

void SetHeldFileWaitMs(int ms)
{
    g_waitMs.store(ms);
}

void RunOnHeldFile(QWidget* over, std::function<bool()> attempt, std::function<void(WaitEnd)> finished)
{
    // The first try is synchronous, so a free file never shows a box.
    if (attempt()) {
        if (finished)
            finished(WaitEnd::Done);
        return;
    }
    // A wait of zero or less, or no window to wait over, reports TimedOut at once and shows no
    // box.
    if (g_waitMs.load() <= 0 || !over) {
        if (finished)
            finished(WaitEnd::TimedOut);
        return;
    }
    // Not held by anyone here: the parent `over` owns it, and End deletes it.
    new THeldFileWait(over, std::move(attempt), std::move(finished));
}

} // namespace tomvera
