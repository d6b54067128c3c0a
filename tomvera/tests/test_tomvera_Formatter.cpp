// The record renderer. The expected pages here are put together by hand
// from the page literals (style rules, headings, table rows) so that a
// change in the renderer's output shows up as a difference.
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "testsupport/testsupport.h"
#include "tomvera/Formatter.h"
#include "tomvera/Lang.h"
#include "tomvera/UserList.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

namespace {

using testsupport::WriteFileBytes;
using tomvera::Formatter;

// ---- the hand-built pieces ----

const QString kViewSheet =
    "p {line-height: 12px; margin-top: 0px; margin-bottom: 2px; padding-top: 0px; padding-bottom: 0px;}"
    "table, th, td {border: 1px solid black; border-collapse: collapse;}"
    "table {width: 100%;}"
    "th, td {padding: 2px 5px;}"
    ".params th {background-color: #01A9DB;}"
    ".params .row0 {background-color: #F3F7F7;}"
    ".params .row1 {background-color: #CEECF5;}"
    ".ident th {background-color: #01DF01;}"
    ".ident .row0 {background-color: #CEF6CE;}"
    ".ident .row1 {background-color: #F3F7F3;}"
    ".faults th {background-color: #DF3A01;}"
    ".faults .row0 {background-color: #F6E3CE;}"
    ".faults .row1 {background-color: #F7F3F3;}"
    "html {font-size: 12px;}";
const QString kColourSheet =
    "p {padding-top: 0px; padding-bottom: 0px;}"
    "table, th, td {border: 1px solid black; border-collapse: collapse;}"
    "table {width: 100%;}"
    "th, td {padding: 2px 5px;}"
    ".params th {background-color: #01A9DB;}"
    ".params .row0 {background-color: #F3F7F7;}"
    ".params .row1 {background-color: #CEECF5;}"
    ".ident th {background-color: #01DF01;}"
    ".ident .row0 {background-color: #CEF6CE;}"
    ".ident .row1 {background-color: #F3F7F3;}"
    ".faults th {background-color: #DF3A01;}"
    ".faults .row0 {background-color: #F6E3CE;}"
    ".faults .row1 {background-color: #F7F3F3;}"
    "html {font-size: 12px;}";
const QString kGreySheet =
    "p {padding-top: 0px; padding-bottom: 0px;}"
    "table, th, td {border: 1px solid black; border-collapse: collapse;}"
    "table {width: 100%;}"
    "th, td {padding: 2px 5px;}"
    "th {background-color: #BBBBBB;}"
    ".row0 {background-color: #EEEEEE;}"
    ".row1 {background-color: #FFFFFF;}"
    "html {font-size: 12px;}";
const QString kBwSheet =
    "p {padding-top: 0px; padding-bottom: 0px;}"
    "table, th, td {border: 1px solid black; border-collapse: collapse;}"
    "table {width: 100%;}"
    "th, td {padding: 2px 5px;}"
    "th {background-color: #FFFFFF;}"
    ".row0 {background-color: #FFFFFF;}"
    ".row1 {background-color: #FFFFFF;}"
    "html {font-size: 12px;}";

// A two-unit fault protocol with a customer.
const char* const kTwoUnits =
    "[INFO]\r\n"
    "Date=13.12.2026\r\n"
    "Time=10:15:00\r\n"
    "Serial=12345\r\n"
    "Version=1.0\r\n"
    "Name=Engine check & cold start\r\n"
    "VIN=TMBJJ7NE1F0123456\r\n"
    "SPZ=1AB 2345\r\n"
    "IDName=novak\r\n"
    "[MODULE]\r\n"
    "Manuf=Škoda\r\n"
    "Car=Octavia III\r\n"
    "ECU=Engine\r\n"
    "Type=1.6 TDI\r\n"
    "Manuf123=12\r\n"
    "[IDENTIFICATION]\r\n"
    "count=2\r\n"
    "idn1=Part number\t\t\t04L906021\r\n"
    "idn2=Software\r\n"
    "[ERRORS]\r\n"
    "count=2\r\n"
    "err1=P0101 Air mass meter~signal implausible\r\n"
    "err2=P0380 Glow plug circuit\r\n"
    "[PARAMETERS]\r\n"
    "count=2\r\n"
    "flags=0\r\n"
    "par1=Engine speed\t\t\t812 rpm\r\n"
    "type1=0\r\n"
    "par2=Coolant temperature\t\t\t88 °C\r\n"
    "type2=0\r\n"
    "[MODULE_01]\r\n"
    "Manuf=Škoda\r\n"
    "Car=Octavia III\r\n"
    "ECU=ABS\r\n"
    "Type=MK60\r\n"
    "[ERRORS_01]\r\n"
    "count=1\r\n"
    "err1=C0035 Wheel speed sensor front left\r\n"
    "[PARAMETERS_01]\r\n"
    "count=1\r\n"
    "par1=Pump motor\r\n"
    "type1=67108894\r\n";

QString H(const QString& t)
{
    return "<b><u>" + t + "</u></b><br>";
}

class FormatterTest : public ::testing::Test {
public:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    std::unique_ptr<tomvera::UserList> users;
    Formatter f;
    QStringList warnings;

