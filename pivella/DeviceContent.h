#pragma once
// The device content list of Pivella's content dialog: the module names of
// the device menu (for a test device, whose text starts with "ZV02-TEST",
// the test modules too, in parentheses), and the list as copied text.
#include <QString>
#include <QStringList>

namespace velstra::classic {
class CZV_Menu;
}

namespace pivella {

// Whether the menu belongs to a test device.
bool IsTestDeviceMenu(const velstra::classic::CZV_Menu& menu);
// The entries of the list: the modules, or the single text 103 when there are none.
QStringList DeviceContentLines(const velstra::classic::CZV_Menu* menu);
// An entry drawn grey: the listing of a test module.
bool IsGreyContentEntry(const QString& entry);
// The clipboard text: every entry followed by CR LF, as the 8-bit code page holds it.
QString DeviceContentClipboardText(const QStringList& entries);

} // namespace pivella
