#pragma once
// The three tool panels the refresh thread places and refreshes: channels,
// timebase and trigger, recorder. Each is an MDI child of fixed size bound
// to the parameter set shown; their controls build on these frames, which
// already keep the binding, the channel layout, the menu items the recorder
// drives and a count of their refreshes.
#include "zozer/ZozerParam.h"
#include <QMdiSubWindow>
#include <atomic>

class QAction;
class QGridLayout;
class QLabel;

namespace zozer {

class TfrmChannelSet : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TfrmChannelSet(QWidget* parent = nullptr);
    void SetParams(TZozerParam* params);
    TZozerParam* Params() const { return m_params; }
    // Frames for `channels` channels, one column when vertical, else rows.
    void SetLayout(int channels, bool vertical);
    bool Vertical() const { return m_vertical; }
    // Rebuilds the frames after SetLayout.
    void BuildFrames();
    void Refresh();
    int RefreshCount() const { return m_refreshes; }

private:
    TZozerParam* m_params = nullptr;
    int m_channels = 8;
    bool m_vertical = false;
    int m_refreshes = 0;
    QWidget* m_body;
    std::vector<QLabel*> m_frames;
};

class TfrmTimebaseSet : public QMdiSubWindow {
    Q_OBJECT
public:
    explicit TfrmTimebaseSet(QWidget* parent = nullptr);
    void SetParams(TZozerParam* params);
    TZozerParam* Params() const { return m_params; }
    void Refresh();
    int RefreshCount() const { return m_refreshes; }
    // Raised by the panel's STOP button; the refresh thread looks at it each
    // cycle and the next Refresh clears it.
    std::atomic<bool> RefreshRequested{false};

private:
    TZozerParam* m_params = nullptr;
    int m_refreshes = 0;
    QLabel* m_text;
};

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
