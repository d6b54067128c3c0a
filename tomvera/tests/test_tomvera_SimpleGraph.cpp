#include "testsupport/testsupport.h"
#include "tomvera/CSVGraph.h"
#include "tomvera/GraphHost.h"
#include "tomvera/Lang.h"
#include "tomvera/SimpleGraph.h"
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <algorithm>
#include <limits>
#include <tuple>
#include <vector>

using namespace tomvera;

namespace {

// A host that records every drawing call and answers the data callbacks
// from fixed arrays.
struct Line {
    int x1, y1, x2, y2, width, style;
    uint32_t color;
};
struct Text {
    int x, y;
    QString text;
    int size, anchor;
    uint32_t color;
};

class RecordingHost : public IGraphHost {
public:
    std::vector<int32_t> times;
    std::vector<std::vector<float>> values = std::vector<std::vector<float>>(kGraphChannels);
    std::vector<Line> lines;
    std::vector<Text> texts;
    std::vector<std::string> calls;   // the order of the kinds of call
    uint32_t pen = 0, brush = 0;
    int clears = 0;
    uint32_t clearColor = 0;
    int timeRequests = 0;
    QString valueText = QStringLiteral("12345678901234567890");

    int GraphGetTimes(int32_t, int32_t, int32_t* out) override
    {
        ++timeRequests;
        std::copy(times.begin(), times.end(), out);
        return int(times.size());
    }
    int GraphGetValues(int channel, int32_t, int32_t, float* out) override
    {
        const auto& v = values[size_t(channel)];
        std::copy(v.begin(), v.end(), out);
        return int(v.size());
    }
    QString GraphGetValueText(int, int32_t) override { return valueText; }
    void GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style) override
    {
        lines.push_back({x1, y1, x2, y2, width, style, pen});
        calls.push_back("line");
    }
    void GraphDrawText(int x, int y, const QString& text, int size, int anchor) override
    {
        texts.push_back({x, y, text, size, anchor, pen});
        calls.push_back("text");
    }
    void GraphSetPenColor(uint32_t c) override { pen = c; }
    void GraphSetBrushColor(uint32_t c) override { brush = c; }
    void GraphClear() override
    {
        ++clears;
        clearColor = brush;
        calls.push_back("clear");
    }

    std::vector<Line> LinesOf(uint32_t color, int width) const
    {
        std::vector<Line> out;
        for (const Line& l : lines)
            if (l.color == color && l.width == width)
                out.push_back(l);
        return out;
    }
    const Text* FindText(const QString& t) const
    {
        for (const Text& x : texts)
            if (x.text == t)
                return &x;
        return nullptr;
    }
};

graph_chanel_t Channel(int low, int high, uint32_t color, int style = 1, const char* unit = "V")
{
    graph_chanel_t c;
    c.active = 1;
    c.rangeLow = low;
    c.rangeHigh = high;
    c.color = color;
    c.lineStyle = style;
    SetChannelTexts(c, QStringLiteral("ch"), QString::fromLatin1(unit));
    return c;
}

class GraphPainterTest : public ::testing::Test {
protected:
    RecordingHost host;
    void SetUp() override
    {
        LangSelect(1);
        GraphResetState();
        GraphSetForm(&host);
        GraphSetWidth(746);    // plot 106..741, 635 wide
        GraphSetHeight(226);   // plot 5..205, 200 high
        GraphSetReady(1);
    }
    void TearDown() override
    {
        GraphResetState();
        LangSelect(1);
    }
};

