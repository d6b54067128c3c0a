// The live sample store: rows by time, the kept span, states, the row search
// and the painter's data rule over it.
#include "common/LiveGraph.h"
#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

using namespace velstra;

namespace {

// Collects the time of every visible row in index order, so a test can compare the whole visible
// span in one expectation.
std::vector<int32_t> VisibleTimes(const LiveGraph& g)
{
    std::vector<int32_t> t;
    for (int i = 0; i < g.GetRowCount(); ++i)
        t.push_back(g.GetTime(i));
    return t;
}

} // namespace

// The two channel values set after AddRow(10) and the repeated AddRow(10) must land in the same
// row, and that row must show only after a later time arrives.
TEST(LiveGraph, RowBecomesVisibleWithTheNextOneAndSameTimeFillsOneRow)
{
    LiveGraph g(2, 100);
    EXPECT_EQ(g.GetRowCount(), 0);
    g.AddRow(10);
    g.SetValue(0, 1.5f);
    EXPECT_EQ(g.GetRowCount(), 0);
    g.AddRow(10);  // the same tenth: the same row
    g.SetValue(1, 2.5f);
    g.AddRow(9);   // older: ignored as well
    EXPECT_EQ(g.GetRowCount(), 0);
    // The later time closes the row at 10, which becomes row 0; the new row at 11 is the one being
    // filled and stays hidden.
    g.AddRow(11);
    ASSERT_EQ(g.GetRowCount(), 1);
    EXPECT_EQ(g.GetTime(0), 10);
    EXPECT_FLOAT_EQ(g.GetValue(0, 0), 1.5f);
    EXPECT_FLOAT_EQ(g.GetValue(1, 0), 2.5f);
}

TEST(LiveGraph, OldRowsDropOutOfTheSpanButTwoStay)
{
    LiveGraph g(1, 100);
    // Ten rows at 0, 10, ..., 90; the one at 90 is still being filled, so nine are visible.
    for (int t = 0; t <= 90; t += 10)
        g.AddRow(t);
    EXPECT_EQ(g.GetRowCount(), 9);
    g.AddRow(150);  // 150 after the oldest: what is older than 50 drops out
    EXPECT_EQ(VisibleTimes(g), (std::vector<int32_t>{50, 60, 70, 80, 90}));
    // At 151 the cut moves to 51, so the row at 50 drops, and the row at 150 becomes visible
    // because a later row began.
    g.AddRow(151);
    EXPECT_EQ(VisibleTimes(g), (std::vector<int32_t>{60, 70, 80, 90, 150}));

    // The rows at 1000 and 2000 both lie more than 100 before 3000, yet both stay visible: the
    // span never empties the store down to fewer than two rows.
    LiveGraph sparse(1, 100);
    for (int t : {0, 1000, 2000, 3000})
        sparse.AddRow(t);
    EXPECT_EQ(VisibleTimes(sparse), (std::vector<int32_t>{1000, 2000}));
}

TEST(LiveGraph, AFullRingNeverShowsTheSlotBeingFilled)
{
    // One row per time unit fills the ring; the slot the new row takes must
    // not stay among the visible rows with the new row's time and samples.
    for (int capacity : {1, 2, 3, 10}) {
        // The second argument is used here as the ring's row count, with one new row per time
        // unit, so the ring wraps about five times.
        LiveGraph g(1, capacity);
        for (int t = 0; t < 5 * capacity + 3; ++t) {
            g.AddRow(t);
            g.SetValue(0, float(t));
            const auto times = VisibleTimes(g);
            // One slot always holds the row being filled, so fewer rows than the capacity are
            // visible.
            ASSERT_LT(int(times.size()), capacity) << "capacity " << capacity << " t " << t;
            for (size_t i = 0; i < times.size(); ++i) {
                EXPECT_LT(times[i], t);
                if (i > 0) {
                    EXPECT_LT(times[i - 1], times[i]);
                }
                // Each row got its own time as its sample, so a row whose value differs from its
                // time shows a reused slot's old or new data.
                EXPECT_FLOAT_EQ(g.GetValue(0, int(i)), float(times[i])) << "a row shows another row's sample";
            }
        }
    }
}

