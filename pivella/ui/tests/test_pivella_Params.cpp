// The live parameter page of Pivella's session window offscreen: records
// handed to the screen routine as the exchange hands them, the rows, the
// page's controls and what goes back in the record; with screenshots in
// Czech and English.
#include "pivella/ui/tests/param_page_fixture.h"
#include "pivella/ui/tests/readable_texts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace pivella;
using pivella::testing::TRecordBuilder;
using testsupport::Find;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_Params"));

class PivellaParams : public pivella::test::ParamPageTest {
protected:
    void SetUp() override
    {
        ParamPageTest::SetUp();
        // Units without a range but the engine speed's, and a name holding
        // markup (device texts are plain text).
        texts[7] = QStringLiteral("Plnicí tlak <b>turbo</b>");
        texts[501] = QStringLiteral("1/min~MIN=0~MAX=7000");
        texts[503] = QStringLiteral("V");
        Open();
    }

    // A live screen: engine values, a state, a long text and more rows.
    TRecordBuilder LiveScreen(int extra = 0, uint32_t status = 0)
    {
        TRecordBuilder b = EngineScreen(status);
        AddSpeeds(b, extra);
        return b;
    }

    // A live screen after its second value pass: the extra tabs are shown.
    TRecordBuilder Running(int extra)
    {
        TRecordBuilder b = LiveScreen(extra);
        Dispatch(b);
        NewValues(b, 1);
        Dispatch(b);
        return b;
    }

    void NewValues(TRecordBuilder& b, int step)
    {
        b.SetText(0, std::to_string(850 + 40 * step));
        b.SetText(1, std::to_string(87 + step) + ".5");
        b.SetText(2, "13.9" + std::to_string(step % 10));
        b.SetText(7, std::to_string(3 * step));
        MarkAllNew(b);
    }

    // An adaptation (mode 21): its channel item, the adaptation's state as a
    // text of the dictionary, and two values.
    TRecordBuilder Adaptation(const char* lang)
    {
        const bool cs = QLatin1String(lang) == QLatin1String("cs");
        texts[30] = cs ? QStringLiteral("Hodnota přizpůsobení") : QStringLiteral("Adaptation value");
        texts[603] = cs ? QStringLiteral("Krok 1: čekání") : QStringLiteral("Step 1: waiting");
        TRecordBuilder b(kScreenParameterGroups, true, kModeAdaptation);
        b.Add(kItemStepReady, 1, 0, 0, "");
        b.Add(kItemValid | kItemNewValue, 0x10, 30, 0, "", 603);
        b.Add(kItemValid | kItemNewValue, 0x11, 1, 501, "812");
        b.Add(kItemValid | kItemNewValue, 0x12, 2, 502, "91.5");
        return b;
    }

    // An identification: part number, versions and the vehicle's VIN.
    TRecordBuilder Identification()
    {
        texts[20] = QStringLiteral("Číslo dílu");
        texts[21] = QStringLiteral("Verze software");
        texts[22] = QStringLiteral("Verze hardware");
        texts[23] = QStringLiteral("VIN");
        TRecordBuilder b(kScreenParameters, true);
        b.Add(kItemValid | kItemNewValue, 1, 20, 0, "04E 906 016 DK");
        b.Add(kItemValid | kItemNewValue, 2, 21, 0, "0260 SW 5126");
        b.Add(kItemValid | kItemNewValue, 3, 22, 0, "H13");
        b.Add(kItemValid | kItemNewValue, 4, 23, 0, "ZRV3C14B7HN201845");
        return b;
    }

    // Four measuring groups asked for (1 to 4), then sixteen values of them.
    static TRecordBuilder FourGroups()
    {
        TRecordBuilder b(kScreenParameterGroups, true, kModeFourGroups);
        for (int g : {1, 2, 3, 4})
            b.Add(kItemValid, g, 0, 0, "");
        for (int i = 4; i < 20; ++i)
            b.Add(kItemValid | kItemNewValue, 0, 1 + i % 7, 501 + i % 7, std::to_string(i * 10));
        return b;
    }
};

} // namespace

