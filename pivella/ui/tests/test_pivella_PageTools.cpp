// The parameter page's graph tab and tools in Pivella's session window,
// offscreen, with records handed to the screen routine as the exchange hands
// them: the graph set up from the page's rows and fed on the page's clock,
// pauses left out, Back, the settings round trip into the rows; the text
// size, the search with its count, copying the grid, and the two print
// drop-downs; with screenshots in Czech and English.
#include "common/SharedSettings.h"
#include "common/ui/OwnerModality.h"
#include "pivella/ui/GraphSetForm.h"
#include "pivella/ui/GraphTab.h"
#include "pivella/ui/tests/param_page_fixture.h"
#include "pivella/ui/tests/title_bar_close.h"
#include "platform/inifile.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace pivella;
using pivella::testing::TRecordBuilder;
using testsupport::Find;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_PageTools"));

class PageTools : public pivella::test::ParamPageTest {
protected:
    // The window on a suite folder of its own (Belvane.ini), the page on the
    // test's clock.
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        suite = tmp.path() + QStringLiteral("/");
        ParamPageTest::SetUp();
        windowSize = QSize(1100, 760);
        setupHook = [this](TForm2& f) {
            f.Setup.suiteDir = suite;
            f.ParamPage().Clock = [this] { return now; };
        };
    }

    // Rows: 0 rpm, 1 coolant, 2 battery, 3 brake switch (a text of the
    // dictionary, a state), 4 long text (three items), 5 speed, 6 boost,
    // 7 intake air, then `extra` more speeds.
    TRecordBuilder LiveScreen(int extra = 0)
    {
        TRecordBuilder b = EngineScreen();
        b.Add(kItemValid | kItemNewValue, 8, 8, 508, "31");
        AddSpeeds(b, extra);
        return b;
    }

    // New values, `step` records on.
    void NewValues(TRecordBuilder& b, int step)
    {
        b.SetText(0, std::to_string(850 + (step * 137) % 2600));
        b.SetText(1, std::to_string(60 + step / 3) + "." + std::to_string(step % 10));
        b.SetText(2, "13." + std::to_string(40 + (step * 7) % 50));
        b.SetFlags(3, b.Flags(3));
        velstra::PutU32BE(b.Item(3) + kItemValueId, (step / 15) % 2 ? 602 : 601);
        b.SetText(7, std::to_string((step * 3) % 90));
        b.SetText(8, std::to_string(100 + (step * 11) % 120));
        b.SetText(9, std::to_string(20 + step / 10));
        MarkAllNew(b);
    }

    // A running screen: built, then `passes` value passes 200 ms apart.
    TRecordBuilder Running(int extra, int passes)
    {
        TRecordBuilder b = LiveScreen(extra);
        Dispatch(b);
        for (int step = 1; step <= passes; ++step) {
            now += 200;
            NewValues(b, step);
            Dispatch(b);
        }
        return b;
    }

    TGraphTab& Graph() { return *form->GraphTab(); }
    QStringList LegendTexts()
    {
        QStringList out;
        for (int i = 0; i < kGraphChannels; ++i)
            out << Find<QLabel>(form.get(), QStringLiteral("lblLegend%1").arg(i))->text();
        return out;
    }
    graph_chanel_t Channel(int i)
    {
        graph_chanel_t c;
        GraphGetChannel(i, c);
        return c;
    }

    QTemporaryDir tmp;
    QString suite;
    qint64 now = 100000;
};

} // namespace

// ---- the graph tab ----

