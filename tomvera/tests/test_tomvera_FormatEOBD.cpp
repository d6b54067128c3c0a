// The EOBD record page. The golden pages are put together by hand from the
// page's literals; the cases look at the pieces each input decides. The
// date follows the user's locale, so every test fixes it.
#include "testsupport/testsupport.h"
#include "tomvera/EOBDFile.h"
#include "tomvera/Formatter.h"
#include "tomvera/Lang.h"
#include <gtest/gtest.h>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

using testsupport::WriteFileBytes;
using tomvera::EOBDFile;
using tomvera::Formatter;

// Every page's style block opens with these rules. The two rules that change with output and style
// come right after them: the checksum notice's fill and the monitor header's fill.
const char* const kRules =
    "table, table th, table tr, table td {border: 1px solid white; border-collapse: collapse;}\n"
    "table td {width: 50%;}\n"
    "table th, table td {padding: 2px 5px; }\n"
    ".eobd {width: 7.5%; text-align: center;}\n"
    "table.eobd, table.eobd th, table.eobd td {border: 1px solid black; border-collapse: collapse; font-weight: bold;}\n"
    "table.eobd {width: 100%}\n"
    "h2 {font-size: 125%; padding: 0px; margin: 25px 0px 0px 6px; text-decoration: underline;}\n"
    "html {font-size: 12px;}\n"
    ".crcerror {width: 99%; padding: 5px 0px 5px 0px; margin-bottom: 10px; border: 1px solid black; text-align: center; }\n";

// This is the monitor header for a readiness of three characters, a '|' and eight more. It has
// eleven columns after the empty corner cell.
const char* const kPetrolHeader =
    "<tr><th style=\"width: 17.5%\">&nbsp;</th><th>Misf</th><th>Fuel</th><th>Comp</th><th>Cat<br>func</th><th>HCat</th>"
    "<th>Evap</th><th>SAS</th><th>A.C.</th><th>O2S<br>Func</th><th>O2S<br>Heat</th><th>EGR/<br>VVT</th></tr>";
// This header is for a readiness of three characters, a '|' and thirteen more. It has sixteen
// columns after the corner cell and is set in a smaller font.
const char* const kDieselHeader =
    "<tr style=\"font-size: 90%;\"><th style=\"width: 17.5%\">&nbsp;</th><th>Misf</th><th>Fuel</th><th>Comp</th><th>Boost</th>"
    "<th>DPF</th><th>NOx</th><th>Cold</th><th>NM<br>HC</th><th>Cat<br>func</th><th>HCat</th><th>Evap</th><th>SAS</th>"
    "<th>A.C.</th><th>EGS<br>Func</th><th>EGS<br>Heat</th><th>EGR/<br>VVT</th></tr>";

// Picture cells written out from a pattern: '+' a pass, 'x' a fail.
QString Cells(const char* pattern, const char* suffix, const char* size)
{
    QString out;
    // Each pattern character gives one cell. For example, "++x" gives OK, OK and ERR pictures,
    // each with the suffix ("" or "BW") added to its name and the same number for width and
    // height.
    for (const char* p = pattern; *p; ++p)
        out += QStringLiteral("<td><img src=\"::") + (*p == 'x' ? "ERR" : "OK") + suffix + "\" width=\"" + size
            + "\" height=\"" + size + "\"></td>";
    return out;
}

// A two-unit record: a petrol unit with codes and counters, and a unit
// with nothing read.
const QByteArray kTwoUnits =
    "[Info]\n"
    "version=256\n"
    "Name=Po oprav\xEC<br>kontrola & test\n"
    "VIN=TMB1\n"
    "SPZ=1AB 2345\n"
    "Serial=ZV-1\n"
    "[Module]\n"
    "Car=\x8Akoda Fabia\n"
    "[Common]\n"
    "protcolID=\n"
    "dateMeasured=13.12.2026 08:30:05\n"
    "isSTKAttachment=0\n"
    "[EOBD]\n"
    "readiness=01-|0-1--000\n"
    "CIN=04E906027JT\n"
    "CVN=5D4A7C21\n"
    "VIN=TMB1\n"
    "MIL=1\n"
    "protocolName=ISO 15765-4 CAN\n"
    "address=2024\n"
    "DTC_km=12\n"
    "DTC_min=1\n"
    "[ERRORS]\n"
    "count=2\n"
    "err1=P0101\n"
    "err2=P0300\n"
    "[EOBD_01]\n"
    "readiness=000\n"
    "MIL=0\n"
    "protocolName=ISO 15765-4 CAN\n"
    "[Errors_01]\n"
    "count=0\n";

