// ctest-labels: tsan
// The settings dialog's device-module update check offscreen against devsim
// (device and module server in one child): the comparison's outcomes, the
// step boxes, cancel, a device that cannot be asked, no server set, and
// screenshots of the wait panel and a step box.
#include "belvane/DataSource.h"
#include "belvane/Lang.h"
#include "belvane/ui/SettingsForm.h"
#include "belvane/ui/tests/settings_fixture.h"
#include "common/Common_utils.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace belvane;
using testsupport::Find;
using testsupport::PumpUntil;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_ModuleCheck"));

// Collects the message boxes that are shown right now. Hidden boxes left over from an earlier case
// are skipped, so a check counts only the boxes the current step opened.
QList<QMessageBox*> VisibleBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            boxes << b;
    return boxes;
}

// Each test starts with the module server in the ini file set to the loopback address, so the
// check has a server to ask unless a test clears it.
class ModuleCheckTest : public belvane_test::SettingsDialogTest {
protected:
    ModuleCheckTest() : SettingsDialogTest(2) {}

    void SetUp() override
    {
        SettingsDialogTest::SetUp();
        // When the base SetUp failed fatally, the fixture is not ready, so the ini file is not
        // written.
        if (HasFatalFailure())
            return;
        SetServer(QStringLiteral("127.0.0.1"));
    }

    // Writes the Belvane section's ModuleServer key. An empty host leaves the dialog with no
    // server, as NoModuleServerSetAsksNothing needs. If the file cannot be written, the test
    // stops, because the check would otherwise run with the old setting.
    void SetServer(const QString& host)
    {
        platform::TIniFile ini(IniFile());
        ini.WriteString("Belvane", "ModuleServer", host);
        ASSERT_TRUE(ini.UpdateFile());
    }

    // The dialog on the simulator's device (none: nothing listens) and its
    // module server (port 1 when the simulator has none).
    TfrmSettings& Show(const testsupport::Devsim* sim, int connectWaitMs = 500)
    {
        TSettingsOptions o;
        o.devicePort = sim ? sim->portText() : QStringLiteral("1");
        // The module port needs both a simulator and a nonzero update port; otherwise it is port
        // 1, where nothing listens. For example, a Devsim started without --update-port has
        // updatePort() 0, so the dialog waits on a connect that never succeeds.
        o.modulePort = sim && sim->updatePort() ? QString::number(sim->updatePort()) : QStringLiteral("1");
        o.moduleConnectWaitMs = connectWaitMs;
        // The driver is always reported present, so no test here reaches the missing-library path.
        o.usbDriverPresent = [] { return true; };
        // The launcher hook only counts its calls. That lets a case check that Yes starts the
        // updater once and No never starts it.
        OpenDialog(o, [this](TfrmSettings& d) { d.OnUpdaterLauncher = [this] { ++launcherRuns; }; });
        Find<QLineEdit>(dialog.get(), "Edit1")->setText("127.0.0.1");
        return *dialog;
    }

    // Runs the check (the button stays hidden: the handler is called) and
    // waits until the dialog is unlocked again.
    void Check(int timeoutMs = 120000)
    {
        // The handler is called directly because the button is hidden, so a click would not reach
        // it.
        dialog->btnUpdateDeviceClick();
        // The button is already disabled when the handler returns, before any event has run.
        EXPECT_FALSE(dialog->Updates().btnUpdateDevice->isEnabled());
        // The check is treated as over only when all four conditions hold together: the device
        // service has stopped, the server source is released, and both Save and the update button
        // are enabled again. Waiting on one of them alone could let the later expectations see a
        // half-unlocked dialog.
        ASSERT_TRUE(PumpUntil(
            [&] { return !dialog->Device().ServiceRunning() && !dialog->Updates().UpdateServerSource() && dialog->BT_Save->isEnabled() &&
                         dialog->Updates().btnUpdateDevice->isEnabled(); },
            timeoutMs));
        // Boxes open from the step that ended the check.
        ASSERT_TRUE(testsupport::DeliverQueued());
    }

    // Verifies the state after any outcome: every control the check locks is enabled again, the
    // wait panel is hidden and no server source remains.
    void ExpectUnlocked()
    {
        // The casts give the initializer list a single element type, QWidget*, so buttons and the
        // tab widget can be looped over together.
        for (QWidget* w : {static_cast<QWidget*>(dialog->BT_Save), static_cast<QWidget*>(dialog->BT_Exit),
                           static_cast<QWidget*>(dialog->Updates().btnUpdate), static_cast<QWidget*>(dialog->Updates().btnUpdateDevice),
                           static_cast<QWidget*>(dialog->PageControl1)})
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_FALSE(dialog->pnlSlowWait->isVisible());
        EXPECT_EQ(dialog->Updates().UpdateServerSource(), nullptr);
        // Hidden as the form makes them.
        EXPECT_FALSE(dialog->Updates().btnUpdateDevice->isVisible());
        EXPECT_FALSE(dialog->Updates().lblUpdateDevice->isVisible());
    }