TEST_F(PivellaParams, RowsValuesAndTheExtrasOnTheSecondPass)
{
    TRecordBuilder b = LiveScreen(40);
    Dispatch(b);
    EXPECT_EQ(TForm2::LastPanel(), 4);
    TParamPage& pg = form->ParamPage();
    ASSERT_EQ(pg.frames.size(), 47u);
    EXPECT_EQ(b.AnswerWord(), 0);
    // Rows 1 to 32 shown and answered so; the rest hidden.
    for (int r = 0; r < 47; ++r) {
        const int item = pg.screen.Rows[size_t(r)].itemIndex;
        EXPECT_EQ((b.Flags(item) & kItemShown) != 0, r < 32) << r;
        EXPECT_EQ(Row(r)->isHidden(), r >= 32) << r;
    }
    // Stacked without gaps, alternating stripes; the long text is taller.
    EXPECT_EQ(Row(0)->y(), 0);
    EXPECT_EQ(Row(1)->y(), 35);
    EXPECT_EQ(Row(4)->height(), 75);
    EXPECT_EQ(Row(5)->y(), Row(4)->y() + 75);
    EXPECT_NE(Row(0)->Row()->stripe, Row(1)->Row()->stripe);
    EXPECT_EQ(Row(0)->TextFirst->text(), QStringLiteral("Otáčky motoru"));
    EXPECT_EQ(Row(0)->TextLast->text(), QStringLiteral("1/min"));
    EXPECT_EQ(Row(0)->Result->text(), QStringLiteral("850"));
    EXPECT_EQ(Row(3)->Result->text(), QStringLiteral("sepnuto"));
    EXPECT_EQ(Row(4)->Result->text(), QStringLiteral("038906019LD 1.9l R4 EDC G000SG 0002"));
    EXPECT_TRUE(Row(4)->TextLast->isHidden());
    // Device texts are plain text.
    EXPECT_EQ(Row(6)->TextFirst->textFormat(), Qt::PlainText);
    EXPECT_EQ(Row(6)->TextFirst->text(), QStringLiteral("Plnicí tlak <b>turbo</b>"));
    EXPECT_FALSE(TabShown("AdvTabSheet42"));
    EXPECT_FALSE(Button("BitBtn47")->isEnabled());
    EXPECT_TRUE(Row(0)->CheckBox_E->isHidden());

    NewValues(b, 1);
    Dispatch(b);
    EXPECT_TRUE(TabShown("AdvTabSheet42"));
    EXPECT_TRUE(TabShown("AdvTabSheet43"));
    EXPECT_TRUE(TabShown("atsGraph"));
    EXPECT_TRUE(Button("BitBtn43_log")->isEnabled());   // the log is ready on the second pass
    EXPECT_TRUE(Button("BitBtn47")->isEnabled());
    EXPECT_FALSE(Row(0)->CheckBox_E->isHidden());
    EXPECT_TRUE(Row(3)->CheckBox_E->isHidden());             // a value text of the dictionary
    EXPECT_TRUE(Row(4)->CheckBox_E->isHidden());             // long text
    EXPECT_EQ(Row(0)->Result->text(), QStringLiteral("890"));
    EXPECT_EQ(Row(1)->MinMax->text(), QStringLiteral("MIN:       0.0, MAX:     100.0, AVG:       8.8"));
    EXPECT_EQ(Row(1)->Chart1->Points().size(), 31u);

    // Folding a row out moves the rows below it.
    const int below = Row(2)->y();
    Row(1)->CheckBox_E->click();
    EXPECT_EQ(Row(1)->height(), 75);
    EXPECT_EQ(Row(2)->y(), below + 40);

    // Pause keeps the values; flags and answers go on.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn47")));
    NewValues(b, 2);
    Dispatch(b);
    EXPECT_EQ(Row(0)->Result->text(), QStringLiteral("890"));
    EXPECT_EQ(b.Flags(0) & kItemNewValue, 0);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn47")));
    EXPECT_EQ(pg.pauseStart, -1);
    EXPECT_GE(pg.pausedTotal, 0);

    // Back: status 0x10000 and answer 1, and so on every further record.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn4")));
    Dispatch(b);
    EXPECT_EQ(b.AnswerWord(), 1);
    EXPECT_EQ(b.Status(), 0x10000u);
    Dispatch(b);
    EXPECT_EQ(b.AnswerWord(), 1);
}

