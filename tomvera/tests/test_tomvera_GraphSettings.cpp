/*
 * Tests how a graph's display choices are read and stored. ReadGraphSettings builds per-channel
 * start values from a loaded CSVGraph. Choice turns those values into a GraphChoice, which
 * StoreGraphSettings writes back, either to an .ini beside a plain file or to a block appended
 * after a headed file's rows. ChannelRange and RoundAutoRange turn a range mode into integer axis
 * ends. TearDown resets the shared graph state, the default locale and the language selection, so
 * each test starts alike, including the GraphPageTest cases that check the record page Formatter
 * builds from channels put into that shared state.
 */
#include "testsupport/testsupport.h"
#include "tomvera/CSVGraph.h"
#include "tomvera/Formatter.h"
#include "tomvera/GraphSettings.h"
#include "tomvera/Lang.h"
#include "tomvera/SimpleGraph.h"
#include "platform/inifile.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

using namespace tomvera;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

namespace {

// Three columns: a speed with a predefined range, a temperature whose head
// section holds MIN only, a state column.
QByteArray HeadText(int headSize = 1024, const QByteArray& extra = "")
{
    // The head states its own size in HeadSize, and callers pad it to that size with
    // CSVGraph::PaddedBlock, so the rows start right after it, at byte 1024 by default; any extra
    // text ends up inside the INFO section.
    return "[GENERAL]\r\nHeadSize=" + QByteArray::number(headSize) +
           "\r\nType=GRAPH\r\nVersionMajor=1\r\nVersionMinor=1\r\n[GRAPH]\r\nColCount=3\r\n"
           "[COLUMN1]\r\nName=Speed\r\nUnit=km/h\r\nType=FLOAT\r\nMin=0\r\nMax=200\r\n"
           "[COLUMN2]\r\nName=Temp\r\nUnit=C\r\nType=FLOAT\r\nMin=-20\r\n"
           "[COLUMN3]\r\nName=Gear\r\nUnit=-\r\nType=STATE\r\n"
           "[INFO]\r\nDate=01.02.2026\r\nTime=10:00:00\r\nSerial=123\r\n" + extra;
}

// Rows for the headed file: Speed runs from 10.5 to 37.2 and Temp from 12.2 to 80.7, the extremes
// that the automatic and MIN-only ranges below are checked against.
const QByteArray kRows = "T;Speed;Temp;Gear;\r\n0;10.5;12.2;\"N\";\r\n1;37.2;80.7;\"1\";\r\n2;20;55;\"2\";\r\n";
// A file with no head: a time column, then three columns with their units in brackets; A spans
// 1.5..4 and B spans -3..1234, the values behind the expected automatic ranges.
const QByteArray kPlain = "Time;A[V];B[km/h];C[-];\r\n0:0:1.0;1.5;-3;7;\r\n0:0:2.0;4;1234;8;\r\n";

class GraphSettingsTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    // Files written by a test live here and go when the fixture is destroyed.
    QTemporaryDir dir;

