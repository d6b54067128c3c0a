// The live parameter page in a real session against the device simulator's
// classic_params module: live values arriving record by record, Back (also
// while a slow, stalled or trickling device is still sending), the measuring
// groups the device answers, and adaptation with its steps.
#include "common/byte_order.h"
#include "common/classic/comm_layer.h"
#include "common/ui/SurfaceColours.h"
#include "pivella/ScreenExchange.h"
#include "pivella/ui/Form2Params.h"
#include "pivella/ui/GraphSetForm.h"
#include "pivella/ui/tests/session_fixture.h"

#include <QCheckBox>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace pivella;
using pivella::test::BE32;
using pivella::test::SessionWindowTest;
using testsupport::Find;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_ParamsSession"));

enum Slot { kLive = 0, kChange, kFourGroups, kTwoGroups, kAdaptation, kBig };

class PivellaParamsSession : public SessionWindowTest {
protected:
    // The session on the parameter module, up to its main menu.
    void SetUp() override
    {
        SessionWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        OpenParams(QSize(1000, 720), kBig);
    }

    bool BackToMenu()
    {
        if (!testsupport::Click(form.get(), QStringLiteral("BitBtn4")))
            return false;
        return testsupport::PumpUntil([&] { return Visible("Panel2"); }, 60000);
    }
};

// The session at the program's own pace (50 ms looks at an answer, 501 of
// them), on the same module. The link's receive time-out is 10 s instead of
// the program's 5 s: the simulator shares the machine with the test, and a
// reply held 4.5 s must not come near the link's limit on a busy machine.
class PivellaParamsSlowDevice : public SessionWindowTest {
protected:
    void SetUp() override
    {
        SessionWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        setupHook = [this](TForm2& f) {
            const TSessionSetup program;
            f.Setup.timing.periodMs = program.timing.periodMs;
            f.Setup.answerPauseMs = program.answerPauseMs;
            f.Setup.answerPolls = program.answerPolls;
            link->minRecvTimeout = 1000;
        };
    }

    // The device holds its next screen reply (the first command 100 from
    // now on) `ms` long; true once that request has come.
    bool HoldTheNextScreen(int ms)
    {
        devsim::Faults hold;
        hold.delayMs = ms;
        hold.faultCmd = static_cast<int>(kCmdScreen);
        hold.faultTimes = 1;
        sim->setFaults(hold);
        return testsupport::PumpUntil([&] { return sim->faultUses() == 1; }, 30000);
    }

    // The device takes `ms` for every screen reply from now on.
    void SlowScreens(int ms)
    {
        devsim::Faults slow;
        slow.delayMs = ms;
        slow.faultCmd = static_cast<int>(kCmdScreen);
        sim->setFaults(slow);
    }

    // The window shows at once that the way out waits for the device, and
    // offers nothing that would open over the screen that comes next.
    void ExpectWaitingForTheDevice()
    {
        EXPECT_TRUE(form->WaitingForDevice());
        EXPECT_FALSE(Page().BitBtn4->isEnabled()) << "no second Back while the first is on its way";
        for (QPushButton* b : {Page().BitBtn41, Page().btnParamPrintDropDown, Page().BitBtn42, Page().btnCopyParams,
                               Page().BitBtn43_log, GraphSetup()})
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        // Nor a key that would take the way out's place.
        for (QPushButton* b : {Page().BitBtn44, Page().BitBtn45, Page().BitBtn46, Page().BitBtn48})
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_TRUE(Visible("lblWaitDevice"));
        EXPECT_EQ(Label("lblWaitDevice"), GetLangText(124).trimmed());
    }

    // The device holds its next screen reply `ms` long; true once the
    // session has looked at the answer's task and found it still busy, so
    // that the hold is under way when the test goes on.
    bool HoldTheNextScreenAWhile(int ms)
    {
        if (!HoldTheNextScreen(ms))
            return false;
        return testsupport::PumpUntil(
            [&] {
                const pivella::test::RecordingLink::TaskLooks looks = link->LastTaskLooks(uint16_t(kCmdScreen));
                return looks.looks >= 1 && looks.lastSeen == velstra::classic::TASK_BUSY;
            },
            30000);
    }

    // Waits until the session has looked at the screen's answer `n` more
    // times than now: with a poll period before each look, at least n
    // periods have passed on the session's own clock.
    bool LooksAtTheAnswer(int n)
    {
        const int from = link->LastTaskLooks(uint16_t(kCmdScreen)).looks;
        return testsupport::PumpUntil([&] { return link->LastTaskLooks(uint16_t(kCmdScreen)).looks >= from + n; },
                                      60000);
    }

    // The time a close gives the running procedure to end, for the sessions
    // opened from now on.
    void CutTheClosingLimit(int ms)
    {
        const auto program = setupHook;
        setupHook = [program, ms](TForm2& f) {
            program(f);
            f.Setup.closingLimitMs = ms;
        };
    }

