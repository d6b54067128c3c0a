#pragma once
// The four descriptive values of a stored record (description, VIN, plate,
// customer id) and where they live, renaming a record with its side file,
// and erasing a record; the date a file-exists dialog inserts into a name.
//
// A fault protocol (".err") and an EOBD record (".obd") hold the values in
// their own [INFO] section; every other record has a side file named after
// the record's full name with ".ini" appended. A plain graph file's graph
// settings ("x.ini" beside "x.csv") go with it when it is erased.
#include <QDateTime>
#include <QString>
#include <vector>

namespace tomvera {

struct RecordValues {
    QString Name;   // the description
    QString VIN;
    QString SPZ;    // the registration plate
    QString IDName; // the customer id, "" for none
};

// What an edit stores: nothing, the three texts, or the customer.
enum RecordChange : int32_t { ChangeNothing = 0, ChangeValues = 16, ChangeCustomer = 32 };

// The lower-cased extension of a file name with its dot; "" when none.
QString RecordExtension(const QString& fileName);

// `path` itself for ".err" and ".obd", else `path` + ".ini".
QString RecordSettingsFile(const QString& path);

// An oscilloscope log's description: at most 256 bytes from offset 8 up to
// the first zero byte (Windows-1250); whatever a shorter log holds there,
// "" when it holds nothing or cannot be read.
QString SdfDescription(const QString& path);

// The values of a record; a missing settings file or key reads as "". The
// description of a ".sdf" without a side file defaults to its header's.
RecordValues ReadRecordValues(const QString& path);

// Stores the values `change` names in [INFO] of the settings file (other
// keys and lines stay; written through a temporary file). False with
// *error set to the file and the reason when it could not be stored.
bool WriteRecordValues(const QString& settingsFile, const RecordValues& values, int change,
                       QString* error = nullptr);

// Texts of the archive's table that the name rule and the rename give.
inline constexpr int kTextHiddenName = 254;         // the name begins with a dot
inline constexpr int kTextSettingsName = 260;       // the name ends in ".ini"
inline constexpr int kTextInvalidName = 261;        // not one plain file name
inline constexpr int kTextNameTaken = 262;          // a file of that name exists
inline constexpr int kTextRenameFailed = 263;       // followed by the file and the system's reason
inline constexpr int kTextObdInZozerFolder = 264;   // an ".obd" name in the ZOZER folder

// The rule for a name given to a record (a rename, a download) in a folder
// whose lists are those of `views` (ViewsOfFolder; none: those of the
// archive folder): 0 when the name may be given, else the number of the
// text that says why not: 261 when it is not one plain file name
// (platform::IsPlainFileName: a colon is taken); 254, 260 or 264 when none
// of those lists would show a file of that name (ViewListsName: it begins
// with a dot, which the writers' temporary names do too; it ends in ".ini";
// it is an ".obd" name in the ZOZER folder), so that the record would
// vanish from the archive.
int RecordNameRefusal(const QString& name, const std::vector<int>& views);

// Why RenameRecord would refuse to move folder + oldName to folder +
// newName, in the program's words: the name rule, or a file that stands
// under the new name or under its side file's name (`oldName` + ".ini"
// moves along when it exists). "" when nothing stands in the way now.
QString RenameRefusal(const QString& folder, const QString& oldName, const QString& newName,
                      const std::vector<int>& views);

// Renames folder + oldName to folder + newName, never over an existing
// file, and then the side file (oldName + ".ini") when there is one; the
// folder's lists are those of `views`. When the side file cannot follow,
// the record is moved back. False with *error set to the reason in the
// program's words (RenameRefusal, or text 263 with the file and the
// system's reason); nothing has moved then. The same name is no change.
bool RenameRecord(const QString& folder, const QString& oldName, const QString& newName,
                  const std::vector<int>& views, QString* error = nullptr);

// Deletes the file; for a ".csv" also the graph settings beside it (the
// name with ".ini" in place of ".csv") when they hold [ACTIVE] CH1. The
// side file stays. False with *error set to the system's reason when the
// file could not be deleted; nothing else is deleted then.
bool EraseRecord(const QString& path, QString* error = nullptr);

// folder + name when `name` is one plain file name (platform::IsPlainFileName); ""
// otherwise.
QString PathInFolder(const QString& folder, const QString& name);

// The name of `text` (after its last "/") without its extension, the date
// as " (yyyy-mm-dd hh.nn.ss)", then the extension with its dot:
// "protokol.err" and 12 May 2014 10:33:07 give
// "protokol (2014-05-12 10.33.07).err".
QString InsertFileDate(const QString& text, const QDateTime& date);

} // namespace tomvera
