#pragma once
// The trace window: an MDI child that shows the channels assigned to it.
// It keeps what the refresh thread works with (view number, the two channel
// assignment arrays, the selection-changed flag, the request word, the
// half-grid flag) and draws its picture off screen: grid, min/max traces of
// its live and log channels, scale labels and cursor read-outs, then shows
// the finished picture in one step. The trigger, zero-offset markers and
// the cursors are TdvShapes over the picture.
#include "zozer/TracePlot.h"
#include "zozer/ZozerParam.h"
#include <QImage>
#include <QMdiSubWindow>
#include <array>
#include <vector>

class QPainter;

namespace zozer {

class TdvShapes;

// Requests of a view's request word.
inline constexpr uint32_t ViewCloseRequest = 1;
inline constexpr uint32_t ViewRedrawRequest = 2;
inline constexpr uint32_t ViewAlignRequest = 4;

// Channel numbers of DrawTrace: 0-7 live, LogChannelBase + c log channel c.
inline constexpr int LogChannelBase = 256;
inline constexpr int ZeroMarkerCount = 16;

using TViewAssignment = std::array<uint32_t, ChannelMax>;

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

class TfrmDataView : public QMdiSubWindow {
    Q_OBJECT
public:
    // Tag 100: the main view; 1 to 8: detail view of that number, which
    // starts without a channel choice.
    TfrmDataView(int tag, TZozerParam* live, TZozerParam* log, QWidget* parent = nullptr);
    ~TfrmDataView() override;

    int Tag() const { return m_tag; }
    uint32_t ViewNumber = 0;
    TViewAssignment LiveAssign{};   // view number of each live channel
    TViewAssignment LogAssign{};    // view number of each log channel
    bool SelectionChanged = false;
    uint32_t Requests = 0;          // ViewCloseRequest | ViewRedrawRequest | ViewAlignRequest
    bool HGrid = true;              // full scale; false: half-grid mode
    bool ChoiceMade = false;        // the channel choice counts as made
    bool Floating = false;          // floating, transparent state (detail views)

    // Display state the window's buttons and zoom handlers set.
    bool GridOn = true;
    int32_t Averaging = 0;          // 0 off, else on
    TPlotZoom Zoom;
    bool TimeCursorsOn = false;
    bool VoltCursorsOn = false;
    std::array<double, ZeroMarkerCount> ZeroOffsets{}; // -0.5 .. 0.5 of the range

    // The full redraw: geometry, markers, grid, labels, traces, read-outs;
    // holds SPmutex only while it reads the live rings.
    void Redraw();
    int RedrawCount() const { return m_redraws; }

    // The user's channel choice in a detail view: the chosen channels (bit
    // c for channel c + 1) become this view's; a choice of nothing asks to
    // close the view.
    void ChooseChannels(uint32_t liveMask, uint32_t logMask);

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
    // The columns of the last trace drawn.
    const TTraceColumns& LastColumns() const { return m_columns; }

    // Export and print compositions.
    void CopyShapeToPicture(QImage& picture, const TdvShapes* cursor) const;
    void DrawPictureCaption(QImage& picture) const;
    // The picture as exported: the shown image, the cursors, the caption.
    QImage ExportPicture() const;
    // The print page of a page canvas W x H.
    void DrawPrintPage(QPainter& page, int W, int H) const;

    // The picture being drawn and the one shown.
    const QImage& Picture() const { return m_picture; }
    const QImage& Shown() const { return m_shown; }
    QWidget* Image() const { return widget(); }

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

    // Shape callbacks.
    void OnTriggerMarkerMoved(int position, int tag);
    void OnZeroMarkerMoved(int position, int tag);
    void OnCursorMoved(int position, int tag);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TDataViewPlot;
    TZozerParam* CurrentSet() const;
    bool Assigned(int c) const;
    void PlaceMarkers();
    void PaintColumns(QPainter& p, const TZozerParam& set, int c);
    void MakeShapes();

    int m_tag;
    TZozerParam* m_live;
    TZozerParam* m_log;
    int m_redraws = 0;
    bool m_drawing = false;
    QImage m_picture;           // drawn off screen
    QImage m_shown;             // what the image shows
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
