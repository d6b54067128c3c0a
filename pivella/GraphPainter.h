#pragma once
// Pivella's nine-channel graph painter. It keeps the channel settings, the
// visible time window and the cursor; it owns no samples and no canvas. For
// every paint it asks its host (the session window) for the time stamps and
// values of the visible window and draws only through the host's eight
// operations, so all its arithmetic runs headless against a recording host.
//
// The program has one graph at a time: the Graph... functions work on one
// process-wide painter (GraphModule()). Time stamps are tenths of a second,
// shown as clock times. Main thread only.
//
// Plot geometry of a surface W x H: left x 106, width W - 111; top y 5,
// height H - 26. Range labels stand left of the plot, time labels below.
#include "common/GraphPaintCommon.h"
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace pivella {

inline constexpr int kGraphChannels = 9;
inline constexpr int32_t kGraphMinSpan = 100;
inline constexpr int32_t kGraphMaxSpan = 6000;
// Room for the stamps and values of one paint: the largest span and the two
// extra entries. A host never gets a bigger array.
inline constexpr int kGraphEntries = 6002;
inline constexpr int kGraphLabelSize = 16;
inline constexpr int kGraphPlotLeft = 106;
inline constexpr int kGraphPlotTop = 5;

struct graph_chanel_t {
    int32_t shown = 0;       // 0: hidden
    int32_t min = 0;         // value at the plot's bottom
    int32_t max = 0;         // value at its top; kept above min
    uint32_t color = 0;      // a Windows colour value, red in the low byte
    int32_t style = 0;       // 1: straight lines (values); other: steps (states)
    char label[kGraphLabelSize] = {};  // 8-bit text (the unit), zero-padded; all 16 may be used
};

// Sets the label (cut to 16 bytes in the 8-bit code page) / reads it back
// (never past the 16 bytes).
void SetGraphLabel(graph_chanel_t& channel, const QString& text);
QString GraphLabel(const graph_chanel_t& channel);

struct graph_screen_t {
    uint32_t background = 0x000000;   // black
    uint32_t foreground = 0xFFFFFF;   // frame, grid, cursor line and texts
    uint32_t flag = 1;                // kept, not read
};

// What the painter asks of its host during a paint.
class IGraphHost {
public:
    virtual ~IGraphHost() = default;
    // The distinct time stamps from `first` over `span`, ascending; at most
    // span + 2 and never more than kGraphEntries. Returns their number.
    virtual int GraphGetTimes(int32_t first, int32_t span, int32_t* out) = 0;
    // One value per stamp GraphGetTimes gives for the same window, in order.
    virtual int GraphGetValues(int channel, int32_t first, int32_t span, float* out) = 0;
    // The channel's value text at a time: at most 16 bytes (8-bit), the rest
    // zero.
    virtual void GraphGetStateText(int channel, int32_t time, char* out16) = 0;
    // style 2: dotted, other: solid; the brush does not fill.
    virtual void GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style) = 0;
    // Bold text; size 2 small (8 point), other 12 point. The anchor says
    // which point of the text lies at (x, y) (see GraphTextTopLeft).
    virtual void GraphDrawText(int x, int y, const QString& text, int size, int anchor) = 0;
    virtual void GraphSetPenColor(uint32_t color) = 0;
    virtual void GraphSetBrushColor(uint32_t color) = 0;
    // Fills the whole surface with the brush colour.
    virtual void GraphClear() = 0;
};

// Where a text of w x h pixels starts when its anchor point is (x, y):
// anchors 1-3 start at x, 4-6 centre on x, 7-9 end at x; 1, 4, 7 start at y,
// 2, 5, 8 centre on y, 3, 6, 9 end at y (any other anchor starts at x, y).
using velstra::GraphTextTopLeft;

// "hh:mm:ss" of a time in tenths of a second, within its day.
using velstra::GraphTimeText;

// The window, cursor, clipping, traces, frame and labels are the shared
// painter base's (common/GraphPaintCommon.h): size, channel limits, span
// read-back, offset, host, ready flag and cursor come from there.
class TGraphPainter : public velstra::TGraphPainterBase<IGraphHost, graph_chanel_t, kGraphChannels> {
public:
    TGraphPainter();

    // Channels outside 0..8 are ignored (GetChannel leaves `out` as it is).
    void SetChannel(int channel, const graph_chanel_t& record);
    void GetChannel(int channel, graph_chanel_t& out) const;
    void SetColors(const graph_screen_t& screen) { m_screen = screen; }
    const graph_screen_t& Colors() const { return m_screen; }
    // Kept within 100..6000.
    void SetSampleCount(int32_t span);
    void Paint();

private:
    graph_screen_t m_screen;
    // Reserved once; a paint allocates nothing.
    std::vector<int32_t> m_times;
    std::vector<float> m_values;
};

// The program's painter.
TGraphPainter& GraphModule();

void GraphSetWidth(int w);
void GraphSetHeight(int h);
void GraphSetChannel(int channel, const graph_chanel_t& record);
void GraphGetChannel(int channel, graph_chanel_t& record);
void GraphSetColors(const graph_screen_t& screen);
void GraphSetSampleCount(int32_t span);
int32_t GraphGetSampleCount();
void GraphSetChannelMax(int channel, float value);
void GraphSetChannelMin(int channel, float value);
void GraphSetOffset(int32_t time);
void GraphSetForm(IGraphHost* host);
void GraphSetReady(int ready);
void GraphSetCursor(int x, int mode);
void GraphPaint();

} // namespace pivella