// States get numbers in the order they first appear: ON is 0, OFF is 1, and so on up to F as 7.
TEST(LiveGraph, StatesAreNumberedInOrderOfFirstAppearanceUpToEight)
{
    LiveGraph g(2, 100);
    const QStringList states = {"ON", "OFF", "A", "B", "C", "D", "E", "F", "NINTH", "OFF"};
    for (int i = 0; i < states.size(); ++i) {
        g.AddRow(i);
        g.SetState(0, states[i]);
        g.SetValue(1, 3.25f);
    }
    // Time 100 closes the tenth row, so all ten state rows become visible.
    g.AddRow(100);
    ASSERT_EQ(g.GetRowCount(), states.size());
    EXPECT_TRUE(g.IsStateChannel(0));
    EXPECT_FALSE(g.IsStateChannel(1));
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(g.GetValue(0, i), float(i));
        EXPECT_EQ(g.GetText(0, i), states[i]);
    }
    // The ninth distinct state still gets its number 8 but no text: only eight state texts are
    // kept.
    EXPECT_FLOAT_EQ(g.GetValue(0, 8), 8.0f);
    EXPECT_EQ(g.GetText(0, 8), QString());
    // A state seen before keeps its first number, so the second OFF is 1 again.
    EXPECT_FLOAT_EQ(g.GetValue(0, 9), 1.0f);
    EXPECT_EQ(g.GetText(0, 9), "OFF");
    // Channel 1 only received numbers, so it is no state channel and its text is the number
    // formatted.
    EXPECT_EQ(g.GetText(1, 0), "3.25");
    // Out of range: empty, and writes are ignored.
    EXPECT_EQ(g.GetText(2, 0), QString());
    EXPECT_EQ(g.GetText(1, 10), QString());
    EXPECT_EQ(g.GetText(-1, 0), QString());
    // Writes to channels out of range must change nothing and must not fail.
    g.SetValue(5, 1.0f);
    g.SetState(-1, "X");
}

TEST(LiveGraph, NumbersAsTextHaveFiveSignificantDigits)
{
    // Trace: 12.345678 keeps five significant digits as 12.346; 123456 needs six, so it switches
    // to exponent form as 1.2346e+05.
    LiveGraph g(1, 1000);
    const std::vector<std::pair<float, QString>> cases = {
        {12.345678f, "12.346"}, {123456.0f, "1.2346e+05"}, {-0.5f, "-0.5"}, {0.0f, "0"}, {7000.0f, "7000"}};
    for (size_t i = 0; i < cases.size(); ++i) {
        g.AddRow(int32_t(i));
        g.SetValue(0, cases[i].first);
    }
    // Closes the last sample's row so all five are visible.
    g.AddRow(100);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(g.GetText(0, int(i)), cases[i].second);
}

// The last row at 50 is still being filled, so a time of 500 finds row 3 (time 40); a time before
// the first row gives row 0.
TEST(LiveGraph, FindRowGivesTheLastRowAtOrBeforeTheTime)
{
    LiveGraph g(1, 1000);
    for (int t : {10, 20, 30, 40, 50})
        g.AddRow(t);
    const std::vector<std::pair<int32_t, int>> cases = {{-5, 0}, {5, 0},  {10, 0}, {15, 0}, {20, 1}, {25, 1},
                                                        {29, 1}, {30, 2}, {39, 2}, {40, 3}, {41, 3}, {500, 3}};
    for (auto [t, row] : cases)
        EXPECT_EQ(g.FindRow(t), row) << "t " << t;

    // Against a plain scan over many irregular rows, across the ring's wrap.
    LiveGraph big(1, 300);
    // Steps of 1 + (i*7)%5 give gaps of 1 to 5, and 700 rows through a 300-unit store cross the
    // ring's wrap several times.
    int32_t t = 0;
    for (int i = 0; i < 700; ++i) {
        t += 1 + (i * 7) % 5;
        big.AddRow(t);
    }
    ASSERT_GT(big.GetRowCount(), 10);
    // Queries run from three before the oldest visible row to three past the newest time, each
    // checked against a linear scan.
    for (int32_t q = big.GetTime(0) - 3; q <= t + 3; ++q) {
        int expect = 0;
        for (int i = 0; i < big.GetRowCount(); ++i)
            if (big.GetTime(i) <= q)
                expect = i;
        ASSERT_EQ(big.FindRow(q), expect) << "t " << q;
    }
    LiveGraph empty(1, 10);
    // An empty store answers row 0, not a negative index.
    EXPECT_EQ(empty.FindRow(7), 0);
}

