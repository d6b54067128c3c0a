#pragma once
// Where the rich-text engine lays out the record pages differently from a
// browser, these bring it closer.
#include <QString>

class QTextBrowser;

namespace tomvera {

// A width in pixels in a cell's style ("width: 1px" of a label cell that
// does not wrap) becomes the cell's width attribute, which the engine takes;
// the style stays. Widths in percent stay styles only: the engine gives such
// a column its share even where the other columns then break their words.
QString CellWidthsAsAttributes(const QString& html);

// The engine breaks a word anywhere once a column is narrower than it, and
// gives the readiness table's picture columns the share their cell rule
// asks for: its header cells (single words and short lines) then came out
// as "Sup/por/ted". They are kept whole; a table that then passes the
// printed page is drawn smaller (record printing).
QString KeepTableHeadersWhole(const QString& html);

// The collapsed borders of a wide table can round a page a pixel or two
// wider than the pane; no horizontal scroll bar is shown for so little.
// Set once per viewer; it follows every page and every resize.
void HideHairlineOverflow(QTextBrowser* view);

} // namespace tomvera