    // An English default locale makes '.' the decimal mark for range texts; tests that need
    // another mark set their own, and TearDown puts back the C locale.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        // Channel state is shared across tests, and language 1 is the selection the Lang tests
        // treat as the default, so both are put back for the next test.
        GraphResetState();
        LangSelect(1);
    }
    // The graph loads on its own after Start, so WaitFor must return before any result is read; a
    // status other than 1 or 7 is reported, but the graph is returned anyway.
    std::unique_ptr<CSVGraph> Load(const QString& name, const QByteArray& content)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(WriteFileBytes(path, content));
        auto g = std::make_unique<CSVGraph>(path);
        g->Start();
        g->WaitFor();
        EXPECT_TRUE(g->GetStatus() == 1 || g->GetStatus() == 7) << g->GetStatus();
        return g;
    }
    std::unique_ptr<CSVGraph> Headed(const QByteArray& extra = "")
    {
        // The head is padded to 1024 bytes, so the rows of every headed test file begin at byte
        // 1024.
        return Load("h.csv", CSVGraph::PaddedBlock(HeadText(1024, extra), 1024) + kRows);
    }
    // Hands the start values back unchanged, in the shape StoreGraphSettings takes: an inactive
    // channel gets column -1 but keeps its selected column, and text ends pass through
    // ParseRangeEnd, so they follow the current locale.
    static GraphChoice Choice(const GraphSettingsStart& s)
    {
        GraphChoice c;
        for (int n = 0; n < kGraphSetChannels; ++n) {
            const GraphChannelStart& ch = s.channels[size_t(n)];
            c.active[size_t(n)] = ch.active;
            c.selected[size_t(n)] = ch.selected;
            c.columns[size_t(n)] = ch.active ? ch.selected : -1;
            c.colors[size_t(n)] = ch.color;
            c.modes[size_t(n)] = ch.mode;
            c.lows[size_t(n)] = ParseRangeEnd(ch.low);
            c.highs[size_t(n)] = ParseRangeEnd(ch.high);
        }
        c.background = s.background;
        c.grid = s.grid;
        c.gridOn = s.gridOn;
        return c;
    }
};

TEST(GraphRange, AutomaticRangesRoundToWholeSteps)
{
    // Ends widen outward to round values, for example 0..37 to 0..40, -3..1234 to -2000..2000 and
    // 100..150 to 0..200, while 12..15 stays; an empty span such as 5..5 gains one at the top, and
    // the full int32 range must come back unchanged rather than overflow.
    const struct {
        int32_t low, high, wantLow, wantHigh;
    } cases[] = {{0, 37, 0, 40},         {-3, 1234, -2000, 2000}, {12, 15, 12, 15}, {5, 5, 5, 6},
                 {0, 0, 0, 1},           {-37, 0, -40, 0},        {100, 150, 0, 200},
                 {-1000000, 1000000, -2000000, 2000000}, {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX}};
    for (const auto& c : cases) {
        int32_t low = c.low, high = c.high;
        RoundAutoRange(low, high);
        EXPECT_EQ(low, c.wantLow) << c.low << ".." << c.high;
        EXPECT_EQ(high, c.wantHigh) << c.low << ".." << c.high;
    }
}

TEST(GraphRange, SettingsFileSitsBesideTheGraphFile)
{
    // Only the extension after the last dot of the file name is replaced, whatever its case; dots
    // in folder names are kept, and a name with no extension simply gets .ini.
    EXPECT_EQ(GraphSettingsFileName("/d/a.csv"), "/d/a.ini");
    EXPECT_EQ(GraphSettingsFileName("/d/x.y/a.b.CSV"), "/d/x.y/a.b.ini");
    EXPECT_EQ(GraphSettingsFileName("/d/x.y/a"), "/d/x.y/a.ini");
}

TEST_F(GraphSettingsTest, FirstOpeningOfAThreeColumnGraph)
{
    auto g = Load("a.csv", kPlain);
    const GraphSettingsStart s = ReadGraphSettings(*g);
    // Of the eight channels checked, those up to the file's column count start active, each on its
    // own column; the rest select -1.
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        const GraphChannelStart& ch = s.channels[size_t(n)];
        EXPECT_EQ(ch.active, n < 3);
        EXPECT_EQ(ch.selected, n < 3 ? n : -1);
        EXPECT_EQ(ch.color, kGraphDefaultColors[size_t(n)]);
        EXPECT_FALSE(ch.predefEnabled);   // no head, no predefined range
        EXPECT_EQ(ch.mode, RangeAuto);
    }
    EXPECT_EQ(kGraphDefaultColors, (std::array<uint32_t, 8>{255, 32768, 16711680, 65535, 16776960, 16711935, 65280,
                                                              8421504}));
    // Automatic start texts are the floor of the smallest sample and the ceiling of the largest,
    // not the widened RoundAutoRange values: B keeps -3 and 1234.
    EXPECT_EQ(s.channels[1].low, "-3");
    EXPECT_EQ(s.channels[1].high, "1234");
    EXPECT_EQ(s.channels[0].low, "1");   // floor(1.5)
    EXPECT_EQ(s.channels[0].high, "4");
    EXPECT_EQ(s.background, 0u);
    EXPECT_EQ(s.grid, 0xFEFEFEu);
    EXPECT_TRUE(s.gridOn);
}

