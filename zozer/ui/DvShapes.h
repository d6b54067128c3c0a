#pragma once
// The small draggable shapes a trace window places over its plot: the
// trigger position and level markers, the zero-offset markers and the time
// and voltage cursors. Each keeps its place as a fraction of the plot, lays
// itself out from the plot geometry the window hands it and reports a drag
// through its callback.
#include "zozer/TracePlot.h"
#include <QWidget>
#include <functional>

namespace zozer {

inline constexpr int ShapeTriggerPos = 16;   // 13 x 13 below the plot, moves along x
inline constexpr int ShapeTriggerLevel = 17; // 13 x 13 right of the plot, moves along y
inline constexpr int ShapeTimeCursor = 32;   // 2 wide, plot high
inline constexpr int ShapeVoltCursor = 33;   // plot wide, 2 high
inline constexpr int ShapeZeroMarker = 49;   // 13 x 13 left of the plot, moves along y

class TdvShapes : public QWidget {
public:
    // (owner, int(position), tag) while the shape is dragged.
    using MovedFn = std::function<void(QObject* owner, int position, int tag)>;

    // Hidden, 15 x 15 at (tag x 30 + 100) both ways, until the owner gives
    // it a kind and a geometry.
    TdvShapes(QWidget* parent, int tag);

    // Odd kinds move vertically, even kinds horizontally; an unknown kind
    // makes an inert, disabled shape at the next layout.
    void SetKind(int kind);
    int Kind() const { return m_kind; }
    // Copies the geometry; lays out only when its changed flag is set.
    void SetGeometry(const PlotGeometry& g);
    const PlotGeometry& Geometry() const { return m_geom; }
    void Layout();
    // Ignored while the shape is dragged.
    void SetPosition(double p);
    double GetPosition() const { return m_position; }
    void SetColour(TColor c);
    TColor Colour() const { return m_colour; }
    int Tag() const { return m_tag; }
    bool HorizontalMover() const { return m_horizontal; }
    bool Dragging() const { return m_dragging; }
    int RangeMin() const { return m_rangeMin; }
    int RangeMax() const { return m_rangeMax; }

    MovedFn OnMoved;
    QObject* Owner = nullptr;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool IsTriangle() const;

    double m_position = 0.0;
    bool m_horizontal = false;
    int m_kind = 0;
    PlotGeometry m_geom;
    int m_rangeMin = 0;
    int m_rangeMax = 0;
    TColor m_colour = 0x0000FF;
    bool m_dragging = false;
    int m_grabX = 0;
    int m_grabY = 0;
    int m_tag = 0;
};

} // namespace zozer