    void SetUp() override
    {
        tomvera::LangSelect(2);
        QDir().mkpath(suite() + "Archive");
        QDir().mkpath(suite() + "Users");
        Write(suite() + "Users/U1.ini",
              "[MAIN]\r\nIDName=novak\r\nFullName=Jan Novák\r\nAddress=Dlouhá 5, Brno\r\nContacts=+420 600 100 200\r\n"
              "[CAR]\r\nFullName=Škoda Octavia\r\nSPZ=1AB 2345\r\nYEAR=2015\r\nVIN=TMBJJ7NE1F0123456\r\n");
        users = std::make_unique<tomvera::UserList>(suite() + "Users/");
        f.SuiteFolder = suite();
        f.SettingsFolder = suite() + "Archive/";
        f.PrintStyle = "gray";
        f.ViewFontSize = 100;
        f.PrintFontSize = 90;
        f.Customers = users.get();
        f.OnWarning = [this](const QString& caption, const QString& text) { warnings << caption + "|" + text; };
        f.LoadSettings();
    }
    void TearDown() override { tomvera::LangSelect(1); }

    QString suite() const { return dir.path() + "/"; }
    static void Write(const QString& path, const QString& text)
    {
        ASSERT_TRUE(WriteFileBytes(path, platform::ToCp1250(text)));
    }
    QString Record(const QString& name, const QString& text)
    {
        const QString path = suite() + name;
        Write(path, text);
        return path;
    }
    void Set(tomvera::DisplayFlag flag, bool on) { f.Flags[static_cast<size_t>(flag)] = on; }

