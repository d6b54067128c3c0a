#include "common/ui/LineBatch.h"
#include <QPainter>
#include <algorithm>
#include <utility>

namespace velstra {

namespace {

// The same line with its ends ordered low to high on each axis (only used
// for axis-aligned lines, where that keeps the covered pixels).
QLine Ordered(int x1, int y1, int x2, int y2)
{
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    return QLine(x1, y1, x2, y2);
}

} // namespace

TLineBatch::TLineBatch(QPainter* painter) : m_painter(painter)
{
    m_lines.reserve(1024);
    m_straight.reserve(1024);
}

void TLineBatch::SetPainter(QPainter* painter)
{
    if (painter == m_painter)
        return;
    Flush();
    m_painter = painter;
    m_penSet = false;
}

void TLineBatch::UsePen(const QColor& colour, int width, Qt::PenStyle style)
{
    if (m_penSet && m_pen.color() == colour && m_pen.width() == width && m_pen.style() == style)
        return;
    Flush();
    m_pen = QPen(colour, width, style, Qt::SquareCap, Qt::BevelJoin);
    m_penSet = true;
}

void TLineBatch::Line(int x1, int y1, int x2, int y2, const QColor& colour, int width, Qt::PenStyle style)
{
    if (!m_painter)
        return;
    UsePen(colour, width, style);
    if (style != Qt::SolidLine || width < 2) {
        // Thin lines have their own pixel rules, patterns run along each
        // line: neither is merged nor held back.
        m_painter->setPen(m_pen);
        m_painter->drawLine(x1, y1, x2, y2);
        ++m_drawn;
        return;
    }
    // Merged, overlapping pieces of a see-through colour would lose their
    // double blend: only opaque ones merge. A pen of odd width has the edges
    // of its stroke on pixel borders, where the painter's rounding depends
    // on where each line ends: its pieces are stroked one by one. Mapped by a
    // transformation (a screen scale, say), pixel centres may fall on the
    // lines' edges, where a point or a line drawn the other way round takes
    // other pixels than a merged run: there the lines are kept as given.
    if ((x1 != x2 && y1 != y2) || colour.alpha() != 255 || width % 2 != 0 ||
        !m_painter->deviceTransform().isIdentity()) {
        ClosePending();
        Keep(QLine(x1, y1, x2, y2));
        return;
    }
    const QLine s = Ordered(x1, y1, x2, y2);
    if (m_open) {
        QLine& r = m_run;
        const bool sameColumn = s.x1() == s.x2() && r.x1() == r.x2() && s.x1() == r.x1();
        const bool sameRow = s.y1() == s.y2() && r.y1() == r.y2() && s.y1() == r.y1();
        if (sameColumn && s.y1() <= r.y2() && s.y2() >= r.y1()) {
            r.setLine(r.x1(), std::min(r.y1(), s.y1()), r.x2(), std::max(r.y2(), s.y2()));
            return;
        }
        if (sameRow && s.x1() <= r.x2() && s.x2() >= r.x1()) {
            r.setLine(std::min(r.x1(), s.x1()), r.y1(), std::max(r.x2(), s.x2()), r.y2());
            return;
        }
        ClosePending();
    }
    m_run = s;
    m_open = true;
}

void TLineBatch::Keep(const QLine& line)
{
    m_lines.push_back(line);
}

void TLineBatch::ClosePending()
{
    if (!m_open)
        return;
    m_open = false;
    m_straight.push_back(m_run);
}

bool TLineBatch::FillsExactly() const
{
    const int w = m_pen.width();
    return w % 2 == 0 && m_pen.capStyle() == Qt::SquareCap && m_pen.color().alpha() == 255 &&
           !m_painter->testRenderHint(QPainter::Antialiasing) && m_painter->deviceTransform().isIdentity() &&
           m_painter->compositionMode() == QPainter::CompositionMode_SourceOver && m_painter->opacity() == 1.0;
}

void TLineBatch::Flush()
{
    ClosePending();
    if (!m_painter) {
        m_lines.clear();
        m_straight.clear();
        return;
    }
    if (!m_straight.empty()) {
        if (FillsExactly()) {
            // A line of width w with square caps from (x1, y1) to (x2, y2),
            // x1 <= x2, y1 <= y2, on one row or column covers the pixels of
            // this rectangle.
            const int h = m_pen.width() / 2;
            const QColor colour = m_pen.color();
            for (const QLine& l : m_straight)
                m_painter->fillRect(QRect(l.x1() - h, l.y1() - h, l.x2() - l.x1() + 2 * h, l.y2() - l.y1() + 2 * h), colour);
            m_drawn += (long long)m_straight.size();
        } else {
            m_lines.insert(m_lines.end(), m_straight.begin(), m_straight.end());
        }
        m_straight.clear();
    }
    if (m_lines.empty())
        return;
    m_painter->setPen(m_pen);
    m_painter->drawLines(m_lines.data(), int(m_lines.size()));
    m_drawn += (long long)m_lines.size();
    m_lines.clear();
}

} // namespace velstra