    // A fresh session on the parameter page, its graph tab in front.
    void StartOnTheGraph()
    {
        CloseSession();
        OpenParams(QSize(1000, 720), kBig);
        ASSERT_TRUE(StartParams(kLive, 10));
        ASSERT_TRUE(ShowTheGraph());
    }

    QPushButton* GraphSetup() { return Find<QPushButton>(form.get(), QStringLiteral("btnGraphSetup")); }
    // The graph tab in front (it shows once the first values have come).
    bool ShowTheGraph()
    {
        QTabWidget* tabs = Page().AdvPageControl4;
        if (!testsupport::PumpUntil([&] { return tabs->isTabVisible(tabs->indexOf(Page().atsGraph)); }, 30000))
            return false;
        tabs->setCurrentWidget(Page().atsGraph);
        return GraphSetup()->isEnabled();
    }

    // Ends the session with its closing item and OK.
    bool EndWithTheClosingItem()
    {
        QPushButton* last = nullptr;
        for (int i = 0; Item(i); ++i)
            last = Item(i);
        if (!last)
            return false;
        last->click();
        if (!WaitVisible("BitBtn12"))
            return false;
        Click("BitBtn12");
        return WaitClosed();
    }
};

} // namespace

// Back pressed while the device's reply is under way waits for that reply
// under the session's own limits, exactly as the reply would be waited for
// without the press: a slow but healthy device's reply is taken, the key
// goes to the device with the next answer, the device leaves the screen and
// the session goes on to its normal end on the same connection. Only a
// reply past those limits is given up: one the link itself gives up (its
// receive time-out, for a device that has stalled), or one still under way
// after the last of the 501 looks (a device that trickles a record of about
// 2,800 bytes at 50 bytes a second, which would take about a minute).
TEST_F(PivellaParamsSlowDevice, BackWaitsForTheReplyUnderTheSessionsOwnLimits)
{
    enum class Ends { Taken, LinkGaveUp, LastLook };
    struct Case {
        const char* what;
        // Makes the device slow; true when Back is to be pressed now.
        std::function<bool()> slow;
        Ends ends;
    };
    const Case cases[] = {
        // A K-line control unit: 1.2 s for every screen, Back while its
        // reply is under way.
        {"a device slow all along",
         [&] {
             SlowScreens(1200);
             const int before = form->Data().screenCount.load();
             return testsupport::PumpUntil([&] { return form->Data().screenCount.load() >= before + 4; }, 60000) &&
                    testsupport::PumpUntil([&] { return link->GetTaskState() == velstra::classic::TASK_BUSY; }, 10000);
         },
         Ends::Taken},
        // About 200 ms a screen (the program's pause before its first look
        // at an answer), then one reply held 4.5 s, Back 0.3 s into it.
        {"one reply held 4.5 s among quick ones",
         [&] {
             const int before = form->Data().screenCount.load();
             return testsupport::PumpUntil([&] { return form->Data().screenCount.load() >= before + 5; }, 60000) &&
                    HoldTheNextScreenAWhile(4500);
         },
         Ends::Taken},
        {"a device that stalls for good", [&] { return HoldTheNextScreenAWhile(600000); },
         Ends::LinkGaveUp},
        {"a device that trickles its record",
         [&] {
             sim->setRate(50, 100);
             return testsupport::PumpUntil([&] { return sim->throttledReplies() > 0; }, 30000);
         },
         Ends::LastLook},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOnTheGraph();
        if (HasFatalFailure())
            return;
        const uint64_t connections = sim->acceptedConnections();
        ASSERT_TRUE(c.slow());
        const int shown = form->Data().screenCount.load();
        const size_t from = Mark();
        const size_t answers = Answers(0).size();
        Click("BitBtn4");
        ExpectWaitingForTheDevice();
        // The graph tab shown again meanwhile keeps its settings closed.
        Page().AdvPageControl4->setCurrentIndex(0);
        Page().AdvPageControl4->setCurrentWidget(Page().atsGraph);
        EXPECT_FALSE(GraphSetup()->isEnabled());
        if (c.ends == Ends::Taken) {
            ASSERT_TRUE(WaitVisible("Panel2")) << "the device left the screen";
            EXPECT_FALSE(form->WaitingForDevice());
            EXPECT_FALSE(Visible("lblWaitDevice"));
            for (QPushButton* b : {Page().BitBtn4, Page().BitBtn41, Page().BitBtn42, Page().btnCopyParams, GraphSetup()})
                EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
            // The answer after the press carries the key: answered, OK.
            const std::vector<QByteArray> sent = Answers(from);
            const auto keyed = std::find_if(sent.begin(), sent.end(), [](const QByteArray& a) {
                const auto* d = reinterpret_cast<const uint8_t*>(a.constData());
                return a.size() >= 12 && velstra::GetU32BE(d + kScreenAnswer) == uint32_t(kAnswerGiven) &&
                       velstra::GetU32BE(d + kScreenStatus) == kStatusOk;
            });
            EXPECT_NE(keyed, sent.end()) << "the way out reached the device";
            // The session goes on: the idle poll, then the closing item.
            const size_t menu = Mark();
            ASSERT_TRUE(testsupport::PumpUntil([&] { return !Requests(112, menu).empty(); }, 30000));
            ASSERT_TRUE(EndWithTheClosingItem());
            EXPECT_TRUE(form->SessionStarted());
            std::vector<int> end;
            for (const auto& r : Requests(-1, menu))
                if (r.command == 1 || r.command == 80)
                    end.push_back(r.command);
            EXPECT_EQ(end, (std::vector<int>{1, 80})) << "the module's end and the menu update reached the device";
            EXPECT_EQ(sim->acceptedConnections(), connections) << "the link was never dropped";
            continue;
        }
        // Given up as any failed exchange is: its state, with Back.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("BitBtn11"); }, 120000));
        EXPECT_TRUE(Visible("Panel1"));
        EXPECT_FALSE(Visible("lblWaitDevice"));
        EXPECT_EQ(Label("StaticText2"), DeviceText(21));
        EXPECT_EQ(form->Data().screenCount.load(), shown) << "no screen came meanwhile";
        EXPECT_EQ(Answers(0).size(), answers) << "nothing more went to the device";
        EXPECT_NE(link->GetTaskState(), velstra::classic::TASK_BUSY) << "the link has let go of the reply buffer";
        // Where the wait for the reply ended: at the session's own limits.
        const pivella::test::RecordingLink::TaskLooks looks = link->LastTaskLooks();
        if (c.ends == Ends::LinkGaveUp) {
            EXPECT_EQ(looks.lastSeen, velstra::classic::TASK_RECV_FAILED) << "the link's receive time-out ended it";
            EXPECT_LT(looks.looks, TSessionSetup{}.answerPolls);
        } else {
            EXPECT_EQ(looks.looks, TSessionSetup{}.answerPolls) << "every look was made";
            EXPECT_EQ(looks.lastSeen, velstra::classic::TASK_BUSY);
        }
        Click("BitBtn11");
        ASSERT_TRUE(WaitClosed());
    }
}

