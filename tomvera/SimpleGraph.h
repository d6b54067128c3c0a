#pragma once
// The archive's graph painter: a time graph of up to eight channels with
// range labels, traces, a cursor with value texts, frame, grid and time
// labels. It holds no samples and no canvas: for every paint it asks its
// host (the archive window) for the stamps and values of the visible time
// window and draws only through the host's callbacks, so the arithmetic
// runs headless against a recording host.
//
// The program has one graph view, so the painter is a module with one
// state (the Graph... functions), not a class. User-interface thread only.
//
// Times are tenths of a second. Plot geometry of a picture width x height:
// left x = 106, width - 111 wide; top y = 5, height - 26 high; the range
// labels stand left of it, the time labels below.
#include "common/GraphPaintCommon.h"
#include <QString>
#include <cstdint>

namespace tomvera {

struct graph_chanel_t {
    int32_t active = 0;      // 1: the channel is drawn
    int32_t rangeLow = 0;    // value at the bottom of the range band
    int32_t rangeHigh = 0;   // value at the top; kept above rangeLow
    uint32_t color = 0;      // 0x00BBGGRR
    int32_t lineStyle = 0;   // 1: straight lines; other: steps
    int32_t rangeMode = 0;   // 0 predefined, 1 automatic, 2 custom (legend and printing)
    char name[64] = {};      // 8-bit text (Windows-1250), zero-ended
    char unit[16] = {};
};

// Sets the channel's name and unit, cut to fit with their zero byte.
void SetChannelTexts(graph_chanel_t& channel, const QString& name, const QString& unit);
QString ChannelName(const graph_chanel_t& channel);
QString ChannelUnit(const graph_chanel_t& channel);

struct graph_screen_t {
    uint32_t background = 0x000000;
    uint32_t grid = 0xFEFEFE;    // also frame, cursor line, time labels, no-data text
    int32_t gridOn = 1;
};

// What the painter asks of its host during a paint.
class IGraphHost {
public:
    virtual ~IGraphHost() = default;
    // At most span + 2 entries each; for the same start and span both give
    // the same count, entry k of both belonging to the same row.
    virtual int GraphGetTimes(int32_t start, int32_t span, int32_t* out) = 0;
    virtual int GraphGetValues(int channel, int32_t start, int32_t span, float* out) = 0;
    // The channel's value at a time as text (the painter shows at most 16
    // characters of it).
    virtual QString GraphGetValueText(int channel, int32_t time) = 0;
    // style 2: dotted, other: solid.
    virtual void GraphDrawLine(int x1, int y1, int x2, int y2, int width, int style) = 0;
    // size 2: small, other: large. anchor 1..9: 1-3 left edge at x, 4-6
    // centred, 7-9 right edge at x; 1, 4, 7 top at y, 2, 5, 8 middle,
    // 3, 6, 9 bottom at y.
    virtual void GraphDrawText(int x, int y, const QString& text, int size, int anchor) = 0;
    virtual void GraphSetPenColor(uint32_t color) = 0;
    virtual void GraphSetBrushColor(uint32_t color) = 0;
    virtual void GraphClear() = 0;
};

inline constexpr int kGraphChannels = 8;
inline constexpr int32_t kGraphMinSpan = 8;
inline constexpr int32_t kGraphMaxSpan = 65536;
inline constexpr int kGraphPlotLeft = velstra::GraphGeometry::kLeft;
inline constexpr int kGraphPlotTop = velstra::GraphGeometry::kTop;

void GraphSetWidth(int32_t width);
void GraphSetHeight(int32_t height);
// Channel numbers are the callers' to keep in 0..7. A range whose low end
// is not below its high end gets high = low + 1.
void GraphSetChannel(int channel, const graph_chanel_t& record);
void GraphGetChannel(int channel, graph_chanel_t& record);
void GraphSetColors(const graph_screen_t& screen);
void GraphGetColors(graph_screen_t& screen);
// The time span across the plot, held within 8 .. 65536.
void GraphSetSampleCount(int32_t span);
int32_t GraphGetSampleCount();
void GraphSetOffset(int32_t time);
int32_t GraphGetOffset();
// The host whose callbacks paint; nullptr: nothing is painted.
void GraphSetForm(IGraphHost* host);
IGraphHost* GraphGetForm();
// 0: a paint shows only the no-data text.
void GraphSetReady(int32_t ready);
// Places the cursor under a mouse x: mode 1 keeps a time, 2 a pixel offset;
// outside the plot the cursor is removed.
void GraphSetCursor(int32_t mouseX, int32_t mode);
int32_t GraphGetCursor();
int32_t GraphGetCursorMode();
// Draws the whole picture.
void GraphPaint();

// Consecutive samples that fall on one pixel column are drawn as one
// vertical line, which gives the same pixels as drawing each of them; off
// only to compare the two.
void GraphSetMergeColumns(bool merge);
// The state of a freshly started program (tests).
void GraphResetState();

// "hh:nn:ss" of a time within its day.
using velstra::GraphTimeText;

} // namespace tomvera