TEST_F(PivellaParams, SelectionPanelsAndIdentification)
{
    form->Data().itemKind = 2;
    TRecordBuilder b = LiveScreen(40);
    Dispatch(b);
    NewValues(b, 1);
    Dispatch(b);
    auto* memo = Find<QPlainTextEdit>(form.get(), QStringLiteral("Memo01"));
    EXPECT_TRUE(memo->toPlainText().startsWith(QStringLiteral("Otáčky motoru 8901/min\n")));
    EXPECT_EQ(form->IdentLines().value(1), QStringLiteral("Teplota chladicí kapaliny\t\t\t88.5°C"));

    auto* tabs = Find<QTabWidget>(form.get(), QStringLiteral("AdvPageControl4"));
    tabs->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet42")));
    auto* grid = Find<QTableWidget>(form.get(), QStringLiteral("asgSelectParam44"));
    ASSERT_EQ(grid->rowCount(), 47);
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("Otáčky motoru [1/min]"));
    EXPECT_EQ(grid->item(4, 1)->text(), QStringLiteral("Identifikace jednotky"));
    EXPECT_FALSE(grid->item(4, 0)->flags() & Qt::ItemIsUserCheckable);   // long text: no box
    // 31 ticked plus the long text counting as ticked.
    EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblParSelected"))->text(), QStringLiteral("Vybráno: 32"));
    EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblParCount"))->text(), QStringLiteral("Celkem: 47"));
    // All off, then one on: leaving the tab shows just that row.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn4A")));
    EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblParSelected"))->text(), QStringLiteral("Vybráno: 1"));
    grid->item(40, 0)->setCheckState(Qt::Checked);
    EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("lblParSelected"))->text(), QStringLiteral("Vybráno: 2"));
    tabs->setCurrentIndex(0);
    EXPECT_TRUE(Row(0)->isHidden());
    EXPECT_FALSE(Row(4)->isHidden());
    EXPECT_FALSE(Row(40)->isHidden());
    EXPECT_EQ(Row(4)->y(), 0);
    EXPECT_EQ(Row(40)->y(), 75);
    NewValues(b, 2);
    Dispatch(b);
    EXPECT_EQ(b.Flags(0) & kItemShown, 0);
    EXPECT_EQ(b.Flags(40 + 2) & kItemShown, kItemShown);

    // The panels: the shown rows that are not long texts, the rest empty.
    tabs->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet43")));
    auto* p0 = Find<TFr_Ovira_Param2>(form.get(), QStringLiteral("AParam2_0"));
    auto* p1 = Find<TFr_Ovira_Param2>(form.get(), QStringLiteral("AParam2_1"));
    ASSERT_TRUE(p0 && p1);
    EXPECT_EQ(p0->Memo1->text(), QStringLiteral("Rychlost vozidla [km/h]"));
    EXPECT_EQ(p0->Memo1->textFormat(), Qt::PlainText);
    EXPECT_EQ(p1->Memo1->text(), QString());
    EXPECT_EQ(p1->Result->text(), QStringLiteral("---"));
    p1->SetName(QStringLiteral("Bez jednotky"));
    EXPECT_EQ(p1->Memo1->text(), QStringLiteral("Bez jednotky []"));
}

TEST_F(PivellaParams, ChangeModeAndItsAnswers)
{
    TRecordBuilder b = LiveScreen(40, 1);
    Dispatch(b);
    TParamPage& pg = form->ParamPage();
    ASSERT_EQ(pg.frames.size(), 47u);
    EXPECT_TRUE(Find<QGroupBox>(form.get(), QStringLiteral("GroupBox43_Change"))->isVisibleTo(form.get()));
    for (int r = 0; r < 47; ++r) {
        EXPECT_FALSE(Row(r)->isHidden()) << r;
        EXPECT_FALSE(pg.asgSelectParam44->item(r, 0)->flags() & Qt::ItemIsUserCheckable) << r;
        EXPECT_EQ(Row(r)->BB_change->isHidden(), r == 4) << r;
    }
    Row(2)->BB_change->click();
    NewValues(b, 1);
    Dispatch(b);
    EXPECT_EQ(b.Flags(2) & (kItemChangeAsked | kItemChangePending), kItemChangeAsked | kItemChangePending);
    EXPECT_TRUE(Row(2)->Result->text().endsWith(QStringLiteral(" *")));
    EXPECT_FALSE(TabShown("AdvTabSheet42"));
    EXPECT_FALSE(Button("BitBtn47")->isEnabled());
    EXPECT_TRUE(Row(0)->CheckBox_E->isHidden());
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn46")));
    Dispatch(b);
    EXPECT_EQ(b.AnswerWord(), 1);
    EXPECT_EQ(b.Status(), 0x10000u);

    // Back in change mode leaves the screen; "Uložit" outside it does nothing.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn4")));
    Dispatch(b);
    EXPECT_EQ(b.AnswerWord(), -5);
    TRecordBuilder plain = LiveScreen();
    Dispatch(plain);
    form->BitBtn46Click();
    Dispatch(plain);
    EXPECT_EQ(plain.AnswerWord(), 0);
}

