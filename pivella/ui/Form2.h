#pragma once
// Pivella's session window "Diagnostika": eight overlaid panels (status,
// main menu, faults, parameters, dialog, sub-menu, actuator, value entry)
// under the vehicle lines and the activity spinner, and the worker
// TCommThread that runs the session.
//
// The window never waits for its worker: the worker sends it the control
// changes as bus messages and takes its answers (keys, the end of a box)
// from its mailbox. Closing is a state: the window stops the worker and
// frees it when the worker's last message has arrived.
//
// Only the worker closes the window while a session runs. A close request
// (the title bar, Alt+F4) is the user's wish to end the session: the window
// stays and presses the way out of each screen the device shows (Back, or
// On/Off of a running test), showing that it waits for the device; a reply
// under way is waited for under the session's own limits, as without the
// request. The worker then ends the session as the closing item does and
// closes the window. A start not yet done (up to the main menu, the
// communication init's questions included) is given up at once, also while
// one of its requests waits for the device, as Back on its status screen
// gives it up: the device is told nothing more.
#include "pivella/ActuatorScreen.h"
#include "pivella/CommThread.h"
#include "pivella/DialogScreen.h"
#include "pivella/ValueEntryScreen.h"
#include "pivella/SessionResults.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;
class QFrame;

namespace pivella {

class TForm2Results;
class TGraphTab;
struct TParamPage;

class TForm2 : public QDialog {
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // ---- what the main window sets before it shows the window ----
    // The link, dictionaries, suite folder, address and pace of the session.
    TSessionSetup Setup;
    // The chosen vehicle and control unit (ecuId 0: the start refuses).
    void SetSelection(const TSessionSelection& selection) { m_data.selection = selection; }
    // The vehicle lines of the "Auto" tab.
    void SetVehicleLines(const QStringList& lines);
    // The window's colour (a Windows colour value, 0x00BBGGRR).
    void SetColour(uint32_t colour) { m_colour = colour; }
    // The main window's LoadBranding (ApplyColours runs it first).
    std::function<void()> LoadBranding;
    // Sees every change of panel 1 after it is applied (for a status log).
    std::function<void(const TPanel1Change&)> OnPanel1;
    // Makes the worker (tests may give it an item exchange).
    std::function<void(TCommThread&)> PrepareWorker;

    // ---- handlers ----
    void FormShow();
    void FormClose();
    void FormResize();
    void SetLangTexts();
    void ApplyColours();
    void ShowPanel(int n);
    void StepSpinner();
    void BitBtn11Click();
    void BitBtn12Click();
    void MenuItemClick(QPushButton* item);
    void btnCancelLoadClick();
    // ---- page tools (Form2Tools.cpp) ----
    // The progress of the module dictionaries' load on panel 1.
    void tmrLoadTimer();
    // The text size of the parameter rows and panels: one step up or down
    // (0: the current size again); the buttons stop at the ends.
    void ChangeTextSize(int step);
    void btnTextBiggerClick();
    void btnTextSmallerClick();
    // The search filter of the selection grid, with the "shown" count.
    void txtFindChange();
    // The selection grid's selected cells to the clipboard (all shown rows
    // when none is selected).
    void btnCopyParamsClick();
    // The print drop-downs: each pops its menu under the left edge of its
    // "Tisk" button; an entry sets the print mode of both pages, then prints.
    void btnParamPrintDropDownClick();
    void btnErrPrintDropDownClick();
    void mnuParamPrintClick();
    void mnuParamPrintFastClick();
    void mnuErrPrintClick();
    void mnuErrPrintFastClick();
    // Fast print (true) or print with options: both "Tisk" buttons take the
    // mode's hint and picture.
    void SetPrintMode(bool fast);
    // ---- the graph tab (Form2Graph.cpp) ----
    void atsGraphShow();
    TGraphTab* GraphTab() const;
    // The graph's settings dialog, when open, is cancelled (its page goes).
    void CloseGraphSetup();
    // The program ends: the worker stops at its next look (not waited for).
    void StopSession();
    // The user asked to close the window: the session is ended properly
    // (see above); the window closes when the worker is done.
    void AskSessionEnd();
    bool SessionEndAsked() const { return m_endAsked; }

    // ---- state the main window and the tests read ----
    bool SessionStarted() const { return m_data.sessionStarted.load(); }
    const std::vector<uint8_t>& MenuUpdateReply() const { return m_data.menuUpdateReply; }
    TSessionData& Data() { return m_data; }
    TCommThread* Worker() const { return m_worker.get(); }
    // Whether the worker is gone (never made, or freed after its last message).
    bool WorkerFreed() const { return !m_worker; }
    int KeyState() const { return m_keyState; }
    // A way out was pressed and waits for the device's reply.
    bool WaitingForDevice() const { return m_waitingDevice; }
    int ParamFontIndex() const { return m_paramFontIndex; }
    QString TitleText() const { return m_titleText; }
    void SetTitleText(const QString& t) { m_titleText = t; }
    bool LargeDialog = false;
    bool FastPrint = false;
    QString TempPrintFile;
    // The file saved last and the car it belongs to.
    QString LastSavedFile;
    int32_t LastSavedManufacturer = 0;
    int32_t LastSavedCar = 0;
    // The program-wide number of the panel shown last (0: none yet).
    static int LastPanel();
    QTimer* LoadTimer() const { return tmrLoad; }

