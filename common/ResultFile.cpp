#include "common/ResultFile.h"
#include "platform/inifile.h"
#include "platform/safefile.h"
#include <QFileInfo>
#include <QLocale>

namespace velstra {

namespace {

const QString kInfo = QStringLiteral("INFO");
const char* const kUnitSections[] = {"MODULE", "IDENTIFICATION", "ERRORS", "PARAMETERS"};

bool HasSection(const QStringList& sections, const QString& name)
{
    for (const QString& s : sections)
        if (s.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString Hex(int32_t v)
{
    return QStringLiteral("0x") + QString::number(static_cast<uint32_t>(v), 16).toUpper();
}

bool IsAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

bool IsAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

void WriteLines(platform::TIniFile& ini, const QString& section, const char* stem, const QStringList& lines)
{
    ini.WriteInteger(section, QStringLiteral("count"), static_cast<int>(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i)
        ini.WriteString(section, QLatin1String(stem) + QString::number(i + 1), OneLine(lines[i]));
}

} // namespace

QString OneLine(const QString& text)
{
    return platform::TIniFile::CleanValue(text);
}

QString ResultDateText(const QDate& date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString ResultTimeText(const QTime& time)
{
    // The long time format shows the seconds; a time zone part has no place
    // in the file.
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    if (format.isEmpty())
        format = QStringLiteral("HH:mm:ss");
    return time.toString(format);
}

QString NextUnitSuffix(const QStringList& sections)
{
    bool any = false;
    for (const char* name : kUnitSections)
        any = any || HasSection(sections, QLatin1String(name));
    if (!any)
        return QString();
    for (int n = 1;; ++n) {
        const QString suffix = QStringLiteral("_%1").arg(n, 2, 10, QLatin1Char('0'));
        bool taken = false;
        for (const char* name : kUnitSections)
            taken = taken || HasSection(sections, QLatin1String(name) + suffix);
        if (!taken)
            return suffix;
    }
}

bool WriteResultFile(const QString& file, const ResultUnit& unit, bool append, QString* error)
{
    platform::TIniFile ini(file);
    const bool stored = ini.Update([&](platform::TIniFile& f) {
        if (!append) {
            f.Clear();
            f.WriteString(kInfo, QStringLiteral("Serial"), unit.Serial);
            f.WriteString(kInfo, QStringLiteral("Time"), ResultTimeText(unit.Started.time()));
            f.WriteString(kInfo, QStringLiteral("Date"), ResultDateText(unit.Started.date()));
            f.WriteString(kInfo, QStringLiteral("Version"), QStringLiteral("1.0"));
        }
        if (!unit.Comment.isEmpty())
            f.WriteString(kInfo, QStringLiteral("Name"), unit.Comment);
        if (!unit.VIN.isEmpty())
            f.WriteString(kInfo, QStringLiteral("VIN"), unit.VIN);
        if (!unit.Plate.isEmpty())
            f.WriteString(kInfo, QStringLiteral("SPZ"), unit.Plate);

        const QString suffix = NextUnitSuffix(f.ReadSections());
        const QString module = QStringLiteral("MODULE") + suffix;
        const ResultSelection& m = unit.Module;
        f.WriteString(module, QStringLiteral("Manuf"), m.Manuf);
        f.WriteString(module, QStringLiteral("Manuf123"), Hex(m.Manuf123));
        f.WriteString(module, QStringLiteral("Car"), m.Car);
        f.WriteString(module, QStringLiteral("Car123"), Hex(m.Car123));
        f.WriteString(module, QStringLiteral("ECU"), m.ECU);
        f.WriteString(module, QStringLiteral("ECU123"), Hex(m.ECU123));
        f.WriteString(module, QStringLiteral("Type"), m.Type);
        f.WriteString(module, QStringLiteral("Type123"), QString::number(m.Type123));
        f.WriteString(module, QStringLiteral("Mserial"), QString::number(m.Mserial));

        WriteLines(f, QStringLiteral("IDENTIFICATION") + suffix, "idn", unit.IdentLines);
        if (unit.Errors)
            WriteLines(f, QStringLiteral("ERRORS") + suffix, "err", *unit.Errors);
        if (unit.Params) {
            const QString section = QStringLiteral("PARAMETERS") + suffix;
            const QStringList& lines = *unit.Params;
            f.WriteInteger(section, QStringLiteral("count"), static_cast<int>(lines.size()));
            if (unit.ParamDetails) {
                f.WriteString(section, QStringLiteral("name"), unit.ProcedureName);
                f.WriteString(section, QStringLiteral("flags"), QString::number(unit.DisplayFlags));
            }
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QString n = QString::number(i + 1);
                f.WriteString(section, QStringLiteral("par") + n, OneLine(lines[i]));
                if (unit.ParamDetails) {
                    const int32_t type = static_cast<size_t>(i) < unit.ParamTypes.size()
                                             ? unit.ParamTypes[static_cast<size_t>(i)]
                                             : 0;
                    f.WriteString(section, QStringLiteral("type") + n, QString::number(type));
                }
            }
        }
    });
    if (!stored && error)
        *error = ini.LastError().isEmpty() ? QStringLiteral("%1: the file could not be written").arg(file)
                                           : ini.LastError();
    return stored;
}

ResultDefaults ReadResultDefaults(const QString& file, const QString& vehicle)
{
    ResultDefaults d;
    d.Vehicle = vehicle;
    if (file.isEmpty() || !platform::RegularFileExists(file))
        return d;
    const platform::TIniFile ini(file);
    d.Comment = ini.ReadString(kInfo, QStringLiteral("Name"));
    d.VIN = ini.ReadString(kInfo, QStringLiteral("VIN"));
    d.Plate = ini.ReadString(kInfo, QStringLiteral("SPZ"));
    d.Vehicle = ini.ReadString(QStringLiteral("MODULE"), QStringLiteral("Car"), vehicle);
    return d;
}

bool IsVin(const QString& text)
{
    if (text.size() != 17)
        return false;
    bool digit = false;
    for (const QChar c : text) {
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c))
            return false;
        digit = digit || IsAsciiDigit(c);
    }
    const bool letterInFirstThree = IsAsciiLetter(text[0]) || IsAsciiLetter(text[1]) || IsAsciiLetter(text[2]);
    return digit && letterInFirstThree;
}

QString FindVin(const QStringList& identLines)
{
    const QString tabs = QStringLiteral("\t\t\t");
    for (const QString& line : identLines) {
        const qsizetype at = line.indexOf(tabs);
        if (at < 0)
            continue;
        const QString value = line.mid(at + 3, 18);
        if (IsVin(value))
            return value;
    }
    return QString();
}

QString ProposedResultName(const QString& manuf, const QString& car, const QDate& date)
{
    QString name = manuf + QLatin1Char('_') + car + QLatin1Char('_') + date.toString(QStringLiteral("dd-MM-yyyy"));
    static const QString bad = QStringLiteral("\\/:*?\"<>|");
    for (QChar& c : name)
        if (c.unicode() < 32 || c.unicode() == 127 || bad.contains(c))
            c = QLatin1Char('_');
    return name;
}

QString NumberedResultName(const QString& folder, const QString& name, const QString& ext)
{
    QString base = folder;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    if (!QFileInfo::exists(base + name + ext))
        return name;
    for (int n = 1;; ++n) {
        const QString candidate = name + QStringLiteral("_(") + QString::number(n) + QLatin1Char(')');
        if (!QFileInfo::exists(base + candidate + ext))
            return candidate;
    }
}

QString WithExtension(const QString& file, const QString& ext)
{
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot > slash + 1)   // a leading dot names the file, it is no extension
        return file.left(dot) + ext;
    return file + ext;
}

} // namespace velstra
