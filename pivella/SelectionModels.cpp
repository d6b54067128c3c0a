/*
 * TCarTreeModel flattens its own node tree into m_items, and each item's position in that vector
 * is the internal id of its QModelIndex. Items hold pointers into m_tree, so m_items must be
 * rebuilt whenever m_tree changes; SetTree does this within one model reset. index maps a parent
 * item to firstChild + row, and parent goes back through the stored parent item and its row.
 * TCaptionListModel is a flat list. Both models show the tag-free caption as display text and give
 * the tagged caption under CaptionRole.
 */
#include "pivella/SelectionModels.h"

namespace pivella {

// ---- car tree ----

void TCarTreeModel::AddItems(const std::vector<TCarTreeNode>& nodes, int parent)
{
    // first is the item number that the first node of this sibling list will receive.
    const int first = static_cast<int>(m_items.size());
    if (parent >= 0)
        m_items[static_cast<size_t>(parent)].firstChild = first;
    for (size_t i = 0; i < nodes.size(); ++i)
        m_items.push_back(Item{&nodes[i], parent, static_cast<int>(i), 0});
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!nodes[i].children.empty())
            AddItems(nodes[i].children, first + static_cast<int>(i));
}

void TCarTreeModel::SetTree(std::vector<TCarTreeNode> tree)
{
    beginResetModel();
    // Old items are dropped before the move, because they point into the tree that is being
    // replaced.
    m_items.clear();
    m_tree = std::move(tree);
    // m_tree is not resized again until the next SetTree, so the node pointers taken here stay
    // valid until then.
    AddItems(m_tree, -1);
    endResetModel();
}

const TCarTreeNode* TCarTreeModel::Node(const QModelIndex& index) const
{
    // Indexes from another model are rejected, since their internal ids would otherwise be read as
    // item numbers here.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    const auto item = static_cast<size_t>(index.internalId());
    return item < m_items.size() ? m_items[item].node : nullptr;
}

QModelIndex TCarTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0)
        return {};
    if (!parent.isValid()) {
        if (row >= static_cast<int>(m_tree.size()))
            return {};
        // AddItems pushes the top level first, so top row r is item r.
        return createIndex(row, column, static_cast<quintptr>(row));   // the top rows are items 0..n-1
    }
    const auto p = static_cast<size_t>(parent.internalId());
    // The row is checked against the parent node's child count before firstChild + row is used.
    if (p >= m_items.size() || row >= static_cast<int>(m_items[p].node->children.size()))
        return {};
    return createIndex(row, column, static_cast<quintptr>(m_items[p].firstChild + row));
}

QModelIndex TCarTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const auto item = static_cast<size_t>(child.internalId());
    if (item >= m_items.size() || m_items[item].parent < 0)
        return {};
    const int p = m_items[item].parent;
    // The parent's row is its position among its own siblings, recorded when it was added.
    return createIndex(m_items[static_cast<size_t>(p)].row, 0, static_cast<quintptr>(p));
}

int TCarTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(m_tree.size());
    if (parent.column() != 0)
        return 0;
    const TCarTreeNode* n = Node(parent);
    // Node returns null for an id that is out of range, which gives zero rows.
    return n ? static_cast<int>(n->children.size()) : 0;
}

int TCarTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TCarTreeModel::data(const QModelIndex& index, int role) const
{
    const TCarTreeNode* n = Node(index);
    if (!n)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        // Display and tooltip use the caption with its tags removed.
        return PlainCaption(n->text);
    case CaptionRole:
        return n->text;
    case NumberRole:
        return n->number;
    case DepthRole:
        return n->depth;
    case ExpandedRole:
        return n->expanded;
    default:
        return {};
    }
}

QModelIndex TCarTreeModel::IndexOfPath(const std::vector<int>& path) const
{
    QModelIndex at;
    for (int row : path) {
        // The path is walked downward from the root. An empty path gives the invalid root index,
        // and any step that leads nowhere gives an invalid index.
        at = index(row, 0, at);
        if (!at.isValid())
            return {};
    }
    return at;
}

// ---- caption lists ----

int TCaptionListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: no valid index has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant TCaptionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= static_cast<int>(m_rows.size()) || index.column() != 0)
        return {};
    const TCaptionRow& r = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return PlainCaption(r.caption);
    case CaptionRole:
        return r.caption;
    case NumberRole:
        // NumberRole gives the entry's key; the index field is not exposed through any role.
        return r.key;
    default:
        return {};
    }
}

void TCaptionListModel::SetRows(std::vector<TCaptionRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

} // namespace pivella
