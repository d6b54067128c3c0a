#pragma once
// The parameter page's graph tab: up to nine shown parameters plotted over
// time by the program's painter into the picture imgGraph, with zoom
// buttons, the settings dialog, a legend of nine labels and a cursor that
// follows the mouse. The session window hands it the rows and takes back
// the ranges chosen in the dialog. Main thread only.
#include "pivella/ParamGraph.h"
#include "pivella/ui/GraphImage.h"
#include <QMessageBox>
#include <QPointer>
#include <QObject>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace pivella {

class TfrmGraphSet;

// Where legend label i stands in a legend panel of that width: three to a
// line, each a third of the width less 5.
QRect GraphLegendRect(int i, int panelWidth, int lineHeight);

// The picture: shows the canvas and reports the mouse.
class TGraphView : public QWidget {
public:
    explicit TGraphView(QWidget* parent);
    std::function<void(int x, Qt::MouseButton button)> OnMouseDown;
    std::function<void(int x)> OnMouseMove;
    std::function<void()> OnMouseUp;
    std::function<void()> OnResize;
    void SetImage(const QImage* image) { m_image = image; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const QImage* m_image = nullptr;
};

class TGraphTab : public QObject {
public:
    // Builds the tab's controls into `page` (atsGraph).
    TGraphTab(QWidget* page, TfrmGraphSet* dialog);
    ~TGraphTab() override;

    // ---- what the session window supplies ----
    // The rows list in list order.
    std::function<std::vector<TGraphRow>()> Rows;
    // A range chosen in the settings dialog for the row at that list index.
    std::function<void(int row, const TRowRange& range)> ApplyRange;
    // The tick count in ms (a steady clock by default).
    std::function<uint32_t()> Now;
    // Belvane.ini.
    QString SettingsFile;

    // The texts and hints in the current language.
    void SetLangTexts();

    // ---- handlers ----
    void atsGraphShow();
    void atsGraphResize();
    void GraphUpdate();
    void btnZoomPlusClick();
    void btnZoomMinusClick();
    void imgGraphMouseDown(int x, Qt::MouseButton button);
    void imgGraphMouseMove(int x);
    void imgGraphMouseUp();
    void btnGraphSetupClick();
    // Back on the page, or the window goes: the store is freed, and the
    // settings dialog, when open, is cancelled.
    void FreeGraph();
    // The settings dialog, when open, is cancelled, and the store's box closed.
    void CloseSetup();
    // Time spent paused is left out of the sample times.
    void AddPause(uint32_t ms) { m_data.AddPause(ms); }
    // A pause of the page from `fromMs` to `toMs` on the tab's clock (the
    // part before the graph's set-up does not count).
    void PauseEnded(uint32_t fromMs, uint32_t toMs) { m_data.AddPauseBetween(fromMs, toMs); }

    // ---- state (tests) ----
    const TParamGraph& Data() const { return m_data; }
    const std::vector<int>& ChannelMap() const { return m_map; }
    const QImage& Image() const { return m_canvas.Image(); }
    QMessageBox* StoreBox() const { return m_box; }
    // Whether the mouse is held on the picture.
    bool MouseHeld() const { return m_held; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Repaint();
    void Zoom(bool in);
    void ShowStoreError(int code);
    void SetLegend(int i, uint32_t color, const QString& text);

    TfrmGraphSet* m_dialog;
    TParamGraph m_data;
    TGraphCanvas m_canvas;
    std::vector<int> m_map;
    bool m_held = false;
    Qt::MouseButton m_button = Qt::NoButton;
    QPointer<QMessageBox> m_box;   // cleared by Qt when the box goes

    TGraphView* imgGraph = nullptr;
    QPushButton* btnZoomPlus = nullptr;
    QPushButton* btnZoomMinus = nullptr;
    QPushButton* btnGraphSetup = nullptr;
    QWidget* pnlLegend = nullptr;
    std::array<QLabel*, kGraphChannels> lblLegend{};
};

} // namespace pivella
