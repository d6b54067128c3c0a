#pragma once
// Zozer's print preview: the shared preview window with Zozer's texts,
// reduced to pages the caller draws itself. The trace window starts a job,
// draws its page on Canvas, finishes the pages and shows the window, which
// opens centred on the trace window and prints each page at the size it was
// recorded at.
#include "common/ui/PrintPreview.h"

namespace zozer {

// The print job's title: "Zozer Brenlow" for the edition device of
// Belvane.ini in that suite folder ([Zarvo] device 263), else "Zozer Morvek".
QString PrintJobTitle(const QString& suiteFolder);

// The printer picture of the print button and of the printing marks.
QPixmap PrinterPicture(int size, qreal devicePixelRatio = 1.0);

class TfrmPrint : public velstra::TPrintPreview {
    Q_OBJECT
public:
    explicit TfrmPrint(QWidget* owner);

    // Begins a job of own pages for `printer` and opens its first page.
    void StartPages(QPrinter* printer) { velstra::TPrintPreview::StartPages(printer, false); }
    // Pages are only ever opened here; printing is the window's own.
    void AddPage(const QPicture* page) = delete;
    void PrintPages() = delete;

protected:
    velstra::PreviewTexts Texts() const override;
    void showEvent(QShowEvent* event) override;
};

} // namespace zozer
