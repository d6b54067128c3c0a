#include "tomvera/RecordEdit.h"
#include "tomvera/FileList.h"
#include "tomvera/Lang.h"
#include "common/ResultFile.h"
#include "platform/codepage.h"
#include "platform/debuglog.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/safefile.h"
#include "platform/system_reason.h"
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tomvera {

namespace {

// A record's description and customer: the keys of the fault protocol's
// [INFO], which EOBD records and the side files of other records share.
namespace rf = velstra::resultfile;
const QString& kRecordInfo = rf::Info;

// The description field of a log header: offset and size.
constexpr qint64 kSdfDescriptionOffset = 8;
constexpr qint64 kSdfDescriptionSize = 256;

bool Fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

bool PathTaken(const QByteArray& path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

// A settings file is a few kilobytes; the INI class reads no more than this.
constexpr qint64 kMaxSettingsFile = 16 * 1024 * 1024;

RecordResult Said(QString* error, RecordResult result, const QString& text)
{
    if (error)
        *error = text;
    return result;
}

// The program's words for a record that another archive changed, took away
// or holds, with its path.
QString RecordText(int text, const QString& path)
{
    return GetLangText(text) + QLatin1Char('\n') + path;
}

// The values of a settings file's text; `description` is the default of a
// ".sdf" without a side file.
RecordValues ValuesOf(const platform::TIniFile& ini, const QString& description)
{
    RecordValues v;
    v.Name = ini.ReadString(kRecordInfo, rf::Name, description);
    v.VIN = ini.ReadString(kRecordInfo, rf::VIN);
    v.SPZ = ini.ReadString(kRecordInfo, rf::SPZ);
    v.IDName = ini.ReadString(kRecordInfo, rf::IDName);
    return v;
}

void ApplyChange(platform::TIniFile& ini, const RecordValues& values, int change)
{
    if (change == ChangeValues) {
        ini.WriteString(kRecordInfo, rf::Name, values.Name);
        ini.WriteString(kRecordInfo, rf::VIN, values.VIN);
        ini.WriteString(kRecordInfo, rf::SPZ, values.SPZ);
    } else {
        ini.WriteString(kRecordInfo, rf::IDName, values.IDName);
    }
}

// Holds the record at `path` and checks that it is still the file shown:
// Done while it is held; any other result with its text.
RecordResult HoldShown(platform::HeldFile& held, const QString& path, const FileStamp& shown, int waitMs,
                       QString* error)
{
    switch (held.Hold(path, waitMs)) {
    case platform::HeldFile::Held:
        break;
    case platform::HeldFile::Absent:
        return Said(error, RecordResult::Gone, RecordText(kTextRecordGone, path));
    case platform::HeldFile::Busy:
        return Said(error, RecordResult::Busy, RecordText(kTextRecordBusy, path));
    case platform::HeldFile::Refused:
        // A record that was a link when it was shown: links are not changed.
        if (!shown.exists && RecordIsLink(path))
            return Said(error, RecordResult::Refused, RecordText(kTextRecordIsLink, path));
        return Said(error, RecordResult::Failed, held.errorText());
    case platform::HeldFile::Error:
        return Said(error, RecordResult::Failed, held.errorText());
    }
    // Held, the name names the file locked: another archive cannot change
    // it until it is let go.
    if (!shown.exists || StampOf(path) != shown)
        return Said(error, RecordResult::Changed, RecordText(kTextRecordChanged, path));
    return RecordResult::Done;
}

// Stores the change into the held settings file while it holds `shown`
// (a settings file that exists gives no default description).
RecordResult StoreHeld(platform::HeldFile& held, const QString& settings, const QString& recordPath,
                       const RecordValues& shown, const RecordValues& values, int change, QString* error)
{
    QByteArray content;
    if (!held.ReadAll(&content, kMaxSettingsFile))
        return Said(error, RecordResult::Failed, settings + QLatin1Char('\n') + held.errorText());
    platform::TIniFile ini = platform::TIniFile::FromText(content);
    if (!SameRecordValues(ValuesOf(ini, QString()), shown))
        return Said(error, RecordResult::Changed, RecordText(kTextRecordChanged, recordPath));
    ApplyChange(ini, values, change);
    const QByteArray out = ini.Text();
    if (out == content)
        return RecordResult::Done;
    // Only the file held is replaced: one another program moved onto the
    // name, or the held one moved away or removed, is left as it is.
    QString reason;
    int err = 0;
    if (!held.Replace(out, &reason, &err)) {
        if (err == EEXIST)
            return Said(error, RecordResult::Changed, RecordText(kTextRecordChanged, recordPath));
        if (err == ENOENT)
            return Said(error, RecordResult::Gone, RecordText(kTextRecordGone, recordPath));
        return Said(error, RecordResult::Failed, settings + QLatin1Char('\n') + reason);
    }
    return RecordResult::Done;
}

// The graph settings of a plain graph file go with it.
void EraseGraphSettingsOf(const QString& path)
{
    if (RecordExtension(path) != QLatin1String(".csv"))
        return;
    const QString graphSettings = path.left(path.size() - 4) + QStringLiteral(".ini");
    if (!QFileInfo(graphSettings).isFile())
        return;
    const platform::TIniFile ini(graphSettings);
    if (!ini.ValueExists(QStringLiteral("ACTIVE"), QStringLiteral("CH1")))
        return;
    if (::unlink(QFile::encodeName(graphSettings).constData()) != 0)
        platform::DebugLog(QStringLiteral("Tomvera: %1 could not be deleted: %2")
                               .arg(graphSettings, platform::SystemReasonForLog(errno)));
}

} // namespace

bool RecordIsLink(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

QString RecordExtension(const QString& fileName)
{
    const QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

QString RecordSettingsFile(const QString& path)
{
    const QString ext = RecordExtension(path);
    if (ext == QLatin1String(".err") || ext == QLatin1String(".obd"))
        return path;
    return path + QStringLiteral(".ini");
}

QString SdfDescription(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return QString();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(kSdfDescriptionOffset))
        return QString();
    QByteArray field = f.read(kSdfDescriptionSize);
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    return platform::FromCp1250(field);
}

RecordValues ReadRecordValues(const QString& path)
{
    const QString settings = RecordSettingsFile(path);
    QString description;
    if (RecordExtension(path) == QLatin1String(".sdf") && !QFileInfo::exists(settings))
        description = SdfDescription(path);
    if (!QFileInfo(settings).isFile()) {
        RecordValues v;
        v.Name = description;
        return v;
    }
    return ValuesOf(platform::TIniFile(settings), description);
}

bool SameRecordValues(const RecordValues& a, const RecordValues& b)
{
    return a.Name == b.Name && a.VIN == b.VIN && a.SPZ == b.SPZ && a.IDName == b.IDName;
}

RecordShown LookAtRecord(const QString& path)
{
    RecordShown shown;
    // The file first: were it written after its values were read, its
    // stamp would be the older one, and a later action refused.
    shown.record = StampOf(path);
    shown.values = ReadRecordValues(path);
    return shown;
}

RecordResult StoreRecordValues(const QString& path, const RecordShown& shown, const RecordValues& values, int change,
                               QString* error, int holdWaitMs)
{
    if (change != ChangeValues && change != ChangeCustomer)
        return RecordResult::Done;
    platform::HeldFile record;
    if (const RecordResult held = HoldShown(record, path, shown.record, holdWaitMs, error); held != RecordResult::Done)
        return held;
    const QString settings = RecordSettingsFile(path);
    if (settings == path)
        return StoreHeld(record, path, path, shown.values, values, change, error);
    // A side file: held too, after the record, as every archive holds them.
    platform::HeldFile side;
    switch (side.Hold(settings, holdWaitMs)) {
    case platform::HeldFile::Held:
        return StoreHeld(side, settings, path, shown.values, values, change, error);
    case platform::HeldFile::Absent:
        break;
    case platform::HeldFile::Busy:
        return Said(error, RecordResult::Busy, RecordText(kTextRecordBusy, path));
    case platform::HeldFile::Refused:
    case platform::HeldFile::Error:
        return Said(error, RecordResult::Failed, side.errorText());
    }
    // No side file yet: the values it gives are the defaults, and it is
    // made only while no other has come.
    RecordValues now;
    if (RecordExtension(path) == QLatin1String(".sdf"))
        now.Name = SdfDescription(path);
    if (!SameRecordValues(now, shown.values))
        return Said(error, RecordResult::Changed, RecordText(kTextRecordChanged, path));
    platform::TIniFile ini = platform::TIniFile::FromText(QByteArray());
    ApplyChange(ini, values, change);
    QString reason;
    switch (platform::CreateNewFile(settings, ini.Text(), &reason)) {
    case platform::NewFile::Created:
        return RecordResult::Done;
    case platform::NewFile::Taken:
        return Said(error, RecordResult::Changed, RecordText(kTextRecordChanged, path));
    case platform::NewFile::Failed:
        break;
    }
    return Said(error, RecordResult::Failed, reason);
}

int FileNameBytes(const QString& name)
{
    return static_cast<int>(QFile::encodeName(name).size());
}

int RecordNameRefusal(const QString& name, const std::vector<int>& views, int reserve)
{
    if (!platform::IsPlainFileName(name))
        return kTextInvalidName;
    if (FileNameBytes(name) > kMaxFileNameBytes - reserve)
        return kTextNameTooLong;
    static const std::vector<int> archiveViews{ViewDiag, ViewEobd};
    for (const int view : views.empty() ? archiveViews : views)
        if (ViewListsName(name, view))
            return 0;
    // Listed nowhere: the record could not be found again.
    if (IsHiddenName(name))
        return kTextHiddenName;
    if (RecordExtension(name) == QLatin1String(".ini"))
        return kTextSettingsName;
    return kTextObdInZozerFolder;
}

QString RenameRefusal(const QString& folder, const QString& oldName, const QString& newName,
                      const std::vector<int>& views)
{
    if (!platform::IsPlainFileName(oldName))
        return GetLangText(kTextInvalidName);
    // A side file that follows the record takes its name with ".ini".
    const bool hasSide = PathTaken(QFile::encodeName(folder + oldName + QStringLiteral(".ini")));
    const int reserve = hasSide ? 4 : 0;
    if (const int text = RecordNameRefusal(newName, views, reserve))
        return GetLangText(text);
    if (newName == oldName)
        return QString();
    if (PathTaken(QFile::encodeName(folder + newName)))
        return GetLangText(kTextNameTaken);
    // The side file must be able to follow before the record moves.
    const QString sideTo = folder + newName + QStringLiteral(".ini");
    if (hasSide && PathTaken(QFile::encodeName(sideTo)))
        return sideTo + QLatin1Char('\n') + GetLangText(kTextNameTaken);
    return QString();
}

bool RenameRecord(const QString& folder, const QString& oldName, const QString& newName,
                  const std::vector<int>& views, QString* error)
{
    const QString refusal = RenameRefusal(folder, oldName, newName, views);
    if (!refusal.isEmpty())
        return Fail(error, refusal);
    if (newName == oldName)
        return true;
    const QString from = folder + oldName;
    const QString to = folder + newName;
    const QString sideFrom = from + QStringLiteral(".ini");
    const QString sideTo = to + QStringLiteral(".ini");
    const bool hasSide = PathTaken(QFile::encodeName(sideFrom));
    // Names taken since the look above are refused by the moves themselves.
    auto failed = [&](const QString& path, int err) {
        if (err == EEXIST)
            return Fail(error, (path == to ? QString() : path + QLatin1Char('\n')) + GetLangText(kTextNameTaken));
        return Fail(error, GetLangText(kTextRenameFailed) + QLatin1Char('\n') + path + QStringLiteral(": ") +
                               platform::SystemReason(err));
    };
    if (const int err = platform::RenameNoReplace(from, to))
        return failed(err == EEXIST ? to : from, err);
    if (!hasSide)
        return true;
    if (const int err = platform::RenameNoReplace(sideFrom, sideTo)) {
        if (const int back = platform::RenameNoReplace(to, from))
            platform::DebugLog(QStringLiteral("Tomvera: %1 could not be moved back to %2: %3")
                                   .arg(to, from, platform::SystemReasonForLog(back)));
        return failed(err == EEXIST ? sideTo : sideFrom, err);
    }
    return true;
}

RecordResult RenameShownRecord(const QString& folder, const QString& oldName, const QString& newName,
                               const FileStamp& shown, const std::vector<int>& views, QString* error, int holdWaitMs)
{
    if (const QString refusal = RenameRefusal(folder, oldName, newName, views); !refusal.isEmpty())
        return Said(error, RecordResult::Refused, refusal);
    platform::HeldFile record;
    if (const RecordResult held = HoldShown(record, folder + oldName, shown, holdWaitMs, error);
        held != RecordResult::Done)
        return held;
    // The lock stays with the file under its new name until it is let go.
    QString reason;
    if (!RenameRecord(folder, oldName, newName, views, &reason))
        return Said(error, RecordResult::Failed, reason);
    return RecordResult::Done;
}

RecordResult EraseShownRecord(const QString& path, const FileStamp& shown, QString* error, int holdWaitMs)
{
    platform::HeldFile record;
    if (const RecordResult held = HoldShown(record, path, shown, holdWaitMs, error); held != RecordResult::Done)
        return held;
    QString reason;
    if (!record.Remove(&reason))
        return Said(error, RecordResult::Failed, reason);
    EraseGraphSettingsOf(path);
    return RecordResult::Done;
}

QString PathInFolder(const QString& folder, const QString& name)
{
    if (!platform::IsPlainFileName(name))
        return QString();
    return folder + name;
}

QString InsertFileDate(const QString& text, const QDateTime& date)
{
    const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    return base + date.toString(QStringLiteral(" (yyyy-MM-dd hh.mm.ss)")) + ext;
}

} // namespace tomvera
