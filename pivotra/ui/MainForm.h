#pragma once
// Pivotra's main window: owns the settings object and the command layer,
// chooses the link, runs the start-up task (connect, identify, menu and
// dictionaries) and follows it on the load panel, retries an offline device
// every two seconds (from the fifth attempt with the local copy of the menu
// allowed), reports every fault, then shows the vehicle-class page.
//
// The start-up task reaches the window only through the thread-message bus;
// the window never waits on it except for the moment between its last message
// and the end of its body, and at destruction.
#include "common/AbortableTask.h"
#include "device/LinkSetup.h"
#include "pivotra/LoadMainMenuTask.h"
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QTimer;
class QLabel;
class QModelIndex;

namespace velstra {
class TDCommunication;
class TDConfiguration;
}

namespace pivotra {

class TfrmMain;

// What the program (or a test) hands the window besides the settings.
struct TMainFormOptions {
    // Overrides of the settings for this run (suite folder, link, address, port).
    velstra::SessionSetup setup;
    // Whether the USB library can be loaded (default: looks for libusb-0.1).
    std::function<bool()> usbDriverPresent;
    // Ends the program with an exit code (default: QCoreApplication::exit).
    std::function<void(int)> exitProgram;
    // Sets the session window up for the selection in the configuration and
    // shows it; false when it cannot be set up. For tests; without it the
    // window's own session window is used.
    std::function<bool(TfrmMain&)> sessionWindow;
};

class TSelectionListModel;
class TCarTreeModel;
class TfrmSettings;
class TfrmAbout;
class TfrmDeviceContent;
class TfrmInitComm;

class TfrmMain : public QWidget {
public:
    explicit TfrmMain(TMainFormOptions options = {}, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // ---- thread-message handlers ----
    void msg_statusLoadingInfo();
    void msg_setMainFormCaption(const QString& caption);
    void msg_warnUnsupportedOvira(const unsigned int& oviraVer);
    void msg_langOrColorChanged();
    void msg_statusLoadingMenu();
    void msg_resetLoadIndicator();
    void msg_statusProcessingMenu();
    void msg_statusLoadingDict();
    void msg_loadMainMenuDone();
    void msg_loadMainMenuTaskFault(const TLoadMainMenuTaskFault& fault);
    void msg_slowCommunication();

    // ---- for the program and its tests ----
    velstra::TDConfiguration& Config() { return *m_config; }
    TLoadMainMenuTask& LoadTask() { return *m_loadTask; }
    const velstra::TTaskHandle& LoadRun() const { return m_loadRun; }
    int FaultCount() const { return m_faultCount; }
    // Number of start-up attempts started so far.
    int Attempts() const { return m_attempts; }
    // The exit code asked for by a fatal dialog; -1 while none was.
    int RequestedExitCode() const { return m_exitCode; }
    uint32_t GroupMask() const { return m_groupMask; }

    // ---- selection (the icon grids and the vehicle page use these) ----
    void typeCarIconClick(QWidget* sender);
    void manufIconClick(QWidget* sender);
    TSelectionListModel& ManufListModel() { return *m_manufList; }
    TSelectionListModel& CarListModel() { return *m_carList; }
    TSelectionListModel& TypeListModel() { return *m_typeList; }
    TSelectionListModel& EcuListModel() { return *m_ecuList; }
    TCarTreeModel& CarTreeModel() { return *m_carTree; }
    // The vehicle node clicked last (compared only).
    uint32_t LastVehicleKey() const { return m_lastVehicleKey; }
    void SetLastVehicleKey(uint32_t key) { m_lastVehicleKey = key; }
    // The tree item the search hides while it is chosen, as depth and key
    // from the vehicle down; empty when none. The search chooses it again
    // when it shows it again.
    std::vector<std::pair<int, uint32_t>>& HiddenTreeChoice() { return m_hiddenTreeChoice; }
    int ManufIconCount() const { return m_manufIconCount; }

    // ---- the session ----
    // Start, the automatic detection and the history start all end here,
    // with the selection in Config(): the link's connection is ended (the
    // session opens its own), then the session window is set up and shown.
    // False when it cannot be set up; the error dialog (text 88) is shown
    // and the window stays on its page.
    bool StartSession();
    // The session window calls this when it has closed (after it stored the
    // detection result in the configuration and rebuilt the tree with
    // FillCarTree): the history is read again and its box refilled.
    void SessionClosed();

    void btnStartClick();
    void btnAutoDetectClick();
    void btnHistoryClick();
    void menu3btnSettingsClick();
    void menu3btnDeviceClick();
    void menu3btnAboutClick();
    TfrmAbout* AboutDialog() const { return m_about; }
    TfrmDeviceContent* DeviceContentDialog() const { return m_deviceContent; }
    TfrmSettings* SettingsDialog() const { return m_settings; }
    // The session window (made at the first Start; nullptr before).
    TfrmInitComm* SessionWindow() const { return m_session.get(); }

    // Text of the dialog for a menu that did not parse, in the current language.
    static QString MenuParseFailedText();

    // The size of a first start, before any placement is stored.
    QSize sizeHint() const override { return QSize(900, 640); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    QWidget* BuildTopBar();
    QWidget* BuildLoadPanel();
    QWidget* BuildTypeCarPanel();
    QWidget* BuildManufPanel();
    QWidget* BuildCarPanel();
    QWidget* BuildStatusBar();
    void BuildSideMenu();
    void PlaceSideMenu();

    void ChooseLink();
    void InitView();
    void Subscribe();
    void EndProgram(int exitCode);
    // Waits for the body of the finished run (it ends right after its last message).
    void WaitForRun();

    void timerMainTimer();
    void tmrProgressBarTimer();
    void btnLoadCancelClick();
    void btnShowMenuClick();
    void btnManufBackClick();
    void menu2btnHideUnknownClick();
    void menu2btnShowFautsClick();
    void menu1btnDeleteHistoryClick();
    void menu1btnDeleteCacheClick();
    void clearHistoryAnswer(int answer);
    void clearCacheAnswer(int answer);

    void trTreeChange(const QModelIndex& current);
    void trTreeClicked(const QModelIndex& index);
    void txtSearchChangeTracking(const QString& text);
    // The session window's set-up and show; false when it cannot be set up.
    bool OpenSessionWindow();
    // Keeps the vehicle page's split of the window.
    void FormResize();

    TMainFormOptions m_options;
    std::unique_ptr<velstra::TDConfiguration> m_config;
    std::unique_ptr<velstra::TDCommunication> m_comm;
    std::shared_ptr<TLoadMainMenuTask> m_loadTask;
    velstra::TTaskHandle m_loadRun;
    int m_faultCount = 0;
    int m_attempts = 0;
    int m_exitCode = -1;
    uint32_t m_groupMask = 0;
    uint32_t m_lastVehicleKey = 0;
    std::vector<std::pair<int, uint32_t>> m_hiddenTreeChoice;
    int m_manufIconCount = 0;
    bool m_treeJustSelected = false;
    TSelectionListModel* m_manufList = nullptr;
    TSelectionListModel* m_carList = nullptr;
    TSelectionListModel* m_typeList = nullptr;
    TSelectionListModel* m_ecuList = nullptr;
    TCarTreeModel* m_carTree = nullptr;
    TfrmSettings* m_settings = nullptr;
    TfrmAbout* m_about = nullptr;
    TfrmDeviceContent* m_deviceContent = nullptr;
    // Freed before the command layer it uses (its worker may still end a session).
    std::unique_ptr<TfrmInitComm> m_session;
    bool m_shownOnce = false;
    bool m_closing = false;

    QTimer* timerMain = nullptr;
    QTimer* tmrProgressBar = nullptr;
    QWidget* m_central = nullptr;
    QWidget* menuLayout = nullptr;
};

} // namespace pivotra
