// Files written by the starters' own writers, read by the archive's own
// code: fault protocols rendered as pages, parameter logs loaded as graphs
// with their true span and the value ranges their units give, and a log
// whose writer was killed mid-recording.
#include "common/LogHead.h"
#include "common/ParamLog.h"
#include "common/ResultFile.h"
#include "pivella/Lang.h"
#include "pivella/SessionResults.h"
#include "pivotra/Lang.h"
#include "pivotra/Ovira.h"
#include "pivotra/ParamScreen.h"
#include "pivotra/SessionResults.h"
#include "platform/inifile.h"
#include "testsupport/testsupport.h"
#include "tomvera/CSVGraph.h"
#include "tomvera/Formatter.h"
#include "tomvera/GraphSettings.h"
#include "tomvera/Lang.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>
#include <functional>
#include <unistd.h>

using tomvera::CSVGraph;

namespace {

// The start time every head in these tests carries; the pages are checked for its date and time,
// and the graph times are checked against kStartTenths.
const QDateTime kStart(QDate(2026, 5, 4), QTime(9, 30, 0));
// The same time of day counted in tenths of a second: (9·3600 + 30·60)·10 = 342000. The loaded
// graphs report their first row at this value, so row times are tenths counted from the start of
// that day.
constexpr int32_t kStartTenths = (9 * 3600 + 30 * 60) * 10;

// The current starter's selection, used both for result units and for log heads; its names come
// back on the rendered page as "maker, car" and "type, unit" lines.
velstra::ResultSelection PivotraSelection()
{
    return velstra::ResultSelection{QStringLiteral("Škoda"), 3, QStringLiteral("Fabia"), 0x20, QStringLiteral("Engine"),
                                    0x101, QStringLiteral("1.2 HTP"), 0x0102, 77};
}

pivella::TResultSource PivellaSource()
{
    // The older starter's source. moduleSerial is left at its default here and is set only by the
    // test that checks the head's keys.
    pivella::TResultSource s;
    s.manufacturerName = QStringLiteral("Volkswagen");
    s.manufacturer = 5;
    s.carName = QStringLiteral("Golf VII");
    s.car = 0x31;
    s.typeText = QStringLiteral("2.0 TDI");
    s.typeNumber = 7;
    s.ecuName = QStringLiteral("ABS");
    s.ecu = 0x202;
    s.deviceSerial = QStringLiteral("ZV-7");
    return s;
}

velstra::ResultUnit PivotraUnit()
{
    pivotra::TResultParams p;
    // One tab-separated name/value line and one fault line. The first case expects the first line
    // in the params body and the second in the faults body, with its whole text in a two-column
    // cell.
    p.lines = {QStringLiteral("Engine speed\t\t\t820 rpm"), QStringLiteral("P0300 Misfire detected")};
    p.types = {0x4000001, 67108894};
    p.procedureName = QStringLiteral("Live values");
    velstra::ResultUnit u = pivotra::PivotraResultUnit(QStringLiteral("ZV-1"), PivotraSelection(),
                                                       {QStringLiteral("Part\t\t\t03E906023")}, p, kStart);
    // The '&' lets the page check confirm that the comment is escaped as &amp;.
    u.Comment = QStringLiteral("Cold start & idle");
    u.VIN = QStringLiteral("TMBJJ7NE1F0123456");
    return u;
}

// The faults go through as given: a list with entries gives a faults table, and an empty list
// gives the italic "no faults" text with no faults table.
velstra::ResultUnit PivellaUnit(std::optional<QStringList> faults)
{
    return pivella::PivellaResultUnit(PivellaSource(), 0x8001, {QStringLiteral("Volkswagen Golf VII")},
                                      std::move(faults), std::nullopt, kStart);
}

// Both the written files and the formatter's suite and settings folders live in one temporary dir.
// IsolatedHome keeps everything the code writes under home out of the real one.
class StarterFilesTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    tomvera::Formatter formatter;

