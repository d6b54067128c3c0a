#pragma once
// The trace window: an MDI child that shows the channels assigned to it.
// This frame keeps what the refresh thread works with (view number, the two
// channel assignment arrays, the selection-changed flag, the request word,
// the half-grid flag) and draws the grid and a plain trace of each of its
// channels; the full rendering, cursors and the channel choice panel build
// on it.
#include "zozer/ZozerParam.h"
#include <QMdiSubWindow>
#include <QPointF>
#include <array>
#include <vector>

namespace zozer {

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

    int Tag() const { return m_tag; }
    uint32_t ViewNumber = 0;
    TViewAssignment LiveAssign{};   // view number of each live channel
    TViewAssignment LogAssign{};    // view number of each log channel
    bool SelectionChanged = false;
    uint32_t Requests = 0;          // ViewCloseRequest | ViewRedrawRequest | ViewAlignRequest
    bool HGrid = true;              // full scale; false: half-grid mode
    bool ChoiceMade = false;        // the channel choice counts as made
    bool Floating = false;          // floating, transparent state (detail views)

    // Reads the samples of its channels (under SPmutex for the live set)
    // and repaints.
    void Redraw();
    int RedrawCount() const { return m_redraws; }

    // The user's channel choice in a detail view: the chosen channels (bit
    // c for channel c + 1) become this view's; a choice of nothing asks to
    // close the view.
    void ChooseChannels(uint32_t liveMask, uint32_t logMask);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TDataViewPlot;
    int m_tag;
    TZozerParam* m_live;
    TZozerParam* m_log;
    int m_redraws = 0;
    // The traces as last read: per channel the points in screen units
    // (x 0..1 across, y -1..1 from the middle), and their colours.
    struct Trace {
        std::vector<QPointF> points;
        TColor colour = 0;
    };
    std::vector<Trace> m_traces;
    TColor m_back = 0;
    TColor m_grid = 0xC0C0C0;
};

} // namespace zozer
