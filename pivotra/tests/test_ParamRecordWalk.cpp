// The parameter screen's record walk without a window: the rows a new
// screen builds, a table of further records (new values, continuation
// items, changed texts, dictionary values, cut and absent items) with what
// the rows take and what goes back to the device, and the selection list's
// model over the rows.
#include "pivotra/Lang.h"
#include "pivotra/ParamScreen.h"
#include "pivotra/ParamSelectionModel.h"
#include "pivotra/tests/session_parts.h"
#include "testsupport/testsupport.h"
#include <QAbstractItemModelTester>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>
#include <string>

using namespace pivotra;

namespace {

const std::map<uint32_t, QString> kTexts = {
    {1, QStringLiteral("Engine speed")}, {2, QStringLiteral("Coolant")},      {3, QStringLiteral("Note")},
    {5, QStringLiteral("Oil temperature")}, {100, QStringLiteral("1/min~MIN=0~MAX=7000")},
    {101, QStringLiteral("°C")},         {400, QStringLiteral("Closed")}, {500, QString(45, QLatin1Char('7'))},
};

struct Walk {
    std::unique_ptr<te_TA> record = std::make_unique<te_TA>();
    TParamScreen screen;

    Walk()
    {
        screen.Lookup = [](uint32_t id, QString& text) {
            const auto it = kTexts.find(id);
            text = it != kTexts.end() ? it->second : QStringLiteral("#%1").arg(id);
            return it != kTexts.end() ? 0 : -1;
        };
        record->ScreenKind = SCREEN_PARAMETERS;
        record->ScreenFlags = SCREEN_FLAG_NEW_SCREEN;
    }
    te_TA_item& Add(int32_t code, uint32_t number, uint32_t nameId = 0, uint32_t unitId = 0)
    {
        return sessionparts::AddItem(*record, code, number, nameId, unitId);
    }
    te_TA_item& Item(int i) { return record->Items[static_cast<size_t>(i)]; }
    void Value(int i, const QString& text)
    {
        Item(i).SetTextString(text);
        Item(i).Flags |= FLAG_NEW_VALUE;
    }
    // The device's next record: values taken, answers written.
    bool Next()
    {
        record->ScreenFlags = 0;
        const bool arrived = screen.TakeValues(*record);
        screen.WriteBack(*record);
        return arrived;
    }
};

} // namespace

TEST(ParamRecordWalk, ANewScreenBuildsItsRows)
{
    testsupport::LogCapture log;
    Walk w;
    w.Add(static_cast<int32_t>(ATTR_LABEL), 1).SetTextString(QStringLiteral("early"));  // before its row
    w.Add(ITEM_VALUE_ROW, 1, 1, 100);
    w.Add(static_cast<int32_t>(ATTR_LABEL), 1).SetTextString(QStringLiteral("A1"));
    w.Add(ITEM_FAULT_CODE, 0x10000301, 999);               // no text: "Unknown fault"
    w.Add(static_cast<int32_t>(ATTR_NAME_APPEND), 1, 998);  // no text: nothing appended
    w.Add(ITEM_VALUE_ROW, 2, 2, 101).Flags = 0;             // absent
    w.Add(static_cast<int32_t>(ATTR_UNIT), 42);             // no such row
    w.Add(0, 0);                                            // the end
    w.Add(ITEM_VALUE_ROW, 3, 3);
    LangSelect(1);
    w.screen.Build(*w.record, false);
    ASSERT_EQ(w.screen.Rows.size(), 2u);
    const TParamRow& rpm = *w.screen.Rows[0];
    EXPECT_EQ(rpm.GetTitle(0), QStringLiteral("A1Engine speed"));
    EXPECT_EQ(rpm.GetUnit(), QStringLiteral("1/min"));
    EXPECT_EQ(rpm.ItemIndex, 1);
    EXPECT_TRUE(rpm.Shown);
    EXPECT_FALSE(rpm.GraphEnabled());
    EXPECT_EQ(w.screen.Rows[1]->Caption(), QStringLiteral("P0301 : Neznámá závada"));
    EXPECT_EQ(log.count(QStringLiteral("DPG: Error, not found Object with number 1")), 1);
    EXPECT_EQ(log.count(QStringLiteral("DPG: Error, not found Object with number 42")), 1);

    // With the tabs: 32 rows shown and flagged, the rest hidden and not.
    Walk tabs;
    for (uint32_t i = 0; i < 40; ++i)
        tabs.Add(ITEM_VALUE_ROW, i + 1, 1, 100).Flags = FLAG_PRESENT | (i % 2 ? 0 : FLAG_SHOWN);
    tabs.screen.Build(*tabs.record, true);
    ASSERT_EQ(tabs.screen.Rows.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(tabs.screen.Rows[size_t(i)]->Shown, i < kShownParamRows) << i;
        EXPECT_EQ((tabs.Item(i).Flags & FLAG_SHOWN) != 0, i < kShownParamRows) << i;
        EXPECT_TRUE(tabs.screen.Rows[size_t(i)]->GraphEnabled()) << i;
    }
    // Building again starts from nothing.
    tabs.screen.Build(*w.record, false);
    EXPECT_EQ(tabs.screen.Rows.size(), 2u);
    LangSelect(2);
}

