/*
 * Runs the window for one session with a device module. The constructor builds a header, a
 * procedure bar and five pages (load, menu, parameters, dialog, auto menu) once, and subscribes to
 * messages from the start task and from the worker thread. Prepare takes the configuration and
 * communication objects and resets per-session state. A non-spontaneous show then starts
 * TInitCommTask, whose messages drive the load page until msg_initCommTaskDone turns the main
 * record into menu buttons and creates a TCommThread worker; menu clicks go to that worker, and
 * each record it posts back is shown and returned. Closing during a live session goes through
 * BeginClose, which waits for the last message, and then FinishClose; the flags m_inSession,
 * m_taskPending, m_closing and m_finishing decide which path each message and close request takes.
 */
#include "pivotra/ui/InitCommForm.h"
#include "common/Common_utils.h"
#include "common/TypedMessages.h"
#include "common/comm_layer.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "pivotra/CommThread.h"
#include "pivotra/Lang.h"
#include "pivotra/SessionUpdate.h"
#include "pivotra/ui/DialogHelper.h"
#include "pivotra/ui/FormParts.h"
#include "pivotra/ui/InitCommResults.h"
#include "pivotra/ui/InitCommView.h"
#include "pivotra/ui/GraphImage.h"
#include "pivotra/ui/ParamRowList.h"
#include "pivotra/ui/ParamTabs.h"
#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace pivotra {

namespace {

using velstra::TMessage;

// Log category for this window; ICLOG sends it to velstra::WriteLog together with a fixed unit
// name, the caller's function name and the line of the ICLOG use.
const QString kInitCommCategory = QStringLiteral("UNIT_INIT_COMM");
// Key under which the window placement is loaded in FormShow and saved in FinishClose.
const char* const kPlacementKey = "PivotraInit";
// Single-shot delay before DelayedClose closes the window, so a failure text stays visible for two
// seconds.
constexpr int kDelayedCloseMs = 2000;
// Poll interval of tmrLoad while the dictionary loads; each tick recomputes the percentage shown.
constexpr int kLoadTimerMs = 100;
// One spinner step every 100 ms; with 20 frames the arc makes a full turn every 2 seconds.
constexpr int kSpinnerMs = 100;
// Number of spinner frames; 360 / 20 gives 18 degrees per frame.
constexpr int kSpinnerFrames = 20;

// __LINE__ expands where ICLOG is used, so each log entry carries the calling line.
#define ICLOG(level, function, text) \
    ::velstra::WriteLog((level), kInitCommCategory, "Units/UnitInitComm", (function), __LINE__, (text))

// A scroll box whose content is a column ending in a stretch.
QScrollArea* WithColumn(QScrollArea* box, int margin, int spacing)
{
    // The layout belongs to the area's inner widget; the trailing stretch takes the spare height,
    // so anything placed ahead of it stays packed at the top.
    auto* col = new QVBoxLayout(box->widget());
    col->setContentsMargins(margin, margin, margin, margin);
    col->setSpacing(spacing);
    col->addStretch(1);
    return box;
}

// A scroll box through which the window's colour shows.
QScrollArea* ClearScrollBox(const char* name, QWidget* parent, int margin, int spacing)
{
    // Combines the transparent scroll area with the stretch-ended column; used for the menu and
    // auto-menu pages.
    return WithColumn(ClearScrollArea(name, parent), margin, spacing);
}

// One frame of the busy indicator: an arc turned by the frame number.
QPixmap SpinnerPicture(int frame, int size)
{
    // The pixmap starts transparent, so only the white arc covers the header behind it.
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Pen width is a seventh of the size (about 3.4 px at 24) with round caps, so the arc ends
    // look soft.
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF), size / 7.0, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are in 1/16 degree and a negative start turns clockwise. Frame 5 gives -(5) * 18 *
    // 16 = -1440, which is -90 degrees; frames repeat after 20.
    const int start = -(frame % kSpinnerFrames) * (360 / kSpinnerFrames) * 16;
    // A margin of a sixth of the size keeps the thick pen inside the pixmap: at 24 px the arc's
    // rectangle is (4,4,16,16).
    const double m = size / 6.0;
    // A 270-degree arc leaves a quarter gap, which makes the rotation visible.
    p.drawArc(QRectF(m, m, size - 2 * m, size - 2 * m), start, 270 * 16);
    return pm;
}

} // namespace

// Record is allocated before anything can display it. BuildForm runs before TSessionResults and
// TParamTabs are created, and Subscribe runs last, once every widget a handler looks up exists.
TfrmInitComm::TfrmInitComm(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("frmInitComm"));
    Record = std::make_unique<te_TA>();
    // Looks a text id up in the dictionary of the current module serial, reading Config at call
    // time, so it works after Prepare; it returns -1 while there is no configuration or
    // dictionary.
    Screen.Lookup = [this](uint32_t id, QString& text) {
        return Config && Config->Dict ? Config->Dict->GetText(ModuleSerialNumber, id, text) : -1;
    };
    BuildForm();
    Results = new TSessionResults(this);
    m_paramTabs = new TParamTabs(*this);
    m_initTask = std::make_shared<TInitCommTask>();
    Subscribe();
}

TfrmInitComm::~TfrmInitComm()
{
    // At program end a session may still run: the task posts nothing more and
    // its run is awaited; the worker ends the session on the device.
    EndTaskRun(m_initTask.get(), m_initRun);
    // Terminate followed by WaitFor blocks until the worker thread has ended; whatever is still
    // queued for its mailbox is then dropped before the worker is freed.
    if (m_worker) {
        m_worker->Terminate();
        m_worker->WaitFor();
        velstra::ThreadMessaging::DropAll(m_worker->MailboxOwner());
        m_worker.reset();
    }
    // The task's mailbox is emptied as well, so none of its queued messages remain for this
    // window.
    if (m_initTask)
        velstra::ThreadMessaging::DropAll(m_initTask->MailboxOwner());
    // The row widgets and the selection let go of the rows before they go.
    ClearParamRows();
    // The global pointer is cleared only if it still names this window, so a newer window
    // registered there is left alone.
    if (InitCommForm() == this)
        SetInitCommForm(nullptr);
}

