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

QMargins OwnFrame(const QWidget* window)
{
    const QWindow* handle = window->windowHandle();
    return handle ? handle->frameMargins() : QMargins();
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
    // The size of this showing first, as showing would make it.
    if (!m_window->testAttribute(Qt::WA_Resized)) {
        m_window->ensurePolished();
        if (QLayout* l = m_window->layout())
            l->activate();
        m_window->adjustSize();
        m_window->setAttribute(Qt::WA_Resized, false);
    }
    const QMargins margins = KnownFrameMargins(m_window);
    Apply(m_rule(m_window->size(), margins), margins);
    m_used = margins;
    m_armed = true;
}

void TFramePlacer::Apply(const QPoint& frameTopLeft, const QMargins& margins)
{
    if (!m_window->testAttribute(Qt::WA_WState_Created)) {
        // Not made yet: the position is the frame's, and the window manager
        // puts the frame there whatever its size.
        m_window->move(frameTopLeft);
        return;
    }
    // Made already: the inside goes inside the frame counted with. (A move
    // of a made window is taken for the frame as far as its frame is known,
    // which is undone here.)
    const QPoint inside = frameTopLeft + QPoint(margins.left(), margins.top());
    const QPoint known = m_window->geometry().topLeft() - m_window->pos();
    m_window->move(inside - known);
}

bool TFramePlacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window)
        return false;
    if (event->type() == QEvent::Hide) {
        m_armed = false;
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
