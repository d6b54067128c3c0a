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
#include <optional>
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
    // An EOBD record's terminator and checksum follow its text as they are.
    QByteArray rest;
    platform::TIniFile ini = platform::TIniFile::FromText(RecordSettingsText(settings, content, &rest));
    if (!SameRecordValues(ValuesOf(ini, QString()), shown))
        return Said(error, RecordResult::Changed, RecordText(kTextRecordChanged, recordPath));
    ApplyChange(ini, values, change);
    const QByteArray out = ini.Text() + rest;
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

// The graph settings of a plain graph file go with it: only the file that
// holds [ACTIVE] CH1 when it is held and read, and only while it is still
// that file (a file another program moves onto the name meanwhile stays).
// What cannot be erased is logged; the record is erased all the same.
void EraseGraphSettingsOf(const QString& path)
{
    if (RecordExtension(path) != QLatin1String(".csv"))
        return;
    const QString graphSettings = path.left(path.size() - 4) + QStringLiteral(".ini");
    platform::HeldFile held;
    switch (held.Hold(graphSettings, 0)) {
    case platform::HeldFile::Held:
        break;
    case platform::HeldFile::Absent:
    case platform::HeldFile::Refused:   // a link or a folder is not the graph's settings file
        return;
    case platform::HeldFile::Busy:
    case platform::HeldFile::Error:
        platform::DebugLog(QStringLiteral("Tomvera: %1 was not deleted: %2").arg(graphSettings, held.errorText()));
        return;
    }
    QByteArray content;
    if (!held.ReadAll(&content, kMaxSettingsFile)) {
        platform::DebugLog(QStringLiteral("Tomvera: %1 was not deleted: %2").arg(graphSettings, held.errorText()));
        return;
    }
    if (!platform::TIniFile::FromText(content).ValueExists(QStringLiteral("ACTIVE"), QStringLiteral("CH1")))
        return;
    QString reason;
    if (!held.Remove(&reason))
        platform::DebugLog(QStringLiteral("Tomvera: %1 was not deleted: %2").arg(graphSettings, reason));
}

// What a move of a held record or side file said, as the rename says it:
// the new name taken, the file changed or gone, or the failure.
RecordResult MoveSaid(int err, const QString& from, const QString& to, const QString& recordPath, QString* error)
{
    switch (err) {
    case 0:
        return RecordResult::Done;
    case EEXIST:
        return Said(error, RecordResult::Failed,
                    (from == recordPath ? QString() : to + QLatin1Char('\n')) + GetLangText(kTextNameTaken));
    case ESTALE:
        return Said(error, RecordResult::Changed, RecordText(kTextRecordChanged, recordPath));
    case ENOENT:
        return Said(error, from == recordPath ? RecordResult::Gone : RecordResult::Changed,
                    RecordText(from == recordPath ? kTextRecordGone : kTextRecordChanged, recordPath));
    default:
        return Said(error, RecordResult::Failed,
                    GetLangText(kTextRenameFailed) + QLatin1Char('\n') + from + QStringLiteral(": ") +
                        platform::SystemReason(err));
    }
}

// Moves the held record at folder + oldName to folder + newName, then its
// side file (oldName + ".ini", held too when it is a regular file, after
// the record, as every archive holds them); each move takes only the file
// held, as it was when it was held (platform::HeldFile::MoveTo). When the
// side file cannot follow, the record goes back. The result and its text
// as RenameShownRecord gives them.
RecordResult MoveHeldRecord(platform::HeldFile& record, const QString& folder, const QString& oldName,
                            const QString& newName, int holdWaitMs, QString* error)
{
    const QString from = folder + oldName;
    const QString to = folder + newName;
    const QString sideFrom = from + QStringLiteral(".ini");
    const QString sideTo = to + QStringLiteral(".ini");
    platform::HeldFile side;
    // A link or a folder in the side file's place is moved along as it
    // stands, as before the record was held.
    std::optional<platform::ExpectedFile> unheldSide = platform::ExpectedFileAt(sideFrom);
    if (unheldSide && unheldSide->type == S_IFREG)
        unheldSide.reset();
    switch (unheldSide ? platform::HeldFile::Absent : side.Hold(sideFrom, holdWaitMs)) {
    case platform::HeldFile::Held:
    case platform::HeldFile::Absent:
        break;
    case platform::HeldFile::Busy:
        return Said(error, RecordResult::Busy, RecordText(kTextRecordBusy, from));
    case platform::HeldFile::Refused:   // became a link or a folder a moment ago
        unheldSide = platform::ExpectedFileAt(sideFrom);
        if (unheldSide)
            break;
        [[fallthrough]];
    case platform::HeldFile::Error:
        return Said(error, RecordResult::Failed,
                    GetLangText(kTextRenameFailed) + QLatin1Char('\n') + side.errorText());
    }
    int err = 0;
    record.MoveTo(to, nullptr, &err);
    if (err != 0)
        return MoveSaid(err, from, to, from, error);
    if (side.IsHeld())
        side.MoveTo(sideTo, nullptr, &err);
    else if (unheldSide)
        err = platform::MoveExpectedFile(sideFrom, sideTo, *unheldSide);
    if (err == 0)
        return RecordResult::Done;
    int back = 0;
    if (!record.MoveTo(from, nullptr, &back))
        platform::DebugLog(QStringLiteral("Tomvera: %1 could not be moved back to %2: %3")
                               .arg(to, from, platform::SystemReasonForLog(back)));
    return MoveSaid(err, sideFrom, sideTo, from, error);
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
    return ValuesOf(ReadRecordSettings(settings), description);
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
    platform::HeldFile record;
    if (record.Hold(from) != platform::HeldFile::Held)
        return Fail(error, GetLangText(kTextRenameFailed) + QLatin1Char('\n') + record.errorText());
    return MoveHeldRecord(record, folder, oldName, newName, 10000, error) == RecordResult::Done;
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
    if (newName == oldName)
        return RecordResult::Done;
    // The lock stays with the file under its new name until it is let go.
    return MoveHeldRecord(record, folder, oldName, newName, holdWaitMs, error);
}

RecordResult EraseShownRecord(const QString& path, const FileStamp& shown, QString* error, int holdWaitMs)
{
    platform::HeldFile record;
    if (const RecordResult held = HoldShown(record, path, shown, holdWaitMs, error); held != RecordResult::Done)
        return held;
    // Only the record held is taken away: another file moved onto the name
    // meanwhile stays, and one that cannot go back is kept beside it.
    QString reason;
    int err = 0;
    if (!record.Remove(&reason, &err)) {
        if (err == EEXIST)
            return Said(error, RecordResult::Changed, RecordText(kTextRecordChanged, path));
        if (err == ENOENT)
            return Said(error, RecordResult::Gone, RecordText(kTextRecordGone, path));
        return Said(error, RecordResult::Failed, reason);
    }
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