// The window closed from its title bar while the device's reply is under
// way, with or without Back pressed first: the window shows at once that it
// waits, and the reply is waited for under the session's own limits, as it
// would be without the close. A slow but healthy device's reply is taken,
// the key goes to the device, the device leaves the screen, and the session
// ends as "Quit communication" ends it (the closing item's phases 3 and 2,
// the module's end and the menu update) before the window closes by
// itself. A device that has stalled for good is given up only by the link's
// receive time-out, and the session ends as failed, asking nothing of the
// user. The time a close gives a procedure to end is cut to 2 s here; each
// reply is held well past it.
TEST_F(PivellaParamsSlowDevice, ACloseWaitsForTheReplyUnderTheSessionsOwnLimitsThenEndsTheSession)
{
    constexpr int kClosingLimitMs = 2000;
    CutTheClosingLimit(kClosingLimitMs);
    enum class Ends { Properly, LinkGaveUp };
    struct Case {
        const char* what;
        bool backFirst;
        // The graph's settings dialog is open when the window is closed.
        bool graphSetupOpen;
        // Makes the device slow; true when the window is to be closed now.
        std::function<bool()> slow;
        // Lets the reply go (once the close has waited past its limit).
        std::function<void()> release;
        Ends ends;
    };
    const Case cases[] = {
        {"Back, then a close, while one reply is held 6 s", true, false,
         [&] { return HoldTheNextScreenAWhile(6000); }, [] {}, Ends::Properly},
        // A record of about 2,800 bytes at 50 bytes a second: it would take
        // about a minute; the rest goes at once when the test lets it go.
        {"a close while a reply trickles, the graph's settings open", false, true,
         [&] {
             sim->setRate(50, 100);
             return testsupport::PumpUntil([&] { return sim->throttledReplies() > 0; }, 30000);
         },
         [&] {
             // Past the close's limit on the session's own clock (a look
             // after each poll period of 50 ms).
             EXPECT_TRUE(LooksAtTheAnswer(3 * kClosingLimitMs / TSessionSetup{}.timing.periodMs));
             sim->setRate(0);
         },
         Ends::Properly},
        {"a close while the device has stalled for good", false, false,
         [&] { return HoldTheNextScreenAWhile(600000); }, [] {}, Ends::LinkGaveUp},
        {"a close while the graph's settings are open and the device has stalled for good", false, true,
         [&] { return HoldTheNextScreenAWhile(600000); }, [] {}, Ends::LinkGaveUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartOnTheGraph();
        if (HasFatalFailure())
            return;
        if (c.graphSetupOpen) {
            Click("btnGraphSetup");
            ASSERT_TRUE(testsupport::PumpUntil([&] { return Page().graphSet->isVisible(); }, 10000));
        }
        const uint64_t connections = sim->acceptedConnections();
        const size_t from = Mark();
        const size_t linkFrom = link->Events().size();
        ASSERT_TRUE(c.slow());
        if (c.backFirst) {
            Click("BitBtn4");
            ExpectWaitingForTheDevice();
        }
        ASSERT_TRUE(TitleBarClose()) << "no modal window keeps the close from the window";
        EXPECT_TRUE(form->isVisible()) << "the window waits for the session's end";
        EXPECT_TRUE(form->SessionEndAsked());
        ExpectWaitingForTheDevice();
        EXPECT_FALSE(Page().graphSet->isVisible()) << "the graph's settings went with their page";
        if (c.graphSetupOpen) {
            EXPECT_EQ(Page().graphSet->result(), QDialog::Rejected) << "cancelled";
            EXPECT_EQ(ReadIni(QStringLiteral("GraphColor"), QStringLiteral("CH1")), QStringLiteral("(none)"));
        }
        c.release();
        ASSERT_TRUE(WaitClosed());
        EXPECT_FALSE(Visible("BitBtn11")) << "nothing was asked of the user";
        EXPECT_FALSE(Visible("BitBtn12"));
        std::vector<std::string> tasks;
        const auto events = link->Events();
        for (size_t i = linkFrom; i < events.size(); ++i)
            if (events[i].rfind("task ", 0) == 0 && events[i] != "task 100")
                tasks.push_back(events[i]);
        std::vector<int> told;   // what reached the device besides the screens
        std::vector<uint32_t> phases;
        for (const auto& r : Requests(-1, from)) {
            if (r.command == 100)
                continue;
            told.push_back(r.command);
            if (r.command == 112 && r.data.size() >= 8)
                phases.push_back(BE32(r.data, 4));
        }
        if (c.ends == Ends::Properly) {
            // The answer after the press carries the key: answered, OK.
            const std::vector<QByteArray> sent = Answers(from);
            EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const QByteArray& a) {
                return a.size() >= 12 && BE32(a, kScreenAnswer) == uint32_t(kAnswerGiven) &&
                       BE32(a, kScreenStatus) == kStatusOk;
            })) << "the way out reached the device";
            // The closing item: phase 3, then phase 2 until the module has
            // ended; then the module's end and the menu update.
            ASSERT_GE(phases.size(), 2u);
            EXPECT_EQ(phases.front(), 3u);
            EXPECT_TRUE(std::all_of(phases.begin() + 1, phases.end(), [](uint32_t p) { return p == 2; }));
            std::vector<int> tail(told.begin() + std::ptrdiff_t(phases.size()), told.end());
            EXPECT_EQ(tail, (std::vector<int>{1, 80})) << "the module's end and the menu update reached the device";
            EXPECT_TRUE(form->SessionStarted());
            EXPECT_EQ(sim->acceptedConnections(), connections) << "the link was never dropped";
            continue;
        }
        // Given up by the link's own receive time-out, as without the close;
        // the session ends as failed: it tries the module's end and the menu
        // update on the link that has gone, and nothing reaches the device.
        const pivella::test::RecordingLink::TaskLooks looks = link->LastTaskLooks(uint16_t(kCmdScreen));
        EXPECT_EQ(looks.lastSeen, velstra::classic::TASK_RECV_FAILED) << "the link's receive time-out ended it";
        EXPECT_LT(looks.looks, TSessionSetup{}.answerPolls);
        EXPECT_EQ(tasks, (std::vector<std::string>{"task 1", "task 80"})) << "no closing item: a failed session";
        EXPECT_TRUE(told.empty());
    }
}