// The task and the worker both post display-status and menu-data messages, and both kinds go to
// the same handlers.
void TfrmInitComm::Subscribe()
{
    // Each handler is bound to this window; for message kinds that carry data, the handler's
    // parameter type matches that data.
    velstra::Subscribe(this, TInitCommTask_commWorking, &TfrmInitComm::msg_commWorking);
    velstra::Subscribe(this, TInitCommTask_langOrColorChanged, &TfrmInitComm::msg_langOrColorChanged);
    velstra::Subscribe(this, TInitCommTask_startingModule, &TfrmInitComm::msg_startingModule);
    velstra::Subscribe(this, TInitCommTask_setModuleSerial, &TfrmInitComm::msg_setModuleSerial);
    velstra::Subscribe(this, TInitCommTask_loadingDict, &TfrmInitComm::msg_loadingDict);
    velstra::Subscribe(this, TInitCommTask_initComm, &TfrmInitComm::msg_initComm);
    velstra::Subscribe(this, TInitCommTask_displayInitKomunikace, &TfrmInitComm::msg_displayInitKomunikace);
    velstra::Subscribe(this, TInitCommTask_menuDataUpdate, &TfrmInitComm::msg_menuDataUpdate);
    velstra::Subscribe(this, TInitCommTask_initCommTaskFault, &TfrmInitComm::msg_initCommTaskFault);
    velstra::Subscribe(this, TInitCommTask_initCommTaskDone, &TfrmInitComm::msg_initCommTaskDone);
    velstra::Subscribe(this, TCommThread_displayInitKomunikace, &TfrmInitComm::msg_displayInitKomunikace);
    velstra::Subscribe(this, TCommThread_oviraAutomatEnd, &TfrmInitComm::msg_oviraAutomatEnd);
    velstra::Subscribe(this, TCommThread_oviraAutomatDisplay, &TfrmInitComm::msg_oviraAutomatDisplay);
    velstra::Subscribe(this, TCommThread_menuDataUpdate, &TfrmInitComm::msg_menuDataUpdate);
    velstra::Subscribe(this, TCommThread_oviraDone, &TfrmInitComm::msg_oviraDone);
    velstra::Subscribe(this, TCommThread_oviraFault, &TfrmInitComm::msg_oviraFault);
}

// ---------------------------------------------------------------- the form

void TfrmInitComm::BuildForm()
{
    // Builds the whole widget tree once; later sessions reuse it and only show, hide or refill
    // parts.
    setMinimumSize(500, 400);
    resize(sizeHint());
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    QFrame* bg = Frame("bg", this);
    root->addWidget(bg);
    auto* col = new QVBoxLayout(bg);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(BuildHeader());
    col->addWidget(BuildProcedureHeader());
    // Each page gets stretch 1 in the same column. Every page except the load page hides itself
    // while it is built, and ShowPage at the end picks the page that is visible.
    col->addWidget(BuildLoadPage(), 1);
    col->addWidget(BuildMenuPage(), 1);
    col->addWidget(BuildParamPage(), 1);
    col->addWidget(BuildDialogPage(), 1);
    col->addWidget(BuildAMenuPage(), 1);

    // The connection hint floats over the page below the indicator.
    QFrame* hintBg = Frame("headerConnHintBg", bg);
    // The hint frame is a child of the background but is not placed in its layout; eventFilter
    // positions it over the page when the mouse enters the connection area.
    auto* hintRow = new QHBoxLayout(hintBg);
    hintRow->setContentsMargins(8, 4, 8, 4);
    hintRow->addWidget(PlainLabel("headerConnHint", hintBg));
    hintBg->hide();

    // Each timer calls its handler on this window: tmrLoad polls load progress, tmrSpinner turns
    // the busy arc, and tmrDelayedClose fires once.
    tmrLoad = NamedTimer("tmrLoad", this, kLoadTimerMs, &TfrmInitComm::tmrLoadTimer);
    tmrDelayedClose = NamedTimer("tmrDelayedClose", this, kDelayedCloseMs, &TfrmInitComm::tmrDelayedCloseTimer);
    tmrDelayedClose->setSingleShot(true);
    tmrSpinner = NamedTimer("tmrSpinner", this, kSpinnerMs, &TfrmInitComm::tmrSpinnerTimer);

    ShowPage(IC_PAGE_LOAD);
}

QWidget* TfrmInitComm::BuildHeader()
{
    QFrame* header = Frame("headerBg", this);
    // The header height is kept between 65 and 90 px, whatever the window size.
    header->setMinimumHeight(65);
    header->setMaximumHeight(90);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(6, 4, 6, 4);
    row->setSpacing(6);

    auto* buttons = new QWidget(header);
    buttons->setObjectName(QStringLiteral("headerButtons"));
    auto* bcol = new QVBoxLayout(buttons);
    bcol->setContentsMargins(0, 0, 0, 0);
    bcol->setSpacing(2);
    QPushButton* autoBtn = Button("headerBtnAuto", buttons);
    autoBtn->setText(QStringLiteral("Auto"));
    QPushButton* identBtn = Button("headerBtnIdent", buttons);
    identBtn->setText(QStringLiteral("Ident"));
    // Being checkable and auto-exclusive makes the two buttons behave like a radio pair; Auto
    // starts checked.
    for (QPushButton* b : {autoBtn, identBtn}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        b->setMinimumWidth(60);
        bcol->addWidget(b);
    }
    autoBtn->setChecked(true);
    connect(autoBtn, &QPushButton::clicked, this, &TfrmInitComm::headerBtnAutoClick);
    connect(identBtn, &QPushButton::clicked, this, &TfrmInitComm::headerBtnIdentClick);
    row->addWidget(buttons);

    auto* content = new QWidget(header);
    content->setObjectName(QStringLiteral("headerContent"));
    auto* crow = new QHBoxLayout(content);
    crow->setContentsMargins(0, 0, 0, 0);
    // Two read-only memos share the header; the Auto/Ident buttons show one and hide the other.
    for (const char* name : {"headerMemoAuto", "headerMemoIdent"}) {
        auto* memo = new QPlainTextEdit(content);
        memo->setObjectName(QLatin1String(name));
        memo->setReadOnly(true);
        memo->setFrameShape(QFrame::NoFrame);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        crow->addWidget(memo);
    }
    row->addWidget(content, 1);

    auto* conn = new QWidget(header);
    conn->setObjectName(QStringLiteral("headerConnection"));
    auto* connRow = new QHBoxLayout(conn);
    connRow->setContentsMargins(0, 0, 0, 0);
    auto* mouse = new QWidget(conn);
    mouse->setObjectName(QStringLiteral("headerConnMouseHandler"));
    auto* mrow = new QHBoxLayout(mouse);
    mrow->setContentsMargins(0, 0, 0, 0);
    mrow->setSpacing(4);
    QLabel* spinner = PlainLabel("spinnerImg", mouse);
    spinner->setFixedSize(24, 24);
    // Frame 0 is drawn straight away, so the label has a picture before the timer first ticks.
    spinner->setPixmap(SpinnerPicture(0, 24));
    mrow->addWidget(spinner);
    QLabel* img = PlainLabel("headerImgConn", mouse);
    img->setFixedSize(48, 48);
    mrow->addWidget(img);
    // Installing the filter on this container lets eventFilter see Enter and Leave for the whole
    // spinner-plus-icon area.
    mouse->installEventFilter(this);
    connRow->addWidget(mouse);
    QFrame* connBg = Frame("headerConnectionBg", conn);
    connBg->hide();
    row->addWidget(conn);
    return header;
}

