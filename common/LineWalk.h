#pragma once
// The pixels of a straight line as a one pixel pen sets them, for the
// pictures that write their own pixels: the integer walk with the error
// term dx + dy, which steps in x, in y or in both from pixel to pixel.
#include <cstdlib>

namespace velstra {

// Calls point(x, y) for every pixel of the line from (x0, y0) to (x1, y1),
// in order from the start. The end pixel is included when `WithEnd`; a pen
// moving along a polyline leaves it for the next line.
// Always inlined: the pictures call it per line with the pixel writer as
// `point`, which then keeps its values in registers.
template <bool WithEnd, class Point>
[[gnu::always_inline]] inline void WalkLine(int x0, int y0, int x1, int y1, Point&& point)
{
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    int x = x0, y = y0;
    for (;;) {
        if constexpr (WithEnd) {
            point(x, y);
            if (x == x1 && y == y1)
                return;
        } else {
            if (x == x1 && y == y1)
                return;
            point(x, y);
        }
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

} // namespace velstra
