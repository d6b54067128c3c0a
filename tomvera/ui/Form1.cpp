/*
 * The archive's main window. The constructor builds the menus, the button row and the panels: the
 * file grid, the customers panel through TCustomersView, and the detail box with the HTML viewer,
 * the picture pane and the graph panels. It then reads the settings, sets up the page renderer and
 * the print and verbosity dialogs, and wires every handler through Guarded, so an exception
 * becomes an error box. Data flows from LoadFileList, which scans a folder into FileList, to
 * ShowFileList, which sorts and fills the grid and reselects the shown record. A row click then
 * reaches ShowRecord, which picks a picture, graph, EOBD or fault page by the file's suffix. All
 * placement is done by hand in FormResize, which the client area's resize event drives through the
 * event filter.
 */
#include "tomvera/ui/Form1.h"
#include "tomvera/CSVGraph.h"
#include "tomvera/SimpleGraph.h"
#include "tomvera/ui/CZV_Print.h"
#include "tomvera/ui/GraphImage.h"
#include "tomvera/ui/PrintPreview.h"
#include "common/ui/DialogSeam.h"
#include <QPointer>
#include <QPrinter>
#include <QScopeGuard>
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "platform/debuglog.h"
#include "platform/paths.h"
#include "tomvera/FileTableModel.h"
#include "tomvera/HtmlImages.h"
#include "tomvera/Lang.h"
#include "tomvera/PageFonts.h"
#include "tomvera/RecordEdit.h"
#include "tomvera/UserList.h"
#include "tomvera/ui/AboutBox.h"
#include "tomvera/ui/CustomersView.h"
#include "tomvera/ui/Form1Parts.h"
#include "tomvera/ui/Glyphs.h"
#include "tomvera/ui/GraphView.h"
#include "tomvera/ui/Verbosity.h"
#include <QAction>
#include <QActionGroup>
#include <QBuffer>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <utility>

namespace tomvera {

namespace {

// A letterhead picture larger than this is not loaded.
constexpr qint64 kMaxPaperPicture = 64 * 1024 * 1024;

// Only the file name is searched, so a dot in a folder name does not count. "a/b.c/file" gives an
// empty suffix, and "rec.PNG" gives ".png" with its dot, as ShowRecord compares it.
QString LowerSuffix(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// The client area, painted in the window colour of the branding.
class TClientArea : public QWidget {
public:
    explicit TClientArea(QWidget* parent) : QWidget(parent) {}
    // The default colour; ApplyBranding replaces it from the settings.
    QColor colour = QColor(0xA6, 0xCA, 0xF0);

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), colour);
    }
};

} // namespace

using namespace form1_parts;

// ---- the window ----

