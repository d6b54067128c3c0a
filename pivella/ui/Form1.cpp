/*
 * The starter's main window. The constructor fills the options' missing hooks and builds every
 * widget, then stops at a box if another starter runs. Otherwise it reads folders, placement,
 * shared settings and branding, picks the USB or TCP/IP link, and creates the menu download, which
 * the first showing arms behind a placeholder tile. A tile opens Panel2 for one manufacturer,
 * where the tree page and the list page both fill m_sel; START copies m_sel into the session
 * window, and SessionFinished then stores history and autodetection. FormResize places Panel2's
 * controls with LayoutPanel2, and FormClose, run once, stops the download, saves the placement,
 * then ends the session, the link and the download's worker in that order.
 */
#include "pivella/ui/Form1.h"

#include "common/Common_utils.h"
#include "common/PrintCopy.h"
#include "common/SharedSettings.h"
#include "common/program_options.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/SurfaceColours.h"
#include "common/ui/WindowMarks.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "common/classic/comm_layer_USB.h"
#include "device/classic/ZV_Dict.h"
#include "device/classic/ZV_Menu.h"
#include "pivella/Lang.h"
#include "pivella/SelectionModels.h"
#include "pivella/CarInfo.h"
#include "pivella/ui/FitLabel.h"
#include "pivella/ui/FontTagDelegate.h"
#include "pivella/ui/Form2.h"
#include "pivella/ScreenExchange.h"
#include "pivella/StarterCache.h"
#include "pivella/StarterHistory.h"
#include "pivella/StarterLayout.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace pivella {

namespace {

// Tabs with less room beside their captions than the desktop style gives.
class TCompactTabs : public QProxyStyle {
public:
    // Only the tab's horizontal room changes, to 10 pixels; this style is set on the picture
    // pages' tab bar alone.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_TabBarTabHSpace)
            return 10;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

const QString kStarterCategory = QStringLiteral("Starter");
// Serves both as the window's minimum size and as the lower bound PlaceWindow keeps when it
// narrows or lowers a stored placement.
constexpr QSize kMinimumSize(640, 500);
// Designed places of the selection panel's controls that the layout keeps.
constexpr int kPageControl1Left = 5;
constexpr int kPageControl1Top = 100;
// Top of the picture row: GroupBox2, GroupBox1 and the picture pages all start 5 below the panel's
// top.
constexpr int kPictureRowTop = 5;
// Least height of the logo box. FormResize puts the first page control at 5 + max(90, hint) + 5,
// so at least 100.
constexpr int kGroupBox2Height = 90;

// The branding keeps its colour in the byte order that WinColourToRgb reads.
QColor FormColour(uint32_t winColour)
{
    return QColor::fromRgb(WinColourToRgb(winColour));
}

// The form's colour with texts that read on it (white on the dark red).
void Paint(QWidget* w, const QColor& background)
{
    velstra::PaintSurface(w, background);
}

// Caption text of a menu entry or control: "&" marks stay (Qt reads them as
// the mnemonic too).
QString Caption(int n)
{
    return GetLangText(n);
}


// Shows the picture file in the label; nothing for no file or one that does
// not read as a picture.
void ShowPicture(QLabel* label, const QString& file)
{
    // Nothing changes on failure, so a label keeps any picture it had; callers that must not show
    // the old one clear it first.
    if (file.isEmpty())
        return;
    QImageReader reader(file);
    const QImage image = reader.read();
    if (!image.isNull())
        label->setPixmap(QPixmap::fromImage(image));
}

} // namespace

unsigned WinColourToRgb(uint32_t colour)
{
    // The low byte is red, the next green and the third blue, and the top byte is dropped. So
    // 0x00332211 becomes red 0x11, green 0x22, blue 0x33, fully opaque.
    const unsigned r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    return qRgb(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
}

// One manufacturer tile: the picture above, the name at the bottom centre.
class TTile : public QFrame {
public:
    // The index only names the tile and its parts; a click passes the manufacturer id to the
    // callback.
    TTile(QWidget* parent, const TManufacturerTile& tile, int index, std::function<void(int32_t)> click)
        : QFrame(parent), m_id(tile.id), m_click(std::move(click))
    {
        setObjectName(QStringLiteral("Tile%1").arg(index));
        setFrameShape(QFrame::StyledPanel);
        setCursor(Qt::PointingHandCursor);
        m_picture = new QLabel(this);
        m_picture->setObjectName(QStringLiteral("Tile%1_picture").arg(index));
        // The picture is stretched to the square that Place gives it.
        m_picture->setScaledContents(true);
        ShowPicture(m_picture, tile.picture);
        m_caption = new QLabel(this);
        m_caption->setObjectName(QStringLiteral("Tile%1_caption").arg(index));
        // Plain text, so a name holding '<' or '&' shows as written.
        m_caption->setTextFormat(Qt::PlainText);
        m_caption->setText(tile.caption);
        m_caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        m_caption->setWordWrap(true);
        setToolTip(tile.caption);
    }
    int32_t Id() const { return m_id; }
    QString Caption() const { return m_caption->text(); }
    bool HasPicture() const { return !m_picture->pixmap().isNull(); }

    // The picture is a square 55% of the tile's width, centred and 6 from the top, and the caption
    // fills the space below it. A 100 by 120 tile gets a 55-pixel picture at x 22 and a caption 96
    // wide and 55 high from y 63.
    void Place(const QRect& r)
    {
        setGeometry(r);
        const int p = static_cast<int>(r.width() * 0.55);
        m_picture->setGeometry((r.width() - p) / 2, 6, p, p);
        const int top = 6 + p + 2;
        m_caption->setGeometry(2, top, r.width() - 4, std::max(0, r.height() - top - 2));
    }

protected:
    // Acts on a left-button release inside the tile, so pressing and then leaving the tile before
    // releasing does nothing; an empty callback is skipped.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_click)
            m_click(m_id);
    }

private:
    int32_t m_id;
    std::function<void(int32_t)> m_click;
    QLabel* m_picture = nullptr;
    QLabel* m_caption = nullptr;
};

// ---- construction ----

TForm1::TForm1(TForm1Options options, QWidget* parent) : QMainWindow(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Starter"));
    setMinimumSize(kMinimumSize);
    // Empty hooks get the real driver check and the application exit, so the link choice and
    // ExitProgram always have something to call.
    if (!m_options.usbDriverPresent)
        m_options.usbDriverPresent = [] { return velstra::classic::TCommLayerUSB::IsUSBDriverPresent(); };
    if (!m_options.exitProgram)
        m_options.exitProgram = [](int code) { QCoreApplication::exit(code); };
    // The options' program folder wins over the platform's, and either way it ends in a slash.
    m_programDir = platform::WithTrailingSlash(m_options.programDir.isEmpty() ? platform::ProgramDir()
                                                                              : m_options.programDir);

    // Empty state; the controls.
    m_menu = std::make_unique<velstra::classic::CZV_Menu>();
    m_dict = std::make_unique<velstra::classic::CZV_Dict>();
    m_comm = new TStarterComm(this);
    // All widgets exist before the single-instance check, so a blocked window can still show boxes
    // and close normally.
    BuildForm();

    // One starter at a time.
    m_mutex = std::make_unique<platform::TNamedMutex>(QStringLiteral("Morvek Starter"));
    // Another starter holds the mutex. m_blocked keeps showEvent from running FormShow and
    // FormClose from saving. The early return leaves the link and the download unmade, which
    // FormClose's null checks allow. The box has no parent and stays on top, and closing it exits
    // with code 0.
    if (m_mutex->AlreadyExists()) {
        m_blocked = true;
        // The running starter's window is likely in front: the box comes
        // above it, so that the user sees why nothing else opens.
        OpenBox(TBoxKind::Warning, QStringLiteral("Chyba/Error"),
                QStringLiteral("Application still running!!\nAplikace je již spuštěna!!"), false,
                [this] { ExitProgram(0); }, true);
        return;
    }

    // Print copies that a killed run left in the temporary folder.
    velstra::RemoveStalePrintCopies(QStringLiteral("Pivella"));

    // The folders and the window's place.
    LoadWindowSettings();

    // Belvane.ini: data folder, language, dictionary extensions.
    const velstra::TSharedSettings settings(velstra::SettingsReader::Pivella, m_suiteFolder);
    // LoadBranding below replaces this data folder with the branding's.
    m_dataFolder = settings.ReadFolder(velstra::BelvaneIni::ArchiveFolder);
    // The language is chosen before SetLangTexts reads any text.
    LangSelect(settings.ReadInteger(velstra::BelvaneIni::Language));
    m_dict->Ext = settings.ReadText(velstra::BelvaneIni::Ext);
    m_dict->Ext2 = settings.ReadText(velstra::BelvaneIni::Ext2);

    // The link: exactly "USB" is USB, anything else TCP/IP; an address or
    // a port on the command line means TCP/IP for this run.
    m_usb = !m_options.linkFromCommandLine &&
            settings.ReadText(velstra::BelvaneIni::Connection) == QLatin1String("USB");
    bool linkPossible = true;
    // If USB is chosen without the driver, an error box exits with code 1 when closed. No link is
    // made, so SetLink gets null and btnStartClick refuses to start.
    if (m_usb && !m_options.usbDriverPresent()) {
        linkPossible = false;
        m_blocked = true;
        OpenBox(TBoxKind::Error, QStringLiteral("Driver not found"), GetLangText(45), false, [this] { ExitProgram(1); });
    }
    if (linkPossible) {
        // An injected link factory takes the place of both real links.
        if (m_options.makeLink) {
            m_link = m_options.makeLink(m_usb);
        } else if (m_usb) {
            m_link = std::make_unique<TClassicStarterLink>(std::make_unique<velstra::classic::TCommLayerUSB>(true));
        } else {
            m_link = std::make_unique<TClassicStarterLink>(std::make_unique<velstra::classic::TCommLayerTCPIP>(true));
        }
    }
    m_comm->SetLink(m_link.get());
    // An empty port option leaves the communication object's own port.
    if (!m_options.port.isEmpty())
        m_comm->Port = m_options.port;
    if (m_options.timing)
        m_comm->Timing = *m_options.timing;
    // Link errors open a box with no owner and no action on close.
    m_comm->ErrorBox = [this](const QString& caption, const QString& text) {
        OpenBox(TBoxKind::Error, caption, text, false, {});
    };

    // The branding, then every text in the chosen language.
    LoadBranding();
    SetLangTexts();

    // The menu model and the dictionaries.
    m_dict->BaseFolder = m_starterFolder;
    // The dictionaries read their files from the Starter folder, and both they and the menu take
    // texts from the same language table.
    m_dict->LangText = GetLangText;
    m_menu->LangText = GetLangText;
    // The menu's notices go to the log only, never to a box.
    m_menu->Notice = [](const QString& caption, const QString& text) {
        VLOG_HERE(velstra::LOG_WARNING, kStarterCategory, caption + QStringLiteral(": ") + text);
    };
    // The download is made whenever no other starter runs; with a missing USB driver it still
    // exists, with no link behind the communication object.
    m_download = new TMenuDownload(this, m_comm, settings, m_starterFolder, m_menu.get(), m_dict.get(), this);
    if (m_options.timing)
        m_download->WorkerTiming = *m_options.timing;
    m_download->AddressOverride = m_options.host;
    // A link named on the command line without a port uses port 10000.
    if (m_options.linkFromCommandLine)
        m_download->CommandLinePort = m_options.port.isEmpty() ? QStringLiteral("10000") : m_options.port;
    m_download->LogoFolder = StarterFolders(m_programDir, m_branding.suffix).l1;

    // The caption until the device names itself.
    setWindowTitle(QStringLiteral("Starter v") + velstra::GetProgramVersion());
    m_manufCount = 0;
}

TForm1::~TForm1()
{
    // FormClose does its work once; after closeEvent has run it returns at once.
    FormClose();
    // The session window's worker uses the link and the dictionaries: it goes first.
    delete m_sessionForm;
    m_sessionForm = nullptr;
    // The run's buffers go only after the link thread has ended.
    delete m_download;
    m_download = nullptr;
    // The link goes last, after everything that uses it.
    m_link.reset();
}

// The menu bar comes first, then the two pages of the central area with equal stretch and the load
// panel below them. Only one page shows at a time. BuildSelection runs last because it wires up
// widgets that the pages create.
void TForm1::BuildForm()
{
    BuildMenu();
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Panel1 = BuildPanel1();
    Panel2 = BuildPanel2();
    v->addWidget(Panel1, 1);
    v->addWidget(Panel2, 1);
    // BuildLoadPanel makes a QFrame, so this cast gets a frame.
    pnlLoad = qobject_cast<QFrame*>(BuildLoadPanel());
    v->addWidget(pnlLoad);
    setCentralWidget(central);
    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(status);
    Panel2->hide();
    pnlLoad->hide();
    BuildSelection();
}

void TForm1::BuildSelection()
{
    // Fixed-size buffers that the menu's find calls fill; the list handlers check their indices
    // against these sizes.
    m_carList.resize(256);
    m_typeList.resize(velstra::classic::CZV_Menu::TypeListSize);
    m_ecuList.resize(256);
    // One delegate, a child of the window, serves the tree, the type combo and the ECU list; the
    // car combo keeps the default delegate.
    auto* delegate = new TFontTagDelegate(this);

    m_treeModel = new TCarTreeModel(this);
    m_treeModel->setObjectName(QStringLiteral("TreeView1Model"));
    TreeView1->setModel(m_treeModel);
    TreeView1->setItemDelegate(delegate);
    TreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setUniformRowHeights(true);
    // Long names scroll sideways instead of being cut.
    TreeView1->header()->setStretchLastSection(false);
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every change of the current node restarts this single-shot timer, so a run of quick moves
    // through the tree ends in one TreeView1Change after kTreeChangeDelayMs of quiet.
    m_treeChangeDelay = new QTimer(this);
    m_treeChangeDelay->setObjectName(QStringLiteral("TreeView1ChangeDelay"));
    m_treeChangeDelay->setSingleShot(true);
    m_treeChangeDelay->setInterval(kTreeChangeDelayMs);
    connect(m_treeChangeDelay, &QTimer::timeout, this, [this] { TreeView1Change(); });
    connect(TreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // An invalid current index starts nothing.
                if (current.isValid())
                    m_treeChangeDelay->start();
            });
    // When the user opens a node, TreeView1Expanding selects it.
    connect(TreeView1, &QTreeView::expanded, this, [this](const QModelIndex& node) { TreeView1Expanding(node); });
    // Each edit of the search text rebuilds the tree.
    connect(txtTreeSearch, &QLineEdit::textChanged, this, [this] { txtTreeSearchChange(); });
    txtTreeSearch->setClearButtonEnabled(true);