TEST_F(PageTools, TheGraphTabPlotsTheShownRowsOnThePagesClock)
{
    Open();
    TRecordBuilder b = Running(6, 1);
    // The graph tab comes with the other tabs on the second pass.
    ASSERT_TRUE(TabShown(Page().atsGraph));
    EXPECT_EQ(Graph().Data().Store(), nullptr);

    Tabs()->setCurrentWidget(Page().atsGraph);
    // The first nine shown rows that are not long text: the long text (4) is
    // left out, twelve candidates give nine channels.
    EXPECT_EQ(Graph().ChannelMap(), (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9}));
    ASSERT_NE(Graph().Data().Store(), nullptr);
    EXPECT_EQ(LegendTexts().first(), QStringLiteral("Otáčky motoru"));
    EXPECT_EQ(LegendTexts()[4], QStringLiteral("Rychlost vozidla"));
    // Numbers as lines with their unit, the brake switch (a dictionary text,
    // STATES) as steps; ranges from the rows.
    EXPECT_EQ(Channel(0).style, 1);
    EXPECT_EQ(GraphLabel(Channel(0)), QStringLiteral("ot/min"));
    EXPECT_EQ(Channel(0).max, 7000);
    EXPECT_EQ(Channel(3).style, 0);
    EXPECT_EQ(Channel(6).min, -40);   // the intake air, row 7
    EXPECT_EQ(Channel(6).max, 140);
    EXPECT_EQ(GraphModule().Ready(), 1);
    for (const char* name : {"btnZoomPlus", "btnZoomMinus", "btnGraphSetup"})
        EXPECT_TRUE(Button(name)->isEnabled()) << name;

    // Every record while the tab shows adds a row at the page's time.
    for (int step = 2; step <= 6; ++step) {
        now += 200;
        NewValues(b, step);
        Dispatch(b);
    }
    const velstra::LiveGraph* store = Graph().Data().Store();
    ASSERT_EQ(store->GetRowCount(), 4);   // the newest row shows when the next comes
    EXPECT_EQ(store->GetTime(0), 2);
    EXPECT_EQ(store->GetTime(3), 8);
    // The newest sample of each plotted row, the state row by its text.
    EXPECT_EQ(store->GetValue(0, 3), float(850 + (5 * 137) % 2600));
    EXPECT_EQ(store->GetText(3, 3), QStringLiteral("sepnuto"));
    EXPECT_EQ(GraphModule().Offset(), 2);

    // Three seconds of "Pause": no rows meanwhile, and later ones go on
    // without a gap.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn47")));
    for (int k = 0; k < 15; ++k) {
        now += 200;
        NewValues(b, 7);
        Dispatch(b);
    }
    EXPECT_EQ(store->GetRowCount(), 4);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn47")));
    EXPECT_EQ(Page().pausedTotal, 3000);
    for (int step = 8; step <= 9; ++step) {
        now += 200;
        NewValues(b, step);
        Dispatch(b);
    }
    EXPECT_EQ(store->GetTime(store->GetRowCount() - 1), 12);   // 10, then 12 instead of 40, 42

    // Zoom in: the span stays at its lower limit, the store is emptied.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnZoomPlus")));
    EXPECT_EQ(GraphGetSampleCount(), 100);
    EXPECT_EQ(Graph().Data().Store()->GetRowCount(), 0);

    // Back frees the store; a record after it gives the painter no data.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn4")));
    EXPECT_EQ(Graph().Data().Store(), nullptr);
}

TEST_F(PageTools, TheGraphFollowsTheSelectionAndHasNothingWithoutRows)
{
    Open();
    TRecordBuilder b = Running(0, 1);
    // Untick everything but the coolant on the selection tab; the graph tab
    // applies the ticks before it sets up.
    Tabs()->setCurrentWidget(Page().AdvTabSheet42);
    QTableWidget* grid = Page().asgSelectParam44;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->flags() & Qt::ItemIsUserCheckable)
            grid->item(r, 0)->setCheckState(r == 1 ? Qt::Checked : Qt::Unchecked);
    Tabs()->setCurrentWidget(Page().atsGraph);
    EXPECT_EQ(Graph().ChannelMap(), (std::vector<int>{1}));
    EXPECT_EQ(LegendTexts(), (QStringList{QStringLiteral("Teplota chladicí kapaliny"), "---", "---", "---", "---",
                                          "---", "---", "---", "---"}));
    EXPECT_EQ(Channel(1).shown, 0);

    // Nothing ticked: the buttons go off and the painter shows no data.
    Tabs()->setCurrentWidget(Page().AdvTabSheet42);
    grid->item(1, 0)->setCheckState(Qt::Unchecked);
    Tabs()->setCurrentWidget(Page().atsGraph);
    EXPECT_TRUE(Graph().ChannelMap().empty());
    EXPECT_EQ(Graph().Data().Store(), nullptr);
    EXPECT_EQ(GraphModule().Ready(), 0);
    for (const char* name : {"btnZoomPlus", "btnZoomMinus", "btnGraphSetup"})
        EXPECT_FALSE(Button(name)->isEnabled()) << name;
    // Records go on without a store.
    now += 200;
    NewValues(b, 2);
    Dispatch(b);
    EXPECT_EQ(b.AnswerWord(), 0);
}

