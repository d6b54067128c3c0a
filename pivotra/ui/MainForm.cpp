#include "pivotra/ui/MainForm.h"
#include "common/Common_utils.h"
#include "common/TypedMessages.h"
#include "common/comm_layer_USB.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "device/ZV_Menu.h"
#include "pivotra/Lang.h"
#include "pivotra/StarterSetup.h"
#include "pivotra/ui/DialogHelper.h"
#include "pivotra/ui/MainView.h"
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace pivotra {

namespace {

const char* const kCategory = "UNIT_MAIN";
const char* const kPlacementKey = "Pivotra";

constexpr int kStartDelayMs = 500;
constexpr int kRetryDelayMs = 2000;
// Attempts after this many faults may use the local copy of the menu.
constexpr int kFaultsBeforeOffline = 3;

// The vehicle kinds: group mask and the main dictionary's caption id.
struct TypeCarRow {
    uint32_t mask;
    uint32_t dictId;
};
constexpr TypeCarRow kTypeCarRows[] = {
    {0x006, 122}, {0x008, 123}, {0x030, 124}, {0x080, 125}, {0x100, 126},
    {0x040, 127}, {0x600, 128}, {0x800, 129}, {0x001, 130},
};

// An icon's size on the selection pages.
constexpr int kIconWidth = 100;
constexpr int kIconHeight = 120;
constexpr int kIconPicture = 60;

QLabel* PlainLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QFrame* Frame(const char* name, QWidget* parent)
{
    auto* f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    return f;
}

QPushButton* MenuEntry(const char* name, QWidget* parent, bool checkable = false)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFlat(true);
    b->setCheckable(checkable);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

} // namespace

TfrmMain::TfrmMain(TMainFormOptions options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("frmMain"));
    if (!m_options.usbDriverPresent)
        m_options.usbDriverPresent = [] { return velstra::TCommLayerUSB::IsUSBDriverPresent(); };
    if (!m_options.exitProgram)
        m_options.exitProgram = [](int code) { QCoreApplication::exit(code); };

    BuildForm();
    m_config = std::make_unique<velstra::TDConfiguration>();
    m_comm = std::make_unique<velstra::TDCommunication>(m_config.get());
    ChooseLink();
    Subscribe();
    m_loadTask = std::make_shared<TLoadMainMenuTask>(m_comm.get(), m_config.get());
    m_faultCount = 0;
    SetMainForm(this);
    InitView();
}

TfrmMain::~TfrmMain()
{
    // After the detach the task posts nothing more; its run is awaited before
    // the objects it uses go.
    if (m_loadTask) {
        m_loadTask->Abort();
        m_loadTask->Detach();
    }
    try {
        m_loadRun.Wait();
    } catch (...) {
    }
    m_comm.reset();
    m_config.reset();
}

// ---------------------------------------------------------------- the form

void TfrmMain::BuildForm()
{
    setMinimumSize(500, 400);
    resize(sizeHint());
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(BuildTopBar());

    m_central = new QWidget(this);
    m_central->setObjectName(QStringLiteral("panelPages"));
    auto* pages = new QVBoxLayout(m_central);
    pages->setContentsMargins(0, 0, 0, 0);
    pages->setSpacing(0);
    pages->addWidget(BuildLoadPanel());
    pages->addWidget(BuildTypeCarPanel());
    pages->addWidget(BuildManufPanel());
    pages->addWidget(BuildCarPanel());
    root->addWidget(m_central, 1);
    root->addWidget(BuildStatusBar());
    BuildSideMenu();

    // Design-time leftovers of the debugging build stay hidden.
    auto* memo = new QTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->hide();

    timerMain = new QTimer(this);
    timerMain->setObjectName(QStringLiteral("timerMain"));
    timerMain->setInterval(kStartDelayMs);
    connect(timerMain, &QTimer::timeout, this, &TfrmMain::timerMainTimer);
    tmrProgressBar = new QTimer(this);
    tmrProgressBar->setObjectName(QStringLiteral("tmrProgressBar"));
    connect(tmrProgressBar, &QTimer::timeout, this, &TfrmMain::tmrProgressBarTimer);
}

