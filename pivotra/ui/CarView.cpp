/*
 * Drives the vehicle page of the main window by looking up its named controls through Ctl, reading
 * the configuration's menu model and writing the chosen vehicle, type and control unit back into
 * the configuration. Two paths lead to a choice: the tree (FillCarTree builds it, SelectTreeNode
 * takes a pick, FilterTree re-finds a pick after a search) and the list tab (SelectListCar, then
 * SelectListType, then SelectListEcu, in that order). Both end in ShowCarInfo and ShowEcuInfo,
 * which load the pictures and set the Start and automatic detection buttons, and then in
 * ArrangeCarInfo, which lays out the visible boxes. The connector marker positions sit in
 * g_marker, which ShowCarInfo sets and every layout reads to place the pointers on the outline
 * pictures.
 */
#include "pivotra/ui/CarView.h"
#include "common/Common_utils.h"
#include "device/DConfiguration.h"
#include "device/ZV_Menu.h"
#include "pivotra/Lang.h"
#include "pivotra/SelectionLayout.h"
#include "pivotra/SelectionModels.h"
#include "pivotra/ui/DialogHelper.h"
#include "pivotra/ui/FormParts.h"
#include "pivotra/ui/MainForm.h"
#include "platform/paths.h"
#include <QAbstractButton>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollArea>
#include <QTextEdit>
#include <QTreeView>
#include <utility>
#include <vector>

