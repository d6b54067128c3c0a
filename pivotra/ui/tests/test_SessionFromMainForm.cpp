// The whole road of a session from the main window, offscreen against the
// simulator: a control unit chosen on the vehicle page, Start, the status
// screens, a procedure, Quit, and back on the vehicle page with the session
// in the history; then the vehicle's automatic detection, after which the
// vehicle page shows what the detection found.
//
// Not in the ThreadSanitizer run: a shown window's pictures go through Qt's
// own image thread pool, which that build cannot see into.
#include "device/DConfiguration.h"
#include "pivotra/Lang.h"
#include "pivotra/Ovira.h"
#include "pivotra/SelectionModels.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ui/MainForm.h"
#include "testsupport/testsupport_ui.h"
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

using namespace pivotra;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_SessionFromMainForm"));

constexpr int kTimeoutMs = 60000;

bool Visible(QWidget* root, const char* name)
{
    QWidget* w = Find(root, QLatin1String(name));
    return w && w->isVisible();
}

class SessionFromMainFormTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        form.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                w->close();
    }

    void Open()
    {
        const QString suite = home.path() + QStringLiteral("/suite");
        QDir().mkpath(suite);
        ASSERT_TRUE(testsupport::WriteFileBytes(
            suite + QStringLiteral("/Belvane.ini"),
            QByteArrayLiteral("[Zarvo]\nlanguage=2\next=den\next2=den\nconnection=TCPIP\nIP=127.0.0.1\n")));
        sim = std::make_unique<testsupport::Devsim>();
        ASSERT_TRUE(sim->running());
        TMainFormOptions o;
        o.setup.suiteDir = suite;
        o.setup.connection = QStringLiteral("TCPIP");
        o.setup.host = QStringLiteral("127.0.0.1");
        o.setup.tcpPort = sim->portText();
        o.usbDriverPresent = [] { return true; };
        o.exitProgram = [](int) {};
        form = std::make_unique<TfrmMain>(o);
        const QString pictures =
            QFileInfo(testsupport::DevsimPath()).absolutePath() + QStringLiteral("/../Data/Starter/Pictures/");
        form->Config().PicturesL1Dir = pictures + QStringLiteral("L1");
        form->Config().PicturesL2Dir = pictures + QStringLiteral("L2");
        form->resize(1000, 700);
        form->show();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(form.get(), "panelTypeCar"); }, kTimeoutMs));
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("typeCarIcon0")));
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("manufIcon0")));
        ASSERT_TRUE(Visible(form.get(), "panelCar"));
    }

    QTreeView* Tree() { return Find<QTreeView>(form.get(), QStringLiteral("trTree")); }

    // The session window once Start has opened it; OK on every status screen
    // until the procedure buttons show.
    TfrmInitComm* WaitForSessionMenu()
    {
        TfrmInitComm* s = nullptr;
        testsupport::PumpUntil(
            [&] {
                s = form->SessionWindow();
                if (!s || !s->isVisible())
                    return false;
                if (Visible(s, "panelLoad") && Visible(s, "btnLoadOK"))
                    testsupport::Click(s, QStringLiteral("btnLoadOK"));
                return Visible(s, "panelMenu") && Find(s, QStringLiteral("menuButton0")) != nullptr;
            },
            kTimeoutMs);
        return s;
    }

    QPushButton* MenuButton(TfrmInitComm* s, int tag)
    {
        for (int i = 0;; ++i) {
            auto* b = Find<QPushButton>(s, QStringLiteral("menuButton%1").arg(i));
            if (!b || b->property("Tag").toInt() == tag)
                return b;
        }
    }

    testsupport::IsolatedHome home;
    std::unique_ptr<testsupport::Devsim> sim;
    std::unique_ptr<TfrmMain> form;
};

} // namespace

TEST_F(SessionFromMainFormTest, StartRunQuitAndDetect)
{
    Open();
    velstra::TDConfiguration& c = form->Config();
    TCarTreeModel& tree = form->CarTreeModel();
    const QModelIndex car = tree.index(0, 0);
    const QModelIndex unit = tree.index(0, 0, tree.index(0, 0, car));
    ASSERT_TRUE(unit.isValid());
    Tree()->setCurrentIndex(unit);
    const int32_t carKey = c.Car123;

    // Start: the session window, its status screens, the procedure menu.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnStart")));
    TfrmInitComm* s = WaitForSessionMenu();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->windowModality(), Qt::ApplicationModal);

    // Clear faults: the question answered Yes, the final screen's OK.
    QPushButton* clear = MenuButton(s, 2);
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return Visible(s, "panelDialog") && s->Record->ScreenKind == SCREEN_QUESTION; }, kTimeoutMs));
    testsupport::Click(s, QStringLiteral("btnDialogOK"));
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return Visible(s, "panelDialog") && s->Record->ScreenKind == SCREEN_FINAL; }, kTimeoutMs));
    testsupport::Click(s, QStringLiteral("btnDialogOK"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(s, "panelMenu"); }, kTimeoutMs));

    // Quit: the session's end, OK, and the vehicle page again with the history.
    QTest::mouseClick(MenuButton(s, PROC_QUIT), Qt::LeftButton);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(s, "btnLoadOK"); }, kTimeoutMs));
    testsupport::Click(s, QStringLiteral("btnLoadOK"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !s->isVisible() && !s->SessionRunning(); }, kTimeoutMs));
    EXPECT_TRUE(Visible(form.get(), "panelCar"));
    EXPECT_EQ(c.History.size(), 1);

    // The vehicle's automatic detection: no procedure, "Autodetect
    // completed!", the window closes by itself, and the tree shows the units
    // the device found with their faults.
    Tree()->setCurrentIndex(tree.index(0, 0));
    ASSERT_EQ(c.Car123, carKey);
    ASSERT_NE(c.AutodetectECU123, 0);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnAutoDetect")));
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] {
            if (s->isVisible() && Visible(s, "btnLoadOK"))
                testsupport::Click(s, QStringLiteral("btnLoadOK"));
            return !s->isVisible() && !s->SessionRunning() && c.GetDetectMenu() != nullptr;
        },
        kTimeoutMs));
    EXPECT_EQ(c.DetectCar123, static_cast<uint32_t>(carKey));
    EXPECT_TRUE(s->DetectionChanged());
    EXPECT_EQ(c.History.size(), 1) << "a detection is not a history entry";
    EXPECT_TRUE(Visible(form.get(), "panelCar"));
    // Some unit of the vehicle now carries the detection's fault text.
    bool marked = false;
    for (int v = 0; v < tree.rowCount(); ++v)
        for (int t = 0; t < tree.rowCount(tree.index(v, 0)); ++t)
            for (int u = 0; u < tree.rowCount(tree.index(t, 0, tree.index(v, 0))); ++u)
                marked = marked ||
                         !tree.index(u, 0, tree.index(t, 0, tree.index(v, 0))).data(ROLE_TEXT2).toString().isEmpty();
    EXPECT_TRUE(marked);
}
