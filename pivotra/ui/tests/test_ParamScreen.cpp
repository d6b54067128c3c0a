// The parameter screen offscreen, fed record by record as the worker hands
// them over: rows built from the items (attributes to their rows), the
// 32-row limit with the parameter tabs, values with their continuation
// items, statistics and mini graphs, pause, the write-back within the text
// field, panels, the identification list and Back.
#include "pivotra/Lang.h"
#include "pivotra/Ovira.h"
#include "pivotra/ui/CheckBoxItem.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ui/InitCommView.h"
#include "pivotra/ui/OviraParam.h"
#include "pivotra/ui/ParamRowList.h"
#include "pivotra/ui/tests/param_window_fixture.h"
#include "testsupport/testsupport.h"
#include "testsupport/testsupport_ui.h"
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QListView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace pivotra;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_ParamScreen"));

constexpr uint32_t kSerial = 0x5101;
constexpr uint32_t kUnitRpm = 100, kUnitTemp = 101, kUnitStates = 102, kUnitVolt = 103;

class ParamScreenTest : public ::testing::Test, protected paramwindow::SessionWindow {
protected:
    void SetUp() override
    {
        LangSelect(2);
        paramwindow::DictTexts texts = {
            {kUnitRpm, QStringLiteral("1/min~MIN=0~MAX=7000")},
            {kUnitTemp, QStringLiteral("°C")},
            {kUnitStates, QStringLiteral("~STATES=2")},
            {kUnitVolt, QStringLiteral("V")},
            {400, QStringLiteral("Off")},
            {401, QStringLiteral("On")},
            {500, QString(45, QLatin1Char('7'))},
        };
        for (uint32_t i = 1; i <= 60; ++i)
            texts.emplace_back(i, QStringLiteral("Parameter %1").arg(i));
        Open(kSerial, "engp.den", texts, QSize(760, 560));
    }
    void TearDown() override { Close(); }

    te_TA& R() { return *form->Record; }

    // A new screen: the record emptied, its kind and flags set.
    void NewScreen(uint32_t options)
    {
        form->ProcedureOptions = options;
        form->DisplayCount = 0;
        form->Key = 0;
        R() = te_TA();
        R().ScreenKind = SCREEN_PARAMETERS;
        R().ScreenFlags = SCREEN_FLAG_NEW_SCREEN;
        R().ItemCount = 0;
    }
    te_TA_item& Add(int32_t code, uint32_t number, uint32_t nameId = 0, uint32_t unitId = 0)
    {
        return sessionparts::AddItem(R(), code, number, nameId, unitId);
    }
    // The device's next record of the same screen: the answer fields cleared,
    // the given value texts sent as new values.
    void Next()
    {
        R().ScreenFlags = 0;
        R().Result = 0;
        R().Answer = 0;
        form->DisplayAutomatRecord();
    }
    void SendValue(int item, const QString& text)
    {
        te_TA_item& it = R().Items[static_cast<size_t>(item)];
        it.SetTextString(text);
        it.Flags |= FLAG_NEW_VALUE;
    }

};

bool ShownBit(const te_TA_item& it)
{
    return (it.Flags & FLAG_SHOWN) != 0;
}

} // namespace

