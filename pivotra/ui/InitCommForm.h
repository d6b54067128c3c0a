#pragma once
// Pivotra's diagnostic session window: runs the module-start task for the
// chosen control unit and follows it on the load page (progress, status
// screens, faults), builds one button per automatic procedure of the module
// plus Quit, starts the session worker and answers every display record it
// posts (text, question and menu screens, the parameter screen), and at the
// end takes over the menu state update and the history.
//
// The window is made once and reused: Prepare, show, task, worker, close.
// Closing is a state: the window stops asking (the task is aborted, the
// worker asked to end), the worker answers what the device still sends as
// after Back, and the window finishes closing when the task's or the
// worker's last message has come. The window thread never waits on either.
#include "common/AbortableTask.h"
#include "pivotra/InitCommTask.h"
#include "pivotra/Ovira.h"
#include "pivotra/ParamScreen.h"
#include "pivotra/ui/OviraParam.h"
#include <QStringList>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QPushButton;
class QScrollArea;
class QTabWidget;
class QTimer;

namespace velstra {
class TDCommunication;
class TDConfiguration;
}

namespace pivotra {

class TCommThread;
class TParamRowList;
class TParamTabs;
class TSessionResults;

// The text sizes of the parameter rows and the dialog text (negative: bold).
inline constexpr std::array<int, 4> kParamFontSizes = {-8, 12, 16, -16};

class TfrmInitComm : public QWidget {
public:
    explicit TfrmInitComm(QWidget* owner = nullptr);
    ~TfrmInitComm() override;

    // Takes the selection of the configuration over and resets the window
    // for a new session; Ready tells whether it did (no configuration: not).
    void Prepare(velstra::TDConfiguration* config, velstra::TDCommunication* comm);
    bool Ready = false;

    // Called once the window has closed completely (the worker freed, the
    // history and the detection result taken): the vehicle page refreshes.
    std::function<void()> OnSessionClosed;

    // ---- thread-message handlers ----
    void msg_commWorking();
    void msg_langOrColorChanged();
    void msg_startingModule();
    void msg_setModuleSerial(const unsigned int& serial);
    void msg_loadingDict();
    void msg_initComm();
    void msg_displayInitKomunikace(const init_status_t& screen);
    void msg_menuDataUpdate();
    void msg_initCommTaskFault(const TInitCommTaskFault& fault);
    void msg_initCommTaskDone(const tOVIRA_main& record);
    void msg_oviraAutomatEnd();
    void msg_oviraAutomatDisplay(const te_TA& record);
    void msg_oviraDone();
    void msg_oviraFault();

    // ---- controls' handlers ----
    void tmrLoadTimer();
    void btnLoadOKClick();
    void btnLoadBackClick();
    void btnLoadCancelClick();
    void menuButtonClick(QObject* sender);
    void AmenuButtonTemplateClick(QObject* sender);
    void btnDialogBackClick();
    void btnDialogOKClick();
    void btnAMenuCloseClick();
    void headerBtnAutoClick();
    void headerBtnIdentClick();
    void btnLogClick();
    void tmrDelayedCloseTimer();
    void tmrSpinnerTimer();
    void ApplyParamFont(int step);
    void StopParamLog();
    // A record of the parameter screen brought new values: one log row
    // while a log runs.
    void WriteParamLogRow();

    // ---- the display part ----
    // Shows Record and writes the answer into it; always 0.
    int DisplayAutomatRecord();
    // The parameter screen: builds the rows of a new screen, applies the
    // values of further records, feeds the panels and the identification
    // list, and writes the rows' answers back into Record; always 0.
    int Display_parameters_grafic();
    // The panels tab: panel k shows the k-th shown plain value row.
    void FillParamPanels();
    // Every row goes: the list, the selection and the graph forget them.
    void ClearParamRows();

