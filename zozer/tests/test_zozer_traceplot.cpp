// The arithmetic of a trace window's picture: plot geometry, value/pixel
// mapping, grid lines, the min/max reduction of a ring (against a plain,
// sample-by-sample reduction kept here) and the read-out texts.
#include "unpacked_ring.h"
#include "zozer/TracePlot.h"
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <vector>

using namespace zozer;

namespace {

PlotGeometry Plot(int w, int h, bool hgrid = true)
{
    PlotGeometry g;
    g.HGrid = hgrid;
    UpdatePlotGeometry(g, w, h, 15, 15);
    return g;
}

TPlotZoom Zoomed(int state, float hs, float hf, float vs = 0.0f, float vf = 1.0f)
{
    TPlotZoom z;
    z.State = state;
    z.HorStart = hs;
    z.HorFactor = hf;
    z.VerStart = vs;
    z.VerFactor = vf;
    return z;
}

// A ring of N samples: values and the raw words that belong to them.
struct Ring {
    std::vector<uint16_t> raw;
    std::vector<float> values;
    uint32_t N = 0, start = 0, valid = 0;

    explicit Ring(uint32_t n, uint32_t capacity = 0)
        : raw(capacity ? capacity : n)
        , values(capacity ? capacity : n)
        , N(n)
        , valid(n)
    {
    }
    void Set(uint32_t i, float v, uint16_t marks = 0)
    {
        values[i] = v;
        const int w = std::clamp(int(std::lround(v)) + 512, 0, 1023);
        raw[i] = uint16_t(w) | marks;
    }
    TTraceSource Source(bool roll = false, double scale = 1.0, double zero = 0.0) const
    {
        TTraceSource s;
        s.Raw = raw.data();
        s.Values = values.data();
        s.Capacity = uint32_t(raw.size());
        s.N = N;
        s.Start = start;
        s.Valid = valid;
        s.Roll = roll;
        s.Scale = scale;
        s.ZeroShift = zero;
        return s;
    }
};

// A wave with spikes, flat stretches inside the range and at both input
// limits, and marks.
Ring Wave(uint32_t n, uint32_t start = 0, uint32_t valid = 0)
{
    Ring r(n);
    for (uint32_t i = 0; i < n; ++i) {
        float v = float(300.0 * std::sin(i * 0.013) + 80.0 * std::sin(i * 0.31));
        if (i % 997 == 0)
            v = 505.0f;
        if (i % 1499 == 7)
            v = -510.0f;
        uint16_t marks = 0;
        if (i % 2003 == 11)
            marks = MarkM1;
        if (i % 3001 == 5)
            marks = MarkM2;
        if (i % 4001 == 3)
            marks = MarkM1 | MarkM2;
        r.Set(i, v, marks);
    }
    // Flat stretches: in range, at the lower and the upper input limit.
    for (uint32_t i = n / 5; i < n / 5 + n / 20; ++i)
        r.Set(i, 40.0f);
    for (uint32_t i = n / 2; i < n / 2 + n / 20; ++i)
        r.Set(i, -512.0f);
    for (uint32_t i = 3 * n / 4; i < 3 * n / 4 + n / 20; ++i)
        r.Set(i, 511.0f);
    r.start = start % n;
    r.valid = valid ? valid : n;
    return r;
}

// The reduction as plainly as it can be written: sample by sample, with a
// division per sample and ValueToPixel per sample.
struct Reference {
    std::vector<int32_t> top, bottom;
    std::vector<uint16_t> flags;
    int32_t count = 0;
    int32_t x0 = 0;
    double step = 1.0;
    bool drawn = false;
};

Reference PlainReduce(const PlotGeometry& g, const TPlotZoom& z, const TTraceSource& src, bool averaging)
{
    Reference out;
    const int W2 = g.Width - 2;
    out.top.assign(size_t(std::max(W2, 0)) + 1, 0);
    out.bottom = out.top;
    out.flags.assign(out.top.size(), 0);
    const uint32_t N = src.N;
    if (!src.Raw || !src.Values || N == 0)
        return out;
    double k = src.Scale, d = 0.0;
    if (z.State == 2 || z.State == 3) {
        k *= z.HorFactor;
        d = N * double(z.HorStart);
        if (src.Roll)
            d -= double(N) - src.Valid;
    }
    int64_t n = int64_t(N / k);
    if (d < -double(n))
        return out;
    int64_t first;
    if (d < 0) {
        first = src.Start;
        n = int64_t(n + d);
    } else {
        first = int64_t(src.Start + d);
        if (first >= int64_t(N))
            first -= N;
    }
    if (n + d > src.Valid)
        n = src.Valid > d ? int64_t(src.Valid - d) : 0;
    const int64_t end = std::min<int64_t>(n + first, N);
    const double ratio = std::min(double(n) / N * k, 1.0);
    const int width = int(W2 * ratio);
    out.x0 = src.Roll ? W2 - width : 0;
    if (width <= 0 || n <= 0)
        return out;
    double s = double(n) / width, m = 1.0;
    if (s < 1) {
        m = 1 / s;
        s = 1;
    }
    out.step = m;
    int64_t j = first;
    for (int64_t i = 0; i < n; ++i) {
        if (j >= end)
            j = 0;
        const int col = int(i / s);
        double y = ValueToPixel(g, z, -src.Values[j], -512, 512) + src.ZeroShift;
        const int w = src.Raw[j] & 0x3FF;
        if (0 < y && y < g.Height && 0 < w && w < 0x3FF)
            out.flags[size_t(col)] |= 0x2000;
        y = std::clamp(y, 0.0, double(g.Height)) + g.Top;
        if (out.top[size_t(col)] == 0)
            out.top[size_t(col)] = out.bottom[size_t(col)] = int(y);
        if (int(y) > out.bottom[size_t(col)])
            out.bottom[size_t(col)] = int(y);
        if (int(y) < out.top[size_t(col)])
            out.top[size_t(col)] = int(y);
        out.flags[size_t(col)] |= src.Raw[j] & 0xC000;
        ++j;
    }
    out.count = int((n - 1) / s);
    if (averaging)
        for (int c = 0; c < out.count; ++c)
            out.top[size_t(c)] = out.bottom[size_t(c)] = (out.top[size_t(c)] + out.bottom[size_t(c)]) / 2;
    out.drawn = true;
    return out;
}

void ExpectSameColumns(const Reference& ref, const TTraceColumns& got, bool drawn, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(drawn, ref.drawn);
    if (!drawn)
        return;
    ASSERT_EQ(got.Count, ref.count);
    EXPECT_EQ(got.X0, ref.x0);
    EXPECT_DOUBLE_EQ(got.Step, ref.step);
    int worst = 0;
    for (int c = 0; c < ref.count; ++c) {
        ASSERT_EQ(got.Flags[size_t(c)], ref.flags[size_t(c)]) << "column " << c;
        worst = std::max({worst, std::abs(got.Top[size_t(c)] - ref.top[size_t(c)]),
                          std::abs(got.Bottom[size_t(c)] - ref.bottom[size_t(c)])});
    }
    EXPECT_LE(worst, 1);
}

} // namespace

