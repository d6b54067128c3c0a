#pragma once
// The customers grid of the archive window (sgUsers) as a table model:
// column 0 the running number, then id, full name, car, registration plate
// and address. An empty register shows one empty row.
#include "tomvera/UserList.h"
#include <QAbstractTableModel>
#include <array>
#include <vector>

namespace tomvera {

class UserTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 6;

    explicit UserTableModel(QObject* parent = nullptr);

    // The customers in their present order; header texts 5-9 of the
    // selected language.
    void SetUsers(const std::vector<UserList::user_t>& users);
    // Header texts 5-9 of the selected language (also done by SetUsers).
    void SetHeaders();
    // The cells of a row as the grid shows them.
    QStringList RowCells(int row) const;
    // The customer id of a row; "" for the empty row.
    QString IdAt(int row) const;
    // The file of the users folder the row's customer came from; "" for the
    // empty row.
    QString FileAt(int row) const;
    // The row's customer as the register held it when the grid was filled
    // (all eight values, not only those shown); empty for the empty row.
    UserList::user_t UserAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<QStringList> m_rows;
    std::vector<UserList::user_t> m_users;   // one per row
    std::array<QString, kColumns> m_headers;
};

} // namespace tomvera
