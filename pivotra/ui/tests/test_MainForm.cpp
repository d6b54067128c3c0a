// Pivotra's main window offscreen against the device simulator: start-up to
// the vehicle-class page, the fault dialogs, the offline retries, the version
// warnings, the link choice, cancel and close during a load, the colours, and
// screenshots of the load panel and the vehicle-class page.
//
// Not in the ThreadSanitizer run: a shown window's pictures go through Qt's
// own image thread pool, which that build cannot see into (it reports races
// between two of Qt's pool threads). The start-up task and the bus it talks
// through are checked there by the task's own tests.
#include "common/AbortableTask.h"
#include "common/ThreadMessaging.h"
#include "common/TypedMessages.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "pivotra/Lang.h"
#include "pivotra/LoadMainMenuTask.h"
#include "pivotra/ui/AboutForm.h"
#include "pivotra/ui/DialogHelper.h"
#include "pivotra/ui/MainForm.h"
#include "pivotra/ui/MainView.h"
#include "pivotra/ui/ManufView.h"
#include "pivotra/ui/SettingsForm.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace pivotra;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_MainForm"));

constexpr int kLoadTimeoutMs = 60000;

QString LabelText(QWidget* root, const char* name)
{
    auto* l = Find<QLabel>(root, QLatin1String(name));
    return l ? l->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

bool Visible(QWidget* root, const char* name)
{
    QWidget* w = Find(root, QLatin1String(name));
    return w && w->isVisible();
}

// The visible message dialog, if any (not waiting).
QMessageBox* OpenDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            return b;
    return nullptr;
}

void CloseDialogs()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w))
            w->close();
    testsupport::WaitUntilNoWindow<QMessageBox>();
}

class MainFormTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        form.reset();
        CloseDialogs();
    }

    QString SuiteDir() const { return home.path() + QStringLiteral("/suite"); }

    // Belvane.ini of the test's suite folder.
    void WriteIni(int language, const QString& connection = QStringLiteral("TCPIP"))
    {
        QDir().mkpath(SuiteDir());
        const QString ext = language == 2 ? QStringLiteral("den") : QStringLiteral("dcz");
        const QString text = QStringLiteral("[Zarvo]\nlanguage=%1\next=%2\next2=%2\nconnection=%3\nIP=127.0.0.1\n")
                                 .arg(language)
                                 .arg(ext, connection);
        ASSERT_TRUE(testsupport::WriteFileBytes(SuiteDir() + QStringLiteral("/Belvane.ini"), text.toLatin1()));
    }

    // The window on the simulator's port (or a closed one).
    void MakeForm(const QString& port, bool overrideLink = true, bool usbPresent = true)
    {
        TMainFormOptions o;
        o.setup.suiteDir = SuiteDir();
        if (overrideLink) {
            o.setup.connection = QStringLiteral("TCPIP");
            o.setup.host = QStringLiteral("127.0.0.1");
            o.setup.tcpPort = port;
        }
        o.usbDriverPresent = [usbPresent] { return usbPresent; };
        o.exitProgram = [this](int code) { exitCodes.push_back(code); };
        form = std::make_unique<TfrmMain>(o);
        // The pictures the build made for the simulator's content.
        form->Config().PicturesL1Dir =
            QFileInfo(testsupport::DevsimPath()).absolutePath() + QStringLiteral("/../Data/Starter/Pictures/L1");
    }

    bool WaitForPage(const char* panel, int timeoutMs = kLoadTimeoutMs)
    {
        return testsupport::PumpUntil([&] { return Visible(form.get(), panel); }, timeoutMs);
    }

    QMessageBox* WaitForDialog(int timeoutMs = kLoadTimeoutMs)
    {
        return testsupport::WaitForWindow<QMessageBox>({}, timeoutMs);
    }

    // A port nobody listens on.
    static QString ClosedPort() { return QString::number(testsupport::RefusedPort()); }

    testsupport::IsolatedHome home;
    std::unique_ptr<TfrmMain> form;
    std::vector<int> exitCodes;
};

} // namespace