    void SetUp() override
    {
        // All three modules select the same language, so the text numbers the checks look up (59,
        // 86) match what the writers and the formatter produce.
        tomvera::LangSelect(2);
        pivotra::LangSelect(2);
        pivella::LangSelect(2);
        formatter.SuiteFolder = dir.path() + QLatin1Char('/');
        formatter.SettingsFolder = dir.path() + QLatin1Char('/');
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Start begins the load and WaitFor blocks until it ends. Callers must check GetStatus
    // afterwards, because a failed load still returns a graph.
    static std::unique_ptr<CSVGraph> Load(const QString& path)
    {
        auto g = std::make_unique<CSVGraph>(path);
        g->Start();
        g->WaitFor();
        return g;
    }
    // The starter's log of `seconds` seconds, a row every half second.
    static void WriteLog(const QString& path, const velstra::ParamLogFormat& format, int seconds)
    {
        // An integer column with a unit and a text column. The span test expects the text column
        // to load as a state column.
        std::vector<velstra::ParamLogColumn> columns(2);
        columns[0].Name = columns[0].Caption = QStringLiteral("Engine speed");
        columns[0].Unit = QStringLiteral("rpm");
        columns[0].Kind = velstra::PARAM_INTEGER;
        columns[1].Name = columns[1].Caption = QStringLiteral("Brake switch");
        columns[1].Kind = velstra::PARAM_TEXT;
        velstra::TParamLog log;
        QString error;
        ASSERT_TRUE(log.Start(path, velstra::TParamLog::Create::Exclusive,
                              velstra::MakeLogHead(columns, PivotraSelection(), QStringLiteral("ZV-1"), {}, kStart),
                              format, columns, &error))
            << error.toStdString();
        // Rows at 0, 500, …, seconds·1000 ms inclusive, so 70 seconds give 140 + 1 = 141 rows.
        // Engine speed runs 800 + ms/100, ending at 1500. The switch reads "ON" only on whole
        // multiples of 2000 ms.
        for (int ms = 0; ms <= seconds * 1000; ms += 500)
            ASSERT_TRUE(log.WriteRow(ms, {{QString::number(800 + ms / 100), velstra::PARAM_INTEGER},
                                          {ms % 2000 ? QStringLiteral("OFF") : QStringLiteral("ON"),
                                           velstra::PARAM_TEXT}}));
        // Stop ends the recording, which is why the span test expects IsUnfinished to be false.
        ASSERT_TRUE(log.Stop(&error)) << error.toStdString();
    }
    // The same file as a starter wrote it before its heads named the unit.
    static void DropTimeUnit(const QString& path)
    {
        QByteArray bytes = testsupport::ReadFileBytes(path);
        // The head must name its time unit for this to act on; the assert stops the test if the
        // writer did not put the key there.
        const qsizetype at = bytes.indexOf("TimeUnitMs=");
        ASSERT_GE(at, 0);
        const qsizetype end = bytes.indexOf("\r\n", at);
        // The key's line up to its CRLF is blanked with spaces of the same length rather than
        // removed. The file size and the place of every row stay as written, and only the unit key
        // disappears.
        bytes.replace(at, end - at, QByteArray(end - at, ' '));
        ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
    }
};

TEST_F(StarterFilesTest, FaultProtocolsShowWhatTheStartersWrote)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> write;
        QStringList shown;
        QStringList absent;
    };
    // With append false the file is written anew; with true the unit is added to what is there.
    // The appended case shows the second unit lands in its own [MODULE_01] section.
    auto write = [](const QString& file, const velstra::ResultUnit& unit, bool append) {
        QString error;
        ASSERT_TRUE(velstra::WriteResultFile(file, unit, append, &error)) << error.toStdString();
    };
    const QString row0 = QStringLiteral("<tr class=\"row0\">");
    const Case cases[] = {
        {"a unit of the current starter",
         [&](const QString& f) { write(f, PivotraUnit(), false); },
         {QStringLiteral("Škoda, Fabia<br>"), QStringLiteral("1.2 HTP, Engine<br>"),
          QStringLiteral("Cold start &amp; idle"), QStringLiteral("TMBJJ7NE1F0123456"),
          row0 + QStringLiteral("<td>Part</td><td style=\"text-align: right;\">03E906023</td></tr>"),
          QStringLiteral("<b><u>Live values</u></b><br><table class=\"params\">"),
          QStringLiteral("<tbody class=\"params\">") + row0 +
              QStringLiteral("<td>Engine speed</td><td style=\"text-align: right;\">820 rpm</td>"),
          QStringLiteral("<tbody class=\"faults\"><tr class=\"row1\"><td colspan=\"2\">P0300 Misfire detected</td>")},
         {tomvera::GetLangText(86)}},
        {"a unit of the older starter with a fault",
         [&](const QString& f) {
             // A '~' inside a fault text must become a <br> on the page. Line breaks inside other
             // values instead become ", ", as the line-break case shows.
             write(f, PivellaUnit(QStringList{QStringLiteral("P0100 Air mass~circuit")}), false);
         },
         {QStringLiteral("Volkswagen, Golf VII<br>"), QStringLiteral("2.0 TDI, ABS<br>"),
          QStringLiteral("ZV-7"), tomvera::GetLangText(86),
          row0 + QStringLiteral("<td>P0100 Air mass<br>circuit</td></tr>")},
         {QStringLiteral("<table class=\"params\">")}},
        {"an appended unit _01",
         [&](const QString& f) {
             write(f, PivotraUnit(), false);
             write(f, PivellaUnit(QStringList{QStringLiteral("C0035 Wheel speed sensor")}), true);
             ASSERT_TRUE(testsupport::ReadFileBytes(f).contains("[MODULE_01]"));
         },
         {QStringLiteral("Škoda, Fabia<br>"), QStringLiteral("Volkswagen, Golf VII<br>"),
          QStringLiteral("<td>C0035 Wheel speed sensor</td>"), QStringLiteral("Engine speed"),
          QStringLiteral("ZV-1")},
         {}},
        {"a line break inside a value",
         [&](const QString& f) {
             velstra::ResultUnit u = PivotraUnit();
             u.Comment = QStringLiteral("first\r\nsecond");
             // CRLF and a bare LF both appear inside values here. The page must join the parts
             // with ", " and keep no '\r' and no <br> in their place.
             u.IdentLines = {QStringLiteral("Coding\t\t\t0A\r\n1B")};
             // A params line without tabs renders as a single two-column cell.
             u.Params = QStringList{QStringLiteral("Note\t\t\tline one\nline two"), QStringLiteral("Speed")};
             write(f, u, false);
         },
         {QStringLiteral("first, second"), QStringLiteral(">0A, 1B</td>"), QStringLiteral(">line one, line two</td>"),
          QStringLiteral("<td colspan=\"2\">Speed</td>")},
         {QStringLiteral("\r"), QStringLiteral("first<br>"), QStringLiteral("one<br>")}},
        {"no faults",
         [&](const QString& f) { write(f, PivellaUnit(QStringList{}), false); },
         {tomvera::GetLangText(86), QStringLiteral("<i>") + tomvera::GetLangText(59) + QStringLiteral("</i>")},
         {QStringLiteral("<table class=\"faults\">")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes its own file, result1.err, result2.err, …, so no case reads another's
        // output.
        const QString file = Path(QStringLiteral("result%1.err").arg(++n));
        c.write(file);
        const QString page = formatter.FormatDiag(file, false);
        for (const QString& s : c.shown)
            EXPECT_TRUE(page.contains(s)) << s.toStdString() << "\n" << page.toStdString();
        for (const QString& s : c.absent)
            EXPECT_FALSE(page.contains(s)) << s.toStdString();
    }
}

TEST_F(StarterFilesTest, ParameterLogsShowTheirTrueSpan)
{
    const struct {
        const char* what;
        velstra::ParamLogFormat format;
        // An earlier log loses its TimeUnitMs key through DropTimeUnit. The reader then has to
        // take each format's own unit, and the same 700-tenth span must come out.
        bool earlier;   // as written before the heads named their time unit
    } cases[] = {
        {"the current starter (hundredths)", pivotra::PivotraLogFormat(), false},
        {"the older starter (seconds)", pivella::PivellaLogFormat(), false},
        {"an earlier log of the current starter", pivotra::PivotraLogFormat(), true},
        {"an earlier log of the older starter", pivella::PivellaLogFormat(), true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = Path(QStringLiteral("log%1.csv").arg(++n));
        WriteLog(file, c.format, 70);
        if (c.earlier)
            DropTimeUnit(file);
        auto g = Load(file);
        ASSERT_EQ(g->GetStatus(), CSVGraph::StatusLoaded);
        EXPECT_EQ(g->HasHead(), 1);
        EXPECT_FALSE(g->IsUnfinished());
        // 70000 ms / 500 + 1 = 141 rows.
        EXPECT_EQ(g->GetRowCount(), 141);
        EXPECT_EQ(g->GetColName(0), QStringLiteral("Engine speed"));
        EXPECT_EQ(g->GetColUnit(0), QStringLiteral("rpm"));
        EXPECT_TRUE(g->IsStateCol(1));
        // 70 seconds are 700 tenths, from the head's start time.
        EXPECT_EQ(g->GetMinTime(), kStartTenths);
        // Whatever unit a format writes its rows in, the graph turns 70 s into 700 tenths. A
        // reader that took hundredths as seconds, or the reverse, would miss this span.
        EXPECT_EQ(g->GetMaxTime() - g->GetMinTime(), 700);
        EXPECT_EQ(g->GetTime(g->GetRowCount() - 1), kStartTenths + 700);
        const QString page = formatter.FormatGraph(g.get(), false);
        // The page's head shows the start date and time and the device serial from MakeLogHead.
        EXPECT_TRUE(page.contains(QStringLiteral("04.05.2026"))) << page.toStdString();
        EXPECT_TRUE(page.contains(QStringLiteral("09:30:00")));
        EXPECT_TRUE(page.contains(QStringLiteral("ZV-1")));
    }
}

// The current starter's rows log the ends of a range their unit gives; the
// graph view opens such a channel on those ends and takes an end the unit
// does not give from the recorded values.
TEST_F(StarterFilesTest, AParameterLogsRangeEndsAreTheUnitsOwnOrTheDatas)
{
    const struct {
        const char* unit;
        std::vector<int> values;
        bool predefined;   // the graph view offers the recording's range
        int32_t low, high;
    } cases[] = {
        {"V~MAX=14", {11, 13, 12}, true, 11, 14},
        {"bar~MIN=1", {3, 8, 5}, true, 1, 8},
        {"x~STATES=4", {2, 3, 1}, true, 0, 4},
        {"rpm", {800, 950, 900}, false, 800, 950},
    };
    // Each row as the session window keeps it: three values classify it and
    // set its range from the unit.
    std::vector<std::unique_ptr<pivotra::TParamRow>> rows;
    // Each value is marked present and new before UpdateFlags. Three such feeds per row are what
    // the test relies on to have the row Analysed before its log column is taken.
    auto feed = [](pivotra::TParamRow& row, int value) {
        row.SetValue(pivotra::ITEM_VALUE_ROW, QString::number(value));
        uint16_t flags = pivotra::FLAG_PRESENT | pivotra::FLAG_NEW_VALUE;
        row.UpdateFlags(flags);
    };
    std::vector<velstra::ParamLogColumn> columns;
    for (const auto& c : cases) {
        auto row = std::make_unique<pivotra::TParamRow>(int(rows.size()), pivotra::ITEM_VALUE_ROW, 1 + rows.size());
        row->SetAttribute(pivotra::ITEM_VALUE_ROW, QStringLiteral("Value %1").arg(rows.size() + 1));
        row->SetUnit(QString::fromLatin1(c.unit));
        row->EnableGraph(true);
        for (int v : c.values)
            feed(*row, v);
        ASSERT_TRUE(row->Analysed()) << c.unit;
        // The column is taken only after analysis, so it carries the range the unit gave.
        columns.push_back(pivotra::LogColumnOfRow(*row));
        rows.push_back(std::move(row));
    }
    const QString file = Path(QStringLiteral("ranges.csv"));
    velstra::TParamLog log;
    QString error;
    ASSERT_TRUE(log.Start(file, velstra::TParamLog::Create::Exclusive,
                          velstra::MakeLogHead(columns, PivotraSelection(), QStringLiteral("ZV-1"), {}, kStart),
                          pivotra::PivotraLogFormat(), columns, &error))
        << error.toStdString();
    // Three log rows at 0, 500 and 1000 ms. Each row is fed its case's k-th value again, and
    // LogValueOfRow reads the current one.
    for (size_t k = 0; k < 3; ++k) {
        std::vector<velstra::ParamLogValue> values;
        for (size_t i = 0; i < rows.size(); ++i) {
            feed(*rows[i], cases[i].values[k]);
            values.push_back(pivotra::LogValueOfRow(*rows[i]));
        }
        ASSERT_TRUE(log.WriteRow(qint64(k) * 500, values));
    }
    ASSERT_TRUE(log.Stop(&error)) << error.toStdString();

    auto g = Load(file);
    ASSERT_EQ(g->GetStatus(), CSVGraph::StatusLoaded);
    ASSERT_EQ(g->GetColCount(), int(std::size(cases)));
    // No settings are stored in this file, so channel c is expected to start on column c.
    const tomvera::GraphSettingsStart start = tomvera::ReadGraphSettings(*g);
    for (int c = 0; c < g->GetColCount(); ++c) {
        const auto& want = cases[c];
        SCOPED_TRACE(want.unit);
        EXPECT_FALSE(g->IsStateCol(c));
        EXPECT_EQ(tomvera::HasPredefinedRange(*g, c), want.predefined);
        const tomvera::GraphChannelStart& ch = start.channels[size_t(c)];
        ASSERT_EQ(ch.selected, c);
        EXPECT_EQ(ch.mode, want.predefined ? tomvera::RangePredefined : tomvera::RangeAuto);
        EXPECT_EQ(ch.low, QString::number(want.low));
        EXPECT_EQ(ch.high, QString::number(want.high));
        if (want.predefined) {
            int32_t low = 0, high = 0;
            // Asking for the predefined range with zero inputs must give the same ends as the
            // stored channel start.
            tomvera::ChannelRange(*g, c, tomvera::RangePredefined, 0, 0, low, high);
            EXPECT_EQ(low, want.low);
            EXPECT_EQ(high, want.high);
        }
    }
}

// The archive reads no [MODULE] key of a log; when it stores its graph
// settings it writes the head anew, and the older starter's keys (its
// Mserial is the chosen unit's module serial) come through unchanged.
TEST_F(StarterFilesTest, TheOlderStartersLogKeepsItsUnitWhenTheArchiveStoresItsSettings)
{
    const QString file = Path(QStringLiteral("pivella.csv"));
    std::vector<velstra::ParamLogColumn> columns(1);
    columns[0].Name = columns[0].Caption = QStringLiteral("Engine speed");
    columns[0].Unit = QStringLiteral("rpm");
    columns[0].Kind = velstra::PARAM_INTEGER;
    pivella::TResultSource source = PivellaSource();
    // 0x0101 is 257, the Mserial the head must keep after the archive rewrites it; likewise 0x202
    // gives ECU123 = 514 and the manufacturer and type numbers give 5 and 7.
    source.moduleSerial = 0x0101;
    velstra::TParamLog log;
    QString error;
    ASSERT_TRUE(log.Start(file, velstra::TParamLog::Create::Exclusive,
                          pivella::PivellaLogHead(columns, source, {QStringLiteral("Volkswagen, Golf VII")}, kStart),
                          pivella::PivellaLogFormat(), columns, &error))
        << error.toStdString();
    // Rows at 0, 1000, 2000 and 3000 ms: four rows, which must survive the rewritten head.
    for (int ms = 0; ms <= 3000; ms += 1000)
        ASSERT_TRUE(log.WriteRow(ms, {{QString::number(800 + ms / 10), velstra::PARAM_INTEGER}}));
    ASSERT_TRUE(log.Stop(&error)) << error.toStdString();

    auto g = Load(file);
    ASSERT_EQ(g->GetStatus(), CSVGraph::StatusLoaded);
    // SaveAppendedHead answers 1 on success. The file is loaded again to prove the rows and the
    // [MODULE] keys both survived.
    ASSERT_EQ(g->SaveAppendedHead(), 1);
    auto again = Load(file);
    ASSERT_EQ(again->GetStatus(), CSVGraph::StatusLoaded);
    EXPECT_EQ(again->GetRowCount(), 4);
    const platform::TIniFile* head = again->GetHead();
    ASSERT_NE(head, nullptr);
    const std::pair<const char*, const char*> kept[] = {
        {"Mserial", "257"}, {"ECU123", "514"}, {"ECU", "ABS"}, {"Manuf123", "5"}, {"Type123", "7"}};
    for (const auto& [key, value] : kept)
        EXPECT_EQ(head->ReadString(QStringLiteral("MODULE"), QLatin1String(key)), QLatin1String(value)) << key;
}

TEST_F(StarterFilesTest, ALogWhoseWriterWasKilledLoadsUpToItsLastWholeRow)
{
    const QString file = Path(QStringLiteral("killed.csv"));
    // The file already holds unrelated bytes, so Create::Replace must throw them away rather than
    // append to them.
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "the user's old file"));
    // The starter replaces the chosen file and records until it is killed.
    ASSERT_TRUE(testsupport::KillChildWhenReady([&](const std::function<void()>& ready) {
        std::vector<velstra::ParamLogColumn> columns(1);
        columns[0].Name = columns[0].Caption = QStringLiteral("Coolant");
        columns[0].Unit = QStringLiteral("°C");
        columns[0].Kind = velstra::PARAM_DECIMAL;
        velstra::TParamLog log;
        if (!log.Start(file, velstra::TParamLog::Create::Replace,
                       velstra::MakeLogHead(columns, PivotraSelection(), QStringLiteral("ZV-1"), {}, kStart),
                       pivotra::PivotraLogFormat(), columns, nullptr))
            return;
        for (int i = 0; i < 100000; ++i) {
            // Row i is at i·100 ms, one tenth apart, with value 80.5 + i mod 10, cycling from 80.5
            // to 89.5.
            if (!log.WriteRow(i * 100, {{QStringLiteral("%1.5").arg(80 + i % 10), velstra::PARAM_DECIMAL}}))
                return;
            if (i == 50)
                ready();
        }
        for (;;)
            ::pause();
    }));

    // A power cut may also leave half a row at the end.
    QByteArray bytes = testsupport::ReadFileBytes(file);
    // The killed writer left only whole rows, each ended by CRLF. The row fragment added next,
    // with no line end, must be dropped by the loader.
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    bytes += "99999;12";
    ASSERT_TRUE(testsupport::WriteFileBytes(file, bytes));

    auto g = Load(file);
    ASSERT_EQ(g->GetStatus(), CSVGraph::StatusLoaded);
    EXPECT_EQ(g->HasHead(), 1);
    // No Stop ran, so the log is unfinished, yet it loads with its head and columns.
    EXPECT_TRUE(g->IsUnfinished());
    ASSERT_EQ(g->GetColCount(), 1);
    EXPECT_EQ(g->GetColName(0), QStringLiteral("Coolant"));
    EXPECT_EQ(g->GetColUnit(0), QStringLiteral("°C"));
    const int rows = g->GetRowCount();
    // More than 50 because ready came only after 51 rows were written.
    EXPECT_GT(rows, 50);
    // Every row is whole: a tenth of a second apart, its value as written.
    for (int i = 0; i < rows; ++i) {
        // Row i's time is i tenths after the start, and its value follows the writer's pattern. A
        // row cut short or shifted would break either check.
        ASSERT_EQ(g->GetTime(i), kStartTenths + i) << i;
        ASSERT_FLOAT_EQ(g->GetValue(0, i), 80.5f + float(i % 10)) << i;
    }
}