TForm1::TForm1(const TForm1Options& options, QWidget* parent)
    : QMainWindow(parent)
    , m_options(options)
    , m_graphView(std::make_unique<TGraphView>(*this))
    , m_customersView(std::make_unique<TCustomersView>(*this))
{
    setObjectName(QStringLiteral("Form1"));
    // Start-up: caption, the Czech table until the settings name another.
    setWindowTitle(QStringLiteral("Archive v") + velstra::GetProgramVersion());
    CurrentFile.clear();
    LangSelect(1);

    // The client area has no layout: the event filter installed here calls FormResize on each
    // resize, and FormResize places every child.
    m_client = new TClientArea(this);
    m_client->setObjectName(QStringLiteral("client"));
    m_client->installEventFilter(this);
    setCentralWidget(m_client);
    BuildMenus();
    BuildButtons();
    BuildPanels();
    // The status bar is a child of the client area rather than the main window's own, so
    // FormResize places it at the bottom edge.
    StatusBar1 = new QStatusBar(m_client);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setAutoFillBackground(true);
    // Bold type belongs to the message it was asked for; any other message
    // (or none) is plain again.
    connect(StatusBar1, &QStatusBar::messageChanged, this, [this](const QString& message) {
        // ShowStatus stores the bold text before showing it, so its own message keeps the bold
        // type.
        if (message == m_boldStatus && !message.isEmpty())
            return;
        m_boldStatus.clear();
        if (StatusBar1->font().bold()) {
            QFont f = StatusBar1->font();
            f.setBold(false);
            StatusBar1->setFont(f);
        }
    });

    // Started from FormShow, so the first list load runs 100 ms after the window appears instead
    // of during construction.
    tmrAfterShow = new QTimer(this);
    tmrAfterShow->setObjectName(QStringLiteral("tmrAfterShow"));
    tmrAfterShow->setInterval(100);
    tmrAfterShow->setSingleShot(true);
    connect(tmrAfterShow, &QTimer::timeout, this, [this] { Guarded([this] { tmrAfterShowTimer(); }); });

    // Runs after the building steps: it checks a day item, brands pnTop and sets the captions, all
    // of which must already exist. It also gives the folders that UserList and the renderer need
    // below.
    ReadSettings();
    SetGridHeaders();
    ShowFileCommands(false);
    LoadFontSettings();
    Customers = std::make_unique<UserList>(UsersFolder, SettingsFolder);
    // The window thread never waits for a customer's file another archive
    // holds: each action tries once, and the window tries again from a
    // timer (FileWait.h).
    Customers->SetHoldWait(0);
    // SettingsFolder must be set before LoadSettings, which reads from it.
    Renderer.SettingsFolder = SettingsFolder;
    Renderer.LoadSettings();
    Renderer.SuiteFolder = SuiteFolder;
    Renderer.PrintStyle = PrintStyle;
    Renderer.Customers = Customers.get();
    // A section too long for a page: a warning box, and the page goes on.
    Renderer.OnWarning = [this](const QString& caption, const QString& text) {
        // Opened without blocking and freed on close, so page building goes on while the box
        // stands.
        auto* box = new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("SectionWarning"));
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    // ShowRecord calls these for .obd and all other files, and shows an empty page when one is
    // unset.
    FaultPage = [this](const QString& path, bool forPrint) { return Renderer.FormatDiag(path, forPrint); };
    EobdPage = [this](const QString& path, bool forPrint) { return Renderer.FormatEOBD(path, forPrint); };
    frmVerbosity = new TfrmVerbosity(this);
    frmVerbosity->SetSettingsFolder(SettingsFolder);
    // Whenever the verbosity dialog closes, by any answer, the renderer rereads its settings and
    // the current row is shown again with them.
    connect(frmVerbosity, &QDialog::finished, this, [this] {
        Guarded([this] {
            Renderer.LoadSettings();
            sgDiagClick();
        });
    });
    connect(mSetupVerbosity, &QAction::triggered, this, [this] { Guarded([this] { mSetupVerbosityClick(); }); });
    frmPrint = new TfrmPrint(this);
    // The print dialog's own handlers run under the same exception guard as the window's.
    frmPrint->Guard = [this](const std::function<void()>& handler) { Guarded(handler); };
    connect(btnPrint, &QToolButton::clicked, this, [this] { Guarded([this] { btnPrintClick(); }); });
    connect(mnuPrintWithPrev, &QAction::triggered, this, [this] { Guarded([this] { mnuPrintWithPrevClick(); }); });
    connect(mnuPrintNow, &QAction::triggered, this, [this] { Guarded([this] { mnuPrintNowClick(); }); });
    connect(sgDiag, &QTableView::clicked, this, [this] { Guarded([this] { sgDiagClick(); }); });
    WireCommands();
    m_customersView->Wire();
    WireRecordCommands();
    // FormShow's command-line road ends through this.
    OnCommandLineExit = [this](int code) {
        // From the event loop, which may not run yet when the road ends.
        QTimer::singleShot(0, this, [code] { QCoreApplication::exit(code); });
    };
    // Starts with the file list panel shown and the customers panel hidden. The customer's files
    // grid starts empty.
    ShowPanels(1);
    m_customersView->UserDataModel()->SetCustomerFiles({}, QString());

    // The letterhead picture of the pages.
    const SharedValues shared = ReadSharedValues(SuiteFolder, m_options.programDir);
    if (!shared.paperPic.isEmpty()) {
        QString path = shared.paperPic;
        // Backslashes become slashes before the relative check, so a path written with backslashes
        // is also resolved against the program folder.
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (QDir::isRelativePath(path))
            path = (m_options.programDir.isEmpty() ? platform::ProgramDir()
                                                   : platform::WithTrailingSlash(m_options.programDir)) + path;
        QFile f(path);
        // Only an ordinary file of at most 64 MiB that can be opened is read. Otherwise
        // PaperPicture stays empty, and ImageRequest gives nothing for "::BKG".
        if (QFileInfo(path).isFile() && f.size() <= kMaxPaperPicture && f.open(QIODevice::ReadOnly))
            PaperPicture = f.readAll();
    }
    // The viewer asks the window for every picture a page names; see ImageRequest.
    htmlDiag->OnImageRequest = [this](const QString& name) { return ImageRequest(name); };
    m_graphView->Build();
    // ShowRecord opens .csv records through this.
    ShowGraph = [this](const QString& path) { m_graphView->OpenGraphRecord(path); };
    resize(1000, 720);
}

// The views go first: the painter stops drawing on the graph view's host
// while the window's controls still stand.
TForm1::~TForm1() = default;

void TForm1::BuildMenus()
{
    // Titles and captions are left empty here; ApplyTexts fills them from the current language
    // table.
    mFile = menuBar()->addMenu(QString());
    mFile->setObjectName(QStringLiteral("mFile"));
    mChangeDIAGDir = mFile->addAction(QString());
    mChangeDIAGDir->setObjectName(QStringLiteral("mChangeDIAGDir"));
    mChangeZOZERDir = mFile->addAction(QString());
    mChangeZOZERDir->setObjectName(QStringLiteral("mChangeZOZERDir"));
    mFile->addSeparator();
    mQuit1 = mFile->addAction(QString());
    mQuit1->setObjectName(QStringLiteral("mQuit1"));
    // Quitting goes through close(), so closeEvent still stores the settings.
    connect(mQuit1, &QAction::triggered, this, &QWidget::close);

    mTools1 = menuBar()->addMenu(QString());
    mTools1->setObjectName(QStringLiteral("mTools1"));
    // An exclusive group, so checking one day item unchecks the others. ReadSettings checks the
    // one that matches LoadLastDays.
    m_dayGroup = new QActionGroup(this);
    m_dayGroup->setExclusive(true);
    for (auto [action, name] : {std::pair{&mDatamonth, "mDatamonth"}, std::pair{&mDatahalfyear, "mDatahalfyear"},
                                std::pair{&mDatayear1, "mDatayear1"}, std::pair{&mDataAll1, "mDataAll1"}}) {
        *action = mTools1->addAction(QString());
        (*action)->setObjectName(QString::fromLatin1(name));
        (*action)->setCheckable(true);
        m_dayGroup->addAction(*action);
    }
    mTools1->addSeparator();
    mSetupVerbosity = mTools1->addAction(QString());
    mSetupVerbosity->setObjectName(QStringLiteral("mSetupVerbosity"));
    mTools1->setToolTipsVisible(true);

    mAbout1 = menuBar()->addMenu(QString());
    mAbout1->setObjectName(QStringLiteral("mAbout1"));
    mAbout2 = mAbout1->addAction(QString());
    mAbout2->setObjectName(QStringLiteral("mAbout2"));
    connect(mAbout2, &QAction::triggered, this, [this] { Guarded([this] { mAbout2Click(); }); });
}

