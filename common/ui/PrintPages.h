#pragma once
// The pages of one print job, in print order. A job holds either own pages,
// which the store records on a painter at the printer's resolution and owns,
// or external pages, pictures that belong to the caller and stay its own.
// The store has no page limit.
#include <QPicture>
#include <QString>
#include <memory>
#include <vector>

class QPainter;
class QPaintDevice;
class QPrinter;

namespace velstra {

// A recorded page that measures like the printer it is meant for: fonts and
// text widths come out as they will on paper. Width and height are the
// printable page in printer pixels.
class TPagePicture : public QPicture {
public:
    TPagePicture(int width, int height, int dpiX, int dpiY);
    int PageWidth() const { return m_width; }
    int PageHeight() const { return m_height; }

protected:
    int metric(PaintDeviceMetric m) const override;

private:
    int m_width, m_height, m_dpiX, m_dpiY;
};

// The printable page of a printer, in its device pixels, and its resolution.
struct PrinterPage {
    int width = 0;
    int height = 0;
    int dpiX = 96;
    int dpiY = 96;
};
PrinterPage PrinterPageOf(QPrinter* printer);

// Draws a page recorded in printer pixels at (0, 0) on a painter that is
// active on a printer, one page pixel to one printer pixel.
void DrawOnPrinter(QPainter& painter, const QPicture& page);

class TPrintPages {
public:
    TPrintPages();
    ~TPrintPages();
    TPrintPages(const TPrintPages&) = delete;
    TPrintPages& operator=(const TPrintPages&) = delete;

    // Begins a job for `printer` (the caller's; it outlives the job). The
    // pages of an earlier job are let go (own pages freed). With own pages
    // the first page is opened at once, so such a job never has fewer than
    // one page. Reads PageWidth and PageHeight from the printer.
    void StartPages(QPrinter* printer, bool externalPages);
    // Appends a page. External job: `page` is the caller's and must stay
    // alive until the preview has closed or PrintPages has returned; a null
    // page is ignored. Own job: a new empty page, which becomes Canvas.
    void AddPage(const QPicture* page = nullptr);
    // A new own page to draw on through Canvas.
    void OpenPage() { AddPage(nullptr); }
    // The painter of the own page opened last, in printer pixels within
    // PageWidth x PageHeight; null in an external job or after FinishPages.
    // Opening the next page completes the one before.
    QPainter* Canvas() const { return m_canvas.get(); }
    // Completes the last own page. Called once after the last page.
    void FinishPages();
    // Prints every page through the job's printer, Title as the job name.
    // Throws std::runtime_error when the printer fails.
    void PrintPages();
    // Lets go of the pages: own pages are freed, external ones only
    // forgotten. PageWidth, PageHeight and the printer stay.
    void Clear();

    int PageCount() const { return static_cast<int>(m_pages.size()); }
    const QPicture* Page(int index) const;
    int PageWidth() const { return m_page.width; }
    int PageHeight() const { return m_page.height; }
    const PrinterPage& Page() const { return m_page; }
    bool ExternalPages() const { return m_external; }
    QPrinter* Printer() const { return m_printer; }

    QString Title;

private:
    void EndCanvas();

    QPrinter* m_printer = nullptr;
    bool m_external = false;
    PrinterPage m_page;
    std::vector<const QPicture*> m_pages;
    std::vector<std::unique_ptr<TPagePicture>> m_own;
    std::unique_ptr<QPainter> m_canvas;
};

} // namespace velstra
