/*
 * Builds the main window in code, naming each widget so that later steps can find it again with
 * findChild. It also owns the configuration, the communication layer and the background task that
 * loads the device menu. timerMain starts that task after the window is first shown, and the task
 * reports back through subscribed thread messages (the msg_ handlers). Those messages lead from
 * the load page to the vehicle-type icons, then to the manufacturer icons, and then to the vehicle
 * page with its tree and list. Start, auto-detect and history each end in StartSession, which
 * closes this window's link and opens the session window. Closing stops the timers, aborts and
 * detaches the task and removes the message handlers.
 */
#include "pivotra/ui/MainForm.h"
#include "common/Common_utils.h"
#include "common/PrintCopy.h"
#include "common/TypedMessages.h"
#include "common/comm_layer_USB.h"
#include "common/ui/WindowMarks.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "device/ZV_Menu.h"
#include "pivotra/Lang.h"
#include "pivotra/SelectionLayout.h"
#include "pivotra/SelectionModels.h"
#include "pivotra/StarterSetup.h"
#include "pivotra/ui/AboutForm.h"
#include "pivotra/ui/CarView.h"
#include "pivotra/ui/DialogHelper.h"
#include "pivotra/ui/FormParts.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ui/MainView.h"
#include "pivotra/ui/ManufView.h"
#include "pivotra/ui/SettingsForm.h"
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
#include <QListView>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace pivotra {

namespace {

const char* const kMainCategory = "UNIT_MAIN";
const char* const kPlacementKey = "Pivotra";

// Delay before the first menu load, counted from the first showEvent.
constexpr int kStartDelayMs = 500;
// Delay before retrying a load that failed because the device was offline.
constexpr int kRetryDelayMs = 2000;
// Attempts after this many faults may use the local copy of the menu.
constexpr int kFaultsBeforeOffline = 3;

// Flat, full-width entry of the side menu; checkable entries act as on/off toggles.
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

// Order matters here. The models exist before BuildForm because the tree, combo boxes and list
// take them as models. The configuration comes before the communication layer, which keeps a
// pointer to it. The link is chosen before the task, which is given both.
TfrmMain::TfrmMain(TMainFormOptions options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("frmMain"));
    // Options left empty fall back to the real USB driver check and to leaving the Qt event loop.
    if (!m_options.usbDriverPresent)
        m_options.usbDriverPresent = [] { return velstra::TCommLayerUSB::IsUSBDriverPresent(); };
    if (!m_options.exitProgram)
        m_options.exitProgram = [](int code) { QCoreApplication::exit(code); };

    m_manufList = new TSelectionListModel(this);
    m_carList = new TSelectionListModel(this);
    m_typeList = new TSelectionListModel(this);
    m_ecuList = new TSelectionListModel(this);
    m_carTree = new TCarTreeModel(this);
    BuildForm();
    // A suite folder given for the run is the only one looked at.
    m_config = std::make_unique<velstra::TDConfiguration>(m_options.setup.suiteDir);
    m_comm = std::make_unique<velstra::TDCommunication>(m_config.get());
    ChooseLink();
    Subscribe();
    // The task keeps raw pointers to the communication layer and the configuration. It is a
    // shared_ptr because TAbortableTask::Start takes it in that form.
    m_loadTask = std::make_shared<TLoadMainMenuTask>(m_comm.get(), m_config.get());
    m_faultCount = 0;
    // Registered before InitView, which calls the main-view helpers.
    SetMainForm(this);
    // Print copies that a killed run left in the temporary folder.
    velstra::RemoveStalePrintCopies(QStringLiteral("Pivotra"));
    InitView();
    // Made once and filled afresh at every opening.
    m_settings = new TfrmSettings(this);
    m_about = new TfrmAbout(this);
    m_deviceContent = new TfrmDeviceContent(this);
}

// The load run is ended first and the session window is destroyed next, because both hold pointers
// into the communication layer and the configuration that are released after them.
TfrmMain::~TfrmMain()
{
    EndTaskRun(m_loadTask.get(), m_loadRun);
    m_session.reset();
    m_comm.reset();
    m_config.reset();
}

// ---------------------------------------------------------------- the form

void TfrmMain::BuildForm()
{
    // The four pages share one column in m_central, and the view helpers show one of them at a
    // time. The side menu lies over that column outside the layout.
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

    // timerMain calls timerMainTimer after kStartDelayMs. showEvent starts it, and an offline
    // fault starts it again.
    timerMain = NamedTimer("timerMain", this, kStartDelayMs, &TfrmMain::timerMainTimer);
    tmrProgressBar = NamedTimer("tmrProgressBar", this, 0, &TfrmMain::tmrProgressBarTimer);
}

