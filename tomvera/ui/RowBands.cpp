/*
 * Lays out and draws tables as single text objects inside a QTextDocument. Place swaps each
 * placeholder paragraph for an object character whose format holds the table index and a row
 * range, and makes this object that character's handler. LayoutFor measures a table once per font
 * and device (Measure), then once per width (Layout): a column split, per-entry row heights and
 * prefix sums over entries, each entry standing for `repeat` identical rows. intrinsicSize and
 * drawObject both read the same cached Layout, so the height laid out and the rows drawn agree.
 * For printing, Attach shares the handler with a copy and SplitForPages cuts each object into
 * page-sized row pieces.
 */
#include "tomvera/ui/RowBands.h"
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

namespace tomvera {

namespace {

// The table's look, as the page's style sheet gives it to the engine's own
// tables: 1-pixel black borders collapsed, cells padded 2 by 5 pixels.
constexpr qreal kBorder = 1;
// Each cell owns one collapsed border on its left and top, so a cell's inner width is its width
// minus 2 * kPadX minus one kBorder, as drawText also insets it.
constexpr qreal kPadX = 5;
constexpr qreal kPadY = 2;
// Rows up to which a table is drawn whole, whatever is in sight.
constexpr int64_t kWholeRows = 256;
// Layouts kept per table (the screen's widths, the printer's).
constexpr size_t kKeptLayouts = 4;

// Lines of `text` wrapped into `width` as the engine wraps a cell.
int WrappedLines(const QString& text, const QFont& font, QPaintDevice* device, qreal width)
{
    // Lays the text out the same way drawText below does, so a counted line count equals the drawn
    // one; a count that differed would make text overflow its row or leave gaps.
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Widths below 1 are raised to 1.
        line.setLineWidth(std::max<qreal>(1, width));
        ++lines;
    }
    layout.endLayout();
    // Empty text still counts as one line, the least height of any row.
    return std::max(1, lines);
}

// Unpacks 0xRRGGBB into an opaque colour; the top byte is ignored. For example, 0xFF8000 gives
// (255, 128, 0).
QColor Rgb(uint32_t rgb)
{
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

} // namespace

// Widths of text in one font, a character at a time: each character's
// advance is asked of the font once. Only whether a cell's text fits on one
// line is decided by it; a text that may not fit is laid out by the engine.
class AdvanceCache {
public:
    // A slot of -1 marks a character whose advance has not been asked yet.
    AdvanceCache(const QFont& font, QPaintDevice* device) : m_metrics(font, device) { m_latin.fill(-1); }
    float Width(QStringView text)
    {
        float w = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            // Small code units go in the flat array and all others in the hash map; both keep one
            // advance per code unit. The sum leaves out kerning and shaping, which is why
            // kWidthSlack is added to it.
            if (u < m_latin.size()) {
                float& a = m_latin[u];
                if (a < 0)
                    a = float(m_metrics.horizontalAdvance(c));
                w += a;
            } else {
                auto it = m_other.find(u);
                if (it == m_other.end())
                    it = m_other.emplace(u, float(m_metrics.horizontalAdvance(c))).first;
                w += it->second;
            }
        }
        return w;
    }

private:
    QFontMetricsF m_metrics;
    std::array<float, 0x250> m_latin;
    std::unordered_map<char16_t, float> m_other;
};

// Slack for what a character-wise width leaves out (kerning).
constexpr float kWidthSlack = 2;

// What does not depend on the width: the fonts, and each cell's widest line
// and its number of lines.
struct TRowBands::Measure {
    // font.key() plus "/" plus the device's vertical logical DPI, so screen and printer measures
    // of one table are kept apart.
    QString key;
    QFont font, bold;
    // lineHeight is the ceiling of the taller of the plain and bold heights, so header and body
    // rows share one line pitch.
    qreal lineHeight = 0, ascent = 0;
    // Widest hard line of each cell plus kWidthSlack; the second column stays 0 for spanning rows.
    std::vector<float> natural[2];   // per row entry
    std::vector<uint16_t> lines[2];  // per row entry
    float headerNatural[2] = {0, 0};
    int headerLines[2] = {1, 1};
    // Widest text per column, over two-cell rows only (and the header when it is split).
    float columnMax[2] = {0, 0};
};

