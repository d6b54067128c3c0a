/*
 * The main window: it builds the MDI client area, the menus and a four-panel status bar, and on
 * its first showing creates the acquisition thread (TAppControl) and the refresh thread
 * (TGUI_Control), checks that both parameter sets were allocated and attaches the refresh thread
 * to the acquisition thread. Menu actions that reach the refresh thread go through only once it
 * reports Attached(). ApplyPlacement puts the window at a saved state and place fitted onto the
 * screens; the Show, Move, Resize and Expose handling notes the frame and fits the place again
 * once a window manager has framed it. Closing is staged: the first close is refused, settings are
 * saved and the acquisition thread is stopped, then a timer waits for each thread to end in turn
 * before freeing both and closing for real.
 */
#include "zozer/ui/MainForm.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "platform/debuglog.h"
#include "zozer/Lang.h"
#include "zozer/ZozerIni.h"
#include "zozer/ui/AboutBox.h"
#include "zozer/ui/Colours.h"
#include "zozer/ui/DebugForm.h"
#include "common/ui/DialogSeam.h"
#include "zozer/ui/GuiControl.h"
#include "zozer/ui/Panels.h"
#include "zozer/ui/VisualSet.h"
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QWindow>
#include <vector>

namespace zozer {

namespace {

// Name of the named mutex FormShow opens to learn whether another instance already holds it.
constexpr const char* kInstanceMutex = "Morvek Zozer";
// Longest caption in characters; UpdateCaption cuts longer ones and appends five dots.
constexpr int kCaptionMax = 50;
constexpr int kCloseTick = 10;   // ms between looks at the ending threads

// A thread counts as ended when absent, finished or suspended, so CloseTick does not wait on a
// thread that was made suspended and never started, as after a Fatal in FormShow.
bool Ended(const platform::TThread* t)
{
    return !t || t->Finished() || t->Suspended();
}

} // namespace

TfrmMain::TfrmMain(const TfrmMainOptions& options, QWidget* parent)
    : QMainWindow(parent)
    , m_options(options)
{
    setObjectName(QStringLiteral("frmMain"));
    // Runs before BuildMenu and SetMenuTexts, as it selects the language whose texts GetLangText
    // returns there.
    LoadSuiteSettings();
    // FormCreate: the caption until the threads exist.
    setWindowTitle(QStringLiteral("Zozer v") + velstra::GetProgramVersion());
    // Only a first value: KeepMinimumOuterSize replaces it with the inner size that keeps the
    // outer size at this minimum once a frame is known.
    setMinimumSize(kMinimumOuterSize);

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    m_mdi->setBackground(QColor(Qt::gray));
    // A panel left outside the client area (the window made smaller after a
    // layout) is reached by scrolling, as in any MDI client area.
    m_mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdi);

    BuildMenu();
    SetMenuTexts();

    // Four panels: hints, state, device, spare.
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("statusBar"));
    // Pixel widths of the four panels; the first is added with stretch 1 so it takes any spare
    // width, the other three sit at the right as permanent widgets.
    const int widths[4] = {600, 200, 100, 50};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(bar);
        l->setObjectName(QStringLiteral("statusPanel%1").arg(i + 1));
        l->setTextFormat(Qt::PlainText);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setMinimumWidth(widths[i]);
        if (i == 0)
            bar->addWidget(l, 1);
        else
            bar->addPermanentWidget(l);
        statusPanels[size_t(i)] = l;
    }
    // Clicks show or close the debug form (cbDebugClick); SetForms unchecks it when that form
    // reports Closed.
    cbDebug = new QCheckBox(QStringLiteral("DBG"), bar);
    cbDebug->setObjectName(QStringLiteral("cbDebug"));
    cbDebug->setEnabled(false);
    cbDebug->hide();
    connect(cbDebug, &QCheckBox::clicked, this, &TfrmMain::cbDebugClick);

    // Drives CloseTick only while closing: closeEvent starts it and CloseTick stops it once both
    // threads have ended.
    m_closeTimer = new QTimer(this);
    m_closeTimer->setInterval(kCloseTick);
    connect(m_closeTimer, &QTimer::timeout, this, &TfrmMain::CloseTick);
    setWindowState(Qt::WindowMaximized);
}