namespace {

// An item of an answer: its flags (big-endian, at 6) and its number (at 8).
uint16_t ItemFlags(const QByteArray& a, int i)
{
    const int o = kScreenHeaderSize + kScreenItemSize * i + 6;
    return uint16_t(uint8_t(a.at(o)) << 8 | uint8_t(a.at(o + 1)));
}
uint32_t ItemNumber(const QByteArray& a, int i)
{
    return BE32(a, kScreenHeaderSize + kScreenItemSize * i + 8);
}
int ItemsOf(const QByteArray& a)
{
    return int((a.size() - int(kScreenHeaderSize)) / int(kScreenItemSize));
}

// The user clicks a check box on its box.
void ClickBox(QCheckBox* box)
{
    QStyleOptionButton opt;
    opt.initFrom(box);
    QTest::mouseClick(box, Qt::LeftButton, {}, box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box).center());
}

// The user clicks row r's check box in the selection grid.
void ClickGridCheck(QTableWidget* grid, int r)
{
    const QRect cell = grid->visualItemRect(grid->item(r, 0));
    const QPoint at(cell.left() + 10, cell.center().y());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

// A way out (Back, or the close from the title bar, which presses it) while
// the device is still sending its next record: every control of the page
// whose value goes into the screen's answer (the measuring groups and their
// numbers, the adaptation's channel and keys, the rows shown and their
// selection, the change requests) is disabled while "wait.." shows, so what
// the user tries meanwhile never reaches the device: the answer that carries
// the way out holds the page as it was at the press. Ticks of the selection
// left meanwhile wait for the device's answer. Once the device has answered
// the way out, each control is as it was.
TEST_F(PivellaParamsSlowDevice, AWayOutWaitingForTheDeviceHoldsEveryControlWhoseValueGoesIntoTheAnswer)
{
    enum class WayOut { Back, Close };
    struct Case {
        const char* what;
        int slot;
        WayOut way;
        // The page as the user left it before the press; true when it is so.
        std::function<bool()> reach;
        std::function<std::vector<QWidget*>()> controls;
        // What the user tries while the way out waits.
        std::function<void()> tries;
        // The answer carrying the way out against the one before the press.
        std::function<void(const QByteArray& before, const QByteArray& keyed)> same;
        int32_t answer;   // the way out's answer word
    };
    auto groupsChosen = [&] {
        if (!testsupport::PumpUntil(
                [&] { return Visible("GroupBox4_VW") && form->Data().screenCount.load() >= 3; }, 30000))
            return false;
        ClickBox(Page().CB_GR[0]);
        Page().Edit_GR[0]->setText(QStringLiteral("7"));
        return testsupport::PumpUntil([&] { return Page().frames.size() == 4; }, 30000);
    };
    auto groupControls = [&] {
        std::vector<QWidget*> w(Page().CB_GR.begin(), Page().CB_GR.end());
        w.insert(w.end(), Page().Edit_GR.begin(), Page().Edit_GR.end());
        return w;
    };
    auto groupTries = [&] {
        ClickBox(Page().CB_GR[1]);   // group 2 on
        QTest::keyClicks(Page().Edit_GR[1], QStringLiteral("3"));
        QTest::keyClicks(Page().Edit_GR[0], QStringLiteral("9"));   // group 1 becomes 79
        ClickBox(Page().CB_GR[0]);   // group 1 off
    };
    auto sameGroups = [](int groups) {
        return [groups](const QByteArray& before, const QByteArray& keyed) {
            for (int i = 0; i < groups; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(ItemFlags(keyed, i) & kItemValid, ItemFlags(before, i) & kItemValid) << "the group's on/off";
                EXPECT_EQ(ItemNumber(keyed, i), ItemNumber(before, i)) << "the group's number";
            }
        };
    };
    auto selectionLeftOpen = [&] {
        if (!testsupport::PumpUntil([&] { return Page().BitBtn47->isEnabled(); }, 30000))
            return false;
        QTabBar* bar = Page().AdvPageControl4->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(Page().AdvPageControl4->indexOf(Page().AdvTabSheet42)).center());
        ClickGridCheck(Page().asgSelectParam44, 2);   // untick row 2; it goes when the tab is left
        return Page().AdvPageControl4->currentWidget() == Page().AdvTabSheet42 &&
               Page().asgSelectParam44->item(2, 0)->checkState() == Qt::Unchecked && !Page().frames[2]->isHidden();
    };
    auto selectionTries = [&] {
        ClickGridCheck(Page().asgSelectParam44, 3);
        QTest::mouseClick(Page().BitBtn4A, Qt::LeftButton);
        QTabBar* bar = Page().AdvPageControl4->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());   // back to the list
        EXPECT_EQ(Page().AdvPageControl4->currentIndex(), 0) << "the tabs still change";
    };
    auto sameRowsShown = [](const QByteArray& before, const QByteArray& keyed) {
        ASSERT_EQ(ItemsOf(keyed), ItemsOf(before));
        for (int i = 0; i < ItemsOf(keyed); ++i)
            EXPECT_EQ(ItemFlags(keyed, i) & kItemShown, ItemFlags(before, i) & kItemShown) << "item " << i;
    };
    auto changeRows = [&] {
        return testsupport::PumpUntil(
            [&] { return Page().frames.size() >= 2 && Page().frames[0]->BB_change->isVisible(); }, 30000);
    };
    auto changeControls = [&] {
        return std::vector<QWidget*>{Page().frames[0]->BB_change, Page().frames[1]->BB_change, Page().BitBtn46};
    };
    auto changeTries = [&] {
        QTest::mouseClick(Page().frames[0]->BB_change, Qt::LeftButton);
        QTest::mouseClick(Page().frames[1]->BB_change, Qt::LeftButton);
        QTest::mouseClick(Page().BitBtn46, Qt::LeftButton);
    };
    auto sameNoChange = [](const QByteArray& before, const QByteArray& keyed) {
        for (int i = 0; i < ItemsOf(keyed); ++i)
            EXPECT_EQ(ItemFlags(keyed, i) & (kItemChangeAsked | kItemChangePending),
                      ItemFlags(before, i) & (kItemChangeAsked | kItemChangePending))
                << "item " << i;
        EXPECT_NE(BE32(keyed, kScreenStatus), kStatusOk) << "nothing saved";
    };
    const Case cases[] = {
        {"four measuring groups, Back", kFourGroups, WayOut::Back, groupsChosen, groupControls, groupTries, sameGroups(4),
         kAnswerGiven},
        {"four measuring groups, a close", kFourGroups, WayOut::Close, groupsChosen, groupControls, groupTries,
         sameGroups(4), kAnswerGiven},
        {"two measuring groups, Back", kTwoGroups, WayOut::Back,
         [&] {
             return testsupport::PumpUntil(
                 [&] { return Visible("GroupBox4_VW") && form->Data().screenCount.load() >= 3; }, 30000);
         },
         groupControls, groupTries, sameGroups(2), kAnswerGiven},
        {"adaptation, Back", kAdaptation, WayOut::Back,
         [&] {
             return testsupport::PumpUntil(
                 [&] { return Visible("GroupBox42_ADP") && form->Data().screenCount.load() >= 3; }, 30000);
         },
         [&] {
             return std::vector<QWidget*>{Page().Edit_ADP, Page().BitBtn44, Page().BitBtn45, Page().BitBtn48};
         },
         [&] {
             QTest::keyClicks(Page().Edit_ADP, QStringLiteral("7"));
             QTest::mouseClick(Page().BitBtn44, Qt::LeftButton);
             QTest::mouseClick(Page().BitBtn48, Qt::LeftButton);
         },
         [](const QByteArray& before, const QByteArray& keyed) {
             EXPECT_EQ(ItemFlags(keyed, 0) & kItemValid, ItemFlags(before, 0) & kItemValid) << "adaptation on/off";
             EXPECT_EQ(ItemNumber(keyed, 0), ItemNumber(before, 0)) << "the channel";
             EXPECT_EQ(ItemNumber(keyed, 1) & 0x8000u, ItemNumber(before, 1) & 0x8000u) << "the next step";
         },
         kAnswerGiven},
        {"the rows shown, Back", kLive, WayOut::Back, selectionLeftOpen,
         [&] { return std::vector<QWidget*>{Page().asgSelectParam44, Page().BitBtn4A}; }, selectionTries, sameRowsShown,
         kAnswerGiven},
        {"the rows shown, a close", kLive, WayOut::Close, selectionLeftOpen,
         [&] { return std::vector<QWidget*>{Page().asgSelectParam44, Page().BitBtn4A}; }, selectionTries, sameRowsShown,
         kAnswerGiven},
        {"change requests, Back", kChange, WayOut::Back, changeRows, changeControls, changeTries, sameNoChange,
         kAnswerLeave},
        {"change requests, a close", kChange, WayOut::Close, changeRows, changeControls, changeTries, sameNoChange,
         kAnswerLeave},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloseSession();
        OpenParams(QSize(1000, 720), kBig);
        ASSERT_TRUE(StartParams(c.slot, 0));
        ASSERT_TRUE(c.reach());
        // The device's next record trickles until the test lets it go.
        const uint64_t trickled = sim->throttledReplies();
        sim->setRate(50, int(kCmdScreen));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return sim->throttledReplies() > trickled; }, 30000));
        const QByteArray before = Answers(0).back();   // the answer to the record shown
        std::vector<QWidget*> controls = c.controls();
        controls.push_back(Page().BitBtn4);
        std::vector<bool> enabled;
        for (QWidget* w : controls)
            enabled.push_back(w->isEnabled());
        const size_t from = Mark();
        if (c.way == WayOut::Back)
            QTest::mouseClick(Page().BitBtn4, Qt::LeftButton);
        else
            ASSERT_TRUE(TitleBarClose());
        ASSERT_TRUE(form->WaitingForDevice());
        EXPECT_TRUE(Visible("lblWaitDevice"));
        for (QWidget* w : controls)
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString() << " while the way out waits";
        c.tries();
        sim->setRate(0);
        if (c.way == WayOut::Back)
            ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("Panel2") && !form->WaitingForDevice(); }, 60000));
        else
            ASSERT_TRUE(WaitClosed());
        const std::vector<QByteArray> sent = Answers(from);
        ASSERT_FALSE(sent.empty());
        const QByteArray& keyed = sent.front();
        EXPECT_EQ(int32_t(BE32(keyed, kScreenAnswer)), c.answer) << "the answer carries the way out";
        c.same(before, keyed);
        if (c.way == WayOut::Close)
            continue;
        for (size_t i = 0; i < controls.size(); ++i)
            EXPECT_EQ(controls[i]->isEnabled(), enabled[i]) << controls[i]->objectName().toStdString() << " again";
    }
}

