/*
 * Presents the screen's plain value rows as a checkable Qt list. Fill copies the row pointers and
 * records, for each list item, the position of its row in that vector; the rows are not owned here
 * and must outlive the next Fill. Checking an item writes the row's Shown flag, tells the attached
 * views, then calls OnShownChanged.
 */
#include "pivotra/ParamSelectionModel.h"

namespace pivotra {

TParamSelectionModel::TParamSelectionModel(QObject* parent) : QAbstractListModel(parent) {}

void TParamSelectionModel::Fill(const TParamRows& rows, const QString& search)
{
    // The whole rebuild sits between begin and end reset, so the views drop every old index at
    // once.
    beginResetModel();
    m_rows = rows;
    m_items.clear();
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const TParamRow* row = m_rows[i];
        if (row->ItemType() != ITEM_VALUE_ROW)
            continue;
        // The search is a case-insensitive substring test on the title without its leading label.
        if (!search.isEmpty() && !row->GetTitle().contains(search, Qt::CaseInsensitive))
            continue;
        m_items.push_back(static_cast<int>(i));
    }
    endResetModel();
}

void TParamSelectionModel::Clear()
{
    Fill({}, QString());
}

int TParamSelectionModel::SelectedCount() const
{
    int n = 0;
    // Counts over every stored row, not just the filtered items, so a search never changes these
    // totals.
    for (const TParamRow* row : m_rows)
        n += row->ItemType() == ITEM_VALUE_ROW && row->Shown ? 1 : 0;
    return n;
}

int TParamSelectionModel::TotalCount() const
{
    int n = 0;
    for (const TParamRow* row : m_rows)
        n += row->ItemType() == ITEM_VALUE_ROW ? 1 : 0;
    return n;
}

TParamRow* TParamSelectionModel::RowAt(int item) const
{
    // An out-of-range item gives nullptr, which data and setData treat as no item.
    return item >= 0 && item < static_cast<int>(m_items.size()) ? m_rows[static_cast<size_t>(m_items[size_t(item)])]
                                                                   : nullptr;
}

int TParamSelectionModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant TParamSelectionModel::data(const QModelIndex& index, int role) const
{
    const TParamRow* row = index.isValid() && index.column() == 0 ? RowAt(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->GetTitle();
    case Qt::CheckStateRole:
        return row->Shown ? Qt::Checked : Qt::Unchecked;
    case RowIndexRole:
        return m_items[static_cast<size_t>(index.row())];
    default:
        return {};
    }
}

bool TParamSelectionModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    TParamRow* row = index.isValid() && index.column() == 0 ? RowAt(index.row()) : nullptr;
    if (!row || role != Qt::CheckStateRole)
        return false;
    // Any check state other than Qt::Checked, partial included, hides the row.
    const bool shown = value.toInt() == Qt::Checked;
    // An unchanged state returns true with no signal and no callback.
    if (shown == row->Shown)
        return true;
    row->Shown = shown;
    // The views learn of the change before the callback runs.
    dataChanged(index, index, {Qt::CheckStateRole});
    if (OnShownChanged)
        OnShownChanged(row);
    return true;
}

Qt::ItemFlags TParamSelectionModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

} // namespace pivotra
