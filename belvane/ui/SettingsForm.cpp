#include "belvane/ui/SettingsForm.h"
#include "belvane/BuildDate.h"
#include "belvane/Lang.h"
#include "belvane/Launcher.h"
#include "belvane/ui/Form1.h"
#include "belvane/ui/SettingsParts.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "common/classic/comm_layer_USB.h"
#include "common/ui/DialogSeam.h"
#include "common/ui/StoredText.h"
#include "common/ui/WindowMarks.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <optional>

namespace belvane {

namespace BI = velstra::BelvaneIni;
namespace SR = velstra::SuiteRegistry;
using namespace settings_parts;

namespace {

// A value the dialog stores, as it is written.
struct TStoredValue {
    QString section, name, text;
};

// The desktop's window colours, set as the widget's own so that the
// dialog's colour does not reach it.
QPalette DesktopPalette(QPalette p)
{
    const QPalette desktop = QApplication::palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Button})
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            p.setColor(group, role, desktop.color(group, role));
    return p;
}

// A text with ":" appended.
QString Colon(int text)
{
    return GetLangText(text) + QLatin1Char(':');
}

int IntegerOr(const QString& text, int def)
{
    int v = 0;
    return platform::TIniFile::ParseInteger(text.trimmed(), &v) ? v : def;
}

// A margin as someone may have written it by hand: a whole number in the
// file's forms ("12", "-3", "0x0C") or one with a decimal point or comma
// ("12,5"). Anything else is no number and is stored as 0.
bool IsMarginNumber(const QString& text)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+([.,][0-9]+)?$"));
    int v = 0;
    return platform::TIniFile::ParseInteger(text, &v) || decimal.match(text.trimmed()).hasMatch();
}

// The values that the INI text `stored` (none: a new text of these values
// alone) does not read back as written, as a reader of the file reads it:
// blanks around a value and line breaks in it aside, which no value keeps.
QStringList NotReadBack(const std::vector<TStoredValue>& values, const std::optional<QByteArray>& stored = std::nullopt)
{
    platform::TIniFile own = platform::TIniFile::FromText(stored.value_or(QByteArray()));
    if (!stored) {
        for (const TStoredValue& v : values)
            own.WriteString(v.section, v.name, v.text);
    }
    const platform::TIniFile back = platform::TIniFile::FromText(own.Text());
    QStringList lost;
    for (const TStoredValue& v : values) {
        if (back.ReadString(v.section, v.name) != platform::TIniFile::Trimmed(platform::TIniFile::CleanValue(v.text)))
            lost.append(v.text);
    }
    return lost;
}

// Copies every key of `from` that `into` does not hold yet, section by
// section in the order of `from`; what `into` holds stays as it is.
// Returns how many keys came along.
int CarryMissingKeys(const platform::TIniFile& from, platform::TIniFile& into)
{
    int carried = 0;
    for (const QString& section : from.ReadSections()) {
        for (const auto& [key, value] : from.ReadSectionEntries(section)) {
            if (into.ValueExists(section, key))
                continue;
            if (into.WriteString(section, key, value))
                ++carried;
        }
    }
    return carried;
}

} // namespace

// ---- construction ----

TfrmSettings::TfrmSettings(const TSettingsOptions& options, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_barDir(platform::WithTrailingSlash(options.barDir.isEmpty() ? platform::ProgramDir()
                                                                      : QDir::cleanPath(options.barDir)))
    , m_pickers(TSettingsPickers::Standard())
    , m_options(options)
    , m_device(std::make_unique<TSettingsDevice>(*this))
    , m_discovery(std::make_unique<TSettingsDiscovery>(*this, options.search))
    , m_updates(std::make_unique<TSettingsUpdates>(*this))
{
    setObjectName(QStringLiteral("frmSettings"));
    m_endingTimer = new QTimer(this);
    m_endingTimer->setInterval(TRequestRunner::kStepMs);
    connect(m_endingTimer, &QTimer::timeout, this, [this] { CollectEndedLinks(); });
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);

    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    tsMain = Named(new QWidget, "tsMain");
    tsPaths = Named(new QWidget, "tsPaths");
    tsCompany = Named(new QWidget, "tsCompany");
    tsPrint = Named(new QWidget, "tsPrint");
    tsHardware = Named(new QWidget, "tsHardware");
    tsContent = Named(new QWidget, "tsContent");
    tsWorkshop = Named(new QWidget, "tsWorkshop");
    for (QWidget* page : {tsMain, tsPaths, tsCompany, tsPrint, tsHardware, tsContent, tsWorkshop})
        PageControl1->addTab(page, QString());
    BuildMainPage();
    BuildPathsPage();
    BuildCompanyPage();
    BuildPrintPage();
    BuildHardwarePage();
    m_device->BuildContentPage(tsContent);
    BuildWorkshopPage();

    BT_Save = NewButton(this, "BT_Save");
    BT_Exit = NewButton(this, "BT_Exit");
    BT_Save->setMinimumWidth(90);
    BT_Exit->setMinimumWidth(90);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BT_Save);
    buttons->addWidget(BT_Exit);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(8, 8, 8, 8);
    main->addWidget(PageControl1, 1);
    main->addLayout(buttons);
    // The pages keep the desktop's colours; the dialog's own colour shows
    // around them.
    PageControl1->setPalette(DesktopPalette(PageControl1->palette()));

    BuildWaitPanels();
    ConnectHandlers();

    // The dialog's fields start empty, with no link; the version thread runs.
    m_versionThread = std::make_unique<TVersionThread>(
        [](const TVersionTexts& texts) { velstra::Post(TfrmSettings_versions, texts); }, m_barDir);
    velstra::Subscribe(this, TfrmSettings_versions, &TfrmSettings::msg_versions);
    m_device->Reset();
    for (const lang_def_t& l : LangList)
        cbLanguage->addItem(l.Name(), l.key);
    cbLanguage->setCurrentIndex(0);
    UpdateLanguageIcons();

    connect(this, &QDialog::finished, this, [this](int) {
        if (auto closed = std::move(m_closed)) {
            m_closed = nullptr;
            closed();
        }
    });

    ApplyLanguage(GetLangKey());
    cbLanguage->setCurrentIndex(0);   // the list starts at its first language
    resize(sizeHint().expandedTo(QSize(443, 527)));
    m_placer = new TFramePlacer(this, CentredRule(this, true));
}

