#include "belvane/ui/FramePlacement.h"
#include "belvane/BarLayout.h"
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace belvane {

namespace {

// The margins of the last window the window manager framed.
QMargins& LastFrame()
{
    static QMargins margins;
    return margins;
}

// The window's frame as the platform reports it now; none while it is not
// framed, and none for the odd values reported while a frame comes or goes.
QMargins OwnFrame(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    const QMargins m = handle ? handle->frameMargins() : QMargins();
    if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0)
        return QMargins();
    return m;
}

} // namespace

QMargins KnownFrameMargins(const QWidget* window)
{
    const QMargins own = OwnFrame(window);
    return own.isNull() ? LastFrame() : own;
}

TFramePlacer::TFramePlacer(QWidget* window, Rule rule) : QObject(window), m_window(window), m_rule(std::move(rule))
{
    window->installEventFilter(this);
}

void TFramePlacer::Place()
{
    m_armed = true;
    if (m_window->windowHandle()) {
        // Shown before: placed when it is made again for this showing (see
        // the show event below).
        m_pending = true;
        return;
    }
    // Never shown: placed now, before the system's window is made, so the
    // position is the frame's and the window manager puts the frame there
    // whatever its size. The size of the showing first, as showing would
    // make it.
    if (!m_window->testAttribute(Qt::WA_Resized)) {
        m_window->ensurePolished();
        if (QLayout* l = m_window->layout())
            l->activate();
        m_window->adjustSize();
        m_window->setAttribute(Qt::WA_Resized, false);
    }
    m_used = KnownFrameMargins(m_window);
    m_window->move(m_rule(m_window->size(), m_used));
}

void TFramePlacer::Apply(const QPoint& frameTopLeft, const QMargins& margins)
{
    // The inside goes inside the frame counted with; the size stays, and
    // stays the window's own to make at its next showing.
    const bool resized = m_window->testAttribute(Qt::WA_Resized);
    m_window->setGeometry(QRect(frameTopLeft + QPoint(margins.left(), margins.top()), m_window->size()));
    m_window->setAttribute(Qt::WA_Resized, resized);
}

bool TFramePlacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Hide) {
        m_armed = false;
        m_pending = false;
    } else if (event->type() == QEvent::Show && m_pending) {
        // Made again and about to be put on the screen, with its size for
        // this showing.
        m_pending = false;
        m_used = KnownFrameMargins(m_window);
        Apply(m_rule(m_window->size(), m_used), m_used);
    } else if (m_armed && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // No margins: not framed (yet, or there is no window manager).
        const QMargins real = OwnFrame(m_window);
        if (real.isNull())
            return false;
        m_armed = false;
        LastFrame() = real;
        if (real != m_used) {
            // Framed otherwise than counted on: the place once more with
            // the real frame.
            m_used = real;
            const QPoint at = m_rule(m_window->size(), real);
            if (m_window->frameGeometry().topLeft() != at)
                Apply(at, real);
        }
    }
    return false;
}

TFramePlacer::Rule CentredRule(QWidget* dialog, bool onScreen)
{
    return [dialog, onScreen](const QSize& client, const QMargins& frame) {
        QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        const bool onOwner = !onScreen && owner && owner->isVisible();
        QScreen* screen = onOwner ? owner->screen() : dialog->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return dialog->pos();
        const QRect area = screen->availableGeometry();
        return CentreFrame(onOwner ? owner->frameGeometry() : area, client, frame, area);
    };
}

} // namespace belvane
