#include "tomvera/ui/GraphImage.h"
#include "tomvera/ui/Glyphs.h"
#include <QFont>
#include <QFontMetrics>
#include <QPen>
#include <algorithm>
#include <cstdlib>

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
    m_bits = nullptr;
}

QPainter* TGraphImageHost::Painter()
{
    if (m_image->isNull())
        return nullptr;
    if (!m_painter || m_painter->device() != m_image) {
        m_painter.reset();
        m_painter = std::make_unique<QPainter>(m_image);
        // The wide lines are set straight into the picture's pixels; the
        // painter draws into the same memory at once, so the two keep
        // their order.
        const QImage::Format f = m_image->format();
        m_bits = (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
                  f == QImage::Format_ARGB32_Premultiplied)
                     ? reinterpret_cast<uint32_t*>(m_image->bits())
                     : nullptr;
        m_stride = m_image->bytesPerLine() / 4;
    }
    return m_painter.get();
}

void TGraphImageHost::WideLine(int x1, int y1, int x2, int y2)
{
    // The pen's 2 x 2 pixels (the point and the ones left of and above it)
    // at every point of the line from its start to its end; a line along a
    // row or a column covers what a square-capped pen of width 2 covers.
    const uint32_t c = 0xFF000000u | m_pen.rgb();
    const int w = m_image->width(), h = m_image->height();
    auto block = [&](int x, int y) {
        for (int yy = y - 1; yy <= y; ++yy) {
            if (yy < 0 || yy >= h)
                continue;
            uint32_t* row = m_bits + size_t(yy) * size_t(m_stride);
            if (x - 1 >= 0 && x - 1 < w)
                row[x - 1] = c;
            if (x >= 0 && x < w)
                row[x] = c;
        }
    };
    if (x1 == x2) {
        if (x1 < 0 || x1 > w)
            return;
        const int lo = std::max(std::min(y1, y2), -1), hi = std::min(std::max(y1, y2), h);
        for (int y = lo - 1; y <= hi; ++y) {
            if (y < 0 || y >= h)
                continue;
            uint32_t* row = m_bits + size_t(y) * size_t(m_stride);
            if (x1 - 1 >= 0)
                row[x1 - 1] = c;
            if (x1 < w)
                row[x1] = c;
        }
        return;
    }
    // Far outside the picture nothing shows; keep the walk short.
    const int64_t limit = 4 * int64_t(std::max(w, h)) + 16;
    if (std::abs(int64_t(x2) - x1) > limit || std::abs(int64_t(y2) - y1) > limit) {
        QPainter* p = m_painter.get();
        p->setPen(QPen(m_pen, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p->drawLine(x1, y1, x2, y2);
        return;
    }
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1, y = y1;
    for (;;) {
        block(x, y);
        if (x == x2 && y == y2)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void TGraphImageHost::ThinLine(int x1, int y1, int x2, int y2, bool dotted)
{
    // One pixel wide along a row or a column, both ends set; dotted: every
    // other pixel from the start.
    const uint32_t c = 0xFF000000u | m_pen.rgb();
    const int w = m_image->width(), h = m_image->height();
    const int dx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0), dy = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
    const int steps = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
    if (steps > 4 * std::max(w, h) + 16)
        return;   // nothing the painter draws is that long; keep the walk short
    for (int k = 0; k <= steps; k += dotted ? 2 : 1) {
        const int x = x1 + k * dx, y = y1 + k * dy;
        if (x >= 0 && x < w && y >= 0 && y < h)
            m_bits[size_t(y) * size_t(m_stride) + size_t(x)] = c;
    }
}

void TGraphImageHost::GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style)
{
    QPainter* p = Painter();
    if (!p)
        return;
    if (width == 2 && style != 2 && m_bits) {
        WideLine(x1, y1, x2, y2);
        return;
    }
    // The end point itself is not set: a thin line stops one pixel short
    // (every thin line the painter draws runs along a row or a column).
    if (width <= 1) {
        if (x1 == x2 && y1 == y2)
            return;
        if (x1 == x2)
            y2 += y2 > y1 ? -1 : 1;
        else if (y1 == y2)
            x2 += x2 > x1 ? -1 : 1;
        if (m_bits && (x1 == x2 || y1 == y2)) {
            ThinLine(x1, y1, x2, y2, style == 2);
            return;
        }
    }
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