TfrmSettings::~TfrmSettings()
{
    // The update checks first (a running module check's source owns a link
    // of its own), then the dialog's link (its thread may still hold a
    // request's buffers), then the version thread, then the rest.
    m_updates.reset();
    m_runner.Abandon();
    m_link.reset();
    m_runner.LinkFreed();
    m_endingLinks.clear();   // told to end already: their threads are ending
    m_versionThread.reset();
    m_device.reset();
    m_discovery.reset();
}

void TfrmSettings::BuildMainPage()
{
    QWidget* p = tsMain;
    gbConnect = NewGroup(p, "gbConnect");
    rbTCP = Named(new QRadioButton(gbConnect), "rbTCP");
    rbUSB = Named(new QRadioButton(gbConnect), "rbUSB");
    m_connGroup = new QButtonGroup(this);
    m_connGroup->addButton(rbTCP);
    m_connGroup->addButton(rbUSB);
    Label1 = NewLabel(gbConnect, "Label1");
    // The device's address or name, of any length.
    Edit1 = NewEdit(gbConnect, "Edit1");
    QPushButton* search = m_discovery->MakeSearchButton(gbConnect);
    QLayout* test = m_device->MakeTestRow(gbConnect);
    QLayout* device = m_device->MakeDeviceRow(gbConnect);
    {
        auto* g = new QGridLayout(gbConnect);
        g->addWidget(rbTCP, 0, 0, 1, 3, Qt::AlignLeft);
        auto* addr = new QHBoxLayout;
        addr->addSpacing(18);
        addr->addWidget(Label1);
        addr->addWidget(Edit1, 1);
        addr->addWidget(search);
        g->addLayout(addr, 1, 0, 1, 3);
        g->addWidget(rbUSB, 2, 0, 1, 3, Qt::AlignLeft);
        g->addLayout(test, 3, 0, 1, 3);
        g->addLayout(device, 4, 0, 1, 3);
    }

    QGroupBox* update = m_updates->MakeUpdateGroup(p);

    gbVersions = NewGroup(p, "gbVersions");
    struct Row {
        QLabel** name;
        const char* nameObject;
        const char* nameText;
        QLabel** value;
        const char* valueObject;
    };
    const Row rows[] = {
        {&lblVerVelstraLbl, "lblVerVelstraLbl", "Velstra:", &lblVerVelstra, "lblVerVelstra"},
        {&lblVerBelvaneLbl, "lblVerBelvaneLbl", "Belvane:", &lblVerBelvane, "lblVerBelvane"},
        {&lblVerStarterLbl, "lblVerStarterLbl", "Starter v4:", &lblVerStarter, "lblVerStarter"},
        {&lblVerPivotraLbl, "lblVerPivotraLbl", "Starter v5:", &lblVerPivotra, "lblVerPivotra"},
        {&lblVerArchiveLbl, "lblVerArchiveLbl", "Archive:", &lblVerArchive, "lblVerArchive"},
        {&lblVerZozerLbl, "lblVerZozerLbl", "Zozer:", &lblVerZozer, "lblVerZozer"},
        {&lblVerEOBDLbl, "lblVerEOBDLbl", "EOBD Loader:", &lblVerEOBD, "lblVerEOBD"},
    };
    chkUseStarterV4 = Named(new QCheckBox(gbVersions), "chkUseStarterV4");
    {
        auto* g = new QGridLayout(gbVersions);
        g->setVerticalSpacing(2);
        int r = 0;
        for (const Row& row : rows) {
            *row.name = NewLabel(gbVersions, row.nameObject, QString::fromLatin1(row.nameText));
            *row.value = NewLabel(gbVersions, row.valueObject);
            (*row.value)->setTextFormat(Qt::PlainText);
            g->addWidget(*row.name, r, 0);
            g->addWidget(*row.value, r, 1);
            ++r;
        }
        g->setColumnStretch(1, 1);
        g->addWidget(chkUseStarterV4, r, 0, 1, 2, Qt::AlignLeft);
    }

    lblLang = NewLabel(p, "lblLang");
    cbLanguage = Named(new QComboBox(p), "cbLanguage");
    auto* lang = new QHBoxLayout;
    lang->addWidget(lblLang);
    lang->addWidget(cbLanguage, 1);

    auto* v = new QVBoxLayout(p);
    v->addWidget(gbConnect);
    v->addWidget(update);
    v->addWidget(gbVersions);
    v->addLayout(lang);
    v->addStretch(1);
}

void TfrmSettings::BuildPathsPage()
{
    QWidget* p = tsPaths;
    gbMainINI = NewGroup(p, "gbMainINI");
    lblMainINI = NewLabel(gbMainINI, "lblMainINI");
    txtMainINI = NewEdit(gbMainINI, "txtMainINI");
    btnSelMainINI = NewDotsButton(gbMainINI, "btnSelMainINI");
    btnDefMainINI = NewButton(gbMainINI, "btnDefMainINI");
    {
        auto* g = new QGridLayout(gbMainINI);
        g->addWidget(lblMainINI, 0, 0, 1, 2);
        g->addWidget(txtMainINI, 1, 0);
        g->addWidget(btnSelMainINI, 1, 1);
        auto* h = new QHBoxLayout;
        h->addStretch(1);
        h->addWidget(btnDefMainINI);
        g->addLayout(h, 2, 0, 1, 2);
    }

    gbPaths = NewGroup(p, "gbPaths");
    Label12 = NewLabel(gbPaths, "Label12");
    Label13 = NewLabel(gbPaths, "Label13");
    Label14 = NewLabel(gbPaths, "Label14");
    edPathArchive = NewEdit(gbPaths, "edPathArchive");
    edPathZozer = NewEdit(gbPaths, "edPathZozer");
    edPathUsers = NewEdit(gbPaths, "edPathUsers");
    btnArchivePath = NewDotsButton(gbPaths, "btnArchivePath");
    btnZozerPath = NewDotsButton(gbPaths, "btnZozerPath");
    btnUsersPath = NewDotsButton(gbPaths, "btnUsersPath");
    BT_DefaultPath = NewButton(gbPaths, "BT_DefaultPath");
    {
        auto* g = new QGridLayout(gbPaths);
        int r = 0;
        for (auto [label, edit, button] : {std::tuple{Label12, edPathArchive, btnArchivePath},
                                           std::tuple{Label13, edPathZozer, btnZozerPath},
                                           std::tuple{Label14, edPathUsers, btnUsersPath}}) {
            g->addWidget(label, r++, 0, 1, 2);
            g->addWidget(edit, r, 0);
            g->addWidget(button, r++, 1);
        }
        auto* h = new QHBoxLayout;
        h->addStretch(1);
        h->addWidget(BT_DefaultPath);
        g->addLayout(h, r, 0, 1, 2);
    }

    gbDekra = NewGroup(p, "gbDekra");
    lblDekraIP = NewLabel(gbDekra, "lblDekraIP");
    lblDekraPort = NewLabel(gbDekra, "lblDekraPort");
    txtDekraIP = NewEdit(gbDekra, "txtDekraIP", 15);
    txtDekraPort = NewEdit(gbDekra, "txtDekraPort", 5);
    txtDekraPort->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), txtDekraPort));
    btnDekraDefault = NewButton(gbDekra, "btnDekraDefault");
    {
        auto* g = new QGridLayout(gbDekra);
        g->addWidget(lblDekraIP, 0, 0);
        g->addWidget(txtDekraIP, 0, 1);
        g->addWidget(lblDekraPort, 1, 0);
        g->addWidget(txtDekraPort, 1, 1);
        g->addWidget(btnDekraDefault, 1, 2);
        g->setColumnStretch(1, 1);
    }

    auto* v = new QVBoxLayout(p);
    v->addWidget(gbMainINI);
    v->addWidget(gbPaths);
    v->addWidget(gbDekra);
    v->addStretch(1);
}