TEST_F(PivellaParams, GroupAndAdaptationEditsStartAtTheirDefaults)
{
    // As the window shows them, before anyone types.
    auto edit = [&](const char* name) { return Find<QLineEdit>(form.get(), QLatin1String(name)); };
    const char* groups[] = {"Edit_GR1", "Edit_GR2", "Edit_GR3", "Edit_GR4"};
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(edit(groups[n])->text(), QString::number(n + 1)) << groups[n];
    EXPECT_EQ(edit("Edit_ADP")->text(), QStringLiteral("1"));

    // Ticking groups 1 and 3 asks the device for groups 1 and 3.
    TRecordBuilder b = FourGroups();
    Dispatch(b);
    Find<QCheckBox>(form.get(), QStringLiteral("CB_GR1"))->click();
    Find<QCheckBox>(form.get(), QStringLiteral("CB_GR3"))->click();
    Dispatch(b);
    EXPECT_EQ(b.Flags(0) & kItemValid, kItemValid);
    EXPECT_EQ(b.Number(0), 1);
    EXPECT_EQ(b.Number(2), 3);

    // START of an adaptation without typing asks for channel 1.
    TRecordBuilder a(kScreenParameterGroups, true, kModeAdaptation);
    a.Add(kItemStepReady, 0, 0, 0, "");
    a.Add(kItemValid | kItemNewValue, 0x10, 1, 501, "900");
    Dispatch(a);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn44")));
    Dispatch(a);
    EXPECT_EQ(a.Number(0), 1);

    // Every showing of the window starts from them again.
    edit("Edit_GR2")->setText(QStringLiteral("77"));
    edit("Edit_ADP")->setText(QStringLiteral("9"));
    form->hide();
    form->show();
    EXPECT_EQ(edit("Edit_GR2")->text(), QStringLiteral("2"));
    EXPECT_EQ(edit("Edit_ADP")->text(), QStringLiteral("1"));
}

TEST_F(PivellaParams, SelectionGridShowsItsHeader)
{
    for (const char* lang : {"cs", "en"}) {
        SCOPED_TRACE(lang);
        OpenIn(lang);
        Running(3);
        Tabs()->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet42")));
        auto* grid = Find<QTableWidget>(form.get(), QStringLiteral("asgSelectParam44"));
        QHeaderView* header = grid->horizontalHeader();
        EXPECT_TRUE(header->isVisibleTo(form.get()));
        EXPECT_GT(header->height(), 0);
        for (int column : {0, 1}) {
            const QString text = grid->horizontalHeaderItem(column)->text();
            EXPECT_EQ(text, GetLangText(153 + column));
            // The whole caption fits its column.
            EXPECT_LE(header->fontMetrics().horizontalAdvance(text), header->sectionSize(column)) << column;
        }
    }
    LangSelect(1);
}

TEST_F(PivellaParams, ChangeButtonsLineUpBesideTheValues)
{
    // Units of every width, and none.
    texts[501] = QStringLiteral("ot/min");
    texts[503] = QStringLiteral("V");
    texts[507] = QStringLiteral("kPa (absolutní)");
    TRecordBuilder b = LiveScreen(2, 1);
    Dispatch(b);
    std::vector<int> columns;
    for (int r : {0, 1, 2, 3, 5, 6, 7, 8}) {
        TFr_Ovira_Param1* row = Row(r);
        ASSERT_FALSE(row->BB_change->isHidden()) << r;
        columns.push_back(row->BB_change->x());
        // Just left of the value, clear of its text.
        const QRect value = row->Result->geometry();
        const int textLeft = value.right() - row->Result->fontMetrics().horizontalAdvance(row->Result->text());
        EXPECT_LE(row->BB_change->geometry().right(), textLeft) << r;
        EXPECT_EQ(row->BB_change->y(), value.y()) << r;
    }
    for (int x : columns)
        EXPECT_EQ(x, columns.front());
}