TEST_F(PageTools, TheSettingsDialogWritesRangesIntoTheRowsAndColoursIntoBelvaneIni)
{
    Open();
    TRecordBuilder b = Running(0, 2);
    Tabs()->setCurrentWidget(Page().atsGraph);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnGraphSetup")));
    TfrmGraphSet* dialog = Page().graphSet;
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dialog->isVisible(); }, 5000));
    // The coolant (automatic range) has its predefined choice off; the
    // battery's limits come from the painter.
    EXPECT_TRUE(Find<QRadioButton>(dialog, QStringLiteral("rbAutoCH1"))->isChecked());
    EXPECT_FALSE(Find<QRadioButton>(dialog, QStringLiteral("rbPredefCH1"))->isEnabled());
    EXPECT_TRUE(Find<QRadioButton>(dialog, QStringLiteral("rbPredefCH2"))->isChecked());
    EXPECT_EQ(Find<QLineEdit>(dialog, QStringLiteral("txtLowCH2"))->text(), QStringLiteral("10"));
    EXPECT_EQ(Find<QLineEdit>(dialog, QStringLiteral("txtHighCH2"))->text(), QStringLiteral("16"));
    // Custom 50..120 for the coolant, and a colour.
    Find<QRadioButton>(dialog, QStringLiteral("rbCustomCH1"))->click();
    Find<QLineEdit>(dialog, QStringLiteral("txtLowCH1"))->setText(QStringLiteral("50"));
    Find<QLineEdit>(dialog, QStringLiteral("txtHighCH1"))->setText(QStringLiteral("120"));
    dialog->SetPanelColor(1, 0x00336699);
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnOK")));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !dialog->isVisible(); }, 5000));

    const TParamRow& coolant = Page().screen.Rows[1];
    EXPECT_EQ(coolant.minimum, 50);
    EXPECT_EQ(coolant.maximum, 120);
    EXPECT_FALSE(coolant.trackMinimum);
    EXPECT_FALSE(coolant.trackMaximum);
    EXPECT_EQ(coolant.rangeMode, TParamRow::RangeCustom);
    EXPECT_EQ(Channel(1).min, 50);
    EXPECT_EQ(Channel(1).max, 120);
    EXPECT_EQ(Channel(1).color, 0x00336699u);
    // A value outside stays outside: the range no longer widens.
    NewValues(b, 3);
    b.SetText(1, "130");
    Dispatch(b);
    EXPECT_EQ(coolant.maximum, 120);
    // The colours went into the suite's Belvane.ini.
    const platform::TIniFile ini(suite + QLatin1String(velstra::BelvaneIni::kFileName));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("GraphColor"), QStringLiteral("CH2"), 0), 0x00336699);

    // The next set-up ticks the custom choice from the row's mode.
    Tabs()->setCurrentWidget(Page().AdvTabSheet41);
    Tabs()->setCurrentWidget(Page().atsGraph);
    EXPECT_TRUE(Find<QRadioButton>(dialog, QStringLiteral("rbCustomCH1"))->isChecked());
}