void TfrmSettings::BuildCompanyPage()
{
    QWidget* p = tsCompany;
    gbCompanyBasic = NewGroup(p, "gbCompanyBasic");
    auto* g = new QGridLayout(gbCompanyBasic);
    struct Row {
        QLabel** label;
        const char* labelName;
        QLineEdit** edit;
        const char* editName;
    };
    const Row rows[] = {
        {&Label4, "Label4", &Edit2, "Edit2"},   {&Label3, "Label3", &Edit3, "Edit3"},
        {&Label5, "Label5", &Edit4, "Edit4"},   {&Label6, "Label6", &Edit5, "Edit5"},
        {&Label7, "Label7", &Edit6, "Edit6"},   {&Label8, "Label8", &Edit7, "Edit7"},
        {&Label9, "Label9", &Edit8, "Edit8"},   {&Label10, "Label10", &Edit9, "Edit9"},
        {&Label11, "Label11", &Edit10, "Edit10"},
    };
    int r = 0;
    for (const Row& row : rows) {
        *row.label = NewLabel(gbCompanyBasic, row.labelName);
        *row.edit = NewEdit(gbCompanyBasic, row.editName, 40);
        g->addWidget(*row.label, r, 0);
        g->addWidget(*row.edit, r, 1);
        ++r;
    }
    g->setColumnStretch(1, 1);
    auto* v = new QVBoxLayout(p);
    v->addWidget(gbCompanyBasic);
    v->addStretch(1);
}

void TfrmSettings::BuildPrintPage()
{
    QWidget* p = tsPrint;
    gbPrint = NewGroup(p, "gbPrint");
    lblPrintColor = NewLabel(gbPrint, "lblPrintColor");
    cbPrintColor = Named(new QComboBox(gbPrint), "cbPrintColor");
    cbPrintColor->addItems({QStringLiteral("C"), QStringLiteral("G"), QStringLiteral("B")});
    imgPrintInColor = NewLabel(gbPrint, "imgPrintInColor");
    imgPrintInGray = NewLabel(gbPrint, "imgPrintInGray");
    imgPrintInBW = NewLabel(gbPrint, "imgPrintInBW");
    int item = 0;
    for (QLabel* img : {imgPrintInColor, imgPrintInGray, imgPrintInBW}) {
        img->setPixmap(PrintSample(item++));
        img->setFrameShape(QFrame::Box);
    }
    {
        auto* g = new QGridLayout(gbPrint);
        g->addWidget(lblPrintColor, 0, 0);
        g->addWidget(cbPrintColor, 1, 0, Qt::AlignTop);
        // The three pictures lie on top of each other; one is shown.
        for (QLabel* img : {imgPrintInColor, imgPrintInGray, imgPrintInBW})
            g->addWidget(img, 0, 1, 3, 1, Qt::AlignRight | Qt::AlignTop);
        g->setColumnStretch(0, 1);
        g->setRowStretch(2, 1);
    }

    gbPaper = NewGroup(p, "gbPaper");
    lblPaperPic = NewLabel(gbPaper, "lblPaperPic");
    fnePaper = NewEdit(gbPaper, "fnePaper");
    fnePaperButton = Named(new QToolButton(gbPaper), "fnePaperButton");
    fnePaperButton->setText(QStringLiteral("..."));
    auto* g = new QGridLayout(gbPaper);
    g->addWidget(lblPaperPic, 0, 0);
    auto* pic = new QHBoxLayout;
    pic->setSpacing(2);
    pic->addWidget(fnePaper, 1);
    pic->addWidget(fnePaperButton);
    g->addLayout(pic, 0, 1, 1, 3);
    struct Margin {
        QLabel** label;
        const char* labelName;
        QLineEdit** edit;
        const char* editName;
        int row, col;
    };
    const Margin margins[] = {
        {&lblPaperLeft, "lblPaperLeft", &txtPaperLeft, "txtPaperLeft", 1, 0},
        {&lblPaperRight, "lblPaperRight", &txtPaperRight, "txtPaperRight", 1, 2},
        {&lblPaperTop, "lblPaperTop", &txtPaperTop, "txtPaperTop", 2, 0},
        {&lblPaperBot, "lblPaperBot", &txtPaperBot, "txtPaperBot", 2, 2},
    };
    for (const Margin& m : margins) {
        *m.label = NewLabel(gbPaper, m.labelName);
        *m.edit = NewEdit(gbPaper, m.editName, 4);
        (*m.edit)->setMaximumWidth(60);
        auto* h = new QHBoxLayout;
        h->addWidget(*m.edit);
        h->addWidget(new QLabel(QStringLiteral("mm"), gbPaper));
        h->addStretch(1);
        g->addWidget(*m.label, m.row, m.col);
        g->addLayout(h, m.row, m.col + 1);
    }
    lblPaperHead = NewLabel(gbPaper, "lblPaperHead");
    txtPaperHead = NewEdit(gbPaper, "txtPaperHead");
    g->addWidget(lblPaperHead, 3, 0);
    g->addWidget(txtPaperHead, 3, 1, 1, 3);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);

    auto* v = new QVBoxLayout(p);
    v->addWidget(gbPrint);
    v->addWidget(gbPaper);
    v->addStretch(1);
}