// The page of kTwoUnits in Czech, in the Czech locale, with its rules 10
// and 11, font size, picture suffix and size.
QString TwoUnitPage(const char* rule10, const char* rule11, const char* font, const char* suffix, const char* size)
{
    // rule10 is the checksum notice's background and rule11 the monitor header's background. font
    // is the body's percentage size.
    QString p = QStringLiteral("<html><style TYPE=\"text/css\">") + kRules + rule10 + "\n" + rule11 + "\n"
        + "</style><body style=\"font-size: " + font + "%;\">";
    // The date is shown in the locale's short form with a two-digit year. In the notes, "<br>"
    // stays markup while '&' is escaped.
    p += QString::fromUtf8(
        "<div style=\"font-size: 125%; text-align: center; margin-bottom: 15px;\"><b>Výsledky měření EOBD</b></div>"
        "<table style=\"width:100%;\">"
        "<tr><td style=\"white-space: nowrap;\"><b>Datum a čas měření:</b> 13.12.26 8:30:05</td>"
        "<td><b>VIN:</b> TMB1</td></tr>"
        "<tr><td><b>Typ vozidla:</b> Škoda Fabia</td><td><b>SPZ:</b> 1AB 2345</td></tr>"
        "</table>"
        "<table><tr><td style=\"white-space: nowrap; width: 1px; vertical-align: top; padding: 2px 0px 2px 5px;\">"
        "<b>Poznámky:</b></td><td>Po opravě<br>kontrola &amp; test</td></tr></table>");
    // unit 1
    p += QString::fromUtf8(
        "<h2> ECU č.1</h2>"
        "<table style=\"width:100%;\"><tr><td colspan=\"3\"><b>Komunikační protokol:</b> ISO 15765-4 CAN</td></tr>"
        "<tr><td colspan=\"3\"><b>Adresa jednotky:</b> 0x7E8</td></tr>"
        "<tr><td>&nbsp;</td></tr><tr><td colspan=\"3\"><b>Identifikační řetězce:</b></td></tr>"
        "<tr><td><b>CALID:</b> 04E906027JT</td><td><b>CVN:</b> 5D4A7C21</td><td><b>VIN:</b> TMB1</td></tr></table><br>"
        "<table><tr><td><b>Stav Readiness: </b>01-|0-1--000</td></tr></table><table class=\"eobd\">");
    // Unit 1's readiness "01-|0-1--000" is three plus eight characters, so it gets the petrol
    // header.
    p += kPetrolHeader;
    // A supported cell fails only where the readiness has '-', and a passed cell fails only where
    // it has '1'. "01-" + "0-1--000" gives "++x" + "+x+xx+++" for supported and "+x+" + "++x+++++"
    // for passed.
    p += QString::fromUtf8("<tr><th>Podporované</th>") + Cells("++x+x+xx+++", suffix, size)
        + QString::fromUtf8("</tr><tr><th>Otestované</th>") + Cells("+x+++x+++++", suffix, size) + "</tr></table>";
    // The two codes are joined by ", " and the total takes the plural form for 2. Address 2024 was
    // shown above as 0x7E8. Both counters are present, so they fill the left cell before the
    // lamp's.
    p += QString::fromUtf8(
        "<br><table><tr><td style=\"white-space: nowrap; width: 1px; vertical-align: top;\"><b>Výpis DTC:</b></td>"
        "<td>P0101, P0300</td></tr><tr><td colspan=\"2\"><b>Celkem 2 závady.</b></td></tr></table>"
        "<table style=\"width:100%; vertical-align:top;\"><tr><td>"
        "<b>Vzdálenost ujetá při aktivních DTC:</b> 12 km<br>"
        "<b>Doba provozu při aktivních DTC:</b> 1 minuta<br>"
        "</td><td><b>Stav MIL:</b> Svítí</td></tr></table>");
    // unit 2
    p += QString::fromUtf8(
        "<h2> ECU č.2</h2>"
        "<table style=\"width:100%;\"><tr><td colspan=\"3\"><b>Komunikační protokol:</b> ISO 15765-4 CAN</td></tr>"
        "<tr><td colspan=\"3\"><b>Adresa jednotky:</b> ---</td></tr>"
        "<tr><td>&nbsp;</td></tr><tr><td colspan=\"3\"><b>Identifikační řetězce:</b></td></tr>"
        "<tr><td><b>CALID:</b> ---</td><td><b>CVN:</b> ---</td><td><b>VIN:</b> ---</td></tr></table><br>"
        "<table><tr><td><b>Stav Readiness: </b>Nenačteny </td></tr></table>"
        "<br><table><tr><td style=\"white-space: nowrap; width: 1px; vertical-align: top;\"><b>Výpis DTC:</b></td>"
        "<td>Bez záznamu.</td></tr><tr><td colspan=\"2\"><b>Celkem 0 závad.</b></td></tr></table>"
        "<table style=\"width:100%; vertical-align:top;\"><tr><td><b>Stav MIL:</b> Nesvítí</td></tr></table>");
    // Unit 2 has no address, identifiers, readiness or codes. It shows "---", the not-read text
    // with no monitor table, and the no-record text, and with no counters its last table holds
    // only the lamp cell.
    return p + "</body></html>";
}

