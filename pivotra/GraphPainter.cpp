#include "pivotra/GraphPainter.h"
#include "pivotra/Lang.h"
#include <algorithm>
#include <cmath>
#include <limits>

namespace pivotra {

namespace {

// Limits are whole numbers with room for min + 1 and max - 1.
int32_t TruncLimit(float value)
{
    constexpr double lo = double(std::numeric_limits<int32_t>::min()) + 1;
    constexpr double hi = double(std::numeric_limits<int32_t>::max()) - 1;
    if (std::isnan(value))
        return 0;
    return int32_t(std::clamp(std::trunc(double(value)), lo, hi));
}

int32_t ClampInt(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

QString GraphTimeText(int32_t tenths)
{
    constexpr int32_t day = 864000;
    int32_t t = tenths % day;
    if (t < 0)
        t += day;
    return QString::asprintf("%02d:%02d:%02d", t / 36000, (t % 36000) / 600, (t % 600) / 10);
}

TGraphPainter::TGraphPainter()
    : m_times(size_t(kGraphMaxSpan) + 2, 0), m_values(size_t(kGraphMaxSpan) + 2, 0.0f)
{
}

void TGraphPainter::SetChannel(const QString& name, int channel, const graph_chanel_t& settings)
{
    if (channel < 0 || channel >= kGraphChannels)
        return;
    graph_chanel_t& c = m_channels[size_t(channel)];
    c = settings;
    c.min = std::clamp(c.min, std::numeric_limits<int32_t>::min() + 1, std::numeric_limits<int32_t>::max() - 1);
    m_names[size_t(channel)] = name;
    if (c.max <= c.min)
        c.max = c.min + 1;
}

QString TGraphPainter::GetChannel(int channel, graph_chanel_t& out) const
{
    if (channel < 0 || channel >= kGraphChannels)
        return QString();
    out = m_channels[size_t(channel)];
    return m_names[size_t(channel)];
}

void TGraphPainter::SetChannelMax(int channel, float value)
{
    if (channel < 0 || channel >= kGraphChannels)
        return;
    graph_chanel_t& c = m_channels[size_t(channel)];
    c.max = TruncLimit(value);
    if (c.max <= c.min)
        c.max = c.min + 1;
}

void TGraphPainter::SetChannelMin(int channel, float value)
{
    if (channel < 0 || channel >= kGraphChannels)
        return;
    graph_chanel_t& c = m_channels[size_t(channel)];
    c.min = TruncLimit(value);
    if (c.min >= c.max)
        c.min = c.max - 1;
}

void TGraphPainter::SetSampleCount(int span)
{
    m_span = std::clamp(span, kGraphMinSpan, kGraphMaxSpan);
}

void TGraphPainter::SetCursor(int x, int mode)
{
    m_cursorMode = mode;
    const int64_t p = int64_t(x) - GraphGeometry::kLeft;
    const int w = m_geo.W();
    if (p < 0 || p > w || w <= 0) {
        m_cursor = -1;
        m_cursorMode = 0;
        return;
    }
    if (mode == 1)
        m_cursor = ClampInt(p * m_span / w + m_offset);
    else
        m_cursor = int32_t(p);
}

void TGraphPainter::Line(int x1, int y1, int x2, int y2, int thickness, int style)
{
    if (m_clipLeft != -1 && m_clipRight != -1) {
        const int64_t left = m_clipLeft, right = m_clipRight;
        int64_t ax = x1, ay = y1, bx = x2, by = y2;
        if (bx > right) {
            if (bx != ax)
                by = ay + (right - ax) * (by - ay) / (bx - ax);
            bx = right;
        }
        if (bx < left) {
            if (bx != ax)
                by = ay + (left - ax) * (by - ay) / (bx - ax);
            bx = left;
        }
        if (ax > right) {
            if (ax != bx)
                ay = by + (right - bx) * (ay - by) / (ax - bx);
            ax = right;
        }
        if (ax < left) {
            if (ax != bx)
                ay = by + (left - bx) * (ay - by) / (ax - bx);
            ax = left;
        }
        x1 = ClampInt(ax);
        y1 = ClampInt(ay);
        x2 = ClampInt(bx);
        y2 = ClampInt(by);
    }
    m_host->GraphDrawLine(x1, y1, x2, y2, thickness, style);
}

void TGraphPainter::Paint()
{
    if (!m_host)
        return;
    IGraphHost& host = *m_host;
    host.GraphClear(m_style.background);
    if (!m_ready) {
        host.GraphSetPenColor(m_style.foreground);
        host.GraphDrawText(m_geo.width / 2, m_geo.height / 2, GetLangText(92), 2, 5);
        return;
    }
    const int L = m_geo.L(), T = m_geo.T(), W = m_geo.W(), H = m_geo.H(), R = m_geo.R(), B = m_geo.B();

    // Limit labels: maxima stack down from the top, minima up from the bottom.
    int ytop = T, ybot = B;
    for (int c = 0; c < kGraphChannels; ++c) {
        const graph_chanel_t& ch = m_channels[size_t(c)];
        if (!ch.shown)
            continue;
        host.GraphSetPenColor(ch.color);
        host.GraphDrawText(96, ytop, QStringLiteral("%1 %2").arg(ch.max).arg(m_names[size_t(c)]), 2, 7);
        ytop += 12;
        host.GraphDrawText(96, ybot, QStringLiteral("%1 %2").arg(ch.min).arg(m_names[size_t(c)]), 2, 9);
        ybot -= 12;
    }

    m_clipLeft = L;
    m_clipRight = R;
    const int cap = m_span + 2;
    const int n = std::clamp(host.GraphGetTimes(m_offset, m_span, m_times.data()), 0, cap);
    // Without samples there is no trace (and no first time to measure from).
    if (n > 0) {
        const int32_t* times = m_times.data();
        const int64_t shift = (int64_t(m_offset) - times[0]) * W / m_span;
        const double Hu = double(H) - 8;
        for (int c = 0; c < kGraphChannels; ++c) {
            const graph_chanel_t& ch = m_channels[size_t(c)];
            if (!ch.shown)
                continue;
            host.GraphSetPenColor(ch.color);
            const int count = std::min(n, std::clamp(host.GraphGetValues(c, m_offset, m_span, m_values.data()), 0, cap));
            const double range = double(ch.max) - double(ch.min);
            int px = 0, py = 0;
            for (int i = 0; i < count; ++i) {
                const float v = m_values[size_t(i)];
                int y;
                if (!(v >= float(ch.min)))   // below, or not a number
                    y = T + H - 2;
                else if (v > float(ch.max))
                    y = T + 2;
                else
                    y = int(std::trunc((T + 4 + Hu) - (double(v) - ch.min) * Hu / range));
                const int x = ClampInt((int64_t(times[i]) - times[0]) * W / m_span + L - shift);
                if (i == 0) {
                    px = x;
                    py = y;
                }
                if (ch.style == 1) {
                    Line(px, py, x, y, 2, 1);
                } else {
                    Line(px, py, x, py, 2, 1);
                    Line(x, py, x, y, 2, 1);
                }
                if (m_cursorMode != 0) {
                    int64_t lo = i == 0 ? times[0] : times[i - 1] + (int64_t(times[i]) - times[i - 1]) / 2;
                    int64_t hi = i == count - 1 ? times[count - 1] : times[i] + (int64_t(times[i + 1]) - times[i]) / 2;
                    if (m_cursorMode == 2) {
                        lo = (lo - m_offset) * W / m_span;
                        hi = (hi - m_offset) * W / m_span;
                    }
                    if (lo < m_cursor && m_cursor <= hi && x > L) {
                        host.GraphSetPenColor(m_style.foreground);
                        Line(x, T, x, B, 1, 1);
                        host.GraphSetPenColor(ch.color);
                        host.GraphDrawText(x + 2, y, host.GraphGetStateText(c, times[i]), 2, y <= H / 2 ? 1 : 3);
                    }
                }
                px = x;
                py = y;
            }
        }
    }
    m_clipLeft = m_clipRight = -1;

    // Dashed background lines across the rows where out-of-range values lie.
    host.GraphSetPenColor(m_style.background);
    for (int y : {T + 1, T + 2, B - 2, B - 3})
        host.GraphDrawLine(L, y, R, y, 1, 2);
    host.GraphSetPenColor(m_style.foreground);
    host.GraphDrawLine(L, T, R, T, 2, 1);
    host.GraphDrawLine(R, T, R, B, 2, 1);
    host.GraphDrawLine(R, B, L, B, 2, 1);
    host.GraphDrawLine(L, B, L, T, 2, 1);
    if (m_style.grid & 0xFF) {
        for (int k = 1; k <= 3; ++k) {
            const int y = T + k * ((B - T) / 4);
            host.GraphDrawLine(L, y, R, y, 1, 2);
        }
        const int step = (R - L) / 8;
        // A plot narrower than 8 pixels has no vertical grid.
        if (step > 0) {
            const int phase = int(((int64_t(R) - L) * m_offset / m_span) % step);
            for (int k = 1; k <= 8; ++k) {
                const int x = L - phase + k * step;
                host.GraphDrawLine(x, T, x, B, 1, 2);
            }
        }
    }
    const int y = B + 5;
    host.GraphDrawText(L, y, GraphTimeText(m_offset), 2, 1);
    host.GraphDrawText(R, y, GraphTimeText(ClampInt(int64_t(m_offset) + m_span)), 2, 7);
    host.GraphDrawText(L + W / 2, y, GraphTimeText(ClampInt(int64_t(m_offset) + m_span / 2)), 2, 4);
}

TGraphPainter& GraphModule()
{
    static TGraphPainter painter;
    return painter;
}

void GraphSetWidth(int w) { GraphModule().SetWidth(w); }
void GraphSetHeight(int h) { GraphModule().SetHeight(h); }
void GraphSetStyle(const graph_style_t& style) { GraphModule().SetStyle(style); }
void GraphSetChannel(const QString& name, int channel, const graph_chanel_t& settings)
{
    GraphModule().SetChannel(name, channel, settings);
}
QString GraphGetChannel(int channel, graph_chanel_t& out) { return GraphModule().GetChannel(channel, out); }
void GraphSetChannelMax(int channel, float value) { GraphModule().SetChannelMax(channel, value); }
void GraphSetChannelMin(int channel, float value) { GraphModule().SetChannelMin(channel, value); }
void GraphSetSampleCount(int span) { GraphModule().SetSampleCount(span); }
int GraphGetSampleCount() { return GraphModule().GetSampleCount(); }
void GraphSetOffset(int32_t time) { GraphModule().SetOffset(time); }
void GraphSetForm(IGraphHost* host) { GraphModule().SetForm(host); }
void GraphSetReady(int ready) { GraphModule().SetReady(ready); }
void GraphSetCursor(int x, int mode) { GraphModule().SetCursor(x, mode); }
void GraphPaint() { GraphModule().Paint(); }

} // namespace pivotra