TEST_F(PivellaParams, IdentificationShowsWholeValues)
{
    form->Data().itemKind = 2;
    TRecordBuilder b = Identification();
    Dispatch(b);
    EXPECT_EQ(Row(3)->Result->text(), QStringLiteral("ZRV3C14B7HN201845"));
    // In every text size of the page's buttons.
    for (int size : {-8, 12, 16, -16}) {
        SCOPED_TRACE(size);
        form->ApplyParamTextSize(size);
        for (int r = 0; r < 4; ++r) {
            TFr_Ovira_Param1* row = Row(r);
            const QString value = row->Result->text();
            EXPECT_LE(row->Result->fontMetrics().horizontalAdvance(value), row->Result->contentsRect().width())
                << value.toStdString();
            // The name keeps room of its own.
            EXPECT_LE(row->TextFirst->fontMetrics().horizontalAdvance(row->TextFirst->text()), row->TextFirst->width())
                << row->TextFirst->text().toStdString();
            EXPECT_LE(row->TextFirst->geometry().right(), row->Result->x());
        }
    }
}

TEST_F(PivellaParams, TextsStandOutInBothLooks)
{
    for (uint32_t colour : {0x00F0CAA6u, 0x000000BDu}) {
        SCOPED_TRACE(colour);
        setupHook = [colour](TForm2& f) { f.SetColour(colour); };
        form.reset();
        Open();
        Running(3);
        for (const char* tab : {"AdvTabSheet41", "AdvTabSheet42", "AdvTabSheet43"}) {
            Tabs()->setCurrentWidget(Find<QWidget>(form.get(), QLatin1String(tab)));
            for (const std::string& t : pivella::test::UnreadableTexts(form.get()))
                ADD_FAILURE() << tab << ": " << t;
        }
        // A disabled label keeps a legible shade.
        auto* find = Find<QLabel>(form.get(), QStringLiteral("lblFind"));
        find->setEnabled(false);
        Tabs()->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet42")));
        for (const std::string& t : pivella::test::UnreadableTexts(form.get()))
            ADD_FAILURE() << "disabled: " << t;
        // The groups box and the main menu.
        TRecordBuilder g = FourGroups();
        Dispatch(g);
        for (const std::string& t : pivella::test::UnreadableTexts(form.get()))
            ADD_FAILURE() << "groups: " << t;
    }
}

TEST_F(PivellaParams, GroupsAndAdaptation)
{
    TRecordBuilder b = FourGroups();
    Dispatch(b);
    auto* box = Find<QGroupBox>(form.get(), QStringLiteral("GroupBox4_VW"));
    EXPECT_TRUE(box->isVisibleTo(form.get()));
    EXPECT_FALSE(Find<QGroupBox>(form.get(), QStringLiteral("GroupBox42_ADP"))->isVisibleTo(form.get()));
    EXPECT_EQ(Row(5)->TextFirst->text(), QStringLiteral("G2/2: ") + Text(1 + 9 % 7));

    // Boxes enable their edits; digits only, at most four, clamped to 255.
    auto* cb2 = Find<QCheckBox>(form.get(), QStringLiteral("CB_GR2"));
    auto* e2 = Find<QLineEdit>(form.get(), QStringLiteral("Edit_GR2"));
    EXPECT_FALSE(e2->isEnabled());
    cb2->click();
    EXPECT_TRUE(e2->isEnabled());
    QTest::keyClicks(e2, QStringLiteral("-7x12345"));
    EXPECT_EQ(e2->text(), QStringLiteral("255"));
    e2->setText(QStringLiteral("12"));
    auto* cb1 = Find<QCheckBox>(form.get(), QStringLiteral("CB_GR1"));
    cb1->click();
    Find<QLineEdit>(form.get(), QStringLiteral("Edit_GR1"))->clear();
    Dispatch(b);
    EXPECT_EQ(b.Number(1), 12);
    EXPECT_EQ(b.Number(0), 0);   // an empty edit sends group 0
    EXPECT_EQ(b.Flags(2) & kItemValid, 0);
    // Unticking group 2 clears its bit and rebuilds on the next record.
    cb2->click();
    Dispatch(b);
    EXPECT_EQ(b.Flags(1) & kItemValid, 0);
    TFr_Ovira_Param1* before = Row(0);
    Dispatch(b);
    EXPECT_NE(Row(0), before);

    // Adaptation: START writes the channel, STOP clears it.
    TRecordBuilder a(kScreenParameterGroups, true, kModeAdaptation);
    a.Add(kItemStepReady, 0, 0, 0, "");
    a.Add(kItemValid | kItemNewValue, 0x10, 1, 501, "900");
    Dispatch(a);
    EXPECT_TRUE(Find<QGroupBox>(form.get(), QStringLiteral("GroupBox42_ADP"))->isVisibleTo(form.get()));
    EXPECT_FALSE(box->isVisibleTo(form.get()));
    EXPECT_TRUE(Button("BitBtn48")->isEnabled());
    Find<QLineEdit>(form.get(), QStringLiteral("Edit_ADP"))->setText(QStringLiteral("33"));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn44")));
    EXPECT_FALSE(Button("BitBtn44")->isEnabled());
    Dispatch(a);
    EXPECT_EQ(a.Flags(0) & kItemValid, kItemValid);
    EXPECT_EQ(a.Number(0), 33);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn48")));
    Dispatch(a);
    EXPECT_EQ(a.Number(1), 0x8010);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("BitBtn45")));
    Dispatch(a);
    EXPECT_EQ(a.Flags(0) & kItemValid, 0);
}

