/*
 * Shows the platform print dialog without blocking, or replaces it with a PDF printer that answers
 * at once.
 */
#include "common/ui/PrintDialog.h"
#include <QPrintDialog>
#include <QPrinter>

namespace velstra {

void ShowPrintDialog(QWidget* parent, QPrinter& printer, std::function<void(bool accepted)> done)
{
    auto* dialog = new QPrintDialog(&printer, parent);
    dialog->setObjectName(QStringLiteral("PrintDialog1"));
    // Freed once closed; finished comes on accept and cancel alike.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [done = std::move(done)](int result) {
        if (done)
            done(result == QDialog::Accepted);
    });
    dialog->open();
}

PrintDialogFn PdfPrintDialog(const QString& pdfPath)
{
    return [pdfPath](QWidget*, QPrinter& printer, std::function<void(bool)> done) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfPath);
        // done(true) runs before this call returns; parent is not used.
        if (done)
            done(true);
    };
}

} // namespace velstra