TEST_F(ParamScreenTest, FortyRowsWithTabsShowTheFirst32AndKeepStatistics)
{
    NewScreen(OPTION_LOGGING | OPTION_PARAM_LIST);
    for (uint32_t i = 0; i < 40; ++i)
        Add(ITEM_VALUE_ROW, i + 1, i + 1, i % 2 ? kUnitTemp : kUnitRpm);
    form->DisplayAutomatRecord();
    EXPECT_EQ(R().Result, RESULT_NOTHING_YET);
    ASSERT_EQ(form->Screen.Rows.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ShownBit(R().Items[static_cast<size_t>(i)]), i < 32);
        EXPECT_EQ(form->Screen.Rows[static_cast<size_t>(i)]->IsShown(), i < 32);
        EXPECT_TRUE(form->Screen.Rows[static_cast<size_t>(i)]->GraphEnabled());
    }
    EXPECT_EQ(form->RowWidget(0)->objectName(), QStringLiteral("AParam_0"));
    EXPECT_EQ(form->Screen.Rows[1]->GetTitle(), QStringLiteral("Parameter 2"));
    EXPECT_EQ(form->Screen.Rows[1]->GetUnit(), QStringLiteral("°C"));
    EXPECT_TRUE(Find<QCheckBox>(form->RowWidget(0), QStringLiteral("GraphCheckBox"))->isVisibleTo(form.get()));
    auto* tabs = Find<QTabWidget>(form.get(), QStringLiteral("paramTabs"));
    EXPECT_TRUE(tabs->tabBar()->isVisibleTo(form.get()));
    EXPECT_FALSE(Find(form.get(), QStringLiteral("btnParamLog"))->isEnabled());
    EXPECT_TRUE(Find(form.get(), QStringLiteral("btnParamPause"))->isEnabled());

    // Values: the third classifies and starts the statistics; the shown bit
    // follows the rows' visibility on every answer.
    for (const char* v : {"800", "810", "820", "830"}) {
        for (int i = 0; i < 40; ++i)
            SendValue(i, QString::fromLatin1(v));
        Next();
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(ShownBit(R().Items[static_cast<size_t>(i)]), i < 32) << i;
            EXPECT_FALSE(R().Items[static_cast<size_t>(i)].Flags & FLAG_NEW_VALUE) << i;
        }
    }
    TParamRow* rpm = form->Screen.Rows[0];
    EXPECT_TRUE(rpm->Analysed());
    EXPECT_EQ(rpm->NumberKind(), NUMBER_INTEGER);
    EXPECT_DOUBLE_EQ(rpm->Statistics().Maximum, 7000);
    EXPECT_EQ(rpm->Statistics().RangeFromDictionary, 1);
    EXPECT_EQ(rpm->Statistics().StatsText, QStringLiteral("MIN:0, MAX:7000, AVG:156"));
    EXPECT_EQ(rpm->GetValueWithUnit(), QStringLiteral("830 1/min"));
    // A classified row lets the log start.
    EXPECT_TRUE(Find(form.get(), QStringLiteral("btnParamLog"))->isEnabled());

    // The graph check box opens the mini graph with the statistics.
    TOviraParam* rpmView = form->RowWidget(0);
    auto* box = Find<QCheckBox>(rpmView, QStringLiteral("GraphCheckBox"));
    const int before = rpmView->height();
    const int secondTop = form->RowList()->RowTop(1);
    box->click();
    testsupport::PumpUntil([&] { return rpmView->height() > before; }, 2000);
    auto* stats = Find<QLabel>(rpmView, QStringLiteral("StatsLabel"));
    ASSERT_NE(stats, nullptr);
    EXPECT_TRUE(Find(rpmView, QStringLiteral("GraphImage"))->isVisibleTo(form.get()));
    EXPECT_EQ(stats->text(), QStringLiteral("MIN:0\nMAX:7000\nAVG:156"));
    EXPECT_GT(rpmView->height(), before);
    EXPECT_EQ(form->RowList()->RowTop(1), secondTop + rpmView->height() - before) << "the rows below move down";
    EXPECT_TRUE(form->isVisible());
    box->click();
    EXPECT_FALSE(Find(rpmView, QStringLiteral("GraphArea"))->isVisibleTo(form.get()));
    EXPECT_EQ(form->RowList()->RowTop(1), secondTop);
}

TEST_F(ParamScreenTest, WithoutTabsEveryRowShowsAndNoStatisticsAreKept)
{
    NewScreen(0);
    for (uint32_t i = 0; i < 40; ++i)
        Add(ITEM_VALUE_ROW, i + 1, i + 1, kUnitTemp);
    form->DisplayAutomatRecord();
    ASSERT_EQ(form->Screen.Rows.size(), 40u);
    for (const char* v : {"-5", "-6", "-7", "-8"}) {
        for (int i = 0; i < 40; ++i)
            SendValue(i, QString::fromLatin1(v));
        Next();
    }
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(ShownBit(R().Items[static_cast<size_t>(i)])) << i;
    TParamRow* row = form->Screen.Rows[39];
    EXPECT_TRUE(row->IsShown());
    EXPECT_FALSE(row->GraphEnabled());
    EXPECT_FALSE(Find<QCheckBox>(form->RowWidget(39), QStringLiteral("GraphCheckBox"))->isVisibleTo(form.get()));
    EXPECT_TRUE(row->Analysed());
    EXPECT_TRUE(row->Statistics().StatsText.isEmpty());
    EXPECT_EQ(row->Statistics().NextSample, 0);
    EXPECT_EQ(row->GetValue(), QStringLiteral("-8"));
    EXPECT_FALSE(Find<QTabWidget>(form.get(), QStringLiteral("paramTabs"))->tabBar()->isVisibleTo(form.get()));
}

