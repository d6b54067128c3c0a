// The bar's button row and its place on the screen.
#include "belvane/BarLayout.h"
#include <gtest/gtest.h>

using namespace belvane;

namespace {

std::array<int, BarButtonCount> AllWidths(int w)
{
    std::array<int, BarButtonCount> a{};
    a.fill(w);
    return a;
}

TEST(BarLayout, ButtonsFromLeftToRightWithTheGapBeforeTheUpdater)
{
    std::array<bool, BarButtonCount> all{};
    all.fill(true);
    const BarArrangement a = ArrangeButtons(all, AllWidths(kBarButtonWidth));
    const std::array<int, BarButtonCount> expected{8, 67, 126, 185, 244, 367, 426, 485};
    EXPECT_EQ(a.left, expected);
    EXPECT_EQ(a.clientWidth, 544);

    // Oscilloscope and EOBD hidden: not placed, the rest closes up.
    std::array<bool, BarButtonCount> some = all;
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
    const QSize bar(544, 90);
    struct Case {
        const char* what;
        std::optional<int> top, left;
        QRect area;
        QPoint expected;
    };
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
        EXPECT_EQ(PlaceBar(c.top, c.left, bar, c.area), c.expected) << c.what;
}

} // namespace
