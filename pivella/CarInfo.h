#pragma once
// What the main window shows of the chosen car and control unit, without
// windows: the data folders under "../Data/Starter/" beside the program, the
// files a car record and a control-unit record name (only those that exist),
// the class drawings, and the pixel arithmetic of the drawings and the red
// connector mark.
//
// Names from menu records are single name components (the record accessors
// refuse any other); a missing or refused name simply gives no file.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

namespace velstra::classic {
class CZV_Menu;
}

namespace pivella {

struct TBranding;

// The starter's data folders, each with its trailing "/".
struct TStarterFolders {
    QString l1, l2, connectors, drawings, cables, ecu, carDescriptions, ecuDescriptions;
};
// The folders under "<program folder>/../Data/Starter/"; the cable folder
// carries the branding's suffix ("Cables" or "Cables_BW").
TStarterFolders StarterFolders(const QString& programDir, const QString& cableSuffix);

// The file `name` + `extension` in `folder` when the name is one plain name
// component and the file exists; else empty.
QString ExistingFile(const QString& folder, const QString& name, const QString& extension);

// The class drawings (top, side) of a vehicle class.
struct TClassDrawings {
    QString top, side;
};
TClassDrawings ClassDrawings(int vehicleClass);

// The drawing target: the image's current drawing size, or 240 x 180 when it
// has none or is narrower than 100 pixels.
QSize DrawingTarget(QSize current);
// The side drawing fitted into the target at its own aspect ratio and
// centred (offsets halved toward zero); the whole target without a drawing.
QRect FitSideDrawing(QSize target, QSize drawing);
// Where the connector mark's corner goes in an area: left + x * width / 255,
// top + y * height / 255 (integer arithmetic).
QPoint ConnectorMark(const QRect& area, uint8_t x, uint8_t y);
// The mark's size and pen width.
inline constexpr int kMarkSize = 5;
inline constexpr int kMarkPen = 3;
// The mark's rectangle at that corner, kept inside the picture so that a
// connector at the far edge (position 255) still shows.
QRect MarkRect(const QPoint& corner, QSize picture);

// Everything a car shows. Picture paths are empty when the file is missing.
struct TCarInfo {
    bool found = false;          // the menu holds a car record with that identifier
    int32_t car = 0;
    int vehicleClass = 0;
    QString photo, connector, cable;
    QString topDrawing, sideDrawing;   // paths; empty when the file is missing
    uint8_t markX = 0, markTop = 0, markSide = 0;
    // The description file (the car's own, else the branding's default); empty
    // when neither exists.
    QString description;
};
TCarInfo CarInfoFor(const velstra::classic::CZV_Menu& menu, int32_t car, const TStarterFolders& folders,
                    const TBranding& branding);

// Everything a control unit shows.
struct TEcuInfo {
    bool found = false;
    int32_t ecu = 0;
    uint16_t moduleNumber = 0;
    QString photo;         // empty when the file is missing
    QString description;   // its picture name + ".htm" in the unit descriptions
};
TEcuInfo EcuInfoFor(const velstra::classic::CZV_Menu& menu, int32_t ecu, const TStarterFolders& folders);

// "0x" + the value in upper-case hexadecimal, `digits` wide.
QString HexText(uint32_t value, int digits);

} // namespace pivella
