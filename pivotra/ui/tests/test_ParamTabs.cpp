// The parameter page's tabs offscreen, fed record by record: the selection
// list with search, counts and switch-all, the graph's channels from the
// classified rows, feeding, pause, zoom, cursor, the graph settings and the
// text size steps.
#include "pivotra/GraphPainter.h"
#include "pivotra/Lang.h"
#include "pivotra/LiveGraph.h"
#include "pivotra/Ovira.h"
#include "pivotra/ParamStatistics.h"
#include "pivotra/ui/CheckBoxItem.h"
#include "pivotra/ui/GraphImage.h"
#include "pivotra/ui/GraphSetForm.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ui/InitCommView.h"
#include "pivotra/ui/OviraParam.h"
#include "pivotra/ui/ParamRowList.h"
#include "pivotra/ui/ParamTabs.h"
#include "pivotra/ui/tests/param_window_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/testsupport_ui.h"
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

using namespace pivotra;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_ParamTabs"));

// Dictionary ids for the three unit texts that SetUp registers. The serial number goes to Open
// unchanged.
constexpr uint32_t kSerial = 0x5101;
constexpr uint32_t kUnitRpm = 100, kUnitTemp = 101, kUnitStates = 102;

// The fixture opens one parameter window per test through the SessionWindow base and keeps a
// controllable clock. The helpers build a parameter screen, feed values into it and reach its
// widgets by object name.
class ParamTabsTest : public ::testing::Test, protected paramwindow::SessionWindow {
protected:
    void SetUp() override
    {
        // Language 2 is the one whose labels the tests expect, such as "Selected: 6".
        // GraphTabScreenshots pairs it with the "en" code.
        LangSelect(2);
        ASSERT_TRUE(dir.isValid());
        // The unit texts carry attributes after a tilde. The copy test shows "1/min" as the RPM
        // unit and no unit for the "~STATES=2" entry. The settings test relies on MIN/MAX giving
        // channel 1 a predefined range.
        paramwindow::DictTexts texts = {
            {kUnitRpm, QStringLiteral("1/min~MIN=0~MAX=7000")},
            {kUnitTemp, QStringLiteral("°C")},
            {kUnitStates, QStringLiteral("~STATES=2")},
            {61, QStringLiteral("Engine RPM")},
            {62, QStringLiteral("Coolant temperature")},
            {63, QStringLiteral("Clutch switch")},
        };
        // Names 1 to 20 back the generic rows that NumericScreen and the scroll test create, so
        // rows from 0x100 upward read "Parameter 1", "Parameter 2" and so on.
        for (uint32_t i = 1; i <= 20; ++i)
            texts.emplace_back(i, QStringLiteral("Parameter %1").arg(i));
        Open(kSerial, "engp.den", texts, QSize(760, 560));
        // The ini file sits in the temporary directory, so saved graph settings can be read back
        // in GraphSettingsApplyToEnabledChannelsOnOk and vanish with the test.
        config->IniFile = dir.filePath(QStringLiteral("Belvane.ini"));
        tabs = form->ParamTabs();
        ASSERT_NE(tabs, nullptr);
        // The tabs read time only through Tick. Setting `now` decides exactly how much time passes
        // between records, so the pause and zoom timings are exact.
        tabs->Tick = [this] { return now; };
    }
    void TearDown() override { Close(); }

    te_TA& R() { return *form->Record; }

    // A new screen with parameter tabs.
    void NewScreen()
    {
        // Resets the form's per-screen counters and the record, then marks it as a new parameter
        // screen. The items added afterwards make up the rows once Show() runs.
        form->ProcedureOptions = OPTION_PARAM_LIST;
        form->DisplayCount = 0;
        form->Key = 0;
        R() = te_TA();
        R().ScreenKind = SCREEN_PARAMETERS;
        R().ScreenFlags = SCREEN_FLAG_NEW_SCREEN;
        R().ItemCount = 0;
    }
    void Add(uint32_t number, uint32_t nameId, uint32_t unitId = 0)
    {
        sessionparts::AddItem(R(), ITEM_VALUE_ROW, number, nameId, unitId);
    }
    void Show() { form->DisplayAutomatRecord(); }
    // The next record with a value for every item (`value(i)`).
    void Next(const std::function<QString(int)>& value)
    {
        // Clearing the new-screen flag makes this an update of the current rows rather than a
        // fresh screen. FLAG_NEW_VALUE on each item marks its text as a value to take in.
        R().ScreenFlags = 0;
        R().Result = 0;
        R().Answer = 0;
        // The loop covers every item now in the record, so `value` is called with indexes 0 to
        // ItemCount−1.
        for (int i = 0; i < R().ItemCount; ++i) {
            te_TA_item& it = R().Items[static_cast<size_t>(i)];
            it.SetTextString(value(i));
            it.Flags |= FLAG_NEW_VALUE;
        }
        form->DisplayAutomatRecord();
    }
    QTabWidget* Tabs() { return Find<QTabWidget>(form.get(), "paramTabs"); }
    // Switching the current widget of the tab widget is how the tests enter a tab. Entering the
    // graph tab arms the graph set-up, and entering the selection tab empties its search.
    void OpenTab(const char* name) { Tabs()->setCurrentWidget(Find<QWidget>(form.get(), QLatin1String(name))); }
    // A screen of `rows` numeric rows (and what `extra` adds), values sent
    // three times so that every row is classified.
    void NumericScreen(int rows, const std::function<void()>& extra = {})
    {
        // Every row uses the RPM unit and a generic name, so all are numeric. After Show(), three
        // records give row i the values 100(i+1), 100(i+1)+1 and 100(i+1)+2. For example, row 0
        // gets 100, 101 and 102, which is enough for a row to be classified.
        NewScreen();
        for (int i = 0; i < rows; ++i)
            Add(0x100 + i, 1 + i, kUnitRpm);
        if (extra)
            extra();
        Show();
        for (int k = 0; k < 3; ++k)
            Next([&](int i) { return QString::number(100 * (i + 1) + k); });
    }
    QString Label(const char* name) { return Find<QLabel>(form.get(), QLatin1String(name))->text(); }