TfrmMain::~TfrmMain()
{
    // Normally the close has ended both threads; otherwise end them here:
    // the refresh thread first, as it reads the acquisition thread's set.
    if (m_guiControl)
        m_guiControl->Stop();
    if (m_appControl)
        m_appControl->Stop();
    // The refresh thread is freed before the acquisition thread, whose live set it reads.
    m_guiControl.reset();
    m_appControl.reset();
}

// The dialogs are made elsewhere and any may be null; each use below checks its pointer first.
void TfrmMain::SetForms(TfrmDebug* debug, TAboutBox* about, TfrmVisualSet* visualSet, TfrmLogMeta* logMeta)
{
    m_debug = debug;
    m_about = about;
    m_visualSet = visualSet;
    m_logMeta = logMeta;
    if (m_about)
        m_about->SetSuiteFolder(m_suiteDir);
    if (m_debug)
        connect(m_debug, &TfrmDebug::Closed, this, [this] { cbDebug->setChecked(false); });
}

void TfrmMain::LoadSuiteSettings()
{
    // The folder from the options wins over the suite default; a trailing slash is added so that
    // appending "Zozer/" gives a valid path.
    m_suiteDir = m_options.suiteDir.isEmpty() ? velstra::GetSuiteDir() : m_options.suiteDir;
    if (!m_suiteDir.endsWith(QLatin1Char('/')))
        m_suiteDir += QLatin1Char('/');
    m_zozerDir = m_suiteDir + QStringLiteral("Zozer/");
    // A folder that cannot be made is only logged; start-up goes on.
    if (!QDir().mkpath(m_zozerDir))
        platform::DebugLog(QStringLiteral("Zozer: cannot create %1").arg(m_zozerDir));
    const velstra::TSharedSettings settings(velstra::SettingsReader::Zozer, m_suiteDir);
    LangSelect(settings.ReadInteger(velstra::BelvaneIni::Language));
}

QString TfrmMain::DataFolder() const
{
    // Reads the shared settings again on each call rather than keeping the folder.
    return velstra::TSharedSettings(velstra::SettingsReader::Zozer, m_suiteDir).ReadFolder(velstra::BelvaneIni::ZozerFolder);
}

