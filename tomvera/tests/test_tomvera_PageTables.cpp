// The long tables of a record page, read out of its markup for the viewer
// to draw: which tables leave the page, and what their rows read.
#include "tomvera/PageFonts.h"
#include "tomvera/PageTables.h"
#include <gtest/gtest.h>

namespace {

using tomvera::PageTable;

// Header and row colours are picked by table class and row parity class; the html rule gives the
// root font size.
const QString kSheet = ".params th {background-color: #01A9DB;} .params .row0 {background-color: #F3F7F7;}"
                       ".params .row1 {background-color: #CEECF5;} .faults .row0 {background-color: #F6E3CE;}"
                       ".faults .row1 {background-color: #F7F3F3;} html {font-size: 12px;}";
// The printed sheet names no table class, so its colours apply to every table.
const QString kGreySheet = "th {background-color: #BBBBBB;} .row0 {background-color: #EEEEEE;} "
                           ".row1 {background-color: #FFFFFF;}";

// Rows alternate between parity classes row0 and row1 and are labelled F1, F2 and so on, counting
// on from `from`.
QString FaultRows(int n, int from = 0)
{
    QString rows;
    for (int i = from; i < from + n; ++i)
        rows += QStringLiteral("<tr class=\"row%1\"><td>F%2</td></tr>").arg(i % 2).arg(i + 1);
    return rows;
}

QString FaultTable(int n)
{
    return "<table class=\"faults\"><thead><tr><th>Fault</th></tr></thead><tbody>" + FaultRows(n) + "</tbody></table>";
}

TEST(PageTables, RowsOfTheThreeTablesOfTheFaultPage)
{
    // Faults: one column, line breaks and entities, a compact run.
    {
        // Runs of spaces collapse to one, <br> becomes a line break and entities are decoded;
        // data-rows="70" stands for 70 rows, so the count is 1 + 70 = 71.
        const auto t = tomvera::ReadPageTable(
            u"<table class=\"faults\"><thead><tr><th>Fault</th></tr></thead><tbody>"
            u"<tr class=\"row0\"><td>P0101 Air   mass<br>signal &lt;low&gt; &amp; &quot;x&quot; &#268;</td></tr>"
            u"<tr class=\"row1\" data-rows=\"70\"><td>---</td></tr></tbody></table>",
            kSheet);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->columns, 1);
        EXPECT_EQ(t->header[0], "Fault");
        // kSheet has no header rule for faults, so no header colour is set.
        EXPECT_FALSE(t->headerColour);
        ASSERT_EQ(t->rows.size(), 2u);
        EXPECT_EQ(t->rows[0].cells[0], QString("P0101 Air mass\nsignal <low> & \"x\" ") + QChar(0x10C));
        EXPECT_EQ(t->rows[1].repeat, 70);
        EXPECT_EQ(t->rows[1].parity, 1);
        EXPECT_EQ(t->rowCount, 71);
        ASSERT_EQ(t->kinds.size(), 1u);
        // The row colours come from the .faults .row0 and .row1 rules.
        EXPECT_EQ(t->kinds[0].rowColour[0], 0xF6E3CEu);
        EXPECT_EQ(t->kinds[0].rowColour[1], 0xF7F3F3u);
    }
    // Parameters: a header over two columns, rows of either class, a value
    // at the right and a name across both columns.
    {
        // Each tbody's class becomes a kind of its own, and rows find their colours through that
        // kind.
        const auto t = tomvera::ReadPageTable(
            u"<table class=\"params\"><thead><tr><th>Live &lt;motor&gt;</th><th>Value</th></tr></thead>"
            u"<tbody class=\"params\"><tr class=\"row0\"><td>Speed</td><td style=\"text-align: right;\">812 rpm</td></tr></tbody>"
            u"<tbody class=\"faults\"><tr class=\"row1\"><td colspan=\"2\">Pump motor</td></tr></tbody></table>",
            kSheet);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->columns, 2);
        EXPECT_EQ(t->header[0], "Live <motor>");
        EXPECT_EQ(t->header[1], "Value");
        EXPECT_EQ(t->headerColour, 0x01A9DBu);
        ASSERT_EQ(t->rows.size(), 2u);
        EXPECT_EQ(t->rows[0].cells[1], "812 rpm");
        EXPECT_TRUE(t->rows[0].rightAligned);
        EXPECT_FALSE(t->rows[0].span);
        // A cell spanning both columns marks the row as spanning.
        EXPECT_TRUE(t->rows[1].span);
        EXPECT_EQ(t->kinds[size_t(t->rows[0].kind)].name, "params");
        EXPECT_EQ(t->kinds[size_t(t->rows[1].kind)].name, "faults");
        EXPECT_EQ(t->kinds[size_t(t->rows[1].kind)].rowColour[1], 0xF7F3F3u);
    }
    // The printed sheets colour every table alike.
    {
        // The table's class appears nowhere in the grey sheet, yet it still takes the grey
        // colours.
        const auto t = tomvera::ReadPageTable(
            u"<table class=\"ident\"><thead><tr><th colspan=\"2\">Id</th></tr></thead><tbody>"
            u"<tr class=\"row0\"><td>a</td><td style=\"text-align: right;\">b</td></tr></tbody></table>",
            kGreySheet);
        ASSERT_TRUE(t);
        // A header cell spanning two columns sets headerSpan and counts as two columns.
        EXPECT_TRUE(t->headerSpan);
        EXPECT_EQ(t->columns, 2);
        EXPECT_EQ(t->headerColour, 0xBBBBBBu);
        EXPECT_EQ(t->kinds[0].rowColour[0], 0xEEEEEEu);
    }
}

