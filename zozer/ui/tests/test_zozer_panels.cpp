// The channel panel, the probe dialog and the timebase and trigger panel,
// driven through their named widgets on a parameter set of the colour
// device: layouts, range lists in volts and in a probe's unit, the
// settings-to-send flag of every handler, read-outs, roll rows, the log
// set's single row, RUN/STOP, logging; and screenshots in both languages.
#include "common/ui/DialogSeam.h"
#include "common/ui/SurfaceColours.h"
#include "testsupport/testsupport.h"
#include "testsupport/testsupport_ui.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "zozer/Lang.h"
#include "zozer/Probes.h"
#include "zozer/ui/ChannelPanel.h"
#include "zozer/ui/ProbePanel.h"
#include "zozer/ui/TimebasePanel.h"
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zozer;
using testsupport::Find;
using testsupport::PumpUntil;

namespace {

// Drives the channel panel, the probe dialog and the timebase panel of the Zozer UI by clicking
// and choosing their named widgets, then reads back the shared TZozerParam set and its
// SendSettings flag. The fixture builds one set in the colour device's shape, an MDI area to host
// the panels, an isolated home and a temporary directory for probe.ini. Panels are bound to the
// set with SetParams and filled by Refresh before any widget is read. Dialogs that a channel frame
// opens are answered by a DialogDriver through the dialog seam, so no modal loop blocks the test.
// The global environment registered here supplies the application object every widget needs.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_zozer_panels"));

// A set as the colour device reports it: eight channels on the full range
// tables, the 10 ms/div row, running.
void ColourDevice(TZozerParam& p)
{
    p.DeviceType = 32;
    p.ChannelCount = 8;
    p.ActiveChannels = 8;
    // Every one of the ChannelMax slots is filled, not just the eight reported channels, so frames
    // and probe lookups never meet an unset entry.
    for (int c = 0; c < ChannelMax; ++c) {
        p.SelectRangeTable(c, -1);
        // Row 0 is the lowest row of each channel's list, 50mV for channel 1 and 2.5V for channel
        // 5 in the range test.
        p.Ch[size_t(c)].RangeIndex = 0;
        p.Ch[size_t(c)].On = 1;
        // Display names are one-based (CH1..CH8), while the frame widgets are found by zero-based
        // object names (CH0..CH7).
        p.Gui[size_t(c)].Name = QStringLiteral("CH%1").arg(c + 1);
    }
    p.SelectTimebaseTable(-1);
    // Row 12 of the full timebase list is "10ms", which the list test reads back as the current
    // row.
    p.TimebaseIndex = 12;
    p.SampleRate = 100000;
    p.SamplesPerScreen = 10000;
    // A trigger level of 600 against a centre of 512 lies slightly above 0 %, on the scale
    // TriggerLevelText maps from 0 to 1023.
    p.TrigLevel = 600;
    // 1000 of 10000 samples per screen gives the "-80.0 %" read-out: 1000/10000 = 0.1 of the scale
    // from -100 % to 100 %, so -100 + 0.1 * 200 = -80.
    p.Pretrigger = 1000;
    p.State = StateRunning;
}

QStringList Items(QComboBox* c)
{
    // Collects every row text in order, so a whole range list can be compared with one
    // expectation.
    QStringList items;
    for (int i = 0; i < c->count(); ++i)
        items << c->itemText(i);
    return items;
}

// A user's choice in a list.
void Choose(QComboBox* c, int index)
{
    // setCurrentIndex alone does not emit activated, which Qt emits only for user choices, so the
    // signal is emitted by hand to reach the panel's list handler.
    c->setCurrentIndex(index);
    Q_EMIT c->activated(index);
}

// Offers every dialog to `drive`, which works its widgets (the dialog is
// shown offscreen meanwhile); counts the dialogs.
class DialogDriver {
public:
    // The responder is declared after m_drive and shown, so it is built after both and destroyed
    // before them; it can never call a drive function that is already gone.
    explicit DialogDriver(std::function<void(TProbePanel*)> drive)
        : m_drive(std::move(drive))
        , m_responder([this](const velstra::TDialogRequest& r) -> std::optional<int> {
            ++shown;
            // Any dialog other than a probe panel is answered Rejected without running the drive
            // function, though it still counts as shown.
            auto* panel = qobject_cast<TProbePanel*>(r.dialog);
            if (!panel)
                return int(QDialog::Rejected);
            panel->show();
            m_drive(panel);
            // The result is whatever the drive function left behind, for example Accepted after OK
            // with a probe selected, or Rejected after Cancel.
            const int result = panel->result();
            panel->hide();
            return result;
        })
    {
    }
    int shown = 0;

private:
    std::function<void(TProbePanel*)> m_drive;
    velstra::TScopedDialogResponder m_responder;
};

class ZozerPanels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Language 2 is English, as the screenshot loop pairs it with "en"; every expected caption
        // in these tests is the English one.
        LangSelect(2);
        ColourDevice(m_set);
        // The area is large enough for the eight-frame horizontal layout of 600 by 130 and the
        // vertical one of 150 by 520.
        m_area.resize(900, 700);
        m_area.show();
    }
    // The path lies inside the temporary directory, so each test starts with no probe file unless
    // it writes one.
    QString ProbeFile() const { return m_dir.path() + QStringLiteral("/Zozer/probe.ini"); }

    // The channel panel on m_set with its probe dialog.
    TfrmChannelSet* ChannelPanel()
    {
        // The probe dialog is a child of the area, so Qt deletes it with the area; m_probes only
        // points at it.
        m_probes = new TProbePanel(ProbeFile(), &m_area);
        auto* panel = new TfrmChannelSet;
        m_area.addSubWindow(panel);
        // The probe dialog is handed over before the set, and Refresh runs last so the frames are
        // filled from the set that is now bound.
        panel->SetProbeDialog(m_probes);
        panel->SetParams(&m_set);
        panel->show();
        panel->Refresh();
        return panel;
    }
    TfrmTimebaseSet* TimebasePanel()
    {
        auto* panel = new TfrmTimebaseSet;
        m_area.addSubWindow(panel);
        panel->SetParams(&m_set);
        panel->show();
        panel->Refresh();
        return panel;
    }

    // Member order matters for teardown: m_area is destroyed before m_set, so the panels that hold
    // a pointer to the set go first.
    testsupport::IsolatedHome m_home;
    QTemporaryDir m_dir;
    TZozerParam m_set;
    QMdiArea m_area;
    TProbePanel* m_probes = nullptr;
};

