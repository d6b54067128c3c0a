/*
 * Turns window, panel and picture sizes into pixel places for the selection pages. No function
 * keeps state: ArrangeIcons sizes its rows with IconColumns, and IconGridHeight reads the places
 * that ArrangeIcons returns.
 */
#include "pivotra/SelectionLayout.h"
#include "device/VehicleOutline.h"
#include <algorithm>
#include <cmath>

namespace pivotra {

const std::array<const char*, CAR_INFO_BOX_COUNT> kCarInfoBoxNames = {
    "gbCarPhoto", "gbFotoECU", "gbFotoCon", "gbCables", "gbHorizontal",
    "gbVertical", "gbInfo",    "gbDebugECU", "gbDebugCar",
};

int IconColumns(int clientWidth, int iconWidth, int maxColumns)
{
    const int step = iconWidth + kIconSpacing;
    // Example: client width 340 and icons 100 wide give a step of 110 and (340 - 10) / 110 = 3
    // columns. A step of 0 or less gives 0 columns, which the max below raises to 1.
    int columns = step > 0 ? (clientWidth - kIconSpacing) / step : 0;
    if (maxColumns > 0)
        columns = std::min(columns, maxColumns);
    return std::max(columns, 1);
}

std::vector<std::optional<QPoint>> ArrangeIcons(int clientWidth, int count, int iconWidth, int iconHeight,
                                                int maxColumns, const std::vector<bool>& present)
{
    std::vector<std::optional<QPoint>> places(static_cast<size_t>(std::max(count, 0)));
    // One column at least: with no room for even one icon each icon gets its
    // own row instead of a row width of zero.
    const int columns = IconColumns(clientWidth, iconWidth, maxColumns);
    const int rowWidth = (iconWidth + kIconSpacing) * columns;
    // The margin centres the rows. It goes negative when one forced column is wider than the box:
    // width 50 gives (50 - 110 - 10) / 2 = -35.
    const int margin = (clientWidth - rowWidth - kIconSpacing) / 2;
    int x = margin + kIconSpacing;
    int y = kIconSpacing;
    for (size_t n = 0; n < places.size(); ++n) {
        // A missing icon leaves x unchanged, so the next present icon takes its slot.
        if (!present.empty() && (n >= present.size() || !present[n]))
            continue;
        places[n] = QPoint(x, y);
        x += iconWidth + kIconSpacing;
        // With margin 0 and three columns, x runs 10, 120, 230. The next step reaches 340 > 330
        // and starts a new row.
        if (x > rowWidth + margin) {
            x = margin + kIconSpacing;
            y += iconHeight + kIconSpacing;
        }
    }
    return places;
}

int IconGridHeight(const std::vector<std::optional<QPoint>>& places, int iconHeight)
{
    int bottom = 0;
    for (const auto& p : places)
        if (p)
            bottom = std::max(bottom, p->y() + iconHeight + kIconSpacing);
    return bottom;
}

QSize ClampWindowSize(QSize size)
{
    return QSize(std::max(size.width(), kMinWindowWidth), std::max(size.height(), kMinWindowHeight));
}

CarPageSplit SplitCarPage(double windowWidth, double paddingLeft, double paddingRight, int platformKind)
{
    int a = static_cast<int>(std::trunc(windowWidth - paddingLeft - paddingRight));
    // Platform kind 1 is laid out at 800 pixels at least. Integer division can leave the parts
    // short of a: a = 1001 splits into 250 and 750.
    if (platformKind == 1 && a < kMinCarPageWidth)
        a = kMinCarPageWidth;
    if (a < 0)
        a = 0;
    return {a / 4, 3 * a / 4};
}

std::array<std::optional<QRect>, CAR_INFO_BOX_COUNT> ArrangeCarInfo(double panelWidth,
                                                                    const std::array<bool, CAR_INFO_BOX_COUNT>& visible)
{
    std::array<std::optional<QRect>, CAR_INFO_BOX_COUNT> out;
    const int w = static_cast<int>(std::trunc(panelWidth));
    // Example: w = 400 gives 370 x 300 boxes at y 0, 300 and 600. A hidden box takes no slot, so
    // the next visible one moves up.
    const int h = w * 3 / 4;
    int shown = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (!visible[i])
            continue;
        out[i] = QRect(0, h * shown, std::max(w - 30, 0), std::max(h, 0));
        ++shown;
    }
    return out;
}

std::optional<QPoint> PlacePointer(const QRectF& image, QSizeF bitmap, QSizeF marker, uint8_t posX, uint8_t posY)
{
    const double iw = image.width(), ih = image.height();
    const double bw = bitmap.width(), bh = bitmap.height();
    if (!(iw > 0) || !(ih > 0) || !(bw > 0) || !(bh > 0))
        return std::nullopt;
    const double sx = iw / bw;
    const double sy = ih / bh;
    double drawnW, drawnH, marginX, marginY;
    // The smaller scale picks the side that fills the control. A 200 x 200 control and a 400 x 200
    // bitmap give sx 0.5, a 200 x 100 picture and a top margin of 50.
    if (sx <= sy) {
        drawnW = iw;
        drawnH = std::trunc(iw / bw * bh);
        marginX = 0;
        marginY = std::trunc((ih - drawnH) / 2);
    } else {
        drawnH = ih;
        drawnW = std::trunc(ih / bh * bw);
        marginY = 0;
        marginX = std::trunc((iw - drawnW) / 2);
    }
    // drawn / (256 / (pos + 1)) in floating point: the same as drawn * (pos + 1) / 256.
    const double x = drawnW * (posX + 1) / 256.0 + marginX + image.x() - marker.width() / 2;
    // Continuing the example, posY 127 and a 10-pixel marker give 100 * 128 / 256 + 50 - 5 = 95
    // below the control's top. lround rounds halves away from zero.
    const double y = drawnH * (posY + 1) / 256.0 + marginY + image.y() - marker.height() / 2;
    return QPoint(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

QString OutlineName(int kind)
{
    return velstra::VehicleOutlineName(kind);
}

} // namespace pivotra
