// The live parameter page in a real session against the device simulator's
// classic_params module: live values arriving record by record, Back, the
// measuring groups the device answers, and adaptation with its steps.
#include "pivella/ScreenExchange.h"
#include "pivella/ui/Form2Params.h"
#include "pivella/ui/tests/session_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace pivella;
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
// them), on the same module.
class PivellaParamsSlowDevice : public SessionWindowTest {
protected:
    void SetUp() override
    {
        SessionWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        setupHook = [](TForm2& f) {
            const TSessionSetup program;
            f.Setup.timing.periodMs = program.timing.periodMs;
            f.Setup.answerPauseMs = program.answerPauseMs;
            f.Setup.answerPolls = program.answerPolls;
            f.Setup.leaveGraceMs = program.leaveGraceMs;
        };
        OpenParams(QSize(1000, 720), kBig);
    }
};

} // namespace

// A device that trickles its next screen: Back does not wait for it. From
// the switch on, the device sends 50 bytes a second, so a record of this
// screen (about 2,800 bytes) takes about a minute, and the program's own
// limit for an answer (501 looks 50 ms apart) 25 s: a Back answered within
// the 20 s below was answered while the device was still sending the
// record the window waits for (the only request on the link).
TEST_F(PivellaParamsSlowDevice, BackLeavesTheScreenWhileTheDeviceIsStillSending)
{
    ASSERT_TRUE(StartParams(kLive, 10));
    const size_t from = Mark();
    sim->setRate(50, 100);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return sim->throttledReplies() > 0; }, 30000));
    const int shown = form->Data().screenCount.load();
    const size_t answers = Answers(from).size();
    Click("BitBtn4");
    // The exchange is given up as a failed one: its state, with Back.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("BitBtn11"); }, 20000));
    EXPECT_TRUE(Visible("Panel1"));
    EXPECT_EQ(Label("StaticText2"), DeviceText(21));
    EXPECT_EQ(form->Data().screenCount.load(), shown) << "no screen came meanwhile";
    EXPECT_EQ(Answers(from).size(), answers) << "nothing more went to the device";
    EXPECT_NE(link->GetTaskState(), 1) << "the link has let go of the reply buffer";
    Click("BitBtn11");
    ASSERT_TRUE(WaitClosed());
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
