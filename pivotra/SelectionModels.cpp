/*
 * Builds the lists and the tree that the selection pages show from the menu lookups.
 * TSelectionListModel holds a flat list of items behind an optional header row, which the LookUp
 * functions fill. Each LookUp function reads a fixed-size entry buffer up to the count or position
 * its menu call returns. TCarTreeModel owns a vehicle/type/control-unit tree: Build fills it in
 * one pass with search matching and expansion, and Filter re-filters it in place. Qt indexes reach
 * nodes only through ShownChildren, so Relink must run after every change to which children are
 * shown.
 */
#include "pivotra/SelectionModels.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "device/ZV_Menu.h"
#include <algorithm>

namespace pivotra {

using velstra::Tstring_menu;

// ---------------------------------------------------------------- list model

int TSelectionListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // When there is a header, row 0 is the header, so the count is one more than the items.
    return static_cast<int>(m_items.size()) + (m_hasHeader ? 1 : 0);
}

const TSelectionItem* TSelectionListModel::ItemAt(int row) const
{
    // Maps a row past the header to its item. The header row and rows out of range give nullptr.
    const int i = row - (m_hasHeader ? 1 : 0);
    if (i < 0 || i >= static_cast<int>(m_items.size()))
        return nullptr;
    return &m_items[static_cast<size_t>(i)];
}

QVariant TSelectionListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // checkIndex has already bounded the row by rowCount, so item is non-null whenever header is
    // false.
    const bool header = m_hasHeader && index.row() == 0;
    const TSelectionItem* item = ItemAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return header ? m_header : item->Text + item->Text2;
    case ROLE_KEY:
        return header ? 0u : item->Key;
    case ROLE_AUX:
        return header ? 0u : item->Aux;
    case ROLE_TEXT2:
        return header ? QString() : item->Text2;
    case ROLE_MARKED:
        return !header && !item->Text2.isEmpty();
    case ROLE_PICTURE:
        return header ? QString() : item->Picture;
    case ROLE_HEADER:
        return header;
    default:
        return {};
    }
}

void TSelectionListModel::SetItems(std::vector<TSelectionItem> items, const QString& header)
{
    beginResetModel();
    m_items = std::move(items);
    m_header = header;
    // The header row exists only for a non-empty header text. The reset brackets tell views to
    // drop every old index.
    m_hasHeader = !header.isEmpty();
    endResetModel();
}

void TSelectionListModel::Clear()
{
    SetItems({}, {});
}

// ---------------------------------------------------------------- lookups

std::vector<TSelectionItem> LookUpManufacturers(const velstra::CZV_Menu& menu, uint32_t groupMask)
{
    std::vector<TSelectionItem> out;
    std::vector<Tstring_menu> list(kManufListSize);
    const int count = menu.MENU_Find_Manufact(list, groupMask);
    // The last buffer slot is never read, even when the count is larger.
    for (int i = 0; i < count && i < kManufListSize - 1; ++i) {
        const Tstring_menu& e = list[static_cast<size_t>(i)];
        // Entries with State 0 are dropped, and so is any manufacturer whose menu line lookup
        // fails. Name, key and icon come from that line, not from the list entry.
        if (e.State == 0)
            continue;
        velstra::menu_line_t rec;
        if (menu.MENU_Find_Line(velstra::MENU_MANUFACT, e.Key, 0, &rec) < 0)
            continue;
        TSelectionItem item;
        item.Text = rec.Name();
        item.Key = rec.Key();
        item.Picture = rec.ManufIcon();   // empty unless one safe name component
        out.push_back(std::move(item));
    }
    return out;
}

std::vector<TSelectionItem> LookUpCars(const velstra::CZV_Menu& menu, uint32_t manufKey, uint32_t groupMask)
{
    std::vector<TSelectionItem> out;
    std::vector<Tstring_menu> list(kCarListSize);
    const int count = menu.MENU_Find_Car(list, manufKey, groupMask);
    // Unlike manufacturers, every returned vehicle up to the count is kept, whatever its State.
    for (int i = 0; i < count && i < kCarListSize - 1; ++i) {
        const Tstring_menu& e = list[static_cast<size_t>(i)];
        out.push_back({e.Text, QString(), e.Key, e.Aux, {}});
    }
    return out;
}