// Each case starts from the same screen: a value row (item 0) with two
// continuation items (1, 2), a second value row (3) and an extra-button row
// (4) whose value text comes from the dictionary.
TEST(ParamRecordWalk, FurtherRecordsBringValuesAndTakeAnswers)
{
    struct Case {
        const char* name;
        std::function<void(Walk&)> record;
        bool arrived;
        const char* first;      // row 0 as shown
        const char* second;     // row 1's value
        uint16_t secondFlags;   // row 1's item flags in the answer
    };
    const Case cases[] = {
        {"nothing new", [](Walk&) {}, false, "---", "", FLAG_PRESENT | FLAG_SHOWN},
        {"a new value", [](Walk& w) { w.Value(3, QStringLiteral(" 82 ")); }, true, "---", "82", FLAG_PRESENT | FLAG_SHOWN},
        {"continuation values",
         [](Walk& w) {
             w.Value(0, QStringLiteral("850"));
             w.Item(1).SetTextString(QStringLiteral("860"));
             w.Item(2).SetTextString(QStringLiteral("870"));
         },
         true, "850\n860\n870", "", FLAG_PRESENT | FLAG_SHOWN},
        {"an empty continuation ends the run",
         [](Walk& w) {
             w.Value(0, QStringLiteral("850"));
             w.Item(2).SetTextString(QStringLiteral("870"));
         },
         true, "850", "", FLAG_PRESENT | FLAG_SHOWN},
        {"a continuation of another number",
         [](Walk& w) {
             w.Value(0, QStringLiteral("850"));
             w.Item(1).SetTextString(QStringLiteral("860"));
             w.Item(1).Number = 9;
         },
         true, "850", "", FLAG_PRESENT | FLAG_SHOWN},
        // Not taken; the row's flag update still answers it.
        {"an absent item",
         [](Walk& w) {
             w.Value(3, QStringLiteral("82"));
             w.Item(3).Flags &= static_cast<uint16_t>(~FLAG_PRESENT);
         },
         false, "---", "", FLAG_SHOWN},
        {"changed texts",
         [](Walk& w) {
             w.Item(3).NameId = 5;
             w.Item(3).UnitId = 101;
             w.Item(3).SetTextString(QStringLiteral("90"));
             w.Item(3).Flags |= FLAG_TEXTS_CHANGED;
         },
         true, "---", "90", FLAG_PRESENT | FLAG_SHOWN},
        {"the item count ends before the row",
         [](Walk& w) {
             w.Value(3, QStringLiteral("82"));
             w.record->ItemCount = 3;
         },
         false, "---", "", FLAG_PRESENT | FLAG_NEW_VALUE},
        {"a value text from the dictionary",
         [](Walk& w) {
             w.Item(3).ValueId = 400;
             w.Item(3).Flags |= FLAG_NEW_VALUE;
         },
         true, "---", "Closed", FLAG_PRESENT | FLAG_SHOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Walk w;
        w.Add(ITEM_VALUE_ROW, 1, 1, 100);
        w.Add(static_cast<int32_t>(ATTR_CONTINUATION), 1);
        w.Add(static_cast<int32_t>(ATTR_CONTINUATION), 1);
        w.Add(ITEM_VALUE_ROW, 2, 2, 100);
        w.screen.Build(*w.record, false);
        c.record(w);
        EXPECT_EQ(w.Next(), c.arrived);
        const TParamRow& first = *w.screen.Rows[0];
        const TParamRow& second = *w.screen.Rows[1];
        EXPECT_EQ(first.Model.ValueShown, QString::fromUtf8(c.first));
        EXPECT_EQ(second.GetValue(), QString::fromUtf8(c.second));
        EXPECT_EQ(w.Item(3).Flags, c.secondFlags);
        if (QLatin1String(c.name) == QLatin1String("changed texts")) {
            EXPECT_EQ(second.Caption(), QStringLiteral("Oil temperature"));
            EXPECT_EQ(second.GetUnit(), QStringLiteral("°C"));
            EXPECT_EQ(second.Model.NewValueCount, 1u) << "counted from the reset on";
        }
    }
}

TEST(ParamRecordWalk, RowsReturnTheirValuesCutToTheFieldAndBackAnswersTheScreen)
{
    Walk w;
    w.Add(ITEM_VALUE_ROW, 1, 1);
    w.Add(static_cast<int32_t>(ATTR_BUTTON), 1);
    w.Add(ITEM_VALUE_ROW, 2, 2);
    w.screen.Build(*w.record, true);
    // A value longer than the text field: a dictionary text.
    w.Item(0).ValueId = 500;
    w.Item(0).Flags |= FLAG_NEW_VALUE;
    w.screen.Rows[0]->Model.PressPrimary();
    w.screen.Rows[1]->Shown = false;   // the selection took it out
    w.Next();
    EXPECT_TRUE(w.Item(0).Flags & FLAG_TEXT_BACK);
    EXPECT_EQ(w.Item(0).TextString(), QString(39, QLatin1Char('7')));
    EXPECT_EQ(w.Item(0).Text[39], 0);
    EXPECT_FALSE(w.Item(2).Flags & FLAG_SHOWN);
    EXPECT_FALSE(w.Item(2).Flags & FLAG_TEXT_BACK);

    // The identification of every row, shown or not.
    QStringList header, protocol;
    w.screen.IdentLines(header, protocol);
    EXPECT_EQ(header.join(QLatin1Char('|')).toStdString(), "Engine speed " + std::string(45, '7') + "|Coolant ");
    EXPECT_EQ(protocol.value(1), QStringLiteral("Coolant\t\t\t"));

    // The answer: nothing yet, then Back answers as confirmed.
    w.record->Answer = 7;
    EXPECT_FALSE(TParamScreen::Answer(*w.record, 0));
    EXPECT_EQ(w.record->Result, RESULT_NOTHING_YET);
    EXPECT_TRUE(TParamScreen::Answer(*w.record, KEY_BACK));
    EXPECT_EQ(w.record->Result, RESULT_ANSWERED);
    EXPECT_EQ(w.record->Answer, ANSWER_CONFIRMED);
}

// The selection list's model: the plain value rows whose name holds the
// search text, checked while shown; a check shows or hides its row.
TEST(ParamRecordWalk, SelectionModelListsValueRowsAndSwitchesThem)
{
    Walk w;
    w.Add(ITEM_VALUE_ROW, 1, 1, 100);        // Engine speed
    w.Add(ITEM_TEXT_LINE, 2, 3);             // Note: not a value row
    w.Add(ITEM_VALUE_ROW, 3, 5, 101);        // Oil temperature
    w.Add(ITEM_VALUE_ROW, 4, 2);             // Coolant
    w.screen.Build(*w.record, true);
    TParamSelectionModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::vector<TParamRow*> changed;
    model.OnShownChanged = [&](TParamRow* row) { changed.push_back(row); };

    model.Fill(w.screen.Rows, QString());
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.index(1).data().toString(), QStringLiteral("Oil temperature"));
    EXPECT_EQ(model.index(1).data(TParamSelectionModel::RowIndexRole).toInt(), 2);
    EXPECT_EQ(model.index(1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(model.SelectedCount(), 3);
    EXPECT_EQ(model.TotalCount(), 3);

    // Without regard to case.
    model.Fill(w.screen.Rows, QStringLiteral("TEMP"));
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(w.screen.Rows[2]->Shown);
    EXPECT_EQ(changed, std::vector<TParamRow*>{w.screen.Rows[2]});
    EXPECT_EQ(model.SelectedCount(), 2);
    EXPECT_EQ(model.TotalCount(), 3);
    // The same state again changes nothing; only the check is taken.
    EXPECT_TRUE(model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model.setData(model.index(0), QStringLiteral("x"), Qt::DisplayRole));
    EXPECT_EQ(changed.size(), 1u);

    model.Clear();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.TotalCount(), 0);
}
