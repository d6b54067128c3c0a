/*
 * Computes where the bar's buttons go and where the bar's or a dialog's frame sits on the screen,
 * without touching any window. ArrangeButtons lays the buttons out left to right using fixed gaps.
 * PlaceBar turns an optional saved position and the frame margins into a top-left corner pulled
 * inside the work area. CentreFrame centres a frame on a rectangle and then hands off to PlaceBar.
 */
#include "belvane/BarLayout.h"

namespace belvane {

BarArrangement ArrangeButtons(const std::array<bool, BarButtonCount>& visible,
                              const std::array<int, BarButtonCount>& width)
{
    BarArrangement a;
    a.left.fill(-1);
    int x = 8;
    for (int b : {BarStarter, BarZozer, BarArchive, BarWorkshop, BarEOBD}) {
        if (!visible[b])
            continue;
        a.left[b] = x;
        x += width[b] + 8;
    }
    // Example, with all five program buttons visible and every width 51: the program buttons end
    // at x = 303, Update sits at 367, Settings at 426 and Exit at 485, and clientWidth is 544.
    a.left[BarUpdate] = x + 64;
    x += width[BarUpdate] + 72;
    a.left[BarSettings] = x;
    x += width[BarSettings] + 8;
    a.left[BarExit] = x;
    a.clientWidth = x + width[BarExit] + 8;
    return a;
}

QPoint PlaceBar(std::optional<int> top, std::optional<int> left, const QSize& client, const QMargins& frame,
                const QRect& workArea)
{
    const int width = client.width() + frame.left() + frame.right();
    const int height = client.height() + frame.top() + frame.bottom();
    // The work area as the edges of a rectangle whose right and bottom lie
    // just outside it.
    const int areaLeft = workArea.x();
    const int areaTop = workArea.y();
    const int areaRight = workArea.x() + workArea.width();
    const int areaBottom = workArea.y() + workArea.height();

    int t = top.value_or(0);
    // Example: a work area 1920 wide starting at x 0 and a frame 560 wide give l = 680.
    int l = left.has_value() ? *left : areaLeft + (workArea.width() - width) / 2;
    auto pullTopLeft = [&] {
        if (t < areaTop)
            t = areaTop;
        if (l < areaLeft)
            l = areaLeft;
    };
    pullTopLeft();
    if (l + width > areaRight)
        l = areaRight - width;
    if (t + height > areaBottom)
        t = areaBottom - height;
    pullTopLeft();
    return QPoint(l, t);
}

QPoint CentreFrame(const QRect& centreOn, const QSize& client, const QMargins& frame, const QRect& workArea)
{
    const int width = client.width() + frame.left() + frame.right();
    const int height = client.height() + frame.top() + frame.bottom();
    return PlaceBar(centreOn.y() + (centreOn.height() - height) / 2, centreOn.x() + (centreOn.width() - width) / 2,
                    client, frame, workArea);
}

} // namespace belvane
