// The settings dialog's device services offscreen against devsim: the
// connection test (descriptor cases, starter choice, the oscilloscope
// question, the device type written, no device, no USB library, the
// handshake), ping, the device's network settings, clock and service codes,
// the content tab's refresh, and screenshots of the three pages.
#include "belvane/DeviceServices.h"
#include "belvane/Lang.h"
#include "belvane/ui/SettingsForm.h"
#include "belvane/ui/TextView.h"
#include "belvane/ui/tests/settings_fixture.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <thread>

using namespace belvane;
using testsupport::Click;
using testsupport::Find;
using testsupport::PumpUntil;
namespace SR = velstra::SuiteRegistry;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_SettingsDevice"));

QMessageBox* WaitForBox(const QString& name, int timeoutMs = 30000)
{
    return testsupport::WaitForWindow<QMessageBox>([&](QMessageBox* b) { return b->objectName() == name; },
                                                   timeoutMs);
}

template <class T>
T* WaitForView(const QString& name, int timeoutMs = 30000)
{
    return testsupport::WaitForWindow<T>([&](T* w) { return w->objectName() == name; }, timeoutMs);
}

// Waits while the window thread does nothing else (no event runs).
bool WaitOffTheEventLoop(const std::function<bool()>& done, int timeoutMs = 30000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void CloseWindows()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            b->done(QMessageBox::Ok);
        else if (auto* v = qobject_cast<TfrmTextView*>(w); v && v->isVisible())
            v->done(QDialog::Accepted);
    }
    testsupport::WaitUntilNoWindow<QMessageBox>();
    testsupport::WaitUntilNoWindow<TfrmTextView>();
}

// Presses the box's button and waits until it is gone.
void Answer(QMessageBox* box, QMessageBox::StandardButton button)
{
    ASSERT_NE(box, nullptr);
    QPointer<QMessageBox> p(box);
    QTest::mouseClick(box->button(button), Qt::LeftButton);
    PumpUntil([&] { return !p || !p->isVisible(); });
}

class DeviceTest : public belvane_test::SettingsDialogTest {
protected:
    void SetUp() override
    {
        SettingsDialogTest::SetUp();
        QLocale::setDefault(QLocale::c());
    }

    void CloseWindows() override { ::CloseWindows(); }

    // The dialog talking to `sim` (none: a port where nothing listens).
    TfrmSettings& Show(const testsupport::Devsim* sim, TSettingsOptions o = TSettingsOptions())
    {
        o.devicePort = sim ? sim->portText() : QStringLiteral("1");
        if (!o.usbDriverPresent)
            o.usbDriverPresent = [] { return true; };
        OpenDialog(o);
        W<QLineEdit>("Edit1")->setText("127.0.0.1");
        return *dialog;
    }
    QString Text(const char* name)
    {
        if (auto* e = Find<QLineEdit>(dialog.get(), QString::fromLatin1(name)))
            return e->text();
        return W<QLabel>(name)->text();
    }
    bool Idle(int timeoutMs = 60000)
    {
        return PumpUntil([&] { return !dialog->Device().ServiceRunning(); }, timeoutMs);
    }
    // Clicks a button of the dialog on its own page, as the user does.
    bool Press(const char* button)
    {
        QWidget* b = W(button);
        auto* pages = W<QTabWidget>("PageControl1");
        if (!b || !pages)
            return false;
        for (int i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->isAncestorOf(b))
                pages->setCurrentIndex(i);
        return Click(dialog.get(), QString::fromLatin1(button));
    }
    // Clicks a service button and waits for the service to end.
    void RunService(const char* button)
    {
        ASSERT_TRUE(Press(button));
        ASSERT_TRUE(Idle());
    }
};

// ---- the connection test ----

TEST_F(DeviceTest, AGoodDeviceShowsItselfAndIsRecorded)
{
    testsupport::Devsim sim({"--log-requests"});
    ASSERT_TRUE(sim.running());
    testsupport::LogCapture log;
    Show(&sim);
    ASSERT_TRUE(Press("Button1"));
    // Busy meanwhile: no second service, no Save.
    EXPECT_TRUE(dialog->Device().ServiceRunning());
    EXPECT_FALSE(W("BT_Save")->isEnabled());
    EXPECT_FALSE(W("btReadTime")->isEnabled());
    ASSERT_TRUE(Idle());

    EXPECT_EQ(Text("lblConnStatus"), GetLangText(21));
    EXPECT_EQ(W<QProgressBar>("ProgressBar1")->value(), 10);
    EXPECT_EQ(Text("lblProduct"), "Zarvo DX4");
    EXPECT_EQ(Text("lblVendor"), "Morvek diagnostics");
    EXPECT_EQ(Text("lblVersion"), "v. 04.12");
    for (const char* l : {"lblDevice", "lblProduct", "lblVendor", "lblVersion"})
        EXPECT_TRUE(W(l)->isVisible()) << l;
    EXPECT_EQ(dialog->Device().MainVersionText, "04.12");
    // The device answers a program that asks for the descriptor without the
    // byte-order test first with the classic starter's generation, 11, which
    // keeps the classic starter chosen.
    EXPECT_EQ(dialog->Device().OviraVersionText, "11");
    EXPECT_EQ(dialog->Device().LoaderVersionText, "02.03");
    EXPECT_EQ(dialog->DeviceLanguages, 3u);
    EXPECT_TRUE(W<QCheckBox>("chkUseStarterV4")->isChecked());
    // The type is recorded and the look follows it: the maker's standard device (0x106 = 262).
    EXPECT_EQ(Ini("Zarvo", "device"), "262");
    EXPECT_FALSE(dialog->Edition());
    EXPECT_TRUE(W("BT_Save")->isEnabled());
    EXPECT_TRUE(W("btReadTime")->isEnabled());
    EXPECT_FALSE(W("btWrite_IP_TCPIP")->isEnabled());

    // The handshake: a challenge, then 256 bytes the device accepts; neither
    // is logged by the program.
    ASSERT_TRUE(sim.waitForOutput("Handshake answer accepted"));
    const QString out = sim.output();
    EXPECT_EQ(out.count("cmd=0x0008 len=0"), 1);
    EXPECT_EQ(out.count("cmd=0x0008 len=256"), 1);
    EXPECT_FALSE(out.contains("rejected"));
    EXPECT_TRUE(log.contains("--- HWINFO: Name: Zarvo DX4, Type: 0106 ---"));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains("SEED")) << line.toStdString();
    // The link is dropped afterwards.
    ASSERT_NE(dialog->Link(), nullptr);
    EXPECT_TRUE(PumpUntil([&] { return !dialog->Link()->IsConnected(); }));
}

