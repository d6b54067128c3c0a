#pragma once
// The steps of a save that talk to the user, shared by the main window's
// export of the live picture, the recorder's export of a log, the trace
// window's picture export and the recorder's snapshots and logs: the save
// dialog, the replace question, the question about empty channels, and the
// box that reports a failed write. None of them waits: each answer arrives
// in a handler.
//
// The save dialogs do not ask about an existing file themselves: their
// question would agree to whatever stands under the name when the file is
// written, also a file another program moved there while it was open. The
// replace question is asked once the dialog has closed (AgreeOnName), about
// what stands there then, and a Yes agrees to replace that file only, while
// it is unchanged (platform/agreed_name.h). A finished file takes the name
// only as agreed: a free name while it is free, the agreed file while it is
// that same file, unchanged. When another file stands under the name by the
// time the file is finished, the question asks again about it
// (TakeChosenName); a folder under the name is said, as is a failure, with
// the system's reason, and the save dialog comes back for another place.
#include "platform/agreed_name.h"
#include "zozer/PelmorExport.h"
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace zozer {

// Writes the export for `file` (chosen with the agreement `replace`) with
// the plan. Returns the finished export, not yet under its name (RunExport
// gives it the name), or none: when the writer names the file itself once
// it is done (the log export, screen after screen), or when it failed
// (*error then names the file and the system's reason).
using ExportWriter = std::function<std::shared_ptr<PelmorExport>(
    const QString& file, const std::optional<platform::FileStamp>& replace, const TExportPlan& plan, QString* error)>;
// The plan once the file is chosen (which channels are on at that moment).
using ExportPlanner = std::function<TExportPlan()>;

// The command's save dialog ("dlgExport"): filter text 6, adds ".mwf" to a
// name typed without it; an existing file is asked about after it closes. Made on first use
// and kept, so that it opens again in the folder of the last file chosen;
// the first time in `folder` (Zozer's data folder, made when missing; the
// documents folder when none is given).
QFileDialog* ExportFileDialog(QWidget* owner, QPointer<QFileDialog>& dialog, const QString& folder);

// Asks whether to add `padding` empty channels to the k exported ones
// (Yes/No/Cancel, warning icon, caption text 20, box "ExportPaddingBox").
// `answer` gets the padding to use (the offer after Yes, 0 after No); it is
// not called after Cancel.
void AskExportPadding(QWidget* owner, int k, int padding, std::function<void(int padding)> answer);

// A failed export: caption text 2, text 8 and the system's reason, as plain
// text (box "ExportErrorBox"); `closed` runs when it closes.
void ShowExportFailure(QWidget* owner, const QString& reason, std::function<void()> closed = {});

// The question before a file is replaced, naming it, in the words of the
// save dialogs' own question.
QString ReplaceQuestion(const QString& file);

// How a command asks its replace question: the box's caption and name.
struct TReplaceBox {
    QString caption;
    QString objectName;
};
// The exports' question: caption text 3, box "ReplaceFileBox".
TReplaceBox ExportReplaceBox();

// Why a file cannot take a name that a folder (or a link to one) holds, as
// the log keeps it ("<file>: Is a directory"); the boxes give the reason in
// the program's language (UserReason).
QString FolderReason(const QString& file);

// What a failure box does: shows the reason, and runs `closed` once it has
// closed.
using FailureBox = std::function<void(const QString& reason, std::function<void()> closed)>;

// What the user agrees to for `file`, a name chosen in a save dialog, asked
// once the dialog has closed:
// - a free name: `go` with no agreement, at once (only a free name may be
//   taken);
// - a folder or a link to one: `failed` says so (FolderReason), and `again`
//   runs once its box has closed;
// - anything else: the replace question about it (ReplaceQuestion, Yes/No,
//   No the default, as `box` names it); Yes: `go` with what stood there
//   when it was asked, the only file the Yes may replace; No: `again`.
using AgreedGo = std::function<void(const std::optional<platform::FileStamp>& replace)>;
void AgreeOnName(QWidget* owner, const QString& file, const TReplaceBox& box, AgreedGo go, std::function<void()> again,
                 FailureBox failed);

// Shows the save dialog and agrees on the name chosen (AgreeOnName); the
// dialog opens next time in the chosen file's folder. `nameOf` gives the
// name really written for the one chosen (none: the same). `chosen` gets the
// name and the agreement. After a No, or a folder said, the same dialog
// comes back with the name, its filter as the user left it; cancelled, or
// its owner gone: `cancelled`.
using ChosenGo = std::function<void(const QString& file, const std::optional<platform::FileStamp>& replace)>;
void ChooseAgreedName(QWidget* owner, QFileDialog* dialog, const TReplaceBox& box, ChosenGo chosen,
                      std::function<void()> cancelled, FailureBox failed,
                      std::function<QString(const QString& chosen)> nameOf = {});

// What a finished file does to take a name as agreed: 0; EEXIST when
// another file stands under the name; else the errno, with *error naming
// that file and the system's reason for that try. Unless it took the name,
// the file stays finished for the next one (in any folder).
using NameTaker =
    std::function<int(const QString& file, const std::optional<platform::FileStamp>& replace, QString* error)>;

// Gives a finished file the name `file` chosen in `dialog`, as agreed then
// (`replace`). Another file standing under the name now is agreed on again
// (AgreeOnName with the exports' question): Yes replaces what stands there
// when asked, No brings the dialog back for another name, a folder is said.
// A failure is shown by `failed` (the file and the reason of that try), and
// the dialog comes back once its box has closed, for a name the same
// finished file takes. A dialog cancelled (or a window gone) gives the file
// up: `giveUp` runs. Nothing waits.
void TakeChosenName(QWidget* owner, QFileDialog* dialog, const QString& file,
                    const std::optional<platform::FileStamp>& replace, NameTaker take, std::function<void()> giveUp,
                    FailureBox failed);

// The whole command: file, plan, question, write, the name as agreed, and
// the failure box, after which the dialog comes back with the name chosen
// from the nearest folder on its path that is there (velstra::SelectAgain).
// Nothing is created when the dialog or the question is cancelled.
void RunExport(QWidget* owner, QPointer<QFileDialog>& dialog, const QString& folder, ExportPlanner plan,
               ExportWriter write);

} // namespace zozer