TEST(MainView, DarkenColorLowersEachChannelBy32AndKeepsAlpha)
{
    const struct {
        uint32_t in, out;
    } cases[] = {
        {0x80FFFFFF, 0x80DFDFDF},
        {0xFF1F1F1F, 0xFF000000},
        {0xFF87CEEB, 0xFF67AECB},   // the default colour
        {0xFF67AECB, 0xFF478EAB},   // and its second shade
        {0x00200020, 0x00000000},   // exactly 32 becomes 0
        {0x12FF2010, 0x12DF0000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DarkenColor(c.in), c.out) << std::hex << c.in;
}

TEST_F(MainFormTest, StartUpReachesTheVehicleClassPage)
{
    for (int language : {2, 1}) {
        SCOPED_TRACE(language);
        form.reset();
        WriteIni(language);
        testsupport::Devsim sim;
        ASSERT_TRUE(sim.running());
        MakeForm(sim.portText());
        EXPECT_TRUE(Visible(form.get(), "panelLoad") || !form->isVisible());
        form->show();
        EXPECT_EQ(LabelText(form.get(), "lblPanelLoadHint"), QStringLiteral("..."));
        ASSERT_TRUE(WaitForPage("panelTypeCar"));
        EXPECT_FALSE(Visible(form.get(), "panelLoad"));
        EXPECT_FALSE(Visible(form.get(), "btnManufBack"));
        EXPECT_FALSE(Visible(form.get(), "lblPanelLoadHint"));
        EXPECT_EQ(LabelText(form.get(), "lblStatusBar"), GetLangText(10) + QLatin1Char(' '));
        EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Starter v")));
        EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("Zarvo DX4"))) << form->windowTitle().toStdString();
        EXPECT_EQ(OpenDialog(), nullptr);
        EXPECT_EQ(form->FaultCount(), 0);

        // The side menu opens the device content (the loaded menu's modules)
        // and the about box.
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("menu3btnDevice")));
        TfrmDeviceContent* content = form->DeviceContentDialog();
        EXPECT_TRUE(content->isVisible());
        EXPECT_EQ(content->windowTitle(), GetLangText(134));
        auto* modules = Find<QListWidget>(content, QStringLiteral("lbContent"));
        ASSERT_GT(modules->count(), 1);
        EXPECT_EQ(modules->item(0)->text(), QStringLiteral("Aldera - Engine"));
        content->close();
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("menu3btnAbout")));
        EXPECT_TRUE(form->AboutDialog()->isVisible());
        EXPECT_EQ(Find<QLabel>(form->AboutDialog(), QStringLiteral("txtMaker"))->text(),
                  form->Config().MakerName + QStringLiteral(" %1").arg(kReleaseYear));
        form->AboutDialog()->close();

        // Nine kind icons; those whose kinds the menu holds are enabled.
        const uint32_t groups = form->Config().MenuModel->MENU_Get_Car_Groups();
        int enabled = 0;
        for (int n = 0; n < 9; ++n) {
            auto* icon = Find<QAbstractButton>(form.get(), QStringLiteral("typeCarIcon%1").arg(n));
            ASSERT_NE(icon, nullptr) << n;
            EXPECT_FALSE(GetIconText(icon).isEmpty());
            enabled += icon->isEnabled();
            EXPECT_EQ(icon->isEnabled(), (icon->property("Tag").toUInt() & groups) != 0);
        }
        EXPECT_GT(enabled, 0);
        EXPECT_EQ(Find(form.get(), QStringLiteral("typeCarIcon9")), nullptr);

        // A kind opens the manufacturer page; the history row stays hidden while the history is empty.
        for (int n = 0; n < 9; ++n) {
            auto* icon = Find<QAbstractButton>(form.get(), QStringLiteral("typeCarIcon%1").arg(n));
            if (icon->isEnabled()) {
                ASSERT_TRUE(testsupport::Click(form.get(), icon->objectName()));
                EXPECT_EQ(LabelText(form.get(), "lblCarType"), GetIconText(icon));
                break;
            }
        }
        EXPECT_TRUE(Visible(form.get(), "panelManuf"));
        EXPECT_TRUE(Visible(form.get(), "btnManufBack"));
        EXPECT_FALSE(Visible(form.get(), "panelManufHistory"));
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnManufBack")));
        EXPECT_TRUE(Visible(form.get(), "panelTypeCar"));
        EXPECT_TRUE(LabelText(form.get(), "lblCarType").isEmpty());
    }
}