QWidget* TfrmMain::BuildTopBar()
{
    // Top bar holding the menu button, the bold title of the chosen vehicle type and a back
    // button.
    const TBackedBar bar = BackedBar("menuBar", this, 6, 4);
    QFrame* bg = bar.background;
    QHBoxLayout* row = bar.row;
    auto* menuButton = new QToolButton(bg);
    menuButton->setObjectName(QStringLiteral("btnShowMenu"));
    menuButton->setText(QStringLiteral("\u2630"));
    menuButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menuButton->setAutoRaise(true);
    QFont f = menuButton->font();
    // The menu glyph is drawn 1.4 times the normal font size so it is easier to hit.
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
    // Hidden here; the view helpers decide when the back button appears.
    back->hide();
    connect(back, &QPushButton::clicked, this, &TfrmMain::btnManufBackClick);
    row->addWidget(back);
    return bar.bar;
}

QWidget* TfrmMain::BuildLoadPanel()
{
    // Load page: a large centred hint between two stretches, then the warning with its cancel
    // button, then the progress bar.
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

    const TLoadWarning warning = LoadWarning(panel, QStyle::SP_MessageBoxCritical);
    // Cancel only asks the running load to stop; the task reports the result through its messages.
    connect(warning.cancel, &QPushButton::clicked, this, &TfrmMain::btnLoadCancelClick);
    col->addWidget(warning.panel);

    QProgressBar* bar = LoadProgressBar(panel);
    bar->setValue(0);
    col->addWidget(bar);
    return panel;
}

QWidget* TfrmMain::BuildTypeCarPanel()
{
    QFrame* panel = Frame("panelTypeCar", m_central);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    QScrollArea* scroll = ClearScrollArea("panelTypeCarScroll", panel);
    // The viewport's resize events reach eventFilter, which lays the vehicle-type icons out again
    // for the new width.
    scroll->viewport()->installEventFilter(this);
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
    QScrollArea* scroll = ClearScrollArea("panelManufScroll", panel);
    scroll->viewport()->installEventFilter(this);
    col->addWidget(scroll, 1);

    // The pattern of a manufacturer icon; never shown itself.
    auto* tmpl = new QWidget(panel);
    tmpl->setObjectName(QStringLiteral("iconTemplate"));
    tmpl->setFixedSize(kIconWidth, kIconHeight);
    tmpl->hide();

    // History row: a combo box of earlier selections and a button that starts a session with the
    // chosen one.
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
    connect(load, &QPushButton::clicked, this, &TfrmMain::btnHistoryClick);
    row->addWidget(load);
    history->hide();
    col->addWidget(history);
    panel->hide();
    return panel;
}

namespace {

// A picture box of the vehicle page: caption, picture, and for the
// outlines the connector marker.
QFrame* PictureBox(const char* name, const char* caption, const char* image, const char* pointer, QWidget* parent)
{
    // The box starts hidden; the view helpers show the boxes that have something to show.
    QFrame* box = Frame(name, parent);
    box->setFrameShape(QFrame::StyledPanel);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(4, 2, 4, 4);
    col->setSpacing(2);
    QLabel* title = PlainLabel(caption, box);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    col->addWidget(title);
    if (image) {
        auto* img = new TFitImage(box);
        img->setObjectName(QLatin1String(image));
        // Ignored size policies keep the picture's own size from widening or lengthening the box.
        img->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        col->addWidget(img, 1);
    }
    if (pointer) {
        // The ring is a child of the box but is not in its layout, so it can be moved freely over
        // the picture.
        auto* ptr = new QFrame(box);
        ptr->setObjectName(QLatin1String(pointer));
        // The red ring marks the connector's place on the picture.
        velstra::MarkLiesOver(ptr);
        ptr->setFixedSize(10, 10);
        ptr->setStyleSheet(QStringLiteral("QFrame{border:2px solid red;border-radius:5px;background:transparent;}"));
        ptr->hide();
    }
    box->hide();
    return box;
}

// Control units with a fault text after a detection stand out.
class TMarkedUnitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Items whose ROLE_MARKED data is true are drawn in bold red text; all other items keep the
    // default style.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(ROLE_MARKED).toBool()) {
            option->palette.setColor(QPalette::Text, QColor(0xB0, 0x10, 0x10));
            option->font.setBold(true);
        }
    }
};

// Read-only line edit added to the given layout, used in the debugging boxes.
QLineEdit* DebugEdit(const char* name, QWidget* parent, QLayout* layout)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    layout->addWidget(e);
    return e;
}

} // namespace

