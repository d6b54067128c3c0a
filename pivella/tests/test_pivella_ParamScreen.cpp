// The live parameter screen's model: value classification, ranges and the
// running statistics of a row, and how a screen record is read, turned into
// rows and answered.
#include "pivella/ParamRow.h"
#include "pivella/ParamScreen.h"
#include "pivella/tests/param_records.h"

#include <QLocale>
#include <gtest/gtest.h>

using namespace pivella;
using pivella::testing::TRecordBuilder;

namespace {

// A row after two updates with the given value texts (statistics on for the
// second one, as the screen does).
TParamRow RowWith(const QString& unit, const QString& first, const QString& second)
{
    // The first SetValue and UpdateStatistics run with statistics still off. The row's value kind
    // is decided only on the second update.
    TParamRow row(0);
    row.SetUnit(unit);
    row.SetValue(first);
    row.UpdateStatistics();
    // Statistics are turned on only before the second update, as the screen does from its second
    // value pass outside change mode.
    row.statisticsOn = 1;
    row.SetValue(second);
    row.UpdateStatistics();
    return row;
}

// One record through the steps in the window's order (no page: not paused,
// no groups ticked unless given).
struct TScreenRun {
    TParamScreen screen;
    int keyState = 0;
    bool paused = false;
    std::array<TGroupInput, 4> groups{};
    int valuePasses = 0;

    TScreenRun()
    {
        screen.Lookup = [](uint32_t id) {
            if (id >= 9000)
                return QStringLiteral("?? %1").arg(id);
            return id >= 500 ? QStringLiteral("unit%1").arg(id) : QStringLiteral("name%1").arg(id);
        };
    }
    // Each record goes through the window's steps in a fixed order: compare group flags, rebuild
    // if wanted, sync flags, take values, then write groups, run adaptation, and answer.
    void Run(TRecordBuilder& b)
    {
        uint8_t* rec = b.rec.data();
        const int items = b.count;
        screen.CompareGroupFlags(rec, items);
        bool change = false;
        // The new-screen bit (bit 0 of the flags word) is read before any of the steps below run.
        const bool newScreen = (ScreenWord(rec, kScreenFlags) & 1) != 0;
        if (screen.WantsRebuild(rec)) {
            screen.Rebuild(rec, items);
            // A rebuild drops any pending key, so a key pressed before the rebuild is not carried
            // into the new list.
            keyState = 0;
            change = true;
        }
        // SyncFlags stands first in the expression so that it runs even when a rebuild already set
        // change. Writing it after || would skip it.
        change = screen.SyncFlags(rec, items) || change;
        // While paused, values and statistics stay as they were, but the group, adaptation and
        // answer steps still run.
        if (change && !paused) {
            screen.TakeValues(rec, items, newScreen);
            screen.UpdateStatistics();
            screen.FirstPassDone = true;
            // Counts the passes that took values, so tests can tell whether a record changed
            // anything.
            ++valuePasses;
        }
        screen.WriteGroups(rec, items, groups);
        screen.Adaptation(rec, items, keyState, QStringLiteral("7"));
        screen.Answer(rec, keyState);
    }
};

} // namespace

// Only the second value text decides the kind. "1.2.3" is real with 2 decimals, but "1.2.3x",
// "+-5", "." and "" are text.
TEST(PivellaParamRow, ClassifiesTheSecondValueText)
{
    struct Case {
        const char* text;
        int kind;
        int decimals;
    };
    const Case cases[] = {
        {"12", TParamRow::KindInteger, 0}, {"-3", TParamRow::KindInteger, 0},  {"+7", TParamRow::KindInteger, 0},
        {"12.50", TParamRow::KindReal, 2}, {"3,5", TParamRow::KindReal, 1},    {"12 V", TParamRow::KindText, 0},
        {"OK", TParamRow::KindText, 0},    {"1.2.3x", TParamRow::KindText, 0}, {"", TParamRow::KindText, 0},
        {"1.2.3", TParamRow::KindReal, 2}, {"+-5", TParamRow::KindText, 0},    {".", TParamRow::KindText, 0},
    };
    for (const Case& c : cases) {
        TParamRow row = RowWith(QString(), QStringLiteral("99"), QString::fromUtf8(c.text));
        EXPECT_EQ(row.valueKind, c.kind) << c.text;
        if (c.kind != TParamRow::KindText) {
            EXPECT_EQ(row.decimals, c.decimals) << c.text;
        }
    }
    // Decided on the second update only, and kept.
    TParamRow row = RowWith(QString(), QString(), QStringLiteral("12"));
    EXPECT_EQ(row.valueKind, TParamRow::KindInteger);
    row.SetValue(QStringLiteral("OK"));
    row.UpdateStatistics();
    EXPECT_EQ(row.valueKind, TParamRow::KindInteger);
}