namespace pivotra {

namespace {

// Null when no main window is stored or it is not a TfrmMain; every caller then returns without
// touching anything.
TfrmMain* Main()
{
    return dynamic_cast<TfrmMain*>(MainForm());
}

using Controls = TNamedControls<&MainForm>;
// Every caller checks the result for null and skips a control that is not found.
template <class T = QWidget> T* Ctl(const char* name) { return Controls::Get<T>(name); }
constexpr auto& SetEnabled = Controls::SetEnabled;
constexpr auto& SetVisible = Controls::SetVisible;

// Loads a picture into a box's image; the box shows only when the file is
// there and is a picture. No name (an unsafe one was dropped) hides the box.
bool ShowPicture(const char* box, const char* image, const QString& path)
{
    // Without both the box and its image control nothing changes and no picture counts as shown.
    QWidget* gb = Ctl(box);
    auto* img = Ctl<TFitImage>(image);
    if (!gb || !img)
        return false;
    // An empty path, a path that is not a regular file or a failed load leaves pm null, which
    // clears the image and hides the box; the result tells whether a picture now shows.
    QPixmap pm;
    if (!path.isEmpty() && QFileInfo(path).isFile())
        pm.load(path);
    img->SetPicture(pm);
    gb->setVisible(!pm.isNull());
    return !pm.isNull();
}

// Builds dir + "/" + name + ".jpg", so dir "pics" and name "A4" give "pics/A4.jpg". The check
// covers the whole file name with its extension, and a name it rejects yields an empty path, which
// ShowPicture treats as no picture.
QString PicturePath(const QString& dir, const QString& name)
{
    if (name.isEmpty() || !platform::IsSafeFileName(name + QStringLiteral(".jpg")))
        return {};
    return dir + QLatin1Char('/') + name + QStringLiteral(".jpg");
}

void PlacePointerOn(const char* image, const char* pointer, uint8_t x, uint8_t y)
{
    auto* img = Ctl<TFitImage>(image);
    QWidget* ptr = Ctl(pointer);
    if (!img || !ptr)
        return;
    // PlacePointer maps the byte coordinates onto the image control from the control's geometry,
    // the picture's size and the pointer's size.
    const auto place = PlacePointer(QRectF(img->geometry()), QSizeF(img->Picture().deviceIndependentSize()),
                                    QSizeF(ptr->size()), x, y);
    // With no place the pointer is hidden; otherwise it is raised above the image so it draws on
    // top of the picture.
    ptr->setVisible(place.has_value());
    if (place) {
        ptr->move(*place);
        ptr->raise();
    }
}

// The connector marker positions of the vehicle shown last.
struct Marker {
    // x is shared by both outlines, top belongs to the vertical (top view) picture and side to the
    // horizontal one; valid is false until a vehicle record was found.
    uint8_t x = 0, top = 0, side = 0;
    bool valid = false;
};
Marker g_marker;

void PlacePointers()
{
    // Without a valid marker the pointers keep whatever state they had.
    if (!g_marker.valid)
        return;
    PlacePointerOn("imgVertical", "pointerVertical", g_marker.x, g_marker.top);
    PlacePointerOn("imgHorizontal", "pointerHorizontal", g_marker.x, g_marker.side);
}

QString Hex(uint32_t v, int digits)
{
    // Only the digits are upper-cased, before the prefix is added: Hex(0x1a2b, 8) gives
    // "0x00001A2B". A wider value is not cut to `digits`.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, digits, 16, QLatin1Char('0')).toUpper();
}

void SetEditText(const char* name, const QString& text)
{
    if (auto* e = Ctl<QLineEdit>(name))
        e->setText(text);
}

} // namespace

// ---------------------------------------------------------------- image

TFitImage::TFitImage(QWidget* parent) : QWidget(parent) {}

void TFitImage::SetPicture(const QPixmap& pm)
{
    m_pixmap = pm;
    // Only schedules a repaint; paintEvent does the scaling.
    update();
}

void TFitImage::paintEvent(QPaintEvent*)
{
    if (m_pixmap.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF bm = m_pixmap.deviceIndependentSize();
    // Fits the picture into the control keeping its aspect ratio and centres it: a 200x100 picture
    // in a 160x120 control is drawn 160x80 at (0, 20).
    QSizeF drawn = bm.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(), drawn.height());
    // The source rectangle is the pixmap's full pixel size, so a high-density picture is drawn
    // from all its pixels into the device-independent target.
    p.drawPixmap(target, m_pixmap, QRectF(QPointF(0, 0), QSizeF(m_pixmap.size())));
}

// ---------------------------------------------------------------- page

void ClearCarPage()
{
    TfrmMain* main = Main();
    if (!main)
        return;
    // Hides every picture and info box; ArrangeCarInfo skips hidden boxes.
    for (const char* box : {"gbFotoECU", "gbCarPhoto", "gbFotoCon", "gbCables", "gbHorizontal", "gbVertical", "gbInfo"})
        SetVisible(box, false);
    if (auto* info = Ctl<QTextEdit>("txtInfo"))
        info->clear();
    if (auto* search = Ctl<QLineEdit>("txtSearch")) {
        // Clearing the search emits no signals while blocked, so its listeners do not react to the
        // reset.
        const QSignalBlocker block(search);
        search->clear();
    }
    main->CarListModel().Clear();
    main->TypeListModel().Clear();
    main->EcuListModel().Clear();
    main->CarTreeModel().Clear();
    // An invalid marker leaves the pointers untouched at the next layout.
    g_marker = {};
}

void FillCarTree(velstra::TDConfiguration& config)
{
    TfrmMain* main = Main();
    if (!main || !config.MenuModel)
        return;
    auto* tree = Ctl<QTreeView>("trTree");
    // The current search text goes into the build, so the tree comes out already filtered.
    const QString search = Ctl<QLineEdit>("txtSearch") ? Ctl<QLineEdit>("txtSearch")->text() : QString();
    TCarTreeModel& model = main->CarTreeModel();
    model.Build(config, main->GroupMask(), search);
    if (tree) {
        // Collapsed first, then only the indexes the model reports as expanded are opened.
        tree->collapseAll();
        for (const QModelIndex& i : model.Expanded())
            tree->expand(i);
    }

    // The list tab's vehicle box.
    if (auto* box = Ctl<QComboBox>("cbListCar")) {
        // With the box's signals blocked, filling it and selecting index 0 do not run the vehicle
        // selection handler.
        const QSignalBlocker block(box);
        main->CarListModel().SetItems(
            LookUpCars(*config.MenuModel, static_cast<uint32_t>(config.Manuf123), main->GroupMask()), GetLangText(12));
        box->setCurrentIndex(0);
    }
    // Nothing below the vehicle is chosen after a rebuild: the type and unit lists are emptied,
    // Start and the detection button are off and the selection's keys are zeroed.
    main->TypeListModel().Clear();
    main->EcuListModel().Clear();
    SetEnabled("cbListEcuTypes", false);
    SetEnabled("lbListEcu", false);
    SetEnabled("btnStart", false);
    SetEnabled("btnAutoDetect", false);
    main->HiddenTreeChoice().clear();
    config.Car123 = 0;
    config.ECU123 = 0;
    config.Type123 = 0;
    config.TypePos = 0;
    config.Mserial = 0;
    main->SetLastVehicleKey(0);
}

void SelectTreeNode(velstra::TDConfiguration& config)
{
    TfrmMain* main = Main();
    auto* tree = Ctl<QTreeView>("trTree");
    if (!main || !tree)
        return;
    const QModelIndex node = tree->currentIndex();
    if (!node.isValid())
        return;
    main->HiddenTreeChoice().clear();
    SetEnabled("btnStart", false);
    SetEnabled("btnAutoDetect", false);
    // Depth 1 is a vehicle, 2 a type under it, 3 a control unit under a type; each level fills the
    // selection from the node and its ancestors and clears the levels below.
    const int depth = node.data(ROLE_DEPTH).toInt();
    const QModelIndex parent = node.parent();
    const QModelIndex grand = parent.parent();
    auto text = [](const QModelIndex& i) { return i.data(Qt::DisplayRole).toString(); };
    auto key = [](const QModelIndex& i) { return i.data(ROLE_KEY).toUInt(); };
    if (depth == 1) {
        config.Car = text(node);
        config.Car123 = static_cast<int32_t>(key(node));
        config.Type.clear();
        config.ECU.clear();
        config.Type123 = 0;
        config.ECU123 = 0;
        config.Mserial = 0;
        main->SetLastVehicleKey(key(node));
    } else if (depth == 2) {
        config.Car = text(parent);
        config.Car123 = static_cast<int32_t>(key(parent));
        config.Type = text(node);
        // Only the low 16 bits of the key are the type: a key 0x00120034 gives 0x0034.
        config.Type123 = static_cast<uint16_t>(key(node) & 0xFFFF);
        config.ECU.clear();
        config.ECU123 = 0;
        config.Mserial = 0;
    } else if (depth == 3) {
        config.Car = text(grand);
        config.Car123 = static_cast<int32_t>(key(grand));
        config.Type = text(parent);
        config.Type123 = static_cast<uint16_t>(key(parent) & 0xFFFF);
        // The unit's own name, without the fault text of a detection.
        QString ecu = text(node);
        // If the node shows "ABS E1" and ROLE_TEXT2 holds " E1", the unit's name becomes "ABS".
        const QString faults = node.data(ROLE_TEXT2).toString();
        if (!faults.isEmpty() && ecu.endsWith(faults))
            ecu.chop(faults.size());
        config.ECU = ecu;
        config.ECU123 = static_cast<int32_t>(key(node));
        velstra::menu_line_t rec;
        // Start is enabled only when the unit's menu record is found, and its serial is taken from
        // that record.
        if (config.MenuModel &&
            config.MenuModel->MENU_Find_Line(velstra::MENU_ECU, static_cast<uint32_t>(config.ECU123), 0, &rec) >= 0) {
            config.Mserial = rec.EcuSerial();
            SetEnabled("btnStart", true);
        } else {
            config.Mserial = 0;
        }
    }
    // Pictures and the layout follow the new choice.
    ShowCarInfo(config);
    ShowEcuInfo(config);
    ArrangeCarInfo();
    // At depth 1 the detection button follows the detection unit kept in the configuration, also
    // when ShowCarInfo returned early and left it disabled.
    if (depth == 1)
        SetEnabled("btnAutoDetect", config.AutodetectECU123 != 0);
}

void ShowCarInfo(velstra::TDConfiguration& config)
{
    // Does nothing while the tree is busy, when no vehicle is chosen or without a menu model.
    if (!HasMainForm() || config.TreeBusy || config.Car123 == 0 || !config.MenuModel)
        return;
    velstra::menu_line_t rec;
    const uint32_t carKey = static_cast<uint32_t>(config.Car123);
    if (config.MenuModel->MENU_Find_Line(velstra::MENU_CAR, carKey, 0, &rec) < 0) {
        // Without the vehicle's record its boxes are hidden and the marker is invalidated, so the
        // pointers are not placed.
        for (const char* box : {"gbCarPhoto", "gbFotoCon", "gbVertical", "gbHorizontal", "gbCables"})
            SetVisible(box, false);
        g_marker = {};
    } else {
        ShowPicture("gbCarPhoto", "imgCarPhoto", PicturePath(config.PicturesL2Dir, rec.CarPicture()));
        ShowPicture("gbFotoCon", "imgFotoCon", PicturePath(config.ConnectorsDir, rec.CarConnector()));
        const QString outline = OutlineName(rec.CarKind());
        // The marker is set before the layout at the end of this function, which places the
        // pointers on the outlines loaded next.
        g_marker = {rec.CarPosX(), rec.CarPosTop(), rec.CarPosSide(), true};
        ShowPicture("gbVertical", "imgVertical", PicturePath(config.DataPicturesDir, outline + QStringLiteral("Top")));
        ShowPicture("gbHorizontal", "imgHorizontal",
                    PicturePath(config.DataPicturesDir, outline + QStringLiteral("Side")));
        // The suffix names a sibling folder of the cables ("Cables" + "_BW");
        // one that is not a plain name part shows no cable.
        const bool suffixOk = config.CablesSuffix.isEmpty() || platform::IsSafeFileName(config.CablesSuffix);
        ShowPicture("gbCables", "imgCables",
                    suffixOk ? PicturePath(config.CablesDir + config.CablesSuffix, rec.CarCable()) : QString());
    }
    // The unit's photo is hidden here; ShowEcuInfo shows it again once a unit is chosen.
    SetVisible("gbInfo", false);
    SetVisible("gbFotoECU", false);

    // The vehicle's automatic detection.
    UseDetectionFor(config, carKey);
    // The button is enabled only when a detection unit was found for this vehicle (its key is
    // non-zero).
    const TAutodetectUnit unit = LookUpAutodetect(*config.MenuModel, carKey, config.Dict.get());
    config.AutodetectECU123 = static_cast<int32_t>(unit.Ecu123);
    config.AutodetectMserial = unit.Mserial;
    SetEnabled("btnAutoDetect", config.AutodetectECU123 != 0);

    // The debug boxes stay hidden, but their fields are still filled.
    SetVisible("gbDebugECU", false);
    SetVisible("gbDebugCar", false);
    SetEditText("txtDebugCar123", Hex(carKey, 8));
    // The kind is shown as a signed 16-bit number, so 0xFFFF shows as -1.
    SetEditText("txtDebugCarType", QString::number(static_cast<int16_t>(rec.CarKind())));
    ArrangeCarInfo();
}

void ShowEcuInfo(velstra::TDConfiguration& config)
{
    // Same guards as ShowCarInfo, with a chosen unit in place of a chosen vehicle.
    if (!HasMainForm() || config.TreeBusy || config.ECU123 == 0 || !config.MenuModel)
        return;
    velstra::menu_line_t rec;
    const bool found =
        config.MenuModel->MENU_Find_Line(velstra::MENU_ECU, static_cast<uint32_t>(config.ECU123), 0, &rec) >= 0;
    // A missing record gives an empty path, which hides the photo box.
    ShowPicture("gbFotoECU", "imgFotoECU", found ? PicturePath(config.ECUPicturesDir, rec.EcuPicture()) : QString());
    SetVisible("gbDebugECU", false);
    SetVisible("gbDebugCar", false);
    SetEditText("txtDebugECU123", Hex(rec.Key(), 8));
    // The module number shows as four hex digits, e.g. 0x00AB.
    SetEditText("txtDebugECUModuleNr", Hex(rec.EcuSerial(), 4));
    ArrangeCarInfo();
}

void ArrangeCarInfo()
{
    auto* scroll = Ctl<QScrollArea>("panelCarContent");
    if (!scroll || !scroll->widget())
        return;
    std::array<bool, CAR_INFO_BOX_COUNT> visible{};
    std::array<QWidget*, CAR_INFO_BOX_COUNT> boxes{};
    for (size_t i = 0; i < boxes.size(); ++i) {
        boxes[i] = Ctl(kCarInfoBoxNames[i]);
        // isHidden reflects an explicit hide, independent of whether the page itself is on screen
        // at the moment.
        visible[i] = boxes[i] && !boxes[i]->isHidden();
    }
    // The layout gives a rectangle for each visible box and none for hidden ones, placed for the
    // scroll area's current width.
    const auto places = pivotra::ArrangeCarInfo(scroll->width(), visible);
    int bottom = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (!places[i])
            continue;
        boxes[i]->setGeometry(*places[i]);
        // Activating the box's layout makes its contents follow the new geometry at once.
        if (boxes[i]->layout())
            boxes[i]->layout()->activate();
        // QRect's bottom is inclusive, hence +1: a box at y 0 with height 100 ends the content at
        // 100.
        bottom = std::max(bottom, places[i]->bottom() + 1);
    }
    // The content widget takes the lowest bottom as its height so the scroll range fits; its width
    // is 20 less than the scroll area, never below 0.
    scroll->widget()->setFixedSize(std::max(scroll->width() - 20, 0), bottom);
    // Pointers are placed last, because their positions depend on the image geometry set above.
    PlacePointers();
}

