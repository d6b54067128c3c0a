// The pixel walk of a straight line: one pixel per step along the longer
// axis, each next to the one before and nearest the true line, from the
// start to the end (the end left out on request), in every direction.
#include "common/LineWalk.h"
#include <gtest/gtest.h>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using Points = std::vector<std::pair<int, int>>;

Points Walk(int x0, int y0, int x1, int y1, bool withEnd)
{
    Points out;
    auto add = [&](int x, int y) { out.emplace_back(x, y); };
    if (withEnd)
        velstra::WalkLine<true>(x0, y0, x1, y1, add);
    else
        velstra::WalkLine<false>(x0, y0, x1, y1, add);
    return out;
}

TEST(LineWalk, AShallowLineStepsOnePixelPerColumnNearestTheLine)
{
    EXPECT_EQ(Walk(0, 0, 4, 2, true), (Points{{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}));
    EXPECT_EQ(Walk(0, 0, 4, 2, false), (Points{{0, 0}, {1, 1}, {2, 1}, {3, 2}}));
}

TEST(LineWalk, EveryDirectionIsAChainOfNeighboursFromStartToEnd)
{
    const int ends[][2] = {{7, 0}, {7, 3}, {7, 7}, {3, 7}, {0, 7}, {-3, 7}, {-7, 7}, {-7, 3},
                           {-7, 0}, {-7, -3}, {-7, -7}, {-3, -7}, {0, -7}, {3, -7}, {7, -7}, {7, -3}};
    for (const auto& e : ends) {
        const int x0 = 10, y0 = 20, x1 = x0 + e[0], y1 = y0 + e[1];
        const Points p = Walk(x0, y0, x1, y1, true);
        ASSERT_EQ(int(p.size()), std::max(std::abs(e[0]), std::abs(e[1])) + 1) << e[0] << ',' << e[1];
        EXPECT_EQ(p.front(), std::make_pair(x0, y0));
        EXPECT_EQ(p.back(), std::make_pair(x1, y1));
        for (size_t k = 0; k < p.size(); ++k) {
            if (k > 0) {
                EXPECT_LE(std::abs(p[k].first - p[k - 1].first), 1);
                EXPECT_LE(std::abs(p[k].second - p[k - 1].second), 1);
            }
            // Within half a pixel of the true line along the shorter axis.
            const double t = double(std::max(std::abs(p[k].first - x0), std::abs(p[k].second - y0)))
                / std::max(std::abs(e[0]), std::abs(e[1]));
            EXPECT_LE(std::abs(p[k].first - (x0 + t * e[0])), 0.5 + 1e-9);
            EXPECT_LE(std::abs(p[k].second - (y0 + t * e[1])), 0.5 + 1e-9);
        }
        // Without its end the walk is the same up to the last pixel.
        EXPECT_EQ(Walk(x0, y0, x1, y1, false), Points(p.begin(), p.end() - 1));
    }
}

TEST(LineWalk, ALineOfOnePointIsThatPointOrNothing)
{
    EXPECT_EQ(Walk(5, 5, 5, 5, true), (Points{{5, 5}}));
    EXPECT_TRUE(Walk(5, 5, 5, 5, false).empty());
}

} // namespace
