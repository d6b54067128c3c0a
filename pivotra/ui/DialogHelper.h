#pragma once
// What every Pivotra window uses: the pointer to the main window, through
// which the main window's helper units reach its controls, and the message
// dialog whose answer arrives through a handler (the call never waits).
// Main thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace pivotra {

// Stores the main window (its constructor calls it once, before it shows
// anything). Never cleared.
void SetMainForm(QWidget* form);
// The stored main window; nullptr until SetMainForm.
QWidget* MainForm();
// Whether the main window is stored. The main window's helpers do nothing
// while it is not.
bool HasMainForm();

// Answers passed to an answer handler.
enum DialogAnswer : int {
    ANSWER_YES = 1,      // also the OK button of the single-button kinds
    ANSWER_NO = 2,
    ANSWER_CANCEL = 3,
};

// The dialog kinds of ShowMessageDialog.
enum DialogKind : int {
    DIALOG_INFORMATION = 1,    // OK
    DIALOG_ERROR = 2,          // OK
    DIALOG_WARNING = 3,        // OK
    DIALOG_CONFIRMATION = 4,   // Yes, No, Cancel; Cancel is the default
    DIALOG_WARNING_YES_NO = 5, // Yes, No; No is the default
    DIALOG_WARNING_YES_NO_CANCEL = 6,  // Yes, No, Cancel; No is the default
    // any other value: no icon, OK
};

// Carries one answer handler from the dialog to the window that asked. The
// handler runs only while its target (when one was given) still exists.
class TCloseDialogHandler {
public:
    TCloseDialogHandler(std::function<void(int)> handler, QObject* target);

    // The dialog closed with that button (a QMessageBox::StandardButton):
    // Yes 1, No 2, Cancel 3, OK 1 to the handler; any other button, or no
    // handler, calls nothing.
    void Invoke(int modalResult);

private:
    std::function<void(int)> m_handler;
    QPointer<QObject> m_target;
    bool m_hasTarget = false;
};

// The window a message dialog is about, which it is shown over: the window
// of `target` when the target is (or belongs to) a shown widget; else the
// window the user works in (the topmost modal one, else the active one);
// else the main window. A box or a file dialog, which goes away on its
// own, stands for the window it belongs to.
QWidget* MessageDialogOwner(QObject* target);

// Shows a message dialog of the kind with `text` and returns at once; when
// the dialog closes, `handler` gets the answer. The caption is taken but not
// shown (the dialog has none of its own). A word wider than the dialog (a
// long file name) wraps (velstra::SetBoxText). The dialog is modal over the
// application, shown over MessageDialogOwner(target), frees itself when
// closed, and is returned for callers that need it (tests).
QMessageBox* ShowMessageDialog(const QString& text, const QString& caption, int kind,
                               std::function<void(int)> handler = {}, QObject* target = nullptr);

// Same, with a window method as the answer handler:
//   ShowMessageDialog(GetLangText(86), GetLangText(82), 4, &TfrmMain::clearHistoryAnswer, this);
template <class Target>
QMessageBox* ShowMessageDialog(const QString& text, const QString& caption, int kind,
                               void (Target::*handler)(int), Target* target)
{
    std::function<void(int)> f;
    if (handler && target)
        f = [target, handler](int answer) { (target->*handler)(answer); };
    return ShowMessageDialog(text, caption, kind, std::move(f), target);
}

} // namespace pivotra