// The page of four measuring groups while Back waits for the device, in
// Czech and English: "wait.." beside the spinner, the way out, the keys and
// the groups greyed.
TEST_F(PivellaParamsSlowDevice, WayOutWaitingScreenshots)
{
    for (const char* lang : {"cs", "en"}) {
        SCOPED_TRACE(lang);
        CloseSession();
        LangSelect(QLatin1String(lang) == QLatin1String("cs") ? 1 : 2);
        OpenParams(QSize(1000, 720), kBig);
        ASSERT_TRUE(StartParams(kFourGroups, 0));
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] { return Visible("GroupBox4_VW") && form->Data().screenCount.load() >= 3; }, 30000));
        Page().CB_GR[0]->click();
        Page().Edit_GR[0]->setText(QStringLiteral("7"));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Page().frames.size() == 4 && Page().BitBtn47->isEnabled(); }, 30000));
        testsupport::FillScreen(form.get());
        const uint64_t trickled = sim->throttledReplies();
        sim->setRate(50, int(kCmdScreen));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return sim->throttledReplies() > trickled; }, 30000));
        Click("BitBtn4");
        ASSERT_TRUE(form->WaitingForDevice());
        EXPECT_EQ(Label("lblWaitDevice"), GetLangText(124).trimmed());
        for (QWidget* w : {static_cast<QWidget*>(Page().CB_GR[0]), static_cast<QWidget*>(Page().Edit_GR[0]),
                           static_cast<QWidget*>(Page().BitBtn4), static_cast<QWidget*>(Page().BitBtn42)})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_TRUE(Page().CB_GR[0]->isChecked()) << "the group stays chosen";
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_params_waiting"), QLatin1String(lang));
        sim->setRate(0);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("Panel2") && !form->WaitingForDevice(); }, 60000));
    }
}

