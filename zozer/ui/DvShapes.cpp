/*
 * Implements the draggable marker and cursor widgets. SetKind fixes the moving axis. SetGeometry
 * and Layout size the widget against the plot rectangle and set its drag range, and SetPosition
 * turns a fraction of the plot into a pixel place. paintEvent draws a filled triangle or a 3-pixel
 * line. The mouse handlers drag the shape within its range, update the fraction and call OnMoved.
 * The m_dragging flag lets a user's drag win over SetPosition calls made during it.
 */
#include "zozer/ui/DvShapes.h"
#include "common/ui/WindowMarks.h"
#include "zozer/ui/Colours.h"
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>

namespace zozer {

namespace {

constexpr int kTriangle = 13;
// A triangle's moving coordinate sits this far before its position.
constexpr int kTriangleHalf = 6;

} // namespace

TdvShapes::TdvShapes(QWidget* parent, int tag)
    : QWidget(parent)
    , m_tag(tag)
{
    // The start places are staggered by tag; for example, tag 2 starts at (160, 160).
    setGeometry(tag * 30 + 100, tag * 30 + 100, 15, 15);
    setEnabled(true);
    // Markers and cursors lie over the trace and over each other.
    velstra::MarkLiesOver(this);
    hide();
}

void TdvShapes::SetKind(int kind)
{
    m_kind = kind;
    // Kinds 16 and 32 are even, so they move along x; kinds 17, 33 and 49 are odd, so they move
    // along y.
    m_horizontal = (kind & 1) == 0;
    setCursor(m_horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

bool TdvShapes::IsTriangle() const
{
    return m_kind == ShapeTriggerPos || m_kind == ShapeTriggerLevel || m_kind == ShapeZeroMarker;
}

void TdvShapes::SetGeometry(const PlotGeometry& g)
{
    m_geom = g;
    // Without the changed flag, the geometry is stored but the widget stays where it is.
    if (g.Changed)
        Layout();
}

void TdvShapes::Layout()
{
    const int x0 = m_geom.X, y0 = m_geom.Y, w = m_geom.Width, h = m_geom.Height;
    // Each kind keeps its own coordinate on the moving axis and takes the other from the plot edge
    // it sits on.
    switch (m_kind) {
    case ShapeTriggerPos:
        setGeometry(x(), y0 + h, kTriangle, kTriangle);
        break;
    case ShapeTriggerLevel:
        setGeometry(x0 + w, y(), kTriangle, kTriangle);
        break;
    case ShapeTimeCursor:
        setGeometry(x(), y0, 2, std::max(h, 1));
        break;
    case ShapeVoltCursor:
        setGeometry(x0, y(), std::max(w, 1), 2);
        break;
    case ShapeZeroMarker:
        setGeometry(x0 - kTriangle, y(), kTriangle, kTriangle);
        break;
    // This also covers a shape whose kind was never set; it gets no range and is never
    // repositioned.
    default:
        m_kind = 0;
        setEnabled(false);
        return;
    }
    // For example, a horizontal mover on a plot with X 40 and width 400 gets the range 40 to 440.
    m_rangeMin = m_horizontal ? x0 : y0;
    m_rangeMax = m_rangeMin + (m_horizontal ? w : h);
    SetPosition(m_position);
    update();
}

void TdvShapes::SetPosition(double p)
{
    if (m_dragging)
        return;
    m_position = p;
    // Example: p = 0.5, width 400 and X 40 give 240, so a triangle moves to 234.
    const int e = IsTriangle() ? kTriangleHalf : 0;
    if (m_horizontal)
        move(int(p * m_geom.Width + m_geom.X) - e, y());
    else
        move(x(), int(m_geom.Height * p + m_geom.Y) - e);
}

void TdvShapes::SetColour(TColor c)
{
    if (c != m_colour) {
        m_colour = c;
        update();
    }
}

void TdvShapes::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int W = width(), H = height();
    const QColor c = ToQColor(m_colour);
    if (IsTriangle()) {
        p.setPen(QPen(c, 1, Qt::SolidLine));
        p.setBrush(c);
        QPolygon t;
        // The trigger position triangle points up, the level triangle points left, and the zero
        // marker points right, so each points toward the plot.
        if (m_kind == ShapeTriggerPos)
            t << QPoint(W / 2, 0) << QPoint(W - 1, H - 1) << QPoint(0, H - 1);
        else if (m_kind == ShapeTriggerLevel)
            t << QPoint(W - 1, 0) << QPoint(W - 1, H - 1) << QPoint(0, H / 2);
        else
            t << QPoint(0, 0) << QPoint(0, H - 1) << QPoint(W - 1, H / 2);
        p.drawPolygon(t);
    } else if (m_kind == ShapeTimeCursor || m_kind == ShapeVoltCursor) {
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::FlatCap));
        if (m_kind == ShapeTimeCursor)
            p.drawLine(0, 0, 0, H);
        else
            p.drawLine(0, 0, W, 0);
    }
}

void TdvShapes::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The grab point inside the shape keeps it fixed under the pointer while it is dragged.
    m_grabX = int(e->position().x());
    m_grabY = int(e->position().y());
    m_dragging = true;
}

void TdvShapes::mouseMoveEvent(QMouseEvent* e)
{
    // A zero plot size is refused here because it would divide by zero below.
    if (!(e->buttons() & Qt::LeftButton) || m_geom.Width <= 0 || m_geom.Height <= 0)
        return;
    const QPoint inParent = mapToParent(QPoint(int(e->position().x()), int(e->position().y())));
    const int edge = IsTriangle() ? kTriangleHalf : 0;
    if (m_horizontal) {
        // The std::max keeps the bounds of std::clamp in order when the range is empty.
        const int left = std::clamp(inParent.x() - m_grabX, m_rangeMin, std::max(m_rangeMin, m_rangeMax));
        move(left, y());
        // Example: left 234, edge 6 and rangeMin 40 over a width of 400 give 0.5.
        m_position = double(left + edge - m_rangeMin) / m_geom.Width;
    } else {
        const int top = std::clamp(inParent.y() - m_grabY, m_rangeMin, std::max(m_rangeMin, m_rangeMax));
        move(x(), top);
        m_position = double(top + edge - m_rangeMin) / m_geom.Height;
    }
    if (OnMoved)
        OnMoved(Owner, int(m_position), m_tag);
}

void TdvShapes::mouseReleaseEvent(QMouseEvent*)
{
    // Ending the drag lets SetPosition move the shape again.
    m_dragging = false;
}

} // namespace zozer
