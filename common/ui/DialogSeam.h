#pragma once
// Message boxes and dialogs that never make the window thread wait: the
// call shows the window and returns; the answer reaches a handler when the
// window closes (the handler is skipped when its target is gone by then).
//
// Tests answer them in-process: while a responder is installed, each box or
// dialog is offered to it first; when it answers, nothing is shown and the
// handler gets that answer from the event loop, as a user's click would
// arrive. Main thread only.
#include <QMessageBox>
#include <QObject>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QFileDialog;
class QFontMetrics;
class QWidget;

namespace velstra {

// A message box as the caller describes it.
struct TMessageBoxSpec {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QString objectName;   // names the box for tests and screenshots
};

// What a responder is offered: a box (dialog is null) or a dialog (spec
// holds only its object name and caption).
struct TDialogRequest {
    TMessageBoxSpec spec;
    QDialog* dialog = nullptr;
};

// The answer of a box is the button (QMessageBox::StandardButton); the
// answer of a dialog its result (QDialog::Accepted or Rejected).
using AnswerHandler = std::function<void(int answer)>;
// Returns the answer, or nothing to let the window be shown.
using DialogResponder = std::function<std::optional<int>(const TDialogRequest& request)>;

// Shows the box modal over `parent` (the application when null) and returns
// it; null when a responder answered it. The box frees itself when closed.
QMessageBox* ShowMessageBox(QWidget* parent, const TMessageBoxSpec& spec, AnswerHandler handler = {},
                            QObject* target = nullptr);

// The text with a place to break (a zero-width space) inside every word
// wider than `maxWidth` in those metrics, after pieces of about half that
// width, so that a label that wraps at word boundaries wraps such a word
// too; other words stay as they are. ShowMessageBox shows its text so, the
// limit half the screen's width but at most 500 pixels (where Qt's message
// box starts to wrap); a responder gets the text as it was given.
QString BreakWideWords(const QString& text, const QFontMetrics& metrics, int maxWidth);

// Sets the box's text as ShowMessageBox shows it: a word wider than half the
// screen of the box's owner, at most 500 pixels (a long file name without a
// blank), gets places to break (BreakWideWords), so that the box stays on
// the screen and shows the whole name. For a box made without
// ShowMessageBox.
void SetBoxText(QMessageBox* box, const QString& text);

// Makes the box wide enough for its whole title as the window system shows
// it (the title, then " — " and the application's display name when one is
// set, in a bold title font, centred between the title bar's icon and buttons), so
// that a short text does not leave a box whose title is cut. Called after
// the box's texts, icon and buttons are set; ShowMessageBox calls it.
void FitWholeTitle(QMessageBox* box);

// Qt's own file dialog starts too narrow for its name, size and date
// columns: at its first showing it gets a size that shows them whole, within
// the screen's work area (a size the user gives it later stays). Other
// dialogs are left as they are. ShowDialog calls it.
inline constexpr QSize kFileDialogSize{900, 560};
void FitFileDialog(QDialog* dialog);

// A save dialog about to be shown again, after a save that could not be
// made there, proposes `file` (the name the user chose): from the nearest
// folder on its path that is there, so that a folder that has gone, or a
// file where a folder should be, stays in the name to be mended. A new
// dialog in place of the one the user left gets the filter chosen there
// (`filter`, when given).
void SelectAgain(QFileDialog* dialog, const QString& file, const QString& filter = QString());

// Shows the dialog window-modal and returns; the dialog stays the caller's.
// Returns false when a responder answered it (the dialog stays hidden).
bool ShowDialog(QDialog* dialog, AnswerHandler handler = {}, QObject* target = nullptr);

// Installs a responder for the life of the object (the previous one comes
// back afterwards).
class TScopedDialogResponder {
public:
    explicit TScopedDialogResponder(DialogResponder responder);
    ~TScopedDialogResponder();
    TScopedDialogResponder(const TScopedDialogResponder&) = delete;
    TScopedDialogResponder& operator=(const TScopedDialogResponder&) = delete;

private:
    DialogResponder m_previous;
};

} // namespace velstra
