#pragma once
// The live-parameter graph painter: up to eight channels of values over time,
// each with its colour and value range, in a frame with an optional moving
// grid, limit labels on the left, time labels below and a cursor that shows
// every channel's value at one time. It owns no samples and no canvas: data
// come from the host (the session window) and every pixel is drawn through
// the host, so the arithmetic runs headless against a recording host.
//
// The program has one graph: the free functions below work on one module
// painter (GraphModule()). TGraphPainter can also be used on its own.
// Main thread only.
#include "common/GraphPaintCommon.h"
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace pivotra {

struct graph_chanel_t {
    int32_t shown = 0;     // non-zero: labels and trace are drawn
    int32_t min = 0;       // bottom of the plot
    int32_t max = 0;       // top of the plot; kept above min
    uint32_t color = 0;    // ARGB
    int32_t style = 0;     // 1: straight lines (numbers); else steps (states)
};

struct graph_style_t {
    uint32_t background = 0x00000000;
    uint32_t foreground = 0x00FEFEFE;
    uint16_t grid = 1;     // low byte non-zero: the grid is drawn
};

// What the painter needs of its host. Times are in the host's unit (the
// session window uses tenths of a second).
class IGraphHost {
public:
    virtual ~IGraphHost() = default;
    // Fill at most span + 2 entries; return how many.
    virtual int GraphGetTimes(int32_t start, int32_t span, int32_t* times) = 0;
    virtual int GraphGetValues(int channel, int32_t start, int32_t span, float* values) = 0;
    virtual QString GraphGetStateText(int channel, int32_t time) = 0;
    // style 2: dashed, else solid.
    virtual void GraphDrawLine(int x1, int y1, int x2, int y2, int thickness, int style) = 0;
    // anchor 1..9 as the keys of a numeric keypad turned upside down:
    // 1-3 left edge at x, 4-6 centred, 7-9 right edge; 1,4,7 top at y,
    // 2,5,8 centred, 3,6,9 bottom at y.
    virtual void GraphDrawText(int x, int y, const QString& text, int size, int anchor) = 0;
    virtual void GraphSetPenColor(uint32_t argb) = 0;
    virtual void GraphClear(uint32_t argb) = 0;
};

// Plot geometry of a surface.
using GraphGeometry = velstra::GraphGeometry;

inline constexpr int kGraphChannels = 8;
inline constexpr int kGraphMinSpan = 8;
inline constexpr int kGraphMaxSpan = 65536;

// "hh:mm:ss" of a time in tenths of a second, within one day.
using velstra::GraphTimeText;

// The window, cursor, clipping, traces, frame and labels are the shared
// painter base's (common/GraphPaintCommon.h): size, channel limits, span
// read-back, offset, host, ready flag and cursor come from there.
class TGraphPainter : public velstra::TGraphPainterBase<IGraphHost, graph_chanel_t, kGraphChannels> {
public:
    TGraphPainter();

    void SetStyle(const graph_style_t& style) { m_style = style; }
    const graph_style_t& Style() const { return m_style; }
    void SetChannel(const QString& name, int channel, const graph_chanel_t& settings);
    // Empty and `out` untouched for a channel out of 0..7.
    QString GetChannel(int channel, graph_chanel_t& out) const;
    // Kept within 8..65536.
    void SetSampleCount(int span);
    void Paint();

private:
    std::array<QString, kGraphChannels> m_names;
    graph_style_t m_style;
    // Sized once for the largest span; no allocation per paint.
    std::vector<int32_t> m_times;
    std::vector<float> m_values;
};

// The program's graph.
TGraphPainter& GraphModule();

void GraphSetWidth(int w);
void GraphSetHeight(int h);
void GraphSetStyle(const graph_style_t& style);
void GraphSetChannel(const QString& name, int channel, const graph_chanel_t& settings);
QString GraphGetChannel(int channel, graph_chanel_t& out);
void GraphSetChannelMax(int channel, float value);
void GraphSetChannelMin(int channel, float value);
void GraphSetSampleCount(int span);
int GraphGetSampleCount();
void GraphSetOffset(int32_t time);
void GraphSetForm(IGraphHost* host);
void GraphSetReady(int ready);
void GraphSetCursor(int x, int mode);
void GraphPaint();

} // namespace pivotra
