#pragma once
// TfrmSettings, the suite's settings dialog and the main editor of
// Belvane.ini: seven pages (connection and languages, paths, company, print,
// the device's own settings, the device's content, the workshop service), two
// wait panels laid over the pages, and the Save and Cancel buttons.
//
// It is made once when the program starts and shown modally from the bar.
// Every showing loads all values from Belvane.ini in the suite folder afresh;
// Save writes the dialog's keys in one locked rewrite of the file (all keys
// or none) and only then moves the suite folder when the user chose another.
// A value the user did not change is written back exactly as it was read:
// the line edits show a stored value whole even past the length that stops
// typing (common/ui/StoredText.h), and a key whose value the dialog leaves
// as it read it keeps its line in the file as it stands (its form, and a
// value another program stored meanwhile). The values the dialog itself
// puts in order stay so: the connection, the language with its
// dictionaries, the print colours, the workshop choice, the starter choice
// ("1" or "0") and a margin that is no number (0).
// A new folder's file also gets every other key of the old file that it
// does not hold yet (the bar's servers, the device type, the starters'
// history ...); what it holds already stays.
//
// The pages with state of their own are classes that own their controls:
// the device services (TSettingsDevice), the discovery services
// (TSettingsDiscovery) and the update checks (TSettingsUpdates); the
// dialog's handlers of their buttons forward to them. They run one request
// at a time on the dialog's classic link (CreateLink) through RunRequest or
// RunLongRequest: timer-driven, the outcome handed to a continuation; the
// device buttons and Save are disabled meanwhile. Cancel, Escape and the
// close box stay: they end the running service at once (its link is told to
// end and freed once its thread has, never waited for) and close the
// dialog without saving.
//
// The folder and file pickers go through a small seam (TSettingsPickers) so
// that tests can answer them; the questions are message boxes owned by the
// dialog, shown without waiting.
#include "belvane/DeviceSearch.h"
#include "belvane/RequestRunner.h"
#include "belvane/VersionThread.h"
#include "belvane/ui/FramePlacement.h"
#include "belvane/ui/SettingsDevice.h"
#include "belvane/ui/SettingsDiscovery.h"
#include "belvane/ui/SettingsUpdates.h"
#include "common/TypedMessages.h"
#include "common/classic/comm_layer.h"
#include <QColor>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QWidget;
class QPainter;
class QRect;

namespace velstra {
struct SharedSettingKey;
}

namespace belvane {

// The versions as the thread hands them to the dialog.
inline constexpr velstra::TMessage<TVersionTexts> TfrmSettings_versions{"TfrmSettings_versions"};

// The dialog's pickers: each shows its dialog without waiting and hands the
// chosen path to the continuation; a cancelled picker calls nothing.
struct TSettingsPickers {
    using Chosen = std::function<void(const QString& path)>;
    // A folder, starting at `start`.
    std::function<void(QWidget* owner, const QString& title, const QString& start, Chosen chosen)> folder;
    // An existing file, starting in the folder `startDir`, with a filter in
    // the form "Name (*.a *.b);;Other (*)".
    std::function<void(QWidget* owner, const QString& title, const QString& startDir, const QString& filter,
                       Chosen chosen)>
        file;

    // Qt's own dialogs.
    static TSettingsPickers Standard();
};

struct TSettingsOptions {
    QString barDir;   // the bar's folder (empty: the program's folder)
    // The network the address broadcast and the device search see, and the
    // USB library of the search.
    TDeviceSearchOptions search;

    // ---- device services (tests replace these) ----
    QString devicePort = QStringLiteral("10000");   // the device's TCP port
    // Whether the USB library can be loaded (empty: TCommLayerUSB's check).
    std::function<bool()> usbDriverPresent;
    // The PC's local time for the clock set (empty: the current time).
    std::function<QDateTime()> now;
    // The millisecond tick of the content tab's speed (empty: platform's).
    std::function<uint32_t()> tick;
    QString pingProgram = QStringLiteral("ping");
    // The connection test's wait for the link: attempts and their spacing.
    int connectAttempts = 10;
    int connectStepMs = 100;
    // The device-module check: the module server's port and its wait for
    // the connection (Belvane.ini gives the host).
    QString modulePort = QStringLiteral("8080");
    int moduleConnectWaitMs = 500;
};

class TfrmSettings : public QDialog {
public:
    explicit TfrmSettings(const TSettingsOptions& options = TSettingsOptions(), QWidget* parent = nullptr);
    ~TfrmSettings() override;