TEST_F(MainFormTest, HistoryBoxIsFilledFromTheSettings)
{
    WriteIni(2);
    {
        velstra::TDConfiguration c;
        ASSERT_TRUE(velstra::UseSuiteDir(c, SuiteDir()));
        c.LoadSettings();
        c.Manuf = QStringLiteral("<b>Maker</b>");
        c.Car = QStringLiteral("Car");
        c.Type = QStringLiteral("Type");
        c.ECU = QStringLiteral("Unit");
        ASSERT_TRUE(c.AddHistory());
    }
    testsupport::Devsim sim;
    MakeForm(sim.portText());
    form->show();
    ASSERT_TRUE(WaitForPage("panelTypeCar"));
    EXPECT_TRUE(form->Config().HasHistory());
    EXPECT_TRUE(Find(form.get(), QStringLiteral("menu1btnDeleteHistory"))->isEnabled());
    for (int n = 0; n < 9; ++n) {
        auto* icon = Find<QAbstractButton>(form.get(), QStringLiteral("typeCarIcon%1").arg(n));
        if (icon && icon->isEnabled()) {
            ASSERT_TRUE(testsupport::Click(form.get(), icon->objectName()));
            break;
        }
    }
    ASSERT_TRUE(Visible(form.get(), "panelManufHistory"));
    auto* box = Find<QComboBox>(form.get(), QStringLiteral("cbHistory"));
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_TRUE(box->itemText(0).contains(QStringLiteral("<b>Maker</b>")));
}

TEST_F(MainFormTest, DeviceFaultsShowTheirDialogs)
{
    WriteIni(2);
    LangSelect(2);
    const struct {
        const char* what;
        QStringList args;
        QString dialogText;      // empty: no dialog
        bool reachesTypeCar;
    } cases[] = {
        {"menu header of 147 bytes", {"--set", "menu-header-length=147"},
         GetLangText(55) + QLatin1Char('\n') + QLatin1String(kLoadMenuErrMELength), false},
        {"menu download cut", {"--drop-mid-reply", "--fault-cmd", "65"},
         GetLangText(55) + QLatin1Char('\n') + QLatin1String(kLoadMenuErrMenu), false},
        {"menu that does not parse", {"--set", "menu-size=21760"}, TfrmMain::MenuParseFailedText(), false},
        {"OviraVer 13", {"--set", "ovira-ver=13"}, GetLangText(59), true},
        {"OviraVer 11", {"--set", "ovira-ver=11"}, GetLangText(60), true},
        {"OviraVer 12", {"--set", "ovira-ver=12"}, QString(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        CloseDialogs();
        testsupport::Devsim sim(c.args);
        ASSERT_TRUE(sim.running());
        MakeForm(sim.portText());
        form->show();
        if (c.reachesTypeCar) {
            ASSERT_TRUE(WaitForPage("panelTypeCar"));
            QMessageBox* box = OpenDialog();
            if (c.dialogText.isEmpty()) {
                EXPECT_EQ(box, nullptr);
            } else {
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), c.dialogText);
                EXPECT_EQ(box->icon(), QMessageBox::Warning);
            }
        } else {
            QMessageBox* box = WaitForDialog();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), c.dialogText);
            EXPECT_EQ(box->icon(), QMessageBox::Critical);
            EXPECT_EQ(form->FaultCount(), 1);
            EXPECT_TRUE(Visible(form.get(), "panelLoad"));
            // No retry after a fault other than an unreachable device.
            EXPECT_FALSE(form->findChild<QTimer*>(QStringLiteral("timerMain"))->isActive());
        }
    }
}

