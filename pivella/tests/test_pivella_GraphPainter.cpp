// The nine-channel painter against a recording host: what it asks of the
// host and what it draws.
#include "pivella/GraphPainter.h"
#include "pivella/Lang.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>

using namespace pivella;

namespace {

struct Op {
    enum Kind { Clear, Pen, Brush, Line, Text } kind = Clear;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0, a = 0, b = 0;  // line: width, style; text: size, anchor
    uint32_t color = 0;
    QString text;
};

class RecordingHost : public IGraphHost {
public:
    std::vector<int32_t> times;
    std::vector<std::vector<float>> values;   // per channel, as long as times
    std::vector<Op> ops;
    int returnedTimes = -1;                   // >= 0: the count the host claims
    int timeCalls = 0;
    QByteArray stateText = "ON";

    int GraphGetTimes(int32_t, int32_t span, int32_t* out) override
    {
        ++timeCalls;
        const int n = std::min<int>(int(times.size()), span + 2);
        std::copy_n(times.begin(), n, out);
        return returnedTimes >= 0 ? returnedTimes : n;
    }
    int GraphGetValues(int channel, int32_t, int32_t span, float* out) override
    {
        const auto& v = values.at(size_t(channel));
        const int n = std::min<int>(int(v.size()), span + 2);
        std::copy_n(v.begin(), n, out);
        return n;
    }
    void GraphGetStateText(int, int32_t, char* out16) override
    {
        std::memset(out16, 'X', 16);   // all sixteen used: no zero inside
        std::memcpy(out16, stateText.constData(), size_t(std::min<qsizetype>(16, stateText.size())));
    }
    void GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style) override
    {
        ops.push_back({Op::Line, x1, y1, x2, y2, width, style, 0, {}});
    }
    void GraphDrawText(int x, int y, const QString& text, int size, int anchor) override
    {
        ops.push_back({Op::Text, x, y, 0, 0, size, anchor, 0, text});
    }
    void GraphSetPenColor(uint32_t c) override { ops.push_back({Op::Pen, 0, 0, 0, 0, 0, 0, c, {}}); }
    void GraphSetBrushColor(uint32_t c) override { ops.push_back({Op::Brush, 0, 0, 0, 0, 0, 0, c, {}}); }
    void GraphClear() override { ops.push_back({Op::Clear}); }

    std::vector<Op> Of(Op::Kind k) const
    {
        std::vector<Op> r;
        std::copy_if(ops.begin(), ops.end(), std::back_inserter(r), [k](const Op& o) { return o.kind == k; });
        return r;
    }
    // The solid width-2 lines drawn in a colour (the traces).
    std::vector<Op> LinesIn(uint32_t color) const
    {
        std::vector<Op> r;
        uint32_t pen = 0;
        for (const Op& o : ops) {
            if (o.kind == Op::Pen)
                pen = o.color;
            else if (o.kind == Op::Line && pen == color && o.a == 2)
                r.push_back(o);
        }
        return r;
    }
};

graph_chanel_t Channel(int min, int max, uint32_t color, int style = 1, const char* label = "")
{
    graph_chanel_t c;
    c.shown = 1;
    c.min = min;
    c.max = max;
    c.color = color;
    c.style = style;
    std::strncpy(c.label, label, sizeof c.label);
    return c;
}

// W 1111, H 226: plot x 106..1106 (1000 wide), y 5..205 (200 high).
void Prepare(TGraphPainter& p, RecordingHost& host, int w = 1111, int h = 226)
{
    p.SetWidth(w);
    p.SetHeight(h);
    p.SetSampleCount(1000);
    p.SetOffset(0);
    p.SetForm(&host);
    p.SetReady(1);
}

class PainterTest : public ::testing::Test {
protected:
    void SetUp() override { LangSelect(2); }
};

TEST_F(PainterTest, NotReadyDrawsOnlyTheBackgroundAndTheNoDataText)
{
    RecordingHost host;
    TGraphPainter p;
    Prepare(p, host, 400, 300);
    graph_screen_t screen;
    screen.background = 0x123456;
    screen.foreground = 0xABCDEF;
    p.SetColors(screen);
    p.SetChannel(0, Channel(0, 10, 0xFF));
    p.SetReady(0);
    p.Paint();
    ASSERT_EQ(host.ops.size(), 4u);
    EXPECT_EQ(host.ops[0].kind, Op::Brush);
    EXPECT_EQ(host.ops[0].color, 0x123456u);
    EXPECT_EQ(host.ops[1].kind, Op::Clear);
    EXPECT_EQ(host.ops[2].kind, Op::Pen);
    EXPECT_EQ(host.ops[2].color, 0xABCDEFu);
    const Op& t = host.ops[3];
    EXPECT_EQ(t.kind, Op::Text);
    EXPECT_EQ(t.text, GetLangText(69));
    EXPECT_EQ(t.text, "No data");
    EXPECT_EQ(t.x1, 200);
    EXPECT_EQ(t.y1, 150);
    EXPECT_EQ(t.a, 2);
    EXPECT_EQ(t.b, 5);
    EXPECT_EQ(host.timeCalls, 0);

    // Without a host a paint does nothing at all.
    TGraphPainter lone;
    lone.SetReady(1);
    lone.Paint();
}

