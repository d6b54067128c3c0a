// The value side of a parameter row without widgets: classification of the
// value text, the starting range, the running statistics and their text, the
// sample ring, the mini graph's bars, continuation values, the mark and the
// read-back texts; and the selection list's check box geometry.
#include "pivotra/CheckBoxItemLayout.h"
#include "pivotra/OviraParamModel.h"
#include "pivotra/ParamStatistics.h"
#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>
#include <vector>

using namespace pivotra;

namespace {

// A plain value row with the graph option as given and the unit text.
TOviraParamModel ValueRow(bool graph, const QString& unit)
{
    TOviraParamModel row(0, ITEM_VALUE_ROW, 1);
    row.SetAttribute(ITEM_VALUE_ROW, QStringLiteral("Engine speed"));
    row.SetUnit(unit);
    row.GraphEnabled = graph;
    return row;
}

// Feeds the value texts as the session window does: SetValue, then the
// flags update with the new-value bit.
void Feed(TOviraParamModel& row, const std::vector<QString>& values)
{
    for (const QString& v : values) {
        row.SetValue(ITEM_VALUE_ROW, v);
        uint16_t flags = FLAG_PRESENT | FLAG_NEW_VALUE;
        row.UpdateFlags(flags, true);
        EXPECT_FALSE(flags & FLAG_NEW_VALUE);
    }
}

} // namespace

TEST(ParamValueText, Classification)
{
    struct Case {
        const char* text;
        int kind;
        int decimals;
    };
    const std::vector<Case> cases = {
        {"12", NUMBER_INTEGER, 0},
        {"12,5", NUMBER_DECIMAL, 1},
        {"12.50", NUMBER_DECIMAL, 2},
        {"-7", NUMBER_INTEGER, 0},
        {"+5", NUMBER_INTEGER, 0},
        {"5+", NUMBER_INTEGER, 0},
        {"+-5", NUMBER_NONE, 0},          // a second sign
        {"5 V", NUMBER_NONE, 0},          // a blank is foreign too
        {"ON", NUMBER_NONE, 0},
        {"", NUMBER_NONE, 0},
        {".", NUMBER_NONE, 0},            // a separator without digits
        {"-", NUMBER_NONE, 0},
        {"1.2.3", NUMBER_DECIMAL, 2},     // digits after the first separator all count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ValueClass v = ClassifyValueText(QString::fromUtf8(c.text));
        EXPECT_EQ(v.numberKind, c.kind);
        if (c.kind == NUMBER_DECIMAL) {
            EXPECT_EQ(v.decimals, c.decimals);
        }
    }
    // A minus sign other than the hyphen, and a letter whose low byte is a
    // digit, are not numbers.
    EXPECT_EQ(ClassifyValueText(QStringLiteral(u"\u22125")).numberKind, NUMBER_NONE);
    EXPECT_EQ(ClassifyValueText(QStringLiteral(u"\u01305")).numberKind, NUMBER_NONE);
    // A zero character ends the text.
    EXPECT_EQ(ClassifyValueText(QString::fromUtf8("42\0abc", 6)).numberKind, NUMBER_INTEGER);
}

