#include "pivella/ui/Form2.h"
#include "common/SharedSettings.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/SurfaceColours.h"
#include "pivella/Lang.h"
#include "pivella/ScreenExchange.h"
#include "pivella/ScreenText.h"
#include "pivella/ui/DeviceCaptionButton.h"
#include "pivella/ui/Form1.h"
#include "pivella/ui/Form2Params.h"
#include "pivella/ui/GraphSetForm.h"
#include "pivella/ui/GraphTab.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace pivella {

namespace {

// The program-wide panel number shown last and the spinner's counter.
int g_lastPanel = 0;
int g_spinner = 0;

constexpr int kPageControlHeight = 120;
constexpr int kGroupBox1Width = 600;

QLabel* PlainLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    return l;
}

QPushButton* Button(const char* name, QWidget* parent)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// A device text on a button: an ampersand is a character, not a mnemonic.
QString ButtonText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QColor WinColour(uint32_t c)
{
    return QColor::fromRgb(WinColourToRgb(c));
}

// What SetLangTexts sets: a control's text (caption, title, tab text) or its hint.
struct TTextSlot {
    const char* control;
    int number;
    bool hint;
};
const TTextSlot kTexts[] = {
    {"GroupBox1", 135, false},   {"BitBtn11", 57, false},      {"BitBtn12", 62, false},
    {"BitBtn61", 25, false},     {"BitBtn71", 25, false},      {"BitBtn81", 25, false},
    {"BitBtn51", 25, false},     {"StaticText71", 137, false}, {"BitBtn73", 138, false},
    {"BitBtn72", 139, false},    {"BitBtn82", 140, false},     {"BitBtn42", 140, false},
    {"BitBtn46", 140, false},    {"BitBtn32", 140, false},     {"GroupBox4_VW", 141, false},
    {"BitBtn47", 142, false},    {"BitBtn41", 143, false},     {"BitBtn31", 143, false},
    {"BitBtn41", 98, true},      {"BitBtn43_log", 144, false}, {"BitBtn44", 144, false},
    {"BitBtn4A", 145, false},    {"BitBtn45", 146, false},     {"BitBtn48", 147, false},
    {"AdvTabSheet41", 156, false}, {"AdvTabSheet42", 157, false}, {"AdvTabSheet43", 158, false},
    {"atsGraph", 159, false},    {"BitBtn52", 136, false},     {"BitBtn33", 148, false},
    {"btnCopyParams", 148, false}, {"lblFind", 111, false},    {"txtFind", 95, true},
    {"btnTextBigger", 96, true}, {"btnTextSmaller", 97, true}, {"mnuParamPrint", 98, false},
    {"mnuParamPrintFast", 99, false}, {"lblSlowConn", 5, false}, {"btnCancelLoad", 58, false},
};

void SetControlText(QWidget* root, const TTextSlot& slot)
{
    const QString name = QLatin1String(slot.control);
    const QString text = GetLangText(slot.number);
    if (auto* a = root->findChild<QAction*>(name)) {
        slot.hint ? a->setToolTip(text) : a->setText(text);
        return;
    }
    QWidget* w = root->findChild<QWidget*>(name);
    if (!w)
        return;
    if (slot.hint) {
        w->setToolTip(text);
        return;
    }
    if (auto* b = qobject_cast<QPushButton*>(w))
        b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr)) {
        const int i = tabs->indexOf(w);
        if (i >= 0)
            tabs->setTabText(i, text);
    }
}

} // namespace

