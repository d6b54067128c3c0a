/*
 * Places an item's check box, tick and caption, and decides whether a release falls in the box
 * column, which both functions put boxWidth wide at the item's right end.
 */
#include "pivotra/CheckBoxItemLayout.h"

namespace pivotra {

CheckBoxItemGeometry CheckBoxItemLayout(const QRectF& local, double boxWidth)
{
    CheckBoxItemGeometry g;
    const double x0 = local.left() + local.width() - boxWidth;
    // With the default column of 20 and an item from x 0 to 100, x0 = 80 and d = 5, so the box
    // spans x 85..95 and y top+5..top+15.
    const double d = (boxWidth - kCheckBoxSize) / 2;
    const double top = local.top();
    g.box = QRectF(QPointF(x0 + d, top + 5), QPointF(x0 + d + kCheckBoxSize, top + 15));
    const QPointF corner(x0 + d + 4, top + 12);
    g.tick = {QLineF(corner, QPointF(x0 + d + 2, top + 9)), QLineF(corner, QPointF(x0 + d + 8, top + 7))};
    g.caption = QPointF(local.left() + 3, top);
    return g;
}

bool CheckBoxItemHit(const QRectF& local, double pressX, double boxWidth)
{
    const double right = local.left() + local.width();
    const double left = right - boxWidth;
    return left <= pressX && pressX <= right;
}

} // namespace pivotra
