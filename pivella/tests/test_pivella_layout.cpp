// The main window's pixel arithmetic: manufacturer tiles, the selection
// panel and the window's placement on the work area.
#include "pivella/StarterLayout.h"

#include <gtest/gtest.h>

using namespace pivella;

// Ten tiles of size 100 in a 600 by 400 box fall into two rows of five, and each tile's rectangle
// is 100 wide and 120 high.
TEST(PivellaTiles, TenManufacturersInAWideBox)
{
    const TTileLayout t = LayoutTiles(600, 400, 10);
    EXPECT_EQ(t.size, 100);
    EXPECT_EQ(t.pitch, 120);
    ASSERT_EQ(t.tiles.size(), 10u);
    // Column lefts start 5 from the box edge and step by the pitch of 120; the second row starts
    // at 135, which is 130 below the first.
    const int xs[] = {5, 125, 245, 365, 485};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t.tiles[size_t(i)].x(), xs[i % 5]);
        EXPECT_EQ(t.tiles[size_t(i)].y(), i < 5 ? 5 : 135);
        EXPECT_EQ(t.tiles[size_t(i)].width(), 100);
        EXPECT_EQ(t.tiles[size_t(i)].height(), 120);
    }
}

TEST(PivellaTiles, SizeAndPitchTable)
{
    // Each row gives a box, a tile count and the expected size and pitch, and the count also
    // checks that one rectangle comes back per manufacturer.
    struct Case {
        int w, h, n;
        int size, pitch;
    } cases[] = {
        {600, 400, 16, 100, 120},    // (240000 / 110) / 130 = 16: still fits
        {600, 400, 17, 83, 100},     // 0.7 * sqrt(240000 / 17) = 83.17; 600 / (600 / 93)
        {300, 200, 40, 27, 37},      // small tiles: 300 / (300 / 37)
        {50, 2000, 1, 100, 50},      // narrower than a tile: one column
        {0, 0, 3, 0, 0},             // an empty box: no division by zero
        {1000, 700, 0, 100, 111},
    };
    // The tile count must match n in every case, including the 0 by 0 box with three tiles and the
    // 1000 by 700 box with none.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " n=" << c.n);
        const TTileLayout t = LayoutTiles(c.w, c.h, c.n);
        EXPECT_EQ(t.size, c.size);
        EXPECT_EQ(t.pitch, c.pitch);
        EXPECT_EQ(t.tiles.size(), size_t(c.n));
    }
}

TEST(PivellaTiles, NarrowBoxStacksTheTiles)
{
    // At 50 pixels wide only one column fits, so all three tiles sit at x 5 and step down by 130.
    const TTileLayout t = LayoutTiles(50, 2000, 3);
    ASSERT_EQ(t.tiles.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.tiles[size_t(i)].x(), 5);
        EXPECT_EQ(t.tiles[size_t(i)].y(), 5 + 130 * i);
    }
}

namespace {

// Designed input for the selection panel, where only width and height vary between tests: the
// first page control at 100 with a 4-pixel frame, a 120-high box row and a 180-wide button box.
TPanel2Input Panel(int w, int h)
{
    TPanel2Input in;
    in.width = w;
    in.height = h;
    in.pageControl1Top = 100;
    in.pageControl1Frame = 4;
    in.groupBox1Top = 5;
    in.pageControl2Top = 5;
    in.groupBox3Height = 120;
    in.groupBox4Width = 180;
    in.groupBox4Height = 120;
    return in;
}

} // namespace

TEST(PivellaPanel2, ThirdsAndPictureRow)
{
    // With 5 pixels of margin the first page control is a - 10 = 290 wide and 600 - 100 - 10 = 490
    // high. The bottom row sits at 600 - 120 - 10 = 470, and the third page control starts at 5 +
    // 217 + 10 = 232.
    const TPanel2Layout l = LayoutPanel2(Panel(900, 600), 5);
    // a = 300; h = (900 - 30) / 4 = 217; 600 - 217 - 120 >= 96: no shrinking.
    EXPECT_EQ(l.pageControl1, QRect(5, 100, 290, 490));
    EXPECT_EQ(l.groupBox2Width, 290);
    EXPECT_EQ(l.pictureHeight, 217);
    EXPECT_EQ(l.pictureWidth, 300);
    EXPECT_EQ(l.groupBox1, QRect(310, 5, 290, 217));
    EXPECT_EQ(l.pageControl2, QRect(610, 5, 280, 217));
    EXPECT_EQ(l.comboWidth, 290 - 4 - 20);
    EXPECT_EQ(l.groupBox3, QRect(310, 470, 900 - 180 - 310 - 20, 120));
    EXPECT_EQ(l.groupBox4, QRect(710, 470, 180, 120));
    EXPECT_EQ(l.pageControl3, QRect(310, 232, 580, 470 - 232 - 20));
}