    // This counter is reset before each case of DifferencesAskToStartTheUpdater, because one
    // fixture instance lives through that whole loop.
    int launcherRuns = 0;
};

TEST_F(ModuleCheckTest, SameModulesInAnotherOrderAreUpToDate)
{
    testsupport::Devsim sim({"--update-port", "0"});
    // A zero update port would make Show point the dialog at port 1, and the check would never
    // reach the server.
    ASSERT_TRUE(sim.running() && sim.updatePort() != 0);
    Show(&sim);
    Check();
    EXPECT_EQ(dialog->Updates().lblUpdateDevice->text(), GetLangText(227));
    EXPECT_TRUE(VisibleBoxes().isEmpty());
    ExpectUnlocked();
    const QString out = sim.output();
    // The simulator logs every request it receives; these three commands show that the check ran
    // through all its server steps.
    EXPECT_TRUE(out.contains("cmd=0x4000 len=128 mserial=0")) << "the identity block went to the server";
    EXPECT_TRUE(out.contains("cmd=0x4001 len=0"));
    EXPECT_TRUE(out.contains("cmd=0x4002 len=0"));
    // The dialog's device list ends up sorted.
    QStringList sorted = dialog->Device().ModuleNames;
    // If the dialog's list is already in case-insensitive order, sorting the copy changes nothing
    // and the two lists compare equal.
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(dialog->Device().ModuleNames, sorted);
}

TEST_F(ModuleCheckTest, DifferencesAskToStartTheUpdater)
{
    QTemporaryDir upper;
    // The server's content comes from a directory whose headers ask for upper-case names. The
    // names then differ from the device's only in letter case, which still counts as a difference.
    ASSERT_TRUE(testsupport::WriteFileBytes(upper.filePath("headers.txt"), "device-modules case=upper\n"));
    ASSERT_TRUE(testsupport::WriteFileBytes(upper.filePath("modules.txt"), "ALL\n"));
    const struct {
        const char* what;
        QStringList args;
        QMessageBox::StandardButton answer;
        int launcherRuns;
    } cases[] = {
        {"module numbers matching no header", {"--update-modules", "ZV02/P9999"}, QMessageBox::Yes, 1},
        {"names differing only in letter case", {"--update-content", upper.path()}, QMessageBox::No, 0},
    };
    for (const auto& c : cases) {
        launcherRuns = 0;
        // A fresh simulator is built for each case from the base flags plus the case's own flags.
        testsupport::Devsim sim(QStringList{"--update-port", "0"} + c.args);
        ASSERT_TRUE(sim.running() && sim.updatePort() != 0) << c.what;
        Show(&sim);
        Check();
        EXPECT_EQ(dialog->Updates().lblUpdateDevice->text(), GetLangText(226)) << c.what;
        ExpectUnlocked();
        auto* box = testsupport::WaitForBox("ModuleUpdateQuestion");
        ASSERT_NE(box, nullptr) << c.what;
        EXPECT_EQ(box->windowTitle(), "Belvane");
        EXPECT_EQ(box->text(), GetLangText(226) + GetLangText(228));
        EXPECT_EQ(box->icon(), QMessageBox::Information);
        // Clicking may delete the box; the QPointer then becomes null, and the wait ends on either
        // null or hidden.
        QPointer<QMessageBox> p(box);
        QTest::mouseClick(box->button(c.answer), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return !p || !p->isVisible(); }));
        EXPECT_EQ(launcherRuns, c.launcherRuns) << c.what;
        // A new dialog is opened per case, so launcher runs and boxes from one case cannot reach
        // the next.
        dialog.reset();
    }
}

TEST_F(ModuleCheckTest, RefusedSessionShowsOneBox)
{
    // With --update-ipflood the server refuses the session. The check stops there with text 225
    // and exactly one critical box.
    testsupport::Devsim sim({"--update-port", "0", "--update-ipflood"});
    ASSERT_TRUE(sim.running());
    Show(&sim);
    Check();
    EXPECT_EQ(dialog->Updates().lblUpdateDevice->text(), GetLangText(225));
    ExpectUnlocked();
    const auto boxes = VisibleBoxes();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0]->windowTitle(), "Wizard");
    EXPECT_EQ(boxes[0]->icon(), QMessageBox::Critical);
    // The step, the code's text, and the server's refusal with the address it saw.
    EXPECT_EQ(boxes[0]->text(),
              GetLangText(206) + ": " + GetLangText(202) + "\nDSI11: " + GetLangText(221) + "127.0.0.1");
    // No 0x4001 request in the simulator's output proves that nothing after the refused session
    // was sent.
    EXPECT_FALSE(sim.output().contains("cmd=0x4001")) << "the check stops at the refused session";
}

