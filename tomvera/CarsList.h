#pragma once
// The car list that the older starter hands over for printing: an INI text
// in Windows-1250 (UTF-8 after a byte-order mark that valid UTF-8 follows)
// with [INFO] NAME and DATE,
// then sections MANUF0, MANUF1 ... (read while the next exists), each with
// NAME, LOGO and the entries ECU0, ECU1 ... (read while the next key
// exists). An entry holds up to three columns separated by three tabs.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace tomvera {

struct CarsManufacturer {
    QString name;
    QString logo;
    QStringList entries;
};

struct CarsList {
    QString name;
    QString date;
    std::vector<CarsManufacturer> manufacturers;
};

// Reads the list from the file; nothing for an empty name or a file that
// does not exist or cannot be read.
std::optional<CarsList> ReadCarsList(const QString& fileName);
// The same from the file's bytes. Section and key names compare without
// regard to case and the first match wins. A value keeps its tabs: they
// separate the columns, and an entry may start with an empty column.
CarsList ParseCarsList(const QByteArray& content);

// The three columns of an entry: column 1 is the text before the first
// separator (the whole entry without one); when text follows the first
// separator, column 2 runs to the second separator or the end and column 3
// is what follows the second.
struct CarsColumns {
    QString c1, c2, c3;
    bool operator==(const CarsColumns&) const = default;
};
CarsColumns SplitCarsEntry(const QString& entry);

// A logo name that may be joined to the logo folder: one name component, no
// folder separators, drive or control characters, not "." or "..".
bool IsSingleNameComponent(const QString& name);

} // namespace tomvera
