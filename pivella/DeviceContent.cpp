/*
 * Builds the content dialog's list from the device menu and turns it into clipboard text. A menu
 * whose serial starts with the test prefix asks MENU_Get_Content for the test modules as well.
 */
#include "pivella/DeviceContent.h"

#include "device/classic/ZV_Menu.h"
#include "pivella/Lang.h"
#include "platform/codepage.h"

namespace pivella {

bool IsTestDeviceMenu(const velstra::classic::CZV_Menu& menu)
{
    return menu.Serial.left(9) == QLatin1String("ZV02-TEST");
}

QStringList DeviceContentLines(const velstra::classic::CZV_Menu* menu)
{
    QStringList lines;
    // A null menu leaves the list empty, so it falls through to the single text below.
    if (menu)
        menu->MENU_Get_Content(lines, IsTestDeviceMenu(*menu));
    if (lines.isEmpty())
        lines << GetLangText(103);
    return lines;
}

bool IsGreyContentEntry(const QString& entry)
{
    return entry.startsWith(QLatin1Char('('));
}

QString DeviceContentClipboardText(const QStringList& entries)
{
    QString text;
    for (const QString& e : entries)
        text += e + QStringLiteral("\r\n");
    return platform::FromCp1250(platform::ToCp1250(text));
}

} // namespace pivella
