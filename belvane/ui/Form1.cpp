#include "belvane/ui/Form1.h"
#include "belvane/Lang.h"
#include "belvane/ui/PictureButton.h"
#include "common/Common_utils.h"
#include "common/ui/DialogSeam.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>

namespace belvane {

namespace BI = velstra::BelvaneIni;
namespace SR = velstra::SuiteRegistry;

TForm1::TForm1(const TBarOptions& options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_launcher(options.barDir)
    , m_server([this](TBarRequest request) { tcpServerExecute(request); })
    , m_quit([] { QCoreApplication::quit(); })
{
    setObjectName(QStringLiteral("Form1"));
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    setWindowTitle(Caption());
    if (!options.webOpener.isEmpty())
        m_launcher.SetOpener(options.webOpener);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setAutoFillBackground(true);

    auto make = [this](TPictureButton*& b, BarButton picture, const char* name, void (TForm1::*handler)()) {
        b = new TPictureButton(picture, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QAbstractButton::clicked, this, handler);
    };
    make(btnStarter, BarStarter, "btnStarter", &TForm1::btnStarterClick);
    make(btnZozer, BarZozer, "btnZozer", &TForm1::btnZozerClick);
    make(btnArchive, BarArchive, "btnArchive", &TForm1::btnArchiveClick);
    make(btnWorkshop, BarWorkshop, "btnWorkshop", &TForm1::btnWorkshopClick);
    make(btnSettings, BarSettings, "btnSettings", &TForm1::btnSettingsClick);
    make(btnExit, BarExit, "btnExit", &TForm1::btnExitClick);
    make(btnUpdate, BarUpdate, "btnUpdate", &TForm1::btnUpdateClick);
    make(btnEOBD, BarEOBD, "btnEOBD", &TForm1::btnEOBDClick);
    // The dialogs behind these two come with their own windows.
    btnSettings->setEnabled(false);
    btnUpdate->setEnabled(false);

    m_placer = new TFramePlacer(this, [this](const QSize& client, const QMargins& frame) {
        return PlaceBar(m_placeTop, m_placeLeft, client, frame, m_placeArea);
    });

    InitSuiteDir();
    ArrangeButtons();
    ApplyEdition();
    ApplyLanguage();
    if (options.startRequestServer)
        StartRequestServer(options);
}

TForm1::~TForm1() = default;

QString TForm1::Caption()
{
    return QStringLiteral("Velstra") + QString(49, QLatin1Char(' ')) + QStringLiteral("Belvane v")
           + velstra::GetProgramVersion();
}

void TForm1::SetSettingsDialog(SettingsDialogFn dialog)
{
    m_settingsDialog = std::move(dialog);
    btnSettings->setEnabled(bool(m_settingsDialog));
}

void TForm1::SetUpdaterDialog(UpdaterDialogFn dialog)
{
    m_updaterDialog = std::move(dialog);
    btnUpdate->setEnabled(bool(m_updaterDialog));
}

void TForm1::InitSuiteDir()
{
    m_suiteDir = velstra::GetSuiteDir();
}

velstra::TSharedSettings TForm1::Settings() const
{
    return velstra::TSharedSettings(velstra::SettingsReader::Belvane, m_suiteDir, m_launcher.BarDir());
}

void TForm1::StartRequestServer(const TBarOptions& options)
{
    TRequestServer::Options o;
    o.address = TRequestServer::AddressFromSetting(Settings().ReadText(BI::RequestServerAddress));
    o.port = options.requestPort;
    o.idleTimeoutMs = options.requestIdleTimeoutMs;
    // A server that cannot listen (a second bar, the port taken) is logged;
    // the bar runs without it.
    m_server.Start(o);
}

void TForm1::ArrangeButtons()
{
    const std::array<TPictureButton*, BarButtonCount> buttons{btnStarter, btnZozer,  btnArchive,  btnWorkshop,
                                                              btnEOBD,    btnUpdate, btnSettings, btnExit};
    std::array<bool, BarButtonCount> visible{};
    std::array<int, BarButtonCount> width{};
    for (int i = 0; i < BarButtonCount; ++i) {
        // Hidden by the program, whether the bar is shown yet or not.
        visible[i] = !buttons[i]->isHidden();
        width[i] = buttons[i]->width();
    }
    const BarArrangement a = belvane::ArrangeButtons(visible, width);
    for (int i = 0; i < BarButtonCount; ++i)
        if (a.left[i] >= 0)
            buttons[i]->move(a.left[i], kBarButtonTop);
    setFixedSize(a.clientWidth, kBarClientHeight);
    StatusBar1->setGeometry(0, kBarClientHeight - kBarStatusHeight, a.clientWidth, kBarStatusHeight);
}

void TForm1::ApplyEdition()
{
    const int device = Settings().ReadInteger(BI::Device);
    m_edition = device == BI::kEditionDevice;
    m_colour = QColor::fromRgb(m_edition ? kBarEditionRed : kBarSkyBlue);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_colour);
    setPalette(pal);
    setAutoFillBackground(true);
    // The status bar in the button-face colour of the desktop.
    QPalette sp = StatusBar1->palette();
    sp.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    sp.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ButtonText));
    StatusBar1->setPalette(sp);
}

