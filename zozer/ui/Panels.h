#pragma once
// The three tool panels the refresh thread places and refreshes: channels
// (ChannelPanel.h), timebase and trigger (TimebasePanel.h) and the recorder
// below. Each is an MDI child of fixed size bound to the parameter set shown.
#include "zozer/ZozerParam.h"
#include "zozer/ui/ChannelPanel.h"
#include "zozer/ui/TimebasePanel.h"
#include <QMdiSubWindow>
#include <atomic>

class QAction;
class QGridLayout;
class QLabel;

namespace zozer {

class TfrmRecord : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TfrmRecord(QWidget* parent = nullptr);
    void SetParamSets(TZozerParam* live, TZozerParam* log);
    // The main window's recorder items: export log, snapshot, export,
    // continuous log, open log, close log.
    void BindMenuItems(QAction* exportLog, QAction* saveScreen, QAction* exportLive, QAction* saveLog,
                       QAction* openLog, QAction* closeLog);
    void SetAveraging(int* averaging) { m_averaging = averaging; }
    void RefreshPanel();
    int RefreshCount() const { return m_refreshes; }

private:
    TZozerParam* m_live = nullptr;
    TZozerParam* m_log = nullptr;
    int* m_averaging = nullptr;
    int m_refreshes = 0;
    QLabel* m_text;
    QAction* m_exportLive = nullptr;   // the main window's waveform export
};

} // namespace zozer