void FilterTree(const QString& search)
{
    TfrmMain* main = Main();
    auto* tree = Ctl<QTreeView>("trTree");
    if (!main || !tree)
        return;
    // The chosen item, to be chosen again when it still shows; else the one
    // an earlier search hid.
    std::vector<std::pair<int, uint32_t>> path;
    // The choice is kept as (depth, key) pairs from the root down, because model indexes do not
    // survive the model's reset.
    for (QModelIndex i = tree->currentIndex(); i.isValid(); i = i.parent())
        path.insert(path.begin(), {i.data(ROLE_DEPTH).toInt(), i.data(ROLE_KEY).toUInt()});
    // The earlier hidden choice is used only when nothing is current now.
    const bool hiddenBefore = path.empty() && !main->HiddenTreeChoice().empty();
    if (hiddenBefore)
        path = main->HiddenTreeChoice();

    // One model reset, then the expansions: the view lays the tree out once.
    TCarTreeModel& model = main->CarTreeModel();
    // Collapsing before the filter lets the expansions follow the reset in one pass.
    tree->collapseAll();
    model.Filter(search);
    for (const QModelIndex& i : model.Expanded())
        tree->expand(i);

    QModelIndex found;
    for (const auto& [depth, key] : path) {
        // Each level is searched under the one found before it; at the first miss found is invalid
        // and the search stops.
        found = model.FindKey(depth, key, found);
        if (!found.isValid())
            break;
    }
    if (found.isValid()) {
        // The selection stays as it was; nothing to take over again.
        const QSignalBlocker block(tree->selectionModel());
        tree->setCurrentIndex(found);
        // (scrolling opens the branch: an empty search leaves the tree closed)
        if (!search.isEmpty())
            tree->scrollTo(found);
        tree->viewport()->update();
        if (hiddenBefore) {
            // Shown again: chosen again, with what it lets the user start.
            main->HiddenTreeChoice().clear();
            // A choice that shows again is taken over anew, which refills the selection and the
            // buttons.
            SelectTreeNode(main->Config());
        }
    } else if (!path.empty()) {
        // The search hides the chosen item: with nothing chosen in sight,
        // nothing can be started until it shows again or another is chosen.
        main->HiddenTreeChoice() = path;
        SetEnabled("btnStart", false);
        SetEnabled("btnAutoDetect", false);
    }
}