    m_carModel = new TCaptionListModel(this);
    m_typeModel = new TCaptionListModel(this);
    m_ecuModel = new TCaptionListModel(this);
    ComboBox1->setModel(m_carModel);
    ComboBox2->setModel(m_typeModel);
    ComboBox2->setItemDelegate(delegate);
    ListBox1->setModel(m_ecuModel);
    ListBox1->setItemDelegate(delegate);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    for (QComboBox* c : {ComboBox1, ComboBox2}) {
        // The combos' size hint comes from 12 characters rather than their longest entry, and
        // FormResize fixes their widths anyway.
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(12);
        c->setMaxVisibleItems(24);
    }
    // activated fires only on the user's choice, so the setCurrentIndex calls elsewhere never run
    // these handlers.
    connect(ComboBox1, &QComboBox::activated, this, [this](int) { ComboBox1Change(); });
    connect(ComboBox2, &QComboBox::activated, this, [this](int) { ComboBox2Change(); });
    // Moving the current row by mouse or keys picks that control unit.
    connect(ListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid())
            ListBox1Click(current.row());
    });
    // Any page change resets the selection first; arriving on the list page then puts the car
    // combo back to its prompt.
    connect(AdvPageControl1, &QTabWidget::currentChanged, this, [this](int page) {
        AdvPageControl1Change();
        if (AdvPageControl1->widget(page) == AdvTabSheet2)
            AdvTabSheet2Enter();
    });
    // Either view flag rebuilds the tree with the new flags.
    connect(mnuHideUndetectedECUs, &QAction::triggered, this, [this] { mnuViewsClick(); });
    connect(mnuViewFaults, &QAction::triggered, this, [this] { mnuViewsClick(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
}

void TForm1::BuildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Actions start without text, and SetLangTexts names them in the chosen language.
    auto action = [](QMenu* menu, const char* name) {
        auto* a = menu->addAction(QString());
        a->setObjectName(QLatin1String(name));
        return a;
    };
    File1 = bar->addMenu(QString());
    File1->setObjectName(QStringLiteral("File1"));
    PrintCarDatabase1 = action(File1, "PrintCarDatabase1");
    mnuDelHistory = action(File1, "mnuDelHistory");
    mnuDelCache = action(File1, "mnuDelCache");
    File1->addSeparator();
    Exit1 = action(File1, "Exit1");
    mnuView = bar->addMenu(QString());
    mnuView->setObjectName(QStringLiteral("mnuView"));
    // The view entries' tool tips are shown inside the menu.
    mnuView->setToolTipsVisible(true);
    mnuHideUndetectedECUs = action(mnuView, "mnuHideUndetectedECUs");
    mnuHideUndetectedECUs->setCheckable(true);
    mnuViewFaults = action(mnuView, "mnuViewFaults");
    mnuViewFaults->setCheckable(true);
    Info1 = bar->addMenu(QString());
    Info1->setObjectName(QStringLiteral("Info1"));
    ShowDevContent = action(Info1, "ShowDevContent");
    // Device content stays unavailable until DownloadDone.
    ShowDevContent->setEnabled(false);
    Morvek1 = action(Info1, "Morvek1");

    connect(mnuDelCache, &QAction::triggered, this, [this] { mnuDelCacheClick(); });
    connect(mnuDelHistory, &QAction::triggered, this, [this] { mnuDelHistoryClick(); });
    connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
    connect(ShowDevContent, &QAction::triggered, this, [this] { ShowDevContentClick(); });
    connect(PrintCarDatabase1, &QAction::triggered, this, [this] { PrintCarDatabase1Click(); });
    connect(Morvek1, &QAction::triggered, this, [this] { Morvek1Click(); });
}

QWidget* TForm1::BuildPanel1()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    AdvPolyBox1 = new QWidget(panel);
    AdvPolyBox1->setObjectName(QStringLiteral("AdvPolyBox1"));
    // Through eventFilter, each resize of this area lays the tiles out again.
    AdvPolyBox1->installEventFilter(this);
    v->addWidget(AdvPolyBox1, 1);

    lastUsedRow = new QWidget(panel);
    lastUsedRow->setObjectName(QStringLiteral("lastUsedRow"));
    auto* h = new QHBoxLayout(lastUsedRow);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(8);
    imgLastUsed = new QLabel(lastUsedRow);
    imgLastUsed->setObjectName(QStringLiteral("imgLastUsed"));
    lblLastUsed = new QLabel(lastUsedRow);
    lblLastUsed->setObjectName(QStringLiteral("lblLastUsed"));
    cbLastUsed = new QComboBox(lastUsedRow);
    cbLastUsed->setObjectName(QStringLiteral("cbLastUsed"));
    btnLastUsed = new QPushButton(lastUsedRow);
    btnLastUsed->setObjectName(QStringLiteral("btnLastUsed"));
    btnLastUsed->setText(QStringLiteral("START"));
    h->addWidget(imgLastUsed);
    h->addWidget(lblLastUsed);
    // START keeps to the top of the list beside it.
    h->addWidget(cbLastUsed, 1, Qt::AlignTop);
    h->addWidget(btnLastUsed, 0, Qt::AlignTop);
    v->addWidget(lastUsedRow);
    connect(btnLastUsed, &QPushButton::clicked, this, [this] { btnLastUsedClick(); });
    // The row stays hidden until btnBackClick finds history entries.
    lastUsedRow->hide();
    return panel;
}

