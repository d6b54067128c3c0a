#pragma once
// The arithmetic of a trace window's picture: the plot geometry, the
// mapping between values and pixels (zoom and half-grid mode), the grid
// lines, the min/max reduction of a sample ring to one stroke per pixel
// column, and the texts of the read-outs and scale labels. Painting lives
// with the window; everything here is plain arithmetic, tested headless.
#include "zozer/ZozerParam.h"
#include <QString>
#include <cstdint>
#include <vector>

namespace zozer {

// The plot inside a picture, copied into every marker and cursor.
struct PlotGeometry {
    bool Changed = false;  // width, height or middle moved at the last update
    bool HGrid = true;     // full scale; false: half-grid mode
    int32_t X = 0;         // plot origin in the window's coordinates
    int32_t Y = 0;
    int32_t Left = 15;     // plot origin in the picture
    int32_t Top = 15;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Middle = 0;    // the time labels' line
};

inline constexpr int32_t PlotMargin = 15;

// Lays the plot into a picture of that size, with the plot's origin at
// (originX, originY) in the window; Changed is set when width, height or
// middle differ from before.
void UpdatePlotGeometry(PlotGeometry& g, int pictureWidth, int pictureHeight, int originX, int originY);

inline constexpr int32_t ZoomNone = 0;
inline constexpr int32_t ZoomDragging = 1;   // a zoom rectangle is being dragged
inline constexpr int32_t ZoomHorizontal = 2;
inline constexpr int32_t ZoomBoth = 3;       // horizontal and vertical

struct TPlotZoom {
    int32_t State = ZoomNone;
    float HorStart = 0.0f;   // fractions of the plot
    float VerStart = 0.0f;
    float HorFactor = 1.0f;  // at most 50
    float VerFactor = 1.0f;  // at most 10
    bool Horizontal() const { return State == ZoomHorizontal || State == ZoomBoth; }
};

// A value between low (top) and high (bottom) as a vertical offset from the
// plot top, and back. The half grid scales the picture by 1.5; a vertical
// zoom (state 3) then enlarges the band of that picture the user dragged
// (VerStart, a 1 / VerFactor high) by VerFactor once, so the trigger level
// marker, the grid, the scale labels and the traces stay together.
double ValueToPixel(const PlotGeometry& g, const TPlotZoom& z, double x, double low, double high);
double PixelToValue(const PlotGeometry& g, const TPlotZoom& z, double p, double low, double high);

// The grid's minor colour: each byte (grid AND (background byte - 1)) / 2.
TColor MinorGridColour(TColor grid, TColor back);

struct TGridLine {
    int32_t X1, Y1, X2, Y2;
    bool Solid;
    bool Minor;  // in the minor colour (dotted)
};

// Seven horizontal lines, then 11 vertical ones (101 once the horizontal
// factor is 10 or more); lines of a zoomed view may lie outside the plot,
// the painter clips them.
void GridLines(const PlotGeometry& g, const TPlotZoom& z, std::vector<TGridLine>& out);

// Column flags.
inline constexpr uint16_t ColumnInRange = 0x2000;
inline constexpr uint16_t ColumnMarks = MarkM1 | MarkM2;

// One channel's ring as the reduction reads it.
struct TTraceSource {
    const uint16_t* Raw = nullptr;
    const float* Values = nullptr;
    uint32_t Capacity = 0;  // length of both arrays
    uint32_t N = 0;         // ring length
    uint32_t Start = 0;     // position of the oldest sample
    uint32_t Valid = 0;     // samples from Start on, oldest to newest
    bool Roll = false;      // a live channel in roll mode: grows from the right
    double Scale = 1.0;     // horizontal scale before the zoom (a log under a live set)
    double ZeroShift = 0.0; // whole pixels, added to every sample's y
};

// Points the source at a channel's sample record: its buffers and its
// samples in time order (TSampleRec::InTimeOrder), so that a trace begins
// with the oldest sample the ring really holds.
void SetTraceRing(TTraceSource& src, const TSampleRec& s);

// The reduced trace: per column the highest (Top) and lowest (Bottom) y in
// picture coordinates and the flags (mark bits, ColumnInRange). The tables
// follow the plot width (Fit) and keep their size from frame to frame.
struct TTraceColumns {
    std::vector<int32_t> Top;
    std::vector<int32_t> Bottom;
    std::vector<uint16_t> Flags;
    int32_t Count = 0;   // columns to draw
    int32_t Filled = 0;  // columns written, Count + 1 when anything was drawn
    int32_t X0 = 0;      // first column's offset from the plot's left + 1
    double Step = 1.0;   // pixels from one column to the next
    // Sizes the tables for a plot of that width (no-op when they fit).
    void Fit(int32_t plotWidth);
};

// One pass over the shown samples: returns false when nothing is drawn.
bool ReduceTrace(const PlotGeometry& g, const TPlotZoom& z, const TTraceSource& src, bool averaging,
                 TTraceColumns& out);

// "T1:..s, T2:..s, dT:..s, f:..Hz" and 12 spaces.
QString TimeReadoutText(double t1, double t2);
// "CH<n>:U1:..<unit>, U2:..<unit>, dU:..<unit>" and 13 spaces.
QString VoltReadoutText(int channel, double u1, double u2, const QString& unit);
// "+" before non-negative numbers, the number, the unit.
QString ScaleLabelText(double value, int decimals, const QString& unit);

} // namespace zozer
