#include "pivella/GraphPainter.h"
#include "pivella/Lang.h"
#include "platform/codepage.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace pivella {

namespace {

int32_t ToInt(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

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

QString LimitText(int32_t value, const graph_chanel_t& c)
{
    return QString::number(value) + QLatin1Char(' ') + GraphLabel(c);
}

} // namespace

void SetGraphLabel(graph_chanel_t& channel, const QString& text)
{
    const QByteArray bytes = platform::ToCp1250(text).left(kGraphLabelSize);
    std::memset(channel.label, 0, sizeof channel.label);
    std::memcpy(channel.label, bytes.constData(), size_t(bytes.size()));
}

QString GraphLabel(const graph_chanel_t& channel)
{
    return platform::FromCp1250(channel.label, qsizetype(strnlen(channel.label, sizeof channel.label)));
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

QString GraphTimeText(int32_t time)
{
    int64_t t = int64_t(time) % 864000;
    if (t < 0)
        t += 864000;
    return QString::asprintf("%02d:%02d:%02d", int(t / 36000), int(t % 36000 / 600), int(t % 600 / 10));
}

TGraphPainter::TGraphPainter() : m_times(kGraphEntries, 0), m_values(kGraphEntries, 0.0f) {}

void TGraphPainter::SetChannel(int channel, const graph_chanel_t& record)
{
    if (channel < 0 || channel >= kGraphChannels)
        return;
    graph_chanel_t& c = m_channels[size_t(channel)];
    c = record;
    if (c.min >= c.max) {
        if (c.min == std::numeric_limits<int32_t>::max())
            c.min -= 1;
        c.max = c.min + 1;
    }
}

void TGraphPainter::GetChannel(int channel, graph_chanel_t& out) const
{
    if (channel < 0 || channel >= kGraphChannels)
        return;
    out = m_channels[size_t(channel)];
}

void TGraphPainter::SetSampleCount(int32_t span)
{
    m_span = std::clamp(span, kGraphMinSpan, kGraphMaxSpan);
}

void TGraphPainter::SetChannelMax(int channel, float value)
{
    if (channel < 0 || channel >= kGraphChannels)
        return;
    graph_chanel_t& c = m_channels[size_t(channel)];
    c.max = TruncLimit(value);
    if (c.min >= c.max)
        c.max = c.min == std::numeric_limits<int32_t>::max() ? c.min : c.min + 1;
}

void TGraphPainter::SetChannelMin(int channel, float value)
{
    if (channel < 0 || channel >= kGraphChannels)
        return;
    graph_chanel_t& c = m_channels[size_t(channel)];
    c.min = TruncLimit(value);
    if (c.min >= c.max)
        c.min = c.max == std::numeric_limits<int32_t>::min() ? c.max : c.max - 1;
}

void TGraphPainter::SetCursor(int x, int mode)
{
    m_cursorMode = mode;
    const int64_t p = int64_t(x) - kGraphPlotLeft;
    const int w = PlotWidth();
    // No plot, no place for a cursor (and nothing to divide by).
    if (w <= 0 || p < 0 || p > w) {
        m_cursor = -1;
        m_cursorMode = 0;
        return;
    }
    m_cursor = mode == 1 ? ToInt(p * m_span / w + m_offset) : int32_t(p);
}

void TGraphPainter::Line(int x1, int y1, int x2, int y2, int width, int style)
{
    if (m_clipLeft != -1 && m_clipRight != -1) {
        const int64_t L = m_clipLeft, R = m_clipRight;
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
    m_host->GraphDrawLine(x1, y1, x2, y2, width, style);
}

void TGraphPainter::Paint()
{
    IGraphHost* h = m_host;
    if (!h)
        return;
    h->GraphSetBrushColor(m_screen.background);
    h->GraphClear();
    if (!m_ready) {
        h->GraphSetPenColor(m_screen.foreground);
        h->GraphDrawText(m_width / 2, m_height / 2, GetLangText(69), 2, 5);
        return;
    }
    const int W = PlotWidth();
    const int H = m_height - 26;
    // A surface too narrow for a plot shows nothing but its background.
    if (W <= 0)
        return;

    // Range labels: the tops down from the plot's top, the bottoms up from
    // its bottom, one line per shown channel.
    int k = 0;
    for (const graph_chanel_t& c : m_channels) {
        if (!c.shown)
            continue;
        h->GraphSetPenColor(c.color);
        h->GraphDrawText(96, 5 + 12 * k, LimitText(c.max, c), 2, 7);
        h->GraphDrawText(96, m_height - 21 - 12 * k, LimitText(c.min, c), 2, 9);
        ++k;
    }

    m_clipLeft = kGraphPlotLeft;
    m_clipRight = kGraphPlotLeft + W;
    int32_t* T = m_times.data();
    float* V = m_values.data();
    // The host promises at most span + 2; nothing past the arrays is trusted.
    const int cap = std::min(m_span + 2, kGraphEntries);
    const int n = std::clamp(h->GraphGetTimes(m_offset, m_span, T), 0, cap);
    // Without stamps there is no trace (and no first stamp to measure from).
    if (n > 0) {
        const int64_t span = m_span;
        const int64_t t0 = T[0];
        const int64_t shift = (int64_t(m_offset) - t0) * W / span;
        const float band = float(m_height - 34);
        const bool cursorOn = m_cursorMode != 0;
        auto edge = [&](int64_t t) { return m_cursorMode == 2 ? (t - m_offset) * W / span : t; };
        for (int ch = 0; ch < kGraphChannels; ++ch) {
            const graph_chanel_t& c = m_channels[size_t(ch)];
            if (!c.shown)
                continue;
            h->GraphSetPenColor(c.color);
            h->GraphGetValues(ch, m_offset, m_span, V);
            const float lo = float(c.min), hi = float(c.max);
            int px = 0, py = 0;
            for (int j = 0; j < n; ++j) {
                const float v = V[j];
                int y;
                if (v < lo || std::isnan(v)) {
                    y = 5 + H - 2;
                } else if (v > hi) {
                    y = 5 + 2;
                } else {
                    const float fy = 5.0f + 4.0f + band - band * (v - lo) / (hi - lo);
                    y = std::isfinite(fy) ? ToInt(int64_t(fy)) : 5 + H - 2;
                }
                const int x = ToInt((int64_t(T[j]) - t0) * W / span + kGraphPlotLeft - shift);
                if (j == 0) {
                    px = x;
                    py = y;
                }
                if (c.style == 1) {
                    Line(px, py, x, y, 2, 1);
                } else {
                    Line(px, py, x, py, 2, 1);
                    Line(x, py, x, y, 2, 1);
                }
                if (cursorOn && x > kGraphPlotLeft) {
                    const int64_t a = edge(j == 0 ? t0 : (int64_t(T[j - 1]) + T[j]) / 2);
                    const int64_t b = edge(j == n - 1 ? int64_t(T[n - 1]) : (int64_t(T[j]) + T[j + 1]) / 2);
                    if (a < m_cursor && m_cursor <= b) {
                        h->GraphSetPenColor(m_screen.foreground);
                        Line(x, 5, x, 5 + H, 1, 1);
                        h->GraphSetPenColor(c.color);
                        char text[kGraphLabelSize + 1] = {};
                        h->GraphGetStateText(ch, T[j], text);
                        text[kGraphLabelSize] = 0;
                        h->GraphDrawText(x + 2, y, platform::FromCp1250(text, qsizetype(strnlen(text, kGraphLabelSize))), 2,
                                         H / 2 < y ? 3 : 1);
                    }
                }
                px = x;
                py = y;
            }
        }
    }
    m_clipLeft = m_clipRight = -1;

    // Frame and grid.
    const int x1 = kGraphPlotLeft, y1 = kGraphPlotTop, x2 = kGraphPlotLeft + W, y2 = kGraphPlotTop + H;
    h->GraphSetPenColor(m_screen.background);
    for (int y : {y1 + 1, y1 + 2, y2 - 2, y2 - 3})
        h->GraphDrawLine(x1, y, x2, y, 1, 2);
    h->GraphSetPenColor(m_screen.foreground);
    h->GraphDrawLine(x1, y1, x2, y1, 2, 1);
    h->GraphDrawLine(x2, y1, x2, y2, 2, 1);
    h->GraphDrawLine(x2, y2, x1, y2, 2, 1);
    h->GraphDrawLine(x1, y2, x1, y1, 2, 1);
    for (int i = 1; i <= 3; ++i) {
        const int y = y1 + i * ((y2 - y1) / 4);
        h->GraphDrawLine(x1, y, x2, y, 1, 2);
    }
    for (int i = 1; i <= 8; ++i) {
        const int x = x1 + i * ((x2 - x1) / 8);
        h->GraphDrawLine(x, y1, x, y2, 1, 2);
    }

    // Time labels.
    const int y = 5 + H + 5;
    h->GraphDrawText(kGraphPlotLeft, y, GraphTimeText(m_offset), 2, 1);
    h->GraphDrawText(kGraphPlotLeft + W, y, GraphTimeText(ToInt(int64_t(m_offset) + m_span)), 2, 7);
    h->GraphDrawText(W / 2 + kGraphPlotLeft, y, GraphTimeText(ToInt(int64_t(m_offset) + m_span / 2)), 2, 4);
}

TGraphPainter& GraphModule()
{
    static TGraphPainter painter;
    return painter;
}

void GraphSetWidth(int w) { GraphModule().SetWidth(w); }
void GraphSetHeight(int h) { GraphModule().SetHeight(h); }
void GraphSetChannel(int channel, const graph_chanel_t& record) { GraphModule().SetChannel(channel, record); }
void GraphGetChannel(int channel, graph_chanel_t& record) { GraphModule().GetChannel(channel, record); }
void GraphSetColors(const graph_screen_t& screen) { GraphModule().SetColors(screen); }
void GraphSetSampleCount(int32_t span) { GraphModule().SetSampleCount(span); }
int32_t GraphGetSampleCount() { return GraphModule().GetSampleCount(); }
void GraphSetChannelMax(int channel, float value) { GraphModule().SetChannelMax(channel, value); }
void GraphSetChannelMin(int channel, float value) { GraphModule().SetChannelMin(channel, value); }
void GraphSetOffset(int32_t time) { GraphModule().SetOffset(time); }
void GraphSetForm(IGraphHost* host) { GraphModule().SetForm(host); }
void GraphSetReady(int ready) { GraphModule().SetReady(ready); }
void GraphSetCursor(int x, int mode) { GraphModule().SetCursor(x, mode); }
void GraphPaint() { GraphModule().Paint(); }

} // namespace pivella