// Each test starts in the Czech locale with language 1 and the gray print style, and both folders
// sit in a fresh temporary directory.
class EobdPageTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    Formatter fmt;
    // Numbers the records written in one test, so each Record call makes a new file: r1.obd,
    // r2.obd and so on.
    int n = 0;

    void SetUp() override
    {
        // The page's date follows the default locale, so it is fixed here. TearDown puts the
        // system locale back.
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::Czechia));
        // Language 1 gives the Czech texts of the golden pages. Tests that switch to 2 get
        // English, and TearDown sets 1 again.
        tomvera::LangSelect(1);
        // Both folders point into the temporary directory, with a trailing slash.
        fmt.SuiteFolder = dir.path() + "/";
        fmt.SettingsFolder = dir.path() + "/";
        // Gray is the starting print style. Cases that check pictures or fills set their own
        // style.
        fmt.PrintStyle = "gray";
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::system());
        tomvera::LangSelect(1);
    }
    // A stamped record file of this INI text.
    QString Record(const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("r%1.obd").arg(++n));
        // Stamp adds the checksum, so records made here never get the checksum notice. EXPECT is
        // used here, not ASSERT, because the helper returns a value.
        EXPECT_TRUE(WriteFileBytes(path, EOBDFile::Stamp(text)));
        return path;
    }
    // print selects the printed output instead of the screen output. The file is written anew on
    // every call.
    QString Page(const QByteArray& text, bool print = false) { return fmt.FormatEOBD(Record(text), print); }
};

// ---- golden pages ----

TEST_F(EobdPageTest, GoldenTwoUnitPageOnScreen)
{
    fmt.PrintStyle = "bw";   // the screen never takes the print style
    // On screen the notice is red and the header light gray. The body is 100% and the pictures are
    // 16 with no suffix, whatever PrintStyle and PrintFontSize hold.
    EXPECT_EQ(Page(kTwoUnits), TwoUnitPage(".crcerror {background-color: red;}",
                                           "table.eobd th {background-color: #E0E0E0;}", "100", "", "16"));
}

TEST_F(EobdPageTest, GoldenTwoUnitPagePrintedBlackAndWhite)
{
    // A printed "bw" page gets white for both fills and the BW picture suffix.
    fmt.PrintStyle = "bw";
    fmt.ViewFontSize = 90;
    // PrintFontSize alone sets the printed size: 150 gives a 150% body and 24-pixel pictures
    // (16*150/100). ViewFontSize 90 is ignored.
    fmt.PrintFontSize = 150;
    EXPECT_EQ(Page(kTwoUnits, true), TwoUnitPage(".crcerror {background-color: white;}",
                                                 "table.eobd th {background-color: white;}", "150", "BW", "24"));
}

// ---- cases ----

TEST_F(EobdPageTest, NoFileGivesNoPage)
{
    // An empty path, a missing file and a directory each give an empty string, not a page.
    EXPECT_EQ(fmt.FormatEOBD(QString(), false), QString());
    EXPECT_EQ(fmt.FormatEOBD(dir.filePath("none.obd"), true), QString());
    EXPECT_EQ(fmt.FormatEOBD(dir.path(), false), QString());
}