// The table at one width: the column split and the rows' heights.
struct TRowBands::Layout {
    // entryTop and entryStart are prefix sums with one more element holding the totals. For
    // example, entries repeated 3 and 1 times with heights 20 and 35 give entryStart {0, 3, 4} and
    // entryTop {0, 60, 95}.
    const Measure* measure = nullptr;
    qreal width = 0;
    qreal split = 0;                 // left edge of the second column
    qreal headerHeight = 0;
    std::vector<float> rowHeight;    // one row of each entry
    std::vector<double> entryTop;    // entries + 1, from the first row's top
    std::vector<int64_t> entryStart; // entries + 1, rows before each entry

    size_t EntryOf(int64_t row) const
    {
        // upper_bound finds the first start beyond `row`; the one before it is the entry holding
        // the row. With starts {0, 3, 4}, row 3 gives entry 1.
        const auto it = std::upper_bound(entryStart.begin(), entryStart.end(), row);
        return size_t(std::max<ptrdiff_t>(0, (it - entryStart.begin()) - 1));
    }
    // The top of row `row` (0 .. row count) from the first row's top.
    double RowTop(int64_t row) const
    {
        // A row at or past the total returns the table's bottom, so RowTop(row count) is the
        // exclusive end; this also keeps EntryOf off the sentinel element.
        if (row >= entryStart.back())
            return entryTop.back();
        const size_t e = EntryOf(row);
        // With the example above, row 2 is in entry 0 and gives 0 + 2 * 20 = 40.
        return entryTop[e] + double(row - entryStart[e]) * rowHeight[e];
    }
    // The row at `y` from the first row's top.
    int64_t RowAt(double y) const
    {
        // Inverse of RowTop. A y at or past the bottom gives the row count, used as an exclusive
        // end.
        if (y <= 0)
            return 0;
        if (y >= entryTop.back())
            return entryStart.back();
        const auto it = std::upper_bound(entryTop.begin(), entryTop.end(), y);
        const size_t e = size_t(std::max<ptrdiff_t>(0, (it - entryTop.begin()) - 1));
        // The division goes by the entry's own row height. The min keeps a rounding result inside
        // the entry: y = 70 gives entry 1 (top 60), within 0, row 3.
        const int64_t within = int64_t((y - entryTop[e]) / rowHeight[e]);
        return std::min(entryStart[e] + within, entryStart[e + 1] - 1);
    }
    qreal CellWidth(int column, bool span) const
    {
        if (span)
            return width;
        // Column 0 runs from 0 to the split, and column 1 takes the rest.
        return column == 0 ? split : width - split;
    }
};

TRowBands::TRowBands(QObject* parent) : QObject(parent) {}

TRowBands::~TRowBands() = default;

void TRowBands::SetTables(std::vector<PageTable> tables)
{
    // Both caches are keyed by table index, so layouts of the previous page's tables would
    // describe the wrong table if kept.
    m_tables = std::move(tables);
    m_layouts.clear();
    m_measures.clear();
}

QStringList TRowBands::RowTexts(int table, int64_t row) const
{
    // An unknown table or a row past the end gives an empty list.
    if (table < 0 || size_t(table) >= m_tables.size())
        return {};
    const PageTable& t = m_tables[size_t(table)];
    int64_t start = 0;
    // Walks entries summing `repeat` until the row falls inside one, so each row a compact entry
    // stands for returns the same cells.
    for (const PageTableRow& r : t.rows) {
        if (row < start + r.repeat)
            return r.span || t.columns == 1 ? QStringList{r.cells[0]} : QStringList{r.cells[0], r.cells[1]};
        start += r.repeat;
    }
    return {};
}