// The settings dialog is modal over the session window in its own way: the
// window takes no press, key or wheel while it shows (its Back, its Escape,
// its tabs), and activating the window brings the dialog back to the front;
// but no modal window blocks the session window, with the colour chooser
// open too, so the close from its title bar reaches it. That close cancels
// the dialog (and the chooser): nothing goes to Belvane.ini.
TEST_F(PageTools, TheSettingsDialogIsModalOverTheWindowAndItsTitleBarCloseCancelsIt)
{
    Open();
    auto* closer = new pivella::test::TitleBarCloser(form.get());
    Running(0, 2);
    Tabs()->setCurrentWidget(Page().atsGraph);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnGraphSetup")));
    TfrmGraphSet* dialog = Page().graphSet;
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dialog->isVisible(); }, 5000));
    EXPECT_EQ(dialog->parentWidget(), form.get());
    EXPECT_LE((dialog->frameGeometry().center() - form->frameGeometry().center()).manhattanLength(), 2)
        << "centred on the window";

    // The window takes no input meanwhile.
    QTest::mouseClick(Page().BitBtn4, Qt::LeftButton);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    QTabBar* bar = Tabs()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(form->KeyState(), 0) << "no Back";
    EXPECT_EQ(Tabs()->currentWidget(), Page().atsGraph);
    EXPECT_TRUE(dialog->isVisible());
    // Activating the window brings the dialog to the front again.
    QApplication::setActiveWindow(form.get());
    EXPECT_TRUE(testsupport::PumpUntil([&] { return QApplication::activeWindow() == dialog; }, 5000));
    EXPECT_FALSE(closer->Blocked());

    // Cancelled, the dialog lets the window take input again.
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnCancel")));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(Tabs()->currentIndex(), 0);

    // Open again, with its colour chooser: the title bar's close reaches the
    // window and cancels both.
    Tabs()->setCurrentWidget(Page().atsGraph);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnGraphSetup")));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return dialog->isVisible(); }, 5000));
    dialog->pnlColorCHxClick(0);
    ASSERT_TRUE(dialog->ColorDialog()->isVisible());
    EXPECT_FALSE(closer->Blocked()) << "the chooser is modal over the dialog alone";
    ASSERT_TRUE(closer->Close()) << "no modal window keeps the close from the window";
    EXPECT_FALSE(dialog->ColorDialog()->isVisible());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !form->isVisible(); }, 30000));
    const platform::TIniFile ini(suite + QLatin1String(velstra::BelvaneIni::kFileName));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("GraphColor"), QStringLiteral("CH1")));
}

// The settings dialog belongs to the session window: a dialog window of it
// (the window manager keeps the two together), with no minimise or maximise
// button of its own. Minimised on its own (as a window manager may still do
// it) it comes back at once; the window minimised takes it along, and the
// window restored or activated brings it back. Whichever way the user then
// reaches the window (a click on "<<" or the tabs, Escape, the tab keys),
// nothing happens there and the dialog is in front, restored and active.
TEST_F(PageTools, TheSettingsDialogStaysWithTheWindowAndComesBackWheneverTheWindowIsReached)
{
    Open();
    Running(0, 2);
    Tabs()->setCurrentWidget(Page().atsGraph);
    TfrmGraphSet* dialog = Page().graphSet;
    auto inFront = [&] {
        return dialog->isVisible() && !dialog->isMinimized() && !form->isMinimized() &&
               QApplication::activeWindow() == dialog;
    };
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnGraphSetup")));
    ASSERT_TRUE(testsupport::PumpUntil(inFront, 5000));

    EXPECT_EQ(dialog->parentWidget(), form.get());
    EXPECT_EQ(dialog->windowType(), Qt::Dialog);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), form->windowHandle()) << "a dialog of the session window";

    // The window manager's minimise and restore, as Qt hands them on (the
    // platform window's state changes; nothing is shown anew). The dialog's
    // minimising counts once Qt has delivered it.
    struct MinimisedSeen : QObject {
        bool seen = false;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::WindowStateChange && static_cast<QWidget*>(watched)->isMinimized())
                seen = true;
            return false;
        }
    } minimised;
    dialog->installEventFilter(&minimised);
    auto minimiseDialog = [&] {
        minimised.seen = false;
        dialog->windowHandle()->setWindowStates(Qt::WindowMinimized);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return minimised.seen; }, 5000)) << "the dialog minimised";
    };
    auto minimiseWindow = [&] {
        form->windowHandle()->setWindowStates(Qt::WindowMinimized);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return dialog->isMinimized(); }, 5000))
            << "the dialog goes with its window";
    };
    QTabBar* bar = Tabs()->tabBar();
    struct Way {
        const char* what;
        std::function<void()> away;   // the dialog out of sight
        std::function<void()> reach;  // the user reaches the window
    };
    const Way ways[] = {
        {"the dialog minimised on its own", minimiseDialog, [] {}},
        {"then a click on <<", minimiseDialog, [&] { QTest::mouseClick(Page().BitBtn4, Qt::LeftButton); }},
        {"then a click on the first tab", minimiseDialog,
         [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center()); }},
        {"then Escape", minimiseDialog, [&] { QTest::keyClick(form.get(), Qt::Key_Escape); }},
        {"then the tab keys", minimiseDialog,
         [&] {
             QTest::keyClick(Tabs(), Qt::Key_Tab, Qt::ControlModifier);
             QTest::keyClick(Tabs(), Qt::Key_PageUp, Qt::ControlModifier);
         }},
        {"the window minimised and restored", minimiseWindow,
         [&] { form->windowHandle()->setWindowStates(Qt::WindowNoState); }},
        {"the window minimised, then restored and activated", minimiseWindow,
         [&] {
             form->windowHandle()->setWindowStates(Qt::WindowNoState);
             QApplication::setActiveWindow(form.get());
         }},
        {"the window minimised, the dialog restored", minimiseWindow,
         [&] { dialog->windowHandle()->setWindowStates(Qt::WindowNoState); }},
        {"the window activated over the dialog, then clicked", [&] { QApplication::setActiveWindow(form.get()); },
         [&] { QTest::mouseClick(Page().BitBtn4, Qt::LeftButton); }},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        w.away();
        w.reach();
        EXPECT_TRUE(testsupport::PumpUntil(inFront, 5000))
            << "dialog shown " << dialog->isVisible() << ", minimised " << dialog->isMinimized() << ", window minimised "
            << form->isMinimized();
        EXPECT_EQ(form->KeyState(), 0) << "no Back";
        EXPECT_EQ(Tabs()->currentWidget(), Page().atsGraph);
        EXPECT_EQ(dialog->result(), 0) << "still open";
    }
    ASSERT_TRUE(testsupport::Click(dialog, QStringLiteral("btnCancel")));
    EXPECT_EQ(velstra::HeldOwner(dialog), nullptr);
}

