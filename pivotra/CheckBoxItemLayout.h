#pragma once
// Where the parameter selection list's check box item draws, and which
// clicks toggle it: a 10 x 10 box centred in a column of `boxWidth` at the
// right end of the item, the caption from the left edge, the tick inside
// the box. Pure arithmetic; the drawable (pivotra/ui/CheckBoxItem) paints
// what this says.
#include <QLineF>
#include <QPointF>
#include <QRectF>
#include <array>

namespace pivotra {

inline constexpr double kCheckBoxColumn = 20;   // default width of the box column
inline constexpr double kCheckBoxSize = 10;

struct CheckBoxItemGeometry {
    QRectF box;                    // the square outlined in the box colour
    std::array<QLineF, 2> tick;    // drawn when checked
    QPointF caption;               // top left of the caption text
};

// For an item whose local rectangle is `local`.
CheckBoxItemGeometry CheckBoxItemLayout(const QRectF& local, double boxWidth = kCheckBoxColumn);

// A release at x (local coordinates) toggles when it falls inside the box
// column, both ends included; the y is not looked at.
bool CheckBoxItemHit(const QRectF& local, double pressX, double boxWidth = kCheckBoxColumn);

} // namespace pivotra