QWidget* TForm1::BuildPanel2()
{
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel2"));
    // Through eventFilter, each resize of this panel reruns FormResize.
    panel->installEventFilter(this);
    // Gives a widget its object name and hands it back; callers cast it back to their own type.
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    auto page = [&](QTabWidget* tabs, const char* name) {
        auto* w = new QWidget(tabs);
        w->setObjectName(QLatin1String(name));
        tabs->addTab(w, QString());
        return w;
    };

    GroupBox2 = static_cast<QGroupBox*>(named(new QGroupBox(panel), "GroupBox2"));
    {
        auto* h = new QHBoxLayout(GroupBox2);
        AdvPicture1 = static_cast<QLabel*>(named(new QLabel(GroupBox2), "AdvPicture1"));
        // The maker's logo is stretched into a fixed 55-pixel square, while the two TFitLabel
        // pictures below keep their proportions.
        AdvPicture1->setFixedSize(55, 55);
        AdvPicture1->setScaledContents(true);
        Label1 = static_cast<QLabel*>(named(new QLabel(GroupBox2), "Label1"));
        Label1->setTextFormat(Qt::PlainText);
        h->addWidget(AdvPicture1);
        h->addWidget(Label1, 1);
    }
    AdvPageControl1 = static_cast<QTabWidget*>(named(new QTabWidget(panel), "AdvPageControl1"));
    AdvTabSheet1 = page(AdvPageControl1, "AdvTabSheet1");
    {
        auto* v = new QVBoxLayout(AdvTabSheet1);
        txtTreeSearch = static_cast<QLineEdit*>(named(new QLineEdit(AdvTabSheet1), "txtTreeSearch"));
        TreeView1 = static_cast<QTreeView*>(named(new QTreeView(AdvTabSheet1), "TreeView1"));
        TreeView1->setHeaderHidden(true);
        v->addWidget(txtTreeSearch);
        v->addWidget(TreeView1, 1);
    }
    AdvTabSheet2 = page(AdvPageControl1, "AdvTabSheet2");
    {
        auto* v = new QVBoxLayout(AdvTabSheet2);
        ComboBox1 = static_cast<QComboBox*>(named(new QComboBox(AdvTabSheet2), "ComboBox1"));
        ComboBox2 = static_cast<QComboBox*>(named(new QComboBox(AdvTabSheet2), "ComboBox2"));
        ListBox1 = static_cast<QListView*>(named(new QListView(AdvTabSheet2), "ListBox1"));
        v->addWidget(ComboBox1);
        v->addWidget(ComboBox2);
        v->addWidget(ListBox1, 1);
    }
    GroupBox1 = static_cast<QGroupBox*>(named(new QGroupBox(panel), "GroupBox1"));
    {
        auto* v = new QVBoxLayout(GroupBox1);
        AdvPicture2 = static_cast<QLabel*>(named(new TFitLabel(GroupBox1), "AdvPicture2"));
        AdvPicture2->setAlignment(Qt::AlignCenter);
        v->addWidget(AdvPicture2, 1);
    }
    AdvPageControl2 = static_cast<QTabWidget*>(named(new QTabWidget(panel), "AdvPageControl2"));
    Tab_Foto_Con = page(AdvPageControl2, "Tab_Foto_Con");
    Tab_Vertical = page(AdvPageControl2, "Tab_Vertical");
    Tab_Horizontal = page(AdvPageControl2, "Tab_Horizontal");
    Tab_FotoECU = page(AdvPageControl2, "Tab_FotoECU");
    Tab_Debug = page(AdvPageControl2, "Tab_Debug");
    // The debug tab keeps this fixed text; SetLangTexts renames only the other four tabs.
    AdvPageControl2->setTabText(AdvPageControl2->indexOf(Tab_Debug), QStringLiteral("Debug"));
    // All the picture pages' tabs stay in view: with less room round their
    // captions than the desktop's tabs, the four read whole at the window's
    // usual size; a narrower window shortens them (their tips hold them whole).
    AdvPageControl2->setUsesScrollButtons(false);
    AdvPageControl2->setElideMode(Qt::ElideRight);
    {
        auto* style = new TCompactTabs;
        style->setParent(AdvPageControl2->tabBar());
        AdvPageControl2->tabBar()->setStyle(style);
        velstra::MarkMayElide(AdvPageControl2->tabBar());
    }

    AdvPageControl3 = static_cast<QTabWidget*>(named(new QTabWidget(panel), "AdvPageControl3"));
    // The description stays in view; the information page beside it shows
    // only when something asks for it.
    Tab_Description = page(AdvPageControl3, "Tab_Description");
    // Both pages get the same tab text, and the second tab stays hidden.
    AdvPageControl3->setTabText(0, QStringLiteral("Info"));
    {
        auto* v = new QVBoxLayout(Tab_Description);
        v->setContentsMargins(0, 0, 0, 0);
        htmlInfo = static_cast<QTextBrowser*>(named(new QTextBrowser(Tab_Description), "htmlInfo"));
        // Links are not handed to an outside program.
        htmlInfo->setOpenExternalLinks(false);
        v->addWidget(htmlInfo);
    }
    Tab_Info = page(AdvPageControl3, "Tab_Info");
    AdvPageControl3->setTabText(1, QStringLiteral("Info"));
    AdvPageControl3->setTabVisible(1, false);
    GroupBox3 = static_cast<QGroupBox*>(named(new QGroupBox(panel), "GroupBox3"));
    {
        auto* v = new QVBoxLayout(GroupBox3);
        AdvPicture_Kabely = static_cast<QLabel*>(named(new TFitLabel(GroupBox3), "AdvPicture_Kabely"));
        AdvPicture_Kabely->setAlignment(Qt::AlignCenter);
        v->addWidget(AdvPicture_Kabely, 1);
    }
    GroupBox4 = static_cast<QGroupBox*>(named(new QGroupBox(panel), "GroupBox4"));
    {
        auto* g = new QVBoxLayout(GroupBox4);
        btnStart = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("START"), GroupBox4), "btnStart"));
        btnDetectECUs = static_cast<QPushButton*>(named(new QPushButton(GroupBox4), "btnDetectECUs"));
        btnBack = static_cast<QPushButton*>(named(new QPushButton(GroupBox4), "btnBack"));
        // START and detection stay disabled until a choice allows them.
        btnStart->setEnabled(false);
        connect(btnStart, &QPushButton::clicked, this, [this] { btnStartClick(); });
        btnDetectECUs->setEnabled(false);
        connect(btnDetectECUs, &QPushButton::clicked, this, [this] { btnDetectECUsClick(); });
        g->addWidget(btnStart);
        g->addWidget(btnDetectECUs);
        g->addWidget(btnBack);
    }
    BuildInfoPages();
    return panel;
}

