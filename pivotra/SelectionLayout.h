#pragma once
// The pixel arithmetic of the main window's selection pages: the icon grids,
// the window's smallest size and the split of the vehicle page, the stacking
// of the vehicle page's picture boxes and the connector marker on a vehicle
// outline. Pure functions; the windows only apply their results.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace pivotra {

// ---- icon grids ----

// Gap between icons and around the grid.
inline constexpr int kIconSpacing = 10;
// The icon template: 100 x 120 pixels.
inline constexpr int kIconWidth = 100;
inline constexpr int kIconHeight = 120;
// The vehicle-kind page shows at most this many icons a row.
inline constexpr int kTypeCarMaxColumns = 3;

// Columns of a grid in a scroll box of client width `clientWidth` (at least
// one; at most maxColumns when that is positive).
int IconColumns(int clientWidth, int iconWidth, int maxColumns = 0);

// The places of `count` icons of size iconWidth x iconHeight in rows centred
// in a scroll box of client width `clientWidth`. present[i] false (a missing
// icon) skips number i without moving the position; its place is then
// std::nullopt. An empty `present` means every icon is there.
std::vector<std::optional<QPoint>> ArrangeIcons(int clientWidth, int count, int iconWidth, int iconHeight,
                                                int maxColumns = 0, const std::vector<bool>& present = {});

// The height the icons need (bottom of the lowest placed icon plus the gap).
int IconGridHeight(const std::vector<std::optional<QPoint>>& places, int iconHeight);

// ---- main window ----

inline constexpr int kMinWindowWidth = 500;
inline constexpr int kMinWindowHeight = 400;
// Below this width the vehicle page is laid out as if it had it (desktop).
inline constexpr int kMinCarPageWidth = 800;

// The window size raised to the smallest allowed one.
QSize ClampWindowSize(QSize size);

// The split of the vehicle page: the right column (pictures) and the left
// tabs, from the window width less the page's paddings.
struct CarPageSplit {
    int contentWidth = 0;   // panelCarContent: a / 4
    int tabsWidth = 0;      // tabsLeft: 3a / 4
    bool operator==(const CarPageSplit&) const = default;
};
CarPageSplit SplitCarPage(double windowWidth, double paddingLeft, double paddingRight, int platformKind);

// ---- vehicle page ----

// The picture boxes of the vehicle page in their stacking order.
enum CarInfoBox : int {
    BOX_CAR_PHOTO,
    BOX_FOTO_ECU,
    BOX_FOTO_CON,
    BOX_CABLES,
    BOX_HORIZONTAL,
    BOX_VERTICAL,
    BOX_INFO,
    BOX_DEBUG_ECU,
    BOX_DEBUG_CAR,
    CAR_INFO_BOX_COUNT
};
// Their control names, in that order.
extern const std::array<const char*, CAR_INFO_BOX_COUNT> kCarInfoBoxNames;

// The geometry of each visible box (width w - 30, height 3w/4, stacked from
// the top); a hidden box gets none and keeps its place. The panel's width is
// truncated to an integer first.
std::array<std::optional<QRect>, CAR_INFO_BOX_COUNT> ArrangeCarInfo(double panelWidth,
                                                                    const std::array<bool, CAR_INFO_BOX_COUNT>& visible);

// Where the connector marker's top-left corner goes on a vehicle outline.
// `image` is the rectangle of the image control (its parent's coordinates),
// `bitmap` the picture's own size, `marker` the circle's size, posX/posY the
// menu record's positions 0..255. The picture is drawn fitted without
// distortion and centred. No place when the picture or the control is empty.
std::optional<QPoint> PlacePointer(const QRectF& image, QSizeF bitmap, QSizeF marker, uint8_t posX, uint8_t posY);

// The name the outline files of a vehicle kind start with ("Osb" for 0, 1
// and any kind above 11).
QString OutlineName(int kind);

} // namespace pivotra
