#pragma once
// The parameter selection list as an item model: one item per plain value
// row of the screen (code 0x04000001) whose name holds the search text
// (without regard to case; every such row without a search), checked while
// the row is shown. Checking an item shows or hides its row; items can be
// picked (selected) for copying.
#include "pivotra/ParamScreen.h"
#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <vector>

namespace pivotra {

class TParamSelectionModel : public QAbstractListModel {
public:
    // The index of the item's row in the screen's rows (Qt::UserRole).
    static constexpr int RowIndexRole = Qt::UserRole;

    explicit TParamSelectionModel(QObject* parent = nullptr);

    // The rows to choose from (owned by the screen; kept until the next
    // call) and the search text; the items are made again.
    void Fill(const TParamRows& rows, const QString& search);
    void Clear();

    // Called after an item's check changed the row (the list takes the row in or out).
    std::function<void(TParamRow*)> OnShownChanged;

    // Plain value rows: shown ones, and all of them.
    int SelectedCount() const;
    int TotalCount() const;
    TParamRow* RowAt(int item) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TParamRows m_rows;
    std::vector<int> m_items;   // row index per item
};

} // namespace pivotra