TEST_F(ModuleCheckTest, CancelWhileConnectingShowsNoBox)
{
    // A device to read, but no module server behind the port.
    testsupport::Devsim sim;
    ASSERT_TRUE(sim.running());
    Show(&sim);
    dialog->btnUpdateDeviceClick();
    // The wait panel and the locked controls are checked only once the dialog holds a server
    // source, that is, while it is reaching the server.
    ASSERT_TRUE(PumpUntil([&] { return dialog->Updates().UpdateServerSource() != nullptr; }, 60000));
    EXPECT_TRUE(dialog->pnlSlowWait->isVisible());
    EXPECT_FALSE(dialog->BT_Save->isEnabled());
    EXPECT_FALSE(dialog->PageControl1->isEnabled());
    // Cancel is clicked only after the wait label shows text 211, so it interrupts the server step
    // rather than the device read before it.
    ASSERT_TRUE(PumpUntil([&] { return dialog->lblSlowWait->text() == GetLangText(211); }));
    QTest::mouseClick(dialog->btnSlowWaitCancel, Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return dialog->Updates().UpdateServerSource() == nullptr; }, 30000));
    // Queued events are delivered first, so a box that cancelling might open would already be
    // visible when the expectation runs.
    ASSERT_TRUE(testsupport::DeliverQueued());
    EXPECT_EQ(dialog->Updates().lblUpdateDevice->text(), GetLangText(225));
    EXPECT_TRUE(VisibleBoxes().isEmpty());
    ExpectUnlocked();
}

TEST_F(ModuleCheckTest, DeviceThatCannotBeAsked)
{
    // The content read, the identity refused: the box of text 229, then 224.
    {
        // The content is read, but the device refuses its identity. The check ends before the
        // server with text 224 and the text 229 box.
        testsupport::Devsim sim({"--update-port", "0", "--set", "identity-status=3"});
        ASSERT_TRUE(sim.running());
        Show(&sim);
        Check();
        EXPECT_EQ(dialog->Updates().lblUpdateDevice->text(), GetLangText(224));
        const auto boxes = VisibleBoxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0]->windowTitle(), "Belvane");
        EXPECT_EQ(boxes[0]->text(), GetLangText(229));
        EXPECT_FALSE(sim.output().contains("cmd=0x4000")) << "the server is never asked";
        // The box and the dialog are both closed before the second part, so VisibleBoxes there
        // sees only that part's boxes.
        testsupport::CloseBoxes();
        dialog.reset();
    }
    // No device at all: only text 224.
    Show(nullptr);
    Check();
    EXPECT_EQ(dialog->Updates().lblUpdateDevice->text(), GetLangText(224));
    EXPECT_TRUE(VisibleBoxes().isEmpty());
    ExpectUnlocked();
}

TEST_F(ModuleCheckTest, NoModuleServerSetAsksNothing)
{
    // This clears the loopback server that SetUp wrote; the check must then log and ask nothing.
    SetServer(QString());
    testsupport::Devsim sim({"--update-port", "0"});
    ASSERT_TRUE(sim.running());
    // The log capture starts before the dialog opens, so the "no module server" line is caught.
    testsupport::LogCapture log;
    Show(&sim);
    Check();
    EXPECT_EQ(dialog->Updates().lblUpdateDevice->text(), GetLangText(225));
    EXPECT_TRUE(VisibleBoxes().isEmpty());
    EXPECT_TRUE(log.contains("no module server"));
    EXPECT_FALSE(sim.output().contains("cmd=0x4000"));
    ExpectUnlocked();
}

TEST_F(ModuleCheckTest, Screenshots)
{
    for (int lang : {1, 2}) {
        // LangSelect sets the program's language and ApplyLanguage retranslates the dialog that is
        // already open; both are needed so the screenshot's texts match the code.
        LangSelect(lang);
        const QString code = lang == 1 ? "cs" : "en";
        // The wait panel while the server is being reached (none listens).
        testsupport::Devsim sim;
        ASSERT_TRUE(sim.running());
        Show(&sim);
        dialog->ApplyLanguage(lang);
        dialog->btnUpdateDeviceClick();
        ASSERT_TRUE(PumpUntil([&] { return dialog->lblSlowWait->text() == GetLangText(211); }, 60000));
        testsupport::SaveScreenshot(dialog.get(), "ModuleCheck_wait", code);
        QTest::mouseClick(dialog->btnSlowWaitCancel, Qt::LeftButton);
        // The dialog is destroyed only once the cancelled connect has released its source.
        ASSERT_TRUE(PumpUntil([&] { return dialog->Updates().UpdateServerSource() == nullptr; }, 30000));
        dialog.reset();

        // A step box with the server's refusal.
        testsupport::Devsim flood({"--update-port", "0", "--update-ipflood"});
        ASSERT_TRUE(flood.running());
        Show(&flood);
        dialog->ApplyLanguage(lang);
        Check();
        const auto boxes = VisibleBoxes();
        ASSERT_EQ(boxes.size(), 1);
        // This screenshot is of the box itself, not of the dialog behind it.
        testsupport::SaveScreenshot(boxes[0], "ModuleCheck_refused", code);
        testsupport::CloseBoxes();
        dialog.reset();
    }
}

} // namespace