int TForm2::LastPanel()
{
    return g_lastPanel;
}

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    // No border icons: the session ends through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setMinimumSize(640, 500);
    BuildForm();
    tmrLoad = new QTimer(this);
    tmrLoad->setObjectName(QStringLiteral("tmrLoad"));
    tmrLoad->setInterval(1000);
    connect(tmrLoad, &QTimer::timeout, this, [this] { tmrLoadTimer(); });

    velstra::Subscribe(this, TCommThread_panel1, &TForm2::msg_panel1);
    velstra::Subscribe(this, TCommThread_spin, &TForm2::msg_spin);
    velstra::Subscribe(this, TCommThread_menuItems, &TForm2::msg_menuItems);
    velstra::Subscribe(this, TCommThread_showMenu, &TForm2::msg_showMenu);
    velstra::Subscribe(this, TCommThread_box, &TForm2::msg_box);
    velstra::Subscribe(this, TCommThread_loadTimer, &TForm2::msg_loadTimer);
    velstra::Subscribe(this, TCommThread_beep, &TForm2::msg_beep);
    velstra::Subscribe(this, TCommThread_relook, &TForm2::msg_relook);
    velstra::Subscribe(this, TCommThread_close, &TForm2::msg_close);
    velstra::Subscribe(this, TCommThread_finished, &TForm2::msg_finished);
    velstra::Subscribe(this, TCommThread_screen, &TForm2::msg_screen);
    velstra::Subscribe(this, TCommThread_procedureEnded, &TForm2::msg_procedureEnded);
    // The print, save and log buttons of the screens lead to the results.
    Results();

    m_titleText.clear();
    m_data.runningItem = -1;
    m_data.chosenItem = -1;
    // A new window shows the panel the program showed last, then panel 1.
    for (int i = 0; i < 8; ++i)
        m_panels[size_t(i)]->setVisible(i + 1 == g_lastPanel);
    ShowPanel(1);
    if (auto* logTime = findChild<QWidget*>(QStringLiteral("StaticText41_logtime")))
        logTime->hide();
    SetLangTexts();
    m_paramFontIndex = 0;
    resize(sizeHint());
}

TForm2::~TForm2()
{
    // Program end during a session: the worker ends at its next look and
    // lets go of the link within the poll period.
    if (m_worker) {
        m_worker->Terminate();
        m_worker.reset();
    }
    for (QMessageBox* b : m_boxes)
        delete b;
    // The graph's settings dialog (a child window) goes while the page it
    // reads is still whole.
    if (m_paramPage) {
        delete m_paramPage->graphSet;
        m_paramPage->graphSet = nullptr;
    }
}

// ---- the form ----

void TForm2::BuildForm()
{
    AdvPageControl1 = new QTabWidget(this);
    AdvPageControl1->setObjectName(QStringLiteral("AdvPageControl1"));
    AdvTabSheet1 = new QWidget;
    AdvTabSheet1->setObjectName(QStringLiteral("AdvTabSheet1"));
    AdvTabSheet2 = new QWidget;
    AdvTabSheet2->setObjectName(QStringLiteral("AdvTabSheet2"));
    Memo0 = new QPlainTextEdit(AdvTabSheet1);
    Memo0->setObjectName(QStringLiteral("Memo0"));
    Memo0->setReadOnly(true);
    Memo01 = new QPlainTextEdit(AdvTabSheet2);
    Memo01->setObjectName(QStringLiteral("Memo01"));
    Memo01->setReadOnly(true);
    for (auto [sheet, memo] : {std::pair{AdvTabSheet1, Memo0}, std::pair{AdvTabSheet2, Memo01}}) {
        auto* l = new QVBoxLayout(sheet);
        l->setContentsMargins(2, 2, 2, 2);
        l->addWidget(memo);
    }
    AdvPageControl1->addTab(AdvTabSheet1, QStringLiteral("Auto"));
    AdvPageControl1->addTab(AdvTabSheet2, QStringLiteral("Ident"));

    GroupBox0 = new QGroupBox(this);
    GroupBox0->setObjectName(QStringLiteral("GroupBox0"));
    StaticText0 = PlainLabel("StaticText0", GroupBox0);
    StaticText0->setAlignment(Qt::AlignCenter);
    QFont big = StaticText0->font();
    big.setBold(true);
    big.setPixelSize(48);
    StaticText0->setFont(big);
    auto* g0 = new QVBoxLayout(GroupBox0);
    g0->setContentsMargins(2, 2, 2, 2);
    g0->addWidget(StaticText0);
    // Beside the spinner, in the tab row of the vehicle lines, while a way
    // out waits for the device's reply.
    lblWaitDevice = PlainLabel("lblWaitDevice", AdvPageControl1);
    lblWaitDevice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblWaitDevice->setContentsMargins(4, 0, 4, 0);
    QFont waitFont = lblWaitDevice->font();
    waitFont.setBold(true);
    lblWaitDevice->setFont(waitFont);
    AdvPageControl1->setCornerWidget(lblWaitDevice, Qt::TopRightCorner);
    lblWaitDevice->hide();

    for (int i = 1; i <= 8; ++i) {
        auto* p = new QFrame(this);
        p->setObjectName(QStringLiteral("Panel%1").arg(i));
        p->setFrameShape(QFrame::StyledPanel);
        p->hide();
        m_panels.push_back(p);
    }
    BuildPanel1();
    BuildOtherPanels();
}