// Vehicle page: the manufacturer heading, then one sideways-scrolling row. The row holds the tree
// and list tabs on the left and the picture and information column with the start buttons on the
// right.
QWidget* TfrmMain::BuildCarPanel()
{
    QFrame* panel = Frame("panelCar", m_central);
    auto* page = new QVBoxLayout(panel);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(6);

    // The manufacturer chosen, with its logo.
    QFrame* manuf = Frame("gbManuf", panel);
    auto* manufRow = new QHBoxLayout(manuf);
    manufRow->setContentsMargins(0, 0, 0, 0);
    QLabel* logo = PlainLabel("imgManuf", manuf);
    logo->setFixedSize(40, 40);
    logo->setScaledContents(false);
    logo->setAlignment(Qt::AlignCenter);
    manufRow->addWidget(logo);
    QLabel* name = PlainLabel("lblManuf", manuf);
    QFont nf = name->font();
    nf.setBold(true);
    nf.setPointSizeF(nf.pointSizeF() * 1.3);
    name->setFont(nf);
    manufRow->addWidget(name, 1);
    page->addWidget(manuf);

    // The tabs and the right column keep their split even in a window
    // narrower than the page's smallest width; the page then scrolls
    // sideways instead of squeezing one over the other.
    auto* pageScroll = new QScrollArea(panel);
    pageScroll->setObjectName(QStringLiteral("panelCarScroll"));
    pageScroll->setFrameShape(QFrame::NoFrame);
    pageScroll->setWidgetResizable(true);
    // Only sideways scrolling; the page height always follows the window.
    pageScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pageScroll->viewport()->setAutoFillBackground(false);
    auto* rowWidget = new QWidget(pageScroll);
    rowWidget->setObjectName(QStringLiteral("panelCarRow"));
    rowWidget->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    pageScroll->setWidget(rowWidget);
    page->addWidget(pageScroll, 1);

    auto* tabs = new QTabWidget(rowWidget);
    tabs->setObjectName(QStringLiteral("tabsLeft"));
    auto* tree = new QWidget(tabs);
    tree->setObjectName(QStringLiteral("tabTree"));
    auto* treeCol = new QVBoxLayout(tree);
    auto* search = new QLineEdit(tree);
    search->setObjectName(QStringLiteral("txtSearch"));
    search->setClearButtonEnabled(true);
    connect(search, &QLineEdit::textChanged, this, &TfrmMain::txtSearchChangeTracking);
    treeCol->addWidget(search);
    auto* trTree = new QTreeView(tree);
    trTree->setObjectName(QStringLiteral("trTree"));
    trTree->setHeaderHidden(true);
    trTree->setUniformRowHeights(true);
    trTree->setExpandsOnDoubleClick(false);
    trTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QFont tf = trTree->font();
    tf.setPointSizeF(tf.pointSizeF() * 1.3);
    trTree->setFont(tf);
    trTree->setModel(m_carTree);
    trTree->setItemDelegate(new TMarkedUnitDelegate(trTree));
    // A change of the current node goes to trTreeChange, while clicks go to trTreeClicked. The two
    // work together through m_treeJustSelected.
    connect(trTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { trTreeChange(current); });
    connect(trTree, &QTreeView::clicked, this, &TfrmMain::trTreeClicked);
    treeCol->addWidget(trTree, 1);
    tabs->addTab(tree, QString());

    auto* list = new QWidget(tabs);
    list->setObjectName(QStringLiteral("tabList"));
    auto* listCol = new QVBoxLayout(list);
    auto* cars = new QComboBox(list);
    cars->setObjectName(QStringLiteral("cbListCar"));
    cars->setModel(m_carList);
    connect(cars, &QComboBox::currentIndexChanged, this, [this](int) { SelectListCar(*m_config); });
    listCol->addWidget(cars);
    auto* types = new QComboBox(list);
    types->setObjectName(QStringLiteral("cbListEcuTypes"));
    types->setModel(m_typeList);
    // The type box and the unit list start disabled; the list-selection helpers decide when they
    // are enabled.
    types->setEnabled(false);
    connect(types, &QComboBox::currentIndexChanged, this, [this](int) { SelectListType(*m_config); });
    listCol->addWidget(types);
    auto* ecus = new QListView(list);
    ecus->setObjectName(QStringLiteral("lbListEcu"));
    ecus->setModel(m_ecuList);
    ecus->setItemDelegate(new TMarkedUnitDelegate(ecus));
    ecus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ecus->setEnabled(false);
    connect(ecus, &QListView::clicked, this, [this](const QModelIndex&) { SelectListEcu(*m_config); });
    listCol->addWidget(ecus, 1);
    tabs->addTab(list, QString());
    row->addWidget(tabs);

    // The right column: pictures and information above the start buttons.
    auto* right = new QWidget(rowWidget);
    right->setObjectName(QStringLiteral("panelCarRight"));
    auto* rightCol = new QVBoxLayout(right);
    rightCol->setContentsMargins(6, 0, 0, 0);
    rightCol->setSpacing(6);
    auto* contentScroll = new QScrollArea(right);
    contentScroll->setObjectName(QStringLiteral("panelCarContent"));
    contentScroll->setFrameShape(QFrame::NoFrame);
    // The content widget is not resized by the scroll area. ArrangeCarInfo places the boxes
    // whenever this area is resized, and the filter is set on the area itself, not on its
    // viewport.
    contentScroll->setWidgetResizable(false);
    contentScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    contentScroll->viewport()->setAutoFillBackground(false);
    contentScroll->installEventFilter(this);
    auto* content = new QWidget(contentScroll);
    content->setObjectName(QStringLiteral("panelCarContentBoxes"));
    content->setAutoFillBackground(false);
    PictureBox("gbCarPhoto", "gbCarPhotoText", "imgCarPhoto", nullptr, content);
    QFrame* ecuPhoto = PictureBox("gbFotoECU", "gbFotoECUText", "imgFotoECU", nullptr, content);
    Q_UNUSED(ecuPhoto);
    PictureBox("gbFotoCon", "gbFotoConText", "imgFotoCon", nullptr, content);
    PictureBox("gbCables", "gbCablesText", "imgCables", nullptr, content);
    PictureBox("gbHorizontal", "gbHorizontalText", "imgHorizontal", "pointerHorizontal", content);
    PictureBox("gbVertical", "gbVerticalText", "imgVertical", "pointerVertical", content);
    QFrame* infoBox = PictureBox("gbInfo", "gbInfoText", nullptr, nullptr, content);
    auto* info = new QTextEdit(infoBox);
    info->setObjectName(QStringLiteral("txtInfo"));
    info->setReadOnly(true);
    info->setAcceptRichText(false);
    info->setLineWrapMode(QTextEdit::WidgetWidth);
    infoBox->layout()->addWidget(info);
    QFrame* debugEcu = PictureBox("gbDebugECU", "gbDebugECUText", nullptr, nullptr, content);
    DebugEdit("txtDebugECU123", debugEcu, debugEcu->layout());
    DebugEdit("txtDebugECUModuleNr", debugEcu, debugEcu->layout());
    QFrame* debugCar = PictureBox("gbDebugCar", "gbDebugCarText", nullptr, nullptr, content);
    DebugEdit("txtDebugCar123", debugCar, debugCar->layout());
    DebugEdit("txtDebugCarType", debugCar, debugCar->layout());
    contentScroll->setWidget(content);
    rightCol->addWidget(contentScroll, 1);

    QFrame* action = Frame("gbAction", right);
    action->setFrameShape(QFrame::StyledPanel);
    auto* actionCol = new QVBoxLayout(action);
    actionCol->setContentsMargins(6, 4, 6, 6);
    QLabel* actionTitle = PlainLabel("gbActionText", action);
    QFont af = actionTitle->font();
    af.setBold(true);
    actionTitle->setFont(af);
    actionCol->addWidget(actionTitle);
    // Start stays disabled until a selection enables it.
    auto* start = new QPushButton(QStringLiteral("Start"), action);
    start->setObjectName(QStringLiteral("btnStart"));
    start->setEnabled(false);
    start->setMinimumHeight(36);
    connect(start, &QPushButton::clicked, this, &TfrmMain::btnStartClick);
    actionCol->addWidget(start);
    auto* detect = new QPushButton(action);
    detect->setObjectName(QStringLiteral("btnAutoDetect"));
    detect->setEnabled(false);
    detect->setMinimumHeight(36);
    connect(detect, &QPushButton::clicked, this, &TfrmMain::btnAutoDetectClick);
    actionCol->addWidget(detect);
    rightCol->addWidget(action);
    row->addWidget(right);
    // The trailing stretch takes any spare width, so the two columns keep the widths set by
    // FormResize.
    row->addStretch(1);
    panel->hide();
    return panel;
}