    QTemporaryDir dir;
    TParamTabs* tabs = nullptr;
    uint32_t now = 100000;
};

// Reads the display text of every row the list model holds. After a search, that means only the
// rows the search leaves.
QStringList ListTexts(QListView* lv)
{
    QStringList out;
    for (int i = 0; i < lv->model()->rowCount(); ++i)
        out << lv->model()->index(i, 0).data().toString();
    return out;
}

// True only for a fully checked item. A partial or missing check state counts as unchecked.
bool Checked(QListView* lv, int item)
{
    return lv->model()->index(item, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// Clicks item `item` at `x` from the right end of its check box item and 10
// below its top.
void ClickItem(QListView* lv, int item, int fromRight)
{
    // ItemRect gives the drawn area of the item within the list's width. Clicks near its right end
    // hit the check box, and clicks near its left end hit the name, as the pick lambda does.
    const QRectF r = TCheckBoxItemDelegate::ItemRect(lv->visualRect(lv->model()->index(item, 0)), lv->width());
    QTest::mouseClick(lv->viewport(), Qt::LeftButton, {}, QPoint(int(r.right()) - fromRight, int(r.top()) + 10));
}

// Where the check boxes of the items in view are drawn: the right edge of
// each grey box, found from the right on the middle line of its item.
std::set<int> BoxColumns(QListView* lv)
{
    // Grabs the viewport as drawn, so the check is on the actual pixels, not on the delegate's
    // geometry.
    const QImage img = lv->viewport()->grab().toImage();
    std::set<int> xs;
    for (int i = 0; i < lv->model()->rowCount(); ++i) {
        const QRect r = lv->visualRect(lv->model()->index(i, 0));
        // Items scrolled out of the grabbed image are skipped; only visible rows are measured.
        if (r.bottom() >= img.height() || r.top() < 0)
            continue;
        // Scans right to left on row top + 15 and masks off alpha. The first pure 0x808080 pixel
        // marks the box's right edge. Equal x for every row gives a set of size one.
        for (int x = img.width() - 1; x >= 0; --x)
            if ((img.pixel(x, r.top() + 15) & 0xFFFFFF) == 0x808080) {
                xs.insert(x);
                break;
            }
    }
    return xs;
}

} // namespace

// LegendLabelPlace lays labels out in three columns; index 3 wraps back to column 0, and index 7
// lands in column 1. All the cases fit x = 8 + 100·column and width = (panel − 31) / 3. For
// example, (316 − 31) / 3 = 95, and a 16-wide panel gives −5, which is passed on as is.
TEST(ParamTabsLayout, LegendLabelsInThreeColumns)
{
    const std::vector<std::tuple<int, int, int, int>> cases = {
        // panel width, label, x, width
        {316, 0, 8, 95}, {316, 1, 108, 95}, {316, 2, 208, 95}, {316, 3, 8, 95}, {316, 7, 108, 95}, {16, 4, 8, -5}};
    for (auto [panel, i, x, w] : cases) {
        const LegendPlace p = LegendLabelPlace(panel, i);
        EXPECT_EQ(p.x, x) << panel << " " << i;
        EXPECT_EQ(p.width, w) << panel << " " << i;
    }
    // GraphValueOf accepts a decimal comma and surrounding spaces. Text with letters, a trailing
    // unit, "nan" and the empty string all give 0.
    for (auto [text, value] : std::vector<std::pair<const char*, float>>{
             {"12,5", 12.5f}, {" 7.25 ", 7.25f}, {"-3", -3.0f}, {"abc", 0.0f}, {"", 0.0f}, {"12 V", 0.0f}, {"nan", 0.0f}})
        EXPECT_FLOAT_EQ(GraphValueOf(QLatin1String(text)), value) << text;
}

// Three named rows with different units plus three generic rows, all shown at first, so each of
// the three counters reads 6.
TEST_F(ParamTabsTest, SelectionListSearchesCountsAndSwitchesRows)
{
    NewScreen();
    Add(0x100, 61, kUnitRpm);
    Add(0x101, 62, kUnitTemp);
    Add(0x102, 63, kUnitStates);
    for (int i = 0; i < 3; ++i)
        Add(0x200 + i, 1 + i);
    Show();
    OpenTab("tabParamSelection");
    auto* lv = Find<QListView>(form.get(), "lv_paramSelection");
    EXPECT_EQ(lv->model()->rowCount(), 6);
    EXPECT_EQ(Label("lblParamSelected"), "Selected: 6");
    EXPECT_EQ(Label("lblParamShown"), "Shown: 6");
    EXPECT_EQ(Label("lblParamCount"), "Total: 6");

    auto* search = Find<QLineEdit>(form.get(), "paramSelectionSearch");
    search->setFocus();
    // The search is case-insensitive by these cases: "rpm" finds "Engine RPM", and "PARAMETER"
    // finds the three generic rows.
    QTest::keyClicks(search, "rpm");
    EXPECT_EQ(ListTexts(lv), QStringList{"Engine RPM"});
    EXPECT_EQ(Label("lblParamShown"), "Shown: 1");
    search->clear();
    QTest::keyClicks(search, "PARAMETER");
    EXPECT_EQ(lv->model()->rowCount(), 3);

    // Unticking a row hides it and counts it out.
    EXPECT_TRUE(Checked(lv, 0));
    // After the "PARAMETER" search, list item 0 is form row 3, the first generic row, so unticking
    // it hides Screen.Rows[3]. RowTop of −1 shows the row list gives it no place.
    ClickItem(lv, 0, 8);
    EXPECT_FALSE(Checked(lv, 0));
    EXPECT_FALSE(form->Screen.Rows[3]->IsShown());
    EXPECT_EQ(form->RowList()->RowTop(3), -1);
    EXPECT_EQ(Label("lblParamSelected"), "Selected: 5");

    // Switch-all hides every row first, then shows them all; the state lasts
    // for the program run.
    TParamTabs::SwitchAllState = 0;
    // The first click hides all rows even though five were shown. The second shows all six,
    // including the row that was unticked before.
    ASSERT_TRUE(testsupport::Click(form.get(), "btnParamOnOfAll"));
    EXPECT_EQ(TParamTabs::SwitchAllState, 1);
    EXPECT_EQ(Label("lblParamSelected"), "Selected: 0");
    for (TParamRow* r : form->Screen.Rows)
        EXPECT_FALSE(r->IsShown());
    ASSERT_TRUE(testsupport::Click(form.get(), "btnParamOnOfAll"));
    EXPECT_EQ(TParamTabs::SwitchAllState, 0);
    EXPECT_EQ(Label("lblParamSelected"), "Selected: 6");

    // Entering the tab again empties the search.
    OpenTab("tabParamList");
    // Leaving for the list tab and coming back is what clears the search text and refills the list
    // with all six rows.
    OpenTab("tabParamSelection");
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(lv->model()->rowCount(), 6);
}

// The check boxes of the selection list stand in one column, also when the
// list is filled again (a search, the switch-all button) and has a scroll bar.
TEST_F(ParamTabsTest, SelectionCheckBoxesStandInOneColumn)
{
    // Twenty rows in a 560-high window give the list a scroll bar, whose width the boxes must not
    // straddle.
    NewScreen();
    for (int i = 0; i < 20; ++i)
        Add(0x100 + i, 1 + i, kUnitRpm);
    Show();
    OpenTab("tabParamSelection");
    auto* lv = Find<QListView>(form.get(), "lv_paramSelection");
    auto boxColumns = [&] { return BoxColumns(lv); };
    // Lets pending layout and paint events run before the viewport is grabbed.
    QCoreApplication::processEvents();
    EXPECT_EQ(boxColumns().size(), 1u);
    auto* search = Find<QLineEdit>(form.get(), "paramSelectionSearch");
    // Typing, clearing and typing again makes the list refill twice. "P" matches all twenty names,
    // so the count returns to 20 before the columns are checked.
    QTest::keyClicks(search, "Parameter 1");
    search->clear();
    QTest::keyClicks(search, "P");
    QCoreApplication::processEvents();
    EXPECT_EQ(lv->model()->rowCount(), 20);
    EXPECT_EQ(boxColumns().size(), 1u) << "refilled";
    // Reset for the same reason as in the first selection test: the switch state carries over from
    // earlier tests in the run.
    TParamTabs::SwitchAllState = 0;
    ASSERT_TRUE(testsupport::Click(form.get(), "btnParamOnOfAll"));
    QCoreApplication::processEvents();
    EXPECT_EQ(boxColumns().size(), 1u) << "switched";
}

// The parameter page carries the buttons that act and no others (a button
// that does nothing is not left for the user to find).
TEST_F(ParamTabsTest, TheParameterPageHasOnlyButtonsThatAct)
{
    // Only named buttons count. Those inside the row list are left out, since each row has its
    // own.
    QWidget* page = Find<QWidget>(form.get(), "panelParam");
    QWidget* rows = Find<QWidget>(form.get(), "sc_paramList");
    QStringList names;
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (!b->objectName().isEmpty() && !rows->isAncestorOf(b))   // the rows' own buttons aside
            names << b->objectName();
    names.sort();
    // The names are sorted, so the expected string is in alphabetical order rather than screen
    // order.
    EXPECT_EQ(names.join(QLatin1Char(' ')).toStdString(),
              "btnGraphSetup btnGraphZoomMinus btnGraphZoomPlus btnParamCopy btnParamLog btnParamOnOfAll "
              "btnParamPause btnParamPrint btnParamSave");
}

// Copy: the picked names of the selection list go to the clipboard, each
// with its unit, in list order; with nothing picked every item the search
// leaves. Picking a name leaves its check box alone.
TEST_F(ParamTabsTest, CopyPutsThePickedSelectionItemsOnTheClipboard)
{
    NewScreen();
    Add(0x100, 61, kUnitRpm);
    Add(0x101, 62, kUnitTemp);
    Add(0x102, 63, kUnitStates);   // attributes only: no unit
    Add(0x200, 1);
    Show();
    OpenTab("tabParamSelection");
    auto* lv = Find<QListView>(form.get(), "lv_paramSelection");
    auto* copy = Find<QPushButton>(form.get(), "btnParamCopy");
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isVisibleTo(form.get()));
    QClipboard* clip = QApplication::clipboard();
    // The clipboard is seeded with a marker first. That way a copy yielding nothing still shows up
    // as a change to the empty string, not as the old text.
    auto copied = [&] {
        clip->setText(QStringLiteral("left from before"));
        copy->click();
        return clip->text();
    };
    // Picks item `item` with a click on its name, `modifiers` held.
    auto pick = [&](int item, Qt::KeyboardModifiers modifiers = {}) {
        const QRectF r = TCheckBoxItemDelegate::ItemRect(lv->visualRect(lv->model()->index(item, 0)), lv->width());
        QTest::mouseClick(lv->viewport(), Qt::LeftButton, modifiers, QPoint(int(r.left()) + 10, int(r.top()) + 10));
    };

    // Lines end in CRLF, each name carries its unit in brackets, and the states row has no bracket
    // at all.
    const QString all = QStringLiteral("Engine RPM [1/min]\r\nCoolant temperature [°C]\r\nClutch switch\r\n"
                                       "Parameter 1\r\n");
    EXPECT_EQ(copied(), all) << "nothing picked";

    // Picking item 2 and then item 0 with Ctrl makes a two-item selection. The copy still comes
    // out in list order, 0 then 2.
    pick(2);
    pick(0, Qt::ControlModifier);
    EXPECT_EQ(lv->selectionModel()->selectedIndexes().size(), 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Checked(lv, i)) << "a pick does not switch item " << i;
    EXPECT_EQ(copied(), QStringLiteral("Engine RPM [1/min]\r\nClutch switch\r\n")) << "in list order";

    // The check box still switches, and does not pick.
    lv->clearSelection();
    // Clicking 8 pixels from the right end hits the check box, as in ClickItem. It unchecks item 1
    // without selecting it, so the copy falls back to every listed item.
    ClickItem(lv, 1, 8);
    EXPECT_FALSE(Checked(lv, 1));
    EXPECT_TRUE(lv->selectionModel()->selectedIndexes().isEmpty());
    EXPECT_EQ(copied(), all) << "hidden rows are copied as listed";

    // A search: what it leaves; nothing left empties the clipboard.
    auto* search = Find<QLineEdit>(form.get(), "paramSelectionSearch");
    // "temp" leaves only the coolant row. The extra keys make "temperature of nothing", which
    // matches no row, and the copy then empties the clipboard.
    QTest::keyClicks(search, "temp");
    EXPECT_EQ(copied(), QStringLiteral("Coolant temperature [°C]\r\n"));
    QTest::keyClicks(search, "erature of nothing");
    EXPECT_EQ(lv->model()->rowCount(), 0);
    EXPECT_EQ(copied(), QString());
}

