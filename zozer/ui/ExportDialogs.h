#pragma once
// The steps of a waveform export that talk to the user, shared by the main
// window's export of the live picture and the recorder's export of a log:
// the save dialog, the question about empty channels, and the box that
// reports a failed write. None of them waits: each answer arrives in a
// handler.
//
// A finished file takes the name chosen in its save dialog only as the
// user agreed then (platform/agreed_name.h): a free name while it is free,
// a file the dialog's own question agreed to replace while it is that
// same file, unchanged. When another file stands under the name by the
// time the file is finished, the replace question asks again about it
// (TakeChosenName); a failure is said with the system's reason and the
// save dialog comes back for another place. The picture export of the
// trace window goes the same way.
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

// The command's save dialog ("dlgExport"): filter text 6, asks before
// overwriting, adds ".mwf" to a name typed without it. Made on first use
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

// What a finished file does to take a name as agreed: 0; EEXIST when
// another file stands under the name (the file stays finished, for another
// try); else the errno, with *error naming the file and the system's
// reason.
using NameTaker =
    std::function<int(const QString& file, const std::optional<platform::FileStamp>& replace, QString* error)>;

// Gives a finished file the name `file` chosen in `dialog`, as agreed then
// (`replace`). Another file standing under the name now is asked about
// with the replace question (caption text 3, box "ReplaceFileBox"): Yes
// replaces what stands there now, No brings the dialog back for another
// name. A failure is shown by `failed`, and the dialog comes back once its
// box has closed. A dialog cancelled (or a window gone) gives the file up:
// `giveUp` runs. Nothing waits.
using FailureBox = std::function<void(const QString& reason, std::function<void()> closed)>;
void TakeChosenName(QWidget* owner, QFileDialog* dialog, const QString& file,
                    const std::optional<platform::FileStamp>& replace, NameTaker take, std::function<void()> giveUp,
                    FailureBox failed);

// The whole command: file, plan, question, write, the name as agreed, and
// the failure box, after which the dialog comes back. Nothing is created
// when the dialog or the question is cancelled.
void RunExport(QWidget* owner, QPointer<QFileDialog>& dialog, const QString& folder, ExportPlanner plan,
               ExportWriter write);

} // namespace zozer
