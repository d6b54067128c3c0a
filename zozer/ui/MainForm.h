#pragma once
// Zozer's main window: an MDI parent with the menu, the four-panel status
// bar, the single-instance rule, the command line and the two worker
// threads (acquisition and refresh), whose end the window waits for as a
// state of its close while its event loop keeps serving their calls.
#include "platform/named_mutex.h"
#include "zozer/AppControl.h"
#include "zozer/ZozerParam.h"
#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QFileDialog;
class QLabel;
class QMdiArea;
class QMenu;
class QTimer;

namespace zozer {

class TGUI_Control;
class TfrmDebug;
class TAboutBox;
class TfrmVisualSet;
class TfrmLogMeta;
struct TExportPlan;
class PelmorExport;

struct TfrmMainOptions {
    QString suiteDir;              // empty: the suite folder of the registry
    QString host;                  // empty: from Belvane.ini
    QString port;                  // empty: 10000
    // The command line named the address or the port: TCP/IP for this run
    // whatever Belvane.ini says (nothing is written).
    bool linkFromCommandLine = false;
    QStringList arguments;         // the command line's arguments (no program name)
    // For tests: the settling passes of the link and the USB library check.
    int stableCount = 100;
    std::function<bool()> usbDriverPresent;
    TZozerParam::BufferAllocator allocator = nullptr;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(const TfrmMainOptions& options, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The other forms the program made; the main window shows them.
    void SetForms(TfrmDebug* debug, TAboutBox* about, TfrmVisualSet* visualSet, TfrmLogMeta* logMeta);
    // Called with a log file named on the command line (after switching
    // offline); the recorder opens it.
    void SetOpenLogHandler(std::function<void(const QString&)> handler) { m_openLog = std::move(handler); }

    // Folders: the suite folder and the Zozer folder (both end with "/").
    const QString& SuiteFolder() const { return m_suiteDir; }
    const QString& ZozerFolder() const { return m_zozerDir; }
    // The oscilloscope's data folder, Belvane.ini [DataPath] Zozer (with
    // "/"; read afresh, not made): logs, pictures and exports go there.
    QString DataFolder() const;
    QMdiArea* MdiArea() const { return m_mdi; }

    void UpdateCaption();
    void ApplyBackground();
    void ShowStatus(const TAppStatus& status);
    // The main window's state (0 normal, 1 minimised, 2 maximised) and its
    // normal place; the place is brought onto the screen first (OnScreen).
    void ApplyPlacement(int state, const QRect& normal);
    QRect OnScreen(const QRect& normal) const;
    QRect NormalPlacement() const;
    // The state as the settings file holds it: 0 normal, 1 minimised, 2 maximised.
    int StateNumber() const;
    // Whether the user put the main window into another state than the
    // program gave it (ApplyPlacement), and whether the user moved or sized
    // it: its normal place is no longer where the program put it, beyond
    // what a window manager does when it frames the window, fits it on the
    // screen or restores it from maximised.
    bool StateChangedByUser() const;
    bool PlaceChangedByUser() const;

    TAppControl* AppControl() const { return m_appControl.get(); }
    TGUI_Control* GuiControl() const { return m_guiControl.get(); }
    // -1 while the program goes on; else the exit code it must end with.
    int RequestedExitCode() const { return m_exitCode; }
    bool CloseFinished() const { return m_closeState == CloseState::Done; }
    bool SecondInstance() const { return m_secondInstance; }

    // Menu handlers.
    void mnItmOfflineClick();
    void mnItmVertikalniZobrazeniClick();
    void mnItmHeaderClick();
    void mnItmNastaveniVzhleduClick();
    void cbDebugClick();
    // Waveform export of the live picture (MainFormExport.cpp).
    void mnItmExportClick();

    QMenu* mnItmSoubor;
    QAction* mnItmOffline;
    QAction* mnItmSaveScreen;
    QAction* mnItmExport;
    QAction* mnItmSaveLog;
    QAction* mnItmOpenLog;
    QAction* mnItmCloseLog;
    QAction* mnItmExportLog;
    QAction* mnItmKonec;
    QMenu* mnItmZobrazit;
    QMenu* mnItmLayout;
    QAction* mnItmLayoutSingle;
    QAction* mnItmLayoutSingleDown;
    QAction* mnItmLayoutDouble;
    QAction* mnItmLayoutDoubleDown;
    QAction* mnItmLayoutQuadruple;
    QAction* mnItmLayoutQuadrupleDown;
    QAction* mnItmNastaveniVzhledu;
    QAction* mnItmHeader;
    QAction* mnItmVertikalniZobrazeni;
    QAction* mnItmViewChanx;
    QAction* mnItmCloseChanx;
    QMenu* mnItmNastaveni;
    QMenu* mnItmOkno;
    QAction* mnItmNext;
    QAction* mnItmPrevious;
    QMenu* mnItmNapoveda;
    QAction* mnItmAbout;
    QCheckBox* cbDebug;
    QPointer<QFileDialog> dlgExport;
    std::array<QLabel*, 4> statusPanels{};

    // The smallest the window may be, frame included: it still fits a
    // screen 1024 pixels wide.
    static constexpr QSize kMinimumOuterSize{1024, 600};

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class CloseState { Open, StoppingAcquisition, StoppingRefresh, Done };

    void LoadSuiteSettings();
    void KeepMinimumOuterSize();
    void BuildMenu();
    void SetMenuTexts();
    void FormShow();
    void CommandLine();
    void FillWindowMenu();
    void CloseTick();
    void Fatal(int text, const QString& caption);
    void ApplyVertical(bool vertical);
    std::shared_ptr<PelmorExport> ExportLive(const QString& file, const TExportPlan& plan, QString* error);

    TfrmMainOptions m_options;
    QString m_suiteDir;
    QString m_zozerDir;
    QMdiArea* m_mdi;
    std::unique_ptr<platform::TNamedMutex> m_instance;
    bool m_secondInstance = false;
    bool m_shown = false;
    // A place set before a window manager framed the window: fitted again,
    // frame included, when the frame arrives (at the window's first showing
    // after it, watched on its window handle, or a move or resize).
    bool m_fitWhenFramed = false;
    // What the program gave the window: its state (-1 before it did) and
    // its normal place; and the thickest frame a window manager gave it.
    int m_placedState = -1;
    QRect m_placedNormal;
    QMargins m_frameSeen;
    void NoteFrame();
    void FitWhenFramed();
    void FitFramedOnScreen();
    std::unique_ptr<TAppControl> m_appControl;
    std::unique_ptr<TGUI_Control> m_guiControl;
    QPointer<TfrmDebug> m_debug;
    QPointer<TAboutBox> m_about;
    QPointer<TfrmVisualSet> m_visualSet;
    QPointer<TfrmLogMeta> m_logMeta;
    std::function<void(const QString&)> m_openLog;
    int m_exitCode = -1;
    CloseState m_closeState = CloseState::Open;
    QTimer* m_closeTimer;
};

} // namespace zozer