// A procedure that goes on whatever the window answers (the device holds it
// open): after a close the window presses the way out on its screens, and
// the procedure is given up only once the close has waited its limit (cut to
// 1 s here) and the device has sent four records since, so a device that
// takes its time with each record still sees the way out and each reply is
// taken. The session then ends as failed (the module's end and the menu
// update, no closing item), and the window closes by itself.
TEST_F(PivellaParamsSlowDevice, AProcedureThatGoesOnAfterACloseIsGivenUpAfterItsLimitAndFourRecords)
{
    constexpr int kClosingLimitMs = 1000;
    CutTheClosingLimit(kClosingLimitMs);
    simOptionsHook = [](devsim::Options& o) { o.holdProcedureMs = 600000; };
    struct Case {
        const char* what;
        int recordMs;   // the device's time for each record (0: its own pace)
    };
    for (const Case& c : {Case{"a device at its own pace", 0}, Case{"a device that takes 0.7 s a record", 700}}) {
        SCOPED_TRACE(c.what);
        CloseSession();
        OpenParams(QSize(1000, 720), kBig);
        ASSERT_TRUE(StartParams(kLive, 10));
        if (c.recordMs > 0) {
            SlowScreens(c.recordMs);
            const int before = form->Data().screenCount.load();
            ASSERT_TRUE(testsupport::PumpUntil([&] { return form->Data().screenCount.load() >= before + 2; }, 30000));
        }
        const size_t from = Mark();
        EXPECT_TRUE(TitleBarClose());
        ASSERT_TRUE(WaitClosed());
        EXPECT_FALSE(Visible("BitBtn11")) << "nothing was asked of the user";
        EXPECT_GE(Requests(100, from).size(), 3u) << "the device had records enough to leave";
        const pivella::test::RecordingLink::TaskLooks looks = link->LastTaskLooks(uint16_t(kCmdScreen));
        EXPECT_EQ(looks.lastSeen, velstra::classic::TASK_DONE) << "no reply was cut short";
        std::vector<int> told;
        for (const auto& r : Requests(-1, from))
            if (r.command != 100)
                told.push_back(r.command);
        EXPECT_EQ(told, (std::vector<int>{1, 80})) << "a failed session's end, on the same link";
        EXPECT_TRUE(form->SessionStarted());
    }
}