void TRowBands::Place(QTextDocument* doc)
{
    // The layout asks this object for the size and drawing of every kObjectType character.
    doc->documentLayout()->registerHandler(kObjectType, this);
    std::vector<int> positions;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        // A placeholder paragraph starts with kTablePlaceholder followed by the table index in
        // decimal. Positions are collected first because the edits below change the blocks.
        if (!text.isEmpty() && text.front() == QChar(kTablePlaceholder))
            positions.push_back(b.position());
    }
    // From the end, so that the earlier positions stay.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        const QTextBlock b = doc->findBlock(*it);
        bool ok = false;
        const int index = b.text().mid(1).toInt(&ok);
        // A paragraph whose index does not parse or names no table is left as it is.
        if (!ok || index < 0 || size_t(index) >= m_tables.size())
            continue;
        QTextCursor c(b);
        // A cursor's char format is that of the character before it, so stepping past the first
        // character reads the paragraph's own text format. The object keeps that format's font,
        // which FontOf resolves later.
        c.movePosition(QTextCursor::NextCharacter);
        QTextCharFormat f = c.charFormat();
        c.movePosition(QTextCursor::StartOfBlock);
        // Selects the whole paragraph text, so the insert replaces placeholder and index with one
        // object character.
        c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        f.setObjectType(kObjectType);
        f.setProperty(kTableProperty, index);
        f.setProperty(kFirstRowProperty, 0);
        // A placed table is one piece from row 0 over all rows, so it also draws the header.
        f.setProperty(kRowCountProperty, int(m_tables[size_t(index)].rowCount));
        c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    }
}

void TRowBands::Attach(QTextDocument* copy, const QTextDocument& original)
{
    // Only a TRowBands handler is passed on. The copy uses the same object and its caches, not a
    // duplicate.
    QTextObjectInterface* handler = original.documentLayout()->handlerForObject(kObjectType);
    if (auto* bands = dynamic_cast<TRowBands*>(handler))
        copy->documentLayout()->registerHandler(kObjectType, bands);
}

void TRowBands::SplitForPages(QTextDocument* doc, qreal maxHeight)
{
    auto* bands = dynamic_cast<TRowBands*>(doc->documentLayout()->handlerForObject(kObjectType));
    // A document without a table handler has nothing to split.
    if (!bands)
        return;
    std::vector<int> positions;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // A fragment with one format can hold several neighbouring objects, so every character of
        // it is a position.
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fr = it.fragment();
            if (fr.charFormat().objectType() == kObjectType)
                for (int k = 0; k < fr.length(); ++k)
                    positions.push_back(fr.position() + k);
        }
    }
    // The same width and device that intrinsicSize uses, so the pieces measured here have the
    // heights the layout later gives them.
    const qreal width = WidthOf(doc);
    QPaintDevice* device = doc->documentLayout()->paintDevice();
    // One edit: the document is laid out once, at its end, not after each piece.
    doc->setUndoRedoEnabled(false);
    QTextCursor edit(doc);
    edit.beginEditBlock();
    // From the end, so the blocks inserted for one object do not move positions not yet visited.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        QTextCursor c(doc);
        c.setPosition(*it);
        // Selecting the object character makes charFormat return that character's format, and the
        // first insertText below replaces it.
        c.setPosition(*it + 1, QTextCursor::KeepAnchor);
        const QTextCharFormat f = c.charFormat();
        const int table = f.intProperty(kTableProperty);
        if (table < 0 || size_t(table) >= bands->m_tables.size())
            continue;
        const Layout& l = bands->LayoutFor(table, FontOf(doc, f), device, width);
        const int64_t first = f.intProperty(kFirstRowProperty);
        // The end is clamped to the table's row count.
        const int64_t end = std::min<int64_t>(first + f.intProperty(kRowCountProperty), l.entryStart.back());
        // Greedy pieces: as many rows as fit, at least one.
        std::vector<std::pair<int64_t, int64_t>> pieces;
        int64_t a = first;
        // Each piece's height is its rows plus one bottom border, and the first piece also holds
        // the header.
        qreal room = maxHeight - (first == 0 ? l.headerHeight : 0) - kBorder;
        while (a < end || pieces.empty()) {
            // RowAt gives a first guess, and the two loops move it up while the next row still
            // fits and down while the piece overflows. For example, with maxHeight 100, header 25
            // and rows 20 high, the first piece's room is 74, so it takes rows 0..2 (25 + 60 + 1 =
            // 86). The next piece's room is 99, so it takes 4 rows.
            int64_t b = l.RowAt(l.RowTop(a) + std::max<qreal>(0, room));
            while (b < end && l.RowTop(b + 1) - l.RowTop(a) <= room)
                ++b;
            while (b > a + 1 && l.RowTop(b) - l.RowTop(a) > room)
                --b;
            // At least one row per piece: a row taller than the page becomes a piece of its own
            // and the loop still advances.
            b = std::clamp<int64_t>(b, std::min(a + 1, end), end);
            pieces.emplace_back(a, b - a);
            a = b;
            room = maxHeight - kBorder;
            if (a >= end)
                break;
        }
        // A table that fits one piece stays as it is.
        if (pieces.size() <= 1)
            continue;
        const QTextBlockFormat blockFormat = c.blockFormat();
        for (size_t k = 0; k < pieces.size(); ++k) {
            QTextCharFormat piece = f;
            piece.setProperty(kFirstRowProperty, int(pieces[k].first));
            piece.setProperty(kRowCountProperty, int(pieces[k].second));
            // Each later piece gets a paragraph of its own with the same block format; the first
            // reuses the replaced character's place.
            if (k > 0)
                c.insertBlock(blockFormat, piece);
            c.insertText(QString(QChar::ObjectReplacementCharacter), piece);
        }
    }
    edit.endEditBlock();
}

