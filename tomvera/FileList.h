#pragma once
// The archive's file list: one row per record file of a data folder, with
// the customer the record belongs to, and the orders the file grid shows.
#include "platform/inifile.h"
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace tomvera {

class UserList;

// The views of the archive window.
enum ViewMode : int32_t { ViewDiag = 1, ViewZozer = 2, ViewCustomers = 3, ViewEobd = 4 };

// Which file a name named when it was looked at: the file (device and
// inode), its size and the time of its last write (to the nanosecond). A
// file replaced, written or moved away since gives another stamp.
struct FileStamp {
    bool exists = false;   // a regular file stood under the name
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// The stamp of what stands under `path` now (a link is not followed).
FileStamp StampOf(const QString& path);

struct RowData {
    QString FileName;     // without folder
    int64_t FileSize = 0; // the whole size in bytes
    QDateTime FileDate;   // last write time, local, whole seconds
    QString CustomerId;   // the record's IDName, "" when none
    QString CustomerName; // the customer's full name, "" when not found
    FileStamp Stamp;      // the file the row was made from
};

// At most this many rows are taken by one scan.
inline constexpr int kMaxFileRows = 2000;

struct FileScanResult {
    std::vector<RowData> rows;
    bool listCapped = false;         // kMaxFileRows rows were taken
    bool olderFilesSkipped = false;  // files beyond the day limit were left out
};

// The lists' rule on names. No list shows a hidden name, one that begins
// with a dot (the writers' temporary files, platform/temp_files.h, are
// such), nor one with the side files' extension ".ini"; the EOBD view shows
// ".obd" names only, the DIAG and ZOZER views every other. Extensions in any
// case.
bool IsHiddenName(const QString& fileName);
bool ViewListsName(const QString& fileName, int view);

// The file views whose lists are scanned from `folder`: DIAG and EOBD from
// the archive folder, ZOZER from the ZOZER folder, all three when both name
// one folder. Any other folder counts as the archive folder.
std::vector<int> ViewsOfFolder(const QString& folder, const QString& archiveFolder, const QString& zozerFolder);

// Scans `folder` for view 1, 2 or 4: the files whose names the view lists
// (the rule above; the stale temporary files are removed the first time
// the program scans the folder). Folders and what is not a file are passed
// over; with `loadLastDays` above 0 so is every file whose whole number of
// days from the start of `today` is above the limit. Rows come in the
// folder's own order; each carries its customer (`users` may be null). A
// folder that cannot be read gives no rows.
FileScanResult ScanFolder(const QString& folder, int view, int loadLastDays, const QDate& today,
                          const UserList* users);

// The customer id of a record: [INFO] IDName of the record itself for
// ".err" and ".obd", of its side file (full name + ".ini") otherwise; ""
// when the file or the key is missing.
QString RecordCustomerId(const QString& filePath);

// The INI text of a record's settings file (`settingsFile`: the record for
// ".err" and ".obd", else its side file) out of the file's bytes: an EOBD
// record's text ends at its terminator, which its checksum follows, so it
// is read in the form the EOBD reader reads it; *rest (when given) gets the
// bytes after the text, to be written back as they are. Other files are
// text throughout.
QByteArray RecordSettingsText(const QString& settingsFile, const QByteArray& content, QByteArray* rest = nullptr);
// The settings file's INI text so read; a missing or unreadable file reads
// as empty.
platform::TIniFile ReadRecordSettings(const QString& settingsFile);

// Days between two local times as the suite counts them: calendar days and
// the fraction of the day, without daylight-saving shifts.
double DayDifference(const QDateTime& a, const QDateTime& b);

// File names compared with the letters a-z folded to upper case and every
// other character by its code.
int CompareText(const QString& a, const QString& b);

int CompareNameAsc(const RowData& a, const RowData& b);
int CompareNameDesc(const RowData& a, const RowData& b);
int CompareSizeDesc(const RowData& a, const RowData& b);
int CompareSizeAsc(const RowData& a, const RowData& b);
int CompareDateDesc(const RowData& a, const RowData& b);
int CompareDateAsc(const RowData& a, const RowData& b);
int CompareCustomerAsc(const RowData& a, const RowData& b);
int CompareCustomerDesc(const RowData& a, const RowData& b);

// Sort state: the grid column in the low byte, bit 31 the direction.
inline bool SortBit31(int32_t state) { return (static_cast<uint32_t>(state) & 0x80000000u) != 0; }
inline int SortColumn(int32_t state) { return static_cast<int>(static_cast<uint32_t>(state) & 0xFFu); }
// The state a header click on `column` gives: bit 31 flips.
int32_t ClickedSortState(int32_t before, int column);

// Orders the rows by a sort state: columns 1 name and 4 customer A to Z with
// bit 31 set, Z to A without; 2 size and 3 date larger / newer first with
// bit 31 set; any other column as column 1.
void SortRows(std::vector<RowData>& rows, int32_t sortState);

// Column 3 of a row: "dd.mm.yyyy hh:nn:ss", the date alone at midnight.
QString FormatFileDate(const QDateTime& date);

// The five cells of a file grid row: running number, name, size, date, customer.
QStringList FileRowCells(const RowData& row, int number);

// True when two customer ids match as the customer's files grid matches
// them: the letters a-z without regard to case.
bool SameCustomerId(const QString& a, const QString& b);

} // namespace tomvera