TEST_F(DeviceTest, DescriptorCases)
{
    struct Case {
        const char* what;
        QStringList sets;
        bool udpScope;
        bool startTicked;        // chkUseStarterV4 before the test
        bool question;           // the oscilloscope question appears (answered Yes)
        bool ticked;             // chkUseStarterV4 afterwards
        const char* device;      // Belvane.ini device afterwards
        const char* hwinfoLine;  // the debug line
    };
    const Case cases[] = {
        {"version 11", {"ovira-ver=11"}, false, false, false, true, "262", "--- HWINFO: Name: Zarvo DX4"},
        {"version 12", {"ovira-ver=12"}, false, true, false, false, "262", "--- HWINFO: Name: Zarvo DX4"},
        // The device answers the bar with the classic starter's generation, 11, which ticks the box.
        {"old scope, type 259", {"hw-type=259"}, true, false, false, true, "259", "Type: 0103"},
        {"old scope, type 263", {"hw-type=263"}, true, false, true, true, "263", "Type: 0107"},
        {"155 bytes", {"hwdesc-length=155"}, true, true, false, true, "261", "--- HWINFO: Wrong size (old hardware?) ---"},
        {"status 1", {"hwdesc-status=1"}, true, true, false, true, "261", "--- HWINFO: Wrong size (old hardware?) ---"},
        {"no reply", {"hwdesc-silent=1"}, true, true, false, true, "<none>", "--- HWINFO: Old hardware ---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(suite.filePath("Belvane.ini"));
        SR::WriteBool(SR::UDPscope, c.udpScope);
        QStringList args{"--log-requests"};
        for (const QString& s : c.sets)
            args << "--set" << s;
        testsupport::Devsim sim(args);
        ASSERT_TRUE(sim.running());
        testsupport::LogCapture log;
        Show(&sim);
        dialog->Runner().SetStepMs(5);   // a device that does not answer costs 500 short polls
        W<QCheckBox>("chkUseStarterV4")->setChecked(c.startTicked);
        ASSERT_TRUE(Press("Button1"));
        if (c.question) {
            QMessageBox* q = WaitForBox("QuestionBox");
            ASSERT_NE(q, nullptr);
            EXPECT_EQ(q->windowTitle(), "UDP Vantrel");
            EXPECT_EQ(q->text(), GetLangText(32));
            Answer(q, QMessageBox::Yes);
        }
        ASSERT_TRUE(Idle());
        EXPECT_EQ(testsupport::WaitForWindow<QMessageBox>(
                      [](QMessageBox* b) { return b->objectName() == "QuestionBox"; }, 0),
                  nullptr);
        EXPECT_EQ(Text("lblConnStatus"), GetLangText(21));
        EXPECT_EQ(W<QCheckBox>("chkUseStarterV4")->isChecked(), c.ticked);
        EXPECT_EQ(Ini("Zarvo", "device"), c.device);
        EXPECT_EQ(SR::ReadBool(SR::UDPscope, false), c.udpScope && !c.question);
        EXPECT_TRUE(log.contains(c.hwinfoLine)) << log.lines().join('\n').toStdString();
        // Without a good descriptor the device labels stay hidden.
        const bool good = !QString(c.hwinfoLine).contains("old hardware", Qt::CaseInsensitive);
        EXPECT_EQ(W("lblProduct")->isVisible(), good);
        // The handshake is tried whatever the descriptor gave (after a
        // descriptor request that never ended, the link refuses it).
        if (QString(c.what) == "no reply") {
            EXPECT_TRUE(log.contains("--- SEED: Old hardware ---"));
        } else {
            EXPECT_TRUE(sim.waitForOutput("cmd=0x0008 len=256"));
        }
        dialog.reset();
    }
}

TEST_F(DeviceTest, ADeviceWithoutTheUsersLanguageWarns)
{
    testsupport::Devsim sim({"--set", "hw-languages=2"});
    ASSERT_TRUE(sim.running());
    Show(&sim);   // Czech
    RunService("Button1");
    EXPECT_EQ(dialog->DeviceLanguages, 2u);
    QMessageBox* box = WaitForBox("LanguageWarningBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(26));
}

TEST_F(DeviceTest, NoDeviceAndNoUsbLibrary)
{
    {
        // Nothing listens: text 20 after the ten looks, the link dropped.
        Show(nullptr);
        RunService("Button1");
        EXPECT_EQ(Text("lblConnStatus"), GetLangText(20));
        EXPECT_EQ(W<QProgressBar>("ProgressBar1")->value(), 10);
        EXPECT_EQ(dialog->Device().MainVersionText, "N/A");
        EXPECT_FALSE(W("lblProduct")->isVisible());
        ASSERT_NE(dialog->Link(), nullptr);
        EXPECT_FALSE(dialog->Link()->IsConnected());
        EXPECT_EQ(Ini("Zarvo", "device"), "<none>");
        dialog.reset();
    }
    {
        // A device that stops: the same.
        testsupport::Devsim sim;
        ASSERT_TRUE(sim.running());
        Show(&sim);
        sim.stop();
        RunService("Button1");
        EXPECT_EQ(Text("lblConnStatus"), GetLangText(20));
        dialog.reset();
    }
    {
        // USB without its library: text 20, the box, and no link is made.
        TSettingsOptions o;
        o.usbDriverPresent = [] { return false; };
        Show(nullptr, o);
        ASSERT_TRUE(Press("rbUSB"));
        ASSERT_TRUE(Press("Button1"));
        QMessageBox* box = WaitForBox("DeviceServiceBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), GetLangText(25));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(Text("lblConnStatus"), GetLangText(20));
        EXPECT_EQ(dialog->Link(), nullptr);
        EXPECT_FALSE(dialog->Device().ServiceRunning());
    }
}

// ---- ping ----

// A stand-in for the ping program in `bin`: it writes `script` to run.
QString FakePing(const QTemporaryDir& bin, const QByteArray& script)
{
    const QString fake = bin.filePath("ping");
    EXPECT_TRUE(testsupport::WriteFileBytes(fake, "#!/bin/sh\n" + script));
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return fake;
}

TEST_F(DeviceTest, PingRunsWithTheAddressAsOneArgument)
{
    QTemporaryDir bin;
    const QString marker = bin.filePath("started");
    TSettingsOptions o;
    o.pingProgram = FakePing(bin, ("touch " + testsupport::ShellQuoted(marker) + "\nfor a in \"$@\"; do echo \"arg[$a]\"; done\n").toUtf8());
    Show(nullptr, o);

    W<QLineEdit>("Edit1")->setText("10.0.0.7");
    ASSERT_TRUE(Press("Button2"));
    EXPECT_FALSE(dialog->Device().ServiceRunning());   // the dialog does not wait
    auto* view = WaitForView<TfrmTextView>("PingView");
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return view->txtReply->toPlainText() == "arg[-c]\narg[4]\narg[10.0.0.7]\n"; }))
        << view->txtReply->toPlainText().toStdString();
    view->done(QDialog::Accepted);
    // The ping ends with its window, and its process goes.
    auto pingProcess = [&] { return dialog->Device().findChild<QProcess*>(QStringLiteral("PingProcess")); };
    ASSERT_TRUE(PumpUntil([&] { return pingProcess() == nullptr; }));
    QFile::remove(marker);

    // What is no address starts nothing: a ping starts its process as the
    // button's click ends.
    for (const char* bad : {"-f", "10.0.0.7; reboot", "$(id)"}) {
        W<QLineEdit>("Edit1")->setText(bad);
        ASSERT_TRUE(Press("Button2"));
        EXPECT_EQ(pingProcess(), nullptr) << bad;
        QMessageBox* box = WaitForBox("DeviceServiceBox");
        ASSERT_NE(box, nullptr) << bad;
        EXPECT_EQ(box->text(), GetLangText(155));
        box->done(QMessageBox::Ok);
    }
    ASSERT_TRUE(testsupport::DeliverQueued());
    EXPECT_EQ(pingProcess(), nullptr);
    EXPECT_EQ(WaitForView<TfrmTextView>("PingView", 0), nullptr);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(DeviceTest, PingShowsItsOutputAsItComesInAWindowOfItsOwn)
{
    // The stand-in prints its first line, then waits until the test lets it
    // go on (a file appears), prints its last line and ends; it leaves its
    // process id for the test.
    QTemporaryDir bin;
    const QString go = bin.filePath("go");
    const QString pid = bin.filePath("pid");
    TSettingsOptions o;
    o.pingProgram = FakePing(bin, ("echo $$ > " + testsupport::ShellQuoted(pid) + "\necho \"PING $3 56 bytes\"\n"
                                   "while [ ! -e " + testsupport::ShellQuoted(go) + " ]; do sleep 0.05; done\n"
                                   "echo \"4 packets transmitted, 4 received\"\n").toUtf8());
    for (const auto& [lang, code] : {std::pair{1, "cs"}, std::pair{2, "en"}}) {
        SCOPED_TRACE(code);
        QFile::remove(go);
        QFile::remove(pid);
        ASSERT_TRUE(testsupport::WriteFileBytes(IniFile(), "[Zarvo]\r\nlanguage=" + QByteArray::number(lang) + "\r\n"));
        Show(nullptr, o);
        W<QLineEdit>("Edit1")->setText("10.0.0.7");
        ASSERT_TRUE(Press("Button2"));
        // The window is there at once, under its own caption, and the dialog
        // goes on: it is neither busy nor blocked by the window.
        auto* view = WaitForView<TfrmTextView>("PingView", 0);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->windowTitle(), "Ping 10.0.0.7");
        EXPECT_FALSE(view->isModal());
        EXPECT_FALSE(dialog->Busy());
        EXPECT_TRUE(W("Button1")->isEnabled());
        // The first line shows while the ping still runs.
        ASSERT_TRUE(PumpUntil([&] { return view->txtReply->toPlainText() == "PING 10.0.0.7 56 bytes\n"; }))
            << view->txtReply->toPlainText().toStdString();
        auto* process = dialog->Device().findChild<QProcess*>("PingProcess");
        ASSERT_NE(process, nullptr);
        EXPECT_EQ(process->state(), QProcess::Running);
        // A second press brings the running ping's window up, no second ping.
        ASSERT_TRUE(Press("Button2"));
        int views = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            views += w->objectName() == "PingView" && w->isVisible();
        EXPECT_EQ(views, 1);

        testsupport::WriteFileBytes(go, "");
        ASSERT_TRUE(PumpUntil([&] {
            return view->txtReply->toPlainText() == "PING 10.0.0.7 56 bytes\n4 packets transmitted, 4 received\n";
        })) << view->txtReply->toPlainText().toStdString();
        EXPECT_EQ(view->windowTitle(), "Ping 10.0.0.7");   // also after the end
        view->done(QDialog::Accepted);
        dialog.reset();
    }

    // Closing the window ends a ping that still runs.
    QFile::remove(go);
    QFile::remove(pid);
    Show(nullptr, o);
    W<QLineEdit>("Edit1")->setText("10.0.0.7");
    ASSERT_TRUE(Press("Button2"));
    auto* view = WaitForView<TfrmTextView>("PingView");
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !view->txtReply->toPlainText().isEmpty() && QFile::exists(pid); }));
    bool ok = false;
    const pid_t child = pid_t(QString::fromLatin1(testsupport::ReadFileBytes(pid)).trimmed().toInt(&ok));
    ASSERT_TRUE(ok && child > 0);
    QPointer<TfrmTextView> gone(view);
    view->done(QDialog::Accepted);
    EXPECT_TRUE(PumpUntil([&] { return !gone && ::kill(child, 0) != 0; }));
}