QWidget* TfrmMain::BuildTopBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("menuBar"));
    auto* outer = new QHBoxLayout(bar);
    outer->setContentsMargins(0, 0, 0, 0);
    QFrame* bg = Frame("menuBarBg", bar);
    outer->addWidget(bg);
    auto* row = new QHBoxLayout(bg);
    row->setContentsMargins(6, 4, 6, 4);
    auto* menuButton = new QToolButton(bg);
    menuButton->setObjectName(QStringLiteral("btnShowMenu"));
    menuButton->setText(QStringLiteral("\u2630"));
    menuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menuButton->setAutoRaise(true);
    QFont f = menuButton->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    menuButton->setFont(f);
    connect(menuButton, &QToolButton::clicked, this, &TfrmMain::btnShowMenuClick);
    row->addWidget(menuButton);
    QLabel* title = PlainLabel("lblCarType", bg);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    title->setFont(tf);
    row->addWidget(title, 1);
    auto* back = new QPushButton(bg);
    back->setObjectName(QStringLiteral("btnManufBack"));
    back->hide();
    connect(back, &QPushButton::clicked, this, &TfrmMain::btnManufBackClick);
    row->addWidget(back);
    return bar;
}

QWidget* TfrmMain::BuildLoadPanel()
{
    QFrame* panel = Frame("panelLoad", m_central);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(24, 24, 24, 16);
    col->addStretch(1);
    QLabel* hint = PlainLabel("lblPanelLoadHint", panel);
    QFont f = hint->font();
    f.setPointSize(18);
    hint->setFont(f);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    col->addWidget(hint);
    col->addStretch(1);

    QFrame* warning = Frame("panelLoadWarning", panel);
    auto* row = new QHBoxLayout(warning);
    row->setContentsMargins(8, 8, 8, 8);
    QLabel* img = PlainLabel("imgLoadWarning", warning);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    img->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(iconSize, iconSize));
    row->addWidget(img, 0, Qt::AlignTop);
    QLabel* text = PlainLabel("lblLoadWarning", warning);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto* cancel = new QPushButton(warning);
    cancel->setObjectName(QStringLiteral("btnLoadCancel"));
    connect(cancel, &QPushButton::clicked, this, &TfrmMain::btnLoadCancelClick);
    row->addWidget(cancel, 0, Qt::AlignVCenter);
    warning->hide();
    col->addWidget(warning);

    auto* bar = new QProgressBar(panel);
    bar->setObjectName(QStringLiteral("pbLoad"));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->hide();
    col->addWidget(bar);
    return panel;
}

QWidget* TfrmMain::BuildTypeCarPanel()
{
    QFrame* panel = Frame("panelTypeCar", m_central);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("panelTypeCarScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("panelTypeCarScrollContent"));
    content->setAutoFillBackground(false);
    auto* grid = new QGridLayout(content);
    grid->setSpacing(10);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);   // the page's colour shows through
    col->addWidget(scroll);
    panel->hide();
    return panel;
}