// ReadNumber reads up to the first character that is not part of a point-style number, whatever
// the locale. "3,5" gives 3.0, "1.2.3" gives 1.2, and "-" gives 0.
TEST(PivellaParamRow, ReadsNumbersWithAPointWhateverTheLocale)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Czech));
    std::setlocale(LC_NUMERIC, "cs_CZ.UTF-8");
    EXPECT_DOUBLE_EQ(TParamRow::ReadNumber(QStringLiteral("3,5")), 3.0);
    EXPECT_DOUBLE_EQ(TParamRow::ReadNumber(QStringLiteral("12.50")), 12.5);
    EXPECT_DOUBLE_EQ(TParamRow::ReadNumber(QStringLiteral("-3")), -3.0);
    EXPECT_DOUBLE_EQ(TParamRow::ReadNumber(QStringLiteral("1.2.3")), 1.2);
    EXPECT_DOUBLE_EQ(TParamRow::ReadNumber(QStringLiteral("-")), 0.0);
    EXPECT_DOUBLE_EQ(TParamRow::ReadNumber(QStringLiteral("99999999999999999999999")), 1e23);
    TParamRow row = RowWith(QString(), QStringLiteral("1"), QStringLiteral("3,5"));
    EXPECT_EQ(row.valueKind, TParamRow::KindReal);
    // The average starts at 0 and moves a tenth of the way towards each counted value: 0.1 × 3.0 =
    // 0.3. The first value (1) is not counted.
    EXPECT_DOUBLE_EQ(row.average, 0.3);
    EXPECT_EQ(row.MinMaxText(), QStringLiteral("MIN:       0.0, MAX:       3.0, AVG:       0.3"));
    // Both locales are restored so that later tests parse and format with the C defaults.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(before);
}

// ~MIN and ~MAX give a predefined range, and a missing limit stays tracked from 0. ~STATES=4 gives
// 0 to 4 untracked. Known units get auto ranges; unknown units, or attributes without limits, get
// 0 to 0 with both limits tracked.
TEST(PivellaParamRow, RangesFromAttributesOrKnownUnits)
{
    struct Case {
        const char* unit;
        double min, max;
        bool trackMin, trackMax;
        int mode;
    };
    const Case cases[] = {
        {"~STATES=4", 0, 4, false, false, TParamRow::RangePredefined},
        {"\xC2\xB0" "C~MIN=-40~MAX=140", -40, 140, false, false, TParamRow::RangePredefined},
        {"%~MAX=100", 0, 100, true, false, TParamRow::RangePredefined},
        {"\xC2\xB0" "C", 0, 100, true, true, TParamRow::RangeAuto},
        {"km/h", 0, 100, true, true, TParamRow::RangeAuto},
        {"ot / min", 0, 3000, true, true, TParamRow::RangeAuto},
        {"V", 0, 5, true, true, TParamRow::RangeAuto},
        {"mV", 0, 0, true, true, TParamRow::RangeAuto},
        {"kPa~X=1", 0, 0, true, true, TParamRow::RangeAuto},
    };
    for (const Case& c : cases) {
        TParamRow row = RowWith(QString::fromUtf8(c.unit), QStringLiteral("1"), QStringLiteral("0"));
        EXPECT_EQ(row.minimum, c.min) << c.unit;
        EXPECT_EQ(row.maximum, c.max) << c.unit;
        EXPECT_EQ(row.trackMinimum, c.trackMin) << c.unit;
        EXPECT_EQ(row.trackMaximum, c.trackMax) << c.unit;
        EXPECT_EQ(row.rangeMode, c.mode) << c.unit;
    }
    // A tracked maximum follows the values, and the chart's axis with it.
    TParamRow row = RowWith(QStringLiteral("°C"), QStringLiteral("1"), QStringLiteral("120"));
    EXPECT_EQ(row.unitText, QStringLiteral("°C"));
    EXPECT_EQ(row.maximum, 120);
    EXPECT_DOUBLE_EQ(row.AxisMax(), 132);
    // A state parameter keeps its range.
    TParamRow states = RowWith(QStringLiteral("~STATES=4"), QStringLiteral("1"), QStringLiteral("9"));
    // A state row's range is fixed: the value 9 does not widen it past 4.
    EXPECT_EQ(states.maximum, 4);
}