// Picks the named probe in the dialog and presses OK.
std::function<void(TProbePanel*)> PickProbe(const QString& name)
{
    return [name](TProbePanel* d) {
        // ASSERT inside the lambda only leaves the lambda; the test then goes on with the dialog
        // unchanged and no OK pressed.
        const int i = d->cbSelectProbe->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        d->cbSelectProbe->setCurrentIndex(i);
        testsupport::Click(d, QStringLiteral("btOK"));
    };
}

} // namespace

// --- channel panel --------------------------------------------------------------

TEST_F(ZozerPanels, FramesFormTwoRowsOfFourOrOneColumn)
{
    TfrmChannelSet* panel = ChannelPanel();
    ASSERT_EQ(panel->FrameCount(), 8);
    // Two rows of four frames of 150 by 65 give 4 * 150 = 600 wide and 2 * 65 = 130 high.
    EXPECT_EQ(panel->widget()->size(), QSize(600, 130));
    for (int j = 0; j < 8; ++j) {
        TChanSetFrame* f = Find<TChanSetFrame>(panel, QStringLiteral("CH%1").arg(j));
        ASSERT_TRUE(f) << j;
        // Frame j sits at column j % 4 and row j / 4; for j = 7 that is column 3 and row 1, which
        // is (450, 65).
        EXPECT_EQ(f->geometry(), QRect(ChannelFramePlace(j, false), QSize(150, 65))) << j;
        EXPECT_EQ(f->Channel(), j);
    }
    EXPECT_EQ(ChannelFramePlace(3, false), QPoint(450, 0));
    EXPECT_EQ(ChannelFramePlace(4, false), QPoint(0, 65));
    EXPECT_EQ(ChannelFramePlace(7, false), QPoint(450, 65));

    // The layout change takes effect only after BuildFrames rebuilds the frames.
    panel->SetLayout(8, true);
    panel->BuildFrames();
    EXPECT_TRUE(panel->IsVertical());
    // One column of eight frames is 8 * 65 = 520 high, and the last frame starts at 7 * 65 = 455.
    EXPECT_EQ(panel->widget()->size(), QSize(150, 520));
    EXPECT_EQ(Find<TChanSetFrame>(panel, QStringLiteral("CH7"))->pos(), QPoint(0, 455));
    // The panel wraps its content, title bar included.
    EXPECT_GE(panel->height(), 520);
    EXPECT_LT(panel->width(), 200);

    // A count above eight still yields eight frames, the device's channel count.
    panel->SetLayout(12, false);
    panel->BuildFrames();
    EXPECT_EQ(panel->FrameCount(), 8);
}

TEST_F(ZozerPanels, SetChannelRefusesIndicesPastTheEightChannels)
{
    TChanSetFrame frame;
    // An accepted index is stored; rejected ones (8 and -1) return false and leave the channel at
    // 7.
    EXPECT_TRUE(frame.SetChannel(7));
    EXPECT_FALSE(frame.SetChannel(8));
    EXPECT_FALSE(frame.SetChannel(-1));
    EXPECT_EQ(frame.Channel(), 7);
}