void TForm1::BuildButtons()
{
    pnTop = new QWidget(m_client);
    pnTop->setObjectName(QStringLiteral("pnTop"));
    auto* row = new QHBoxLayout(pnTop);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(2);

    sbDiag = ToolButton(pnTop, "sbDiag", GlyphIcon(Glyph::Diag));
    sbZozer = ToolButton(pnTop, "sbZozer", GlyphIcon(Glyph::Zozer));
    sbUsers = ToolButton(pnTop, "sbUsers", GlyphIcon(Glyph::Users));
    sbEOBD = ToolButton(pnTop, "sbEOBD", GlyphIcon(Glyph::Eobd));
    // The four view buttons are auto-exclusive siblings in pnTop, so checking one unchecks the
    // others. sbDiag starts checked, matching the first LoadFileList(ViewDiag).
    for (QToolButton* b : {sbDiag, sbZozer, sbUsers, sbEOBD}) {
        b->setCheckable(true);
        b->setAutoExclusive(true);
        row->addWidget(b);
    }
    sbDiag->setChecked(true);
    row->addSpacing(16);
    btnNew = ToolButton(pnTop, "btnNew", GlyphIcon(Glyph::New));
    btnEdit = ToolButton(pnTop, "btnEdit", GlyphIcon(Glyph::Edit));
    btnPrint = ToolButton(pnTop, "btnPrint", GlyphIcon(Glyph::Print));
    // An arrow-only button beside print, narrow because of its 12 px wide icon.
    btnPrintDropDown = ToolButton(pnTop, "btnPrintDropDown", QIcon());
    btnPrintDropDown->setArrowType(Qt::DownArrow);
    btnPrintDropDown->setIconSize(QSize(12, 32));
    // Popped up below the print button by btnPrintDropDownClick.
    pmPrint = new QMenu(this);
    pmPrint->setObjectName(QStringLiteral("pmPrint"));
    mnuPrintWithPrev = pmPrint->addAction(GlyphIcon(Glyph::Print), QString());
    mnuPrintWithPrev->setObjectName(QStringLiteral("mnuPrintWithPrev"));
    mnuPrintNow = pmPrint->addAction(GlyphIcon(Glyph::PrintNow), QString());
    mnuPrintNow->setObjectName(QStringLiteral("mnuPrintNow"));
    btnErase = ToolButton(pnTop, "btnErase", GlyphIcon(Glyph::Erase));
    for (QToolButton* b : {btnNew, btnEdit, btnPrint, btnPrintDropDown, btnErase})
        row->addWidget(b);
    row->addSpacing(16);
    // The graph view's buttons sit between the record commands and the stretch that pushes the
    // remaining buttons to the right edge.
    m_graphView->MakeButtons(pnTop, row);
    row->addStretch(1);
    btnChangeSize = ToolButton(pnTop, "btnChangeSize", GlyphIcon(Glyph::Layout));
    // Image 1 is only the start; ApplyBranding sets the branded download image.
    btnDownload = ToolButton(pnTop, "btnDownload", WideGlyph(1));
    btnDownload->setIconSize(QSize(64, 32));
    btnSetup = ToolButton(pnTop, "btnSetup", GlyphIcon(Glyph::Setup));
    btnExit = ToolButton(pnTop, "btnExit", GlyphIcon(Glyph::Exit));
    btnExit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(btnExit, &QToolButton::clicked, this, &QWidget::close);
    for (QToolButton* b : {btnChangeSize, btnDownload, btnSetup, btnExit})
        row->addWidget(b);
}