TEST(PivellaParamRow, AveragesSamplesAndChart)
{
    for (bool real : {false, true}) {
        TParamRow row(0);
        row.SetValue(QStringLiteral("5"));
        row.UpdateStatistics();   // first update: nothing kept yet
        row.statisticsOn = 1;
        const char* values[] = {"10", "20", "30"};
        // Each update gives avg = 0.9 × avg + 0.1 × value: from 0, 10 gives 1, 20 gives 2.9, and
        // 30 gives 5.61.
        const double averages[] = {1, 2.9, 5.61};
        // Integer rows show the average cut, not rounded: 2.9 shows as 2 and 5.61 as 5.
        const char* shown[] = {"AVG:1", "AVG:2", "AVG:5"};
        for (int k = 0; k < 3; ++k) {
            row.SetValue(QString::fromLatin1(values[k]) + (real ? QStringLiteral(".0") : QString()));
            row.UpdateStatistics();
            EXPECT_NEAR(row.average, averages[k], 1e-9);
            if (!real) {
                EXPECT_TRUE(row.MinMaxText().endsWith(QLatin1String(shown[k]))) << row.MinMaxText().toStdString();
            }
        }
        EXPECT_TRUE(row.StatisticsShown());
        const std::vector<double> points = row.ChartPoints();
        // The chart has 31 points, oldest first. Slots never filled read 0, and the first update's
        // 5 is not among them.
        ASSERT_EQ(points.size(), 31u);
        // Oldest first, the newest value (30) left out until the next update.
        EXPECT_EQ(points[28], 0);
        EXPECT_EQ(points[29], 10);
        EXPECT_EQ(points[30], 20);
    }
    // Forty updates wrap the ring: still 31 points, the newest left out.
    TParamRow row = RowWith(QString(), QStringLiteral("0"), QStringLiteral("0"));
    for (int v = 1; v <= 40; ++v) {
        row.SetValue(QString::number(v));
        row.UpdateStatistics();
    }
    const std::vector<double> points = row.ChartPoints();
    ASSERT_EQ(points.size(), 31u);
    EXPECT_EQ(points.front(), 9);
    EXPECT_EQ(points.back(), 39);
}

TEST(PivellaParamRow, TextRowsKeepNoStatistics)
{
    // Text values ("OK") leave the row without statistics, and its min/max text is empty.
    TParamRow row = RowWith(QStringLiteral("V"), QStringLiteral("OK"), QStringLiteral("OK"));
    EXPECT_FALSE(row.StatisticsShown());
    EXPECT_TRUE(row.MinMaxText().isEmpty());
    // SetUnit trims the spaces and drops everything from the first '~'.
    row.SetUnit(QStringLiteral("  bar ~MAX=3"));
    EXPECT_EQ(row.unitText, QStringLiteral("bar"));
    row.MarkChanged(true);
    // A changed mark appends " *", and the mark survives SetNoValue, which shows "---".
    EXPECT_EQ(row.ResultText(), QStringLiteral("OK *"));
    row.SetNoValue();
    EXPECT_EQ(row.ResultText(), QStringLiteral("--- *"));
}