bool IsAutodetectType(uint32_t typeKey)
{
    // The bits above the low 8 of a type key identify the automatic-detection type.
    return (typeKey >> 8) == velstra::c_MenuAutodetectType;
}

namespace {

// The entries of a type list that the pages show.
bool ShownType(const Tstring_menu& e)
{
    // Drops entries with State 0 and the automatic-detection type, which LookUpAutodetect reads on
    // its own.
    return e.State != 0 && !IsAutodetectType(e.Key);
}

} // namespace

TTypeLookup LookUpTypes(const velstra::CZV_Menu& menu, uint32_t carKey, velstra::CZV_Dict* dict, bool sorted)
{
    TTypeLookup out;
    std::vector<Tstring_menu> list(velstra::c_TypeListSize);
    // A negative position is returned as it stands, with no items. LookUpEcus gives an empty list
    // for it.
    out.Position = menu.MENU_Find_Type(list, carKey, dict);
    if (out.Position < 0)
        return out;
    if (sorted)
        menu.MENU_Sort_Type(list);
    // Slots 1 to c_TypeListSize - 2 are scanned whatever the lookup returned. Slot 0 and the last
    // slot are never shown.
    for (int i = 1; i <= velstra::c_TypeListSize - 2; ++i) {
        const Tstring_menu& e = list[static_cast<size_t>(i)];
        if (ShownType(e))
            out.Items.push_back({e.Text, e.Text2, e.Key, e.Aux, {}});
    }
    return out;
}

std::vector<TSelectionItem> LookUpEcus(const velstra::CZV_Menu& menu, int position, uint32_t typeKey)
{
    std::vector<TSelectionItem> out;
    if (position < 0)
        return out;
    std::vector<Tstring_menu> list(kEcuListSize);
    int pos = position;
    const int count = menu.MENU_Find_ECU(list, pos, typeKey);
    // Entry 0 of the returned list is skipped, and the loop stops before the last buffer slot.
    for (int i = 1; i < count && i < kEcuListSize - 1; ++i) {
        const Tstring_menu& e = list[static_cast<size_t>(i)];
        out.push_back({e.Text, e.Text2, e.Key, e.Aux, {}});
    }
    return out;
}

TAutodetectUnit LookUpAutodetect(const velstra::CZV_Menu& menu, uint32_t carKey, velstra::CZV_Dict* dict)
{
    TAutodetectUnit out;
    std::vector<Tstring_menu> list(velstra::c_TypeListSize);
    const int position = menu.MENU_Find_Type(list, carKey, dict);
    if (position < 0)
        return out;
    // Unlike LookUpTypes, this scan includes slot 0 and keeps only automatic-detection entries.
    // When there are several, the last one decides, and a failing one clears what an earlier one
    // found.
    for (int i = 0; i <= velstra::c_TypeListSize - 2; ++i) {
        const Tstring_menu& e = list[static_cast<size_t>(i)];
        if (e.State == 0 || !IsAutodetectType(e.Key))
            continue;
        std::vector<Tstring_menu> ecus(kEcuListSize);
        int pos = position;
        const int count = menu.MENU_Find_ECU(ecus, pos, e.Key);
        // Entry 1 is the automatic module; a failed lookup leaves none.
        if (count >= 2) {
            out.Ecu123 = ecus[1].Key;
            out.Mserial = static_cast<uint16_t>(ecus[1].Aux);
        } else {
            out = {};
        }
    }
    return out;
}