TEST_F(ParamScreenTest, PauseFreezesRowsAndAnswers)
{
    NewScreen(OPTION_LOGGING | OPTION_PARAM_LIST);
    Add(ITEM_VALUE_ROW, 1, 1, kUnitRpm);
    te_TA_item& button = Add(static_cast<int32_t>(ATTR_BUTTON), 1);
    Q_UNUSED(button);
    form->DisplayAutomatRecord();
    SendValue(0, QStringLiteral("850"));
    Next();
    ASSERT_EQ(form->Screen.Rows[0]->GetValue(), QStringLiteral("850"));

    auto* pause = Find<QPushButton>(form.get(), QStringLiteral("btnParamPause"));
    pause->click();
    ASSERT_TRUE(pause->isChecked());
    ASSERT_TRUE(testsupport::Click(form->RowWidget(0), QStringLiteral("PrimaryButton")));
    SendValue(0, QStringLiteral("3000"));
    const uint16_t sent = R().Items[0].Flags;
    Next();
    EXPECT_EQ(form->Screen.Rows[0]->GetValue(), QStringLiteral("850"));
    EXPECT_EQ(R().Items[0].Flags, sent) << "the answer leaves the item as the device sent it";
    EXPECT_EQ(R().Items[0].TextString(), QStringLiteral("3000"));
    EXPECT_EQ(R().Result, RESULT_NOTHING_YET);

    // Released: the next record applies the value and the pressed button.
    pause->click();
    Next();
    EXPECT_EQ(form->Screen.Rows[0]->GetValue(), QStringLiteral("3000"));
    EXPECT_TRUE(R().Items[0].Flags & FLAG_TEXT_BACK);
    EXPECT_FALSE(R().Items[0].Flags & FLAG_NEW_VALUE);
}