TEST(PivellaParamScreen, EmptyScreenAndTheFirst32Rows)
{
    {
        TScreenRun run;
        TRecordBuilder b(kScreenParameters, true);
        b.Add(kItemValid, 1, 1, 0, "1");
        // Zeroing the first four bytes of item 0 gives it code 0, which ends the list before any
        // row is made.
        std::memset(b.Item(0), 0, 4);   // code 0 ends the list at once
        run.Run(b);
        EXPECT_TRUE(run.screen.Rows.empty());
        EXPECT_EQ(b.AnswerWord(), 0);
    }
    // Outside change mode, only the first 32 of 40 rows are shown, and every row has a check box.
    // In change mode, all rows are shown and none has a check.
    for (bool changeMode : {false, true}) {
        TScreenRun run;
        TRecordBuilder b(kScreenParameters, true, changeMode ? 1 : 0);
        for (int i = 0; i < 40; ++i)
            b.Add(kItemValid | kItemNewValue, i, 1 + i, 0, std::to_string(i));
        // An item without the valid flag becomes no row.
        b.Add(0, 99, 1, 0, "not valid");
        run.Run(b);
        ASSERT_EQ(run.screen.Rows.size(), 40u);
        EXPECT_EQ(run.screen.ChangeMode, changeMode);
        for (int i = 0; i < 40; ++i) {
            const bool shown = changeMode || i < 32;
            EXPECT_EQ(run.screen.Rows[size_t(i)].visible, shown) << i;
            EXPECT_EQ((b.Flags(i) & kItemShown) != 0, shown) << i;
            // Taking the values clears each item's new-value flag in the record.
            EXPECT_EQ(b.Flags(i) & kItemNewValue, 0) << i;
            EXPECT_EQ(run.screen.Rows[size_t(i)].hasCheck, !changeMode) << i;
        }
        // Row 5 was added with id 6, so Lookup names it "name6".
        EXPECT_EQ(run.screen.Rows[5].nameText, QStringLiteral("name6"));
        EXPECT_EQ(run.screen.Rows[5].valueText, QStringLiteral("5"));
    }
}

TEST(PivellaParamScreen, WalksStopAtTheBound)
{
    // A count beyond what the window may read: only the bound's items count.
    TScreenRun run;
    TRecordBuilder b(kScreenParameters, true);
    for (int i = 0; i < 10; ++i)
        b.Add(kItemValid | kItemNewValue, i, 1, 0, "1");
    // The count word is set past the items actually added; only Rebuild's bound argument limits
    // the walk.
    SetScreenWord(b.rec.data(), kScreenItemCount, 100000);
    run.screen.Rebuild(b.rec.data(), 4);
    EXPECT_EQ(run.screen.Rows.size(), 4u);
    // Item 4 lies beyond the bound of 4 and is not marked shown.
    EXPECT_EQ(b.Flags(4) & kItemShown, 0);
    // A long text at the bound's end joins nothing beyond it.
    TRecordBuilder l(kScreenParameters, true);
    l.Add(kItemValid | kItemLongText, 3, 1, 0, "A");
    l.Add(kItemValid, 3, 1, 0, "B");
    l.Add(kItemValid, 3, 1, 0, "C");
    TScreenRun lr;
    // With a bound of 2, the long text joins "A" and "B" with a space and never reaches "C".
    lr.screen.Rebuild(l.rec.data(), 2);
    lr.screen.TakeValues(l.rec.data(), 2, true);
    ASSERT_EQ(lr.screen.Rows.size(), 1u);
    EXPECT_EQ(lr.screen.Rows[0].valueText, QStringLiteral("A B"));
}