void TfrmSettings::BuildHardwarePage()
{
    // The device's network settings, the address by serial number, the
    // clock and the service codes, one group under the other.
    QWidget* p = tsHardware;
    QGroupBox* network = m_device->MakeNetworkGroup(p);
    QGroupBox* search = m_discovery->MakeSearchGroup(p);
    QGroupBox* clock = m_device->MakeClockGroup(p);
    QGroupBox* service = m_device->MakeServiceGroup(p);
    auto* v = new QVBoxLayout(p);
    for (QGroupBox* gb : {network, search, clock, service})
        v->addWidget(gb);
    v->addStretch(1);
}

void TfrmSettings::BuildWorkshopPage()
{
    QWidget* p = tsWorkshop;
    gbWorkshop = NewGroup(p, "gbWorkshop");
    // The two services keep their names and addresses in every language.
    rbVivid = Named(new QRadioButton(QStringLiteral("WorkshopData (www.workshopdata.com)"), gbWorkshop), "rbVivid");
    rbAutodata = Named(new QRadioButton(QStringLiteral("Autodata (workshop.autodata-group.com)"), gbWorkshop),
                       "rbAutodata");
    rbUserWorkshop = Named(new QRadioButton(gbWorkshop), "rbUserWorkshop");
    m_workshopGroup = new QButtonGroup(this);
    for (QRadioButton* rb : {rbVivid, rbAutodata, rbUserWorkshop})
        m_workshopGroup->addButton(rb);
    rbVivid->setChecked(true);
    pnlOwnWorkshop = Named(new QFrame(gbWorkshop), "pnlOwnWorkshop");
    rbOwnWeb = Named(new QRadioButton(pnlOwnWorkshop), "rbOwnWeb");
    rbOwnEXE = Named(new QRadioButton(pnlOwnWorkshop), "rbOwnEXE");
    m_ownGroup = new QButtonGroup(this);
    m_ownGroup->addButton(rbOwnWeb);
    m_ownGroup->addButton(rbOwnEXE);
    rbOwnWeb->setChecked(true);
    txtOwnWeb = NewEdit(pnlOwnWorkshop, "txtOwnWeb");
    txtOwnEXE = NewEdit(pnlOwnWorkshop, "txtOwnEXE");
    btnOwnEXE = NewDotsButton(pnlOwnWorkshop, "btnOwnEXE");
    {
        auto* g = new QGridLayout(pnlOwnWorkshop);
        g->setContentsMargins(18, 0, 0, 0);
        g->addWidget(rbOwnWeb, 0, 0);
        g->addWidget(txtOwnWeb, 0, 1, 1, 2);
        g->addWidget(rbOwnEXE, 1, 0);
        g->addWidget(txtOwnEXE, 1, 1);
        g->addWidget(btnOwnEXE, 1, 2);
        g->setColumnStretch(1, 1);
    }
    auto* gv = new QVBoxLayout(gbWorkshop);
    gv->addWidget(rbVivid, 0, Qt::AlignLeft);
    gv->addWidget(rbAutodata, 0, Qt::AlignLeft);
    gv->addWidget(rbUserWorkshop, 0, Qt::AlignLeft);
    gv->addWidget(pnlOwnWorkshop);
    auto* v = new QVBoxLayout(p);
    v->addWidget(gbWorkshop);
    v->addStretch(1);
    SetWorkshopOwnEnabled(false);
}

void TfrmSettings::BuildWaitPanels()
{
    auto panel = [this](const char* name) {
        auto* f = Named(new QFrame(this), name);
        f->setFrameShape(QFrame::Panel);
        f->setFrameShadow(QFrame::Raised);
        f->setLineWidth(2);
        f->setPalette(DesktopPalette(f->palette()));
        f->setAutoFillBackground(true);
        // Shown over the pages while the device answers.
        velstra::MarkLiesOver(f);
        f->hide();
        return f;
    };
    pnlWait = panel("pnlWait");
    lblWait = NewLabel(pnlWait, "lblWait");
    lblWait->setAlignment(Qt::AlignCenter);
    auto* w = new QVBoxLayout(pnlWait);
    w->setContentsMargins(24, 18, 24, 18);
    w->addWidget(lblWait);

    pnlSlowWait = panel("pnlSlowWait");
    lblSlowWait = NewLabel(pnlSlowWait, "lblSlowWait");
    lblSlowWait->setAlignment(Qt::AlignCenter);
    pbSlowWait = Named(new QProgressBar(pnlSlowWait), "pbSlowWait");
    pbSlowWait->setRange(0, 100);
    btnSlowWaitCancel = NewButton(pnlSlowWait, "btnSlowWaitCancel");
    auto* s = new QVBoxLayout(pnlSlowWait);
    s->setContentsMargins(24, 18, 24, 18);
    s->addWidget(lblSlowWait);
    s->addWidget(pbSlowWait);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    h->addWidget(btnSlowWaitCancel);
    h->addStretch(1);
    s->addLayout(h);
}

void TfrmSettings::PlaceWaitPanels()
{
    const QRect pages = PageControl1->geometry();
    for (QFrame* f : {pnlWait, pnlSlowWait}) {
        const QSize hint = f->sizeHint();
        const int w = std::min(pages.width() - 20, std::max(hint.width(), pages.width() * 3 / 4));
        const int h = std::min(pages.height() - 20, hint.height());
        f->setGeometry(pages.x() + (pages.width() - w) / 2, pages.y() + (pages.height() - h) / 2, w, h);
        f->raise();
    }
}

void TfrmSettings::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    PlaceWaitPanels();
}

void TfrmSettings::ShowWait(bool show)
{
    PlaceWaitPanels();
    pnlWait->setVisible(show);
}

void TfrmSettings::ShowSlowWait(bool show)
{
    PlaceWaitPanels();
    // Its Cancel button holds for the job that shows it, from its first step.
    if (show)
        m_runner.ResetCancel();
    pnlSlowWait->setVisible(show);
}

// ---- showing, saving, closing ----

void TfrmSettings::ShowFromBar(const QColor& colour, std::function<void()> closed)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour);
    setPalette(pal);
    setAutoFillBackground(true);
    m_closed = std::move(closed);
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TfrmSettings::setVisible(bool visible)
{
    if (visible && !isVisible())
        m_placer->Place();
    QDialog::setVisible(visible);
}

void TfrmSettings::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
    PlaceWaitPanels();
}

