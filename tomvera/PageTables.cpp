/*
 * Finds the record tables in a page's markup, reads each one into rows and colours, and replaces
 * the tables chosen for the viewer with a placeholder paragraph. ExtractPageTables pairs each
 * "<table" with the next "</table" and hands that slice, with the page's style element text, to
 * ReadPageTable. ReadPageTable walks the tags with TagAt and Attribute, gets each cell's text from
 * CellText, and gets the colours from BackgroundColours through Colour. Any markup outside the
 * expected shape makes ReadPageTable give none, and that table stays in the markup. A second pass
 * then picks the tables to take out, counting the rows left to the engine.
 */
#include "tomvera/PageTables.h"
#include <QHash>
#include <algorithm>

namespace tomvera {

namespace {

// Rows a compact row may stand for at most, and a table may hold (a
// record's sections hold at most 65,536 each).
constexpr int kMaxRepeat = 1 << 20;
// 1 << 26 is 67,108,864 rows, with each repeat counted. A table whose total passes this is not
// read, so it stays in the markup.
constexpr int64_t kMaxTableRows = 1 << 26;

bool IsSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f';
}

bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// name and attributes are views into the scanned markup, so they are valid only while that text
// lives.
struct Tag {
    QStringView name;
    QStringView attributes;
    bool closing = false;
    qsizetype end = 0;   // just past '>'
};

// The tag starting at `at` ('<'); none when the markup is no tag there.
std::optional<Tag> TagAt(QStringView s, qsizetype at)
{
    if (at >= s.size() || s[at] != u'<')
        return std::nullopt;
    qsizetype i = at + 1;
    Tag t;
    if (i < s.size() && s[i] == u'/') {
        t.closing = true;
        ++i;
    }
    const qsizetype nameStart = i;
    // A tag name is letters and digits only, so "<!--", "< p" or "<" at the end give none.
    while (i < s.size() && (s[i].isLetterOrNumber()))
        ++i;
    if (i == nameStart)
        return std::nullopt;
    t.name = s.mid(nameStart, i - nameStart);
    // Attributes up to the '>' outside quotes.
    const qsizetype attrStart = i;
    // A '>' inside a quoted attribute value does not end the tag. A quote of the other kind inside
    // a quoted value is ordinary text.
    QChar quote;
    while (i < s.size()) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'>') {
            break;
        }
        ++i;
    }
    // With no unquoted '>' before the end, for example a quote left open, there is no tag.
    if (i >= s.size())
        return std::nullopt;
    t.attributes = s.mid(attrStart, i - attrStart);
    t.end = i + 1;
    return t;
}

// The value of attribute `name` (without quotes); none when it is absent.
std::optional<QString> Attribute(QStringView attributes, QStringView name)
{
    qsizetype i = 0;
    const qsizetype n = attributes.size();
    while (i < n) {
        // Skipping '/' lets "<br/>" and "<td />" read their attributes like any others.
        while (i < n && (IsSpace(attributes[i]) || attributes[i] == u'/'))
            ++i;
        const qsizetype start = i;
        while (i < n && !IsSpace(attributes[i]) && attributes[i] != u'=')
            ++i;
        const QStringView key = attributes.mid(start, i - start);
        while (i < n && IsSpace(attributes[i]))
            ++i;
        QStringView value;
        // An attribute without '=' matches with an empty value, not with none.
        if (i < n && attributes[i] == u'=') {
            ++i;
            while (i < n && IsSpace(attributes[i]))
                ++i;
            // A quoted value ends at the same quote character. If that quote is missing, the value
            // runs to the end and the ++i below leaves i past n, which ends the loop.
            if (i < n && (attributes[i] == u'"' || attributes[i] == u'\'')) {
                const QChar q = attributes[i++];
                const qsizetype vs = i;
                while (i < n && attributes[i] != q)
                    ++i;
                value = attributes.mid(vs, i - vs);
                ++i;
            } else {
                const qsizetype vs = i;
                while (i < n && !IsSpace(attributes[i]))
                    ++i;
                value = attributes.mid(vs, i - vs);
            }
        }
        // An empty key, as after a stray '=', stops the search, so attributes after it are not
        // found.
        if (key.isEmpty())
            break;
        if (SameName(key, name))
            return value.toString();
    }
    return std::nullopt;
}