TEST(PivellaParamScreen, LongTextJoinsItsItemsOnANewScreenOnly)
{
    TScreenRun run;
    TRecordBuilder b(kScreenParameters, true);
    b.Add(kItemValid | kItemNewValue, 1, 1, 0, "12");
    b.Add(kItemValid | kItemLongText | kItemNewValue, 7, 2, 0, " first");
    // An empty text with id 41 takes the dictionary text for that id, "name41". Each joined part
    // is trimmed, and the parts are separated by single spaces.
    b.Add(kItemValid | kItemNewValue, 7, 0, 0, "", 41);   // the dictionary's text
    b.Add(kItemValid | kItemNewValue, 7, 0, 0, "third ");
    b.Add(kItemValid | kItemNewValue, 8, 3, 0, "", 9999);  // id without text: the error text
    run.Run(b);
    ASSERT_EQ(run.screen.Rows.size(), 3u);
    EXPECT_TRUE(run.screen.Rows[1].IsLongText());
    EXPECT_EQ(run.screen.Rows[1].baseHeight, 75);
    EXPECT_FALSE(run.screen.Rows[1].hasCheck);
    EXPECT_EQ(run.screen.Rows[1].valueText, QStringLiteral("first name41 third"));
    // The long text consumed items 1 to 3, so the next row starts at item 4.
    EXPECT_EQ(run.screen.Rows[2].itemIndex, 4);
    EXPECT_EQ(run.screen.Rows[2].valueText, QStringLiteral("?? 9999"));
    // On a record that is not a new screen, a value pass still runs, but the long text is not
    // joined again and keeps its old wording.
    b.SetNewScreen(false);
    b.SetText(1, "changed");
    b.SetFlags(1, kItemValid | kItemLongText | kItemNewValue);
    run.Run(b);
    EXPECT_EQ(run.valuePasses, 2);
    EXPECT_EQ(run.screen.Rows[1].valueText, QStringLiteral("first name41 third"));
}

TEST(PivellaParamScreen, StatisticsStartOnTheSecondPassOutsideChangeMode)
{
    for (bool changeMode : {false, true}) {
        TScreenRun run;
        TRecordBuilder b(kScreenParameters, true, changeMode ? 1 : 0);
        b.Add(kItemValid | kItemNewValue, 1, 1, 0, "10");
        run.Run(b);
        EXPECT_EQ(run.screen.Rows[0].statisticsOn, 0);
        b.SetNewScreen(false);
        // No new value: no value pass.
        run.Run(b);
        EXPECT_EQ(run.valuePasses, 1);
        b.SetFlags(0, kItemValid | kItemNewValue);
        b.SetText(0, "20");
        run.Run(b);
        EXPECT_EQ(run.valuePasses, 2);
        EXPECT_EQ(run.screen.ExtrasAvailable(), !changeMode);
        EXPECT_EQ(run.screen.Rows[0].StatisticsShown(), !changeMode);
    }
}

TEST(PivellaParamScreen, PauseKeepsValuesButSyncsAndAnswers)
{
    TScreenRun run;
    TRecordBuilder b(kScreenParameters, true);
    b.Add(kItemValid | kItemNewValue, 1, 1, 0, "10");
    run.Run(b);
    run.paused = true;
    b.SetNewScreen(false);
    b.SetFlags(0, kItemValid | kItemNewValue);
    b.SetText(0, "20");
    // The Back key is still answered while paused: answer word 1 and status 0x10000.
    run.keyState = kParamKeyBack;
    run.Run(b);
    EXPECT_EQ(run.screen.Rows[0].valueText, QStringLiteral("10"));
    // The flags are synced even while paused: new-value is cleared and shown is set.
    EXPECT_EQ(b.Flags(0), kItemValid | kItemShown);
    EXPECT_EQ(b.AnswerWord(), 1);
    EXPECT_EQ(b.Status(), 0x10000u);
}