QString TfrmSettings::FileDir() const
{
    return m_suiteDir.isEmpty() ? velstra::GetSuiteDir() : platform::WithTrailingSlash(m_suiteDir);
}

QString TfrmSettings::IniPath() const
{
    return FileDir() + QString::fromLatin1(BI::kFileName);
}

void TfrmSettings::FormShow()
{
    // The suite folder as the registry holds it.
    m_suiteDir = SR::ReadString(SR::VelstraDir);
    velstra::SetStoredText(txtMainINI, m_suiteDir);

    // One read of Belvane.ini for the whole load. Each key's value is kept
    // as read: a field the user leaves alone is written back exactly so,
    // whatever length limit stops typing in it.
    const velstra::TSharedSettings s(velstra::SettingsReader::Belvane, FileDir(), m_barDir);
    const platform::TIniFile ini(IniPath());
    m_read.clear();
    auto read = [&](const velstra::SharedSettingKey& k) {
        const QString section = QString::fromLatin1(k.section);
        const QString name = QString::fromLatin1(k.name);
        TReadValue& r = m_read[&k];
        r.stored.reset();
        if (ini.ValueExists(section, name))
            r.stored = ini.ReadString(section, name);
        r.shown = r.stored ? *r.stored : s.DefaultText(k);
        return r.shown;
    };
    auto fill = [&](QLineEdit* edit, const velstra::SharedSettingKey& k) { velstra::SetStoredText(edit, read(k)); };

    // The connection.
    fill(Edit1, BI::Ip);
    if (read(BI::Connection) == QLatin1String("USB"))
        rbUSBClick();
    else
        rbTCPClick();

    // Data folders (by default under the documents folder) and the
    // emission program; its port shows as stored.
    fill(edPathArchive, BI::ArchiveFolder);
    fill(edPathZozer, BI::ZozerFolder);
    fill(edPathUsers, BI::UsersFolder);
    fill(txtDekraIP, BI::DekraIP);
    fill(txtDekraPort, BI::DekraPort);

    // The workshop service.
    fill(txtOwnWeb, BI::UserWorkshopWeb);
    fill(txtOwnEXE, BI::UserWorkshopEXE);
    const QString workshop = read(BI::Workshop);
    if (workshop == QLatin1String("BUILTIN:AUTODATA")) {
        rbAutodataClick();
    } else if (workshop == QLatin1String("USER:WEB")) {
        rbUserWorkshopClick();
        rbOwnWeb->setChecked(true);
    } else if (workshop == QLatin1String("USER:EXE")) {
        rbUserWorkshopClick();
        rbOwnEXE->setChecked(true);
    } else {
        rbVividClick();
    }

    // The company.
    const std::array<QLineEdit*, 9> company{Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10};
    const std::array<const velstra::SharedSettingKey*, 9> companyKeys{
        &BI::Name1, &BI::Name2, &BI::Street1, &BI::Street2, &BI::City, &BI::Email, &BI::Phone1, &BI::Notes1, &BI::Notes2};
    for (size_t i = 0; i < company.size(); ++i)
        fill(company[i], *companyKeys[i]);

    // Printing. A margin shows as stored while it is a number; one that is
    // none shows (and is saved) as 0.
    const QString printIn = read(BI::PrintIn);
    cbPrintColor->setCurrentIndex(printIn == QLatin1String("color") ? 0 : printIn == QLatin1String("bw") ? 2 : 1);
    cbPrintColorClick();
    fill(fnePaper, BI::PaperPic);
    for (auto [edit, key] : {std::pair{txtPaperLeft, &BI::PaperLeft}, std::pair{txtPaperRight, &BI::PaperRight},
                             std::pair{txtPaperTop, &BI::PaperTop}, std::pair{txtPaperBot, &BI::PaperBot}}) {
        const QString margin = read(*key);
        velstra::SetStoredText(edit, IsMarginNumber(margin) ? margin
                                                             : QString::number(IntegerOr(margin, s.DefaultInteger(*key))));
    }
    fill(txtPaperHead, BI::PaperHead);

    // The language.
    read(BI::Ext);
    read(BI::Ext2);
    ApplyLanguage(IntegerOr(read(BI::Language), s.DefaultInteger(BI::Language)));

    // The starter choice (as a click when it changes the box).
    const bool useStarter4 = IntegerOr(read(BI::UseStarter4), s.DefaultBool(BI::UseStarter4) ? 1 : 0) != 0;
    if (chkUseStarterV4->isChecked() != useStarter4) {
        chkUseStarterV4->setChecked(useStarter4);
        chkUseStarterV4Click();
    }

    // The first page; the device's network settings not yet read, the PC's
    // addresses not yet looked at.
    PageControl1->setCurrentIndex(0);
    m_device->Reset();
    m_discovery->Reset();
    m_updates->Reset();

    // The installed versions.
    m_versionThread->Refresh();
    lblVerVelstra->setText(FormatBuildDate(SuiteBuildDate));

    // The edition's colour.
    ApplyEdition();
}