TEST_F(GraphPainterTest, ChannelRangesAndSpanAreKeptValid)
{
    const std::pair<std::pair<int, int>, std::pair<int, int>> cases[] = {
        {{5, 5}, {5, 6}}, {{10, 3}, {10, 11}}, {{0, 100}, {0, 100}}, {{-7, -8}, {-7, -6}},
        {{INT32_MAX, INT32_MAX}, {INT32_MAX - 1, INT32_MAX}}};
    for (auto [in, out] : cases) {
        graph_chanel_t c = Channel(in.first, in.second, 0xFF);
        GraphSetChannel(3, c);
        graph_chanel_t back;
        GraphGetChannel(3, back);
        EXPECT_EQ(back.rangeLow, out.first);
        EXPECT_EQ(back.rangeHigh, out.second);
        EXPECT_EQ(ChannelUnit(back), "V");
        EXPECT_EQ(back.color, 0xFFu);
    }
    const std::pair<int, int> spans[] = {{4, 8}, {8, 8}, {128, 128}, {65536, 65536}, {100000, 65536}, {-5, 8}};
    for (auto [in, out] : spans) {
        GraphSetSampleCount(in);
        EXPECT_EQ(GraphGetSampleCount(), out) << in;
    }
    graph_screen_t screen;
    GraphGetColors(screen);
    EXPECT_EQ(screen.background, 0u);
    EXPECT_EQ(screen.grid, 0xFEFEFEu);
    EXPECT_EQ(screen.gridOn, 1);
    // Texts longer than their fields are cut with room for the zero byte.
    graph_chanel_t c;
    SetChannelTexts(c, QString(100, QLatin1Char('n')), QStringLiteral("ot./min čas"));
    EXPECT_EQ(ChannelName(c).size(), 63);
    EXPECT_EQ(ChannelUnit(c), QStringLiteral("ot./min čas"));
}

TEST_F(GraphPainterTest, CursorFromTheMouse)
{
    GraphSetSampleCount(128);
    GraphSetOffset(0);
    struct Case {
        int width, x, mode, cursor, cursorMode;
    };
    const Case cases[] = {
        {746, 100, 1, -1, 0},   {746, 741, 1, 128, 1}, {746, 106, 1, 0, 1},   {746, 742, 1, -1, 0},
        {746, 423, 2, 317, 2},  {746, 106, 2, 0, 2},   {111, 106, 1, -1, 0},  {50, 106, 1, -1, 0},
        {112, 107, 1, 128, 1},
    };
    for (const Case& c : cases) {
        GraphSetWidth(c.width);
        GraphSetCursor(c.x, c.mode);
        EXPECT_EQ(GraphGetCursor(), c.cursor) << c.width << " " << c.x;
        EXPECT_EQ(GraphGetCursorMode(), c.cursorMode) << c.width << " " << c.x;
    }
    GraphSetWidth(746);
    GraphSetOffset(1000);
    GraphSetCursor(741, 1);
    EXPECT_EQ(GraphGetCursor(), 1128);
}

