#include "tomvera/FileList.h"
#include "platform/safefile.h"
#include "common/ResultFile.h"
#include "platform/inifile.h"
#include "platform/temp_files.h"
#include "tomvera/EOBDFile.h"
#include "tomvera/FormatSize.h"
#include "tomvera/UserList.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <sys/stat.h>

namespace tomvera {

namespace {

// The customer of a record: the fault protocol's key, which EOBD records
// and the side files of other records share.
const QString& kListInfo = velstra::resultfile::Info;
const QString& kIdName = velstra::resultfile::IDName;

QString LowerSuffix(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// One folder, whatever way the two texts write it.
bool SameFolder(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

// A local time as a day count with its fraction, as the original date-time
// values were: the calendar day and the clock time, no time zone.
double DaySerial(const QDateTime& t)
{
    return static_cast<double>(t.date().toJulianDay()) + t.time().msecsSinceStartOfDay() / 86400000.0;
}

int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

QChar FoldAz(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') ? QChar(static_cast<char16_t>(u - 32)) : c;
}

} // namespace

bool IsHiddenName(const QString& fileName)
{
    return fileName.startsWith(QLatin1Char('.'));
}

bool ViewListsName(const QString& fileName, int view)
{
    if (IsHiddenName(fileName))
        return false;
    const QString ext = LowerSuffix(fileName);
    if (ext == QLatin1String(".ini"))
        return false;
    if (view == ViewEobd)
        return ext == QLatin1String(".obd");
    return ext != QLatin1String(".obd");
}

std::vector<int> ViewsOfFolder(const QString& folder, const QString& archiveFolder, const QString& zozerFolder)
{
    const bool zozer = SameFolder(folder, zozerFolder);
    if (zozer && !SameFolder(folder, archiveFolder))
        return {ViewZozer};
    if (zozer)
        return {ViewDiag, ViewZozer, ViewEobd};
    return {ViewDiag, ViewEobd};
}

double DayDifference(const QDateTime& a, const QDateTime& b)
{
    return DaySerial(a) - DaySerial(b);
}

QByteArray RecordSettingsText(const QString& settingsFile, const QByteArray& content, QByteArray* rest)
{
    const QByteArray text = LowerSuffix(QFileInfo(settingsFile).fileName()) == QLatin1String(".obd")
                                ? EOBDFile::IniText(content)
                                : content;
    if (rest)
        *rest = content.mid(text.size());
    return text;
}

platform::TIniFile ReadRecordSettings(const QString& settingsFile)
{
    if (LowerSuffix(QFileInfo(settingsFile).fileName()) != QLatin1String(".obd"))
        return platform::TIniFile(settingsFile);
    QByteArray content;
    platform::SafeFile f;
    if (f.Open(settingsFile) != platform::SafeFile::Ok || f.Size() > EOBDFile::kMaxFileSize ||
        !f.ReadAll(&content, EOBDFile::kMaxFileSize))
        content.clear();
    return platform::TIniFile::FromText(RecordSettingsText(settingsFile, content));
}

QString RecordCustomerId(const QString& filePath)
{
    const QString ext = LowerSuffix(QFileInfo(filePath).fileName());
    const QString source = (ext == QLatin1String(".err") || ext == QLatin1String(".obd"))
        ? filePath
        : filePath + QStringLiteral(".ini");
    if (!QFileInfo(source).isFile())
        return QString();
    return ReadRecordSettings(source).ReadString(kListInfo, kIdName);
}

FileStamp StampOf(const QString& path)
{
    FileStamp stamp;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

FileScanResult ScanFolder(const QString& folder, int view, int loadLastDays, const QDate& today,
                          const UserList* users)
{
    FileScanResult result;
    if (folder.isEmpty())
        return result;
    const QDir dir(folder);
    if (!dir.exists())
        return result;
    // Crash leftovers of the suite's writers go the first time the program
    // looks at the folder; those that stay (in use, or still young) are
    // hidden files and never listed.
    platform::RemoveStaleTemporariesOnce(folder);
    const QDateTime startOfToday(today, QTime(0, 0));
    // The entries one at a time, in the file system's order, until the cap:
    // what the scan holds follows the rows it takes, not the folder's size.
    // Hidden ones are left out here, before the day limit looks at them.
    QDirIterator entries(folder, QDir::Files | QDir::NoDotAndDotDot);
    int counter = kMaxFileRows;
    while (counter > 0 && entries.hasNext()) {
        const QFileInfo fi = entries.nextFileInfo();
        if (!fi.isFile() || IsHiddenName(fi.fileName()))
            continue;
        // The empty placeholder of a move that was killed on a file system
        // without a no-replace rename holds no record (it is left in place:
        // a new record may take the name as it replaces a file).
        if (platform::IsNamePlaceholder(fi.filePath()))
            continue;
        QDateTime when = fi.lastModified();
        when.setTime(QTime(when.time().hour(), when.time().minute(), when.time().second()));
        if (loadLastDays != 0) {
            const double days = std::trunc(std::fabs(DayDifference(when, startOfToday)));
            if (days > loadLastDays) {
                result.olderFilesSkipped = true;
                continue;
            }
        }
        if (!ViewListsName(fi.fileName(), view))
            continue;
        RowData row;
        // The file as it is now, before its customer is read: a file written
        // in between is later taken for one changed since it was listed.
        row.Stamp = StampOf(fi.filePath());
        row.FileName = fi.fileName();
        row.FileSize = fi.size();
        row.FileDate = when;
        row.CustomerId = RecordCustomerId(fi.filePath());
        if (users && !row.CustomerId.isEmpty()) {
            const int i = users->IndexOf(row.CustomerId);
            if (i >= 0)
                row.CustomerName = users->Users()[static_cast<size_t>(i)].FullName;
        }
        result.rows.push_back(std::move(row));
        --counter;
    }
    result.listCapped = counter == 0;
    return result;
}

int CompareText(const QString& a, const QString& b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int d = int(FoldAz(a[i]).unicode()) - int(FoldAz(b[i]).unicode());
        if (d != 0)
            return d;
    }
    return Sign(int64_t(a.size()) - int64_t(b.size()));
}

int CompareNameAsc(const RowData& a, const RowData& b) { return CompareText(a.FileName, b.FileName); }
int CompareNameDesc(const RowData& a, const RowData& b) { return CompareText(b.FileName, a.FileName); }
int CompareSizeDesc(const RowData& a, const RowData& b) { return Sign(b.FileSize - a.FileSize); }
int CompareSizeAsc(const RowData& a, const RowData& b) { return Sign(a.FileSize - b.FileSize); }
int CompareDateDesc(const RowData& a, const RowData& b)
{
    return Sign(b.FileDate.toMSecsSinceEpoch() - a.FileDate.toMSecsSinceEpoch());
}
int CompareDateAsc(const RowData& a, const RowData& b)
{
    return Sign(a.FileDate.toMSecsSinceEpoch() - b.FileDate.toMSecsSinceEpoch());
}
int CompareCustomerAsc(const RowData& a, const RowData& b) { return CompareText(a.CustomerName, b.CustomerName); }
int CompareCustomerDesc(const RowData& a, const RowData& b) { return CompareText(b.CustomerName, a.CustomerName); }

int32_t ClickedSortState(int32_t before, int column)
{
    uint32_t state = static_cast<uint32_t>(column) & 0xFFu;
    if (!SortBit31(before))
        state |= 0x80000000u;
    return static_cast<int32_t>(state);
}

void SortRows(std::vector<RowData>& rows, int32_t sortState)
{
    const bool set = SortBit31(sortState);
    int (*cmp)(const RowData&, const RowData&) = nullptr;
    switch (SortColumn(sortState)) {
    case 2: cmp = set ? CompareSizeDesc : CompareSizeAsc; break;
    case 3: cmp = set ? CompareDateDesc : CompareDateAsc; break;
    case 4: cmp = set ? CompareCustomerAsc : CompareCustomerDesc; break;
    default: cmp = set ? CompareNameAsc : CompareNameDesc; break;
    }
    std::stable_sort(rows.begin(), rows.end(), [cmp](const RowData& a, const RowData& b) { return cmp(a, b) < 0; });
}

QString FormatFileDate(const QDateTime& date)
{
    const QString day = date.date().toString(QStringLiteral("dd.MM.yyyy"));
    if (date.time() == QTime(0, 0))
        return day;
    return day + QLatin1Char(' ') + date.time().toString(QStringLiteral("hh:mm:ss"));
}

QStringList FileRowCells(const RowData& row, int number)
{
    return {QString::number(number), row.FileName, FormatSize(row.FileSize), FormatFileDate(row.FileDate),
            row.CustomerName};
}

bool SameCustomerId(const QString& a, const QString& b)
{
    return CompareText(a, b) == 0;
}

} // namespace tomvera
