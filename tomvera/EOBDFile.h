#pragma once
// An EOBD record (".obd"): the result of one emission check read from the
// vehicle's on-board diagnostics, with the readiness monitors, lamp state,
// trouble-code counters, calibration data and stored trouble codes of each
// control unit.
//
// The file is an INI text (Windows-1250, CR LF; UTF-8 behind a byte-order
// mark when it holds characters Windows-1250 lacks, platform/inifile.h),
// one zero byte and the CRC-32 of the text (the mark included), most
// significant byte first. A file of plain INI text
// (no terminator, or fewer than four bytes after it) loads in full with the
// checksum flag false. The INI text is always the bytes before the first
// zero byte: the checksum never reaches a key, and a save over a stamped
// file leaves exactly one terminator and one checksum at its end.
//
// Saving replaces the file through a temporary file in the same folder, so
// a failed save leaves the old file whole; failures are thrown as
// std::runtime_error with a text for the user.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace platform {
class TIniFile;
}

namespace tomvera {

class EOBDFile {
public:
    // One control unit of the record.
    struct eobd_ecu_t {
        QString readiness;            // one character per monitor, 12 petrol or 17 diesel
        int32_t readinessResult = 3;  // kept and written back, not interpreted
        QStringList errors;           // stored trouble codes, in file order
        QString CIN;
        QString CVN;
        QString VIN;
        int32_t MIL = -1;             // 0 off, 1 on, 2 flashing, else unknown
        QString protocolName;
        int32_t address = -1;         // -1 unknown
        int32_t DTC_km = -1;          // -1 unknown
        int32_t DTC_min = -1;
        int32_t DTC_erased = -1;
    };

    // Caption and text of a warning box (a record newer than this program).
    using WarningFn = std::function<void(const QString& caption, const QString& text)>;

    // The newest record version this program reads; the writer stores it.
    static constexpr int kVersion = 256;
    // Trouble codes read per unit at most; a larger count is cut to it.
    static constexpr int kMaxCodes = 65536;
    // Files larger than this are not records.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    // The date and time form of dateMeasured in the file.
    static constexpr const char* kDateFormat = "dd.MM.yyyy";
    static constexpr const char* kTimeFormat = "hh:mm:ss";

    // An empty record; with a file name, the record loaded from that file
    // (an empty name or a missing file leaves the empty record).
    explicit EOBDFile(const QString& fileName = QString(), WarningFn onWarning = {});

    QString Name;     // notes; may hold CR LF
    QString VIN;
    QString SPZ;      // registration plate
    QString Serial;   // read and written, not shown
    bool ChecksumOK = true;   // the file's checksum matched, or no file was loaded
    QString Car;
    QString protcolID;        // number of the emission-measurement protocol
    QDateTime dateMeasured;   // local time
    bool isSTKAttachment = false;
    std::vector<eobd_ecu_t> units;

    // Shown once per read of a record whose version is above kVersion.
    WarningFn OnWarning;

    // Everything empty, checksum flag true, dateMeasured now, no units;
    // Serial keeps its value (every read sets it).
    void Clear();
    // Reads the file and checks its checksum. An empty name or a name of no
    // existing file does nothing; a file that exists but cannot be read
    // throws.
    void Load(const QString& fileName);
    // Reads the record from an INI text (without terminator and checksum).
    void ReadIni(const platform::TIniFile& ini);
    // Writes the record over the INI text already in the file (its other
    // sections and keys stay, and a text in UTF-8 behind the byte-order
    // mark stays so, platform/inifile.h), then the terminator and the
    // checksum of that text. An
    // empty name does nothing; a failure throws and leaves the old file.
    void Save(const QString& fileName) const;
    // The bytes Save writes over a file whose bytes are `old` (empty for a
    // new file). A failure throws.
    QByteArray SavedOver(const QByteArray& old) const;
    // Writes every key of the record.
    void WriteIni(platform::TIniFile& ini) const;

    // CRC-32 (zlib, IEEE 802.3) of the bytes before the first zero byte.
    static uint32_t Checksum(const QByteArray& bytes);
    // The whole file for an INI text: text, zero byte, checksum (big-endian).
    static QByteArray Stamp(const QByteArray& iniText);
    // The INI text of a file's bytes: everything before the first zero byte.
    static QByteArray IniText(const QByteArray& file);
    // Whether a file's bytes carry a terminator with a matching checksum.
    static bool ChecksumMatches(const QByteArray& file);

    // The dateMeasured text: date and time, the date alone at midnight.
    static QString FormatDate(const QDateTime& when);
    // Reads a dateMeasured text ("d.m.yyyy", optionally a blank and
    // "h:n[:s]"); an invalid QDateTime when it does not parse.
    static QDateTime ParseDate(const QString& text);

    // Names of unit n's two sections: "EOBD", "EOBD_01" ...; "Errors",
    // "Errors_01" ... (the writer spells the first error section "ERRORS").
    static QString UnitSection(int n);
    static QString ErrorSection(int n);
};

} // namespace tomvera