QWidget* TfrmMain::BuildStatusBar()
{
    const TBackedBar bar = BackedBar("statusBar", this, 8, 3);
    QLabel* text = PlainLabel("lblStatusBar", bar.background);
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar.row->addWidget(text, 1);
    return bar.bar;
}

// The side menu is a child of the window but not part of its layout. PlaceSideMenu lays it over
// the page column, and btnShowMenuClick shows and hides it.
void TfrmMain::BuildSideMenu()
{
    menuLayout = new QWidget(this);
    menuLayout->setObjectName(QStringLiteral("menuLayout"));
    // The open menu and its shade lie over the pages.
    velstra::MarkLiesOver(menuLayout);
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
    QPushButton* device = MenuEntry("menu3btnDevice", box);
    connect(device, &QPushButton::clicked, this, &TfrmMain::menu3btnDeviceClick);
    QPushButton* about = MenuEntry("menu3btnAbout", box);
    connect(about, &QPushButton::clicked, this, &TfrmMain::menu3btnAboutClick);
    QPushButton* settings = MenuEntry("menu3btnSettings", box);
    connect(settings, &QPushButton::clicked, this, &TfrmMain::menu3btnSettingsClick);
    QPushButton* exitButton = MenuEntry("menu4btnExit", box);
    // Exit only closes the window; closeEvent does the cleanup.
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);
    // The print entry is added to the column but stays hidden.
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
    // The shade's mouse presses reach eventFilter.
    shade->installEventFilter(this);
    row->addWidget(shade, 1);
    menuLayout->hide();
}

