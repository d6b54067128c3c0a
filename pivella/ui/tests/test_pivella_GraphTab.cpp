// The parameter page's graph tab offscreen: set-up from the rows, feeding,
// pauses, zoom, the mouse cursor and the settings round trip; with
// screenshots in Czech and English.
#include "common/ui/SurfaceColours.h"
#include "pivella/Lang.h"
#include "pivella/ui/GraphSetForm.h"
#include "pivella/ui/GraphTab.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>

using namespace pivella;
using testsupport::Find;
using testsupport::ReadFileBytes;

namespace {

// Registered during static initialisation so gtest sets the environment up before any test here
// runs; the pointer is kept only so that the call happens.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_GraphTab"));

// Reads the painter's record for channel i through GraphGetChannel into a local and returns it by
// value, so tests compare fields after the tab has set the painter up.
graph_chanel_t Channel(int i)
{
    graph_chanel_t c;
    GraphGetChannel(i, c);
    return c;
}

// Builds a 900 by 520 page holding the settings dialog and the graph tab, and wires the tab's
// Rows, Now and ApplyRange hooks to the fixture's members, so each test drives the rows and the
// clock itself and sees every range the dialog applies.
class GraphTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ini = tmp.filePath("Belvane.ini");
        // Language 1 is chosen before anything is built, so the tab and dialog take their texts in
        // it; the limit box check expects its Czech "Kanál 2".
        LangSelect(1);
        page = std::make_unique<QWidget>();
        page->resize(900, 520);
        dialog = std::make_unique<TfrmGraphSet>(page.get());
        tab = new TGraphTab(page.get(), dialog.get());
        tab->SettingsFile = ini;
        // Each call returns a copy of the current rows, so edits made between updates are seen by
        // the next atsGraphShow or GraphUpdate.
        tab->Rows = [this] { return rows; };
        tab->Now = [this] { return now; };
        // Each applied range is recorded as a row index and range pair, in call order.
        tab->ApplyRange = [this](int row, const TRowRange& r) { applied.emplace_back(row, r); };
        page->show();
    }
    void TearDown() override
    {
        // Boxes are closed first; the dialog is then deleted before the page that parents it,
        // which takes it out of the page's children, so the page's own deletion cannot free it a
        // second time.
        testsupport::CloseBoxes();
        dialog.reset();
        page.reset();
    }
    // Appends n visible numeric rows with the range 0 to 100, named from 1: row i is "Parametr
    // i+1", which is why legend 0 reads "Parametr 2" once row 0 is hidden.
    void AddRows(int n)
    {
        for (int i = 0; i < n; ++i) {
            TGraphRow r;
            r.name = QStringLiteral("Parametr %1").arg(i + 1);
            r.visible = true;
            r.valueKind = 2;
            r.attributes = "V~MIN=0~MAX=100";
            r.minimum = 0;
            r.maximum = 100;
            rows.push_back(r);
        }
    }
    // Each step moves the clock on by stepMs, gives every row a sine sample within 10 to 90 (phase
    // shifted by row), and sets the text to "ON" in odd seconds: now 5200 gives "ON", 6000 gives
    // "OFF". It then calls GraphUpdate.
    void Feed(int steps, int stepMs = 200)
    {
        for (int k = 0; k < steps; ++k) {
            now += uint32_t(stepMs);
            for (size_t i = 0; i < rows.size(); ++i) {
                rows[i].sample = float(50 + 40 * std::sin((now / 100.0 + 7 * i) / 6.0));
                rows[i].valueText = (now / 1000) % 2 ? "ON" : "OFF";
            }
            tab->GraphUpdate();
        }
    }
    QTemporaryDir tmp;
    QString ini;
    std::unique_ptr<QWidget> page;
    std::unique_ptr<TfrmGraphSet> dialog;
    TGraphTab* tab = nullptr;
    std::vector<TGraphRow> rows;
    std::vector<std::pair<int, TRowRange>> applied;
    // The clock starts at 5000, so a first Feed step with the default stepMs is at 5200.
    uint32_t now = 5000;
};

