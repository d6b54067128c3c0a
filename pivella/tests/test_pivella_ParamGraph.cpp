// The parameter graph's model: plotted rows, channel records, colours in
// Belvane.ini, sample times with pauses, zoom, the painter's data callbacks,
// and the page tools' arithmetic.
#include "pivella/PageTools.h"
#include "pivella/ParamGraph.h"
#include "platform/inifile.h"
#include "testsupport/testsupport.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstring>

using namespace pivella;

namespace {

// INI files written here take their lock files in a home of the program's own.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testsupport::HomeEnvironment);

TGraphRow Row(const QString& name, int kind = 2, const QByteArray& attrs = "V", bool visible = true)
{
    TGraphRow r;
    r.name = name;
    r.valueKind = kind;
    r.attributes = attrs;
    r.visible = visible;
    return r;
}

TEST(ParamGraph, TheFirstNineShownRowsThatAreNotLongTextArePlotted)
{
    std::vector<TGraphRow> rows;
    for (int i = 0; i < 14; ++i)
        rows.push_back(Row(QString::number(i)));
    rows[1].visible = false;
    rows[2].longText = true;
    const std::vector<int> map = GraphChannelMap(rows);
    EXPECT_EQ(map, (std::vector<int>{0, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(GraphChannelMap({}).empty());
    EXPECT_TRUE(GraphChannelMap({Row("a", 2, "", false)}).empty());
}

TEST(ParamGraph, ChannelRecordsDrawTextAndStatesAsSteps)
{
    struct Case {
        int kind;
        QByteArray attrs;
        int style;
    };
    for (const Case& c : {Case{2, "km/h~MIN=0~MAX=250", 1}, Case{1, "", 1}, Case{0, "", 0},
                          Case{1, "~STATES=0:OFF;1:ON", 0}, Case{2, "A~STATES", 0}}) {
        TGraphRow r = Row("x", c.kind, c.attrs);
        r.minimum = -1.9;
        r.maximum = 99.9;
        const graph_chanel_t rec = GraphChannelRecord(r, 0x123456);
        EXPECT_EQ(rec.style, c.style) << c.attrs.constData();
        EXPECT_EQ(rec.shown, 1);
        EXPECT_EQ(rec.min, -1);
        EXPECT_EQ(rec.max, 99);
        EXPECT_EQ(rec.color, 0x123456u);
    }
    // The unit before the first '~' is the label, cut to its 16 bytes.
    const graph_chanel_t a = GraphChannelRecord(Row("x", 2, "km/h~MIN=0"), 0);
    EXPECT_EQ(GraphLabel(a), "km/h");
    const graph_chanel_t b = GraphChannelRecord(Row("x", 2, "0123456789ABCDEFGHIJ~X"), 0);
    EXPECT_EQ(GraphLabel(b), "0123456789ABCDEF");
    // Device text in the 8-bit code page shows as such.
    const graph_chanel_t c = GraphChannelRecord(Row("x", 2, "\xb0" "C"), 0);
    EXPECT_EQ(GraphLabel(c), QString::fromUtf8("°C"));
}

TEST(ParamGraph, RangeChoicesOfTheSettingsDialog)
{
    TGraphRow r = Row("x", 2, "V~MIN=-5~MAX=15.5");
    r.minimum = 3;
    r.maximum = 7;
    r.rangeMode = 1;
    TRowRange c = GraphRowRange(TGraphRange::Custom, r, -10, 20);
    EXPECT_EQ(std::make_tuple(c.minimum, c.maximum, c.trackMinimum, c.trackMaximum, c.rangeMode),
              std::make_tuple(-10.0, 20.0, false, false, 2));
    c = GraphRowRange(TGraphRange::Auto, r, 0, 0);
    EXPECT_EQ(std::make_tuple(c.minimum, c.maximum, c.trackMinimum, c.trackMaximum, c.rangeMode),
              std::make_tuple(3.0, 7.0, true, true, 0));
    c = GraphRowRange(TGraphRange::Predefined, r, 0, 0);
    EXPECT_EQ(std::make_tuple(c.minimum, c.maximum, c.trackMinimum, c.trackMaximum, c.rangeMode, c.modeChanged),
              std::make_tuple(-5.0, 15.5, false, false, 1, false));
    // Predefined without limits in the attributes: 0..0, both tracked.
    c = GraphRowRange(TGraphRange::Predefined, Row("y", 2, "V~MAX=9"), 0, 0);
    EXPECT_EQ(std::make_tuple(c.minimum, c.maximum, c.trackMinimum, c.trackMaximum), std::make_tuple(0.0, 9.0, true, false));
}

TEST(ParamGraph, ColoursComeFromBelvaneIniAndAreWrittenWithTheOtherKeysKept)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath("Belvane.ini");
    // No file, no section: the nine defaults.
    const TGraphColors defaults = ReadGraphColors(ini);
    EXPECT_EQ(defaults, (TGraphColors{255, 32768, 16711680, 65535, 16776960, 16711935, 65280, 8421504, 16777215}));

    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Pivotra's colours: signed, alpha in the top byte; CH9 not written.
        f.write("[Appearance]\r\nParamFont=12\r\n[GraphColor]\r\nCH1=-8363193\r\nCH2=0x00FF00\r\nCH3=junk\r\n");
    }
    TGraphColors c = ReadGraphColors(ini);
    EXPECT_EQ(c[0], 0xFF806347u);   // taken as it is
    EXPECT_EQ(c[1], 0x00FF00u);
    EXPECT_EQ(c[2], 16711680u);     // unreadable: the default
    EXPECT_EQ(c[8], 16777215u);

    c[8] = 0x0000AA;
    ASSERT_TRUE(WriteGraphColors(ini, c));
    const TGraphColors back = ReadGraphColors(ini);
    EXPECT_EQ(back, c);
    const platform::TIniFile file(ini);
    EXPECT_EQ(file.ReadInteger("Appearance", "ParamFont", 0), 12);
    EXPECT_EQ(file.ReadString("GraphColor", "CH1"), "-8363193");
    // Nothing is left beside it but the file itself.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Belvane.ini"});
}

TEST(ParamGraph, SampleTimesLeaveThePausesOut)
{
    TParamGraph g;
    EXPECT_FALSE(g.Running());
    g.Start(2, 1000000);
    TGraphRow a = Row("a", 2), b = Row("b", 0);
    const std::vector<const TGraphRow*> rows = {&a, &b};
    EXPECT_EQ(g.SampleTime(1000000 + 950), 9);
    a.sample = 1;
    b.valueText = "OFF";
    g.AddSamples(1000000 + 1000, rows);   // t 10
    a.sample = 2;
    b.valueText = "ON";
    g.AddSamples(1000000 + 1200, rows);   // t 12
    // A three-second pause: the next sample comes 3 s later but only 2 later
    // on the graph's clock.
    g.AddPause(3000);
    a.sample = 3;
    g.AddSamples(1000000 + 4400, rows);   // t 14
    g.AddSamples(1000000 + 4500, rows);   // t 15: makes t 14 visible
    const velstra::LiveGraph* s = g.Store();
    ASSERT_EQ(s->GetRowCount(), 3);
    EXPECT_EQ(s->GetTime(1), 12);
    EXPECT_EQ(s->GetTime(2), 14);
    EXPECT_EQ(s->GetValue(0, 2), 3.0f);
    EXPECT_EQ(s->GetText(1, 0), "OFF");
    EXPECT_EQ(s->GetText(1, 1), "ON");

    // The clock wraps like the tick count.
    TParamGraph w;
    w.Start(1, 0xFFFFFF00u);
    EXPECT_EQ(w.SampleTime(0x100u), 0x200 / 100);
}

TEST(ParamGraph, APauseCountsOnlyFromTheGraphsStart)
{
    TParamGraph g;
    g.AddPauseBetween(0, 5000);   // no graph: nothing
    g.Start(1, 10000);
    EXPECT_EQ(g.PausedMs(), 0u);
    // Paused since before the graph was set up: only the part after counts.
    g.AddPauseBetween(8000, 13000);
    EXPECT_EQ(g.PausedMs(), 3000u);
    EXPECT_EQ(g.SampleTime(14000), 10);
    // A pause that ends where it began, or a reversed one, adds nothing.
    g.AddPauseBetween(15000, 15000);
    g.AddPauseBetween(16000, 15500);
    EXPECT_EQ(g.PausedMs(), 3000u);
    // Across the tick count's wrap.
    TParamGraph w;
    w.Start(1, 0xFFFFF000u);
    w.AddPauseBetween(0xFFFFFF00u, 0x100u);
    EXPECT_EQ(w.PausedMs(), 0x200u);
}

TEST(ParamGraph, WhatTheGraphReadsOfAParameterRow)
{
    TParamRow row;
    row.SetName(QStringLiteral(" Teplota "));
    row.SetUnit(QStringLiteral("°C~MIN=-40~MAX=140"));
    row.visible = true;
    TGraphRow g = GraphRowOf(row);
    EXPECT_EQ(g.name, QStringLiteral("Teplota"));
    EXPECT_EQ(g.attributes, QByteArray("\xB0" "C~MIN=-40~MAX=140"));   // the 8-bit code page
    EXPECT_EQ(g.sample, 0.0f);   // no value yet
    EXPECT_FALSE(g.longText);

    // The newest value of the ring, also once the ring has wrapped.
    for (int i = 1; i <= 40; ++i) {
        row.samples[size_t(row.sampleIndex % TParamRow::kSamples)] = i;
        ++row.sampleIndex;
        EXPECT_EQ(GraphRowOf(row).sample, float(i));
    }

    // A range chosen in the dialog goes back into the row; the predefined
    // choice keeps the row's mode.
    row.rangeMode = TParamRow::RangeCustom;
    TRowRange r;
    r.minimum = -5;
    r.maximum = 50;
    r.trackMinimum = true;
    ApplyGraphRange(row, r);
    EXPECT_EQ(row.minimum, -5);
    EXPECT_EQ(row.maximum, 50);
    EXPECT_TRUE(row.trackMinimum);
    EXPECT_FALSE(row.trackMaximum);
    EXPECT_EQ(row.rangeMode, TParamRow::RangeCustom);
    r.rangeMode = TParamRow::RangeAuto;
    r.modeChanged = true;
    ApplyGraphRange(row, r);
    EXPECT_EQ(row.rangeMode, TParamRow::RangeAuto);
}

TEST(ParamGraph, CallbacksReadTheStoreAndZoomEmptiesIt)
{
    TParamGraph g;
    int32_t times[kGraphEntries];
    float values[kGraphEntries];
    char text[16];
    // No store: no data, an empty text.
    EXPECT_EQ(g.GetTimes(0, 100, times), 0);
    EXPECT_EQ(g.GetValues(0, 0, 100, values), 0);
    std::memset(text, 'X', sizeof text);
    g.GetStateText(0, 0, text);
    EXPECT_EQ(QByteArray(text, 16), QByteArray(16, '\0'));

    g.Start(1, 0);
    TGraphRow a = Row("a", 2);
    for (int t = 0; t <= 50; t += 10) {
        a.sample = float(t) / 10;
        g.AddSamples(uint32_t(t) * 100, {&a});
    }
    // Rows at 0..40 visible; from 15 over 20: rows 10, 20, 30 and the next, 40.
    EXPECT_EQ(g.GetTimes(15, 20, times), 4);
    EXPECT_EQ(std::vector<int32_t>(times, times + 4), (std::vector<int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(g.GetValues(0, 15, 20, values), 4);
    EXPECT_EQ(values[3], 4.0f);
    EXPECT_EQ(g.GetValues(1, 15, 20, values), 0);   // no such channel
    g.GetStateText(0, 25, text);
    EXPECT_EQ(QByteArray(text, 16), QByteArray("2").leftJustified(16, '\0'));

    g.Resize(200);
    EXPECT_EQ(g.Store()->Capacity(), 200);
    EXPECT_EQ(g.GetTimes(0, 100, times), 0);
    g.Stop();
    EXPECT_FALSE(g.Running());
}

TEST(PageTools, TextSizeSteps)
{
    struct Case {
        int index, step, out;
    };
    for (const Case c : {Case{0, 1, 1}, Case{2, 1, 3}, Case{3, 1, 3}, Case{0, -1, 0}, Case{1, 5, 2}, Case{3, -9, 2},
                         Case{2, 0, 2}, Case{7, 0, 3}, Case{-2, 0, 0}})
        EXPECT_EQ(StepParamFontIndex(c.index, c.step), c.out) << c.index << " " << c.step;
}

TEST(PageTools, SearchMatchesTheNameInAnyCase)
{
    EXPECT_FALSE(SearchHidesRow("Engine speed", ""));
    EXPECT_FALSE(SearchHidesRow("Engine speed", "SPEED"));
    EXPECT_FALSE(SearchHidesRow(QString::fromUtf8("Teplota chladicí kapaliny"), QString::fromUtf8("CHLADICÍ")));
    EXPECT_TRUE(SearchHidesRow("Engine speed", "load"));
}

TEST(PageTools, DictionaryLoadPercent)
{
    struct Case {
        int p, n, attempted, out;
    };
    // attempted counts the dictionary being fetched.
    for (const Case c : {Case{50, 2, 2, 75}, Case{50, 2, 1, 25}, Case{100, 2, 1, 50}, Case{100, 2, 2, 100},
                         Case{0, 1, 0, 0}, Case{50, 3, 3, 16 + 66}, Case{100, 1, 5, 100}, Case{50, 0, 0, -1},
                         Case{-7, 2, 1, 0}})
        EXPECT_EQ(DictLoadPercent(c.p, c.n, c.attempted), c.out) << c.p << " " << c.n << " " << c.attempted;
}

} // namespace
