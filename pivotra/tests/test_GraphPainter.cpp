// The graph painter against a recording host: what it asks and what it draws.
#include "pivotra/GraphPainter.h"
#include "pivotra/Lang.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>

using namespace pivotra;

namespace {

// Checks TGraphPainter by painting into a RecordingHost that serves fixed time and value samples
// and logs each clear, pen, line and text call as an Op, in call order. Assertions then read that
// log: LinesIn replays the pen changes to keep only the lines drawn in one colour, and Texts keeps
// only the text calls. MakePainter gives a 1111 by 226 surface with a span of 100, so the plot
// covers x 106..1106 and y 5..205, and one time unit is 10 pixels wide; most expected coordinates
// below are derived from that. Each test selects language 2 first, because some expected texts are
// words.
struct Op {
    enum Kind { Clear, Pen, Line, Text } kind = Clear;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, a = 0, b = 0;  // line: thickness, style; text: size, anchor
    uint32_t color = 0;
    QString text;
};

// Sets only the kind and the first point; each recording method then fills the fields its own call
// has.
Op Make(Op::Kind kind, int x = 0, int y = 0)
{
    Op o;
    o.kind = kind;
    o.x1 = x;
    o.y1 = y;
    return o;
}

// Serves fixed samples and records every drawing call.
class RecordingHost : public IGraphHost {
public:
    std::vector<int32_t> times;
    std::vector<std::vector<float>> values;  // per channel, same length as times
    std::vector<Op> ops;
    // Counts GraphGetTimes calls, so a test can show that the painter never asked for samples.
    int timeCalls = 0;

    // The start time is ignored, so the same leading samples come back for any offset. n =
    // min(size, span + 2), and copy_n writes all n into out, so the painter's buffer needs room
    // for span + 2 entries.
    int GraphGetTimes(int32_t, int32_t span, int32_t* out) override
    {
        ++timeCalls;
        const int n = std::min<int>(int(times.size()), span + 2);
        std::copy_n(times.begin(), n, out);
        return n;
    }
    int GraphGetValues(int channel, int32_t, int32_t span, float* out) override
    {
        // A channel without a row of values yields no samples.
        if (channel >= int(values.size()))
            return 0;
        const int n = std::min<int>(int(values[size_t(channel)].size()), span + 2);
        std::copy_n(values[size_t(channel)].begin(), n, out);
        return n;
    }
    // Encodes the query as "c<channel>@<time>", so a test can read which sample a cursor marker
    // shows; channel 0 at time 20 gives "c0@20".
    QString GraphGetStateText(int channel, int32_t time) override { return QStringLiteral("c%1@%2").arg(channel).arg(time); }
    void GraphDrawLine(int x1, int y1, int x2, int y2, int thickness, int style) override
    {
        Op o = Make(Op::Line, x1, y1);
        o.x2 = x2;
        o.y2 = y2;
        o.a = thickness;
        o.b = style;
        ops.push_back(o);
    }
    void GraphDrawText(int x, int y, const QString& text, int size, int anchor) override
    {
        Op o = Make(Op::Text, x, y);
        o.a = size;
        o.b = anchor;
        o.text = text;
        ops.push_back(o);
    }
    void GraphSetPenColor(uint32_t c) override
    {
        Op o = Make(Op::Pen);
        o.color = c;
        ops.push_back(o);
    }
    void GraphClear(uint32_t c) override
    {
        Op o = Make(Op::Clear);
        o.color = c;
        ops.push_back(o);
    }

    // Lines drawn while the pen had this colour.
    std::vector<Op> LinesIn(uint32_t color) const
    {
        std::vector<Op> out;
        // Lines drawn before the first pen call count as colour 0.
        uint32_t pen = 0;
        for (const Op& o : ops) {
            if (o.kind == Op::Pen)
                pen = o.color;
            else if (o.kind == Op::Line && pen == color)
                out.push_back(o);
        }
        return out;
    }
    std::vector<Op> Texts() const
    {
        std::vector<Op> out;
        std::copy_if(ops.begin(), ops.end(), std::back_inserter(out), [](const Op& o) { return o.kind == Op::Text; });
        return out;
    }
};

// Four distinct colours, so LinesIn can tell traces, grid lines and background-coloured lines
// apart.
constexpr uint32_t kBg = 0xFF000000, kFg = 0xFFFFFFFF, kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// 1111 x 226: plot at 106..1106 (W 1000), 5..205 (H 200).
TGraphPainter MakePainter(RecordingHost& host, int width = 1111, int height = 226)
{
    TGraphPainter p;
    p.SetWidth(width);
    p.SetHeight(height);
    p.SetStyle({kBg, kFg, 1});
    // 100 time units over the 1000-pixel plot gives 10 pixels per unit, so time 20 sits at x 106 +
    // 200 = 306.
    p.SetSampleCount(100);
    p.SetForm(&host);
    // Ready 1 makes Paint draw the full plot; the first test sets it to 0 to get the no-data
    // screen.
    p.SetReady(1);
    return p;
}

class GraphPainterTest : public ::testing::Test {
protected:
    // Runs before each test, because expected texts such as "No data" depend on the selected
    // language.
    void SetUp() override { LangSelect(2); }
};

} // namespace