TEST_F(MainFormTest, UnreachableDeviceIsRetriedAndTheFifthAttemptUsesTheCaches)
{
    WriteIni(2);
    // A first run against the device fills the menu cache and the main dictionary cache.
    {
        testsupport::Devsim sim;
        MakeForm(sim.portText());
        form->show();
        ASSERT_TRUE(WaitForPage("panelTypeCar"));
        form.reset();
    }
    testsupport::LogCapture log;
    MakeForm(ClosedPort());
    // Each attempt as it begins (the window's timer starts it; this runs
    // right after, in the same tick): when, and what the window holds then.
    // Taken there rather than when the test next looks, which a loaded
    // machine may delay by more than a retry.
    struct Begun {
        qint64 ms;
        int attempt, faults, timerInterval;
        bool allowOffline;
        QString hint;
    };
    std::vector<Begun> begun;
    QElapsedTimer clock;
    clock.start();
    auto* timerMain = form->findChild<QTimer*>(QStringLiteral("timerMain"));
    ASSERT_NE(timerMain, nullptr);
    QObject::connect(timerMain, &QTimer::timeout, form.get(), [&] {
        begun.push_back({clock.elapsed(), form->Attempts(), form->FaultCount(), timerMain->interval(),
                         form->LoadTask().AllowOffline.load(), LabelText(form.get(), "lblPanelLoadHint")});
    });
    form->show();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return begun.size() >= 5; }, 5 * kLoadTimeoutMs));
    ASSERT_TRUE(WaitForPage("panelTypeCar"));
    ASSERT_EQ(begun.size(), 5u);
    for (size_t i = 0; i < begun.size(); ++i) {
        const Begun& b = begun[i];
        const int attempt = int(i) + 1;
        EXPECT_EQ(b.attempt, attempt);
        // Every attempt before began after the fault of the one before it.
        EXPECT_EQ(b.faults, attempt - 1) << attempt;
        // The local copy is allowed from the fifth attempt only, after four faults.
        EXPECT_EQ(b.allowOffline, attempt >= 5) << attempt;
        EXPECT_EQ(b.hint, GetLangText(1)) << attempt;
        if (attempt > 1) {
            // Each retry waits its two seconds: the window's timer, armed
            // for them at the fault, started it (a coarse timer may fire up
            // to 5% early).
            EXPECT_EQ(b.timerInterval, 2000) << attempt;
            EXPECT_GE(b.ms - begun[i - 1].ms, 1900) << attempt;
        }
    }
    EXPECT_EQ(log.count(QStringLiteral("Device Offline, retry")), 4);
    EXPECT_EQ(OpenDialog(), nullptr);
    EXPECT_FALSE(form->Config().MenuModel->Online);
    EXPECT_EQ(LabelText(form.get(), "lblStatusBar"), GetLangText(10) + QLatin1Char(' ') + GetLangText(11));
    EXPECT_EQ(LabelText(form.get(), "lblStatusBar").count(GetLangText(11)), 1);
}

TEST_F(MainFormTest, UnreachableDeviceWithoutCachesKeepsRetrying)
{
    WriteIni(2);
    MakeForm(ClosedPort());
    form->show();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->FaultCount() >= 1; }, kLoadTimeoutMs));
    EXPECT_TRUE(form->findChild<QTimer*>(QStringLiteral("timerMain"))->isActive());
    EXPECT_EQ(form->findChild<QTimer*>(QStringLiteral("timerMain"))->interval(), 2000);
    EXPECT_EQ(OpenDialog(), nullptr);
    EXPECT_TRUE(LabelText(form.get(), "lblStatusBar").startsWith(GetLangText(1) + QStringLiteral(" (IP 127.0.0.1")));
}

TEST_F(MainFormTest, FaultsPostedDirectlyShowTheirDialogs)
{
    WriteIni(2);
    MakeForm(ClosedPort());   // never shown: no load runs
    const velstra::TMessage<TLoadMainMenuTaskFault> fault{TLoadMainMenuTask_loadMainMenuTaskFault};

    // Code 5: the unknown error with its text, shown as plain text.
    {
        testsupport::LogCapture log;
        velstra::Post(fault, TLoadMainMenuTaskFault(LOADMENU_FAULT_UNKNOWN, QStringLiteral("<b>boom</b>")));
        QMessageBox* box = WaitForDialog();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), GetLangText(6) + QStringLiteral(":\n <b>boom</b>"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_TRUE(log.contains(QStringLiteral("Unknown error")));
        ASSERT_TRUE(testsupport::Click(box, QStringLiteral("btnOK")));
        EXPECT_TRUE(exitCodes.empty());
        CloseDialogs();
    }
    // Code 4: interrupted, on the load panel too.
    {
        velstra::Post(fault, TLoadMainMenuTaskFault(LOADMENU_FAULT_INTERRUPTED, QString()));
        QMessageBox* box = WaitForDialog();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), GetLangText(8));
        EXPECT_EQ(LabelText(form.get(), "lblPanelLoadHint"), GetLangText(8));
        EXPECT_EQ(LabelText(form.get(), "lblStatusBar"), GetLangText(8));
        CloseDialogs();
    }
    // An unknown code does nothing but count.
    velstra::Post(fault, TLoadMainMenuTaskFault(9, QStringLiteral("x")));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->FaultCount() == 3; }));
    EXPECT_EQ(OpenDialog(), nullptr);
    // Code 0: the language is not in the device; closing the dialog ends the program with 1.
    {
        velstra::Post(fault, TLoadMainMenuTaskFault(0, QString()));
        QMessageBox* box = WaitForDialog();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), GetLangText(46));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        ASSERT_TRUE(testsupport::Click(box, QStringLiteral("btnOK")));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !exitCodes.empty(); }));
        EXPECT_EQ(exitCodes, std::vector<int>{1});
        EXPECT_EQ(form->RequestedExitCode(), 1);
    }
}