TEST(PivellaParamScreen, ChangeModeRequestsAndAnswers)
{
    TScreenRun run;
    TRecordBuilder b(kScreenParameters, true, 1);
    b.Add(kItemValid | kItemNewValue, 1, 1, 0, "10");
    b.Add(kItemValid | kItemLongText | kItemNewValue, 2, 1, 0, "long");
    run.Run(b);
    b.SetNewScreen(false);
    // A pressed change button asks for the change and marks it pending in the item's flags. The
    // press is consumed and the row is marked.
    run.screen.Rows[0].changePressed = true;
    run.Run(b);
    EXPECT_EQ(b.Flags(0), kItemValid | kItemShown | kItemChangeAsked | kItemChangePending);
    EXPECT_TRUE(run.screen.Rows[0].marked);
    EXPECT_FALSE(run.screen.Rows[0].changePressed);
    // A new value keeps the mark while the change is pending, and drops it after.
    b.SetFlags(0, kItemValid | kItemNewValue | kItemChangePending);
    run.Run(b);
    EXPECT_TRUE(run.screen.Rows[0].marked);
    b.SetFlags(0, kItemValid | kItemNewValue);
    run.Run(b);
    EXPECT_FALSE(run.screen.Rows[0].marked);

    struct Case {
        int key;
        bool changeMode;
        int32_t answer;
        uint32_t status;
    };
    // Save answers only in change mode, and Back answers differently by mode. Answer returns true
    // for Back alone.
    const Case cases[] = {
        {kParamKeySave, true, 1, 0x10000}, {kParamKeySave, false, 0, 0},   {kParamKeyBack, true, -5, 0},
        {kParamKeyBack, false, 1, 0x10000}, {0, true, 0, 0},
    };
    for (const Case& c : cases) {
        TParamScreen s;
        s.ChangeMode = c.changeMode;
        TRecordBuilder r(kScreenParameters, false);
        const bool release = s.Answer(r.rec.data(), c.key);
        EXPECT_EQ(r.AnswerWord(), c.answer) << c.key << c.changeMode;
        EXPECT_EQ(r.Status(), c.status) << c.key << c.changeMode;
        EXPECT_EQ(release, c.key == kParamKeyBack);
    }
}

TEST(PivellaParamScreen, FourGroups)
{
    TScreenRun run;
    TRecordBuilder b(kScreenParameterGroups, true, kModeFourGroups);
    const int groupNumbers[] = {1, 5, 17, 200};
    for (int g : groupNumbers)
        b.Add(kItemValid, g, 0, 0, "");
    for (int i = 4; i < 20; ++i)
        b.Add(kItemValid | kItemNewValue, 0, 10 + i, 0, std::to_string(i));
    // This ticking is overwritten by the assignment below, which also gives each group its edit
    // text.
    for (TGroupInput& g : run.groups)
        g.ticked = true;
    run.groups = {TGroupInput{true, QStringLiteral("1")}, TGroupInput{true, QStringLiteral("5")},
                  TGroupInput{true, QStringLiteral("")}, TGroupInput{true, QStringLiteral("200")}};
    run.Run(b);
    EXPECT_EQ(run.screen.Mode, kModeFourGroups);
    ASSERT_EQ(run.screen.Rows.size(), 16u);
    // The first four items hold the group numbers, so rows start at item 4. Row 5 is item 9, whose
    // id is 10 + 9 = 19.
    EXPECT_EQ(run.screen.Rows.front().itemIndex, 4);
    EXPECT_EQ(run.screen.Rows[5].itemIndex, 9);
    EXPECT_EQ(run.screen.Rows[5].nameText, QStringLiteral("G5/2: name19"));
    // Group 3's empty edit writes 0 into item 2.
    EXPECT_EQ(b.Number(2), 0);   // an empty edit sends group 0
    EXPECT_FALSE(run.screen.RebuildRequest);
    // The next record sees the values' active bits for the first time in
    // this mode and rebuilds once; after that the list stays.
    b.SetNewScreen(false);
    // The first record that is not a new screen rebuilds once. The second finds nothing changed,
    // so the pass count only reaches 2.
    run.Run(b);
    run.Run(b);
    EXPECT_EQ(run.valuePasses, 2);
    EXPECT_EQ(run.screen.Rows[5].nameText, QStringLiteral("G5/2: name19"));

    // Unticking group 2 clears its active bit and rebuilds on the next record.
    run.groups[1].ticked = false;
    run.Run(b);
    EXPECT_EQ(b.Flags(1) & kItemValid, 0);
    EXPECT_TRUE(run.screen.RebuildRequest);
    run.Run(b);
    EXPECT_EQ(run.valuePasses, 3);
    EXPECT_FALSE(run.screen.RebuildRequest);

    // The device's active bits of the values changing also rebuild.
    b.SetFlags(12, 0);
    run.Run(b);
    EXPECT_EQ(run.valuePasses, 4);
    EXPECT_EQ(run.screen.Rows.size(), 15u);
}

