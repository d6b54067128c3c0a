#pragma once
// The starter's most-recently-used list in Belvane.ini, section
// [StarterHistory]: up to ten entries of nine keys each, entry 0 the most
// recent. An entry exists when its ECU123_<n> key exists; the list as shown
// ends at the first entry without it. Every change is one read-modify-write
// of the file under its lock, so the other programs' keys stay as they are.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace pivella {

struct THistoryEntry {
    QString manufacturer;
    int32_t manufacturerId = 0;
    QString car;
    int32_t carId = 0;
    QString type;
    int32_t typeNumber = 0;   // type x 256 (26112: an autodetection)
    QString ecu;
    int32_t ecuId = 0;
    int32_t moduleSerial = 0;

    // "Manuf - Car - Type - ECU", as the last-used row lists it.
    QString RowText() const;
};

// The entries from 0 up to the first missing one (at most ten).
std::vector<THistoryEntry> ReadHistory(const QString& iniFile);
// Entry n as stored (texts default "", numbers 0); false when it does not exist.
bool ReadHistoryEntry(const QString& iniFile, int n, THistoryEntry& out);

// Puts `entry` at the top: an entry of the same control unit is replaced,
// every existing entry above it moves down by one, and a full list loses
// entry 9. False when the file could not be written (it then stays as it was).
bool AddToHistory(const QString& iniFile, const THistoryEntry& entry);

// Removes the nine keys of entries 0..9; false when the file could not be written.
bool DeleteHistory(const QString& iniFile);

} // namespace pivella