TEST_F(MainFormTest, MessagesOfTheWrongKindAreDroppedAndDeviceTextsStayPlain)
{
    WriteIni(2);
    MakeForm(ClosedPort());
    // A caption with markup is shown as it stands.
    velstra::Post(velstra::TMessage<QString>{TLoadMainMenuTask_setMainFormCaption}, QStringLiteral("<b>Dev</b>"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->windowTitle() == QStringLiteral("<b>Dev</b>"); }));
    // A fault without its object is dropped, not counted.
    velstra::ThreadMessaging::PostMessage(QLatin1String(TLoadMainMenuTask_loadMainMenuTaskFault));
    velstra::Post(velstra::TMessage<>{TLoadMainMenuTask_statusLoadingMenu});
    ASSERT_TRUE(testsupport::PumpUntil([&] { return LabelText(form.get(), "lblPanelLoadHint") == GetLangText(3); }));
    EXPECT_EQ(form->FaultCount(), 0);
    for (const char* name : {"lblPanelLoadHint", "lblStatusBar", "lblCarType", "lblLoadWarning"})
        EXPECT_EQ(Find<QLabel>(form.get(), QLatin1String(name))->textFormat(), Qt::PlainText) << name;
}

TEST_F(MainFormTest, LoadPanelFollowsTheMessages)
{
    WriteIni(2);
    MakeForm(ClosedPort());
    form->show();
    form->findChild<QTimer*>(QStringLiteral("timerMain"))->stop();
    auto post = [](const char* name) { velstra::Post(velstra::TMessage<>{name}); };

    post(velstra::TDCommunication_slowCommunication);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(form.get(), "panelLoadWarning"); }));
    EXPECT_TRUE(Visible(form.get(), "pbLoad"));
    EXPECT_EQ(Find<QProgressBar>(form.get(), QStringLiteral("pbLoad"))->maximum(), 0);
    EXPECT_TRUE(Visible(form.get(), "btnLoadCancel"));

    post(TLoadMainMenuTask_statusProcessingMenu);
    auto* timer = form->findChild<QTimer*>(QStringLiteral("tmrProgressBar"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return timer->isActive(); }));
    EXPECT_EQ(LabelText(form.get(), "lblStatusBar"), GetLangText(4));
    // The task's progress is unknown: from the first tick the bar is busy, not stuck at its start.
    auto* bar = Find<QProgressBar>(form.get(), QStringLiteral("pbLoad"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return timer->interval() == 100; }, 10000));
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);

    post(TLoadMainMenuTask_statusLoadingDict);
    post(TLoadMainMenuTask_resetLoadIndicator);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !timer->isActive(); }));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(Visible(form.get(), "panelLoadWarning"));
    EXPECT_TRUE(Visible(form.get(), "lblPanelLoadHint"));
    EXPECT_EQ(LabelText(form.get(), "lblPanelLoadHint"), GetLangText(193));

    post(TLoadMainMenuTask_statusLoadingInfo);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return LabelText(form.get(), "lblStatusBar") == GetLangText(2); }));
}