QWidget* TfrmInitComm::BuildProcedureHeader()
{
    QFrame* bar = Frame("panelAHeader", this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 4, 8, 4);
    QLabel* title = PlainLabel("lblAHeader", bar);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    // A long procedure name wraps rather than being cut.
    title->setWordWrap(true);
    // An Ignored horizontal policy stops the title's text width from widening the bar; the label
    // takes what the layout gives it and wraps inside that.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(title, 1);
    QPushButton* smaller = Button("btnTextSmaller", bar);
    smaller->setText(QStringLiteral("A-"));
    // A- and A+ step the parameter font index down or up by one; ApplyParamFont keeps the index in
    // range.
    connect(smaller, &QPushButton::clicked, this, [this] { ApplyParamFont(-1); });
    QPushButton* bigger = Button("btnTextBigger", bar);
    bigger->setText(QStringLiteral("A+"));
    connect(bigger, &QPushButton::clicked, this, [this] { ApplyParamFont(+1); });
    QPushButton* log = Button("btnLog", bar);
    log->setText(QStringLiteral("LOG"));
    connect(log, &QPushButton::clicked, this, &TfrmInitComm::btnLogClick);
    QPushButton* close = Button("btnClose", bar);
    close->setText(QStringLiteral("X"));
    connect(close, &QPushButton::clicked, this, &TfrmInitComm::btnAMenuCloseClick);
    for (QPushButton* b : {smaller, bigger, log, close}) {
        b->setMinimumWidth(44);
        row->addWidget(b);
    }
    // The procedure bar starts hidden; FormShow hides it again at each session start.
    bar->hide();
    return bar;
}

QWidget* TfrmInitComm::BuildLoadPage()
{
    QFrame* page = Frame("panelLoad", this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 16, 24, 16);
    col->addStretch(1);
    auto* texts = new QWidget(page);
    texts->setObjectName(QStringLiteral("panelLoadTexts"));
    auto* tcol = new QVBoxLayout(texts);
    QLabel* l1 = PlainLabel("lblLoad1", texts);
    QFont f1 = l1->font();
    f1.setPointSize(16);
    f1.setBold(true);
    l1->setFont(f1);
    QLabel* l2 = PlainLabel("lblLoad2", texts);
    QFont f2 = l2->font();
    f2.setPointSize(13);
    l2->setFont(f2);
    for (QLabel* l : {l1, l2}) {
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        tcol->addWidget(l);
    }
    col->addWidget(texts);

    auto* buttons = new QWidget(page);
    buttons->setObjectName(QStringLiteral("panelLoadButtons"));
    auto* brow = new QHBoxLayout(buttons);
    brow->addStretch(1);
    QPushButton* back = Button("btnLoadBack", buttons);
    QPushButton* ok = Button("btnLoadOK", buttons);
    for (QPushButton* b : {back, ok}) {
        // Back and OK start hidden; SetLoadButtons shows them according to the status screen being
        // displayed.
        b->setMinimumSize(120, 36);
        b->hide();
        brow->addWidget(b);
    }
    brow->addStretch(1);
    connect(ok, &QPushButton::clicked, this, &TfrmInitComm::btnLoadOKClick);
    connect(back, &QPushButton::clicked, this, &TfrmInitComm::btnLoadBackClick);
    col->addWidget(buttons);
    col->addStretch(1);

    // The warning panel's cancel button aborts the start task through btnLoadCancelClick.
    const TLoadWarning warning = LoadWarning(page, QStyle::SP_MessageBoxWarning);
    connect(warning.cancel, &QPushButton::clicked, this, &TfrmInitComm::btnLoadCancelClick);
    col->addWidget(warning.panel);
    col->addWidget(LoadProgressBar(page));
    return page;
}

