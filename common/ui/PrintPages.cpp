/*
 * Records and prints the pages of a job. StartPages sets the printer and page size and, for own
 * pages, opens the first page. AddPage ends the previous page's painter before it starts the next
 * one, and PrintPages replays each picture on the printer at one page pixel to one printer pixel.
 */
#include "common/ui/PrintPages.h"
#include <QPainter>
#include <QPrinter>
#include <stdexcept>

namespace velstra {

// Resolutions of zero or less become 96.
TPagePicture::TPagePicture(int width, int height, int dpiX, int dpiY)
    : m_width(width), m_height(height), m_dpiX(dpiX > 0 ? dpiX : 96), m_dpiY(dpiY > 0 ? dpiY : 96)
{
}

int TPagePicture::metric(PaintDeviceMetric m) const
{
    switch (m) {
    case PdmWidth:
        return m_width;
    case PdmHeight:
        return m_height;
    case PdmWidthMM:
        // A width of 4800 pixels at 600 dpi gives 4800 × 25.4 / 600 = 203.2, so 203 mm.
        return static_cast<int>(m_width * 25.4 / m_dpiX);
    case PdmHeightMM:
        return static_cast<int>(m_height * 25.4 / m_dpiY);
    case PdmDpiX:
    case PdmPhysicalDpiX:
        return m_dpiX;
    case PdmDpiY:
    case PdmPhysicalDpiY:
        return m_dpiY;
    default:
        return QPicture::metric(m);
    }
}

PrinterPage PrinterPageOf(QPrinter* printer)
{
    PrinterPage p;
    // Without a printer the page is 0 × 0 at 96 dpi.
    if (!printer)
        return p;
    p.width = printer->width();
    p.height = printer->height();
    p.dpiX = printer->logicalDpiX();
    p.dpiY = printer->logicalDpiY();
    return p;
}

TPrintPages::TPrintPages() = default;

TPrintPages::~TPrintPages()
{
    Clear();
}

void TPrintPages::StartPages(QPrinter* printer, bool externalPages)
{
    Clear();
    m_printer = printer;
    m_external = externalPages;
    m_page = PrinterPageOf(printer);
    if (!m_external)
        OpenPage();
}

void TPrintPages::AddPage(const QPicture* page)
{
    if (m_external) {
        if (page)
            m_pages.push_back(page);
        return;
    }
    // A picture is complete only once its painter ends, so the previous page is ended first.
    EndCanvas();
    auto own = std::make_unique<TPagePicture>(m_page.width, m_page.height, m_page.dpiX, m_page.dpiY);
    m_canvas = std::make_unique<QPainter>(own.get());
    // The raw pointer is taken before the move; moving the unique_ptr leaves the picture where it
    // is.
    m_pages.push_back(own.get());
    m_own.push_back(std::move(own));
}

void TPrintPages::EndCanvas()
{
    if (m_canvas) {
        m_canvas->end();
        m_canvas.reset();
    }
}

void TPrintPages::FinishPages()
{
    EndCanvas();
}

const QPicture* TPrintPages::Page(int index) const
{
    if (index < 0 || index >= PageCount())
        return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

void DrawOnPrinter(QPainter& painter, const QPicture& page)
{
    // On a printer the painter enlarges a picture from the screen's
    // resolution to the printer's; the pages are recorded in printer pixels
    // already, so that step is taken back.
    const QPicture screen;
    const QPaintDevice* device = painter.device();
    // With 96 dpi for the screen and 600 for the printer, kx = 0.16, which takes back the 600 / 96
    // = 6.25-fold enlargement.
    const qreal kx = qreal(screen.logicalDpiX()) / qreal(device->logicalDpiX());
    const qreal ky = qreal(screen.logicalDpiY()) / qreal(device->logicalDpiY());
    painter.save();
    painter.scale(kx, ky);
    painter.drawPicture(0, 0, page);
    painter.restore();
}

void TPrintPages::PrintPages()
{
    if (!m_printer)
        throw std::runtime_error("No printer chosen");
    // Ends the last own page so that it is complete before it is replayed.
    EndCanvas();
    m_printer->setDocName(Title);
    QPainter painter;
    if (!painter.begin(m_printer))
        throw std::runtime_error("The printer cannot start the job");
    for (int i = 0; i < PageCount(); ++i) {
        // begin() opens the first page, so a new page is asked for only between pages, and the
        // painter is ended before throwing. With no pages an empty job is begun and ended.
        if (i > 0 && !m_printer->newPage()) {
            painter.end();
            throw std::runtime_error("The printer cannot start a new page");
        }
        DrawOnPrinter(painter, *m_pages[static_cast<size_t>(i)]);
    }
    if (!painter.end())
        throw std::runtime_error("The printer cannot finish the job");
}

void TPrintPages::Clear()
{
    // The painter ends before the pictures are freed, so no picture is freed while a painter is
    // active on it.
    EndCanvas();
    m_pages.clear();
    m_own.clear();
}

} // namespace velstra