TEST_F(MainFormTest, UsbWithoutItsLibraryEndsTheProgram)
{
    // Czech, so the text shows in the chosen language.
    WriteIni(1, QStringLiteral("USB"));
    MakeForm(QString(), false, false);
    QMessageBox* box = WaitForDialog(10000);
    ASSERT_NE(box, nullptr);
    LangSelect(1);
    EXPECT_EQ(box->text(), GetLangText(48));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(form->Config().connection, QStringLiteral("USB"));
    ASSERT_TRUE(testsupport::Click(box, QStringLiteral("btnOK")));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(exitCodes, std::vector<int>{1});
}

TEST_F(MainFormTest, LinkChoiceIsExact)
{
    const struct {
        const char* connection;
        bool usbPresent;
        bool dialog;
        const char* connectionText;
    } cases[] = {
        {"usb", false, false, "IP 127.0.0.1"},
        {"TCPIP", false, false, "IP 127.0.0.1"},
        {"USB", true, false, "USB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection);
        form.reset();
        CloseDialogs();
        WriteIni(2, QLatin1String(c.connection));
        MakeForm(QString(), false, c.usbPresent);
        // The start has chosen its link (and shown its box, if any).
        ASSERT_TRUE(testsupport::DeliverQueued());
        EXPECT_EQ(OpenDialog() != nullptr, c.dialog);
        EXPECT_EQ(form->Config().ConnectionText, QLatin1String(c.connectionText));
    }
}

TEST_F(MainFormTest, TheCommandLinesLinkIsForThisRunOnly)
{
    // The user's settings say USB; this run is told an address and a port.
    QDir().mkpath(SuiteDir());
    ASSERT_TRUE(testsupport::WriteFileBytes(SuiteDir() + QStringLiteral("/Belvane.ini"),
                                            "[Zarvo]\r\nlanguage=2\r\next=den\r\next2=den\r\n"
                                            "connection=USB\r\nIP=10.0.0.5\r\n"));
    const QString port = ClosedPort();
    MakeForm(port);
    velstra::TDConfiguration& c = form->Config();
    EXPECT_EQ(c.connection, QStringLiteral("TCPIP"));
    EXPECT_EQ(c.IP, QStringLiteral("127.0.0.1"));
    // The status names the link in use, not the settings' one.
    form->show();
    const QString status = GetLangText(1) + QStringLiteral(" (IP 127.0.0.1:") + port + QLatin1Char(')');
    EXPECT_TRUE(testsupport::PumpUntil([&] { return LabelText(form.get(), "lblStatusBar") == status; }))
        << LabelText(form.get(), "lblStatusBar").toStdString();

    // The settings dialog shows the settings' link, and names this run's as
    // the command line's.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("menu3btnSettings")));
    TfrmSettings* dlg = form->SettingsDialog();
    ASSERT_TRUE(dlg && dlg->isVisible());
    auto* addr = Find<QLineEdit>(dlg, QStringLiteral("eIPaddr"));
    auto* runLink = Find<QLabel>(dlg, QStringLiteral("lblLinkOverride"));
    ASSERT_NE(runLink, nullptr);
    EXPECT_TRUE(Find<QRadioButton>(dlg, QStringLiteral("rbUSB"))->isChecked());
    EXPECT_EQ(addr->text(), QStringLiteral("10.0.0.5"));
    EXPECT_FALSE(addr->isEnabled());
    EXPECT_TRUE(runLink->isVisible());
    EXPECT_TRUE(runLink->text().endsWith(QStringLiteral("IP 127.0.0.1:") + port)) << runLink->text().toStdString();
    Find<QRadioButton>(dlg, QStringLiteral("rbEthrnet"))->setChecked(true);
    EXPECT_EQ(addr->text(), QStringLiteral("10.0.0.5"));

    // Saving (the language changed) keeps the user's link in the file and
    // this run's link for the run.
    Find<QRadioButton>(dlg, QStringLiteral("rbUSB"))->setChecked(true);
    auto* lang = Find<QComboBox>(dlg, QStringLiteral("cbLanguage"));
    lang->setCurrentIndex(lang->findText(QStringLiteral("Deutsch")));
    ASSERT_TRUE(testsupport::Click(dlg, QStringLiteral("btClose")));
    platform::TIniFile ini(c.IniFile);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Zarvo"), QStringLiteral("connection")), QStringLiteral("USB"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Zarvo"), QStringLiteral("IP")), QStringLiteral("10.0.0.5"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Zarvo"), QStringLiteral("language"), 0), 8);
    EXPECT_EQ(c.connection, QStringLiteral("TCPIP"));
    EXPECT_EQ(c.IP, QStringLiteral("127.0.0.1"));

    // What the user sets in the dialog is the user's, even an address that
    // happens to be this run's; the run keeps the command line's link.
    for (const char* typed : {"10.0.0.9", "127.0.0.1"}) {
        SCOPED_TRACE(typed);
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("menu3btnSettings")));
        ASSERT_TRUE(dlg->isVisible());
        Find<QRadioButton>(dlg, QStringLiteral("rbEthrnet"))->setChecked(true);
        addr->setText(QLatin1String(typed));
        ASSERT_TRUE(testsupport::Click(dlg, QStringLiteral("btClose")));
        platform::TIniFile again(c.IniFile);
        EXPECT_EQ(again.ReadString(QStringLiteral("Zarvo"), QStringLiteral("IP")), QLatin1String(typed));
        EXPECT_EQ(again.ReadString(QStringLiteral("Zarvo"), QStringLiteral("connection")), QStringLiteral("TCPIP"));
        EXPECT_EQ(c.IP, QStringLiteral("127.0.0.1"));
        // Opened again, the dialog shows what was saved.
        form->menu3btnSettingsClick();
        EXPECT_EQ(addr->text(), QLatin1String(typed));
        EXPECT_TRUE(Find<QRadioButton>(dlg, QStringLiteral("rbEthrnet"))->isChecked());
        dlg->close();
    }
    LangSelect(2);
}