void TForm1::ApplyLanguage()
{
    LangSelect(Settings().ReadInteger(BI::Language));
    btnStarter->SetHint(GetLangText(84));
    btnZozer->SetHint(GetLangText(85));
    btnArchive->SetHint(GetLangText(86));
    btnWorkshop->SetHint(GetLangText(87));
    btnUpdate->SetHint(GetLangText(88));
    btnEOBD->SetHint(GetLangText(89));
    btnSettings->SetHint(GetLangText(90));
    btnExit->SetHint(GetLangText(91));
    StatusBar1->clearMessage();
}

void TForm1::setVisible(bool visible)
{
    // Placed before it is shown, so that the window manager puts the frame
    // (and the title bar) where it belongs.
    if (visible && isHidden())
        FormShow();
    QWidget::setVisible(visible);
}

void TForm1::FormShow()
{
    m_placeTop = SR::TryReadInteger(SR::BelvaneTop);
    m_placeLeft = SR::TryReadInteger(SR::BelvaneLeft);
    // The work area of the screen the saved position lies on; without one
    // (or on a screen that is gone) the bar's own screen.
    QScreen* screen = nullptr;
    if (m_placeTop && m_placeLeft)
        screen = QGuiApplication::screenAt(QPoint(*m_placeLeft, *m_placeTop));
    if (!screen)
        screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_placeArea = screen->availableGeometry();
    m_placer->Place();
}