// The settings dialog's own dialogs (the colour chooser, the box that names a
// limit that is no integer) keep the settings dialog from input the same way:
// they stay with it and the window, and the window's title bar close still
// reaches the window and closes them all, writing nothing.
TEST_F(PageTools, TheSettingsDialogsOwnDialogsStayOnTopAndLeaveTheWindowItsClose)
{
    Open();
    auto* closer = new pivella::test::TitleBarCloser(form.get());
    Running(0, 2);
    TfrmGraphSet* dialog = Page().graphSet;
    struct Case {
        const char* what;
        std::function<QWidget*()> open;
    };
    const Case cases[] = {
        {"the colour chooser",
         [&]() -> QWidget* {
             dialog->pnlColorCHxClick(0);
             return dialog->ColorDialog();
         }},
        {"the limit box",
         [&]() -> QWidget* {
             Find<QRadioButton>(dialog, QStringLiteral("rbCustomCH1"))->click();
             Find<QLineEdit>(dialog, QStringLiteral("txtLowCH1"))->setText(QStringLiteral("5.5"));
             EXPECT_TRUE(testsupport::Click(dialog, QStringLiteral("btnOK")));
             return dialog->LimitBox();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!form) {
            Open();
            closer = new pivella::test::TitleBarCloser(form.get());
            Running(0, 2);
            dialog = Page().graphSet;
        }
        Tabs()->setCurrentWidget(Page().atsGraph);
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnGraphSetup")));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return dialog->isVisible(); }, 5000));
        const QPointer<QWidget> top = c.open();
        ASSERT_NE(top, nullptr);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return QApplication::activeWindow() == top; }, 5000));
        EXPECT_EQ(top->windowHandle()->transientParent(), dialog->windowHandle());
        EXPECT_EQ(velstra::HeldOwner(top), dialog);
        EXPECT_FALSE(closer->Blocked()) << "no modal window blocks the session window";

        // The window activated, and clicks on it and on the settings
        // dialog: nothing happens there, and the last dialog comes forward.
        QApplication::setActiveWindow(form.get());
        QTest::mouseClick(Page().BitBtn4, Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(dialog, QStringLiteral("btnOK")), Qt::LeftButton);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return QApplication::activeWindow() == top; }, 5000));
        EXPECT_EQ(form->KeyState(), 0);
        EXPECT_TRUE(dialog->isVisible());
        // The window minimised takes both along; restored, both come back,
        // the last one in front.
        form->windowHandle()->setWindowStates(Qt::WindowMinimized);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return dialog->isMinimized() && top->isMinimized(); }, 5000))
            << "minimised: dialog " << dialog->isMinimized() << ", " << c.what << " " << top->isMinimized();
        form->windowHandle()->setWindowStates(Qt::WindowNoState);
        EXPECT_TRUE(testsupport::PumpUntil(
            [&] { return !dialog->isMinimized() && !top->isMinimized() && QApplication::activeWindow() == top; },
            5000));

        // The title bar's close reaches the window and closes all of them.
        ASSERT_TRUE(closer->Close()) << "no modal window keeps the close from the window";
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !top || !top->isVisible(); }, 5000));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !form->isVisible(); }, 30000));
        const platform::TIniFile ini(suite + QLatin1String(velstra::BelvaneIni::kFileName));
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("GraphColor"), QStringLiteral("CH1")));
        form.reset();
    }
}

