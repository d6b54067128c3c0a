#pragma once
// The long tables of a record page, taken out of its markup for the viewer
// to draw itself. The rich-text engine lays a table out whole, at about half
// a millisecond a row, so a fault protocol at the row limit would hold the
// window for half a minute; the viewer instead keeps the rows as data and
// draws only those in sight (tomvera/ui/RowBands). Only the tables the
// fault protocol page writes are taken (class "ident", "faults" or
// "params", rows of text cells); anything else stays in the markup.
#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

namespace tomvera {

// A table is taken out from this many rows on, and so is every further
// table once the rows left to the engine would pass kEngineTableRows.
inline constexpr int kBandMinRows = 64;
inline constexpr int kEngineTableRows = 256;

// The paragraph that stands in a page for a table taken out: this
// character, then the table's index in decimal.
inline constexpr char16_t kTablePlaceholder = u'\uE000';

struct PageTableRow {
    // The cells' texts as shown: entities decoded, "<br>" a line feed,
    // runs of blanks one blank.
    QString cells[2];
    bool span = false;        // one cell across both columns
    bool rightAligned = false; // the second cell's text at its right edge
    int parity = 0;           // 0 or 1: the class "row0" or "row1" of its first row
    int kind = 0;             // index into PageTable::kinds: the colours of its rows
    int repeat = 1;           // rows it stands for; their classes alternate
};

struct PageTable {
    int columns = 1;          // 1 or 2
    QString header[2];
    bool headerSpan = false;
    // Background colours (0xRRGGBB) from the page's style sheet; none: the
    // page's own background.
    std::optional<uint32_t> headerColour;
    struct Kind {
        QString name;         // "faults", "params", "ident"
        std::optional<uint32_t> rowColour[2];
    };
    std::vector<Kind> kinds;
    std::vector<PageTableRow> rows;
    int64_t rowCount = 0;     // rows shown, each repeat counted
};

struct PageWithTables {
    QString html;             // the page with a placeholder paragraph per table taken
    std::vector<PageTable> tables;
};

// Takes the record tables out of a page: every such table of kBandMinRows
// rows or more, and every further one once the rows left in the markup
// would pass kEngineTableRows. A table written otherwise than the fault
// protocol page writes its tables stays where it is.
PageWithTables ExtractPageTables(const QString& html);

// One record table's markup ("<table ...>...</table>") read as rows, with
// the colours of `styleSheet` (the rules of the page's style element);
// none when it is not written as the fault protocol page writes its tables.
std::optional<PageTable> ReadPageTable(QStringView table, QStringView styleSheet);

// The text of a cell as a page shows it: tags other than "<br>" are not
// expected and make the cell unreadable (none).
std::optional<QString> CellText(QStringView markup);

} // namespace tomvera