QWidget* TfrmInitComm::BuildMenuPage()
{
    QFrame* page = Frame("panelMenu", this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(ClearScrollBox("menuScrollBox", page, 20, 10));
    // The hidden template button carries the size policy and 13-point font for menu entries and is
    // never shown itself.
    QPushButton* tmpl = Button("menuButtonTemplate", page);
    tmpl->setMinimumHeight(44);
    tmpl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = tmpl->font();
    f.setPointSize(13);
    tmpl->setFont(f);
    tmpl->hide();
    page->hide();
    return page;
}

QWidget* TfrmInitComm::BuildParamPage()
{
    QFrame* page = Frame("panelParam", this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // BackedBar returns the bar, its background frame and the row; the buttons are parented to the
    // background so they are drawn on it.
    const TBackedBar buttonBar = BackedBar("paramButtons", page, 6, 4);
    QWidget* buttons = buttonBar.bar;
    QFrame* bbg = buttonBar.background;
    QHBoxLayout* brow = buttonBar.row;
    brow->addWidget(Button("btnParamPrint", bbg));
    brow->addWidget(Button("btnParamSave", bbg));
    brow->addStretch(1);
    auto* logBox = new QWidget(bbg);
    logBox->setObjectName(QStringLiteral("paramLog"));
    auto* lrow = new QHBoxLayout(logBox);
    lrow->setContentsMargins(0, 0, 0, 0);
    QPushButton* pause = Button("btnParamPause", logBox);
    // The pause button toggles between checked and unchecked.
    pause->setCheckable(true);
    lrow->addWidget(pause);
    QLabel* lblLog = PlainLabel("lblLog", logBox);
    lblLog->setText(QStringLiteral("Log:"));
    lrow->addWidget(lblLog);
    lrow->addWidget(Button("btnParamLog", logBox));
    lrow->addWidget(PlainLabel("lblParamLogTime", logBox));
    brow->addWidget(logBox);
    col->addWidget(buttons);

    auto* tabs = new QTabWidget(page);
    tabs->setObjectName(QStringLiteral("paramTabs"));
    auto* list = new QWidget(tabs);
    list->setObjectName(QStringLiteral("tabParamList"));
    auto* lcol = new QVBoxLayout(list);
    lcol->setContentsMargins(0, 0, 0, 0);
    QScrollArea* rowBox = ScrollArea("sc_paramList", list);
    // The parameter row list lives inside this scroll area on the first tab.
    m_rowList = new TParamRowList(rowBox);
    lcol->addWidget(rowBox);
    tabs->addTab(list, QString());

    auto* sel = new QWidget(tabs);
    sel->setObjectName(QStringLiteral("tabParamSelection"));
    auto* scol = new QVBoxLayout(sel);
    auto* search = new QLineEdit(sel);
    search->setObjectName(QStringLiteral("paramSelectionSearch"));
    search->setClearButtonEnabled(true);
    scol->addWidget(search);
    auto* lv = new QListView(sel);
    lv->setObjectName(QStringLiteral("lv_paramSelection"));
    // Names are picked (for the copy button) as in any list; the check box
    // at each item's right end shows or hides the row.
    lv->setSelectionMode(QAbstractItemView::ExtendedSelection);
    scol->addWidget(lv, 1);
    auto* srow = new QHBoxLayout;
    srow->addWidget(Button("btnParamOnOfAll", sel));
    srow->addWidget(Button("btnParamCopy", sel));
    srow->addStretch(1);
    for (const char* name : {"lblParamSelected", "lblParamShown", "lblParamCount"}) {
        srow->addSpacing(12);
        srow->addWidget(PlainLabel(name, sel));
    }
    scol->addLayout(srow);
    tabs->addTab(sel, QString());

    auto* panels = new QWidget(tabs);
    panels->setObjectName(QStringLiteral("tabParamPanels"));
    auto* pcol = new QVBoxLayout(panels);
    pcol->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QWidget(panels);
    grid->setObjectName(QStringLiteral("sc_paramPanels"));
    auto* g = new QGridLayout(grid);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(0);
    // Equal stretches on three rows and three columns split the panels tab into a 3x3 grid of
    // equal cells.
    for (int i = 0; i < 3; ++i) {
        g->setRowStretch(i, 1);
        g->setColumnStretch(i, 1);
    }
    pcol->addWidget(grid);
    tabs->addTab(panels, QString());

    auto* graph = new QWidget(tabs);
    graph->setObjectName(QStringLiteral("tabParamGraph"));
    auto* gcol = new QVBoxLayout(graph);
    gcol->setContentsMargins(4, 4, 4, 4);
    gcol->setSpacing(4);
    gcol->addWidget(new TGraphImage(graph), 1);
    auto* grow = new QHBoxLayout;
    QFrame* legend = Frame("pnlLegend", graph);
    // The legend stands on the graph's own black, where the trace colours
    // are chosen to show.
    legend->setStyleSheet(QStringLiteral("#pnlLegend { background-color: black; } QLabel { color: white; }"));
    // Eight legend labels named lblLegend0 to lblLegend7 start as "N/A".
    for (int i = 0; i < 8; ++i) {
        QLabel* l = PlainLabel("", legend);
        l->setObjectName(QStringLiteral("lblLegend%1").arg(i));
        l->setText(QStringLiteral("N/A"));
    }
    // Height for three text lines with 2 px each plus 8 px: with a 16 px font, 3 * 18 + 8 = 62 px.
    legend->setMinimumHeight(3 * (legend->fontMetrics().height() + 2) + 8);
    grow->addWidget(legend, 1);
    for (const char* name : {"btnGraphZoomPlus", "btnGraphZoomMinus", "btnGraphSetup"}) {
        QPushButton* b = Button(name, graph);
        b->setFixedSize(48, 34);
        grow->addWidget(b, 0, Qt::AlignTop);
    }
    // The buttons were made by name in the loop, so they are found again by name to set their
    // texts.
    findChild<QPushButton*>(QStringLiteral("btnGraphZoomPlus"))->setText(QStringLiteral("+"));
    // A true minus sign (U+2212) is used rather than a hyphen.
    findChild<QPushButton*>(QStringLiteral("btnGraphZoomMinus"))->setText(QStringLiteral("\u2212"));
    findChild<QPushButton*>(QStringLiteral("btnGraphSetup"))->setText(QStringLiteral("..."));
    gcol->addLayout(grow);
    tabs->addTab(graph, QString());
    col->addWidget(tabs, 1);
    page->hide();
    return page;
}

QWidget* TfrmInitComm::BuildDialogPage()
{
    QFrame* page = Frame("panelDialog", this);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(12, 12, 12, 12);
    QFrame* dialog = Frame("dialog", page);
    // The dialog card is always white with black text, whatever colour SetWindowColor gives the
    // window.
    dialog->setStyleSheet(QStringLiteral("#dialog { background-color: white; border: 1px solid #808080; }"
                                         " #dialog QTextEdit { background-color: white; color: black; }"));
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(10, 10, 10, 10);
    auto* memo = new QTextEdit(dialog);
    memo->setObjectName(QStringLiteral("memoDialog"));
    memo->setReadOnly(true);
    memo->setAcceptRichText(false);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setLineWrapMode(QTextEdit::WidgetWidth);
    col->addWidget(memo, 1);
    auto* row = new QHBoxLayout;
    QPushButton* back = Button("btnDialogBack", dialog);
    QPushButton* ok = Button("btnDialogOK", dialog);
    back->setMinimumSize(110, 34);
    ok->setMinimumSize(110, 34);
    row->addWidget(back);
    row->addStretch(1);
    row->addWidget(ok);
    col->addLayout(row);
    connect(back, &QPushButton::clicked, this, &TfrmInitComm::btnDialogBackClick);
    connect(ok, &QPushButton::clicked, this, &TfrmInitComm::btnDialogOKClick);
    grid->addWidget(dialog, 0, 0, Qt::AlignCenter);
    // A fixed 403x287 box, centred by the grid cell, whatever the window size.
    dialog->setFixedSize(403, 287);
    page->hide();
    return page;
}

QWidget* TfrmInitComm::BuildAMenuPage()
{
    QFrame* page = Frame("panelAMenu", this);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(ClearScrollBox("AmenuScrollBox", page, 20, 10));
    QPushButton* tmpl = Button("AmenuButtonTemplate", page);
    tmpl->setMinimumHeight(40);
    tmpl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont f = tmpl->font();
    f.setPointSize(14);
    tmpl->setFont(f);
    tmpl->hide();
    page->hide();
    return page;
}

// ---------------------------------------------------------------- life cycle

bool TfrmInitComm::SessionRunning() const
{
    // True from FormShow until the task reports done or fault, and for as long as a worker exists;
    // closeEvent uses it to choose between BeginClose and FinishClose.
    return m_taskPending || m_worker != nullptr;
}

void TfrmInitComm::Prepare(velstra::TDConfiguration* config, velstra::TDCommunication* comm)
{
    // Ready stays false on every early return, so a following FormShow closes the window at once.
    Ready = false;
    if (!config)
        return;
    // A session still ending keeps the window: the task is never started
    // again before its last run has finished.
    if (m_inSession || SessionRunning())
        return;
    Config = config;
    Comm = comm;
    m_initTask->Setup(comm, config);
    ModuleStarted = false;
    ControlUnit = config->ECU123;
    FastPrint = false;
    ProcedureOptions = 0;
    IdentLines.clear();
    // Picks the index whose size matches the configured ParamFont; with no match the previous
    // index stays.
    for (size_t i = 0; i < kParamFontSizes.size(); ++i)
        if (kParamFontSizes[i] == config->ParamFont) {
            ParamFontIndex = static_cast<int>(i);
            break;
        }
    // A step of 0 re-clamps the index and applies its size to the rows, panels and dialog memo.
    ApplyParamFont(0);
    // The last result file is forgotten only when the manufacturer or the car changed since the
    // previous Prepare.
    if (config->Manuf123 != LastManuf123 || config->Car123 != LastCar123) {
        LastResultFile.clear();
        LastManuf123 = config->Manuf123;
        LastCar123 = config->Car123;
    }
    SetInitCommForm(this);
    ResetHeader();
    // The Auto memo starts with the manufacturer and car, then the type and the ECU, one line
    // each.
    AddAutoHeaderLine(config->Manuf + QStringLiteral(", ") + config->Car);
    AddAutoHeaderLine(config->Type);
    AddAutoHeaderLine(config->ECU);
    SetWindowColor(config->Color);
    SetWindowTexts();
    ApplyParamFont(0);
    Ready = true;
}

void TfrmInitComm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only shows caused by show() calls start a session; spontaneous ones, such as restoring from
    // minimised, just repaint.
    if (!event->spontaneous())
        FormShow();
}

void TfrmInitComm::FormShow()
{
    // A second show during a session must not start the task again.
    if (m_inSession)
        return;   // shown again while a session runs
    if (!Ready || ControlUnit == 0 || !Config) {
        // The close is posted with a zero delay so it runs after the show event has finished,
        // rather than inside it.
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    // A run of the task left over from an earlier session blocks a new start; the window logs this
    // and closes.
    if (m_initTask->IsRunning()) {
        ICLOG(velstra::LOG_ERROR, "TfrmInitComm::FormShow", QStringLiteral("The previous module start still runs"));
        QTimer::singleShot(0, this, [this] { close(); });
        return;
    }
    SetInitCommForm(this);
    findChild<QWidget*>(QStringLiteral("panelLoadWarning"))->hide();
    findChild<QWidget*>(QStringLiteral("pbLoad"))->hide();
    findChild<QWidget*>(QStringLiteral("panelAHeader"))->hide();
    ShowPage(IC_PAGE_LOAD);
    SetConnectionState(CONN_CONNECTING);
    findChild<QLabel*>(QStringLiteral("lblLoad1"))->setText(GetLangText(161));
    findChild<QLabel*>(QStringLiteral("lblLoad2"))->clear();
    findChild<QWidget*>(QStringLiteral("btnTextBigger"))->setToolTip(GetLangText(125));
    findChild<QWidget*>(QStringLiteral("btnTextSmaller"))->setToolTip(GetLangText(126));
    findChild<QWidget*>(QStringLiteral("paramSelectionSearch"))->setToolTip(GetLangText(124));
    // Per-session flags are reset before the start: Back does not close, no close is in progress,
    // and no key is pending.
    CloseOnBack = false;
    m_closing = false;
    m_finishing = false;
    m_inSession = true;
    Key = 0;
    tmrSpinner->start();
    // Set before the start, so SessionRunning holds from here until the done or fault handler
    // clears it.
    m_taskPending = true;
    // m_initRun keeps the handle that AwaitRun and the destructor wait on.
    m_initRun = velstra::TAbortableTask::Start(m_initTask);
    Config->LoadWindowPlacement(QLatin1String(kPlacementKey), this);
}

void TfrmInitComm::closeEvent(QCloseEvent* event)
{
    // Accepts at once while finishing or outside a session. Outside a session, and not finishing,
    // OnSessionClosed is called on the next event-loop pass, after the close is done.
    if (m_finishing || !m_inSession) {
        event->accept();
        if (!m_inSession && !m_finishing && OnSessionClosed)
            QTimer::singleShot(0, this, [this] {
                if (OnSessionClosed)
                    OnSessionClosed();
            });
        return;
    }
    // With the task pending or a worker alive the close is refused for now; BeginClose starts the
    // ending, and a later close() from msg_oviraDone or a fault handler finishes it.
    if (SessionRunning()) {
        BeginClose();
        event->ignore();
        return;
    }
    FinishClose();
    event->accept();
}

void TfrmInitComm::BeginClose()
{
    // Repeated close requests during the ending do nothing more.
    if (m_closing)
        return;
    m_closing = true;
    ICLOG(velstra::LOG_INFO, "TfrmInitComm::FormClose", QStringLiteral("Closing: the session is ended"));
    // Every screen still answered answers as after Back.
    Key = KEY_BACK;
    StopParamLog();
    tmrLoad->stop();
    tmrDelayedClose->stop();
    // Besides aborting, a Back key is queued, so a status screen the task waits on is answered.
    if (m_taskPending) {
        // Cancel ends the task's running exchange at once; a status screen it
        // waits on is answered as Back (again for every later one).
        m_initTask->Abort();
        velstra::Put(m_initTask->MailboxOwner(), TInitCommTask_sendKeyb, KEY_BACK);
    }
    if (m_worker)
        m_worker->Terminate();   // answers the device itself as after Back, then ends the module
    // The session's ending screen while the close waits for the last message.
    ShowStatusScreen({2, STATUS_QUITTING});
    Key = KEY_BACK;
    findChild<QWidget*>(QStringLiteral("pbLoad"))->hide();
    findChild<QWidget*>(QStringLiteral("panelLoadWarning"))->hide();
}

void TfrmInitComm::FinishClose()
{
    // Set first: any close() from here on is accepted at once in closeEvent, and msg_oviraDone no
    // longer calls close.
    m_finishing = true;
    Key = KEY_BACK;
    StopParamLog();
    tmrLoad->stop();
    tmrDelayedClose->stop();
    tmrSpinner->stop();
    // The current font size is written to the appearance section and copied into the configuration
    // for the next session.
    const int font = kParamFontSizes[static_cast<size_t>(ParamFontIndex)];
    if (Config) {
        Config->WriteIniInteger(QLatin1String(velstra::TDConfiguration::kSecAppearance), QStringLiteral("ParamFont"), font);
        Config->ParamFont = font;
    }
    // The temporary print file, if one was set, is deleted and forgotten.
    if (!TempPrintFile.isEmpty()) {
        if (QFile::exists(TempPrintFile))
            QFile::remove(TempPrintFile);
        TempPrintFile.clear();
    }
    // History gets an entry only when the module actually started and the chosen ECU differs from
    // the autodetected one.
    if (Config && ModuleStarted && Config->ECU123 != Config->AutodetectECU123)
        Config->AddHistory();
    m_detectionChanged = false;
    if (Config && Comm) {
        const bool hadDetection = Config->GetDetectMenu() != nullptr;
        // True when TakeMenuDataUpdate reports updates or a detection menu existed before the
        // call.
        m_detectionChanged = TakeMenuDataUpdate(*Config, *Comm) > 0 || hadDetection;
    }
    if (Config)
        Config->SaveWindowPlacement(QLatin1String(kPlacementKey), this);
    // Messages still queued from the task are discarded before the session state is cleared.
    velstra::ThreadMessaging::DropAll(m_initTask->MailboxOwner());
    ClearMenuButtons();
    ClearAutoMenuButtons();
    ClearParamRows();
    m_inSession = false;
    m_closing = false;
    ICLOG(velstra::LOG_INFO, "TfrmInitComm::FormClose", QStringLiteral("Session window closed"));
    // m_finishing stays true until the next event-loop pass, so the closeEvent that called this
    // accepts first; then OnSessionClosed runs.
    QTimer::singleShot(0, this, [this] {
        m_finishing = false;
        if (OnSessionClosed)
            OnSessionClosed();
    });
}

void TfrmInitComm::DelayedClose()
{
    // Starting again restarts the countdown, so several failures close only once, two seconds
    // after the last one.
    tmrDelayedClose->start();
}

void TfrmInitComm::tmrDelayedCloseTimer()
{
    tmrDelayedClose->stop();
    // close() goes through closeEvent, so during a running session this begins the ending rather
    // than closing at once.
    close();
}

void TfrmInitComm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The hint's position was computed for the old geometry, so a resize hides it until the mouse
    // enters again.
    if (QWidget* hint = findChild<QWidget*>(QStringLiteral("headerConnHintBg")); hint && hint->isVisible())
        hint->hide();
}

bool TfrmInitComm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->objectName() == QLatin1String("headerConnMouseHandler")) {
        auto* hint = findChild<QWidget*>(QStringLiteral("headerConnHintBg"));
        auto* mouse = qobject_cast<QWidget*>(watched);
        if (hint && mouse && event->type() == QEvent::Enter) {
            hint->adjustSize();
            QWidget* bg = hint->parentWidget();
            // Takes the area's bottom-right corner in background coordinates; the hint's right
            // edge is aligned to it, x is clamped at 0, and it sits 2 px lower. Corner (300,60)
            // with a hint 120 wide moves it to (180,62).
            const QPoint below = mouse->mapTo(bg, QPoint(mouse->width(), mouse->height()));
            hint->move(std::max(0, below.x() - hint->width()), below.y() + 2);
            hint->raise();
            hint->show();
        } else if (hint && event->type() == QEvent::Leave) {
            hint->hide();
        }
    }
    // Events are never consumed here; the base class still sees each one.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the task's messages