TEST(PivellaParamScreen, TwoGroupsRebuildOnTicking)
{
    TScreenRun run;
    TRecordBuilder b(kScreenParameterGroups, true, kModeTwoGroups);
    // Both group slots start invalid, so the single valid item is the only row.
    b.Add(0, 3, 0, 0, "");
    b.Add(0, 4, 0, 0, "");
    b.Add(kItemValid | kItemNewValue, 0, 1, 0, "1");
    run.Run(b);
    // Items 0 and 1 are not excluded in this mode: only valid items are rows.
    ASSERT_EQ(run.screen.Rows.size(), 1u);
    b.SetNewScreen(false);
    // Ticking group 2 with "12" makes item 1 valid with the number 12. Group 1 stays unticked, so
    // item 0 stays invalid.
    run.groups[1] = TGroupInput{true, QStringLiteral("12")};
    run.Run(b);
    EXPECT_TRUE(run.screen.RebuildRequest);
    EXPECT_EQ(b.Flags(1) & kItemValid, kItemValid);
    EXPECT_EQ(b.Number(1), 12);
    EXPECT_EQ(b.Flags(0) & kItemValid, 0);
}

TEST(PivellaParamScreen, AdaptationStartStopAndNextStep)
{
    TScreenRun run;
    TRecordBuilder b(kScreenParameterGroups, true, kModeAdaptation);
    b.Add(0, 0, 0, 0, "");
    b.Add(kItemValid | kItemNewValue, 0x11, 1, 0, "5");
    run.Run(b);
    ASSERT_EQ(run.screen.Rows.size(), 1u);
    EXPECT_EQ(run.screen.Rows[0].itemIndex, 1);
    b.SetNewScreen(false);
    // Start writes the given text "7" as item 0's number, makes item 0 valid, and consumes the
    // key.
    run.keyState = kParamKeyStart;
    run.Run(b);
    EXPECT_EQ(b.Flags(0) & kItemValid, kItemValid);
    EXPECT_EQ(b.Number(0), 7);
    EXPECT_EQ(run.keyState, 0);
    // Next step only while the device allows it.
    run.keyState = kParamKeyNextStep;
    run.Run(b);
    EXPECT_EQ(b.Number(1), 0x11);
    EXPECT_EQ(run.keyState, kParamKeyNextStep);
    b.SetFlags(0, kItemValid | kItemStepReady);
    bool next = run.screen.Adaptation(b.rec.data(), b.count, run.keyState, QString());
    EXPECT_TRUE(next);
    EXPECT_EQ(b.Number(1), 0x8011);
    EXPECT_EQ(run.keyState, 0);
    // Stop clears item 0's valid bit and requests a rebuild.
    run.keyState = kParamKeyStop;
    run.Run(b);
    EXPECT_EQ(b.Flags(0) & kItemValid, 0);
    EXPECT_TRUE(run.screen.RebuildRequest);
}

TEST(PivellaParamScreen, EditTexts)
{
    // Group texts are clamped to 0 to 255. A text within range stays as typed, leading zero
    // included, and an empty text stays empty and reads as 0.
    EXPECT_EQ(TParamScreen::ClampGroupText(QStringLiteral("256")), QStringLiteral("255"));
    EXPECT_EQ(TParamScreen::ClampGroupText(QStringLiteral("9999")), QStringLiteral("255"));
    EXPECT_EQ(TParamScreen::ClampGroupText(QStringLiteral("-1")), QStringLiteral("0"));
    EXPECT_EQ(TParamScreen::ClampGroupText(QStringLiteral("042")), QStringLiteral("042"));
    EXPECT_EQ(TParamScreen::ClampGroupText(QString()), QString());
    EXPECT_EQ(TParamScreen::EditNumber(QString()), 0);
    EXPECT_EQ(TParamScreen::EditNumber(QStringLiteral("255")), 255);
}