    // ---- bus messages ----
    void msg_panel1(const TPanel1Change& change);
    void msg_spin();
    void msg_menuItems(const TMenuEntries& items);
    void msg_showMenu();
    void msg_box(const TSessionBox& box);
    void msg_loadTimer(const bool& run);
    void msg_beep();
    void msg_relook();
    void msg_close();
    void msg_finished();
    void msg_screen();

    // ---- the screen exchange (on this thread, while the worker waits) ----
    // Hands the record in Data().screenRecord to the routine of its kind;
    // the worker goes on when the routine has answered (AnswerWorker).
    int DispatchScreen();
    // The items a screen routine may read: the record's count, never more
    // than the device sent whole (at most 1023).
    int ScreenItems() const;
    // The record holds its answer: the worker sends it.
    void AnswerWorker();
    // The screen routines by kind; a routine writes the answer word (and
    // with an answer the status word) and calls AnswerWorker.
    void ShowDialogScreen(uint32_t kind);
    void ShowValueEntry();
    void ShowFaultList();
    void ShowParameters(uint32_t kind);
    void ShowActuator();
    void ShowSubMenu();
    void SkipScreen();
    // The boxes of unknown screen kinds shown now.
    int UnknownScreenBoxes() const { return m_unknownBoxes; }

    // ---- sub-menus, actuator tests, value entries, dialogs, fault lists ----
    void SubMenuItemClick(uint32_t tag);
    void BitBtn61Click();   // Back of the sub-menu
    void BitBtn71Click();   // Back of the actuator test
    void BitBtn72Click();   // Next
    void BitBtn73Click();   // On/Off
    void BitBtn81Click();   // Back of the value entry
    void BitBtn82Click();   // Save of the value entry
    void UpDown8ChangingEx(bool up);
    void BitBtn51Click();   // left button of the dialog (Back, No)
    void BitBtn52Click();   // right button of the dialog (OK, Yes, Continue)
    void BitBtn3Click();    // Back of the fault list
    void BitBtn31Click();   // print the fault list
    void BitBtn32Click();   // save the fault list
    void BitBtn33Click();   // copy the fault list
    void CopyFaults();
    // The fault list's plain lines (the last fault screen's).
    const QStringList& FaultLines() const { return m_faultLines; }
    // Print (true) or save of the fault lines; without it both buttons stay disabled.
    std::function<void(const QStringList& faultLines, bool print)> SaveFaults;
    // The keys a screen routine reads (tests and the panels' buttons).
    void SetKeyState(int key) { m_keyState = key; }
    const TActuatorState& ActuatorState() const { return m_actuator; }
    const TValueEntryState& ValueEntryState() const { return m_valueEntry; }
    // ---- results: save, print and the parameter log (Form2Results.cpp) ----
    // Saves or prints the lines of the calling screen (the fault list's or
    // the parameter page's; the other absent) with the identification lines,
    // the selection and the module serial as they are now. The parameter
    // list is neither saved nor printed while a log is open.
    void SaveResult(std::optional<QStringList> faultLines, std::optional<QStringList> paramLines, bool print);
    // The log button: stops an open log, else asks for a file and starts one.
    void BitBtn43_logClick();
    bool ParamLogOpen() const;
    // Completes an open log (Back of the page, the idle poll after a
    // procedure, the window's close); nothing without one.
    void StopParamLog();
    // One log row from the logged rows' values (the value pass); nothing
    // without an open log.
    void WriteParamLogRow();
    // The parameter page's rows as the results see them, in row order (the
    // parameter screen sets it; without it a log has no columns).
    std::function<std::vector<TResultRow>()> ResultRows;
    // The main window's selection, data folder and device serial; by default
    // read from the main window that owns this window.
    std::function<TResultSource()> ResultSourceOf;
    TResultSource CurrentResultSource() const;
    uint32_t ModuleSerial() const { return m_data.moduleSerial; }
    uint32_t Colour() const { return m_colour; }
    // The identification lines of the last identification screen.
    QStringList& IdentLines() { return m_identLines; }
    QStringList VehicleLines() const;
    TForm2Results& Results();
    void msg_procedureEnded();

    QSize sizeHint() const override { return QSize(900, 680); }