// ---- the device's network settings ----

TEST_F(DeviceTest, NetworkSettingsReadAndWrite)
{
    testsupport::Devsim sim({"--log-requests"});
    ASSERT_TRUE(sim.running());
    Show(&sim);
    EXPECT_FALSE(W("btWrite_IP_TCPIP")->isEnabled());
    RunService("btRead_IP_TCPIP");
    EXPECT_EQ(Text("eIP_ZV"), "192.168.1.50");
    EXPECT_EQ(Text("eIP_PC"), "192.168.1.10");
    EXPECT_EQ(Text("eIP_GW"), "192.168.1.1");
    EXPECT_TRUE(W("btWrite_IP_TCPIP")->isEnabled());
    EXPECT_FALSE(W("pnlWait")->isVisible());

    // A write replaces the device's block; a read shows it back.
    W<QLineEdit>("eIP_ZV")->setText("10.1.2.3");
    W<QLineEdit>("eIP_PC")->setText("10.1.2.1");
    W<QLineEdit>("eIP_GW")->setText("10.1.2.254");
    RunService("btWrite_IP_TCPIP");
    EXPECT_TRUE(sim.waitForOutput("net=10.1.2.3,10.1.2.1,10.1.2.254"));
    for (const char* e : {"eIP_ZV", "eIP_PC", "eIP_GW"})
        W<QLineEdit>(e)->clear();
    RunService("btRead_IP_TCPIP");
    EXPECT_EQ(Text("eIP_ZV"), "10.1.2.3");
    EXPECT_EQ(Text("eIP_PC"), "10.1.2.1");
    EXPECT_EQ(Text("eIP_GW"), "10.1.2.254");

    // An empty gateway goes out as 0.0.0.0.
    W<QLineEdit>("eIP_GW")->clear();
    RunService("btWrite_IP_TCPIP");
    EXPECT_TRUE(sim.waitForOutput("net=10.1.2.3,10.1.2.1,0.0.0.0"));
    EXPECT_EQ(testsupport::WaitForWindow<QMessageBox>({}, 0), nullptr);
}

