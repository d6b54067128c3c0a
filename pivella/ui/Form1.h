#pragma once
// Pivella's main window: the single-instance guard, the settings it reads
// from Belvane.ini and the registry, the language and the link, the look of
// the device's edition, the window's placement and layout, the menu
// download (run by TMenuDownload through this window's view) and the
// manufacturer tiles, the cache command and the orderly end.
//
// The window never waits: the download is a timer-driven chain of steps,
// its boxes open without a nested loop, and closing stops the run, shuts the
// link down and joins its thread within the link's time-outs.
#include "pivella/Branding.h"
#include "pivella/CarTree.h"
#include "pivella/MenuDownload.h"
#include "pivella/StarterComm.h"

#include <QImage>
#include <QMainWindow>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QModelIndex;
class QMenu;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QTimer;
class QTreeView;

namespace platform {
class TNamedMutex;
}
namespace velstra::classic {
class CZV_Dict;
class CZV_Menu;
struct menu_item_t;
}

namespace pivella {

// What the program (or a test) hands the window besides the settings.
struct TForm1Options {
    // The suite folder (empty: the suite's own lookup).
    QString suiteDir;
    // The device's address instead of [Zarvo] IP for this run (empty: none).
    QString host;
    // The device's TCP port for this run (empty: 10000).
    QString port;
    // The command line named the device's address or port: the TCP/IP link
    // for this run whatever [Zarvo] connection says, and the status names
    // it with its port. Nothing of it is written to the settings.
    bool linkFromCommandLine = false;
    // Whether the USB library can be loaded (default: looks for libusb-0.1).
    std::function<bool()> usbDriverPresent;
    // Ends the program with an exit code (default: QCoreApplication::exit).
    std::function<void(int)> exitProgram;
    // The work area the placement keeps to (default: the screen's).
    std::optional<QRect> workArea;
    // The polls of the request routines (tests shorten them).
    std::optional<TPollTiming> timing;
    // Makes the link; default: the classic TCP/IP or USB link, suspended.
    std::function<std::unique_ptr<IStarterLink>(bool usb)> makeLink;
    // The program's own folder, against which "../Data/Starter/..." and
    // "../Archive/Tomvera" resolve (empty: the running program's).
    QString programDir;
};

class TTile;
class TForm2;
class TAboutBox;
class TfrmContent;
class TCarTreeModel;
class TCaptionListModel;

class TForm1 : public QMainWindow, public IStarterView {
public:
    explicit TForm1(TForm1Options options = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // The constructor stopped early (a second instance, or USB without its
    // library): the window is not to be shown; its box ends the program.
    bool StartBlocked() const { return m_blocked; }
    // The exit code asked for by a fatal box; -1 while none was.
    int RequestedExitCode() const { return m_exitCode; }

    // ---- handlers ----
    void FormShow();
    void FormResize();
    void AdvPolyBox1Resize();
    void btnCancelLoadClick();
    void mnuDelCacheClick();
    void ShowDevContentClick();
    void Exit1Click();
    void ManufacturerClick(int32_t id);
    void btnBackClick();
    // Start: the session window for the chosen control unit (opened without
    // a nested loop; SessionFinished runs when it closes).
    void btnStartClick();
    // The chosen car's autodetection: a session that records no history.
    void btnDetectECUsClick();
    // A session with the chosen last-used entry, then back to the tiles.
    void btnLastUsedClick();
    void mnuDelHistoryClick();
    // After the session window closed: the history and the autodetection result.
    void SessionFinished();
    // Belvane.ini, where the history lives.
    QString HistoryFile() const;
    // Called with the session window before each session (tests shorten its pace).
    std::function<void(TForm2&)> SessionSetupHook;
    // The type number of an autodetection (type 102 x 256).
    static constexpr uint16_t kDetectTypeNumber = 26112;
    static bool IsDetectionChoice(const TSelectionState& choice);
    int32_t AutodetectedCar() const { return m_autodetectedCar; }
    TForm2* SessionForm() const { return m_sessionForm; }
    // ---- vehicle and control-unit selection ----
    void FillTree();
    void TreeView1Change();
    void TreeView1Expanding(const QModelIndex& node);
    void txtTreeSearchChange();
    void mnuViewsClick();
    void ComboBox1Change();
    void ComboBox2Change();
    void ListBox1Click(int item);
    void AdvTabSheet2Enter();
    void AdvPageControl1Change();
    void ShowCar(int32_t car);
    void ShowECU(int32_t ecu, int32_t car);
    void ClearInfo(int level);
    // ---- car list, about box, device content ----
    void PrintCarDatabase1Click();
    void Morvek1Click();
    TAboutBox* AboutBox() const { return m_aboutBox; }
    TfrmContent* ContentForm() const { return m_contentForm; }
    QString ProgramFolder() const { return m_programDir; }
    void LoadBranding();
    void SetLangTexts();

    // ---- for the program and its tests ----
    TMenuDownload& Download() { return *m_download; }
    TStarterComm& Comm() { return *m_comm; }
    IStarterLink* Link() const { return m_link.get(); }
    const TBranding& Branding() const { return m_branding; }
    QString DataFolder() const { return m_dataFolder; }
    QString StarterFolder() const { return m_starterFolder; }
    velstra::classic::CZV_Menu& Menu() { return *m_menu; }
    velstra::classic::CZV_Dict& Dict() { return *m_dict; }
    int ManufacturerCount() const { return m_manufCount; }
    bool UsesUsb() const { return m_usb; }
    // The manufacturer chosen last (0: none yet).
    int32_t ChosenManufacturer() const { return m_sel.manufacturer; }
    // The choice on the selection panel.
    const TSelectionState& Selection() const { return m_sel; }
    // The result of an autodetection: the car it ran on and its detection
    // records (type-80 records with detected words and fault marks). The
    // tree of that car then shows the marks. A null model forgets it.
    void SetAutodetection(int32_t car, std::unique_ptr<velstra::classic::CZV_Menu> records);
    // Set while the tree is rebuilt by a manufacturer click or a search.
    bool Rebuilding() const { return m_rebuilding; }
    TCarTreeModel* TreeModel() const { return m_treeModel; }
    // The tree reports a moved selection this many milliseconds later.
    static constexpr int kTreeChangeDelayMs = 100;

    QSize sizeHint() const override { return QSize(1016, 722); }

    // ---- IStarterView ----
    void ShowProgressText(const QString& tileCaption, const QString& statusText) override;
    void SetStatusText(const QString& text) override;
    void SetWindowCaption(const QString& caption) override;
    void ShowBox(TBoxKind kind, bool owned, const QString& caption, const QString& text,
                 std::function<void()> closed) override;
    void ShowLoadPanel(bool visible) override;
    void SetLoadProgress(int percent) override;
    void ShowSlowPanel(bool visible) override;
    void HideManufacturerPanel() override;
    void DeviceTypeChanged() override;
    void ShowTiles(const std::vector<TManufacturerTile>& tiles) override;
    void DownloadDone(bool offline) override;
    void ExitProgram(int code) override;
    QString FirmName() const override { return m_branding.firmName; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildForm();
    void BuildMenu();
    QWidget* BuildPanel1();
    QWidget* BuildPanel2();
    QWidget* BuildLoadPanel();
    void LoadWindowSettings();
    void FormClose();
    void ClearTiles();
    // A box without a nested loop; owner: this window or none. `above`: the
    // box stays above other windows and asks to be the active one (another
    // program's window may be in front).
    QMessageBox* OpenBox(TBoxKind kind, const QString& caption, const QString& text, bool owned,
                         std::function<void()> closed, bool above = false);

    TForm1Options m_options;
    std::unique_ptr<platform::TNamedMutex> m_mutex;
    bool m_blocked = false;
    bool m_closed = false;
    bool m_shown = false;
    int m_exitCode = -1;
    bool m_usb = false;

    QString m_suiteFolder, m_starterFolder, m_dataFolder;
    int m_deviceType = 0;
    TBranding m_branding;
    int m_manufCount = 0;
    QString m_statusText;   // the status bar's text, back after a menu's tips

    // The selection.
    TSelectionState m_sel;
    bool m_rebuilding = false;
    bool m_applyingTree = false;   // expansions made by a rebuild are no user's
    int32_t m_autodetectedCar = 0;
    std::unique_ptr<velstra::classic::CZV_Menu> m_autodetection;
    std::vector<velstra::classic::menu_item_t> m_carList, m_typeList, m_ecuList;
    std::vector<int> m_typeSlots;   // slot of each ComboBox2 item after the prompt
    TCarTreeModel* m_treeModel = nullptr;
    TCaptionListModel* m_carModel = nullptr;
    TCaptionListModel* m_typeModel = nullptr;
    TCaptionListModel* m_ecuModel = nullptr;
    QTimer* m_treeChangeDelay = nullptr;
    void BuildSelection();
    // The pages of the car and control-unit pictures and the debug page.
    void BuildInfoPages();
    void UseDetectionFor(int32_t car);
    void ApplyTree(std::vector<TCarTreeNode> tree);
    void SelectFirstNode();

    std::unique_ptr<IStarterLink> m_link;
    std::unique_ptr<velstra::classic::CZV_Menu> m_menu;
    std::unique_ptr<velstra::classic::CZV_Dict> m_dict;
    TStarterComm* m_comm = nullptr;
    TMenuDownload* m_download = nullptr;
    TForm2* m_sessionForm = nullptr;
    TSelectionState m_sessionChoice;   // the choice the running session started with
    bool m_backAfterSession = false;

    // Controls (named after the form's).
    QMenu* File1 = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* Info1 = nullptr;
    QAction* PrintCarDatabase1 = nullptr;
    QAction* mnuDelHistory = nullptr;
    QAction* mnuDelCache = nullptr;
    QAction* Exit1 = nullptr;
    QAction* mnuHideUndetectedECUs = nullptr;
    QAction* mnuViewFaults = nullptr;
    QAction* ShowDevContent = nullptr;
    QAction* Morvek1 = nullptr;

    QWidget* Panel1 = nullptr;
    QWidget* AdvPolyBox1 = nullptr;
    QLabel* lblLastUsed = nullptr;
    QLabel* imgLastUsed = nullptr;
    QComboBox* cbLastUsed = nullptr;
    QPushButton* btnLastUsed = nullptr;
    QWidget* lastUsedRow = nullptr;

    QWidget* Panel2 = nullptr;
    QTabWidget* AdvPageControl1 = nullptr;
    QWidget* AdvTabSheet1 = nullptr;
    QWidget* AdvTabSheet2 = nullptr;
    QLineEdit* txtTreeSearch = nullptr;
    QTreeView* TreeView1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QListView* ListBox1 = nullptr;
    QTabWidget* AdvPageControl2 = nullptr;
    QWidget* Tab_Foto_Con = nullptr;
    QWidget* Tab_Vertical = nullptr;
    QWidget* Tab_Horizontal = nullptr;
    QWidget* Tab_FotoECU = nullptr;
    QWidget* Tab_Debug = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QLabel* AdvPicture1 = nullptr;
    QLabel* AdvPicture2 = nullptr;
    QLabel* AdvPicture_Kabely = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnDetectECUs = nullptr;
    QTabWidget* AdvPageControl3 = nullptr;
    QWidget* Tab_Info = nullptr;
    QTextBrowser* htmlInfo = nullptr;

    // The car's pictures and the debug page.
    QString m_programDir;
    QLabel* AdvPicture3 = nullptr;
    QLabel* AdvPicture6 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QImage m_image1Drawing, m_image2Drawing;   // the drawings as last composed
    QGroupBox* gbDebugCar = nullptr;
    QGroupBox* gbDebugECU = nullptr;
    QLabel* lblDebugCar_Car123 = nullptr;
    QLabel* lblDebugCar_Type = nullptr;
    QLabel* lblDebugECU_ECU123 = nullptr;
    QLabel* lblDebugECU_ModuleNr = nullptr;
    QWidget* Tab_Description = nullptr;
    TAboutBox* m_aboutBox = nullptr;
    TfrmContent* m_contentForm = nullptr;

    QFrame* pnlLoad = nullptr;
    QProgressBar* pbLoad = nullptr;
    QFrame* pnlSlowConn = nullptr;
    QLabel* imgSlowConn = nullptr;
    QLabel* lblSlowConn = nullptr;
    QPushButton* btnCancelLoad = nullptr;

    QWidget* m_placeholder = nullptr;
    QLabel* m_placeholderCaption = nullptr;
    std::vector<TTile*> m_tiles;
};

// A Windows colour value (0x00BBGGRR) as a Qt colour's RGB.
unsigned WinColourToRgb(uint32_t colour);

} // namespace pivella
