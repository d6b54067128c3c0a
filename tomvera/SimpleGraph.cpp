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

// The module's one graph. The window, the plot geometry, the cursor, the
// clipping and the range labels, frame, grid and time labels stand on the
// starters' painter base; the traces are drawn here, with the stretches of
// one pixel column merged and the cursor's reach worked out once per paint
// (the base's trace draws every piece as it comes), and the solid lines go
// to the host as style 0. A plot narrower than 8 pixels gets no grid
// columns: they would all lie on the frame's left edge.
class TArchiveGraphPainter : public velstra::TGraphPainterBase<IGraphHost, graph_chanel_t, kGraphChannels> {
public:
    graph_screen_t screen{};
    bool mergeColumns = true;

    void SetChannel(int channel, const graph_chanel_t& record);
    const graph_chanel_t& Channel(int channel) const { return m_channels[size_t(channel)]; }
    void SetSampleCount(int32_t span) { m_span = std::clamp(span, kGraphMinSpan, kGraphMaxSpan); }
    int ClipLeft() const { return m_clipLeft; }
    int ClipRight() const { return m_clipRight; }
    // A line through the horizontal clipping, when it is on.
    void ClippedLine(int x1, int y1, int x2, int y2, int width) { Line(x1, y1, x2, y2, width, 0); }
    void Paint();

private:
    void PaintTraces();
};