QWidget* TfrmMain::BuildManufPanel()
{
    QFrame* panel = Frame("panelManuf", m_central);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* scroll = new QScrollArea(panel);
    scroll->setObjectName(QStringLiteral("panelManufScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("panelManufScrollContent"));
    scroll->setWidget(content);
    content->setAutoFillBackground(false);
    col->addWidget(scroll, 1);

    // The pattern of a manufacturer icon; never shown itself.
    auto* tmpl = new QWidget(panel);
    tmpl->setObjectName(QStringLiteral("iconTemplate"));
    tmpl->setFixedSize(kIconWidth, kIconHeight);
    tmpl->hide();

    QFrame* history = Frame("panelManufHistory", panel);
    auto* row = new QHBoxLayout(history);
    row->setContentsMargins(10, 6, 10, 6);
    row->addWidget(PlainLabel("lblHistory", history));
    auto* box = new QComboBox(history);
    box->setObjectName(QStringLiteral("cbHistory"));
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(20);
    row->addWidget(box, 1);
    auto* load = new QPushButton(history);
    load->setObjectName(QStringLiteral("btnHistory"));
    // The session window that this starts is not part of this window yet.
    load->setEnabled(false);
    row->addWidget(load);
    history->hide();
    col->addWidget(history);
    panel->hide();
    return panel;
}

QWidget* TfrmMain::BuildCarPanel()
{
    QFrame* panel = Frame("panelCar", m_central);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 8, 8, 8);
    auto* tabs = new QTabWidget(panel);
    tabs->setObjectName(QStringLiteral("tabsLeft"));
    auto* tree = new QWidget(tabs);
    tree->setObjectName(QStringLiteral("tabTree"));
    auto* treeCol = new QVBoxLayout(tree);
    auto* search = new QLineEdit(tree);
    search->setObjectName(QStringLiteral("txtSearch"));
    search->setClearButtonEnabled(true);
    treeCol->addWidget(search);
    auto* trTree = new QTreeWidget(tree);
    trTree->setObjectName(QStringLiteral("trTree"));
    trTree->setHeaderHidden(true);
    treeCol->addWidget(trTree, 1);
    tabs->addTab(tree, QString());
    auto* list = new QWidget(tabs);
    list->setObjectName(QStringLiteral("tabList"));
    new QVBoxLayout(list);
    tabs->addTab(list, QString());
    row->addWidget(tabs, 3);

    auto* content = new QWidget(panel);
    content->setObjectName(QStringLiteral("panelCarContent"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    for (const char* name : {"gbCarPhotoText", "gbCablesText", "gbInfoText", "gbActionText", "gbHorizontalText",
                             "gbVerticalText", "gbFotoConText"}) {
        auto* gb = new QGroupBox(content);
        gb->setObjectName(QLatin1String(name));
        auto* gbCol = new QVBoxLayout(gb);
        if (QLatin1String(name) == QLatin1String("gbInfoText")) {
            auto* info = new QTextEdit(gb);
            info->setObjectName(QStringLiteral("txtInfo"));
            info->setReadOnly(true);
            info->setAcceptRichText(false);
            info->setLineWrapMode(QTextEdit::WidgetWidth);
            gbCol->addWidget(info);
        } else if (QLatin1String(name) == QLatin1String("gbActionText")) {
            auto* detect = new QPushButton(gb);
            detect->setObjectName(QStringLiteral("btnAutoDetect"));
            detect->setEnabled(false);
            gbCol->addWidget(detect);
        }
        col->addWidget(gb);
    }
    for (const char* name : {"gbDebugCar", "gbDebugECU"}) {
        auto* gb = new QGroupBox(content);
        gb->setObjectName(QLatin1String(name));
        gb->hide();
    }
    row->addWidget(content, 1);
    panel->hide();
    return panel;
}

QWidget* TfrmMain::BuildStatusBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("statusBar"));
    auto* outer = new QHBoxLayout(bar);
    outer->setContentsMargins(0, 0, 0, 0);
    QFrame* bg = Frame("statusBarBg", bar);
    outer->addWidget(bg);
    auto* row = new QHBoxLayout(bg);
    row->setContentsMargins(8, 3, 8, 3);
    QLabel* text = PlainLabel("lblStatusBar", bg);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text, 1);
    return bar;
}