TEST_F(PainterTest, ValuesMapIntoThePlotAndOutOfRangeOnesSitTwoPixelsInside)
{
    RecordingHost host;
    TGraphPainter p;
    Prepare(p, host);
    host.times = {0, 250, 500, 750, 1000};
    host.values = {{-5, 0, 50, 100, 200}};
    p.SetChannel(0, Channel(0, 100, 0x0000FF));
    p.Paint();
    const auto lines = host.LinesIn(0x0000FF);
    ASSERT_EQ(lines.size(), 5u);
    // y = trunc(5 + 4 + (H - 34) - (H - 34) (v - min) / (max - min)), H - 34 = 192.
    const int bottom = 5 + (226 - 26) - 2, top = 7;
    const std::vector<std::pair<int, int>> ends = {{106, bottom}, {356, 201}, {606, 105}, {856, 9}, {1106, top}};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].x2, ends[i].first) << i;
        EXPECT_EQ(lines[i].y2, ends[i].second) << i;
        EXPECT_EQ(lines[i].b, 1) << i;
    }
    // The first point starts at itself.
    EXPECT_EQ(lines[0].x1, 106);
    EXPECT_EQ(lines[0].y1, bottom);
}

TEST_F(PainterTest, StepsAndClippingToThePlot)
{
    RecordingHost host;
    TGraphPainter p;
    Prepare(p, host);
    // Offset 100 while the first stamp is 0: the trace starts left of the
    // plot and is clipped to its left edge; the last point lies right of it.
    p.SetOffset(100);
    host.times = {0, 200, 1200};
    host.values = {{0, 1, 0}, {0, 100, 100}};
    p.SetChannel(0, Channel(0, 1, 0x11, 0));   // steps
    p.SetChannel(1, Channel(0, 100, 0x22, 1)); // lines
    p.Paint();
    for (const Op& l : host.Of(Op::Line)) {
        if (l.a != 2 || l.b != 1 || l.x1 == l.x2)
            continue;
        EXPECT_GE(std::min(l.x1, l.x2), 106);
        EXPECT_LE(std::max(l.x1, l.x2), 1106);
    }
    // Steps: a horizontal line at the previous y, then a vertical one.
    const auto steps = host.LinesIn(0x11);
    ASSERT_EQ(steps.size(), 6u);
    EXPECT_EQ(steps[2].y1, steps[2].y2);     // to x of stamp 200 at the old y
    EXPECT_EQ(steps[2].x2, 206);
    EXPECT_EQ(steps[3].x1, 206);
    EXPECT_EQ(steps[3].x2, 206);             // then up to the new y
    EXPECT_EQ(steps[3].y2, 9);
    // Lines: from (6, bottom) to (206, 9), clipped at x 106 half way.
    const auto lines = host.LinesIn(0x22);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].x1, 106);
    EXPECT_EQ(lines[1].y1, 201 + (9 - 201) * 100 / 200);
    EXPECT_EQ(lines[2].x2, 1106);   // 1206 clipped to the right edge
}

TEST_F(PainterTest, LimitsAndSpanAreKeptValid)
{
    TGraphPainter p;
    struct Case {
        int32_t in, out;
    };
    for (const Case c : {Case{50, 100}, Case{100, 100}, Case{2000, 2000}, Case{6000, 6000}, Case{10000, 6000}, Case{-3, 100}}) {
        p.SetSampleCount(c.in);
        EXPECT_EQ(p.GetSampleCount(), c.out) << c.in;
    }
    graph_chanel_t c;
    p.SetChannel(0, Channel(10, 10, 1));
    p.GetChannel(0, c);
    EXPECT_EQ(c.max, 11);
    p.SetChannel(1, Channel(INT32_MAX, INT32_MAX, 1));
    p.GetChannel(1, c);
    EXPECT_LT(c.min, c.max);

    p.SetChannel(2, Channel(0, 100, 1));
    p.SetChannelMin(2, 100.0f);     // at the maximum: maximum - 1
    p.GetChannel(2, c);
    EXPECT_EQ(c.min, 99);
    p.SetChannelMin(2, 150.7f);
    p.GetChannel(2, c);
    EXPECT_EQ(c.min, 99);
    p.SetChannelMax(2, -3.9f);      // truncated toward zero: -3, then min + 1
    p.GetChannel(2, c);
    EXPECT_EQ(c.max, 100);
    p.SetChannelMin(2, -3.9f);
    p.SetChannelMax(2, 12.9f);
    p.GetChannel(2, c);
    EXPECT_EQ(c.min, -3);
    EXPECT_EQ(c.max, 12);

    // Channels out of 0..8 change nothing and read nothing.
    graph_chanel_t untouched = Channel(1, 2, 3);
    p.SetChannel(9, Channel(5, 6, 7));
    p.SetChannelMax(-1, 5);
    p.GetChannel(9, untouched);
    EXPECT_EQ(untouched.color, 3u);
}