    // The File and Customer sections of the two-unit fixture, default flags.
    static QString FileAndCustomer(const QString& path)
    {
        return H(" File ") + path + "<br>" + "13.12.2026, 10:15:00, 12345<br>"
            + "<b>Description / Notes: </b>Engine check &amp; cold start<br>" + "<b>VIN: </b>TMBJJ7NE1F0123456<br>"
            + "<b>Reg. No.: </b>1AB 2345<br>" + "<br>" + H(" Customer ") + "<b>IDName: </b>novak<br>"
            + "Jan Novák<br>" + "Dlouhá 5, Brno<br>" + "+420 600 100 200<br>" + "Škoda Octavia<br>"
            + "1AB 2345, 2015, TMBJJ7NE1F0123456<br>" + "<br>";
    }
    static QString ExpectedDefaultBody(const QString& path)
    {
        return FileAndCustomer(path)
            // unit 0
            + H(" Vehicle ") + "Škoda, Octavia III<br>" + "1.6 TDI, Engine<br>" + "<br>" + H(" ECU ")
            + "<b>ECU identification:</b><br>"
            + "<table class=\"ident\"><thead><tr><th>Identification parametr</th><th>Value</th></tr></thead><tbody>"
            + "<tr class=\"row0\"><td>Part number</td><td style=\"text-align: right;\">04L906021</td></tr>"
            + "<tr class=\"row1\"><td>Software</td><td style=\"text-align: right;\">---</td></tr>"
            + "</tbody></table>&nbsp;<br>" + "<br>" + H(" Faults ")
            + "<table class=\"faults\"><thead><tr><th>Fault</th></tr></thead><tbody>"
            + "<tr class=\"row0\"><td>P0101 Air mass meter<br>signal implausible</td></tr>"
            + "<tr class=\"row1\"><td>P0380 Glow plug circuit</td></tr>" + "</tbody></table>&nbsp;<br>"
            + H(" Parameters ") + "<table class=\"params\"><thead><tr><th> Parameters </th><th>Value</th></tr></thead>"
            + "<tbody class=\"params\"><tr class=\"row0\"><td>Engine speed</td><td style=\"text-align: right;\">812 rpm</td></tr></tbody>"
            + "<tbody class=\"params\"><tr class=\"row1\"><td>Coolant temperature</td><td style=\"text-align: right;\">88 °C</td></tr></tbody>"
            + "</table>&nbsp;<br>"
            // unit 1: no identification
            + H(" Vehicle ") + "Škoda, Octavia III<br>" + "MK60, ABS<br>" + "<br>" + H(" Faults ")
            + "<table class=\"faults\"><thead><tr><th>Fault</th></tr></thead><tbody>"
            + "<tr class=\"row0\"><td>C0035 Wheel speed sensor front left</td></tr>" + "</tbody></table>&nbsp;<br>"
            + H(" Parameters ") + "<table class=\"faults\"><thead><tr><th colspan=\"2\"> Parameters </th></tr></thead>"
            + "<tbody class=\"faults\"><tr class=\"row0\"><td colspan=\"2\">Pump motor</td></tr></tbody>"
            + "</table>&nbsp;<br>";
    }
};

TEST_F(FormatterTest, GoldenPageWithDefaultFlags)
{
    const QString path = Record("Octavia.err", kTwoUnits);
    const QString expected = "<html><style TYPE=\"text/css\">" + kViewSheet + "</style>"
        + "<body style=\"font-size: 100%;\">" + ExpectedDefaultBody(path) + "</body></html>";
    EXPECT_EQ(f.FormatDiag(path, false), expected);
    // A Tomvera.ini without [verbosity] reads as the defaults too.
    Write(suite() + "Archive/Tomvera.ini", "[setup]\r\nFontView=100\r\n");
    std::fill(f.Flags.begin(), f.Flags.end(), false);
    f.LoadSettings();
    EXPECT_EQ(f.FormatDiag(path, false), expected);
    EXPECT_TRUE(warnings.isEmpty());
}

// The record and the customer's file saved by a text editor in UTF-8 with
// the byte-order mark: the same page, Czech letters kept.
TEST_F(FormatterTest, GoldenPageOfFilesSavedInUtf8WithTheMark)
{
    const QByteArray mark("\xEF\xBB\xBF");
    ASSERT_TRUE(WriteFileBytes(suite() + "Users/U1.ini",
                               mark + "[MAIN]\r\nIDName=novak\r\nFullName=Jan Novák\r\nAddress=Dlouhá 5, Brno\r\n"
                                      "Contacts=+420 600 100 200\r\n[CAR]\r\nFullName=Škoda Octavia\r\nSPZ=1AB 2345\r\n"
                                      "YEAR=2015\r\nVIN=TMBJJ7NE1F0123456\r\n"));
    users = std::make_unique<tomvera::UserList>(suite() + "Users/");
    f.Customers = users.get();
    const QString path = suite() + "Octavia.err";
    ASSERT_TRUE(WriteFileBytes(path, mark + kTwoUnits));
    const QString expected = "<html><style TYPE=\"text/css\">" + kViewSheet + "</style>"
        + "<body style=\"font-size: 100%;\">" + ExpectedDefaultBody(path) + "</body></html>";
    EXPECT_EQ(f.FormatDiag(path, false), expected);
}

TEST_F(FormatterTest, GoldenPageGrouped)
{
    const QString path = Record("Octavia.err", kTwoUnits);
    Set(tomvera::GroupFaults, true);
    const QString expected = "<html><style TYPE=\"text/css\">" + kViewSheet + "</style>"
        + "<body style=\"font-size: 100%;\">" + FileAndCustomer(path) + H(" Faults ")
        + "<table class=\"faults\"><thead><tr><th>Fault</th></tr></thead><tbody>"
        + "<tr class=\"row0\"><td>P0101 Air mass meter<br>signal implausible</td></tr>"
        + "<tr class=\"row1\"><td>P0380 Glow plug circuit</td></tr>"
        + "<tr class=\"row0\"><td>C0035 Wheel speed sensor front left</td></tr>" + "</tbody></table>&nbsp;<br>"
        + "<br><b><u> Parameters </u></b><br>"
        + "<table class=\"params\"><thead><tr><th>Parameter</th><th>Value</th></tr></thead><tbody>"
        + "<tr class=\"row0\"><td>Engine speed</td><td style=\"text-align: right;\">812 rpm</td></tr>"
        + "<tr class=\"row1\"><td>Coolant temperature</td><td style=\"text-align: right;\">88 °C</td></tr>"
        + "<tr class=\"row0\"><td>Pump motor</td><td style=\"text-align: right;\">---</td></tr>"
        + "</tbody></table>&nbsp;<br>" + "</body></html>";
    EXPECT_EQ(f.FormatDiag(path, false), expected);
}

TEST_F(FormatterTest, GoldenPrintedPagesInTheThreeStyles)
{
    const QString path = Record("Octavia.err", kTwoUnits);
    Write(suite() + "Belvane.ini", "[Firma]\r\npaper_head=Servis Dvořák & syn\r\n");
    struct Case {
        const char* style;
        QString sheet;
    };
    for (const Case& c : {Case{"color", kColourSheet}, Case{"gray", kGreySheet}, Case{"bw", kBwSheet},
                          Case{"Color", kGreySheet}, Case{"", kGreySheet}}) {
        f.PrintStyle = c.style;
        const QString expected = "<html><style TYPE=\"text/css\">" + c.sheet + "</style>"
            + "<body style=\"background-image: url('::BKG'); font-size: 90%;\">"
            + "<div style=\"font-size: 200%; text-align: center; margin-bottom: 5px; padding-top: 0px\"><u>"
            + "Servis Dvořák &amp; syn" + "</u><br></div>" + ExpectedDefaultBody(path) + "</body></html>";
        EXPECT_EQ(f.FormatDiag(path, true), expected) << c.style;
    }
}

TEST_F(FormatterTest, FlagAndUnitCases)
{
    struct Case {
        const char* name;
        QString record;
        std::function<void(FormatterTest&)> flags;
        QStringList present;
        QStringList absent;
        int vehicles = -1;   // number of Vehicle headings, -1: not checked
    };
    const auto none = [](FormatterTest&) {};
    const std::vector<Case> cases = {
        {"unit 2 without unit 1 is not read",
         "[MODULE]\nManuf=Ford\nCar=Focus\n[MODULE_02]\nManuf=Opel\nCar=Astra\n[ERRORS_02]\ncount=1\nerr1=lost\n",
         none, {"Ford, Focus<br>"}, {"Opel", "lost"}, 1},
        {"only ERRORS_01: an empty unit 0, then unit 1",
         "[INFO]\nDate=1.1.2026\n[ERRORS_01]\ncount=1\nerr1=U0100 Lost communication\n", none,
         {"<tbody><tr class=\"row0\"><td>U0100 Lost communication</td></tr></tbody>"}, {" ECU ", "No faults"}, 0},
        {"no repeat: the first unit with a brand or type",
         "[MODULE]\nECU=\n[ERRORS]\ncount=0\n[MODULE_01]\nType=MK60\nECU=ABS\n[MODULE_02]\nManuf=VW\nCar=Golf\n",
         [](FormatterTest& t) { t.Set(tomvera::VehicleNoRepeat, true); },
         {H(" Vehicle ") + "MK60, ABS<br><br>"}, {"VW, Golf"}, 1},
        {"repeat: every unit with a brand or type",
         "[MODULE]\nECU=\n[MODULE_01]\nType=MK60\nECU=ABS\n[MODULE_02]\nManuf=VW\nCar=Golf\n", none,
         {"MK60, ABS<br>", "VW, Golf<br>"}, {}, 2},
        {"every type fault-like",
         "[PARAMETERS]\ncount=2\nname=Readiness\npar1=Catalyst\t\t\tnot ready\ntype1=67108894\npar2=EGR\ntype2=0x400001E\n",
         none,
         {"<table class=\"faults\"><thead><tr><th>Readiness</th><th>Value</th></tr></thead>",
          "<tbody class=\"faults\"><tr class=\"row0\"><td>Catalyst</td><td style=\"text-align: right;\">not ready</td></tr></tbody>",
          "<tbody class=\"faults\"><tr class=\"row1\"><td colspan=\"2\">EGR</td></tr></tbody>"},
         {"class=\"params\""}},
        {"mixed types and no values",
         "[PARAMETERS]\ncount=2\npar1=Lamp\ntype1=67108894\npar2=Relay\n", none,
         {"<table class=\"params\"><thead><tr><th colspan=\"2\"> Parameters </th></tr></thead>",
          "<tbody class=\"faults\"><tr class=\"row0\"><td colspan=\"2\">Lamp</td></tr></tbody>",
          "<tbody class=\"params\"><tr class=\"row1\"><td colspan=\"2\">Relay</td></tr></tbody>"},
         {}},
        {"identification value after a trailing separator",
         "[IDENTIFICATION]\ncount=1\nidn1=Coding\t\t\t\n", none,
         {"<tr class=\"row0\"><td>Coding</td><td style=\"text-align: right;\">---</td></tr>"}, {}},
        {"a value holding a further separator",
         "[IDENTIFICATION]\ncount=1\nidn1=A\t\t\tB\t\t\tC\n", none,
         {"<td>A</td><td style=\"text-align: right;\">B\t\t\tC</td>"}, {}},
        {"one tilde gives two lines", "[ERRORS]\ncount=1\nerr1=first~second\n", none,
         {"<td>first<br>second</td>"}, {"~"}},
        {"unknown customer", "[INFO]\nIDName=nobody\n", none,
         {H(" Customer ") + "<b>IDName: </b>nobody<br>---<br>---<br>---<br>---<br>, , <br><br>"}, {}},
        {"customer hidden", "[INFO]\nIDName=novak\n", [](FormatterTest& t) { t.Set(tomvera::CustomerHide, true); },
         {}, {"Customer", "Novák"}},
        {"no faults note, and hidden", "[ERRORS]\ncount=0\n[ERRORS_01]\ncount=0\n",
         [](FormatterTest& t) { t.Set(tomvera::HideNoFaults, true); }, {}, {"No faults", " Faults "}},
        {"no faults note", "[ERRORS]\ncount=0\n", none, {H(" Faults ") + "<i>   No faults!</i><br><br>"}, {}},
        {"missing ERRORS: neither faults nor note", "[MODULE]\nManuf=Ford\n", none, {}, {" Faults "}},
        {"negative identification count: heading and an empty table", "[IDENTIFICATION]\ncount=-3\n", none,
         {H(" ECU ") + "<b>ECU identification:</b><br><table class=\"ident\"><thead><tr><th>Identification parametr</th>"
                       "<th>Value</th></tr></thead><tbody></tbody></table>&nbsp;<br><br>"},
         {}},
        {"unit type line", "[MODULE]\nType=MED17\nECU=Engine\n[IDENTIFICATION]\ncount=1\nidn1=HW\n",
         [](FormatterTest& t) {
             t.Set(tomvera::UnitShowType, true);
             t.Set(tomvera::UnitShowIdent, false);
             t.Set(tomvera::VehicleHide, true);
         },
         {H(" ECU ") + "MED17, Engine<br><br>"}, {"identification", "Vehicle"}},
        {"vehicle VIN and registration lines",
         "[INFO]\nVIN=WVW123\nSPZ=2B3 4567\n[MODULE]\nManuf=VW\nCar=Golf\nType=2.0\nECU=Engine\n",
         [](FormatterTest& t) {
             t.Set(tomvera::VehicleShowVIN, true);
             t.Set(tomvera::VehicleShowReg, true);
             t.Set(tomvera::FileHide, true);
         },
         {H(" Vehicle ") + "VW, Golf<br><b>VIN: </b>WVW123<br><b>Reg. No.: </b>2B3 4567<br>2.0, Engine<br><br>"},
         {" File "}},
        {"file section details off",
         "[INFO]\nDate=1.1.2026\nName=x\nVIN=V\nSPZ=S\n",
         [](FormatterTest& t) {
             for (auto fl : {tomvera::FileShowFilename, tomvera::FileShowDateTime, tomvera::FileShowNotes,
                             tomvera::FileShowVIN, tomvera::FileShowReg})
                 t.Set(fl, false);
         },
         {"<body style=\"font-size: 100%;\">" + H(" File ") + "<br></body></html>"}, {}},
        {"faults and parameters off", "[ERRORS]\ncount=1\nerr1=E\n[PARAMETERS]\ncount=1\npar1=P\n",
         [](FormatterTest& t) {
             t.Set(tomvera::ShowFaults, false);
             t.Set(tomvera::ShowParams, false);
         },
         {}, {"<table"}},
    };
    for (const Case& c : cases) {
        f.Flags = tomvera::DefaultDisplayFlags();
        c.flags(*this);
        const QString page = f.FormatDiag(Record("case.err", c.record), false);
        for (const QString& p : c.present) {
            EXPECT_TRUE(page.contains(p)) << c.name << ": missing " << p.toStdString() << "\n" << page.toStdString();
        }
        for (const QString& a : c.absent) {
            EXPECT_FALSE(page.contains(a)) << c.name << ": has " << a.toStdString() << "\n" << page.toStdString();
        }
        if (c.vehicles >= 0) {
            EXPECT_EQ(page.count(H(" Vehicle ")), c.vehicles) << c.name;
        }
        EXPECT_TRUE(page.endsWith("</body></html>")) << c.name;
    }
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_F(FormatterTest, OversizedFaultCountWarnsOnceAndShowsTheLimit)
{
    QString rec = "[ERRORS]\r\ncount=70000\r\n";
    for (int i = 1; i <= 70000; ++i)
        rec += QString("err%1=F%1\r\n").arg(i);
    const QString page = f.FormatDiag(Record("big.err", rec), false);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0], "Error|Section ' Faults ' contains 70000 lines, but this application can only show 65536 "
                           "lines. Please make sure that file was not damaged.");
    EXPECT_EQ(page.count("<tr class=\"row"), 65536);
    EXPECT_TRUE(page.contains("<td>F65536</td>"));
    EXPECT_FALSE(page.contains("<td>F65537</td>"));
    // Grouped parameters are cut without a word.
    warnings.clear();
    f.Flags = tomvera::DefaultDisplayFlags();
    Set(tomvera::GroupFaults, true);
    Set(tomvera::ShowFaults, false);
    f.FormatDiag(Record("params.err", "[PARAMETERS]\ncount=70000\n"), false);
    EXPECT_EQ(warnings.size(), 1);   // the unit walk warns, the grouped walk does not
}