// ---- text size ----

TEST_F(PageTools, TextSizeStepsThroughTheFourSizesOnRowsAndPanels)
{
    // The size of the last session: 8 point bold.
    {
        platform::TIniFile ini(suite + QLatin1String(velstra::BelvaneIni::kFileName));
        ini.WriteInteger(QStringLiteral("Appearance"), QStringLiteral("ParamFont"), -8);
        ASSERT_TRUE(ini.UpdateFile());
    }
    Open();
    Running(0, 1);
    Tabs()->setCurrentWidget(Page().AdvTabSheet43);   // the panels are made
    auto rowFont = [&] { return Page().frames[0]->TextFirst->font(); };
    auto panelFont = [&] { return Page().panels[0]->Memo1->font(); };
    EXPECT_EQ(form->ParamFontIndex(), 0);
    EXPECT_FALSE(Button("btnTextSmaller")->isEnabled());
    EXPECT_EQ(rowFont().pointSize(), 8);
    EXPECT_TRUE(rowFont().bold());
    EXPECT_EQ(panelFont().pointSize(), 8);

    struct Step {
        int index, points;
        bool bold, bigger, smaller;
    };
    for (const Step s : {Step{1, 12, false, true, true}, Step{2, 16, false, true, true}, Step{3, 16, true, false, true}}) {
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnTextBigger")));
        EXPECT_EQ(form->ParamFontIndex(), s.index);
        EXPECT_EQ(rowFont().pointSize(), s.points) << s.index;
        EXPECT_EQ(rowFont().bold(), s.bold) << s.index;
        EXPECT_EQ(panelFont().pointSize(), s.points) << s.index;
        EXPECT_EQ(panelFont().bold(), s.bold) << s.index;
        EXPECT_EQ(Button("btnTextBigger")->isEnabled(), s.bigger) << s.index;
        EXPECT_EQ(Button("btnTextSmaller")->isEnabled(), s.smaller) << s.index;
    }
    // A new screen keeps the size.
    TRecordBuilder again = LiveScreen();
    Dispatch(again);
    EXPECT_EQ(rowFont().pointSize(), 16);
    EXPECT_TRUE(rowFont().bold());
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnTextSmaller")));
    EXPECT_EQ(form->ParamFontIndex(), 2);
    EXPECT_TRUE(Button("btnTextBigger")->isEnabled());
    // Closing keeps it for the next session (the window closes once its
    // worker has given up the start).
    form->close();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !form->isVisible(); }, 30000));
    const platform::TIniFile ini(suite + QLatin1String(velstra::BelvaneIni::kFileName));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Appearance"), QStringLiteral("ParamFont"), 0), 16);
}

// ---- search and copy ----

