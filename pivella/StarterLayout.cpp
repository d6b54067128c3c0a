/*
 * Computes window geometry as integer arithmetic on plain sizes: a tile grid for n items, the
 * selection panel's rectangles built on thirds of its width, and a window rectangle fitted onto a
 * work area.
 */
#include "pivella/StarterLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pivella {

TTileLayout LayoutTiles(int w, int h, int n)
{
    TTileLayout out;
    w = std::max(w, 0);
    h = std::max(h, 0);
    n = std::max(n, 0);
    int s = 100;
    const int64_t area = int64_t(w) * int64_t(h);
    // Tiles shrink only when fewer than n 110 by 130 cells fit. Example: 800 by 600 holds
    // 480000/110/130 = 33 cells; for n = 50 the area per tile is 9600, and s = int(0.7 × 97.98) =
    // 68.
    if (n > 0 && (area / 110) / 130 < n) {
        const uint64_t perTile = static_cast<uint64_t>(area) / static_cast<uint64_t>(n);
        s = static_cast<int>(0.7 * std::sqrt(static_cast<double>(perTile)));
    }
    // A box narrower than one tile still has one column.
    const int columns = std::max(1, w / (s + 10));
    const int p = w / columns;
    out.size = s;
    out.pitch = p;
    out.tiles.reserve(static_cast<size_t>(n));
    int x = 0, y = 0;
    for (int i = 0; i < n; ++i) {
        out.tiles.emplace_back(x + 5, y + 5, s, s + 20);
        x += p;
        // The row wraps when another tile at this pitch would pass the width. The next row starts
        // s + 30 lower, leaving 10 pixels below each s + 20 tile.
        if (x > w - p) {
            x = 0;
            y += s + 30;
        }
    }
    return out;
}

TPanel2Layout LayoutPanel2(const TPanel2Input& in, int pageControl1Left)
{
    TPanel2Layout out;
    const int W = in.width;
    const int H = in.height;
    const int a = W / 3;
    out.pageControl1 = QRect(pageControl1Left, in.pageControl1Top, a - 10, H - in.pageControl1Top - 10);
    out.groupBox2Width = a - 10;

    int h = (3 * a - 30) / 4;
    int w = a;
    // When the 4:3 picture of a third's width leaves under 96 pixels beside groupBox4, the height
    // is cut and the width rederived. Example: a 300, H 400, groupBox4 200: h = 217, so h becomes
    // 104 and w 138.
    if (H - h - in.groupBox4Height < 96) {
        h = H - in.groupBox4Height - 96;
        w = 4 * h / 3;
    }
    out.pictureWidth = w;
    out.pictureHeight = h;
    out.groupBox1 = QRect(a + 10, in.groupBox1Top, w - 10, h);
    out.pageControl2 = QRect(2 * a + 10, in.pageControl2Top, w - 20, h);

    out.comboWidth = (a - 10 - in.pageControl1Frame) - 20;

    const int gb3Top = H - in.groupBox3Height - 10;
    const int gb3Left = a + 10;
    out.groupBox3 = QRect(gb3Left, gb3Top, W - in.groupBox4Width - gb3Left - 20, in.groupBox3Height);
    out.groupBox4 = QRect(W - in.groupBox4Width - 10, gb3Top, in.groupBox4Width, in.groupBox4Height);

    const int pc3Top = out.groupBox1.top() + out.groupBox1.height() + 10;
    out.pageControl3 = QRect(a + 10, pc3Top, 2 * a - 20, gb3Top - pc3Top - 20);
    return out;
}

QRect PlaceWindow(const TStoredPlacement& stored, QSize formSize, QSize minimumSize, const QRect& workArea)
{
    const int workLeft = workArea.left();
    const int workTop = workArea.top();
    const int workRight = workArea.left() + workArea.width();    // one past the last column
    const int workBottom = workArea.top() + workArea.height();

    int width = stored.width.value_or(std::min(workArea.width(), formSize.width()));
    int height = stored.height.value_or(std::min(workArea.height(), formSize.height()));
    int top = stored.top.value_or(workTop + (workArea.height() - height) / 2);
    int left = stored.left.value_or(workLeft + (workArea.width() - width) / 2);
    width = std::max(width, minimumSize.width());
    height = std::max(height, minimumSize.height());

    // The clamps run in two passes: width and height shrink first, then any overflow left when the
    // minimum size wins moves the window back. The final max keeps the top-left on the work area
    // even if the window then overflows.
    top = std::max(top, workTop);
    left = std::max(left, workLeft);
    if (left + width > workRight)
        width = std::max(workRight - left, minimumSize.width());
    if (top + height > workBottom)
        height = std::max(workBottom - top, minimumSize.height());
    if (left + width > workRight)
        left = workRight - width;
    if (top + height > workBottom)
        top = workBottom - height;
    top = std::max(top, workTop);
    left = std::max(left, workLeft);
    return QRect(left, top, width, height);
}

} // namespace pivella