TEST_F(PivellaParams, Screenshots)
{
    for (const char* lang : {"cs", "en"}) {
        SCOPED_TRACE(lang);
        OpenIn(lang);
        TRecordBuilder b = LiveScreen(40);
        Dispatch(b);
        for (int step = 1; step < 12; ++step) {
            NewValues(b, step);
            Dispatch(b);
        }
        Row(0)->CheckBox_E->click();
        Shot("pivella_params_list", lang);
        // The first row opened: its statistics and mini graph below it.
        EXPECT_TRUE(Row(0)->MinMax->isVisible());
        EXPECT_TRUE(Row(0)->MinMax->text().startsWith(QStringLiteral("MIN:")));
        auto* tabs = Find<QTabWidget>(form.get(), QStringLiteral("AdvPageControl4"));
        tabs->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet43")));
        Shot("pivella_params_panels", lang);
        tabs->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet42")));
        Shot("pivella_params_selection", lang);
        // The selection grid with its two headers in sight.
        auto* grid = Find<QTableWidget>(form.get(), QStringLiteral("asgSelectParam44"));
        EXPECT_TRUE(grid->horizontalHeader()->isVisible());
        EXPECT_FALSE(grid->horizontalHeaderItem(1)->text().isEmpty());
        EXPECT_GE(grid->rowCount(), 40);

        TRecordBuilder g = FourGroups();
        Dispatch(g);
        Find<QCheckBox>(form.get(), QStringLiteral("CB_GR1"))->click();
        Shot("pivella_params_groups", lang);

        TRecordBuilder c = LiveScreen(3, 1);
        Dispatch(c);
        Shot("pivella_params_change", lang);
        TRecordBuilder ident = Identification();
        Dispatch(ident);
        Shot("pivella_params_ident", lang);

        // An adaptation whose state is a text: in the panels it shows whole.
        // (The groups screen before leaves its group flags: the second
        // record rebuilds the list once more.)
        TRecordBuilder a = Adaptation(lang);
        Dispatch(a);
        for (int pass = 0; pass < 2; ++pass) {
            MarkAllNew(a);
            Dispatch(a);
        }
        ASSERT_TRUE(TabShown("AdvTabSheet43"));
        tabs->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet43")));
        Dispatch(a);
        Shot("pivella_params_adaptation", lang);
        int filled = 0;
        for (const TFr_Ovira_Param2* panel : form->findChildren<TFr_Ovira_Param2*>()) {
            const QLabel* value = panel->Result;
            filled += value->text() != QLatin1String("---");
            EXPECT_LE(value->fontMetrics().horizontalAdvance(value->text()), value->contentsRect().width())
                << value->text().toStdString();
        }
        EXPECT_EQ(filled, 3);
        tabs->setCurrentIndex(0);

        // The edition's look.
        setupHook = [](TForm2& f) { f.SetColour(0x000000BD); };
        OpenIn(lang);
        setupHook = nullptr;
        Running(40);
        Shot("pivella_params_list_edition", lang);
        tabs = Find<QTabWidget>(form.get(), QStringLiteral("AdvPageControl4"));
        tabs->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet42")));
        Shot("pivella_params_selection_edition", lang);
    }
    LangSelect(1);
}