void TfrmMain::BuildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("mainMenu"));
    // Each action is parented to the window and added to the given menu; submenus are parented to
    // their owner widget.
    auto item = [this](QMenu* menu, const char* name) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        menu->addAction(a);
        return a;
    };
    auto submenu = [](QWidget* parent, const char* name) {
        auto* m = new QMenu(parent);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };

    mnItmSoubor = submenu(bar, "mnItmSoubor");
    bar->addMenu(mnItmSoubor);
    mnItmOffline = item(mnItmSoubor, "mnItmOffline");
    mnItmOffline->setCheckable(true);
    // Starts checked; mnItmOfflineClick sets the check to what IsOnline() reports, and a second
    // instance, a start notice or a status that went offline clear it.
    mnItmOffline->setChecked(true);
    mnItmSoubor->addSeparator();
    mnItmSaveScreen = item(mnItmSoubor, "mnItmSaveScreen");
    mnItmExport = item(mnItmSoubor, "mnItmExport");
    mnItmSaveLog = item(mnItmSoubor, "mnItmSaveLog");
    mnItmSoubor->addSeparator();
    mnItmOpenLog = item(mnItmSoubor, "mnItmOpenLog");
    mnItmCloseLog = item(mnItmSoubor, "mnItmCloseLog");
    mnItmExportLog = item(mnItmSoubor, "mnItmExportLog");
    mnItmSoubor->addSeparator();
    mnItmKonec = item(mnItmSoubor, "mnItmKonec");
    for (QAction* a : {mnItmSaveScreen, mnItmExport, mnItmSaveLog, mnItmCloseLog, mnItmExportLog})
        a->setEnabled(false);

    mnItmZobrazit = submenu(bar, "mnItmZobrazit");
    bar->addMenu(mnItmZobrazit);
    mnItmLayout = submenu(mnItmZobrazit, "mnItmLayout");
    mnItmZobrazit->addMenu(mnItmLayout);
    mnItmLayoutSingle = item(mnItmLayout, "mnItmLayoutSingle");
    mnItmLayoutSingleDown = item(mnItmLayout, "mnItmLayoutSingleDown");
    mnItmLayoutDouble = item(mnItmLayout, "mnItmLayoutDouble");
    mnItmLayoutDoubleDown = item(mnItmLayout, "mnItmLayoutDoubleDown");
    mnItmLayoutQuadruple = item(mnItmLayout, "mnItmLayoutQuadruple");
    mnItmLayoutQuadrupleDown = item(mnItmLayout, "mnItmLayoutQuadrupleDown");
    // Four windows need more than two channels: enabled once the device says so.
    mnItmLayoutQuadruple->setEnabled(false);
    mnItmLayoutQuadrupleDown->setEnabled(false);
    mnItmNastaveniVzhledu = item(mnItmZobrazit, "mnItmNastaveniVzhledu");
    mnItmHeader = item(mnItmZobrazit, "mnItmHeader");
    mnItmVertikalniZobrazeni = item(mnItmZobrazit, "mnItmVertikalniZobrazeni");
    mnItmVertikalniZobrazeni->setCheckable(true);
    mnItmZobrazit->addSeparator();
    mnItmViewChanx = item(mnItmZobrazit, "mnItmViewChanx");
    mnItmCloseChanx = item(mnItmZobrazit, "mnItmCloseChanx");

    mnItmNastaveni = submenu(bar, "mnItmNastaveni");
    // The settings menu is added hidden and disabled.
    bar->addMenu(mnItmNastaveni)->setVisible(false);
    mnItmNastaveni->setEnabled(false);

    mnItmOkno = submenu(bar, "mnItmOkno");
    bar->addMenu(mnItmOkno);
    // Parented to the window, not the Window menu, because FillWindowMenu clears that menu and
    // adds these two again each time it opens.
    mnItmNext = new QAction(this);
    mnItmNext->setObjectName(QStringLiteral("mnItmNext"));
    mnItmPrevious = new QAction(this);
    mnItmPrevious->setObjectName(QStringLiteral("mnItmPrevious"));
    connect(mnItmOkno, &QMenu::aboutToShow, this, &TfrmMain::FillWindowMenu);
    FillWindowMenu();

    mnItmNapoveda = submenu(bar, "mnItmNapoveda");
    bar->addMenu(mnItmNapoveda);
    mnItmAbout = item(mnItmNapoveda, "mnItmAbout");

    connect(mnItmOffline, &QAction::triggered, this, &TfrmMain::mnItmOfflineClick);
    connect(mnItmExport, &QAction::triggered, this, &TfrmMain::mnItmExportClick);
    connect(mnItmKonec, &QAction::triggered, this, &QWidget::close);
    // The index each layout item passes to ApplyLayout; the handlers check Attached() because the
    // menus work before FormShow attaches the refresh thread and after a Fatal.
    const std::pair<QAction*, int> layouts[] = {{mnItmLayoutSingle, 0},    {mnItmLayoutSingleDown, 1},
                                                {mnItmLayoutDouble, 2},    {mnItmLayoutDoubleDown, 3},
                                                {mnItmLayoutQuadruple, 4}, {mnItmLayoutQuadrupleDown, 5}};
    for (const auto& [action, position] : layouts)
        connect(action, &QAction::triggered, this, [this, p = position] {
            if (m_guiControl && m_guiControl->Attached())
                m_guiControl->ApplyLayout(p);
        });
    connect(mnItmNastaveniVzhledu, &QAction::triggered, this, &TfrmMain::mnItmNastaveniVzhleduClick);
    connect(mnItmHeader, &QAction::triggered, this, &TfrmMain::mnItmHeaderClick);
    // The item is checkable, so Qt has already flipped its check; calling ApplyVertical directly
    // avoids mnItmVertikalniZobrazeniClick, which would flip it a second time.
    connect(mnItmVertikalniZobrazeni, &QAction::triggered, this, [this](bool checked) { ApplyVertical(checked); });
    connect(mnItmViewChanx, &QAction::triggered, this, [this] {
        if (m_guiControl && m_guiControl->Attached())
            m_guiControl->OpenDetailView(-1);
    });
    connect(mnItmCloseChanx, &QAction::triggered, this, [this] {
        if (m_guiControl && m_guiControl->Attached())
            m_guiControl->CloseDetailViews();
    });
    connect(mnItmNext, &QAction::triggered, m_mdi, &QMdiArea::activateNextSubWindow);
    connect(mnItmPrevious, &QAction::triggered, m_mdi, &QMdiArea::activatePreviousSubWindow);
    connect(mnItmAbout, &QAction::triggered, this, [this] {
        if (m_about)
            velstra::ShowDialog(m_about);
    });
}