TEST_F(StarterFilesTest, GraphSettingsAreNotWrittenIntoALogBeingRecorded)
{
    // The graph view keeps its settings in a block at the file's end; in a
    // log that still grows the next rows would land over it.
    const QString file = Path(QStringLiteral("running.csv"));
    std::vector<velstra::ParamLogColumn> columns(1);
    columns[0].Name = columns[0].Caption = QStringLiteral("Speed");
    columns[0].Kind = velstra::PARAM_INTEGER;
    velstra::TParamLog log;
    // The log is left open: no Stop before the save attempt, so the file still grows.
    ASSERT_TRUE(log.Start(file, velstra::TParamLog::Create::Exclusive,
                          velstra::MakeLogHead(columns, PivotraSelection(), QString(), {}, kStart),
                          pivotra::PivotraLogFormat(), columns, nullptr));
    ASSERT_TRUE(log.WriteRow(0, {{QStringLiteral("1"), velstra::PARAM_INTEGER}}));
    auto g = Load(file);
    ASSERT_EQ(g->GetStatus(), CSVGraph::StatusLoaded);
    const QByteArray before = testsupport::ReadFileBytes(file);
    // The save is refused with StatusReadError and not one byte changes. A settings block written
    // now would be overwritten by the next row.
    EXPECT_EQ(g->SaveAppendedHead(), CSVGraph::StatusReadError);
    EXPECT_EQ(testsupport::ReadFileBytes(file), before);
    // After the refusal the writer still appends and stops normally. The finished file then has
    // both rows and accepts the settings block.
    ASSERT_TRUE(log.WriteRow(100, {{QStringLiteral("2"), velstra::PARAM_INTEGER}}));
    ASSERT_TRUE(log.Stop());
    auto done = Load(file);
    ASSERT_EQ(done->GetRowCount(), 2);
    EXPECT_EQ(done->SaveAppendedHead(), 1);
}

} // namespace