void TfrmMain::BuildSideMenu()
{
    menuLayout = new QWidget(this);
    menuLayout->setObjectName(QStringLiteral("menuLayout"));
    auto* row = new QHBoxLayout(menuLayout);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QFrame* box = Frame("menuBox", menuLayout);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(4, 8, 4, 8);
    col->setSpacing(2);
    QPushButton* delHistory = MenuEntry("menu1btnDeleteHistory", box);
    connect(delHistory, &QPushButton::clicked, this, &TfrmMain::menu1btnDeleteHistoryClick);
    QPushButton* delCache = MenuEntry("menu1btnDeleteCache", box);
    connect(delCache, &QPushButton::clicked, this, &TfrmMain::menu1btnDeleteCacheClick);
    QPushButton* print = MenuEntry("menu1btnPrint", box);
    print->hide();
    QPushButton* hideUnknown = MenuEntry("menu2btnHideUnknown", box, true);
    connect(hideUnknown, &QPushButton::clicked, this, &TfrmMain::menu2btnHideUnknownClick);
    QPushButton* showFaults = MenuEntry("menu2btnShowFauts", box, true);
    connect(showFaults, &QPushButton::clicked, this, &TfrmMain::menu2btnShowFautsClick);
    // The device content, about and settings dialogs open from here once they exist.
    QPushButton* device = MenuEntry("menu3btnDevice", box);
    device->hide();
    QPushButton* about = MenuEntry("menu3btnAbout", box);
    about->hide();
    QPushButton* settings = MenuEntry("menu3btnSettings", box);
    settings->hide();
    QPushButton* exitButton = MenuEntry("menu4btnExit", box);
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    for (QPushButton* b : {delHistory, delCache, print, hideUnknown, showFaults, device, about, settings})
        col->addWidget(b);
    col->addSpacing(12);
    col->addWidget(exitButton);
    col->addStretch(1);
    row->addWidget(box);

    // The shade beside the open menu closes it when clicked.
    auto* shade = new QWidget(menuLayout);
    shade->setObjectName(QStringLiteral("menuShade"));
    shade->setAutoFillBackground(true);
    QPalette p = shade->palette();
    p.setColor(QPalette::Window, QColor(0, 0, 0, 70));
    shade->setPalette(p);
    shade->installEventFilter(this);
    row->addWidget(shade, 1);
    menuLayout->hide();
}

void TfrmMain::PlaceSideMenu()
{
    if (menuLayout && m_central)
        menuLayout->setGeometry(m_central->geometry());
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->objectName() == QLatin1String("menuShade") && event->type() == QEvent::MouseButtonPress) {
        btnShowMenuClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- set-up

void TfrmMain::ChooseLink()
{
    // Settings, dictionaries, the link of the configured kind and the text
    // table of the configured language, before any text is shown.
    SetUpStarter(*m_config, *m_comm, m_options.setup);
    if (m_config->connection == QLatin1String("USB") && !m_options.usbDriverPresent()) {
        ShowMessageDialog(GetLangText(48), GetLangText(85), DIALOG_ERROR,
                          [this](int) { EndProgram(1); }, this);
    }
}

void TfrmMain::Subscribe()
{
    velstra::Subscribe(this, TLoadMainMenuTask_statusLoadingInfo, &TfrmMain::msg_statusLoadingInfo);
    velstra::Subscribe(this, TLoadMainMenuTask_setMainFormCaption, &TfrmMain::msg_setMainFormCaption);
    velstra::Subscribe(this, TLoadMainMenuTask_warnUnsupportedOvira, &TfrmMain::msg_warnUnsupportedOvira);
    velstra::Subscribe(this, TLoadMainMenuTask_langOrColorChanged, &TfrmMain::msg_langOrColorChanged);
    velstra::Subscribe(this, TLoadMainMenuTask_statusLoadingMenu, &TfrmMain::msg_statusLoadingMenu);
    velstra::Subscribe(this, TLoadMainMenuTask_resetLoadIndicator, &TfrmMain::msg_resetLoadIndicator);
    velstra::Subscribe(this, TLoadMainMenuTask_statusProcessingMenu, &TfrmMain::msg_statusProcessingMenu);
    velstra::Subscribe(this, TLoadMainMenuTask_statusLoadingDict, &TfrmMain::msg_statusLoadingDict);
    velstra::Subscribe(this, TLoadMainMenuTask_loadMainMenuDone, &TfrmMain::msg_loadMainMenuDone);
    velstra::Subscribe(this, TLoadMainMenuTask_loadMainMenuTaskFault, &TfrmMain::msg_loadMainMenuTaskFault);
    velstra::Subscribe(this, velstra::TDCommunication_slowCommunication, &TfrmMain::msg_slowCommunication);
}

void TfrmMain::InitView()
{
    if (QWidget* w = findChild<QWidget*>(QStringLiteral("gbDebugCar")))
        w->hide();
    if (QWidget* w = findChild<QWidget*>(QStringLiteral("gbDebugECU")))
        w->hide();
    if (auto* info = findChild<QTextEdit*>(QStringLiteral("txtInfo")))
        info->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    ShowMainPage(PAGE_LOAD);
    InitMainView();
    SetDefaultCaption();
    SetAboutMenuText(m_config->MakerName);
    ApplyMainColor(m_config->Color);
    UpdateMenuToggles(*m_config);
    ApplyLanguageTexts();
}

void TfrmMain::EndProgram(int exitCode)
{
    m_exitCode = exitCode;
    close();
    m_options.exitProgram(exitCode);
}

void TfrmMain::WaitForRun()
{
    try {
        m_loadRun.Wait();
    } catch (...) {
    }
}

// ---------------------------------------------------------------- events

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    PlaceSideMenu();
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    if (auto* hint = findChild<QLabel*>(QStringLiteral("lblPanelLoadHint")))
        hint->setText(QStringLiteral("..."));
    timerMain->setInterval(kStartDelayMs);
    timerMain->start();
    m_config->LoadWindowPlacement(QLatin1String(kPlacementKey), this);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    if (!m_closing) {
        m_closing = true;
        timerMain->stop();
        tmrProgressBar->stop();
        DeleteManufIcons();
        m_config->SaveWindowPlacement(QLatin1String(kPlacementKey), this);
        // A load still running stops at its next step and reports nothing more.
        m_loadTask->Abort();
        m_loadTask->Detach();
        for (const char* name : TLoadMainMenuTask_messages)
            velstra::ThreadMessaging::RemoveHandler(QLatin1String(name));
        velstra::ThreadMessaging::RemoveHandler(velstra::TDCommunication_slowCommunication.Name());
    }
    event->accept();
}

void TfrmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceSideMenu();
}

void TfrmMain::timerMainTimer()
{
    timerMain->stop();
    if (m_closing)
        return;
    ShowConnecting(m_config->ConnectionText);
    m_loadTask->AllowOffline = m_faultCount > kFaultsBeforeOffline;
    VLOG(velstra::LOG_INFO, QLatin1String(kCategory), "TfrmMain::timerMainTimer",
         QStringLiteral("Starting loadMainMenuTask"));
    ++m_attempts;
    m_loadRun = velstra::TAbortableTask::Start(m_loadTask);
}

void TfrmMain::tmrProgressBarTimer()
{
    ShowLoadProgress(m_loadTask->GetProgress());
}

void TfrmMain::btnLoadCancelClick()
{
    m_loadTask->Abort();
}

void TfrmMain::btnShowMenuClick()
{
    if (menuLayout->isVisible()) {
        menuLayout->hide();
    } else {
        PlaceSideMenu();
        menuLayout->show();
        menuLayout->raise();
    }
}

void TfrmMain::btnManufBackClick()
{
    auto* panelCar = findChild<QWidget*>(QStringLiteral("panelCar"));
    if (panelCar && panelCar->isVisible()) {
        ShowHistoryList();
        ShowMainPage(PAGE_MANUF);
    } else {
        if (auto* title = findChild<QLabel*>(QStringLiteral("lblCarType")))
            title->clear();
        ShowMainPage(PAGE_TYPE_CAR);
    }
}

void TfrmMain::typeCarIconClick(int number)
{
    auto* icon = findChild<QToolButton*>(QStringLiteral("typeCarIcon%1").arg(number));
    if (!icon)
        return;
    m_groupMask = icon->property("Tag").toUInt();
    if (auto* title = findChild<QLabel*>(QStringLiteral("lblCarType")))
        title->setText(icon->property("Caption").toString());
    DeleteManufIcons();
    ShowHistoryList();
    ShowMainPage(PAGE_MANUF);
}

void TfrmMain::menu2btnHideUnknownClick()
{
    m_config->hideUnknowns = !m_config->hideUnknowns;
    UpdateMenuToggles(*m_config);
}