    // ---- controls, named as the form names them ----
    QTabWidget* PageControl1 = nullptr;
    QWidget *tsMain = nullptr, *tsPaths = nullptr, *tsCompany = nullptr, *tsPrint = nullptr, *tsHardware = nullptr,
            *tsContent = nullptr, *tsWorkshop = nullptr;
    QPushButton *BT_Save = nullptr, *BT_Exit = nullptr;

    // tsMain (the connection test's controls are the device services', the
    // search button the discovery's, gbUpdate the update checks')
    QGroupBox* gbConnect = nullptr;
    QRadioButton *rbTCP = nullptr, *rbUSB = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QGroupBox* gbVersions = nullptr;
    QLabel *lblVerVelstraLbl = nullptr, *lblVerBelvaneLbl = nullptr, *lblVerStarterLbl = nullptr,
           *lblVerPivotraLbl = nullptr, *lblVerArchiveLbl = nullptr, *lblVerZozerLbl = nullptr,
           *lblVerEOBDLbl = nullptr;
    QLabel *lblVerVelstra = nullptr, *lblVerBelvane = nullptr, *lblVerStarter = nullptr, *lblVerPivotra = nullptr,
           *lblVerArchive = nullptr, *lblVerZozer = nullptr, *lblVerEOBD = nullptr;
    QCheckBox* chkUseStarterV4 = nullptr;
    QLabel* lblLang = nullptr;
    QComboBox* cbLanguage = nullptr;

    // tsPaths
    QGroupBox* gbMainINI = nullptr;
    QLabel* lblMainINI = nullptr;
    QLineEdit* txtMainINI = nullptr;
    QPushButton *btnSelMainINI = nullptr, *btnDefMainINI = nullptr;
    QGroupBox* gbPaths = nullptr;
    QLabel *Label12 = nullptr, *Label13 = nullptr, *Label14 = nullptr;
    QLineEdit *edPathArchive = nullptr, *edPathZozer = nullptr, *edPathUsers = nullptr;
    QPushButton *btnArchivePath = nullptr, *btnZozerPath = nullptr, *btnUsersPath = nullptr, *BT_DefaultPath = nullptr;
    QGroupBox* gbDekra = nullptr;
    QLabel *lblDekraIP = nullptr, *lblDekraPort = nullptr;
    QLineEdit *txtDekraIP = nullptr, *txtDekraPort = nullptr;
    QPushButton* btnDekraDefault = nullptr;

    // tsCompany
    QGroupBox* gbCompanyBasic = nullptr;
    QLineEdit *Edit2 = nullptr, *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr,
              *Edit7 = nullptr, *Edit8 = nullptr, *Edit9 = nullptr, *Edit10 = nullptr;
    QLabel *Label4 = nullptr, *Label3 = nullptr, *Label5 = nullptr, *Label6 = nullptr, *Label7 = nullptr,
           *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr, *Label11 = nullptr;

    // tsPrint
    QGroupBox* gbPrint = nullptr;
    QLabel* lblPrintColor = nullptr;
    QComboBox* cbPrintColor = nullptr;
    QLabel *imgPrintInColor = nullptr, *imgPrintInGray = nullptr, *imgPrintInBW = nullptr;
    QGroupBox* gbPaper = nullptr;
    QLabel* lblPaperPic = nullptr;
    QLineEdit* fnePaper = nullptr;
    QToolButton* fnePaperButton = nullptr;
    QLabel *lblPaperLeft = nullptr, *lblPaperRight = nullptr, *lblPaperTop = nullptr, *lblPaperBot = nullptr,
           *lblPaperHead = nullptr;
    QLineEdit *txtPaperLeft = nullptr, *txtPaperRight = nullptr, *txtPaperTop = nullptr, *txtPaperBot = nullptr,
              *txtPaperHead = nullptr;

    // tsHardware and tsContent hold the device services' and the discovery
    // services' groups.

    // tsWorkshop
    QGroupBox* gbWorkshop = nullptr;
    QRadioButton *rbVivid = nullptr, *rbAutodata = nullptr, *rbUserWorkshop = nullptr;
    QFrame* pnlOwnWorkshop = nullptr;
    QRadioButton *rbOwnWeb = nullptr, *rbOwnEXE = nullptr;
    QLineEdit *txtOwnWeb = nullptr, *txtOwnEXE = nullptr;
    QPushButton* btnOwnEXE = nullptr;

    // the wait panels
    QFrame* pnlWait = nullptr;
    QLabel* lblWait = nullptr;
    QFrame* pnlSlowWait = nullptr;
    QLabel* lblSlowWait = nullptr;
    QProgressBar* pbSlowWait = nullptr;
    QPushButton* btnSlowWaitCancel = nullptr;

