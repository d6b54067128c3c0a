#pragma once
// The trace window: an MDI child that shows the channels assigned to it.
// It keeps what the refresh thread works with (view number, the two channel
// assignment arrays, the selection-changed flag, the request word, the
// half-grid flag) and draws its picture off screen: grid, min/max traces of
// its live and log channels, scale labels and cursor read-outs, then shows
// the finished picture in one step. The trigger, zero-offset markers and
// the cursors are TdvShapes over the picture.
#include "common/ui/PrintDialog.h"
#include "zozer/TracePlot.h"
#include "zozer/ZozerParam.h"
#include <QImage>
#include <QMdiSubWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <vector>

class QCheckBox;
class QFileDialog;
class QFrame;
class QLabel;
class QMdiArea;
class QMouseEvent;
class QPainter;
class QPrinter;
class QPushButton;
class QScrollBar;
class QSlider;
class QToolButton;

namespace zozer {

class TdvShapes;
class TfrmPrint;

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

    // The window's smallest size; a new window is four times as wide and high.
    static constexpr int MinimumWidth = 250;
    static constexpr int MinimumHeight = 150;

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
    // The print page of a page canvas W x H, from `shown` (the shown image
    // when null).
    void DrawPrintPage(QPainter& page, int W, int H, const QImage* shown = nullptr) const;

    // The picture being drawn and the one shown.
    const QImage& Picture() const { return m_picture; }
    const QImage& Shown() const { return m_shown; }
    QWidget* Image() const { return m_img; }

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

    // ---- the window: toolbar, channel choice, zoom, export, printing
    // (DataViewForm.cpp) ----
    QWidget* Panel1 = nullptr;              // the toolbar
    QToolButton* btnTransparent = nullptr;
    QToolButton* btnAlign = nullptr;
    QToolButton* btnHalfGrid = nullptr;
    QToolButton* btnHorCursor = nullptr;
    QToolButton* btnVerCursor = nullptr;
    QToolButton* btnPrint = nullptr;
    QToolButton* btnExportBMP = nullptr;
    QToolButton* btnAverage = nullptr;
    QToolButton* btnGridOFF = nullptr;
    QToolButton* btnZoomWinCancel = nullptr;
    QSlider* tbZoom = nullptr;              // 0 to 50, page 10
    QLabel* lblZoomWin = nullptr;
    QScrollBar* sbHor = nullptr;            // 0 to 100
    QScrollBar* sbVer = nullptr;
    QFrame* pnChanSelect = nullptr;         // the channel choice of a detail view
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    std::array<QCheckBox*, ChannelMax> cbCH{};
    std::array<QCheckBox*, ChannelMax> cbL{};
    QPushButton* Button1 = nullptr;
    QWidget* shZoom = nullptr;              // the zoom rectangle while it is dragged

    // Belvane.ini lies there (the print job's title).
    QString SuiteFolder;
    // Asks for the printer; the real print dialog unless a test puts its own.
    velstra::PrintDialogFn PrintDialog;
    // The zoom rectangle's start point and its size as parts of the plot.
    QPoint ZoomStart;
    float ZoomWidthRatio = 1.0f;
    float ZoomHeightRatio = 1.0f;

    // The texts of Zozer's table on the controls.
    void SetTexts();
    void ApplyZoom();
    void CancelZoom();
    // Picture export: ".png" (exactly) writes PNG, any other name a Windows
    // bitmap; through a temporary name in the same folder. False with the
    // system's reason when the file cannot be written.
    static bool SavePicture(const QImage& picture, const QString& file, QString* error);
    // The print preview of this window (made on the first print).
    TfrmPrint* PrintPreview() const;
    QFileDialog* SaveDialog() const;

    void Button1Click();
    void cbCHxClick(int n);
    void btnHorCursorClick();
    void btnVerCursorClick();
    void btnHalfGridClick();
    void btnGridOFFClick();
    void btnAverageClick();
    void btnTransparentClick();
    void btnAlignClick();
    void btnZoomWinCancelClick();
    void tbZoomChange();
    void sbHorChange();
    void sbVerChange();
    void imgMouseDown(QMouseEvent* e);
    void imgMouseMove(QMouseEvent* e);
    void imgMouseUp(QMouseEvent* e);
    void btnExportBMPClick();
    void btnPrintClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TDataViewPlot;
    friend class TDataViewBody;
    void BuildForm();
    // Places the toolbar, the image, the scroll bars and the choice panel.
    void PlaceBody();
    // The window's part of a redraw: choice panel, toolbar colours.
    void RedrawWindow();
    void SyncToolbar();
    void PrintAccepted(const QImage& shown);
    QWidget* m_body = nullptr;
    QWidget* m_img = nullptr;
    bool m_zoomGuard = false;           // the window sets the track bar itself
    QPointer<QMdiArea> m_homeArea;      // where a floating view returns to
    Qt::WindowFlags m_mdiFlags;
    QPointer<QFileDialog> m_saveDialog;
    QPointer<TfrmPrint> m_preview;
    std::unique_ptr<QPrinter> m_printer;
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
