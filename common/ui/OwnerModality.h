#pragma once
// A dialog that keeps its owner's window from input while it shows, without
// the platform's modality: Qt's modality also drops the window manager's close
// of the windows it blocks (their title bar's close, Alt+F4), and some windows
// must take that close while a dialog of theirs is open (the close cancels
// the dialog).
//
// The dialog is a transient child of its owner: its parent widget lies in the
// owner's window, it is of type Qt::Dialog and has no minimise or maximise
// button of its own, so the window manager keeps the two together. While the
// dialog shows:
// - the owner's window takes no press, key, wheel, shortcut (Alt+letters
//   included), context menu, touch, tablet or drop; its close is no input and
//   still reaches it;
// - a press on the owner's window, the owner's activation and the owner
//   restored from minimised each bring the dialog back: restored, in front
//   and active;
// - the owner minimised takes the dialog along; the dialog minimised on its
//   own comes back at once, and restored on its own brings the owner back.
// A dialog of such a dialog (a chooser over it, a box) is set up the same way
// with that dialog as its owner: a press on the first owner then brings the
// whole chain forward, the last one on top.
#include <QWidget>

namespace velstra {

// Sets the dialog up once (window type and buttons) and follows its showing
// and hiding from then on: each showing keeps its owner's window (the window
// of its parent widget at the time) from input until it hides again. Show the
// dialog with show(), not open() or exec().
void KeepOwnerFromInput(QWidget* dialog);

// The window a dialog so set up keeps from input now; null while it does not
// show (or has no owner).
QWidget* HeldOwner(const QWidget* dialog);

} // namespace velstra