TEST_F(ParamTabsTest, GraphTakesTheFirstEightClassifiedShownRows)
{
    // Ten numeric rows, all classified by NumericScreen, so only the eight-channel limit keeps
    // rows 9 and 10 out.
    NumericScreen(10);
    OpenTab("tabParamGraph");
    // Entering the tab only arms the set-up. The zoom stays disabled until the next record builds
    // the channels.
    EXPECT_TRUE(form->GraphSetUp);
    EXPECT_FALSE(Find<QWidget>(form.get(), "btnGraphZoomPlus")->isEnabled());
    Next([](int i) { return QString::number(i); });
    EXPECT_FALSE(form->GraphSetUp);
    ASSERT_NE(tabs->Store(), nullptr);
    EXPECT_EQ(tabs->ChannelCount(), 8);
    EXPECT_EQ(tabs->Store()->GetChannelCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(tabs->ChannelRow(i), form->Screen.Rows[size_t(i)]);
    // 128 is the sample span before any zoom. The zoom test halves and doubles it from here.
    EXPECT_EQ(GraphGetSampleCount(), 128);
    EXPECT_TRUE(Find<QWidget>(form.get(), "btnGraphZoomPlus")->isEnabled());
    EXPECT_TRUE(Find<QWidget>(form.get(), "btnGraphSetup")->isEnabled());
    // Channel 0 takes the unit text without its attributes, is drawn (shown 1) in style 1, and
    // gets the first default colour.
    graph_chanel_t c;
    EXPECT_EQ(GraphGetChannel(0, c), "1/min");
    EXPECT_EQ(c.shown, 1);
    EXPECT_EQ(c.style, 1);
    EXPECT_EQ(c.color, kDefaultGraphColors[0]);
    EXPECT_EQ(Label("lblLegend0"), "Parameter 1");
    EXPECT_EQ(Label("lblLegend7"), "Parameter 8");
    // Every group of the settings dialog is in use.
    for (int n = 1; n <= 8; ++n)
        EXPECT_TRUE(Find<QGroupBox>(tabs->GraphSettings(), QStringLiteral("gbCH%1").arg(n))->isEnabled());
}

TEST_F(ParamTabsTest, GraphSkipsHiddenAndUnclassifiedRowsAndMarksTheRestUnused)
{
    // Three rows: a hidden one, a text row and a numeric one; the text row
    // draws steps.
    NewScreen();
    // The states row is fed "ON", so it is classified as text. The two value rows get 10, 11 and
    // 12.
    Add(0x100, 61, kUnitRpm);
    Add(0x101, 63, kUnitStates);
    Add(0x102, 62, kUnitTemp);
    Show();
    for (int k = 0; k < 3; ++k)
        Next([&](int i) { return i == 1 ? QStringLiteral("ON") : QString::number(10 + k); });
    // Hiding row 0 after classification, before the tab is entered, leaves rows 1 and 2 for
    // channels 0 and 1.
    form->SetRowShown(0, false);
    OpenTab("tabParamGraph");
    Next([](int i) { return i == 1 ? QStringLiteral("OFF") : QStringLiteral("12"); });
    ASSERT_EQ(tabs->ChannelCount(), 2);
    EXPECT_EQ(tabs->ChannelRow(0), form->Screen.Rows[1]);
    EXPECT_EQ(tabs->ChannelRow(1), form->Screen.Rows[2]);
    graph_chanel_t c;
    GraphGetChannel(0, c);
    // The text row is on channel 0; a style other than 1 is how its steps show.
    EXPECT_NE(c.style, 1);
    // Channel 2 onward has no row: it is not shown, its legend reads "---", and its settings group
    // is disabled.
    GraphGetChannel(2, c);
    EXPECT_EQ(c.shown, 0);
    EXPECT_EQ(Label("lblLegend2"), "---");
    EXPECT_FALSE(Find<QGroupBox>(tabs->GraphSettings(), "gbCH3")->isEnabled());
    EXPECT_TRUE(Find<QGroupBox>(tabs->GraphSettings(), "gbCH2")->isEnabled());
}

TEST_F(ParamTabsTest, NothingToGraphRetriesUntilRowsAreClassified)
{
    NewScreen();
    Add(0x100, 61, kUnitRpm);
    Show();
    OpenTab("tabParamGraph");
    // The row is shown but its kind is not decided yet: tried again.
    Next([](int) { return QStringLiteral("1"); });
    EXPECT_TRUE(form->GraphSetUp);
    EXPECT_EQ(GraphModule().Ready(), 0);
    EXPECT_EQ(tabs->Store(), nullptr);
    // The third value classifies the row, and that same record finishes the set-up with one
    // channel.
    Next([](int) { return QStringLiteral("2"); });
    Next([](int) { return QStringLiteral("3"); });
    EXPECT_FALSE(form->GraphSetUp);
    EXPECT_EQ(tabs->ChannelCount(), 1);
    EXPECT_EQ(GraphModule().Ready(), 1);

    // No row shown at all: set up, with nothing to draw.
    form->SetRowShown(0, false);
    // Leaving the tab and coming back arms a new set-up for the next record.
    OpenTab("tabParamList");
    OpenTab("tabParamGraph");
    Next([](int) { return QStringLiteral("4"); });
    EXPECT_FALSE(form->GraphSetUp);
    EXPECT_EQ(GraphModule().Ready(), 0);
}

TEST_F(ParamTabsTest, FeedingTakesDecimalCommasAndPausedTimeStaysOffTheAxis)
{
    NewScreen();
    Add(0x100, 62, kUnitTemp);
    Show();
    // Values 10,5, 11,5 and 12,5 classify the row as numeric while the comma form is in use.
    for (int k = 0; k < 3; ++k)
        Next([&](int) { return QStringLiteral("1%1,5").arg(k); });
    OpenTab("tabParamGraph");
    now = 1000;
    // The set-up record starts the graph clock at now = 1000. By the expectations below, 1000 ms
    // later reads as time 10 and 2000 ms later as 20.
    Next([](int) { return QStringLiteral("12,5"); });  // set-up: the clock starts
    ASSERT_NE(tabs->Store(), nullptr);
    now = 2000;
    Next([](int) { return QStringLiteral("12,5"); });
    now = 3000;
    Next([](int) { return QStringLiteral("13"); });
    // One row after three records: the stored row holds 12.5, the decimal-comma value, at time 10.
    const LiveGraph* store = tabs->Store();
    ASSERT_EQ(store->GetRowCount(), 1);
    EXPECT_EQ(store->GetTime(0), 10);
    EXPECT_FLOAT_EQ(store->GetValue(0, 0), 12.5f);

    // Five seconds of pause: no values, and the axis goes on where it stopped.
    auto* pause = Find<QPushButton>(form.get(), "btnParamPause");
    ASSERT_TRUE(pause->isEnabled());
    // Pause starts at now = 3000 and ends at 8000, so PausedTotal is 5000. The 99 fed meanwhile
    // never reaches the store.
    pause->click();
    EXPECT_TRUE(pause->isChecked());
    now = 5000;
    Next([](int) { return QStringLiteral("99"); });
    now = 8000;
    pause->click();
    EXPECT_EQ(tabs->PausedTotal(), 5000u);
    now = 9000;
    // At 9000 the next stored row holds 13 at time 20. The paused span adds nothing to the axis;
    // 9000 − 1000 − 5000 = 3000 ms of running time.
    Next([](int) { return QStringLiteral("14"); });
    ASSERT_EQ(store->GetRowCount(), 2);
    EXPECT_EQ(store->GetTime(1), 20);
    EXPECT_FLOAT_EQ(store->GetValue(0, 1), 13.0f);
    EXPECT_EQ(GraphModule().Offset(), 10);
    graph_chanel_t c;
    GraphGetChannel(0, c);
    // The channel range stretches to cover at least 12 to 14, the values fed.
    EXPECT_LE(c.min, 12);
    EXPECT_GE(c.max, 14);
}

TEST_F(ParamTabsTest, ZoomHalvesOrDoublesTheSpanAndEmptiesTheStore)
{
    NumericScreen(2);
    OpenTab("tabParamGraph");
    // Steps of 200 ms put rows into the store before zooming, so the empty store after the click
    // is the zoom's doing.
    for (int k = 0; k < 4; ++k) {
        now += 200;
        Next([&](int) { return QString::number(k); });
    }
    ASSERT_GT(tabs->Store()->GetRowCount(), 0);
    // Zoom in halves 128 to 64 and resizes the store to match. Each zoom also empties it.
    ASSERT_TRUE(testsupport::Click(form.get(), "btnGraphZoomPlus"));
    EXPECT_EQ(GraphGetSampleCount(), 64);
    EXPECT_EQ(tabs->Store()->Capacity(), 64);
    EXPECT_EQ(tabs->Store()->GetRowCount(), 0);
    // Two zoom-outs go from 64 to 128 to 256.
    ASSERT_TRUE(testsupport::Click(form.get(), "btnGraphZoomMinus"));
    ASSERT_TRUE(testsupport::Click(form.get(), "btnGraphZoomMinus"));
    EXPECT_EQ(GraphGetSampleCount(), 256);
    EXPECT_EQ(tabs->Store()->Capacity(), 256);
    // Five zoom-ins take 256 through 128, 64, 32 and 16 down to 8.
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(testsupport::Click(form.get(), "btnGraphZoomPlus"));
    EXPECT_EQ(GraphGetSampleCount(), 8);
}

TEST_F(ParamTabsTest, CursorFollowsTheMouseWhileDragging)
{
    NumericScreen(1);
    OpenTab("tabParamGraph");
    Next([](int) { return QStringLiteral("5"); });
    auto* img = Find<QWidget>(form.get(), "imgGraph");
    ASSERT_NE(img, nullptr);
    ASSERT_GT(img->width(), 200);
    // A left press inside the plot sets cursor mode 1. A right press sets mode 2 and places the
    // cursor: 50 at x = 156 and 60 at x = 166, so 10 pixels here move it by 10.
    QTest::mousePress(img, Qt::LeftButton, {}, QPoint(150, 40));
    EXPECT_EQ(GraphModule().CursorMode(), 1);
    QTest::mouseRelease(img, Qt::LeftButton, {}, QPoint(150, 40));
    QTest::mousePress(img, Qt::RightButton, {}, QPoint(156, 40));
    EXPECT_EQ(GraphModule().CursorMode(), 2);
    EXPECT_EQ(GraphModule().Cursor(), 50);
    // Sent by hand with the right button held, as a drag; the same event after the release changes
    // nothing.
    QMouseEvent move(QEvent::MouseMove, QPointF(166, 40), img->mapToGlobal(QPointF(166, 40)), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(img, &move);
    EXPECT_EQ(GraphModule().Cursor(), 60);
    QTest::mouseRelease(img, Qt::RightButton, {}, QPoint(166, 40));
    QApplication::sendEvent(img, &move);  // not dragging: no change
    // x = 20 is left of the plot, and a press there turns the cursor off (mode 0).
    QTest::mousePress(img, Qt::LeftButton, {}, QPoint(20, 40));  // left of the plot: off
    EXPECT_EQ(GraphModule().CursorMode(), 0);
}

TEST_F(ParamTabsTest, GraphSettingsApplyToEnabledChannelsOnOk)
{
    NumericScreen(2);
    OpenTab("tabParamGraph");
    Next([](int) { return QStringLiteral("50"); });
    ASSERT_EQ(tabs->ChannelCount(), 2);
    ASSERT_TRUE(testsupport::Click(form.get(), "btnGraphSetup"));
    TfrmGraphSet* set = tabs->GraphSettings();
    ASSERT_TRUE(set->isVisible());
    graph_chanel_t c0;
    GraphGetChannel(0, c0);
    // The dialog opens with channel 1's current range in its edit boxes, formatted by
    // QString::number.
    EXPECT_EQ(Find<QLineEdit>(set, "txtLowCH1")->text(), QString::number(c0.min));
    EXPECT_EQ(Find<QLineEdit>(set, "txtHighCH1")->text(), QString::number(c0.max));
    // The unit's range makes channel 1 predefined.
    EXPECT_TRUE(Find<QRadioButton>(set, "rbPredefCH1")->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(set, "rbPredefCH1")->isEnabled());

    // Channel 1 is switched to a custom range of −20 to 300, and channel 2 to automatic. The
    // colour dialog is replaced by a callback that returns the colour at once, so ChooseColor(0)
    // needs no user.
    Find<QRadioButton>(set, "rbCustomCH1")->click();
    Find<QLineEdit>(set, "txtLowCH1")->setText("-20");
    Find<QLineEdit>(set, "txtHighCH1")->setText("300");
    Find<QRadioButton>(set, "rbAutoCH2")->click();
    set->ColorChooser = [](QColor, std::function<void(QColor)> done) { done(QColor(0x10, 0x20, 0x30)); };
    set->ChooseColor(0);
    ASSERT_TRUE(testsupport::Click(set, "btnOK"));
    EXPECT_FALSE(set->isVisible());

    // OK writes back into each row's statistics. A custom range clears AutoMin, and automatic sets
    // both AutoMin and AutoMax.
    const TParamStatistics& s0 = form->Screen.Rows[0]->Statistics();
    EXPECT_EQ(s0.RangeFromDictionary, RANGE_CUSTOM);
    EXPECT_FALSE(s0.AutoMin);
    EXPECT_DOUBLE_EQ(s0.Minimum, -20);
    EXPECT_DOUBLE_EQ(s0.Maximum, 300);
    const TParamStatistics& s1 = form->Screen.Rows[1]->Statistics();
    EXPECT_EQ(s1.RangeFromDictionary, RANGE_AUTOMATIC);
    EXPECT_TRUE(s1.AutoMin);
    EXPECT_TRUE(s1.AutoMax);
    GraphGetChannel(0, c0);
    // The graph channel takes the chosen colour with full alpha, 0xFF102030. −15720400 is that
    // same 32-bit pattern read as a signed integer, which is the form the ini file holds.
    EXPECT_EQ(c0.color, 0xFF102030u);
    EXPECT_EQ(c0.min, -20);
    EXPECT_EQ(c0.max, 300);
    QFile ini(config->IniFile);
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("CH1=-15720400"));

    // Cancel changes nothing.
    ASSERT_TRUE(testsupport::Click(form.get(), "btnGraphSetup"));
    // The change to automatic is made in the dialog but dropped by Cancel, so row 0 stays custom.
    Find<QRadioButton>(set, "rbAutoCH1")->click();
    ASSERT_TRUE(testsupport::Click(set, "btnCancel"));
    EXPECT_EQ(form->Screen.Rows[0]->Statistics().RangeFromDictionary, RANGE_CUSTOM);
}

TEST_F(ParamTabsTest, TextSizeStepsStopAtTheEnds)
{
    NumericScreen(1);
    // Starting from index 0, ApplyParamFont(0) just applies the smallest size, which disables the
    // smaller button. A further −1 step leaves the index at 0.
    form->ParamFontIndex = 0;
    form->ApplyParamFont(0);
    EXPECT_FALSE(Find<QWidget>(form.get(), "btnTextSmaller")->isEnabled());
    form->ApplyParamFont(-1);
    EXPECT_EQ(form->ParamFontIndex, 0);
    EXPECT_EQ(kParamFontSizes[size_t(form->ParamFontIndex)], -8);
    // Five steps up from 0 stop at index 3, where the bigger button is disabled and the smaller
    // one enabled again.
    for (int i = 0; i < 5; ++i)
        form->ApplyParamFont(+1);
    EXPECT_EQ(form->ParamFontIndex, 3);
    EXPECT_FALSE(Find<QWidget>(form.get(), "btnTextBigger")->isEnabled());
    EXPECT_TRUE(Find<QWidget>(form.get(), "btnTextSmaller")->isEnabled());
}

TEST_F(ParamTabsTest, GraphTabScreenshots)
{
    // Each language builds a fresh screen, so the two screenshots differ only in their texts; 1 is
    // saved as "cs", 2 as "en".
    for (int lang : {1, 2}) {
        LangSelect(lang);
        SetWindowTexts();
        const QString code = lang == 1 ? QStringLiteral("cs") : QStringLiteral("en");
        NewScreen();
        Add(0x100, 61, kUnitRpm);
        Add(0x101, 62, kUnitTemp);
        Add(0x102, 63, kUnitStates);
        Show();
        OpenTab("tabParamGraph");
        // 140 records 100 ms apart. Row 0 swings between 800 and 5800 on a sine, row 1 rises 0.5
        // per step from 20, and row 2 alternates ON and OFF every 20 steps.
        for (int k = 0; k < 140; ++k) {
            now += 100;
            Next([&](int i) {
                if (i == 0)
                    return QString::number(800 + 2500 + int(2500 * std::sin(k / 9.0)));
                if (i == 1)
                    return QString::number(20 + k * 0.5, 'f', 1);
                return (k / 20) % 2 ? QStringLiteral("ON") : QStringLiteral("OFF");
            });
        }
        // A left press in the plot puts the cursor into the picture.
        QTest::mousePress(Find<QWidget>(form.get(), "imgGraph"), Qt::LeftButton, {}, QPoint(400, 60));
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_param_graph"), code);
        // What the picture shows: a trace of each of the three rows in its
        // channel's colour, and the rows' names in the legend.
        auto* graph = dynamic_cast<TGraphImage*>(Find<QWidget>(form.get(), "imgGraph"));
        ASSERT_NE(graph, nullptr);
        const QImage& bitmap = graph->Bitmap();
        for (int c = 0; c < 3; ++c) {
            // Counts pixels that exactly match the channel's default colour with alpha forced to
            // opaque. More than 50 means a trace was drawn, not just a legend swatch.
            const QRgb colour = kDefaultGraphColors[size_t(c)] | 0xFF000000u;
            int pixels = 0;
            for (int y = 0; y < bitmap.height(); ++y)
                for (int x = 0; x < bitmap.width(); ++x)
                    pixels += bitmap.pixel(x, y) == colour ? 1 : 0;
            EXPECT_GT(pixels, 50) << "trace of row " << c;
            // Compared against the label's "fullText" property, not its shown text, so a shortened
            // label still passes.
            EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblLegend%1").arg(c))->property("fullText").toString(),
                      form->Screen.Rows[size_t(c)]->GetTitle());
        }
        OpenTab("tabParamSelection");
        // One name picked for the copy button.
        auto* lv = Find<QListView>(form.get(), "lv_paramSelection");
        // Selecting item 1 directly gives the screenshot a picked name, which the copy button's
        // text accompanies.
        lv->selectionModel()->select(lv->model()->index(1, 0), QItemSelectionModel::Select);
        EXPECT_EQ(Find<QPushButton>(form.get(), "btnParamCopy")->text(), GetLangText(181));
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_param_selection"), code);
    }
}
