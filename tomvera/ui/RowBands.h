#pragma once
// The long tables of a record page, drawn by the viewer itself. A table
// taken out of the page's markup (tomvera/PageTables) goes into the
// document as one object that is as tall as its rows; the object measures
// its rows once for the document's width and draws only the rows in sight,
// so a page at the row limit shows at once and scrolls freely. Rows that
// stand for a run of rows without entries cost one row.
//
// Printing lays out a copy of the document: Attach() gives the copy the
// tables, and SplitForPages() cuts each table into pieces that fit a page,
// so that no row is cut at a page's end.
#include "tomvera/PageTables.h"
#include <QFont>
#include <QObject>
#include <QTextObjectInterface>
#include <map>
#include <memory>
#include <vector>

class QTextDocument;

namespace tomvera {

class TRowBands : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int kObjectType = QTextFormat::UserObject + 17;
    // Properties of an object: its table, and the rows it draws (the first
    // piece of a table also draws the header).
    static constexpr int kTableProperty = QTextFormat::UserProperty + 170;
    static constexpr int kFirstRowProperty = QTextFormat::UserProperty + 171;
    static constexpr int kRowCountProperty = QTextFormat::UserProperty + 172;

    explicit TRowBands(QObject* parent = nullptr);
    ~TRowBands() override;

    // The tables of the page set into `doc` next; replaces the last page's.
    void SetTables(std::vector<PageTable> tables);
    const std::vector<PageTable>& Tables() const { return m_tables; }
    // Puts each table in place of its placeholder paragraph in `doc` and
    // makes this object the document's drawer of them.
    void Place(QTextDocument* doc);

    // A copy of a document (for printing) draws the original's tables.
    static void Attach(QTextDocument* copy, const QTextDocument& original);
    // Cuts every table object of `doc` into pieces of at most `maxHeight`
    // (a single taller row stays whole), each in a paragraph of its own.
    static void SplitForPages(QTextDocument* doc, qreal maxHeight);

    // Row `row` of table `table`: its cells as shown (a compact row's
    // every row reads the same).
    QStringList RowTexts(int table, int64_t row) const;

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;

private:
    struct Measure;
    struct Layout;
    // The table's measures for a font and device, and its layout for a width.
    const Layout& LayoutFor(int table, const QFont& font, QPaintDevice* device, qreal width);
    static QFont FontOf(QTextDocument* doc, const QTextFormat& format);
    static qreal WidthOf(QTextDocument* doc);

    std::vector<PageTable> m_tables;
    std::map<int, std::vector<std::unique_ptr<Layout>>> m_layouts;
    std::map<int, std::vector<std::unique_ptr<Measure>>> m_measures;
};

} // namespace tomvera