bool TfrmSettings::BT_SaveClick()
{
    if (m_busy)
        return false;
    // The folder: an empty field keeps the current one.
    const QString typed = txtMainINI->text().trimmed();
    const bool moved = !typed.isEmpty() && typed != m_suiteDir;
    const QString dir = moved ? platform::WithTrailingSlash(typed) : FileDir();
    const QString file = dir + QString::fromLatin1(BI::kFileName);
    // What cannot be stored is told in a box; the dialog stays open, not saved.
    auto tell = [this](const QString& log, const QString& text) {
        VLOG(velstra::LOG_ERROR, QStringLiteral("Settings"), "TfrmSettings::BT_SaveClick", log);
        auto* box = new QMessageBox(QMessageBox::Critical, GetLangText(131), QString(), QMessageBox::Ok, this);
        box->setObjectName(QStringLiteral("SaveErrorBox"));
        box->setTextFormat(Qt::PlainText);
        velstra::SetBoxText(box, text);   // a long folder wraps
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        return false;
    };
    auto fail = [&](const QString& detail) {
        return tell(QStringLiteral("Settings not saved to %1: %2").arg(file, detail), GetLangText(122) + file);
    };
    // Values that would not read back as written (no form of the file
    // holds them) are named; they may be the folder itself.
    auto failLost = [&](const QStringList& lost) {
        return tell(QStringLiteral("Settings not saved to %1: values that do not read back as written: %2")
                        .arg(file, lost.join(QStringLiteral(" | "))),
                    GetLangText(235) + lost.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + file);
    };
    if (const QStringList lost = NotReadBack({{QString::fromLatin1(SR::VelstraDir.keyPath),
                                               QString::fromLatin1(SR::VelstraDir.name), dir}});
        !lost.isEmpty())
        return failLost(lost);
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("the folder cannot be created"));

    // Every key in one locked rewrite: all of them are stored, or none.
    platform::TIniFile ini(file, platform::TIniFile::Mode::Buffered);
    if (!ini.Readable())
        return fail(ini.LastError());
    // Another folder: the keys no page of this dialog sets (the bar's update
    // and server addresses, the device type, the starters' history and
    // colours, whatever else the suite keeps there) come along from the old
    // file, so that the programs find them in the new place. A key the new
    // folder's file holds already is left as it is there.
    std::optional<platform::TIniFile> old;
    if (moved) {
        old.emplace(IniPath());
        if (!old->Readable()) {
            VLOG(velstra::LOG_WARNING, QStringLiteral("Settings"), "TfrmSettings::BT_SaveClick",
                 QStringLiteral("The old settings %1 cannot be read (%2); only the dialog's keys go to %3")
                     .arg(IniPath(), old->LastError(), file));
            old.reset();
        }
    }
    // What the dialog stores, key by key in the order of the list. A field
    // the user left alone gives back the value as it was read, also one
    // longer than the field lets anybody type.
    std::vector<std::pair<const velstra::SharedSettingKey*, QString>> values;
    auto put = [&values](const velstra::SharedSettingKey& k, const QString& value) { values.emplace_back(&k, value); };
    auto putInt = [&put](const velstra::SharedSettingKey& k, int value) { put(k, QString::number(value)); };
    // A number field: as read while untouched (the port whatever it holds,
    // a margin while it is a number); a typed value as an integer, `def`
    // when it is none.
    auto putNumber = [&](const velstra::SharedSettingKey& k, const QLineEdit* edit, int def, bool keepAnyText) {
        const QString text = velstra::TextToStore(edit);
        const auto it = m_read.find(&k);
        if (it != m_read.end() && it->second.stored && text == *it->second.stored &&
            (keepAnyText || IsMarginNumber(text)))
            put(k, text);
        else
            putInt(k, IntegerOr(text, def));
    };

    put(BI::Ip, velstra::TextToStore(Edit1));
    put(BI::Connection, rbUSB->isChecked() ? QStringLiteral("USB") : QStringLiteral("TCPIP"));
    const velstra::LanguageExtensions lang = velstra::DictionaryExtensions(cbLanguage->currentData().toInt());
    putInt(BI::Language, lang.language);
    put(BI::Ext, QString::fromLatin1(lang.ext));
    put(BI::Ext2, QString::fromLatin1(lang.ext2));
    put(BI::ArchiveFolder, velstra::TextToStore(edPathArchive));
    put(BI::ZozerFolder, velstra::TextToStore(edPathZozer));
    put(BI::UsersFolder, velstra::TextToStore(edPathUsers));
    put(BI::DekraIP, velstra::TextToStore(txtDekraIP));
    putNumber(BI::DekraPort, txtDekraPort, 3746, true);
    const std::array<QLineEdit*, 9> company{Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10};
    const std::array<const velstra::SharedSettingKey*, 9> companyKeys{
        &BI::Name1, &BI::Name2, &BI::Street1, &BI::Street2, &BI::City, &BI::Email, &BI::Phone1, &BI::Notes1, &BI::Notes2};
    for (size_t i = 0; i < company.size(); ++i)
        put(*companyKeys[i], velstra::TextToStore(company[i]));
    const int printItem = cbPrintColor->currentIndex();
    put(BI::PrintIn, printItem == 0 ? QStringLiteral("color") : printItem == 2 ? QStringLiteral("bw")
                                                                                : QStringLiteral("gray"));
    put(BI::PaperPic, velstra::TextToStore(fnePaper));
    putNumber(BI::PaperLeft, txtPaperLeft, 0, false);
    putNumber(BI::PaperRight, txtPaperRight, 0, false);
    putNumber(BI::PaperTop, txtPaperTop, 0, false);
    putNumber(BI::PaperBot, txtPaperBot, 0, false);
    put(BI::PaperHead, velstra::TSharedSettings::OneLine(velstra::TextToStore(txtPaperHead)));
    put(BI::UserWorkshopWeb, velstra::TextToStore(txtOwnWeb));
    put(BI::UserWorkshopEXE, velstra::TextToStore(txtOwnEXE));
    QString workshop = QStringLiteral("BUILTIN:VIVID");
    if (rbAutodata->isChecked())
        workshop = QStringLiteral("BUILTIN:AUTODATA");
    else if (rbUserWorkshop->isChecked() && rbOwnWeb->isChecked())
        workshop = QStringLiteral("USER:WEB");
    else if (rbUserWorkshop->isChecked())
        workshop = QStringLiteral("USER:EXE");
    put(BI::Workshop, workshop);
    put(BI::UseStarter4, chkUseStarterV4->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));

    // Written under the file's lock into the file as it is now. A key whose
    // value the dialog leaves as it read it is not written: the file keeps
    // its line as it stands, also when another program has changed the
    // value since the dialog read it. Keys the file lacks are written (the
    // values shown become stored ones), and so is every key in another
    // folder's file (the values as read, in their form).
    struct Stored {
        TStoredValue value;
        bool untouched;
    };
    std::vector<Stored> stores;
    std::vector<TStoredValue> all;
    for (const auto& [k, value] : values) {
        const auto it = m_read.find(k);
        const TReadValue r = it != m_read.end() ? it->second : TReadValue{std::nullopt, value};
        const bool untouched = velstra::SameStoredValue(k->type, r.stored ? *r.stored : r.shown, value);
        stores.push_back({{QString::fromLatin1(k->section), QString::fromLatin1(k->name),
                           untouched && r.stored ? *r.stored : value},
                          untouched});
        all.push_back(stores.back().value);
    }
    // A value no form of the file holds as written is told before anything
    // is written.
    if (const QStringList lost = NotReadBack(all); !lost.isEmpty())
        return failLost(lost);
    // The values written, to be read back from the text stored.
    std::vector<TStoredValue> written;
    auto store = [&](platform::TIniFile& f) {
        written.clear();
        for (const Stored& w : stores) {
            const TStoredValue& v = w.value;
            if (f.ValueExists(v.section, v.name) && ((w.untouched && !moved) || f.ReadString(v.section, v.name) == v.text))
                continue;
            f.WriteString(v.section, v.name, v.text);
            written.push_back(v);
        }
    };
    int carried = 0;
    const bool stored = ini.Update([&](platform::TIniFile& f) {
        // A file new in another folder takes the old file's form: UTF-8
        // with its mark stays so. A file there keeps its own, and turns
        // UTF-8 only for letters Windows-1250 lacks.
        if (old && old->IsUtf8() && f.Text().isEmpty())
            f.UseUtf8();
        store(f);
        if (old)
            carried = CarryMissingKeys(*old, f);
    });
    if (!stored)
        return fail(ini.LastError());
    if (carried > 0)
        VLOG(velstra::LOG_INFO, QStringLiteral("Settings"), "TfrmSettings::BT_SaveClick",
             QStringLiteral("%1 more keys came along from %2 to %3").arg(carried).arg(IniPath(), file));
    // And every value written reads back from the text stored.
    if (const QStringList lost = NotReadBack(written, ini.Text()); !lost.isEmpty())
        return failLost(lost);

    // The suite folder moves only once its settings are there, and only
    // when the registry holds it as written.
    if (moved) {
        if (!velstra::SetSuiteDir(dir))
            return tell(QStringLiteral("The suite folder %1 could not be stored in the registry %2; the settings "
                                       "written to %3 are not in use, the suite stays in %4")
                            .arg(dir, platform::TRegistry::FilePath(), file, FileDir()),
                        GetLangText(234) + dir);
        m_suiteDir = dir;
    }
    m_device->ProgressBar1->hide();
    accept();
    return true;
}