// A suite folder given for the run is the only one Pivotra looks at: the
// suite's own folder is not looked up, so neither the default data folder
// nor the registry value that records it is made.
TEST_F(MainFormTest, ASuiteFolderForTheRunLeavesTheUsersOwnAlone)
{
    WriteIni(2);
    MakeForm(ClosedPort());
    form->show();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->FaultCount() >= 1; }, kLoadTimeoutMs));
    EXPECT_EQ(form->Config().IniFile, SuiteDir() + QStringLiteral("/Belvane.ini"));
    form->close();
    form.reset();
    EXPECT_FALSE(QFileInfo::exists(home.dataDir() + QStringLiteral("Velstra")));
    const QByteArray registry = testsupport::ReadFileBytes(home.configDir() + QStringLiteral("Morvek/registry.ini"));
    EXPECT_FALSE(registry.contains("VelstraDir")) << registry.toStdString();
}

TEST_F(MainFormTest, CancelDuringASlowDownloadInterrupts)
{
    WriteIni(2);
    testsupport::Devsim sim({QStringLiteral("--rate"), QStringLiteral("3000")});
    MakeForm(sim.portText());
    form->show();
    // The slow link brings up the warning with its cancel button.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(form.get(), "btnLoadCancel"); }, kLoadTimeoutMs));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnLoadCancel")));
    QMessageBox* box = WaitForDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(8));
    EXPECT_EQ(LabelText(form.get(), "lblPanelLoadHint"), GetLangText(8));
    EXPECT_EQ(form->FaultCount(), 1);
    EXPECT_FALSE(form->findChild<QTimer*>(QStringLiteral("timerMain"))->isActive());
    // Nothing runs any more: no busy bar, no cancel button that does nothing.
    EXPECT_FALSE(Visible(form.get(), "pbLoad"));
    EXPECT_FALSE(Visible(form.get(), "panelLoadWarning"));
    EXPECT_FALSE(form->findChild<QTimer*>(QStringLiteral("tmrProgressBar"))->isActive());
    EXPECT_TRUE(Visible(form.get(), "lblPanelLoadHint"));
}

TEST_F(MainFormTest, ClosingDuringALoadDetachesTheTask)
{
    WriteIni(2);
    testsupport::Devsim sim({QStringLiteral("--rate"), QStringLiteral("3000")});
    MakeForm(sim.portText());
    form->show();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->LoadTask().IsRunning(); }, kLoadTimeoutMs));
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return LabelText(form.get(), "lblPanelLoadHint") != GetLangText(1); }, kLoadTimeoutMs));
    const QString hint = LabelText(form.get(), "lblPanelLoadHint");
    QElapsedTimer clock;
    clock.start();
    form->close();
    EXPECT_TRUE(form->LoadTask().IsDetached());
    // The run stops at its next step; nothing it posts reaches the window.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->LoadRun().Finished(); }, 10000));
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_TRUE(testsupport::DeliverQueued());
    EXPECT_EQ(OpenDialog(), nullptr);
    EXPECT_EQ(form->FaultCount(), 0);
    EXPECT_EQ(LabelText(form.get(), "lblPanelLoadHint"), hint);
    form.reset();
}