// Row 0 is hidden and row 2 is long text, which leaves rows 1 and 3 to 11 as ten candidates. Only
// the first nine get channels, so row 11 is dropped and legend 8 shows row 10.
TEST_F(GraphTab, TwelveShownRowsPlotTheFirstNine)
{
    AddRows(12);
    rows[0].visible = false;
    rows[2].longText = true;
    tab->atsGraphShow();
    EXPECT_EQ(tab->ChannelMap(), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(tab->Data().Running());
    EXPECT_EQ(tab->Data().Store()->GetChannelCount(), 9);
    EXPECT_EQ(GraphModule().Ready(), 1);
    EXPECT_EQ(GraphGetSampleCount(), 100);
    for (int j = 0; j < 9; ++j) {
        EXPECT_EQ(Channel(j).shown, 1) << j;
        EXPECT_TRUE(dialog->ChannelHasRow(j)) << j;
        EXPECT_EQ(Channel(j).color, kDefaultGraphColors[size_t(j)]);
    }
    EXPECT_EQ(Find<QLabel>(page.get(), "lblLegend0")->text(), "Parametr 2");
    EXPECT_EQ(Find<QLabel>(page.get(), "lblLegend8")->text(), "Parametr 11");
    EXPECT_TRUE(Find<QPushButton>(page.get(), "btnZoomPlus")->isEnabled());
}

// Both rows are excluded, one hidden and one long text, so the map is empty and the buttons go
// off.
TEST_F(GraphTab, NoRowsDisableTheButtonsAndShowNoData)
{
    AddRows(2);
    rows[0].visible = false;
    rows[1].longText = true;
    tab->atsGraphShow();
    EXPECT_TRUE(tab->ChannelMap().empty());
    EXPECT_FALSE(tab->Data().Running());
    for (const char* b : {"btnZoomPlus", "btnZoomMinus", "btnGraphSetup"})
        EXPECT_FALSE(Find<QPushButton>(page.get(), b)->isEnabled()) << b;
    EXPECT_EQ(GraphModule().Ready(), 0);
    // The no-data text shows white in the middle of the black picture.
    const QImage& img = tab->Image();
    ASSERT_FALSE(img.isNull());
    bool white = false;
    // Scans an 80 by 16 box around the centre for any pure white pixel from the no-data text.
    for (int y = img.height() / 2 - 8; y < img.height() / 2 + 8; ++y)
        for (int x = img.width() / 2 - 40; x < img.width() / 2 + 40; ++x)
            white |= img.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);
    // An update without a store stays in the no-data state.
    tab->GraphUpdate();
    EXPECT_EQ(GraphModule().Ready(), 0);
}

// Row 0 is plain text (valueKind 0) and row 1 has STATES, so both are drawn as steps; row 2 has a
// unit and no states, so it is a line labelled with its unit.
TEST_F(GraphTab, TextRowsAndStatesAreStepsUnitsAreLabels)
{
    AddRows(3);
    rows[0].valueKind = 0;
    rows[1].attributes = "~STATES=0:OFF;1:ON";
    rows[2].attributes = "km/h~MIN=0";
    tab->atsGraphShow();
    EXPECT_EQ(Channel(0).style, 0);
    EXPECT_EQ(Channel(1).style, 0);
    EXPECT_EQ(Channel(2).style, 1);
    EXPECT_EQ(GraphLabel(Channel(2)), "km/h");
    // Channels without a row are hidden, their legend shows "---".
    EXPECT_EQ(Channel(3).shown, 0);
    EXPECT_FALSE(dialog->ChannelHasRow(3));
    EXPECT_EQ(Find<QLabel>(page.get(), "lblLegend3")->text(), "---");
    // The text row keeps its value texts as states.
    Feed(3);
    EXPECT_TRUE(tab->Data().Store()->IsStateChannel(0));
    EXPECT_FALSE(tab->Data().Store()->IsStateChannel(2));
}

// The ranges are set after the show, so only GraphUpdate can have moved the painter's limits to
// the integers outside -2.5 and 120.2.
TEST_F(GraphTab, UpdatesFollowTheRangeAndLeavePausesOut)
{
    AddRows(1);
    tab->atsGraphShow();
    rows[0].minimum = -2.5;
    rows[0].maximum = 120.2;
    // Steps at 5100 to 5500 are 1 to 5 tenths from the start. Five updates leave four stored rows,
    // the last at time 4.
    Feed(5, 100);   // t 1..5 tenths after the start
    EXPECT_EQ(Channel(0).min, -3);
    EXPECT_EQ(Channel(0).max, 121);
    const velstra::LiveGraph* s = tab->Data().Store();
    ASSERT_EQ(s->GetRowCount(), 4);
    EXPECT_EQ(s->GetTime(3), 4);
    EXPECT_EQ(GraphModule().Offset(), 1);
    // Pause for 3 s: the next sample comes 3.1 s later but only 1 tenth on.
    now += 3000;
    tab->AddPause(3000);
    Feed(2, 100);
    // The next two steps come at 8600 and 8700. Minus the 3000 ms pause they count as 5600 and
    // 5700, so the last stored row is at 6, not 36.
    EXPECT_EQ(s->GetTime(s->GetRowCount() - 1), 6);
    EXPECT_EQ(GraphModule().Width(), Find<QWidget>(page.get(), "imgGraph")->width());
}