TEST_F(ZozerPanels, RangeListsInVoltsAndInTheProbesUnit)
{
    TfrmChannelSet* panel = ChannelPanel();
    TChanSetFrame* ch1 = panel->Frame(0);
    TChanSetFrame* ch5 = panel->Frame(4);
    EXPECT_EQ(Items(ch1->cmbRange), (QStringList{"50mV", "100mV", "200mV", "500mV", "1V", "2V", "5V", "10V", "20V",
                                                 "50V", "100V"}));
    // One decimal only for the 2.5 V row.
    EXPECT_EQ(Items(ch5->cmbRange), (QStringList{"2.5V", "5V", "10V"}));
    EXPECT_EQ(ch1->edtProbeName->text(), "Probe off");
    EXPECT_EQ(ch1->btnSettings->text(), "....");

    // A clamp of A = 10, unit "A".
    {
        // The driver lives only for this block; leaving it ends the responder, so the later clicks
        // are not answered by PickProbe.
        DialogDriver driver(PickProbe(QStringLiteral("PrbA")));
        m_set.SendSettings = 0;
        ASSERT_TRUE(testsupport::Click(ch1, QStringLiteral("btnSettings")));
        // The frame's update is waited for with events pumped for up to five seconds; the button
        // reads "X" while a probe is on and "...." while it is off.
        ASSERT_TRUE(PumpUntil([&] { return ch1->btnSettings->text() == "X"; }, 5000));
        EXPECT_EQ(driver.shown, 1);
    }
    // Each volt row is scaled by the clamp's factor of 10 and shown in its unit: 50mV becomes
    // 500.0mA, and row 4, 1V, becomes 10.0A.
    EXPECT_EQ(ch1->cmbRange->itemText(0), "500.0mA");
    EXPECT_EQ(ch1->cmbRange->itemText(4), "10.0A");
    EXPECT_EQ(ch1->edtProbeName->text(), "PrbA");
    EXPECT_EQ(m_set.SendSettings.load(), 1);
    EXPECT_EQ(m_set.Probe[0].Unit, "A");
    // Only that channel.
    EXPECT_EQ(panel->Frame(1)->cmbRange->itemText(0), "50mV");

    // A second press switches it off without a dialog.
    {
        // Any dialog opened here would fail the test, so the second press must switch the probe
        // off directly.
        DialogDriver driver([](TProbePanel*) { ADD_FAILURE() << "no dialog expected"; });
        m_set.SendSettings = 0;
        ASSERT_TRUE(testsupport::Click(ch1, QStringLiteral("btnSettings")));
        EXPECT_EQ(driver.shown, 0);
    }
    EXPECT_EQ(m_set.Probe[0].Enabled, 0);
    EXPECT_EQ(ch1->cmbRange->itemText(0), "50mV");
    EXPECT_EQ(ch1->btnSettings->text(), "....");
    EXPECT_EQ(m_set.SendSettings.load(), 1);
}

TEST_F(ZozerPanels, ProbeCancelSwitchesTheProbeOffAndTheFrameFollowsAtTheNextFill)
{
    TfrmChannelSet* panel = ChannelPanel();
    TChanSetFrame* ch2 = panel->Frame(1);
    // Cancel from the frame: nothing is confirmed, nothing to send.
    {
        DialogDriver driver([](TProbePanel* d) {
            // A probe is chosen and then cancelled, so the choice must not reach the set.
            d->cbSelectProbe->setCurrentIndex(3);
            testsupport::Click(d, QStringLiteral("btCancel"));
        });
        m_set.SendSettings = 0;
        ASSERT_TRUE(testsupport::Click(ch2, QStringLiteral("btnSettings")));
        EXPECT_EQ(driver.shown, 1);
        // The predicate never holds, so this simply pumps events for 100 ms to let any queued
        // frame update run.
        PumpUntil([] { return false; }, 100);
    }
    EXPECT_EQ(m_set.Probe[1].Enabled, 0);
    EXPECT_EQ(m_set.SendSettings.load(), 0);
    EXPECT_EQ(ch2->edtProbeName->text(), "Probe off");

    // A frame that shows a probe keeps showing it after a Cancel of the
    // dialog on its channel until its ranges are filled again.
    m_set.Probe[1] = BuiltInProbes()[3];
    // FillRanges is what copies the set's probe into the frame's name field and range list.
    ch2->FillRanges();
    EXPECT_EQ(ch2->edtProbeName->text(), "PrbD");
    m_probes->SetParams(&m_set);
    m_probes->SetChannel(1);
    // Cancel on the dialog disables the probe in the set right away, but the frame shows the
    // change only at its next fill.
    m_probes->btCancelClick();
    EXPECT_EQ(m_set.Probe[1].Enabled, 0);
    EXPECT_EQ(ch2->edtProbeName->text(), "PrbD");
    panel->Refresh();
    ch2->FillRanges();
    EXPECT_EQ(ch2->edtProbeName->text(), "Probe off");
    EXPECT_EQ(ch2->cmbRange->itemText(0), "50mV");
}

TEST_F(ZozerPanels, FrameHandlersWriteTheSetAndTheirSendFlag)
{
    TfrmChannelSet* panel = ChannelPanel();
    // With only channel 1 on, the group test below starts from a known state.
    for (int c = 1; c < 8; ++c)
        m_set.Ch[size_t(c)].On = 0;
    panel->Refresh();
    TChanSetFrame* ch2 = panel->Frame(1);
    TChanSetFrame* ch3 = panel->Frame(2);
    EXPECT_EQ(ch2->btnON->text(), "OFF");

    // Channel 2 beside channel 1: the same channel group.
    m_set.SendSettings = 1;
    ASSERT_TRUE(testsupport::Click(ch2, QStringLiteral("btnON")));
    // The test expects the flag cleared here because channel 2 shares channel 1's group and that
    // group is already on.
    EXPECT_EQ(m_set.Ch[1].On, 1);
    EXPECT_EQ(ch2->btnON->text(), "ON");
    EXPECT_EQ(m_set.SendSettings.load(), 0);
    // Channel 3 brings channels 3-4 in.
    ASSERT_TRUE(testsupport::Click(ch3, QStringLiteral("btnON")));
    EXPECT_EQ(m_set.SendSettings.load(), 1);

    // Coupling and inversion: the captions follow at the next refresh.
    m_set.SendSettings = 0;
    ASSERT_TRUE(testsupport::Click(ch2, QStringLiteral("btnAC")));
    EXPECT_EQ(m_set.Ch[1].AC, 1);
    EXPECT_EQ(m_set.SendSettings.load(), 1);
    m_set.SendSettings = 0;
    ASSERT_TRUE(testsupport::Click(ch2, QStringLiteral("btnInverted")));
    EXPECT_EQ(m_set.Ch[1].Inverted, 1);
    EXPECT_EQ(m_set.SendSettings.load(), 1);
    // The caption still shows the state from the last refresh; the handlers change only the set.
    EXPECT_EQ(ch2->btnAC->text(), "DC");
    panel->Refresh();
    EXPECT_EQ(ch2->btnAC->text(), "AC");
    EXPECT_EQ(ch2->btnInverted->text(), "Non");

    // Range steps and choices.
    const struct {
        const char* action;
        int start;
        int expectIndex;
        int expectFlag;
    } steps[] = {
        {"btnRangeUp", 0, 1, 1}, {"btnRangeDown", 1, 0, 1}, {"btnRangeDown", 0, 0, 0},
        {"btnRangeUp", 10, 10, 0},   // the top row: nothing changes and the flag is cleared
        {"list:5", 2, 5, 1},         {"list:5", 5, 5, 0},
    };
    for (const auto& s : steps) {
        m_set.Ch[1].RangeIndex = s.start;
        // Refresh moves the list to the start row before the action, so the handler sees the set
        // and the list in step.
        panel->Refresh();
        m_set.SendSettings = 1;
        const QString action = QString::fromLatin1(s.action);
        if (action.startsWith("list:"))
            Choose(ch2->cmbRange, action.mid(5).toInt());
        else
            ASSERT_TRUE(testsupport::Click(ch2, action));
        EXPECT_EQ(m_set.Ch[1].RangeIndex, s.expectIndex) << s.action << " from " << s.start;
        EXPECT_EQ(m_set.SendSettings.load(), s.expectFlag) << s.action << " from " << s.start;
        // After the handler the list is refreshed again to show it follows the set's new index.
        panel->Refresh();
        EXPECT_EQ(ch2->cmbRange->currentIndex(), s.expectIndex);
    }
}