void TForm1::BuildPanels()
{
    pnMereni = new QWidget(m_client);
    pnMereni->setObjectName(QStringLiteral("pnMereni"));
    TFileGrid* diag = FileGrid(pnMereni, "sgDiag");
    // Moving the row with the keyboard shows the record just as a click does.
    diag->OnKeyRowMove = [this] { Guarded([this] { sgDiagClick(); }); };
    sgDiag = diag;
    m_diagModel = new FileTableModel(this);
    sgDiag->setModel(m_diagModel);
    auto* fileBox = new QVBoxLayout(pnMereni);
    fileBox->setContentsMargins(0, 0, 0, 0);
    fileBox->addWidget(sgDiag);

    m_customersView->MakePanel(m_client);

    gbMereni = new QGroupBox(m_client);
    gbMereni->setObjectName(QStringLiteral("gbMereni"));
    gbMereni->setAutoFillBackground(true);
    auto* detail = new QVBoxLayout(gbMereni);
    detail->setContentsMargins(6, 6, 6, 6);
    htmlDiag = new THtmlView(gbMereni);
    htmlDiag->setObjectName(QStringLiteral("htmlDiag"));
    // Hidden until ShowRecord picks one of them; the layout gives hidden widgets no space.
    htmlDiag->hide();
    imgBitmap = new TFitImage(gbMereni);
    imgBitmap->setObjectName(QStringLiteral("imgBitmap"));
    imgBitmap->hide();

    TGraphView& graph = *m_graphView;
    graph.MakePanels(gbMereni);

    // The printing notice is not in the detail layout: FormResize places it over the middle of
    // gbMereni.
    imgPrinting = new QLabel(gbMereni);
    imgPrinting->setObjectName(QStringLiteral("imgPrinting"));
    imgPrinting->setPixmap(GlyphIcon(Glyph::Print).pixmap(48, 48));
    imgPrinting->hide();
    lblPrinting = new QLabel(gbMereni);
    lblPrinting->setObjectName(QStringLiteral("lblPrinting"));
    lblPrinting->hide();

    // Stretch 1 lets whichever content pane is visible take the box's height.
    detail->addWidget(htmlDiag, 1);
    detail->addWidget(imgBitmap, 1);
    detail->addWidget(graph.pnlClickToGraph);
    detail->addWidget(graph.pnlGraph, 1);
    detail->addWidget(graph.pnlGraphLoad, 1);
    detail->addStretch(0);
}

// ---- settings ----

void TForm1::ReadSettings()
{
    // Paths are later built by joining a folder and a name, which is why the given folder gets a
    // trailing slash.
    SuiteFolder = m_options.suiteDir.isEmpty() ? velstra::GetSuiteDir() : platform::WithTrailingSlash(m_options.suiteDir);
    const SharedValues shared = ReadSharedValues(SuiteFolder, m_options.programDir);
    SettingsFolder = shared.folders.settings;
    ZozerFolder = shared.folders.zozer;
    ArchiveFolder = shared.folders.archive;
    UsersFolder = shared.folders.users;
    // The archive lists, saves and downloads into its data folders from the
    // start: a fresh suite gets them now (they stay as read when one cannot
    // be made).
    for (const QString& folder : {ArchiveFolder, ZozerFolder, UsersFolder})
        velstra::PrepareDataFolder(folder);
    // The language is chosen here, but the captions are set only at the end by ApplyTexts.
    LangSelect(shared.language);
    DeviceType = shared.deviceType;
    ApplyBranding(BrandingFor(DeviceType));
    PrintStyle = shared.printStyle;

    const SortAndDays s = ReadSortAndDays(SettingsFolder);
    // Kept so FormClose can hand WriteSortAndDays both the values read and the current ones.
    m_readSortAndDays = s;
    LoadLastDays = s.loadLastDays;
    switch (DayMenuItemFor(LoadLastDays)) {
    case DayMenuItem::Month: mDatamonth->setChecked(true); break;
    case DayMenuItem::HalfYear: mDatahalfyear->setChecked(true); break;
    case DayMenuItem::Year: mDatayear1->setChecked(true); break;
    case DayMenuItem::All: mDataAll1->setChecked(true); break;
    }
    SortUsers = s.sortUsers;
    SortData = s.sortData;
    SortUserData = s.sortUserData;
    ApplyTexts();
}

void TForm1::ApplyBranding(const Branding& b)
{
    // The cast holds because m_client is always the TClientArea made in the constructor.
    static_cast<TClientArea*>(m_client)->colour = WinColour(b.windowColour);
    m_client->update();
    // Captions on the window colour stay readable on a dark one.
    QPalette top = pnTop->palette();
    // A grey value whose low byte is below 128 counts as dark and gets white captions. A low byte
    // of 64 gives white, 200 gives black.
    const QColor text = (ToGrey(b.windowColour) & 0xFF) < 128 ? QColor(Qt::white) : QColor(Qt::black);
    top.setColor(QPalette::ButtonText, text);
    top.setColor(QPalette::WindowText, text);
    pnTop->setPalette(top);
    // The glyphs are drawn dark: on a dark window colour each button stands
    // on a light tile, its caption dark on it.
    const bool dark = (ToGrey(b.windowColour) & 0xFF) < 128;
    pnTop->setStyleSheet(
        dark ? QStringLiteral("QToolButton { background-color: rgba(255, 255, 255, 220); color: black;"
                              " border: 1px solid rgba(0, 0, 0, 90); border-radius: 5px; padding: 1px; }"
                              "QToolButton:hover { background-color: white; }"
                              "QToolButton:checked, QToolButton:pressed { background-color: white;"
                              " border: 2px solid rgb(40, 40, 40); }"
                              "QToolButton:disabled { background-color: rgba(255, 255, 255, 140); }")
             : QString());
    setProperty("windowColour", b.windowColour);
    btnDownload->setIcon(WideGlyph(b.downloadImage));
    btnDownload->setProperty("imageIndex", b.downloadImage);
    WebAddress = b.webAddress;
}