void TfrmSettings::BT_ExitClick()
{
    // Also while a device service runs: it ends here, without its result.
    if (m_busy)
        StopDeviceWork();
    m_device->ProgressBar1->hide();
    QDialog::reject();
}

void TfrmSettings::reject()
{
    // Escape and the close box end the dialog as Cancel does.
    BT_ExitClick();
}

void TfrmSettings::closeEvent(QCloseEvent* event)
{
    if (m_busy)
        StopDeviceWork();
    m_device->ProgressBar1->hide();
    QDialog::closeEvent(event);
}

// ---- texts and look ----

void TfrmSettings::ApplyLanguage(int key)
{
    LangSelect(key);
    auto T = [](int n) { return GetLangText(n); };
    setWindowTitle(T(0));
    PageControl1->setTabText(PageControl1->indexOf(tsMain), T(1));
    PageControl1->setTabText(PageControl1->indexOf(tsCompany), T(2));
    PageControl1->setTabText(PageControl1->indexOf(tsPaths), T(5));
    PageControl1->setTabText(PageControl1->indexOf(tsPrint), T(38));
    PageControl1->setTabText(PageControl1->indexOf(tsHardware), QStringLiteral("Hardware"));
    PageControl1->setTabText(PageControl1->indexOf(tsContent), T(141));
    PageControl1->setTabText(PageControl1->indexOf(tsWorkshop), T(92));
    Label1->setText(T(3));
    Label12->setText(T(6));
    Label13->setText(T(7));
    Label14->setText(T(8));
    gbDekra->setTitle(T(171));
    lblDekraIP->setText(T(172));
    lblDekraPort->setText(T(173));
    btnDekraDefault->setText(T(174));
    BT_DefaultPath->setText(T(9));
    BT_Save->setText(T(10));
    BT_Exit->setText(T(11));
    Label4->setText(Colon(2));
    const std::array<QLabel*, 8> company{Label3, Label5, Label6, Label7, Label8, Label9, Label10, Label11};
    for (size_t i = 0; i < company.size(); ++i)
        company[i]->setText(Colon(12 + static_cast<int>(i)));
    rbTCP->setText(T(23));
    rbUSB->setText(T(24));
    gbConnect->setTitle(T(33));
    gbPaths->setTitle(T(34));
    gbCompanyBasic->setTitle(T(35));
    gbPrint->setTitle(T(39));
    lblPrintColor->setText(T(40));
    for (int i = 0; i < 3 && i < cbPrintColor->count(); ++i)
        cbPrintColor->setItemText(i, T(41 + i));
    gbPaper->setTitle(T(44));
    lblPaperPic->setText(T(45));
    fnePaper->setToolTip(T(46));
    fnePaperButton->setToolTip(T(46));
    lblPaperLeft->setText(T(47));
    lblPaperRight->setText(T(48));
    lblPaperTop->setText(T(49));
    lblPaperBot->setText(T(50));
    lblPaperHead->setText(T(51));
    txtPaperHead->setToolTip(T(52));
    lblLang->setText(T(27));
    gbVersions->setTitle(T(36));
    gbWorkshop->setTitle(T(93));
    rbUserWorkshop->setText(T(94));
    rbOwnWeb->setText(T(95));
    rbOwnEXE->setText(T(96));
    lblWait->setText(T(154));
    lblSlowWait->setText(T(154));
    btnSlowWaitCancel->setText(T(11));
    gbMainINI->setTitle(T(175));
    lblMainINI->setText(T(176));
    btnDefMainINI->setText(T(174));
    chkUseStarterV4->setText(T(230));
    chkUseStarterV4->setToolTip(T(231));
    ShowVersions();
    m_device->SetTexts();
    m_discovery->SetTexts();
    m_updates->SetTexts();

    // Every page's tab stays in sight, whatever the language's words.
    PageControl1->setMinimumWidth(PageControl1->tabBar()->sizeHint().width() + 8);

    const int item = cbLanguage->findData(key);
    if (item >= 0)
        cbLanguage->setCurrentIndex(item);
}

void TfrmSettings::ApplyEdition()
{
    const velstra::TSharedSettings s(velstra::SettingsReader::Belvane, FileDir(), m_barDir);
    m_edition = s.ReadInteger(BI::Device) == BI::kEditionDevice;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(m_edition ? kBarEditionRed : kBarSkyBlue));
    setPalette(pal);
    setAutoFillBackground(true);
}

void TfrmSettings::msg_versions(const TVersionTexts& texts)
{
    if (texts.source != m_versionThread.get())
        return;   // a thread of an earlier dialog
    m_versions = texts;
    m_versionsShown = true;
    ShowVersions();
}