TEST_F(GraphPainterTest, NotReadyClearsAndShowsNoDataOnly)
{
    RecordingHost host;
    host.times = {0, 10};
    host.values = {{1, 2}};
    TGraphPainter p = MakePainter(host, 400, 300);
    p.SetChannel("rpm", 0, {1, 0, 100, kRed, 1});
    // Readiness alone decides here: a channel is set, yet ready 0 still gives only a clear, one
    // pen change and the text.
    p.SetReady(0);
    p.Paint();
    ASSERT_EQ(host.ops.size(), 3u);
    EXPECT_EQ(host.ops[0].kind, Op::Clear);
    EXPECT_EQ(host.ops[0].color, kBg);
    EXPECT_EQ(host.ops[1].kind, Op::Pen);
    EXPECT_EQ(host.ops[1].color, kFg);
    EXPECT_EQ(host.ops[2].kind, Op::Text);
    EXPECT_EQ(host.ops[2].text, "No data");
    // The centre of the 400 by 300 surface: 400 / 2 and 300 / 2.
    EXPECT_EQ(host.ops[2].x1, 200);
    EXPECT_EQ(host.ops[2].y1, 150);
    EXPECT_EQ(host.ops[2].b, 5);
    // The painter did not even ask the host for times.
    EXPECT_EQ(host.timeCalls, 0);

    // Without a host nothing happens at all.
    TGraphPainter lone;
    // A default painter has no host, so this Paint must return without drawing; the test only
    // shows that it does not crash.
    lone.Paint();
}

TEST_F(GraphPainterTest, ValuesMapIntoThePlotAndOutOfRangeOnesSitTwoPixelsInside)
{
    RecordingHost host;
    host.times = {0, 10, 20, 30, 40};
    host.values = {{150, -10, 0, 100, 50}};
    TGraphPainter p = MakePainter(host);
    p.SetChannel("rpm", 0, {1, 0, 100, kRed, 1});
    p.Paint();
    const auto lines = host.LinesIn(kRed);
    // One red segment per sample; for i 0 the segment starts where it ends, as the loop's
    // from-point shows.
    ASSERT_EQ(lines.size(), 5u);
    // x = t * 1000 / 100 + 106; above max at T + 2, below min at B - 2, min at B - 4, max at T + 4.
    const std::vector<std::pair<int, int>> points = {{106, 7}, {206, 203}, {306, 201}, {406, 9}, {506, 105}};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].x2, points[i].first) << i;
        EXPECT_EQ(lines[i].y2, points[i].second) << i;
        // Every trace segment is two pixels thick here.
        EXPECT_EQ(lines[i].a, 2);
        const auto& from = points[i == 0 ? 0 : i - 1];
        EXPECT_EQ(lines[i].x1, from.first);
        EXPECT_EQ(lines[i].y1, from.second);
    }
    // The dashed background lines are drawn afterwards across those rows.
    const auto bgLines = host.LinesIn(kBg);
    std::vector<int> rows;
    for (const Op& o : bgLines)
        rows.push_back(o.y1);
    // Rows T + 1 and T + 2, then B - 2 and B - 3, in that order: two rows at each edge, around
    // where the clamped values 150 and -10 sit.
    EXPECT_EQ(rows, (std::vector<int>{6, 7, 203, 202}));
    for (const Op& o : bgLines)
        EXPECT_EQ(o.b, 2);
}