void TForm2::BuildPanel1()
{
    QFrame* panel = m_panels[0];
    GroupBox1 = new QGroupBox(panel);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    StaticText1 = PlainLabel("StaticText1", GroupBox1);
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setWordWrap(true);
    QFont f = StaticText1->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    StaticText1->setFont(f);
    StaticText2 = PlainLabel("StaticText2", GroupBox1);
    StaticText2->setAlignment(Qt::AlignCenter);
    StaticText2->setWordWrap(true);
    StaticText2->setMinimumHeight(StaticText2->fontMetrics().lineSpacing() * 3);
    BitBtn11 = Button("BitBtn11", GroupBox1);
    BitBtn12 = Button("BitBtn12", GroupBox1);
    BitBtn11->setMinimumWidth(110);
    BitBtn12->setMinimumWidth(110);
    BitBtn11->hide();
    BitBtn12->hide();
    connect(BitBtn11, &QPushButton::clicked, this, [this] { BitBtn11Click(); });
    connect(BitBtn12, &QPushButton::clicked, this, [this] { BitBtn12Click(); });

    pnlSlowConn = new QFrame(GroupBox1);
    pnlSlowConn->setObjectName(QStringLiteral("pnlSlowConn"));
    imgSlowConn = PlainLabel("imgSlowConn", pnlSlowConn);
    imgSlowConn->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    lblSlowConn = PlainLabel("lblSlowConn", pnlSlowConn);
    lblSlowConn->setWordWrap(true);
    btnCancelLoad = Button("btnCancelLoad", pnlSlowConn);
    connect(btnCancelLoad, &QPushButton::clicked, this, [this] { btnCancelLoadClick(); });
    auto* slow = new QHBoxLayout(pnlSlowConn);
    slow->addWidget(imgSlowConn);
    slow->addWidget(lblSlowConn, 1);
    slow->addWidget(btnCancelLoad);
    pnlSlowConn->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtn11);
    buttons->addSpacing(20);
    buttons->addWidget(BitBtn12);
    buttons->addStretch(1);
    auto* g1 = new QVBoxLayout(GroupBox1);
    g1->setSpacing(10);
    g1->addWidget(StaticText1);
    g1->addWidget(StaticText2);
    g1->addLayout(buttons);
    g1->addWidget(pnlSlowConn);

    AdvProgressBar1 = new QProgressBar(panel);
    AdvProgressBar1->setObjectName(QStringLiteral("AdvProgressBar1"));
    AdvProgressBar1->setRange(0, 100);
    AdvProgressBar1->setValue(0);
    AdvProgressBar1->setTextVisible(false);

    // Panel 2: the main menu.
    AdvPolyBox1 = new QWidget(m_panels[1]);
    AdvPolyBox1->setObjectName(QStringLiteral("AdvPolyBox1"));
    AdvPolyBox1->setAutoFillBackground(true);
    AdvPolyBox1->installEventFilter(this);
    auto* p2 = new QVBoxLayout(m_panels[1]);
    p2->setContentsMargins(0, 0, 0, 0);
    p2->addWidget(AdvPolyBox1);
}

void TForm2::BuildOtherPanels()
{
    [[maybe_unused]] auto title = [](const char* name, QWidget* panel) {
        QLabel* l = PlainLabel(name, panel);
        QFont f = l->font();
        f.setBold(true);
        f.setPointSizeF(f.pointSizeF() * 1.2);
        l->setFont(f);
        return l;
    };
    [[maybe_unused]] auto column = [](std::initializer_list<QWidget*> widgets) {
        auto* l = new QVBoxLayout;
        for (QWidget* w : widgets)
            l->addWidget(w);
        l->addStretch(1);
        return l;
    };

    // 3: faults.
    BuildFaultPanel();
    // 4: parameters (Form2Params.cpp).
    BuildParamPanel(m_panels[3]);
    // 5 to 8: dialog, sub-menu, actuator test, value entry.
    BuildDialogPanel();
    BuildSubMenuPanel();
    BuildActuatorPanel();
    BuildValueEntryPanel();
}

// ---- texts and colours ----

