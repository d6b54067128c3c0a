// The parameter log and its head: the head's text and filler, where the rows
// begin, the header line and the rows' cells in both starters' forms, and
// how the file is created, replaced and completed. Logs are read back with
// the small reader of result_reader.h and a CSV split of the test's own.
#include "common/LogHead.h"
#include "common/ParamLog.h"
#include "common/tests/result_reader.h"
#include "platform/system_reason.h"
#include "testsupport/testsupport.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velstra;

namespace {

using resultreader::LogFile;

// The form whose time cells count 10 ms steps, whose header cells carry the unit in brackets and
// whose cells turn ';' into ',' and '"' into '\''.
ParamLogFormat Pivotra()
{
    return ParamLogFormat{QString::fromUtf8("Čas"), 10, true, true};
}

// The form whose time cells count 1000 ms steps and whose header cells name only the caption,
// keeping the cell text as given.
ParamLogFormat Pivella()
{
    return ParamLogFormat{QString::fromUtf8("Čas"), 1000, false, false};
}

// ---------------------------------------------------------------- head

TEST(LogHeadText, NewHeadHasItsSectionsInOrder)
{
    // Setting a name that the new head already holds must leave the key where it stood in its
    // section.
    LogHead head(2);
    head.SetColumnName(0, QStringLiteral("rpm"));   // written again: keeps its place
    const resultreader::Ini ini = resultreader::Parse(head.Text());
    // Every line of the head ends with CR LF.
    EXPECT_TRUE(ini.crlf);
    EXPECT_EQ(ini.names(), QStringList({"GENERAL", "GRAPH", "COLUMN1", "COLUMN2"}));
    EXPECT_EQ(ini.find("GENERAL")->keyNames(), QStringList({"HeadSize", "Type", "VersionMajor", "VersionMinor"}));
    EXPECT_EQ(ini.value("GENERAL", "HeadSize"), "4096");
    EXPECT_EQ(ini.value("GENERAL", "Type"), "GRAPH");
    EXPECT_EQ(ini.value("GRAPH", "ColCount"), "2");
    EXPECT_EQ(ini.value("GRAPH", "RowCount"), "16777216");
    EXPECT_EQ(ini.find("COLUMN1")->keyNames(), QStringList({"Name", "Type", "Unit"}));
    EXPECT_EQ(ini.value("COLUMN1", "Name"), "rpm");
    // A column whose type was never set is a STATE column.
    EXPECT_EQ(ini.value("COLUMN2", "Type"), "STATE");
    // Each section ends with an empty line, the last one too.
    EXPECT_TRUE(head.Text().endsWith("Unit=\r\n\r\n"));
}

TEST(LogHeadText, SettersWriteTheirKeys)
{
    // Min and Max are rounded outward: -2.5 is written as -3 and 2.1 as 3.
    LogHead head(1);
    head.AddIdentification(QStringLiteral("first"));
    head.SetColumnMin(0, -2.5f);
    head.SetColumnMax(0, 2.1f);
    head.SetColumnType(0, 7);
    // CR LF inside an identification line becomes ", ", so the value stays on one line.
    head.AddIdentification(QStringLiteral("second\r\nline"));
    head.SetDateTime(QDateTime(QDate(2026, 1, 9), QTime(7, 5, 3)));
    // An infinite minimum and a maximum of 3e30 write nothing, so the earlier Min -3 and Max 3
    // remain.
    head.SetColumnMin(0, std::numeric_limits<float>::infinity());   // no bound at all: nothing written
    head.SetColumnMax(0, 3e30f);
    const resultreader::Ini ini = resultreader::Parse(head.Text());
    // The count key comes first, then idn1 and idn2 in the order they were added.
    EXPECT_EQ(ini.find("IDENTIFICATION")->keyNames(), QStringList({"count", "idn1", "idn2"}));
    EXPECT_EQ(ini.value("IDENTIFICATION", "count"), "2");
    EXPECT_EQ(ini.value("IDENTIFICATION", "idn2"), "second, line");
    EXPECT_EQ(ini.value("COLUMN1", "Min"), "-3");
    EXPECT_EQ(ini.value("COLUMN1", "Max"), "3");
    EXPECT_EQ(ini.value("COLUMN1", "Type"), "STATE");
    EXPECT_EQ(ini.value("INFO", "Time"), "07:05:03");
    EXPECT_EQ(ini.value("INFO", "Date"), "09.01.2026");
    const struct {
        int kind;
        const char* type;
    } types[] = {{0, "INTEGER"}, {1, "FLOAT"}, {2, "STATE"}, {-1, "STATE"}};
    for (const auto& t : types) {
        head.SetColumnType(0, t.kind);
        EXPECT_EQ(head.Value("COLUMN1", "Type"), t.type) << t.kind;
    }
}

// A head whose text is exactly `length` bytes (HeadSize as it stands), with
// the time unit a log names in it when one is given.
LogHead HeadOfLength(int length, int timeUnitMs = 0)
{
    // A head without columns, so the serial is the only text that changes its length.
    LogHead head(0);
    if (timeUnitMs > 0)
        head.SetTimeUnitMs(timeUnitMs);
    // Setting a serial adds the INFO section with its header, its Serial key and the empty line;
    // the serial of length minus base then fills the text to exactly length bytes, which holds
    // only while the head has no INFO section yet.
    const int base = static_cast<int>(head.Text().size()) + static_cast<int>(strlen("[INFO]\r\nSerial=\r\n\r\n"));
    head.SetSerial(QString(length - base, QLatin1Char('s')));
    EXPECT_EQ(head.Text().size(), length);
    return head;
}

TEST(LogHeadText, FillerOf64ByteLines)
{
    {
        // Trace: (700 + 2048) / 1024 is 2, so the size is 2048 + 1024 = 3072.
        LogHead head = HeadOfLength(700);
        EXPECT_EQ(head.GetHeadSize(), 3072);
        const QByteArray saved = head.Saved(3072);
        ASSERT_EQ(saved.size(), 3072);
        // The filler first pads the text's own line with spaces up to the CR LF at bytes 702 and
        // 703, so each filler line ends on a 64-byte boundary (704 is 11 times 64).
        EXPECT_EQ(saved.mid(700, 2), "  ");
        EXPECT_EQ(saved.at(702), '\r');
        EXPECT_EQ(saved.at(703), '\n');
        for (int line = 704; line < 3072; line += 64)
            ASSERT_EQ(saved.mid(line, 64), QByteArray(62, ' ') + "\r\n") << line;
        // The saved bytes name their own reserved size in HeadSize.
        EXPECT_EQ(resultreader::Parse(saved).value("GENERAL", "HeadSize"), "3072");
    }
    {
        // The text ends just before an LF position: that byte stays a space.
        LogHead head = HeadOfLength(703);
        const QByteArray saved = head.Saved(head.GetHeadSize());
        EXPECT_EQ(saved.at(702), '\n');   // the text's own last LF
        EXPECT_EQ(saved.at(703), ' ');
        EXPECT_EQ(saved.at(766), '\r');
        EXPECT_EQ(saved.at(767), '\n');
    }
    {
        // A text that would not end with its CR LF, or a size that is no
        // 1024 step, is refused.
        LogHead head = HeadOfLength(700);
        // 701 bytes would end the head without its closing CR LF, and 0 is no 1024 step, so both
        // give empty bytes.
        EXPECT_TRUE(head.Saved(701).isEmpty());
        EXPECT_TRUE(head.Saved(0).isEmpty());
        // Saving to a stream writes exactly the reserved size.
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(head.SaveToStream(buffer));
        EXPECT_EQ(buffer.data().size(), head.GetHeadSize());
    }
    // The size rule itself, checked on its own numbers: always more than 2048 bytes over the text,
    // rounded to a 1024 step; 1023 gives 3072, 1024 gives 4096.
    const struct {
        int length, size;
    } sizes[] = {{0, 3072}, {1023, 3072}, {1024, 4096}, {2047, 4096}, {2048, 5120}};
    for (const auto& s : sizes)
        EXPECT_EQ((((s.length + 2048) / 1024) * 1024 + 1024), s.size);
}

// ---------------------------------------------------------------- cells

TEST(ParamLogCells, HeaderAndValueCellsInBothForms)
{
    // Caption and unit both hold a ';', the cell separator, so the forms' handling of it shows.
    const ParamLogColumn col{QStringLiteral("rpm"), QStringLiteral("Speed;engine"), QStringLiteral("1/min;x"),
                             PARAM_INTEGER, {}, {}};
    // The first form turns both ';' into ',' and adds the unit in brackets; the second keeps the
    // caption as it is and leaves the unit out.
    EXPECT_EQ(LogHeaderCell(col, Pivotra()), "Speed,engine [1/min,x];");
    EXPECT_EQ(LogHeaderCell(col, Pivella()), "Speed;engine;");
    ParamLogColumn noUnit = col;
    noUnit.Unit.clear();
    // An empty unit still gets its brackets.
    EXPECT_EQ(LogHeaderCell(noUnit, Pivotra()), "Speed,engine [];");
    ParamLogColumn broken = col;
    broken.Caption = QStringLiteral("two\r\nlines");
    // A caption broken over two lines becomes one line joined by ", " in both forms.
    EXPECT_EQ(LogHeaderCell(broken, Pivotra()), "two, lines [1/min,x];");
    EXPECT_EQ(LogHeaderCell(broken, Pivella()), "two, lines;");

    // Decimals turn ';' into ',' only in the first form; text is always quoted, with '"' turned
    // into '\'' only in the first form; CR LF becomes ", " in both.
    const struct {
        const char* text;
        int kind;
        const char* pivotra;
        const char* pivella;
    } cells[] = {
        {"820", PARAM_INTEGER, "820;", "820;"},
        {"1;5", PARAM_DECIMAL, "1,5;", "1;5;"},
        {"open \"A\";B", PARAM_TEXT, "\"open 'A';B\";", "\"open \"A\";B\";"},
        {"", PARAM_TEXT, "\"\";", "\"\";"},
        {"a\r\nb", PARAM_TEXT, "\"a, b\";", "\"a, b\";"},
        {"12", 9, "\"12\";", "\"12\";"},   // not decided yet: quoted
    };
    for (const auto& c : cells) {
        const ParamLogValue v{QString::fromUtf8(c.text), c.kind};
        EXPECT_EQ(LogValueCell(v, Pivotra()), QString::fromUtf8(c.pivotra)) << c.text;
        EXPECT_EQ(LogValueCell(v, Pivella()), QString::fromUtf8(c.pivella)) << c.text;
    }

    // Trace: 12345 ms is 1234 hundredths or 12 seconds and 12700 ms is 1270 or 12, always
    // truncated; 9 ms rounds down to 0 and a negative time is written as 0.
    const struct {
        qint64 ms;
        const char* pivotra;
        const char* pivella;
    } times[] = {{0, "0;", "0;"}, {12345, "1234;", "12;"}, {12700, "1270;", "12;"}, {9, "0;", "0;"}, {-5, "0;", "0;"}};
    for (const auto& t : times) {
        EXPECT_EQ(LogTimeCell(t.ms, Pivotra()), t.pivotra) << t.ms;
        EXPECT_EQ(LogTimeCell(t.ms, Pivella()), t.pivella) << t.ms;
    }
    // The column kinds map onto the head's type numbers, so 0, 1 and 2 stand for INTEGER, FLOAT
    // and STATE.
    EXPECT_EQ(LogColumnType(PARAM_INTEGER), 0);
    EXPECT_EQ(LogColumnType(PARAM_DECIMAL), 1);
    EXPECT_EQ(LogColumnType(PARAM_TEXT), 2);
}

// ---------------------------------------------------------------- the file

class ParamLogFile : public ::testing::Test {
protected:
    // Each test runs in its own temporary home, and the log's name holds a non-ASCII letter.
    testsupport::IsolatedHome home;
    QString folder = home.path() + QStringLiteral("/logs");
    QString path = folder + QStringLiteral("/Škoda_Fabia_01-02-2026.csv");

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(folder)); }

    // Three columns, one of each kind: speed with both bounds, coolant with only a minimum and the
    // switch with neither.
    static std::vector<ParamLogColumn> Columns()
    {
        return {
            {QStringLiteral("Engine speed"), QStringLiteral("Engine speed"), QStringLiteral("rpm"), PARAM_INTEGER, 0.0,
             7000.0},
            {QStringLiteral("Coolant"), QStringLiteral("Coolant temp."), QString::fromUtf8("°C"), PARAM_DECIMAL, -40.5,
             {}},
            {QStringLiteral("Switch"), QStringLiteral("Switch"), QString(), PARAM_TEXT, {}, {}},
        };
    }
    static ResultSelection Module()
    {
        return ResultSelection{QString::fromUtf8("Škoda"), 3, QStringLiteral("Fabia"), 0x20, QStringLiteral("Engine"),
                               0x101, QStringLiteral("1.2 HTP"), 0x0102, 77};
    }
    // The identification lines hold tabs, and the time is fixed so the INFO section's Time can be
    // checked.
    std::unique_ptr<LogHead> Head(const std::vector<ParamLogColumn>& cols) const
    {
        return MakeLogHead(cols, Module(), QStringLiteral("ZV02-4711"),
                           {QStringLiteral("Part\t\t\t03E"), QStringLiteral("SW\t\t\t0001")},
                           QDateTime(QDate(2026, 2, 1), QTime(10, 0, 0)));
    }
};