void UseDetectionFor(velstra::TDConfiguration& config, uint32_t carKey)
{
    velstra::CZV_Menu* menu = config.MenuModel.get();
    if (!menu)
        return;
    const velstra::CZV_Menu* detect = config.GetDetectMenu();
    // The detection image is attached only for the detected vehicle, and only when a detection
    // menu exists. For any other vehicle it is cleared, so this must run for each vehicle before
    // its types are read.
    menu->SetDetectImage(detect && carKey == config.DetectCar123 ? detect : nullptr);
    menu->ShowUndetected = !config.hideUnknowns;
    menu->ShowFaults = config.showFaults;
}

// ---------------------------------------------------------------- tree model

struct TCarTreeModel::Node {
    // For a control unit, Text holds its Text and Text2 joined, and Text2 is also kept on its own.
    QString Text;
    QString Upper;        // Text upper-cased, for the search
    QString Text2;
    uint32_t Key = 0;
    int Depth = 0;        // 0 root, 1 vehicle, 2 type, 3 control unit
    bool Marked = false;
    bool Expanded = false;
    // FilterItem sets Shown and Relink sets ShownRow. Build leaves every node shown.
    bool Shown = true;
    Node* Parent = nullptr;
    int ShownRow = -1;    // row among the parent's shown children
    // Children own the nodes. ShownChildren holds raw pointers to the shown ones; these stay valid
    // as Children grows, because each node lives in its own unique_ptr.
    std::vector<std::unique_ptr<Node>> Children;
    std::vector<Node*> ShownChildren;

    // Computes the upper-cased search form once, then returns the new child for the caller to
    // fill.
    Node* Add(QString text, uint32_t key, int depth)
    {
        auto n = std::make_unique<Node>();
        n->Upper = text.toUpper();
        n->Text = std::move(text);
        n->Key = key;
        n->Depth = depth;
        n->Parent = this;
        Children.push_back(std::move(n));
        return Children.back().get();
    }
};

// The root is never shown. An invalid index stands for it.
TCarTreeModel::TCarTreeModel(QObject* parent) : QAbstractItemModel(parent), m_root(std::make_unique<Node>()) {}

TCarTreeModel::~TCarTreeModel() = default;

TCarTreeModel::Node* TCarTreeModel::NodeOf(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : m_root.get();
}

QModelIndex TCarTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 exists. Rows count the parent's shown children, so a hidden node has no index.
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return {};
    const Node* p = NodeOf(parent);
    if (row >= static_cast<int>(p->ShownChildren.size()))
        return {};
    return createIndex(row, 0, p->ShownChildren[static_cast<size_t>(row)]);
}

QModelIndex TCarTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const Node* n = NodeOf(child);
    Node* p = n->Parent;
    // A child of the root is top-level, so its parent is the invalid index. Otherwise the parent's
    // ShownRow, kept current by Relink, gives the row.
    if (!p || p == m_root.get())
        return {};
    return createIndex(p->ShownRow, 0, p);
}

int TCarTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return static_cast<int>(NodeOf(parent)->ShownChildren.size());
}

int TCarTreeModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TCarTreeModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Node* n = NodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return n->Text;
    case ROLE_KEY:
        return n->Key;
    case ROLE_TEXT2:
        return n->Text2;
    case ROLE_MARKED:
        return n->Marked;
    case ROLE_DEPTH:
        return n->Depth;
    case ROLE_HEADER:
        return false;
    default:
        return {};
    }
}

namespace {

bool Matches(const QString& upper, const QString& searchUpper)
{
    // QString::contains finds an empty search text in any string, so with no search everything
    // matches.
    return upper.contains(searchUpper);
}

// Rebuilds the shown-children lists of a subtree.
void Relink(TCarTreeModel::Node* n);

} // namespace