TEST_F(DeviceTest, ARequestRightAfterAnotherWaitsForItsConnection)
{
    // The second service's link starts once the first one's has ended. Its
    // thread may then get going before the window thread takes its next
    // step: here it does, as on a busy machine (the test starts it and holds
    // the window thread until the link has dealt with the request). The
    // request must still reach the device, never fail as "not connected".
    testsupport::Devsim sim({"--log-requests"});
    ASSERT_TRUE(sim.running());
    Show(&sim);
    RunService("btReadTime");
    ASSERT_FALSE(Text("eTIME").isEmpty());
    W<QLineEdit>("eTIME")->clear();

    dialog->btReadTimeClick();   // the handler itself: no event runs in between
    velstra::classic::TCommLayer* link = dialog->Link();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->Suspended());   // the first link has not been seen ending yet
    ASSERT_EQ(link->GetTaskState(), velstra::classic::TASK_BUSY);
    link->Start();
    ASSERT_TRUE(WaitOffTheEventLoop([&] { return link->GetTaskState() != velstra::classic::TASK_BUSY; }));
    EXPECT_EQ(link->GetTaskState(), velstra::classic::TASK_DONE) << link->GetLastError().toStdString();
    ASSERT_TRUE(Idle());
    EXPECT_FALSE(Text("eTIME").isEmpty());
    EXPECT_EQ(sim.output().count("cmd=0x0006"), 2);
    EXPECT_EQ(testsupport::WaitForWindow<QMessageBox>({}, 0), nullptr);
}

TEST_F(DeviceTest, NetworkAndClockRepliesThatCannotBeRead)
{
    struct Case {
        const char* set;
        const char* button;
        int text;
        bool dropped;   // the link is dropped before the box
    };
    for (const Case& c : {Case{"net-reply-length=10", "btRead_IP_TCPIP", 59, false},
                          Case{"net-reply-length=13", "btRead_IP_TCPIP", 59, false},
                          Case{"net-no-marker=1", "btRead_IP_TCPIP", 59, false},
                          Case{"rtc-reply-length=7", "btReadTime", 74, true},
                          Case{"rtc-reply-length=0", "btReadTime", 74, true},
                          Case{"rtc-no-marker=1", "btReadTime", 74, true}}) {
        SCOPED_TRACE(c.set);
        testsupport::Devsim sim({"--set", c.set});
        ASSERT_TRUE(sim.running());
        Show(&sim);
        for (const char* e : {"eIP_ZV", "eIP_PC", "eIP_GW", "eTIME", "eDATE"})
            W<QLineEdit>(e)->setText("kept");
        RunService(c.button);
        QMessageBox* box = WaitForBox("DeviceServiceBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), GetLangText(c.text) + "(2)");
        EXPECT_EQ(box->windowTitle(), "Belvane");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        for (const char* e : {"eIP_ZV", "eIP_PC", "eIP_GW", "eTIME", "eDATE"})
            EXPECT_EQ(Text(e), "kept") << e;
        EXPECT_FALSE(W("btWrite_IP_TCPIP")->isEnabled());
        if (c.dropped) {
            EXPECT_TRUE(PumpUntil([&] { return !dialog->Link()->IsConnected(); }));
        }
        box->done(QMessageBox::Ok);
        dialog.reset();
    }
}

TEST_F(DeviceTest, FailedRequestsShowTheirOwnError)
{
    // Nothing listens: each service's own text, no "(2)".
    Show(nullptr);
    dialog->Runner().SetStepMs(5);
    struct Case {
        const char* button;
        int text;
    };
    for (const Case& c : {Case{"btRead_IP_TCPIP", 59}, Case{"btWrite_IP_TCPIP", 60}, Case{"btReadTime", 74}}) {
        W("btWrite_IP_TCPIP")->setEnabled(true);
        RunService(c.button);
        QMessageBox* box = WaitForBox("DeviceServiceBox");
        ASSERT_NE(box, nullptr) << c.button;
        EXPECT_EQ(box->text(), GetLangText(c.text)) << c.button;
        box->done(QMessageBox::Ok);
        testsupport::WaitUntilNoWindow<QMessageBox>();
    }
}

// ---- the device's clock ----

TEST_F(DeviceTest, ClockSetAndReadBack)
{
    testsupport::Devsim sim({"--log-requests"});
    ASSERT_TRUE(sim.running());
    TSettingsOptions o;
    o.now = [] { return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)); };
    Show(&sim, o);

    ASSERT_TRUE(Press("btSetTime"));
    QMessageBox* q = WaitForBox("QuestionBox");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->text(), GetLangText(75) + "23:59:58, 31.12.2024");
    EXPECT_FALSE(dialog->Device().ServiceRunning());   // nothing is sent before Yes
    Answer(q, QMessageBox::Yes);
    QMessageBox* ok = WaitForBox("DeviceServiceBox");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), GetLangText(77));
    EXPECT_EQ(ok->icon(), QMessageBox::Information);
    EXPECT_TRUE(sim.waitForOutput("cmd=0x0006 len=10 rtc=23,59,58,31,12,24"));
    Answer(ok, QMessageBox::Ok);
    // Then the clock is read again: the device now runs at the set time.
    ASSERT_TRUE(PumpUntil([&] { return !Text("eDATE").isEmpty() && !dialog->Device().ServiceRunning(); }));
    EXPECT_TRUE(Text("eDATE") == "31.12.2024" || Text("eDATE") == "1.1.2025") << Text("eDATE").toStdString();
    EXPECT_TRUE(Text("eTIME").startsWith("23:59:") || Text("eTIME").startsWith("0:00:")) << Text("eTIME").toStdString();

    // No: nothing is sent.
    const int before = sim.output().count("cmd=0x0006");
    ASSERT_TRUE(Press("btSetTime"));
    Answer(WaitForBox("QuestionBox"), QMessageBox::No);
    // Once the answer is taken, a request sent would hold the service
    // running until the device's reply.
    ASSERT_TRUE(testsupport::DeliverQueued());
    EXPECT_FALSE(dialog->Device().ServiceRunning());
    EXPECT_EQ(sim.output().count("cmd=0x0006"), before);
}

