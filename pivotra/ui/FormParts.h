#pragma once
// The pieces Pivotra's windows are built from: named controls, the load
// page's warning strip and progress bar, scroll boxes, bars on a coloured
// background and named timers; the colour texts of the style sheets; the
// way a window lets a finished task run go; and the named-control access of
// the view layers, which reach a window only through its controls' names.
// Main thread only.
#include <QObject>
#include <QString>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <cstdint>

class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace velstra {
class TAbortableTask;
class TTaskHandle;
}

namespace pivotra {

// ---- named controls ----
QLabel* PlainLabel(const char* name, QWidget* parent);
QFrame* Frame(const char* name, QWidget* parent);
QPushButton* Button(const char* name, QWidget* parent);

// A scroll box that resizes its content: the content widget is named after
// the box with "Content" added and has no layout yet. The window's colour
// shows through a clear one.
QScrollArea* ScrollArea(const char* name, QWidget* parent);
QScrollArea* ClearScrollArea(const char* name, QWidget* parent);

// A bar whose background is a frame of its own ("<name>Bg"), so a colour
// can be given to the frame alone; controls go into `row`.
struct TBackedBar {
    QWidget* bar = nullptr;
    QFrame* background = nullptr;
    QHBoxLayout* row = nullptr;
};
TBackedBar BackedBar(const char* name, QWidget* parent, int marginX, int marginY);

// The load page's warning strip "panelLoadWarning" (picture, text
// "lblLoadWarning", button "btnLoadCancel"), hidden.
struct TLoadWarning {
    QFrame* panel = nullptr;
    QPushButton* cancel = nullptr;
};
TLoadWarning LoadWarning(QWidget* parent, QStyle::StandardPixmap picture);
// The load page's progress bar "pbLoad" (0..100, no text), hidden.
QProgressBar* LoadProgressBar(QWidget* parent);

template <class Owner, class Slot>
QTimer* NamedTimer(const char* name, Owner* owner, int intervalMs, Slot slot)
{
    auto* timer = new QTimer(owner);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(intervalMs);
    QObject::connect(timer, &QTimer::timeout, owner, slot);
    return timer;
}

// ---- colours in style sheets ----
// "rgba(r,g,b,a)" of an ARGB value.
QString Rgba(uint32_t argb);
// Text on a fill stays readable: white on a dark fill, black on a light one.
QString TextOn(uint32_t argb);

// ---- task runs ----
// Waits for the body of a run that has posted its last message (it returns
// right after it).
void AwaitRun(const velstra::TTaskHandle& run);
// A window going away: the task stops at its next step and posts nothing
// more, and its run is awaited before the objects it uses go.
void EndTaskRun(velstra::TAbortableTask* task, const velstra::TTaskHandle& run);

// ---- named-control access of a view layer ----
// The text of a label or button, the title of a group box; others unchanged.
void SetControlText(QWidget* control, const QString& text);
// FormOf names the stored window; with none stored every call does nothing
// (Get returns nullptr).
template <QWidget* (*FormOf)()>
struct TNamedControls {
    template <class T = QWidget>
    static T* Get(const char* name)
    {
        QWidget* form = FormOf();
        return form ? form->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    static void SetVisible(const char* name, bool visible)
    {
        if (QWidget* w = Get(name))
            w->setVisible(visible);
    }
    static void SetEnabled(const char* name, bool enabled)
    {
        if (QWidget* w = Get(name))
            w->setEnabled(enabled);
    }
    static void SetHint(const char* name, const QString& text)
    {
        if (QWidget* w = Get(name))
            w->setToolTip(text);
    }
    // The text of a label or button, the title of a group box.
    static void SetText(const char* name, const QString& text) { SetControlText(Get(name), text); }
};

// A device text on a button: "&" shows as itself, never as a shortcut mark.
inline QString ButtonText(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('&'), QLatin1String("&&"));
    return t;
}

} // namespace pivotra