void CollapseTree()
{
    if (auto* tree = Ctl<QTreeView>("trTree"))
        tree->collapseAll();
}

void SelectListCar(velstra::TDConfiguration& config)
{
    TfrmMain* main = Main();
    auto* box = Ctl<QComboBox>("cbListCar");
    if (!main || !box || !config.MenuModel)
        return;
    // The list tab's chain is reset in order: the type box becomes usable, while the unit list
    // stays disabled until a type is picked.
    main->HiddenTreeChoice().clear();   // the list tab's choice holds now
    main->TypeListModel().Clear();
    main->EcuListModel().Clear();
    SetEnabled("btnStart", false);
    SetEnabled("btnAutoDetect", false);
    SetEnabled("cbListEcuTypes", true);
    SetEnabled("lbListEcu", false);
    const TSelectionItem* car = main->CarListModel().ItemAt(box->currentIndex());
    // When the current index has no item the page stays cleared with Start off.
    if (!car)
        return;
    config.Car = car->Text;
    config.Car123 = static_cast<int32_t>(car->Key);
    UseDetectionFor(config, car->Key);
    TTypeLookup types = LookUpTypes(*config.MenuModel, car->Key, config.Dict.get(), false);
    // The position found here is what SelectListType passes to LookUpEcus, so a type can only be
    // used after its vehicle was selected.
    config.TypePos = types.Position;
    if (auto* typeBox = Ctl<QComboBox>("cbListEcuTypes")) {
        const QSignalBlocker block(typeBox);
        // Filled with signals blocked, so selecting index 0 does not run SelectListType.
        main->TypeListModel().SetItems(std::move(types.Items), GetLangText(15));
        typeBox->setCurrentIndex(0);
    }
    // ShowCarInfo can enable the detection button, but Start stays off until a unit is picked.
    ShowCarInfo(config);
    SetEnabled("btnStart", false);
    ArrangeCarInfo();
}

