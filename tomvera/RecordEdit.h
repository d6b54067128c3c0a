#pragma once
// The four descriptive values of a stored record (description, VIN, plate,
// customer id) and where they live, renaming a record with its side file,
// and erasing a record; the date a file-exists dialog inserts into a name.
//
// A fault protocol (".err") and an EOBD record (".obd") hold the values in
// their own [INFO] section; every other record has a side file named after
// the record's full name with ".ini" appended. A plain graph file's graph
// settings ("x.ini" beside "x.csv") go with it when it is erased.
//
// Several archives may share a folder (two workshop computers). A record is
// given values, renamed or erased only while its name still names the very
// file the user was shown (a list row, the edit dialog), unwritten since;
// and its values are stored only while they are still those shown. The look
// and the change happen while the record is held (platform::HeldFile), so
// that another archive, which holds it for its own change, cannot act in
// between; a program that moves or removes files without holding them
// loses nothing either: the new settings file takes the place of the held
// one only (platform::HeldFile::Replace), an erase takes away only the held
// record (platform::HeldFile::Remove) and a rename moves only the held
// record and side file (platform::HeldFile::MoveTo). A file such a program
// moved onto the name in the moment between the look and the change stays
// under the name (or, when yet another file has taken the name by then,
// beside it as "<name>.kept-<pid>", logged), and the action says the record
// changed. A record that has gone is never made again.
#include "tomvera/FileList.h"
#include <QDateTime>
#include <QString>
#include <cstdint>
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

bool SameRecordValues(const RecordValues& a, const RecordValues& b);

// A record as the edit dialog shows it: the file (FileStamp, FileList.h)
// and its values.
struct RecordShown {
    FileStamp record;
    RecordValues values;
};
RecordShown LookAtRecord(const QString& path);

// What an action on a record found.
enum class RecordResult {
    Done,
    Changed,   // the name names another file now, or the record was written since it was shown
    Gone,      // nothing stands under the name any more
    Busy,      // another archive held the record for the whole wait
    Refused,   // the new name is refused (RenameRefusal)
    Failed,    // it could not be done (the file and the system's reason)
};

// `holdWaitMs` of the actions below: how long they wait for another archive
// to let the record go before they answer Busy; 0 tries once and never
// waits (the window thread tries again from a timer instead).
//
// Stores the values `change` names (ChangeValues: Name, VIN, SPZ;
// ChangeCustomer: IDName) in [INFO] of the record at `path`, other keys and
// lines kept, only while the record is still the file `shown` and its values
// are still those shown (a side file that does not exist yet is made, never
// over one that has come meanwhile). *error: for Changed, Gone and Busy the
// program's words (texts 265-267) and the path; for Failed the file and the
// system's reason. ChangeNothing stores nothing (Done).
RecordResult StoreRecordValues(const QString& path, const RecordShown& shown, const RecordValues& values, int change,
                               QString* error = nullptr, int holdWaitMs = 0);

// Texts of the archive's table that the name rule and the rename give.
inline constexpr int kTextHiddenName = 254;         // the name begins with a dot
inline constexpr int kTextSettingsName = 260;       // the name ends in ".ini"
inline constexpr int kTextInvalidName = 261;        // not one plain file name
inline constexpr int kTextNameTaken = 262;          // a file of that name exists
inline constexpr int kTextRenameFailed = 263;       // followed by the file and the system's reason
inline constexpr int kTextObdInZozerFolder = 264;   // an ".obd" name in the ZOZER folder
inline constexpr int kTextRecordChanged = 265;      // another archive changed or replaced the record
inline constexpr int kTextRecordGone = 266;         // another archive renamed or erased it
inline constexpr int kTextRecordBusy = 267;         // another archive held it for the whole wait
inline constexpr int kTextWaitingForFile = 268;     // shown while the program waits for a held file
inline constexpr int kTextNameTooLong = 269;        // longer than a file name may be
inline constexpr int kTextRecordIsLink = 270;       // the record is a symbolic link, which the archive does not change
inline constexpr int kTextLinkNotReplaced = 271;    // a download's name holds a symbolic link
inline constexpr int kTextFolderNotReplaced = 272;  // a download's name holds a folder