void TCarTreeModel::Build(velstra::TDConfiguration& config, uint32_t groupMask, const QString& search)
{
    beginResetModel();
    // A fresh root drops the whole old tree. Without a menu or its image, the tree stays empty.
    m_root = std::make_unique<Node>();
    velstra::CZV_Menu* menu = config.MenuModel.get();
    if (!menu || !menu->HasImage()) {
        endResetModel();
        return;
    }
    const QString s = search.toUpper();
    const bool searching = !s.isEmpty();
    const velstra::CZV_Menu* detect = config.GetDetectMenu();
    std::vector<Tstring_menu> cars(kCarListSize);
    // The vehicles are those of the configuration's current manufacturer.
    const int carCount = menu->MENU_Find_Car(cars, static_cast<uint32_t>(config.Manuf123), groupMask);
    std::vector<Tstring_menu> types(velstra::c_TypeListSize);
    std::vector<Tstring_menu> ecus(kEcuListSize);
    for (int c = 0; c < carCount && c < kCarListSize - 1; ++c) {
        const Tstring_menu& car = cars[static_cast<size_t>(c)];
        Node* vehicle = m_root->Add(car.Text, car.Key, 1);
        const bool carMatch = Matches(vehicle->Upper, s);
        bool expandCar = car.Key == config.DetectCar123 && detect;
        // Switches the detection image to this vehicle before its types and units are read.
        UseDetectionFor(config, car.Key);

        const int position = menu->MENU_Find_Type(types, car.Key, config.Dict.get());
        bool typeMatched = false, typeExpanded = false;
        if (position >= 0) {
            // Types are always sorted here, whereas LookUpTypes sorts them only on request.
            menu->MENU_Sort_Type(types);
            for (int t = 1; t <= velstra::c_TypeListSize - 2; ++t) {
                const Tstring_menu& type = types[static_cast<size_t>(t)];
                if (!ShownType(type))
                    continue;
                Node* typeNode = vehicle->Add(type.Text, type.Key, 2);
                const bool typeMatch = Matches(typeNode->Upper, s);
                // Each type's ECU lookup starts from its own copy of the type position.
                int pos = position;
                const int ecuCount = menu->MENU_Find_ECU(ecus, pos, type.Key);
                bool ecuMatched = false, marked = false;
                for (int e = 1; e < ecuCount && e < kEcuListSize - 1; ++e) {
                    const Tstring_menu& ecu = ecus[static_cast<size_t>(e)];
                    const QString text = ecu.Text + ecu.Text2;
                    // A unit matches on its Text alone, while its node's Upper also covers Text2.
                    const bool ecuMatch = Matches(ecu.Text.toUpper(), s);
                    ecuMatched = ecuMatched || ecuMatch;
                    // While searching, a unit is added only when it, its type or its vehicle
                    // matches. Without a search every unit is added.
                    if (!(carMatch || typeMatch || ecuMatch || !searching))
                        continue;
                    Node* unit = typeNode->Add(text, ecu.Key, 3);
                    unit->Text2 = ecu.Text2;
                    unit->Marked = !ecu.Text2.isEmpty();
                    marked = marked || unit->Marked;
                }
                // A type left without units is removed. It is the last child added, so pop_back
                // takes exactly that type.
                if (typeNode->Children.empty()) {
                    vehicle->Children.pop_back();
                    continue;
                }
                // A type opens when a search matched one of its units or when any of its units is
                // marked. A marked unit also opens the vehicle.
                typeNode->Expanded = (ecuMatched && searching) || marked;
                typeMatched = typeMatched || typeMatch;
                typeExpanded = typeExpanded || typeNode->Expanded;
                if (marked)
                    expandCar = true;
            }
        }
        // A vehicle without types survives only when its own text matches, which an empty search
        // always does.
        if (vehicle->Children.empty() && !carMatch) {
            m_root->Children.pop_back();
            continue;
        }
        // Example: searching "ABS" finds unit "ABS PUMP" under type T. T opens through ecuMatched
        // and the vehicle through typeExpanded. The detected vehicle opens even without a search.
        vehicle->Expanded = ((typeMatched || typeExpanded) && searching) || expandCar;
    }
    // Every node still carries its default Shown, so Relink lists them all.
    Relink(m_root.get());
    endResetModel();
}

void TCarTreeModel::Clear()
{
    beginResetModel();
    m_root = std::make_unique<Node>();
    endResetModel();
}

