// ctest-labels: tsan
#include "common/ParamLog.h"
#include "testsupport/testsupport.h"
#include "tomvera/CSVGraph.h"
#include <gtest/gtest.h>
#include <QFileInfo>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

using tomvera::CSVGraph;

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// A graph file's head: the INI text padded to the head region.
QByteArray HeadText(int minor = 1, const QByteArray& time = "10:00:00", const QByteArray& extra = "",
                    int headSize = 1024)
{
    // The head's INI text before padding: `extra` goes into [GENERAL] just before [GRAPH], and
    // `time` becomes the start time in [INFO]. `headSize` only sets the HeadSize key; the caller
    // pads to the region. The two columns are one FLOAT and one STATE.
    return "[GENERAL]\r\nHeadSize=" + QByteArray::number(headSize) +
           "\r\nType=GRAPH\r\nVersionMajor=1\r\nVersionMinor=" + QByteArray::number(minor) + "\r\n" + extra +
           "[GRAPH]\r\nColCount=2\r\n"
           "[COLUMN1]\r\nName=Speed\r\nUnit=km/h\r\nType=FLOAT\r\nMin=0\r\nMax=200\r\n"
           "[COLUMN2]\r\nName=Gear\r\nUnit=-\r\nType=STATE\r\n"
           "[INFO]\r\nDate=01.02.2026\r\nTime=" + time + "\r\nSerial=123\r\n";
}

QByteArray Headed(const QByteArray& rows, int minor = 1, const QByteArray& time = "10:00:00")
{
    // Padding to 1024 matches HeadSize=1024, so the rows begin exactly where the head says.
    return CSVGraph::PaddedBlock(HeadText(minor, time), 1024) + rows;
}

// A head with more keys in [GENERAL].
QByteArray HeadedWith(const QByteArray& general, const QByteArray& rows, int minor)
{
    return CSVGraph::PaddedBlock(HeadText(minor, "10:00:00", general), 1024) + rows;
}

class CSVGraphTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    int n = 0;

    QString Write(const QByteArray& content)
    {
        // The counter gives every written file its own name (g1.csv, g2.csv, ...) inside the
        // temporary folder.
        const QString path = dir.filePath(QStringLiteral("g%1.csv").arg(++n));
        EXPECT_TRUE(WriteFileBytes(path, content));
        return path;
    }
    // Loads a file and waits for the end of the load.
    std::unique_ptr<CSVGraph> Load(const QString& path)
    {
        // Start runs the load on the loader thread; WaitFor blocks until it ends, so the accessors
        // are read after the load.
        auto g = std::make_unique<CSVGraph>(path);
        g->Start();
        g->WaitFor();
        return g;
    }
    std::unique_ptr<CSVGraph> LoadBytes(const QByteArray& content) { return Load(Write(content)); }

    static std::vector<int32_t> Times(const CSVGraph& g)
    {
        std::vector<int32_t> t;
        for (int i = 0; i < g.GetRowCount(); ++i)
            t.push_back(g.GetTime(i));
        return t;
    }
    static std::vector<float> Column(const CSVGraph& g, int c)
    {
        std::vector<float> v;
        for (int i = 0; i < g.GetRowCount(); ++i)
            v.push_back(g.GetValue(c, i));
        return v;
    }
};

// ---- rows read in pieces side by side ----

// What a row takes from the rows before it must not depend on where the
// pieces are cut: the number read last (for a field that is no number),
// the latest time (for a row without a readable one, also from a line
// that is no row), and the numbering of a column's texts by their first
// appearance. Each file loads the same in one piece and in many.
TEST_F(CSVGraphTest, PiecesReadSideBySideGiveWhatOneReadGives)
{
    // The third column cycles through 90 texts (T0..T89), far more than eight. Their numbering by
    // first appearance must come out the same however the rows are cut.
    QByteArray manyTexts;
    for (int i = 0; i < 150; ++i)
        manyTexts += QByteArray::number(i) + ";" + QByteArray::number(i % 7) + ";\"T" + QByteArray::number(i % 90)
            + "\";\r\n";
    QByteArray mixed = "T;A;B;\r\n";
    // i = 0 falls on the first branch, so the very first row has no time. Every 13th line (not
    // also a multiple of 11) is a bare number that sets the time without being a row. Every 17th
    // is a row of empty fields.
    for (int i = 0; i < 120; ++i) {
        if (i % 11 == 0)
            mixed += "x;\"late\";\"S" + QByteArray::number(i % 5) + "\";\r\n";   // no time, no number
        else if (i % 13 == 0)
            mixed += "900\r\n";   // no row, but a time
        else if (i % 17 == 0)
            mixed += ";;\r\n";
        else
            mixed += QByteArray::number(i * 3) + ";" + QByteArray::number(i) + ",5;\"S" + QByteArray::number(i % 3)
                + "\";\r\n";
    }
    QByteArray plain = "Time;V[x];M[-];\n";
    // A time of "bad" on every 9th line and "?" as a value on every 7th test the carry-over. From
    // i = 61 the third field is "on", plain text that turns that column into a text column.
    for (int i = 0; i < 100; ++i)
        plain += (i % 9 == 4 ? QByteArray("bad") : "0:" + QByteArray::number(i / 60) + ":" + QByteArray::number(i % 60))
            + ";" + (i % 7 == 3 ? QByteArray("?") : QByteArray::number(i)) + ";" + (i > 60 ? "on" : "1") + ";\n";
    // A line that is no row but holds a time, then a row without one.
    QByteArray latest = "T;A;B;\r\n";
    for (int i = 0; i < 100; ++i)
        latest += QByteArray::number(i) + ";1;\"S\";\r\n" + QByteArray::number(5000 + i) + "\r\n;2;\"S\";\r\n";
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"more texts than a piece numbers apart", Headed("T;A;B;\r\n" + manyTexts)},
        {"the latest time from a line that is no row", Headed(latest)},
        {"rows taking what came before", Headed(mixed)},
        {"a plain file with a text column", plain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = Write(c.content);
        auto one = std::make_unique<CSVGraph>(path);
        // One piece gives the reference load; each count of pieces below must match it field by
        // field.
        one->LoadPieces = 1;
        one->Start();
        one->WaitFor();
        // Either success status is accepted, because the plain case is judged by its header alone.
        ASSERT_TRUE(one->GetStatus() == 1 || one->GetStatus() == 7) << one->GetStatus();
        for (const int pieces : {2, 3, 5, 16}) {
            SCOPED_TRACE(pieces);
            auto many = std::make_unique<CSVGraph>(path);
            many->LoadPieces = pieces;
            many->Start();
            many->WaitFor();
            ASSERT_EQ(many->GetStatus(), one->GetStatus());
            ASSERT_EQ(many->GetRowCount(), one->GetRowCount());
            EXPECT_EQ(Times(*many), Times(*one));
            for (int col = 0; col < one->GetColCount(); ++col) {
                EXPECT_EQ(many->IsStateCol(col), one->IsStateCol(col)) << col;
                EXPECT_EQ(many->GetColMin(col), one->GetColMin(col)) << col;
                EXPECT_EQ(many->GetColMax(col), one->GetColMax(col)) << col;
                EXPECT_EQ(Column(*many, col), Column(*one, col)) << col;
                for (int i = 0; i < one->GetRowCount(); ++i)
                    ASSERT_EQ(many->GetValueText(col, i), one->GetValueText(col, i)) << col << " " << i;
            }
        }
    }
}

