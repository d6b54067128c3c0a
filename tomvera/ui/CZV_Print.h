#pragma once
// Record printing: lays a record page of the detail pane out into printer
// pages with the configured margins and the company header, and draws car
// lists page by page. The pages go to the print preview.
#include "common/ui/PageCanvas.h"
#include "common/ui/PrintPages.h"
#include <QString>
#include <memory>
#include <vector>

class QPrinter;
class QTextDocument;

namespace tomvera {

class Formatter;
class TfrmPrint;

// The job title of record pages (with its trailing blank).
inline constexpr const char* kHtmlJobTitle = "Archive ";
// The font of the car lists; a metric-compatible serif stands in for it.
inline constexpr const char* kCarsFont = "Times New Roman";
// Height of the company header band above the text, in centimetres.
inline constexpr double kHeaderBandCm = 3.1;
// Record pages are laid out at this resolution, then drawn at the printer's:
// sizes given in pixels come out as they do on the screen.
inline constexpr int kLayoutDpi = 96;

class CZV_Print {
public:
    CZV_Print(TfrmPrint& preview, const Formatter& formatter);
    ~CZV_Print();
    CZV_Print(const CZV_Print&) = delete;
    CZV_Print& operator=(const CZV_Print&) = delete;

    // The firm's web address; it heads every car-list page.
    QString WebText;
    // The suite folder ("/" at the end); Belvane.ini lies there.
    QString SuiteFolder;
    // The program's folder ("/" at the end); the logo folder of car lists is
    // relative to it. Empty: the running program's folder.
    QString ProgramFolder;

    // Fills the preview with the pages of the document (external pages,
    // owned by this object until it is destroyed), for `printer`. Belvane.ini
    // [Firma] paper_left, paper_top, paper_right, paper_bot (millimetres)
    // widen the printer's unprintable edges; the company header fills the
    // band above the text. Throws std::runtime_error when the margins leave
    // no room for text.
    void PrintHtml(const QTextDocument& document, QPrinter* printer);
    // Fills the preview with the car-list pages of the file (own pages of the
    // preview). A missing file makes no page.
    void PrintCarsList(const QString& fileName, QPrinter* printer);
    // The car-list drawing on any page target, in its pixels.
    void DrawCarsList(const QString& fileName, velstra::TPageTarget& target) const;

    // Folder of the manufacturers' logos ("/" at the end).
    QString LogoFolder() const;
    int HtmlPageCount() const { return static_cast<int>(m_pages.size()); }

private:
    TfrmPrint& m_preview;
    const Formatter& m_formatter;
    std::vector<std::unique_ptr<velstra::TPagePicture>> m_pages;
};

} // namespace tomvera