TEST_F(PageTools, SearchHidesOtherRowsAndCopyTakesTheSelectedCells)
{
    Open();
    Running(0, 1);
    Tabs()->setCurrentWidget(Page().AdvTabSheet42);
    QTableWidget* grid = Page().asgSelectParam44;
    auto* find = Find<QLineEdit>(form.get(), QStringLiteral("txtFind"));
    auto* shown = Find<QLabel>(form.get(), QStringLiteral("lblParShown"));
    auto shownRows = [&] {
        QList<int> rows;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (!grid->isRowHidden(r))
                rows << r;
        return rows;
    };
    ASSERT_EQ(grid->rowCount(), 8);
    EXPECT_EQ(shown->text(), QStringLiteral("Zobrazeno: 8"));

    struct Case {
        const char* find;
        QList<int> rows;
    };
    for (const Case& c : {Case{"TEPLOTA", {1, 7}}, Case{"teplota chl", {1}}, Case{"°c", {1, 7}},
                          Case{"km/h", {5}}, Case{"nic takového", {}}}) {
        find->setText(QString::fromUtf8(c.find));
        EXPECT_EQ(shownRows(), c.rows) << c.find;
        EXPECT_EQ(shown->text(), QStringLiteral("Zobrazeno: %1").arg(c.rows.size())) << c.find;
    }
    // A tick changed while filtered keeps the filter and counts the ticks.
    find->setText(QStringLiteral("teplota"));
    grid->item(1, 0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(shownRows(), (QList<int>{1, 7}));
    EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblParSelected"))->text(), QStringLiteral("Vybráno: 7"));

    // Copy: the selected cells, rows the search hides left out.
    grid->setRangeSelected(QTableWidgetSelectionRange(0, 0, 7, 1), true);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnCopyParams")));
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Teplota chladicí kapaliny [°C]\r\nTeplota nasávaného vzduchu [°C]\r\n"));
    // Clearing the search shows every row again.
    find->clear();
    EXPECT_EQ(shownRows().size(), 8);
    EXPECT_EQ(shown->text(), QStringLiteral("Zobrazeno: 8"));
    grid->clearSelection();
    grid->setRangeSelected(QTableWidgetSelectionRange(2, 1, 3, 1), true);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnCopyParams")));
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("Napětí akumulátoru [V]\r\nStav spínače brzdy\r\n"));
    // Nothing selected: every shown row.
    grid->clearSelection();
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnCopyParams")));
    EXPECT_EQ(QApplication::clipboard()->text().count(QStringLiteral("\r\n")), 8);
}

// ---- print menus ----

TEST_F(PageTools, ThePrintModeChosenOnEitherPageHoldsForBothPrintButtons)
{
    Open();
    Running(0, 1);
    // What the print buttons would print, and in which mode.
    std::vector<std::pair<QString, bool>> prints;
    form->SaveFaults = [&](const QStringList&, bool print) {
        if (print)
            prints.emplace_back(QStringLiteral("faults"), form->FastPrint);
    };
    Page().SaveList = [&](bool print) {
        if (print)
            prints.emplace_back(QStringLiteral("params"), form->FastPrint);
    };
    auto* paramPrint = Button("BitBtn41");
    auto* errPrint = Button("BitBtn31");
    EXPECT_FALSE(form->FastPrint);
    EXPECT_EQ(paramPrint->toolTip(), GetLangText(98));
    const QImage withOptions = paramPrint->icon().pixmap(36, 18).toImage();

    // The parameter page's arrow pops its menu under the left edge of "Tisk".
    ASSERT_TRUE(Button("btnParamPrintDropDown")->isEnabled());
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnParamPrintDropDown")));
    auto* pm = Find<QMenu>(form.get(), QStringLiteral("pmParamPrint"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return pm->isVisible(); }, 5000));
    // Right under the button, from its left edge (moved left only as far as
    // the screen's edge asks).
    const QPoint under = paramPrint->mapToGlobal(QPoint(0, paramPrint->height()));
    const QRect screen = paramPrint->screen()->availableGeometry();
    EXPECT_EQ(pm->y(), under.y());
    EXPECT_EQ(pm->x(), std::min(under.x(), screen.right() + 1 - pm->width()));
    EXPECT_EQ(pm->actions().at(0)->text(), GetLangText(98));
    EXPECT_EQ(pm->actions().at(1)->text(), GetLangText(99));
    pm->hide();

    // Fast print chosen on the fault page ...
    auto* pmErr = Find<QMenu>(form.get(), QStringLiteral("pmErrPrint"));
    EXPECT_EQ(pmErr->actions().at(1)->text(), QStringLiteral("Tisknout rychle"));
    form->findChild<QAction*>(QStringLiteral("mnuErrPrintFast"))->trigger();
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0], std::make_pair(QStringLiteral("faults"), true));
    for (QPushButton* b : {paramPrint, errPrint}) {
        EXPECT_EQ(b->toolTip(), GetLangText(99)) << b->objectName().toStdString();
        EXPECT_NE(b->icon().pixmap(36, 18).toImage(), withOptions) << b->objectName().toStdString();
    }
    // ... makes the next parameter print a fast one, and stays.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn41")));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn41")));
    ASSERT_EQ(prints.size(), 3u);
    EXPECT_EQ(prints[2], std::make_pair(QStringLiteral("params"), true));
    // Printing with options from the parameter menu sets both back.
    form->findChild<QAction*>(QStringLiteral("mnuParamPrint"))->trigger();
    ASSERT_EQ(prints.size(), 4u);
    EXPECT_EQ(prints[3], std::make_pair(QStringLiteral("params"), false));
    EXPECT_EQ(errPrint->toolTip(), GetLangText(98));
    EXPECT_EQ(errPrint->icon().pixmap(36, 18).toImage(), withOptions);
    form->findChild<QAction*>(QStringLiteral("mnuParamPrintFast"))->trigger();
    EXPECT_TRUE(form->FastPrint);
    form->findChild<QAction*>(QStringLiteral("mnuErrPrint"))->trigger();
    EXPECT_FALSE(form->FastPrint);
    ASSERT_EQ(prints.size(), 6u);
    EXPECT_EQ(prints[5].first, QStringLiteral("faults"));
}

