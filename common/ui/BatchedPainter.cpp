/*
 * Keeps one QPainter on the picture, started lazily by Painter() and shared by the line batch and
 * Direct() callers. Close() detaches the batch, which flushes it, before ending the painter. The
 * scene flag decides whether EndCall() closes the painter or leaves it for EndScene().
 */
#include "common/ui/BatchedPainter.h"
#include <QPainter>

namespace velstra {

TBatchedPainter::TBatchedPainter(QImage* image) : m_image(image) {}

TBatchedPainter::~TBatchedPainter()
{
    Close();
}

void TBatchedPainter::SetImage(QImage* image)
{
    if (image == m_image)
        return;
    // Close first, so pending lines reach the old picture before m_image changes.
    Close();
    m_image = image;
}

void TBatchedPainter::BeginScene()
{
    Close();
    m_inScene = true;
    // Starts the painter now; without a picture this does nothing.
    Painter();
}

void TBatchedPainter::EndScene()
{
    m_inScene = false;
    Close();
}

QPainter* TBatchedPainter::Painter()
{
    if (!m_painter) {
        if (!CanPaint())
            return nullptr;
        m_painter = std::make_unique<QPainter>(m_image);
        // Crisp on the pixel grid, and what the line batch fills exactly.
        m_painter->setRenderHint(QPainter::Antialiasing, false);
        m_painter->setBrush(Qt::NoBrush);
        m_lines.SetPainter(m_painter.get());
    }
    return m_painter.get();
}

void TBatchedPainter::Line(int x1, int y1, int x2, int y2, const QColor& colour, int width, Qt::PenStyle style)
{
    if (Painter())
        m_lines.Line(x1, y1, x2, y2, colour, width, style);
}

QPainter* TBatchedPainter::Direct()
{
    QPainter* p = Painter();
    // Flushing first keeps pending lines beneath whatever the caller draws next.
    if (p)
        m_lines.Flush();
    return p;
}

void TBatchedPainter::EndCall()
{
    if (!m_inScene)
        Close();
}

void TBatchedPainter::Close()
{
    // The pending lines go to the painter before it ends.
    m_lines.SetPainter(nullptr);
    // Reset only after the batch has flushed and let go; the reverse order would leave the batch
    // pointing at a destroyed painter.
    m_painter.reset();
}

} // namespace velstra