// For a 900-wide panel shrinking starts below a height of 433, and the last two cases lie well
// under that threshold.
TEST(PivellaPanel2, LowPanelShrinksThePicturesAtFourToThree)
{
    struct Case {
        int w, h;
        int pictureW, pictureH;
    } cases[] = {
        {900, 433, 300, 217},   // 433 - 217 - 120 = 96: just enough
        {900, 432, 288, 216},   // one pixel lower: h = 432 - 120 - 96, w = 4h / 3
        {900, 400, 245, 184},
        {1200, 500, 378, 284},
    };
    // For 900 by 400, h = 400 - 216 = 184 and w = 4 * 184 / 3 = 245. For 1200 by 500 a third is
    // 400 and h = (1200 - 30) / 4 = 292, but 500 - 292 - 120 = 88 is under 96, so h = 284 and w =
    // 378.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const TPanel2Layout l = LayoutPanel2(Panel(c.w, c.h), 5);
        EXPECT_EQ(l.pictureWidth, c.pictureW);
        EXPECT_EQ(l.pictureHeight, c.pictureH);
        EXPECT_EQ(l.groupBox1.height(), c.pictureH);
        // The picture box is 10 narrower than the picture width and the picture pages 20 narrower,
        // whichever branch set the size.
        EXPECT_EQ(l.groupBox1.width(), c.pictureW - 10);
        EXPECT_EQ(l.pageControl2.width(), c.pictureW - 20);
    }
}

// On a 1280 by 1000 work area the 1016 by 722 default form is centred at (1280 - 1016) / 2 = 132
// and (1000 - 722) / 2 = 139.
TEST(PivellaPlacement, DefaultsAndKeepingOnTheWorkArea)
{
    const QRect work(0, 0, 1280, 1000);
    const QSize form(1016, 722), minimum(640, 500);
    // A stored placement is given as width, height, top, left, so {900, 700, 10, 20} is a window
    // at left 20 and top 10.
    struct Case {
        const char* what;
        TStoredPlacement stored;
        QRect expected;
    } cases[] = {
        {"nothing stored: centred", {}, QRect(132, 139, 1016, 722)},
        {"stored inside", {900, 700, 10, 20}, QRect(20, 10, 900, 700)},
        {"larger than the work area: shrunk and moved in", {3000, 2500, 300, 500}, QRect(500, 300, 780, 700)},
        {"left of the work area", {900, 700, 10, -200}, QRect(0, 10, 900, 700)},
        {"above the work area", {900, 700, -50, 10}, QRect(10, 0, 900, 700)},
        {"past the right edge, narrowed below the minimum: moved left", {900, 700, 0, 1000},
         QRect(1280 - 640, 0, 640, 700)},
        {"past the bottom, lowered below the minimum: moved up", {900, 700, 800, 0}, QRect(0, 500, 900, 500)},
    };
    // A 3000 by 2500 window at left 500, top 300 shrinks to 1280 - 500 = 780 by 700. At left 1000
    // the remaining 280 is under the 640 minimum, so the width becomes 640 and the left 1280 -
    // 640. At top 800 the height likewise becomes 500 with top 500.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PlaceWindow(c.stored, form, minimum, work), c.expected);
    }
}

// On the offset monitor the stored corner (0, 0) lies left of x 1920 and above y 40, so the window
// moves to the work area's corner and keeps its stored 1000 by 800.
TEST(PivellaPlacement, SmallWorkAreaAndOffsetMonitor)
{
    // A form larger than the work area starts at the work area's size.
    EXPECT_EQ(PlaceWindow({}, QSize(1016, 722), QSize(640, 500), QRect(0, 0, 800, 600)), QRect(0, 0, 800, 600));
    // A second monitor right of the first, with a panel at its top.
    EXPECT_EQ(PlaceWindow({1000, 800, 0, 0}, QSize(1016, 722), QSize(640, 500), QRect(1920, 40, 1600, 860)),
              QRect(1920, 40, 1000, 800));
}
