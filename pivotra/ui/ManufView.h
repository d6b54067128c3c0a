#pragma once
// The vehicle-kind and manufacturer icon grids of the main window and the
// history strip of the manufacturer page. Free functions over the stored
// main window (SetMainForm); each does nothing while none is stored.
// Main thread only.
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>

namespace velstra {
class CZV_Dict;
class TDConfiguration;
}

namespace pivotra {

class TSelectionListModel;

// Icon kinds of CreateMenuIcon.
enum MenuIconKind : int { ICON_MANUF = 1, ICON_TYPE_CAR = 2 };

// Tags of an icon's children.
inline constexpr int kIconTagBackground = 255;
inline constexpr int kIconTagPicture = 241;
inline constexpr int kIconTagCaption = 240;

// The vehicle kinds: group mask and the main dictionary's caption id.
struct TypeCarRow {
    uint32_t mask;
    uint32_t dictId;
};
inline constexpr TypeCarRow kTypeCarRows[] = {
    {0x006, 122}, {0x008, 123}, {0x030, 124}, {0x080, 125}, {0x100, 126},
    {0x040, 127}, {0x600, 128}, {0x800, 129}, {0x001, 130},
};
inline constexpr int kTypeCarIconCount = 9;

// One icon of a selection page ("manufIcon<n>" or "typeCarIcon<n>") in
// `parent`, tagged with its value (0: disabled). A picture that does not
// exist leaves the icon's picture empty. Returns the icon.
QWidget* CreateMenuIcon(int kind, QWidget* parent, int number, const QString& caption, const QString& picturePath,
                        uint32_t tag);
// The nine vehicle-kind icons, enabled where the kind is in groupsPresent,
// with the dictionary's captions and the pictures of `folder`; arranged.
int ShowTypeCarIcons(uint32_t groupsPresent, const QString& folder, velstra::CZV_Dict* dict);
// One icon per row of the manufacturer model, numbered from 0, with the
// logos of `folder`. Returns the number of icons built.
int ShowManufIcons(const TSelectionListModel& manufacturers, const QString& folder);
void ArrangeManufIcons(int count);
void ArrangeTypeCarIcons(int count);
// Frees "manufIcon0", "manufIcon1", ... up to the first missing number.
void DeleteManufIcons();
// The hover look of an icon (hover true) or its normal look.
void SetIconBackground(QWidget* sender, bool hover);
QString GetIconText(QWidget* sender);
uint32_t GetIconTag(QWidget* sender);
QPixmap GetIconBitmap(QWidget* sender);
// The history strip: hidden without history, else the lines of the history
// with the newest selected.
void ShowHistoryList(const velstra::TDConfiguration& config);

} // namespace pivotra