namespace {

// Recurses into hidden children too, so their rows are set correctly when a later Filter shows
// them again.
void Relink(TCarTreeModel::Node* n)
{
    n->ShownChildren.clear();
    for (auto& c : n->Children) {
        if (c->Shown) {
            c->ShownRow = static_cast<int>(n->ShownChildren.size());
            n->ShownChildren.push_back(c.get());
        } else {
            c->ShownRow = -1;
        }
        Relink(c.get());
    }
}

// What an item reports to its parent: its own match or a match below it, so
// that a matching control unit shows its type and its vehicle too.
bool FilterItem(TCarTreeModel::Node* n, const QString& searchUpper, bool ancestorMatched)
{
    // A node is shown when it, an ancestor or a descendant matches, and is expanded only when a
    // descendant matches. With an empty search, every node with children comes out expanded.
    n->Shown = false;
    n->Expanded = false;
    const bool own = searchUpper.isEmpty() || n->Upper.contains(searchUpper);
    bool childMatched = false;
    for (auto& c : n->Children)
        if (FilterItem(c.get(), searchUpper, ancestorMatched || own))
            childMatched = true;
    if (childMatched)
        n->Expanded = true;
    n->Shown = own || ancestorMatched || childMatched;
    // An ancestor's match is not reported upward, so it never expands the parent.
    return own || childMatched;
}

void CollectExpanded(const TCarTreeModel* model, const TCarTreeModel::Node* n, const QModelIndex& index,
                     QModelIndexList& out)
{
    for (const TCarTreeModel::Node* c : n->ShownChildren) {
        // Lists parents before children and never enters a collapsed node, so expanded nodes under
        // a collapsed one are left out.
        if (c->Children.empty() || !c->Expanded)
            continue;
        const QModelIndex ci = model->index(c->ShownRow, 0, index);
        out.append(ci);
        CollectExpanded(model, c, ci, out);
    }
}

} // namespace

void TCarTreeModel::Filter(const QString& search)
{
    beginResetModel();
    const QString s = search.toUpper();
    // The root itself is not filtered. Build's expansion is replaced by FilterItem's.
    for (auto& c : m_root->Children)
        FilterItem(c.get(), s, false);
    // FilterItem has just expanded every vehicle and type that has children, because each child
    // matches the empty text.
    if (s.isEmpty()) {
        // An empty search shows everything and leaves the tree collapsed.
        for (auto& v : m_root->Children) {
            v->Expanded = false;
            for (auto& t : v->Children)
                t->Expanded = false;
        }
    }
    // Must follow FilterItem, so that index() and parent() use the new shown rows.
    Relink(m_root.get());
    endResetModel();
}

QModelIndexList TCarTreeModel::Expanded() const
{
    QModelIndexList out;
    CollectExpanded(this, m_root.get(), {}, out);
    return out;
}

int TCarTreeModel::VehicleCount() const
{
    // Counts every vehicle in the tree, including those a Filter has hidden.
    return static_cast<int>(m_root->Children.size());
}

int TCarTreeModel::ItemCount() const
{
    // Counts vehicles, types and units, shown or not, walking the three levels that Build creates.
    int n = 0;
    for (const auto& v : m_root->Children) {
        ++n;
        for (const auto& t : v->Children)
            n += 1 + static_cast<int>(t->Children.size());
    }
    return n;
}

bool TCarTreeModel::IsEmpty() const
{
    return m_root->Children.empty();
}

QModelIndex TCarTreeModel::FindKey(int depth, uint32_t key, const QModelIndex& parent) const
{
    // Searches shown rows depth-first in display order and descends only into nodes shallower than
    // `depth`. The first node with that depth and key wins; the result is an invalid index when
    // there is none.
    const int rows = rowCount(parent);
    for (int r = 0; r < rows; ++r) {
        const QModelIndex i = index(r, 0, parent);
        const Node* n = NodeOf(i);
        if (n->Depth == depth && n->Key == key)
            return i;
        if (n->Depth < depth) {
            const QModelIndex found = FindKey(depth, key, i);
            if (found.isValid())
                return found;
        }
    }
    return {};
}

} // namespace pivotra
