#include "tomvera/SimpleGraph.h"
#include "platform/codepage.h"
#include "tomvera/Lang.h"
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tomvera {

namespace {

constexpr int kWorkEntries = kGraphMaxSpan + 2;

struct GraphState {
    int32_t width = 0, height = 0;
    std::array<graph_chanel_t, kGraphChannels> channels{};
    graph_screen_t screen{};
    int32_t span = 32;
    int32_t offset = 0;
    int32_t clipRight = -1, clipLeft = -1;
    int32_t ready = 0;
    int32_t cursor = -1;
    int32_t cursorMode = 1;
    IGraphHost* host = nullptr;
    bool mergeColumns = true;
};

GraphState& State()
{
    static GraphState state;
    return state;
}

// The paint's two working arrays, reserved once for the largest span.
std::array<int32_t, kWorkEntries>& Times()
{
    static std::array<int32_t, kWorkEntries> times;
    return times;
}

std::array<float, kWorkEntries>& Values()
{
    static std::array<float, kWorkEntries> values;
    return values;
}

// The x of each stamp, shared by every channel of a paint.
std::array<int, kWorkEntries>& Xs()
{
    static std::array<int, kWorkEntries> xs;
    return xs;
}

// The y of each value of the channel being drawn.
std::array<int, kWorkEntries>& Ys()
{
    static std::array<int, kWorkEntries> ys;
    return ys;
}

// For each stamp, the last one of the run of stamps on its pixel column.
std::array<int, kWorkEntries>& RunEnds()
{
    static std::array<int, kWorkEntries> ends;
    return ends;
}

// The cursor's reach of each stamp: entry j is where the reach of stamp j
// begins (half way from the stamp before), in the cursor's unit.
std::array<int64_t, kWorkEntries + 1>& Edges()
{
    static std::array<int64_t, kWorkEntries + 1> edges;
    return edges;
}

int PlotWidth(const GraphState& s)
{
    return s.width - 111;
}

int PlotHeight(const GraphState& s)
{
    return s.height - 26;
}

int ToInt(int64_t v)
{
    return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A line through the horizontal clipping, when it is on.
void ClippedLine(const GraphState& s, int x1, int y1, int x2, int y2, int width, int style)
{
    if (s.clipLeft != -1 && s.clipRight != -1) {
        const int64_t R = s.clipRight, L = s.clipLeft;
        int64_t a = x1, b = y1, c = x2, d = y2;
        if (c > R) {
            if (c != a)
                d = b + (d - b) * (R - a) / (c - a);
            c = R;
        }
        if (c < L) {
            if (c != a)
                d = b + (d - b) * (L - a) / (c - a);
            c = L;
        }
        if (a > R) {
            if (a != c)
                b = d + (b - d) * (R - c) / (a - c);
            a = R;
        }
        if (a < L) {
            if (a != c)
                b = d + (b - d) * (L - c) / (a - c);
            a = L;
        }
        x1 = ToInt(a);
        y1 = ToInt(b);
        x2 = ToInt(c);
        y2 = ToInt(d);
    }
    s.host->GraphDrawLine(x1, y1, x2, y2, width, style);
}

// The trace of one channel. Vertical pieces that follow each other on one
// pixel column inside the plot form one connected stretch; drawn as one
// line from its lowest to its highest point they set the same pixels as
// drawn one by one, at a fraction of the cost when many samples share a
// column. Every other piece is drawn as it comes, after the stretch.
class TraceWriter {
public:
    explicit TraceWriter(const GraphState& s) : m_s(s), m_merge(s.mergeColumns) {}

    [[gnu::always_inline]] void Segment(int x1, int y1, int x2, int y2)
    {
        if (m_merge && x1 == x2 && x1 >= m_s.clipLeft && x1 <= m_s.clipRight) {
            if (m_open && m_x != x1)
                Flush();
            if (!m_open) {
                m_open = true;
                m_x = x1;
                m_lo = std::min(y1, y2);
                m_hi = std::max(y1, y2);
            } else {
                m_lo = std::min({m_lo, y1, y2});
                m_hi = std::max({m_hi, y1, y2});
            }
            return;
        }
        Flush();
        ClippedLine(m_s, x1, y1, x2, y2, 2, 0);
    }

    void Flush()
    {
        if (!m_open)
            return;
        m_open = false;
        ClippedLine(m_s, m_x, m_lo, m_x, m_hi, 2, 0);
    }

private:
    const GraphState& m_s;
    bool m_merge;
    bool m_open = false;
    int m_x = 0, m_lo = 0, m_hi = 0;
};

// The y of each of the values v[0..m): within the range band the value's
// place, below it a little under the band's bottom, above it a little
// over its top; a value without a place (not a number) lies under the band.
void TraceYs(const float* v, int m, const graph_chanel_t& ch, int plotHeight, int* ys)
{
    const float low = float(ch.rangeLow), high = float(ch.rangeHigh);
    const float range = high - low;
    const float band = float(plotHeight - 8);
    const float below = 5 + 6 + band, above = 5 + 2, base = 5 + 4 + band;
    const int fallback = 5 + 6 + int(band);
    int j = 0;
#if defined(__SSE2__)
    // Four at once where every place fits an int as it is (the band of any
    // real picture); the arithmetic is the scalar one, step for step.
    if (std::abs(plotHeight) < (1 << 24)) {
        const __m128 vLow = _mm_set1_ps(low), vHigh = _mm_set1_ps(high), vRange = _mm_set1_ps(range);
        const __m128 vBand = _mm_set1_ps(band), vBase = _mm_set1_ps(base), vBelow = _mm_set1_ps(below);
        const __m128 vAbove = _mm_set1_ps(above);
        const __m128 vInf = _mm_set1_ps(INFINITY);
        const __m128 vAbs = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128i vFallback = _mm_set1_epi32(fallback);
        for (; j + 4 <= m; j += 4) {
            const __m128 x = _mm_loadu_ps(v + j);
            const __m128 mid = _mm_sub_ps(vBase, _mm_div_ps(_mm_mul_ps(_mm_sub_ps(x, vLow), vBand), vRange));
            const __m128 isBelow = _mm_cmplt_ps(x, vLow), isAbove = _mm_cmpgt_ps(x, vHigh);
            __m128 fy = _mm_or_ps(_mm_and_ps(isAbove, vAbove), _mm_andnot_ps(isAbove, mid));
            fy = _mm_or_ps(_mm_and_ps(isBelow, vBelow), _mm_andnot_ps(isBelow, fy));
            const __m128i finite = _mm_castps_si128(_mm_cmplt_ps(_mm_and_ps(fy, vAbs), vInf));
            const __m128i y = _mm_or_si128(_mm_and_si128(finite, _mm_cvttps_epi32(fy)),
                                           _mm_andnot_si128(finite, vFallback));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(ys + j), y);
        }
    }
#endif
    for (; j < m; ++j) {
        float fy;
        if (low > v[j])
            fy = below;
        else if (v[j] > high)
            fy = above;
        else
            fy = base - (v[j] - low) * band / range;
        ys[j] = std::isfinite(fy) ? ToInt(int64_t(fy)) : fallback;
    }
}

void FrameAndGrid(const GraphState& s, int left, int top, int right, int bottom)
{
    IGraphHost* h = s.host;
    h->GraphSetPenColor(s.screen.background);
    for (int y : {top + 1, top + 2, bottom - 2, bottom - 3})
        h->GraphDrawLine(left, y, right, y, 1, 2);
    h->GraphSetPenColor(s.screen.grid);
    h->GraphDrawLine(left, top, right, top, 2, 0);
    h->GraphDrawLine(right, top, right, bottom, 2, 0);
    h->GraphDrawLine(right, bottom, left, bottom, 2, 0);
    h->GraphDrawLine(left, bottom, left, top, 2, 0);
    if (s.screen.gridOn) {
        for (int i = 1; i <= 3; ++i) {
            const int y = top + i * ((bottom - top) / 4);
            h->GraphDrawLine(left, y, right, y, 1, 2);
        }
        for (int i = 1; i <= 8; ++i) {
            const int x = left + i * ((right - left) / 8);
            h->GraphDrawLine(x, top, x, bottom, 1, 2);
        }
    }
}

QString RangeText(int32_t value, const graph_chanel_t& c)
{
    return QString::number(value) + QLatin1Char(' ') + ChannelUnit(c);
}

QString FixedText(const char* field, size_t size)
{
    const size_t n = strnlen(field, size);
    return platform::FromCp1250(field, qsizetype(n));
}

void CopyText(char* field, size_t size, const QString& text)
{
    const QByteArray bytes = platform::ToCp1250(text).left(qsizetype(size - 1));
    std::memset(field, 0, size);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

} // namespace

void SetChannelTexts(graph_chanel_t& channel, const QString& name, const QString& unit)
{
    CopyText(channel.name, sizeof channel.name, name);
    CopyText(channel.unit, sizeof channel.unit, unit);
}

QString ChannelName(const graph_chanel_t& channel)
{
    return FixedText(channel.name, sizeof channel.name);
}

QString ChannelUnit(const graph_chanel_t& channel)
{
    return FixedText(channel.unit, sizeof channel.unit);
}

void GraphSetWidth(int32_t width) { State().width = width; }
void GraphSetHeight(int32_t height) { State().height = height; }

void GraphSetChannel(int channel, const graph_chanel_t& record)
{
    graph_chanel_t& c = State().channels[size_t(channel)];
    c = record;
    if (c.rangeLow >= c.rangeHigh)
        c.rangeHigh = c.rangeLow == INT32_MAX ? INT32_MAX : c.rangeLow + 1;
    if (c.rangeLow >= c.rangeHigh)
        c.rangeLow = c.rangeHigh - 1;
}

void GraphGetChannel(int channel, graph_chanel_t& record)
{
    record = State().channels[size_t(channel)];
}

void GraphSetColors(const graph_screen_t& screen) { State().screen = screen; }
void GraphGetColors(graph_screen_t& screen) { screen = State().screen; }

void GraphSetSampleCount(int32_t span)
{
    State().span = std::clamp(span, kGraphMinSpan, kGraphMaxSpan);
}

int32_t GraphGetSampleCount() { return State().span; }
void GraphSetOffset(int32_t time) { State().offset = time; }
int32_t GraphGetOffset() { return State().offset; }
void GraphSetForm(IGraphHost* host) { State().host = host; }
IGraphHost* GraphGetForm() { return State().host; }
void GraphSetReady(int32_t ready) { State().ready = ready; }
int32_t GraphGetCursor() { return State().cursor; }
int32_t GraphGetCursorMode() { return State().cursorMode; }
void GraphSetMergeColumns(bool merge) { State().mergeColumns = merge; }

void GraphResetState()
{
    State() = GraphState();
}

void GraphSetCursor(int32_t mouseX, int32_t mode)
{
    GraphState& s = State();
    const int64_t p = int64_t(mouseX) - kGraphPlotLeft;
    const int w = PlotWidth(s);
    // A plot without width has no place for a cursor.
    if (w <= 0 || p < 0 || p > w) {
        s.cursor = -1;
        s.cursorMode = 0;
        return;
    }
    s.cursorMode = mode;
    s.cursor = mode == 1 ? ToInt(p * s.span / w + s.offset) : int32_t(p);
}

QString GraphTimeText(int32_t time)
{
    int64_t t = int64_t(time) % 864000;
    if (t < 0)
        t += 864000;
    return QString::asprintf("%02d:%02d:%02d", int(t / 36000), int(t % 36000 / 600), int(t % 600 / 10));
}

void GraphPaint()
{
    GraphState& s = State();
    IGraphHost* h = s.host;
    if (!h)
        return;
    h->GraphSetBrushColor(s.screen.background);
    h->GraphClear();
    if (!s.ready) {
        h->GraphSetPenColor(s.screen.grid);
        h->GraphDrawText(s.width / 2, s.height / 2, GetLangText(158), 2, 5);
        return;
    }
    const int W = PlotWidth(s);
    const int H = PlotHeight(s);

    // Range labels, the high ends from the top down, the low ends from the
    // bottom up.
    int k = 0;
    for (const graph_chanel_t& c : s.channels) {
        if (!c.active)
            continue;
        h->GraphSetPenColor(c.color);
        h->GraphDrawText(96, 5 + 12 * k, RangeText(c.rangeHigh, c), 2, 7);
        h->GraphDrawText(96, s.height - 21 - 12 * k, RangeText(c.rangeLow, c), 2, 9);
        ++k;
    }

    s.clipLeft = kGraphPlotLeft;
    s.clipRight = kGraphPlotLeft + W;
    int32_t* T = Times().data();
    float* V = Values().data();
    // A host never writes more than span + 2 entries; a count beyond that
    // is not trusted further than the arrays reach.
    const int n = W > 0 ? std::clamp(h->GraphGetTimes(s.offset, s.span, T), 0, kWorkEntries) : 0;
    if (n > 0) {
        const int64_t span = s.span;
        const int64_t shift = (int64_t(s.offset) - T[0]) * W / span;
        int* X = Xs().data();
        for (int j = 0; j < n; ++j)
            X[j] = ToInt((int64_t(T[j]) - T[0]) * W / span + kGraphPlotLeft - shift);
        int* R = RunEnds().data();
        for (int j = n - 1; j >= 0; --j)
            R[j] = j + 1 < n && X[j + 1] == X[j] ? R[j + 1] : j;
        const bool pixelCursor = s.cursorMode == 2;
        const bool cursorOn = s.cursor != -1 && s.cursorMode != 0;
        auto edge = [&](int64_t t) { return pixelCursor ? (t - s.offset) * W / span : t; };
        int64_t* E = Edges().data();
        if (cursorOn) {
            E[0] = edge(T[0]);
            for (int j = 1; j < n; ++j)
                E[j] = edge(T[j - 1] + (int64_t(T[j]) - T[j - 1]) / 2);
        }
        // The samples whose reach holds the cursor (one, or none): the same
        // for every channel that has a value for every stamp.
        auto cursorSamples = [&](int m, std::vector<int>& out) {
            out.clear();
            if (!cursorOn)
                return;
            for (int j = 0; j < m; ++j) {
                if (X[j] <= kGraphPlotLeft)
                    continue;
                const int64_t lo = E[j];
                const int64_t hi = j == m - 1 ? edge(T[m - 1]) : E[j + 1];
                if (lo < s.cursor && s.cursor <= hi)
                    out.push_back(j);
            }
        };
        static std::vector<int> allStamps, someStamps;
        cursorSamples(n, allStamps);
        int* Y = Ys().data();
        for (int c = 0; c < kGraphChannels; ++c) {
            const graph_chanel_t& ch = s.channels[size_t(c)];
            if (!ch.active)
                continue;
            h->GraphSetPenColor(ch.color);
            const int m = std::min(n, std::clamp(h->GraphGetValues(c, s.offset, s.span, V), 0, kWorkEntries));
            TraceYs(V, m, ch, H, Y);
            const std::vector<int>* cursorAt = &allStamps;
            if (m != n) {
                cursorSamples(m, someStamps);
                cursorAt = &someStamps;
            }
            size_t nextCursor = 0;
            TraceWriter trace(s);
            int px = 0, py = 0;
            for (int j = 0; j < m; ++j) {
                int y = Y[j];
                const int x = X[j];
                if (j == 0) {
                    px = x;
                    py = y;
                }
                if (j > 0 && x == px && s.mergeColumns && x >= s.clipLeft && x <= s.clipRight) {
                    // The samples that follow on this pixel column, up to the
                    // next cursor sample: in either line style their pieces
                    // run down the column between the lowest and highest
                    // point from the previous sample on, so they are one
                    // piece of the column's stretch.
                    int e = std::min(R[j], m - 1);
                    if (nextCursor < cursorAt->size() && (*cursorAt)[nextCursor] >= j)
                        e = std::min(e, (*cursorAt)[nextCursor]);
                    int lo = py, hi = py;
                    for (int i = j; i <= e; ++i) {
                        lo = std::min(lo, Y[i]);
                        hi = std::max(hi, Y[i]);
                    }
                    trace.Segment(x, lo, x, hi);
                    j = e;
                    y = Y[j];
                } else if (ch.lineStyle == 1) {
                    trace.Segment(px, py, x, y);
                } else {
                    trace.Segment(px, py, x, py);
                    trace.Segment(x, py, x, y);
                }
                if (nextCursor < cursorAt->size() && (*cursorAt)[nextCursor] == j) {
                    ++nextCursor;
                    trace.Flush();
                    h->GraphSetPenColor(s.screen.grid);
                    ClippedLine(s, x, 5, x, 5 + H, 1, 0);
                    h->GraphSetPenColor(ch.color);
                    const QString text = h->GraphGetValueText(c, T[j]).left(16);
                    h->GraphDrawText(x + 2, y, text, 2, y > H / 2 ? 3 : 1);
                }
                px = x;
                py = y;
            }
            trace.Flush();
        }
    }
    s.clipLeft = s.clipRight = -1;

    FrameAndGrid(s, kGraphPlotLeft, kGraphPlotTop, kGraphPlotLeft + W, kGraphPlotTop + H);

    h->GraphSetPenColor(s.screen.grid);
    const int y = 5 + H + 5;
    h->GraphDrawText(kGraphPlotLeft, y, GraphTimeText(s.offset), 2, 1);
    h->GraphDrawText(kGraphPlotLeft + W, y, GraphTimeText(ToInt(int64_t(s.offset) + s.span)), 2, 7);
    h->GraphDrawText(kGraphPlotLeft + W / 2, y, GraphTimeText(ToInt(int64_t(s.offset) + s.span / 2)), 2, 4);
}

} // namespace tomvera
