#pragma once
// Hands a trace's many short lines to QPainter in few calls. A graph over a
// long time window draws several line segments on every pixel column, most
// of them vertical; drawn one by one each costs a pen check and a stroke of
// its own. TLineBatch collects the solid lines of one pen (width 2 or more,
// square caps, no smoothing) and draws them with one drawLines per pen.
// On a painter without a transformation, consecutive segments of an opaque
// colour and an even width on one pixel column (or one pixel row) that
// overlap are merged into one from the lowest to the highest end: with square
// caps and no smoothing the merged line covers exactly the pixels of the
// pieces, so the picture is the same as drawing every segment. (An odd width
// puts the stroke's edges on pixel borders, where the painter's rounding
// depends on the line's ends; scaled, a pixel centre may lie on a line's edge,
// where a merged run and its pieces part: such lines are drawn as given, only
// gathered per pen.)
//
// Where a pen of even width lays axis-aligned lines on the pixel grid
// (opaque colour, no smoothing, no transformation), those lines are filled
// as the rectangles they cover, which is much cheaper than stroking them.
//
// Everything else (thin or patterned lines) is drawn at once, after what is
// pending. Whoever draws on the same painter by other means, or changes its
// transformation, calls Flush() first; Flush() is also due before the
// painter ends.
#include <QColor>
#include <QLine>
#include <QPen>
#include <vector>

class QPainter;

namespace velstra {

class TLineBatch {
public:
    explicit TLineBatch(QPainter* painter = nullptr);
    // Pending lines go to the old painter first.
    void SetPainter(QPainter* painter);
    QPainter* Painter() const { return m_painter; }

    // A line in `colour`, `width` pixels wide, solid or in `style`.
    void Line(int x1, int y1, int x2, int y2, const QColor& colour, int width, Qt::PenStyle style = Qt::SolidLine);
    // Draws what is pending.
    void Flush();
    // Lines handed to the painter since construction (a merged run counts once).
    long long Drawn() const { return m_drawn; }

private:
    void Keep(const QLine& line);
    void ClosePending();
    void UsePen(const QColor& colour, int width, Qt::PenStyle style);
    // Whether an axis-aligned line of the pending pen may be filled as its
    // rectangle on the current painter.
    bool FillsExactly() const;

    QPainter* m_painter = nullptr;
    // The pen of the pending lines, and the one the painter was last given.
    QPen m_pen;
    bool m_penSet = false;
    std::vector<QLine> m_lines;
    // Axis-aligned lines, ends ordered.
    std::vector<QLine> m_straight;
    // The axis-aligned run still growing: a point, a vertical or a
    // horizontal segment (its ends ordered low to high).
    bool m_open = false;
    QLine m_run;
    long long m_drawn = 0;
};

} // namespace velstra