void TfrmInitComm::msg_commWorking()
{
    // Marks the connection as working in the header.
    SetConnectionState(CONN_WORKING);
}

void TfrmInitComm::msg_langOrColorChanged()
{
    SetWindowTexts();
    if (Config)
        SetWindowColor(Config->Color);
}

void TfrmInitComm::msg_startingModule()
{
    // Byte order is taken from the configuration when the module starts; the main-record reads in
    // msg_initCommTaskDone and menuButtonClick use it.
    if (Config)
        LittleEndian = Config->littleEndian;
    // During a close the quitting screen keeps its text.
    if (!m_closing)
        findChild<QLabel*>(QStringLiteral("lblLoad1"))->setText(GetLangText(163));
}

void TfrmInitComm::msg_setModuleSerial(const unsigned int& serial)
{
    ModuleSerialNumber = serial;
}

void TfrmInitComm::msg_loadingDict()
{
    if (m_closing)
        return;
    findChild<QLabel*>(QStringLiteral("lblLoad1"))->setText(GetLangText(193));
    // Starts polling load progress; msg_initComm stops it.
    tmrLoad->setInterval(kLoadTimerMs);
    tmrLoad->start();
}

void TfrmInitComm::msg_initComm()
{
    // The poll is stopped before the closing check, so it ends even when the window is closing.
    tmrLoad->stop();
    if (m_closing)
        return;
    findChild<QLabel*>(QStringLiteral("lblLoad1"))->setText(GetLangText(166));
    findChild<QWidget*>(QStringLiteral("panelLoadWarning"))->hide();
    findChild<QWidget*>(QStringLiteral("pbLoad"))->hide();
}