void TfrmMain::SetMenuTexts()
{
    // Each menu title is a language text id passed to GetLangText.
    const std::tuple<QMenu*, int> menus[] = {{mnItmSoubor, 161}, {mnItmZobrazit, 162}, {mnItmNastaveni, 163},
                                              {mnItmOkno, 164},   {mnItmNapoveda, 165}, {mnItmLayout, 168}};
    for (const auto& [menu, caption] : menus)
        menu->setTitle(GetLangText(caption));
    mnItmLayout->menuAction()->setStatusTip(GetLangText(112));
    // Caption id and status-tip id per action; a tip id of 0 sets no tip, so mnItmSaveScreen {183,
    // 0} gets only its text.
    const std::tuple<QAction*, int, int> items[] = {
        {mnItmOffline, 166, 108},          {mnItmSaveScreen, 183, 0},
        {mnItmExport, 184, 156},           {mnItmSaveLog, 185, 157},
        {mnItmOpenLog, 186, 158},          {mnItmCloseLog, 187, 159},
        {mnItmExportLog, 188, 160},        {mnItmKonec, 167, 109},
        {mnItmLayoutSingle, 169, 113},     {mnItmLayoutSingleDown, 170, 114},
        {mnItmLayoutDouble, 171, 115},     {mnItmLayoutDoubleDown, 172, 116},
        {mnItmLayoutQuadruple, 173, 117},  {mnItmLayoutQuadrupleDown, 174, 118},
        {mnItmNastaveniVzhledu, 181, 110}, {mnItmHeader, 182, 0},
        {mnItmVertikalniZobrazeni, 175, 119}, {mnItmViewChanx, 180, 111},
        {mnItmCloseChanx, 176, 120},       {mnItmNext, 177, 106},
        {mnItmPrevious, 178, 107},         {mnItmAbout, 179, 105},
    };
    for (const auto& [action, caption, hint] : items) {
        action->setText(GetLangText(caption));
        if (hint)
            action->setStatusTip(GetLangText(hint));
    }
}

// Rebuilt on each aboutToShow; clear() deletes the window actions the menu made, while Next and
// Previous, owned by the window, survive and are re-added.
void TfrmMain::FillWindowMenu()
{
    mnItmOkno->clear();
    mnItmOkno->addAction(mnItmNext);
    mnItmOkno->addAction(mnItmPrevious);
    mnItmOkno->addSeparator();
    const QList<QMdiSubWindow*> windows = m_mdi->subWindowList();
    for (int i = 0; i < windows.size(); ++i) {
        QMdiSubWindow* w = windows[i];
        if (!w->isVisible())
            continue;
        // Numbers follow the position in subWindowList, hidden windows included, so with the
        // second of three windows hidden the entries read "&1" and "&3".
        QAction* a = mnItmOkno->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(w->windowTitle()));
        a->setCheckable(true);
        a->setChecked(w == m_mdi->activeSubWindow());
        // A QPointer, so an entry whose sub-window was destroyed after the menu was filled does
        // nothing.
        QPointer<QMdiSubWindow> target(w);
        connect(a, &QAction::triggered, this, [this, target] {
            if (target)
                m_mdi->setActiveSubWindow(target);
        });
    }
}