// A damaged record whose counts are far above the entries it holds: the
// rows it holds are written one by one, a short run of missing rows too (as
// every row is written), a long run as one row standing for the run, so the
// page costs what the file holds and not what it claims.
TEST_F(FormatterTest, CountsAboveTheEntriesCostWhatTheFileHolds)
{
    struct Case {
        const char* name;
        const char* record;
        int warnings;
        QStringList contains;
        int rows;   // "<tr class=\"row" in the page
    };
    const Case cases[] = {
        {"short runs row by row", "[ERRORS]\ncount=5\nerr2=B\nerr5=E\n", 0,
         {"<tbody><tr class=\"row0\"><td>---</td></tr><tr class=\"row1\"><td>B</td></tr>"
          "<tr class=\"row0\"><td>---</td></tr><tr class=\"row1\"><td>---</td></tr><tr class=\"row0\"><td>E</td></tr>"
          "</tbody>"},
         5},
        {"the limit's count in a tiny file",
         "[ERRORS]\ncount=2147483647\nerr3=X\n[IDENTIFICATION]\ncount=99999999\n", 2,
         {"<tr class=\"row1\"><td>---</td></tr><tr class=\"row0\"><td>X</td></tr>"
          "<tr class=\"row1\" data-rows=\"65533\"><td>---</td></tr></tbody>",
          "<tbody><tr class=\"row0\" data-rows=\"65536\"><td>---</td><td style=\"text-align: right;\">---</td></tr>"
          "</tbody>"},
         5},
        {"a run of exactly the compact length", "[ERRORS]\ncount=65\nerr1=A\n", 0,
         {"<td>A</td></tr><tr class=\"row1\" data-rows=\"64\"><td>---</td></tr></tbody>"}, 2},
        {"one row short of it", "[ERRORS]\ncount=64\nerr1=A\n", 0, {"<td>A</td></tr><tr class=\"row1\"><td>---</td>"},
         64},
        {"parameters: types alone count as rows",
         "[PARAMETERS]\ncount=200\ntype1=67108894\npar2=P\t\t\t1\ntype200=67108894\n", 0,
         {"<tbody class=\"faults\"><tr class=\"row0\"><td colspan=\"2\">---</td></tr></tbody>"
          "<tbody class=\"params\"><tr class=\"row1\"><td>P</td><td style=\"text-align: right;\">1</td></tr></tbody>"
          "<tbody class=\"params\"><tr class=\"row0\" data-rows=\"197\"><td colspan=\"2\">---</td></tr></tbody>"
          "<tbody class=\"faults\"><tr class=\"row1\"><td colspan=\"2\">---</td></tr></tbody></table>",
          "<table class=\"params\"><thead><tr><th> Parameters </th><th>Value</th></tr></thead>"},
         4},
        {"keys written otherwise name no row", "[ERRORS]\ncount=2\nerr01=zero\nerr+2=plus\nERR2=two\n", 0,
         {"<tr class=\"row0\"><td>---</td></tr><tr class=\"row1\"><td>two</td></tr>"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        warnings.clear();
        const QString page = f.FormatDiag(Record("case.err", c.record), false);
        EXPECT_EQ(warnings.size(), c.warnings);
        for (const QString& part : c.contains)
            EXPECT_TRUE(page.contains(part)) << page.toStdString();
        EXPECT_EQ(page.count("<tr class=\"row"), c.rows);
        EXPECT_LT(page.size(), 20000);
    }
    // Every parameter of the fault type: the table is a fault table.
    const QString all = f.FormatDiag(Record("all.err", "[PARAMETERS]\ncount=2\ntype1=67108894\ntype2=67108894\n"), false);
    EXPECT_TRUE(all.contains("<table class=\"faults\"><thead><tr><th colspan=\"2\"> Parameters </th>"));
    // Grouped, the parameters of all units are cut and compacted alike.
    Set(tomvera::GroupFaults, true);
    const QString grouped = f.FormatDiag(Record("g.err", "[PARAMETERS]\ncount=99999\npar1=A\n"), false);
    EXPECT_TRUE(grouped.contains("<tr class=\"row1\" data-rows=\"65535\"><td>---</td><td style=\"text-align: right;\">---</td>"
                                 "</tr></tbody></table>"))
        << grouped.toStdString();
}

// A value far longer than a page shows is cut with a mark, so a record of
// one long line costs what the page shows.
TEST_F(FormatterTest, LongValuesAreCutWithAMark)
{
    const QString mark = QString::fromUtf8(tomvera::kCutMark);
    const QString longName(2 * 1024 * 1024, QLatin1Char('n'));
    const QString page = f.FormatDiag(Record("long.err", "[INFO]\nName=" + longName + "\n[ERRORS]\ncount=1\nerr1="
                                                            + QString(5000, QLatin1Char('<')) + "\n"),
                                      false);
    EXPECT_TRUE(page.contains(QString(tomvera::kMaxShownValue, QLatin1Char('n')) + mark + "<br>"));
    EXPECT_FALSE(page.contains(QString(tomvera::kMaxShownValue + 1, QLatin1Char('n'))));
    QString cutFault;
    for (int i = 0; i < tomvera::kMaxShownValue; ++i)
        cutFault += "&lt;";
    EXPECT_TRUE(page.contains("<td>" + cutFault + mark + "</td>"));
    EXPECT_LT(page.size(), 40000);
    // Texts up to the limit stay whole.
    const QString whole(tomvera::kMaxShownValue, QLatin1Char('w'));
    EXPECT_EQ(tomvera::EscapeHtml(whole), whole);
    EXPECT_EQ(tomvera::EscapeEntities(whole + "x"), whole + mark);
}

TEST_F(FormatterTest, RecordTextNeverBecomesMarkup)
{
    const QString path = Record("evil.err",
                                "[INFO]\nName=<img src=\"/tmp/x.png\">\n[ERRORS]\ncount=1\nerr1=<b>&amp;</b>\n"
                                "[PARAMETERS]\ncount=1\nname=Live <img src=\"x.png\"> & \"data\"\npar1=a\t\t\t<i>\n");
    const QString page = f.FormatDiag(path, false);
    EXPECT_FALSE(page.contains("<img")) << page.toStdString();
    EXPECT_FALSE(page.contains("<i>")) << page.toStdString();
    EXPECT_TRUE(page.contains(H("Live &lt;img src=&quot;x.png&quot;&gt; &amp; &quot;data&quot;")));
    EXPECT_TRUE(page.contains("<th>Live &lt;img src=&quot;x.png&quot;&gt; &amp; &quot;data&quot;</th><th>Value</th>"));
    EXPECT_TRUE(page.contains("<td>&lt;b&gt;&amp;amp;&lt;/b&gt;</td>"));
    EXPECT_EQ(tomvera::EscapeEntities("A~B\r\n"), "A~B\r\n");   // only the entities
    EXPECT_EQ(tomvera::EscapeEntities(""), "");
}

TEST_F(FormatterTest, SimpleFileKinds)
{
    const QString open = "<html><style TYPE=\"text/css\">" + kViewSheet + "</style><body style=\"font-size: 100%;\">";
    EXPECT_EQ(f.FormatDiag("", false), "");
    EXPECT_EQ(f.FormatDiag("::BITMAP", false), open + "<img src=\"::BITMAP\" style=\"width=100%;\"></body></html>");
    EXPECT_EQ(f.FormatDiag(suite() + "log<1>.SDF", false),
              open + "This file can be opened using Zozer only!<br><br>" + H(" File ") + suite() + "log&lt;1&gt;.SDF</body></html>");
    // A fault list: Windows-1250 lines, CR LF or LF, an empty line shows "---".
    QByteArray list = platform::ToCp1250("Závada 1\r\nčidlo <2>\n\r\nposlední");
    ASSERT_TRUE(WriteFileBytes(suite() + "a.zarvoerrs", list));
    EXPECT_EQ(f.FormatDiag(suite() + "a.zarvoerrs", false),
              open + "Závada 1<br>čidlo &lt;2&gt;<br>---<br>poslední<br></body></html>");
    ASSERT_TRUE(WriteFileBytes(suite() + "b.ZarvoErrs", "one\r\n"));
    EXPECT_EQ(f.FormatDiag(suite() + "b.ZarvoErrs", false), open + "one<br></body></html>");
    // A missing file or one that is no INI text: the File section alone.
    EXPECT_EQ(f.FormatDiag(suite() + "gone.err", false),
              open + H(" File ") + suite() + "gone.err<br><br></body></html>");
    ASSERT_TRUE(WriteFileBytes(suite() + "bin.err", QByteArray("\x00\x01\xff garbage", 11)));
    EXPECT_EQ(f.FormatDiag(suite() + "bin.err", false), open + H(" File ") + suite() + "bin.err<br><br></body></html>");
}

TEST(FormatterText, EscapeHtml)
{
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"", "---"}, Case{"a~b", "a<br>b"}, Case{"a\r\nb", "a<br>b"}, Case{"a\nb", "a<br>b"},
                          Case{"a\rb", "ab"}, Case{"<", "&lt;"}, Case{">", "&gt;"}, Case{"&", "&amp;"},
                          Case{"\"", "&quot;"}, Case{"~", "<br>"}, Case{"-", "-"}, Case{"x'y", "x'y"},
                          Case{"Příliš žluťoučký", "Příliš žluťoučký"}}) {
        EXPECT_EQ(tomvera::EscapeHtml(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
    // Whatever the text, none of the five characters is left as it was.
    const QString all = tomvera::EscapeHtml("<&\">~<&\">~");
    EXPECT_FALSE(all.contains('~'));
    EXPECT_FALSE(all.contains('"'));
    EXPECT_EQ(tomvera::EscapeHtml("<&\">~<&\">~"), "&lt;&amp;&quot;&gt;<br>&lt;&amp;&quot;&gt;<br>");
}

TEST_F(FormatterTest, PageHeaderAndPrintedTitle)
{
    const QString head = "<html><style TYPE=\"text/css\">div {padding-top: 0px; padding-bottom: 0px;}</style>"
                         "<body style=\"padding-top: 15px;\">";
    const QString big = "<div style=\"font-size: 30px; text-align: center;\">";
    const QString small = "<div style=\"font-size: 15px; text-align: center;\">";
    const QString gap = "<div style=\"height: 10px;\">&nbsp;</div>";
    // No Belvane.ini: three "---" lines and the rule; the title is text 26.
    EXPECT_EQ(f.FormatPageHeader(), head + big + "---</div>" + small + "---</div>" + small + "---</div>" + gap + "<hr>"
                                        + "</body></html>");
    EXPECT_EQ(f.PrintTitle(), "Diagnostic protocol");
    EXPECT_TRUE(f.FormatDiag("::BITMAP", true).contains("<u>Diagnostic protocol</u><br></div>"));

    // Only phone1: ", Tel:" and the number.
    Write(suite() + "Belvane.ini", "[Firma]\r\nphone1=+420 500 600 700\r\n");
    EXPECT_EQ(f.FormatPageHeader(), head + big + "---</div>" + small + "---</div>" + small
                                        + ", Tel:+420 500 600 700</div>" + gap + "<hr>" + "</body></html>");

    // Everything, with a letterhead picture: no rule. Read anew on each call.
    Write(suite() + "Belvane.ini",
          "[Firma]\r\nname1=Autoservis <Dvořák>\r\nname2=Dvořák & syn\r\nstreet1=Polní 3\r\nstreet2=\r\ncity=Brno\r\n"
          "email=servis@example.cz\r\nphone1=500\r\nnotes1=IČ 123\r\nnotes2=Po-Pá\r\npaper_pic=hlavicka.png\r\n"
          "paper_head=Protokol~2026\r\n");
    EXPECT_EQ(f.FormatPageHeader(), head + big + "Autoservis &lt;Dvořák&gt;</div>" + small
                                        + "Dvořák &amp; syn, Polní 3, Brno</div>" + small
                                        + "Email: servis@example.cz, Tel:500, IČ 123, Po-Pá</div>" + gap + gap
                                        + "</body></html>");
    EXPECT_EQ(f.PrintTitle(), "Protokol<br>2026");
    tomvera::LangSelect(1);
    Write(suite() + "Belvane.ini", "[Firma]\r\npaper_head=\r\n");
    EXPECT_EQ(f.PrintTitle(), "Diagnostický protokol");
}

TEST_F(FormatterTest, DisplayFlagsFile)
{
    const QString folder = suite() + "Archive/";
    const tomvera::DisplayFlags defaults = tomvera::ReadDisplayFlags(folder);
    EXPECT_EQ(defaults, tomvera::DefaultDisplayFlags());
    // Defaults from the table: hides and extras off, the rest on.
    for (auto off : {tomvera::FileHide, tomvera::CustomerHide, tomvera::VehicleHide, tomvera::VehicleNoRepeat,
                     tomvera::VehicleShowVIN, tomvera::VehicleShowReg, tomvera::UnitHide, tomvera::UnitShowType,
                     tomvera::GroupFaults, tomvera::HideNoFaults})
        EXPECT_FALSE(defaults[off]) << tomvera::kDisplayFlags[off].key;
    EXPECT_EQ(std::count(defaults.begin(), defaults.end(), true), 14);

    Write(folder + "Tomvera.ini", "[Verbosity]\r\nFileShow=0\r\nFileShowVIN=1\r\nFileHide=5\r\nShowFaults=abc\r\n"
                                  "ShowParams=0x0\r\n");
    const tomvera::DisplayFlags read = tomvera::ReadDisplayFlags(folder);
    EXPECT_FALSE(read[tomvera::FileShowVIN]);   // the VIN box lives under "FileShow"
    EXPECT_TRUE(read[tomvera::FileHide]);       // any non-zero number is on
    EXPECT_TRUE(read[tomvera::ShowFaults]);     // not a number: the default
    EXPECT_FALSE(read[tomvera::ShowParams]);

    tomvera::DisplayFlags all{};
    all[tomvera::GroupFaults] = true;
    ASSERT_TRUE(tomvera::WriteDisplayFlags(folder, all));
    const platform::TIniFile ini(folder + "Tomvera.ini");
    EXPECT_EQ(ini.ReadSection("verbosity").size(), 25);   // the 24 keys and the stray one
    EXPECT_EQ(ini.ReadString("verbosity", "GroupFaults"), "1");
    EXPECT_EQ(ini.ReadString("verbosity", "FileShow"), "0");
    f.LoadSettings();
    EXPECT_EQ(f.Flags, all);
}

} // namespace
