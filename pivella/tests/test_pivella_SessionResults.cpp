// Pivella's results without windows: the fault protocol unit of a fault
// list and of a parameter list as the shared writer stores them, the log
// columns' ranges from the rows' attributes, the log's columns following
// their rows, and a whole log of Pivella's form read back with the small
// readers of result_reader.h (written from the file forms, not the writers).
#include "common/tests/result_reader.h"
#include "pivella/Lang.h"
#include "pivella/SessionResults.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QObject>
#include <gtest/gtest.h>

using namespace pivella;

namespace {

// Shared module data. 0xFF02 comes out as 65282 under Type123, and 0x8001 as 32769 under Mserial
// when the log head is written from this source.
TResultSource Source()
{
    TResultSource s;
    s.manufacturerName = QString::fromUtf8("Škoda");
    s.manufacturer = 0x12;
    s.carName = QStringLiteral("Fabia");
    s.car = 0x345;
    s.typeText = QStringLiteral("1.2 HTP");
    s.typeNumber = 0xFF02;   // above 32767: written unsigned
    s.ecuName = QStringLiteral("Engine");
    s.ecu = 0x6789;
    s.moduleSerial = 0x8001;   // above 32767: written unsigned
    s.deviceSerial = QStringLiteral("ZV-0042");
    return s;
}

class SessionResultsFiles : public ::testing::Test {
protected:
    // Language 1 is the one whose time column heading the whole-log test expects to read Čas. The
    // data folder is created under the isolated home before each test.
    void SetUp() override
    {
        LangSelect(1);
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    testsupport::IsolatedHome home;
    QString folder = home.path() + QStringLiteral("/data");
};

TEST_F(SessionResultsFiles, FaultListUnitHasErrorsAndNoParameters)
{
    // The second argument ends up as Mserial, written signed, so 0xFFFFFFFE gives -2. Passing
    // fault lines and no parameter lines produces an ERRORS section and no PARAMETERS section.
    velstra::ResultUnit u = PivellaResultUnit(Source(), 0xFFFFFFFE, {}, QStringList{"1/2: P0133 O2 sensor", "2/2: U0155 "},
                                              std::nullopt, QDateTime(QDate(2026, 3, 7), QTime(9, 30, 0)));
    // The unit is a plain value: changing its car after it is built changes what gets written.
    u.Module.Car = QStringLiteral("Fabia II (dialog)");
    const QString file = folder + QStringLiteral("/faults.err");
    ASSERT_TRUE(velstra::WriteResultFile(file, u, false));
    const resultreader::Ini ini = resultreader::Parse(testsupport::ReadFileBytes(file));
    // Lines end with CR LF.
    EXPECT_TRUE(ini.crlf);
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "ERRORS"}));
    EXPECT_EQ(ini.value("INFO", "Serial"), "ZV-0042");
    EXPECT_EQ(ini.value("INFO", "Version"), "1.0");
    // The key order is fixed. The *123 keys carry numbers, with the manufacturer written in hex as
    // 0x12.
    EXPECT_EQ(ini.find("MODULE")->keyNames(),
              QStringList({"Manuf", "Manuf123", "Car", "Car123", "ECU", "ECU123", "Type", "Type123", "Mserial"}));
    EXPECT_EQ(ini.value("MODULE", "Manuf"), QString::fromUtf8("Škoda"));
    EXPECT_EQ(ini.value("MODULE", "Manuf123"), "0x12");
    EXPECT_EQ(ini.value("MODULE", "Car"), "Fabia II (dialog)");
    EXPECT_EQ(ini.value("MODULE", "Type123"), "65282");
    EXPECT_EQ(ini.value("MODULE", "Mserial"), "-2");
    EXPECT_EQ(ini.find("IDENTIFICATION")->keyNames(), QStringList({"count"}));
    // An empty identification list still writes the section, with count 0.
    EXPECT_EQ(ini.value("IDENTIFICATION", "count"), "0");
    EXPECT_EQ(ini.find("ERRORS")->keyNames(), QStringList({"count", "err1", "err2"}));
    EXPECT_EQ(ini.value("ERRORS", "err1"), "1/2: P0133 O2 sensor");
}

TEST_F(SessionResultsFiles, ParameterUnitHasLinesAsGivenWithoutDetails)
{
    const QStringList ident{QStringLiteral("VIN\t\t\tTMBJJ7NE8E0123456")};
    const QStringList lines{QStringLiteral("Engine speed\t\t\t820 rpm"), QStringLiteral("Mode\r\nidle")};
    const velstra::ResultUnit u = PivellaResultUnit(Source(), 7, ident, std::nullopt, lines, QDateTime::currentDateTime());
    const QString file = folder + QStringLiteral("/params.err");
    ASSERT_TRUE(velstra::WriteResultFile(file, u, false));
    // Writing a second time with append set adds MODULE, IDENTIFICATION and PARAMETERS again with
    // the _01 suffix, but no second INFO.
    ASSERT_TRUE(velstra::WriteResultFile(file, u, true));
    const resultreader::Ini ini = resultreader::Parse(testsupport::ReadFileBytes(file));
    EXPECT_EQ(ini.names(), QStringList({"INFO", "MODULE", "IDENTIFICATION", "PARAMETERS", "MODULE_01",
                                        "IDENTIFICATION_01", "PARAMETERS_01"}));
    EXPECT_EQ(ini.find("PARAMETERS")->keyNames(), QStringList({"count", "par1", "par2"}));
    EXPECT_EQ(ini.value("PARAMETERS_01", "par1"), "Engine speed\t\t\t820 rpm");
    // A line break from a device text cannot start a key of its own.
    EXPECT_EQ(ini.value("PARAMETERS", "par2"), "Mode, idle");
    // Identification lines go under idn keys numbered from 1, with their tabs kept.
    EXPECT_EQ(ini.value("IDENTIFICATION", "idn1"), "VIN\t\t\tTMBJJ7NE8E0123456");
    EXPECT_EQ(ini.value("MODULE", "Car"), "Fabia");
}

