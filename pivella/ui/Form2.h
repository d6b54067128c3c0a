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
#include "pivella/CommThread.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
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
    // The program ends: the worker stops at its next look (not waited for).
    void StopSession();

    // ---- state the main window and the tests read ----
    bool SessionStarted() const { return m_data.sessionStarted.load(); }
    const std::vector<uint8_t>& MenuUpdateReply() const { return m_data.menuUpdateReply; }
    TSessionData& Data() { return m_data; }
    TCommThread* Worker() const { return m_worker.get(); }
    // Whether the worker is gone (never made, or freed after its last message).
    bool WorkerFreed() const { return !m_worker; }
    int KeyState() const { return m_keyState; }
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
    std::unique_ptr<TParamPage> m_paramPage;
    void PlaceMenuItems();
    void FreeWorkerWhenDone();
    // A screen kind this window does not show yet: a plain note on panel 1,
    // and the device is told to leave the screen.
    void UnbuiltScreen(uint32_t kind);
    void UnknownScreen();
    int m_unknownBoxes = 0;

    TSessionData m_data;
    std::unique_ptr<TCommThread> m_worker;
    bool m_closing = false;
    bool m_closeAsked = false;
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
