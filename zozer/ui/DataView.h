#pragma once
// The trace window: an MDI child that shows the channels assigned to it.
// It keeps what the refresh thread works with (view number, the two channel
// assignment arrays, the selection-changed flag, the request word, the
// half-grid flag) and the zoom, and carries round its picture
// (TDataViewPicture, the image control that draws the traces) the toolbar
// with its switches, the zoom track bar and label, the scroll bars of a
// zoomed view, the channel choice of a detail view, the zoom rectangle
// drawn with the mouse, the floating (see-through) state of a detail view,
// picture export and printing.
#include "common/ui/PrintDialog.h"
#include "platform/agreed_name.h"
#include "zozer/TracePlot.h"
#include "zozer/ZozerParam.h"
#include "zozer/ui/DataViewPicture.h"
#include <QImage>
#include <QMdiSubWindow>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QFileDialog;
class QFrame;
class QLabel;
class QMdiArea;
class QMouseEvent;
class QPrinter;
class QPushButton;
class QScrollBar;
class QSlider;
class QToolButton;

namespace zozer {

class TfrmPrint;

// Requests of a view's request word.
inline constexpr uint32_t ViewCloseRequest = 1;
inline constexpr uint32_t ViewRedrawRequest = 2;
inline constexpr uint32_t ViewAlignRequest = 4;

using TViewAssignment = std::array<uint32_t, ChannelMax>;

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
    TPlotZoom Zoom;                 // what the zoom handlers set

    // The full redraw: the window's choice panel and toolbar colours, then
    // the picture (geometry, markers, grid, labels, traces, read-outs).
    void Redraw();
    int RedrawCount() const { return m_redraws; }
    // The picture, its markers and cursors.
    TDataViewPicture* Image() const { return m_img; }

    // The user's channel choice in a detail view: the chosen channels (bit
    // c for channel c + 1) become this view's; a choice of nothing asks to
    // close the view.
    void ChooseChannels(uint32_t liveMask, uint32_t logMask);

    // Shows or hides a cursor pair at 1/3 and 2/3 of the plot.
    void ShowTimeCursors(bool on);
    void ShowVoltCursors(bool on);
    // The picture's shape callbacks, as the form names them.
    void OnTriggerMarkerMoved(int position, int tag);
    void OnZeroMarkerMoved(int position, int tag);
    void OnCursorMoved(int position, int tag);

    // ---- the window's controls ----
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
    QWidget* shZoom = nullptr;              // the zoom rectangle on the picture while it is dragged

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
    // bitmap; through a temporary name in the same folder, replacing what
    // stands under the name now. False with the system's reason when the
    // file cannot be written.
    static bool SavePicture(const QImage& picture, const QString& file, QString* error);
    // The picture's bytes for `file` (PNG or bitmap, by its name).
    static bool EncodePicture(const QImage& picture, const QString& file, QByteArray* bytes, QString* error);
    // Stores them as the user agreed when the name was chosen
    // (platform/agreed_name.h): 0, EEXIST (another file stands there now),
    // or the errno with *error naming the file and the system's reason.
    static int StorePicture(const QByteArray& bytes, const QString& file,
                            const std::optional<platform::FileStamp>& replace, QString* error);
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
    friend class TDataViewBody;
    void BuildForm();
    // Places the toolbar, the image, the scroll bars and the choice panel.
    void PlaceBody();
    // The window's part of a redraw: choice panel, toolbar colours.
    void RedrawWindow();
    void SyncToolbar();
    void PrintAccepted(const QImage& shown);
    QWidget* m_body = nullptr;
    TDataViewPicture* m_img = nullptr;
    bool m_zoomGuard = false;           // the window sets the track bar itself
    QPointer<QMdiArea> m_homeArea;      // where a floating view returns to
    Qt::WindowFlags m_mdiFlags;
    QPointer<QFileDialog> m_saveDialog;
    QPointer<TfrmPrint> m_preview;
    std::unique_ptr<QPrinter> m_printer;

    int m_tag;
    TZozerParam* m_live;
    int m_redraws = 0;
};

} // namespace zozer
