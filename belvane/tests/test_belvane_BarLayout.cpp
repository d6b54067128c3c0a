// The bar's button row, its place on the screen and where its dialogs go.
#include "belvane/BarLayout.h"
#include <gtest/gtest.h>

using namespace belvane;

namespace {

// Gives every button the same width, for the cases where only which buttons are shown matters.
std::array<int, BarButtonCount> AllWidths(int w)
{
    std::array<int, BarButtonCount> a{};
    a.fill(w);
    return a;
}

TEST(BarLayout, ButtonsFromLeftToRightWithTheGapBeforeTheUpdater)
{
    // Every button is shown and all widths are equal, so each left edge is 59 past the one before
    // it, that is a button and its 8 px gap, except before the updater, which starts 64 further
    // on: 244 + 59 + 64 = 367. The client width ends 8 past the last button: 485 + 51 + 8 = 544.
    std::array<bool, BarButtonCount> all{};
    all.fill(true);
    const BarArrangement a = ArrangeButtons(all, AllWidths(kBarButtonWidth));
    const std::array<int, BarButtonCount> expected{8, 67, 126, 185, 244, 367, 426, 485};
    EXPECT_EQ(a.left, expected);
    EXPECT_EQ(a.clientWidth, 544);

    // Oscilloscope and EOBD hidden: not placed, the rest closes up.
    std::array<bool, BarButtonCount> some = all;
    // A hidden button gets -1 and takes no room, so Archive moves into the slot after Starter
    // (67). The updater still keeps its extra 64: the next slot after Workshop would be 185, and
    // 185 + 64 = 249.
    some[BarZozer] = false;
    some[BarEOBD] = false;
    const BarArrangement b = ArrangeButtons(some, AllWidths(kBarButtonWidth));
    EXPECT_EQ(b.left[BarStarter], 8);
    EXPECT_EQ(b.left[BarZozer], -1);
    EXPECT_EQ(b.left[BarArchive], 67);
    EXPECT_EQ(b.left[BarWorkshop], 126);
    EXPECT_EQ(b.left[BarEOBD], -1);
    EXPECT_EQ(b.left[BarUpdate], 249);
    EXPECT_EQ(b.left[BarSettings], 308);
    EXPECT_EQ(b.left[BarExit], 367);
    EXPECT_EQ(b.clientWidth, 426);

    // The updater, settings and Exit are placed even when hidden; widths count.
    std::array<bool, BarButtonCount> none{};
    // Of the first five buttons none is shown, so the updater starts at 8 + 64 = 72. Each button's
    // own width then counts: Settings sits at 72 + 40 + 8 = 120 and Exit at 120 + 51 + 8 = 179.
    // The client width is 179 + 30 + 8 = 217.
    std::array<int, BarButtonCount> widths = AllWidths(51);
    widths[BarUpdate] = 40;
    widths[BarExit] = 30;
    const BarArrangement c = ArrangeButtons(none, widths);
    EXPECT_EQ(c.left[BarUpdate], 72);
    EXPECT_EQ(c.left[BarSettings], 120);
    EXPECT_EQ(c.left[BarExit], 179);
    EXPECT_EQ(c.clientWidth, 217);
}

TEST(BarLayout, PlacementOverWorkAreas)
{
    // A frame 544 x 90 in all: the inside and a frame of 1 px with a 20 px
    // title bar.
    const QSize bar(542, 69);
    // With the frame the bar is 542 + 1 + 1 by 69 + 20 + 1, that is 544 x 90. The expected points
    // are that frame's top-left corner.
    const QMargins frame(1, 20, 1, 1);
    struct Case {
        const char* what;
        std::optional<int> top, left;
        QRect area;
        QPoint expected;
    };
    // With nothing saved, the bar is centred on the work area's top edge: (1920 - 544) / 2 = 688,
    // and (1001 - 544) / 2 = 228.5 drops to 228. A monitor to the right gives 1920 + (1280 - 544)
    // / 2 = 2288. A saved value past the edge is clamped to 1920 - 544 = 1376 on the right and to
    // 1040 - 90 = 950 at the bottom. In an area too small for the bar, the top-left limit wins.
    const Case cases[] = {
        {"first start: top edge, centred", {}, {}, QRect(0, 0, 1920, 1040), QPoint(688, 0)},
        {"centring truncates", {}, {}, QRect(0, 0, 1001, 700), QPoint(228, 0)},
        {"work area below a top panel", {}, {}, QRect(0, 32, 1366, 736), QPoint(411, 32)},
        {"work area of a monitor right of the first", {}, {}, QRect(1920, 30, 1280, 994), QPoint(2288, 30)},
        {"work area of a monitor left of the first", {}, {}, QRect(-1280, 0, 1280, 1024), QPoint(-912, 0)},
        {"saved inside stays", 200, 300, QRect(0, 0, 1920, 1040), QPoint(300, 200)},
        {"saved left only: top 0", {}, 300, QRect(0, 0, 1920, 1040), QPoint(300, 0)},
        {"saved top only: centred", 200, {}, QRect(0, 0, 1920, 1040), QPoint(688, 200)},
        {"monitor gone to the right", 100, 3000, QRect(0, 0, 1920, 1040), QPoint(1376, 100)},
        {"monitor gone below", 2000, 100, QRect(0, 0, 1920, 1040), QPoint(100, 950)},
        {"monitor gone to the left and above", -500, -2000, QRect(0, 0, 1920, 1040), QPoint(0, 0)},
        {"right and bottom pulled in, area not at 0", 5000, 5000, QRect(100, 50, 800, 600), QPoint(356, 560)},
        {"above the area's top", 10, 200, QRect(100, 50, 800, 600), QPoint(200, 50)},
        {"area smaller than the bar: top-left corner kept inside", 300, 300, QRect(10, 20, 400, 60),
         QPoint(10, 20)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceBar(c.top, c.left, bar, frame, c.area), c.expected) << c.what;
}

// The frame counts, whatever the window manager puts round the bar: the
// saved position is the frame's, and one that would put the frame (its
// title bar) off the screen is pulled in, both when it is restored and when
// it is saved (the same function makes the position to save from where the
// frame is).
TEST(BarLayout, PlacementWithTheFrameMargins)
{
    // The client is fixed, so only the frame changes the outer size the limits are worked from.
    const QSize client(544, 69);
    const QRect area(0, 0, 1600, 1000);
    struct Case {
        const char* what;
        QMargins frame;
        std::optional<int> top, left;
        QPoint expected;
    };
    // Centring uses the outer width: 544 gives (1600 - 544) / 2 = 528, 546 gives 527 and 552 gives
    // 524. The right limit is 1600 - 546 = 1054. The bottom limit is 1000 - 90 = 910 with the
    // frame and 1000 - 69 = 931 without one.
    const Case cases[] = {
        {"no frame: centred on the inside", QMargins(), {}, {}, QPoint(528, 0)},
        {"thin frame, title bar: centred on the frame", QMargins(1, 20, 1, 1), {}, {}, QPoint(527, 0)},
        {"thick frame", QMargins(4, 28, 4, 4), {}, {}, QPoint(524, 0)},
        {"the title bar above the screen comes down", QMargins(1, 20, 1, 1), -20, 527, QPoint(527, 0)},
        {"so does a frame partly above", QMargins(4, 28, 4, 4), -1, 10, QPoint(10, 0)},
        {"the frame's right edge counts", QMargins(1, 20, 1, 1), 100, 1056, QPoint(1054, 100)},
        {"the frame's bottom edge counts", QMargins(1, 20, 1, 1), 950, 0, QPoint(0, 910)},
        {"bottom edge without a frame", QMargins(), 950, 0, QPoint(0, 931)},
        {"a frame at the corner stays", QMargins(1, 20, 1, 1), 910, 1054, QPoint(1054, 910)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlaceBar(c.top, c.left, client, c.frame, area), c.expected) << c.what;
}

TEST(BarLayout, DialogsCentredOnTheirOwnerOrTheScreen)
{
    const QRect area(0, 0, 1600, 1000);
    const QMargins frame(1, 20, 1, 1);
    struct Case {
        const char* what;
        QRect centreOn;
        QSize client;
        QMargins frame;
        QPoint expected;
    };
    // With the frame the dialog on the screen is 499 x 548, giving (1600 - 499) / 2 = 550 and
    // (1000 - 548) / 2 = 226. On the owner at the right edge, x = 1300 + (300 - 502) / 2 = 1199,
    // which passes 1600 - 502 = 1098 and is pulled back. Its y = 300 + (200 - 321) / 2 comes to
    // 240. On the top owner, y would come out negative and is raised to 0.
    const Case cases[] = {
        {"on the screen, no frame", area, QSize(497, 527), QMargins(), QPoint(551, 236)},
        {"on the screen, with the frame", area, QSize(497, 527), frame, QPoint(550, 226)},
        {"on an owner at the top: pulled down onto the screen", QRect(527, 0, 546, 90), QSize(701, 240), frame,
         QPoint(449, 0)},
        {"on an owner in the middle", QRect(550, 226, 499, 548), QSize(464, 184), frame, QPoint(566, 397)},
        {"on an owner at the right edge", QRect(1300, 300, 300, 200), QSize(500, 300), frame, QPoint(1098, 240)},
        {"larger than the screen: title bar on it", area, QSize(1700, 1200), frame, QPoint(0, 0)},
        {"on a second monitor", QRect(1600, 0, 1280, 1024), QSize(400, 300), frame, QPoint(2039, 351)},
    };
    for (const Case& c : cases) {
        // The work area is picked from the owner's x. An owner at 1600 or beyond lies on the
        // second monitor, so the dialog is kept inside that monitor's area.
        const QRect work = c.centreOn.x() >= 1600 ? QRect(1600, 0, 1280, 1024) : area;
        EXPECT_EQ(CentreFrame(c.centreOn, c.client, c.frame, work), c.expected) << c.what;
    }
}

} // namespace