QWidget* TForm1::BuildLoadPanel()
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("pnlLoad"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(panel);
    pbLoad = new QProgressBar(panel);
    pbLoad->setObjectName(QStringLiteral("pbLoad"));
    // 0 to 100, the range SetLoadProgress clamps to.
    pbLoad->setRange(0, 100);
    v->addWidget(pbLoad);
    pnlSlowConn = new QFrame(panel);
    pnlSlowConn->setObjectName(QStringLiteral("pnlSlowConn"));
    auto* h = new QHBoxLayout(pnlSlowConn);
    h->setContentsMargins(0, 0, 0, 0);
    imgSlowConn = new QLabel(pnlSlowConn);
    imgSlowConn->setObjectName(QStringLiteral("imgSlowConn"));
    // The standard warning icon, at the style's message box icon size.
    const int icon = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    imgSlowConn->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(icon, icon));
    lblSlowConn = new QLabel(pnlSlowConn);
    lblSlowConn->setObjectName(QStringLiteral("lblSlowConn"));
    lblSlowConn->setWordWrap(true);
    btnCancelLoad = new QPushButton(pnlSlowConn);
    btnCancelLoad->setObjectName(QStringLiteral("btnCancelLoad"));
    connect(btnCancelLoad, &QPushButton::clicked, this, [this] { btnCancelLoadClick(); });
    h->addWidget(imgSlowConn);
    h->addWidget(lblSlowConn, 1);
    h->addWidget(btnCancelLoad);
    v->addWidget(pnlSlowConn);
    // Shown only through ShowSlowPanel; hiding the load panel hides it too.
    pnlSlowConn->hide();
    return panel;
}

// ---- settings ----

void TForm1::LoadWindowSettings()
{
    // The suite folder and the Starter folder.
    m_suiteFolder = platform::WithTrailingSlash(m_options.suiteDir.isEmpty() ? velstra::GetSuiteDir()
                                                                             : m_options.suiteDir);
    // A Starter folder that cannot be created is only logged, and the run goes on.
    m_starterFolder = m_suiteFolder + QStringLiteral("Starter/");
    if (!QDir().mkpath(m_starterFolder))
        VLOG_HERE(velstra::LOG_WARNING, kStarterCategory,
                  QStringLiteral("Unable to create ") + m_starterFolder);

    // The placement, kept on the work area.
    using velstra::SuiteRegistry::PlacementPart;
    // Reads one part of the Starter's stored placement.
    auto stored = [](PlacementPart part) {
        return velstra::SuiteRegistry::TryReadInteger(
            velstra::SuiteRegistry::Placement(velstra::SuiteRegistry::kStarterKey, part));
    };
    TStoredPlacement placement;
    placement.width = stored(PlacementPart::Width);
    placement.height = stored(PlacementPart::Height);
    placement.top = stored(PlacementPart::Top);
    placement.left = stored(PlacementPart::Left);
    QRect work;
    if (m_options.workArea) {
        work = *m_options.workArea;
    } else {
        // Uses the window's own screen, else the primary one, else an assumed 1024 by 768 area.
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        work = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    }
    // With nothing stored the hinted size is centred; a stored window is shrunk, and moved where
    // needed, to stay on the work area at no less than the minimum.
    setGeometry(PlaceWindow(placement, sizeHint(), kMinimumSize, work));

    // The view flags.
    mnuHideUndetectedECUs->setChecked(velstra::SuiteRegistry::ReadBool(velstra::SuiteRegistry::HideUndetectedECUs, true));
    // Undetected units are hidden and fault counts shown unless stored otherwise, and the debug
    // page stays hidden unless stored as on.
    mnuViewFaults->setChecked(velstra::SuiteRegistry::ReadBool(velstra::SuiteRegistry::ViewFaults, true));
    AdvPageControl2->setTabVisible(AdvPageControl2->indexOf(Tab_Debug),
                                   velstra::SuiteRegistry::ReadBool(velstra::SuiteRegistry::StarterDebug, false));
}

void TForm1::LoadBranding()
{
    // The branding's data folder replaces the one the constructor read.
    const TBrandingSettings b = ReadBranding(velstra::TSharedSettings(velstra::SettingsReader::Pivella, m_suiteFolder));
    m_dataFolder = b.dataFolder;
    m_deviceType = b.deviceType;
    m_branding = b.branding;
    Morvek1->setText(m_branding.firmName);
    const QColor colour = FormColour(m_branding.colour);
    // The menu bar and the status bar keep the desktop's look, so that their
    // texts stay readable on either colour.
    for (QWidget* w : {centralWidget(), AdvPolyBox1, Panel1, Panel2, AdvTabSheet1, AdvTabSheet2, Tab_Foto_Con,
                       Tab_Vertical, Tab_Horizontal, Tab_FotoECU, Tab_Info, Tab_Description, Tab_Debug, lastUsedRow})
        Paint(w, colour);
    // The group boxes' titles stand on the panel's colour.
    for (QWidget* w : std::initializer_list<QWidget*>{GroupBox1, GroupBox2, GroupBox3, GroupBox4, AdvPageControl1,
                                                      AdvPageControl2, AdvPageControl3})
        velstra::PaintSurface(w, colour, false);
    // The tabs themselves keep the desktop's look, so that their captions
    // stay readable on either colour.
    for (QTabWidget* t : {AdvPageControl1, AdvPageControl2, AdvPageControl3}) {
        // Each tab bar takes the application palette's window and button colours back.
        QPalette p = t->tabBar()->palette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Button, QPalette::ButtonText})
            p.setColor(role, QApplication::palette().color(role));
        t->tabBar()->setPalette(p);
    }
    // Tiles and a placeholder that already exist take the colour too, so a later branding change
    // repaints them.
    for (TTile* t : m_tiles)
        Paint(t, colour);
    if (m_placeholder)
        Paint(m_placeholder, colour);
}

void TForm1::SetLangTexts()
{
    // Pages are found by their widgets, not assumed positions.
    const int i1 = AdvPageControl1->indexOf(AdvTabSheet1), i2 = AdvPageControl1->indexOf(AdvTabSheet2);
    AdvPageControl1->setTabText(i1, Caption(14));
    AdvPageControl1->setTabText(i2, Caption(15));
    AdvPageControl2->setTabText(AdvPageControl2->indexOf(Tab_Foto_Con), Caption(16));
    AdvPageControl2->setTabText(AdvPageControl2->indexOf(Tab_Vertical), Caption(17));
    AdvPageControl2->setTabText(AdvPageControl2->indexOf(Tab_Horizontal), Caption(18));
    AdvPageControl2->setTabText(AdvPageControl2->indexOf(Tab_FotoECU), Caption(19));
    // Each picture tab's tip holds its whole text, since a narrow window elides the captions.
    for (int i = 0; i < AdvPageControl2->count(); ++i)
        AdvPageControl2->setTabToolTip(i, AdvPageControl2->tabText(i));
    GroupBox1->setTitle(Caption(20));
    GroupBox2->setTitle(Caption(21));
    GroupBox3->setTitle(Caption(22));
    GroupBox4->setTitle(Caption(23));
    btnBack->setText(Caption(25));
    btnDetectECUs->setText(Caption(65));
    btnDetectECUs->setToolTip(GetLangText(100));
    lblSlowConn->setText(GetLangText(5));
    btnCancelLoad->setText(Caption(58));
    File1->setTitle(Caption(31));
    PrintCarDatabase1->setText(Caption(32));
    Exit1->setText(Caption(33));
    Info1->setTitle(Caption(34));
    // The firm's entry shows the branding's name, not a language text.
    Morvek1->setText(m_branding.firmName);
    ShowDevContent->setText(Caption(36));
    mnuDelHistory->setText(Caption(37));
    mnuDelCache->setText(Caption(38));
    mnuView->setTitle(Caption(39));
    mnuHideUndetectedECUs->setText(Caption(40));
    mnuHideUndetectedECUs->setToolTip(GetLangText(42));
    mnuViewFaults->setText(Caption(41));
    mnuViewFaults->setToolTip(GetLangText(43));
    btnLastUsed->setToolTip(GetLangText(90));
    lblLastUsed->setText(GetLangText(48));
    // cbLastUsed follows the label 8 pixels to its right (the row's spacing).
    FormResize();
}

// ---- show, resize, close ----

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // FormShow runs on the first showing only, and never in a blocked run.
    if (!m_shown && !m_blocked) {
        m_shown = true;
        FormShow();
    }
}