void TfrmMain::menu2btnShowFautsClick()
{
    m_config->showFaults = !m_config->showFaults;
    UpdateMenuToggles(*m_config);
}

void TfrmMain::menu1btnDeleteHistoryClick()
{
    ShowMessageDialog(GetLangText(86), GetLangText(82), DIALOG_CONFIRMATION, &TfrmMain::clearHistoryAnswer, this);
}

void TfrmMain::menu1btnDeleteCacheClick()
{
    ShowMessageDialog(GetLangText(86), GetLangText(82), DIALOG_CONFIRMATION, &TfrmMain::clearCacheAnswer, this);
}

void TfrmMain::clearHistoryAnswer(int answer)
{
    if (answer != ANSWER_YES)
        return;
    m_config->ClearHistory();
    ShowHistoryList();
    UpdateMenuToggles(*m_config);
    ShowMessageDialog(GetLangText(87), GetLangText(30), DIALOG_INFORMATION);
}

void TfrmMain::clearCacheAnswer(int answer)
{
    if (answer != ANSWER_YES)
        return;
    // Only the files of the cache folder itself; never what a link or a
    // sub-folder points at.
    QDir dir(m_config->DictCacheDir);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& f : files)
        QFile::remove(f.absoluteFilePath());
    QFile::remove(m_config->MenuCacheFile);
    ShowMessageDialog(GetLangText(31), GetLangText(30), DIALOG_INFORMATION);
}

// ---------------------------------------------------------------- pages

void TfrmMain::ShowTypeCarIcons(uint32_t groupsPresent)
{
    auto* content = findChild<QWidget*>(QStringLiteral("panelTypeCarScrollContent"));
    auto* grid = content ? qobject_cast<QGridLayout*>(content->layout()) : nullptr;
    if (!grid)
        return;
    for (int n = 0;; ++n) {
        QWidget* old = findChild<QWidget*>(QStringLiteral("typeCarIcon%1").arg(n));
        if (!old)
            break;
        delete old;
    }
    int n = 0;
    for (const TypeCarRow& row : kTypeCarRows) {
        QString caption;
        if (m_config->Dict->GetText(1, row.dictId, caption) < 0 && caption.isEmpty())
            caption = velstra::CZV_Dict::NoDictText(row.dictId);
        const uint32_t tag = row.mask & groupsPresent;
        auto* icon = new QToolButton(content);
        icon->setObjectName(QStringLiteral("typeCarIcon%1").arg(n));
        icon->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // Shown with "&" as it stands.
        QString shown = caption;
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        icon->setText(shown);
        icon->setToolTip(caption);
        icon->setProperty("Tag", tag);
        icon->setProperty("Caption", caption);
        icon->setIconSize(QSize(kIconPicture, kIconPicture));
        const QString picture = m_config->PicturesL1Dir + m_config->GetPathDelimiter() +
                                QStringLiteral("_CarTyp%1.jpg").arg(n);
        if (QFileInfo::exists(picture))
            icon->setIcon(QIcon(picture));
        icon->setMinimumSize(kIconWidth, kIconHeight);
        icon->setMaximumWidth(2 * kIconWidth);
        icon->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        icon->setCursor(Qt::PointingHandCursor);
        icon->setEnabled(tag != 0);
        connect(icon, &QToolButton::clicked, this, [this, n] { typeCarIconClick(n); });
        grid->addWidget(icon, n / 3, n % 3);
        ++n;
    }
}

void TfrmMain::ShowHistoryList()
{
    auto* panel = findChild<QWidget*>(QStringLiteral("panelManufHistory"));
    auto* box = findChild<QComboBox*>(QStringLiteral("cbHistory"));
    if (!panel || !box)
        return;
    panel->hide();
    if (!m_config->HasHistory())
        return;
    box->clear();
    box->addItems(m_config->History);
    box->setCurrentIndex(0);
    panel->show();
}

void TfrmMain::DeleteManufIcons()
{
    for (int n = 0;; ++n) {
        QWidget* icon = findChild<QWidget*>(QStringLiteral("manufIcon%1").arg(n));
        if (!icon)
            break;
        delete icon;
    }
}