bool TfrmMain::event(QEvent* e)
{
    // Hints of the menu items go to the first panel.
    if (e->type() == QEvent::StatusTip) {
        // Returning true keeps the tip in the first panel rather than in the status bar's own
        // message area.
        statusPanels[0]->setText(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    // The frame is known once the window is shown, and may change when a
    // window manager frames it.
    if (e->type() == QEvent::Show || e->type() == QEvent::Move || e->type() == QEvent::Resize) {
        NoteFrame();
        KeepMinimumOuterSize();
        FitWhenFramed();
    }
    if (e->type() == QEvent::WindowStateChange)
        NoteFrame();
    return QMainWindow::event(e);
}

void TfrmMain::NoteFrame()
{
    const QRect outer = frameGeometry(), inner = geometry();
    // Keeps the largest margin seen per side, so a later frameless geometry (a left margin of 8
    // followed by 0) leaves 8; PlaceChangedByUser passes these margins to StillWherePlaced.
    m_frameSeen = QMargins(std::max(m_frameSeen.left(), inner.left() - outer.left()),
                           std::max(m_frameSeen.top(), inner.top() - outer.top()),
                           std::max(m_frameSeen.right(), outer.right() - inner.right()),
                           std::max(m_frameSeen.bottom(), outer.bottom() - inner.bottom()));
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* e)
{
    // A window manager frames the window before it first shows it, and the
    // window's own place need not change with that: the first showing after
    // a placement is where the frame is known.
    if (watched == windowHandle() && e->type() == QEvent::Expose) {
        // Removed at the first Expose, so it acts once per ApplyPlacement that installed it.
        windowHandle()->removeEventFilter(this);
        FitWhenFramed();
    }
    return QMainWindow::eventFilter(watched, e);
}

void TfrmMain::FitWhenFramed()
{
    // Fits at most once per placement (the flag clears here), only when a frame exists and the
    // window is in normal state; queued so the resize and move happen after the current event.
    if (m_fitWhenFramed && frameGeometry() != geometry() && windowState() == Qt::WindowNoState) {
        m_fitWhenFramed = false;
        QMetaObject::invokeMethod(this, [this] { FitFramedOnScreen(); }, Qt::QueuedConnection);
    }
}

void TfrmMain::KeepMinimumOuterSize()
{
    // The frame is the outer size minus the inner one; subtracting it from kMinimumOuterSize gives
    // the inner minimum, e.g. a 16 by 39 frame turns an outer 640 by 480 into an inner 624 by 441,
    // and expandedTo keeps it from going negative.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize minimum = (kMinimumOuterSize - frame).expandedTo(QSize(0, 0));
    // Set only on a change, as each call can itself bring a new Resize here.
    if (minimumSize() != minimum)
        setMinimumSize(minimum);
}

// --- start ----------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // FormShow runs only at the first showing.
    if (m_shown)
        return;
    m_shown = true;
    FormShow();
}

void TfrmMain::Fatal(int text, const QString& caption)
{
    // The exit code is set before the box; any button of the box ends the event loop with 1.
    m_exitCode = 1;
    velstra::TMessageBoxSpec spec{GetLangText(text), caption, QMessageBox::Critical, QMessageBox::Ok,
                                  QMessageBox::NoButton, QStringLiteral("FatalBox")};
    velstra::ShowMessageBox(this, spec, [](int) { QCoreApplication::exit(1); }, this);
}

void TfrmMain::FormShow()
{
    // One instance talks to the device; a second one works offline.
    m_instance = std::make_unique<platform::TNamedMutex>(QString::fromLatin1(kInstanceMutex));
    // A second instance warns, disables and unchecks the online item, and passes false to
    // TAppControl below.
    if (m_instance->AlreadyExists()) {
        m_secondInstance = true;
        velstra::ShowMessageBox(this, {GetLangText(17), GetLangText(2), QMessageBox::Warning, QMessageBox::Ok,
                                       QMessageBox::NoButton, QStringLiteral("SecondInstanceBox")});
        mnItmOffline->setEnabled(false);
        mnItmOffline->setChecked(false);
    } else if (!m_instance->Owned()) {
        // The lock neither existed nor was taken: only logged, and this instance goes on as the
        // first one.
        platform::DebugLog(QStringLiteral("Zozer: no single-instance lock: %1").arg(m_instance->Error()));
    }

    TAppControlSetup setup;
    setup.SuiteDir = m_suiteDir;
    setup.Host = m_options.host;
    // Port is set only when given; otherwise TAppControlSetup keeps its own value.
    if (!m_options.port.isEmpty())
        setup.Port = m_options.port;
    setup.CommandLineLink = m_options.linkFromCommandLine;
    setup.UsbDriverPresent = m_options.usbDriverPresent;
    // Made suspended, so the outputs below are in place before Start runs it.
    setup.Suspended = true;
    setup.StableCount = m_options.stableCount;
    setup.Allocator = m_options.allocator;
    m_appControl = std::make_unique<TAppControl>(!m_secondInstance, setup);
    if (const std::optional<TAppNotice>& notice = m_appControl->StartNotice()) {
        // A fatal notice ends start-up; any other is shown, the online item is unchecked and
        // start-up goes on.
        if (notice->Fatal) {
            Fatal(notice->Text, notice->Caption);
            return;
        }
        velstra::ShowMessageBox(this, {GetLangText(notice->Text), notice->Caption, QMessageBox::Critical,
                                       QMessageBox::Ok, QMessageBox::NoButton, QStringLiteral("NoticeBox")});
        mnItmOffline->setChecked(false);
    }
    // Also suspended; if either parameter set is unallocated, Fatal ends start-up with neither
    // thread attached.
    m_guiControl = std::make_unique<TGUI_Control>(true, this, m_options.allocator);
    if (!m_appControl->GetParams()->Allocated() || !m_guiControl->LogParamsAllocated()) {
        Fatal(7, QStringLiteral("Critical"));
        return;
    }
    m_guiControl->SetColourDialog(m_visualSet);

    m_appControl->SetDebugOutput([this](const QString& line) {
        if (m_debug)
            m_debug->AddLine(line);
    });
    m_appControl->EnableDebugOutput(true);
    m_appControl->SetStatusOutput([this](const TAppStatus& status) { ShowStatus(status); });
    m_appControl->Start();

    // After Start: Attach takes the acquisition thread's live set, makes the views and panels and
    // starts the loop, so RecorderPanel is only non-null from here.
    m_guiControl->Attach(m_appControl.get());
    if (TfrmRecord* recorder = m_guiControl->RecorderPanel())
        recorder->SetLogMetaDialog(m_logMeta);
    ApplyBackground();
    UpdateCaption();
    CommandLine();
}

void TfrmMain::CommandLine()
{
    const QStringList& args = m_options.arguments;
    // More than two arguments, or "/?" alone, show the usage box; exactly two do nothing.
    if (args.size() > 2 || (args.size() == 1 && args[0] == QLatin1String("/?"))) {
        velstra::ShowMessageBox(this, {GetLangText(12), GetLangText(2), QMessageBox::NoIcon, QMessageBox::Ok,
                                       QMessageBox::NoButton, QStringLiteral("UsageBox")});
        return;
    }
    if (args.size() == 1) {
        // One argument is a log to open: the device goes offline first, then the m_openLog hook
        // opens it if set, else the recorder panel.
        m_appControl->SetOnline(false);
        if (m_openLog)
            m_openLog(args[0]);
        else if (m_guiControl && m_guiControl->RecorderPanel())
            m_guiControl->RecorderPanel()->OpenLogFile(args[0]);
    }
}

// --- the window's own work ------------------------------------------------

void TfrmMain::UpdateCaption()
{
    if (!m_appControl)
        return;
    // E.g. a caption of 60 characters keeps its first 50 plus five dots, 55 in all.
    QString caption = QStringLiteral("Zozer v") + velstra::GetProgramVersion() + QStringLiteral(" - ") +
                      m_appControl->GetParams()->Description;
    if (caption.size() > kCaptionMax)
        caption = caption.left(kCaptionMax) + QStringLiteral(".....");
    setWindowTitle(caption);
}

void TfrmMain::ApplyBackground()
{
    if (!m_appControl)
        return;
    // No pause here: the window thread never sleeps.
    m_mdi->setBackground(ToQColor(m_appControl->GetParams()->ColBack));
    m_mdi->viewport()->update();
    for (QMdiSubWindow* w : m_mdi->subWindowList())
        w->update();
    update();
}

void TfrmMain::ShowStatus(const TAppStatus& status)
{
    statusPanels[1]->setText(status.Panel2);
    statusPanels[1]->setToolTip(status.Panel2Hint);
    statusPanels[2]->setText(status.Panel3);
    // The scope function failed for good and the thread went offline by
    // itself: the online item no longer says otherwise.
    if (status.WentOffline)
        mnItmOffline->setChecked(false);
    // Four-window layouts are enabled or disabled anew with each status.
    mnItmLayoutQuadruple->setEnabled(status.FourWindowLayouts);
    mnItmLayoutQuadrupleDown->setEnabled(status.FourWindowLayouts);
}

void TfrmMain::ApplyPlacement(int state, const QRect& normal)
{
    const bool visible = isVisible();
    // Normal state first, so setGeometry and resize act on the normal place rather than on a
    // maximized one.
    setWindowState(Qt::WindowNoState);
    const QRect onScreen = OnScreen(normal);
    // Without a frame yet, the place is fitted again, frame included, when a
    // window manager frames the window.
    m_fitWhenFramed = frameGeometry() == geometry();
    // (Installed again, a filter is not doubled.)
    if (m_fitWhenFramed && windowHandle())
        windowHandle()->installEventFilter(this);
    if (onScreen == normal) {
        setGeometry(normal);
    } else {
        // Brought onto the screen: placed by its frame, whose top-left
        // corner a window manager honours before the frame's size is known,
        // so that the title bar shows.
        const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
        resize(onScreen.size());
        move(onScreen.topLeft() - frameOffset);
    }
    // State numbers match StateNumber: 2 maximized, 1 minimized, anything else normal.
    const Qt::WindowState s = state == 2 ? Qt::WindowMaximized : state == 1 ? Qt::WindowMinimized : Qt::WindowNoState;
    setWindowState(s);
    // If the state change left a shown window hidden, it is shown again.
    if (visible && !isVisible())
        show();
    // Recorded so StateChangedByUser and PlaceChangedByUser compare against where the program put
    // the window.
    m_placedState = StateNumber();
    m_placedNormal = onScreen;
}

QRect TfrmMain::OnScreen(const QRect& normal) const
{
    // The place as saved where its frame lies on the screens, also across
    // two of them; else moved and made smaller into the available area of
    // the screen it overlaps most (a place saved on a larger screen or on a
    // screen that is gone, or far off in a damaged file), frame included as
    // far as it is known.
    const QRect outer = frameGeometry(), inner = geometry();
    // Negative margins (no frame yet) count as 0.
    const QMargins frame(std::max(0, inner.left() - outer.left()), std::max(0, inner.top() - outer.top()),
                         std::max(0, outer.right() - inner.right()), std::max(0, outer.bottom() - inner.bottom()));
    std::vector<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens())
        screens.push_back(s->availableGeometry());
    // With no screen listed, the place is kept unchanged.
    if (screens.empty())
        return normal;
    return PlaceOnScreens(normal, frame, screens, minimumSize());
}

