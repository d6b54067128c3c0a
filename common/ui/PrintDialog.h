#pragma once
// The print dialog behind a seam: a program asks for the printer through a
// PrintDialogFn, so tests can answer it with a PDF printer of their own.
#include <QString>
#include <functional>

class QPrinter;
class QWidget;

namespace velstra {

// Lets the user choose a printer and its settings for `printer`. Never
// waits: `done(true)` comes once the user has accepted, `done(false)` when
// the dialog was cancelled (later, or at once from a stand-in).
using PrintDialogFn = std::function<void(QWidget* parent, QPrinter& printer, std::function<void(bool accepted)> done)>;

// The real dialog: QPrintDialog, window-modal over `parent`.
void ShowPrintDialog(QWidget* parent, QPrinter& printer, std::function<void(bool accepted)> done);

// A stand-in that accepts at once with `printer` writing a PDF file to
// `pdfPath` (for tests and for printing to a file).
PrintDialogFn PdfPrintDialog(const QString& pdfPath);

} // namespace velstra