// Every caption and hint is reread from the current language table by its index, so calling this
// again after LangSelect relabels the whole window.
void TForm1::ApplyTexts()
{
    struct Caption {
        QAction* action;
        int text;
    };
    mFile->setTitle(GetLangText(89));
    mTools1->setTitle(GetLangText(90));
    mAbout1->setTitle(GetLangText(91));
    for (const Caption& c : {Caption{mChangeDIAGDir, 92}, Caption{mChangeZOZERDir, 93}, Caption{mQuit1, 94},
                             Caption{mDatamonth, 95}, Caption{mDatahalfyear, 96}, Caption{mDatayear1, 97},
                             Caption{mDataAll1, 98}, Caption{mAbout2, 99}, Caption{mSetupVerbosity, 100},
                             Caption{mnuPrintWithPrev, 107}, Caption{mnuPrintNow, 108}})
        c.action->setText(GetLangText(c.text));
    mSetupVerbosity->setToolTip(GetLangText(128));
    mSetupVerbosity->setStatusTip(GetLangText(128));
    gbMereni->setTitle(GetLangText(29));
    struct Hint {
        QWidget* widget;
        int text;
    };
    for (const Hint& h : {Hint{sbDiag, 101}, Hint{sbZozer, 102}, Hint{sbUsers, 103}, Hint{sbEOBD, 104},
                          Hint{btnNew, 105}, Hint{btnEdit, 106}, Hint{btnPrint, 107}, Hint{btnErase, 109},
                          Hint{btnChangeSize, 110}, Hint{btnDownload, 111}, Hint{btnSetup, 112},
                          Hint{btnExit, 113}})
        h.widget->setToolTip(GetLangText(h.text));
    // The drop-down arrow shares the print button's hint.
    btnPrintDropDown->setToolTip(GetLangText(107));
    btnExit->setText(GetLangText(140));
    lblPrinting->setText(GetLangText(183));
    m_graphView->SetTexts();
}

void TForm1::LoadFontSettings()
{
    // The renderer takes the view and print sizes. The viewer's default font is fixed at 12 pt,
    // and ShowRecord sets it again for each record.
    Fonts = tomvera::LoadFontSettings(SettingsFolder);
    Renderer.ViewFontSize = Fonts.view;
    Renderer.PrintFontSize = Fonts.print;
    QFont f = htmlDiag->font();
    f.setPointSize(12);
    htmlDiag->document()->setDefaultFont(f);
}

// ---- layout ----

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_client && event->type() == QEvent::Resize)
        FormResize();
    // htmlDiagMouseMove: the viewer takes the keyboard for scrolling.
    if (htmlDiag && watched == htmlDiag->viewport() && event->type() == QEvent::MouseMove && !htmlDiag->hasFocus())
        htmlDiag->setFocus(Qt::MouseFocusReason);
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormResize()
{
    const int w = m_client->width();
    const int h = m_client->height();
    const int sbh = StatusBar1->sizeHint().height();
    StatusBar1->setGeometry(0, h - sbh, w, sbh);
    // The button row is a fixed 55 px strip at the top.
    pnTop->setGeometry(0, 0, w, 55);
    const WindowLayout l = CurrentLayout();
    // A window shorter than the fixed parts would give negative heights, so they are clamped to
    // zero.
    gbMereni->setGeometry(l.detail.left, l.detail.top, l.detail.width, std::max(0, l.detail.height));
    pnMereni->setGeometry(l.listPanel.left, l.listPanel.top, l.listPanel.width, std::max(0, l.listPanel.height));
    // The file grid's column widths come from the computed layout, not from the grid.
    for (int c = 0; c < FileTableModel::kColumns; ++c)
        sgDiag->setColumnWidth(c, l.diagColumns[c]);
    m_customersView->Resize(l);
    // The printing notice in the middle of the detail box.
    const QSize pic = imgPrinting->sizeHint();
    const QSize text = lblPrinting->sizeHint();
    // The picture ends at the middle and the text starts one text height below it. In a box 400
    // high with a 48 px picture and 16 px text, the picture spans y 152–200 and the text starts at
    // y 216.
    const int half = gbMereni->height() / 2;
    imgPrinting->setGeometry((gbMereni->width() - pic.width()) / 2, half - pic.height(), pic.width(), pic.height());
    lblPrinting->setGeometry((gbMereni->width() - text.width()) / 2, half + text.height(), text.width(), text.height());
    m_graphView->Resize();
}

WindowLayout TForm1::CurrentLayout() const
{
    // The file grids share their columns; the customer's files are some of
    // the file list's rows, so the file list's numbers are the widest.
    return ComputeLayout(m_client->width(), m_client->height(), StatusBar1->sizeHint().height(), DetailSmall,
                         NumberColumnWidth(sgDiag), NumberColumnWidth(m_customersView->sgUsers));
}

void TForm1::EnableCommands(bool enabled)
{
    for (QMenu* m : {mFile, mTools1, mAbout1})
        m->menuAction()->setEnabled(enabled);
    // A disabled panel disables its grids with it.
    for (QWidget* w : std::initializer_list<QWidget*>{btnSetup, btnDownload, btnErase, btnEdit, btnPrint,
                                                      btnPrintDropDown, btnChangeSize, btnExit, sbDiag, sbZozer,
                                                      sbUsers, sbEOBD, pnMereni, m_customersView->pnUser, gbMereni})
        w->setEnabled(enabled);
}

// ---- views ----

void TForm1::SetGridHeaders()
{
    // Only columns 1–4 get headers here. The customer's files grid copies the file grid's texts,
    // so both read the same.
    for (int c = 1; c <= 4; ++c) {
        m_diagModel->SetHeaderText(c, GetLangText(c));
        m_customersView->UserDataModel()->SetHeaderText(c, m_diagModel->HeaderText(c));
    }
}