void TfrmInitComm::msg_menuDataUpdate()
{
}

void TfrmInitComm::tmrLoadTimer()
{
    // Needs the link, the configuration and its dictionary; if any is missing the tick is skipped.
    velstra::TCommLayer* link = Comm ? Comm->Link() : nullptr;
    if (!link || !Config || !Config->Dict)
        return;
    const int p = static_cast<int>(link->GetProgress());
    int loaded = Config->Dict->LoadedCount.load();
    const int total = Config->Dict->TotalToLoad.load();
    // With nothing to load there is no percentage, which also keeps the divisions from dividing by
    // zero.
    if (total < 1)
        return;
    // Above 98 one loaded item is subtracted from the count. With total 4, loaded 3 and p 100: 100
    // / 4 + 2 * 100 / 4 = 25 + 50 = 75.
    if (p > 98)
        --loaded;
    // The link progress is scaled into the share of one item and added to the share of the loaded
    // items, using integer division. For total 4, loaded 2 and p 50: 12 + 50 = 62, clamped to
    // 0..100.
    const int percent = std::clamp(p / total + loaded * 100 / total, 0, 100);
    findChild<QLabel*>(QStringLiteral("lblLoad1"))
        ->setText(GetLangText(193) + QStringLiteral(" (") + QString::number(percent) + QStringLiteral("%)"));
    auto* bar = findChild<QProgressBar*>(QStringLiteral("pbLoad"));
    bar->setValue(percent);
    bar->show();
}

QString TfrmInitComm::MainText(uint32_t id) const
{
    QString t;
    // Main texts come from dictionary 1, module texts from the current module serial; both are
    // empty when no dictionary is loaded.
    if (Config && Config->Dict)
        Config->Dict->GetText(1, id, t);
    return t;
}

QString TfrmInitComm::ModuleText(uint32_t id) const
{
    QString t;
    if (Config && Config->Dict)
        Config->Dict->GetText(ModuleSerialNumber, id, t);
    return t;
}

void TfrmInitComm::SetLoadButtons(bool back, bool ok)
{
    findChild<QWidget*>(QStringLiteral("btnLoadBack"))->setVisible(back);
    findChild<QWidget*>(QStringLiteral("btnLoadOK"))->setVisible(ok);
}

void TfrmInitComm::msg_displayInitKomunikace(const init_status_t& screen)
{
    // During a close the screen is not shown; if the task still waits, it gets Back so it can
    // finish.
    if (m_closing) {
        // A status screen that waits during the close is answered as Back.
        if (m_taskPending)
            velstra::Put(m_initTask->MailboxOwner(), TInitCommTask_sendKeyb, KEY_BACK);
        return;
    }
    ShowStatusScreen(screen);
}

