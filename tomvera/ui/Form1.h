#pragma once
// The archive window: the file views with the detail pane, the menus and
// buttons, the settings it reads at start and writes at close, and the
// picture callback of its HTML viewer. The graph view (TGraphView) and the
// customers view (TCustomersView) own their controls and state; the window
// keeps their handlers' names as forwards.
//
// Its parts: Form1.cpp (building, settings, layout, views, printing),
// Form1Commands.cpp (the file views, buttons and menus), Form1CommandLine.cpp
// (the starters' print requests), Form1RecordCommands.cpp (edit and erase)
// and Form1Views.cpp (the forwards to the two views); Form1Parts.h holds the
// named controls the window and its views are built from. The detail pane's
// viewer and picture pane are THtmlView (HtmlView.h) and TFitImage
// (FitImage.h).
#include "tomvera/FileList.h"
#include "tomvera/Formatter.h"
#include "tomvera/PrintRequest.h"
#include "tomvera/RecordEdit.h"
#include "tomvera/Settings.h"
#include "tomvera/UserList.h"
#include "common/ui/PrintDialog.h"
#include "tomvera/ui/FitImage.h"
#include "tomvera/ui/HtmlView.h"
#include <QByteArray>
#include <QStringList>
#include <QImage>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QActionGroup;
class QGroupBox;
class QMenu;
class QPrinter;
class QStatusBar;
class QTableView;
class QTimer;
class QToolButton;