// ---- columns, rows and statuses ----

TEST_F(CSVGraphTest, PlainFilesTakeTheirColumnsFromTheFirstLine)
{
    struct Case {
        const char* what;
        QByteArray content;
        int status;
        QStringList names, units;
        int rows;
    };
    // Status 6 marks files that give no columns. Status 7 is the success of the cases named "old
    // form", here a column name without a unit in brackets.
    const Case cases[] = {
        {"names and units, CR LF", "Time;Speed[km/h];Gear[-];\r\n0:0:1.0;5;1;\r\n0:0:2.0;6;2;\r\n", 1,
         {"Speed", "Gear"}, {"km/h", "-"}, 2},
        {"a name without a unit is the old form", "Time;Speed;Gear[-];\r\n0:0:1.0;5;1;\r\n", 7,
         {"Speed", "Gear"}, {"", "-"}, 1},
        {"no trailing separator opens no column", "Time;A[V];B[A]\n0:0:1.0;1;2\n", 1, {"A", "B"}, {"V", "A"}, 1},
        {"text after the unit names the column anew", "Time;x[V]Volt;\n0:0:1.0;1;\n", 1, {"Volt"}, {"V"}, 1},
        {"a header and one row with its line feed", "Time;A[V];\r\n0:0:1.0;1;\r\n", 1, {"A"}, {"V"}, 1},
        {"a header and one row without one", "Time;A[V];\r\n0:0:1.0;1;", 1, {"A"}, {"V"}, 1},
        {"blank and separator-less lines are no rows", "Time;A[V];\r\n\r\n0:0:1.0;1;\r\njunk\r\n0:0:2.0;2;\r\n",
         1, {"A"}, {"V"}, 2},
        {"a header only", "Time;A[V];\r\n", 6, {}, {}, 0},
        {"no column", "Time\r\n0:0:1.0\r\n", 6, {}, {}, 0},
        {"an empty file", "", 6, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = LoadBytes(c.content);
        ASSERT_EQ(g->GetStatus(), c.status);
        // A plain file never reports a head, whatever its status.
        EXPECT_EQ(g->HasHead(), 0);
        EXPECT_EQ(g->GetHead(), nullptr);
        if (c.status != 1 && c.status != 7)
            continue;
        EXPECT_EQ(g->GetRowCount(), c.rows);
        ASSERT_EQ(g->GetColCount(), c.names.size());
        for (int k = 0; k < c.names.size(); ++k) {
            EXPECT_EQ(g->GetColName(k), c.names[k]);
            EXPECT_EQ(g->GetColUnit(k), c.units[k]);
        }
        EXPECT_EQ(g->GetProgress(), 100);
    }
}

TEST_F(CSVGraphTest, PlainFileKeepsSamplesInColumnOrderAndFillsMissingFieldsWithZero)
{
    // The second row has one field for three columns, so B and C read 0 there. The fifth field of
    // the first row (99) has no column and is dropped. "+8" reads as 8.
    auto g = LoadBytes("Time;A[V];B[V];C[V];\r\n0:0:1.0;1;2;3;99;\r\n0:0:2.0;4;\r\n0:0:3.0;-7.25;+8;9;\r\n");
    ASSERT_EQ(g->GetStatus(), 1);
    EXPECT_EQ(Column(*g, 0), (std::vector<float>{1, 4, -7.25f}));
    EXPECT_EQ(Column(*g, 1), (std::vector<float>{2, 0, 8}));
    EXPECT_EQ(Column(*g, 2), (std::vector<float>{3, 0, 9}));
    EXPECT_FLOAT_EQ(g->GetColMin(0), -7.25f);
    EXPECT_FLOAT_EQ(g->GetColMax(0), 4);
    EXPECT_FLOAT_EQ(g->GetColMax(2), 9);
    EXPECT_FALSE(g->IsStateCol(0));
}

TEST_F(CSVGraphTest, StateTextsAreNumberedInOrderUpToEight)
{
    QByteArray rows = "Time;S[-];\r\n";
    for (const char* t : {"A", "B", "A", "C", "D", "E", "F", "G", "H", "I", "A", "a"})
        rows += QByteArray("0:0:1.0;") + t + ";\r\n";
    auto g = LoadBytes(rows);
    ASSERT_EQ(g->GetStatus(), 1);
    ASSERT_TRUE(g->IsStateCol(0));
    // A B A C D E F G take 0..7; "I" (a ninth text) is 8; case matters.
    EXPECT_EQ(Column(*g, 0), (std::vector<float>{0, 1, 0, 2, 3, 4, 5, 6, 7, 8, 0, 8}));
    // Row 9 holds "I", beyond the eighth text: it shares number 8 with the lowercase "a" and has
    // no text of its own.
    EXPECT_EQ(g->GetValueText(0, 1), "B");
    EXPECT_EQ(g->GetValueText(0, 8), "H");
    EXPECT_EQ(g->GetValueText(0, 9), "");
}

TEST_F(CSVGraphTest, HeadedFileTakesColumnsAndStatesFromItsHead)
{
    // In a headed file the header line's names are ignored: names, units and which column is a
    // state come from the head's [COLUMNn] sections.
    const QByteArray content = Headed("Time;Speed;Gear;\r\n0;12.5;\"N\";\r\n1;20;\"1\";\r\n2;x;\"N\";\r\n");
    auto g = LoadBytes(content);
    ASSERT_EQ(g->GetStatus(), 1);
    EXPECT_EQ(g->HasHead(), 1);
    ASSERT_NE(g->GetHead(), nullptr);
    ASSERT_NE(g->GetAppendedHead(), nullptr);
    EXPECT_EQ(g->GetHeadSize(), 1024);
    EXPECT_EQ(g->GetColCount(), 2);
    EXPECT_EQ(g->GetColName(0), "Speed");
    EXPECT_EQ(g->GetColUnit(0), "km/h");
    EXPECT_EQ(g->GetColName(1), "Gear");
    EXPECT_FALSE(g->IsStateCol(0));
    EXPECT_TRUE(g->IsStateCol(1));
    // "x" repeats the number read last; a state keeps its quotes.
    EXPECT_EQ(Column(*g, 0), (std::vector<float>{12.5f, 20, 20}));
    EXPECT_EQ(Column(*g, 1), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(g->GetValueText(1, 1), "\"1\"");
}

// A head saved by a text editor in UTF-8 with the byte-order mark (the
// region's size unchanged): read as a head, its letters kept; the graph
// settings saved into the file write the head back in UTF-8 with its mark,
// a column name with letters Windows-1250 lacks included.
TEST_F(CSVGraphTest, AHeadSavedInUtf8WithTheMarkIsAHeadAndStaysSo)
{
    QByteArray head = HeadText();
    head.replace("Name=Speed", "Name=Rychlost vozidla \xC4\x8D.1 \xCE\xBB");
    const QByteArray rows = "Time;Speed;Gear;\r\n0;12.5;\"N\";\r\n";
    // The mark sits inside the 1024-byte region, so the rows still begin at byte 1024.
    const QString path = Write(CSVGraph::PaddedBlock("\xEF\xBB\xBF" + head, 1024) + rows);
    auto g = Load(path);
    ASSERT_EQ(g->GetStatus(), 1);
    EXPECT_EQ(g->HasHead(), 1);
    EXPECT_EQ(g->GetHeadSize(), 1024);
    EXPECT_EQ(g->GetColName(0), QString::fromUtf8("Rychlost vozidla č.1 λ"));
    EXPECT_TRUE(g->IsStateCol(1));
    EXPECT_EQ(Column(*g, 0), (std::vector<float>{12.5f}));

    g->GetAppendedHead()->WriteString("ACTIVE", "CH1", "1");
    ASSERT_EQ(g->SaveAppendedHead(), 1);
    const QByteArray file = ReadFileBytes(path);
    QByteArray expected = head;
    // The save adds an AppendedHead key to [GENERAL] straight after VersionMinor, holding the
    // length of the settings block; the rest of the head stays byte for byte.
    expected.replace("VersionMinor=1\r\n", "VersionMinor=1\r\nAppendedHead=" +
                                               QByteArray::number(g->GetAppendedHeadSize()) + "\r\n");
    EXPECT_TRUE(file.startsWith("\xEF\xBB\xBF" + expected)) << file.left(400).toStdString();
    // Rewriting the head must leave the rows where they were.
    EXPECT_EQ(file.mid(1024, rows.size()), rows);
    auto again = Load(path);
    ASSERT_EQ(again->GetStatus(), 1);
    EXPECT_EQ(again->GetColName(0), QString::fromUtf8("Rychlost vozidla č.1 λ"));
    EXPECT_EQ(again->GetAppendedHead()->ReadString("ACTIVE", "CH1"), "1");
}

TEST_F(CSVGraphTest, BadHeadsAndBadHeadersEndWithStatusSix)
{
    const QByteArray good = HeadText();
    auto replaced = [&](const QByteArray& from, const QByteArray& to) {
        QByteArray h = good;
        h.replace(from, to);
        return h;
    };
    struct Case {
        const char* what;
        QByteArray content;
        int headStatus;   // after the constructor
        int loadStatus;   // after the load
    };
    // headStatus 6 marks faults found while the constructor reads the head: type, head size, or an
    // appended block past the file end. headStatus 0 marks heads that read well but fail only when
    // the rows are loaded.
    const Case cases[] = {
        {"type in lower case", CSVGraph::PaddedBlock(replaced("Type=GRAPH", "Type=graph"), 1024) + "T;A;B;\r\n0;1;2;\r\n",
         6, 6},
        {"head size of twenty million", replaced("HeadSize=1024", "HeadSize=20000000") + "T;A;\r\n", 6, 6},
        {"negative head size", replaced("HeadSize=1024", "HeadSize=-1") + "T;A;\r\n", 6, 6},
        {"head larger than the file", replaced("HeadSize=1024", "HeadSize=9000"), 6, 6},
        {"appended block beyond the file",
         CSVGraph::PaddedBlock(replaced("[GRAPH]", "AppendedHead=100000\r\n[GRAPH]"), 1024) + "T;A;B;\r\n0;1;2;\r\n", 6,
         6},
        {"no column count", CSVGraph::PaddedBlock(replaced("ColCount=2", "Cols=2"), 1024) + "T;A;B;\r\n0;1;2;\r\n", 0,
         6},
        {"column count 0", CSVGraph::PaddedBlock(replaced("ColCount=2", "ColCount=0"), 1024) + "T;A;B;\r\n0;1;2;\r\n",
         0, 6},
        {"column count beyond any head", CSVGraph::PaddedBlock(replaced("ColCount=2", "ColCount=2000000000"), 1024) +
                                             "T;A;B;\r\n0;1;2;\r\n",
         0, 6},
        {"a column without a name", CSVGraph::PaddedBlock(replaced("Name=Gear", "Title=Gear"), 1024) + "T;A;B;\r\n0;1;2;\r\n",
         0, 6},
        {"header text beyond the columns", Headed("T;A;B;C;\r\n0;1;2;\r\n"), 0, 6},
        {"a start time without seconds", Headed("T;A;B;\r\n0;1;2;\r\n", 1, "10:00"), 0, 6},
        {"no rows", Headed("T;A;B;\r\n"), 0, 6},
        {"rows with more fields than the plain header", "T;A;B\r\n0:0:1.0;1;2;3;\r\n", 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = std::make_unique<CSVGraph>(Write(c.content));
        EXPECT_EQ(g->GetStatus(), c.headStatus);
        if (c.headStatus != 0) {
            EXPECT_EQ(g->HasHead(), 0);   // offered as a plain file
            EXPECT_EQ(g->GetHead(), nullptr);
        }
        g->Start();
        g->WaitFor();
        if (c.loadStatus == 6)
            EXPECT_EQ(g->GetStatus(), 6);
        else
            EXPECT_EQ(g->GetStatus(), c.loadStatus);
    }
}

TEST_F(CSVGraphTest, MissingFileIsStatusFour)
{
    auto g = std::make_unique<CSVGraph>(dir.filePath("none.csv"));
    EXPECT_EQ(g->GetStatus(), 4);
    g->Start();
    // Right after Start the loader may not have noticed the missing file yet, so either status can
    // show.
    EXPECT_EQ(g->GetStatus() == 2 || g->GetStatus() == 4, true);
    g->WaitFor();
    EXPECT_EQ(g->GetStatus(), 4);
}

TEST_F(CSVGraphTest, DecimalCommaAndPointReadAlikeInEveryLocale)
{
    // The default locale is put back after the loop so later tests parse as before.
    const QLocale saved;
    for (QLocale::Language lang : {QLocale::German, QLocale::English, QLocale::Czech}) {
        SCOPED_TRACE(QLocale::languageToString(lang).toStdString());
        QLocale::setDefault(QLocale(lang));
        // "1.5.1" is no number, and " 2,25 " shows that blanks around a value are allowed.
        auto g = LoadBytes("Time;A[V];\r\n0:0:1.0;1,5;\r\n0:0:2.0;1.5;\r\n0:0:3.0; 2,25 ;\r\n0:0:4.0;1.5.1;\r\n"
                           "0:0:5.0;123456.7;\r\n");
        ASSERT_EQ(g->GetStatus(), 1);
        EXPECT_FLOAT_EQ(g->GetValue(0, 0), 1.5f);
        EXPECT_FLOAT_EQ(g->GetValue(0, 1), 1.5f);
        EXPECT_FLOAT_EQ(g->GetValue(0, 2), 2.25f);
        EXPECT_FLOAT_EQ(g->GetValue(0, 3), 2.25f);   // not a number: the last one again
        const QString point = QLocale().decimalPoint();
        EXPECT_EQ(g->GetValueText(0, 0), "1" + point + "5");
        // A value's text uses the current locale's decimal point. 123456.7 is shown as 1.2346e+05
        // with that point.
        EXPECT_EQ(g->GetValueText(0, 4), "1" + point + "2346e+05");
    }
    QLocale::setDefault(saved);
}

TEST_F(CSVGraphTest, PlainTextInANumberColumnMakesItATextColumn)
{
    // A single "x" in A makes all of A a state column numbered by first appearance: "7" takes 0
    // and "x" takes 1. B, all numbers, keeps its values.
    auto g = LoadBytes("Time;A[V];B[V];\r\n0:0:1.0;7;1;\r\n0:0:2.0;x;2;\r\n");
    ASSERT_EQ(g->GetStatus(), 1);
    EXPECT_TRUE(g->IsStateCol(0));
    EXPECT_FALSE(g->IsStateCol(1));
    EXPECT_EQ(Column(*g, 0), (std::vector<float>{0, 1}));
    EXPECT_EQ(g->GetValueText(0, 0), "7");
    EXPECT_EQ(g->GetValueText(0, 1), "x");
}

// ---- time axis ----

TEST_F(CSVGraphTest, TimeStampsOfBothHeadVersionsAndPlainFiles)
{
    struct Case {
        const char* what;
        QByteArray content;
        int status;
        std::vector<int32_t> times;
        int32_t minTime, maxTime;
    };
    // Times are tenths of a second from midnight. A head's start 10:00:00 is 360000 and row times
    // are added to it: 25 counts as 25 tenths under version 1.1 and as 250 under version 1.0. In a
    // plain file, 0:0:1.0 is 10.
    const Case cases[] = {
        {"version 1.1 counts tenths", Headed("T;A;B;\r\n25;1;\"a\";\r\n", 1), 1, {360025}, 360000, 360025},
        {"version 1.0 counts seconds", Headed("T;A;B;\r\n25;1;\"a\";\r\n", 0), 1, {360250}, 360000, 360250},
        {"a head that names hundredths", HeadedWith("TimeUnitMs=10\r\n", "T;A;B;\r\n1234;1;\"a\";\r\n", 0), 1,
         {360123}, 360000, 360123},
        {"a named unit goes before the version", HeadedWith("TimeUnitMs=1000\r\n", "T;A;B;\r\n25;1;\"a\";\r\n", 1),
         1, {360250}, 360000, 360250},
        {"a unit of no use is passed over", HeadedWith("TimeUnitMs=0\r\n", "T;A;B;\r\n25;1;\"a\";\r\n", 1), 1,
         {360025}, 360000, 360025},
        {"version 1.0 with each column's unit in the header counts hundredths",
         Headed("Time;Speed [km/h];Gear [-];\r\n1234;1;\"a\";\r\n", 0), 1, {360123}, 360000, 360123},
        {"version 1.0 with other units in the header counts seconds",
         Headed("Time;Speed [mph];Gear [-];\r\n25;1;\"a\";\r\n", 0), 1, {360250}, 360000, 360250},
        {"version 1.1 with units in the header counts tenths",
         Headed("Time;Speed [km/h];Gear [-];\r\n25;1;\"a\";\r\n", 1), 1, {360025}, 360000, 360025},
        {"a head's first row without a time takes the start", Headed("T;A;B;\r\nx;1;\"a\";\r\n7;1;\"a\";\r\n", 1), 1,
         {360000, 360007}, 360000, 360007},
        {"a plain first row without a time takes 0", "T;A[V];\r\n??;1;\r\n0:0:2.0;1;\r\n", 1, {0, 20}, 0, 20},
        // (then spread as equal stamps are)
        {"a row without a time repeats the latest", "T;A[V];\r\n0:0:2.0;1;\r\n;1;\r\nbad;1;\r\n0:0:9.0;1;\r\n", 1,
         {20, 43, 66, 90}, 20, 90},
        {"midnight", "T;A[V];\r\n23:59:59.0;1;\r\n00:00:01.0;1;\r\n00:00:03.0;1;\r\n", 1,
         {863990, 864010, 864030}, 863990, 864030},
        {"only the first midnight", "T;A[V];\r\n23:59:59.0;1;\r\n0:0:1.0;1;\r\n0:0:0.0;1;\r\n", 1,
         {863990, 864010, 864000}, 863990, 864010},
        {"a drop of a minute or less is no midnight", "T;A[V];\r\n0:1:0.0;1;\r\n0:0:0.0;1;\r\n0:2:0.0;1;\r\n", 1,
         {600, 0, 1200}, 0, 1200},
        {"fractions below 1000 add nothing", "T;A[V];\r\n1:2:3.999;1;\r\n1:2:3.1500;1;\r\n", 1, {37230, 37231},
         37230, 37231},
        {"the alternative form is the old form", "T;A[V];\r\n1.2.3:4000;1;\r\n", 7, {37234}, 37234, 37234},
        {"equal stamps spread to the next", "T;A[V];\r\n0:0:1.0;1;\r\n0:0:1.0;1;\r\n0:0:1.0;1;\r\n0:0:4.0;1;\r\n",
         1, {10, 20, 30, 40}, 10, 40},
        {"a final run stays", "T;A[V];\r\n0:0:1.0;1;\r\n0:0:2.0;1;\r\n0:0:2.0;1;\r\n", 1, {10, 20, 20}, 10, 20},
        {"spreading truncates", "T;A[V];\r\n0:0:0.0;1;\r\n0:0:0.0;1;\r\n0:0:0.0;1;\r\n0:0:1.0;1;\r\n", 1,
         {0, 3, 6, 10}, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto g = LoadBytes(c.content);
        ASSERT_EQ(g->GetStatus(), c.status);
        EXPECT_EQ(Times(*g), c.times);
        EXPECT_EQ(g->GetMinTime(), c.minTime);
        EXPECT_EQ(g->GetMaxTime(), c.maxTime);
    }
}

TEST_F(CSVGraphTest, MidnightRepairMovesEveryLaterRow)
{
    // The clock reads 23:59:58, 23:59:59, then twenty rows 00:00:01 to 00:00:20. Each of those
    // must land one day later, not only the first after the drop.
    QByteArray rows = "Time;A[V];\r\n23:59:58.0;1;\r\n23:59:59.0;1;\r\n";
    for (int s = 1; s <= 20; ++s)
        rows += QStringLiteral("00:00:%1.0;1;\r\n").arg(s, 2, 10, QLatin1Char('0')).toLatin1();
    auto g = LoadBytes(rows);
    ASSERT_EQ(g->GetStatus(), 1);
    EXPECT_EQ(g->GetTime(1), 863990);
    for (int s = 1; s <= 20; ++s)
        EXPECT_EQ(g->GetTime(1 + s), 864000 + 10 * s);
    EXPECT_EQ(g->GetMaxTime(), 864200);
}

TEST_F(CSVGraphTest, FindSampleGivesTheLastRowNotAfterTheTime)
{
    // Stamps 10, 20, 30, 40, 40, 40 (a final run) and 100 after spreading:
    // 10, 20, 30, 40, 60, 80, 100.
    auto g = LoadBytes("T;A[V];\r\n0:0:1.0;1;\r\n0:0:2.0;1;\r\n0:0:3.0;1;\r\n0:0:4.0;1;\r\n0:0:4.0;1;\r\n"
                       "0:0:4.0;1;\r\n0:0:10.0;1;\r\n");
    ASSERT_EQ(g->GetStatus(), 1);
    ASSERT_EQ(Times(*g), (std::vector<int32_t>{10, 20, 30, 40, 60, 80, 100}));
    // Pairs of a time and the row expected. A time before the first stamp gives row 0, and one
    // past the last gives the last row.
    const std::pair<int32_t, int> cases[] = {{-5, 0}, {10, 0}, {11, 0},  {19, 0},  {20, 1},  {25, 1},  {39, 2},
                                             {40, 3}, {59, 3}, {60, 4},  {99, 5},  {100, 6}, {5000, 6}};
    for (auto [t, row] : cases)
        EXPECT_EQ(g->FindSample(t), row) << "t=" << t;

    // A run of equal stamps at the end stays equal: any row of it.
    auto run = LoadBytes("T;A[V];\r\n0:0:1.0;1;\r\n0:0:2.0;1;\r\n0:0:2.0;1;\r\n0:0:2.0;1;\r\n");
    ASSERT_EQ(Times(*run), (std::vector<int32_t>{10, 20, 20, 20}));
    EXPECT_EQ(run->FindSample(19), 0);
    const int r = run->FindSample(20);
    // Within the final run of equal stamps any row may come back; only its time is pinned down.
    EXPECT_GE(r, 1);
    EXPECT_EQ(run->GetTime(r), 20);

    // Every time of a longer axis against a plain scan.
    QByteArray many = "T;A[V];\r\n";
    for (int s = 0; s < 300; ++s)
        many += QByteArray::number(s / 3600) + ":" + QByteArray::number(s / 60 % 60) + ":" +
                QByteArray::number(s % 60) + ".0;1;\r\n";
    auto big = LoadBytes(many);
    ASSERT_EQ(big->GetRowCount(), 300);
    // Three hundred rows one second apart span 0..2990. The step of 7 from -3 to 3009 checks times
    // before, between and after the stamps against a plain scan.
    for (int32_t t = -3; t < 3010; t += 7) {
        int expected = 0;
        while (expected + 1 < big->GetRowCount() && big->GetTime(expected + 1) <= t)
            ++expected;
        ASSERT_EQ(big->FindSample(t), expected) << "t=" << t;
    }
}

TEST_F(CSVGraphTest, AccessorsOutsideTheTable)
{
    auto g = LoadBytes("T;A[V];S[-];\r\n0:0:1.0;1;x;\r\n0:0:2.0;2;y;\r\n");
    ASSERT_EQ(g->GetStatus(), 1);
    EXPECT_EQ(g->GetValueText(0, g->GetRowCount()), "");
    EXPECT_EQ(g->GetValueText(0, -1), "");
    // Column 2 does not exist: the file has two columns, 0 and 1.
    EXPECT_EQ(g->GetValueText(2, 0), "");
    EXPECT_EQ(g->GetValueText(-1, 0), "");
    // A column index outside the table gives the name and unit "0", not an empty text.
    EXPECT_EQ(g->GetColName(-1), "0");
    EXPECT_EQ(g->GetColUnit(-1), "0");
    EXPECT_EQ(g->GetColMin(-1), 0);
    EXPECT_EQ(g->GetColMax(-1), 0);
    EXPECT_FALSE(g->IsStateCol(-1));
    EXPECT_EQ(g->GetValue(-1, 0), 0);
    EXPECT_EQ(g->GetValue(0, -1), 0);
    EXPECT_EQ(g->GetTime(-1), 0);
    EXPECT_EQ(g->GetValueText(1, 1), "y");
}

// ---- the loader thread ----

TEST_F(CSVGraphTest, CancelInEitherPassEndsWithStatusThree)
{
    const QString path = Write("T;A[V];\r\n0:0:1.0;1;\r\n0:0:2.0;2;\r\n");
    for (int pass : {1, 2}) {
        SCOPED_TRACE(pass);
        CSVGraph g(path);
        std::atomic<int> reached{0};
        // OnPassStart is called with the number of each pass as it begins. Cancelling inside it
        // stops the load before any later pass, as `reached` shows.
        g.OnPassStart = [&](int p) {
            reached = std::max(reached.load(), p);
            if (p == pass)
                g.Cancel();
        };
        g.Start();
        g.WaitFor();
        EXPECT_EQ(g.GetStatus(), 3);
        EXPECT_EQ(reached.load(), pass);
    }
}

TEST_F(CSVGraphTest, StatusIsLoadingFromTheStartAndProgressReachesTheEnd)
{
    QByteArray rows = "T;A[V];\r\n";
    for (int i = 0; i < 2000; ++i)
        rows += "0:0:" + QByteArray::number(i % 60) + ".0;" + QByteArray::number(i) + ";\r\n";
    CSVGraph g(Write(rows));
    EXPECT_EQ(g.GetStatus(), 0);
    std::atomic<bool> release{false};
    // Holding the loader inside the first pass keeps it loading, so status 2 and progress 0 can be
    // read without a race.
    g.OnPassStart = [&](int) {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    g.Start();
    EXPECT_EQ(g.GetStatus(), 2);
    EXPECT_EQ(g.GetProgress(), 0);
    release = true;
    g.WaitFor();
    EXPECT_EQ(g.GetStatus(), 1);
    EXPECT_EQ(g.GetProgress(), 100);
    EXPECT_EQ(g.GetRowCount(), 2000);
}

TEST_F(CSVGraphTest, DestroyingARunningLoaderCancelsAndWaits)
{
    QByteArray rows = "T;A[V];B[V];\r\n";
    // 200000 rows make the load long enough for destruction to catch it mid-way.
    for (int i = 0; i < 200000; ++i)
        rows += "1:2:3.0;1,5;" + QByteArray::number(i) + ";\r\n";
    const QString path = Write(rows);
    for (int k = 0; k < 3; ++k) {
        auto g = std::make_unique<CSVGraph>(path);
        g->Start();
        // Only in the second round does the test wait until progress has moved, so destruction
        // meets a loader in the middle of a pass. The other rounds destroy it right after Start.
        // The wait gives up after 60 seconds.
        if (k == 1) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (g->GetProgress() == 0 && g->GetStatus() == 2 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
        g.reset();   // must neither crash nor leave the thread running
    }
    // A graph that was never started must also be destroyed without anything running.
    CSVGraph never(path);   // never started: nothing runs
}

// ---- the appended head ----

TEST_F(CSVGraphTest, SaveAppendedHeadAddsThenRewritesTheBlockAndLeavesTheRowsAlone)
{
    const QByteArray rows = "T;A;B;\r\n0;1;\"a\";\r\n5;2;\"b\";\r\n9;3;\"a\";\r\n";
    const QString path = Write(Headed(rows));
    auto g = Load(path);
    ASSERT_EQ(g->GetStatus(), 1);
    const std::vector<int32_t> times = Times(*g);
    const std::vector<float> a = Column(*g, 0), b = Column(*g, 1);

    // First save: a block exactly as long as the INI text.
    platform::TIniFile* app = g->GetAppendedHead();
    ASSERT_NE(app, nullptr);
    // Ranges for eight channels give a first block long enough for the shorter text below.
    for (int ch = 1; ch <= 8; ++ch)
        app->WriteString("RANGES", QStringLiteral("CH%1").arg(ch), "0;100");
    const QByteArray text1 = app->Text();
    // The record keeps its time: the archive lists and sorts it by that.
    const QDateTime recorded(QDate(2020, 5, 12), QTime(10, 33, 7, 250));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(recorded, QFileDevice::FileModificationTime));
    }
    ASSERT_EQ(g->SaveAppendedHead(), 1);
    EXPECT_EQ(QFileInfo(path).lastModified(), recorded);
    QByteArray file = ReadFileBytes(path);
    // The first save appends the block right after the rows, exactly as long as its INI text, with
    // no padding.
    EXPECT_EQ(file.size(), 1024 + rows.size() + text1.size());
    EXPECT_EQ(file.mid(1024, rows.size()), rows);
    EXPECT_EQ(file.right(text1.size()), text1);
    EXPECT_EQ(g->GetAppendedHeadSize(), text1.size());
    EXPECT_EQ(g->GetHead()->ReadInteger("GENERAL", "AppendedHead", 0), text1.size());

    // Loaded again: the same rows, the block's keys, the head's new key.
    auto again = Load(path);
    ASSERT_EQ(again->GetStatus(), 1);
    EXPECT_EQ(Times(*again), times);
    EXPECT_EQ(Column(*again, 0), a);
    EXPECT_EQ(Column(*again, 1), b);
    // Lowercase section and key still find "RANGES"/"CH8".
    EXPECT_EQ(again->GetAppendedHead()->ReadString("ranges", "ch8"), "0;100");
    EXPECT_EQ(again->GetAppendedHeadSize(), text1.size());

    // A shorter text keeps the block's length and is padded.
    app = again->GetAppendedHead();
    ASSERT_TRUE(app->Clear());
    app->WriteString("ACTIVE", "CH1", "1");
    const QByteArray text2 = app->Text();
    // Being at least 70 bytes shorter, the new text leaves more than one 64-byte line of padding,
    // so the CR LF places are checked too.
    ASSERT_LT(text2.size() + 70, text1.size());
    ASSERT_EQ(again->SaveAppendedHead(), 1);
    file = ReadFileBytes(path);
    ASSERT_EQ(file.size(), 1024 + rows.size() + text1.size());
    EXPECT_EQ(file.mid(1024, rows.size()), rows);
    const QByteArray block = file.right(text1.size());
    EXPECT_TRUE(block.startsWith(text2));
    for (int p = text2.size(); p < block.size(); ++p) {
        char expected = ' ';
        // Padding fills the block with spaces and puts CR at offsets 62 and LF at 63 of each
        // 64-byte line. Exceptions: the first padding byte is always a space, and a CR place that
        // is the block's last byte stays a space.
        if (p != text2.size() && p % 64 == 62 && p != block.size() - 1)
            expected = '\r';
        else if (p != text2.size() && p % 64 == 63)
            expected = '\n';
        ASSERT_EQ(block[p], expected) << "at " << p;
    }
    EXPECT_EQ(block[text2.size()], ' ');
    auto third = Load(path);
    ASSERT_EQ(third->GetStatus(), 1);
    EXPECT_EQ(Times(*third), times);
    EXPECT_EQ(third->GetAppendedHead()->ReadString("ACTIVE", "CH1"), "1");
    // A shorter text replaces the old one entirely; RANGES does not survive in the padding.
    EXPECT_FALSE(third->GetAppendedHead()->SectionExists("RANGES"));
}

TEST_F(CSVGraphTest, PaddingRules)
{
    // The first padding byte is a space even on an LF place; a last byte on
    // a CR place is a space.
    const QByteArray text(63, 'x');
    const QByteArray b = CSVGraph::PaddedBlock(text, 127);
    ASSERT_EQ(b.size(), 127);
    // The first padding byte, at 63, falls on an LF place but stays a space. Byte 126, the last,
    // is a CR place (126 % 64 = 62) and stays a space too.
    EXPECT_EQ(b[63], ' ');
    EXPECT_EQ(b[126], ' ');
    // With 128 bytes the last line is whole, so it ends in CR LF.
    EXPECT_EQ(CSVGraph::PaddedBlock(text, 128).right(2), "\r\n");
    EXPECT_EQ(CSVGraph::PaddedBlock("ab", 64), "ab" + QByteArray(60, ' ') + "\r\n");
}

TEST_F(CSVGraphTest, SaveAppendedHeadRefusesWhatCannotBeWrittenAndKeepsTheFile)
{
    // A head text that only just fits: the new key would overrun the rows.
    QByteArray head = HeadText(1, "10:00:00", "", 1024);
    // The section header and "x=" take 9 bytes and the line end 2 more, so the head grows to 1022
    // bytes. That leaves room for no AppendedHead key in the 1024-byte region.
    head += "[PAD]\r\nx=" + QByteArray(1024 - head.size() - 9 - 4, 'p') + "\r\n";
    ASSERT_LE(head.size(), 1024);
    ASSERT_GT(head.size(), 1024 - 20);
    const QByteArray content = CSVGraph::PaddedBlock(head, 1024) + "T;A;B;\r\n0;1;\"a\";\r\n";
    const QString full = Write(content);
    auto g = Load(full);
    ASSERT_EQ(g->GetStatus(), 1);
    g->GetAppendedHead()->WriteString("ACTIVE", "CH1", "1");
    // A refused save leaves the file untouched and the block length at 0.
    EXPECT_EQ(g->SaveAppendedHead(), 6);
    EXPECT_EQ(ReadFileBytes(full), content);
    EXPECT_EQ(g->GetAppendedHeadSize(), 0);

    // A plain file has no head to keep settings in.
    auto plain = Load(Write("T;A[V];\r\n0:0:1.0;1;\r\n"));
    EXPECT_EQ(plain->SaveAppendedHead(), 6);

    // A file that went away meanwhile.
    const QString gone = Write(Headed("T;A;B;\r\n0;1;\"a\";\r\n"));
    auto g2 = Load(gone);
    ASSERT_EQ(g2->GetStatus(), 1);
    ASSERT_TRUE(QFile::remove(gone));
    // Status 4 for a file that has gone away, and the save does not create it again.
    EXPECT_EQ(g2->SaveAppendedHead(), 4);
    EXPECT_FALSE(QFile::exists(gone));

    // A file that cannot be written.
    const QString locked = Write(Headed("T;A;B;\r\n0;1;\"a\";\r\n"));
    auto g3 = Load(locked);
    const QByteArray before = ReadFileBytes(locked);
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner));
    if (QFile(locked).open(QIODevice::ReadWrite))
        return;   // running with rights that ignore file permissions
    EXPECT_EQ(g3->SaveAppendedHead(), 4);
    EXPECT_EQ(ReadFileBytes(locked), before);
}

// ---- a log as the starters write it ----

TEST_F(CSVGraphTest, LoadsALogWrittenByTheStarters)
{
    using namespace velstra;
    std::vector<ParamLogColumn> columns(2);
    columns[0].Name = columns[0].Caption = QStringLiteral("Otáčky");
    columns[0].Unit = QStringLiteral("1/min");
    columns[0].Kind = PARAM_DECIMAL;
    columns[0].Min = 0;
    columns[0].Max = 8000;
    columns[1].Name = columns[1].Caption = QStringLiteral("Stav");
    columns[1].Kind = PARAM_TEXT;
    ParamLogFormat format;
    format.TimeCaption = QStringLiteral("Čas");
    format.TimeStepMs = 1000;
    const QDateTime start(QDate(2026, 3, 1), QTime(23, 59, 58));
    const QString path = dir.filePath("log.csv");
    TParamLog log;
    QString error;
    // The starters' own log writer makes the file, so the reader is checked against the exact head
    // and rows they produce.
    ASSERT_TRUE(log.Start(path, TParamLog::Create::Exclusive, MakeLogHead(columns, {}, "42", {}, start), format,
                          columns, &error))
        << error.toStdString();
    for (int s = 0; s < 5; ++s)
        ASSERT_TRUE(log.WriteRow(s * 1000, {{QString::number(800.5 + s), PARAM_DECIMAL},
                                            {s % 2 ? QStringLiteral("ZAP") : QStringLiteral("VYP"), PARAM_TEXT}}));
    ASSERT_TRUE(log.Stop(&error)) << error.toStdString();

    auto g = Load(path);
    ASSERT_EQ(g->GetStatus(), 1);
    EXPECT_EQ(g->HasHead(), 1);
    EXPECT_EQ(g->GetColCount(), 2);
    EXPECT_EQ(g->GetRowCount(), 5);
    EXPECT_EQ(g->GetColName(0), QStringLiteral("Otáčky"));
    EXPECT_EQ(g->GetColUnit(0), "1/min");
    EXPECT_TRUE(g->IsStateCol(1));
    EXPECT_FLOAT_EQ(g->GetValue(0, 4), 804.5f);
    EXPECT_EQ(g->GetValueText(1, 1).contains("ZAP"), true);
    // The tenths of 23:59:58 give t0 = 863980. Rows one second apart add 10 each. The last two
    // rows fall after midnight and simply go on counting past 864000, because they are offsets
    // from the head's start.
    const int32_t t0 = 23 * 36000 + 59 * 600 + 580;
    EXPECT_EQ(Times(*g), (std::vector<int32_t>{t0, t0 + 10, t0 + 20, t0 + 30, t0 + 40}));
    EXPECT_EQ(g->GetMaxTime(), t0 + 40);
}

} // namespace
