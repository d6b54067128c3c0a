#pragma once
// What the starters' live graph painters have in common: the plot geometry,
// the visible time window and the cursor, the channel limits, line clipping,
// the mapping of samples to points, the traces with their cursor marks, the
// range labels, the frame with its grid and the time labels. Each painter
// keeps its own channels, colours, "no data" picture and data calls, and
// draws through its own host; TGraphPainterBase works with any host that
// offers
//   GraphDrawLine(x1, y1, x2, y2, width, style)   style 2 dotted, else solid
//   GraphDrawText(x, y, text, size, anchor)
//   GraphSetPenColor(colour)
// Times are counts of tenths of a second. Main thread only.
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace velstra {

// Plot of a surface of width x height pixels: left L = 106, top T = 5,
// width W = width - 111, height H = height - 26; right R = L + W, bottom
// B = T + H. Range labels stand left of the plot, time labels below it.
struct GraphGeometry {
    static constexpr int kLeft = 106;
    static constexpr int kTop = 5;
    int width = 0, height = 0;
    int L() const { return kLeft; }
    int T() const { return kTop; }
    int W() const { return width - 111; }
    int H() const { return height - 26; }
    int R() const { return width - 5; }
    int B() const { return height - 21; }
};

// "hh:mm:ss" of a time in tenths of a second, within its day.
QString GraphTimeText(int32_t tenths);

// Where a text of w x h pixels starts when its anchor point is (x, y):
// anchors 1-3 start at x, 4-6 centre on x, 7-9 end at x; 1, 4, 7 start at y,
// 2, 5, 8 centre on y, 3, 6, 9 end at y (any other anchor starts at x, y).
void GraphTextTopLeft(int x, int y, int w, int h, int anchor, int& left, int& top);

// A new upper limit truncated toward zero (not a number: 0), kept above the
// lower one; a new lower limit likewise, kept below the upper one.
int32_t GraphUpperLimit(int32_t min, float value);
int32_t GraphLowerLimit(float value, int32_t max);

// The row of a value on a plot: below min 2 pixels above the bottom edge,
// above max 2 pixels below the top edge (not a number: at the bottom);
// otherwise min 4 pixels above the bottom edge, max 4 below the top one, in
// single precision and truncated.
int GraphValueY(float value, int32_t min, int32_t max, const GraphGeometry& g);

// int64 arithmetic kept within int.
inline int32_t GraphClampInt(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Clips a line to the columns left..right (while both are set, that is not
// -1): an end right of `right` moves onto it, its y taken along the line,
// then likewise an end left of `left`; the second end first. Ends with equal
// x keep their y. A line wholly outside collapses onto the edge. Inline:
// the painters clip every piece of every trace.
inline void GraphClipLine(int left, int right, int& x1, int& y1, int& x2, int& y2)
{
    if (left == -1 || right == -1)
        return;
    const int64_t L = left, R = right;
    int64_t ax = x1, ay = y1, bx = x2, by = y2;
    if (bx > R) {
        if (bx != ax)
            by = ay + (R - ax) * (by - ay) / (bx - ax);
        bx = R;
    }
    if (bx < L) {
        if (bx != ax)
            by = ay + (L - ax) * (by - ay) / (bx - ax);
        bx = L;
    }
    if (ax > R) {
        if (ax != bx)
            ay = by + (R - bx) * (ay - by) / (ax - bx);
        ax = R;
    }
    if (ax < L) {
        if (ax != bx)
            ay = by + (L - bx) * (ay - by) / (ax - bx);
        ax = L;
    }
    x1 = GraphClampInt(ax);
    y1 = GraphClampInt(ay);
    x2 = GraphClampInt(bx);
    y2 = GraphClampInt(by);
}

// The state and drawing steps both painters share. Host is the painter's
// host interface; Channel its channel record (with int32_t min and max),
// of which it keeps Channels.
template <class Host, class Channel, int Channels>
class TGraphPainterBase {
public:
    // Limits from floats, truncated toward zero; the new upper limit is
    // kept above the lower one, a new lower one below the upper one.
    // Channels out of range are ignored.
    void SetChannelMax(int channel, float value)
    {
        if (channel >= 0 && channel < Channels)
            m_channels[size_t(channel)].max = GraphUpperLimit(m_channels[size_t(channel)].min, value);
    }
    void SetChannelMin(int channel, float value)
    {
        if (channel >= 0 && channel < Channels)
            m_channels[size_t(channel)].min = GraphLowerLimit(value, m_channels[size_t(channel)].max);
    }

    void SetWidth(int w) { m_geo.width = w; }
    void SetHeight(int h) { m_geo.height = h; }
    int Width() const { return m_geo.width; }
    int Height() const { return m_geo.height; }
    int32_t GetSampleCount() const { return m_span; }
    void SetOffset(int32_t time) { m_offset = time; }
    int32_t Offset() const { return m_offset; }
    void SetForm(Host* host) { m_host = host; }
    Host* Form() const { return m_host; }
    void SetReady(int ready) { m_ready = ready; }
    int Ready() const { return m_ready; }
    // x: a mouse position on the surface. Mode 1 keeps the cursor as a time,
    // other modes as a pixel position inside the plot. Outside the plot (or
    // on a surface without one) the cursor goes off: -1, mode 0.
    void SetCursor(int x, int mode)
    {
        m_cursorMode = mode;
        const int64_t p = int64_t(x) - GraphGeometry::kLeft;
        const int w = m_geo.W();
        if (w <= 0 || p < 0 || p > w) {
            m_cursor = -1;
            m_cursorMode = 0;
            return;
        }
        m_cursor = mode == 1 ? GraphClampInt(p * m_span / w + m_offset) : int32_t(p);
    }
    int32_t Cursor() const { return m_cursor; }
    int CursorMode() const { return m_cursorMode; }

protected:
    // A line through the host, clipped while the traces are drawn.
    void Line(int x1, int y1, int x2, int y2, int width, int style)
    {
        GraphClipLine(m_clipLeft, m_clipRight, x1, y1, x2, y2);
        m_host->GraphDrawLine(x1, y1, x2, y2, width, style);
    }
    void ClipToPlot()
    {
        m_clipLeft = m_geo.L();
        m_clipRight = m_geo.R();
    }
    void NoClip() { m_clipLeft = m_clipRight = -1; }

    // The k-th shown channel's limits beside the plot: "max name" down from
    // its top, "min name" up from its bottom, right-aligned at x 96.
    void PaintRangeLabels(int k, uint32_t colour, int32_t min, int32_t max, const QString& name)
    {
        m_host->GraphSetPenColor(colour);
        m_host->GraphDrawText(96, m_geo.T() + 12 * k, QString::number(max) + QLatin1Char(' ') + name, 2, 7);
        m_host->GraphDrawText(96, m_geo.B() - 12 * k, QString::number(min) + QLatin1Char(' ') + name, 2, 9);
    }

    // One channel's trace over the `count` stamps `times` (ascending) with
    // their `values`, in lines of width 2 (steps: along, then up or down),
    // the stamps placed relative to the first one and shifted by where the
    // window starts. Where the cursor falls into a point's reach (from the
    // middle to the previous stamp to the middle to the next one, in pixels
    // in cursor mode 2), a cursor line in the foreground colour and, in the
    // channel's colour, stateText(i) beside the point.
    template <class StateText>
    void PaintTrace(const int32_t* times, const float* values, int count, int32_t min, int32_t max, bool steps,
                    uint32_t colour, uint32_t foreground, StateText&& stateText)
    {
        if (count <= 0)
            return;
        const GraphGeometry& g = m_geo;
        const int W = g.W();
        const int64_t span = m_span;
        const int64_t t0 = times[0];
        const int64_t shift = (int64_t(m_offset) - t0) * W / span;
        auto reach = [&](int64_t t) { return m_cursorMode == 2 ? (t - m_offset) * W / span : t; };
        int px = 0, py = 0;
        for (int i = 0; i < count; ++i) {
            const int y = GraphValueY(values[i], min, max, g);
            const int x = GraphClampInt((int64_t(times[i]) - t0) * W / span + g.L() - shift);
            if (i == 0) {
                px = x;
                py = y;
            }
            if (!steps) {
                Line(px, py, x, y, 2, 1);
            } else {
                Line(px, py, x, py, 2, 1);
                Line(x, py, x, y, 2, 1);
            }
            if (m_cursorMode != 0 && x > g.L()) {
                const int64_t t = times[i];
                const int64_t lo = reach(i == 0 ? t0 : times[i - 1] + (t - times[i - 1]) / 2);
                const int64_t hi = reach(i == count - 1 ? t : t + (int64_t(times[i + 1]) - t) / 2);
                if (lo < m_cursor && m_cursor <= hi) {
                    m_host->GraphSetPenColor(foreground);
                    Line(x, g.T(), x, g.B(), 1, 1);
                    m_host->GraphSetPenColor(colour);
                    m_host->GraphDrawText(x + 2, y, stateText(i), 2, g.H() / 2 < y ? 3 : 1);
                }
            }
            px = x;
            py = y;
        }
    }

    // Dotted background lines over the rows where out-of-range values lie,
    // the frame (width 2), and with `grid` three dotted rows and eight
    // dotted columns, the columns moved left by `phase` pixels; then the
    // time labels of the window's start, end and middle below the plot.
    // The frame's solid lines go to the host with `solidStyle`.
    void PaintFrame(uint32_t background, uint32_t foreground, bool grid, int phase, int solidStyle = 1)
    {
        const GraphGeometry& g = m_geo;
        const int L = g.L(), T = g.T(), R = g.R(), B = g.B();
        Host& h = *m_host;
        h.GraphSetPenColor(background);
        for (int y : {T + 1, T + 2, B - 2, B - 3})
            h.GraphDrawLine(L, y, R, y, 1, 2);
        h.GraphSetPenColor(foreground);
        h.GraphDrawLine(L, T, R, T, 2, solidStyle);
        h.GraphDrawLine(R, T, R, B, 2, solidStyle);
        h.GraphDrawLine(R, B, L, B, 2, solidStyle);
        h.GraphDrawLine(L, B, L, T, 2, solidStyle);
        if (grid) {
            for (int k = 1; k <= 3; ++k) {
                const int y = T + k * ((B - T) / 4);
                h.GraphDrawLine(L, y, R, y, 1, 2);
            }
            // A plot narrower than 8 pixels has no room for grid columns.
            const int step = (R - L) / 8;
            if (step > 0) {
                for (int k = 1; k <= 8; ++k) {
                    const int x = L - phase + k * step;
                    h.GraphDrawLine(x, T, x, B, 1, 2);
                }
            }
        }
        const int y = B + 5;
        h.GraphDrawText(L, y, GraphTimeText(m_offset), 2, 1);
        h.GraphDrawText(R, y, GraphTimeText(GraphClampInt(int64_t(m_offset) + m_span)), 2, 7);
        h.GraphDrawText(L + g.W() / 2, y, GraphTimeText(GraphClampInt(int64_t(m_offset) + m_span / 2)), 2, 4);
    }

    std::array<Channel, Channels> m_channels{};
    GraphGeometry m_geo;
    int32_t m_span = 32;
    int32_t m_offset = 0;
    Host* m_host = nullptr;
    int m_ready = 0;
    int32_t m_cursor = -1;
    int m_cursorMode = 1;
    int m_clipLeft = -1, m_clipRight = -1;
};

} // namespace velstra