TEST_F(PainterTest, TimeLabelsWrapAtADay)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "00:00:00"}, {9, "00:00:00"}, {10, "00:00:01"}, {36000, "01:00:00"},
        {863999, "23:59:59"}, {864000, "00:00:00"}, {864000 + 605, "00:01:00"},
    };
    for (const auto& [t, text] : cases)
        EXPECT_EQ(GraphTimeText(t), text) << t;

    RecordingHost host;
    TGraphPainter p;
    Prepare(p, host);
    p.SetOffset(36000);
    p.Paint();
    const auto texts = host.Of(Op::Text);
    ASSERT_EQ(texts.size(), 3u);
    const int y = 5 + 200 + 5;
    EXPECT_EQ(texts[0].text, "01:00:00");
    EXPECT_EQ(std::make_tuple(texts[0].x1, texts[0].y1, texts[0].b), std::make_tuple(106, y, 1));
    EXPECT_EQ(texts[1].text, "01:01:40");
    EXPECT_EQ(std::make_tuple(texts[1].x1, texts[1].b), std::make_tuple(1106, 7));
    EXPECT_EQ(texts[2].text, "01:00:50");
    EXPECT_EQ(std::make_tuple(texts[2].x1, texts[2].b), std::make_tuple(606, 4));
}

TEST_F(PainterTest, RangeLabelsFrameAndGrid)
{
    RecordingHost host;
    TGraphPainter p;
    Prepare(p, host);
    // A label of sixteen bytes without its zero is read within the field.
    graph_chanel_t full = Channel(-5, 5, 0x33, 1);
    std::memcpy(full.label, "ABCDEFGHIJKLMNOP", 16);
    p.SetChannel(1, full);
    p.SetChannel(4, Channel(0, 8000, 0x44, 1, "rpm"));
    p.Paint();
    const auto texts = host.Of(Op::Text);
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, "5 ABCDEFGHIJKLMNOP");
    EXPECT_EQ(std::make_tuple(texts[0].x1, texts[0].y1, texts[0].b), std::make_tuple(96, 5, 7));
    EXPECT_EQ(texts[1].text, "-5 ABCDEFGHIJKLMNOP");
    EXPECT_EQ(std::make_tuple(texts[1].x1, texts[1].y1, texts[1].b), std::make_tuple(96, 226 - 21, 9));
    EXPECT_EQ(texts[2].text, "8000 rpm");
    EXPECT_EQ(texts[2].y1, 17);
    EXPECT_EQ(texts[3].y1, 226 - 21 - 12);

    // Dotted background lines, the frame, 3 + 8 dotted grid lines.
    std::vector<Op> dotted, frame;
    for (const Op& l : host.Of(Op::Line))
        (l.b == 2 ? dotted : frame).push_back(l);
    ASSERT_EQ(dotted.size(), 4u + 3u + 8u);
    EXPECT_EQ(dotted[0].y1, 6);
    EXPECT_EQ(dotted[3].y1, 202);
    EXPECT_EQ(dotted[4].y1, 55);
    EXPECT_EQ(dotted[6].y1, 155);
    EXPECT_EQ(dotted[7].x1, 231);
    EXPECT_EQ(dotted[14].x1, 1106);
    ASSERT_EQ(frame.size(), 4u);
    for (const Op& l : frame)
        EXPECT_EQ(l.a, 2);
}