void TForm2::SetLangTexts()
{
    setWindowTitle(GetLangText(134));
    for (const TTextSlot& slot : kTexts)
        SetControlText(this, slot);
    if (auto* grid = findChild<QTableWidget*>(QStringLiteral("asgSelectParam44"))) {
        grid->setHorizontalHeaderLabels({GetLangText(153), GetLangText(154)});
        // The check box column is as wide as its caption needs, 35 at least.
        const QHeaderView* header = grid->horizontalHeader();
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        grid->setColumnWidth(0, std::max(35, header->fontMetrics().horizontalAdvance(GetLangText(153)) + 2 * margin + 4));
    }
    if (auto* note = findChild<QLabel*>(QStringLiteral("hLabel421")))
        note->setText(GetLangText(155));
    m_queryPrompt = GetLangText(149);
    m_queryCaption = GetLangText(50);
    // The print buttons keep the hint of the print mode chosen last.
    SetPrintMode(FastPrint);
    if (TGraphTab* graph = GraphTab())
        graph->SetLangTexts();
}

void TForm2::ApplyColours()
{
    if (LoadBranding)
        LoadBranding();
    const QColor c = WinColour(m_colour);
    // Texts in black or white, whichever reads on the colour; buttons a
    // shade lighter with captions that read on them.
    auto paint = [&c](QWidget* w) {
        if (!w)
            return;
        velstra::PaintSurface(w, c);
        velstra::PaintButtons(w, c.lighter(130));
    };
    paint(AdvTabSheet1);
    paint(AdvTabSheet2);
    paint(AdvPolyBox1);
    for (const char* n : {"AdvTabSheet41", "AdvTabSheet42", "AdvTabSheet43", "AVPolyList3"})
        paint(findChild<QWidget*>(QLatin1String(n)));
}

// ---- panels, spinner, layout ----

void TForm2::ShowPanel(int n)
{
    if (n < 1 || n > 8)
        n = 1;
    if (n == g_lastPanel)
        return;
    g_lastPanel = n;
    // The graph's settings act on the parameter page: they go with it.
    if (n != 4)
        CloseGraphSetup();
    for (int i = 0; i < 8; ++i)
        m_panels[size_t(i)]->setVisible(i + 1 == n);
    if (n == 3 || n == 4 || n >= 6) {
        if (auto* t = findChild<QLabel*>(QStringLiteral("StaticText%1").arg(n)))
            t->setText(m_titleText);
    }
}

void TForm2::StepSpinner()
{
    g_spinner = (g_spinner + 1) % 8;
    StaticText0->setText(QString(SpinnerChar(g_spinner)));
}

void TForm2::FormResize()
{
    const QSize gb1(std::min(kGroupBox1Width, std::max(200, width() - 60)), GroupBox1->sizeHint().height());
    const int pageHeight = std::max(kPageControlHeight, AdvPageControl1->minimumSizeHint().height());
    const TForm2Layout l = FormResizeLayout(width(), height(), pageHeight, gb1, LargeDialog);
    AdvPageControl1->setGeometry(l.pageControl);
    GroupBox0->setGeometry(l.spinnerBox);
    for (QFrame* p : m_panels)
        p->setGeometry(l.panel);
    GroupBox1->setGeometry(QRect(l.groupBox1.topLeft(), QSize(l.groupBox1.width(),
                                                             GroupBox1->heightForWidth(l.groupBox1.width()) > 0
                                                                 ? GroupBox1->heightForWidth(l.groupBox1.width())
                                                                 : l.groupBox1.height())));
    AdvProgressBar1->setGeometry(15, l.panel.height() - 35, l.panel.width() - 30, 20);
    GroupBox5->setGeometry(l.groupBox5);
    PlaceMenuItems();
}

void TForm2::PlaceMenuItems()
{
    const int w = AdvPolyBox1->width(), h = AdvPolyBox1->height();
    for (size_t i = 0; i < m_items.size(); ++i) {
        const TMenuItemPlace place = PlaceMenuItem(static_cast<int>(i), w, h);
        QPushButton* b = m_items[i];
        b->setGeometry(place.rect);
        QFont f = b->font();
        f.setPixelSize(std::max(8, place.captionSize));
        b->setFont(f);
    }
}

// ---- showing and closing ----

void TForm2::SetVehicleLines(const QStringList& lines)
{
    Memo0->setPlainText(lines.join(QLatin1Char('\n')));
}