    // ---- state, read by the view layer and the tests ----
    velstra::TDConfiguration* Config = nullptr;
    velstra::TDCommunication* Comm = nullptr;
    bool ModuleStarted = false;
    bool LittleEndian = false;
    tOVIRA_main MainRecord;
    uint32_t ModuleSerialNumber = 0;
    int32_t ControlUnit = 0;
    std::unique_ptr<te_TA> Record;
    int DisplayCount = 0;
    QString ProcedureTitle;
    uint32_t ProcedureOptions = 0;
    QStringList IdentLines;
    bool CloseOnBack = false;
    int Key = 0;
    // The parameter screen's rows and its record walk.
    TParamScreen Screen;
    // Set when the graph tab is opened, cleared when its channels are set up.
    bool GraphSetUp = false;
    QString LastResultFile;
    QString TempPrintFile;
    int ParamFontIndex = 0;
    int32_t LastManuf123 = 0, LastCar123 = 0;
    bool FastPrint = false;
    int SpinnerFrame = 0;
    std::array<TOviraParam2*, 9> Panels{};
    // Save, print and the parameter log (InitCommResults).
    TSessionResults* Results = nullptr;

    const std::shared_ptr<TInitCommTask>& InitTask() const { return m_initTask; }
    const velstra::TTaskHandle& InitTaskHandle() const { return m_initRun; }
    TCommThread* Worker() const { return m_worker.get(); }
    // The window is closing and waits for the task's or the worker's last message.
    bool Closing() const { return m_closing; }
    // Whether a task run or a worker is still alive.
    bool SessionRunning() const;
    // The last close changed the detection records (new ones, or old ones gone).
    bool DetectionChanged() const { return m_detectionChanged; }

    // The selection list, pause clock and live graph of the parameter page.
    TParamTabs* ParamTabs() const { return m_paramTabs; }
    // The list of the parameter rows (widgets only for the rows in view).
    TParamRowList* RowList() const { return m_rowList; }
    // The widget of row i, the list scrolled to it; nullptr for a hidden row.
    TOviraParam* RowWidget(int index);
    // Shows or hides row i in the list (as the selection does).
    void SetRowShown(int index, bool shown);

    QSize sizeHint() const override { return QSize(700, 549); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildForm();
    QWidget* BuildHeader();
    QWidget* BuildProcedureHeader();
    QWidget* BuildLoadPage();
    QWidget* BuildMenuPage();
    QWidget* BuildParamPage();
    QWidget* BuildDialogPage();
    QWidget* BuildAMenuPage();
    void Subscribe();
    void FormShow();
    // The close as a state: asks the task and the worker to end.
    void BeginClose();
    // The steps after the last message: placement, history, update.
    void FinishClose();
    void DisplayTextScreen();
    void DisplayAutomatMenu();
    QString ModuleText(uint32_t id) const;
    // The parameter page's controls, found once (a screen of a thousand rows
    // makes every search by name through the window slow).
    struct ParamPageControls {
        QPushButton* pause = nullptr;
        QWidget* logStart = nullptr;
        QTabWidget* tabs = nullptr;
        QWidget* panelsTab = nullptr;
        QWidget* graphTab = nullptr;
        QScrollArea* list = nullptr;
        QWidget* logBar = nullptr;      // the log bar within the button bar (Print and Save stay)
        QWidget* headerLog = nullptr;
    };
    const ParamPageControls& ParamControls();
    ParamPageControls m_paramCtl;
    bool m_paramCtlFound = false;
    QString MainText(uint32_t id) const;
    // A status screen on the load page (texts and buttons by its status).
    void ShowStatusScreen(const init_status_t& screen);
    void SetLoadButtons(bool back, bool ok);
    void DelayedClose();

    std::shared_ptr<TInitCommTask> m_initTask;
    velstra::TTaskHandle m_initRun;
    std::unique_ptr<TCommThread> m_worker;
    bool m_taskPending = false;   // the task runs and its last message has not come
    bool m_closing = false;
    bool m_finishing = false;
    bool m_inSession = false;
    bool m_detectionChanged = false;
    TParamTabs* m_paramTabs = nullptr;
    TParamRowList* m_rowList = nullptr;
    QTimer* tmrLoad = nullptr;
    QTimer* tmrDelayedClose = nullptr;
    QTimer* tmrSpinner = nullptr;
};

} // namespace pivotra
