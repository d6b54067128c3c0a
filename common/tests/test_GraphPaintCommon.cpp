// The arithmetic both graph painters share: clipping a line to the plot,
// the row of a value and the channel limits, at their edges.
#include "common/GraphPaintCommon.h"
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace velstra;

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(GraphPaintCommon, LinesAreClippedToThePlotColumns)
{
    struct Case {
        int left, right;
        int in[4];
        int out[4];
    };
    const Case cases[] = {
        // Inside: unchanged.
        {100, 200, {110, 5, 190, 50}, {110, 5, 190, 50}},
        // Right end past the edge: moved onto it along the line.
        {100, 200, {150, 0, 250, 100}, {150, 0, 200, 50}},
        // Left end before the edge, drawn right to left.
        {100, 200, {150, 0, 50, 100}, {150, 0, 100, 50}},
        // Both ends out on both sides.
        {100, 200, {0, 0, 300, 300}, {100, 100, 200, 200}},
        // Wholly right of the plot: collapses onto the edge, still drawn.
        {100, 200, {300, 10, 400, 60}, {200, -40, 200, -40}},
        // A vertical line outside: the second end keeps its row, the first
        // then takes it.
        {100, 200, {40, 10, 40, 90}, {100, 90, 100, 90}},
        // Either edge unset (-1): no clipping at all.
        {-1, 200, {0, 0, 300, 300}, {0, 0, 300, 300}},
        {100, -1, {0, 0, 300, 300}, {0, 0, 300, 300}},
        // Far-off ends do not overflow.
        {100, 200, {kMin, 0, kMax, 1000}, {100, 500, 200, 500}},
    };
    for (const Case& c : cases) {
        int x1 = c.in[0], y1 = c.in[1], x2 = c.in[2], y2 = c.in[3];
        GraphClipLine(c.left, c.right, x1, y1, x2, y2);
        EXPECT_EQ(x1, c.out[0]) << c.in[0] << "," << c.in[2];
        EXPECT_EQ(y1, c.out[1]) << c.in[0] << "," << c.in[2];
        EXPECT_EQ(x2, c.out[2]) << c.in[0] << "," << c.in[2];
        EXPECT_EQ(y2, c.out[3]) << c.in[0] << "," << c.in[2];
    }
}

TEST(GraphPaintCommon, ValuesMapToRowsInsideThePlot)
{
    GraphGeometry g;
    g.width = 1111;
    g.height = 226;   // plot rows 5..205; values from 201 (min) to 9 (max)
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float v;
        int32_t min, max;
        int y;
    };
    const Case cases[] = {
        {0, 0, 100, 201},    {100, 0, 100, 9},   {50, 0, 100, 105},  {-0.5f, 0, 100, 203}, {100.5f, 0, 100, 7},
        {nan, 0, 100, 203},  {inf, 0, 100, 7},   {-inf, 0, 100, 203},
        // Limits one apart at the top of the range are one number in single
        // precision: no division by zero, the bottom row.
        {float(kMax), kMax - 1, kMax, 203},
        {0, kMin + 1, kMax - 1, 105},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GraphValueY(c.v, c.min, c.max, g), c.y) << c.v << " in " << c.min << ".." << c.max;
}

TEST(GraphPaintCommon, LimitsStayApartAndTruncateTowardZero)
{
    EXPECT_EQ(GraphUpperLimit(0, 12.9f), 12);
    EXPECT_EQ(GraphUpperLimit(0, -3.9f), 1);      // -3 is below the minimum: min + 1
    EXPECT_EQ(GraphUpperLimit(kMax, 5.0f), kMax);  // no room above: stays
    EXPECT_EQ(GraphUpperLimit(-10, std::nanf("")), 0);
    EXPECT_EQ(GraphUpperLimit(0, 1e20f), kMax - 1);
    EXPECT_EQ(GraphLowerLimit(-3.9f, 12), -3);
    EXPECT_EQ(GraphLowerLimit(60.7f, 51), 50);
    EXPECT_EQ(GraphLowerLimit(-1e20f, 0), kMin + 1);
    EXPECT_EQ(GraphLowerLimit(5.0f, kMin), kMin);
}

} // namespace