    // ---- the pages with state of their own ----
    TSettingsDevice& Device() { return *m_device; }
    TSettingsDiscovery& Discovery() { return *m_discovery; }
    TSettingsUpdates& Updates() { return *m_updates; }

    // ---- the dialog's own fields ----
    uint32_t DeviceLanguages = 0;   // languages the connected device supports; 0: no restriction
    bool OwnChange = false;         // set while the program itself changes chkUseStarterV4

    // The suite folder read at the last showing (with a trailing "/").
    QString SuiteDir() const { return m_suiteDir; }
    // Belvane.ini in the suite folder.
    QString IniPath() const;
    // The folder of Belvane.ini (the suite folder, else GetSuiteDir).
    QString FileDir() const;
    const QString& BarDir() const { return m_barDir; }
    const TSettingsOptions& Options() const { return m_options; }
    bool Edition() const { return m_edition; }
    bool CancelRaised() const { return m_runner.CancelRaised(); }
    TVersionThread& VersionThread() { return *m_versionThread; }
    TSettingsPickers& Pickers() { return m_pickers; }

    // Shown by the bar: its colour first, modal, `closed` after it closes.
    void ShowFromBar(const QColor& colour, std::function<void()> closed);

    void FormShow();
    // Saves and closes; a file that cannot be written is reported and the
    // dialog stays open. True when saved.
    bool BT_SaveClick();
    void BT_ExitClick();
    void ApplyLanguage(int key);
    void ApplyEdition();

    // ---- the device link and its requests ----
    // A fresh, still suspended link for the page's connection choice. The
    // old one is told to end and freed once its thread has ended (with the
    // buffers of a request it may still hold); the window never waits for
    // it. The caller sets the host and calls StartLink.
    velstra::classic::TCommLayer* CreateLink();
    velstra::classic::TCommLayer* Link() const { return m_link.get(); }
    // Asks the link to connect at once and starts its thread once every old
    // link has ended (so that two links never talk to the device at once).
    // A request may be handed to the link right after: it waits in the link
    // for the connection.
    void StartLink();
    // Old links whose threads have not ended yet.
    int EndingLinks() const { return static_cast<int>(m_endingLinks.size()); }
    using RequestDone = std::function<void(int result)>;
    // One request (up to 500 polls) or one long transfer (up to 5000 polls,
    // `pbSlowWait` following the link's progress, btnSlowWaitCancel ends it)
    // on the link; `done` gets 0 or -1. The descriptors' owner (`keep`) lives
    // until the request is over.
    void RunRequest(velstra::packet_desc_t* request, velstra::packet_desc_t* reply, RequestDone done,
                    std::shared_ptr<void> keep = nullptr);
    void RunLongRequest(velstra::packet_desc_t* request, velstra::packet_desc_t* reply, RequestDone done,
                        std::shared_ptr<void> keep = nullptr);
    void RunRequest(const std::shared_ptr<TDeviceRequest>& r, RequestDone done);
    void RunLongRequest(const std::shared_ptr<TDeviceRequest>& r, RequestDone done);
    bool RequestRunning() const { return m_runner.Running(); }
    TRequestRunner& Runner() { return m_runner; }
    // The wait panels over the pages.
    void ShowWait(bool show);
    void ShowSlowWait(bool show);
    // Busy: the device, discovery and update buttons and Save are
    // disabled until as many SetBusy(false) as SetBusy(true) have come; then
    // each gets back its state from before, or the one SetEnabledAfterBusy
    // gave it meanwhile.
    void SetBusy(bool busy);
    bool Busy() const { return m_busy; }
    void SetEnabledAfterBusy(QWidget* w, bool enabled);
    // A Yes/No question owned by the dialog, shown without waiting; `yes`
    // runs on Yes.
    QMessageBox* Question(const QString& caption, const QString& text, std::function<void()> yes);

    // ---- handlers of the dialog's own controls ----
    void rbTCPClick();
    void rbUSBClick();
    void rbVividClick();
    void rbAutodataClick();
    void rbUserWorkshopClick();
    void btnArchivePathClick();
    void btnZozerPathClick();
    void btnUsersPathClick();
    void btnSelMainINIClick();
    void btnDefMainINIClick();
    void BT_DefaultPathClick();
    void btnDekraDefaultClick();
    void btnOwnEXEClick();
    void fnePaperClick();
    void cbPrintColorClick();
    void btnSlowWaitCancelClick();
    void cbLanguageChange(int index);
    void chkUseStarterV4Click();
    // The language list's flags and colours after DeviceLanguages changed.
    void UpdateLanguageIcons();