// Only tables written as the fault protocol page writes them leave the
// markup; anything else is the engine's.
TEST(PageTables, OtherMarkupStaysInThePage)
{
    // Each is refused: a class of eobd or no class, a picture in a cell, loose text in the body, a
    // row wider than the header, no head row, a data-rows value that is not a number, and a table
    // left unclosed.
    const char16_t* const others[] = {
        u"<table class=\"eobd\"><thead><tr><th>x</th></tr></thead><tbody><tr><td>a</td></tr></tbody></table>",
        u"<table><thead><tr><th>x</th></tr></thead><tbody><tr><td>a</td></tr></tbody></table>",
        u"<table class=\"faults\"><thead><tr><th>x</th></tr></thead><tbody><tr><td><img src=\"a.png\"></td></tr></tbody></table>",
        u"<table class=\"faults\"><thead><tr><th>x</th></tr></thead><tbody><tr><td>a</td></tr>text</tbody></table>",
        u"<table class=\"faults\"><thead><tr><th>x</th></tr></thead><tbody><tr><td>a</td><td>b</td></tr></tbody></table>",
        u"<table class=\"faults\"><tbody><tr><td>a</td></tr></tbody></table>",
        u"<table class=\"faults\"><thead><tr><th>x</th></tr></thead><tbody><tr class=\"row0\" data-rows=\"x\"><td>a</td></tr></tbody></table>",
        u"<table class=\"faults\"><thead><tr><th>x</th></tr></thead><tbody><tr><td>a</td></tr></tbody>",
    };
    for (const char16_t* markup : others)
        EXPECT_FALSE(tomvera::ReadPageTable(markup, kSheet)) << QString::fromUtf16(markup).toStdString();
    // Other markup inside a cell is refused, while surrounding space is trimmed and spaces around
    // <br> are dropped.
    EXPECT_FALSE(tomvera::CellText(u"a<b>b</b>"));
    EXPECT_EQ(tomvera::CellText(u"  a <br> b  "), "a\nb");
}

