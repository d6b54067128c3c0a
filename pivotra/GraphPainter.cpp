/*
 * Draws the live-parameter graph through its host and keeps the channel settings it draws with
 * valid. SetChannel keeps every range non-empty and SetSampleCount keeps the span within bounds.
 * Paint clears the surface, shows a centred waiting text until the painter is ready, then draws
 * limit labels, clipped traces built from the host's times and values, and a frame whose grid
 * phase follows the offset. The free functions forward to one painter created on first use.
 */
#include "pivotra/GraphPainter.h"
#include "pivotra/Lang.h"
#include <algorithm>
#include <limits>

namespace pivotra {

// Both buffers hold the largest span plus two, the most a host may fill, so Paint never allocates.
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
    // Min stays one step inside the int32 range so that min + 1 below cannot overflow; for
    // example, INT32_MAX becomes INT32_MAX - 1.
    c.min = std::clamp(c.min, std::numeric_limits<int32_t>::min() + 1, std::numeric_limits<int32_t>::max() - 1);
    m_names[size_t(channel)] = name;
    // An empty or inverted range is widened to one unit: min 10 with max 3 gives max 11.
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

void TGraphPainter::SetSampleCount(int span)
{
    // For example, 4 becomes 8 and 100000 becomes 65536.
    m_span = std::clamp(span, kGraphMinSpan, kGraphMaxSpan);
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

    // Limit labels: maxima stack down from the top, minima up from the bottom.
    int k = 0;
    // Only shown channels take a label slot, so hidden channels leave no gaps in the stack.
    for (int c = 0; c < kGraphChannels; ++c) {
        const graph_chanel_t& ch = m_channels[size_t(c)];
        if (ch.shown)
            PaintRangeLabels(k++, ch.color, ch.min, ch.max, m_names[size_t(c)]);
    }

    ClipToPlot();
    const int cap = m_span + 2;
    // A negative count from the host reads as zero, and a larger one is cut to span + 2, which
    // always lies within the buffers.
    const int n = std::clamp(host.GraphGetTimes(m_offset, m_span, m_times.data()), 0, cap);
    // Without samples there is no trace (and no first time to measure from).
    for (int c = 0; n > 0 && c < kGraphChannels; ++c) {
        const graph_chanel_t& ch = m_channels[size_t(c)];
        if (!ch.shown)
            continue;
        host.GraphSetPenColor(ch.color);
        // Only as many points as both the times and the values reach.
        const int count = std::min(n, std::clamp(host.GraphGetValues(c, m_offset, m_span, m_values.data()), 0, cap));
        // The flag is true for every style except 1, the straight-line style. The lambda asks the
        // host for the state text at the time of point i.
        PaintTrace(m_times.data(), m_values.data(), count, ch.min, ch.max, ch.style != 1, ch.color, m_style.foreground,
                   [&](int i) { return host.GraphGetStateText(c, m_times[size_t(i)]); });
    }
    // Clipping is lifted before the frame so that the frame and its labels are drawn outside the
    // plot too.
    NoClip();

    // The vertical grid moves with the window.
    const int step = (m_geo.R() - m_geo.L()) / 8;
    // The offset in samples is converted to pixels modulo one grid step, using 64-bit arithmetic
    // so the product cannot overflow. For example, width 800 (step 100), span 100 and offset 30
    // give 240 % 100 = 40. A plot narrower than 8 pixels has step 0 and phase 0, so no division by
    // zero occurs.
    const int phase = step > 0 ? int((int64_t(m_geo.R()) - m_geo.L()) * m_offset / m_span % step) : 0;
    PaintFrame(m_style.background, m_style.foreground, (m_style.grid & 0xFF) != 0, phase);
}

TGraphPainter& GraphModule()
{
    // The painter is built on the first call and lives until program exit.
    static TGraphPainter painter;
    return painter;
}

// Each free function forwards to the one painter.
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