void TForm1::FormShow()
{
    // The manufacturer page comes first, and the tiles and placeholder of any earlier showing are
    // removed.
    Panel2->hide();
    Panel1->show();
    AdvPageControl1->setCurrentIndex(0);
    ClearTiles();
    // The placeholder tile whose caption shows the download's progress.
    m_placeholder = new QWidget(AdvPolyBox1);
    m_placeholder->setObjectName(QStringLiteral("PlaceholderTile"));
    auto* h = new QHBoxLayout(m_placeholder);
    h->setContentsMargins(0, 0, 0, 0);
    auto* picture = new QLabel(m_placeholder);
    picture->setObjectName(QStringLiteral("PlaceholderTile_picture"));
    picture->setFixedSize(50, 50);
    picture->setScaledContents(true);
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveNetIcon);
    picture->setPixmap(icon.pixmap(50, 50));
    m_placeholderCaption = new QLabel(m_placeholder);
    m_placeholderCaption->setObjectName(QStringLiteral("PlaceholderTile_caption"));
    m_placeholderCaption->setTextFormat(Qt::PlainText);
    QFont f = m_placeholderCaption->font();
    f.setPointSize(16);
    m_placeholderCaption->setFont(f);
    m_placeholderCaption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    h->addWidget(picture);
    h->addWidget(m_placeholderCaption, 1);
    Paint(m_placeholder, FormColour(m_branding.colour));
    // The placeholder is at least 50 high and 400 wide, placed at (50, 50) in the tile area.
    const int height = std::max(50, m_placeholderCaption->sizeHint().height());
    m_placeholder->setGeometry(50, 50, std::max(400, m_placeholder->sizeHint().width()), height);
    m_placeholder->show();
    // Armed last, once the placeholder's caption exists for ShowProgressText.
    m_download->Arm();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == AdvPolyBox1)
            AdvPolyBox1Resize();
        else if (watched == Panel2)
            FormResize();
    }
    // Resizes are only watched here, never consumed.
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormResize()
{
    // Before BuildForm has made Panel2 there is nothing to place.
    if (!Panel2)
        return;
    const QSize g4 = GroupBox4->sizeHint();
    TPanel2Input in;
    in.width = Panel2->width();
    in.height = Panel2->height();
    // The first page control starts below the logo box at 5 + max(90, GroupBox2's hint) + 5, which
    // is 100 for a hint of up to 90.
    in.pageControl1Top = kPictureRowTop + std::max(kGroupBox2Height, GroupBox2->sizeHint().height()) + 5;
    // The page control's frame is its width beyond its contents, and it feeds the combo width.
    in.pageControl1Frame = AdvPageControl1->width() - AdvPageControl1->contentsRect().width();
    in.groupBox1Top = kPictureRowTop;
    in.pageControl2Top = kPictureRowTop;
    // The button box is at least 200 by 110, and the other bottom box shares its height, so both
    // sit on one row.
    in.groupBox4Width = std::max(200, g4.width());
    in.groupBox4Height = std::max(110, g4.height());
    in.groupBox3Height = in.groupBox4Height;
    const TPanel2Layout l = LayoutPanel2(in, kPageControl1Left);
    // The logo box fills from the picture row's top to 5 above the first page control: 100 - 5 - 5
    // = 90 high.
    GroupBox2->setGeometry(kPageControl1Left, kPictureRowTop, std::max(0, l.groupBox2Width),
                           in.pageControl1Top - kPictureRowTop - 5);
    AdvPageControl1->setGeometry(l.pageControl1);
    GroupBox1->setGeometry(l.groupBox1);
    AdvPageControl2->setGeometry(l.pageControl2);
    // The combos and the list get a fixed width, so the list page's content never widens its page
    // control.
    for (QWidget* w : std::initializer_list<QWidget*>{ComboBox1, ComboBox2, ListBox1})
        w->setFixedWidth(std::max(0, l.comboWidth));
    GroupBox3->setGeometry(l.groupBox3);
    GroupBox4->setGeometry(l.groupBox4);
    AdvPageControl3->setGeometry(l.pageControl3);
}

