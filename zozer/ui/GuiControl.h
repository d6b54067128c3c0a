#pragma once
// Zozer's refresh thread: owns the log parameter set and drives every trace
// window and panel. It looks every 100 ms for a connection or an open log
// and then repaints at a 20 ms pace; every touch of a window runs on the
// window thread as a call this thread waits for. It never holds SPmutex
// while it waits: the views take it themselves while they read the live
// rings, and this thread takes it only to empty them.
#include "platform/thread.h"
#include "zozer/SyncCall.h"
#include "zozer/ZozerIni.h"
#include "zozer/ZozerParam.h"
#include "zozer/ui/DataView.h"
#include <QPointer>
#include <QRect>
#include <functional>
#include <array>
#include <atomic>
#include <memory>

namespace zozer {

class TAppControl;
class TfrmMain;

// Calls back on each resize of the widget it watches (whose child it is).
class TResizeWatch : public QObject {
public:
    TResizeWatch(QWidget* watched, std::function<void()> onResize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_onResize;
};
class TfrmChannelSet;
class TfrmTimebaseSet;
class TProbePanel;
class TfrmRecord;
class TfrmVisualSet;

class TGUI_Control : public platform::TThread {
public:
    enum LoopState { NotRunning = 0, Idle = 1, Active = 2 };

    // On the window thread. The log parameter set is made here; check
    // LogParamsAllocated() before going on.
    TGUI_Control(bool createSuspended, TfrmMain* mainForm, TZozerParam::BufferAllocator allocator = nullptr);
    ~TGUI_Control() override;

    // Takes the acquisition thread's live set, makes the main view and the
    // panels, reads Zozer.ini and starts the loop. Once; nothing for null.
    void Attach(TAppControl* appControl);
    bool Attached() const { return m_attached; }

    // Zozer.ini in the Zozer folder; window thread.
    void LoadSettings();
    bool SaveSettings();

    // Window thread (menus, layouts).
    void OpenDetailView(int index);
    void CloseDetailViews();
    void ApplyLayout(int position);
    void SyncViewAssignments();
    void ServiceDetailViews();
    // The colour dialog, window-modal; a change reaches the views through
    // the loop.
    void ShowColourDialog();
    void SetColourDialog(TfrmVisualSet* dialog) { m_visualSet = dialog; }

    // The colour dialog's OK: the loop recolours at its next pass.
    void RequestColourChange() { m_coloursChanged = true; }

    TZozerParam* GetLiveParams() const { return m_live; }
    TZozerParam* GetLogParams() const { return m_log.get(); }
    bool LogParamsAllocated() const { return m_log && m_log->Allocated(); }

    // Asks the loop to end; a window call it makes from now on returns at once.
    void Stop();

    // For the tests and the close: the loop's state and its passes.
    LoopState State() const { return LoopState(m_loopState.load()); }
    uint64_t IdlePasses() const { return m_idlePasses.load(); }
    uint64_t ActivePasses() const { return m_activePasses.load(); }
    bool Online() const { return m_online.load(); }

    TfrmDataView* MainView() const { return m_mainView; }
    TfrmDataView* DetailView(int slot) const;
    int DetailViewCount() const;
    TfrmChannelSet* ChannelPanel() const { return m_channelSet; }
    TfrmTimebaseSet* TimebasePanel() const { return m_timebaseSet; }
    TfrmRecord* RecorderPanel() const { return m_record; }
    const TViewAssignment& LiveAssign() const { return m_liveAssign; }
    const TViewAssignment& LogAssign() const { return m_logAssign; }

protected:
    void Execute() override;

private:
    // The loop's states; each returns when the loop moves on or ends.
    void RunIdle();
    void RunActive();
    // A call on the window thread that this thread waits for; false when
    // the loop is ending (the call did not run).
    bool Sync(std::function<void()> fn);
    // Sleeps up to ms in 10 ms steps; false once the thread is asked to end.
    bool Pause(int ms);

    // Window-thread steps.
    void CreateMainView();
    void RedrawMainView();
    // Every view; the main view when it asked, and the detail views' requests.
    void RedrawViews();
    void ServiceViews();
    TProbePanel* MakeProbeDialog();
    void ShowTimebasePanel();
    void ShowChannelPanel();
    void RefreshPanels();
    void CheckOnlineItem();
    void Recolour();
    int ClientWidth() const;
    int ClientHeight() const;
    void FreeDetailView(int slot);
    // Gives a trace view its place in a layout.
    void PlaceView(TfrmDataView* v, const QRect& r);
    // Panels beside a horizontal channel panel that would run past the
    // main window's right edge move to a row above it (the layouts).
    void KeepPanelsInside();
    // The main view and the panels where the settings file (or its
    // defaults) puts them, each wholly inside the client area, no panel
    // over the main view or another panel (PlaceClientWindows).
    void PlaceWindows(const TZozerWindows& w);
    // The client area has a new size: the places follow it while nobody
    // has moved a window since they were set.
    void ClientResized();

    // The main view's and the panels' places in the workspace, which the
    // client area shows scrolled when a window sticks out of it: a window's
    // place in the area plus how far the area is scrolled.
    struct TPlaced {
        QRect View;
        QPoint Chan, Time, Rec;
        bool operator==(const TPlaced&) const = default;
    };
    TPlaced PlacesNow() const;
    // Scrolls the client area back to the workspace's origin, so that
    // places set in the area are the workspace's own.
    void ScrollToOrigin();
    // The windows of the settings file the user changed (TZozerChanged).
    unsigned ChangedWindows() const;

    TAppControl* m_appControl = nullptr;
    TfrmMain* m_mainForm;
    bool m_attached = false;
    std::atomic<bool> m_online{false};
    bool m_stickyLogging = false;                 // loop thread only
    TZozerParam* m_live = nullptr;
    std::unique_ptr<TZozerParam> m_log;
    TfrmDataView* m_mainView = nullptr;
    std::array<TfrmDataView*, ChannelMax> m_detail{};
    TfrmTimebaseSet* m_timebaseSet = nullptr;
    TViewAssignment m_liveAssign{};               // window thread only
    TViewAssignment m_logAssign{};
    std::atomic<bool> m_coloursChanged{false};
    TfrmChannelSet* m_channelSet = nullptr;
    TfrmRecord* m_record = nullptr;
    TfrmVisualSet* m_visualSet = nullptr;
    int m_averaging = 0;
    // The places follow the client area's size until the user places.
    bool m_placesFollow = false;
    TPlaced m_placed;                 // where the program put the windows
    unsigned m_laidOut = 0;           // windows a layout placed, and its layout (TZozerChanged)
    TZozerWindows m_read;             // the places and flags as the file held them
    TZozerValues m_readValues;        // the colours and texts as read
    TZozerKeysHeld m_held = 0;
    TZozerIniDefaults m_placeDefaults;
    QPointer<TResizeWatch> m_resizeWatch;

    TOwnerCalls m_calls;
    std::atomic<int> m_loopState{NotRunning};
    std::atomic<uint64_t> m_idlePasses{0};
    std::atomic<uint64_t> m_activePasses{0};
};

} // namespace zozer