TEST_F(GraphPainterTest, NotReadyShowsOnlyTheNoDataText)
{
    GraphSetChannel(0, Channel(0, 10, 0xFF));
    host.times = {0, 10};
    host.values[0] = {1, 2};
    for (int lang : {1, 2}) {
        LangSelect(lang);
        host = RecordingHost();
        host.times = {0, 10};
        GraphSetReady(0);
        GraphPaint();
        ASSERT_EQ(host.calls, (std::vector<std::string>{"clear", "text"}));
        EXPECT_EQ(host.clearColor, 0u);
        EXPECT_EQ(host.texts[0].text, lang == 1 ? QStringLiteral("Žádná data") : QStringLiteral("No data"));
        EXPECT_EQ(host.texts[0].x, 373);
        EXPECT_EQ(host.texts[0].y, 113);
        EXPECT_EQ(host.texts[0].anchor, 5);
        EXPECT_EQ(host.texts[0].size, 2);
        EXPECT_EQ(host.texts[0].color, 0xFEFEFEu);
        EXPECT_EQ(host.timeRequests, 0);
    }
    GraphSetForm(nullptr);
    host = RecordingHost();
    GraphPaint();   // without a host nothing happens
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(GraphPainterTest, ValuesOutsideTheRangeLieUnderTheDottedRows)
{
    GraphSetSampleCount(100);
    GraphSetOffset(0);
    GraphSetChannel(0, Channel(0, 100, 0x0000FF, 1));
    host.times = {0, 50, 100};
    host.values[0] = {150, -20, 50};
    GraphPaint();
    const auto trace = host.LinesOf(0x0000FF, 2);
    ASSERT_EQ(trace.size(), 3u);
    // Above the range at y 7, below at plot height + 3 (205 - 2 = 203).
    EXPECT_EQ(trace[0].y2, 7);
    EXPECT_EQ(trace[1].y2, 203);
    // 50 of 0..100 in the band of 192: 5 + 4 + 192 - 96 = 105.
    EXPECT_EQ(trace[2].y2, 105);
    // The dotted background rows at top + 1, top + 2, bottom - 2, bottom - 3,
    // drawn after the traces.
    std::vector<int> dottedRows;
    size_t lastTrace = 0, firstDotted = host.lines.size();
    for (size_t k = 0; k < host.lines.size(); ++k) {
        const Line& l = host.lines[k];
        if (l.color == 0x0000FF)
            lastTrace = k;
        if (l.color == 0 && l.style == 2) {
            dottedRows.push_back(l.y1);
            firstDotted = std::min(firstDotted, k);
            EXPECT_EQ(l.x1, 106);
            EXPECT_EQ(l.x2, 741);
            EXPECT_EQ(l.width, 1);
        }
    }
    EXPECT_EQ(dottedRows, (std::vector<int>{6, 7, 203, 202}));
    EXPECT_GT(firstDotted, lastTrace);
}

TEST_F(GraphPainterTest, EveryKindOfValueFindsItsRow)
{
    // Eleven samples, one per column: the rows are worked out four at a
    // time and the rest one by one; both must agree, whatever the value.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, int>> table = {
        {nan, 203}, {25, 153}, {inf, 7},    {100, 9},  {-inf, 203},  {0, 201},
        {33.3f, 137}, {99.99f, 9}, {nan, 203}, {50.5f, 104}, {-0.001f, 203},
    };
    GraphSetSampleCount(110);
    GraphSetOffset(0);
    GraphSetChannel(0, Channel(0, 100, 0x0000FF, 1));
    for (size_t k = 0; k < table.size(); ++k) {
        host.times.push_back(int32_t(10 * k));
        host.values[0].push_back(table[k].first);
    }
    GraphPaint();
    const auto trace = host.LinesOf(0x0000FF, 2);
    ASSERT_EQ(trace.size(), table.size());
    for (size_t k = 0; k < table.size(); ++k)
        EXPECT_EQ(trace[k].y2, table[k].second) << "sample " << k << " value " << table[k].first;
}

TEST_F(GraphPainterTest, FrameGridAndTimeLabels)
{
    for (int gridOn : {1, 0}) {
        SCOPED_TRACE(gridOn);
        host = RecordingHost();
        GraphSetColors({0x102030, 0x00FF00, gridOn});
        GraphSetSampleCount(50);
        GraphSetOffset(864005 - 50);
        host.times = {864005 - 50, 864005};
        GraphPaint();
        EXPECT_EQ(host.clearColor, 0x102030u);
        const auto frame = host.LinesOf(0x00FF00, 2);
        ASSERT_EQ(frame.size(), 4u);
        EXPECT_EQ(frame[0].x1, 106);
        EXPECT_EQ(frame[0].y1, 5);
        EXPECT_EQ(frame[1].x1, 741);
        EXPECT_EQ(frame[1].y2, 205);
        const auto grid = host.LinesOf(0x00FF00, 1);
        if (!gridOn) {
            EXPECT_TRUE(grid.empty());
        } else {
            ASSERT_EQ(grid.size(), 11u);
            // 3 rows at 200 / 4 = 50 apart, 8 columns at 635 / 8 = 79 apart.
            EXPECT_EQ(grid[0].y1, 55);
            EXPECT_EQ(grid[2].y1, 155);
            EXPECT_EQ(grid[3].x1, 185);
            EXPECT_EQ(grid[10].x1, 106 + 8 * 79);
            for (const Line& l : grid)
                EXPECT_EQ(l.style, 2);
        }
        // Time labels below the plot: start, end and middle.
        ASSERT_GE(host.texts.size(), 3u);
        const Text* start = &host.texts[host.texts.size() - 3];
        EXPECT_EQ(start->text, GraphTimeText(864005 - 50));
        EXPECT_EQ(start->y, 210);
        EXPECT_EQ(start->anchor, 1);
        EXPECT_EQ(start[1].text, "00:00:00");
        EXPECT_EQ(start[1].x, 741);
        EXPECT_EQ(start[1].anchor, 7);
        EXPECT_EQ(start[2].x, 106 + 635 / 2);
        EXPECT_EQ(start[2].anchor, 4);
        EXPECT_EQ(start[2].color, 0x00FF00u);
    }
    const std::pair<int32_t, const char*> times[] = {
        {864005, "00:00:00"}, {360025, "10:00:02"}, {0, "00:00:00"}, {863999, "23:59:59"}, {-10, "23:59:59"}};
    for (auto [t, text] : times)
        EXPECT_EQ(GraphTimeText(t), text) << t;
}