TEST(SessionResultsLog, RangesFromTheAttributes)
{
    // STATES=n gives the range 0 to n and overrides MIN and MAX, but STATES=0 leaves MIN and MAX
    // to decide. Text before the first ~ is the unit and gives no bound, and keys other than
    // STATES, MIN and MAX give nothing.
    const struct {
        const char* attributes;
        std::optional<double> min, max;
    } cases[] = {
        {"~STATES=3", 0.0, 3.0},
        {"~STATES=3~MIN=5~MAX=9", 0.0, 3.0},   // states win
        {"~STATES=0~MIN=-40~MAX=140", -40.0, 140.0},
        {"rpm~MIN=0~MAX=7000", 0.0, 7000.0},
        {"V~MAX=14.5", std::nullopt, 14.5},
        {"~MIN=-2.5", -2.5, std::nullopt},
        {"km/h", std::nullopt, std::nullopt},   // no attributes
        {"", std::nullopt, std::nullopt},
        {"~FOO=1", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const TLogRange r = LogRangeOf(QString::fromLatin1(c.attributes));
        EXPECT_EQ(r.min, c.min) << c.attributes;
        EXPECT_EQ(r.max, c.max) << c.attributes;
    }
}

TEST(SessionResultsLog, LoggedRowsFollowTheirRowsAndKeepTheirColumns)
{
    QObject a, b;
    // c is on the heap so it can be destroyed later, while its row is still part of the log.
    auto* c = new QObject;
    auto row = [](QObject* o, const char* name, const char* value, int kind, bool visible) {
        TResultRow r;
        r.row = o;
        r.name = QString::fromLatin1(name);
        r.value = QString::fromLatin1(value);
        r.valueKind = kind;
        r.visible = visible;
        return r;
    };
    TLoggedRows logged;
    // Start makes one column for each visible row, in the rows' order; the hidden B gets none.
    const auto columns = logged.Start({row(&a, "A", "1", velstra::PARAM_INTEGER, true),
                                       row(&b, "B", "x", velstra::PARAM_TEXT, false),
                                       row(c, "C", "on", velstra::PARAM_TEXT, true)});
    ASSERT_EQ(columns.size(), 2u);   // the visible rows only
    EXPECT_EQ(columns[0].Name, "A");
    EXPECT_EQ(columns[1].Name, "C");

    // Rows in another order, one more shown since: the log's columns stay.
    auto values = logged.Values({row(c, "C", "off", velstra::PARAM_TEXT, true),
                                 row(&b, "B", "y", velstra::PARAM_TEXT, true),
                                 row(&a, "A", "2", velstra::PARAM_INTEGER, true)});
    // Values are matched to columns by each row's object, not by position, so A's 2 comes first.
    // B, which is shown only now, is not added as a column.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].Text, "2");
    EXPECT_EQ(values[1].Text, "off");

    // The screen was built anew: rows that have gone (even when a new row
    // takes the old one's place and name) leave empty cells of their kinds,
    // so each log row keeps the header's columns.
    delete c;
    QObject fresh;
    // Neither a nor the deleted c is in this list, and fresh is a different object even though it
    // is named C. Both columns therefore get empty cells: the integer column a bare ;, the text
    // column an empty quoted string.
    values = logged.Values({row(&fresh, "C", "new", velstra::PARAM_TEXT, true)});
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(velstra::LogValueCell(values[0], PivellaLogFormat()), ";");
    EXPECT_EQ(velstra::LogValueCell(values[1], PivellaLogFormat()), "\"\";");
}

TEST(SessionResultsLog, LogTimeLabel)
{
    // The time is given in milliseconds and shown as h:mm:ss with fractions of a second dropped:
    // 12700 gives 12 s, and 3723000 = (3600 + 120 + 3) s gives 1:02:03.
    EXPECT_EQ(LogTimeText(0), "0:00:00");
    EXPECT_EQ(LogTimeText(12700), "0:00:12");
    EXPECT_EQ(LogTimeText(3723000), "1:02:03");
}

TEST_F(SessionResultsFiles, WholeLogInPivellasForm)
{
    QObject speed, temp, mode;
    std::vector<TResultRow> rows(3);
    // The fourth field holds the attributes that give each column its range; the third is what
    // COLUMN2 shows as its unit.
    rows[0] = TResultRow{&speed, QStringLiteral("G1/1: Engine speed"), QStringLiteral("rpm"),
                         QStringLiteral("rpm~MIN=0~MAX=7000"), QStringLiteral("820"), velstra::PARAM_INTEGER, true};
    rows[1] = TResultRow{&temp, QString::fromUtf8("Coolant; temp"), QString::fromUtf8("°C"), QString::fromUtf8("°C"),
                         QStringLiteral("89.5"), velstra::PARAM_DECIMAL, true};
    rows[2] = TResultRow{&mode, QStringLiteral("Mode"), QString(), QStringLiteral("~STATES=3"),
                         QStringLiteral("say \"a;b\""), velstra::PARAM_TEXT, true};
    TLoggedRows logged;
    const auto columns = logged.Start(rows);
    const QString file = folder + QStringLiteral("/log.csv");
    velstra::TParamLog log;
    QString error;
    // The head is built from the columns, the source and three identification lines, stamped with
    // the given time.
    ASSERT_TRUE(log.Start(file, velstra::TParamLog::Create::Replace,
                          PivellaLogHead(columns, Source(), {"Škoda, Fabia", "1.2 HTP", "Engine"},
                                         QDateTime(QDate(2026, 3, 7), QTime(9, 30, 5))),
                          PivellaLogFormat(), columns, &error))
        << error.toStdString();
    // Row times are in milliseconds; 12700 and 13999 are cut to whole seconds, 12 and 13.
    ASSERT_TRUE(log.WriteRow(12700, logged.Values(rows)));
    rows[0].value = QStringLiteral("1500");
    ASSERT_TRUE(log.WriteRow(13999, logged.Values(rows)));
    // Read before Stop, the reserved size must equal the head length found in the file, so the
    // head fits the space kept for it in front of the rows.
    const int reserved = log.ReservedSize();
    ASSERT_TRUE(log.Stop(&error)) << error.toStdString();

    const resultreader::LogFile f(testsupport::ReadFileBytes(file));
    EXPECT_EQ(f.headSize, reserved);
    ASSERT_EQ(f.lines.size(), 3);
    // The heading line starts with the time column and ends each name with ;, with the semicolon
    // inside "Coolant; temp" left as it is.
    EXPECT_EQ(resultreader::Decode(f.lines[0]), QString::fromUtf8("Čas;G1/1: Engine speed;Coolant; temp;Mode;"));
    // The decimal keeps its text 89.5, and the text value is wrapped in quotes with its own quotes
    // untouched.
    EXPECT_EQ(f.lines[1], "12;820;89.5;\"say \"a;b\"\";");
    EXPECT_EQ(f.lines[2], "13;1500;89.5;\"say \"a;b\"\";");
    const resultreader::Ini& h = f.head;
    EXPECT_EQ(h.names(), QStringList({"GENERAL", "GRAPH", "COLUMN1", "COLUMN2", "COLUMN3", "INFO", "MODULE",
                                      "IDENTIFICATION"}));
    // RowCount equals the two rows written, the date reads day.month.year, and Mserial 0x8001
    // comes out unsigned as 32769.
    EXPECT_EQ(h.value("GRAPH", "RowCount"), "2");
    EXPECT_EQ(h.value("INFO", "Time"), "09:30:05");
    EXPECT_EQ(h.value("INFO", "Date"), "07.03.2026");
    EXPECT_EQ(h.value("INFO", "Serial"), "ZV-0042");
    EXPECT_EQ(h.value("MODULE", "Car"), "Fabia");
    EXPECT_EQ(h.value("MODULE", "Type123"), "65282");
    EXPECT_EQ(h.value("MODULE", "Mserial"), "32769");
    EXPECT_EQ(h.value("IDENTIFICATION", "count"), "3");
    EXPECT_EQ(h.value("IDENTIFICATION", "idn1"), QString::fromUtf8("Škoda, Fabia"));
    // Each column section lists Name, Type, Unit, Min and Max, with the kinds mapping to INTEGER,
    // FLOAT and STATE. A column whose attributes give no range has no Min key.
    EXPECT_EQ(h.find("COLUMN1")->keyNames(), QStringList({"Name", "Type", "Unit", "Min", "Max"}));
    EXPECT_EQ(h.value("COLUMN1", "Type"), "INTEGER");
    EXPECT_EQ(h.value("COLUMN1", "Max"), "7000");
    EXPECT_EQ(h.value("COLUMN2", "Type"), "FLOAT");
    EXPECT_FALSE(h.find("COLUMN2")->has("Min"));   // no attributes: no range
    EXPECT_EQ(h.value("COLUMN2", "Unit"), QString::fromUtf8("°C"));
    EXPECT_EQ(h.value("COLUMN3", "Type"), "STATE");
    // STATES=3 gives COLUMN3 the range 0 to 3.
    EXPECT_EQ(h.value("COLUMN3", "Min"), "0");
    EXPECT_EQ(h.value("COLUMN3", "Max"), "3");
}

} // namespace