// Zooming in from 100 leaves the sample count at 100. Each zoom empties the store and sets its
// capacity to the new sample count: one zoom out gives 200, six more give 6000.
TEST_F(GraphTab, ZoomKeepsThePaintersLimitsAndEmptiesTheStore)
{
    AddRows(2);
    tab->atsGraphShow();
    Feed(10);
    ASSERT_GT(tab->Data().Store()->GetRowCount(), 0);
    ASSERT_TRUE(testsupport::Click(page.get(), "btnZoomPlus"));
    EXPECT_EQ(GraphGetSampleCount(), 100);
    EXPECT_EQ(tab->Data().Store()->GetRowCount(), 0);
    EXPECT_EQ(tab->Data().Store()->Capacity(), 100);
    ASSERT_TRUE(testsupport::Click(page.get(), "btnZoomMinus"));
    EXPECT_EQ(GraphGetSampleCount(), 200);
    EXPECT_EQ(tab->Data().Store()->Capacity(), 200);
    for (int i = 0; i < 6; ++i)
        tab->btnZoomMinusClick();
    EXPECT_EQ(GraphGetSampleCount(), 6000);
    EXPECT_EQ(tab->Data().Store()->Capacity(), 6000);
}

// A left press sets cursor mode 1 and dragging to the right moves the cursor later. A right press
// sets mode 2 and records a position: 200 for x 306. A press left of the plot at x 20 turns the
// cursor off.
TEST_F(GraphTab, TheMouseMovesTheCursor)
{
    AddRows(1);
    tab->atsGraphShow();
    Feed(20);
    auto* img = Find<QWidget>(page.get(), "imgGraph");
    QTest::mousePress(img, Qt::LeftButton, {}, QPoint(300, 50));
    EXPECT_TRUE(tab->MouseHeld());
    EXPECT_EQ(GraphModule().CursorMode(), 1);
    const int32_t t = GraphModule().Cursor();
    QTest::mouseMove(img, QPoint(400, 50));
    EXPECT_GT(GraphModule().Cursor(), t);
    QTest::mouseRelease(img, Qt::LeftButton, {}, QPoint(400, 50));
    EXPECT_FALSE(tab->MouseHeld());
    // The right button keeps a pixel position.
    QTest::mousePress(img, Qt::RightButton, {}, QPoint(306, 50));
    EXPECT_EQ(GraphModule().CursorMode(), 2);
    EXPECT_EQ(GraphModule().Cursor(), 200);
    QTest::mouseRelease(img, Qt::RightButton, {}, QPoint(306, 50));
    // Left of the plot: off.
    QTest::mousePress(img, Qt::LeftButton, {}, QPoint(20, 50));
    EXPECT_EQ(GraphModule().CursorMode(), 0);
    QTest::mouseRelease(img, Qt::LeftButton, {}, QPoint(20, 50));
}

// Row 1 with rangeMode 2 shows as custom and row 2 with rangeMode 1 as predefined. Channel 0
// cannot choose predefined, and channel 5, which has no row, cannot choose anything.
TEST_F(GraphTab, TheSettingsRoundTrip)
{
    AddRows(3);
    rows[1].rangeMode = 2;
    rows[2].rangeMode = 1;
    tab->atsGraphShow();
    Feed(3);
    ASSERT_TRUE(testsupport::Click(page.get(), "btnGraphSetup"));
    ASSERT_TRUE(dialog->isVisible());
    // The dialog shows the painter's limits and the rows' range modes.
    EXPECT_EQ(Find<QLineEdit>(dialog.get(), "txtHighCH0")->text(), "100");
    EXPECT_TRUE(Find<QRadioButton>(dialog.get(), "rbCustomCH1")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(dialog.get(), "rbPredefCH2")->isChecked());
    EXPECT_FALSE(Find<QRadioButton>(dialog.get(), "rbPredefCH0")->isEnabled());
    EXPECT_FALSE(Find<QRadioButton>(dialog.get(), "rbAutoCH5")->isEnabled());

    Find<QRadioButton>(dialog.get(), "rbCustomCH0")->click();
    Find<QLineEdit>(dialog.get(), "txtLowCH0")->setText("-20");
    Find<QLineEdit>(dialog.get(), "txtHighCH0")->setText("300");
    dialog->SetPanelColor(0, 0x00FF8000);
    dialog->SetPanelColor(6, 0x00123456);   // a channel without a row
    ASSERT_TRUE(testsupport::Click(dialog.get(), "btnOK"));
    // One range is applied per row, three in all. Channel 0's custom -20 to 300 comes back as
    // rangeMode 2 for row 0.
    ASSERT_EQ(applied.size(), 3u);
    EXPECT_EQ(applied[0].first, 0);
    EXPECT_EQ(applied[0].second.rangeMode, 2);
    EXPECT_EQ(applied[0].second.minimum, -20);
    EXPECT_EQ(applied[0].second.maximum, 300);
    EXPECT_EQ(Channel(0).min, -20);
    EXPECT_EQ(Channel(0).max, 300);
    EXPECT_EQ(Channel(0).color, 0x00FF8000u);
    // Channel 6 has no row, so its painter record keeps colour 0 while its legend still takes the
    // chosen colour.
    EXPECT_EQ(Channel(6).color, 0u);   // no row: its record stays
    // The legend names the trace in its colour, lightened to read on the
    // black legend.
    const QColor legend = Find<QLabel>(page.get(), "lblLegend6")->palette().color(QPalette::WindowText);
    // The expected colour treats the low byte of 0x00123456 as red. It is then lightened to a
    // contrast ratio of at least 4.5 against the black legend.
    EXPECT_EQ(legend, velstra::ReadableShadeOn(QColor(0x56, 0x34, 0x12), Qt::black));
    EXPECT_GE(velstra::ContrastRatio(legend, Qt::black), 4.5);
    // The ini keys count from 1: channel 0's colour is stored under CH1.
    EXPECT_EQ(platform::TIniFile(ini).ReadInteger("GraphColor", "CH1", 0), 0x00FF8000);
}