TEST_F(ParamScreenTest, ItemsReachTheirRowsWithinTheRecord)
{
    testsupport::LogCapture log;
    NewScreen(0);
    Add(static_cast<int32_t>(ATTR_LABEL), 5).SetTextString(QStringLiteral("early"));   // before its row
    Add(ITEM_VALUE_ROW, 5, 5, kUnitVolt);                                             // item 1
    Add(static_cast<int32_t>(ATTR_CONTINUATION), 5);                                   // item 2
    Add(static_cast<int32_t>(ATTR_CONTINUATION), 5);                                   // item 3
    Add(ITEM_VALUE_ROW, 6, 6);                                                        // item 4
    Add(static_cast<int32_t>(ATTR_CONTINUATION), 7);                                   // item 5: another number
    Add(ITEM_FAULT_CODE, 0x10000301, 999);                                            // item 6: no text
    Add(ITEM_VALUE_ROW, 8, 999);                                                      // item 7: no text
    Add(static_cast<int32_t>(ATTR_BUTTON), 8);                                        // item 8
    Add(static_cast<int32_t>(ATTR_LABEL), 77);                                        // item 9: no such row
    te_TA_item& absent = Add(ITEM_VALUE_ROW, 9, 9);                                   // item 10: not present
    absent.Flags = 0;
    Add(0, 0);                                                                        // item 11: the end
    Add(ITEM_VALUE_ROW, 10, 10);                                                      // after the end
    form->DisplayAutomatRecord();
    ASSERT_EQ(form->Screen.Rows.size(), 4u);
    EXPECT_EQ(log.count(QStringLiteral("DPG: Error, not found Object with number 5")), 1);
    EXPECT_EQ(log.count(QStringLiteral("DPG: Error, not found Object with number 77")), 1);
    EXPECT_EQ(form->Screen.Rows[0]->GetTitle(0), QStringLiteral("1Parameter 5"));   // the early label was dropped
    EXPECT_EQ(form->Screen.Rows[2]->Caption(), QStringLiteral("P0301 : ") + GetLangText(159));
    EXPECT_NE(form->Screen.Rows[3]->Caption(), QString()) << "a value row shows the dictionary's marker";

    // A row value with its continuation values; one of another number does not join.
    SendValue(1, QStringLiteral("0.45"));
    R().Items[2].SetTextString(QStringLiteral("0.71"));
    R().Items[3].SetTextString(QString());                  // empty: ends the run
    SendValue(4, QStringLiteral("12"));
    R().Items[5].SetTextString(QStringLiteral("99"));
    // The extra button returns a value too long for the field (a value
    // text from the dictionary).
    R().Items[7].ValueId = 500;
    R().Items[7].Flags |= FLAG_NEW_VALUE;
    ASSERT_TRUE(testsupport::Click(form->RowWidget(3), QStringLiteral("PrimaryButton")));
    Next();
    EXPECT_EQ(static_cast<TValueText*>(Find(form->RowWidget(0), QStringLiteral("ValueLabel")))->text(), QStringLiteral("0.45\n0.71"));
    EXPECT_EQ(form->Screen.Rows[0]->GetValue(), QStringLiteral("0.45"));
    EXPECT_EQ(static_cast<TValueText*>(Find(form->RowWidget(1), QStringLiteral("ValueLabel")))->text(), QStringLiteral("12"));
    EXPECT_EQ(static_cast<TValueText*>(Find(form->RowWidget(3), QStringLiteral("ValueLabel")))->text(), QString(45, QLatin1Char('7')) + QStringLiteral(" *"));
    const te_TA_item& back = R().Items[7];
    EXPECT_TRUE(back.Flags & FLAG_TEXT_BACK);
    EXPECT_EQ(back.TextString(), QString(39, QLatin1Char('7')));
    EXPECT_EQ(back.Text[39], 0);
    EXPECT_EQ(back.ValueId, 500u) << "the field after the text is untouched";

    // A record whose item count ends before a row's item: the row is left alone.
    R().ItemCount = 4;
    SendValue(4, QStringLiteral("13"));
    Next();
    EXPECT_EQ(form->Screen.Rows[1]->GetValue(), QStringLiteral("12"));
    R().ItemCount = 0;
    Next();
    EXPECT_EQ(R().Result, RESULT_NOTHING_YET);

    // Texts changed: caption and unit read again, statistics start over.
    R().ItemCount = 12;
    R().Items[1].NameId = 6;
    R().Items[1].UnitId = kUnitTemp;
    R().Items[1].Flags |= FLAG_TEXTS_CHANGED;
    Next();
    EXPECT_EQ(form->Screen.Rows[0]->Caption(), QStringLiteral("Parameter 6"));
    EXPECT_EQ(form->Screen.Rows[0]->GetUnit(), QStringLiteral("°C"));
    EXPECT_FALSE(R().Items[1].Flags & FLAG_TEXTS_CHANGED);
    EXPECT_FALSE(R().Items[1].Flags & FLAG_NEW_VALUE);
    EXPECT_EQ(form->Screen.Rows[0]->Model.NewValueCount, 1u) << "counted from the reset on";
}

TEST_F(ParamScreenTest, EmptyScreenAndBack)
{
    NewScreen(OPTION_LOGGING | OPTION_PARAM_LIST);
    Add(0, 0);
    Add(ITEM_VALUE_ROW, 1, 1);
    form->DisplayAutomatRecord();
    EXPECT_TRUE(form->Screen.Rows.empty());
    EXPECT_EQ(R().Result, RESULT_NOTHING_YET);
    EXPECT_TRUE(Find(form.get(), QStringLiteral("panelParam"))->isVisible());

    NewScreen(OPTION_LOGGING | OPTION_PARAM_LIST);
    Add(ITEM_VALUE_ROW, 1, 1);
    form->DisplayAutomatRecord();
    auto* pause = Find<QPushButton>(form.get(), QStringLiteral("btnParamPause"));
    pause->click();
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnClose")));
    for (int i = 0; i < 3; ++i) {
        Next();
        EXPECT_EQ(R().Result, RESULT_ANSWERED);
        EXPECT_EQ(R().Answer, ANSWER_CONFIRMED);
    }
    EXPECT_FALSE(pause->isChecked());
    // A new screen forgets the Back.
    NewScreen(OPTION_LOGGING | OPTION_PARAM_LIST);
    Add(ITEM_VALUE_ROW, 1, 1);
    form->DisplayAutomatRecord();
    Next();
    EXPECT_EQ(R().Result, RESULT_NOTHING_YET);
}