    // ---- the live parameter page (Form2Params.cpp) ----
    TParamPage& ParamPage() { return *m_paramPage; }
    void ShowPanels();
    void BitBtn4Click();
    void Edit_GR1Change(QLineEdit* edit);
    void CB_GR1Click(int tag);
    void BitBtn44Click();
    void BitBtn45Click();
    void BitBtn48Click();
    void BitBtn46Click();
    void BitBtn47Click();
    void AdvTabSheet42Show();
    void asgSelectParam44CheckBoxChange();
    void AdvTabSheet42Exit();
    void BitBtn4AClick();
    void BitBtn41Click();
    void BitBtn42Click();
    // Text size of the rows and panels (> 0 normal, < 0 bold, 0 the design's).
    void ApplyParamTextSize(int size);
    QStringList ParamLines() const { return m_paramLines; }
    QStringList IdentLines() const { return m_identLines; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildForm();
    void BuildPanel1();
    void BuildOtherPanels();
    void BuildParamPanel(QFrame* panel);
    void ParamPrologue();
    void RebuildParamRows();
    void ParamTabChanged(int index);
    void PauseToggled(bool down);
    void BuildGraphTab();
    void GraphPauseEnded(qint64 fromMs, qint64 toMs);
    std::unique_ptr<TParamPage> m_paramPage;
    void PlaceMenuItems();
    void FreeWorkerWhenDone();
    // A Back of a screen was pressed: the key goes to the device with the
    // answer to the next record, which the worker waits for as it waits for
    // any (the device's reply under way is not given up for the press); the
    // window shows that it waits for the device.
    void AskLeave();
    // While a way out waits for the device (from the press until the device
    // has answered a record that carried it, the item ends or panel 1
    // shows): the way-out buttons, those that print, save or copy, the
    // screens' other keys and every control whose value goes into the next
    // answer are held disabled and lblWaitDevice says so; the window keeps
    // answering. When the wait ends each control is as its screen left it.
    void SetWaitingForDevice(bool on);
    bool m_waitingDevice = false;
    int m_waitFromRecord = 0;
    // The controls held while a way out waits, each with its own enabled
    // state (what its screen decided, apart from any disabled parent).
    struct THeldControl {
        QPointer<QWidget> control;
        bool ownEnabled = true;
    };
    std::vector<QWidget*> WaitHeldControls() const;
    void HoldControls();
    void ReleaseControls();
    // Runs what decides or reads the controls (a screen routine, the graph
    // tab's set-up) on the controls as their screens left them; while the
    // wait goes on they are held again after it.
    void WhileControlsFree(const std::function<void()>& run);
    std::vector<THeldControl> m_held;
    bool m_controlsHeld = false;
    int m_freeDepth = 0;
    // The selection's ticks, left while a way out waits, apply when it ends.
    void ApplyPendingSelection();
    // After an end request: the way out the shown screen offers now, pressed
    // as the user would (the key goes with the screen's next answer).
    void PressWayOut();
    // The number of the record the screens showed last (screenCount + 1 then).
    int m_shownRecord = 0;
    // A screen kind this window does not show yet: a plain note on panel 1,
    // and the device is told to leave the screen.
    void UnbuiltScreen(uint32_t kind);
    void UnknownScreen();
    int m_unknownBoxes = 0;
    // The panels of the screens above, and their state.
    void BuildFaultPanel();
    void BuildDialogPanel();
    void BuildSubMenuPanel();
    void BuildActuatorPanel();
    void BuildValueEntryPanel();
    void ShowActuatorView();
    TTextLookup ModuleTexts() const;
    TActuatorState m_actuator;
    TValueEntryState m_valueEntry;
    TDialogState m_dialog;

    TForm2Results* m_results = nullptr;   // made on first use (Form2Results.cpp)

    TSessionData m_data;
    std::unique_ptr<TCommThread> m_worker;
    bool m_closing = false;
    bool m_closeAsked = false;
    bool m_endAsked = false;     // a close request is ending the session
    bool m_stopping = false;     // the program ends (StopSession)
    int m_keyState = 0;
    int m_paramFontIndex = 0;
    uint32_t m_colour = 0x00F0CAA6;
    QString m_titleText;
    QStringList m_identLines, m_faultLines, m_paramLines;
    std::vector<QPushButton*> m_items;
    std::vector<QMessageBox*> m_boxes;

    // Controls (named after the form's).
    QTabWidget* AdvPageControl1 = nullptr;
    QWidget* AdvTabSheet1 = nullptr;
    QWidget* AdvTabSheet2 = nullptr;
    QPlainTextEdit* Memo0 = nullptr;
    QPlainTextEdit* Memo01 = nullptr;
    QGroupBox* GroupBox0 = nullptr;
    QLabel* StaticText0 = nullptr;
    QLabel* lblWaitDevice = nullptr;
    std::vector<QFrame*> m_panels;   // Panel1 .. Panel8

    QGroupBox* GroupBox1 = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QPushButton* BitBtn11 = nullptr;
    QPushButton* BitBtn12 = nullptr;
    QFrame* pnlSlowConn = nullptr;
    QLabel* imgSlowConn = nullptr;
    QLabel* lblSlowConn = nullptr;
    QPushButton* btnCancelLoad = nullptr;
    QProgressBar* AdvProgressBar1 = nullptr;
    QWidget* AdvPolyBox1 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QTimer* tmrLoad = nullptr;
    QString m_queryPrompt, m_queryCaption;
};

} // namespace pivella
