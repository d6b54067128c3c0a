#pragma once
// The fault protocol (".err"): an INI text that records who and what was
// diagnosed and, per saved session unit, the vehicle and control-unit
// selection, the identification lines and the parameter (or fault) lines of
// the session window. Several units can be collected in one file: a unit
// appended to a file that already holds one gets the sections' suffix
// "_01", the next "_02" and so on (the lowest free number).
//
// Both starters write it with WriteResultFile; what differs between them is
// in ResultUnit (which sections, which keys). The archive reads these files
// with ResultFileReader; both sides take the names below, so that writer
// and reader cannot drift apart.
// Written to a temporary name and renamed: a failed save leaves the earlier
// file whole. Device texts cannot add keys or sections: a CR in a value is
// dropped, an LF becomes ", ". A new file is Windows-1250; a unit added to
// a file a text editor saved in UTF-8 with its byte-order mark is written
// in UTF-8 and the file keeps its mark; a unit with a character
// Windows-1250 lacks (a comment typed so) makes the whole file UTF-8 with
// the mark, its other lines as the same characters (platform/inifile.h).
#include "platform/agreed_name.h"
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace velstra {

// Sections and keys of the fault protocol.
namespace resultfile {
inline const QString Info = QStringLiteral("INFO");
inline const QString Serial = QStringLiteral("Serial");
inline const QString Time = QStringLiteral("Time");
inline const QString Date = QStringLiteral("Date");
inline const QString Version = QStringLiteral("Version");
inline const QString Name = QStringLiteral("Name");       // the user's description
inline const QString VIN = QStringLiteral("VIN");
inline const QString SPZ = QStringLiteral("SPZ");         // registration plate
inline const QString IDName = QStringLiteral("IDName");   // the customer, set in the archive

// The sections of a unit; unit k > 0 adds UnitSuffix(k) to each name.
inline const QString Module = QStringLiteral("MODULE");
inline const QString Identification = QStringLiteral("IDENTIFICATION");
inline const QString Errors = QStringLiteral("ERRORS");
inline const QString Parameters = QStringLiteral("PARAMETERS");

inline const QString Manuf = QStringLiteral("Manuf");
inline const QString Manuf123 = QStringLiteral("Manuf123");
inline const QString Car = QStringLiteral("Car");
inline const QString Car123 = QStringLiteral("Car123");
inline const QString ECU = QStringLiteral("ECU");
inline const QString ECU123 = QStringLiteral("ECU123");
inline const QString Type = QStringLiteral("Type");
inline const QString Type123 = QStringLiteral("Type123");
inline const QString Mserial = QStringLiteral("Mserial");

inline const QString Count = QStringLiteral("count");
inline const QString IdentPrefix = QStringLiteral("idn");   // idn1 .. idn<count>
inline const QString ErrorPrefix = QStringLiteral("err");
inline const QString ParamPrefix = QStringLiteral("par");
inline const QString TypePrefix = QStringLiteral("type");   // PARAMETERS: type1 .. type<count>
inline const QString ProcedureName = QStringLiteral("name");
inline const QString Flags = QStringLiteral("flags");

// Between the name and the value of an identification or parameter line.
inline const QString EntrySeparator = QStringLiteral("\t\t\t");

// The sections' suffix of unit k: none for unit 0, then "_01" ... "_99",
// "_100" ...
QString UnitSuffix(int unit);
} // namespace resultfile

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
// (the path and the reason, for the log) and *err (the errno, 0 when none
// is known) when the file could not be read or stored; the old file is
// then whole.
bool WriteResultFile(const QString& file, const ResultUnit& unit, bool append, QString* error = nullptr,
                     int* err = nullptr);

// Starts `file` anew with one unit, as a save does after the name was
// looked at: only as the user agreed then (platform/agreed_name.h): with
// `replace` none, only while the name is free; else only over that same
// file, unchanged. Taken: another file stands under the name now, nothing
// was written (the caller asks again). Failed: *error for the log, *err
// the errno.
platform::NewFile WriteNewResultFile(const QString& file, const ResultUnit& unit,
                                     const std::optional<platform::FileStamp>& replace, QString* error = nullptr,
                                     int* err = nullptr);

// Adds one unit to `file`, the file the user agreed to add to (`agreed`:
// what stood under the name when the question was asked or the last file
// was offered), and only while the name still names that file, unchanged
// (platform::RewriteAgreed). Changed: another file or a folder stands there
// now, or the file was written to since; Gone: the name is free; Refused:
// a link or special file stands there; nothing was written then (the
// caller asks again). Failed: *error for the log, *err the errno (EFBIG for
// a file too large to be a protocol); the file is as it was.
platform::Rewrite AppendResultFile(const QString& file, const ResultUnit& unit,
                                   const std::optional<platform::FileStamp>& agreed, QString* error = nullptr,
                                   int* err = nullptr);

// The suffix the next unit of the sections in `sections` takes: "" when none
// of the unit sections exists without a suffix, else "_%.2d" of the lowest
// free number.
QString NextUnitSuffix(const QStringList& sections);

// Key values of an INI text line: CR dropped, LF as ", ".
QString OneLine(const QString& text);

// The date and time texts of [INFO] in the user's local formats.
QString ResultDateText(const QDate& date);
QString ResultTimeText(const QTime& time);

// ---- reading ----

// A fault protocol as the archive reads it: the file is read once and
// indexed (sections of tens of thousands of entries stay cheap). Section
// and key names compare without regard to case, the first section and the
// first key of a name win, values are trimmed of blanks as the INI class
// trims them, text is Windows-1250 (UTF-8 after a leading byte-order mark
// that valid UTF-8 follows, platform/codepage.h). A file that is
// missing, unreadable or larger than the limit reads as empty: every value
// takes its default.
class ResultFileReader {
public:
    static constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

    explicit ResultFileReader(const QString& path, qint64 maxBytes = kMaxFileBytes);

    bool IsRead() const { return m_read; }

    bool HasSection(const QString& section) const;
    QString Value(const QString& section, const QString& key, const QString& def = QString()) const;
    int Integer(const QString& section, const QString& key, int def) const;

    // [INFO]
    QString Info(const QString& key) const { return Value(resultfile::Info, key); }

    // Whether unit k has at least one of its four sections.
    bool UnitExists(int unit) const;
    // [MODULE] of unit k.
    QString Module(int unit, const QString& key) const;
    // [IDENTIFICATION]: count (0 when missing) and line i (from 1).
    int IdentCount(int unit) const;
    QString IdentLine(int unit, int i) const;
    // [ERRORS]: count (-1 when missing, so that a missing section differs
    // from an empty fault list) and fault j (from 1).
    int ErrorCount(int unit) const;
    QString ErrorLine(int unit, int j) const;
    // [PARAMETERS]: count (0 when missing), the procedure's name (`def` when
    // missing), line i and its type (0 when missing), i from 1.
    int ParamCount(int unit) const;
    QString ParamTitle(int unit, const QString& def) const;
    QString ParamLine(int unit, int i) const;
    int ParamType(int unit, int i) const;
    // The lines 1 .. n of a unit's [IDENTIFICATION], [ERRORS] or
    // [PARAMETERS] that the file holds, by number (the parameters' types as
    // numbers, 0 for one that is no number): the file's keys are walked, not
    // the numbers, so a count far above the lines written costs nothing.
    std::map<int, QString> IdentLines(int unit, int n) const;
    std::map<int, QString> ErrorLines(int unit, int n) const;
    std::map<int, QString> ParamLines(int unit, int n) const;
    std::map<int, int> ParamTypes(int unit, int n) const;

    // Name and value of an identification or parameter line: the value
    // follows the first separator; without one the whole text is the name.
    static void SplitEntry(const QString& entry, QString* name, QString* value);

private:
    // The values of keys `prefix` + a number 1 .. n as "%d" writes it.
    std::map<int, QString> Numbered(const QString& section, const QString& prefix, int n) const;

    QHash<QString, QHash<QString, QString>> m_sections;
    bool m_read = false;
};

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