void TForm2::FormShow()
{
    SetLangTexts();
    ApplyColours();
    SetPrintMode(false);
    ShowPanel(1);
    m_data.runningItem = -1;
    if (m_worker) {
        // The worker of an earlier showing has not sent its last message yet.
        m_worker->Terminate();
        m_worker.reset();
    }
    m_closing = false;
    m_closeAsked = false;
    m_endAsked = false;
    m_stopping = false;
    m_shownRecord = 0;
    m_keyState = 0;
    SetWaitingForDevice(false);
    m_data.sessionStarted = false;
    m_data.pollPhase = static_cast<int>(kPhaseIdle);
    StaticText1->clear();
    StaticText2->clear();
    BitBtn11->hide();
    BitBtn12->hide();
    m_identLines.clear();
    m_faultLines.clear();
    m_paramLines.clear();
    Memo01->clear();
    AdvPageControl1->setCurrentIndex(0);
    StepSpinner();
    // The measuring groups 1 to 4 and the adaptation channel 1, until the
    // user asks for others.
    for (size_t n = 0; n < m_paramPage->Edit_GR.size(); ++n)
        m_paramPage->Edit_GR[n]->setText(QString::number(n + 1));
    m_paramPage->Edit_ADP->setText(QStringLiteral("1"));

    const velstra::TSharedSettings settings(velstra::SettingsReader::Pivella, Setup.suiteDir);
    m_paramFontIndex = pivella::ParamFontIndex(settings.ReadInteger(velstra::BelvaneIni::ParamFont), m_paramFontIndex);
    ChangeTextSize(0);

    if (m_data.selection.manufacturer != LastSavedManufacturer || m_data.selection.car != LastSavedCar) {
        LastSavedFile.clear();
        LastSavedManufacturer = m_data.selection.manufacturer;
        LastSavedCar = m_data.selection.car;
    }

    m_worker = std::make_unique<TCommThread>(Setup, m_data);
    if (PrepareWorker)
        PrepareWorker(*m_worker);
    m_worker->Start();
}

void TForm2::FormClose()
{
    // The session's boxes speak of this session: they close with it (each
    // still answers the worker, which is told to end below), and so do the
    // graph's settings.
    const std::vector<QMessageBox*> boxes = m_boxes;
    for (QMessageBox* b : boxes)
        b->done(QMessageBox::Ok);
    CloseGraphSetup();
    // A log open when the session ends still gets its head.
    StopParamLog();
    velstra::TSharedSettings settings(velstra::SettingsReader::Pivella, Setup.suiteDir);
    settings.WriteInteger(velstra::BelvaneIni::ParamFont, kParamFontSizes[size_t(m_paramFontIndex)]);
    if (!TempPrintFile.isEmpty()) {
        if (QFile::exists(TempPrintFile))
            QFile::remove(TempPrintFile);
        TempPrintFile.clear();
    }
    tmrLoad->stop();
    // The worker is never waited for: it is told to end and freed when its
    // last message arrives.
    if (m_worker) {
        if (m_worker->Finished())
            FreeWorkerWhenDone();
        else
            m_worker->Terminate();
    }
}

void TForm2::FreeWorkerWhenDone()
{
    if (m_worker && m_worker->Finished()) {
        m_worker->Join();
        m_worker.reset();
    }
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        FormResize();
        FormShow();
    }
}

void TForm2::closeEvent(QCloseEvent* event)
{
    // Only the worker closes the window while it runs: a close request from
    // the user ends the session first (the worker closes the window then).
    if (!m_closing && !m_closeAsked && !m_stopping && m_worker && !m_worker->Finished()) {
        event->ignore();
        AskSessionEnd();
        return;
    }
    if (!m_closing) {
        m_closing = true;
        FormClose();
    }
    QDialog::closeEvent(event);
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    // Escape does not end a session: the session ends through its own buttons.
    if (event->key() == Qt::Key_Escape) {
        // On the parameter page Escape is its Back button (not while a way
        // out waits for the device).
        if (m_panels[3]->isVisible() && m_paramPage->BitBtn4->isEnabled())
            BitBtn4Click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm2::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == AdvPolyBox1 && event->type() == QEvent::Resize)
        PlaceMenuItems();
    return QDialog::eventFilter(watched, event);
}

// ---- handlers ----

void TForm2::BitBtn11Click()
{
    m_keyState = kKeyBack;
    if (m_worker)
        velstra::Put(m_worker->MailboxOwner(), TCommThread_key, kKeyBack);
}

void TForm2::BitBtn12Click()
{
    m_keyState = kKeyOk;
    if (m_worker)
        velstra::Put(m_worker->MailboxOwner(), TCommThread_key, kKeyOk);
}

void TForm2::MenuItemClick(QPushButton* item)
{
    // The session is ending: the closing item runs next.
    if (m_endAsked)
        return;
    // The titles are plain text: the caption without the device's bold tags.
    m_titleText = DeviceCaptionPlainText(item->property("caption").toString());
    GroupBox5->setTitle(ButtonText(m_titleText));
    item->setDown(false);
    m_data.chosenItem = item->property("tag").toInt();
}