TEST(ZozerPlotGeometry, PictureToPlotAndChangedFlag)
{
    PlotGeometry g;
    UpdatePlotGeometry(g, 1000, 600, 15, 15);
    EXPECT_EQ(g.Left, 15);
    EXPECT_EQ(g.Top, 15);
    EXPECT_EQ(g.Width, 970);
    EXPECT_EQ(g.Height, 570);
    EXPECT_EQ(g.Middle, 285);
    EXPECT_TRUE(g.Changed);
    UpdatePlotGeometry(g, 1000, 600, 15, 15);
    EXPECT_FALSE(g.Changed);
    g.HGrid = false;
    UpdatePlotGeometry(g, 1000, 600, 15, 15);
    EXPECT_EQ(g.Middle, 427);
    EXPECT_TRUE(g.Changed) << "the middle moved";
    UpdatePlotGeometry(g, 1000, 601, 15, 15);
    EXPECT_EQ(g.Middle, 427);
    EXPECT_TRUE(g.Changed) << "the height changed";
}

TEST(ZozerPlotGeometry, ValuesAndPixels)
{
    const PlotGeometry full = Plot(1000, 600, true);
    const PlotGeometry half = Plot(1000, 600, false);
    const TPlotZoom none;
    // Fixed points: the range ends on a scale of plot height + 2; half grid
    // 1.5 times larger; zoom state 3 shows the band below the vertical start.
    EXPECT_DOUBLE_EQ(ValueToPixel(full, none, -512, -512, 512), 0.0);
    EXPECT_DOUBLE_EQ(ValueToPixel(full, none, 512, -512, 512), 572.0);
    EXPECT_DOUBLE_EQ(ValueToPixel(full, none, 0, -1, 1), 286.0);
    EXPECT_DOUBLE_EQ(ValueToPixel(half, none, 0, -1, 1), 429.0);
    EXPECT_DOUBLE_EQ(ValueToPixel(full, Zoomed(2, 0.3f, 4.0f, 0.5f, 2.0f), 0, -1, 1), 286.0)
        << "a horizontal zoom leaves the vertical scale";
    // Zoom 2x from a quarter down: the quarter line is the new top.
    EXPECT_NEAR(ValueToPixel(full, Zoomed(3, 0, 1, 0.25f, 2.0f), -0.5, -1, 1), 0.0, 1e-9);
    EXPECT_NEAR(ValueToPixel(full, Zoomed(3, 0, 1, 0.25f, 2.0f), 0.5, -1, 1), 572.0, 1e-9);

    struct Case {
        const char* name;
        bool hgrid;
        TPlotZoom zoom;
        double low, high;
    };
    const Case cases[] = {
        {"full", true, none, -512, 512},
        {"half grid", false, none, -512, 512},
        {"zoom 3", true, Zoomed(3, 0.1f, 3.0f, 0.3f, 4.0f), -512, 512},
        {"zoom 3 half grid", false, Zoomed(3, 0.1f, 3.0f, 0.2f, 2.5f), 3.0, -3.0},
        {"zoom 2 half grid", false, Zoomed(2, 0.4f, 2.0f, 0.6f, 9.0f), -0.5, 0.5},
        {"inverted range", true, none, 6.0, -6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlotGeometry g = c.hgrid ? full : half;
        for (double p : {0.0, 1.0, 100.5, 285.0, 427.0, 570.0, 572.0}) {
            const double v = PixelToValue(g, c.zoom, p, c.low, c.high);
            EXPECT_NEAR(ValueToPixel(g, c.zoom, v, c.low, c.high), p, 1e-9);
        }
    }
}

TEST(ZozerPlotGeometry, HalfGridUnderAVerticalZoomEnlargesTheDraggedBandOnce)
{
    // The user drags the band from 0.2 to 0.6 of the half-grid picture:
    // factor 2.5. That band, and only it, fills the zoomed plot.
    const PlotGeometry half = Plot(1000, 600, false);
    const TPlotZoom none;
    const float vs = 0.2f, v = 2.5f;
    const TPlotZoom zoom = Zoomed(3, 0.0f, 1.0f, vs, v);
    const double H = half.Height + 2.0;
    for (const auto& [low, high] : {std::pair{-512.0, 512.0}, std::pair{3.0, -3.0}, std::pair{-0.5, 0.5}}) {
        SCOPED_TRACE(low);
        const double top = PixelToValue(half, none, vs * H, low, high);
        const double bottom = PixelToValue(half, none, (vs + 1.0 / v) * H, low, high);
        EXPECT_NEAR(ValueToPixel(half, zoom, top, low, high), 0.0, 1e-9);
        EXPECT_NEAR(ValueToPixel(half, zoom, bottom, low, high), H, 1e-9);
        // Every distance grows by v, not v squared.
        for (double f : {0.1, 0.35, 0.5, 0.8}) {
            const double x = low + (high - low) * f;
            const double unzoomed = ValueToPixel(half, none, x, low, high);
            EXPECT_NEAR(ValueToPixel(half, zoom, x, low, high), (unzoomed - vs * H) * v, 1e-9) << f;
            EXPECT_NEAR(PixelToValue(half, zoom, (unzoomed - vs * H) * v, low, high), x, 1e-9) << f;
        }
    }
    // The grid follows: line 2 of the half grid (at half the unzoomed plot)
    // lands at (0.5 - 0.2) x 2.5 of the zoomed one.
    std::vector<TGridLine> lines;
    GridLines(half, zoom, lines);
    EXPECT_EQ(lines[2].Y1, half.Top + int((0.5 - vs) * v * H));
    // The trace's fast path agrees with the mapping.
    Ring ring(1000);
    for (uint32_t i = 0; i < 1000; ++i)
        ring.Set(i, 188.0f);
    TTraceColumns columns;
    ASSERT_TRUE(ReduceTrace(half, zoom, ring.Source(), false, columns));
    EXPECT_NEAR(columns.Top[5], half.Top + ValueToPixel(half, zoom, -188.0, -512, 512), 1.0);
}

TEST(ZozerPlotGrid, FullHalfAndDenseGrid)
{
    std::vector<TGridLine> lines;
    const PlotGeometry full = Plot(1000, 600, true);
    GridLines(full, {}, lines);
    ASSERT_EQ(lines.size(), 7u + 11u);
    EXPECT_EQ(lines[0].Y1, 15);
    EXPECT_EQ(lines[6].Y1, 15 + 572);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(lines[size_t(i)].Solid, i == 0 || i == 3 || i == 6) << i;
    EXPECT_EQ(lines[7].X1, 15);
    EXPECT_EQ(lines[12].X1, 15 + 485);
    EXPECT_EQ(lines[17].X1, 15 + 970);

    // Half grid: four divisions down to the bottom; solid at the top, at
    // three quarters and at the bottom, dotted between.
    const PlotGeometry half = Plot(1000, 600, false);
    GridLines(half, {}, lines);
    std::vector<std::pair<int, bool>> inside;
    for (int i = 0; i < 7; ++i)
        if (lines[size_t(i)].Y1 <= 15 + 572)
            inside.emplace_back(lines[size_t(i)].Y1 - 15, lines[size_t(i)].Solid);
    const std::vector<std::pair<int, bool>> expected{{0, true}, {143, false}, {286, false}, {429, true}, {572, true}};
    EXPECT_EQ(inside, expected);

    // A horizontal factor of 10 or more: 100 divisions, every tenth line
    // dotted in the grid colour, every 50th solid, the rest in the minor colour.
    GridLines(full, Zoomed(2, 0.0f, 10.0f), lines);
    ASSERT_EQ(lines.size(), 7u + 101u);
    for (int i = 0; i <= 100; ++i) {
        const TGridLine& l = lines[size_t(7 + i)];
        EXPECT_EQ(l.Solid, i % 50 == 0) << i;
        EXPECT_EQ(l.Minor, i % 10 != 0) << i;
    }
    // The zoom stretches the grid from the plot's left edge as it does the
    // traces: division 1 of 10 at factor 2 from the start lies 2 x 97 in.
    GridLines(full, Zoomed(2, 0.0f, 2.0f), lines);
    EXPECT_EQ(lines[7].X1, 15);
    EXPECT_EQ(lines[8].X1, 15 + 194);
    GridLines(full, Zoomed(2, 0.5f, 2.0f), lines);
    EXPECT_EQ(lines[7 + 5].X1, 15) << "the middle line moves to the left edge";

    EXPECT_EQ(MinorGridColour(0xC0C0C0, 0x000000), 0x606060u);
    EXPECT_EQ(MinorGridColour(0xC0C0C0, 0x101010), 0x000000u);
    EXPECT_EQ(MinorGridColour(0x00FF80, 0x800001), 0x007F00u);
}

TEST(ZozerTraceReduce, MatchesThePlainReductionOnEveryFixture)
{
    struct Case {
        const char* name;
        int w, h;
        bool hgrid;
        TPlotZoom zoom;
        uint32_t n, start, valid;
        bool roll;
        double scale, zero;
        bool averaging;
    };
    const Case cases[] = {
        {"screen of 1000", 1000, 600, true, {}, 1000, 0, 0, false, 1, 0, false},
        {"dense, wrapped ring", 1000, 600, true, {}, 50000, 31234, 0, false, 1, 0, false},
        {"half grid and zero shift", 1000, 600, false, {}, 20000, 7, 0, false, 1, -37, false},
        {"averaging", 1000, 600, true, {}, 20000, 1999, 0, false, 1, 12, true},
        {"horizontal zoom", 1000, 600, true, Zoomed(2, 0.35f, 4.0f), 40000, 39000, 0, false, 1, 0, false},
        {"zoom both", 800, 500, true, Zoomed(3, 0.1f, 7.5f, 0.3f, 3.0f), 40000, 100, 0, false, 1, 0, false},
        {"zoom 3 half grid", 800, 500, false, Zoomed(3, 0.6f, 2.0f, 0.1f, 2.0f), 30000, 0, 0, false, 1, 5, false},
        {"fewer samples than columns", 1000, 600, true, {}, 300, 120, 0, false, 1, 0, false},
        {"deep zoom, few samples", 1000, 600, true, Zoomed(2, 0.5f, 50.0f), 10000, 9000, 0, false, 1, 0, false},
        {"roll, a third filled", 1000, 600, true, {}, 30000, 0, 10000, true, 1, 0, false},
        {"roll zoomed", 1000, 600, true, Zoomed(2, 0.5f, 2.0f), 30000, 0, 20000, true, 1, 0, false},
        {"roll zoomed into the empty part", 1000, 600, true, Zoomed(2, 0.1f, 5.0f), 30000, 0, 9000, true, 1, 0, false},
        {"roll wrapped, zoomed at its left", 1000, 600, true, Zoomed(2, 0.0f, 3.0f), 30000, 12345, 29999, true, 1, 0, false},
        {"log under a slower live screen", 1000, 600, true, {}, 40000, 0, 0, false, 4.0, 0, false},
        {"log zoomed", 1000, 600, true, Zoomed(2, 0.2f, 3.0f), 40000, 500, 30000, false, 2.5, 0, true},
        {"narrow picture", 100, 80, true, {}, 5000, 10, 0, false, 1, 0, false},
        {"picture without plot", 31, 31, true, {}, 5000, 10, 0, false, 1, 0, false},
    };
    TTraceColumns columns;
    for (const Case& c : cases) {
        const Ring ring = Wave(c.n, c.start, c.valid);
        const PlotGeometry g = Plot(c.w, c.h, c.hgrid);
        const TTraceSource src = ring.Source(c.roll, c.scale, c.zero);
        const bool drawn = ReduceTrace(g, c.zoom, src, c.averaging, columns);
        ExpectSameColumns(PlainReduce(g, c.zoom, src, c.averaging), columns, drawn, c.name);
    }
}

TEST(ZozerTraceReduce, FlatStretchesSingleSampleAveragingMarks)
{
    const PlotGeometry g = Plot(1000, 600);
    TTraceColumns t;
    // Flat at an input limit: no column in range, all flat (dotted); flat
    // inside the range and the plot: in range (solid).
    for (const auto& [value, inRange] : {std::pair{-512.0f, false}, std::pair{511.0f, false}, std::pair{0.0f, true}}) {
        Ring r(5000);
        for (uint32_t i = 0; i < r.N; ++i)
            r.Set(i, value);
        ASSERT_TRUE(ReduceTrace(g, {}, r.Source(), false, t));
        for (int c = 0; c < t.Count; ++c) {
            ASSERT_EQ(t.Top[size_t(c)], t.Bottom[size_t(c)]);
            ASSERT_EQ(bool(t.Flags[size_t(c)] & ColumnInRange), inRange) << value << " column " << c;
        }
    }
    // In range but shifted off the plot: at the plot's edge, not in range.
    {
        Ring r(5000);
        for (uint32_t i = 0; i < r.N; ++i)
            r.Set(i, 0.0f);
        ASSERT_TRUE(ReduceTrace(g, {}, r.Source(false, 1.0, 400.0), false, t));
        EXPECT_EQ(t.Top[5], 15 + 570);
        EXPECT_FALSE(t.Flags[5] & ColumnInRange);
    }
    // Exactly one sample: no column to draw.
    {
        Ring r(1000);
        r.valid = 1;
        r.Set(0, 100.0f);
        ReduceTrace(g, {}, r.Source(), false, t);
        EXPECT_EQ(t.Count, 0);
    }
    // Averaging: one point in the middle of each column's band.
    {
        const Ring r = Wave(20000);
        TTraceColumns plain;
        ASSERT_TRUE(ReduceTrace(g, {}, r.Source(), false, plain));
        ASSERT_TRUE(ReduceTrace(g, {}, r.Source(), true, t));
        ASSERT_EQ(t.Count, plain.Count);
        for (int c = 0; c < t.Count; ++c) {
            ASSERT_EQ(t.Top[size_t(c)], t.Bottom[size_t(c)]);
            ASSERT_EQ(t.Top[size_t(c)], (plain.Top[size_t(c)] + plain.Bottom[size_t(c)]) / 2);
        }
    }
    // Marks: M2 alone stays M2; both bits or M1 count as M1 when painted.
    {
        Ring r(500);
        for (uint32_t i = 0; i < r.N; ++i)
            r.Set(i, 10.0f);
        r.Set(100, 10.0f, MarkM2);
        r.Set(200, 10.0f, MarkM1);
        r.Set(300, 10.0f, MarkM1 | MarkM2);
        ASSERT_TRUE(ReduceTrace(g, {}, r.Source(), false, t));
        EXPECT_DOUBLE_EQ(t.Step, 968.0 / 500.0);
        EXPECT_EQ(t.Flags[100] & ColumnMarks, MarkM2);
        EXPECT_EQ(t.Flags[200] & ColumnMarks, MarkM1);
        EXPECT_EQ(t.Flags[300] & ColumnMarks, MarkM1 | MarkM2);
        EXPECT_EQ(t.Flags[150] & ColumnMarks, 0);
    }
}

TEST(ZozerTraceReduce, RollGrowsFromTheRight)
{
    const PlotGeometry g = Plot(1000, 600);
    Ring r = Wave(30000, 0, 10000);
    TTraceColumns t;
    ASSERT_TRUE(ReduceTrace(g, {}, r.Source(true), false, t));
    const int W2 = 968;
    EXPECT_EQ(t.X0, W2 - W2 / 3);
    EXPECT_EQ(t.Filled, W2 / 3);
    // Not rolling: from the left.
    ASSERT_TRUE(ReduceTrace(g, {}, r.Source(false), false, t));
    EXPECT_EQ(t.X0, 0);
}

TEST(ZozerTraceReduce, RingStartLandingOnTheRingLengthWraps)
{
    // start + offset = N exactly: the pass begins at index 0 (not one past
    // the ring).
    const PlotGeometry g = Plot(1000, 600);
    Ring r(2000, 2001);
    for (uint32_t i = 0; i < r.raw.size(); ++i)
        r.Set(i, 0.0f);
    r.Set(0, 400.0f);      // the first sample of the pass
    r.Set(2000, -400.0f);  // one past the ring: must never be read
    r.start = 1000;
    TTraceColumns t;
    ASSERT_TRUE(ReduceTrace(g, Zoomed(2, 0.5f, 2.0f), r.Source(), false, t));
    const int top = 15 + int(ValueToPixel(g, {}, -400.0, -512, 512));
    EXPECT_EQ(t.Top[0], top);
    for (int c = 0; c <= t.Count; ++c)
        ASSERT_LE(t.Bottom[size_t(c)], 15 + 286) << "sample past the ring read into column " << c;
    // A start beyond the ring from a broken record is folded into it.
    r.start = 5000;
    EXPECT_TRUE(ReduceTrace(g, {}, r.Source(), false, t));
}

// A live ring as the unpacking leaves it, drawn with fewer samples than
// columns so that every column is one sample: the trace runs from the
// oldest sample the ring holds to its newest, each once. (The place at the
// write position of a wrapped ring holds a copy of the newest sample; drawn
// first, it would join the newest value to the oldest at the left edge.)
TEST(ZozerTraceReduce, ALiveRingIsDrawnFromItsOldestSample)
{
    const PlotGeometry g = Plot(1000, 600);
    const struct {
        const char* name;
        std::initializer_list<int> blocks;   // into a ring of 100
        bool roll;
        TPlotZoom zoom;
        uint32_t first;   // the first column's sample, counted from the oldest
        int columns;
        uint32_t held;    // samples the ring holds
    } cases[] = {
        {"roll, not wrapped", {60}, true, {}, 0, 60, 60},
        {"roll, wrapped", {60, 70}, true, {}, 0, 99, 99},
        {"roll, exactly full", {100}, true, {}, 0, 100, 100},
        {"roll, wrapped twice", {60, 70, 95}, true, {}, 0, 99, 99},
        {"roll, wrapped onto the ring's start", {60, 70, 70}, true, {}, 0, 100, 100},
        {"roll, wrapped, zoomed at the left", {60, 70}, true, Zoomed(2, 0.0f, 2.0f), 0, 49, 99},
        {"roll, wrapped, zoomed at the right", {60, 70}, true, Zoomed(2, 0.5f, 2.0f), 49, 50, 99},
        {"roll, not wrapped, zoomed", {60}, true, Zoomed(2, 0.5f, 2.0f), 10, 50, 60},
        {"triggered, a block longer than the screen", {130}, false, {}, 0, 99, 99},
    };
    const auto set = std::make_unique<TZozerParam>();
    TZozerParam& live = *set;
    TTraceColumns t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ringtest::CounterLive(live, 100, c.roll);
        const uint32_t next = ringtest::UnpackBlocks(live, c.blocks);
        TTraceSource src;
        src.Roll = c.roll;
        SetTraceRing(src, live.Samples[0]);
        ASSERT_TRUE(ReduceTrace(g, c.zoom, src, false, t));
        const uint32_t oldest = next - c.held;
        auto yOf = [&](int k) {
            const float v = ringtest::CounterValue(oldest + c.first + uint32_t(k));
            return int(g.Top + ValueToPixel(g, c.zoom, -v, -512, 512));
        };
        // The left edge first, then every column.
        EXPECT_LE(std::abs(t.Top[0] - yOf(0)), 1) << "left edge";
        EXPECT_EQ(src.Valid, c.held);
        ASSERT_EQ(t.Filled, c.columns);
        for (int k = 0; k < c.columns; ++k) {
            ASSERT_LE(std::abs(t.Top[size_t(k)] - yOf(k)), 1) << "column " << k;
            ASSERT_EQ(t.Top[size_t(k)], t.Bottom[size_t(k)]) << "column " << k;
        }
        // A roll trace ends with the newest sample at the plot's right edge.
        if (c.roll && c.first + uint32_t(c.columns) == c.held) {
            EXPECT_NEAR(t.X0 + (c.columns - 1) * t.Step, 968.0 - t.Step, 1.0);
        }
    }
}