TEST(PageTables, LongTablesAndTheRowsOverTheEnginesShareLeaveThePage)
{
    const QString head = "<html><style>" + kSheet + "</style><body>";
    struct Case {
        const char* name;
        std::vector<int> tables;   // rows of each table, in page order
        std::vector<bool> taken;
    };
    // A table of 63 rows stays and one of 64 leaves. Six tables of 60 rows keep the first four,
    // 240 rows, and send the fifth and sixth away. A table that leaves for its own length does not
    // count against the share, so four tables of 63, 252 rows, all stay.
    const Case cases[] = {
        {"short tables stay", {63, 10}, {false, false}},
        {"a long one leaves", {64, 10}, {true, false}},
        {"over the share, the later ones leave", {60, 60, 60, 60, 60, 60}, {false, false, false, false, true, true}},
        {"a long one does not use the share", {5000, 63, 63, 63, 63}, {true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString page = head;
        for (size_t k = 0; k < c.tables.size(); ++k)
            page += QStringLiteral("<p>before %1</p>").arg(k) + FaultTable(c.tables[k]);
        page += "after</body></html>";
        const tomvera::PageWithTables out = tomvera::ExtractPageTables(page);
        int placeholder = 0;
        for (size_t k = 0; k < c.tables.size(); ++k) {
            // Markers count only the tables taken, in page order, as the placeholder character
            // followed by that index.
            const QString marker = QChar(tomvera::kTablePlaceholder) + QString::number(placeholder);
            if (c.taken[k]) {
                ASSERT_LT(size_t(placeholder), out.tables.size());
                EXPECT_EQ(out.tables[size_t(placeholder)].rowCount, c.tables[k]);
                // A taken table is replaced by a marginless paragraph holding its marker, right
                // where the table stood.
                EXPECT_TRUE(out.html.contains(QStringLiteral("<p>before %1</p><p style=\"margin: 0px;\">").arg(k) + marker
                                              + "</p>"))
                    << k;
                ++placeholder;
            } else {
                EXPECT_TRUE(out.html.contains(QStringLiteral("<p>before %1</p><table class=\"faults\">").arg(k))) << k;
            }
        }
        EXPECT_EQ(out.tables.size(), size_t(placeholder));
        // Text around the tables must come through unchanged.
        EXPECT_TRUE(out.html.startsWith(head));
        EXPECT_TRUE(out.html.endsWith("after</body></html>"));
    }
}

// The engine takes no percentage font sizes: the pages' sizes in percent
// become the pixel sizes they stand for, and the root's size leaves the
// sheet for the body, since the engine would give it to every element.
TEST(PageFonts, PercentagesBecomePixelsOfTheEnclosingSize)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Sizes follow the enclosing size: 150% of 12px is 18px and 200% of that is 36px; 125% of 12px
    // is 15px, moved out of the sheet rule onto the element; 90% of 12px, which is 10.8, becomes
    // 11px; and 50% with no root size gives 8px. The root's 12px moves onto the body and leaves an
    // empty html rule.
    const Case cases[] = {
        {"<html><style>p {x;} html {font-size: 12px;}</style><body style=\"font-size: 150%;\"><div style=\"font-size: "
         "200%; text-align: center\"><u>T</u></div>a<br>b</body></html>",
         "<html><style>p {x;} html {}</style><body style=\"font-size: 18px;\"><div style=\"font-size: 36px; text-align: "
         "center\"><u>T</u></div>a<br>b</body></html>"},
        {"<html><style>html {font-size: 12px;} h2 {font-size: 125%; margin: 0px;}</style><body style=\"a: b\">"
         "<h2>U</h2><table><tr style=\"font-size: 90%;\"><th>M</th></tr></table></body></html>",
         "<html><style>html {} h2 { margin: 0px;}</style><body style=\"a: b; font-size: 12px;\"><h2 style=\"font-size: "
         "15px;\">U</h2><table><tr style=\"font-size: 11px;\"><th>M</th></tr></table></body></html>"},
        {"<html><body style=\"font-size: 50%;\">x</body></html>", "<html><body style=\"font-size: 8px;\">x</body></html>"},
        {"<p>no sizes</p>", "<p>no sizes</p>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tomvera::ResolveFontSizes(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

} // namespace