void SelectListType(velstra::TDConfiguration& config)
{
    TfrmMain* main = Main();
    auto* box = Ctl<QComboBox>("cbListEcuTypes");
    if (!main || !box || !config.MenuModel)
        return;
    main->HiddenTreeChoice().clear();   // the list tab's choice holds now
    SetEnabled("btnAutoDetect", false);
    main->EcuListModel().Clear();
    SetEnabled("lbListEcu", true);
    const TSelectionItem* type = main->TypeListModel().ItemAt(box->currentIndex());
    // No item at the current index leaves the unit list disabled and Start off.
    if (!type) {
        SetEnabled("lbListEcu", false);
        SetEnabled("btnStart", false);
        return;
    }
    config.Type = type->Text;
    // Keeps the low 16 bits of the key, as for a tree type.
    config.Type123 = static_cast<uint16_t>(type->Key & 0xFFFF);
    UseDetectionFor(config, static_cast<uint32_t>(config.Car123));
    main->EcuListModel().SetItems(LookUpEcus(*config.MenuModel, config.TypePos, type->Key));
    SetEnabled("lbListEcu", true);
    SetEnabled("btnStart", false);
    // No unit is chosen until the user picks one.
    if (auto* list = Ctl<QListView>("lbListEcu"))
        list->clearSelection();
}

void SelectListEcu(velstra::TDConfiguration& config)
{
    TfrmMain* main = Main();
    auto* list = Ctl<QListView>("lbListEcu");
    if (!main || !list)
        return;
    main->HiddenTreeChoice().clear();   // the list tab's choice holds now
    const TSelectionItem* ecu = main->EcuListModel().ItemAt(list->currentIndex().row());
    if (!ecu)
        return;
    config.ECU = ecu->Text;
    config.ECU123 = static_cast<int32_t>(ecu->Key);
    // The item's Aux value is cut to 16 bits as the module serial.
    config.Mserial = static_cast<uint16_t>(ecu->Aux);
    ShowEcuInfo(config);
    // On the list tab a picked unit enables Start and leaves the detection button off.
    SetEnabled("btnAutoDetect", false);
    SetEnabled("btnStart", true);
}

} // namespace pivotra