TEST_F(GraphPainterTest, RangeLabelsStackForTheActiveChannels)
{
    GraphSetChannel(1, Channel(0, 100, 0x11, 1, "km/h"));
    GraphSetChannel(4, Channel(-5, 5, 0x22, 0, "V"));
    graph_chanel_t off = Channel(0, 1, 0x33);
    off.active = 0;
    GraphSetChannel(6, off);
    host.times = {0, 10};
    GraphPaint();
    const Text* h1 = host.FindText("100 km/h");
    const Text* l1 = host.FindText("0 km/h");
    const Text* h2 = host.FindText("5 V");
    const Text* l2 = host.FindText("-5 V");
    ASSERT_TRUE(h1 && l1 && h2 && l2);
    EXPECT_EQ(h1->x, 96);
    EXPECT_EQ(h1->y, 5);
    EXPECT_EQ(h1->anchor, 7);
    EXPECT_EQ(h1->color, 0x11u);
    EXPECT_EQ(l1->y, 205);
    EXPECT_EQ(l1->anchor, 9);
    EXPECT_EQ(h2->y, 17);
    EXPECT_EQ(l2->y, 193);
    EXPECT_EQ(h2->color, 0x22u);
    EXPECT_EQ(host.FindText("1 V"), nullptr);
    EXPECT_TRUE(host.LinesOf(0x33, 2).empty());
}

