// ctest-labels: tsan
// The panels against the simulated device: a channel switched on reaches
// the device as a new active channel count, a timebase step reaches it and
// the panel follows the device's answer, RUN/STOP holds the picture without
// a word to the device, and a probe turns the channel's range list into the
// probe's unit.
#include "zozer_fixture.h"
#include "tools/devsim/scope.h"
#include "zozer/ui/ChannelPanel.h"
#include "zozer/ui/ProbePanel.h"
#include "zozer/ui/TimebasePanel.h"
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zozer;
using namespace zozertest;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_zozer_panels_device"));

class ZozerPanelsDevice : public ::testing::Test {
protected:
    testsupport::IsolatedHome m_home;
};

devsim::scope::ScopeSettings Device(devsim::Server& s)
{
    return devsim::scope::CurrentSettings(s.deviceState());
}

} // namespace

TEST_F(ZozerPanelsDevice, ChannelsTimebaseRunStopAndProbe)
{
    auto server = Simulator();
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, server->port());
    TZozerParam* live = p.app()->GetParams();
    TfrmChannelSet* channels = p.gui()->ChannelPanel();
    TfrmTimebaseSet* timebase = p.gui()->TimebasePanel();
    ASSERT_TRUE(PumpUntil([&] {
        return p.gui()->Online() && p.app()->BlocksFetched() >= 2 && channels->Params() == live &&
               timebase->Params() == live;
    }));
    ASSERT_EQ(channels->FrameCount(), 8);
    ASSERT_TRUE(PumpUntil([&] { return channels->Frame(4)->cmbRange->count() == 3; }, 10000));

    // Channels 5-8 off: the last of them leaves the device sampling four.
    for (int c = 4; c < 8; ++c) {
        TChanSetFrame* f = channels->Frame(c);
        ASSERT_TRUE(PumpUntil([&] { return f->btnON->text() == "ON"; }, 10000)) << c;
        ASSERT_TRUE(testsupport::Click(f, QStringLiteral("btnON")));
    }
    ASSERT_TRUE(PumpUntil([&] { return Device(*server).active == 4; }, 15000));
    // ... and the answer read back (it switches off what the device does
    // not sample).
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> lock(SPmutex);
        return live->ActiveChannels == 4 && !live->SendSettings.load();
    }, 15000));
    // Channel 5 on again: a settings block with eight active channels.
    ASSERT_TRUE(PumpUntil([&] { return channels->Frame(4)->btnON->text() == "OFF"; }, 10000));
    ASSERT_TRUE(testsupport::Click(channels->Frame(4), QStringLiteral("btnON")));
    ASSERT_TRUE(PumpUntil([&] { return Device(*server).active == 8; }, 15000));

    // A timebase step reaches the device; the panel shows the new row and
    // its rate once the answer is read back.
    const uint32_t before = Device(*server).timebase;
    ASSERT_TRUE(testsupport::Click(timebase, before > 0 ? QStringLiteral("btnRangeDown") : QStringLiteral("btnRangeUp")));
    const uint32_t wanted = before > 0 ? before - 1 : before + 1;
    ASSERT_TRUE(PumpUntil([&] { return Device(*server).timebase == wanted; }, 15000));
    const TTimebaseRow& row = Timebase32[wanted];
    ASSERT_TRUE(PumpUntil(
        [&] {
            return timebase->cmbRange->currentIndex() == int(wanted) &&
                   timebase->pnlRate->text() == SampleRateText(row.SampleRate);
        },
        15000));
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        EXPECT_EQ(live->SamplesPerScreen, row.SamplesPerScreen);
    }

    // STOP holds the picture: no more blocks are fetched, the device keeps
    // its settings; RUN fetches again.
    ASSERT_TRUE(testsupport::Click(timebase, QStringLiteral("btnStop")));
    ASSERT_TRUE(PumpUntil([&] { return timebase->btnStop->text() == "||"; }, 10000));
    const uint64_t fetched = p.app()->BlocksFetched();
    // Two whole passes of the thread from here (at most one fetch was under way).
    const uint64_t passes = p.app()->PassesForTests();
    ASSERT_TRUE(PumpUntil([&] { return p.app()->PassesForTests() >= passes + 3; }, 10000));
    EXPECT_LE(p.app()->BlocksFetched(), fetched + 1);
    EXPECT_EQ(Device(*server).timebase, wanted);
    ASSERT_TRUE(testsupport::Click(timebase, QStringLiteral("btnStop")));
    ASSERT_TRUE(PumpUntil([&] { return p.app()->BlocksFetched() >= fetched + 3; }, 15000));

    // A clamp on channel 1: its ranges in amperes.
    Answers answers;
    answers.onDialog = [](QDialog* d) {
        auto* probes = qobject_cast<TProbePanel*>(d);
        ASSERT_TRUE(probes);
        probes->cbSelectProbe->setCurrentIndex(probes->cbSelectProbe->findText(QStringLiteral("PrbA")));
        probes->btOKClick();
    };
    TChanSetFrame* ch1 = channels->Frame(0);
    ASSERT_TRUE(testsupport::Click(ch1, QStringLiteral("btnSettings")));
    ASSERT_TRUE(PumpUntil([&] { return ch1->btnSettings->text() == "X"; }, 10000));
    EXPECT_EQ(ch1->edtProbeName->text(), "PrbA");
    EXPECT_EQ(ch1->cmbRange->itemText(0), "500.0mA");
    EXPECT_TRUE(ch1->cmbRange->currentText().endsWith('A')) << ch1->cmbRange->currentText().toStdString();
    EXPECT_EQ(live->Probe[0].Unit, "A");
    EXPECT_TRUE(p.Close());
}
