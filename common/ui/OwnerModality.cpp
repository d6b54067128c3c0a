#include "common/ui/OwnerModality.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace velstra {

namespace {

// Follows one dialog: a child of it, watching its showing, hiding and
// minimising through a filter of the dialog's events; while the dialog shows,
// through the application's filter instead (which sees the dialog's events
// too, and the owner's).
class TOwnerModality : public QObject {
public:
    explicit TOwnerModality(QWidget* dialog) : QObject(dialog), m_dialog(dialog)
    {
        dialog->installEventFilter(this);
        if (dialog->isVisible())
            Hold();
    }

    ~TOwnerModality() override
    {
        if (m_held)
            qApp->removeEventFilter(this);
    }

    QWidget* Owner() const { return m_held ? m_owner.data() : nullptr; }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_dialog) {
            DialogEvent(event);
            return false;
        }
        if (!m_held || !m_owner)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            if (!InOwner(watched))
                return false;
            if (event->type() == QEvent::MouseButtonPress)
                BringForward();
            return true;
        case QEvent::WindowActivate:
            if (watched == m_owner)
                BringForward();
            return false;
        case QEvent::WindowStateChange:
            if (watched == m_owner) {
                if (m_owner->isMinimized())
                    GoAlong();
                else
                    BringForward();
            }
            return false;
        default:
            return false;
        }
    }

private:
    void DialogEvent(QEvent* event)
    {
        switch (event->type()) {
        case QEvent::Show:
            // A spontaneous show is the dialog coming back from minimised.
            if (!event->spontaneous())
                Hold();
            break;
        case QEvent::Hide:
            if (!event->spontaneous())
                Release();
            break;
        case QEvent::WindowStateChange:
            if (!m_held || !m_owner)
                break;
            if (m_dialog->isMinimized()) {
                // Minimised on its own: back once the events of the moment
                // are through (a window manager may minimise the owner right
                // after it).
                QTimer::singleShot(0, this, [this] {
                    if (m_held && m_owner && m_dialog->isMinimized() && !m_owner->isMinimized())
                        Forward();
                });
            } else if (m_owner->isMinimized()) {
                // Restored on its own: its owner comes back with it.
                m_owner->setWindowState(m_owner->windowState() & ~Qt::WindowMinimized);
            }
            break;
        default:
            break;
        }
    }

    void Hold()
    {
        QWidget* parent = m_dialog->parentWidget();
        m_owner = parent ? parent->window() : nullptr;
        if (m_held || !m_owner || m_owner == m_dialog)
            return;
        m_held = true;
        m_dialog->removeEventFilter(this);
        qApp->installEventFilter(this);
    }

    void Release()
    {
        if (!m_held)
            return;
        m_held = false;
        qApp->removeEventFilter(this);
        m_dialog->installEventFilter(this);
    }

    bool InOwner(QObject* watched) const
    {
        if (auto* w = qobject_cast<QWidget*>(watched))
            return w->window() == m_owner;
        auto* window = qobject_cast<QWindow*>(watched);
        return window && window == m_owner->windowHandle();
    }

    // After the owner's own press or activation has run its course.
    void BringForward()
    {
        QTimer::singleShot(0, this, [this] { Forward(); });
    }

    // The dialog restored, in front and active; not while its owner is
    // minimised (the dialog is away with it then, and comes back with it).
    void Forward()
    {
        if (!m_held || !m_owner || !m_dialog->isVisible() || m_owner->isMinimized())
            return;
        if (m_dialog->isMinimized())
            m_dialog->setWindowState(m_dialog->windowState() & ~Qt::WindowMinimized);
        m_dialog->raise();
        m_dialog->activateWindow();
    }

    void GoAlong()
    {
        if (m_dialog->isVisible() && !m_dialog->isMinimized())
            m_dialog->setWindowState(m_dialog->windowState() | Qt::WindowMinimized);
    }

    QWidget* m_dialog;
    QPointer<QWidget> m_owner;
    bool m_held = false;
};

TOwnerModality* ModalityOf(const QWidget* dialog)
{
    for (QObject* c : dialog->children())
        if (auto* m = dynamic_cast<TOwnerModality*>(c))
            return m;
    return nullptr;
}

} // namespace

void KeepOwnerFromInput(QWidget* dialog)
{
    if (!dialog || ModalityOf(dialog))
        return;
    // A dialog of its owner, with its title and close button only: no button
    // of its own takes it away from its owner.
    const Qt::WindowFlags keep = dialog->windowFlags() & (Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | keep);
    // Not the platform's modality (a message box has it from the start).
    dialog->setWindowModality(Qt::NonModal);
    new TOwnerModality(dialog);
}

QWidget* HeldOwner(const QWidget* dialog)
{
    const TOwnerModality* m = dialog ? ModalityOf(dialog) : nullptr;
    return m ? m->Owner() : nullptr;
}

} // namespace velstra