void TForm1::AdvPolyBox1Resize()
{
    const int w = AdvPolyBox1->width(), h = AdvPolyBox1->height();
    // LayoutTiles returns one rectangle per tile, so the index stays in range for every tile.
    const TTileLayout layout = LayoutTiles(w, h, static_cast<int>(m_tiles.size()));
    for (size_t i = 0; i < m_tiles.size(); ++i)
        m_tiles[i]->Place(layout.tiles[i]);
    Paint(AdvPolyBox1, FormColour(m_branding.colour));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void TForm1::FormClose()
{
    // Runs once, from closeEvent or the destructor, whichever comes first.
    if (m_closed)
        return;
    m_closed = true;
    // The download stops before anything is saved or shut down.
    if (m_download)
        m_download->Stop();
    // A blocked run (another starter, or no USB driver) stores nothing, leaving the stored
    // placement and view flags as they were.
    if (!m_blocked) {
        using velstra::SuiteRegistry::PlacementPart;
        using velstra::SuiteRegistry::Placement;
        const char* key = velstra::SuiteRegistry::kStarterKey;
        const QRect g = geometry();
        velstra::SuiteRegistry::WriteInteger(Placement(key, PlacementPart::Width), g.width());
        velstra::SuiteRegistry::WriteInteger(Placement(key, PlacementPart::Height), g.height());
        velstra::SuiteRegistry::WriteInteger(Placement(key, PlacementPart::Top), g.top());
        velstra::SuiteRegistry::WriteInteger(Placement(key, PlacementPart::Left), g.left());
        velstra::SuiteRegistry::WriteBool(velstra::SuiteRegistry::HideUndetectedECUs, mnuHideUndetectedECUs->isChecked());
        velstra::SuiteRegistry::WriteBool(velstra::SuiteRegistry::ViewFaults, mnuViewFaults->isChecked());
    }
    // A running session lets go of the link at its next look.
    if (m_sessionForm)
        m_sessionForm->StopSession();
    // Shutdown asks the link to end, and WaitFor then gives it a bounded time. With both time-outs
    // at 1000 ms the bound would be 22000 ms; running past it is only logged.
    if (m_link) {
        m_link->Shutdown();
        // The link ends a transfer at its next step once asked; its time-outs bound the rest.
        const int bound = (kSendTimeout + kRecvTimeout) * 10 + 2000;
        if (!m_link->WaitFor(bound))
            VLOG_HERE(velstra::LOG_WARNING, kStarterCategory,
                      QStringLiteral("The link thread did not end within %1 ms").arg(bound));
    }
    // The download's worker is joined only after the link has ended.
    if (m_download)
        m_download->JoinWorker();
}

// ---- commands ----

void TForm1::Exit1Click()
{
    // close runs closeEvent, which runs FormClose.
    close();
}

void TForm1::btnCancelLoadClick()
{
    // The flag is only raised here; the communication object reads it.
    m_comm->Cancel = true;
}

void TForm1::mnuDelCacheClick()
{
    // The box belongs to the window and does nothing on close.
    DeleteStarterCache(m_starterFolder, m_dict->CacheDir());
    OpenBox(TBoxKind::Information, GetLangText(27), GetLangText(28), true, {});
}

void TForm1::ManufacturerClick(int32_t id)
{
    using velstra::classic::menu_item_t;
    // The manufacturer of the tile.
    velstra::menu_line_t rec;
    // A negative result means the menu has no such manufacturer, so the name stays empty and no
    // logo is looked for.
    const bool known = m_menu->MENU_Find_Line(velstra::MENU_MANUFACT, static_cast<uint32_t>(id), 0, &rec) >= 0;
    m_sel.manufacturer = id;
    m_sel.manufacturerName = known ? rec.Name() : QString();
    SetStatusText(m_sel.manufacturerName);

    // The manufacturer's page replaces the tiles.
    Panel1->hide();
    Panel2->show();
    // Enter now means Back rather than the last-used START.
    btnLastUsed->setDefault(false);
    btnBack->setDefault(true);
    ClearInfo(0);

    // The name, the logo and the tree.
    m_rebuilding = true;
    // A pending tree change from the previous manufacturer must not fire into the new tree.
    m_treeChangeDelay->stop();
    // All lists, the type slot map and the tree are emptied before the new maker's are built.
    m_carModel->Clear();
    m_typeModel->Clear();
    m_typeSlots.clear();
    m_ecuModel->Clear();
    m_treeModel->Clear();
    Label1->setText(m_sel.manufacturerName);
    // A maker without a logo file shows none rather than the previous maker's.
    AdvPicture1->clear();
    // The logo file is looked for in the folder StarterFolders names l1, with the .jpg extension.
    if (known)
        ShowPicture(AdvPicture1,
                    ExistingFile(StarterFolders(m_programDir, m_branding.suffix).l1, rec.ManufIcon(), QStringLiteral(".jpg")));
    FillTree();
    // The first node is selected only after the flag is cleared, so its change arrives through the
    // timer as usual.
    m_rebuilding = false;
    SelectFirstNode();

    // The list page's cars.
    const int cars = std::max(0, m_menu->MENU_Find_Car(m_carList, static_cast<uint32_t>(id)));
    std::vector<TCaptionRow> rows;
    // Row 0 is the prompt, so combo row k stands for m_carList[k - 1].
    rows.push_back(TCaptionRow{GetLangText(10), 0, 0});
    // Cars are taken up to the count found or the first entry whose State is not 1; a negative
    // count counts as none.
    for (int i = 0; i < cars && m_carList[static_cast<size_t>(i)].State == 1; ++i) {
        const menu_item_t& car = m_carList[static_cast<size_t>(i)];
        rows.push_back(TCaptionRow{car.Text, car.Key, car.Index});
    }
    m_carModel->SetRows(std::move(rows));
    // Back to the prompt without a user activation, so ComboBox1Change does not run.
    ComboBox1->setCurrentIndex(0);

    // Nothing chosen yet below the manufacturer.
    btnStart->setEnabled(false);
    btnDetectECUs->setEnabled(false);
    // Nothing below the manufacturer is chosen now, while the autodetection entry is kept.
    m_sel.car = 0;
    m_sel.ecu = 0;
    m_sel.typeNumber = 0;
    m_sel.typeListPosition = 0;
    m_sel.moduleSerial = 0;
    FormResize();
}

void TForm1::btnBackClick()
{
    // A pending tree change is dropped as the page goes.
    m_treeChangeDelay->stop();
    Panel2->hide();
    Panel1->show();
    m_sel.manufacturerName.clear();
    btnBack->setDefault(false);
    btnLastUsed->setDefault(true);
    // The last-used row: every entry up to the first missing one.
    cbLastUsed->clear();
    for (const THistoryEntry& e : ReadHistory(HistoryFile()))
        cbLastUsed->addItem(e.RowText());
    if (cbLastUsed->count() > 0)
        cbLastUsed->setCurrentIndex(0);
    // The row shows only when the history has at least one entry.
    lastUsedRow->setVisible(cbLastUsed->count() > 0);
    FormResize();
}

void TForm1::SetAutodetection(int32_t car, std::unique_ptr<velstra::classic::CZV_Menu> records)
{
    // The menu never keeps a pointer to records that are about to go.
    m_menu->SetSecondImage(nullptr);
    m_autodetection = std::move(records);
    // No records means no detected car.
    m_autodetectedCar = m_autodetection ? car : 0;
}

void TForm1::UseDetectionFor(int32_t car)
{
    // Detection records apply only to the car they were read for, and car 0 never has them.
    const bool detected = car != 0 && car == m_autodetectedCar && m_autodetection;
    m_menu->SetSecondImage(detected ? m_autodetection.get() : nullptr);
    // The menu's view flags follow the View menu at each choice.
    m_menu->ShowUndetected = !mnuHideUndetectedECUs->isChecked();
    m_menu->ShowFaultCount = mnuViewFaults->isChecked();
}

// ---- the tree page ----

void TForm1::FillTree()
{
    // The search text, the detection and the view flags all go into the rebuild, so a change in
    // any of them means calling this again.
    TFillTreeInput in;
    in.manufacturer = static_cast<uint32_t>(m_sel.manufacturer);
    in.search = txtTreeSearch->text();
    in.autodetectedCar = m_autodetectedCar;
    in.autodetection = m_autodetection.get();
    in.hideUndetected = mnuHideUndetectedECUs->isChecked();
    in.viewFaults = mnuViewFaults->isChecked();
    in.dict = m_dict.get();
    // Tree updates are off while the model is replaced, expanded and the restore point chosen.
    TreeView1->setUpdatesEnabled(false);
    std::vector<TCarTreeNode> tree = pivella::FillTree(*m_menu, in);
    // The node to restore is found in the new tree from the selected car and unit and the
    // autodetection's unit, before the tree goes into the model.
    const TTreeRestore restore = FindRestore(tree, m_sel.car, m_sel.ecu, m_sel.autodetect.ecu);
    ApplyTree(std::move(tree));
    const QModelIndex at = m_treeModel->IndexOfPath(restore.path);
    if (restore.kind == TTreeRestore::Select && at.isValid()) {
        TreeView1->setCurrentIndex(at);
        TreeView1->scrollTo(at);
    } else if (restore.kind == TTreeRestore::Expand && at.isValid()) {
        // The flag keeps TreeView1Expanding from selecting the node opened here.
        m_applyingTree = true;
        TreeView1->expand(at);
        m_applyingTree = false;
        TreeView1->scrollTo(at);
    }
    // Back on, unless the whole window is locked by the caller.
    TreeView1->setUpdatesEnabled(true);
}

void TForm1::ApplyTree(std::vector<TCarTreeNode> tree)
{
    // While the flag is set, the expansions below select nothing.
    m_applyingTree = true;
    m_treeModel->SetTree(std::move(tree));
    // Walks the tree depth first, opening each node marked expanded and going down only while the
    // depth is below 3, the control units' level.
    const std::function<void(const QModelIndex&)> expand = [&](const QModelIndex& parent) {
        const int rows = m_treeModel->rowCount(parent);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex i = m_treeModel->index(r, 0, parent);
            const TCarTreeNode* n = m_treeModel->Node(i);
            if (n && n->expanded)
                TreeView1->expand(i);
            if (n && n->depth < 3)
                expand(i);
        }
    };
    expand(QModelIndex());
    m_applyingTree = false;
}

void TForm1::SelectFirstNode()
{
    // An empty tree leaves nothing selected.
    if (m_treeModel->rowCount() > 0)
        TreeView1->setCurrentIndex(m_treeModel->index(0, 0));
}

void TForm1::TreeView1Change()
{
    // Ignored while a rebuild is under way.
    if (m_rebuilding)
        return;
    const QModelIndex current = TreeView1->currentIndex();
    const TCarTreeNode* node = m_treeModel->Node(current);
    if (!node)
        return;
    // Depth 3 is a control unit; its parent is a type and its grandparent a car.
    if (node->depth == 3) {
        btnDetectECUs->setEnabled(false);
        const QModelIndex typeIndex = current.parent();
        const TCarTreeNode* type = m_treeModel->Node(typeIndex);
        const TCarTreeNode* car = m_treeModel->Node(typeIndex.parent());
        if (!type || !car)
            return;
        m_sel.carName = StripTags(car->text);
        // ShowCar runs only when the car differs from the one held.
        if (car->number != m_sel.car) {
            m_sel.car = car->number;
            ShowCar(car->number);
        }
        m_sel.typeText = EntryName(type->text);
        m_sel.typeNumber = static_cast<uint16_t>(type->number);
        m_sel.ecuName = EntryName(node->text);
        m_sel.ecu = node->number;
        ShowECU(m_sel.ecu, m_sel.car);
        velstra::menu_line_t rec;
        // START is enabled only when the menu holds the unit, whose serial comes from that record.
        if (m_menu->MENU_Find_Line(velstra::MENU_ECU, static_cast<uint32_t>(node->number), 0, &rec) >= 0) {
            m_sel.moduleSerial = rec.EcuSerial();
            btnStart->setEnabled(true);
        } else {
            m_sel.moduleSerial = 0;
            btnStart->setEnabled(false);
        }
    } else if (node->depth == 2) {
        // For a type, neither START nor detection is offered, and the car is shown again only if
        // it changed.
        btnStart->setEnabled(false);
        btnDetectECUs->setEnabled(false);
        m_sel.typeNumber = 0;
        const TCarTreeNode* car = m_treeModel->Node(current.parent());
        if (car && car->number != m_sel.car) {
            m_sel.car = car->number;
            m_sel.carName = StripTags(car->text);
            ShowCar(car->number);
        }
    } else {
        // For a car, everything chosen below it is forgotten.
        btnStart->setEnabled(false);
        m_sel.carName = StripTags(node->text);
        m_sel.typeNumber = 0;
        m_sel.ecu = 0;
        m_sel.ecuName.clear();
        m_sel.moduleSerial = 0;
        if (node->number == m_sel.car) {
            // Reselecting the same car offers detection when an autodetection unit is known. A
            // different car is shown instead, and the detection button is left as it was.
            btnDetectECUs->setEnabled(m_sel.autodetect.ecu != 0);
        } else {
            m_sel.car = node->number;
            ShowCar(node->number);
        }
    }
}

void TForm1::TreeView1Expanding(const QModelIndex& node)
{
    // Openings made by the code itself are ignored.
    if (m_applyingTree || !node.isValid())
        return;
    // The view opens the nodes above a node it selects; such an opening
    // leaves the selection where it is.
    for (QModelIndex i = TreeView1->currentIndex(); i.isValid(); i = i.parent())
        if (i == node)
            return;
    // Opening any other node selects it, which restarts the change timer.
    TreeView1->setCurrentIndex(node);
}

