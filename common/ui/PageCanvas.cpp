/*
 * Draws print pages through a QPainter and fills a page store page by page. TPainterCanvas keeps
 * the pen colour, pen width and font colour itself and applies them again to each painter it is
 * given, so they carry over from one page's painter to the next. TStorePageTarget points its
 * canvas at the store's painter again after every call that replaces or ends that painter.
 */
#include "common/ui/PageCanvas.h"
#include "common/ui/PrintPages.h"
#include <QFont>
#include <QFontMetrics>
#include <QPainter>

namespace velstra {

TPainterCanvas::TPainterCanvas(QPainter* painter)
{
    SetPainter(painter);
}

// Each new painter gets antialiasing off, no brush and the kept pen.
void TPainterCanvas::SetPainter(QPainter* painter)
{
    m_painter = painter;
    if (m_painter) {
        m_painter->setRenderHint(QPainter::Antialiasing, false);
        m_painter->setBrush(Qt::NoBrush);
        ApplyPen();
    }
}

void TPainterCanvas::ApplyPen()
{
    // A flat cap ends each line exactly at its two endpoints.
    if (m_painter)
        m_painter->setPen(QPen(m_penColour, m_penWidth, Qt::SolidLine, Qt::FlatCap));
}

void TPainterCanvas::SetFont(const QString& family, int pointSize, const QColor& colour)
{
    m_fontColour = colour;
    // Without a painter only the colour is kept; the family and size reach only the painter
    // present at the call. Point sizes of zero or less become 1.
    if (!m_painter)
        return;
    QFont f(family);
    f.setPointSize(pointSize > 0 ? pointSize : 1);
    m_painter->setFont(f);
}

void TPainterCanvas::SetPen(const QColor& colour)
{
    m_penColour = colour;
    ApplyPen();
}

void TPainterCanvas::SetPenWidth(int width)
{
    m_penWidth = width > 0 ? width : 1;
    ApplyPen();
}

int TPainterCanvas::TextWidth(const QString& text)
{
    if (!m_painter)
        return 0;
    // Measured against the painter's device, so on a page picture the widths come out in printer
    // pixels.
    return QFontMetrics(m_painter->font(), m_painter->device()).horizontalAdvance(text);
}

int TPainterCanvas::TextHeight(const QString& text)
{
    if (!m_painter)
        return 0;
    // The font's line height; the text itself does not change it.
    return QFontMetrics(m_painter->font(), m_painter->device()).height();
}

void TPainterCanvas::TextOut(int x, int y, const QString& text)
{
    if (!m_painter)
        return;
    const QFontMetrics fm(m_painter->font(), m_painter->device());
    m_painter->setPen(m_fontColour);
    // The y given is the top of the text cell and drawText takes the baseline, so the ascent is
    // added; the line pen is put back afterwards.
    m_painter->drawText(x, y + fm.ascent(), text);
    ApplyPen();
}

void TPainterCanvas::Line(int x1, int y1, int x2, int y2)
{
    if (m_painter)
        m_painter->drawLine(x1, y1, x2, y2);
}

void TPainterCanvas::StretchDraw(const QRect& rect, const QImage& image)
{
    if (m_painter && !image.isNull() && rect.isValid())
        m_painter->drawImage(rect, image);
}

TStorePageTarget::TStorePageTarget(TPrintPages& pages, QPrinter* printer) : m_pages(pages), m_printer(printer) {}

void TStorePageTarget::StartPages()
{
    m_pages.StartPages(m_printer, false);
    m_canvas.SetPainter(m_pages.Canvas());
}

void TStorePageTarget::OpenPage()
{
    m_pages.OpenPage();
    // OpenPage replaces the store's painter, so the canvas is pointed at the new one.
    m_canvas.SetPainter(m_pages.Canvas());
}

void TStorePageTarget::FinishPages()
{
    // Detached first, because FinishPages destroys the store's painter.
    m_canvas.SetPainter(nullptr);
    m_pages.FinishPages();
}

int TStorePageTarget::PageWidth() const
{
    return m_pages.PageWidth();
}

int TStorePageTarget::PageHeight() const
{
    return m_pages.PageHeight();
}

void TStorePageTarget::SetTitle(const QString& title)
{
    m_pages.Title = title;
}

TPageCanvas& TStorePageTarget::Canvas()
{
    return m_canvas;
}

} // namespace velstra