void TForm2::StopSession()
{
    m_stopping = true;
    if (m_worker)
        m_worker->Terminate();
}

void TForm2::AskSessionEnd()
{
    if (m_endAsked || !m_worker || m_worker->Finished())
        return;
    m_endAsked = true;
    m_worker->AskEnd();
    // The session's boxes ask nothing any more: each answers the worker as
    // it closes. The graph's settings are cancelled, whatever the screen
    // does next.
    const std::vector<QMessageBox*> boxes = m_boxes;
    for (QMessageBox* b : boxes)
        b->done(QMessageBox::Ok);
    CloseGraphSetup();
    if (m_data.runningItem.load() >= 0)
        PressWayOut();
}

void TForm2::AskLeave()
{
    if (m_data.runningItem.load() < 0)
        return;
    m_waitFromRecord = m_shownRecord;
    SetWaitingForDevice(true);
}

namespace {
// What a way out waiting for the device disables: the buttons that leave a
// screen; those that print, save or copy what the screen shows, or set up
// its graph (a dialog of theirs would open over the screen that comes back
// once the device has left this one, and act on a page that has gone); the
// screens' other keys (one would take the way out's place before the device
// has seen it); and every control whose value goes into the screen's next
// answer (the measuring groups and their numbers, the adaptation's channel,
// the rows shown, the value entered), which would reach the device with the
// answer that carries the way out. Each row's change request (">>") too.
constexpr const char* kWaitHeldControls[] = {
    "BitBtn3", "BitBtn4", "BitBtn51", "BitBtn61", "BitBtn71", "BitBtn81",               // way out
    "BitBtn31", "btnErrPrintDropDown", "BitBtn32", "BitBtn33",                          // fault list
    "BitBtn41", "btnParamPrintDropDown", "BitBtn42", "btnCopyParams", "BitBtn43_log",   // parameters
    "btnGraphSetup",                                                                    // graph
    "BitBtn44", "BitBtn45", "BitBtn48", "BitBtn46",                                     // parameter keys
    "CB_GR1", "CB_GR2", "CB_GR3", "CB_GR4", "Edit_GR1", "Edit_GR2", "Edit_GR3",         // groups
    "Edit_GR4", "Edit_ADP",                                                             // adaptation
    "asgSelectParam44", "BitBtn4A",                                                     // rows shown
    "BitBtn52", "BitBtn72", "BitBtn73", "BitBtn82", "AdvVerticalPolyList1",             // other keys
    "Edit8", "UpDown8",                                                                 // value entry
};
} // namespace

std::vector<QWidget*> TForm2::WaitHeldControls() const
{
    std::vector<QWidget*> out;
    for (const char* name : kWaitHeldControls)
        if (QWidget* w = findChild<QWidget*>(QLatin1String(name)))
            out.push_back(w);
    for (TFr_Ovira_Param1* row : m_paramPage->frames)
        out.push_back(row->BB_change);
    return out;
}

void TForm2::HoldControls()
{
    if (m_controlsHeld || m_freeDepth > 0)
        return;
    m_controlsHeld = true;
    for (QWidget* w : WaitHeldControls()) {
        m_held.push_back({QPointer<QWidget>(w), !w->testAttribute(Qt::WA_ForceDisabled)});
        w->setEnabled(false);
    }
}

void TForm2::ReleaseControls()
{
    if (!m_controlsHeld)
        return;
    m_controlsHeld = false;
    for (const THeldControl& h : m_held)
        if (h.control)
            h.control->setEnabled(h.ownEnabled);
    m_held.clear();
}

void TForm2::WhileControlsFree(const std::function<void()>& run)
{
    ReleaseControls();
    ++m_freeDepth;
    run();
    --m_freeDepth;
    if (m_waitingDevice)
        HoldControls();
}

void TForm2::SetWaitingForDevice(bool on)
{
    if (on) {
        m_waitingDevice = true;
        lblWaitDevice->setText(GetLangText(124).trimmed());
        lblWaitDevice->show();
        HoldControls();
        return;
    }
    const bool was = m_waitingDevice;
    m_waitingDevice = false;
    lblWaitDevice->hide();
    ReleaseControls();
    // Ticks of the selection left meanwhile apply now.
    if (was)
        ApplyPendingSelection();
}