void TForm1::txtTreeSearchChange()
{
    // Skipped while the manufacturer page is hidden and no manufacturer has been chosen.
    if (!Panel2->isVisibleTo(this) && m_sel.manufacturer == 0)
        return;
    m_rebuilding = true;
    // The whole window stops painting during the rebuild, not only the tree.
    setUpdatesEnabled(false);
    FillTree();
    m_rebuilding = false;
    setUpdatesEnabled(true);
    // The first node is selected afterwards, in place of whatever the rebuild restored.
    SelectFirstNode();
}

void TForm1::mnuViewsClick()
{
    FillTree();
}

// ---- the list page ----

void TForm1::ComboBox1Change()
{
    using velstra::classic::menu_item_t;
    m_typeModel->Clear();
    m_typeSlots.clear();
    m_ecuModel->Clear();
    // The unit list stays disabled until a type is chosen.
    ListBox1->setEnabled(false);
    btnStart->setEnabled(false);
    btnDetectECUs->setEnabled(false);
    const int k = ComboBox1->currentIndex();
    // Row 0, rows past the buffer and entries whose State is not 1 choose no car; row 3, for
    // example, stands for m_carList[2].
    if (k <= 0 || k - 1 >= static_cast<int>(m_carList.size()) || m_carList[static_cast<size_t>(k - 1)].State != 1)
        return;
    const menu_item_t& car = m_carList[static_cast<size_t>(k - 1)];
    m_sel.carName = car.Text;
    m_sel.car = car.Key;
    // The menu gets this car's detection records, or none, and the view flags before the type
    // search.
    UseDetectionFor(car.Key);
    // A negative position means no types, and the combo then holds only the prompt.
    m_sel.typeListPosition = m_menu->MENU_Find_Type(m_typeList, static_cast<uint32_t>(car.Key), m_dict.get());
    std::vector<TCaptionRow> rows;
    // The prompt in the program's language (the menu's own slot 0 is Czech).
    rows.push_back(TCaptionRow{GetLangText(13), 0, 0});
    if (m_sel.typeListPosition >= 0) {
        // m_typeSlots maps combo row k to slot m_typeSlots[k - 1] of m_typeList.
        m_typeSlots = ShownTypeSlots(m_typeList);
        for (int slot : m_typeSlots) {
            const menu_item_t& t = m_typeList[static_cast<size_t>(slot)];
            rows.push_back(TCaptionRow{t.Text, t.Key, t.Index});
        }
    }
    m_typeModel->SetRows(std::move(rows));
    ComboBox2->setCurrentIndex(0);
    ShowCar(car.Key);
    btnStart->setEnabled(false);
}

void TForm1::ComboBox2Change()
{
    using velstra::classic::menu_item_t;
    btnDetectECUs->setEnabled(false);
    const int k = ComboBox2->currentIndex();
    // The prompt, or a row without a slot, empties the unit list.
    if (k <= 0 || k - 1 >= static_cast<int>(m_typeSlots.size())) {
        m_ecuModel->Clear();
        btnStart->setEnabled(false);
        return;
    }
    const menu_item_t& type = m_typeList[static_cast<size_t>(m_typeSlots[static_cast<size_t>(k - 1)])];
    m_sel.typeText = EntryName(type.Text);
    m_sel.typeNumber = static_cast<uint16_t>(type.Key);
    UseDetectionFor(m_sel.car);
    // A copy: an automatic type moves the position to its own record, and the
    // types before it must stay reachable for the next choice.
    int position = m_sel.typeListPosition;
    // The units start at entry 1, so list row r stands for m_ecuList[r + 1]. Copying stops at the
    // count, at the buffer's end or at the first entry whose State is not 1.
    const int count = m_menu->MENU_Find_ECU(m_ecuList, position, static_cast<uint32_t>(type.Key));
    std::vector<TCaptionRow> rows;
    for (int i = 1; i < count && i < static_cast<int>(m_ecuList.size()); ++i) {
        const menu_item_t& e = m_ecuList[static_cast<size_t>(i)];
        if (e.State != 1)
            break;
        // The row shows the unit's text followed by its detail.
        rows.push_back(TCaptionRow{e.Text + e.Detail, e.Key, e.Index});
    }
    m_ecuModel->SetRows(std::move(rows));
    ListBox1->setEnabled(true);
    btnStart->setEnabled(false);
}

void TForm1::ListBox1Click(int item)
{
    // Row 0 is m_ecuList[1]; rows past the buffer or the model, or with a State other than 1, are
    // ignored.
    const size_t at = static_cast<size_t>(item) + 1;
    if (item < 0 || at >= m_ecuList.size() || m_ecuList[at].State != 1 ||
        item >= static_cast<int>(m_ecuModel->Rows().size()))
        return;
    const velstra::classic::menu_item_t& e = m_ecuList[at];
    m_sel.ecuName = EntryName(e.Text);
    m_sel.ecu = e.Key;
    // A unit picked from the list takes its serial from the entry's index.
    m_sel.moduleSerial = static_cast<uint16_t>(e.Index);
    ShowECU(m_sel.ecu, m_sel.car);
    btnDetectECUs->setEnabled(false);
    // Only a control unit the menu holds can be started.
    const bool known = m_menu->MENU_Find_Line(velstra::MENU_ECU, static_cast<uint32_t>(e.Key), 0, nullptr) >= 0;
    btnStart->setEnabled(known);
}

void TForm1::AdvTabSheet2Enter()
{
    // Only the shown row changes; no activation runs, so the lists stay as AdvPageControl1Change
    // left them.
    ComboBox1->setCurrentIndex(0);
}

void TForm1::AdvPageControl1Change()
{
    ClearInfo(0);
    m_typeModel->Clear();
    m_typeSlots.clear();
    m_ecuModel->Clear();
    btnStart->setEnabled(false);
    m_treeChangeDelay->stop();
    // Collapsing the tree and clearing its selection leave no current node.
    TreeView1->collapseAll();
    TreeView1->selectionModel()->clear();
    m_sel.typeText.clear();
    m_sel.ecuName.clear();
    m_sel.typeNumber = 0;
    // -1 marks no car or unit as shown, which btnDetectECUsClick treats like 0.
    m_sel.car = -1;
    m_sel.ecu = -1;
    // No car is shown now: nothing to detect until one is chosen again.
    m_sel.autodetect = {};
    btnDetectECUs->setEnabled(false);
}

// ---- the download's view ----

void TForm1::ClearTiles()
{
    for (TTile* t : m_tiles)
        delete t;
    m_tiles.clear();
    delete m_placeholder;
    m_placeholder = nullptr;
    // The caption was a child of the placeholder and went with it, and its pointer is cleared so
    // that ShowProgressText stops using it.
    m_placeholderCaption = nullptr;
}

void TForm1::ShowProgressText(const QString& tileCaption, const QString& statusText)
{
    if (m_placeholderCaption)
        m_placeholderCaption->setText(tileCaption);
    SetStatusText(statusText);
}

void TForm1::SetStatusText(const QString& text)
{
    // The text is kept so that a menu tip can give way to it again.
    m_statusText = text;
    statusBar()->showMessage(text);
}

bool TForm1::event(QEvent* event)
{
    // A hovered menu entry shows its own tip (none is an empty one) only
    // while it is hovered; the window's text comes back after it.
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        // An empty tip brings the window's own text back, and the event is consumed.
        statusBar()->showMessage(tip.isEmpty() ? m_statusText : tip);
        return true;
    }
    return QMainWindow::event(event);
}

void TForm1::SetWindowCaption(const QString& caption)
{
    setWindowTitle(caption);
}