void TfrmInitComm::ShowStatusScreen(const init_status_t& screen)
{
    const int s = screen.screen;
    const int n = screen.status;
    ShowPage(IC_PAGE_LOAD);
    auto* l1 = findChild<QLabel*>(QStringLiteral("lblLoad1"));
    auto* l2 = findChild<QLabel*>(QStringLiteral("lblLoad2"));
    // Screen 1 uses main text 6 as its heading, and every other screen number uses text 22.
    l1->setText(MainText(s == 1 ? 6 : 22));
    // Each new status screen clears the last answer, so only a click made after it appears counts.
    Key = 0;
    // Each status sets the second line and whether Back and OK are shown; an unknown status keeps
    // the previous second line and buttons.
    switch (n) {
    case STATUS_ASK:
        l2->setText(MainText(5));
        SetLoadButtons(true, true);
        break;
    case STATUS_SESSION_ENDED:
        l2->setText(MainText(18));
        SetLoadButtons(false, true);
        break;
    case STATUS_WAIT:
        l2->setText(MainText(5) + GetLangText(157));
        SetLoadButtons(false, false);
        break;
    case STATUS_AFTER_OK:
        l2->setText(GetLangText(157));
        SetLoadButtons(false, false);
        break;
    case STATUS_FAILED:
        l2->setText(MainText(17));
        SetLoadButtons(true, false);
        break;
    case STATUS_ASK_2:
        l2->setText(MainText(62));
        SetLoadButtons(true, true);
        break;
    case STATUS_QUITTING:
        l2->setText(MainText(22) + GetLangText(157));
        SetLoadButtons(false, false);
        break;
    case STATUS_NOT_RECOGNIZED:
        l2->setText(GetLangText(158));
        SetLoadButtons(true, true);
        break;
    case STATUS_SESSION_FAILED:
        // A failed session also marks the connection icon as failed.
        SetConnectionState(CONN_FAILED);
        l2->setText(MainText(21));
        SetLoadButtons(true, false);
        break;
    default:
        break;
    }
}

void TfrmInitComm::msg_initCommTaskFault(const TInitCommTaskFault& fault)
{
    const int code = fault.GetCode();
    const QString text = fault.GetText();
    // The task is no longer pending, and AwaitRun waits for its run to end before the fault is
    // acted on.
    m_taskPending = false;
    AwaitRun(m_initRun);
    ICLOG(velstra::LOG_ERROR, "TfrmInitComm::msg_initCommTaskFault",
          QStringLiteral("initCommTaskFault: ") + QString::number(code) + QLatin1Char(' ') + text);
    // During a close, or outside a session, the fault only finishes the close; with the task done,
    // closeEvent can take the FinishClose path unless a worker still exists.
    if (m_closing || !m_inSession) {
        if (m_inSession)
            close();
        return;
    }
    // From now on Back on the load page both answers and closes the window.
    CloseOnBack = true;
    tmrLoad->stop();
    auto* l1 = findChild<QLabel*>(QStringLiteral("lblLoad1"));
    ShowPage(IC_PAGE_LOAD);
    switch (code) {
    // Code 0 shows an error dialog with the task's text, then closes after the delay.
    case 0:
        ShowMessageDialog(GetLangText(55) + QLatin1Char('\n') + text, GetLangText(54), DIALOG_ERROR);
        DelayedClose();
        break;
    case INITCOMM_FAULT_REFUSED:
    case INITCOMM_FAULT_INIT_FAILED:
        // Refused or failed initialisation closes at once, without a message.
        close();
        break;
    // No link: the icon shows failure and only Back is offered, which closes the window.
    case INITCOMM_FAULT_NO_LINK:
        SetConnectionState(CONN_FAILED);
        l1->setText(GetLangText(162));
        SetLoadButtons(true, false);
        break;
    case INITCOMM_FAULT_LANGUAGE:
        ShowMessageDialog(GetLangText(46), GetLangText(83), DIALOG_ERROR);
        SetLoadButtons(true, false);
        break;
    case INITCOMM_FAULT_MODULE_START:
        l1->setText(GetLangText(164));
        SetLoadButtons(true, false);
        break;
    case INITCOMM_FAULT_DICTIONARY:
        l1->setText(GetLangText(164));
        ShowMessageDialog(GetLangText(47), GetLangText(83), DIALOG_ERROR);
        SetLoadButtons(true, false);
        break;
    // No procedure: both buttons hide and the window closes on its own after two seconds.
    case INITCOMM_FAULT_NO_PROCEDURE:
        l1->setText(GetLangText(194));
        findChild<QLabel*>(QStringLiteral("lblLoad2"))->clear();
        SetLoadButtons(false, false);
        DelayedClose();
        break;
    default:
        // An unlisted code is logged and shown with the task's text, then the window closes after
        // the delay.
        ICLOG(velstra::LOG_ERROR, "TfrmInitComm::msg_initCommTaskFault", QStringLiteral("Unknown error"));
        ShowMessageDialog(GetLangText(6) + QLatin1Char('\n') + text, GetLangText(6), DIALOG_ERROR);
        DelayedClose();
        break;
    }
}

void TfrmInitComm::msg_initCommTaskDone(const tOVIRA_main& record)
{
    ICLOG(velstra::LOG_INFO, "TfrmInitComm::msg_initCommTaskDone", QStringLiteral("msg_initCommTaskDone"));
    // The main record is kept for the menu and for procedure options in menuButtonClick.
    MainRecord = record;
    m_taskPending = false;
    // The run is awaited before a worker is created, so the task and the worker never use the link
    // at once.
    AwaitRun(m_initRun);
    ClearMenuButtons();
    findChild<QLabel*>(QStringLiteral("lblAHeader"))->clear();
    ModuleStarted = true;
    tmrLoad->stop();
    // The module runs on the device but the window is closing. A worker is made only to end the
    // module; its oviraDone then lets the pending close finish.
    if (m_closing || !m_inSession) {
        // The module is running on the device: a worker ends it at once.
        m_worker = std::make_unique<TCommThread>(Comm, Config);
        m_worker->Terminate();
        return;
    }
    // p counts the buttons placed, while k is the slot kept as the tag. Slots 0 and 2 filled give
    // buttons 0 and 1 tagged 0 and 2, and the quit entry lands at position 2 tagged PROC_QUIT.
    int p = 0;
    for (int k = 0; k < OVIRA_SLOT_COUNT; ++k) {
        if (MainRecord.Entry(k, LittleEndian) == 0)
            continue;
        AddMenuButton(p, ModuleText(MainRecord.EntryTextId(k, LittleEndian)), k);
        ++p;
    }
    AddMenuButton(p, GetLangText(160), PROC_QUIT);
    ShowPage(IC_PAGE_MENU);
    SetConnectionState(CONN_WORKING);
    // The worker is created after the menu is shown; menu clicks are ignored while it is absent.
    m_worker = std::make_unique<TCommThread>(Comm, Config);
}

// ---------------------------------------------------------------- the worker's messages

void TfrmInitComm::menuButtonClick(QObject* sender)
{
    auto* b = qobject_cast<QPushButton*>(sender);
    // Clicks without a worker or during a close are ignored.
    if (!b || !m_worker || m_closing)
        return;
    const int tag = b->property("Tag").toInt();
    // Button texts double each ampersand so Qt does not treat it as a mnemonic; the title undoes
    // that.
    ProcedureTitle = b->text().replace(QLatin1String("&&"), QLatin1String("&"));
    DisplayCount = 0;
    // Options come from the main record only for tags inside the slot range; the quit tag gets 0.
    ProcedureOptions = tag >= 0 && tag < OVIRA_SLOT_COUNT ? MainRecord.EntryOptions(tag, LittleEndian) : 0;
    findChild<QLabel*>(QStringLiteral("lblAHeader"))->setText(ProcedureTitle);
    // The worker receives the tag and answers with display, end, done or fault messages.
    velstra::Put(m_worker->MailboxOwner(), TCommThread_requestRunOviraAutomat, tag);
}