TEST_F(GraphPainterTest, StateChannelsAreDrawnAsSteps)
{
    RecordingHost host;
    host.times = {0, 10};
    host.values = {{0, 1}};
    TGraphPainter p = MakePainter(host);
    // The last field is 0 here, where the other tests pass 1, and that selects the step drawing
    // checked below; 0 and 1 are this channel's min and max.
    p.SetChannel("", 0, {1, 0, 1, kRed, 0});
    p.Paint();
    const auto lines = host.LinesIn(kRed);
    // Two segments per sample: one along, then one up or down.
    ASSERT_EQ(lines.size(), 4u);
    // Second sample: along at the old height, then up to the new one.
    EXPECT_EQ(lines[2].y1, lines[2].y2);
    EXPECT_EQ(lines[2].x2, 206);
    EXPECT_EQ(lines[3].x1, 206);
    EXPECT_EQ(lines[3].x2, 206);
    // Value 0 (the min) sits at B - 4 = 201, and value 1 (the max) sits at T + 4 = 9.
    EXPECT_EQ(lines[3].y1, 201);
    EXPECT_EQ(lines[3].y2, 9);
}

TEST_F(GraphPainterTest, TracesAreClippedToThePlot)
{
    RecordingHost host;
    // Offset 50: the first row lies left of the plot, the last right of it.
    host.times = {30, 60, 200};
    // The values 0, 100, 0 map to rows 201, 9, 201; with offset 50 the times map to x -94, 206 and
    // 1606.
    host.values = {{0, 100, 0}};
    TGraphPainter p = MakePainter(host);
    p.SetOffset(50);
    p.SetChannel("", 0, {1, 0, 100, kRed, 1});
    p.Paint();
    const auto lines = host.LinesIn(kRed);
    // All three segments must lie within the plot columns, including the first sample's
    // zero-length one at x -94.
    ASSERT_EQ(lines.size(), 3u);
    for (const Op& o : lines) {
        EXPECT_GE(std::min(o.x1, o.x2), 106);
        EXPECT_LE(std::max(o.x1, o.x2), 1106);
    }
    // shift = (50 - 30) * 10: the sample at 30 is at x -94, moved onto 106
    // along the line towards (206, 9); the last one (x 1606) onto 1106.
    EXPECT_EQ(lines[1].x1, 106);
    // 201 - 192 * 200 / 300 = 73, because x 106 is two thirds of the way from x -94 to x 206.
    EXPECT_EQ(lines[1].y1, 73);
    EXPECT_EQ(lines[2].x2, 1106);
    // 900 * 192 / 1400 is 123 in integer division, so y is 132.
    EXPECT_EQ(lines[2].y2, 9 + (1106 - 206) * 192 / 1400);
}

TEST_F(GraphPainterTest, SpanAndChannelLimitsAreKeptSane)
{
    TGraphPainter p;
    // Pairs of requested and stored counts: values below 8 (5 and -3) become 8, values above 65536
    // become 65536, and the others stay.
    for (auto [in, out] : std::vector<std::pair<int, int>>{{5, 8}, {100000, 65536}, {8, 8}, {65536, 65536}, {128, 128}, {-3, 8}}) {
        p.SetSampleCount(in);
        EXPECT_EQ(p.GetSampleCount(), out) << in;
    }

    graph_chanel_t c;
    p.SetChannel("a", 2, {1, 50, 50, kRed, 1});
    EXPECT_EQ(p.GetChannel(2, c), "a");
    // Equal limits are pulled apart: max becomes min + 1.
    EXPECT_EQ(c.max, 51);
    p.SetChannelMin(2, 60.7f);
    p.GetChannel(2, c);
    // 60.7 would lie above max 51, so min stays at 50.
    EXPECT_EQ(c.min, 50);
    p.SetChannelMax(2, -3.9f);
    p.GetChannel(2, c);
    EXPECT_EQ(c.max, 51);  // not above min: min + 1
    p.SetChannelMin(2, -10.9f);
    p.SetChannelMax(2, -3.9f);
    p.GetChannel(2, c);
    EXPECT_EQ(c.min, -10);
    // Fractions are truncated towards zero: -10.9 becomes -10 and -3.9 becomes -3. Min is lowered
    // first, so the new max lies above it.
    EXPECT_EQ(c.max, -3);
    p.SetChannelMax(2, 1e30f);  // far outside 32 bits: the largest limit
    p.GetChannel(2, c);
    EXPECT_GT(c.max, 2000000000);

    // Channels outside 0..7 change nothing.
    graph_chanel_t untouched{7, 7, 7, 7, 7};
    for (int ch : {8, -1}) {
        p.SetChannel("x", ch, {1, 0, 10, kRed, 1});
        p.SetChannelMax(ch, 5);
        p.SetChannelMin(ch, 5);
        // An out-of-range channel reads as an empty name and leaves the struct as it was.
        EXPECT_EQ(p.GetChannel(ch, untouched), QString());
        EXPECT_EQ(untouched.min, 7);
    }
}