namespace tomvera {

class CSVGraph;
class CZV_Print;
class TCustomersView;
class TGraphView;
class FileTableModel;
class TGraphImageHost;
class TfrmPrint;
class TfrmGraphSet;
class TAboutBox;
class TfrmSettings;
class TForm3;
class TfrmVerbosity;
class TFormUser;
class TForm5;
class UserTableModel;
struct PrintRequest;

struct TForm1Options {
    QString suiteDir;    // empty: the suite folder the registry names
    QString programDir;  // folder relative data folders count from; empty: the program's own
    // The command line after the program's name: a print request of the
    // starters (see PrintRequest.h) runs when the window is first shown.
    QStringList arguments;
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(const TForm1Options& options = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- state ----
    int32_t ViewMode = ViewDiag;
    int32_t SortUsers = 1;
    int32_t SortData = 3;
    int32_t SortUserData = 3;
    bool DetailSmall = false;
    std::vector<RowData> FileList;
    bool ListCapped = false;
    bool OlderFilesSkipped = false;
    QString CurrentFile;
    // The file the detail pane shows, as it was when it was shown: erasing
    // it acts only while it is still that file, unwritten since.
    FileStamp CurrentStamp;
    // The folder and view the file list was scanned from last: the rows of
    // both file grids name files of that folder.
    QString FileListFolder;
    int FileListView = ViewDiag;
    int LoadLastDays = 0;
    std::optional<QByteArray> PaperPicture;
    int ActiveList = 0;
    QString PrintStyle;
    QString ArchiveFolder, ZozerFolder, UsersFolder;
    QString SuiteFolder, SettingsFolder;
    QString WebAddress;
    int DeviceType = 261;
    FontSizes Fonts;   // the record renderer's screen and print font sizes
    std::unique_ptr<UserList> Customers;
    // The record renderer of the detail pane and of printing.
    Formatter Renderer;

    // Pages of the detail pane, given by the record renderer; without one a
    // record shows an empty page. `forPrint` is handed through.
    std::function<QString(const QString& path, bool forPrint)> FaultPage;
    std::function<QString(const QString& path, bool forPrint)> EobdPage;
    // The graph view of a parameter log.
    std::function<void(const QString& path)> ShowGraph;

    // ---- operations ----
    void ReadSettings();
    void LoadFontSettings();
    void FormResize();
    // The layout of the window as it is now: its client size, the status
    // bar, the detail pane's size and the running numbers of the grids.
    WindowLayout CurrentLayout() const;
    void EnableCommands(bool enabled);
    void LoadFileList(int view);
    void ShowFileList();
    // The customers view's files grid refilled from the file list.
    void ShowCustomerFiles();
    void ShowRecord(const QString& path, bool forPrint = false);
    void SetGridHeaders();
    void ShowPanels(int mode);
    void ShowFileCommands(bool show);
    QVariant ImageRequest(const QString& name);
    void SetAboutBox(TAboutBox* box) { AboutBox = box; }
    TfrmVerbosity* VerbosityDialog() const { return frmVerbosity; }
    // Shows the record of the file grid's current row.
    void sgDiagClick();
    // The display flags dialog; when it closes the flags are read again and
    // the chosen record is shown again.
    void mSetupVerbosityClick();
    // ---- printing ----
    // Print at once (true) or through the preview; the printer is asked for
    // every time with the preview, and only the first time when printing at
    // once.
    bool PrintNow = false;
    bool PrinterChosen = false;
    // The print dialog; tests answer it with a PDF printer.
    velstra::PrintDialogFn PrintDialog = velstra::ShowPrintDialog;
    // The printer of this run, as the print dialog left it.
    QPrinter& Printer();
    TfrmPrint* PrintPreview() const { return frmPrint; }
    // Prints what the detail pane shows, in the current print mode.
    void btnPrintClick();
    void mnuPrintWithPrevClick();
    void mnuPrintNowClick();
    // Runs a handler; an exception it throws is shown in an error box owned
    // by this window and goes no further.
    void Guarded(const std::function<void()>& handler);
    // An error box owned by this window; `after` runs once it is closed.
    void ShowError(const QString& text, std::function<void()> after = {});
    // A status bar message, bold when asked; the next message is plain.
    void ShowStatus(const QString& text, bool bold = false);

    // ---- window commands ----
    // The file views: the list of the view's folder, its header text, no
    // record chosen.
    void sbDiagClick();
    void sbZozerClick();
    void sbEOBDClick();
    // A header click on the file grid: that column, the direction inverted.
    // Column 0 changes nothing.
    void sgDiagMouseDown(int column);
    void btnPrintDropDownClick();
    void btnChangeSizeClick();
    void btnSetupClick();
    // The device file download dialog, preset to the current view's folder;
    // the current view's list is built again when it closes.
    void btnDownloadClick();
    TForm3* DownloadDialog() const { return Form3; }
    // The device's port for the download dialog (tests reach a simulator elsewhere).
    QString DownloadPort = QStringLiteral("10000");
    // The data folders for this run (nothing is stored): a folder dialog
    // over `over` (this window when null), then the view of that folder;
    // `after` runs once the folder has changed.
    void mChangeDIAGDirClick(QWidget* over = nullptr, std::function<void()> after = {});
    void mChangeZOZERDirClick(QWidget* over = nullptr, std::function<void()> after = {});
    // A load-age item of the Tools menu: its day limit, then the DIAG view
    // (the ZOZER view stays).
    void mDataClick_Select(QAction* item);
    TfrmSettings* SettingsDialog() const { return frmSettings; }
    QMenu* PrintMenu() const { return pmPrint; }

    // ---- the starters' print requests ----
    // Runs the request of `arguments` (after the program's name); false when
    // they ask for no printing and the window starts normally. Otherwise
    // `exitWith` gets the process's exit code once the road is done (every
    // box and dialog goes through the dialog seams). Nothing is written to
    // Tomvera.ini on this road.
    bool CommandLineRoad(const QStringList& arguments, std::function<void(int exitCode)> exitWith);
    // Where the road's exit code goes when the window starts it: by default
    // the application's event loop ends with it.
    std::function<void(int exitCode)> OnCommandLineExit;

    // ---- the views ----
    TGraphView& GraphView() { return *m_graphView; }
    TCustomersView& CustomersView() { return *m_customersView; }

    // ---- the graph view's picture, forwarded (see GraphView.h) ----
    void SetGraphFile(std::unique_ptr<CSVGraph> graph);
    CSVGraph* GraphFile() const;
    TGraphImageHost* GraphHost() const;
    void GraphRepaint();
    const QImage& GraphPicture() const;

    // ---- the customers view's handlers, forwarded (see CustomersView.h) ----
    void sbUsersClick();
    void ShowCustomers();
    void sgUsersClick();
    void sgUsersDblClick();
    void sgUsersMouseDown(int column);
    void btnNewClick();
    void sgUserDataClick();
    void sgUserDataMouseDown(int column);
    TFormUser* UserDialog() const;
    UserTableModel* UsersModel() const;

    // ---- record edit and erase ----
    // Edits the chosen customer (customers grid) or the current record.
    void btnEditClick();
    // Erases the file of the active grid's current row after a question,
    // while it is still the file the row (or the detail pane) showed,
    // unwritten since; otherwise a box says so and the list follows the
    // files. A file another archive holds is waited for (FileWait.h).
    void btnEraseClick();
    // Erases the customer of the customers grid's row, while its file holds
    // what the row showed; the list is read again either way.
    void EraseCustomer(const UserList::user_t& shown);
    // A customer erased, refused or failed: the box, then the list.
    void CustomerEraseEnded(UserList::Result result, const QString& said);
    TForm5* EditDialog() const { return Form5; }

    // ---- the graph view's handlers, forwarded (see GraphView.h) ----
    void OpenGraphRecord(const QString& fileName);
    void pnlClickToGraphClick();
    void tmrLoadGraphTimer();
    void btnGraphCancelClick();
    void btnGraphSetupClick(std::function<void()> after = {});
    void btnZoomPlusClick();
    void btnZoomMinusClick();
    void scrTimebaseChange();
    void imgGraphMouseDown(Qt::MouseButton button, int x);
    void imgGraphMouseMove(int x);
    void imgGraphMouseUp();
    TfrmGraphSet* GraphSettingsDialog() const;

    FileTableModel* DiagModel() const { return m_diagModel; }
    FileTableModel* UserDataModel() const;
    // Set false on the command-line road: closing writes no settings.
    void SetWriteSettingsOnClose(bool write) { m_writeSettingsOnClose = write; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The views reach the window's shared parts: the top row, the status
    // bar, the detail box, the file list and the commands.
    friend class TCustomersView;
    friend class TGraphView;

    void BuildMenus();
    void BuildButtons();
    void BuildPanels();
    void ApplyTexts();
    void ApplyBranding(const Branding& b);
    void FormShow();
    void FormClose();
    void tmrAfterShowTimer();
    void mAbout2Click();
    QString m_boldStatus;
    void PrintDetail();
    // PrintDetail; a failure is shown and ends the job.
    void StartPrintJob();
    // The print job has ended (printed, previewed, cancelled or failed).
    void PrintEnded(bool ok);
    void WireCommands();
    void ShowFileView(int view, QToolButton* button, int headerText);
    // Makes the row of the record shown the grid's current row (keeping the
    // column), or no row when the grid does not list it.
    void SelectShownRecord(QTableView* grid, const FileTableModel& model, int column);
    void ChangeDataFolder(bool zozer, QWidget* over, std::function<void()> after);
    void PrintCarsRoad(const PrintRequest& request, std::function<void(int exitCode, bool failed)> finish);
    // The record edit dialog and the edit and erase buttons.
    void WireRecordCommands();
    // The file list scanned again from its folder and view, both file grids
    // refilled (the customers view keeps the list of the last file view).
    void RescanFileList();
    // The record of CurrentFile in the edit dialog, which stores what it
    // changes. A record that has gone meanwhile is said and not opened.
    void EditRecord();
    // After the dialog: the record (under its new name after a rename) shown
    // again, or nothing when it has gone, and the list built again.
    void EditRecordDone();
    // Says in a box (named boxName) that the record at path is a link, which the archive does not change.
    void SayRecordIsLink(const QString& path, const QString& boxName);
    // The file the erase command acts on, with the stamp it had when the row
    // (or the detail pane) showed it; the path is "" when the current row
    // names none.
    struct EraseTargetFile {
        QString path;
        FileStamp stamp;
    };
    EraseTargetFile EraseTarget() const;
    // A record erased, refused or failed: the box, then the list as the
    // folder holds it now.
    void RecordEraseEnded(const QString& path, RecordResult result, const QString& said);
    // The list built again after a record changed (the customers view keeps
    // the list of the last file view, scanned again); the detail pane shows
    // the record at `path` again, or nothing when it has gone.
    void FollowRecordFiles(const QString& path);
    TForm5* Form5 = nullptr;
    // Runs when the print job in hand ends; empty outside the command line.
    std::function<void(bool ok)> m_printEnded;
    // The file of the command line's print request, held while it prints.
    std::unique_ptr<PrintFileHold> m_printFileHold;

    TForm1Options m_options;
    // Tomvera.ini's day limit and sort states as read at start: at close
    // only what this run changed is written.
    SortAndDays m_readSortAndDays;
    bool m_writeSettingsOnClose = true;
    bool m_shownOnce = false;
    std::unique_ptr<TGraphView> m_graphView;
    std::unique_ptr<TCustomersView> m_customersView;

    QWidget* m_client = nullptr;
    QWidget* pnTop = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QMenu* mFile = nullptr;
    QMenu* mTools1 = nullptr;
    QMenu* mAbout1 = nullptr;
    QAction* mChangeDIAGDir = nullptr;
    QAction* mChangeZOZERDir = nullptr;
    QAction* mQuit1 = nullptr;
    QAction* mDatamonth = nullptr;
    QAction* mDatahalfyear = nullptr;
    QAction* mDatayear1 = nullptr;
    QAction* mDataAll1 = nullptr;
    QAction* mSetupVerbosity = nullptr;
    QAction* mAbout2 = nullptr;
    QAction* mnuPrintWithPrev = nullptr;
    QAction* mnuPrintNow = nullptr;
    QActionGroup* m_dayGroup = nullptr;

    QToolButton* sbDiag = nullptr;
    QToolButton* sbZozer = nullptr;
    QToolButton* sbUsers = nullptr;
    QToolButton* sbEOBD = nullptr;
    QToolButton* btnNew = nullptr;
    QToolButton* btnEdit = nullptr;
    QToolButton* btnPrint = nullptr;
    QToolButton* btnPrintDropDown = nullptr;
    QToolButton* btnErase = nullptr;
    QToolButton* btnChangeSize = nullptr;
    QToolButton* btnDownload = nullptr;
    QToolButton* btnSetup = nullptr;
    QToolButton* btnExit = nullptr;

    QWidget* pnMereni = nullptr;
    QTableView* sgDiag = nullptr;
    FileTableModel* m_diagModel = nullptr;

    QGroupBox* gbMereni = nullptr;
    THtmlView* htmlDiag = nullptr;
    TFitImage* imgBitmap = nullptr;
    QLabel* imgPrinting = nullptr;
    QLabel* lblPrinting = nullptr;

    QTimer* tmrAfterShow = nullptr;
    TAboutBox* AboutBox = nullptr;
    TfrmVerbosity* frmVerbosity = nullptr;
    TfrmSettings* frmSettings = nullptr;
    TForm3* Form3 = nullptr;   // the device file download, made at its first use
    QMenu* pmPrint = nullptr;
    TfrmPrint* frmPrint = nullptr;
    std::unique_ptr<QPrinter> m_printer;
    // The record printing of the job in the preview; its pages live in it.
    std::unique_ptr<CZV_Print> m_printJob;
};

} // namespace tomvera
