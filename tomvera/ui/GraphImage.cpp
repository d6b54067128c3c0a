#include "tomvera/ui/GraphImage.h"
#include "tomvera/ui/Glyphs.h"
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

namespace tomvera {

QPoint TextTopLeft(int x, int y, int w, int h, int anchor)
{
    if (anchor >= 4 && anchor <= 6)
        x -= w / 2;
    else if (anchor >= 7 && anchor <= 9)
        x -= w;
    if (anchor == 2 || anchor == 5 || anchor == 8)
        y -= h / 2;
    else if (anchor == 3 || anchor == 6 || anchor == 9)
        y -= h;
    return QPoint(x, y);
}

TGraphImageHost::~TGraphImageHost()
{
    End();
}

void TGraphImageHost::End()
{
    m_painter.reset();
}

QPainter* TGraphImageHost::Painter()
{
    if (m_image->isNull())
        return nullptr;
    if (!m_painter || m_painter->device() != m_image)
        m_painter = std::make_unique<QPainter>(m_image);
    return m_painter.get();
}

void TGraphImageHost::GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style)
{
    // The end point itself is not set: a thin line stops one pixel short
    // (every thin line the painter draws runs along a row or a column).
    if (width <= 1) {
        if (x1 == x2 && y1 == y2)
            return;
        if (x1 == x2)
            y2 += y2 > y1 ? -1 : 1;
        else if (y1 == y2)
            x2 += x2 > x1 ? -1 : 1;
    }
    QPainter* p = Painter();
    if (!p)
        return;
    QPen pen(m_pen, width <= 1 ? 1 : width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    if (style == 2)
        pen.setDashPattern({1.0, 1.0});
    p->setPen(pen);
    p->drawLine(x1, y1, x2, y2);
}

void TGraphImageHost::GraphDrawText(int x, int y, const QString& text, int size, int anchor)
{
    QPainter* p = text.isEmpty() ? nullptr : Painter();
    if (!p)
        return;
    QFont font = p->font();
    font.setPointSize(size == 2 ? 8 : 12);
    font.setBold(true);
    p->setFont(font);
    p->setPen(m_pen);
    const QFontMetrics fm(font, m_image);
    const QPoint at = TextTopLeft(x, y, fm.horizontalAdvance(text), fm.height(), anchor);
    p->drawText(at.x(), at.y() + fm.ascent(), text);
}

void TGraphImageHost::GraphSetPenColor(uint32_t color)
{
    m_pen = WinColour(color);
}

void TGraphImageHost::GraphSetBrushColor(uint32_t color)
{
    m_brush = WinColour(color);
}

void TGraphImageHost::GraphClear()
{
    if (QPainter* p = Painter())
        p->fillRect(m_image->rect(), m_brush);
}

} // namespace tomvera