TEST_F(GraphPainterTest, TracesStepsClippingAndCursor)
{
    GraphSetSampleCount(100);
    GraphSetOffset(10);
    GraphSetMergeColumns(false);
    // Steps: horizontal, then vertical.
    GraphSetChannel(0, Channel(0, 192, 0xAA, 0));
    // The first stamp lies before the offset (left of the plot), the last
    // one after the span (right of it).
    host.times = {0, 60, 120};
    host.values[0] = {0, 104, 192};
    GraphSetCursor(106 + 318, 1);   // time 10 + 50 = 60
    ASSERT_EQ(GraphGetCursor(), 60);
    GraphPaint();
    const auto trace = host.LinesOf(0xAA, 2);
    // x of 0: 106 - 63 = 43 (shift 10 * 635 / 100 = 63), of 60: 424, of 120: 805;
    // y of 0: 5 + 4 + 192 = 201, of 104: 97, of 192: 9.
    const int shift = 10 * 635 / 100;
    auto xOf = [&](int t) { return t * 635 / 100 + 106 - shift; };
    ASSERT_EQ(trace.size(), 6u);
    // j = 0: both pieces at the left edge (clipped to a point there).
    EXPECT_EQ(trace[0].x1, 106);
    EXPECT_EQ(trace[0].x2, 106);
    // j = 1: from the left edge to x(60) at y of 0, then up to y of 96.
    EXPECT_EQ(trace[2].x1, 106);
    EXPECT_EQ(trace[2].x2, xOf(60));
    EXPECT_EQ(trace[2].y1, 201);
    EXPECT_EQ(trace[3].y2, 97);
    // j = 2: x(120) = 791 is clipped to the right edge 741.
    EXPECT_EQ(trace[4].x2, 741);
    EXPECT_EQ(trace[5].x1, 741);
    EXPECT_EQ(trace[5].x2, 741);
    // The cursor on the sample at 60: a thin grid-coloured line and the value
    // text, cut to 16 characters, right of it.
    const auto cursor = host.LinesOf(0xFEFEFE, 1);   // the cursor, then the grid
    ASSERT_FALSE(cursor.empty());
    EXPECT_EQ(cursor[0].x1, xOf(60));
    EXPECT_EQ(cursor[0].y1, 5);
    EXPECT_EQ(cursor[0].y2, 205);
    EXPECT_EQ(cursor[0].style, 0);
    const Text* value = host.FindText("1234567890123456");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->x, xOf(60) + 2);
    EXPECT_EQ(value->y, 97);
    EXPECT_EQ(value->anchor, 1);   // y not below half the plot height
    EXPECT_EQ(value->color, 0xAAu);

    // Straight lines: one piece per sample; a sloped line through the right
    // edge ends on it at the interpolated height.
    host = RecordingHost();
    GraphSetCursor(0, 1);   // removed
    GraphSetChannel(0, Channel(0, 192, 0xAA, 1));
    host.times = {10, 60, 120};
    host.values[0] = {0, 0, 192};
    GraphPaint();
    const auto straight = host.LinesOf(0xAA, 2);
    ASSERT_EQ(straight.size(), 3u);
    const int x60 = 106 + 50 * 635 / 100, x120 = 106 + 110 * 635 / 100;
    EXPECT_EQ(straight[2].x1, x60);
    EXPECT_EQ(straight[2].x2, 741);
    EXPECT_EQ(straight[2].y2, 201 + int64_t(9 - 201) * (741 - x60) / (x120 - x60));
    for (const Line& l : host.LinesOf(0xFEFEFE, 1))
        EXPECT_EQ(l.style, 2);   // grid only, no cursor line
    EXPECT_EQ(host.FindText("1234567890123456"), nullptr);
}

// Ten samples per pixel column, the cursor on one in the middle of its
// column: the column's samples drawn as one stretch still stop there for
// the cursor line and every channel's value text, as drawing each sample's
// pieces does.
TEST_F(GraphPainterTest, CursorInsideAColumnOfMergedSamples)
{
    GraphSetSampleCount(6350);   // ten tenths per pixel
    GraphSetOffset(5);
    GraphSetChannel(0, Channel(0, 192, 0xAA, 1));
    GraphSetChannel(1, Channel(0, 192, 0xBB, 0));
    for (int t = 0; t <= 400; ++t) {
        host.times.push_back(t);
        host.values[0].push_back(float(t % 2 ? 192 : 0));
        host.values[1].push_back(float((t * 37) % 193));
    }
    GraphSetCursor(106 + 5, 1);
    ASSERT_EQ(GraphGetCursor(), 55);   // the sample at 55: pixel 111, samples 50..59
    auto paint = [&](bool merge) {
        host.lines.clear();
        host.texts.clear();
        GraphSetMergeColumns(merge);
        GraphPaint();
        std::vector<std::tuple<int, int, QString, uint32_t>> texts;
        for (const Text& t : host.texts)
            texts.emplace_back(t.x, t.y, t.text, t.color);
        return std::make_pair(texts, host.LinesOf(0xFEFEFE, 1).size());
    };
    const auto every = paint(false);
    const size_t everyLines = host.lines.size();
    const auto merged = paint(true);
    EXPECT_EQ(merged, every);
    EXPECT_LT(host.lines.size(), everyLines / 4);
    // Both value texts stand right of pixel 111.
    int values = 0;
    for (const Text& t : host.texts)
        values += t.text == "1234567890123456" && t.x == 113;
    EXPECT_EQ(values, 2);
}

