#include "common/GraphPaintCommon.h"
#include <cmath>

namespace velstra {

namespace {

// A limit from a float: truncated toward zero, kept where min + 1 and
// max - 1 still exist; not a number gives 0.
int32_t TruncLimit(float value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lo = double(std::numeric_limits<int32_t>::min()) + 1;
    constexpr double hi = double(std::numeric_limits<int32_t>::max()) - 1;
    return int32_t(std::clamp(std::trunc(double(value)), lo, hi));
}

} // namespace

QString GraphTimeText(int32_t tenths)
{
    constexpr int64_t day = 864000;
    int64_t t = int64_t(tenths) % day;
    if (t < 0)
        t += day;
    return QString::asprintf("%02d:%02d:%02d", int(t / 36000), int(t % 36000 / 600), int(t % 600 / 10));
}

void GraphTextTopLeft(int x, int y, int w, int h, int anchor, int& left, int& top)
{
    left = x;
    top = y;
    if (anchor < 1 || anchor > 9)
        return;
    const int col = (anchor - 1) / 3;   // 0 start, 1 centre, 2 end at x
    const int row = (anchor - 1) % 3;   // 0 start, 1 centre, 2 end at y
    if (col == 1)
        left = x - w / 2;
    else if (col == 2)
        left = x - w;
    if (row == 1)
        top = y - h / 2;
    else if (row == 2)
        top = y - h;
}

int32_t GraphUpperLimit(int32_t min, float value)
{
    const int32_t max = TruncLimit(value);
    if (min < max)
        return max;
    return min == std::numeric_limits<int32_t>::max() ? min : min + 1;
}

int32_t GraphLowerLimit(float value, int32_t max)
{
    const int32_t min = TruncLimit(value);
    if (min < max)
        return min;
    return max == std::numeric_limits<int32_t>::min() ? max : max - 1;
}

int GraphValueY(float value, int32_t min, int32_t max, const GraphGeometry& g)
{
    const int bottom = g.B() - 2;
    const float lo = float(min), hi = float(max);
    if (value < lo || std::isnan(value))
        return bottom;
    if (value > hi)
        return g.T() + 2;
    const float band = float(g.H() - 8);
    const float y = float(g.T() + 4) + band - band * (value - lo) / (hi - lo);
    // Limits too close for single precision give no finite row.
    return std::isfinite(y) ? GraphClampInt(int64_t(y)) : bottom;
}

} // namespace velstra