void TfrmMain::FitFramedOnScreen()
{
    // Runs queued: a window maximized or minimized in between is left alone.
    if (windowState() != Qt::WindowNoState)
        return;
    const QRect inner = geometry();
    const QRect fitted = OnScreen(inner);
    if (fitted == inner)
        return;
    const QPoint frameOffset = inner.topLeft() - frameGeometry().topLeft();
    resize(fitted.size());
    move(fitted.topLeft() - frameOffset);
    // Updated so this fitting does not read as a move by the user.
    m_placedNormal = fitted;
}

QRect TfrmMain::NormalPlacement() const
{
    // Maximized or minimized windows report the place they restore to.
    return (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) ? normalGeometry() : geometry();
}

int TfrmMain::StateNumber() const
{
    const Qt::WindowStates s = windowState();
    // Both flags set counts as maximized, 2.
    return s & Qt::WindowMaximized ? 2 : s & Qt::WindowMinimized ? 1 : 0;
}

bool TfrmMain::StateChangedByUser() const
{
    // A negative m_placedState means no placement yet, reported as unchanged.
    return m_placedState >= 0 && StateNumber() != m_placedState;
}

bool TfrmMain::PlaceChangedByUser() const
{
    return m_placedState >= 0 && !StillWherePlaced(NormalPlacement(), m_placedNormal, m_frameSeen);
}