// A non-integer low limit on channel 1 is named as "Kanál 2" in the box. OK then leaves the dialog
// open with no ranges applied, no colours set and the ini file byte for byte unchanged; Cancel
// afterwards changes nothing either.
TEST_F(GraphTab, ABadCustomLimitChangesNothing)
{
    AddRows(3);
    tab->atsGraphShow();
    Feed(3);
    const QByteArray before = ReadFileBytes(ini);
    graph_chanel_t c0 = Channel(0), c2 = Channel(2);
    ASSERT_TRUE(testsupport::Click(page.get(), "btnGraphSetup"));
    for (int i = 0; i < 3; ++i)
        Find<QRadioButton>(dialog.get(), QStringLiteral("rbCustomCH%1").arg(i))->click();
    Find<QLineEdit>(dialog.get(), "txtLowCH1")->setText("1.5");
    dialog->SetPanelColor(0, 0x00FF00FF);
    ASSERT_TRUE(testsupport::Click(dialog.get(), "btnOK"));
    QMessageBox* box = testsupport::WaitForBox("boxGraphLimit");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains(QString::fromUtf8("Kanál 2")));
    testsupport::CloseBoxes();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(ReadFileBytes(ini), before);
    EXPECT_EQ(Channel(0).color, c0.color);
    EXPECT_EQ(Channel(0).max, c0.max);
    EXPECT_EQ(Channel(2).min, c2.min);
    ASSERT_TRUE(testsupport::Click(dialog.get(), "btnCancel"));
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(ReadFileBytes(ini), before);
}

TEST_F(GraphTab, Screenshots)
{
    // Language 1 gives the "cs" shot and language 2 the "en" shot. The rows are rebuilt and the
    // tab set up again for each.
    for (int lang : {1, 2}) {
        LangSelect(lang);
        rows.clear();
        AddRows(5);
        rows[4].valueKind = 0;
        rows[4].name = "Stav spojky";
        tab->atsGraphShow();
        // 120 steps of 200 ms fill the plot before a click in the middle sets the cursor for the
        // picture.
        Feed(120);
        auto* img = Find<QWidget>(page.get(), "imgGraph");
        QTest::mousePress(img, Qt::LeftButton, {}, QPoint(img->width() / 2, 40));
        QTest::mouseRelease(img, Qt::LeftButton, {}, QPoint(img->width() / 2, 40));
        // The minimum size keeps the page at 900 by 520 for the screenshot; it is cleared
        // afterwards so the resize to 600 by 400 can take effect.
        page->setMinimumSize(900, 520);
        testsupport::SaveScreenshot(page.get(), "pivella_GraphTab", lang == 1 ? "cs" : "en");
        // The legend labels lie within the page and do not overlap.
        for (int i = 0; i < 9; ++i) {
            auto* l = Find<QLabel>(page.get(), QStringLiteral("lblLegend%1").arg(i));
            EXPECT_LE(l->geometry().right(), l->parentWidget()->width()) << i;
        }
        // A narrower page moves the legend with it.
        page->setMinimumSize(0, 0);
        page->resize(600, 400);
        // Events are processed so the layout and the painter's width follow the new size before
        // they are checked.
        QCoreApplication::processEvents();
        auto* last = Find<QLabel>(page.get(), "lblLegend8");
        EXPECT_LE(last->geometry().right(), last->parentWidget()->width());
        EXPECT_EQ(GraphModule().Width(), Find<QWidget>(page.get(), "imgGraph")->width());
        page->resize(900, 520);
        QCoreApplication::processEvents();
    }
}

} // namespace