// What a stored RANGES key opens with, on the graph with a head.
TEST_F(GraphSettingsTest, StoredRangesOpenAsTheyWereChosen)
{
    // A stored value is split at its first semicolon into a custom range, so "-5;x;y" keeps "x;y"
    // as its high text. AUTO and PREDEF pick their modes, and anything else falls back to
    // automatic with the data's floor and ceiling, 10 and 38 for Speed's 10.5..37.2.
    const struct {
        const char* stored;   // nullptr: no key
        int channel;
        int32_t mode;
        const char *low, *high;
    } cases[] = {
        {nullptr, 1, RangePredefined, "0", "200"},   // the head's MIN and MAX
        {nullptr, 2, RangePredefined, "-20", "81"},  // MIN only: the automatic high (ceil 80.7)
        {nullptr, 3, RangeAuto, "0", "2"},           // a state column has no predefined range
        {"10;20", 1, RangeCustom, "10", "20"},
        {"abc", 1, RangeAuto, "10", "38"},
        {"AUTO", 2, RangeAuto, "12", "81"},
        {"PREDEF", 3, RangePredefined, "0", "2"},    // no keys: the automatic values
        {"-5;x;y", 1, RangeCustom, "-5", "x;y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        // Each case loads a fresh file, so a key written by one case cannot reach the next.
        auto g = Headed();
        if (c.stored) {
            // On a headed file the key goes into the appended head, and that is where
            // ReadGraphSettings finds it.
            g->GetAppendedHead()->WriteString("RANGES", QStringLiteral("CH%1").arg(c.channel), c.stored);
        }
        const GraphChannelStart ch = ReadGraphSettings(*g).channels[size_t(c.channel - 1)];
        EXPECT_EQ(ch.mode, c.mode);
        EXPECT_EQ(ch.low, c.low);
        EXPECT_EQ(ch.high, c.high);
        // predefEnabled follows whether the column can have a predefined range, not the stored
        // mode; only the STATE column lacks one.
        EXPECT_EQ(ch.predefEnabled, c.channel != 3);
    }
}

TEST_F(GraphSettingsTest, CustomEndsReadWithTheLocalesSeparatorOnly)
{
    QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
    // Only the locale's decimal mark is accepted: "0.4" under Czech gives 0, the same as text that
    // is not a number or is empty.
    EXPECT_FLOAT_EQ(ParseRangeEnd("0,4"), 0.4f);
    EXPECT_FLOAT_EQ(ParseRangeEnd("99,6"), 99.6f);
    EXPECT_EQ(ParseRangeEnd("0.4"), 0.0f);
    EXPECT_EQ(ParseRangeEnd("abc"), 0.0f);
    EXPECT_EQ(ParseRangeEnd(""), 0.0f);

    auto g = Load("a.csv", kPlain);
    GraphChoice c = Choice(ReadGraphSettings(*g));
    c.modes[0] = RangeCustom;
    c.lows[0] = ParseRangeEnd("0,4");
    c.highs[0] = ParseRangeEnd("99,6");
    ASSERT_TRUE(StoreGraphSettings(*g, c));
    const platform::TIniFile ini(dir.filePath("a.ini"));
    // Custom ends are stored as whole numbers, 0.4 and 99.6 becoming 0 and 100.
    EXPECT_EQ(ini.ReadString("RANGES", "CH1"), "0;100");
}

TEST_F(GraphSettingsTest, PlainFileStoresBesideItInSectionOrder)
{
    auto g = Load("a.csv", kPlain);
    // An existing section must survive the store and stay ahead of the sections the store writes.
    ASSERT_TRUE(WriteFileBytes(dir.filePath("a.ini"), "[Mine]\r\nkeep=1\r\n"));
    GraphChoice c = Choice(ReadGraphSettings(*g));
    c.active[1] = false;   // not shown, the column still stored
    // The channel is hidden, yet SELECTED must still record column 1 for it.
    c.columns[1] = -1;
    c.modes[2] = RangePredefined;
    c.colors[0] = 0x123456;
    c.gridOn = false;
    ASSERT_TRUE(StoreGraphSettings(*g, c));
    const QByteArray text = ReadFileBytes(dir.filePath("a.ini"));
    // Each section must be found after the one before; a missing section gives -1 and fails the
    // check.
    int at = -1;
    for (const char* section : {"[Mine]", "[ACTIVE]", "[SELECTED]", "[COLOR]", "[RANGES]", "[GRAPH_SCREEN]"}) {
        const int next = text.indexOf(section);
        EXPECT_GT(next, at) << section;
        at = next;
    }
    const platform::TIniFile ini(dir.filePath("a.ini"));
    EXPECT_EQ(ini.ReadString("ACTIVE", "CH2"), "0");
    EXPECT_EQ(ini.ReadString("SELECTED", "CH2"), "1");
    EXPECT_EQ(ini.ReadString("SELECTED", "CH5"), "-1");
    EXPECT_EQ(ini.ReadString("COLOR", "CH1"), QString::number(0x123456));
    EXPECT_EQ(ini.ReadString("RANGES", "CH1"), "AUTO");
    EXPECT_EQ(ini.ReadString("RANGES", "CH3"), "PREDEF");
    EXPECT_EQ(ini.ReadString("GRAPH_SCREEN", "GRID_ON"), "0");
    // The grid colour is written in decimal: 0xFEFEFE is 16711422.
    EXPECT_EQ(ini.ReadString("GRAPH_SCREEN", "GRID_COLOR"), "16711422");
    // The settings name replaces the extension instead of adding to it.
    EXPECT_FALSE(QFile::exists(dir.filePath("a.csv.ini")));

    // The next opening starts from it.
    const GraphSettingsStart again = ReadGraphSettings(*g);
    EXPECT_FALSE(again.channels[1].active);
    EXPECT_EQ(again.channels[1].selected, 1);
    EXPECT_EQ(again.channels[0].color, 0x123456u);
    EXPECT_FALSE(again.gridOn);
}

TEST_F(GraphSettingsTest, HeadedFileKeepsTheChoiceInItsAppendedHead)
{
    auto g = Headed();
    const QString path = g->FileName();
    const QByteArray before = ReadFileBytes(path);
    GraphChoice c = Choice(ReadGraphSettings(*g));
    c.modes[0] = RangeCustom;
    c.lows[0] = 10;
    c.highs[0] = 20;
    ASSERT_TRUE(StoreGraphSettings(*g, c));
    const QByteArray after = ReadFileBytes(path);
    // A headed file keeps its choice inside itself, so no .ini appears.
    EXPECT_FALSE(QFile::exists(dir.filePath("h.ini")));
    // Head region and rows byte for byte as they were; the block follows.
    ASSERT_GT(after.size(), before.size());
    // Only bytes from 1024 to the old end, the rows, are compared; the head block itself may gain
    // the AppendedHead key, which the full-head case below depends on.
    EXPECT_EQ(after.mid(1024, before.size() - 1024), before.mid(1024));
    EXPECT_TRUE(after.mid(before.size()).contains("[RANGES]\r\nCH1=10;20"));

    // A new load of the file reads the same rows and the stored choice.
    auto reloaded = Load("h.csv", after);
    // The appended block is not taken for rows: there are still three.
    EXPECT_EQ(reloaded->GetRowCount(), 3);
    EXPECT_EQ(ReadGraphSettings(*reloaded).channels[0].mode, RangeCustom);
}

TEST_F(GraphSettingsTest, FailedStoresReportNotSaved)
{
    {
        // A folder where the settings file would go.
        auto g = Load("a.csv", kPlain);
        // A folder with the settings file's name makes writing that file fail.
        ASSERT_TRUE(QDir(dir.path()).mkdir("a.ini"));
        EXPECT_FALSE(StoreGraphSettings(*g, Choice(ReadGraphSettings(*g))));
    }
    {
        // A head with no room left for the AppendedHead key: the file stays.
        QByteArray head = HeadText(1024);
        // The pad line takes the head text to 1023 bytes (9 for its start, 1024 minus the old size
        // minus 12 x characters, 2 for the line end), leaving one byte of the block, too few for
        // the key.
        head += "[PAD]\r\nx=" + QByteArray(1024 - head.size() - 12, 'x') + "\r\n";
        const QByteArray content = CSVGraph::PaddedBlock(head, 1024) + kRows;
        auto g = Load("full.csv", content);
        EXPECT_FALSE(StoreGraphSettings(*g, Choice(ReadGraphSettings(*g))));
        // A failed store leaves the file byte for byte as it was.
        EXPECT_EQ(ReadFileBytes(g->FileName()), content);
    }
}

TEST_F(GraphSettingsTest, ChannelRangesByMode)
{
    auto g = Headed();
    // Custom ends are cut toward zero, so -2.7..9.9 gives -2..9, and an empty span such as 5..5
    // widens to 5..6. The automatic case goes from 10..38 to 0..40, and a predefined range on the
    // STATE column gives 0..2.
    const struct {
        int column;
        int32_t mode;
        float low, high;
        int32_t wantLow, wantHigh;
    } cases[] = {
        {0, RangeCustom, 5, 5, 5, 6},        {0, RangeCustom, -2.7f, 9.9f, -2, 9},
        {0, RangeAuto, 0, 0, 0, 40},         // 10.5 .. 37.2 -> 10 .. 38, rounded
        {0, RangePredefined, 0, 0, 0, 200},  {1, RangePredefined, 0, 0, -20, 80},   // MAX: the largest sample, truncated
        {2, RangePredefined, 0, 0, 0, 2},
    };
    for (const auto& c : cases) {
        int32_t low = 0, high = 0;
        // low and high are outputs; the mode decides which inputs are used.
        ChannelRange(*g, c.column, c.mode, c.low, c.high, low, high);
        EXPECT_EQ(low, c.wantLow) << c.column << " " << c.mode;
        EXPECT_EQ(high, c.wantHigh) << c.column << " " << c.mode;
    }
    // A plain file keeps floor and ceiling for a predefined range.
    auto plain = Load("a.csv", kPlain);
    int32_t low = 0, high = 0;
    // With no head there is no MIN or MAX, so predefined falls back to the floor and ceiling of
    // column A, 1..4.
    ChannelRange(*plain, 0, RangePredefined, 0, 0, low, high);
    EXPECT_EQ(low, 1);
    EXPECT_EQ(high, 4);
}

TEST_F(GraphSettingsTest, HeadRangesWithDecimalMarksFollowTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The head's ends use both marks, 0.6 with a point and 199,5 with a comma, under a German
    // locale.
    auto g = Load("d.csv", CSVGraph::PaddedBlock(QByteArray(HeadText()).replace("Min=0\r\nMax=200", "Min=0.6\r\nMax=199,5"),
                                                 1024) + kRows);
    const GraphChannelStart ch = ReadGraphSettings(*g).channels[0];
    // The start texts show these ends as the whole numbers 1 and 200.
    EXPECT_EQ(ch.low, "1");      // fixed, no decimals
    EXPECT_EQ(ch.high, "200");
    int32_t low = 0, high = 0;
    // ChannelRange cuts the same ends toward zero, giving 0 and 199.
    ChannelRange(*g, 0, RangePredefined, 0, 0, low, high);
    EXPECT_EQ(low, 0);           // toward zero
    EXPECT_EQ(high, 199);
}

// ---- the graph record page ----

class GraphPageTest : public GraphSettingsTest {
protected:
    Formatter f;
    void SetUp() override
    {
        GraphSettingsTest::SetUp();
        // The base TearDown has reset the shared channels already, but resetting here too keeps
        // each page built only from the channels its own test sets; language 2 gives the English
        // labels checked below.
        GraphResetState();
        LangSelect(2);
    }
    // Builds an active channel and puts it at index n of the shared state that FormatGraph reads.
    static void Channel(int n, const QString& name, const QString& unit, uint32_t colour, int low, int high, int mode)
    {
        graph_chanel_t ch;
        ch.active = 1;
        ch.color = colour;
        ch.rangeLow = low;
        ch.rangeHigh = high;
        ch.rangeMode = mode;
        SetChannelTexts(ch, name, unit);
        GraphSetChannel(n, ch);
    }
};

TEST_F(GraphPageTest, PlainFileGivesPathPictureAndLegend)
{
    auto g = Load("a.csv", kPlain);
    // Colour 255 shows as #FF0000 on the page, and mode 2 shows as Custom; index 0 is labelled
    // Channel 1.
    Channel(0, "Speed", "", 255, -5, 20, 2);
    // Markup characters in the name and unit must come out escaped on the page.
    Channel(2, "A<b>&\"x\"", "<i>", 0x00FF00, 0, 100, 0);
    const QString page = f.FormatGraph(g.get(), false);
    EXPECT_TRUE(page.contains(EscapeHtml(g->FileName()) + "<br>"));
    for (const char* label : {"Date:", "Time:", "S/N:", "Notes:"})
        EXPECT_FALSE(page.contains(label)) << label;
    EXPECT_TRUE(page.contains("<img src=\"::GRAPH\""));
    EXPECT_TRUE(page.contains("<b>Legend:</b><br>"));
    EXPECT_TRUE(page.contains("<span style=\"color: #FF0000; background-color: #000000;\"><b>Channel  1</b></span> "
                              "<b>Speed []</b>, Rozsah: -5 - 20 (Custom)<br>"))
        << page.toStdString();
    // File texts are shown as text.
    EXPECT_TRUE(page.contains("<b>A&lt;b&gt;&amp;&quot;x&quot; [&lt;i&gt;]</b>, Rozsah: 0 - 100 (Predefined)"));
    // Index 1 was never set, so it gets no legend line.
    EXPECT_FALSE(page.contains("Channel  2"));
    EXPECT_FALSE(page.contains("<b>A<b>"));
    EXPECT_TRUE(page.endsWith("</div></body></html>"));
    // With no graph, FormatGraph returns an empty page.
    EXPECT_EQ(f.FormatGraph(nullptr, false), QString());
}

TEST_F(GraphPageTest, HeadLinesAndPrintedForm)
{
    // The extra line goes into INFO and is shown as Notes, with its ampersand escaped.
    auto g = Headed("Name=A & B\r\n");
    f.PrintStyle = "color";
    const QString page = f.FormatGraph(g.get(), true);
    EXPECT_TRUE(page.contains("<b>Date: </b>01.02.2026<br><b>Time: </b>10:00:00<br><b>S/N: </b>123<br>"
                              "<b>Notes: </b>A &amp; B<br>"));
    // The printed form uses the grey sheet even though PrintStyle asks for colour.
    EXPECT_TRUE(page.contains(StyleSheet(PageSheet::Grey)));   // greys whatever the style
    EXPECT_TRUE(page.contains("url('::BKG')"));
    EXPECT_TRUE(page.contains(f.PrintTitle()));
    // No channel is set after the reset, so the page ends right after the legend heading.
    EXPECT_TRUE(page.contains("<b>Legend:</b><br></div></body></html>"));   // no channel shown
}

} // namespace