    // ---- the pages' handlers, as the form binds them ----
    void Button1Click();
    void Button2Click();
    void btnDeviceSearchClick();
    void btRead_IP_TCPIPClick();
    void btWrite_IP_TCPIPClick();
    void btSearch_UDPClick();
    void btReadTimeClick();
    void btSetTimeClick();
    void btServiceClick();
    void eServiceKeyDown(int key);
    void btnRefreshContentClick();
    void lbContentDrawItem(QPainter* painter, int index, const QRect& rect);
    void btnUpdateClick();
    void btnUpdateDeviceClick();
    void eTimer_IPcheckTimer();
    void TestConnection(bool disconnectAfter, std::function<void(bool linkUp)> done);

    // The bar's updater-launcher action (set by InstallSettingsDialog).
    std::function<void()> OnUpdaterLauncher;

    // The print colour picture of an item (0 colour, 1 grey, 2 black and white).
    static QPixmap PrintSample(int item);

    // Shows the dialog centred on the screen, in the same place at every
    // showing.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    TFramePlacer* m_placer = nullptr;
    void BuildMainPage();
    void BuildPathsPage();
    void BuildCompanyPage();
    void BuildPrintPage();
    void BuildHardwarePage();
    void BuildWorkshopPage();
    void BuildWaitPanels();
    void ConnectHandlers();
    void PlaceWaitPanels();
    void SetWorkshopOwnEnabled(bool enabled);
    void PickFolderInto(QLineEdit* field, int titleText);
    void StartRequest(velstra::packet_desc_t* request, velstra::packet_desc_t* reply, bool longRequest,
                      RequestDone done, std::shared_ptr<void> keep);
    void msg_versions(const TVersionTexts& texts);
    // The last version texts into the labels, "not installed" in the
    // current language.
    void ShowVersions();

    QString m_barDir;
    QString m_suiteDir;
    bool m_edition = false;
    std::unique_ptr<velstra::classic::TCommLayer> m_link;
    TRequestRunner m_runner;
    // Old links told to end, each with the buffers of a request it may still
    // hold; a timer frees them once their threads have ended.
    struct TEndingLink {
        std::unique_ptr<velstra::classic::TCommLayer> link;
        std::shared_ptr<void> leftover;
    };
    std::vector<TEndingLink> m_endingLinks;
    QTimer* m_endingTimer = nullptr;
    bool m_startPending = false;   // the link's thread waits for the old links
    void StartLinkThread();
    void CollectEndedLinks();
    // The link (if any) told to end and put with the ending ones; a request
    // watched on it is given up.
    void RetireLink();
    // Ends whatever device service runs (Cancel and closing while busy).
    void StopDeviceWork();
    std::unique_ptr<TVersionThread> m_versionThread;
    TVersionTexts m_versions;   // the last texts of the version thread
    bool m_versionsShown = false;
    TSettingsPickers m_pickers;
    std::function<void()> m_closed;
    QButtonGroup *m_connGroup = nullptr, *m_workshopGroup = nullptr, *m_ownGroup = nullptr;
    // The buttons a running request disables, with their states before it.
    std::vector<std::pair<QPointer<QWidget>, bool>> m_busySaved;
    bool m_busy = false;
    int m_busyDepth = 0;
    // The dialog's keys as the last showing read them: the file's value
    // (none when it had the key not) and what the dialog showed for it. Save
    // leaves a key the dialog would store unchanged as the file holds it.
    struct TReadValue {
        std::optional<QString> stored;
        QString shown;
    };
    std::map<const velstra::SharedSettingKey*, TReadValue> m_read;
    TSettingsOptions m_options;
    std::unique_ptr<TSettingsDevice> m_device;
    std::unique_ptr<TSettingsDiscovery> m_discovery;
    std::unique_ptr<TSettingsUpdates> m_updates;
};

class TForm1;
// Puts the dialog behind the bar's settings button: shown modally in the
// bar's colour; when it closes the bar applies its look and language again.
void InstallSettingsDialog(TForm1& bar, TfrmSettings& dialog);

// The language list's flags: 20 x 14 pictures of our own drawing, a normal
// and a greyed one per language (index in LangList).
QPixmap LanguageFlag(int index, bool greyed);
// Whether the device supports the language of that list index.
bool LanguageSupported(int index, uint32_t deviceLanguages);

} // namespace belvane