TEST_F(GraphPainterTest, CursorInPixelModeAndTheLowerHalf)
{
    GraphSetSampleCount(100);
    GraphSetOffset(0);
    GraphSetChannel(2, Channel(0, 10, 0xBB, 1));
    host.times = {0, 20, 40, 60};
    host.values[2] = {0, 1, 2, 3};
    GraphSetCursor(106 + 127, 2);   // 20 tenths = 127 pixels
    GraphPaint();
    const Text* value = host.FindText("1234567890123456");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->x, 106 + 127 + 2);
    EXPECT_EQ(value->anchor, 3);   // below half the plot: the text stands above
}

TEST_F(GraphPainterTest, NothingIsReadWhenTheHostHasNoStampsOrThePlotNoWidth)
{
    GraphSetChannel(0, Channel(0, 10, 0xCC, 1));
    host.values[0] = {1, 2, 3};   // values without stamps
    GraphPaint();
    EXPECT_TRUE(host.LinesOf(0xCC, 2).empty());
    EXPECT_EQ(host.LinesOf(0xFEFEFE, 2).size(), 4u);   // the frame still shows

    for (int width : {111, 50, 0, -20}) {
        SCOPED_TRACE(width);
        host = RecordingHost();
        host.times = {0, 10, 20};
        host.values[0] = {1, 2, 3};
        GraphSetWidth(width);
        GraphSetHeight(width / 2);
        GraphSetCursor(106, 1);
        GraphPaint();
        EXPECT_TRUE(host.LinesOf(0xCC, 2).empty());
        EXPECT_EQ(host.clears, 1);
    }
}

TEST_F(GraphPainterTest, MoreValuesThanStampsAreNotDrawn)
{
    GraphSetChannel(0, Channel(0, 10, 0xCC, 1));
    host.times = {0, 10};
    host.values[0] = {1, 2, 3, 4};
    GraphPaint();
    EXPECT_EQ(host.LinesOf(0xCC, 2).size(), 2u);
}

// ---- the window's data side over a loaded graph ----

class GraphDataTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    std::unique_ptr<CSVGraph> Load(const QByteArray& content)
    {
        const QString path = dir.filePath(QStringLiteral("g%1.csv").arg(++n));
        EXPECT_TRUE(testsupport::WriteFileBytes(path, content));
        auto g = std::make_unique<CSVGraph>(path);
        g->Start();
        g->WaitFor();
        return g;
    }
    int n = 0;
};

struct DataHost : TGraphDataHost {
    void GraphDrawLine(int, int, int, int, int, int) override {}
    void GraphDrawText(int, int, const QString&, int, int) override {}
    void GraphSetPenColor(uint32_t) override {}
    void GraphSetBrushColor(uint32_t) override {}
    void GraphClear() override {}
};

// Rows "h:m:s.0;<value>;<state>;" with the value = the row number.
QByteArray Rows(const std::vector<int>& seconds)
{
    QByteArray out = "T;A[V];S[-];\r\n";
    for (size_t i = 0; i < seconds.size(); ++i) {
        const int s = seconds[i];
        out += QByteArray::number(s / 3600) + ":" + QByteArray::number(s / 60 % 60) + ":" +
               QByteArray::number(s % 60) + ".0;" + QByteArray::number(int(i)) + ";S" +
               QByteArray::number(int(i) % 3) + ";\r\n";
    }
    return out;
}

