// The detail pane's viewer (THtmlView): where the rich-text engine lays a
// record page out differently from a browser, the page is brought closer
// before and after it is set.
#include "tomvera/ui/HtmlView.h"
#include "tomvera/HtmlImages.h"
#include "tomvera/PageFonts.h"
#include "tomvera/PageTables.h"
#include "tomvera/ui/HtmlViewFit.h"
#include "tomvera/ui/RowBands.h"
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

namespace tomvera {

THtmlView::THtmlView(QWidget* parent)
    : QTextBrowser(parent)
    , m_bands(new TRowBands(this))
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    HideHairlineOverflow(this);
}

QVariant THtmlView::loadResource(int type, const QUrl& name)
{
    if (type != QTextDocument::ImageResource || !OnImageRequest)
        return {};
    const QString picture = ImageNameFromUrl(name);
    if (picture.isEmpty())
        return {};
    return OnImageRequest(picture);
}

namespace {

// A line break that ends a block makes no line of its own in a browser. The
// rich-text engine instead joins whatever follows the block into it, with the
// block's alignment (a centred title centred the page down to its first table).
QString DropBreaksEndingBlocks(const QString& html)
{
    static const QRegularExpression re(QStringLiteral("<br\\s*/?>\\s*(</(?:div|p|h[1-6]|li|td|th)\\s*>)"),
                                       QRegularExpression::CaseInsensitiveOption);
    QString out = html;
    out.replace(re, QStringLiteral("\\1"));
    return out;
}

const QTextFormat::Property kCellBorderProperties[] = {
    QTextFormat::TableCellLeftBorder,        QTextFormat::TableCellRightBorder,
    QTextFormat::TableCellTopBorder,         QTextFormat::TableCellBottomBorder,
    QTextFormat::TableCellLeftBorderStyle,   QTextFormat::TableCellRightBorderStyle,
    QTextFormat::TableCellTopBorderStyle,    QTextFormat::TableCellBottomBorderStyle,
    QTextFormat::TableCellLeftBorderBrush,   QTextFormat::TableCellRightBorderBrush,
    QTextFormat::TableCellTopBorderBrush,    QTextFormat::TableCellBottomBorderBrush,
};

} // namespace

void THtmlView::SetPage(const QString& html)
{
    // The long tables leave the markup first: the viewer draws them itself.
    PageWithTables page = ExtractPageTables(html);
    m_bands->SetTables(std::move(page.tables));
    setHtml(EncodeImageNames(
        CellWidthsAsAttributes(KeepTableHeadersWhole(DropBreaksEndingBlocks(ResolveFontSizes(page.html))))));
    m_bands->Place(document());
    // The rich-text engine takes no CSS width for tables: the pages' tables
    // span the page ("table {width: 100%}"), so they are widened here.
    QTextDocument* doc = document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        QTextTable* table = QTextCursor(b).currentTable();
        if (!table)
            continue;
        QTextTableFormat f = table->format();
        if (f.width().type() != QTextLength::PercentageLength) {
            f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            table->setFormat(f);
        }
        // A cell with a style attribute of its own loses the border the
        // sheet gives every cell ("td {border: ...}"): it takes the border of
        // the first cell of its table that kept one.
        QTextTableCell cell = table->cellAt(QTextCursor(b));
        QTextTableCellFormat cf = cell.format().toTableCellFormat();
        if (cf.hasProperty(QTextFormat::TableCellLeftBorder))
            continue;
        QTextTableCellFormat model;
        bool found = false;
        for (int r = 0; r < table->rows() && !found; ++r) {
            for (int c = 0; c < table->columns() && !found; ++c) {
                const QTextTableCellFormat other = table->cellAt(r, c).format().toTableCellFormat();
                if (other.hasProperty(QTextFormat::TableCellLeftBorder)) {
                    model = other;
                    found = true;
                }
            }
        }
        if (!found)
            continue;
        for (const QTextFormat::Property p : kCellBorderProperties) {
            if (model.hasProperty(p))
                cf.setProperty(p, model.property(p));
        }
        cell.setFormat(cf);
    }
}

} // namespace tomvera