TArchiveGraphPainter& State()
{
    static TArchiveGraphPainter state;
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

// The trace of one channel. Vertical pieces that follow each other on one
// pixel column inside the plot form one connected stretch; drawn as one
// line from its lowest to its highest point they set the same pixels as
// drawn one by one, at a fraction of the cost when many samples share a
// column. Every other piece is drawn as it comes, after the stretch.
class TraceWriter {
public:
    explicit TraceWriter(TArchiveGraphPainter& s) : m_s(s), m_merge(s.mergeColumns) {}

    [[gnu::always_inline]] void Segment(int x1, int y1, int x2, int y2)
    {
        if (m_merge && x1 == x2 && x1 >= m_s.ClipLeft() && x1 <= m_s.ClipRight()) {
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
        m_s.ClippedLine(x1, y1, x2, y2, 2);
    }

    void Flush()
    {
        if (!m_open)
            return;
        m_open = false;
        m_s.ClippedLine(m_x, m_lo, m_x, m_hi, 2);
    }

private:
    TArchiveGraphPainter& m_s;
    bool m_merge;
    bool m_open = false;
    int m_x = 0, m_lo = 0, m_hi = 0;
};

// The y of each of the values v[0..m): within the range band the value's
// place, below it a little under the band's bottom, above it a little
// over its top; a value without a place (not a number) lies under the band.
// The rows are the base's (velstra::GraphValueY), four at once where the
// processor allows.
void TraceYs(const float* v, int m, const graph_chanel_t& ch, const velstra::GraphGeometry& g, int* ys)
{
    int j = 0;
#if defined(__SSE2__)
    // Four at once where every place fits an int as it is (the band of any
    // real picture); the arithmetic is GraphValueY's, step for step.
    const int plotHeight = g.H();
    if (std::abs(plotHeight) < (1 << 24)) {
        const float low = float(ch.rangeLow), high = float(ch.rangeHigh);
        const float range = high - low;
        const float band = float(plotHeight - 8);
        const float below = float(g.B() - 2), above = float(g.T() + 2), base = float(g.T() + 4) + band;
        const int fallback = g.B() - 2;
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
    for (; j < m; ++j)
        ys[j] = velstra::GraphValueY(v[j], ch.rangeLow, ch.rangeHigh, g);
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

void TArchiveGraphPainter::SetChannel(int channel, const graph_chanel_t& record)
{
    graph_chanel_t& c = m_channels[size_t(channel)];
    c = record;
    if (c.rangeLow >= c.rangeHigh)
        c.rangeHigh = c.rangeLow == INT32_MAX ? INT32_MAX : c.rangeLow + 1;
    if (c.rangeLow >= c.rangeHigh)
        c.rangeLow = c.rangeHigh - 1;
}

void TArchiveGraphPainter::Paint()
{
    IGraphHost* h = m_host;
    if (!h)
        return;
    h->GraphSetBrushColor(screen.background);
    h->GraphClear();
    if (!m_ready) {
        h->GraphSetPenColor(screen.grid);
        h->GraphDrawText(m_geo.width / 2, m_geo.height / 2, GetLangText(158), 2, 5);
        return;
    }
    // Range labels, the high ends from the top down, the low ends from the
    // bottom up, each with the channel's unit.
    int k = 0;
    for (const graph_chanel_t& c : m_channels) {
        if (!c.active)
            continue;
        PaintRangeLabels(k, c.color, c.rangeLow, c.rangeHigh, ChannelUnit(c));
        ++k;
    }
    ClipToPlot();
    PaintTraces();
    NoClip();
    PaintFrame(screen.background, screen.grid, screen.gridOn != 0, 0, 0);
}

void TArchiveGraphPainter::PaintTraces()
{
    IGraphHost* h = m_host;
    const velstra::GraphGeometry& g = m_geo;
    const int W = g.W();
    const int L = g.L();
    int32_t* T = Times().data();
    float* V = Values().data();
    // A host never writes more than span + 2 entries; a count beyond that
    // is not trusted further than the arrays reach.
    const int n = W > 0 ? std::clamp(h->GraphGetTimes(m_offset, m_span, T), 0, kWorkEntries) : 0;
    if (n <= 0)
        return;
    const int64_t span = m_span;
    const int64_t shift = (int64_t(m_offset) - T[0]) * W / span;
    int* X = Xs().data();
    for (int j = 0; j < n; ++j)
        X[j] = velstra::GraphClampInt((int64_t(T[j]) - T[0]) * W / span + L - shift);
    int* R = RunEnds().data();
    for (int j = n - 1; j >= 0; --j)
        R[j] = j + 1 < n && X[j + 1] == X[j] ? R[j + 1] : j;
    const bool pixelCursor = m_cursorMode == 2;
    const bool cursorOn = m_cursor != -1 && m_cursorMode != 0;
    auto edge = [&](int64_t t) { return pixelCursor ? (t - m_offset) * W / span : t; };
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
            if (X[j] <= L)
                continue;
            const int64_t lo = E[j];
            const int64_t hi = j == m - 1 ? edge(T[m - 1]) : E[j + 1];
            if (lo < m_cursor && m_cursor <= hi)
                out.push_back(j);
        }
    };
    static std::vector<int> allStamps, someStamps;
    cursorSamples(n, allStamps);
    int* Y = Ys().data();
    for (int c = 0; c < kGraphChannels; ++c) {
        const graph_chanel_t& ch = m_channels[size_t(c)];
        if (!ch.active)
            continue;
        h->GraphSetPenColor(ch.color);
        const int m = std::min(n, std::clamp(h->GraphGetValues(c, m_offset, m_span, V), 0, kWorkEntries));
        TraceYs(V, m, ch, g, Y);
        const std::vector<int>* cursorAt = &allStamps;
        if (m != n) {
            cursorSamples(m, someStamps);
            cursorAt = &someStamps;
        }
        size_t nextCursor = 0;
        TraceWriter trace(*this);
        int px = 0, py = 0;
        for (int j = 0; j < m; ++j) {
            int y = Y[j];
            const int x = X[j];
            if (j == 0) {
                px = x;
                py = y;
            }
            if (j > 0 && x == px && mergeColumns && x >= m_clipLeft && x <= m_clipRight) {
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
                h->GraphSetPenColor(screen.grid);
                ClippedLine(x, g.T(), x, g.B(), 1);
                h->GraphSetPenColor(ch.color);
                const QString text = h->GraphGetValueText(c, T[j]).left(16);
                h->GraphDrawText(x + 2, y, text, 2, y > g.H() / 2 ? 3 : 1);
            }
            px = x;
            py = y;
        }
        trace.Flush();
    }
}

void GraphSetWidth(int32_t width) { State().SetWidth(width); }
void GraphSetHeight(int32_t height) { State().SetHeight(height); }
void GraphSetChannel(int channel, const graph_chanel_t& record) { State().SetChannel(channel, record); }
void GraphGetChannel(int channel, graph_chanel_t& record) { record = State().Channel(channel); }
void GraphSetColors(const graph_screen_t& screen) { State().screen = screen; }
void GraphGetColors(graph_screen_t& screen) { screen = State().screen; }
void GraphSetSampleCount(int32_t span) { State().SetSampleCount(span); }
int32_t GraphGetSampleCount() { return State().GetSampleCount(); }
void GraphSetOffset(int32_t time) { State().SetOffset(time); }
int32_t GraphGetOffset() { return State().Offset(); }
void GraphSetForm(IGraphHost* host) { State().SetForm(host); }
IGraphHost* GraphGetForm() { return State().Form(); }
void GraphSetReady(int32_t ready) { State().SetReady(ready); }
void GraphSetCursor(int32_t mouseX, int32_t mode) { State().SetCursor(mouseX, mode); }
int32_t GraphGetCursor() { return State().Cursor(); }
int32_t GraphGetCursorMode() { return State().CursorMode(); }
void GraphSetMergeColumns(bool merge) { State().mergeColumns = merge; }
void GraphResetState() { State() = TArchiveGraphPainter(); }
void GraphPaint() { State().Paint(); }

} // namespace tomvera