TEST_F(PivellaParamsSession, LiveValuesStatisticsAndBack)
{
    ASSERT_TRUE(StartParams(kLive, 43));
    EXPECT_EQ(Page().frames.size(), 43u);
    const TParamRow& ident = Page().screen.Rows[0];
    EXPECT_TRUE(ident.IsLongText());
    EXPECT_EQ(ident.valueText, QStringLiteral("038906019LD 1.9l R4 EDC G000SG Coding 0001074 WSC 00066"));
    const TParamRow& rpm = Page().screen.Rows[1];
    EXPECT_EQ(rpm.nameText, QStringLiteral("Otáčky motoru"));
    EXPECT_EQ(rpm.unitText, QStringLiteral("ot/min"));
    // Values keep coming; statistics and the extra tabs follow.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Page().BitBtn47->isEnabled(); }, 30000));
    const QString ramp = Page().screen.Rows[20].valueText;
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Page().screen.Rows[20].valueText != ramp; }, 30000));
    EXPECT_EQ(rpm.rangeMode, TParamRow::RangePredefined);
    EXPECT_EQ(rpm.maximum, 7000);
    EXPECT_EQ(Page().screen.Rows[16].maximum, 1);   // a state of two values
    EXPECT_EQ(Page().screen.Rows[20].valueKind, TParamRow::KindReal);
    EXPECT_FALSE(Page().frames[32]->isVisible());
    EXPECT_TRUE(BackToMenu());
}

