/*
 * Shows the register's customers as a read-only six-column grid. SetUsers turns each customer into
 * a row of display texts (running number, id, full name, car, plate, address) and keeps a copy of
 * the whole customer beside it. The row accessors and the view therefore read the same snapshot.
 * m_rows and m_users are kept at equal length and never empty: a new model, like an empty
 * register, holds one empty row paired with an empty customer. Header texts come from the language
 * table and are set again after every reset.
 */
#include "tomvera/UserTableModel.h"
#include "tomvera/Lang.h"

namespace tomvera {

UserTableModel::UserTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
    // Seeded here so rowCount is 1 and the row accessors already answer "" before the first
    // SetUsers.
    m_rows.push_back(QStringList(kColumns, QString()));
    m_users.emplace_back();
    SetHeaders();
}

void UserTableModel::SetHeaders()
{
    // Column c takes language text 4 + c, so column 1 (id) gets text 5 and column 5 (address) text
    // 9. Column 0 keeps an empty header.
    for (int c = 1; c < kColumns; ++c)
        m_headers[static_cast<size_t>(c)] = GetLangText(4 + c);
    Q_EMIT headerDataChanged(Qt::Horizontal, 1, kColumns - 1);
}

void UserTableModel::SetUsers(const std::vector<UserList::user_t>& users)
{
    std::vector<QStringList> rows;
    rows.reserve(users.size());
    for (size_t i = 0; i < users.size(); ++i) {
        const UserList::user_t& u = users[i];
        // The running number counts from 1 in list order: the customer at i = 2 shows "3".
        rows.push_back({QString::number(i + 1), u.IDName, u.FullName, u.CarName, u.SPZ, u.Address});
    }
    // The customer copy gets the same empty entry as the rows below, so FileAt and UserAt index
    // m_users with the same row as m_rows.
    std::vector<UserList::user_t> shown = users;
    if (rows.empty()) {
        rows.push_back(QStringList(kColumns, QString()));
        shown.emplace_back();
    }
    // Both vectors are built before the reset, so the view never sees them at different lengths.
    beginResetModel();
    m_rows = std::move(rows);
    m_users = std::move(shown);
    endResetModel();
    SetHeaders();
}

QStringList UserTableModel::RowCells(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_rows[static_cast<size_t>(row)];
}

QString UserTableModel::IdAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    // Cell 1 is the id; the empty row yields "".
    return m_rows[static_cast<size_t>(row)][1];
}

QString UserTableModel::FileAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return QString();
    return m_users[static_cast<size_t>(row)].FileName;
}

UserList::user_t UserTableModel::UserAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_users[static_cast<size_t>(row)];
}

int UserTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int UserTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant UserTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumns)
        return {};
    const QString& cell = m_rows[static_cast<size_t>(index.row())][index.column()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return cell;
    case Qt::TextAlignmentRole:
        // Only the running number is right-aligned.
        if (index.column() == 0)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

QVariant UserTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_headers[static_cast<size_t>(section)];
}

Qt::ItemFlags UserTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace tomvera
