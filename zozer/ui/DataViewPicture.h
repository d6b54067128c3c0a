#pragma once
// The trace window's picture: the image control ("img") that draws the
// channels assigned to its window off screen (grid, min/max traces of its
// live and log channels, scale labels and cursor read-outs) and shows the
// finished picture in one step, with the trigger, zero-offset markers and
// the cursors (TdvShapes) over it. It keeps its own display state (grid,
// averaging, cursors, zero offsets) and reads the window's channel
// assignment, half-grid flag and zoom; presses on it go to the window's
// zoom rectangle.
#include "zozer/TracePlot.h"
#include "zozer/ZozerParam.h"
#include <QImage>
#include <QWidget>
#include <array>
#include <vector>

class QPainter;

namespace zozer {

class TdvShapes;
class TfrmDataView;

// Channel numbers of DrawTrace: 0-7 live, LogChannelBase + c log channel c.
inline constexpr int LogChannelBase = 256;
inline constexpr int ZeroMarkerCount = 16;

// One text the picture shows, where and in which colours (text colour on
// an opaque box of the background colour).
struct TPlotText {
    QString Text;
    int X = 0;
    int Y = 0;
    TColor Colour = 0;
    TColor Back = 0;
    int PointSize = 8;
    bool Bold = false;
    double Value = 0.0; // the number a channel label shows
};

class TDataViewPicture : public QWidget {
public:
    TDataViewPicture(TfrmDataView& view, TZozerParam* live, TZozerParam* log, QWidget* parent);
    ~TDataViewPicture() override;

    // Display state the window's buttons set.
    bool GridOn = true;
    int32_t Averaging = 0;          // 0 off, else on
    bool TimeCursorsOn = false;
    bool VoltCursorsOn = false;
    std::array<double, ZeroMarkerCount> ZeroOffsets{}; // -0.5 .. 0.5 of the range

    // Draws the picture at the control's size and shows it: until the
    // window's channels are chosen, the background only. Holds SPmutex only
    // while it reads the live rings. True when the channels were drawn.
    bool Redraw();

    // --- drawing engine ---
    void UpdateGeometry();
    const PlotGeometry& Geometry() const { return m_geom; }
    double ValueToPixel(double value, double low, double high) const;
    double PixelToValue(double pixel, double low, double high) const;
    // Needs the canvas of a redraw (DrawGrid, DrawTrace) or takes one.
    void ClearPicture();
    void DrawGrid();
    void DrawTrace(int channel);
    void DrawScaleLabels(QPainter& canvas);
    void DrawReadouts(QPainter& canvas);
    // The texts the two calls above draw, for the current picture.
    std::vector<TPlotText> ScaleLabels() const;
    std::vector<TPlotText> Readouts() const;
    // The mark labels ("M1", "M2") on the picture shown.
    const std::vector<TPlotText>& MarkLabels() const { return m_shownMarks; }
    // The columns of the last trace drawn.
    const TTraceColumns& LastColumns() const { return m_columns; }

    // Export and print compositions.
    void CopyShapeToPicture(QImage& picture, const TdvShapes* cursor) const;
    // The caption of an exported picture: the description, then the legend
    // (the timebase and each listed channel's range), in the colour opposite
    // the picture's corner pixel, on that pixel's colour.
    struct TCaption {
        std::vector<TPlotText> Lines; // where they stand in the exported picture
        int Band = 0;                 // rows added below the picture for them
    };
    // As the window has always written it: the description 50 pixels above
    // the bottom and the legend on one line 16 lower. Where that would leave
    // the picture or meet a scale label, a cursor read-out or a mark's
    // label, the lines wrap
    // (the legend only between its parts) to end before what is in their
    // way, its last line where the legend stood and the rest above; where
    // that climbs into something, the description gives way first and is cut
    // short with an ellipsis. Where even that leaves no room (a small or low
    // picture), the whole caption goes into a band below the picture,
    // wrapped to its width, and the picture itself is left as it is.
    TCaption PictureCaption(const QImage& picture) const;
    // Writes that caption on `picture`, which grows by the band; returns it.
    TCaption DrawPictureCaption(QImage& picture) const;
    // The box a text of the picture fills (up to its last sign) on `device`.
    static QRect TextRect(const TPlotText& t, const QPaintDevice* device);
    // The picture as exported: the shown image, the cursors, the caption
    // (*caption, when asked for: the caption written).
    QImage ExportPicture(TCaption* caption = nullptr) const;
    // The print page of a page canvas W x H, from `shown` (the shown image
    // when null).
    void DrawPrintPage(QPainter& page, int W, int H, const QImage* shown = nullptr) const;

    // The picture being drawn and the one shown.
    const QImage& Picture() const { return m_picture; }
    const QImage& Shown() const { return m_shown; }

    TdvShapes* TriggerLevelMarker() const { return m_trigLevel; }
    TdvShapes* TriggerPosMarker() const { return m_trigPos; }
    TdvShapes* ZeroMarker(int i) const { return m_zero[size_t(i)]; }
    TdvShapes* CursorT1() const { return m_t1; }
    TdvShapes* CursorT2() const { return m_t2; }
    TdvShapes* CursorU1() const { return m_u1; }
    TdvShapes* CursorU2() const { return m_u2; }

    // Shows or hides a cursor pair at 1/3 and 2/3 of the plot.
    void ShowTimeCursors(bool on);
    void ShowVoltCursors(bool on);
    // Every zero marker's place times `factor` (the half-grid switch keeps
    // their values on the new scale).
    void ScaleZeroMarkers(double factor);

    // Shape callbacks.
    void OnTriggerMarkerMoved(int position, int tag);
    void OnZeroMarkerMoved(int position, int tag);
    void OnCursorMoved(int position, int tag);

protected:
    // Presses on the picture draw the window's zoom rectangle.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    TZozerParam* CurrentSet() const;
    bool Assigned(int c) const;
    void PlaceMarkers();
    void PaintColumns(QPainter& p, const TZozerParam& set, int c);
    void MakeShapes();

    TfrmDataView& m_view;
    TZozerParam* m_live;
    TZozerParam* m_log;
    bool m_drawing = false;
    QImage m_picture;           // drawn off screen
    QImage m_shown;             // what the image shows
    std::vector<TPlotText> m_marks;      // the mark labels drawn on m_picture
    std::vector<TPlotText> m_shownMarks; // those on m_shown
    QPainter* m_canvas = nullptr; // the picture's canvas during a redraw
    PlotGeometry m_geom;
    TTraceColumns m_columns;
    std::vector<TGridLine> m_gridLines;
    TdvShapes* m_trigLevel = nullptr;
    TdvShapes* m_trigPos = nullptr;
    std::array<TdvShapes*, ZeroMarkerCount> m_zero{};
    TdvShapes* m_t1 = nullptr;
    TdvShapes* m_t2 = nullptr;
    TdvShapes* m_u1 = nullptr;
    TdvShapes* m_u2 = nullptr;
};

} // namespace zozer