// "selector {declarations}" rules: the background colours by selector
// (blanks between its parts made one).
QHash<QString, uint32_t> BackgroundColours(QStringView sheet)
{
    QHash<QString, uint32_t> out;
    qsizetype i = 0;
    // Each rule runs from just after the previous '}' to the next '}'. Nested braces are not
    // tracked.
    while (i < sheet.size()) {
        const qsizetype open = sheet.indexOf(u'{', i);
        if (open < 0)
            break;
        const qsizetype close = sheet.indexOf(u'}', open);
        if (close < 0)
            break;
        // simplified() turns ".faults   th" into ".faults th", the form that Colour looks up.
        const QString selector = sheet.mid(i, open - i).toString().simplified();
        const QStringView body = sheet.mid(open + 1, close - open - 1);
        i = close + 1;
        // Only the first "background-color" of a rule counts. From it the first '#' is taken, with
        // the six hex digits after it; "#E0E8F0" gives 0xE0E8F0. A short "#fff;" either fails the
        // length check or fails toUInt, and the rule is skipped. A later rule with the same
        // selector replaces an earlier one.
        const qsizetype at = body.indexOf(u"background-color", 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const qsizetype hash = body.indexOf(u'#', at);
        if (hash < 0 || hash + 7 > body.size())
            continue;
        bool ok = false;
        const uint32_t rgb = body.mid(hash + 1, 6).toUInt(&ok, 16);
        if (ok)
            out.insert(selector, rgb);
    }
    return out;
}

// The table-specific selector wins over the generic one. For example, ".faults th" is looked up
// before "th".
std::optional<uint32_t> Colour(const QHash<QString, uint32_t>& rules, const QString& first, const QString& second)
{
    if (auto it = rules.constFind(first); it != rules.constEnd())
        return *it;
    if (auto it = rules.constFind(second); it != rules.constEnd())
        return *it;
    return std::nullopt;
}

QStringView StyleOf(QStringView html)
{
    // Only the first style element counts. If "</style" comes before the '>' of "<style", there is
    // no sheet at all.
    const qsizetype open = html.indexOf(u"<style", 0, Qt::CaseInsensitive);
    if (open < 0)
        return {};
    const qsizetype start = html.indexOf(u'>', open);
    const qsizetype end = html.indexOf(u"</style", 0, Qt::CaseInsensitive);
    if (start < 0 || end < start)
        return {};
    return html.mid(start + 1, end - start - 1);
}

bool IsRecordTableClass(const std::optional<QString>& cls)
{
    // The match is exact and case-sensitive. "Faults" or "faults wide" is not a record table.
    return cls && (*cls == QLatin1String("ident") || *cls == QLatin1String("faults") || *cls == QLatin1String("params"));
}

} // namespace