QFont TRowBands::FontOf(QTextDocument* doc, const QTextFormat& format)
{
    // Attributes the object's format leaves unset come from the document's default font.
    return format.toCharFormat().font().resolve(doc->defaultFont());
}

// The page width when the document is paginated (printing), else its text width, else 600; then
// the root frame's margins and both sides' padding and border come off. For example, 700 - (20 +
// 20) - 2 * 4 = 652. The result is floored and is at least 40.
qreal TRowBands::WidthOf(QTextDocument* doc)
{
    qreal width = doc->pageSize().width();
    if (width <= 0)
        width = doc->textWidth();
    if (width <= 0)
        width = 600;
    const QTextFrameFormat root = doc->rootFrame()->frameFormat();
    width -= root.leftMargin() + root.rightMargin() + 2 * root.padding() + 2 * root.border();
    return std::max<qreal>(40, std::floor(width));
}

const TRowBands::Layout& TRowBands::LayoutFor(int table, const QFont& font, QPaintDevice* device, qreal width)
{
    // The table index must be valid; every caller checks it first.
    const PageTable& t = m_tables[size_t(table)];
    const QString key = font.key() + QLatin1Char('/') + QString::number(device ? device->logicalDpiY() : 0);
    auto& measures = m_measures[table];
    Measure* m = nullptr;
    for (auto& candidate : measures)
        if (candidate->key == key)
            m = candidate.get();
    if (!m) {
        auto made = std::make_unique<Measure>();
        m = made.get();
        m->key = key;
        m->font = font;
        m->bold = font;
        m->bold.setBold(true);
        const QFontMetricsF fm(font, device);
        const QFontMetricsF fb(m->bold, device);
        // Taller of plain and bold, rounded up so row tops stay on whole pixels.
        m->lineHeight = std::ceil(std::max(fm.height(), fb.height()));
        m->ascent = fm.ascent();
        AdvanceCache plain(font, device), bold(m->bold, device);
        // The widest line of a text and its number of lines.
        auto widest = [](AdvanceCache& cache, const QString& text, float* width, int* lines) {
            float w = 0;
            int n = 1;
            qsizetype start = 0;
            while (true) {
                const qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
                w = std::max(w, cache.Width(QStringView(text).mid(start, (nl < 0 ? text.size() : nl) - start)));
                if (nl < 0)
                    break;
                ++n;
                start = nl + 1;
            }
            *width = w + kWidthSlack;
            *lines = n;
        };
        for (int c = 0; c < 2; ++c) {
            m->natural[c].resize(t.rows.size(), 0);
            m->lines[c].resize(t.rows.size(), 1);
        }
        for (size_t e = 0; e < t.rows.size(); ++e) {
            const PageTableRow& r = t.rows[e];
            // Two cells only for non-spanning rows of two-column tables; other rows measure
            // cells[0] alone.
            const int cells = !r.span && t.columns == 2 ? 2 : 1;
            for (int c = 0; c < cells; ++c) {
                int lines = 1;
                widest(plain, r.cells[c], &m->natural[c][e], &lines);
                m->lines[c][e] = uint16_t(std::min(lines, 65535));
                if (cells == 2)
                    m->columnMax[c] = std::max(m->columnMax[c], m->natural[c][e]);
            }
        }
        for (int c = 0; c < 2; ++c)
            widest(bold, t.header[c], &m->headerNatural[c], &m->headerLines[c]);
        // The header widens the columns only when it is split into two cells.
        if (t.columns == 2 && !t.headerSpan) {
            m->columnMax[0] = std::max(m->columnMax[0], m->headerNatural[0]);
            m->columnMax[1] = std::max(m->columnMax[1], m->headerNatural[1]);
        }
        // Measures are kept for the life of the tables; only layouts are limited.
        measures.push_back(std::move(made));
    }

    auto& layouts = m_layouts[table];
    // A layout is reused only for the same measure and exactly the same width.
    for (auto& l : layouts)
        if (l->measure == m && l->width == width)
            return *l;
    auto l = std::make_unique<Layout>();
    l->measure = m;
    l->width = width;
    l->split = width;
    if (t.columns == 2) {
        // Per cell, padding on both sides plus its one border.
        const qreal extra = 2 * kPadX + kBorder;
        const qreal need0 = m->columnMax[0] + extra, need1 = m->columnMax[1] + extra;
        // When both columns fit, the spare width is shared in proportion to their widest text. For
        // example, width 400 with maxima 100 and 50 gives needs 111 and 61 and a spare 228, so
        // split = 111 + 228 * 100 / 150 = 263.
        if (need0 + need1 <= width) {
            const qreal sum = m->columnMax[0] + m->columnMax[1];
            l->split = need0 + (sum > 0 ? (width - need0 - need1) * m->columnMax[0] / sum : (width - need0 - need1) / 2);
        } else {
            // Otherwise the split follows the needs' ratio, clamped so each column keeps a quarter
            // of the width, or its need when smaller. For example, width 200 with needs 300 and
            // 100 gives 150, inside the clamp range 50..150.
            l->split = width * need0 / (need0 + need1);
            const qreal least = width / 4;
            l->split = std::clamp(l->split, std::min(need0, least), width - std::min(need1, least));
        }
        l->split = std::round(l->split);
    }
    // A cell's lines: its own when its widest fits, else as the engine wraps it.
    auto cellLines = [&](const QString& text, float natural, int hardLines, qreal cellWidth, const QFont& f) {
        // The same inner width drawText insets to. Only text whose estimate might not fit pays for
        // a real layout; each hard line is wrapped on its own.
        const qreal inner = cellWidth - 2 * kPadX - kBorder;
        if (natural <= inner)
            return hardLines;
        if (hardLines == 1)
            return WrappedLines(text, f, device, inner);
        int lines = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            lines += WrappedLines(line, f, device, inner);
        return lines;
    };
    // Top and bottom padding plus the row's own top border; the row below draws the line under it.
    const qreal chrome = 2 * kPadY + kBorder;
    {
        int lines = cellLines(t.header[0], m->headerNatural[0], m->headerLines[0],
                              l->CellWidth(0, t.headerSpan || t.columns == 1), m->bold);
        if (t.columns == 2 && !t.headerSpan)
            lines = std::max(lines, cellLines(t.header[1], m->headerNatural[1], m->headerLines[1],
                                              l->CellWidth(1, false), m->bold));
        l->headerHeight = lines * m->lineHeight + chrome;
    }
    l->rowHeight.resize(t.rows.size());
    l->entryTop.resize(t.rows.size() + 1);
    l->entryStart.resize(t.rows.size() + 1);
    double top = 0;
    int64_t start = 0;
    for (size_t e = 0; e < t.rows.size(); ++e) {
        const PageTableRow& r = t.rows[e];
        const bool span = r.span || t.columns == 1;
        int lines = cellLines(r.cells[0], m->natural[0][e], m->lines[0][e], l->CellWidth(0, span), m->font);
        if (!span)
            lines = std::max(lines, cellLines(r.cells[1], m->natural[1][e], m->lines[1][e], l->CellWidth(1, false),
                                              m->font));
        // Height is the taller cell's lines times the shared line pitch plus chrome.
        l->rowHeight[e] = float(lines * m->lineHeight + chrome);
        l->entryTop[e] = top;
        l->entryStart[e] = start;
        // An entry adds its height once for each row it stands for.
        top += double(l->rowHeight[e]) * r.repeat;
        start += r.repeat;
    }
    l->entryTop.back() = top;
    l->entryStart.back() = start;
    // The oldest layout is dropped past kKeptLayouts, so a reference returned earlier is used only
    // until the next LayoutFor call.
    if (layouts.size() >= kKeptLayouts)
        layouts.erase(layouts.begin());
    layouts.push_back(std::move(l));
    return *layouts.back();
}