void TfrmMain::mnItmOfflineClick()
{
    if (!m_appControl)
        return;
    // The check is then read back from IsOnline(), so it shows the state the thread reports rather
    // than the one asked for.
    m_appControl->SetOnline(!m_appControl->IsOnline());
    mnItmOffline->setChecked(m_appControl->IsOnline());
}

void TfrmMain::mnItmVertikalniZobrazeniClick()
{
    mnItmVertikalniZobrazeni->setChecked(!mnItmVertikalniZobrazeni->isChecked());
    ApplyVertical(mnItmVertikalniZobrazeni->isChecked());
}

void TfrmMain::ApplyVertical(bool vertical)
{
    if (!m_guiControl || !m_guiControl->ChannelPanel())
        return;
    TfrmChannelSet* panel = m_guiControl->ChannelPanel();
    // Rebuilds the frames for all ChannelMax channels in the new orientation, then refreshes;
    // nothing before Attach makes the panel.
    panel->SetLayout(ChannelMax, vertical);
    panel->BuildFrames();
    panel->Refresh();
}

void TfrmMain::mnItmHeaderClick()
{
    if (!m_logMeta || !m_appControl)
        return;
    m_logMeta->SetParams(m_appControl->GetParams());
    // The caption is updated on any result, as the dialog edits the set whose Description it
    // shows.
    velstra::ShowDialog(m_logMeta, [this](int) { UpdateCaption(); }, this);
}