TEST_F(GraphPainterTest, TimeTextsWrapAtOneDay)
{
    // One unit is a tenth of a second: 36000 per hour, 600 per minute, 864000 per day. 864005
    // wraps to midnight, 93 shows as 9 seconds, and -10 wraps back to one second before midnight.
    for (auto [t, text] : std::vector<std::pair<int32_t, const char*>>{
             {864005, "00:00:00"}, {0, "00:00:00"}, {13 * 36000 + 7 * 600 + 93, "13:07:09"}, {863999, "23:59:59"}, {-10, "23:59:59"}})
        EXPECT_EQ(GraphTimeText(t), text) << t;

    RecordingHost host;
    TGraphPainter p = MakePainter(host);
    // With no channels, the only texts are the three time labels.
    p.SetSampleCount(128);
    p.SetOffset(600);
    p.Paint();
    const auto texts = host.Texts();
    ASSERT_EQ(texts.size(), 3u);
    // Offset 600 is one minute, shown at the left edge with anchor 1.
    EXPECT_EQ(texts[0].text, "00:01:00");
    EXPECT_EQ(texts[0].b, 1);
    // 600 + 128 = 728 tenths, which is 72 whole seconds, shown at the right edge x 1106 with
    // anchor 7.
    EXPECT_EQ(texts[1].text, "00:01:12");
    EXPECT_EQ(texts[1].x1, 1106);
    EXPECT_EQ(texts[1].b, 7);
    // Half the span, 600 + 64 = 664 tenths, shown at the plot's middle x 606, five pixels below
    // its bottom at 205.
    EXPECT_EQ(texts[2].text, "00:01:06");
    EXPECT_EQ(texts[2].x1, 606);
    EXPECT_EQ(texts[2].y1, 210);
}

TEST_F(GraphPainterTest, LimitLabelsStackFromBothEdges)
{
    RecordingHost host;
    TGraphPainter p = MakePainter(host);
    p.SetChannel("rpm", 0, {1, 0, 7000, kRed, 1});
    // A first field of 0 hides the channel, so channel 1 gets no labels and takes no place in the
    // stack.
    p.SetChannel("hidden", 1, {0, 0, 1, kBlue, 1});
    p.SetChannel("°C", 3, {1, -40, 150, kBlue, 1});
    p.Paint();
    const auto t = host.Texts();
    // At least four, because the time labels follow.
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[0].text, "7000 rpm");
    // Ten pixels left of the plot's left edge at 106.
    EXPECT_EQ(t[0].x1, 96);
    EXPECT_EQ(t[0].y1, 5);
    // The max label has anchor 7 at the top edge; the min label has anchor 9 at the bottom edge.
    EXPECT_EQ(t[0].b, 7);
    EXPECT_EQ(t[1].text, "0 rpm");
    EXPECT_EQ(t[1].y1, 205);
    EXPECT_EQ(t[1].b, 9);
    EXPECT_EQ(t[2].text, "150 °C");
    // The next visible channel sits 12 pixels further in from each edge: 5 + 12 and 205 - 12.
    EXPECT_EQ(t[2].y1, 17);
    EXPECT_EQ(t[3].text, "-40 °C");
    EXPECT_EQ(t[3].y1, 193);
}

TEST_F(GraphPainterTest, GridMovesWithTheOffsetWithoutOverflow)
{
    RecordingHost host;
    TGraphPainter p = MakePainter(host);  // plot 1000 wide: grid step 125
    // Returns the x of the first dashed vertical line in the foreground colour, or -1 if there is
    // none.
    auto firstVertical = [&] {
        for (const Op& o : host.LinesIn(kFg))
            if (o.b == 2 && o.x1 == o.x2)
                return o.x1;
        return -1;
    };
    // offset 10 with span 100: phase = 1000 * 10 / 100 % 125 = 100.
    p.SetOffset(10);
    p.Paint();
    // Lines fall at 106 - phase + k * 125; the one at k 0 lies left of the plot, so the first one
    // drawn is at 131.
    EXPECT_EQ(firstVertical(), 106 - 100 + 125);
    // A large offset whose product with the width needs more than 32 bits:
    // 1000 * 100000000 / 100 is a whole number of steps.
    host.ops.clear();
    p.SetOffset(100000000);
    p.Paint();
    // 1000 * 100000000 = 1e11 does not fit in 32 bits; the phase comes out 0, and the first line
    // is one step in, at 231, not on the edge at 106.
    EXPECT_EQ(firstVertical(), 106 + 125);
}