// Blanks are held as pending and written only before a following non-blank character, never at the
// start of a line. Trace: "  a  &amp;<br> b " gives "a &\nb".
std::optional<QString> CellText(QStringView s)
{
    QString out;
    out.reserve(s.size());
    bool space = false;   // a blank is pending
    auto putSpace = [&] {
        if (space && !out.isEmpty() && out.back() != u'\n')
            out += u' ';
        space = false;
    };
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s[i];
        if (c == u'<') {
            const auto tag = TagAt(s, i);
            // "<br>" and "<br/>" become a line feed. Any other tag, including "</br>", makes the
            // whole cell unreadable.
            if (!tag || !SameName(tag->name, u"br") || tag->closing)
                return std::nullopt;
            out += u'\n';
            space = false;
            i = tag->end;
            continue;
        }
        if (IsSpace(c)) {
            space = true;
            ++i;
            continue;
        }
        putSpace();
        if (c == u'&') {
            const qsizetype semi = s.indexOf(u';', i);
            // The entity name runs from '&' to the next ';'. Without a ';' the name is empty, the
            // '&' is kept literally, and the characters after it are copied one by one.
            const QStringView e = semi > i ? s.mid(i + 1, semi - i - 1) : QStringView();
            QString decoded;
            if (e == u"amp")
                decoded = QStringLiteral("&");
            else if (e == u"lt")
                decoded = QStringLiteral("<");
            else if (e == u"gt")
                decoded = QStringLiteral(">");
            else if (e == u"quot")
                decoded = QStringLiteral("\"");
            else if (e == u"apos")
                decoded = QStringLiteral("'");
            else if (e == u"nbsp")
                decoded = QString(QChar(0xA0));
            else if (e.size() > 1 && e.size() < 9 && e[0] == u'#') {
                // A numeric reference has at most seven characters after the '#', as in
                // "#x10FFFF". "&#233;" gives é. Zero, values above 0x10FFFF and surrogate values
                // stay as written.
                bool ok = false;
                const uint code = (e[1] == u'x' || e[1] == u'X') ? e.mid(2).toUInt(&ok, 16) : e.mid(1).toUInt(&ok, 10);
                if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                    const char32_t u = code;
                    decoded = QString::fromUcs4(&u, 1);
                }
            }
            if (!decoded.isNull()) {
                out += decoded;
                i = semi + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    // No blank at the end of a line.
    while (!out.isEmpty() && out.back() == u' ')
        out.chop(1);
    // A blank from a decoded reference such as "&#32;" can still stand before a line feed. This
    // line removes it.
    out.replace(QStringLiteral(" \n"), QStringLiteral("\n"));
    return out;
}

std::optional<PageTable> ReadPageTable(QStringView s, QStringView styleSheet)
{
    // The slice must begin exactly with the opening table tag. No blank may come before it.
    const auto open = TagAt(s, 0);
    if (!open || open->closing || !SameName(open->name, u"table"))
        return std::nullopt;
    const std::optional<QString> tableClass = Attribute(open->attributes, u"class");
    if (!IsRecordTableClass(tableClass))
        return std::nullopt;
    // The style rules are parsed again for every table read.
    const QHash<QString, uint32_t> rules = BackgroundColours(styleSheet);

    PageTable table;
    table.headerColour = Colour(rules, QLatin1Char('.') + *tableClass + QStringLiteral(" th"), QStringLiteral("th"));
    // Finds or adds the kind for a class name. Its row colours come from ".faults .row0" and
    // similar, else from ".row0" or ".row1".
    auto kindIndex = [&](const QString& name) {
        for (size_t k = 0; k < table.kinds.size(); ++k)
            if (table.kinds[k].name == name)
                return int(k);
        PageTable::Kind kind;
        kind.name = name;
        for (int p = 0; p < 2; ++p) {
            const QString row = QStringLiteral(".row%1").arg(p);
            kind.rowColour[p] = Colour(rules, QLatin1Char('.') + name + QLatin1Char(' ') + row, row);
        }
        table.kinds.push_back(kind);
        return int(table.kinds.size() - 1);
    };
    // The table's own class is always kind 0, because it is added first.
    const int tableKind = kindIndex(*tableClass);

    struct Cell {
        QString text;
        bool span = false;
        bool right = false;
    };
    bool inHead = false, inRow = false, inCell = false, headerRead = false, ended = false;
    int bodyKind = tableKind;
    PageTableRow row;
    std::vector<Cell> cells;
    qsizetype cellStart = 0;
    Cell cell;

    qsizetype i = open->end;
    while (i < s.size() && !ended) {
        if (s[i] != u'<') {
            // Cell content is skipped here. It is read as a whole from cellStart once the closing
            // tag is found.
            if (inCell) {
                ++i;
                continue;
            }
            if (!IsSpace(s[i]))
                return std::nullopt;   // text between rows
            ++i;
            continue;
        }
        const auto tag = TagAt(s, i);
        if (!tag)
            return std::nullopt;
        const QStringView name = tag->name;
        if (inCell) {
            if (SameName(name, u"br") && !tag->closing) {
                i = tag->end;
                continue;
            }
            // Inside a cell, only "<br>" and a closing td or th may appear. "</th>" can close a
            // cell opened with "<td>".
            if (!tag->closing || !(SameName(name, u"td") || SameName(name, u"th")))
                return std::nullopt;
            const auto text = CellText(s.mid(cellStart, i - cellStart));
            if (!text)
                return std::nullopt;
            cell.text = *text;
            cells.push_back(cell);
            inCell = false;
            i = tag->end;
            continue;
        }
        if (SameName(name, u"thead")) {
            // The header is only taken from a row inside thead. A body row seen before the header,
            // or a second header row, makes the table unreadable.
            inHead = !tag->closing;
        } else if (SameName(name, u"tbody")) {
            // A closing tbody sets the kind back to the table's class. A tbody without one of the
            // three classes also keeps the table's kind.
            bodyKind = tableKind;
            if (!tag->closing)
                if (const auto cls = Attribute(tag->attributes, u"class"); IsRecordTableClass(cls))
                    bodyKind = kindIndex(*cls);
        } else if (SameName(name, u"tr")) {
            if (!tag->closing) {
                if (inRow)
                    return std::nullopt;
                inRow = true;
                cells.clear();
                row = PageTableRow();
                const auto cls = Attribute(tag->attributes, u"class");
                // Parity is 1 only when the class is exactly "row1". A class of "row1 odd" gives
                // 0.
                row.parity = cls && *cls == QLatin1String("row1") ? 1 : 0;
                if (const auto n = Attribute(tag->attributes, u"data-rows")) {
                    bool ok = false;
                    // data-rows="3" makes one row stand for three shown rows. Values above
                    // kMaxRepeat are clamped, and zero, negative or non-numeric values make the
                    // table unreadable.
                    const int v = n->toInt(&ok);
                    if (!ok || v < 1)
                        return std::nullopt;
                    row.repeat = std::min(v, kMaxRepeat);
                }
            } else {
                if (!inRow)
                    return std::nullopt;
                inRow = false;
                if (inHead && !headerRead) {
                    // A single header cell with colspan 2 still makes a two-column table, with the
                    // header spanning both columns.
                    if (cells.size() == 1) {
                        table.header[0] = cells[0].text;
                        table.headerSpan = cells[0].span;
                        table.columns = cells[0].span ? 2 : 1;
                    } else if (cells.size() == 2) {
                        table.header[0] = cells[0].text;
                        table.header[1] = cells[1].text;
                        table.columns = 2;
                    } else {
                        return std::nullopt;
                    }
                    headerRead = true;
                } else if (!inHead && headerRead) {
                    if (cells.size() == 1) {
                        // In a two-column table a single body cell must span both columns. In a
                        // one-column table only single-cell rows are accepted.
                        if (table.columns == 2 && !cells[0].span)
                            return std::nullopt;
                        row.cells[0] = cells[0].text;
                        row.span = table.columns == 2;
                    } else if (cells.size() == 2 && table.columns == 2) {
                        row.cells[0] = cells[0].text;
                        row.cells[1] = cells[1].text;
                        row.rightAligned = cells[1].right;
                    } else {
                        return std::nullopt;
                    }
                    row.kind = bodyKind;
                    // rowCount adds the repeat count, so a compact row of 3 counts as three rows.
                    table.rowCount += row.repeat;
                    table.rows.push_back(std::move(row));
                } else {
                    return std::nullopt;
                }
            }
        } else if ((SameName(name, u"td") || SameName(name, u"th")) && !tag->closing) {
            if (!inRow)
                return std::nullopt;
            cell = Cell();
            if (const auto span = Attribute(tag->attributes, u"colspan"))
                cell.span = span->trimmed() == QLatin1String("2");
            if (const auto style = Attribute(tag->attributes, u"style"))
                cell.right = style->contains(QLatin1String("text-align: right"), Qt::CaseInsensitive);
            inCell = true;
            cellStart = tag->end;
        } else if (SameName(name, u"table") && tag->closing) {
            // Reading stops at the first closing table tag, so a nested table's inner close ends
            // the read early.
            ended = true;
        } else {
            // Any other tag, such as caption, tfoot or an inner table, leaves the table in the
            // markup.
            return std::nullopt;
        }
        i = tag->end;
    }
    // A table without a closing tag or a header, or left inside a row or cell, or whose total
    // passes kMaxTableRows, is not taken.
    if (!ended || !headerRead || inRow || inCell || table.rowCount > kMaxTableRows)
        return std::nullopt;
    return table;
}

PageWithTables ExtractPageTables(const QString& html)
{
    PageWithTables out;
    const QStringView page(html);
    const QStringView sheet = StyleOf(page);
    struct Found {
        qsizetype begin, end;
        PageTable table;
    };
    std::vector<Found> found;
    qsizetype from = 0;
    while (true) {
        // Each table is paired with the first "</table" after it. A table holding another table is
        // cut at the inner close and then fails to read.
        const qsizetype at = page.indexOf(u"<table", from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        const qsizetype close = page.indexOf(u"</table", at, Qt::CaseInsensitive);
        if (close < 0)
            break;
        const auto closeTag = TagAt(page, close);
        // If the closing tag is cut off, for example by an unclosed quote, the scan of the rest of
        // the page stops.
        if (!closeTag)
            break;
        from = closeTag->end;
        if (auto t = ReadPageTable(page.mid(at, closeTag->end - at), sheet))
            found.push_back({at, closeTag->end, std::move(*t)});
    }
    // Which tables leave the markup.
    std::vector<bool> take(found.size(), false);
    int64_t left = 0;
    // Only tables that were read are counted here. With 10, 100, 200 and 60 rows: 10 stays (10
    // left), 100 is at least 64 and is taken, 200 stays (210 left), and 60 is taken because 270
    // would pass 256.
    for (size_t k = 0; k < found.size(); ++k) {
        const int64_t rows = found[k].table.rowCount;
        if (rows >= kBandMinRows || left + rows > kEngineTableRows)
            take[k] = true;
        else
            left += rows;
    }
    QString result;
    result.reserve(html.size());
    qsizetype last = 0;
    for (size_t k = 0; k < found.size(); ++k) {
        if (!take[k])
            continue;
        result += page.mid(last, found[k].begin - last);
        // The placeholder holds U+E000 followed by the index among the tables taken, counted in
        // page order from 0. The output's table list is filled in that same order.
        result += QStringLiteral("<p style=\"margin: 0px;\">") + QChar(kTablePlaceholder)
            + QString::number(out.tables.size()) + QStringLiteral("</p>");
        last = found[k].end;
        out.tables.push_back(std::move(found[k].table));
    }
    // Markup after the last table taken is copied as it is, including tables left in place.
    result += page.mid(last);
    out.html = std::move(result);
    return out;
}

} // namespace tomvera