// ---- service codes ----

TEST_F(DeviceTest, ServiceCodesAndTheirReplies)
{
    QTemporaryDir dir;
    const QString services = dir.filePath("services.txt");
    ASSERT_TRUE(testsupport::WriteFileBytes(services, "service code=OK hex=4F4B0D0A444F4E450D0A\n"
                                                      "service code=AB hex=410A0A42\n"
                                                      "service code=BYTES hex=0741C8\n"
                                                      "service code=EMPTY\n"));
    testsupport::Devsim sim({"--log-requests", "--set", "services-file=" + services});
    ASSERT_TRUE(sim.running());
    Show(&sim);
    struct Case {
        const char* code;
        QString text;      // the viewer's text; empty: the text 83 box
        int bytes;
    };
    for (const Case& c : {Case{"OK", "OK\nDONE", 10}, Case{"AB", "A\n\nB", 4}, Case{"BYTES", "\\x07A\\xC8", 3},
                          Case{"EMPTY", QString(), 0}}) {
        SCOPED_TRACE(c.code);
        W<QLineEdit>("eService")->setText(c.code);
        ASSERT_TRUE(Press("btService"));
        QMessageBox* q = WaitForBox("QuestionBox");
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->text(), GetLangText(81) + c.code);
        Answer(q, QMessageBox::Yes);
        if (c.text.isEmpty()) {
            QMessageBox* box = WaitForBox("DeviceServiceBox");
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), GetLangText(83));
            box->done(QMessageBox::Ok);
        } else {
            auto* view = WaitForView<TfrmTextView>("ServiceReplyView");
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->txtReply->toPlainText(), c.text);
            EXPECT_EQ(view->lblBytes->text(), QString("%1 ").arg(c.bytes) + GetLangText(100));
            view->done(QDialog::Accepted);
        }
        ASSERT_TRUE(Idle());
        CloseWindows();
    }
    // The code goes out with two zero bytes.
    EXPECT_TRUE(sim.output().contains("cmd=0x0007 len=4\n"));   // "OK" + 2

    // Enter in the field sends like the button; an empty field sends nothing.
    W<QLineEdit>("eService")->setText("EMPTY");
    W<QLineEdit>("eService")->setFocus();
    QTest::keyClick(W<QLineEdit>("eService"), Qt::Key_Return);
    Answer(WaitForBox("QuestionBox"), QMessageBox::Yes);
    QMessageBox* box = WaitForBox("DeviceServiceBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(83));
    box->done(QMessageBox::Ok);
    W<QLineEdit>("eService")->clear();
    ASSERT_TRUE(Press("btService"));
    ASSERT_TRUE(testsupport::DeliverQueued());
    EXPECT_EQ(testsupport::WaitForWindow<QMessageBox>({}, 0), nullptr);
    EXPECT_FALSE(dialog->Device().ServiceRunning());

    // No device: the service error, with the link left as it is.
    sim.stop();
    dialog->Runner().SetStepMs(5);
    W<QLineEdit>("eService")->setText("OK");
    ASSERT_TRUE(Press("btService"));
    Answer(WaitForBox("QuestionBox"), QMessageBox::Yes);
    QMessageBox* err = WaitForBox("DeviceServiceBox");
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->text(), GetLangText(82));
}

// ---- the content tab ----

