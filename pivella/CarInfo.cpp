/*
 * Resolves what the main window shows for a chosen car or control unit into plain values: data
 * folder paths, paths of files that exist, and the pixel geometry of the class drawings and the
 * connector mark. StarterFolders builds the folder set once, and CarInfoFor and EcuInfoFor take it
 * as input. Both look a record up in the menu and pass every name through ExistingFile, so a
 * missing record, an empty or refused name, or an absent file leaves the matching path empty.
 * DrawingTarget, FitSideDrawing, ConnectorMark and MarkRect do pure arithmetic on sizes,
 * rectangles and points, with no file access.
 */
#include "pivella/CarInfo.h"

#include "device/VehicleOutline.h"
#include "device/classic/ZV_Menu.h"
#include "pivella/Branding.h"
#include "platform/paths.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>

namespace pivella {

TStarterFolders StarterFolders(const QString& programDir, const QString& cableSuffix)
{
    // cleanPath folds the "../" step and drops any trailing slash, so the '/' is added afterwards;
    // every folder below is built by appending to this base.
    const QString base =
        QDir::cleanPath(platform::WithTrailingSlash(programDir) + QStringLiteral("../Data/Starter")) + QLatin1Char('/');
    TStarterFolders f;
    f.l1 = base + QStringLiteral("Pictures/L1/");
    f.l2 = base + QStringLiteral("Pictures/L2/");
    f.connectors = base + QStringLiteral("Pictures/Connectors/");
    f.drawings = base + QStringLiteral("Pictures/Data/");
    // The suffix is the program's own ("" or "_BW"); anything else names no folder.
    const bool plainSuffix = cableSuffix.isEmpty() || platform::IsSafeFileName(QStringLiteral("Cables") + cableSuffix);
    // A refused suffix leaves the cable folder empty, and ExistingFile then returns nothing for
    // every cable name, so no cable picture is shown.
    f.cables = plainSuffix ? base + QStringLiteral("Pictures/Cables") + cableSuffix + QLatin1Char('/') : QString();
    f.ecu = base + QStringLiteral("Pictures/ECU/");
    f.carDescriptions = base + QStringLiteral("Description/Car/");
    f.ecuDescriptions = base + QStringLiteral("Description/ECU/");
    return f;
}

QString ExistingFile(const QString& folder, const QString& name, const QString& extension)
{
    // The check covers name and extension together, because both form the single file name
    // appended to the folder.
    if (folder.isEmpty() || name.isEmpty() || !platform::IsSafeFileName(name + extension))
        return {};
    const QString path = folder + name + extension;
    // isFile is false for directories and missing paths, so only an existing regular file yields a
    // path.
    return QFileInfo(path).isFile() ? path : QString();
}

TClassDrawings ClassDrawings(int vehicleClass)
{
    const QString name = velstra::VehicleOutlineName(vehicleClass);
    // The names already carry ".JPG", which is why CarInfoFor looks them up with an empty
    // extension.
    return {name + QStringLiteral("Top.JPG"), name + QStringLiteral("Side.JPG")};
}

QSize DrawingTarget(QSize current)
{
    if (current.isEmpty() || current.width() < 100)
        return QSize(240, 180);
    return current;
}

QRect FitSideDrawing(QSize target, QSize drawing)
{
    if (drawing.isEmpty() || target.isEmpty())
        return QRect(QPoint(0, 0), target);
    // Full width first; when that is too tall, full height.
    int w = target.width();
    // Example: target 240 x 180 and drawing 100 x 200 give h = 240 / 100 * 200 = 480, too tall, so
    // h = 180 and w = 180 / 200 * 100 = 90, giving the rectangle (75, 0, 90, 180).
    int h = static_cast<int>(static_cast<double>(target.width()) / drawing.width() * drawing.height());
    if (h > target.height()) {
        h = target.height();
        w = static_cast<int>(static_cast<double>(target.height()) / drawing.height() * drawing.width());
    }
    return QRect((target.width() - w) / 2, (target.height() - h) / 2, w, h);
}

QPoint ConnectorMark(const QRect& area, uint8_t x, uint8_t y)
{
    // Positions 0..255 span the whole area. Example: area (75, 0, 90, 180) with x = 128 gives 75 +
    // 11520 / 255 = 75 + 45 = 120; x = 255 lands on left + width, just past the last pixel.
    return QPoint(area.left() + x * area.width() / 255, area.top() + y * area.height() / 255);
}

QRect MarkRect(const QPoint& corner, QSize picture)
{
    // The pen is drawn centred on the outline: keep its outer half inside too.
    const int edge = kMarkPen / 2;
    // With kMarkPen 3 the edge is 1, so in a 240-wide picture x stays within 1..234. The std::max
    // keeps the upper bound from dropping below the lower one when a picture is narrower than the
    // mark.
    const int x = std::clamp(corner.x(), edge, std::max(edge, picture.width() - kMarkSize - edge));
    const int y = std::clamp(corner.y(), edge, std::max(edge, picture.height() - kMarkSize - edge));
    return QRect(x, y, kMarkSize, kMarkSize);
}

TCarInfo CarInfoFor(const velstra::classic::CZV_Menu& menu, int32_t car, const TStarterFolders& folders,
                    const TBranding& branding)
{
    TCarInfo info;
    info.car = car;
    velstra::menu_line_t rec;
    // A negative result means no car record with this identifier; the mark positions, class and
    // photos then keep their defaults.
    info.found = menu.MENU_Find_Line(velstra::MENU_CAR, static_cast<uint32_t>(car), 0, &rec) >= 0;
    const QString jpg = QStringLiteral(".jpg");
    if (info.found) {
        info.vehicleClass = rec.CarKind();
        info.photo = ExistingFile(folders.l2, rec.CarPicture(), jpg);
        info.connector = ExistingFile(folders.connectors, rec.CarConnector(), jpg);
        info.cable = ExistingFile(folders.cables, rec.CarCable(), jpg);
        info.markX = rec.CarPosX();
        info.markTop = rec.CarPosTop();
        info.markSide = rec.CarPosSide();
    }
    // The drawings are looked up even without a record, using class 0.
    const TClassDrawings drawings = ClassDrawings(info.vehicleClass);
    info.topDrawing = ExistingFile(folders.drawings, drawings.top, QString());
    info.sideDrawing = ExistingFile(folders.drawings, drawings.side, QString());
    const QString htm = QStringLiteral(".htm");
    if (info.found)
        info.description = ExistingFile(folders.carDescriptions, rec.CarDescription(), htm);
    // The branding's default description is used whenever the car has no description of its own,
    // including when no record was found.
    if (info.description.isEmpty())
        info.description = ExistingFile(folders.carDescriptions, QStringLiteral("default") + branding.code, htm);
    return info;
}

TEcuInfo EcuInfoFor(const velstra::classic::CZV_Menu& menu, int32_t ecu, const TStarterFolders& folders)
{
    TEcuInfo info;
    info.ecu = ecu;
    velstra::menu_line_t rec;
    info.found = menu.MENU_Find_Line(velstra::MENU_ECU, static_cast<uint32_t>(ecu), 0, &rec) >= 0;
    if (!info.found)
        return info;
    info.moduleNumber = rec.EcuSerial();
    info.photo = ExistingFile(folders.ecu, rec.EcuPicture(), QStringLiteral(".jpg"));
    // The description is looked up under the picture's name, not under a separate description
    // name.
    info.description = ExistingFile(folders.ecuDescriptions, rec.EcuPicture(), QStringLiteral(".htm"));
    return info;
}

QString HexText(uint32_t value, int digits)
{
    // rightJustified pads but does not cut, so a value wider than `digits` keeps all its digits;
    // HexText(0x1A, 4) gives "0x001A".
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

} // namespace pivella
