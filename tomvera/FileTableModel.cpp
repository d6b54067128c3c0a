/*
 * Backs the archive window's file grids with a Qt table model that keeps two lists in step: the
 * lines the grid shows, each with its five cell texts, and the records behind them. A line points
 * into the records by index, or holds -1 for the empty, cap and notice lines. SetFileList and
 * SetCustomerFiles build both lists and hand them to Replace, which swaps them in within one model
 * reset. RowAt follows a line's index to its record, and data, flags and headerData answer the
 * view from the same state.
 */
#include "tomvera/FileTableModel.h"
#include "tomvera/Lang.h"

namespace tomvera {

namespace {

// One empty string per column, so data can index any column of a placeholder line.
QStringList EmptyCells()
{
    return QStringList(FileTableModel::kColumns, QString());
}

} // namespace

FileTableModel::FileTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    // The model starts with the single empty line rather than none, the same state Replace gives
    // an empty list.
    m_lines.push_back({EmptyCells(), -1});
}

void FileTableModel::Replace(std::vector<Line> lines, std::vector<RowData> records, bool enabled)
{
    // An empty line list gets the one empty line, so rowCount never returns 0.
    if (lines.empty())
        lines.push_back({EmptyCells(), -1});
    // All three members change inside one reset, so a view never reads lines whose record indexes
    // point into the old records.
    beginResetModel();
    m_lines = std::move(lines);
    m_records = std::move(records);
    m_enabled = enabled;
    endResetModel();
}

void FileTableModel::SetFileList(const std::vector<RowData>& rows, bool listCapped, bool olderFilesSkipped)
{
    std::vector<Line> lines;
    lines.reserve(rows.size() + 1);
    for (size_t i = 0; i < rows.size(); ++i)
        lines.push_back({FileRowCells(rows[i], static_cast<int>(i) + 1), static_cast<int>(i)});
    bool enabled = true;
    if (listCapped) {
        QStringList cap = EmptyCells();
        // The cap row continues the running number: after 2000 rows it reads "2001".
        cap[0] = QString::number(lines.size() + 1);
        cap[1] = GetLangText(62);
        lines.push_back({cap, -1});
    }
    // When the scan took no rows but left older files out, the notice becomes the only line and
    // the grid is disabled; the records stay empty.
    if (rows.empty() && olderFilesSkipped) {
        QStringList notice = EmptyCells();
        notice[0] = QStringLiteral("1");
        notice[1] = GetLangText(55);
        lines.assign(1, {notice, -1});
        enabled = false;
    }
    Replace(std::move(lines), rows, enabled);
}

void FileTableModel::SetCustomerFiles(const std::vector<RowData>& rows, const QString& customerId)
{
    std::vector<Line> lines;
    std::vector<RowData> records;
    if (!customerId.isEmpty()) {
        for (const RowData& r : rows) {
            if (!SameCustomerId(r.CustomerId, customerId))
                continue;
            // Number and index are taken from records.size() before the push, so the matches are
            // numbered 1, 2, 3 with no gaps where rows were passed over.
            lines.push_back({FileRowCells(r, static_cast<int>(records.size()) + 1), static_cast<int>(records.size())});
            records.push_back(r);
        }
    }
    // An empty id or no match leaves lines empty, and Replace then adds the single empty line.
    Replace(std::move(lines), std::move(records), true);
}

void FileTableModel::SetHeaderText(int column, const QString& text)
{
    if (column < 0 || column >= kColumns)
        return;
    m_headers[static_cast<size_t>(column)] = text;
    Q_EMIT headerDataChanged(Qt::Horizontal, column, column);
}

QString FileTableModel::HeaderText(int column) const
{
    return column >= 0 && column < kColumns ? m_headers[static_cast<size_t>(column)] : QString();
}

const RowData* FileTableModel::RowAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_lines.size()))
        return nullptr;
    const int r = m_lines[static_cast<size_t>(row)].record;
    // Placeholder lines hold -1 and give nullptr, so callers must check the result before using
    // it.
    return r < 0 ? nullptr : &m_records[static_cast<size_t>(r)];
}

QStringList FileTableModel::RowCells(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_lines.size()))
        return {};
    return m_lines[static_cast<size_t>(row)].cells;
}

int FileTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_lines.size()) || index.column() >= kColumns)
        return {};
    const QString& cell = m_lines[static_cast<size_t>(index.row())].cells[index.column()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return cell;
    case Qt::TextAlignmentRole:
        // The running number and the size are right-aligned, and the other columns left-aligned.
        if (index.column() == 0 || index.column() == 2)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_headers[static_cast<size_t>(section)];
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // In the notice list, items are neither enabled nor selectable, so the grid cannot select or
    // activate its row.
    if (!m_enabled)
        return Qt::ItemNeverHasChildren;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace tomvera