void TForm1::SavePosition()
{
    // The frame's place, pulled onto the screen it lies on: a frame off the
    // screen is never saved.
    const QMargins frame = KnownFrameMargins(this);
    const QRect outer = frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(outer.center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QPoint at = outer.topLeft();
    if (screen)
        at = PlaceBar(at.y(), at.x(), size(), frame, screen->availableGeometry());
    SR::WriteInteger(SR::BelvaneTop, at.y());
    SR::WriteInteger(SR::BelvaneLeft, at.x());
}

void TForm1::FormClose()
{
    SavePosition();
    if (m_quit)
        m_quit();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

bool TForm1::event(QEvent* event)
{
    // The hint of the button under the mouse shows in the status bar.
    if (event->type() == QEvent::StatusTip) {
        StatusBar1->showMessage(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QWidget::event(event);
}

QMessageBox* TForm1::ShowErrorBox(const QString& text)
{
    // The same error once: repeated requests for a missing program (from
    // the request server, say) do not pile up boxes.
    // A box waiting for its turn counts as showing.
    auto pending = [](const QMessageBox* b) { return b->isVisible() || b->property("waiting").toBool(); };
    QMessageBox* last = nullptr;
    for (auto it = m_errorBoxes.begin(); it != m_errorBoxes.end();) {
        if (!*it || !pending(*it)) {
            it = m_errorBoxes.erase(it);
            continue;
        }
        if ((*it)->property("errorText").toString() == text)
            return *it;
        last = *it;
        ++it;
    }
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), QString(), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("ErrorBox"));
    box->setTextFormat(Qt::PlainText);
    // A long path wraps rather than taking the box off the screen; the
    // error is known again by its text as given.
    velstra::SetBoxText(box, text);
    box->setProperty("errorText", text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_errorBoxes.push_back(box);
    // The boxes come in the order of their causes: a later one waits until
    // the one before it is closed, rather than covering it.
    if (last) {
        box->setProperty("waiting", true);
        connect(last, &QDialog::finished, box, [box] {
            box->setProperty("waiting", false);
            box->open();
        });
    } else {
        box->open();
    }
    return box;
}

TRunResult TForm1::RunProgram(const QString& path)
{
    const TRunResult r = m_launcher.RunProgram(path);
    if (!r.Ok())
        ShowErrorBox(GetLangText(22) + QLatin1Char('"') + r.path + QLatin1Char('"'));
    return r;
}

TOpenResult TForm1::OpenWebPage(const QString& address)
{
    const TOpenResult r = m_launcher.OpenWebPage(address);
    if (r != TOpenResult::Opened)
        ShowErrorBox(GetLangText(29) + QLatin1Char('"') + address + QLatin1Char('"'));
    return r;
}

void TForm1::btnStarterClick()
{
    RunProgram(QString::fromLatin1(Settings().ReadBool(BI::UseStarter4) ? kProgramPivella : kProgramPivotra));
}

void TForm1::btnZozerClick()
{
    const velstra::TSharedSettings settings = Settings();
    const QString ip = settings.ReadText(BI::Ip);
    if (!SR::ReadUDPscope()) {
        RunProgram(QString::fromLatin1(kProgramZozer));
        return;
    }
    // The older network oscilloscope: its device address and its language
    // file first. Its own files stay Windows-1250 without a mark, as it
    // reads them: a letter Windows-1250 lacks goes in as "?".
    const QString dir = m_launcher.BarDir();
    platform::TIniFile general(dir + QString::fromLatin1(kVantrelGeneralIni), platform::TIniFile::Mode::WriteThrough);
    bool written = general.WriteString(QStringLiteral("Net"), QStringLiteral("ReaderAddres"),
                                       platform::FromCp1250(platform::ToCp1250(ip)));
    if (written) {
        platform::TIniFile vantrel(dir + QString::fromLatin1(kVantrelIni), platform::TIniFile::Mode::WriteThrough);
        written = vantrel.WriteString(QStringLiteral("General"), QStringLiteral("LangFile"),
                                      GetLangKey() == 1 ? QStringLiteral("Vantrel-Cz.ini")
                                                        : QStringLiteral("Vantrel-En.ini"));
    }
    if (!written)
        ShowErrorBox(GetLangText(31));
    RunProgram(QString::fromLatin1(kProgramVantrel));
}

void TForm1::btnArchiveClick()
{
    RunProgram(QString::fromLatin1(kProgramTomvera));
}

void TForm1::btnEOBDClick()
{
    RunProgram(QString::fromLatin1(kProgramTarnesk));
}

void TForm1::btnWorkshopClick()
{
    const velstra::TSharedSettings settings = Settings();
    const QString workshop = settings.ReadText(BI::Workshop);
    if (workshop == QLatin1String("BUILTIN:AUTODATA"))
        OpenWebPage(QString::fromLatin1(kAutodataLoginAddress));
    else if (workshop == QLatin1String("USER:WEB"))
        OpenWebPage(settings.ReadText(BI::UserWorkshopWeb));
    else if (workshop == QLatin1String("USER:EXE"))
        RunProgram(settings.ReadText(BI::UserWorkshopEXE));
    else
        OpenWebPage(QString::fromLatin1(kWorkshopDataAddress));
}

void TForm1::btnUpdateClick()
{
    const velstra::TSharedSettings settings = Settings();
    QString address = settings.ReadText(BI::IpForUpdater);
    if (settings.ReadText(BI::Connection) == QLatin1String("USB"))
        address = QStringLiteral("USB");
    if (m_updaterDialog)
        m_updaterDialog(this, m_edition, address);
}

void TForm1::btnSettingsClick()
{
    if (!m_settingsDialog)
        return;
    QPointer<TForm1> self(this);
    m_settingsDialog(this, m_colour, [self] {
        if (!self)
            return;
        self->ApplyEdition();
        self->ApplyLanguage();
    });
}

void TForm1::btnExitClick()
{
    close();
}

void TForm1::tcpServerExecute(TBarRequest request)
{
    // Pivella whatever the starter setting says; one of a kind while the
    // last one started is still starting.
    const bool pivella = request == TBarRequest::StartPivella;
    if (!m_starting.MayStart(request)) {
        VLOG(velstra::LOG_WARNING, QStringLiteral("SERVER"), "TForm1::tcpServerExecute",
             pivella ? QStringLiteral("Pivella is starting, request ignored")
                     : QStringLiteral("Zozer is starting, request ignored"));
        return;
    }
    if (RunProgram(QString::fromLatin1(pivella ? kProgramPivella : kProgramZozer)).Ok())
        m_starting.Started(request);
}

} // namespace belvane