// Whether the record at `path` is a symbolic link (listed and shown, never
// renamed, given values or erased).
bool RecordIsLink(const QString& path);

// The most bytes (in the file system's encoding, UTF-8) a file name may
// take: one name component of the file systems the suite meets.
inline constexpr int kMaxFileNameBytes = 255;
// How many bytes `name` takes in the file system's encoding.
int FileNameBytes(const QString& name);

// The rule for a name given to a record (a rename, a download) in a folder
// whose lists are those of `views` (ViewsOfFolder; none: those of the
// archive folder): 0 when the name may be given, else the number of the
// text that says why not: 261 when it is not one plain file name
// (platform::IsPlainFileName: a colon is taken); 269 when it takes more
// bytes than a file name may (kMaxFileNameBytes, less `reserve` bytes for a
// longer name made from it, such as the side file's ".ini"); 254, 260 or
// 264 when none of those lists would show a file of that name
// (ViewListsName: it begins with a dot, which the writers' temporary names
// do too; it ends in ".ini"; it is an ".obd" name in the ZOZER folder), so
// that the record would vanish from the archive.
int RecordNameRefusal(const QString& name, const std::vector<int>& views, int reserve = 0);

// Why RenameRecord would refuse to move folder + oldName to folder +
// newName, in the program's words: the name rule, or a file that stands
// under the new name or under its side file's name (`oldName` + ".ini"
// moves along when it exists). "" when nothing stands in the way now.
QString RenameRefusal(const QString& folder, const QString& oldName, const QString& newName,
                      const std::vector<int>& views);

// Renames folder + oldName to folder + newName, never over an existing
// file, and then the side file (oldName + ".ini") when there is one; the
// folder's lists are those of `views`. Both are held for the move (waiting
// up to 10 s for another archive), and each move takes only the file held.
// When the side file cannot follow, the record is moved back. False with
// *error set to the reason in the program's words (RenameRefusal; text 263
// with the file and the system's reason; texts 265-267 as
// RenameShownRecord); nothing has moved then. The same name is no change.
bool RenameRecord(const QString& folder, const QString& oldName, const QString& newName,
                  const std::vector<int>& views, QString* error = nullptr);
// RenameRecord of the record `shown`, while folder + oldName still names
// it unwritten; Refused (*error: RenameRefusal) or Failed (*error as
// RenameRecord's) when the move is refused or fails, Changed, Gone or Busy
// (*error: the program's words and the path) as StoreRecordValues. Changed
// also when, at the move itself, the old name or the side file's name
// names another file than the one held, or the file was written to: such a
// file goes back under its name and nothing has moved.
RecordResult RenameShownRecord(const QString& folder, const QString& oldName, const QString& newName,
                               const FileStamp& shown, const std::vector<int>& views, QString* error = nullptr,
                               int holdWaitMs = 0);

// Deletes the record at `path` while it is still the file `shown`; for a
// ".csv" also the graph settings beside it (the name with ".ini" in place
// of ".csv") when they hold [ACTIVE] CH1. The side file stays. Changed,
// Gone and Busy as StoreRecordValues (Changed and Gone also when another
// file was moved onto the name, or the record moved away, at the moment of
// the deletion: that file stays); Failed with *error set to the file and
// the system's reason when it could not be deleted (nothing else is
// deleted then). Graph settings are deleted on the same terms, only the
// file read; one that cannot be is logged and stays.
RecordResult EraseShownRecord(const QString& path, const FileStamp& shown, QString* error = nullptr,
                              int holdWaitMs = 0);

// folder + name when `name` is one plain file name (platform::IsPlainFileName); ""
// otherwise.
QString PathInFolder(const QString& folder, const QString& name);

// The name of `text` (after its last "/") without its extension, the date
// as " (yyyy-mm-dd hh.nn.ss)", then the extension with its dot:
// "protokol.err" and 12 May 2014 10:33:07 give
// "protokol (2014-05-12 10.33.07).err".
QString InsertFileDate(const QString& text, const QDateTime& date);

} // namespace tomvera
