#pragma once
// The car list file (".cars"): every manufacturer, car, type and control
// unit of the device menu as an INI text in the 8-bit code page, which the
// archive program prints. Built in one pass in memory and written to a file
// made exclusively for it in the user's temporary folder.
//
//   [INFO]     NAME=<device name of the branding>   DATE=<short date>
//   [MANUF<m>] NAME=<manufacturer>
//              ECU<k>=<car>\t\t\t<type>\t\t\t<unit>   (k from 0 in every section)
//              LOGO=<logo>.jpg                       (only when the file exists)
//
// A name from the menu cannot add keys or sections: a CR is dropped and an
// LF becomes ", " as in every INI write of the suite.
#include <QByteArray>
#include <QString>
#include <functional>

namespace velstra::classic {
class CZV_Dict;
class CZV_Menu;
}

namespace pivella {

// At most this many manufacturers are listed.
inline constexpr int kCarListManufacturers = 256;

struct TCarListInput {
    const velstra::classic::CZV_Menu* menu = nullptr;
    const velstra::classic::CZV_Dict* dict = nullptr;   // the type captions
    QString deviceName;   // INFO NAME
    QString date;         // INFO DATE, as the user's short date
    QString logoFolder;   // where the manufacturers' logos lie (with its trailing "/")
    // Called before each manufacturer with its share done, 0..99.
    std::function<void(int percent)> progress;
};

// The file's text (Windows-1250, CR LF line ends).
QByteArray CarListText(const TCarListInput& in);

struct TCarListResult {
    enum Status { Written, NoTemporaryFile, WriteFailed } status = WriteFailed;
    QString file;   // the written file's full path (Written only)
};
// Builds the text and writes it to a new file "<random>.cars" created
// exclusively in `folder` (empty: the user's temporary folder). A failed
// write leaves no file behind.
TCarListResult WriteCarList(const TCarListInput& in, const QString& folder = QString());

} // namespace pivella