TEST_F(GraphDataTest, StampsAndValuesOfTheWindowWithOneEntryMore)
{
    // Stamps 0, 10, ..., 90 (rows 0..9), then 100 five times (a final run,
    // left as it is).
    std::vector<int> s;
    for (int k = 0; k < 10; ++k)
        s.push_back(k);
    for (int k = 0; k < 5; ++k)
        s.push_back(10);
    auto g = Load(Rows(s));
    ASSERT_EQ(g->GetStatus(), 1);
    DataHost host;
    host.SetGraph(g.get());
    host.ColumnMap[3] = 0;
    host.ColumnMap[5] = 1;
    std::vector<int32_t> t(70000);
    std::vector<float> v(70000);
    struct Case {
        int32_t start, span;
        std::vector<int32_t> times;
        std::vector<float> values;
    };
    const Case cases[] = {
        // Rows 1..3 shown, the next stamp (row 4) as the one more.
        {15, 20, {10, 20, 30, 40}, {1, 2, 3, 4}},
        // Up to the final run: one entry for it, then the last row read.
        {75, 40, {70, 80, 90, 100, 100}, {7, 8, 9, 10, 14}},
        // Before the first stamp.
        {-50, 8, {0, 10}, {0, 1}},
        // After the last one.
        {500, 64, {100, 100}, {14, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const int nt = host.GraphGetTimes(c.start, c.span, t.data());
        ASSERT_EQ(std::vector<int32_t>(t.begin(), t.begin() + nt), c.times);
        const int nv = host.GraphGetValues(3, c.start, c.span, v.data());
        ASSERT_EQ(nv, nt);
        EXPECT_EQ(std::vector<float>(v.begin(), v.begin() + nv), c.values);
    }
    EXPECT_EQ(host.GraphGetValueText(3, 55), "5");
    EXPECT_EQ(host.GraphGetValueText(5, 55), "S2");
    // Channels without a column, outside 0..7 or mapped past the columns.
    host.ColumnMap[6] = 2;
    for (int ch : {0, 6, -1, 8}) {
        EXPECT_EQ(host.GraphGetValues(ch, 0, 100, v.data()), 0) << ch;
        EXPECT_EQ(host.GraphGetValueText(ch, 0), "") << ch;
    }
    // A graph still loading answers nothing.
    CSVGraph unloaded(dir.filePath("none.csv"));
    host.SetGraph(&unloaded);
    EXPECT_EQ(host.GraphGetTimes(0, 100, t.data()), 0);
    EXPECT_EQ(host.GraphGetValues(3, 0, 100, v.data()), 0);
    host.SetGraph(nullptr);
    EXPECT_EQ(host.GraphGetTimes(0, 100, t.data()), 0);
}

TEST_F(GraphDataTest, NeverMoreThanSpanPlusTwoEntries)
{
    // Dense stamps (one per tenth) and a jagged axis with small drops.
    QByteArray dense = "T;A[V];\r\n";
    for (int k = 0; k < 3000; ++k)
        dense += "0:" + QByteArray::number(k / 600) + ":" + QByteArray::number(k / 10 % 60) + "." +
                 QByteArray::number((k % 10) * 1000) + ";" + QByteArray::number(k) + ";\r\n";
    std::vector<int> jag;
    for (int k = 0; k < 400; ++k)
        jag.push_back(k % 7 == 3 ? k - 2 : k);
    for (const QByteArray& content : {dense, Rows(jag)}) {
        auto g = Load(content);
        ASSERT_TRUE(g->GetStatus() == 1 || g->GetStatus() == 7);
        DataHost host;
        host.SetGraph(g.get());
        host.ColumnMap[0] = 0;
        std::vector<int32_t> t(70000);
        std::vector<float> v(70000);
        for (int32_t span : {8, 9, 31, 128, 1000, 65536}) {
            for (int32_t start = -20; start < g->GetMaxTime() + 20; start += 37) {
                const int nt = host.GraphGetTimes(start, span, t.data());
                ASSERT_LE(nt, span + 2);
                ASSERT_GE(nt, 1);
                ASSERT_EQ(host.GraphGetValues(0, start, span, v.data()), nt);
                for (int k = 1; k + 1 < nt; ++k)
                    ASSERT_NE(t[size_t(k)], t[size_t(k - 1)]);
            }
        }
    }
}

} // namespace
