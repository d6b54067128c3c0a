#pragma once
// The parameter page's tabs beyond the row list: the selection list with its
// search, counts, switch-all and copy buttons, the pause button's clock, and the
// live graph (channel set-up from the classified rows, feeding, zoom, cursor,
// the graph settings dialog, the legend). One object per session window,
// made with it; it finds the page's controls by name.
#include "pivotra/GraphPainter.h"
#include "pivotra/LiveGraph.h"
#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QListView;
class QMouseEvent;
class QTabWidget;

namespace pivotra {

class TfrmGraphSet;
class TfrmInitComm;
class TGraphImage;
class TParamRow;
class TParamSelectionModel;

// The legend labels sit in three columns across the legend panel.
struct LegendPlace {
    int x = 0;
    int width = 0;
};
LegendPlace LegendLabelPlace(int panelWidth, int index);

// A row's value text as a graph value: trimmed, "," read as ".", 0 when it
// is not a number.
float GraphValueOf(const QString& valueText);

class TParamTabs : public QObject {
public:
    explicit TParamTabs(TfrmInitComm& form);
    ~TParamTabs() override;

    // ---- handlers ----
    void paramTabsChange(int index);
    void btnParamPauseClick(bool down);
    void btnGraphZoomPlusClick();
    void btnGraphZoomMinusClick();
    void btnGraphSetupClick();
    void imgGraphMouseDown(QMouseEvent* event);
    void imgGraphMouseMove(QMouseEvent* event);
    void imgGraphMouseUp();
    void imgGraphMouseLeave();
    void layParamGraphResize();
    void btnParamOnOfAllClick();
    // The clipboard is emptied and takes the selection list's picked items.
    void btnParamCopyClick();
    void paramSelectionSearchTyping();

    // ---- operations ----
    // True when the graph is set up or there is nothing to show.
    bool SetupGraphChannels();
    // The current values as one graph row, then a repaint.
    void FeedGraph();
    void FillSelectionList();
    void UpdateSelectionCounts();
    // What the copy button puts on the clipboard: the picked items of the
    // selection list (every item when none is picked), in list order, each
    // as "name [unit]" ("name" without a unit) and CR LF.
    QString SelectionCopyText() const;
    // A new screen: the selection list forgets the old rows.
    void ClearSelection();
    TParamSelectionModel* Selection() const { return m_selection; }
    // Frees the graph's store (the page is closed).
    void FreeGraph();
    // Sizes the bitmap, tells the painter and paints.
    void PaintGraph();

    // ---- state, read by the tests ----
    const LiveGraph* Store() const { return m_store.get(); }
    int ChannelCount() const { return m_channelCount; }
    // The parameter row of graph channel i.
    TParamRow* ChannelRow(int i) const;
    uint32_t PausedTotal() const { return m_pausedTotal; }
    TfrmGraphSet* GraphSettings();
    // The clock of the graph's time axis (ms); the steady tick by default.
    std::function<uint32_t()> Tick;
    // Shared by every session of the program run: 1 when the next press
    // shows every row, 0 when it hides them.
    static int SwitchAllState;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void GraphSettingsClosed();
    void SetGraphButtons(bool enabled);
    void SetLegend(int i, const QString& text, uint32_t color);
    void ApplyChannelColor(int i, uint32_t color);
    bool IsCurrentTab(const char* name) const;

    TfrmInitComm& m_form;
    QTabWidget* m_tabs = nullptr;
    TGraphImage* m_image = nullptr;
    QListView* m_list = nullptr;
    TParamSelectionModel* m_selection = nullptr;
    TfrmGraphSet* m_graphSet = nullptr;
    std::unique_ptr<LiveGraph> m_store;
    std::array<int, kGraphChannels> m_channelRow{};
    int m_channelCount = 0;
    uint32_t m_graphStart = 0;
    uint32_t m_pausedTotal = 0;
    int64_t m_pauseStart = -1;
    int m_lastTab = 0;
    bool m_dragging = false;
    int m_dragMode = 1;
};

} // namespace pivotra