void TForm2::PressWayOut()
{
    // A key not yet taken by the screen goes first, and a way out on its way
    // to the device is waited for; the way out follows with a later record.
    if (m_keyState != 0 || m_waitingDevice)
        return;
    auto usable = [this](const char* name) {
        const QPushButton* b = findChild<QPushButton*>(QLatin1String(name));
        return b && !b->isHidden() && b->isEnabled();
    };
    switch (g_lastPanel) {
    case 3:
        BitBtn3Click();
        break;
    case 4:
        BitBtn4Click();
        break;
    case 5:
        // Back or No where the dialog offers it, else its only button.
        if (usable("BitBtn51")) {
            BitBtn51Click();
        } else if (usable("BitBtn52")) {
            BitBtn52Click();
            AskLeave();
        }
        break;
    case 6:
        BitBtn61Click();
        break;
    case 7:
        // Back where the test offers it; a running test that On/Off ends is
        // switched off first.
        if (usable("BitBtn71")) {
            BitBtn71Click();
        } else if (m_actuator.type == kActSwitchRun && usable("BitBtn73")) {
            BitBtn73Click();
            AskLeave();
        }
        break;
    case 8:
        BitBtn81Click();
        break;
    default:
        break;
    }
}

void TForm2::btnCancelLoadClick()
{
    if (m_worker)
        m_worker->CancelLoad() = true;
}

// ---- bus messages ----

void TForm2::msg_panel1(const TPanel1Change& c)
{
    if (c.spin)
        StepSpinner();
    if (c.showPanel) {
        SetWaitingForDevice(false);
        ShowPanel(1);
    }
    if (c.title)
        StaticText1->setText(*c.title);
    if (c.text)
        StaticText2->setText(*c.text);
    if (c.back)
        BitBtn11->setVisible(*c.back);
    if (c.ok)
        BitBtn12->setVisible(*c.ok);
    if (c.slowPanel)
        pnlSlowConn->setVisible(*c.slowPanel);
    if (c.bar)
        AdvProgressBar1->setValue(*c.bar);
    if (c.title || c.text || c.back || c.ok || c.slowPanel)
        FormResize();
    if (OnPanel1)
        OnPanel1(c);
}

void TForm2::msg_spin()
{
    StepSpinner();
}

void TForm2::msg_menuItems(const TMenuEntries& items)
{
    for (QPushButton* b : m_items)
        delete b;
    m_items.clear();
    if (items.empty())
        GroupBox5->setTitle(QString());
    for (const TMenuEntry& e : items) {
        auto* b = new TDeviceCaptionButton(AdvPolyBox1);
        b->setObjectName(QStringLiteral("MenuItem%1").arg(m_items.size()));
        b->SetCaption(e.caption);
        b->setProperty("caption", e.caption);
        b->setProperty("tag", e.tag);
        connect(b, &QPushButton::clicked, this, [this, b] { MenuItemClick(b); });
        b->show();
        m_items.push_back(b);
    }
    PlaceMenuItems();
}

void TForm2::msg_showMenu()
{
    SetWaitingForDevice(false);
    GroupBox5->setTitle(QString());
    ShowPanel(2);
}

void TForm2::msg_box(const TSessionBox& box)
{
    // The session is ending: nothing is asked of the user any more.
    if (m_endAsked) {
        if (m_worker)
            velstra::Put(m_worker->MailboxOwner(), TCommThread_boxClosed, 1);
        return;
    }
    // A box without owner, as the device's errors have always been shown.
    auto* b = new QMessageBox(box.error ? QMessageBox::Critical : QMessageBox::Information, box.caption, box.text,
                              QMessageBox::Ok);
    b->setObjectName(QStringLiteral("SessionBox"));
    b->setTextFormat(Qt::PlainText);
    velstra::FitWholeTitle(b);
    m_boxes.push_back(b);
    const velstra::TMailboxOwner owner = m_worker ? m_worker->MailboxOwner() : nullptr;
    connect(b, &QMessageBox::finished, this, [this, b, owner] {
        m_boxes.erase(std::remove(m_boxes.begin(), m_boxes.end(), b), m_boxes.end());
        b->deleteLater();
        if (m_worker && m_worker->MailboxOwner() == owner)
            velstra::Put(owner, TCommThread_boxClosed, 1);
    });
    b->open();
}

void TForm2::msg_loadTimer(const bool& run)
{
    run ? tmrLoad->start() : tmrLoad->stop();
}

void TForm2::msg_beep()
{
    QApplication::beep();
}

void TForm2::msg_relook()
{
    SetLangTexts();
    ApplyColours();
}