QSizeF TRowBands::intrinsicSize(QTextDocument* doc, int, const QTextFormat& format)
{
    const int table = format.intProperty(kTableProperty);
    // An object naming no table takes 1 by 1.
    if (table < 0 || size_t(table) >= m_tables.size())
        return QSizeF(1, 1);
    const qreal width = WidthOf(doc);
    const Layout& l = LayoutFor(table, FontOf(doc, format), doc->documentLayout()->paintDevice(), width);
    const int64_t first = format.intProperty(kFirstRowProperty);
    const int64_t end = std::min<int64_t>(first + format.intProperty(kRowCountProperty), l.entryStart.back());
    const double rows = l.RowTop(end) - l.RowTop(first);
    // The header counts only for the piece starting at row 0; one kBorder is added for the bottom
    // line. For example, 25 + 3 * 20 + 1 = 86.
    return QSizeF(width, (first == 0 ? l.headerHeight : 0) + rows + kBorder);
}

void TRowBands::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                           const QTextFormat& format)
{
    const int table = format.intProperty(kTableProperty);
    if (table < 0 || size_t(table) >= m_tables.size())
        return;
    const PageTable& t = m_tables[size_t(table)];
    const Layout& l = LayoutFor(table, FontOf(doc, format), doc->documentLayout()->paintDevice(), WidthOf(doc));
    const Measure& m = *l.measure;
    const int64_t first = format.intProperty(kFirstRowProperty);
    const int64_t end = std::min<int64_t>(first + format.intProperty(kRowCountProperty), l.entryStart.back());
    // Only the rows in sight of a long table are drawn; a short one (a
    // printed piece) is drawn whole.
    QRectF visible = rect;
    // Long tables draw only what the clip shows; a piece of at most kWholeRows rows, or an
    // unclipped painter, draws the whole object rect.
    if (end - first > kWholeRows && painter->hasClipping())
        visible = painter->clipBoundingRect().intersected(rect);
    if (visible.isEmpty())
        return;

    painter->save();
    // From here, coordinates are relative to the object's top left.
    painter->translate(rect.topLeft());
    const qreal w = l.width;
    const QPen line(Qt::black, kBorder);
    // Text goes through the engine's own line layout on the document's
    // device, as the document's text does (a printed page is drawn at
    // another resolution than it is laid out at).
    QPaintDevice* device = doc->documentLayout()->paintDevice();
    // Lines are stacked by the measured line pitch rather than the font's own spacing, so drawn
    // text fills exactly the heights computed in LayoutFor. y runs on across hard lines.
    auto drawText = [&](const QString& text, const QRectF& cell, bool right, bool centre, const QFont& font) {
        const QRectF inner = cell.adjusted(kBorder + kPadX, kBorder + kPadY, -kPadX, -kPadY);
        painter->setPen(Qt::black);
        qreal y = 0;
        for (const QString& part : text.split(QLatin1Char('\n'))) {
            QTextLayout layout(part, font, device);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            // Right alignment serves right-aligned second cells, and centring serves header cells.
            option.setAlignment(right ? Qt::AlignRight : centre ? Qt::AlignHCenter : Qt::AlignLeft);
            layout.setTextOption(option);
            layout.beginLayout();
            while (true) {
                QTextLine tl = layout.createLine();
                if (!tl.isValid())
                    break;
                tl.setLineWidth(std::max<qreal>(1, inner.width()));
                tl.setPosition(QPointF(0, y));
                y += m.lineHeight;
            }
            layout.endLayout();
            layout.draw(painter, inner.topLeft());
        }
    };
    // A piece of a printed table that follows another on the same page
    // leaves out its first top border: the piece before it drew its bottom
    // border there.
    bool joined = false;
    // The object's top on the page is the block top plus its line's offset, folded by the page
    // height. A piece that starts more than half a pixel from a page edge follows the previous
    // piece on that page.
    if (const qreal pageHeight = doc->pageSize().height(); first > 0 && pageHeight > 0) {
        const QTextBlock block = doc->findBlock(posInDocument);
        const QTextLine textLine = block.layout()->lineForTextPosition(posInDocument - block.position());
        const qreal top = doc->documentLayout()->blockBoundingRect(block).top() + (textLine.isValid() ? textLine.y() : 0);
        const qreal onPage = std::fmod(top, pageHeight);
        joined = onPage > 0.5 && onPage < pageHeight - 0.5;
    }
    auto drawRow = [&](qreal top, qreal height, const std::optional<uint32_t>& colour, bool span,
                       const QString* cells, bool right, bool header, bool topBorder) {
        // A row with no colour is left unfilled.
        if (colour)
            painter->fillRect(QRectF(0, top, w, height), Rgb(*colour));
        const QFont& font = header ? m.bold : m.font;
        if (span) {
            drawText(cells[0], QRectF(0, top, w, height), false, header, font);
        } else {
            drawText(cells[0], QRectF(0, top, l.split, height), false, header, font);
            drawText(cells[1], QRectF(l.split, top, w - l.split, height), right, header, font);
        }
        painter->setPen(line);
        if (topBorder)
            painter->drawLine(QLineF(0, top + 0.5, w, top + 0.5));
        // Lines sit at half-pixel offsets, so a 1-pixel pen covers whole pixels inside the row.
        painter->drawLine(QLineF(0.5, top, 0.5, top + height));
        painter->drawLine(QLineF(w - 0.5, top, w - 0.5, top + height));
        if (!span)
            painter->drawLine(QLineF(l.split + 0.5, top, l.split + 0.5, top + height));
    };

    qreal y = 0;
    const qreal vTop = visible.top() - rect.top();
    const qreal vBottom = visible.bottom() - rect.top();
    if (first == 0) {
        // The header is drawn only by the first piece, and only when its band is in sight.
        if (vTop < l.headerHeight)
            drawRow(0, l.headerHeight, t.headerColour, t.headerSpan || t.columns == 1, t.header, false, true, true);
        y = l.headerHeight;
    }
    const double base = l.RowTop(first);
    // Rows meeting the visible band, turned into row offsets within the piece and clamped to it.
    // The +1 makes the end exclusive and keeps a partly visible last row.
    const int64_t from = std::max(first, l.RowAt(base + std::max<qreal>(0, vTop - y)));
    const int64_t to = std::min(end, l.RowAt(base + std::max<qreal>(0, vBottom - y)) + 1);
    for (int64_t r = from; r < to; ++r) {
        const size_t e = l.EntryOf(r);
        const PageTableRow& row = t.rows[e];
        const qreal top = y + (l.RowTop(r) - base);
        // The entry's parity plus the row's offset inside the entry alternates colours across the
        // rows one entry stands for.
        const int parity = int((row.parity + (r - l.entryStart[e])) % 2);
        // A kind index out of range is clamped to the first or last kind.
        const auto& kind = t.kinds[size_t(std::clamp<int>(row.kind, 0, int(t.kinds.size()) - 1))];
        drawRow(top, l.rowHeight[e], kind.rowColour[parity], row.span || t.columns == 1, row.cells,
                row.rightAligned, false, !(joined && r == first));
    }
    const qreal bottom = y + (l.RowTop(end) - base);
    // The table's bottom line is drawn only when it lies within a pixel of the visible band.
    if (bottom >= vTop - 1 && bottom <= vBottom + 1) {
        painter->setPen(line);
        painter->drawLine(QLineF(0, bottom + 0.5, w, bottom + 0.5));
    }
    painter->restore();
}

} // namespace tomvera