TEST_F(ParamLogFile, RoundTripHeadHeaderAndRows)
{
    TParamLog log;
    QString error;
    // The first form, so the cells follow the hundredths rules.
    ASSERT_TRUE(log.Start(path, TParamLog::Create::Exclusive, Head(Columns()), Pivotra(), Columns(), &error))
        << error.toStdString();
    EXPECT_TRUE(log.IsOpen());
    ASSERT_TRUE(log.WriteRow(0, {{"820", PARAM_INTEGER}, {"89.5", PARAM_DECIMAL}, {"ON", PARAM_TEXT}}));
    ASSERT_TRUE(log.WriteRow(12345, {{"1500", PARAM_INTEGER}, {"90;1", PARAM_DECIMAL}, {"say \"hi\"", PARAM_TEXT}}));
    ASSERT_TRUE(log.WriteRow(20001, {{"900", PARAM_INTEGER}, {"90", PARAM_DECIMAL}, {"OFF", PARAM_TEXT}}));
    // Taken before Stop: the completed file must keep the size reserved at the start.
    const int reserved = log.ReservedSize();
    ASSERT_TRUE(log.Stop(&error)) << error.toStdString();
    EXPECT_FALSE(log.IsOpen());

    const LogFile f(testsupport::ReadFileBytes(path));
    EXPECT_EQ(f.headSize, reserved);
    ASSERT_EQ(f.lines.size(), 4);
    // The header line is decoded from the file's bytes, since its captions hold non-ASCII letters.
    EXPECT_EQ(resultreader::Decode(f.lines[0]),
              QString::fromUtf8("Čas;Engine speed [rpm];Coolant temp. [°C];Switch [];"));
    EXPECT_EQ(f.lines[1], "0;820;89.5;\"ON\";");
    // 12345 ms is 1234 hundredths; "90;1" turns into "90,1" and the inner quotes into apostrophes.
    EXPECT_EQ(f.lines[2], "1234;1500;90,1;\"say 'hi'\";");
    // 20001 ms truncates to 2000 hundredths.
    EXPECT_EQ(f.lines[3], "2000;900;90;\"OFF\";");

    const resultreader::Ini& h = f.head;
    EXPECT_EQ(h.names(), QStringList({"GENERAL", "GRAPH", "COLUMN1", "COLUMN2", "COLUMN3", "INFO", "MODULE",
                                      "IDENTIFICATION"}));
    // The head names the unit of the time cells: hundredths here.
    EXPECT_EQ(h.find("GENERAL")->keyNames(),
              QStringList({"HeadSize", "Type", "VersionMajor", "VersionMinor", "TimeUnitMs"}));
    EXPECT_EQ(h.value("GENERAL", "VersionMinor"), "0");
    // The time unit comes from the format's 10 ms step.
    EXPECT_EQ(h.value("GENERAL", "TimeUnitMs"), "10");
    // At the stop the row count is rewritten to the rows actually written.
    EXPECT_EQ(h.value("GRAPH", "RowCount"), "3");   // the data lines
    EXPECT_EQ(h.value("GRAPH", "ColCount"), "3");
    EXPECT_EQ(h.find("INFO")->keyNames(), QStringList({"Time", "Date", "Serial"}));
    EXPECT_EQ(h.value("INFO", "Serial"), "ZV02-4711");
    EXPECT_EQ(h.find("MODULE")->keyNames(),
              QStringList({"Manuf", "Manuf123", "Car", "Car123", "Type", "Type123", "ECU", "ECU123", "Mserial"}));
    EXPECT_EQ(h.value("MODULE", "Manuf"), QString::fromUtf8("Škoda"));
    // Each numeric code is written in decimal, so 0x0102 reads as 258.
    EXPECT_EQ(h.value("MODULE", "Type123"), "258");
    EXPECT_EQ(h.value("MODULE", "Mserial"), "77");
    // Tabs inside identification lines are kept.
    EXPECT_EQ(h.value("IDENTIFICATION", "idn2"), "SW\t\t\t0001");
    EXPECT_EQ(h.find("COLUMN1")->keyNames(), QStringList({"Name", "Type", "Unit", "Min", "Max"}));
    EXPECT_EQ(h.value("COLUMN1", "Type"), "INTEGER");
    EXPECT_EQ(h.value("COLUMN1", "Max"), "7000");
    EXPECT_EQ(h.value("COLUMN2", "Type"), "FLOAT");
    // The minimum -40.5 is rounded outward to -41, and no maximum was given, so no Max key exists.
    EXPECT_EQ(h.value("COLUMN2", "Min"), "-41");
    EXPECT_FALSE(h.find("COLUMN2")->has("Max"));
    EXPECT_EQ(h.value("COLUMN3", "Type"), "STATE");
    EXPECT_FALSE(h.find("COLUMN3")->has("Min"));
    // The filler ends the head with CR LF right before the header line.
    EXPECT_EQ(f.bytes.mid(f.headSize - 2, 2), "\r\n");
}

