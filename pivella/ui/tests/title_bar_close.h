#pragma once
// The window manager's close of a window (its title bar, Alt+F4) as Qt hands
// it on: while a modal window blocks the window, Qt drops it and nothing
// happens; otherwise it reaches the window as a close of its platform window.
// Qt tells a window when a modal window blocks it and when it is free again;
// the closer follows that from the time it is made, so make it with the
// window.
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>

namespace pivella::test {

class TitleBarCloser : public QObject {
public:
    explicit TitleBarCloser(QWidget* window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

    // Whether a modal window blocks the window now.
    bool Blocked() const { return m_blocked; }

    // The close; false when Qt dropped it.
    bool Close()
    {
        if (m_blocked || !m_window->windowHandle())
            return false;
        m_window->windowHandle()->close();
        return true;
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window) {
            if (event->type() == QEvent::WindowBlocked)
                m_blocked = true;
            else if (event->type() == QEvent::WindowUnblocked)
                m_blocked = false;
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_blocked = false;
};

} // namespace pivella::test