// ---------------------------------------------------------------- messages

void TfrmMain::msg_statusLoadingInfo() { ShowLoadingInfo(); }
void TfrmMain::msg_statusLoadingMenu() { ShowLoadingMenu(); }
void TfrmMain::msg_statusProcessingMenu() { ShowProcessingMenu(); }
void TfrmMain::msg_statusLoadingDict() { ShowLoadingDict(); }
void TfrmMain::msg_resetLoadIndicator() { ResetLoadIndicator(); }
void TfrmMain::msg_slowCommunication() { ShowSlowConnectionWarning(); }

void TfrmMain::msg_setMainFormCaption(const QString& caption)
{
    SetMainCaption(caption);
}

void TfrmMain::msg_warnUnsupportedOvira(const unsigned int& oviraVer)
{
    if (oviraVer > TLoadMainMenuTask::SupportedOviraVer)
        ShowMessageDialog(GetLangText(59), GetLangText(84), DIALOG_WARNING);
    else if (oviraVer < TLoadMainMenuTask::SupportedOviraVer)
        ShowMessageDialog(GetLangText(60), GetLangText(84), DIALOG_WARNING);
}

void TfrmMain::msg_langOrColorChanged()
{
    ApplyLanguageTexts();
    ApplyMainColor(m_config->Color);
}

void TfrmMain::msg_loadMainMenuDone()
{
    WaitForRun();
    ShowCreatingIcons();
    DeleteManufIcons();
    ShowTypeCarIcons(m_config->MenuModel->MENU_Get_Car_Groups());
    if (auto* title = findChild<QLabel*>(QStringLiteral("lblCarType")))
        title->clear();
    ShowMainPage(PAGE_TYPE_CAR);
    ShowLoadDone(!m_config->MenuModel->Online);
    ShowHistoryList();
}

QString TfrmMain::MenuParseFailedText()
{
    return LangCurrentBit() == 1 ? QStringLiteral("Menu ze zařízení se nepodařilo zpracovat.")
                                 : QStringLiteral("The device menu could not be processed.");
}

void TfrmMain::msg_loadMainMenuTaskFault(const TLoadMainMenuTaskFault& fault)
{
    WaitForRun();
    ++m_faultCount;
    const QString text = fault.GetText();
    switch (fault.GetCode()) {
    case 0:
        ShowMessageDialog(GetLangText(46), GetLangText(83), DIALOG_ERROR, [this](int) { EndProgram(1); }, this);
        break;
    case LOADMENU_FAULT_MENU:
        ShowMessageDialog(GetLangText(55) + QLatin1Char('\n') + text, GetLangText(54), DIALOG_ERROR);
        break;
    case LOADMENU_FAULT_OFFLINE:
        VLOG(velstra::LOG_ERROR, QLatin1String(kCategory), "TfrmMain::msg_loadMainMenuTaskFault",
             QStringLiteral("Device Offline, retry"));
        if (!m_closing) {
            timerMain->setInterval(kRetryDelayMs);
            timerMain->start();
        }
        break;
    case LOADMENU_FAULT_PARSE: {
        QString message = MenuParseFailedText();
        if (!text.isEmpty())
            message += QLatin1Char('\n') + text;
        ShowMessageDialog(message, GetLangText(4), DIALOG_ERROR);
        break;
    }
    case LOADMENU_FAULT_INTERRUPTED:
        ShowMessageDialog(GetLangText(8), GetLangText(54), DIALOG_ERROR);
        ShowInterrupted();
        break;
    case LOADMENU_FAULT_UNKNOWN:
        VLOG(velstra::LOG_ERROR, QLatin1String(kCategory), "TfrmMain::msg_loadMainMenuTaskFault",
             QStringLiteral("Unknown error"));
        ShowMessageDialog(GetLangText(6) + QStringLiteral(":\n ") + text, GetLangText(6), DIALOG_ERROR);
        break;
    default:
        break;
    }
}

} // namespace pivotra