TEST_F(ParamLogFile, HeadSizeNamesTheHeaderLineAcrossA1024Step)
{
    // Heads whose text at the start is 700 bytes, and one byte under and
    // over a 1024 step: at the stop the shorter row count can take the text
    // below the step, but the head keeps its reserved size.
    for (const int length : {700, 1023, 1024}) {
        const QString file = folder + QStringLiteral("/step%1.csv").arg(length);
        // The head names the format's time unit, like a real log's head, so its length counts that
        // key too.
        auto head = std::make_unique<LogHead>(HeadOfLength(length, Pivotra().TimeStepMs));
        const int reserved = head->GetHeadSize();
        TParamLog log;
        // No columns and no error text wanted: a null error pointer is allowed.
        ASSERT_TRUE(log.Start(file, TParamLog::Create::Exclusive, std::move(head), Pivotra(), {}, nullptr));
        EXPECT_EQ(log.ReservedSize(), reserved);
        // 5 ms is 0 hundredths, so the row holds only the time cell "0".
        ASSERT_TRUE(log.WriteRow(5, {}));
        ASSERT_TRUE(log.Stop());
        const LogFile f(testsupport::ReadFileBytes(file));
        EXPECT_EQ(f.headSize, reserved) << length;
        // The header line's first bytes must start exactly at the reserved size, even after the
        // row count shrank the text.
        EXPECT_EQ(f.bytes.indexOf("\xC8" "as;"), reserved) << length;
        ASSERT_EQ(f.lines.size(), 2) << length;
        EXPECT_EQ(f.lines[1], "0;");
        // The row count 1 is shorter than the one written at the start; the filler takes up the
        // freed bytes.
        EXPECT_EQ(f.head.value("GRAPH", "RowCount"), "1");
    }
}

