#pragma once
// The bar's pixel arithmetic: where the picture buttons go and where the bar
// sits on the screen. Pure functions; the window only applies their results.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <optional>

namespace belvane {

// The bar's buttons in the order ArrangeButtons walks them.
enum BarButton {
    BarStarter = 0,
    BarZozer,
    BarArchive,
    BarWorkshop,
    BarEOBD,
    BarUpdate,
    BarSettings,
    BarExit,
    BarButtonCount
};

// Every picture button is this size.
inline constexpr int kBarButtonWidth = 51;
inline constexpr int kBarButtonHeight = 37;
// The bar's client height (buttons above a 19-pixel status bar).
inline constexpr int kBarClientHeight = 69;
inline constexpr int kBarStatusHeight = 19;
// The buttons' top edge inside the bar.
inline constexpr int kBarButtonTop = 6;

struct BarArrangement {
    // Left edge of each button; -1 for a hidden program button (not placed).
    std::array<int, BarButtonCount> left{};
    int clientWidth = 0;
};

// The five program buttons (starter, oscilloscope, archive, workshop, EOBD)
// are placed from x = 8 only when visible, each followed by 8 pixels; the
// updater button always sits 64 pixels further and is followed by 72; then
// settings (+8) and Exit; the bar is 8 pixels wider than Exit's right edge.
BarArrangement ArrangeButtons(const std::array<bool, BarButtonCount>& visible,
                              const std::array<int, BarButtonCount>& width);

// Where the bar's frame goes. The saved top and left edges (each may be
// missing) are those of the frame, as are the results; `client` is the
// bar's inside and `frame` the margins the window manager puts round it
// (zeros where there is none, or none known yet). A missing top is 0, a
// missing left centres the frame (the halving truncates toward zero); then
// the frame is pulled inside the work area: top and left first, then the
// right and bottom edges, then top and left once more, so that even a frame
// larger than the area keeps its top-left corner, and so its title bar, on
// the screen. The same pulling in makes the position that is saved.
QPoint PlaceBar(std::optional<int> top, std::optional<int> left, const QSize& client, const QMargins& frame,
                const QRect& workArea);

// Where a dialog's frame goes: centred on `centreOn` (its owner's frame, or
// the work area itself), then pulled inside the work area as the bar is.
QPoint CentreFrame(const QRect& centreOn, const QSize& client, const QMargins& frame, const QRect& workArea);

} // namespace belvane