TEST(ZozerTraceReduce, WidePlotDrawsEveryColumnAndCountsAreChecked)
{
    // Wider than any fixed table: the tables follow the plot width.
    const PlotGeometry g = Plot(6000, 600);
    Ring r(SampleCapacity);
    for (uint32_t i = 0; i < r.N; ++i)
        r.Set(i, float(int(i % 1000) - 500));
    TTraceColumns t;
    ASSERT_TRUE(ReduceTrace(g, {}, r.Source(), false, t));
    EXPECT_EQ(t.Filled, 6000 - 30 - 2);
    EXPECT_EQ(t.Count, t.Filled - 1);
    EXPECT_GE(t.Top.size(), size_t(t.Filled));
    // A ring length beyond the buffers is cut to them; a filled count
    // beyond the ring to the ring.
    Ring small(100, 100);
    for (uint32_t i = 0; i < 100; ++i)
        small.Set(i, 1.0f);
    TTraceSource s = small.Source();
    s.N = 1000000;
    s.Valid = 5000000;
    EXPECT_TRUE(ReduceTrace(g, {}, s, false, t));
    EXPECT_EQ(t.Filled, 100);
    s.Raw = nullptr;
    EXPECT_FALSE(ReduceTrace(g, {}, s, false, t));
}

TEST(ZozerReadoutTexts, TimeVoltAndLabels)
{
    EXPECT_EQ(TimeReadoutText(0.002, 0.002), QStringLiteral("T1:2.0ms, T2:2.0ms, dT:0s, f:---Hz") + QString(12, ' '));
    EXPECT_EQ(TimeReadoutText(0.001, 0.003), QStringLiteral("T1:1.0ms, T2:3.0ms, dT:2.0ms, f:500.0Hz") + QString(12, ' '));
    EXPECT_EQ(TimeReadoutText(0.003, 0.001).left(39), QStringLiteral("T1:3.0ms, T2:1.0ms, dT:-2.0ms, f:500.0H"));
    EXPECT_EQ(VoltReadoutText(2, 1.5, -0.25, QStringLiteral("V")),
              QStringLiteral("CH3:U1:1.5V, U2:-250.0mV, dU:1.8V") + QString(13, ' '));
    EXPECT_EQ(ScaleLabelText(3.0, 1, QStringLiteral("V")), QStringLiteral("+3.0V"));
    EXPECT_EQ(ScaleLabelText(0.0, 1, QStringLiteral("V")), QStringLiteral("+0V"));
    EXPECT_EQ(ScaleLabelText(-0.5, 2, QStringLiteral("A")), QStringLiteral("-500.00mA"));
}
