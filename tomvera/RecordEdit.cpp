#include "tomvera/RecordEdit.h"
#include "tomvera/FileList.h"
#include "tomvera/Lang.h"
#include "common/ResultFile.h"
#include "platform/codepage.h"
#include "platform/debuglog.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/safefile.h"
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

} // namespace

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
    RecordValues v;
    const QString settings = RecordSettingsFile(path);
    QString description;
    if (RecordExtension(path) == QLatin1String(".sdf") && !QFileInfo::exists(settings))
        description = SdfDescription(path);
    if (!QFileInfo(settings).isFile()) {
        v.Name = description;
        return v;
    }
    const platform::TIniFile ini(settings);
    v.Name = ini.ReadString(kRecordInfo, rf::Name, description);
    v.VIN = ini.ReadString(kRecordInfo, rf::VIN);
    v.SPZ = ini.ReadString(kRecordInfo, rf::SPZ);
    v.IDName = ini.ReadString(kRecordInfo, rf::IDName);
    return v;
}

bool WriteRecordValues(const QString& settingsFile, const RecordValues& values, int change, QString* error)
{
    if (change != ChangeValues && change != ChangeCustomer)
        return true;
    platform::TIniFile ini(settingsFile);
    if (change == ChangeValues) {
        ini.WriteString(kRecordInfo, rf::Name, values.Name);
        ini.WriteString(kRecordInfo, rf::VIN, values.VIN);
        ini.WriteString(kRecordInfo, rf::SPZ, values.SPZ);
    } else {
        ini.WriteString(kRecordInfo, rf::IDName, values.IDName);
    }
    if (!ini.UpdateFile())
        return Fail(error, settingsFile + QLatin1Char('\n') + ini.LastError());
    return true;
}

int RecordNameRefusal(const QString& name, const std::vector<int>& views)
{
    if (!platform::IsPlainFileName(name))
        return kTextInvalidName;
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
    if (const int text = RecordNameRefusal(newName, views))
        return GetLangText(text);
    if (newName == oldName)
        return QString();
    if (PathTaken(QFile::encodeName(folder + newName)))
        return GetLangText(kTextNameTaken);
    // The side file must be able to follow before the record moves.
    const QString sideTo = folder + newName + QStringLiteral(".ini");
    if (PathTaken(QFile::encodeName(folder + oldName + QStringLiteral(".ini"))) && PathTaken(QFile::encodeName(sideTo)))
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
                               qt_error_string(err));
    };
    if (const int err = platform::RenameNoReplace(from, to))
        return failed(err == EEXIST ? to : from, err);
    if (!hasSide)
        return true;
    if (const int err = platform::RenameNoReplace(sideFrom, sideTo)) {
        if (const int back = platform::RenameNoReplace(to, from))
            platform::DebugLog(QStringLiteral("Tomvera: %1 could not be moved back to %2: %3")
                                   .arg(to, from, qt_error_string(back)));
        return failed(err == EEXIST ? sideTo : sideFrom, err);
    }
    return true;
}

bool EraseRecord(const QString& path, QString* error)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return Fail(error, qt_error_string(errno));
    if (RecordExtension(path) != QLatin1String(".csv"))
        return true;
    const QString graphSettings = path.left(path.size() - 4) + QStringLiteral(".ini");
    if (!QFileInfo(graphSettings).isFile())
        return true;
    const platform::TIniFile ini(graphSettings);
    if (!ini.ValueExists(QStringLiteral("ACTIVE"), QStringLiteral("CH1")))
        return true;
    if (::unlink(QFile::encodeName(graphSettings).constData()) != 0)
        platform::DebugLog(QStringLiteral("Tomvera: %1 could not be deleted: %2")
                               .arg(graphSettings, qt_error_string(errno)));
    return true;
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