TEST_F(PainterTest, CursorByTimeAndByPixel)
{
    RecordingHost host;
    TGraphPainter p;
    Prepare(p, host);
    host.times = {0, 100, 200, 300};
    host.values = {{10, 90, 10, 90}};
    p.SetChannel(0, Channel(0, 100, 0x55));

    // Left of the plot: off.
    p.SetCursor(100, 1);
    EXPECT_EQ(p.Cursor(), -1);
    EXPECT_EQ(p.CursorMode(), 0);
    // Right of it: off too.
    p.SetCursor(1107, 2);
    EXPECT_EQ(p.CursorMode(), 0);
    // Mode 1: a time; x 256 is 150 pixels in: 150 x 1000 / 1000 + offset.
    p.SetOffset(7);
    p.SetCursor(256, 1);
    EXPECT_EQ(p.Cursor(), 157);
    p.SetOffset(0);
    p.SetCursor(256, 1);
    EXPECT_EQ(p.Cursor(), 150);
    p.Paint();
    // 150 lies in the reach of stamp 100 (50, 150]: the cursor line there,
    // and the state text beside the point, below the middle -> anchor 3.
    std::vector<Op> cursor;
    for (const Op& l : host.Of(Op::Line))
        if (l.a == 1 && l.b == 1)
            cursor.push_back(l);
    ASSERT_EQ(cursor.size(), 1u);
    EXPECT_EQ(std::make_tuple(cursor[0].x1, cursor[0].y1, cursor[0].x2, cursor[0].y2), std::make_tuple(206, 5, 206, 205));
    const auto texts = host.Of(Op::Text);
    auto it = std::find_if(texts.begin(), texts.end(), [](const Op& o) { return o.text.startsWith("ON"); });
    ASSERT_NE(it, texts.end());
    EXPECT_EQ(it->text, "ONXXXXXXXXXXXXXX");   // sixteen characters at most
    EXPECT_EQ(it->x1, 208);
    EXPECT_EQ(it->b, 1);   // y 28 is in the upper half

    // Mode 2: a pixel position; 200 lies in the reach of stamp 200,
    // (150, 250] in pixels.
    host.ops.clear();
    p.SetCursor(106 + 200, 2);
    EXPECT_EQ(p.Cursor(), 200);
    p.Paint();
    it = std::find_if(host.ops.begin(), host.ops.end(), [](const Op& o) { return o.kind == Op::Text && o.text.startsWith("ON"); });
    ASSERT_NE(it, host.ops.end());
    EXPECT_EQ(it->x1, 308);
    EXPECT_EQ(it->b, 3);   // y 186 is in the lower half
}

TEST_F(PainterTest, NoStampsNarrowSurfacesAndHostsThatOverstate)
{
    // No stamps: no channel is read, no trace drawn, the frame still is.
    RecordingHost empty;
    TGraphPainter p;
    Prepare(p, empty);
    p.SetChannel(0, Channel(0, 100, 0x66));
    p.Paint();
    EXPECT_TRUE(empty.LinesIn(0x66).empty());
    EXPECT_EQ(empty.Of(Op::Line).size(), 4u + 4u + 11u);

    // 111 pixels wide or less: no plot, no cursor, stamps not even asked.
    for (int w : {111, 50, 0, -20}) {
        RecordingHost host;
        host.times = {0, 10};
        host.values = {{1, 2}};
        TGraphPainter q;
        Prepare(q, host, w, 100);
        q.SetChannel(0, Channel(0, 100, 0x66));
        q.SetCursor(106, 1);
        EXPECT_EQ(q.CursorMode(), 0) << w;
        q.Paint();
        EXPECT_EQ(host.timeCalls, 0) << w;
        EXPECT_TRUE(host.Of(Op::Line).empty()) << w;
    }

    // A host claiming more stamps than span + 2 is held to span + 2.
    RecordingHost liar;
    TGraphPainter r;
    Prepare(r, liar);
    r.SetSampleCount(100);
    liar.times.resize(200);
    for (int i = 0; i < 200; ++i)
        liar.times[size_t(i)] = i;
    liar.values = {std::vector<float>(200, 1.0f)};
    liar.returnedTimes = 1000000;
    r.SetChannel(0, Channel(0, 100, 0x77));
    r.Paint();
    EXPECT_EQ(liar.LinesIn(0x77).size(), 102u);
}

TEST_F(PainterTest, ModuleFunctionsDriveTheProgramsPainter)
{
    RecordingHost host;
    GraphSetWidth(1111);
    GraphSetHeight(226);
    GraphSetForm(&host);
    GraphSetReady(0);
    GraphSetSampleCount(50);
    EXPECT_EQ(GraphGetSampleCount(), 100);
    GraphPaint();
    EXPECT_EQ(host.Of(Op::Text).size(), 1u);
    GraphSetForm(nullptr);
}

TEST_F(PainterTest, TextAnchorsFollowTheKeypad)
{
    struct Case {
        int anchor, left, top;
    };
    // A 40 x 10 text anchored at (100, 50).
    for (const Case c : {Case{1, 100, 50}, Case{2, 100, 45}, Case{3, 100, 40}, Case{4, 80, 50}, Case{5, 80, 45},
                         Case{6, 80, 40}, Case{7, 60, 50}, Case{8, 60, 45}, Case{9, 60, 40}, Case{0, 100, 50}}) {
        int l = 0, t = 0;
        GraphTextTopLeft(100, 50, 40, 10, c.anchor, l, t);
        EXPECT_EQ(l, c.left) << c.anchor;
        EXPECT_EQ(t, c.top) << c.anchor;
    }
}

} // namespace
