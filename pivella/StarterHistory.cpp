/*
 * Reads and rewrites the recently-used list in one INI section. Entry n's nine keys carry n as
 * their index, and the ECU123 key alone decides whether the entry exists. Reads stop at the first
 * missing entry. AddToHistory and DeleteHistory make their changes inside TIniFile::Update, so
 * each change is one callback applied to the loaded file.
 */
#include "pivella/StarterHistory.h"
#include "common/SharedSettings.h"
#include "platform/inifile.h"

#include <algorithm>

namespace pivella {

namespace {

using velstra::BelvaneIni::HistoryField;
using velstra::BelvaneIni::HistoryKey;
using velstra::BelvaneIni::kHistorySize;

const QString kHistorySection = QString::fromLatin1(velstra::BelvaneIni::kSecHistory);

// The nine keys of one entry; shifting and deleting walk only this list, so a field missing here
// would be neither moved nor removed.
constexpr HistoryField kFields[] = {HistoryField::Manuf, HistoryField::Manuf123, HistoryField::Car,
                                    HistoryField::Car123, HistoryField::Type,     HistoryField::Type123,
                                    HistoryField::ECU,   HistoryField::ECU123,   HistoryField::Mserial};

bool Exists(const platform::TIniFile& ini, int n)
{
    return ini.ValueExists(kHistorySection, HistoryKey(HistoryField::ECU123, n));
}

// Missing keys read as empty text or 0, so an entry with only some keys present still yields a
// full entry.
THistoryEntry Read(const platform::TIniFile& ini, int n)
{
    auto text = [&](HistoryField f) { return ini.ReadString(kHistorySection, HistoryKey(f, n), QString()); };
    auto number = [&](HistoryField f) { return ini.ReadInteger(kHistorySection, HistoryKey(f, n), 0); };
    THistoryEntry e;
    e.manufacturer = text(HistoryField::Manuf);
    e.manufacturerId = number(HistoryField::Manuf123);
    e.car = text(HistoryField::Car);
    e.carId = number(HistoryField::Car123);
    e.type = text(HistoryField::Type);
    e.typeNumber = number(HistoryField::Type123);
    e.ecu = text(HistoryField::ECU);
    e.ecuId = number(HistoryField::ECU123);
    e.moduleSerial = number(HistoryField::Mserial);
    return e;
}

} // namespace

QString THistoryEntry::RowText() const
{
    const QString sep = QStringLiteral(" - ");
    return manufacturer + sep + car + sep + type + sep + ecu;
}

std::vector<THistoryEntry> ReadHistory(const QString& iniFile)
{
    const platform::TIniFile ini(iniFile);
    std::vector<THistoryEntry> out;
    for (int n = 0; n < kHistorySize && Exists(ini, n); ++n)
        out.push_back(Read(ini, n));
    return out;
}

bool ReadHistoryEntry(const QString& iniFile, int n, THistoryEntry& out)
{
    if (n < 0 || n >= kHistorySize)
        return false;
    const platform::TIniFile ini(iniFile);
    if (!Exists(ini, n))
        return false;
    out = Read(ini, n);
    return true;
}

bool AddToHistory(const QString& iniFile, const THistoryEntry& entry)
{
    platform::TIniFile file(iniFile);
    return file.Update([&](platform::TIniFile& ini) {
        // found stays kHistorySize when no existing entry has the same ECU123 value; only the ECU
        // id is compared, not names or serials.
        int found = kHistorySize;
        for (int i = 0; i < kHistorySize; ++i) {
            if (Exists(ini, i) && ini.ReadInteger(kHistorySection, HistoryKey(HistoryField::ECU123, i), 0) == entry.ecuId) {
                found = i;
                break;
            }
        }
        // Each existing entry above the found one (or all but the last)
        // moves down by one, key by key; a missing entry moves nothing.
        for (int n = std::min(found, kHistorySize - 1) - 1; n >= 0; --n) {
            if (!Exists(ini, n))
                continue;
            for (HistoryField f : kFields) {
                const QString from = HistoryKey(f, n), to = HistoryKey(f, n + 1);
                // A key absent at the source is deleted at the target, so the moved entry keeps no
                // stale field from the entry it overwrites.
                if (ini.ValueExists(kHistorySection, from))
                    ini.WriteString(kHistorySection, to, ini.ReadString(kHistorySection, from));
                else
                    ini.DeleteKey(kHistorySection, to);
            }
        }
        // Texts are written through the INI class: a line break in a name
        // becomes ", " and cannot start a key or a section.
        ini.WriteString(kHistorySection, HistoryKey(HistoryField::Manuf, 0), entry.manufacturer);
        // Entry 0 is written only after the shift has copied the old entry 0 to slot 1.
        ini.WriteInteger(kHistorySection, HistoryKey(HistoryField::Manuf123, 0), entry.manufacturerId);
        ini.WriteString(kHistorySection, HistoryKey(HistoryField::Car, 0), entry.car);
        ini.WriteInteger(kHistorySection, HistoryKey(HistoryField::Car123, 0), entry.carId);
        ini.WriteString(kHistorySection, HistoryKey(HistoryField::Type, 0), entry.type);
        ini.WriteInteger(kHistorySection, HistoryKey(HistoryField::Type123, 0), entry.typeNumber);
        ini.WriteString(kHistorySection, HistoryKey(HistoryField::ECU, 0), entry.ecu);
        ini.WriteInteger(kHistorySection, HistoryKey(HistoryField::ECU123, 0), entry.ecuId);
        ini.WriteInteger(kHistorySection, HistoryKey(HistoryField::Mserial, 0), entry.moduleSerial);
    });
}

bool DeleteHistory(const QString& iniFile)
{
    platform::TIniFile file(iniFile);
    return file.Update([](platform::TIniFile& ini) {
        // All ten slots are cleared, not just those up to the first missing entry, so keys behind
        // a gap go too.
        for (int n = 0; n < kHistorySize; ++n)
            for (HistoryField f : kFields)
                ini.DeleteKey(kHistorySection, HistoryKey(f, n));
    });
}

} // namespace pivella
