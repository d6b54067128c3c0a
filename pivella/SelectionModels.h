#pragma once
// Item models of the selection panel: the car tree (car, type, control unit)
// that FillTree builds, and the flat caption lists of the list page. The
// display text of a row is its caption as the user reads it (without the
// model's tags); the caption itself,
// with the menu model's font tags, is the CaptionRole that the rich-text
// delegate paints.
#include "pivella/CarTree.h"

#include <QAbstractItemModel>
#include <QAbstractListModel>
#include <vector>

namespace pivella {

enum SelectionRole : int {
    CaptionRole = Qt::UserRole + 1,   // QString: the caption with the model's font tags
    NumberRole,                       // int: car identifier, type key or control-unit identifier
    DepthRole,                        // int: tree depth, 1 car, 2 type, 3 control unit
    ExpandedRole,                     // bool: the builder asks for the node to be expanded
};

class TCarTreeModel : public QAbstractItemModel {
public:
    using QAbstractItemModel::QAbstractItemModel;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Replaces the tree (one model reset).
    void SetTree(std::vector<TCarTreeNode> tree);
    void Clear() { SetTree({}); }
    const std::vector<TCarTreeNode>& Tree() const { return m_tree; }
    // The node of an index; null for an invalid one.
    const TCarTreeNode* Node(const QModelIndex& index) const;
    // The index of a path of row numbers; invalid when it leads nowhere.
    QModelIndex IndexOfPath(const std::vector<int>& path) const;

private:
    struct Item {
        const TCarTreeNode* node = nullptr;
        int parent = -1;   // item number, -1 at the top
        int row = 0;
        int firstChild = 0;   // item number of the first child (children are consecutive)
    };
    void AddItems(const std::vector<TCarTreeNode>& nodes, int parent);

    std::vector<TCarTreeNode> m_tree;
    std::vector<Item> m_items;   // breadth-first per parent: children of a node are consecutive
};

// One row of a flat list: its caption (may hold the model's font tags),
// the entry's key and index.
struct TCaptionRow {
    QString caption;
    int32_t key = 0;
    int32_t index = 0;
};

class TCaptionListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    void SetRows(std::vector<TCaptionRow> rows);
    void Clear() { SetRows({}); }
    const std::vector<TCaptionRow>& Rows() const { return m_rows; }

private:
    std::vector<TCaptionRow> m_rows;
};

} // namespace pivella
