/*
 * Builds the car-list INI text by walking the device menu from manufacturers to cars, types and
 * control units, and saves it to a newly created file. Writer collects sections and keys as one
 * QString with CR LF ends and converts the whole text to the 8-bit code page only at the end.
 * CarListText needs nothing but its TCarListInput. WriteCarList first secures a file of its own
 * and calls CarListText only afterwards; if the write does not complete, it removes the file
 * again.
 */
#include "pivella/CarList.h"

#include "device/classic/ZV_Menu.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <vector>

namespace pivella {

using velstra::classic::CZV_Menu;
using velstra::classic::menu_item_t;

namespace {

class Writer {
public:
    void Section(const QString& name) { m_text += QLatin1Char('[') + name + QStringLiteral("]\r\n"); }
    void Key(const QString& key, const QString& value)
    {
        // Only the value passes through CleanValue; the keys are fixed strings built in this file.
        m_text += key + QLatin1Char('=') + platform::TIniFile::CleanValue(value) + QStringLiteral("\r\n");
    }
    QByteArray Bytes() const { return platform::ToCp1250(m_text); }

private:
    QString m_text;
};

const QString kTabs = QStringLiteral("\t\t\t");

} // namespace

QByteArray CarListText(const TCarListInput& in)
{
    Writer w;
    w.Section(QStringLiteral("INFO"));
    w.Key(QStringLiteral("NAME"), in.deviceName);
    w.Key(QStringLiteral("DATE"), in.date);
    // Without a menu or its image the file holds just the INFO section.
    if (!in.menu || !in.menu->HasImage())
        return w.Bytes();
    const CZV_Menu& menu = *in.menu;

    std::vector<menu_item_t> manufacturers(CZV_Menu::MaxListEntries + 1);
    // The manufacturer count is capped at kCarListManufacturers even when the menu reports more.
    const int count = std::min(menu.MENU_Find_Manufact(manufacturers), kCarListManufacturers);
    std::vector<menu_item_t> cars(CZV_Menu::MaxListEntries + 1);
    std::vector<menu_item_t> types(CZV_Menu::TypeListSize);
    std::vector<menu_item_t> units(CZV_Menu::MaxListEntries + 1);

    for (int m = 0; m < count; ++m) {
        const menu_item_t& manufacturer = manufacturers[static_cast<size_t>(m)];
        // A manufacturer whose State is not 1 ends the list; those after it are not written.
        if (manufacturer.State != 1)
            break;
        if (in.progress)
            in.progress(m * 100 / count);
        const QString section = QStringLiteral("MANUF") + QString::number(m);
        w.Section(section);
        w.Key(QStringLiteral("NAME"), manufacturer.Text);
        // Row numbering restarts in every manufacturer section, which keeps each ECU key unique
        // only within its own section.
        int row = 0;
        const int carCount = menu.MENU_Find_Car(cars, static_cast<uint32_t>(manufacturer.Key));
        // The count from the menu is also bounded by the vector's size.
        for (int c = 0; c < carCount && c < static_cast<int>(cars.size()); ++c) {
            const menu_item_t& car = cars[static_cast<size_t>(c)];
            if (car.State != 1)
                break;
            const int position = menu.MENU_Find_Type(types, static_cast<uint32_t>(car.Key), in.dict, car.Index);
            // A car without a type list adds no rows but does not end the car loop.
            if (position < 0)
                continue;
            // Slot 0 is not read. Unlisted slots are skipped one by one instead of ending the
            // loop, unlike cars and units.
            for (int slot = 1; slot <= 126; ++slot) {
                const menu_item_t& type = types[static_cast<size_t>(slot)];
                if (type.State != 1)
                    continue;
                // Each type's unit search starts from the car's type-list position and is handed a
                // fresh copy of it.
                int pos = position;
                const int unitCount = menu.MENU_Find_ECU(units, pos, static_cast<uint32_t>(type.Key));
                // The first entry is the list's prompt; an automatic type has
                // one unit entry after it ("All types").
                for (int u = 1; u < unitCount && u < static_cast<int>(units.size()); ++u) {
                    const menu_item_t& unit = units[static_cast<size_t>(u)];
                    if (unit.State != 1)
                        break;
                    // Example row: ECU0=<car>\t\t\t<type>\t\t\t<unit>, with the three captions as
                    // the menu gives them.
                    w.Key(QStringLiteral("ECU") + QString::number(row++), car.Text + kTabs + type.Text + kTabs + unit.Text);
                }
            }
        }
        velstra::menu_line_t rec;
        // The logo key comes after the section's ECU rows, and only when the menu names a logo and
        // that file exists in the logo folder.
        if (menu.MENU_Find_Line(velstra::MENU_MANUFACT, static_cast<uint32_t>(manufacturer.Key), 0, &rec) >= 0) {
            const QString logo = rec.ManufIcon();
            if (!logo.isEmpty() && !in.logoFolder.isEmpty() &&
                QFileInfo(in.logoFolder + logo + QStringLiteral(".jpg")).isFile())
                w.Key(QStringLiteral("LOGO"), logo + QStringLiteral(".jpg"));
        }
    }
    return w.Bytes();
}

TCarListResult WriteCarList(const TCarListInput& in, const QString& folder)
{
    TCarListResult result;
    // The temporary folder as the system names it; none (an unusable TMPDIR
    // reads as empty) is no place for the file.
    const QString dir = folder.isEmpty() ? QDir::tempPath() : folder;
    // A folder that does not exist also gives NoTemporaryFile, before any file is made.
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        result.status = TCarListResult::NoTemporaryFile;
        return result;
    }
    // A name of the system's choosing, created here and now, so no other
    // file can stand in its place.
    QTemporaryFile file(platform::WithTrailingSlash(dir) + QStringLiteral("XXXXXXXX.cars"));
    // Without this the file would be deleted when `file` goes out of scope, and the returned path
    // would name nothing.
    file.setAutoRemove(false);
    if (!file.open()) {
        result.status = TCarListResult::NoTemporaryFile;
        return result;
    }
    // The name is only known once the file is open, which is why it is read here and not earlier.
    const QString path = QFileInfo(file.fileName()).absoluteFilePath();
    const QByteArray text = CarListText(in);
    // A short write counts as a failure, and the flush makes buffered write errors show before
    // close.
    const bool written = file.write(text) == text.size() && file.flush();
    file.close();
    // error() is read after close so that a failure while closing is caught as well.
    if (!written || file.error() != QFileDevice::NoError) {
        QFile::remove(path);
        result.status = TCarListResult::WriteFailed;
        return result;
    }
    result.status = TCarListResult::Written;
    result.file = path;
    return result;
}

} // namespace pivella