TEST_F(ParamLogFile, NoColumns)
{
    TParamLog log;
    // With no columns the header holds only the time caption, and nothing is written under any
    // column section.
    ASSERT_TRUE(log.Start(path, TParamLog::Create::Exclusive, Head({}), Pivotra(), {}, nullptr));
    ASSERT_TRUE(log.Stop());
    const LogFile f(testsupport::ReadFileBytes(path));
    ASSERT_EQ(f.lines.size(), 1);
    EXPECT_EQ(f.lines[0], "\xC8" "as;");
    EXPECT_EQ(f.head.value("GRAPH", "ColCount"), "0");
    EXPECT_EQ(f.head.value("GRAPH", "RowCount"), "0");
    EXPECT_EQ(f.head.find("COLUMN1"), nullptr);
}

// Exclusive creation must refuse both an existing file and a symbolic link to a file elsewhere.
TEST_F(ParamLogFile, ExclusiveCreateNeverTakesAnExistingNameOrLink)
{
    ASSERT_TRUE(testsupport::WriteFileBytes(path, "someone's file"));
    const QString victim = home.path() + QStringLiteral("/victim");
    ASSERT_TRUE(testsupport::WriteFileBytes(victim, "precious"));
    const QString link = folder + QStringLiteral("/link.csv");
    ASSERT_TRUE(QFile::link(victim, link));
    for (const QString& p : {path, link}) {
        TParamLog log;
        QString error;
        EXPECT_FALSE(log.Start(p, TParamLog::Create::Exclusive, Head(Columns()), Pivotra(), Columns(), &error));
        EXPECT_FALSE(error.isEmpty());
        // A refused start reports why and leaves the log closed.
        EXPECT_FALSE(log.IsOpen());
    }
    // Neither the file under the name nor the link's target was touched.
    EXPECT_EQ(testsupport::ReadFileBytes(path), "someone's file");
    EXPECT_EQ(testsupport::ReadFileBytes(victim), "precious");

    // A folder that is not there: the file and the system's reason in the
    // program's language.
    for (const int language : {1, 2}) {
        // Language 1 gives the system's reason in Czech, 2 in English; the error is the path
        // followed by ": " and that reason.
        platform::SetSystemReasonLanguage(language);
        TParamLog log;
        QString error;
        const QString missing = folder + QStringLiteral("/no/such/folder.csv");
        EXPECT_FALSE(log.Start(missing, TParamLog::Create::Exclusive, Head(Columns()), Pivotra(), Columns(), &error));
        EXPECT_EQ(error, missing + (language == 1 ? QStringLiteral(": Soubor nebo složka neexistuje")
                                                  : QStringLiteral(": No such file or directory")));
    }
}