TEST_F(EobdPageTest, TheChecksumNoticeComesFirstInTheColourOfTheOutput)
{
    const QString bad = dir.filePath("bad.obd");
    // The file is written directly, not through Stamp, so it carries no checksum. It uses CRLF
    // line ends.
    ASSERT_TRUE(WriteFileBytes(bad, "[Info]\r\nVIN=X\r\n"));   // no checksum at all
    const QString notice = QString::fromUtf8("<div class=\"crcerror\"><b>Soubor je poškozen - neplatný kontrolní součet!</b></div>");
    struct Case {
        bool print;
        const char* style;
        const char* fill;   // of the notice and of the monitor table's header
        const char* th;
    };
    // The screen gets red and #E0E0E0 whatever the style, and printed "color" gets the same.
    // Printed "bw" gives white for both, while "gray" and the capitalised "Color" give light gray
    // for both. So the style name is matched by case.
    const Case cases[] = {
        {false, "gray", "red", "#E0E0E0"},
        {true, "color", "red", "#E0E0E0"},
        {true, "bw", "white", "white"},
        {true, "gray", "#E0E0E0", "#E0E0E0"},
        {true, "Color", "#E0E0E0", "#E0E0E0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + (c.print ? " print" : " screen"));
        fmt.PrintStyle = c.style;
        const QString page = fmt.FormatEOBD(bad, c.print);
        const QString head = QStringLiteral(".crcerror {background-color: ") + c.fill + ";}\ntable.eobd th {background-color: "
            + c.th + ";}\n</style><body style=\"font-size: 100%;\">";
        // The notice comes right after the body opens, ahead of the title div.
        EXPECT_TRUE(page.contains(head + notice + "<div style=")) << qPrintable(page.left(1400));
    }
    // The same text written through Page is stamped, so it passes the check and shows no notice.
    EXPECT_FALSE(Page("[Info]\nVIN=X\n").contains("crcerror\"><b>"));
}

TEST_F(EobdPageTest, UnitHeadingsAndAddressesOnlyForSeveralUnits)
{
    // With a single [EOBD] unit there is no heading and no address row, even though an address is
    // given. The unit's table follows the head's "<br>" directly.
    const QString one = Page("[EOBD]\naddress=2024\n");
    EXPECT_TRUE(one.contains("</table><br><table style=\"width:100%;\"><tr><td colspan=\"3\"><b>")) << qPrintable(one);
    EXPECT_FALSE(one.contains("<h2>"));
    EXPECT_FALSE(one.contains("Adresa jednotky"));

    tomvera::LangSelect(2);
    // With several units, each gets a numbered heading and an address row. 2024 becomes 0x7E8, -1
    // becomes "---" and "0x5" becomes 0x05: upper-case hex with at least two digits.
    const QString two = Page("[EOBD]\naddress=2024\n[EOBD_01]\naddress=-1\n[EOBD_02]\naddress=0x5\n");
    EXPECT_TRUE(two.contains("<h2> ECU nr.1</h2>"));
    EXPECT_TRUE(two.contains("<h2> ECU nr.2</h2>"));
    EXPECT_TRUE(two.contains("<tr><td colspan=\"3\"><b>ECU address:</b> 0x7E8</td></tr>"));
    EXPECT_TRUE(two.contains("<tr><td colspan=\"3\"><b>ECU address:</b> ---</td></tr>"));
    EXPECT_TRUE(two.contains("<tr><td colspan=\"3\"><b>ECU address:</b> 0x05</td></tr>"));
    // A unit heading is never preceded by "<br>".
    EXPECT_FALSE(two.contains("</table><br><h2>"));
}

TEST_F(EobdPageTest, ReadinessTableByLengthAndCharacter)
{
    tomvera::LangSelect(2);
    struct Case {
        const char* readiness;
        const char* header;     // nullptr: no monitor table
        const char* supported;  // the two rows' cells
        const char* passed;
    };
    // In these strings only '-' fails a supported cell and only '1' fails a passed cell, so 'x'
    // and '0' pass. A 3+8 string gives the petrol table and a 3+13 string the diesel one. Lengths
    // 3, 0, 3+7 and 3+15 give no table.
    const Case cases[] = {
        {"000|00000000", kPetrolHeader, "+++++++++++", "+++++++++++"},
        {"-1x|-1------", kPetrolHeader, "x++x+xxxxxx", "+x++x++++++"},
        {"000|1-01-000000-1", kDieselHeader, "++++x++x++++++x+", "+++x++x++++++++x"},
        {"000|01--0-----000", kDieselHeader, "+++++xx+xxxxx+++", "++++x+++++++++++"},
        {"000", nullptr, nullptr, nullptr},
        {"", nullptr, nullptr, nullptr},
        {"000|0000000", nullptr, nullptr, nullptr},
        {"000|000000000000000", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readiness);
        const QString page = Page(QByteArray("[EOBD]\nreadiness=") + c.readiness + "\n");
        if (!c.header) {
            // Without a table, the readiness cell holds the not-loaded text with a trailing space,
            // and the codes table follows after "<br>".
            EXPECT_TRUE(page.contains("<table><tr><td><b>Readiness state: </b>Not loaded </td></tr></table><br><table>"));
            EXPECT_FALSE(page.contains("class=\"eobd\""));
            continue;
        }
        // The readiness string is echoed as it is, followed by the header and the two rows built
        // by Cells.
        EXPECT_TRUE(page.contains(QStringLiteral("<b>Readiness state: </b>") + c.readiness
                                  + "</td></tr></table><table class=\"eobd\">" + c.header + "<tr><th>Supported</th>"
                                  + Cells(c.supported, "", "16") + "</tr><tr><th>Passed</th>" + Cells(c.passed, "", "16")
                                  + "</tr></table>"))
            << qPrintable(page);
    }
}

TEST_F(EobdPageTest, PictureNamesAndSizes)
{
    // "-1-|00000000" is 3+8 characters, a petrol table. Supported is "x+x" + "++++++++" and passed
    // is "+x+" + "++++++++".
    const QByteArray text = "[EOBD]\nreadiness=-1-|00000000\n";
    struct Case {
        bool print;
        const char* style;
        int font;
        const char* suffix;
        const char* size;
    };
    // Picture size is 16 times the chosen output's font percentage, truncated: 150 gives 24, 55
    // gives 8 (8.8) and 10 gives 1 (1.6). The BW suffix appears only on printed output whose style
    // is not exactly "color".
    const Case cases[] = {
        {false, "gray", 100, "", "16"}, {false, "bw", 150, "", "24"},   {false, "color", 10, "", "1"},
        {true, "gray", 100, "BW", "16"}, {true, "bw", 150, "BW", "24"}, {true, "color", 10, "", "1"},
        {true, "Color", 55, "BW", "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + (c.print ? " print " : " screen ") + std::to_string(c.font));
        fmt.PrintStyle = c.style;
        (c.print ? fmt.PrintFontSize : fmt.ViewFontSize) = c.font;
        (c.print ? fmt.ViewFontSize : fmt.PrintFontSize) = 300;   // the other output's size does not count
        const QString page = Page(text, c.print);
        EXPECT_TRUE(page.contains(QStringLiteral("<body style=\"font-size: %1%;\">").arg(c.font)));
        EXPECT_TRUE(page.contains(Cells("x+x++++++++", c.suffix, c.size))) << qPrintable(page);
        EXPECT_TRUE(page.contains(Cells("+x+++++++++", c.suffix, c.size)));
        // Eleven columns in two rows make 22 pictures, so no other image is on the page.
        EXPECT_EQ(page.count("<img"), 22);
    }
}

TEST_F(EobdPageTest, TroubleCodesLampAndCounters)
{
    tomvera::LangSelect(2);
    const QString codesHead =
        "<br><table><tr><td style=\"white-space: nowrap; width: 1px; vertical-align: top;\"><b>DTC list:</b></td><td>";
    const QString counters = "<table style=\"width:100%; vertical-align:top;\"><tr><td>";
    struct Case {
        const char* what;
        QByteArray unit;
        QString expected;
    };
    // The total comes from count, not from the codes found: count=5 with err4 missing gives an
    // empty entry. Codes are escaped, and unlike notes, '~' stays. A counter is listed only when
    // its key is present, 0 included. With none, the counters cell is left out. MIL values 0, 1
    // and 2 give distinct texts, while 5 and -1 give Unknown.
    const Case cases[] = {
        {"no codes", "[Errors]\ncount=0\n",
         codesHead + "No record.</td></tr><tr><td colspan=\"2\"><b>Total 0 faults.</b></td></tr></table>"},
        {"one code", "[Errors]\ncount=1\nerr1=P0100\n",
         codesHead + "P0100</td></tr><tr><td colspan=\"2\"><b>Total 1 fault.</b></td></tr></table>"},
        {"three codes", "[Errors]\ncount=3\nerr1=A\nerr2=B\nerr3=C\n",
         codesHead + "A, B, C</td></tr><tr><td colspan=\"2\"><b>Total 3 faults.</b></td></tr></table>"},
        {"five codes, one missing", "[Errors]\ncount=5\nerr1=A\nerr2=B\nerr3=C\nerr5=E\n",
         codesHead + "A, B, C, , E</td></tr><tr><td colspan=\"2\"><b>Total 5 faults.</b></td></tr></table>"},
        {"a code is text, never markup", "[Errors]\ncount=2\nerr1=<b>\nerr2=\"P&1\"\n",
         codesHead + "&lt;b&gt;, &quot;P&amp;1&quot;</td></tr>"},
        {"a code is not turned into a line break", "[Errors]\ncount=1\nerr1=P~1\n", codesHead + "P~1</td></tr>"},
        {"all counters unknown", "[EOBD]\nMIL=0\n", counters + "<b>MIL state:</b> Not lit</td></tr></table>"},
        {"running time 0", "[EOBD]\nDTC_min=0\nMIL=2\n",
         counters + "<b>Working time with active DTC:</b> 0 minutes<br></td><td><b>MIL state:</b> Blink</td></tr></table>"},
        {"every counter", "[EOBD]\nDTC_km=0\nDTC_min=1\nDTC_erased=3\nMIL=1\n",
         counters
             + "<b>Distance traveled with active DTC:</b> 0 km<br><b>Working time with active DTC:</b> 1 minute<br>"
               "<b>Working time since erasing the DTCs:</b> 3 minutes<br></td><td><b>MIL state:</b> Lit</td></tr></table>"},
        {"lamp 5", "[EOBD]\nMIL=5\n", counters + "<b>MIL state:</b> Unknown</td></tr></table>"},
        {"lamp -1", "[EOBD]\nMIL=-1\nDTC_erased=7\n",
         counters + "<b>Working time since erasing the DTCs:</b> 7 minutes<br></td><td><b>MIL state:</b> Unknown</td>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray text = c.unit;
        // Cases whose text starts with [EOBD] are used unchanged. The others get an [EOBD] line
        // put in front of them.
        if (!text.startsWith("[EOBD]"))
            text = "[EOBD]\n" + text;
        const QString page = Page(text);
        EXPECT_TRUE(page.contains(c.expected)) << qPrintable(page);
    }
}

TEST_F(EobdPageTest, TitleAndHeadTableOfBothRecordKinds)
{
    tomvera::LangSelect(2);
    // Both record kinds share this title div. Only its text differs.
    const QString title = "<div style=\"font-size: 125%; text-align: center; margin-bottom: 15px;\"><b>";
    const QString date = "<tr><td style=\"white-space: nowrap;\"><b>Date and time of measurement:</b> 13.12.26 8:30:05</td>";
    struct Case {
        const char* what;
        QByteArray info;   // lines of [Common], then other sections
        QString expected;
    };
    // Any nonzero isSTKAttachment (1 and 5 here) makes an attachment. It gets its own title and a
    // protocol and VIN row, each showing "---" when empty. An ordinary record shows the VIN only
    // when present, and the car and plate rows only when set.
    const Case cases[] = {
        {"attachment without protocol number", "isSTKAttachment=1\n[Info]\nVIN=TMB1\n",
         title + "Attachment to emission measurement</b></div><table style=\"width:100%;\">" + date
             + "<td><b>Protocol nr.:</b> ---</td><td><b>VIN:</b> TMB1</td></tr></table>"},
        {"attachment without VIN", "isSTKAttachment=5\nprotcolID=<7>\n",
         title + "Attachment to emission measurement</b></div><table style=\"width:100%;\">" + date
             + "<td><b>Protocol nr.:</b> &lt;7&gt;</td><td><b>VIN:</b> ---</td></tr></table>"},
        {"ordinary record without VIN", "[Info]\nSPZ=1AB\n",
         title + "(E)OBD measurement results</b></div><table style=\"width:100%;\">" + date
             + "</tr><tr><td><b>Reg.No.:</b> 1AB</td></tr></table>"},
        {"ordinary record with VIN and car", "[Info]\nVIN=V&W\n[Module]\nCar=Golf\n",
         title + "(E)OBD measurement results</b></div><table style=\"width:100%;\">" + date
             + "<td><b>VIN:</b> V&amp;W</td></tr><tr><td><b>Vehicle type:</b> Golf</td></tr></table>"},
        {"no notes, no car, no plate", "[Info]\nName=\n",
         date + "</tr></table></body></html>"},
        {"notes with a line break", "[Info]\nName=a<br>b~c\n",
         "<b>Notes:</b></td><td>a<br>b<br>c</td></tr></table>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case text continues the [Common] section first, so attachment keys land there.
        const QString page = Page("[Common]\ndateMeasured=13.12.2026 08:30:05\n" + c.info);
        EXPECT_TRUE(page.contains(c.expected)) << qPrintable(page);
    }
}

TEST_F(EobdPageTest, TheDateFollowsTheUsersLocaleAndDropsMidnight)
{
    const QByteArray later = "[Common]\ndateMeasured=13.12.2026 18:30:05\n";
    const QByteArray midnight = "[Common]\ndateMeasured=13.12.2026\n";
    // In the Czech short form, the hour has no leading zero.
    EXPECT_TRUE(Page(later).contains(QString::fromUtf8("</b> 13.12.26 18:30:05</td>")));
    // A date with no time part shows the date alone.
    EXPECT_TRUE(Page(midnight).contains(QString::fromUtf8("</b> 13.12.26</td>")));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Qt builds differ in putting a narrow no-break space or a plain space before PM, so either is
    // accepted.
    EXPECT_TRUE(Page(later).contains("</b> 12/13/26 6:30:05\u202fPM</td>") || Page(later).contains("</b> 12/13/26 6:30:05 PM</td>"))
        << qPrintable(Page(later));
    EXPECT_TRUE(Page(midnight).contains("</b> 12/13/26</td>"));
}

TEST_F(EobdPageTest, DeviceTextsNeverBecomeMarkup)
{
    // Every record value reaches the page as text: nothing of it opens a tag.
    const QByteArray text =
        "[Info]\nName=<i>n\nVIN=<i>v\nSPZ=<i>s\n[Module]\nCar=<i>c\n[EOBD]\nreadiness=<i>|<i>\"&'<>\n"
        "CIN=<i>\nCVN=<i>\nVIN=<i>\nprotocolName=<i>\n[EOBD_01]\nreadiness=<i>\n[Errors_01]\ncount=1\nerr1=<i>\n";
    // Every value is escaped, including those of the second unit.
    const QString page = Page(text);
    EXPECT_FALSE(page.contains("<i>")) << qPrintable(page);
    // "<i>|<i>\"&'<>" counts as 3+8 characters before escaping, so the petrol table still follows.
    // The single quote is left unescaped.
    EXPECT_TRUE(page.contains("&lt;i&gt;|&lt;i&gt;&quot;&amp;'&lt;&gt;</td></tr></table><table class=\"eobd\">"));
}

TEST_F(EobdPageTest, ANewerRecordWarnsThroughTheRenderer)
{
    int warnings = 0;
    // Each warning bumps the counter and must carry the Czech wrong-version caption.
    fmt.OnWarning = [&warnings](const QString& caption, const QString&) {
        ++warnings;
        EXPECT_EQ(caption, QString::fromUtf8("Špatná verze souboru"));
    };
    // version=300 brings exactly one warning, and the page is still built with the unit's lamp
    // text.
    EXPECT_TRUE(Page("[Info]\nversion=300\n[EOBD]\nMIL=0\n").contains("Nesvítí"));
    EXPECT_EQ(warnings, 1);
}

TEST_F(EobdPageTest, TheFixturesMakeWholePages)
{
    // The fixtures are read from the source tree. Only badcrc.obd shows the notice, and each gives
    // exactly one monitor table.
    for (const char* name : {"petrol.obd", "diesel.obd", "badcrc.obd"}) {
        SCOPED_TRACE(name);
        const QString page = fmt.FormatEOBD(testsupport::SourceDir() + QStringLiteral("/tomvera/tests/data/") + name, false);
        EXPECT_TRUE(page.startsWith("<html><style TYPE=\"text/css\">"));
        EXPECT_TRUE(page.endsWith("</table></body></html>"));
        EXPECT_EQ(page.contains("crcerror\"><b>"), QByteArray(name) == "badcrc.obd");
        EXPECT_EQ(page.count("<table class=\"eobd\">"), 1);
    }
}

} // namespace