QMessageBox* TForm1::OpenBox(TBoxKind kind, const QString& caption, const QString& text, bool owned,
                             std::function<void()> closed, bool above)
{
    // An owned box is the window's child, while an unowned one stands on its own. Either way it
    // deletes itself when closed.
    auto* box = new QMessageBox(owned ? this : nullptr);
    box->setObjectName(QStringLiteral("StarterBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(caption);
    // Plain text, so the message shows exactly as given.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    // Error maps to the critical icon, warning to the warning icon, and anything else to
    // information.
    box->setIcon(kind == TBoxKind::Error     ? QMessageBox::Critical
                 : kind == TBoxKind::Warning ? QMessageBox::Warning
                                             : QMessageBox::Information);
    box->setStandardButtons(QMessageBox::Ok);
    velstra::FitWholeTitle(box);
    // The close action runs on the box's finished signal, whichever way it was closed.
    if (closed)
        connect(box, &QMessageBox::finished, this, [closed = std::move(closed)](int) { closed(); });
    if (above)
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    // open returns at once, and the caller goes on while the box is up.
    box->open();
    if (above) {
        // A box meant to stay above is also raised and made active.
        box->raise();
        box->activateWindow();
    }
    return box;
}

void TForm1::ShowBox(TBoxKind kind, bool owned, const QString& caption, const QString& text,
                     std::function<void()> closed)
{
    // The same as OpenBox, but with owned taken before the caption and no stay-on-top.
    OpenBox(kind, caption, text, owned, std::move(closed));
}

void TForm1::ShowLoadPanel(bool visible)
{
    pnlLoad->setVisible(visible);
    // Hiding the load panel also hides the slow-link notice, so a later load starts without it.
    if (!visible)
        pnlSlowConn->hide();
}

void TForm1::SetLoadProgress(int percent)
{
    // Out-of-range values are clamped: 120 shows 100 and -5 shows 0.
    pbLoad->setValue(std::clamp(percent, 0, 100));
}

void TForm1::ShowSlowPanel(bool visible)
{
    pnlSlowConn->setVisible(visible);
}

void TForm1::HideManufacturerPanel()
{
    Panel1->hide();
    pnlLoad->hide();
}

void TForm1::DeviceTypeChanged()
{
    // Texts first, then branding, which writes the new firm name on its menu entry again.
    SetLangTexts();
    LoadBranding();
}

void TForm1::ShowTiles(const std::vector<TManufacturerTile>& tiles)
{
    // Earlier tiles and the placeholder go before the new tiles are made.
    ClearTiles();
    const QColor colour = FormColour(m_branding.colour);
    int i = 0;
    for (const TManufacturerTile& t : tiles) {
        // Each tile is named by its position and opens its manufacturer when clicked.
        auto* tile = new TTile(AdvPolyBox1, t, i++, [this](int32_t id) { ManufacturerClick(id); });
        Paint(tile, colour);
        tile->show();
        m_tiles.push_back(tile);
    }
    m_manufCount = static_cast<int>(m_tiles.size());
    // The tiles are placed at once in the tile area's current size.
    AdvPolyBox1Resize();
}

void TForm1::DownloadDone(bool)
{
    // The finished download leaves the window on the manufacturer page with the last-used row
    // refreshed, and device content becomes available; the result flag is not looked at.
    btnBackClick();
    ShowDevContent->setEnabled(true);
}

void TForm1::ExitProgram(int code)
{
    // The code is kept before the exit hook runs.
    m_exitCode = code;
    m_options.exitProgram(code);
}

// ---- the session ----

QString TForm1::HistoryFile() const
{
    // The history is kept in this program's shared settings file.
    return velstra::TSharedSettings(velstra::SettingsReader::Pivella, m_suiteFolder).FileName();
}

void TForm1::btnStartClick()
{
    // Nothing starts without a link, without a chosen unit, or once the window is closing.
    if (!m_link || m_sel.ecu == 0 || m_closed)
        return;
    // One session window is made on first use and reused after that.
    if (!m_sessionForm) {
        m_sessionForm = new TForm2(this);
        // Opened without a nested loop: what follows the session runs here.
        connect(m_sessionForm, &QDialog::finished, this, [this] { SessionFinished(); });
    }
    // A session that is already open is left alone.
    if (m_sessionForm->isVisible())
        return;
    // A copy of the choice as started, which SessionFinished records whatever m_sel holds by then.
    m_sessionChoice = m_sel;
    TSessionSetup& s = m_sessionForm->Setup;
    s.link = m_link.get();
    s.dict = m_dict.get();
    s.suiteDir = m_suiteFolder;
    // The device address comes from the options' host together with the shared settings.
    s.host = velstra::RunDeviceAddress(m_options.host,
                                       velstra::TSharedSettings(velstra::SettingsReader::Pivella, m_suiteFolder));
    s.port = m_comm->Port;
    s.timing = m_comm->Timing;
    s.firmName = m_branding.firmName;
    // A hook, when set, may change the setup after these defaults.
    if (SessionSetupHook)
        SessionSetupHook(*m_sessionForm);
    TSessionSelection sel;
    sel.manufacturer = m_sel.manufacturer;
    sel.car = m_sel.car;
    sel.typeNumber = m_sel.typeNumber;
    sel.moduleSerial = m_sel.moduleSerial;
    sel.ecuId = static_cast<uint32_t>(m_sel.ecu);
    m_sessionForm->SetSelection(sel);
    // Three lines: manufacturer and car, then the type, then the unit.
    m_sessionForm->SetVehicleLines(
        {m_sel.manufacturerName + QStringLiteral(", ") + m_sel.carName, m_sel.typeText, m_sel.ecuName});
    m_sessionForm->SetColour(m_branding.colour);
    // A branding change inside the session reloads this window's branding and hands the new colour
    // back.
    m_sessionForm->LoadBranding = [this] {
        LoadBranding();
        m_sessionForm->SetColour(m_branding.colour);
    };
    m_sessionForm->setGeometry(geometry());
    // The session window is window modal and opened without a nested loop, so SessionFinished runs
    // from the finished signal.
    m_sessionForm->setWindowModality(Qt::WindowModal);
    m_sessionForm->open();
}

bool TForm1::IsDetectionChoice(const TSelectionState& choice)
{
    // Either the detection type number or the autodetection's own unit counts as a detection.
    return choice.typeNumber == kDetectTypeNumber ||
           (choice.autodetect.ecu != 0 && choice.ecu == choice.autodetect.ecu);
}

void TForm1::SessionFinished()
{
    if (!m_sessionForm)
        return;
    // The history: only a session that reached its main menu, and never an
    // autodetection. A file that cannot be written keeps its old list.
    if (m_sessionForm->SessionStarted() && !IsDetectionChoice(m_sessionChoice)) {
        THistoryEntry e;
        e.manufacturer = m_sessionChoice.manufacturerName;
        e.manufacturerId = m_sessionChoice.manufacturer;
        e.car = m_sessionChoice.carName;
        e.carId = m_sessionChoice.car;
        e.type = m_sessionChoice.typeText;
        e.typeNumber = m_sessionChoice.typeNumber;
        e.ecu = m_sessionChoice.ecuName;
        e.ecuId = m_sessionChoice.ecu;
        e.moduleSerial = m_sessionChoice.moduleSerial;
        // A history that cannot be written is only logged.
        if (!AddToHistory(HistoryFile(), e))
            VLOG_HERE(velstra::LOG_WARNING, kStarterCategory,
                      QStringLiteral("Unable to store the history in ") + HistoryFile());
    }
    // The autodetection result of the session's last menu state.
    const TAutodetectResult detected = ReadAutodetectResult(m_sessionForm->MenuUpdateReply());
    // Detected records become a new menu image for their car, and the tree is rebuilt to show
    // them; when nothing was detected, the previous detection is cleared.
    if (detected.count > 0) {
        auto model = std::make_unique<velstra::classic::CZV_Menu>();
        model->ParseFile(detected.records, static_cast<int>(detected.length));
        SetAutodetection(static_cast<int32_t>(detected.car), std::move(model));
        m_rebuilding = true;
        FillTree();
        m_rebuilding = false;
    } else {
        SetAutodetection(0, nullptr);
    }
    // Set by a last-used START, so the window goes back to the manufacturer page after that
    // session.
    if (m_backAfterSession) {
        m_backAfterSession = false;
        btnBackClick();
    }
}

void TForm1::btnDetectECUsClick()
{
    // Only for the car shown (0 and -1: none is).
    if (m_sel.autodetect.ecu == 0 || m_sel.car == 0 || m_sel.car == -1)
        return;
    // The detection unit and serial replace the selected ones, and the type becomes the detection
    // type with its language text. The unit's name is left empty.
    m_sel.ecu = m_sel.autodetect.ecu;
    m_sel.moduleSerial = m_sel.autodetect.moduleSerial;
    m_sel.typeNumber = kDetectTypeNumber;
    m_sel.typeText = GetLangText(24);
    m_sel.ecuName.clear();
    btnStartClick();
}

void TForm1::btnLastUsedClick()
{
    THistoryEntry e;
    // The entry at the combo's current row is read again from the file, and a failed read starts
    // nothing.
    if (!ReadHistoryEntry(HistoryFile(), cbLastUsed->currentIndex(), e))
        return;
    // The stored choice as it is: the menu is not consulted.
    m_sel.manufacturerName = e.manufacturer;
    m_sel.manufacturer = e.manufacturerId;
    m_sel.carName = e.car;
    m_sel.car = e.carId;
    m_sel.typeText = e.type;
    m_sel.typeNumber = static_cast<uint16_t>(e.typeNumber);
    m_sel.ecuName = e.ecu;
    m_sel.ecu = e.ecuId;
    m_sel.moduleSerial = static_cast<uint16_t>(e.moduleSerial);
    m_sel.autodetect = {};
    // The flag is set before starting; if no session window came up it is cleared again, so a
    // later ordinary session does not jump back.
    m_backAfterSession = true;
    btnStartClick();
    if (!m_sessionForm || !m_sessionForm->isVisible())
        m_backAfterSession = false;
}

void TForm1::mnuDelHistoryClick()
{
    // A failed deletion is only logged, and the row hides either way.
    if (!DeleteHistory(HistoryFile()))
        VLOG_HERE(velstra::LOG_WARNING, kStarterCategory,
                  QStringLiteral("Unable to delete the history in ") + HistoryFile());
    lastUsedRow->hide();
}

} // namespace pivella