TEST_F(PivellaParamsSession, TheDeviceAnswersTheGroupsAndTheSteps)
{
    ASSERT_TRUE(StartParams(kFourGroups, 0));
    // The first records of a screen reset the boxes; choose after them.
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return Visible("GroupBox4_VW") && form->Data().screenCount.load() >= 3; }, 30000));
    EXPECT_TRUE(Page().frames.empty());   // no group chosen yet
    Page().CB_GR[0]->click();
    Page().Edit_GR[0]->setText(QStringLiteral("7"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Page().frames.size() == 4; }, 30000));
    EXPECT_EQ(Page().screen.Rows[0].nameText, QStringLiteral("G7/1: Otáčky motoru"));
    EXPECT_TRUE(BackToMenu());

    ASSERT_TRUE(StartParams(kAdaptation, 3));
    const TParamRow& step = Page().screen.Rows[0];
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return step.valueText == QStringLiteral("Krok 1: čekání") && form->Data().screenCount.load() >= 3; },
        30000));
    EXPECT_FALSE(Page().BitBtn48->isEnabled());
    Page().Edit_ADP->setText(QStringLiteral("5"));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn44")));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Page().BitBtn48->isEnabled(); }, 30000));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn48")));
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return !Page().screen.Rows.empty() && Page().screen.Rows[0].valueText == QStringLiteral("Krok 2: učení"); },
        30000));
    EXPECT_TRUE(BackToMenu());
}

namespace {

// What a row's "->" box shows where it stands: the colour in its middle and
// that of the row's ground beside it.
struct BoxColours {
    QRgb inside;
    QRgb outline;   // the darkest across the box's left edge
    QRgb ground;
};
BoxColours BoxOf(TFr_Ovira_Param1* row)
{
    QCheckBox* cb = row->CheckBox_E;
    QStyleOptionButton opt;
    opt.initFrom(cb);
    const QRect box = cb->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, cb).translated(cb->pos());
    const QImage shot = row->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    auto at = [&](QPoint p) { return shot.pixel(int(p.x() * dpr), int(p.y() * dpr)) & 0xFFFFFFu; };
    QRgb outline = 0xFFFFFFu;
    for (int x = box.left() - 1; x < box.center().x(); ++x) {
        const QRgb c = at(QPoint(x, box.center().y()));
        if (qGray(c) < qGray(outline))
            outline = c;
    }
    return {at(box.center() + QPoint(0, 3)), outline, at(QPoint(box.center().x(), row->height() - 3))};
}

} // namespace

// The live page as the device fills it, its rows' statistics shown: two rows
// folded out (one silver, one white) and the others folded in, then the list
// scrolled a little so rows are cut at the box's edges; in Czech and
// English. Every "->" box reads on both shades of the rows.
TEST_F(PivellaParamsSession, Screenshots)
{
    for (const char* lang : {"cs", "en"}) {
        SCOPED_TRACE(lang);
        CloseSession();
        LangSelect(QLatin1String(lang) == QLatin1String("cs") ? 1 : 2);
        OpenParams(QSize(1000, 720), kBig);
        ASSERT_TRUE(StartParams(kLive, 43));
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] {
                return Page().BitBtn47->isEnabled() &&
                       std::all_of(Page().frames.begin() + 1, Page().frames.begin() + 6,
                                   [](TFr_Ovira_Param1* f) { return f->CheckBox_E->isVisible(); });
            },
            30000));
        testsupport::FillScreen(form.get());
        const std::vector<TFr_Ovira_Param1*>& rows = Page().frames;
        // Row 0 is the unit's identification (a long text, no statistics);
        // the rows below it alternate silver and white.
        ASSERT_EQ(rows[1]->Row()->stripe, 1);
        ASSERT_EQ(rows[2]->Row()->stripe, 0);
        const int folded = rows[1]->height();
        rows[1]->CheckBox_E->click();
        rows[2]->CheckBox_E->click();
        // Folded out: 40 pixels taller, the statistics shown.
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] {
                return rows[1]->height() == folded + 40 && rows[2]->height() == folded + 40 &&
                       rows[1]->MinMax->isVisible() && rows[2]->MinMax->isVisible();
            },
            30000));
        EXPECT_TRUE(rows[1]->MinMax->text().startsWith(QStringLiteral("MIN:")));
        EXPECT_FALSE(rows[3]->CheckBox_E->isChecked());
        EXPECT_EQ(rows[3]->Row()->stripe, 1) << "folding out keeps the shades alternating";
        EXPECT_EQ(rows[4]->Row()->stripe, 0);
        // The box is white on either shade, outlined in a grey that stands
        // out from it (and so from a white row); its ground is the row's.
        for (int r : {3, 4}) {
            SCOPED_TRACE(r);
            const BoxColours c = BoxOf(rows[size_t(r)]);
            EXPECT_EQ(c.inside, 0xFFFFFFu);
            EXPECT_GE(velstra::ContrastRatio(QColor(c.outline), QColor(c.inside)), 2.5)
                << QColor(c.outline).name().toStdString();
            EXPECT_EQ(c.ground, r == 3 ? 0xC0C0C0u : 0xFFFFFFu);
        }
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_params"), QLatin1String(lang));
        // Scrolled so the rows at the top and bottom edges are cut.
        Page().ScrollParam->verticalScrollBar()->setValue(58);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Page().ScrollContent->y() == -58; }, 30000));
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_params_scrolled"), QLatin1String(lang));
    }
}
