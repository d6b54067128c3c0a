#pragma once
// The selection of the main window as item models over the menu lookups:
// flat lists (manufacturers, vehicles, types, control units) and the vehicle
// tree (vehicle, type, control unit) with its search filter and detection
// marks. Only these models call the menu model's lookups; the views show
// what the models hold.
//
// Main thread only (they read the menu model after the start-up task's
// completion message, like the windows).
#include <QAbstractItemModel>
#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace velstra {
class CZV_Dict;
class CZV_Menu;
class TDConfiguration;
}

namespace pivotra {

// Roles of the selection models besides Qt::DisplayRole.
enum SelectionRole : int {
    ROLE_KEY = Qt::UserRole + 1,   // u32 key of the entry
    ROLE_AUX,                      // u32: for control units the module serial
    ROLE_TEXT2,                    // fault text of a control unit after a detection
    ROLE_MARKED,                   // bool: the control unit carries a fault text
    ROLE_PICTURE,                  // picture file name (single name component or empty)
    ROLE_DEPTH,                    // tree: 1 vehicle, 2 type, 3 control unit
    ROLE_HEADER,                   // bool: the list's header row ("Select Car")
};

// Room of the lists the lookups fill: entries plus the end entry.
inline constexpr int kManufListSize = 256 + 1;
inline constexpr int kCarListSize = 256 + 1;
inline constexpr int kEcuListSize = 256;

// One row of a selection list.
struct TSelectionItem {
    QString Text;
    QString Text2;
    uint32_t Key = 0;
    uint32_t Aux = 0;
    QString Picture;   // manufacturers: the logo's file name, without ".jpg"
};

// A flat list of selection rows with an optional header row (row 0) that
// stands for "nothing chosen".
class TSelectionListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Replaces the rows (one model reset). An empty header means no header row.
    void SetItems(std::vector<TSelectionItem> items, const QString& header = {});
    void Clear();
    bool HasHeader() const { return m_hasHeader; }
    // The item of a row; null for the header row or a row out of range.
    const TSelectionItem* ItemAt(int row) const;
    // Number of items (the header not counted).
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    const std::vector<TSelectionItem>& Items() const { return m_items; }

private:
    std::vector<TSelectionItem> m_items;
    QString m_header;
    bool m_hasHeader = false;
};

// ---- lookups ----

// Manufacturers with at least one vehicle of a kind in groupMask, in menu
// order, with the name and logo of their menu record (a logo that is not a
// single file-name component is dropped).
std::vector<TSelectionItem> LookUpManufacturers(const velstra::CZV_Menu& menu, uint32_t groupMask);
// Vehicles of a manufacturer within groupMask.
std::vector<TSelectionItem> LookUpCars(const velstra::CZV_Menu& menu, uint32_t manufKey, uint32_t groupMask);

// True for an automatic-detection type (key shifted right by 8 is 0x66).
bool IsAutodetectType(uint32_t typeKey);

// The types of a vehicle that the pages show: entries 1..126 that are
// present and no automatic-detection type, in list order. position is what
// the type lookup returned (the start of the control-unit lookups), -1 when
// the vehicle is unknown.
struct TTypeLookup {
    std::vector<TSelectionItem> Items;
    int Position = -1;
};
TTypeLookup LookUpTypes(const velstra::CZV_Menu& menu, uint32_t carKey, velstra::CZV_Dict* dict, bool sorted);
// The control units of a type (entries 1 to count - 1 of the lookup).
std::vector<TSelectionItem> LookUpEcus(const velstra::CZV_Menu& menu, int position, uint32_t typeKey);

// The vehicle's automatic-detection control unit: key and module serial of
// the first control unit of its (last) automatic-detection type; 0 and 0
// when it has none or its lookup yields no control unit.
struct TAutodetectUnit {
    uint32_t Ecu123 = 0;
    uint16_t Mserial = 0;
};
TAutodetectUnit LookUpAutodetect(const velstra::CZV_Menu& menu, uint32_t carKey, velstra::CZV_Dict* dict);

// Points the menu model's type and control-unit lookups at the last
// session's detection records when carKey is the vehicle they belong to,
// else at the menu itself, and sets its display switches from the
// configuration. Every per-vehicle lookup of the pages goes through it, so
// that one vehicle's lookups never read another vehicle's detection.
void UseDetectionFor(velstra::TDConfiguration& config, uint32_t carKey);

// ---- vehicle tree ----

// Vehicle -> type -> control unit of one manufacturer. Building sets the
// menu model's detection settings as the vehicles require (the last
// vehicle's stay in force). The search filter only hides, shows and expands
// the items that were built; it never rebuilds them. The model exposes the
// shown items; a filter change is one model reset, after which the view
// applies Expanded().
class TCarTreeModel : public QAbstractItemModel {
public:
    explicit TCarTreeModel(QObject* parent = nullptr);
    ~TCarTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Builds the tree for the configuration's manufacturer (Manuf123) within
    // groupMask, with `search` as the build's match text. Every built item
    // is shown; Expanded() then lists the vehicle of the last detection and
    // the branches with marked control units, plus (with a search text) the
    // branches of matching items.
    void Build(velstra::TDConfiguration& config, uint32_t groupMask, const QString& search);
    void Clear();

    // Hides, shows and marks for expansion by the search text: an item
    // shows when its text contains the search text (any case), an ancestor
    // matched, or an item below it matched; an item with a match below it is
    // expanded. An empty text shows everything and expands nothing.
    void Filter(const QString& search);

    // The items to expand after a Build or Filter, as indexes of the model.
    QModelIndexList Expanded() const;

    // Counts of built items (shown or not), for tests and logs.
    int VehicleCount() const;
    int ItemCount() const;
    bool IsEmpty() const;

    // The index of the shown item with this depth and key under `parent`
    // (or anywhere below when recursive); invalid when none.
    QModelIndex FindKey(int depth, uint32_t key, const QModelIndex& parent = {}) const;

    struct Node;

private:
    Node* NodeOf(const QModelIndex& index) const;
    void ResetShown(const QString& search);

    std::unique_ptr<Node> m_root;
};

} // namespace pivotra