void TfrmMain::PlaceSideMenu()
{
    // Called when the window is shown, when it is resized and when the menu opens, so the overlay
    // always covers the page column.
    if (menuLayout && m_central)
        menuLayout->setGeometry(m_central->geometry());
}

// A press on the shade toggles the menu, which is open at that moment, so the press closes it and
// is consumed. Resize events of the two icon viewports and of the picture area lay their contents
// out again, except while the window is closing. All other events go on to the base class.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (watched->objectName() == QLatin1String("menuShade") && event->type() == QEvent::MouseButtonPress) {
        btnShowMenuClick();
        return true;
    }
    if (event->type() == QEvent::Resize && !m_closing) {
        auto* typeScroll = findChild<QScrollArea*>(QStringLiteral("panelTypeCarScroll"));
        auto* manufScroll = findChild<QScrollArea*>(QStringLiteral("panelManufScroll"));
        if (typeScroll && watched == typeScroll->viewport())
            ArrangeTypeCarIcons(kTypeCarIconCount);
        else if (manufScroll && watched == manufScroll->viewport())
            ArrangeManufIcons(m_manufIconCount);
        else if (watched->objectName() == QLatin1String("panelCarContent"))
            ArrangeCarInfo();
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- set-up

void TfrmMain::ChooseLink()
{
    // Settings, dictionaries, the link of the configured kind and the text
    // table of the configured language, before any text is shown.
    SetUpStarter(*m_config, *m_comm, m_options.setup);
    // A USB link without its driver shows an error, and any answer to it ends the program with
    // code 1.
    if (m_config->connection == QLatin1String("USB") && !m_options.usbDriverPresent()) {
        ShowMessageDialog(GetLangText(48), GetLangText(85), DIALOG_ERROR,
                          [this](int) { EndProgram(1); }, this);
    }
}

void TfrmMain::Subscribe()
{
    // Each load-task message and the slow-communication notice of the communication layer is tied
    // to one handler; closeEvent removes them again.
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

// Puts the window into its starting state: debugging boxes hidden, load page shown, caption, maker
// name, colour, menu toggles and language texts set from the configuration.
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

// The exit code is stored and close runs closeEvent's cleanup before the program is told to exit.
void TfrmMain::EndProgram(int exitCode)
{
    m_exitCode = exitCode;
    close();
    m_options.exitProgram(exitCode);
}

void TfrmMain::WaitForRun()
{
    // Blocks until the current load run has ended; the msg_ handlers call it before they use what
    // the run produced.
    AwaitRun(m_loadRun);
}

// ---------------------------------------------------------------- events

void TfrmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    PlaceSideMenu();
    // Later shows only place the side menu again; the load is started and the window placement
    // restored only once.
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
    // m_closing makes the cleanup run once, because close can come from both EndProgram and the
    // user. It also stops timerMainTimer and eventFilter from acting afterwards.
    if (!m_closing) {
        m_closing = true;
        timerMain->stop();
        tmrProgressBar->stop();
        DeleteManufIcons();
        m_config->SaveWindowPlacement(QLatin1String(kPlacementKey), this);
        // A load still running stops at its next step and reports nothing more.
        m_loadTask->Abort();
        m_loadTask->Detach();
        // Handlers are removed by message name, so a message that is still queued no longer
        // reaches this window.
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
    FormResize();
}

// Does nothing while the vehicle page is hidden. Otherwise it gives the tabs and the right column
// fixed widths from SplitCarPage, using the window width, the page's side margins and the platform
// kind.
void TfrmMain::FormResize()
{
    // The smallest size is the window's minimum size; the vehicle page keeps
    // its split, at least 800 pixels wide on the desktop.
    auto* panelCar = findChild<QWidget*>(QStringLiteral("panelCar"));
    auto* right = findChild<QWidget*>(QStringLiteral("panelCarRight"));
    auto* tabs = findChild<QWidget*>(QStringLiteral("tabsLeft"));
    if (!panelCar || !right || !tabs || panelCar->isHidden())
        return;
    const QMargins pad = panelCar->layout()->contentsMargins();
    const CarPageSplit split = SplitCarPage(width(), pad.left(), pad.right(), m_config->PlatformKind);
    tabs->setFixedWidth(split.tabsWidth);
    right->setFixedWidth(split.contentWidth);
    // The vehicle's pictures again, and the chosen unit's photo with them.
    ShowCarInfo(*m_config);
    ShowEcuInfo(*m_config);
}

void TfrmMain::timerMainTimer()
{
    // Stopping the timer makes each start give exactly one load attempt.
    timerMain->stop();
    if (m_closing)
        return;
    ShowConnecting(m_config->ConnectionText);
    // With kFaultsBeforeOffline at 3, a fault count of 3 still gives false and a count of 4 gives
    // true, so the local menu copy is allowed from the fifth attempt on.
    m_loadTask->AllowOffline = m_faultCount > kFaultsBeforeOffline;
    VLOG(velstra::LOG_INFO, QLatin1String(kMainCategory), "TfrmMain::timerMainTimer",
         QStringLiteral("Starting loadMainMenuTask"));
    ++m_attempts;
    // m_loadRun is the handle that WaitForRun and the destructor use to wait for this run.
    m_loadRun = velstra::TAbortableTask::Start(m_loadTask);
}

void TfrmMain::tmrProgressBarTimer()
{
    // Shows the progress value the running task reports.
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
    // From the vehicle page the back button leads to the manufacturers; from any other page it
    // leads to the vehicle types and clears their title.
    auto* panelCar = findChild<QWidget*>(QStringLiteral("panelCar"));
    if (panelCar && !panelCar->isHidden()) {
        ShowHistoryList(*m_config);
        ShowMainPage(PAGE_MANUF);
    } else {
        if (auto* title = findChild<QLabel*>(QStringLiteral("lblCarType")))
            title->clear();
        ShowMainPage(PAGE_TYPE_CAR);
    }
}

// The clicked icon's tag becomes the group mask used to find manufacturers. With no menu model the
// list is empty. The icons are laid out once the manufacturer page is shown.
void TfrmMain::typeCarIconClick(QWidget* sender)
{
    m_groupMask = GetIconTag(sender);
    if (auto* title = findChild<QLabel*>(QStringLiteral("lblCarType")))
        title->setText(GetIconText(sender));
    DeleteManufIcons();
    m_manufList->SetItems(m_config->MenuModel ? LookUpManufacturers(*m_config->MenuModel, m_groupMask)
                                              : std::vector<TSelectionItem>{});
    m_manufIconCount = ShowManufIcons(*m_manufList, m_config->PicturesL1Dir);
    ShowHistoryList(*m_config);
    ShowMainPage(PAGE_MANUF);
    ArrangeManufIcons(m_manufIconCount);
}

void TfrmMain::manufIconClick(QWidget* sender)
{
    m_config->Manuf = GetIconText(sender);
    m_config->Manuf123 = static_cast<int32_t>(GetIconTag(sender));
    // TreeBusy stays set while the tree is refilled, so trTreeChange, trTreeClicked and the search
    // handler ignore the changes the refill causes.
    m_config->TreeBusy = true;
    ClearCarPage();
    QString title = m_config->Manuf;
    if (auto* kind = findChild<QLabel*>(QStringLiteral("lblCarType")))
        title += QStringLiteral(", ") + kind->text();
    if (auto* name = findChild<QLabel*>(QStringLiteral("lblManuf")))
        name->setText(title);
    if (auto* logo = findChild<QLabel*>(QStringLiteral("imgManuf"))) {
        QPixmap pm = GetIconBitmap(sender);
        if (!pm.isNull()) {
            // Scales for the screen's pixel ratio: on a ratio of 2 the 40 x 40 logo gets an 80 x
            // 80 pixmap shown at 40 x 40.
            const qreal dpr = logo->devicePixelRatioF();
            pm = pm.scaled(logo->size() * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pm.setDevicePixelRatio(dpr);
        }
        logo->setPixmap(pm);
    }
    FillCarTree(*m_config);
    m_config->TreeBusy = false;
    SetStatusText(m_config->Manuf);
    // On platform kind 1 the search text left from the last vehicle is applied to the new tree.
    if (m_config->PlatformKind == 1) {
        if (auto* search = findChild<QLineEdit*>(QStringLiteral("txtSearch")))
            FilterTree(search->text());
    }
    CollapseTree();
    ShowMainPage(PAGE_CAR);
    FormResize();
}

void TfrmMain::trTreeChange(const QModelIndex& current)
{
    if (m_config->TreeBusy || !current.isValid())
        return;
    // Marks the node as newly selected, so the click that usually follows it expands the node
    // instead of toggling it.
    m_treeJustSelected = true;
    SelectTreeNode(*m_config);
}

void TfrmMain::trTreeClicked(const QModelIndex& index)
{
    auto* tree = findChild<QTreeView*>(QStringLiteral("trTree"));
    if (!tree || !index.isValid() || m_config->TreeBusy)
        return;
    // A node clicked for the first time opens; clicked again it toggles.
    if (m_treeJustSelected) {
        m_treeJustSelected = false;
        tree->expand(index);
    } else {
        tree->setExpanded(index, !tree->isExpanded(index));
    }
}

void TfrmMain::txtSearchChangeTracking(const QString& text)
{
    if (!m_carTree->IsEmpty() && !m_config->TreeBusy)
        FilterTree(text);
}

// Closes this window's link before the session window opens its own. It logs the selection as
// zero-padded hex: Type123 0x6600 is written as "6600", and a negative Car123 is cast so it
// appears as eight hex digits. It returns false after showing an error dialog if the window could
// not be made ready.
bool TfrmMain::StartSession()
{
    // The session opens its own connection.
    m_comm->commEnd();
    VLOG(velstra::LOG_INFO, QLatin1String(kMainCategory), "TfrmMain::btnStartClick",
         QStringLiteral("Start: car 0x%1, type 0x%2, ECU 0x%3, module 0x%4")
             .arg(static_cast<uint32_t>(m_config->Car123), 8, 16, QLatin1Char('0'))
             .arg(m_config->Type123, 4, 16, QLatin1Char('0'))
             .arg(static_cast<uint32_t>(m_config->ECU123), 8, 16, QLatin1Char('0'))
             .arg(m_config->Mserial, 4, 16, QLatin1Char('0')));
    // A sessionWindow option takes the place of the real session window.
    const bool ready = m_options.sessionWindow ? m_options.sessionWindow(*this) : OpenSessionWindow();
    if (!ready)
        ShowMessageDialog(GetLangText(88), GetLangText(83), DIALOG_ERROR);
    return ready;
}

bool TfrmMain::OpenSessionWindow()
{
    // Prepare with the configuration and the command layer, then shown over
    // this window (modal on the desktop); it calls SessionClosed when it has
    // closed.
    if (!m_session) {
        m_session = std::make_unique<TfrmInitComm>();
        // When the session closes, the tree is refilled only if detection changed, and then the
        // history and menu toggles are brought up to date.
        m_session->OnSessionClosed = [this] {
            if (m_session->DetectionChanged())
                FillCarTree(*m_config);
            SessionClosed();
        };
    }
    m_session->Prepare(m_config.get(), m_comm.get());
    if (!m_session->Ready)
        return false;
    if (m_config->PlatformKind == 1) {
        m_session->setGeometry(geometry());
        m_session->setWindowModality(Qt::ApplicationModal);
    }
    m_session->show();
    m_session->raise();
    return true;
}

void TfrmMain::SessionClosed()
{
    m_config->LoadHistory();
    ShowHistoryList(*m_config);
    UpdateMenuToggles(*m_config);
}

void TfrmMain::btnStartClick()
{
    StartSession();
}

void TfrmMain::btnAutoDetectClick()
{
    // Puts the auto-detect unit and module serial into the selection, sets the fixed type value,
    // names the type with text 27 and clears the unit name before starting.
    m_config->ECU123 = m_config->AutodetectECU123;
    m_config->Type123 = 0x6600;
    m_config->Mserial = m_config->AutodetectMserial;
    m_config->Type = GetLangText(27);
    m_config->ECU.clear();
    StartSession();
}

void TfrmMain::btnHistoryClick()
{
    auto* box = findChild<QComboBox*>(QStringLiteral("cbHistory"));
    // currentIndex is -1 when the history box is empty, so nothing starts.
    if (!box || box->currentIndex() < 0)
        return;
    m_config->LoadHistoryItem(box->currentIndex());
    StartSession();
}

void TfrmMain::menu3btnSettingsClick()
{
    menuLayout->hide();
    // The link is closed before the settings dialog opens.
    m_comm->commEnd();
    SetupSettingsDialog(*m_settings, m_config.get(), m_comm.get());
    // On platform kind 1 these windows block the whole application; elsewhere they stay non-modal.
    m_settings->setWindowModality(m_config->PlatformKind == 1 ? Qt::ApplicationModal : Qt::NonModal);
    m_settings->show();
    m_settings->raise();
}

void TfrmMain::menu3btnDeviceClick()
{
    menuLayout->hide();
    m_deviceContent->Fill(m_config->MenuModel.get(), m_config->Color);
    m_deviceContent->setWindowModality(m_config->PlatformKind == 1 ? Qt::ApplicationModal : Qt::NonModal);
    m_deviceContent->show();
    m_deviceContent->raise();
}

void TfrmMain::menu3btnAboutClick()
{
    menuLayout->hide();
    m_about->Setup(m_config->MakerName);
    m_about->setWindowModality(m_config->PlatformKind == 1 ? Qt::ApplicationModal : Qt::NonModal);
    m_about->show();
    m_about->raise();
}

void TfrmMain::menu2btnHideUnknownClick()
{
    // The toggle is saved in the configuration. The tree is refilled only if the vehicle page is
    // visible; otherwise the change applies the next time the tree is filled.
    m_config->hideUnknowns = !m_config->hideUnknowns;
    UpdateMenuToggles(*m_config);
    if (auto* panelCar = findChild<QWidget*>(QStringLiteral("panelCar")); panelCar && !panelCar->isHidden())
        FillCarTree(*m_config);
}

void TfrmMain::menu2btnShowFautsClick()
{
    m_config->showFaults = !m_config->showFaults;
    UpdateMenuToggles(*m_config);
    if (auto* panelCar = findChild<QWidget*>(QStringLiteral("panelCar")); panelCar && !panelCar->isHidden())
        FillCarTree(*m_config);
}

void TfrmMain::menu1btnDeleteHistoryClick()
{
    menuLayout->hide();
    // Asks for confirmation; the answer goes to clearHistoryAnswer, and only a yes clears
    // anything.
    ShowMessageDialog(GetLangText(86), GetLangText(82), DIALOG_CONFIRMATION, &TfrmMain::clearHistoryAnswer, this);
}

void TfrmMain::menu1btnDeleteCacheClick()
{
    menuLayout->hide();
    ShowMessageDialog(GetLangText(86), GetLangText(82), DIALOG_CONFIRMATION, &TfrmMain::clearCacheAnswer, this);
}

void TfrmMain::clearHistoryAnswer(int answer)
{
    if (answer != ANSWER_YES)
        return;
    m_config->ClearHistory();
    ShowHistoryList(*m_config);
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
    // Hidden files are removed too, but folders are not listed at all.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& f : files)
        QFile::remove(f.absoluteFilePath());
    // The menu cache file is removed separately. Failed removals are not reported, and the done
    // message appears either way.
    QFile::remove(m_config->MenuCacheFile);
    ShowMessageDialog(GetLangText(31), GetLangText(30), DIALOG_INFORMATION);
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
    // A device version above the supported one gets text 59 and one below gets text 60; an equal
    // version shows nothing.
    if (oviraVer > TLoadMainMenuTask::SupportedOviraVer)
        ShowMessageDialog(GetLangText(59), GetLangText(84), DIALOG_WARNING);
    else if (oviraVer < TLoadMainMenuTask::SupportedOviraVer)
        ShowMessageDialog(GetLangText(60), GetLangText(84), DIALOG_WARNING);
}

void TfrmMain::msg_langOrColorChanged()
{
    // Texts are applied before the colour, both from the configuration the task has just changed.
    ApplyLanguageTexts();
    ApplyMainColor(m_config->Color);
}

void TfrmMain::msg_loadMainMenuDone()
{
    // Waits for the run to end before using the menu model it built. The type icons are shown, the
    // manufacturer icons are cleared, and the history is listed.
    WaitForRun();
    ShowCreatingIcons();
    DeleteManufIcons();
    m_manufIconCount = 0;
    ShowTypeCarIcons(m_config->MenuModel->MENU_Get_Car_Groups(), m_config->PicturesL1Dir, m_config->Dict.get());
    if (auto* title = findChild<QLabel*>(QStringLiteral("lblCarType")))
        title->clear();
    ShowMainPage(PAGE_TYPE_CAR);
    // ShowLoadDone is told whether the menu model is not online.
    ShowLoadDone(!m_config->MenuModel->Online);
    ArrangeTypeCarIcons(kTypeCarIconCount);
    ArrangeManufIcons(m_manufIconCount);
    ShowHistoryList(*m_config);
}

QString TfrmMain::MenuParseFailedText()
{
    // Picks one of two fixed texts by LangCurrentBit: the first when it is 1, the second for any
    // other value.
    return LangCurrentBit() == 1 ? QStringLiteral("Menu ze zařízení se nepodařilo zpracovat.")
                                 : QStringLiteral("The device menu could not be processed.");
}

void TfrmMain::msg_loadMainMenuTaskFault(const TLoadMainMenuTaskFault& fault)
{
    // Every fault is counted after the run has ended, and this count decides in timerMainTimer
    // when the local menu copy is allowed.
    WaitForRun();
    ++m_faultCount;
    const QString text = fault.GetText();
    switch (fault.GetCode()) {
    case 0:
        // Code 0 shows an error, and any answer to it ends the program with code 1.
        ShowMessageDialog(GetLangText(46), GetLangText(83), DIALOG_ERROR, [this](int) { EndProgram(1); }, this);
        break;
    case LOADMENU_FAULT_MENU:
        ShowMessageDialog(GetLangText(55) + QLatin1Char('\n') + text, GetLangText(54), DIALOG_ERROR);
        break;
    case LOADMENU_FAULT_OFFLINE:
        VLOG(velstra::LOG_ERROR, QLatin1String(kMainCategory), "TfrmMain::msg_loadMainMenuTaskFault",
             QStringLiteral("Device Offline, retry"));
        // An offline device only triggers a retry after kRetryDelayMs, with no dialog, unless the
        // window is closing.
        if (!m_closing) {
            timerMain->setInterval(kRetryDelayMs);
            timerMain->start();
        }
        break;
    case LOADMENU_FAULT_PARSE: {
        QString message = MenuParseFailedText();
        // The fault's own text is added on a second line only when it is not empty.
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
        VLOG(velstra::LOG_ERROR, QLatin1String(kMainCategory), "TfrmMain::msg_loadMainMenuTaskFault",
             QStringLiteral("Unknown error"));
        ShowMessageDialog(GetLangText(6) + QStringLiteral(":\n ") + text, GetLangText(6), DIALOG_ERROR);
        break;
    // Any other code is counted but shows nothing.
    default:
        break;
    }
}

} // namespace pivotra