void TForm1::ShowPanels(int mode)
{
    QWidget* pnUser = m_customersView->pnUser;
    // Mode 20 shows the customers panel and leaves btnNew as it is. Any other non-zero mode shows
    // the file list and hides btnNew, and 0 hides both panels.
    if (mode == 20) {
        pnUser->show();
        pnMereni->hide();
    } else if (mode != 0) {
        pnMereni->show();
        pnUser->hide();
        btnNew->hide();
    } else {
        pnMereni->hide();
        pnUser->hide();
        btnNew->hide();
    }
}

void TForm1::ShowFileCommands(bool show)
{
    for (QWidget* w : std::initializer_list<QWidget*>{btnErase, btnEdit, btnPrint, btnPrintDropDown})
        w->setVisible(show);
}

void TForm1::LoadFileList(int view)
{
    // A view of 0 reloads the current ViewMode.
    if (view != 0)
        ViewMode = view;
    StatusBar1->clearMessage();
    if (ViewMode == ViewCustomers) {
        // The customers view reloads the register and leaves FileList and its folder untouched.
        Customers->Load();
        m_customersView->ShowCustomers();
        return;
    }
    // ViewZozer lists the Zozer folder, and every other view lists the archive folder.
    const QString folder = ViewMode == ViewZozer ? ZozerFolder : ArchiveFolder;
    // Remembered so RescanFileList repeats this scan even after ViewMode has moved to the
    // customers view.
    FileListFolder = folder;
    FileListView = ViewMode;
    FileScanResult scan = ScanFolder(folder, ViewMode, LoadLastDays, QDate::currentDate(), Customers.get());
    FileList = std::move(scan.rows);
    ListCapped = scan.listCapped;
    OlderFilesSkipped = scan.olderFilesSkipped;
    ShowFileList();
}

void TForm1::ShowFileList()
{
    // The current column is kept so the reselected row keeps the same cell column.
    const int column = sgDiag->currentIndex().column();
    SortRows(FileList, SortData);
    m_diagModel->SetFileList(FileList, ListCapped, OlderFilesSkipped);
    sgDiag->setEnabled(m_diagModel->GridEnabled());
    // Column 0 as wide as the list's running numbers need.
    FormResize();
    SelectShownRecord(sgDiag, *m_diagModel, column);
    // The customer's files grid is refilled from the new FileList.
    m_customersView->ShowCustomerFiles();
}

void TForm1::RescanFileList()
{
    // Nothing happens before the first scan.
    if (FileListFolder.isEmpty())
        return;
    FileScanResult scan = ScanFolder(FileListFolder, FileListView, LoadLastDays, QDate::currentDate(),
                                     Customers.get());
    FileList = std::move(scan.rows);
    ListCapped = scan.listCapped;
    OlderFilesSkipped = scan.olderFilesSkipped;
    ShowFileList();
}

void TForm1::SelectShownRecord(QTableView* grid, const FileTableModel& model, int column)
{
    // The commands act on a grid's current row: after a new list, a sort or
    // a rename it is the row of the record the detail pane shows, or none.
    int row = -1;
    // A linear search in which the first row whose path in FileListFolder equals CurrentFile wins.
    // With no shown record, no row is current.
    if (!CurrentFile.isEmpty()) {
        for (int r = 0; r < model.rowCount() && row < 0; ++r)
            if (const RowData* data = model.RowAt(r); data && PathInFolder(FileListFolder, data->FileName) == CurrentFile)
                row = r;
    }
    if (row < 0) {
        grid->setCurrentIndex(QModelIndex());
        grid->clearSelection();
        return;
    }
    // Column 0, or −1 when no cell was current, falls back to column 1, the name column
    // sgDiagClick reads.
    grid->setCurrentIndex(model.index(row, column > 0 ? column : 1));
}

void TForm1::ShowRecord(const QString& path, bool forPrint)
{
    m_graphView->Clear();
    imgBitmap->hide();
    htmlDiag->clear();
    // An empty path clears the shown record, its stamp and the status text, and leaves every pane
    // hidden.
    if (path.isEmpty()) {
        CurrentFile.clear();
        CurrentStamp = FileStamp{};
        StatusBar1->clearMessage();
        htmlDiag->hide();
        return;
    }
    // The file first, then what it holds: one written in between is taken
    // for one changed since it was shown.
    CurrentStamp = StampOf(path);
    CurrentFile = path;
    StatusBar1->showMessage(path);
    // While a page is built for printing the viewer stays hidden; PrintDetail shows the record
    // again afterwards.
    htmlDiag->setVisible(!forPrint);
    QFont f = htmlDiag->document()->defaultFont();
    f.setPointSize(12);
    htmlDiag->document()->setDefaultFont(f);

    const QString ext = LowerSuffix(path);
    if (ext == QLatin1String(".bmp") || ext == QLatin1String(".png")) {
        htmlDiag->hide();
        // Cleared before reading, so a failed read leaves an empty pane instead of the previous
        // picture. CurrentFile stays set after the error box.
        imgBitmap->SetImage(QImage());
        imgBitmap->show();
        QImageReader reader(path);
        QImage image;
        if (!reader.read(&image)) {
            ShowError(GetLangText(155) + QLatin1Char('\n') + path + QLatin1Char('\n') + reader.errorString());
            return;
        }
        imgBitmap->SetImage(image);
    } else if (ext == QLatin1String(".csv")) {
        htmlDiag->hide();
        if (ShowGraph)
            ShowGraph(path);
    } else if (ext == QLatin1String(".obd")) {
        htmlDiag->SetPage(EobdPage ? EobdPage(path, forPrint) : QString());
    } else {
        htmlDiag->SetPage(FaultPage ? FaultPage(path, forPrint) : QString());
    }
}