void TfrmMain::mnItmNastaveniVzhleduClick()
{
    if (m_guiControl && m_guiControl->Attached())
        m_guiControl->ShowColourDialog();
}

void TfrmMain::cbDebugClick()
{
    if (!m_debug)
        return;
    // The check box shows or closes the debug form.
    if (cbDebug->isChecked())
        m_debug->show();
    else
        m_debug->close();
}

// --- closing --------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // The third close, made by CloseTick after both threads ended, is accepted.
    if (m_closeState == CloseState::Done) {
        if (m_debug)
            m_debug->close();
        event->accept();
        return;
    }
    event->ignore();
    // Further close requests while stopping are refused without repeating the steps.
    if (m_closeState != CloseState::Open)
        return;
    // Settings are saved once, before any thread stops.
    if (m_guiControl && m_guiControl->Attached())
        m_guiControl->SaveSettings();
    // First the acquisition thread, then the refresh thread, which reads
    // the acquisition thread's set until it ends; the event loop keeps
    // serving their calls meanwhile.
    m_closeState = CloseState::StoppingAcquisition;
    if (m_appControl)
        m_appControl->Stop();
    m_closeTimer->start();
}

void TfrmMain::CloseTick()
{
    // One tick can pass both stages when the refresh thread ends at once.
    if (m_closeState == CloseState::StoppingAcquisition) {
        if (!Ended(m_appControl.get()))
            return;
        m_closeState = CloseState::StoppingRefresh;
        if (m_guiControl)
            m_guiControl->Stop();
    }
    if (m_closeState == CloseState::StoppingRefresh) {
        if (!Ended(m_guiControl.get()))
            return;
        m_closeTimer->stop();
        // Freed in the same order as the destructor; close() then comes back to closeEvent in Done
        // and is accepted.
        m_guiControl.reset();
        m_appControl.reset();
        m_closeState = CloseState::Done;
        close();
    }
}

} // namespace zozer
