#pragma once
// Placing Belvane's top-level windows by their frames.
//
// A window manager frames a window only once it is shown, and a position
// given to a window that exists already is taken for its inside, so a window
// placed from its show handler would have its title bar land above the place
// meant for it (off the screen at the top edge), and a dialog shown again
// would come up elsewhere than the first time. So the place is given as the
// window is about to be shown: before its first showing, when the window
// manager puts the frame itself at that place; at a later showing as the
// window is made again, counting with the frame it had. Where the frame is
// not known yet (nothing framed so far), the place is worked out once more
// when the window manager has framed the window and told its margins.
//
// The arithmetic (where a frame goes) is the caller's rule, a pure function
// of the window's inside size and its frame margins (belvane/BarLayout.h).
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <functional>

class QWidget;

namespace belvane {

// The frame margins of a window: its own once it has been framed, else the
// last ones a window of the program was framed with, else none.
QMargins KnownFrameMargins(const QWidget* window);

class TFramePlacer : public QObject {
public:
    // Where the frame's top-left corner goes for the window's inside size
    // and the margins of its frame.
    using Rule = std::function<QPoint(const QSize& client, const QMargins& frame)>;

    // Watches `window` (a top-level window), which owns the placer.
    TFramePlacer(QWidget* window, Rule rule);

    // Places the window by the rule; called as it is about to be shown
    // (from its setVisible, before the base class shows it).
    void Place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply(const QPoint& frameTopLeft, const QMargins& margins);

    QWidget* m_window;
    Rule m_rule;
    QMargins m_used;      // the margins the last placement counted with
    bool m_armed = false; // watching for the real frame of this showing
    bool m_pending = false; // to be placed as it is shown
};

// The rule of a dialog: centred on its owner while the owner is shown,
// else (or with `onScreen`) on the work area of its screen.
TFramePlacer::Rule CentredRule(QWidget* dialog, bool onScreen = false);

} // namespace belvane