void TfrmSettings::ShowVersions()
{
    if (!m_versionsShown)
        return;
    const std::array<std::pair<QLabel*, VersionComponent>, kVersionTextCount> labels{{
        {lblVerBelvane, VerBelvane},
        {lblVerStarter, VerPivella},
        {lblVerPivotra, VerPivotra},
        {lblVerArchive, VerTomvera},
        {lblVerZozer, VerZozer},
        {lblVerEOBD, VerTarnesk},
    }};
    for (const auto& [label, component] : labels) {
        const auto i = static_cast<size_t>(component);
        // A missing program is told in the dialog's language of the moment,
        // which may have changed since the file was looked at.
        label->setText(m_versions.notInstalled[i] ? GetLangText(37) : m_versions.texts[i]);
    }
}

void InstallSettingsDialog(TForm1& bar, TfrmSettings& dialog)
{
    QPointer<TfrmSettings> d(&dialog);
    QPointer<TForm1> b(&bar);
    dialog.OnUpdaterLauncher = [b] {
        if (b)
            b->btnUpdateClick();
    };
    bar.SetSettingsDialog([d](TForm1*, const QColor& colour, std::function<void()> closed) {
        if (d)
            d->ShowFromBar(colour, std::move(closed));
    });
}

// ---- the link and its requests ----

void TfrmSettings::RetireLink()
{
    // A request still watched on the link is given up; its buffers stay with
    // the link until its thread has ended. The thread may be inside a
    // receive, so it is told to end and freed later, not waited for.
    m_runner.Abandon();
    m_startPending = false;
    if (m_link) {
        m_link->Shutdown();
        m_endingLinks.push_back({std::move(m_link), m_runner.ReleaseLeftover()});
        m_endingTimer->start();
    } else {
        m_runner.LinkFreed();
    }
}

void TfrmSettings::StopDeviceWork()
{
    // The running service forgets its next steps, the link goes (its thread
    // ends on its own, the window never waits for it), and the dialog is
    // free again.
    m_device->Abort();
    m_updates->Cancel();
    RetireLink();
    while (m_busyDepth > 0)
        SetBusy(false);
    ShowWait(false);
    ShowSlowWait(false);
    PageControl1->setEnabled(true);
}

velstra::classic::TCommLayer* TfrmSettings::CreateLink()
{
    RetireLink();
    if (rbUSB->isChecked()) {
        m_link = std::make_unique<velstra::classic::TCommLayerUSB>(true);
        m_link->SetSendTimeout(200);
        m_link->SetRecvTimeout(200);
    } else {
        m_link = std::make_unique<velstra::classic::TCommLayerTCPIP>(true);
        m_link->SetSendTimeout(1000);
        m_link->SetRecvTimeout(1000);
    }
    m_link->SetPingPeriod(1000);
    m_link->SetReconnect(false);
    return m_link.get();
}

void TfrmSettings::StartLink()
{
    if (!m_link)
        return;
    // The connection is asked for now, before the link's thread runs and
    // before a request is handed to it: the thread's first pass connects,
    // and a request handed meanwhile waits for that connection. (Asked for
    // after the start, it could come too late: a thread that got going
    // first would take the waiting request while not connected and fail it.)
    m_link->Connect();
    StartLinkThread();
}

void TfrmSettings::StartLinkThread()
{
    if (!m_endingLinks.empty()) {
        m_startPending = true;
        return;
    }
    m_startPending = false;
    if (m_link && m_link->Suspended())
        m_link->Start();
}

void TfrmSettings::CollectEndedLinks()
{
    // An ended thread is joined at once; its buffers go with it.
    std::erase_if(m_endingLinks, [](const TEndingLink& e) { return e.link->Finished(); });
    if (!m_endingLinks.empty())
        return;
    m_endingTimer->stop();
    if (m_startPending)
        StartLinkThread();
}

void TfrmSettings::SetBusy(bool busy)
{
    // Nested: a device service holds the dialog busy across its requests.
    if (busy ? m_busyDepth++ > 0 : (m_busyDepth == 0 || --m_busyDepth > 0))
        return;
    m_busy = busy;
    if (busy) {
        m_busySaved.clear();
        std::vector<QWidget*> buttons = m_device->Buttons();
        for (const std::vector<QWidget*>& more : {m_discovery->Buttons(), m_updates->Buttons()})
            buttons.insert(buttons.end(), more.begin(), more.end());
        // Cancel stays: it ends the service with the dialog.
        buttons.push_back(BT_Save);
        for (QWidget* w : buttons) {
            m_busySaved.emplace_back(w, w->isEnabled());
            w->setEnabled(false);
        }
    } else {
        for (auto& [w, enabled] : m_busySaved)
            if (w)
                w->setEnabled(enabled);
        m_busySaved.clear();
    }
}

void TfrmSettings::SetEnabledAfterBusy(QWidget* w, bool enabled)
{
    for (auto& [saved, state] : m_busySaved)
        if (saved == w) {
            state = enabled;
            return;
        }
    w->setEnabled(enabled);
}

void TfrmSettings::StartRequest(velstra::packet_desc_t* request, velstra::packet_desc_t* reply, bool longRequest,
                                RequestDone done, std::shared_ptr<void> keep)
{
    if (m_runner.Running() || !m_link) {
        if (done)
            done(-1);
        return;
    }
    SetBusy(true);
    QPointer<TfrmSettings> self(this);
    auto finish = [self, done = std::move(done)](int result) {
        if (!self)
            return;
        self->SetBusy(false);
        if (done)
            done(result);
    };
    TRequestRunner::Progress progress;
    if (longRequest)
        progress = [this](int percent) { pbSlowWait->setValue(std::clamp(percent, 0, 100)); };
    m_runner.Run(m_link.get(), request, reply,
                 longRequest ? TRequestRunner::kLongRequestPolls : TRequestRunner::kRequestPolls, std::move(finish),
                 std::move(progress), std::move(keep));
}

void TfrmSettings::RunRequest(velstra::packet_desc_t* request, velstra::packet_desc_t* reply, RequestDone done,
                              std::shared_ptr<void> keep)
{
    StartRequest(request, reply, false, std::move(done), std::move(keep));
}

void TfrmSettings::RunLongRequest(velstra::packet_desc_t* request, velstra::packet_desc_t* reply, RequestDone done,
                                  std::shared_ptr<void> keep)
{
    StartRequest(request, reply, true, std::move(done), std::move(keep));
}

void TfrmSettings::RunRequest(const std::shared_ptr<TDeviceRequest>& r, RequestDone done)
{
    StartRequest(&r->request, &r->reply, false, std::move(done), r);
}

void TfrmSettings::RunLongRequest(const std::shared_ptr<TDeviceRequest>& r, RequestDone done)
{
    StartRequest(&r->request, &r->reply, true, std::move(done), r);
}

} // namespace belvane