TEST_F(PageTools, ALanguageChangeReachesTheToolsAndTheGraph)
{
    Open();
    form->findChild<QAction*>(QStringLiteral("mnuErrPrintFast"))->trigger();
    LangSelect(2);
    form->SetLangTexts();
    EXPECT_EQ(Button("btnGraphSetup")->text(), QStringLiteral("Graph setup\u2026"));
    EXPECT_EQ(Button("btnZoomPlus")->toolTip(), QStringLiteral("Zoom in"));
    EXPECT_EQ(Page().graphSet->windowTitle(), GetLangText(72));
    EXPECT_EQ(form->findChild<QAction*>(QStringLiteral("mnuParamPrintFast"))->text(), GetLangText(99));
    // The fault page's entries keep their captions; the mode chosen stays.
    EXPECT_EQ(form->findChild<QAction*>(QStringLiteral("mnuErrPrintFast"))->text(), QStringLiteral("Tisknout rychle"));
    EXPECT_EQ(Button("BitBtn41")->toolTip(), QStringLiteral("Print fast (use last settings, no preview)"));
    LangSelect(1);
}

TEST_F(PageTools, Screenshots)
{
    for (const char* lang : {"cs", "en"}) {
        SCOPED_TRACE(lang);
        OpenIn(lang);
        TRecordBuilder b = Running(4, 1);
        Tabs()->setCurrentWidget(Page().atsGraph);
        for (int step = 2; step < 140; ++step) {
            now += 200;
            NewValues(b, step);
            Dispatch(b);
        }
        auto* img = Find<QWidget>(form.get(), QStringLiteral("imgGraph"));
        QTest::mousePress(img, Qt::LeftButton, {}, QPoint(img->width() * 2 / 3, 40));
        QTest::mouseRelease(img, Qt::LeftButton, {}, QPoint(img->width() * 2 / 3, 40));
        Shot("pivella_params_graph", lang);
        // Every legend label inside its panel, none cut by the next.
        for (int i = 0; i < kGraphChannels; ++i) {
            auto* l = Find<QLabel>(form.get(), QStringLiteral("lblLegend%1").arg(i));
            EXPECT_LE(l->geometry().right(), l->parentWidget()->width()) << i;
        }
        // The side column's buttons lie within the window.
        for (const char* name : {"BitBtn41", "btnParamPrintDropDown", "btnCopyParams", "btnTextBigger", "btnTextSmaller"}) {
            QWidget* w = Button(name);
            const QRect r(w->mapTo(form.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(form->rect().contains(r)) << name;
        }
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnTextBigger")));
        Tabs()->setCurrentWidget(Page().AdvTabSheet42);
        Find<QLineEdit>(form.get(), QStringLiteral("txtFind"))->setText(QStringLiteral("ot"));
        Shot("pivella_params_search", lang);
        Tabs()->setCurrentWidget(Page().AdvTabSheet41);
        Shot("pivella_params_bigtext", lang);
    }
    LangSelect(1);
}