TEST_F(ParamScreenTest, PanelsShowTheFirstShownValueRows)
{
    NewScreen(OPTION_LOGGING | OPTION_PARAM_LIST);
    Add(ITEM_TEXT_LINE, 100, 1);    // not a value row: no panel
    for (uint32_t i = 0; i < 11; ++i)
        Add(ITEM_VALUE_ROW, i + 1, i + 1, kUnitRpm);
    form->DisplayAutomatRecord();
    auto* tabs = Find<QTabWidget>(form.get(), QStringLiteral("paramTabs"));
    tabs->setCurrentWidget(Find(form.get(), QStringLiteral("tabParamPanels")));
    for (int i = 1; i <= 11; ++i)
        SendValue(i, QString::number(i * 100));
    Next();
    for (int k = 0; k < 9; ++k) {
        ASSERT_NE(form->Panels[static_cast<size_t>(k)], nullptr) << k;
        EXPECT_EQ(form->Panels[static_cast<size_t>(k)]->objectName(), QStringLiteral("AParam2_%1").arg(k));
        EXPECT_EQ(form->Panels[static_cast<size_t>(k)]->FirstText(), QStringLiteral("Parameter %1").arg(k + 1));
        EXPECT_EQ(form->Panels[static_cast<size_t>(k)]->ResultText(), QString::number((k + 1) * 100));
        EXPECT_EQ(form->Panels[static_cast<size_t>(k)]->UnitText(), QStringLiteral("1/min"));
    }
    // A hidden row gives its panel to the next one; fewer rows empty the rest.
    for (int i = 2; i < static_cast<int>(form->Screen.Rows.size()); ++i)
        form->SetRowShown(i, false);
    form->SetRowShown(1, false);
    Next();
    EXPECT_EQ(form->Panels[0]->FirstText(), QString());
    EXPECT_EQ(Find<QLabel>(form->Panels[0], QStringLiteral("txtResult"))->text(), QStringLiteral("---"));
    form->SetRowShown(5, true);
    Next();
    EXPECT_EQ(form->Panels[0]->FirstText(), QStringLiteral("Parameter 5"));
    EXPECT_EQ(form->Panels[1]->FirstText(), QString());
}

// Print and Save are there on every parameter screen; the log bar only
// where the procedure offers logging (display flag 0x4).
TEST_F(ParamScreenTest, PrintAndSaveAlwaysTheLogBarByItsFlag)
{
    for (const uint32_t options : {0u, 0x2u, 0x4u, 0x8u, 0xCu}) {
        SCOPED_TRACE(options);
        NewScreen(options);
        Add(ITEM_VALUE_ROW, 1, 1, kUnitRpm);
        form->DisplayAutomatRecord();
        for (const char* name : {"paramButtons", "btnParamPrint", "btnParamSave"})
            EXPECT_TRUE(Find(form.get(), QLatin1String(name))->isVisible()) << name;
        EXPECT_EQ(Find(form.get(), QStringLiteral("paramLog"))->isVisible(), (options & OPTION_LOGGING) != 0);
        EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblLog"))->text(), QStringLiteral("Log:"));
        // The header's "LOG" hides and shows the whole bar.
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnLog")));
        EXPECT_FALSE(Find(form.get(), QStringLiteral("paramButtons"))->isVisible());
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnLog")));
        EXPECT_TRUE(Find(form.get(), QStringLiteral("btnParamSave"))->isVisible());
    }
}