TEST(ParamValueText, ReadsTheLeadingNumberWithAPointWhateverTheLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    // A decimal comma locale where the system has one; the reading must not care.
    std::setlocale(LC_ALL, "cs_CZ.UTF-8");
    QLocale::setDefault(QLocale(QLocale::Czech));
    struct Case {
        const char* text;
        double v;
    };
    const std::vector<Case> cases = {
        {"12", 12}, {"12,5", 12}, {"12.5", 12.5}, {"-7", -7}, {"+5", 5}, {"5+", 5},
        {"  3.25", 3.25}, {".5", 0.5}, {"-.5", -0.5}, {"abc", 0}, {"", 0}, {"+-5", 0},
        {"inf", 0}, {"nan", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(ValueTextToDouble(QString::fromUtf8(c.text)), c.v);
    }
    QLocale::setDefault(QLocale::c());
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(ParamKnownUnits, FirstMatchingPatternInOrder)
{
    struct Case {
        const char* unit;
        int row;
    };
    const std::vector<Case> cases = {
        {"V", 0},      {"mV", -1},    {"V/s", -1},   {"km/h", 1},  {"km / h", 1}, {"KM/H", -1},
        {"1/min", 2},  {"ot/min", 3}, {"rpm", 4},    {"°C", 5},    {"mA", 6},     {"mAh", -1},
        {"MPa", 7},    {"Nm", 8},     {"%", -1},     {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        EXPECT_EQ(MatchKnownUnit(QString::fromUtf8(c.unit)), c.row);
    }
}

// Value sequences with the statistics on: what the row keeps after them.
TEST(ParamStatisticsTable, SequencesGiveDecimalsRangeAndAverage)
{
    struct Case {
        const char* name;
        const char* unit;
        std::vector<QString> values;
        int kind;
        int decimals;
        double min, max;
        double average;
        int rangeFromDictionary;
        bool autoMin, autoMax;
        const char* text;
    };
    const std::vector<Case> cases = {
        // the third value classifies; "12,5" reads as 12 in the statistics
        {"decimal comma", "1/min", {"12", "13", "12,5"}, NUMBER_DECIMAL, 1, 0, 3000, 1.2, 0, true, true,
         "MIN:       0.0, MAX:    3000.0, AVG:       1.2"},
        // known unit range 0..100, the minimum follows the data
        {"negative °C", "°C", {"-5", "-6", "-7", "-8"}, NUMBER_INTEGER, 0, -8, 100, -0.7 * 0.9 - 0.8, 0, true, true,
         "MIN:-8, MAX:100, AVG:-1"},
        // states: a fixed range that the data never widens
        {"states", "bar~STATES=4", {"1", "2", "9", "-3"}, NUMBER_INTEGER, 0, 0, 4, 0.9 * 0.9 - 0.3, 1, false,
         false, "MIN:0, MAX:4, AVG:0"},
        // only a maximum: the minimum follows from 0
        {"max only", "V~MAX=14", {"12", "13", "14", "-1"}, NUMBER_INTEGER, 0, -1, 14, 1.4 * 0.9 - 0.1, 1, true,
         false, "MIN:-1, MAX:14, AVG:1"},
        // a unit that no pattern knows: the range is the data's
        {"unknown unit", "furlong", {"5", "6", "7", "3"}, NUMBER_INTEGER, 0, 0, 7, 0.7 * 0.9 + 0.3, 0, true, true,
         "MIN:0, MAX:7, AVG:0"},
        // attributes without MIN and MAX: automatic, like no attributes
        {"other attributes", "%~STEP=2", {"1", "1", "50", "60"}, NUMBER_INTEGER, 0, 0, 60, 5 * 0.9 + 6, 0, true,
         true, "MIN:0, MAX:60, AVG:10"},
        // text values: classified, no statistics
        {"text", "", {"ON", "OFF", "ON", "OFF"}, NUMBER_NONE, 0, 0, 0, 0, 0, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOviraParamModel row = ValueRow(true, QString::fromUtf8(c.unit));
        Feed(row, c.values);
        const TParamStatistics& s = row.Stats;
        EXPECT_TRUE(s.Analysed);
        EXPECT_EQ(s.NumberKind, c.kind);
        if (c.kind == NUMBER_DECIMAL) {
            EXPECT_EQ(s.Decimals, c.decimals);
        }
        EXPECT_DOUBLE_EQ(s.Minimum, c.min);
        EXPECT_DOUBLE_EQ(s.Maximum, c.max);
        EXPECT_NEAR(s.Average, c.average, 1e-9);
        EXPECT_EQ(s.RangeFromDictionary, c.rangeFromDictionary);
        EXPECT_EQ(s.AutoMin, c.autoMin);
        EXPECT_EQ(s.AutoMax, c.autoMax);
        EXPECT_EQ(s.StatsText, QString::fromUtf8(c.text));
        EXPECT_EQ(row.NewValueCount, c.values.size());
    }
}

TEST(ParamStatisticsTable, OffKeepsNoStatisticsButClassifies)
{
    TOviraParamModel row = ValueRow(false, QStringLiteral("°C"));
    Feed(row, {QStringLiteral("-5"), QStringLiteral("-6"), QStringLiteral("-7"), QStringLiteral("-8")});
    const TParamStatistics& s = row.Stats;
    EXPECT_TRUE(s.Analysed);
    EXPECT_EQ(s.NumberKind, NUMBER_INTEGER);
    EXPECT_TRUE(s.StatsText.isEmpty());
    EXPECT_EQ(s.Average, 0);
    EXPECT_EQ(s.Minimum, 0);
    EXPECT_EQ(s.Maximum, 0);
    EXPECT_EQ(s.NextSample, 0);
    for (double v : s.Samples)
        EXPECT_EQ(v, 0);
    EXPECT_FALSE(row.GraphDue);
    const MiniGraphPicture pic = s.MiniGraph(300, 35);   // no range: nothing to draw
    EXPECT_TRUE(pic.bars.empty());
}

TEST(ParamStatisticsRing, OnlyTheThirdValueOnEntersAndTheRingWraps)
{
    TOviraParamModel row = ValueRow(true, QStringLiteral("°C"));
    Feed(row, {QStringLiteral("-5"), QStringLiteral("-6"), QStringLiteral("-7")});
    const TParamStatistics& s = row.Stats;
    EXPECT_EQ(s.NextSample, 1);
    EXPECT_EQ(s.Samples[0], -7);
    EXPECT_EQ(s.Samples[1], 0);
    EXPECT_DOUBLE_EQ(s.Minimum, -7);
    EXPECT_DOUBLE_EQ(s.Maximum, 100);
    for (int i = 0; i < 40; ++i)
        Feed(row, {QString::number(i)});
    // 41 values in the ring: slot k holds the value written last there.
    EXPECT_EQ(s.NextSample, 41 % 32);
    EXPECT_EQ(s.Samples[static_cast<size_t>((s.NextSample + 31) % 32)], 39);
    EXPECT_EQ(s.Samples[static_cast<size_t>(s.NextSample)], 39 - 31);
}

TEST(ParamStatisticsReset, TwoValuesAfterResetLeaveTheTextEmpty)
{
    TOviraParamModel row = ValueRow(true, QStringLiteral("V~MIN=0~MAX=14"));
    Feed(row, {QStringLiteral("12"), QStringLiteral("13"), QStringLiteral("14")});
    EXPECT_FALSE(row.Stats.StatsText.isEmpty());
    const int next = row.Stats.NextSample;
    row.ResetStatistics();
    EXPECT_TRUE(row.Stats.StatsText.isEmpty());
    EXPECT_FALSE(row.Stats.Analysed);
    EXPECT_EQ(row.Stats.NextSample, next);          // kept
    EXPECT_DOUBLE_EQ(row.Stats.Maximum, 14);       // kept
    Feed(row, {QStringLiteral("1"), QStringLiteral("2")});
    EXPECT_TRUE(row.Stats.StatsText.isEmpty());
    Feed(row, {QStringLiteral("3")});
    EXPECT_EQ(row.Stats.StatsText, QStringLiteral("MIN:0, MAX:14, AVG:0"));
}

TEST(ParamMiniGraph, BarsFollowTheRingAndTheZeroLine)
{
    TParamStatistics s;
    s.Minimum = -10;
    s.Maximum = 10;
    // Oldest first: slot NextSample is the oldest value.
    s.NextSample = 5;
    for (int i = 0; i < 32; ++i)
        s.Samples[static_cast<size_t>((5 + i) % 32)] = i < 10 ? -5.0 : i == 10 ? 0.0 : 5.0;
    const MiniGraphPicture pic = s.MiniGraph(305, 100);   // bars 10 wide (305 div 30)
    ASSERT_EQ(pic.bars.size(), 30u);
    EXPECT_DOUBLE_EQ(pic.base, 90 - 0.5 * 80);          // zero in the middle of the range
    EXPECT_DOUBLE_EQ(pic.bars[0].corners[0].x(), 5);     // starts half a bar in
    EXPECT_DOUBLE_EQ(pic.bars[29].corners[2].x(), 305);
    // -5 stands 20 below the zero line, +5 20 above.
    EXPECT_DOUBLE_EQ(pic.bars[0].corners[1].y(), 50 + 20);
    EXPECT_DOUBLE_EQ(pic.bars[20].corners[1].y(), 50 - 20);
    // Red only when both ends are negative, blue when both are positive.
    EXPECT_EQ(pic.bars[8].fill, kBarNegativeFill);     // -5, -5
    EXPECT_EQ(pic.bars[9].fill, kBarMixedFill);        // -5, 0
    EXPECT_EQ(pic.bars[10].fill, kBarMixedFill);       // 0, 5
    EXPECT_EQ(pic.bars[11].fill, kBarPositiveFill);    // 5, 5
    EXPECT_EQ(pic.bars[11].outline, kBarPositiveOutline);
    EXPECT_EQ(pic.bars[8].outline, kBarNegativeOutline);
}

TEST(ParamMiniGraph, ExtremesAndDegenerateRanges)
{
    TParamStatistics s;
    s.Minimum = 0;
    s.Maximum = 4;
    s.Samples.fill(4);
    const MiniGraphPicture pic = s.MiniGraph(300, 100);
    ASSERT_EQ(pic.bars.size(), 30u);
    EXPECT_DOUBLE_EQ(pic.base, 90);                  // minimum at 0.9 x height
    EXPECT_DOUBLE_EQ(pic.bars[3].corners[1].y(), 10); // maximum at 0.1 x height

    // A range without width is widened by one before the drawing.
    TParamStatistics flat;
    flat.Minimum = flat.Maximum = 3;
    EXPECT_TRUE(flat.MiniGraph(300, 35).bars.empty());
    flat.WidenRange();
    EXPECT_DOUBLE_EQ(flat.Maximum, 4);
    EXPECT_EQ(flat.MiniGraph(300, 35).bars.size(), 30u);
    // A canvas narrower than a bar per value draws nothing.
    EXPECT_TRUE(flat.MiniGraph(29, 35).bars.empty());
    // An all-positive range keeps the zero line at the bottom.
    TParamStatistics up;
    up.Minimum = 10;
    up.Maximum = 20;
    EXPECT_DOUBLE_EQ(up.MiniGraph(300, 100).base, 90);
    TParamStatistics down;
    down.Minimum = -20;
    down.Maximum = -10;
    EXPECT_DOUBLE_EQ(down.MiniGraph(300, 100).base, 10);
}

TEST(ParamRowValues, ContinuationValuesTakeTheFreeSlots)
{
    TOviraParamModel row = ValueRow(false, QStringLiteral("V"));
    row.SetValue(ITEM_VALUE_ROW, QStringLiteral(" 0.45 "));
    EXPECT_EQ(row.ValueText, QStringLiteral("0.45"));
    for (const QString& s : row.ExtraValues)
        EXPECT_EQ(s, QStringLiteral("0"));
    row.SetValue(static_cast<int32_t>(ATTR_CONTINUATION), QStringLiteral("0.71"));
    row.SetValue(static_cast<int32_t>(ATTR_CONTINUATION), QStringLiteral("0.12"));
    EXPECT_EQ(row.ExtraValues[0], QStringLiteral("0.71"));
    EXPECT_EQ(row.ExtraValues[1], QStringLiteral("0.12"));
    EXPECT_EQ(row.ExtraValues[2], QStringLiteral("0"));
    EXPECT_EQ(row.ValueShown, QStringLiteral("0.45\n0.71\n0.12"));
    EXPECT_TRUE(row.ValueBelow);
    EXPECT_EQ(row.ValueText, QStringLiteral("0.45"));   // what goes back stays the row's own
    // A value "0" takes its slot like any other; the sixth finds none.
    for (int i = 0; i < 4; ++i)
        row.SetValue(static_cast<int32_t>(ATTR_CONTINUATION), QString::number(i));
    EXPECT_EQ(row.ExtraValues[2], QStringLiteral("0"));
    EXPECT_EQ(row.ExtraValues[4], QStringLiteral("2"));
    EXPECT_EQ(row.ValueShown, QStringLiteral("0.45\n0.71\n0.12\n0\n1\n2"));
    // The row's own next value frees every slot.
    row.SetValue(ITEM_VALUE_ROW, QStringLiteral("0.50"));
    for (const QString& s : row.ExtraValues)
        EXPECT_EQ(s, QStringLiteral("0"));
    EXPECT_EQ(row.ValueShown, QStringLiteral("0.50"));
}

TEST(ParamRowValues, MarkStaysOnNewValuesAndEmptyShowsDashes)
{
    TOviraParamModel row = ValueRow(false, QStringLiteral("V"));
    row.SetValue(ITEM_VALUE_ROW, QString());
    EXPECT_EQ(row.ValueShown, QStringLiteral("---"));
    row.SetMark(true);
    EXPECT_EQ(row.ValueShown, QStringLiteral("--- *"));
    row.SetValue(ITEM_VALUE_ROW, QStringLiteral("12"));
    EXPECT_EQ(row.ValueShown, QStringLiteral("12 *"));
    EXPECT_EQ(row.ValueText, QStringLiteral("12"));   // the device never gets the mark
    row.SetMark(false);
    EXPECT_EQ(row.ValueShown, QStringLiteral("12"));
    // The extra button marks the row through the flags update.
    row.PressPrimary();
    uint16_t flags = FLAG_PRESENT;
    row.UpdateFlags(flags, true);
    EXPECT_TRUE(row.Marked);
    EXPECT_EQ(row.ValueShown, QStringLiteral("12 *"));
    EXPECT_EQ(flags & (FLAG_ON | FLAG_TEXT_BACK), FLAG_ON | FLAG_TEXT_BACK);
}

TEST(ParamRowTexts, TitleAndValueWithUnit)
{
    TOviraParamModel row = ValueRow(false, QStringLiteral("1/min~MIN=0~MAX=7000"));
    row.SetAttribute(static_cast<int32_t>(ATTR_LABEL), QStringLiteral("A1"));
    row.SetAttribute(static_cast<int32_t>(ATTR_SECOND_TEXT), QStringLiteral("bank 1"));
    row.SetValue(ITEM_VALUE_ROW, QStringLiteral("850"));
    EXPECT_EQ(row.GetTitle(0x2), QStringLiteral("Engine speedbank 1"));
    EXPECT_EQ(row.GetTitle(0), QStringLiteral("A1Engine speedbank 1"));
    EXPECT_EQ(row.GetValueWithUnit(true, true), QStringLiteral("850 1/min"));
    EXPECT_EQ(row.GetValueWithUnit(false, true), QStringLiteral("1/min"));
    EXPECT_EQ(row.GetValueWithUnit(true, false), QStringLiteral("850"));
    EXPECT_EQ(row.Unit, QStringLiteral("1/min"));

    // A text row's lines join with ", "; its second text is not in the title.
    TOviraParamModel text(1, ITEM_TEXT_LINE, 2);
    text.SetAttribute(ITEM_TEXT_LINE, QStringLiteral("first~second"));
    text.SetAttribute(static_cast<int32_t>(ATTR_NAME_LINE), QStringLiteral("third"));
    EXPECT_EQ(text.GetTitle(0x2), QStringLiteral("first, second, third"));
    text.SetValue(ITEM_TEXT_LINE, QStringLiteral("a\r\nb"));
    EXPECT_EQ(text.GetValueWithUnit(true, true), QStringLiteral("a, b"));
}

TEST(CheckBoxItemGeometry, BoxTickAndHitTest)
{
    const QRectF local(10, 30, 200, 30);
    const CheckBoxItemGeometry g = CheckBoxItemLayout(local);
    // The 10 x 10 box 5 from both sides of the 20-wide column, 5 below the top.
    EXPECT_EQ(g.box, QRectF(195, 35, 10, 10));
    EXPECT_EQ(g.tick[0], QLineF(QPointF(199, 42), QPointF(197, 39)));
    EXPECT_EQ(g.tick[1], QLineF(QPointF(199, 42), QPointF(203, 37)));
    EXPECT_EQ(g.caption, QPointF(13, 30));

    struct Case {
        double x;
        bool hit;
    };
    const std::vector<Case> cases = {{190, true}, {210, true}, {189, false}, {189.9, false}, {200, true},
                                     {210.5, false}, {10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(CheckBoxItemHit(local, c.x), c.hit);
    }
    // A wider column keeps the box centred.
    EXPECT_EQ(CheckBoxItemLayout(local, 40).box, QRectF(185, 35, 10, 10));
}
