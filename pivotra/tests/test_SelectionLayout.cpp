// The pixel arithmetic of the selection pages: icon grids, the vehicle
// page's split, the stacking of its picture boxes and the connector marker.
#include "pivotra/SelectionLayout.h"
#include <gtest/gtest.h>

using namespace pivotra;

namespace {

std::vector<int> Xs(const std::vector<std::optional<QPoint>>& places)
{
    std::vector<int> out;
    for (const auto& p : places)
        out.push_back(p ? p->x() : -999);
    return out;
}

std::vector<int> Ys(const std::vector<std::optional<QPoint>>& places)
{
    std::vector<int> out;
    for (const auto& p : places)
        out.push_back(p ? p->y() : -999);
    return out;
}

} // namespace

TEST(IconGrid, RowsAreCentredAndHoldExactlyTheColumnsThatFit)
{
    struct Case {
        int client, count, maxColumns;
        std::vector<int> xs, ys;
    };
    const Case cases[] = {
        // trunc(445 / 110) = 4 a row, row width 440, margin 2: from x = 12 in steps of 110.
        {455, 6, 0, {12, 122, 232, 342, 12, 122}, {10, 10, 10, 10, 140, 140}},
        // The kind page: at most three a row, centred: margin (455 - 330 - 10) / 2 = 57.
        {455, 5, 3, {67, 177, 287, 67, 177}, {10, 10, 10, 140, 140}},
        // Exactly one column's room.
        {120, 2, 0, {10, 10}, {10, 140}},
        // Not even one column: one icon a row rather than a row of none.
        {60, 3, 0, {-20, -20, -20}, {10, 140, 270}},
        // A wide box: nine in one row of the manufacturer page.
        {1000, 9, 0, {10, 120, 230, 340, 450, 560, 670, 780, 890}, {10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {455, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "client " << c.client << " count " << c.count);
        const auto places = ArrangeIcons(c.client, c.count, kIconWidth, kIconHeight, c.maxColumns);
        EXPECT_EQ(Xs(places), c.xs);
        EXPECT_EQ(Ys(places), c.ys);
    }
    EXPECT_EQ(IconColumns(455, kIconWidth), 4);
    EXPECT_EQ(IconColumns(455, kIconWidth, kTypeCarMaxColumns), 3);
    EXPECT_EQ(IconColumns(5, kIconWidth), 1);
}

TEST(IconGrid, AMissingIconIsSkippedWithoutMovingThePosition)
{
    const auto places = ArrangeIcons(455, 4, kIconWidth, kIconHeight, 0, {true, false, true, true});
    EXPECT_EQ(Xs(places), (std::vector<int>{12, -999, 122, 232}));
    EXPECT_EQ(IconGridHeight(places, kIconHeight), 140);
    EXPECT_EQ(IconGridHeight(ArrangeIcons(455, 5, kIconWidth, kIconHeight), kIconHeight), 270);
    EXPECT_EQ(IconGridHeight({}, kIconHeight), 0);
}

TEST(MainWindowLayout, SmallestSizeAndTheVehiclePageSplit)
{
    EXPECT_EQ(ClampWindowSize(QSize(300, 200)), QSize(500, 400));
    EXPECT_EQ(ClampWindowSize(QSize(499, 900)), QSize(500, 900));
    EXPECT_EQ(ClampWindowSize(QSize(1024, 768)), QSize(1024, 768));

    struct Case {
        double width, left, right;
        int platform;
        CarPageSplit split;
    };
    const Case cases[] = {
        {1016.0, 8, 8, 1, {250, 750}},
        {1017.9, 8, 8, 1, {250, 750}},   // 1001.9 truncated to 1001
        // Narrower than 800 inside the paddings: laid out at 800 on the desktop.
        {600.0, 8, 8, 1, {200, 600}},
        {500.0, 0, 0, 1, {200, 600}},
        // Elsewhere the page follows the window.
        {600.0, 8, 8, 0, {146, 438}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(SplitCarPage(c.width, c.left, c.right, c.platform), c.split);
    }
}

TEST(CarInfoLayout, VisibleBoxesAreStackedAndHiddenOnesKeepTheirPlace)
{
    std::array<bool, CAR_INFO_BOX_COUNT> visible{};
    visible[BOX_CAR_PHOTO] = visible[BOX_FOTO_CON] = visible[BOX_HORIZONTAL] = true;
    auto places = ArrangeCarInfo(300.0, visible);
    ASSERT_TRUE(places[BOX_CAR_PHOTO] && places[BOX_FOTO_CON] && places[BOX_HORIZONTAL]);
    EXPECT_EQ(*places[BOX_CAR_PHOTO], QRect(0, 0, 270, 225));
    EXPECT_EQ(*places[BOX_FOTO_CON], QRect(0, 225, 270, 225));
    EXPECT_EQ(*places[BOX_HORIZONTAL], QRect(0, 450, 270, 225));
    for (int b : {BOX_FOTO_ECU, BOX_CABLES, BOX_VERTICAL, BOX_INFO, BOX_DEBUG_ECU, BOX_DEBUG_CAR})
        EXPECT_FALSE(places[static_cast<size_t>(b)].has_value()) << b;

    // The width is truncated before the arithmetic; none visible places none.
    places = ArrangeCarInfo(201.9, {true});
    EXPECT_EQ(*places[BOX_CAR_PHOTO], QRect(0, 0, 171, 150));
    places = ArrangeCarInfo(300.0, {});
    for (const auto& p : places)
        EXPECT_FALSE(p.has_value());
    EXPECT_STREQ(kCarInfoBoxNames[BOX_VERTICAL], "gbVertical");
}

TEST(ConnectorMarker, CentreSitsAtTheRecordsPositionOnTheDrawnPicture)
{
    const QSizeF marker(10, 10);
    struct Case {
        QRectF image;
        QSizeF bitmap;
        uint8_t x, y;
        QPoint at;
    };
    const Case cases[] = {
        // Same shape: (0, 0) puts the centre 1/256 in from the top-left corner.
        {QRectF(0, 0, 256, 256), QSizeF(512, 512), 0, 0, QPoint(-4, -4)},
        // (255, 255): the centre on the far corner.
        {QRectF(0, 0, 256, 256), QSizeF(512, 512), 255, 255, QPoint(251, 251)},
        // A wide picture in a square control: drawn 200 x 100, 50 down.
        {QRectF(0, 0, 200, 200), QSizeF(400, 200), 255, 255, QPoint(195, 145)},
        {QRectF(0, 0, 200, 200), QSizeF(400, 200), 127, 127, QPoint(95, 95)},
        // A tall picture: drawn 100 x 200, 50 in from the left; the control's offset counts.
        {QRectF(10, 20, 200, 200), QSizeF(100, 200), 255, 0, QPoint(155, 16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.x) << "," << int(c.y));
        const auto at = PlacePointer(c.image, c.bitmap, marker, c.x, c.y);
        ASSERT_TRUE(at.has_value());
        EXPECT_EQ(*at, c.at);
    }
    // An empty picture or control places no marker (no division by zero).
    EXPECT_FALSE(PlacePointer(QRectF(0, 0, 200, 200), QSizeF(0, 0), marker, 1, 1));
    EXPECT_FALSE(PlacePointer(QRectF(0, 0, 200, 200), QSizeF(100, 0), marker, 1, 1));
    EXPECT_FALSE(PlacePointer(QRectF(0, 0, 0, 200), QSizeF(100, 100), marker, 1, 1));
}

TEST(ConnectorMarker, OutlineNamesByKind)
{
    const std::pair<int, const char*> cases[] = {
        {0, "Osb"},  {1, "Osb"},   {2, "PickUp"},  {3, "Dod"},      {4, "Nakl"},   {5, "Truck"}, {6, "Moto"},
        {7, "Naves"}, {8, "Bus"}, {9, "Tractor"}, {10, "Harvester"}, {11, "Motor"}, {12, "Osb"}, {-1, "Osb"},
    };
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(OutlineName(kind), QLatin1String(name)) << kind;
}