TEST_F(ParamScreenTest, IdentificationListFromEveryRow)
{
    NewScreen(OPTION_IDENTIFICATION);
    Add(ITEM_TEXT_LINE, 1, 1);
    Add(ITEM_VALUE_ROW, 2, 2, kUnitVolt);
    form->DisplayAutomatRecord();
    SendValue(0, QStringLiteral("04E 906 016"));
    SendValue(1, QStringLiteral("12.6"));
    Next();
    ASSERT_EQ(form->IdentLines.size(), 2);
    EXPECT_EQ(form->IdentLines[0], QStringLiteral("Parameter 1\t\t\t04E 906 016"));
    EXPECT_EQ(form->IdentLines[1], QStringLiteral("Parameter 2\t\t\t12.6V"));
    EXPECT_EQ(Find<QPlainTextEdit>(form.get(), QStringLiteral("headerMemoIdent"))->toPlainText(),
              QStringLiteral("Parameter 1 04E 906 016\nParameter 2 12.6V"));
    // The page shows every row's name and value.
    for (int i = 0; i < 2; ++i) {
        auto* value = static_cast<TValueText*>(Find(form->RowWidget(i), QStringLiteral("ValueLabel")));
        EXPECT_TRUE(value->isVisible()) << i;
        EXPECT_EQ(value->text(), i == 0 ? QStringLiteral("04E 906 016") : QStringLiteral("12.6")) << i;
        EXPECT_TRUE(Find(form->RowWidget(i), QStringLiteral("NameLabel"))->isVisible()) << i;
    }
    // A record without new values keeps the list.
    Next();
    EXPECT_EQ(form->IdentLines.size(), 2);
}

// A value without a space to wrap at (a VIN) is never cut, in the largest
// row font too: its column widens for it, the others keep theirs.
TEST_F(ParamScreenTest, AValueWithoutSpacesIsShownWhole)
{
    const QString vin = QStringLiteral("ZRV3C14B7HN201845");
    NewScreen(OPTION_IDENTIFICATION);
    Add(ITEM_VALUE_ROW, 1, 1);
    Add(ITEM_VALUE_ROW, 2, 2);
    form->DisplayAutomatRecord();
    SendValue(0, vin);
    SendValue(1, QStringLiteral("H13"));
    Next();
    for (int i = 0; i < 8; ++i)
        form->ApplyParamFont(+1);   // A+
    auto* value = static_cast<TValueText*>(Find(form->RowWidget(0), QStringLiteral("ValueLabel")));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return value->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_GE(value->width(), value->fontMetrics().horizontalAdvance(vin)) << value->font().pointSize();
    // A later shorter value gives the room back.
    SendValue(0, QStringLiteral("H13"));
    Next();
    QCoreApplication::processEvents();
    auto* other = static_cast<TValueText*>(Find(form->RowWidget(1), QStringLiteral("ValueLabel")));
    EXPECT_EQ(value->width(), other->width());
}

// The selection list's check box items: a click in the box column (the 20
// pixels at the right end of the item, both ends included) toggles the
// item's check; one elsewhere on the item changes nothing.
TEST(CheckBoxItemDelegate, ClickInTheBoxColumnToggles)
{
    QStandardItemModel model;
    auto* entry = new QStandardItem(QStringLiteral("Engine speed"));
    entry->setCheckable(true);
    entry->setCheckState(Qt::Unchecked);
    model.appendRow(entry);
    QListView view;
    view.setModel(&model);
    view.setItemDelegate(new TCheckBoxItemDelegate(&view));
    view.resize(350, 100);
    view.show();
    const QRect item = view.visualRect(model.index(0, 0));
    EXPECT_EQ(item.height(), 30);
    const QRectF box = TCheckBoxItemDelegate::ItemRect(item, view.width());
    EXPECT_EQ(box, QRectF(item.x() + 5, item.y() + 5, 300, 20));
    auto click = [&](double x, double y) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, (box.topLeft() + QPointF(x, y)).toPoint());
    };
    click(100, 10);
    EXPECT_EQ(entry->checkState(), Qt::Unchecked);
    click(285, 15);
    EXPECT_EQ(entry->checkState(), Qt::Checked);
    click(280, 5);
    EXPECT_EQ(entry->checkState(), Qt::Unchecked);
    click(299, 5);
    EXPECT_EQ(entry->checkState(), Qt::Checked) << "the right end belongs to the column";
    click(279, 5);
    EXPECT_EQ(entry->checkState(), Qt::Checked);
    // Pressed on the item and released beside it: no click.
    const QPoint inside = (box.topLeft() + QPointF(290, 10)).toPoint();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, inside);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(inside.x(), item.bottom() + 20));
    EXPECT_EQ(entry->checkState(), Qt::Checked);
}