void TForm2::msg_close()
{
    m_closeAsked = true;
    if (isVisible())
        done(QDialog::Accepted);
    if (!m_closing) {
        m_closing = true;
        FormClose();
    }
}

void TForm2::msg_finished()
{
    FreeWorkerWhenDone();
}

} // namespace pivella

namespace pivella {

// ---- the screen exchange ----

void TForm2::msg_screen()
{
    DispatchScreen();
}

int TForm2::ScreenItems() const
{
    return ScreenItemsToRead(ScreenWord(m_data.screenRecord.data(), kScreenItemCount), m_data.screenLength.load());
}

void TForm2::AnswerWorker()
{
    if (m_worker)
        velstra::Put(m_worker->MailboxOwner(), TCommThread_screenDone, 0);
}

int TForm2::DispatchScreen()
{
    StepSpinner();
    m_shownRecord = m_data.screenCount.load() + 1;
    // A way out pressed: the record after the press carries the key, the
    // device's reply to it is the first one that knows of it; from that one
    // on the controls are the user's again.
    if (m_waitingDevice && m_shownRecord >= m_waitFromRecord + 2)
        SetWaitingForDevice(false);
    uint8_t* record = m_data.screenRecord.data();
    SetScreenWord(record, kScreenAnswer, static_cast<uint32_t>(kAnswerNone));
    const uint32_t kind = ScreenWord(record, kScreenKind);
    // Still waiting: the routine decides and reads its controls as it would
    // without the wait (the user has changed none of them meanwhile); they
    // are held again after it.
    WhileControlsFree([&] {
        switch (ScreenRoutineFor(kind)) {
        case TScreenRoutine::Acknowledge:
            SetScreenWord(record, kScreenAnswer, static_cast<uint32_t>(kAnswerGiven));
            SetScreenWord(record, kScreenStatus, kStatusOk);
            AnswerWorker();
            break;
        case TScreenRoutine::Dialog: ShowDialogScreen(kind); break;
        case TScreenRoutine::ValueEntry: ShowValueEntry(); break;
        case TScreenRoutine::FaultList: ShowFaultList(); break;
        case TScreenRoutine::Parameters: ShowParameters(kind); break;
        case TScreenRoutine::Actuator: ShowActuator(); break;
        case TScreenRoutine::SubMenu: ShowSubMenu(); break;
        case TScreenRoutine::Skip: SkipScreen(); break;
        case TScreenRoutine::Unknown: UnknownScreen(); break;
        }
    });
    if (m_endAsked)
        PressWayOut();
    return 0;
}

void TForm2::UnknownScreen()
{
    if (m_endAsked) {
        AnswerWorker();   // no box while the session ends: answered unanswered
        return;
    }
    // A box without owner; the record goes back unanswered (answer word 0)
    // once it is closed, so the device waits as long as the box is open.
    auto* b = new QMessageBox(QMessageBox::Critical, GetLangText(51), QString::fromLatin1(kUnknownScreenText),
                              QMessageBox::Ok);
    b->setObjectName(QStringLiteral("UnknownScreenBox"));
    b->setTextFormat(Qt::PlainText);
    velstra::FitWholeTitle(b);
    m_boxes.push_back(b);
    ++m_unknownBoxes;
    const velstra::TMailboxOwner owner = m_worker ? m_worker->MailboxOwner() : nullptr;
    connect(b, &QMessageBox::finished, this, [this, b, owner] {
        m_boxes.erase(std::remove(m_boxes.begin(), m_boxes.end(), b), m_boxes.end());
        --m_unknownBoxes;
        b->deleteLater();
        if (m_worker && m_worker->MailboxOwner() == owner)
            velstra::Put(owner, TCommThread_screenDone, 0);
    });
    b->open();
}

void TForm2::UnbuiltScreen(uint32_t kind)
{
    const QString hex = QStringLiteral("0x") + QString::number(kind, 16).toUpper();
    const QString note = LangCode() == 1
                             ? QStringLiteral("Obrazovku typu %1 tato verze programu zatím neumí zobrazit; jednotka ji přeskočí.").arg(hex)
                             : QStringLiteral("This version cannot show screens of type %1 yet; the unit skips it.").arg(hex);
    ShowPanel(1);
    StaticText1->setText(m_titleText);
    StaticText2->setText(note);
    BitBtn11->hide();
    BitBtn12->hide();
    FormResize();
    SetScreenWord(m_data.screenRecord.data(), kScreenAnswer, static_cast<uint32_t>(kAnswerLeave));
    AnswerWorker();
}


} // namespace pivella