TEST(LiveGraph, SetLengthEmptiesTheStoreAndBadSizesThrow)
{
    LiveGraph g(1, 100);
    g.AddRow(1);
    g.SetState(0, "ON");
    g.AddRow(2);
    g.AddRow(3);
    ASSERT_EQ(g.GetRowCount(), 2);
    // SetLength clears the rows but keeps the state texts.
    g.SetLength(50);
    EXPECT_EQ(g.Capacity(), 50);
    EXPECT_EQ(g.GetRowCount(), 0);
    // The first row after the reset is being filled, so nothing is visible yet.
    g.AddRow(4);
    EXPECT_EQ(g.GetRowCount(), 0);
    g.SetState(0, "OFF");
    g.AddRow(5);
    EXPECT_EQ(g.GetRowCount(), 1);
    EXPECT_EQ(g.GetText(0, 0), "OFF");  // the state texts survived: OFF is the second
    // OFF keeps its number 1 from before the reset, since ON still holds 0.
    EXPECT_FLOAT_EQ(g.GetValue(0, 0), 1.0f);

    // Returns the code of a LiveGraphExeption thrown by f, or 0 when nothing is thrown.
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const LiveGraph::LiveGraphExeption& e) {
            return e.code;
        }
        return 0;
    };
    // No channels, a negative channel count, no length and a negative new length each throw with
    // code 2.
    EXPECT_EQ(code([] { LiveGraph(0, 100); }), 2);
    EXPECT_EQ(code([] { LiveGraph(-1, 100); }), 2);
    EXPECT_EQ(code([] { LiveGraph(1, 0); }), 2);
    EXPECT_EQ(code([&] { g.SetLength(-5); }), 2);
}

TEST(LiveGraph, WalkTakesTheRowsCoveringTheSpanAndOneMore)
{
    LiveGraph g(2, 1000);
    for (int t = 0; t <= 100; t += 10) {
        g.AddRow(t);
        g.SetValue(0, float(t) / 10);
    }
    // Visible: 0..90; 100 is being filled.
    std::vector<int32_t> times(40, -1);
    std::vector<float> values(40, -1);
    // From 15 over 30 units: the row at 10 covers the start, rows 20 to 40 cover up to 45, and the
    // row at 50 is added as one more; channel 0 holds time/10, so the values are 1 to 5.
    int n = GraphWalkTimes(&g, 15, 30, times.data());
    EXPECT_EQ(std::vector<int32_t>(times.begin(), times.begin() + n), (std::vector<int32_t>{10, 20, 30, 40, 50}));
    EXPECT_EQ(GraphWalkValues(&g, 0, 15, 30, values.data()), 5);
    EXPECT_EQ(std::vector<float>(values.begin(), values.begin() + 5), (std::vector<float>{1, 2, 3, 4, 5}));
    // At the end the last row is repeated.
    n = GraphWalkTimes(&g, 85, 30, times.data());
    EXPECT_EQ(std::vector<int32_t>(times.begin(), times.begin() + n), (std::vector<int32_t>{80, 90, 90}));
    EXPECT_EQ(GraphWalkValues(&g, 0, 85, 30, values.data()), 3);
    EXPECT_FLOAT_EQ(values[2], 9.0f);
    // Nothing to read.
    EXPECT_EQ(GraphWalkValues(&g, 2, 0, 30, values.data()), 0);
    EXPECT_EQ(GraphWalkValues(&g, -1, 0, 30, values.data()), 0);
    EXPECT_EQ(GraphWalkTimes(nullptr, 0, 30, times.data()), 0);
    LiveGraph empty(1, 10);
    EXPECT_EQ(GraphWalkTimes(&empty, 0, 30, times.data()), 0);
    EXPECT_EQ(GraphStateText(&empty, 0, 5), QString());
    // Channel 0 is numeric, so the text at 47 is the formatted value of the row at 40.
    EXPECT_EQ(GraphStateText(&g, 0, 47), "4");
}

// One row per unit: from 100 a span of s yields exactly s + 2 times, 100 to 100 + s + 1, and the
// -7 sentinels show nothing is written past them, so callers must give room for span + 2.
TEST(LiveGraph, WalkNeverWritesMoreThanSpanPlusTwo)
{
    LiveGraph g(1, 1000);
    for (int t = 0; t < 500; ++t)
        g.AddRow(t);
    for (int span : {8, 9, 64}) {
        std::vector<int32_t> times(size_t(span) + 10, -7);
        const int n = GraphWalkTimes(&g, 100, span, times.data());
        EXPECT_EQ(n, span + 2);
        for (size_t i = size_t(span) + 2; i < times.size(); ++i)
            EXPECT_EQ(times[i], -7);
        EXPECT_EQ(times[0], 100);
        EXPECT_EQ(times[size_t(span) + 1], 100 + span + 1);
    }
}
