#pragma once
// The fault protocol (".err"): an INI text that records who and what was
// diagnosed and, per saved session unit, the vehicle and control-unit
// selection, the identification lines and the parameter (or fault) lines of
// the session window. Several units can be collected in one file: a unit
// appended to a file that already holds one gets the sections' suffix
// "_01", the next "_02" and so on (the lowest free number).
//
// Both starters write it with WriteResultFile; what differs between them is
// in ResultUnit (which sections, which keys). The archive reads these files.
// Written to a temporary name and renamed: a failed save leaves the earlier
// file whole. Device texts cannot add keys or sections: a CR in a value is
// dropped, an LF becomes ", ".
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace velstra {

// The selection of the session, as written into [MODULE] and log heads.
struct ResultSelection {
    QString Manuf;
    int32_t Manuf123 = 0;
    QString Car;            // the vehicle text (as confirmed in the save dialog)
    int32_t Car123 = 0;
    QString ECU;
    int32_t ECU123 = 0;
    QString Type;
    uint16_t Type123 = 0;   // written unsigned
    int32_t Mserial = 0;    // written signed
};

// One session unit and the file header's texts.
struct ResultUnit {
    // [INFO], written when a file is started (new file or overwrite).
    QString Serial;
    QDateTime Started;
    // [INFO], written on every save when not empty.
    QString Comment, VIN, Plate;

    ResultSelection Module;
    QStringList IdentLines;            // [IDENTIFICATION], always written
    std::optional<QStringList> Errors; // [ERRORS] when set ("err%d")
    std::optional<QStringList> Params; // [PARAMETERS] when set ("par%d")
    // Also in [PARAMETERS] when set: `name`, `flags` and one "type%d" per
    // line (ParamTypes must then have as many entries as Params).
    bool ParamDetails = false;
    QString ProcedureName;
    uint32_t DisplayFlags = 0;
    std::vector<int32_t> ParamTypes;
};

// Writes one unit into `file`: appended as a further unit, or (append
// false) as the first unit of a file started anew. False with *error set
// when the file could not be read or stored; the old file is then whole.
bool WriteResultFile(const QString& file, const ResultUnit& unit, bool append, QString* error = nullptr);

// The suffix the next unit of the sections in `sections` takes: "" when none
// of the unit sections exists without a suffix, else "_%.2d" of the lowest
// free number.
QString NextUnitSuffix(const QStringList& sections);

// Key values of an INI text line: CR dropped, LF as ", ".
QString OneLine(const QString& text);

// The date and time texts of [INFO] in the user's local formats.
QString ResultDateText(const QDate& date);
QString ResultTimeText(const QTime& time);

// ---- what the save dialog is filled with ----

// The texts an earlier protocol offers for the next save: INFO Name, VIN,
// SPZ and MODULE Car (vehicle when the file has none). A file that is
// missing or unreadable leaves the defaults.
struct ResultDefaults {
    QString Comment, VIN, Plate, Vehicle;
};
ResultDefaults ReadResultDefaults(const QString& file, const QString& vehicle);

// The VIN among identification lines: in the first line holding three TAB
// characters whose text after them is a VIN (17 letters and digits, at
// least one digit, at least one letter among the first three). Empty when
// no line gives one.
QString FindVin(const QStringList& identLines);
// Whether a text is such a VIN.
bool IsVin(const QString& text);

// ---- file names ----

// "<manufacturer>_<vehicle>_<dd-mm-yyyy>" with every character that a file
// name cannot hold (path separators, ":", "*", "?", quotes, "<", ">", "|"
// and control characters) as "_".
QString ProposedResultName(const QString& manuf, const QString& car, const QDate& date);
// The proposed name, numbered "_(n)" (lowest n from 1) when
// folder/name + ext is taken.
QString NumberedResultName(const QString& folder, const QString& name, const QString& ext);
// The name with its extension (after the last dot of the file part)
// replaced by ext, or ext appended when it has none.
QString WithExtension(const QString& file, const QString& ext);

} // namespace velstra