QVariant TForm1::ImageRequest(const QString& name)
{
    // The letterhead is decoded from its bytes on each request, and undecodable bytes give no
    // image.
    if (name == QLatin1String("::BKG")) {
        if (!PaperPicture)
            return {};
        const QImage img = QImage::fromData(*PaperPicture);
        return img.isNull() ? QVariant() : QVariant(img);
    }
    // The picture currently in the picture pane.
    if (name == QLatin1String("::BITMAP"))
        return imgBitmap->Image().isNull() ? QVariant() : QVariant(imgBitmap->Image());
    if (name == QLatin1String("::GRAPH")) {
        const QImage shown = m_graphView->ShownPicture();
        return shown.isNull() ? QVariant() : QVariant(shown);
    }
    if (name == QLatin1String("::OK"))
        return ReadinessImage(Readiness::Ok);
    if (name == QLatin1String("::ERR"))
        return ReadinessImage(Readiness::Err);
    if (name == QLatin1String("::OKBW"))
        return ReadinessImage(Readiness::OkBw);
    if (name == QLatin1String("::ERRBW"))
        return ReadinessImage(Readiness::ErrBw);
    // Anything else is a picture file; only an ordinary file is read.
    if (name.isEmpty() || !QFileInfo(name).isFile())
        return {};
    QImageReader reader(name);
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

// ---- events ----

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // FormShow runs only for the first show; later show events, such as after a restore, do not
    // rerun it.
    if (!m_shownOnce) {
        m_shownOnce = true;
        Guarded([this] { FormShow(); });
    }
}

void TForm1::FormShow()
{
    // When the arguments take a command-line road, the list is never loaded. When the road ends,
    // the callback turns off storing settings at close and passes the exit code on.
    if (CommandLineRoad(m_options.arguments, [this](int code) {
            m_writeSettingsOnClose = false;
            if (OnCommandLineExit)
                OnCommandLineExit(code);
        }))
        return;
    tmrAfterShow->start();
}

void TForm1::tmrAfterShowTimer()
{
    tmrAfterShow->stop();
    LoadFileList(ViewDiag);
    // After the load, header 1 of both file grids gets text 11.
    m_diagModel->SetHeaderText(1, GetLangText(11));
    m_customersView->UserDataModel()->SetHeaderText(1, GetLangText(11));
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The close is always accepted. Settings are stored only when no command-line road turned that
    // off.
    if (m_writeSettingsOnClose)
        Guarded([this] { FormClose(); });
    event->accept();
}

void TForm1::FormClose()
{
    SortAndDays s;
    s.loadLastDays = LoadLastDays;
    s.sortUsers = SortUsers;
    s.sortData = SortData;
    s.sortUserData = SortUserData;
    // A failure to store the settings is only logged, and the window still closes.
    if (!WriteSortAndDays(SettingsFolder, s, m_readSortAndDays))
        platform::DebugLog(QStringLiteral("Tomvera: the settings could not be stored in %1%2")
                               .arg(SettingsFolder, QString::fromLatin1(kTomveraIni)));
}

void TForm1::sgDiagClick()
{
    StatusBar1->clearMessage();
    ActiveList = 1;
    // The folder follows ViewMode at click time.
    const QString folder = ViewMode == ViewZozer ? ZozerFolder : ArchiveFolder;
    const QModelIndex current = sgDiag->currentIndex();
    // No current cell or an empty name leaves the shown record as it was.
    if (!current.isValid())
        return;
    const QString name = m_diagModel->data(m_diagModel->index(current.row(), 1)).toString();
    if (name.isEmpty())
        return;
    // The row "Maximal record count reached!" names no record: nothing is
    // shown and the record commands stay hidden.
    if (!m_diagModel->RowAt(current.row())) {
        ShowRecord(QString());
        ShowFileCommands(false);
        return;
    }
    // The name in column 1 is joined directly to the folder.
    CurrentFile = folder + name;
    ShowRecord(CurrentFile, false);
    ShowFileCommands(true);
}

void TForm1::mSetupVerbosityClick()
{
    frmVerbosity->SetSettingsFolder(SettingsFolder);
    frmVerbosity->open();
}

void TForm1::mAbout2Click()
{
    // Without an about box, the menu item does nothing.
    if (!AboutBox)
        return;
    AboutBox->SetSuiteFolder(SuiteFolder);
    AboutBox->open();
}