TEST_F(MainFormTest, ColoursSideMenuAndPlacement)
{
    WriteIni(2);
    MakeForm(ClosedPort());
    form->show();
    form->findChild<QTimer*>(QStringLiteral("timerMain"))->stop();
    const uint32_t c = velstra::TDConfiguration::kDefaultColor;
    auto fill = [&](const char* n) { return Find(form.get(), QLatin1String(n))->property(kFillColorProperty).toUInt(); };
    auto border = [&](const char* n) {
        return Find(form.get(), QLatin1String(n))->property(kBorderColorProperty).toUInt();
    };
    for (const char* n : {"panelCar", "panelLoad", "panelManuf", "panelTypeCar", "menuBox"})
        EXPECT_EQ(fill(n), c) << n;
    EXPECT_EQ(fill("menuBarBg"), DarkenColor(c));
    EXPECT_EQ(fill("statusBarBg"), DarkenColor(c));
    EXPECT_EQ(border("menuBox"), DarkenColor(c));
    EXPECT_EQ(border("menuBarBg"), DarkenColor(DarkenColor(c)));
    EXPECT_EQ(border("statusBarBg"), DarkenColor(DarkenColor(c)));

    // The side menu opens and closes; its toggles follow the settings in memory.
    EXPECT_FALSE(Visible(form.get(), "menuLayout"));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
    EXPECT_TRUE(Visible(form.get(), "menuLayout"));
    EXPECT_FALSE(Find(form.get(), QStringLiteral("menu1btnDeleteHistory"))->isEnabled());
    auto* hide = Find<QAbstractButton>(form.get(), QStringLiteral("menu2btnHideUnknown"));
    const bool before = form->Config().hideUnknowns;
    EXPECT_EQ(hide->isChecked(), before);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("menu2btnHideUnknown")));
    EXPECT_EQ(form->Config().hideUnknowns, !before);
    EXPECT_EQ(hide->isChecked(), !before);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
    EXPECT_FALSE(Visible(form.get(), "menuLayout"));

    // The minimum size, and the placement written on close and read on show.
    EXPECT_EQ(form->minimumSize(), QSize(500, 400));
    form->resize(700, 520);
    form->close();
    form.reset();
    MakeForm(ClosedPort());
    form->show();
    form->findChild<QTimer*>(QStringLiteral("timerMain"))->stop();
    EXPECT_EQ(form->size(), QSize(700, 520));
}

TEST_F(MainFormTest, Screenshots)
{
    for (int language : {1, 2}) {
        const QString lang = language == 1 ? QStringLiteral("cs") : QStringLiteral("en");
        form.reset();
        WriteIni(language);
        {
            testsupport::Devsim sim({QStringLiteral("--rate"), QStringLiteral("3000")});
            MakeForm(sim.portText());
            // A download, not the cached menu of the run before.
            QFile::remove(form->Config().MenuCacheFile);
            form->resize(900, 640);
            form->show();
            // The menu on its slow way, with the slow link's warning. The
            // command layer gives that notice only after a hundred polls;
            // CancelDuringASlowDownloadInterrupts waits for it, here it is
            // posted as soon as the menu is on its way.
            ASSERT_TRUE(testsupport::PumpUntil(
                [&] { return LabelText(form.get(), "lblPanelLoadHint") == GetLangText(3); }, kLoadTimeoutMs));
            velstra::Post(velstra::TMessage<>{velstra::TDCommunication_slowCommunication});
            ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(form.get(), "btnLoadCancel"); }, kLoadTimeoutMs));
            testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_main_load"), lang);
            form.reset();
        }
        testsupport::Devsim sim;
        MakeForm(sim.portText());
        form->resize(900, 640);
        form->show();
        ASSERT_TRUE(WaitForPage("panelTypeCar"));
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_main_typecar"), lang);
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_main_menu"), lang);
    }
}