TEST_F(GraphPainterTest, CursorFollowsATimeOrAScreenPosition)
{
    RecordingHost host;
    host.times = {0, 10, 20, 30, 40};
    host.values = {{0, 25, 50, 75, 100}};
    TGraphPainter p = MakePainter(host);
    p.SetChannel("", 0, {1, 0, 100, kRed, 1});
    auto cursorText = [&]() -> QString {
        // Clears and repaints, so only the newest frame's texts are searched.
        host.ops.clear();
        p.Paint();
        for (const Op& o : host.Texts())
            if (o.text.startsWith("c0@"))
                return o.text;
        return QString();
    };

    // Mode 1: x 306 is time 20.
    p.SetCursor(306, 1);
    EXPECT_EQ(p.CursorMode(), 1);
    // (306 - 106) * 100 / 1000 = 20.
    EXPECT_EQ(p.Cursor(), 20);
    EXPECT_EQ(cursorText(), "c0@20");
    // The time stays when the view moves on.
    p.SetOffset(10);
    EXPECT_EQ(cursorText(), "c0@20");

    // Mode 2: x 306 is 200 pixels into the plot, whatever the offset.
    p.SetOffset(0);
    p.SetCursor(306, 2);
    // Mode 2 keeps the pixel offset into the plot: 306 - 106.
    EXPECT_EQ(p.Cursor(), 200);
    EXPECT_EQ(cursorText(), "c0@20");
    p.SetOffset(10);
    // 200 pixels is 20 units; adding offset 10 gives time 30.
    EXPECT_EQ(cursorText(), "c0@30");

    // Outside the plot: off, and no marker.
    for (int x : {105, 1107, -5}) {
        p.SetCursor(x, 1);
        EXPECT_EQ(p.Cursor(), -1);
        EXPECT_EQ(p.CursorMode(), 0);
        EXPECT_EQ(cursorText(), QString());
    }
}

TEST_F(GraphPainterTest, TinySurfacesAndNoSamplesAreSafe)
{
    // No samples: frame and labels, no trace.
    RecordingHost empty;
    TGraphPainter p = MakePainter(empty);
    p.SetChannel("", 0, {1, 0, 100, kRed, 1});
    p.SetCursor(300, 1);
    p.Paint();
    // No samples means no trace segments.
    EXPECT_TRUE(empty.LinesIn(kRed).empty());
    EXPECT_EQ(empty.Texts().size(), 5u);

    // Surfaces too small for a plot (100 px, a plot 0 and 4 px wide).
    for (int width : {100, 111, 115, 1}) {
        RecordingHost host;
        host.times = {0, 10, 20};
        host.values = {{1, 2, 3}};
        TGraphPainter q = MakePainter(host, width, width);
        q.SetChannel("", 0, {1, 0, 100, kRed, 1});
        q.SetCursor(106, 1);
        q.SetCursor(108, 2);
        q.Paint();
        int verticalGrid = 0;
        for (const Op& o : host.LinesIn(kFg))
            verticalGrid += o.b == 2 && o.x1 == o.x2 && o.y1 != o.y2;
        EXPECT_EQ(verticalGrid, 0) << width;
    }
}

TEST_F(GraphPainterTest, ModuleFunctionsDriveTheProgramsGraph)
{
    RecordingHost host;
    GraphSetForm(&host);
    GraphSetWidth(300);
    GraphSetHeight(200);
    GraphSetSampleCount(3);
    // 3 is below the minimum, so the module's painter stores 8, matching the clamping tested
    // above.
    EXPECT_EQ(GraphGetSampleCount(), 8);
    GraphSetReady(0);
    GraphPaint();
    ASSERT_EQ(host.ops.size(), 3u);
    // Ready 0 gives a clear, a pen change and a text, in the painter's default background and
    // foreground colours.
    EXPECT_EQ(host.ops[0].color, 0x00000000u);  // the painter's own default style
    EXPECT_EQ(host.ops[1].color, 0x00FEFEFEu);
    // Otherwise the module's painter would keep a pointer to this local host after it is
    // destroyed.
    GraphSetForm(nullptr);
}
