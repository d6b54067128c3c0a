#pragma once
// The file grids of the archive window (sgDiag, sgUserData) as a table
// model: column 0 the running number, then file name, size, date and
// customer. An empty list shows one empty row; the file grid adds the cap
// row or the "older files exist" row below its rows.
#include "tomvera/FileList.h"
#include <QAbstractTableModel>
#include <QStringList>
#include <array>
#include <vector>

namespace tomvera {

class FileTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;

    explicit FileTableModel(QObject* parent = nullptr);

    // The rows of a file grid: `rows` in their order; then with `listCapped`
    // the row of text 62; an empty list with `olderFilesSkipped` the row of
    // text 55 instead of the empty row.
    void SetFileList(const std::vector<RowData>& rows, bool listCapped, bool olderFilesSkipped);
    // The rows of `rows` whose customer id matches `customerId` (a-z without
    // regard to case), in their order; nothing for an empty id.
    void SetCustomerFiles(const std::vector<RowData>& rows, const QString& customerId);

    // Header texts of columns 1..4 (column 0 has none).
    void SetHeaderText(int column, const QString& text);
    QString HeaderText(int column) const;

    // False for the "older files exist" list: the grid does not react.
    bool GridEnabled() const { return m_enabled; }
    // The record shown in a row; nullptr for the empty, cap and notice rows.
    const RowData* RowAt(int row) const;
    // The cells of a row as the grid shows them.
    QStringList RowCells(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Line {
        QStringList cells;
        int record = -1;   // index into m_records, -1 for the other rows
    };
    void Replace(std::vector<Line> lines, std::vector<RowData> records, bool enabled);

    std::vector<Line> m_lines;
    std::vector<RowData> m_records;
    std::array<QString, kColumns> m_headers;
    bool m_enabled = true;
};

} // namespace tomvera