TEST_F(ZozerPanels, ChannelPanelIsDisabledWhileALogIsWritten)
{
    TfrmChannelSet* panel = ChannelPanel();
    EXPECT_TRUE(panel->Frame(0)->isEnabled());
    // StateLogging is a bit added to StateRunning; while it is set the frames and their buttons
    // are disabled.
    m_set.State = StateRunning | StateLogging;
    panel->Refresh();
    EXPECT_FALSE(panel->Frame(0)->isEnabled());
    EXPECT_FALSE(panel->Frame(0)->btnON->isEnabled());
    m_set.State = StateRunning;
    panel->Refresh();
    EXPECT_TRUE(panel->Frame(0)->isEnabled());
    EXPECT_TRUE(panel->Frame(0)->btnON->isEnabled());
}

// --- probe dialog ---------------------------------------------------------------

TEST_F(ZozerPanels, ProbeDialogSelectCreateAndBack)
{
    TProbePanel d(ProbeFile());
    d.SetParams(&m_set);
    d.SetChannel(3);
    d.show();
    // Seven built-in probes are listed, and none is selected at first.
    EXPECT_EQ(d.cbSelectProbe->count(), 7);
    EXPECT_EQ(d.cbSelectProbe->currentIndex(), -1);
    EXPECT_TRUE(d.tpSelect->isVisible());
    EXPECT_FALSE(d.tpCreate->isVisible());
    EXPECT_EQ(d.windowTitle(), "Probes");
    // Plain text keeps a unit taken from probe.ini from being read as markup.
    EXPECT_EQ(d.Label3->textFormat(), Qt::PlainText);

    d.cbSelectProbe->setCurrentIndex(d.cbSelectProbe->findText("PrbD"));
    // The label shows the three factors with two decimals and the unit in brackets; PrbD has A
    // 0.50, B -0.10, C 1.00, unit bar.
    EXPECT_EQ(d.Label3->text(), "A: 0.50,B: -0.10,C: 1.00, [bar]");
    EXPECT_EQ(d.leA->text(), "0.50");
    EXPECT_EQ(d.leUnit->text(), "bar");

    // New: the create page with the selected probe's numbers.
    ASSERT_TRUE(testsupport::Click(&d, "btNew"));
    EXPECT_TRUE(d.tpCreate->isVisible());
    // The name starts at a fixed placeholder while the numbers are copied from the selected probe.
    EXPECT_EQ(d.leName->text(), "probe name");
    EXPECT_EQ(d.leB->text(), "-0.10");
    // Names that would break probe.ini cannot be created.
    for (const char* bad : {"a]b", "[x", "", "  "}) {
        d.leName->setText(QString::fromLatin1(bad));
        EXPECT_FALSE(d.btCreate->isEnabled()) << bad;
    }
    d.leName->setText("a\nb");
    EXPECT_FALSE(d.btCreate->isEnabled());
    // Back saves nothing.
    ASSERT_TRUE(testsupport::Click(&d, "btCancelCreate"));
    EXPECT_TRUE(d.tpSelect->isVisible());
    // No file exists after going back, since nothing has been written yet.
    EXPECT_FALSE(QFile::exists(ProbeFile()));

    // Create: "0,5" is not a number on this page.
    ASSERT_TRUE(testsupport::Click(&d, "btNew"));
    d.leName->setText("Tlak 10");
    d.leUnit->setText("kPa");
    // On this page the comma form is read as 0, which the stored A of 0.0 below shows.
    d.leA->setText("0,5");
    d.leB->setText("1.25");
    d.leC->setText("2");
    ASSERT_TRUE(testsupport::Click(&d, "btCreate"));
    EXPECT_TRUE(d.tpSelect->isVisible());
    ASSERT_EQ(d.cbSelectProbe->count(), 8);
    // Create returns to the select page with nothing selected, so the label is empty.
    EXPECT_EQ(d.cbSelectProbe->currentIndex(), -1);   // the new probe is not selected
    EXPECT_TRUE(d.Label3->text().isEmpty());
    const TCh_Probe& made = d.Probes()[7];
    EXPECT_EQ(made.Name, "Tlak 10");
    EXPECT_FLOAT_EQ(made.A, 0.0f);
    EXPECT_FLOAT_EQ(made.B, 1.25f);
    EXPECT_FLOAT_EQ(made.C, 2.0f);

    // The same name again replaces it; a built-in name adds a second entry.
    ASSERT_TRUE(testsupport::Click(&d, "btNew"));
    // Names are matched without regard to case: "tlak 10" replaces "Tlak 10", and the count stays
    // at eight.
    d.leName->setText("tlak 10");
    d.leA->setText("3");
    ASSERT_TRUE(testsupport::Click(&d, "btCreate"));
    ASSERT_EQ(d.cbSelectProbe->count(), 8);
    EXPECT_FLOAT_EQ(d.Probes()[7].A, 3.0f);
    ASSERT_TRUE(testsupport::Click(&d, "btNew"));
    // A built-in name is not matched against the file's entries, so a ninth entry appears.
    d.leName->setText("PrbA");
    ASSERT_TRUE(testsupport::Click(&d, "btCreate"));
    EXPECT_EQ(d.cbSelectProbe->count(), 9);

    // OK takes the chosen probe into the channel; the style stays.
    m_set.Probe[3].Style = 5;
    d.cbSelectProbe->setCurrentIndex(3);
    ASSERT_TRUE(testsupport::Click(&d, "btOK"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(m_set.Probe[3].Enabled, 1);
    EXPECT_EQ(m_set.Probe[3].Name, "PrbD");
    EXPECT_EQ(m_set.Probe[3].Style, 5);
    // With PrbD's A 0.50, B -0.10 and C 1.00, the raw value 2.0 reads as 0.9 on channel 3.
    EXPECT_NEAR(m_set.ApplyProbe(3, 2.0f), 0.9f, 1e-6);

    // OK without a selection switches the probe off and does not confirm.
    d.show();
    // With no selection OK rejects the dialog and leaves the channel's probe switched off.
    d.cbSelectProbe->setCurrentIndex(-1);
    ASSERT_TRUE(testsupport::Click(&d, "btOK"));
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(m_set.Probe[3].Enabled, 0);
}

// A probe made anew under the name of a probe in probe.ini, from the edits
// its choice filled: what the user did not edit goes back exactly as the
// file holds it (a unit longer than a line takes, numbers with more
// decimals than the edits show or in another form), whichever edit the
// user changed; the changed value is the one typed, and the style is 0 as
// for every probe made here.
TEST_F(ZozerPanels, ProbeMadeFromAChosenOneKeepsWhatWasNotEdited)
{
    // 40000 characters is far longer than the unit's line edit shows, so the value can only come
    // back unchanged if it is taken from the file rather than from the edit.
    const QString longUnit = QString(40000, QLatin1Char('A'));
    const QString oddUnit = QStringLiteral("\u00B0C / 10 \"x\" = y; z");
    const struct {
        const char* what;
        QString unit;
        const char* edit;     // the edit changed
        const char* typed;
        const char* key;      // its key
    } cases[] = {
        {"A changed, a long unit", longUnit, "leA", "2.5", "cA"},
        {"B changed, an odd unit", oddUnit, "leB", "-3", "cB"},
        {"C changed, a long unit", longUnit, "leC", "4", "cC"},
        {"the unit changed", oddUnit, "leUnit", "kPa", "Unit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(ProbeFile());
        // The file uses CRLF lines, a number in exponent form and one with a comma, so the saved
        // values can be compared with exactly what was read.
        const QString file = QStringLiteral("[Clamp 5]\r\nUnit=%1\r\ncA=0.005\r\ncB=-1e-3\r\ncC=3,5\r\nstyle=7\r\n")
                                 .arg(c.unit);
        QDir().mkpath(QFileInfo(ProbeFile()).absolutePath());
        // The probe file is read as code page 1250, so the text is written in that encoding.
        testsupport::WriteFileBytes(ProbeFile(), platform::ToCp1250(file));
        // The file's values are read before the dialog writes, so the expectations use the stored
        // strings rather than the edits' rounded ones.
        const platform::TIniFile before(ProbeFile());
        TProbePanel d(ProbeFile());
        d.SetParams(&m_set);
        d.show();
        d.cbSelectProbe->setCurrentIndex(d.cbSelectProbe->findText(QStringLiteral("Clamp 5")));
        ASSERT_EQ(d.leA->text(), QStringLiteral("0.00"));   // 0.005 as the edit shows it
        ASSERT_TRUE(testsupport::Click(&d, "btNew"));
        d.leName->setText(QStringLiteral("Clamp 5"));
        testsupport::Find<QLineEdit>(&d, QString::fromLatin1(c.edit))->setText(QString::fromLatin1(c.typed));
        ASSERT_TRUE(testsupport::Click(&d, "btCreate"));

        const platform::TIniFile after(ProbeFile());
        const QString section = QStringLiteral("Clamp 5");
        // One section only: the new probe replaced "Clamp 5" instead of adding a second section.
        EXPECT_EQ(after.ReadSections().size(), 1);
        for (const char* key : {"Unit", "cA", "cB", "cC"}) {
            const QString k = QString::fromLatin1(key);
            const QString expected = QLatin1String(key) == QLatin1String(c.key) ? QString::fromLatin1(c.typed)
                                                                                 : before.ReadString(section, k);
            // Only the first 40 characters are compared, so a failure does not print the
            // 40000-character unit; the length check below covers the rest.
            EXPECT_EQ(after.ReadString(section, k).toStdString().substr(0, 40), expected.toStdString().substr(0, 40))
                << key;
            EXPECT_EQ(after.ReadString(section, k).size(), expected.size()) << key;
        }
        EXPECT_EQ(after.ReadString(section, QStringLiteral("style")), QStringLiteral("0"));
        // The list holds the probe at those values.
        ASSERT_EQ(d.Probes().size(), 8u);
        // The list keeps A as 0.005 from the file unless A was typed, even though the edit showed
        // 0.00.
        EXPECT_FLOAT_EQ(d.Probes()[7].A, QLatin1String(c.key) == QLatin1String("cA") ? 2.5f : 0.005f);
    }
}

TEST_F(ZozerPanels, ProbeDialogUnitIsShownAsPlainTextAndChannelIsKeptInRange)
{
    // The probe file's directory must exist before the bytes are written into it.
    QDir().mkpath(m_dir.path() + "/Zozer");
    ASSERT_TRUE(testsupport::WriteFileBytes(ProbeFile(), "[html]\r\nUnit=<b>bar</b>\r\ncA=2,5\r\n"));
    TProbePanel d(ProbeFile());
    d.SetParams(&m_set);
    // Channels are clamped into 0..7: 8 becomes 7 and -3 becomes 0.
    d.SetChannel(8);
    EXPECT_EQ(d.Channel(), 7);
    d.SetChannel(-3);
    EXPECT_EQ(d.Channel(), 0);
    d.show();
    // The file's probe is listed after the seven built-in ones, at index 7.
    d.cbSelectProbe->setCurrentIndex(7);
    // The file's "2,5" is read as 2.50 here, a missing B shows as 0.00 and a missing C as 1.00;
    // the markup in the unit is shown as written.
    EXPECT_EQ(d.Label3->text(), "A: 2.50,B: 0.00,C: 1.00, [<b>bar</b>]");
    EXPECT_EQ(d.Label3->textFormat(), Qt::PlainText);
}

// --- timebase panel -------------------------------------------------------------

TEST_F(ZozerPanels, TimebaseReadOuts)
{
    const struct {
        uint32_t hz;
        const char* text;
    } rates[] = {{20000000, "20 MS"}, {500000, "500 kS"}, {999999, "999 kS"}, {1000000, "1 MS"}, {999, "0 kS"}};
    for (const auto& r : rates)
        EXPECT_EQ(SampleRateText(r.hz), r.text) << r.hz;
    const struct {
        int32_t level;
        const char* text;
    } levels[] = {{0, "-100.0 %"}, {1023, "99.8 %"}, {512, " 0.0 %"}, {-4000, "-100.0 %"}, {5000, "100.0 %"}};
    for (const auto& l : levels)
        EXPECT_EQ(TriggerLevelText(l.level), l.text) << l.level;
    // The pretrigger is its share of the samples per screen on the same scale: 5000 of 10000 is
    // the middle, " 0.0 %".
    EXPECT_EQ(PretriggerText(0, 10000), "-100.0 %");
    EXPECT_EQ(PretriggerText(5000, 10000), " 0.0 %");
    EXPECT_EQ(PretriggerText(10000, 10000), "100.0 %");
    // With zero samples per screen the read-out is "50.0 %" whatever the pretrigger is.
    EXPECT_EQ(PretriggerText(150, 0), "50.0 %");
}

TEST_F(ZozerPanels, TimebaseListAndRefresh)
{
    TfrmTimebaseSet* panel = TimebasePanel();
    EXPECT_EQ(Items(panel->cmbRange),
              (QStringList{"1us", "2us", "5us", "10us", "20us", "50us", "100us", "200us", "500us", "1ms", "2ms", "5ms",
                           "10ms", "20ms", "50ms", "100ms", "200ms", "500ms", "1s", "2s", "5s"}));
    EXPECT_EQ(Items(panel->cmbTrigChannel),
              (QStringList{"Chan 1", "Chan 2", "Chan 3", "Chan 4", "Chan 5", "Chan 6", "Chan 7", "Chan 8"}));
    EXPECT_EQ(panel->cmbRange->currentIndex(), 12);
    EXPECT_EQ(panel->pnlRate->text(), "100 kS");
    EXPECT_EQ(panel->pnlPretrig->text(), "-80.0 %");
    // In the fixture's running state the button reads "RUN"; once stopped it reads "||".
    EXPECT_EQ(panel->btnStop->text(), "RUN");
    EXPECT_TRUE(panel->pnlTrigEdge->isChecked());
    EXPECT_EQ(panel->windowTitle(), "Timebase and Trigger");
    EXPECT_EQ(panel->btnFree->text(), "&Free");

    // The current mode's green reads on the button's face (a contrast of
    // 4.5 at least).
    const QColor green(0, 0x70, 0);
    // The active ButtonText colour marks the current trigger mode.
    auto textColour = [](QPushButton* b) { return b->palette().color(QPalette::Active, QPalette::ButtonText); };
    EXPECT_EQ(textColour(panel->btnAuto), green);
    EXPECT_GE(velstra::ContrastRatio(green, panel->btnAuto->palette().color(QPalette::Button)), 4.5);
    EXPECT_NE(textColour(panel->btnNormal), green);
    EXPECT_TRUE(panel->GroupBox1->isEnabled());
    // Free is disabled until the set is on a roll row.
    EXPECT_FALSE(panel->btnFree->isEnabled());

    // A roll row as the device brings it: continuous mode, Free green.
    m_set.TimebaseIndex = 16;
    m_set.RollMode = 1;
    m_set.TrigMode = 3;
    m_set.SampleRate = 20000;
    panel->Refresh();
    EXPECT_FALSE(panel->GroupBox1->isEnabled());
    EXPECT_FALSE(panel->btnAuto->isEnabled());
    EXPECT_FALSE(panel->btnNormal->isEnabled());
    EXPECT_FALSE(panel->btnSingle->isEnabled());
    EXPECT_TRUE(panel->btnFree->isEnabled());
    EXPECT_EQ(textColour(panel->btnFree), green);
    EXPECT_NE(textColour(panel->btnAuto), green);
    EXPECT_EQ(panel->pnlRate->text(), "20 kS");
    m_set.SendSettings = 0;
    // Free with trigger mode 3 already set changes nothing and leaves the flag clear.
    ASSERT_TRUE(testsupport::Click(panel, "btnFree"));
    EXPECT_EQ(m_set.TrigMode, 3);
    EXPECT_EQ(m_set.SendSettings.load(), 0);

    // A roll flag alone leaves the current mode's button green.
    m_set.TrigMode = 1;
    panel->Refresh();
    EXPECT_EQ(textColour(panel->btnNormal), green);
    EXPECT_NE(textColour(panel->btnFree), green);
    // Any other mode value leaves the colours as they are.
    m_set.TrigMode = 7;
    panel->Refresh();
    EXPECT_EQ(textColour(panel->btnNormal), green);
}

TEST_F(ZozerPanels, TimebaseHandlersWriteTheSetAndTheirSendFlag)
{
    TfrmTimebaseSet* panel = TimebasePanel();
    const struct {
        const char* button;
        // A pointer to a member lets each row name the field its button writes.
        int32_t TZozerParam::*field;
        int32_t before;
        int32_t after;
    } cases[] = {
        {"btnAuto", &TZozerParam::TrigMode, 2, 0},        {"btnNormal", &TZozerParam::TrigMode, 0, 1},
        {"btnSingle", &TZozerParam::TrigMode, 0, 2},      {"pnlTrigEdge", &TZozerParam::TrigEdge, 0, 1},
        {"pnlTrigEdge", &TZozerParam::TrigEdge, 1, 0},    {"btnLevelDef", &TZozerParam::TrigLevel, 100, 512},
        {"btnPretrigDef", &TZozerParam::Pretrigger, 0, 5000}, {"btnRangeUp", &TZozerParam::TimebaseIndex, 12, 13},
        {"btnRangeDown", &TZozerParam::TimebaseIndex, 12, 11},
    };
    for (const auto& c : cases) {
        // Each button starts from a value it must change, so the flag must always be set after the
        // click.
        m_set.*c.field = c.before;
        panel->Refresh();
        m_set.SendSettings = 0;
        ASSERT_TRUE(testsupport::Click(panel, QString::fromLatin1(c.button)));
        EXPECT_EQ(m_set.*c.field, c.after) << c.button;
        EXPECT_EQ(m_set.SendSettings.load(), 1) << c.button;
    }
    m_set.TrigEdge = 1;
    panel->Refresh();
    EXPECT_FALSE(panel->pnlTrigEdge->isChecked());

    // Steps beyond either end change nothing and clear the flag.
    m_set.TimebaseIndex = 20;
    panel->Refresh();
    m_set.SendSettings = 1;
    ASSERT_TRUE(testsupport::Click(panel, "btnRangeUp"));
    EXPECT_EQ(m_set.TimebaseIndex, 20);
    EXPECT_EQ(m_set.SendSettings.load(), 0);

    // The trigger channel from its list.
    m_set.SendSettings = 0;
    Choose(panel->cmbTrigChannel, 5);
    EXPECT_EQ(m_set.TrigChannel, 5);
    EXPECT_EQ(m_set.SendSettings.load(), 1);

    // A list choice; a refused one returns to the current row and leaves
    // the flag.
    m_set.SendSettings = 0;
    Choose(panel->cmbRange, 3);
    EXPECT_EQ(m_set.TimebaseIndex, 3);
    EXPECT_EQ(m_set.SendSettings.load(), 1);
    // A second set in an open-log state, linked as Twin, makes the panel refuse rows slower than
    // the log's 10 us/div.
    TZozerParam log;
    log.DeviceType = 32;
    // Table 3 of this set is the 10us row, matching its SecPerDiv of 10e-6.
    log.SelectTimebaseTable(3);
    log.SecPerDiv = 10e-6f;
    log.State = StateLogOpen;
    m_set.Twin = &log;
    m_set.SendSettings = 0;
    Choose(panel->cmbRange, 8);   // slower than the open log's 10 us/div
    EXPECT_EQ(m_set.TimebaseIndex, 3);
    EXPECT_EQ(panel->cmbRange->currentIndex(), 3);
    EXPECT_EQ(m_set.SendSettings.load(), 0);
    // The link is cleared because `log` is a local that ends with this test while m_set lives on
    // in the fixture.
    m_set.Twin = nullptr;
}

TEST_F(ZozerPanels, LogSetHoldsOnlyItsRow)
{
    TZozerParam log;
    log.DeviceType = 32;
    log.ChannelCount = 8;
    // An open log set holds one timebase row; table 14 gives the list the single "50ms" row at
    // index 0.
    log.SelectTimebaseTable(14);
    log.State = StateLogOpen;
    auto* panel = new TfrmTimebaseSet;
    m_area.addSubWindow(panel);
    panel->SetParams(&log);
    panel->show();
    panel->Refresh();
    EXPECT_EQ(Items(panel->cmbRange), QStringList{"50ms"});
    for (const char* b : {"btnRangeUp", "btnRangeDown"}) {
        // The flag is set before each click so the clearing by a step that has nowhere to go
        // shows.
        log.SendSettings = 1;
        ASSERT_TRUE(testsupport::Click(panel, QString::fromLatin1(b)));
        EXPECT_EQ(log.TimebaseIndex, 0);
        EXPECT_EQ(log.SendSettings.load(), 0);
    }
    // RUN/STOP has no meaning for an open log.
    ASSERT_TRUE(testsupport::Click(panel, "btnStop"));
    EXPECT_EQ(log.State.load(), StateLogOpen);
}

TEST_F(ZozerPanels, RunStopTogglesTheSetOnlyAndAsksForARefresh)
{
    TfrmTimebaseSet* panel = TimebasePanel();
    m_set.SendSettings = 0;
    // RUN/STOP changes only the set's state and asks for a refresh; nothing is flagged to send.
    ASSERT_TRUE(testsupport::Click(panel, "btnStop"));
    EXPECT_EQ(m_set.State.load(), StateStopped);
    EXPECT_TRUE(panel->RefreshRequested.load());
    EXPECT_EQ(m_set.SendSettings.load(), 0);
    // Refresh consumes the request and updates the caption to the new state.
    panel->Refresh();
    EXPECT_FALSE(panel->RefreshRequested.load());
    EXPECT_EQ(panel->btnStop->text(), "||");
    ASSERT_TRUE(testsupport::Click(panel, "btnStop"));
    EXPECT_EQ(m_set.State.load(), StateRunning);

    // An offline set ignores RUN/STOP and keeps its state.
    m_set.State = StateOffline;
    ASSERT_TRUE(testsupport::Click(panel, "btnStop"));
    EXPECT_EQ(m_set.State.load(), StateOffline);
    panel->Refresh();
    EXPECT_EQ(panel->btnStop->text(), "RUN");

    // Disabled while a log is written; the first refresh after it enables.
    m_set.State = StateRunning | StateLogging;
    panel->Refresh();
    EXPECT_FALSE(panel->cmbRange->isEnabled());
    EXPECT_FALSE(panel->btnStop->isEnabled());
    m_set.State = StateRunning;
    panel->Refresh();
    EXPECT_TRUE(panel->btnStop->isEnabled());
}

// --- screenshots ----------------------------------------------------------------

TEST_F(ZozerPanels, Screenshots)
{
    // Language 1 is Czech and 2 English; each run builds its own area and set, and the area's
    // destruction at the end of the loop body deletes its panels and dialog.
    for (const auto& [code, language] : {std::pair{1, "cs"}, std::pair{2, "en"}}) {
        LangSelect(code);
        const QString lang = QString::fromLatin1(language);
        QMdiArea area;
        area.resize(1000, 700);
        area.show();
        TZozerParam set;
        ColourDevice(set);
        // A channel off, one on AC, one inverted and two with probes make every frame state appear
        // in the picture.
        set.Ch[6].On = 0;
        set.Ch[1].AC = 1;
        set.Ch[2].Inverted = 1;
        set.Probe[1] = BuiltInProbes()[0];
        set.Probe[3] = BuiltInProbes()[3];
        auto* probes = new TProbePanel(ProbeFile(), &area);
        auto* channels = new TfrmChannelSet;
        area.addSubWindow(channels);
        channels->SetProbeDialog(probes);
        channels->SetParams(&set);
        channels->show();
        channels->Refresh();
        testsupport::SaveScreenshot(channels, "zozer_channel_panel", lang);
        channels->SetLayout(8, true);
        channels->BuildFrames();
        channels->Refresh();
        testsupport::SaveScreenshot(channels, "zozer_channel_panel_vertical", lang);

        auto* timebase = new TfrmTimebaseSet;
        area.addSubWindow(timebase);
        timebase->SetParams(&set);
        timebase->show();
        timebase->Refresh();
        // The panel keeps its design width in either language.
        EXPECT_EQ(timebase->widget()->width(), TfrmTimebaseSet::DesignWidth) << lang.toStdString();
        testsupport::SaveScreenshot(timebase, "zozer_timebase_panel", lang);
        // Row 17 with roll mode and trigger mode 3 shows the roll state with Free in green and the
        // edge box unchecked.
        set.TimebaseIndex = 17;
        set.RollMode = 1;
        set.TrigMode = 3;
        set.SampleRate = 10000;
        set.TrigEdge = 1;
        timebase->Refresh();
        testsupport::SaveScreenshot(timebase, "zozer_timebase_panel_roll", lang);

        probes->SetParams(&set);
        probes->show();
        // Index 3 is PrbD, so the select page shows its factors and the create page copies them.
        probes->cbSelectProbe->setCurrentIndex(3);
        testsupport::SaveScreenshot(probes, "zozer_probe_select", lang);
        ASSERT_TRUE(testsupport::Click(probes, "btNew"));
        testsupport::SaveScreenshot(probes, "zozer_probe_create", lang);
        probes->hide();
    }
    // The language is set back to English, the language every other test expects.
    LangSelect(2);
}