void TfrmInitComm::msg_oviraAutomatDisplay(const te_TA& record)
{
    // While closing the worker answers by itself (as after Back).
    if (!m_worker || m_closing)
        return;
    *Record = record;
    DisplayAutomatRecord();
    velstra::Put(m_worker->MailboxOwner(), TCommThread_sendOviraProcessingResult, *Record);
}

void TfrmInitComm::msg_oviraAutomatEnd()
{
    StopParamLog();
    if (m_closing)
        return;
    // When a procedure ends the menu returns and the procedure title is cleared.
    ShowPage(IC_PAGE_MENU);
    SetConnectionState(CONN_WORKING);
    findChild<QLabel*>(QStringLiteral("lblAHeader"))->clear();
}

void TfrmInitComm::msg_oviraDone()
{
    ICLOG(velstra::LOG_INFO, "TfrmInitComm::msg_oviraDone", QStringLiteral("msg_oviraDone"));
    StopParamLog();
    ClearMenuButtons();
    if (m_worker) {
        // Its last message: the thread ends right after it.
        m_worker->WaitFor();
        velstra::ThreadMessaging::DropAll(m_worker->MailboxOwner());
        m_worker.reset();
    }
    // Inside a session that is not finishing, this completes a pending close or ends the window
    // when the quit entry finished the module.
    if (m_inSession && !m_finishing)
        close();
}

void TfrmInitComm::msg_oviraFault()
{
    ICLOG(velstra::LOG_ERROR, "TfrmInitComm::msg_oviraFault", QStringLiteral("msg_oviraFault"));
    StopParamLog();
    ClearMenuButtons();
    // The worker is kept; the delayed close then goes through closeEvent and BeginClose.
    DelayedClose();
}

// ---------------------------------------------------------------- load page

void TfrmInitComm::btnLoadOKClick()
{
    // The key goes to whichever side waits for it: the task while pending, the worker while alive,
    // or both.
    Key = KEY_OK;
    if (m_taskPending)
        velstra::Put(m_initTask->MailboxOwner(), TInitCommTask_sendKeyb, KEY_OK);
    if (m_worker)
        velstra::Put(m_worker->MailboxOwner(), TCommThread_sendKeyb, KEY_OK);
}

void TfrmInitComm::btnLoadBackClick()
{
    Key = KEY_BACK;
    if (m_taskPending)
        velstra::Put(m_initTask->MailboxOwner(), TInitCommTask_sendKeyb, KEY_BACK);
    if (m_worker)
        velstra::Put(m_worker->MailboxOwner(), TCommThread_sendKeyb, KEY_BACK);
    // After a start fault Back also closes the window.
    if (CloseOnBack)
        close();
}

void TfrmInitComm::btnLoadCancelClick()
{
    // Cancel aborts only the start task; the window stays open and the task reports back through
    // its messages.
    m_initTask->Abort();
}

// ---------------------------------------------------------------- header and text size

void TfrmInitComm::headerBtnAutoClick()
{
    findChild<QWidget*>(QStringLiteral("headerMemoIdent"))->hide();
    findChild<QWidget*>(QStringLiteral("headerMemoAuto"))->show();
}

void TfrmInitComm::headerBtnIdentClick()
{
    findChild<QWidget*>(QStringLiteral("headerMemoAuto"))->hide();
    findChild<QWidget*>(QStringLiteral("headerMemoIdent"))->show();
}

void TfrmInitComm::btnLogClick()
{
    // Toggles the parameter button bar on each click.
    if (QWidget* bar = findChild<QWidget*>(QStringLiteral("paramButtons")))
        bar->setVisible(!bar->isVisible());
}

void TfrmInitComm::tmrSpinnerTimer()
{
    // Frames advance even while hidden; the pixmap is redrawn at the label's width only while it
    // is visible.
    SpinnerFrame = (SpinnerFrame + 1) % kSpinnerFrames;
    auto* img = findChild<QLabel*>(QStringLiteral("spinnerImg"));
    if (img && img->isVisible())
        img->setPixmap(SpinnerPicture(SpinnerFrame, img->width()));
}

void TfrmInitComm::ApplyParamFont(int step)
{
    // Any step is reduced to -1, 0 or +1, and the index is kept inside the size table.
    step = std::clamp(step, -1, 1);
    ParamFontIndex = std::clamp(ParamFontIndex + step, 0, static_cast<int>(kParamFontSizes.size()) - 1);
    // A+ is disabled at index 3 and A- at index 0.
    findChild<QWidget*>(QStringLiteral("btnTextBigger"))->setEnabled(ParamFontIndex != 3);
    findChild<QWidget*>(QStringLiteral("btnTextSmaller"))->setEnabled(ParamFontIndex != 0);
    const int size = kParamFontSizes[static_cast<size_t>(ParamFontIndex)];
    if (m_rowList)
        m_rowList->SetFontSize(size);
    for (TOviraParam2* p : Panels)
        if (p)
            p->SetFontSize(size);
    if (auto* memo = findChild<QTextEdit*>(QStringLiteral("memoDialog"))) {
        QFont f = memo->font();
        // A negative table entry means a bold font of that size: -12 gives 12-point bold.
        f.setPointSize(size < 0 ? -size : size);
        f.setBold(size < 0);
        memo->setFont(f);
    }
}

TOviraParam* TfrmInitComm::RowWidget(int index)
{
    return m_rowList ? m_rowList->RowWidget(index) : nullptr;
}

void TfrmInitComm::SetRowShown(int index, bool shown)
{
    // Indexes outside the screen's rows are ignored.
    if (index < 0 || index >= static_cast<int>(Screen.Rows.size()))
        return;
    Screen.Rows[static_cast<size_t>(index)]->Shown = shown;
    if (m_rowList)
        m_rowList->RowsChanged();
}

void TfrmInitComm::ClearParamRows()
{
    // The row widgets and the selection drop their references and the graph is freed before the
    // screen's rows are cleared, so nothing is left pointing at freed rows.
    if (m_rowList)
        m_rowList->Clear();
    if (m_paramTabs) {
        m_paramTabs->ClearSelection();
        m_paramTabs->FreeGraph();
    }
    Screen.Clear();
}

void TfrmInitComm::StopParamLog()
{
    // Stopping the log and writing a row both go to the results object whenever one exists.
    if (Results)
        Results->StopParamLog();
}

void TfrmInitComm::WriteParamLogRow()
{
    if (Results)
        Results->WriteParamLogRow();
}

} // namespace pivotra