// Content refresh against a simulator started with `args`; returns the
// list's texts. The tick moves `elapsedMs` during the menu download.
QStringList Entries(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

TEST_F(DeviceTest, ContentOfADeviceAndOfATestDevice)
{
    for (const bool testDevice : {false, true}) {
        SCOPED_TRACE(testDevice ? "test device" : "device");
        QStringList args{"--log-requests"};
        if (testDevice)
            args << "--set" << "device-text=ZV02-TEST 01";
        testsupport::Devsim sim(args);
        ASSERT_TRUE(sim.running());
        auto ticks = std::make_shared<uint32_t>(1000);
        TSettingsOptions o;
        o.tick = [ticks] {
            const uint32_t t = *ticks;
            *ticks += 4000;   // each look: 4000 ms later
            return t;
        };
        Show(&sim, o);
        ASSERT_TRUE(Press("btnRefreshContent"));
        EXPECT_TRUE(W("pnlSlowWait")->isVisible());
        EXPECT_FALSE(W("PageControl1")->isEnabled());
        ASSERT_TRUE(Idle());
        EXPECT_FALSE(W("pnlSlowWait")->isVisible());
        EXPECT_TRUE(W("PageControl1")->isEnabled());
        EXPECT_TRUE(W("btnRefreshContent")->isEnabled());
        EXPECT_EQ(testsupport::WaitForWindow<QMessageBox>(
                      [](QMessageBox* b) { return b->objectName() == "DeviceServiceBox"; }, 0),
                  nullptr);

        EXPECT_EQ(Text("lblSN"), testDevice ? "ZV02-TEST 01" : "Zarvo DX4 2024");
        EXPECT_EQ(Text("lblMainVer"), "04.12");
        EXPECT_EQ(Text("lblOviraVer"), "11") << "the generation the device gives a program that does not ask the byte order";
        EXPECT_EQ(Text("lblLoaderVer"), "02.03");
        const QString speed = Text("lblSpeed");
        EXPECT_TRUE(speed.endsWith("/s")) << speed.toStdString();

        const QStringList items = Entries(W<QListWidget>("lbContent"));
        const QStringList hidden = items.filter(QRegularExpression("^\\("));
        ASSERT_FALSE(items.isEmpty());
        if (testDevice) {
            EXPECT_EQ(hidden.size(), 10);
            EXPECT_TRUE(hidden.contains("(Aldera - Service functions)"));
        } else {
            EXPECT_TRUE(hidden.isEmpty());
        }
        // The names for the update check: no test-device entries, not the first.
        QStringList shown = items;
        for (const QString& h : hidden)
            shown.removeAll(h);
        ASSERT_TRUE(dialog->Device().ModuleListValid);
        EXPECT_EQ(dialog->Device().ModuleNames, shown.mid(1));
        EXPECT_TRUE(dialog->Device().IdentityValid);
        EXPECT_EQ(dialog->Device().IdentityBlock.size(), 128);
        EXPECT_TRUE(dialog->Device().IdentityBlock.startsWith("ZV01-004711"));
        EXPECT_TRUE(sim.waitForOutput("cmd=0x3000"));
        EXPECT_TRUE(PumpUntil([&] { return !dialog->Link()->IsConnected(); }));
        dialog.reset();
    }
}

TEST_F(DeviceTest, ContentCases)
{
    struct Case {
        const char* what;
        QStringList args;
        bool sameTick;          // the download within one tick
        bool moduleListValid;
        bool identityValid;
        const char* firstEntry; // nullptr: any
    };
    const Case cases[] = {
        {"no modules", {"--set", "menu-cut=256"}, false, true, true, nullptr},
        {"within one tick", {}, true, true, true, nullptr},
        {"identity refused", {"--set", "identity-status=3"}, false, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::Devsim sim(c.args);
        ASSERT_TRUE(sim.running());
        auto ticks = std::make_shared<uint32_t>(77);
        TSettingsOptions o;
        const bool same = c.sameTick;
        o.tick = [ticks, same] { return same ? *ticks : (*ticks += 4000); };
        Show(&sim, o);
        RunService("btnRefreshContent");
        EXPECT_EQ(testsupport::WaitForWindow<QMessageBox>(
                      [](QMessageBox* b) { return b->objectName() == "DeviceServiceBox"; }, 0),
                  nullptr);
        EXPECT_EQ(dialog->Device().ModuleListValid, c.moduleListValid);
        EXPECT_EQ(dialog->Device().IdentityValid, c.identityValid);
        if (!c.identityValid) {
            EXPECT_TRUE(dialog->Device().IdentityBlock.isEmpty());
        }
        EXPECT_EQ(Text("lblSpeed") == "N/A", c.sameTick) << Text("lblSpeed").toStdString();
        const QStringList items = Entries(W<QListWidget>("lbContent"));
        if (QString(c.what) == "no modules") {
            EXPECT_EQ(items, QStringList{GetLangText(151)});
        }
        if (!c.moduleListValid) {
            EXPECT_TRUE(items.isEmpty());
        }
        dialog.reset();
    }
}

// What the last test, refresh and update check said is said again in the
// language the list switches to. A reopened dialog starts without the
// connection status, the device's name and the update status until a new
// test or check gives them; the content page keeps what it last read.
TEST_F(DeviceTest, StatusesFollowTheLanguageAndAReopenedDialogStartsWithoutThem)
{
    testsupport::Devsim sim({"--set", "menu-cut=256"});   // a device without modules
    ASSERT_TRUE(sim.running());
    struct Case {
        const char* what;
        const testsupport::Devsim* device;
        int status;
    } cases[] = {
        {"a device", &sim, 21},
        {"no device", nullptr, 20},
    };
    const QStringList deviceRow{"lblDevice", "lblProduct", "lblVendor", "lblVersion"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Show(c.device);   // in Czech
        RunService("Button1");
        if (c.device)
            RunService("btnRefreshContent");
        ASSERT_TRUE(Press("btnUpdate"));   // no update server is set: text 104 at once
        CloseWindows();
        const QString czechStatus = GetLangText(c.status);

        auto* languages = W<QComboBox>("cbLanguage");
        languages->setCurrentIndex(languages->findData(2));
        Q_EMIT languages->activated(languages->currentIndex());
        CloseWindows();
        ASSERT_EQ(GetLangKey(), 2);
        EXPECT_NE(GetLangText(c.status), czechStatus);
        EXPECT_TRUE(W("lblConnStatus")->isVisible());
        EXPECT_EQ(Text("lblConnStatus").toStdString(), GetLangText(c.status).toStdString());
        EXPECT_EQ(Text("lblUpdate").toStdString(), GetLangText(104).toStdString());
        EXPECT_EQ(Text("lblDevice").toStdString(), GetLangText(28).toStdString());
        for (const QString& l : deviceRow)
            EXPECT_EQ(W(l.toLatin1())->isVisible(), c.device != nullptr) << l.toStdString();
        if (c.device)
            EXPECT_EQ(Entries(W<QListWidget>("lbContent")).join('|').toStdString(), GetLangText(151).toStdString());

        // Closed and shown again (in the file's language, Czech).
        ASSERT_TRUE(Click(dialog.get(), "BT_Exit"));
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        EXPECT_FALSE(W("lblConnStatus")->isVisible());
        EXPECT_EQ(Text("lblUpdate").toStdString(), "");
        for (const QString& l : deviceRow)
            EXPECT_FALSE(W(l.toLatin1())->isVisible()) << l.toStdString();
        if (c.device) {
            EXPECT_EQ(Entries(W<QListWidget>("lbContent")).join('|').toStdString(), GetLangText(151).toStdString());
            EXPECT_EQ(Text("lblMainVer"), "04.12");
        }
        // A new test says it again.
        W<QLineEdit>("Edit1")->setText("127.0.0.1");
        RunService("Button1");
        EXPECT_TRUE(W("lblConnStatus")->isVisible());
        EXPECT_EQ(Text("lblConnStatus").toStdString(), czechStatus.toStdString());
        for (const QString& l : deviceRow)
            EXPECT_EQ(W(l.toLatin1())->isVisible(), c.device != nullptr) << l.toStdString();
        dialog.reset();
    }
}

TEST_F(DeviceTest, ContentRefreshThatFails)
{
    {
        // Cancelled while the menu comes.
        testsupport::Devsim sim({"--delay-ms", "60000", "--fault-cmd", "65"});
        ASSERT_TRUE(sim.running());
        Show(&sim);
        dialog->Device().ModuleListValid = dialog->Device().IdentityValid = true;
        ASSERT_TRUE(Press("btnRefreshContent"));
        ASSERT_TRUE(PumpUntil([&] { return W("btnSlowWaitCancel")->isVisible() && dialog->RequestRunning(); }));
        ASSERT_TRUE(PumpUntil([&] { return Text("lblMainVer") == "04.12"; }));
        ASSERT_TRUE(Press("btnSlowWaitCancel"));
        QMessageBox* box = WaitForBox("DeviceServiceBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), GetLangText(61));
        EXPECT_FALSE(dialog->Device().ModuleListValid);
        EXPECT_FALSE(dialog->Device().IdentityValid);
        EXPECT_EQ(Text("lblMainVer"), "04.12");   // what the test gave stays
        EXPECT_EQ(Text("lblSN"), "N/A");
        ASSERT_TRUE(Idle());
        EXPECT_FALSE(W("pnlSlowWait")->isVisible());
        box->done(QMessageBox::Ok);
        dialog.reset();
    }
    {
        // USB without its library: the test's messages, then text 61; no link.
        TSettingsOptions o;
        o.usbDriverPresent = [] { return false; };
        Show(nullptr, o);
        ASSERT_TRUE(Press("rbUSB"));
        ASSERT_TRUE(Press("btnRefreshContent"));
        ASSERT_TRUE(Idle());
        QStringList texts;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                texts << b->text();
        EXPECT_TRUE(texts.contains(GetLangText(25)));
        EXPECT_TRUE(texts.contains(GetLangText(61)));
        EXPECT_EQ(dialog->Link(), nullptr);
        for (const char* l : {"lblSN", "lblMainVer", "lblSpeed"})
            EXPECT_EQ(Text(l), "N/A") << l;
    }
}

TEST_F(DeviceTest, CancelOfAnUnansweredRefreshAnswersAtOnce)
{
    // The device never answers the menu; the link would wait for it for its
    // whole receive time-out (10 s). Cancel, given while the connection is
    // tested or while the menu comes, ends the service for the window at
    // once, the window thread keeps running meanwhile, and the next service
    // gets the device.
    for (const bool duringMenu : {false, true}) {
        SCOPED_TRACE(duringMenu ? "while the menu comes" : "while the connection is tested");
        testsupport::Devsim sim({"--delay-ms", "60000", "--fault-cmd", "65"});
        ASSERT_TRUE(sim.running());
        Show(&sim);
        ASSERT_TRUE(Press("btnRefreshContent"));
        ASSERT_TRUE(PumpUntil([&] { return W("btnSlowWaitCancel")->isVisible() && dialog->RequestRunning(); }));
        if (duringMenu) {
            ASSERT_TRUE(PumpUntil([&] { return Text("lblMainVer") == "04.12" && dialog->RequestRunning(); }));
        }

        QElapsedTimer clock;
        qint64 lastTick = 0, longestGap = 0;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        clock.start();
        ticker.start(10);
        ASSERT_TRUE(Press("btnSlowWaitCancel"));
        QMessageBox* box = WaitForBox("DeviceServiceBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), GetLangText(61));
        ASSERT_TRUE(Idle());
        const qint64 cancelMs = clock.elapsed();
        ticker.stop();
        longestGap = std::max(longestGap, cancelMs - lastTick);
        // Well inside the link's 10 s receive time-out, with room for a slow
        // machine: the cancel does not wait for the time-out, and the window
        // thread never stalls for it.
        EXPECT_LT(cancelMs, 5000);
        EXPECT_LT(longestGap, 5000);
        EXPECT_FALSE(W("pnlSlowWait")->isVisible());
        EXPECT_TRUE(W("BT_Exit")->isEnabled());
        EXPECT_FALSE(dialog->Device().ModuleListValid);
        box->done(QMessageBox::Ok);

        // The old link may still be waiting for the menu; the connection
        // test right after gets the device all the same.
        ASSERT_TRUE(Press("Button1"));
        ASSERT_TRUE(Idle());
        EXPECT_EQ(Text("lblConnStatus"), GetLangText(21));
        EXPECT_EQ(Text("lblProduct"), "Zarvo DX4");
        EXPECT_EQ(dialog->EndingLinks(), 0);
        CloseWindows();
        dialog.reset();
    }
}

TEST_F(DeviceTest, CancelAndClosingEndAHangingRequestAtOnce)
{
    // A device that holds one request for a minute (its link would wait for
    // it for its whole receive time-out, 10 s): Cancel, the close box and
    // Escape stay usable while the service waits, end the request with the
    // dialog at once, show nothing of the service afterwards, and leave the
    // dialog as it was for its next showing.
    enum class How { Cancel, CloseBox, Escape };
    struct Case {
        const char* what;
        int command;            // the request the device holds
        const char* button;     // the service that sends it
        How how;
    };
    for (const Case& c : {Case{"the descriptor of the test", 9, "Button1", How::Cancel},
                          Case{"the handshake of the test", 8, "Button1", How::CloseBox},
                          Case{"the clock", 6, "btReadTime", How::Escape},
                          Case{"the content", 65, "btnRefreshContent", How::Cancel}}) {
        SCOPED_TRACE(c.what);
        // Only the first such request is held: the next one is answered.
        testsupport::Devsim sim({"--log-requests", "--delay-ms", "60000", "--fault-cmd", QString::number(c.command),
                                 "--fault-times", "1"});
        ASSERT_TRUE(sim.running());
        ASSERT_TRUE(testsupport::WriteFileBytes(IniFile(), "[Zarvo]\r\nlanguage=1\r\n"));
        Show(&sim);
        ASSERT_TRUE(Press(c.button));
        const QString held = "cmd=0x" + QString("%1").arg(c.command, 4, 16, QLatin1Char('0')).toUpper();
        ASSERT_TRUE(PumpUntil([&] { return sim.output().contains(held) && dialog->RequestRunning(); }));
        // The link's receive time-out for the held reply runs from about now.
        QElapsedTimer sinceHeld;
        sinceHeld.start();
        ASSERT_NE(dialog->Link(), nullptr);
        const qint64 receiveMs = qint64(dialog->Link()->GetRecvTimeout()) * 10;
        EXPECT_TRUE(W("BT_Exit")->isEnabled());
        EXPECT_FALSE(W("BT_Save")->isEnabled());

        switch (c.how) {
        case How::Cancel: ASSERT_TRUE(Click(dialog.get(), "BT_Exit")); break;
        case How::CloseBox: dialog->close(); break;
        case How::Escape: QTest::keyClick(dialog.get(), Qt::Key_Escape); break;
        }
        // Over for the window at once.
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_FALSE(dialog->RequestRunning());
        EXPECT_FALSE(dialog->Busy());
        EXPECT_FALSE(dialog->Device().ServiceRunning());
        EXPECT_EQ(dialog->Link(), nullptr);
        // The link's thread ends without waiting for the device: before the
        // link's own receive time-out would have ended it (2 s before, at
        // every wait scale).
        EXPECT_TRUE(testsupport::PumpUntilUnstretched([&] { return dialog->EndingLinks() == 0; },
                                                      int(receiveMs - 2000 - sinceHeld.elapsed())));
        EXPECT_EQ(testsupport::WaitForWindow<QMessageBox>({}, 0), nullptr);
        if (c.command == 9) {
            EXPECT_EQ(Ini("Zarvo", "device"), "<none>");   // the test did not get that far
        }

        // The next showing is the dialog as before, and a service gets the device.
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        for (const char* hidden : {"lblConnStatus", "ProgressBar1", "pnlWait", "pnlSlowWait", "lblProduct"})
            EXPECT_FALSE(W(hidden)->isVisible()) << hidden;
        for (const char* enabled : {"BT_Save", "BT_Exit", "Button1", "btReadTime", "btnRefreshContent", "PageControl1"})
            EXPECT_TRUE(W(enabled)->isEnabled()) << enabled;
        W<QLineEdit>("Edit1")->setText("127.0.0.1");   // the showing read the file's address
        RunService(c.button);
        EXPECT_EQ(testsupport::WaitForWindow<QMessageBox>({}, 0), nullptr);
        if (c.command == 6) {
            EXPECT_FALSE(Text("eTIME").isEmpty());
        } else if (c.command == 65) {
            EXPECT_EQ(Text("lblSN"), "Zarvo DX4 2024");
        } else {
            EXPECT_EQ(Text("lblConnStatus"), GetLangText(21));
            EXPECT_EQ(Text("lblProduct"), "Zarvo DX4");
        }
        CloseWindows();
        dialog.reset();
    }
}

TEST_F(DeviceTest, TestDeviceEntriesAreGrey)
{
    Show(nullptr);
    auto* list = W<QListWidget>("lbContent");
    list->addItems({"Engine", "(Service)"});
    for (int row = 0; row < 2; ++row) {
        QImage img(200, 13, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter p(&img);
            QFont f = p.font();
            f.setStyleStrategy(QFont::NoAntialias);
            p.setFont(f);
            dialog->Device().lbContentDrawItem(&p, row, QRect(0, 0, 200, 13));
        }
        int grey = 0, black = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y) & 0xFFFFFF;
                grey += c == 0x808080;
                black += c == 0x000000;
            }
        if (row == 0)
            EXPECT_TRUE(black > 0 && grey == 0) << black << " " << grey;
        else
            EXPECT_TRUE(grey > 0 && black == 0) << black << " " << grey;
    }
}

// ---- screenshots ----

TEST_F(DeviceTest, Screenshots)
{
    QTemporaryDir dir;
    const QString services = dir.filePath("services.txt");
    ASSERT_TRUE(testsupport::WriteFileBytes(
        services, "service code=INFO \"Zarvo DX4\" \"Serial: ZV01-004711\" \"Main: 04.12  Loader: 02.03\"\n"));
    testsupport::Devsim sim({"--set", "services-file=" + services, "--set", "device-text=ZV02-TEST 01"});
    ASSERT_TRUE(sim.running());
    // The ping as it looks while it runs (its last lines wait for a file).
    const QString go = dir.filePath("go");
    TSettingsOptions o;
    o.pingProgram = FakePing(dir, ("echo \"PING $3 ($3) 56(84) bytes of data.\"\n"
                                   "for i in 1 2; do echo \"64 bytes from $3: icmp_seq=$i ttl=64 time=0.04$i ms\"; done\n"
                                   "while [ ! -e " + testsupport::ShellQuoted(go) + " ]; do sleep 0.05; done\n"
                                   "echo\necho \"--- $3 ping statistics ---\"\n"
                                   "echo \"2 packets transmitted, 2 received, 0% packet loss, time 1001ms\"\n").toUtf8());
    // A device that holds its descriptor: the test waits, Cancel stays.
    testsupport::Devsim held({"--delay-ms", "60000", "--fault-cmd", "9"});
    ASSERT_TRUE(held.running());
    for (const auto& [lang, code] : {std::pair{2, "en"}, std::pair{1, "cs"}}) {
        ASSERT_TRUE(testsupport::WriteFileBytes(suite.filePath("Belvane.ini"),
                                                "[Zarvo]\r\nlanguage=" + QByteArray::number(lang) + "\r\n"));
        Show(&held);
        ASSERT_TRUE(Press("Button1"));
        ASSERT_TRUE(PumpUntil([&] { return Text("lblConnStatus") == GetLangText(21) && dialog->RequestRunning(); }));
        EXPECT_TRUE(W("BT_Exit")->isEnabled());
        EXPECT_FALSE(W("BT_Save")->isEnabled());
        testsupport::SaveScreenshot(dialog.get(), "belvane_device_test_waiting", code);
        ASSERT_TRUE(Click(dialog.get(), "BT_Exit"));
        dialog.reset();

        Show(&sim, o);
        W<QLineEdit>("Edit1")->setText("127.0.0.1");
        auto* pages = W<QTabWidget>("PageControl1");

        QFile::remove(go);
        ASSERT_TRUE(Press("Button2"));
        auto* ping = WaitForView<TfrmTextView>("PingView");
        ASSERT_NE(ping, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return ping->txtReply->toPlainText().count('\n') == 3; }));
        EXPECT_EQ(ping->windowTitle(), "Ping 127.0.0.1");
        EXPECT_EQ(ping->btnCopy->text(), GetLangText(98));
        testsupport::SaveScreenshot(ping, "belvane_ping_running", code);
        testsupport::WriteFileBytes(go, "");
        ASSERT_TRUE(PumpUntil([&] { return ping->txtReply->toPlainText().contains("0% packet loss"); }));
        testsupport::SaveScreenshot(ping, "belvane_ping", code);
        ping->done(QDialog::Accepted);

        RunService("Button1");
        CloseWindows();
        testsupport::SaveScreenshot(dialog.get(), "belvane_device_test", code);

        pages->setCurrentWidget(W("tsHardware"));
        RunService("btRead_IP_TCPIP");
        RunService("btReadTime");
        W<QLineEdit>("eService")->setText("INFO");
        ASSERT_TRUE(Press("btService"));
        Answer(WaitForBox("QuestionBox"), QMessageBox::Yes);
        auto* view = WaitForView<TfrmTextView>("ServiceReplyView");
        ASSERT_NE(view, nullptr);
        testsupport::SaveScreenshot(dialog.get(), "belvane_device_hardware", code);
        testsupport::SaveScreenshot(view, "belvane_device_service_reply", code);
        view->done(QDialog::Accepted);
        ASSERT_TRUE(Idle());

        pages->setCurrentWidget(W("tsContent"));
        RunService("btnRefreshContent");
        W<QListWidget>("lbContent")->scrollToBottom();   // the test device's grey entries
        testsupport::SaveScreenshot(dialog.get(), "belvane_device_content", code);
        dialog.reset();
    }
}

} // namespace
