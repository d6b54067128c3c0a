/*
 * Implements the one graph painter of the process. Channels are stored with a range that is never
 * empty. Paint clears the host's surface and shows either a waiting text or the range labels. It
 * then fetches stamps once, and values per shown channel, into the arrays reserved at
 * construction, and draws each trace inside the plot clip before the frame. The Graph... functions
 * forward to the painter GraphModule returns.
 */
#include "pivella/GraphPainter.h"
#include "pivella/Lang.h"
#include "platform/codepage.h"
#include <algorithm>
#include <cstring>
#include <limits>

namespace pivella {

void SetGraphLabel(graph_chanel_t& channel, const QString& text)
{
    // The label may fill all 16 bytes with no terminator; the memset zero-pads shorter ones.
    const QByteArray bytes = platform::ToCp1250(text).left(kGraphLabelSize);
    std::memset(channel.label, 0, sizeof channel.label);
    std::memcpy(channel.label, bytes.constData(), size_t(bytes.size()));
}

QString GraphLabel(const graph_chanel_t& channel)
{
    // strnlen stops at 16 bytes when the label has no zero byte.
    return platform::FromCp1250(channel.label, qsizetype(strnlen(channel.label, sizeof channel.label)));
}

TGraphPainter::TGraphPainter() : m_times(kGraphEntries, 0), m_values(kGraphEntries, 0.0f) {}

void TGraphPainter::SetChannel(int channel, const graph_chanel_t& record)
{
    if (channel < 0 || channel >= kGraphChannels)
        return;
    graph_chanel_t& c = m_channels[size_t(channel)];
    c = record;
    // A collapsed or inverted range becomes min..min+1; for example min 50, max 20 gives 50..51.
    // At INT32_MAX, min first drops by one so that max cannot overflow.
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
    // Example: 50 becomes 100 and 9000 becomes 6000.
    m_span = std::clamp(span, kGraphMinSpan, kGraphMaxSpan);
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
        h->GraphDrawText(m_geo.width / 2, m_geo.height / 2, GetLangText(69), 2, 5);
        return;
    }
    // A surface too narrow for a plot shows nothing but its background.
    if (m_geo.W() <= 0)
        return;

    // k numbers only the shown channels, so hidden ones leave no slot between the labels.
    int k = 0;
    for (const graph_chanel_t& c : m_channels)
        if (c.shown)
            PaintRangeLabels(k++, c.color, c.min, c.max, GraphLabel(c));

    ClipToPlot();
    int32_t* T = m_times.data();
    float* V = m_values.data();
    // The host promises at most span + 2; nothing past the arrays is trusted.
    const int cap = std::min(m_span + 2, kGraphEntries);
    // A negative count gives no trace, and a count above span + 2 is cut so no later index passes
    // the arrays.
    const int n = std::clamp(h->GraphGetTimes(m_offset, m_span, T), 0, cap);
    // Without stamps there is no trace (and no first stamp to measure from).
    for (int ch = 0; n > 0 && ch < kGraphChannels; ++ch) {
        const graph_chanel_t& c = m_channels[size_t(ch)];
        if (!c.shown)
            continue;
        h->GraphSetPenColor(c.color);
        h->GraphGetValues(ch, m_offset, m_span, V);
        // The state text is read within its 16 bytes.
        PaintTrace(T, V, n, c.min, c.max, c.style != 1, c.color, m_screen.foreground, [&](int i) {
            // The buffer is one byte longer than the host may write, and that byte is forced to
            // zero.
            char text[kGraphLabelSize + 1] = {};
            h->GraphGetStateText(ch, T[i], text);
            text[kGraphLabelSize] = 0;
            return platform::FromCp1250(text, qsizetype(strnlen(text, kGraphLabelSize)));
        });
    }
    // The clip is dropped first so the frame can be drawn outside the plot.
    NoClip();
    PaintFrame(m_screen.background, m_screen.foreground, true, 0);
}

TGraphPainter& GraphModule()
{
    // A function-local static is built on first use and shared by every Graph... call.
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