// Replace must swap the whole file, even over a larger file or over a symbolic link.
TEST_F(ParamLogFile, ReplaceSwapsTheFileInWholeAndLeavesNoTemporaryName)
{
    ASSERT_TRUE(testsupport::WriteFileBytes(path, QByteArray(10000, 'o')));
    const QString victim = home.path() + QStringLiteral("/victim");
    ASSERT_TRUE(testsupport::WriteFileBytes(victim, "precious"));
    const QString link = folder + QStringLiteral("/link.csv");
    ASSERT_TRUE(QFile::link(victim, link));
    for (const QString& p : {path, link}) {
        TParamLog log;
        ASSERT_TRUE(log.Start(p, TParamLog::Create::Replace, Head(Columns()), Pivella(), Columns(), nullptr));
        // In the second form 12700 ms is 12 seconds and the text keeps its ';' and quotes inside
        // the cell's quotes.
        ASSERT_TRUE(log.WriteRow(12700, {{"1", PARAM_INTEGER}, {"2.5", PARAM_DECIMAL}, {"a;\"b\"", PARAM_TEXT}}));
        ASSERT_TRUE(log.Stop());
        const LogFile f(testsupport::ReadFileBytes(p));
        ASSERT_EQ(f.lines.size(), 2);
        EXPECT_EQ(f.lines[0], "\xC8" "as;Engine speed;Coolant temp.;Switch;");
        EXPECT_EQ(f.lines[1], "12;1;2.5;\"a;\"b\"\";");
        // The name now holds a regular file, not the link.
        EXPECT_FALSE(QFileInfo(p).isSymLink());
    }
    EXPECT_EQ(testsupport::ReadFileBytes(victim), "precious");   // the link itself was replaced
    // Only the log and the former link name remain: no temporary file is left behind.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// A log whose name was chosen before it starts takes the name only as the
// user agreed: a free name only while free, an agreed file only while it
// is that same file unchanged. A file another program made meanwhile
// stays as it is, nothing is left behind, and the caller hears EEXIST.
TEST_F(ParamLogFile, AFileMadeMeanwhileIsNeverTakenOver)
{
    const QByteArray theirs("another program's log");
    struct Case {
        const char* what;
        // When true, a file already stands under the name when the user agrees to replace it.
        bool older;                                   // a file stands under the name when the user is asked
        // Runs just before the log takes the name, to act as another program in between.
        std::function<void(const QString&)> meanwhile;
        bool started;
    };
    const Case cases[] = {
        {"a free name taken", false, [&](const QString& p) { testsupport::WriteFileBytes(p, theirs); }, false},
        {"the agreed file replaced", true,
         [&](const QString& p) {
             QFile::remove(p);
             testsupport::WriteFileBytes(p, theirs);
         },
         false},
        {"the agreed file unchanged", true, {}, true},
        {"a free name", false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        if (c.older)
            ASSERT_TRUE(testsupport::WriteFileBytes(path, "older log"));
        // The agreement is recorded only for an existing file; a free name starts with no
        // agreement.
        const auto agreed = c.older ? platform::AgreeToReplace(path) : std::nullopt;
        if (c.meanwhile)
            platform::SetBeforeNameTakenForTest(c.meanwhile);
        TParamLog log;
        QString error;
        int err = 0;
        const bool started = log.Start(path, agreed, Head(Columns()), Pivotra(), Columns(), &error, &err);
        // Cleared at once, so the hook does not run in later cases or tests.
        platform::SetBeforeNameTakenForTest({});
        EXPECT_EQ(started, c.started) << error.toStdString();
        if (started) {
            ASSERT_TRUE(log.Stop());
            // The header line only: no rows were written.
            EXPECT_EQ(LogFile(testsupport::ReadFileBytes(path)).lines.size(), 1);
        } else {
            // When another program's file stands in the way, the caller gets EEXIST and that file
            // keeps its bytes.
            EXPECT_EQ(err, EEXIST);
            EXPECT_FALSE(log.IsOpen());
            EXPECT_EQ(testsupport::ReadFileBytes(path), theirs);
        }
        // One file only, whether the start succeeded or not.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    }
}

TEST_F(ParamLogFile, ARunningLogAlreadyHoldsItsWholeHead)
{
    // What a crash would leave: the head as it stood at the start (the row
    // count of a running log), the header line and every row written.
    const struct {
        ParamLogFormat format;
        const char* unit;
        const char* header;
        const char* row;
    } cases[] = {
        {Pivotra(), "10", "\xC8" "as;Engine speed [rpm];Coolant temp. [\xB0" "C];Switch [];", "1234;1500;90,1;\"x\";"},
        {Pivella(), "1000", "\xC8" "as;Engine speed;Coolant temp.;Switch;", "12;1500;90;1;\"x\";"},
    };
    for (const auto& c : cases) {
        QFile::remove(path);
        TParamLog log;
        ASSERT_TRUE(log.Start(path, TParamLog::Create::Replace, Head(Columns()), c.format, Columns(), nullptr));
        ASSERT_TRUE(log.WriteRow(12345, {{"1500", PARAM_INTEGER}, {"90;1", PARAM_DECIMAL}, {"x", PARAM_TEXT}}));
        // Read while the log runs, as a crash would leave it.
        const LogFile f(testsupport::ReadFileBytes(path));   // the writer has not stopped
        EXPECT_EQ(f.headSize, log.ReservedSize()) << c.unit;
        EXPECT_EQ(f.bytes.mid(f.headSize - 2, 2), "\r\n");
        EXPECT_EQ(f.head.value("GENERAL", "Type"), "GRAPH");
        EXPECT_EQ(f.head.value("GENERAL", "TimeUnitMs"), c.unit);
        // A running log's head holds the row count it was given at the start, not the rows written
        // so far.
        EXPECT_EQ(f.head.value("GRAPH", "RowCount"), QString::number(LogHead::kInitialRowCount));
        EXPECT_EQ(f.head.value("GRAPH", "ColCount"), "3");
        EXPECT_EQ(f.head.value("COLUMN2", "Name"), "Coolant");
        EXPECT_EQ(f.head.value("INFO", "Time"), "10:00:00");
        ASSERT_EQ(f.lines.size(), 2) << c.unit;
        EXPECT_EQ(f.lines[0], c.header);
        EXPECT_EQ(f.lines[1], c.row);
        ASSERT_TRUE(log.Stop());
        // After the stop the head keeps its size and names the one row.
        const LogFile done(testsupport::ReadFileBytes(path));
        EXPECT_EQ(done.headSize, f.headSize);
        EXPECT_EQ(done.head.value("GRAPH", "RowCount"), "1");
    }
}

TEST_F(ParamLogFile, ARowThatCannotBeWrittenWholeIsTakenBack)
{
    // A file that may grow only into the third row (a full disk): the part
    // of that row is taken back, so the log ends with its last whole row.
    // In a child, so that the size limit does not reach the tests.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        TParamLog log;
        const std::vector<ParamLogValue> row{{"1500", PARAM_INTEGER}, {"90", PARAM_DECIMAL}, {"ON", PARAM_TEXT}};
        bool ok = log.Start(path, TParamLog::Create::Exclusive, Head(Columns()), Pivotra(), Columns(), nullptr) &&
                  log.WriteRow(100, row) && log.WriteRow(200, row);
        // Five bytes more than two rows hold, so only part of the third row fits.
        const rlim_t limit = static_cast<rlim_t>(QFileInfo(path).size() + 5);
        const struct rlimit rl {limit, limit};
        ok = ok && ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
        QString error;
        // The third row must fail and report why.
        ok = ok && !log.WriteRow(300, row, &error) && !error.isEmpty();
        // Stopping must still succeed, with the failed row not counted.
        ok = ok && log.Stop() && log.Rows() == 2;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const LogFile f(testsupport::ReadFileBytes(path));
    ASSERT_EQ(f.lines.size(), 3);
    // The last line is the second row, ending with its full CR LF: no part of the third row
    // remains.
    EXPECT_EQ(f.lines[2], "20;1500;90;\"ON\";");
    EXPECT_TRUE(f.bytes.endsWith("\"ON\";\r\n"));
    EXPECT_EQ(f.head.value("GRAPH", "RowCount"), "2");
}

TEST_F(ParamLogFile, ALogLeftOpenIsCompletedWhenItGoes)
{
    {
        // The log is left open and only goes out of scope at the closing brace.
        TParamLog log;
        ASSERT_TRUE(log.Start(path, TParamLog::Create::Exclusive, Head(Columns()), Pivotra(), Columns(), nullptr));
        ASSERT_TRUE(log.WriteRow(100, {{"1", PARAM_INTEGER}, {"2", PARAM_DECIMAL}, {"x", PARAM_TEXT}}));
        // A second start on an open log is refused and changes nothing.
        QString error;
        // A second start while open is refused with an error and does not create the second file.
        EXPECT_FALSE(log.Start(path + "2", TParamLog::Create::Exclusive, Head({}), Pivotra(), {}, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    const LogFile f(testsupport::ReadFileBytes(path));
    // The log was completed when it went out of scope: the head names its one row.
    EXPECT_EQ(f.head.value("GRAPH", "RowCount"), "1");
    EXPECT_EQ(f.lines.size(), 2);
    EXPECT_FALSE(QFile::exists(path + "2"));
}

} // namespace