QPrinter& TForm1::Printer()
{
    // Made on first use and kept for the window's life, so a printer chosen once stays chosen for
    // later jobs.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

void TForm1::mnuPrintWithPrevClick()
{
    // The drop-down choice sets the print mode and the print button's face, then prints at once.
    // Later clicks on btnPrint repeat that mode.
    PrintNow = false;
    btnPrint->setIcon(GlyphIcon(Glyph::Print));
    btnPrint->setProperty("imageIndex", 0);
    btnPrint->setToolTip(GetLangText(107));
    btnPrintClick();
}

void TForm1::mnuPrintNowClick()
{
    PrintNow = true;
    btnPrint->setIcon(GlyphIcon(Glyph::PrintNow));
    btnPrint->setProperty("imageIndex", 1);
    btnPrint->setToolTip(GetLangText(108));
    btnPrintClick();
}

void TForm1::btnPrintClick()
{
    // One job at a time: the last one is still in the preview or printing.
    if (m_printJob || frmPrint->isVisible())
        return;
    // Printing at once with a printer already chosen skips the dialog.
    if (PrintNow && PrinterChosen) {
        StartPrintJob();
        return;
    }
    QPointer<TForm1> self(this);
    PrintDialog(this, Printer(), [self](bool accepted) {
        // The window may be gone when the dialog answers; the QPointer then turns null.
        if (!self)
            return;
        if (!accepted) {
            // A cancelled dialog still ends the print as not failed.
            self->PrintEnded(true);
            return;
        }
        self->PrinterChosen = true;
        self->StartPrintJob();
    });
}

void TForm1::StartPrintJob()
{
    try {
        PrintDetail();
    } catch (const std::exception& e) {
        // The job is dropped, and PrintEnded(false) runs only after the error box is answered.
        m_printJob.reset();
        ShowError(QString::fromLocal8Bit(e.what()), [this] { PrintEnded(false); });
    }
}

void TForm1::PrintEnded(bool ok)
{
    // The callback is cleared before it is called, so it runs at most once and may set a new one.
    if (auto ended = std::exchange(m_printEnded, {}))
        ended(ok);
}

void TForm1::PrintDetail()
{
    auto job = std::make_unique<CZV_Print>(*frmPrint, Renderer);
    job->SuiteFolder = SuiteFolder;
    job->ProgramFolder = m_options.programDir;
    imgPrinting->show();
    lblPrinting->show();
    FormResize();
    // The marks are hidden when PrintDetail returns, by any path, which for an immediate print is
    // before the deferred printing runs.
    const auto hideMarks = qScopeGuard([this] {
        imgPrinting->hide();
        lblPrinting->hide();
    });
    // The picture pane wins first, then a graph offered but not loaded or shown without a file (an
    // error box and no job), then a shown graph, and otherwise the record's page.
    if (imgBitmap->isVisible()) {
        htmlDiag->SetPage(Renderer.FormatDiag(QStringLiteral("::BITMAP"), true));
        job->PrintHtml(*htmlDiag->document(), &Printer());
    } else if (m_graphView->Offered() || (m_graphView->Shown() && !m_graphView->GraphFile())) {
        velstra::TMessageBoxSpec box;
        box.text = GetLangText(176);
        box.caption = GetLangText(158);
        box.icon = QMessageBox::Critical;
        box.objectName = QStringLiteral("GraphNotLoaded");
        velstra::ShowMessageBox(this, box, [this](int) { PrintEnded(false); }, this);
        return;
    } else if (m_graphView->Shown()) {
        m_graphView->PrintGraph(*job);
    } else {
        const QString file = CurrentFile;
        // At the end of this branch the record is shown again for the screen, after its print page
        // was built.
        const auto restore = qScopeGuard([this, file] { ShowRecord(file, false); });
        htmlDiag->hide();
        ShowRecord(file, true);
        job->PrintHtml(*htmlDiag->document(), &Printer());
    }
    // While this is set, btnPrintClick refuses a new job.
    m_printJob = std::move(job);
    if (!PrintNow) {
        // The record printing goes once the preview has closed: its pages
        // were the preview's.
        velstra::ShowDialog(frmPrint, [this](int) {
            m_printJob.reset();
            PrintEnded(true);
        }, this);
        return;
    }
    StatusBar1->showMessage(GetLangText(181));
    // The status text paints before the job starts.
    QTimer::singleShot(0, this, [this] {
        try {
            // The pages and the job are cleared whether printing succeeds or throws.
            const auto done = qScopeGuard([this] {
                frmPrint->Pages().Clear();
                m_printJob.reset();
            });
            frmPrint->PrintPages();
        } catch (const std::exception& e) {
            StatusBar1->clearMessage();
            ShowError(QString::fromLocal8Bit(e.what()), [this] { PrintEnded(false); });
            return;
        }
        StatusBar1->showMessage(GetLangText(182));
        PrintEnded(true);
    });
}

void TForm1::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        // An exception's text is shown in the error box, and any other thrown value gives a box
        // with no text.
        ShowError(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowError(QString());
    }
}

void TForm1::ShowStatus(const QString& text, bool bold)
{
    // The bold text is stored before showMessage, so the messageChanged handler sees it and keeps
    // the font bold.
    m_boldStatus = bold ? text : QString();
    QFont f = StatusBar1->font();
    f.setBold(bold);
    StatusBar1->setFont(f);
    StatusBar1->showMessage(text);
}

void TForm1::ShowError(const QString& text, std::function<void()> after)
{
    velstra::TMessageBoxSpec box;
    box.text = text;
    box.caption = GetLangText(0);
    box.icon = QMessageBox::Critical;
    box.objectName = QStringLiteral("ErrorBox");
    velstra::AnswerHandler handler;
    // `after` runs once the box is answered; without it the box has no answer handler.
    if (after)
        handler = [after = std::move(after)](int) { after(); };
    velstra::ShowMessageBox(this, box, std::move(handler), this);
}

} // namespace tomvera
