#pragma once
// The steps of a waveform export that talk to the user, shared by the main
// window's export of the live picture and the recorder's export of a log:
// the save dialog, the question about empty channels, and the box that
// reports a failed write. None of them waits: each answer arrives in a
// handler.
#include "zozer/PelmorExport.h"
#include <QPointer>
#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace zozer {

// Writes the export to the file with the plan; false with the system's
// reason in *error.
using ExportWriter = std::function<bool(const QString& file, const TExportPlan& plan, QString* error)>;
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
// text (box "ExportErrorBox").
void ShowExportFailure(QWidget* owner, const QString& reason);

// The whole command: file, plan, question, write, and the failure box.
// Nothing is created when the dialog or the question is cancelled.
void RunExport(QWidget* owner, QPointer<QFileDialog>& dialog, const QString& folder, ExportPlanner plan,
               ExportWriter write);

} // namespace zozer
