/*
 * Writes units of the fault protocol into INI text and reads such files back. AddUnit is the one
 * place that fills a TIniFile with a unit: WriteResultFile runs it inside TIniFile::Update,
 * WriteNewResultFile runs it on empty text for StoreAgreed, and AppendResultFile runs it on the
 * current content inside RewriteAgreed. NextUnitSuffix chooses the unit's sections from the
 * sections already present. ResultFileReader parses the file itself into lower-cased sections and
 * keys, and its accessors build section names with UnitSuffix, just as AddUnit writes them.
 */
#include "common/ResultFile.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "platform/safefile.h"
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace velstra {

using namespace resultfile;

namespace {

// A unit number is taken when any of these four sections exists with its suffix.
const QString* const kUnitSections[] = {&Module, &Identification, &Errors, &Parameters};

bool HasSection(const QStringList& sections, const QString& name)
{
    for (const QString& s : sections)
        if (s.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString Hex(int32_t v)
{
    // The cast prints negatives as their 32-bit pattern: -1 gives "0xFFFFFFFF", 255 gives "0xFF".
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

void WriteLines(platform::TIniFile& ini, const QString& section, const QString& stem, const QStringList& lines)
{
    // The count comes first, then stem1 .. stemN; OneLine flattens each line, so a line break in a
    // device text cannot start a new key.
    ini.WriteInteger(section, Count, static_cast<int>(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i)
        ini.WriteString(section, stem + QString::number(i + 1), OneLine(lines[i]));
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
    // Dropping 't' removes the time zone part, and trimming removes the blank it leaves: "HH:mm:ss
    // t" becomes "HH:mm:ss". The fallback covers a locale format that was empty or held only the
    // zone.
    format.remove(QLatin1Char('t'));
    format = format.trimmed();
    if (format.isEmpty())
        format = QStringLiteral("HH:mm:ss");
    return time.toString(format);
}

QString resultfile::UnitSuffix(int unit)
{
    // Unit 7 gives "_07", unit 100 gives "_100", unit 0 gives "".
    return unit == 0 ? QString() : QStringLiteral("_%1").arg(unit, 2, 10, QLatin1Char('0'));
}

QString NextUnitSuffix(const QStringList& sections)
{
    bool any = false;
    for (const QString* name : kUnitSections)
        any = any || HasSection(sections, *name);
    // A text with none of the unsuffixed unit sections takes unit 0, with no suffix.
    if (!any)
        return QString();
    // The lowest number where none of the four sections exists wins, gaps included: with MODULE
    // and MODULE_02 present the next unit gets "_01".
    for (int n = 1;; ++n) {
        const QString suffix = UnitSuffix(n);
        bool taken = false;
        for (const QString* name : kUnitSections)
            taken = taken || HasSection(sections, *name + suffix);
        if (!taken)
            return suffix;
    }
}

namespace {

// One unit into the INI text `f`; `start`: the file begins with it.
void AddUnit(platform::TIniFile& f, const ResultUnit& unit, bool start)
{
    if (start) {
        // Starting clears all earlier content; Serial, Time, Date and Version are written only
        // then, while the texts below overwrite [INFO] on each save where they are not empty.
        f.Clear();
        f.WriteString(Info, Serial, unit.Serial);
        f.WriteString(Info, Time, ResultTimeText(unit.Started.time()));
        f.WriteString(Info, Date, ResultDateText(unit.Started.date()));
        f.WriteString(Info, Version, QStringLiteral("1.0"));
    }
    if (!unit.Comment.isEmpty())
        f.WriteString(Info, Name, unit.Comment);
    if (!unit.VIN.isEmpty())
        f.WriteString(Info, VIN, unit.VIN);
    if (!unit.Plate.isEmpty())
        f.WriteString(Info, SPZ, unit.Plate);

    // Taken after [INFO] is written; INFO is not a unit section, so it does not affect the number.
    const QString suffix = NextUnitSuffix(f.ReadSections());
    const QString module = Module + suffix;
    const ResultSelection& m = unit.Module;
    f.WriteString(module, Manuf, m.Manuf);
    // The three codes go out as hex; Type123 and Mserial go out as decimal.
    f.WriteString(module, Manuf123, Hex(m.Manuf123));
    f.WriteString(module, Car, m.Car);
    f.WriteString(module, Car123, Hex(m.Car123));
    f.WriteString(module, ECU, m.ECU);
    f.WriteString(module, ECU123, Hex(m.ECU123));
    f.WriteString(module, Type, m.Type);
    f.WriteString(module, Type123, QString::number(m.Type123));
    f.WriteString(module, Mserial, QString::number(m.Mserial));

    WriteLines(f, Identification + suffix, IdentPrefix, unit.IdentLines);
    if (unit.Errors)
        WriteLines(f, Errors + suffix, ErrorPrefix, *unit.Errors);
    if (unit.Params) {
        const QString section = Parameters + suffix;
        const QStringList& lines = *unit.Params;
        f.WriteInteger(section, Count, static_cast<int>(lines.size()));
        // Name and flags are written only with ParamDetails.
        if (unit.ParamDetails) {
            f.WriteString(section, ProcedureName, unit.ProcedureName);
            f.WriteString(section, Flags, QString::number(unit.DisplayFlags));
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString n = QString::number(i + 1);
            f.WriteString(section, ParamPrefix + n, OneLine(lines[i]));
            if (unit.ParamDetails) {
                // A line without a matching entry in ParamTypes is written as type 0.
                const int32_t type = static_cast<size_t>(i) < unit.ParamTypes.size()
                                         ? unit.ParamTypes[static_cast<size_t>(i)]
                                         : 0;
                f.WriteString(section, TypePrefix + n, QString::number(type));
            }
        }
    }
}

// Why a file of this folder cannot be written, as far as the folder tells:
// the errno, or 0 when nothing in the way is seen.
int FolderReason(const QString& file)
{
    // The checks run in order: the folder cannot be stat'ed (its errno), it is no directory
    // (ENOTDIR), or it lacks write and search access (its errno).
    const QByteArray folder = QFile::encodeName(QFileInfo(file).absolutePath());
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return ENOTDIR;
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return errno;
    return 0;
}

} // namespace

bool WriteResultFile(const QString& file, const ResultUnit& unit, bool append, QString* error, int* err)
{
    platform::TIniFile ini(file);
    // Reset so that the errno read after a failure comes from this update and not from an earlier
    // call.
    errno = 0;
    // append false means start is true: the text is cleared and [INFO] is written anew.
    const bool stored = ini.Update([&](platform::TIniFile& f) { AddUnit(f, unit, !append); });
    if (stored)
        return true;
    const int seen = errno;
    if (error)
        *error = ini.LastError().isEmpty() ? QStringLiteral("%1: the file could not be written").arg(file)
                                           : ini.LastError();
    if (err) {
        // A reason the folder shows is preferred over the errno left by the update.
        const int folder = FolderReason(file);
        *err = folder ? folder : seen;
    }
    return false;
}

platform::NewFile WriteNewResultFile(const QString& file, const ResultUnit& unit,
                                     const std::optional<platform::FileStamp>& replace, QString* error, int* err)
{
    // The text starts empty, so AddUnit writes unit 0 with its [INFO]; StoreAgreed decides from
    // `replace` whether the name may be written.
    platform::TIniFile text = platform::TIniFile::FromText(QByteArray());
    AddUnit(text, unit, true);
    return platform::StoreAgreed(file, text.Text(), replace, error, err);
}

platform::Rewrite AppendResultFile(const QString& file, const ResultUnit& unit,
                                   const std::optional<platform::FileStamp>& agreed, QString* error, int* err)
{
    // No larger than the INI class reads a file it rewrites.
    constexpr qint64 kMaxProtocolBytes = 16 * 1024 * 1024;
    // RewriteAgreed passes the current content to the callback and stores the text it returns,
    // refusing files above kMaxProtocolBytes.
    return platform::RewriteAgreed(
        file, agreed, kMaxProtocolBytes,
        [&](const QByteArray& content) {
            platform::TIniFile text = platform::TIniFile::FromText(content);
            AddUnit(text, unit, false);
            return text.Text();
        },
        error, err);
}

// ---- reading ----

ResultFileReader::ResultFileReader(const QString& path, qint64 maxBytes)
{
    QByteArray content;
    {
        platform::SafeFile f;
        // The size is checked before and after reading, since the file can grow in between; any
        // failure leaves m_read false and every section empty.
        if (f.Open(path) != platform::SafeFile::Ok || f.Size() > maxBytes || !f.ReadAll(&content, maxBytes) ||
            content.size() > maxBytes)
            return;
    }
    m_read = true;
    QHash<QString, QString>* current = nullptr;
    // Saved by a text editor in UTF-8 with its mark: read as UTF-8; behind a
    // mark that no valid UTF-8 follows, Windows-1250.
    const platform::FileTextForm form = platform::FileTextFormOf(content);
    const bool utf8 = form.utf8;
    qsizetype start = form.start;
    const qsizetype n = content.size();
    // Lines split at LF; a CR before it goes with the trimming, and each line is decoded as UTF-8
    // or Windows-1250 as chosen above.
    while (start < n) {
        qsizetype end = content.indexOf('\n', start);
        // A last line without an LF runs to the end of the content.
        const qsizetype next = end < 0 ? n : end + 1;
        if (end < 0)
            end = n;
        const QString line = platform::TIniFile::Trimmed(platform::FromFileText(content.constData() + start, end - start, utf8));
        start = next;
        if (line.isEmpty())
            continue;
        const QChar first = line.at(0);
        if (first == QLatin1Char('[')) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A header without ']' or with a blank name is skipped.
            const QString name = close > 0 ? platform::TIniFile::Trimmed(line.mid(1, close - 1)).toLower() : QString();
            if (name.isEmpty())
                continue;
            // A later section of the same name is not read.
            current = m_sections.contains(name) ? nullptr : &m_sections[name];
            continue;
        }
        // Comments, and keys that come before any section, are skipped.
        if (first == QLatin1Char(';') || first == QLatin1Char('#') || !current)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line without '=', or one that starts with '=', has no key.
        if (eq <= 0)
            continue;
        const QString key = platform::TIniFile::Trimmed(line.left(eq)).toLower();
        // The first occurrence of a key wins.
        if (key.isEmpty() || current->contains(key))
            continue;
        current->insert(key, platform::TIniFile::Trimmed(line.mid(eq + 1)));
    }
}

bool ResultFileReader::HasSection(const QString& section) const
{
    return m_sections.contains(section.toLower());
}

QString ResultFileReader::Value(const QString& section, const QString& key, const QString& def) const
{
    // Lookups lower-case both names, matching how the constructor stored them; a missing section
    // or key gives def.
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.constEnd())
        return def;
    const auto v = s->constFind(key.toLower());
    return v == s->constEnd() ? def : *v;
}

int ResultFileReader::Integer(const QString& section, const QString& key, int def) const
{
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.constEnd())
        return def;
    const auto v = s->constFind(key.toLower());
    int out = def;
    // A value that ParseInteger rejects also gives def.
    if (v == s->constEnd() || !platform::TIniFile::ParseInteger(*v, &out))
        return def;
    return out;
}

bool ResultFileReader::UnitExists(int unit) const
{
    // Unit 0 checks the unsuffixed names.
    const QString s = UnitSuffix(unit);
    for (const QString* name : kUnitSections)
        if (HasSection(*name + s))
            return true;
    return false;
}

QString ResultFileReader::Module(int unit, const QString& key) const
{
    return Value(resultfile::Module + UnitSuffix(unit), key);
}

int ResultFileReader::IdentCount(int unit) const
{
    return Integer(Identification + UnitSuffix(unit), Count, 0);
}

QString ResultFileReader::IdentLine(int unit, int i) const
{
    return Value(Identification + UnitSuffix(unit), IdentPrefix + QString::number(i));
}

int ResultFileReader::ErrorCount(int unit) const
{
    // The default -1 tells a missing section apart from a count of 0.
    return Integer(Errors + UnitSuffix(unit), Count, -1);
}

QString ResultFileReader::ErrorLine(int unit, int j) const
{
    return Value(Errors + UnitSuffix(unit), ErrorPrefix + QString::number(j));
}

int ResultFileReader::ParamCount(int unit) const
{
    return Integer(Parameters + UnitSuffix(unit), Count, 0);
}

QString ResultFileReader::ParamTitle(int unit, const QString& def) const
{
    return Value(Parameters + UnitSuffix(unit), ProcedureName, def);
}

QString ResultFileReader::ParamLine(int unit, int i) const
{
    return Value(Parameters + UnitSuffix(unit), ParamPrefix + QString::number(i));
}

int ResultFileReader::ParamType(int unit, int i) const
{
    return Integer(Parameters + UnitSuffix(unit), TypePrefix + QString::number(i), 0);
}

std::map<int, QString> ResultFileReader::Numbered(const QString& section, const QString& prefix, int n) const
{
    std::map<int, QString> out;
    const auto s = m_sections.constFind(section.toLower());
    // The keys are walked, not the numbers 1 .. n, so n can be large at no cost.
    if (s == m_sections.constEnd() || n <= 0)
        return out;
    for (auto it = s->constBegin(); it != s->constEnd(); ++it) {
        const QString& key = it.key();
        if (!key.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QStringView digits = QStringView(key).mid(prefix.size());
        // The digits must be 1 to 10 long with no leading zero: with prefix "idn", "idn2" counts,
        // "idn02" and "idn" do not. Ten digits stay below the int64 limit, and v ≤ n keeps the
        // result within int.
        if (digits.isEmpty() || digits.size() > 10 || digits.front() == u'0')
            continue;
        int64_t v = 0;
        bool ok = true;
        for (const QChar c : digits) {
            if (c < u'0' || c > u'9') {
                ok = false;
                break;
            }
            v = v * 10 + (c.unicode() - u'0');
        }
        if (ok && v <= n)
            out.emplace(int(v), it.value());
    }
    return out;
}

std::map<int, QString> ResultFileReader::IdentLines(int unit, int n) const
{
    return Numbered(Identification + UnitSuffix(unit), IdentPrefix, n);
}

std::map<int, QString> ResultFileReader::ErrorLines(int unit, int n) const
{
    return Numbered(Errors + UnitSuffix(unit), ErrorPrefix, n);
}

std::map<int, QString> ResultFileReader::ParamLines(int unit, int n) const
{
    return Numbered(Parameters + UnitSuffix(unit), ParamPrefix, n);
}

std::map<int, int> ResultFileReader::ParamTypes(int unit, int n) const
{
    std::map<int, int> out;
    for (const auto& [number, text] : Numbered(Parameters + UnitSuffix(unit), TypePrefix, n)) {
        int t = 0;
        // A type that is no number reads as 0.
        if (!platform::TIniFile::ParseInteger(text, &t))
            t = 0;
        out.emplace(number, t);
    }
    return out;
}

void ResultFileReader::SplitEntry(const QString& entry, QString* name, QString* value)
{
    // "Speed\t\t\t42" gives name "Speed" and value "42".
    const qsizetype t = entry.indexOf(EntrySeparator);
    if (t < 0) {
        *name = entry;
        value->clear();
    } else {
        *name = entry.left(t);
        *value = entry.mid(t + EntrySeparator.size());
    }
}

ResultDefaults ReadResultDefaults(const QString& file, const QString& vehicle)
{
    ResultDefaults d;
    d.Vehicle = vehicle;
    // Without a regular file every field stays empty and Vehicle stays the given text.
    if (file.isEmpty() || !platform::RegularFileExists(file))
        return d;
    const platform::TIniFile ini(file);
    d.Comment = ini.ReadString(Info, Name);
    d.VIN = ini.ReadString(Info, VIN);
    d.Plate = ini.ReadString(Info, SPZ);
    // Only the unsuffixed [MODULE], the file's first unit, supplies the vehicle.
    d.Vehicle = ini.ReadString(Module, Car, vehicle);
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
    // "12345678901234567" fails here: it has digits but no letter among the first three
    // characters.
    const bool letterInFirstThree = IsAsciiLetter(text[0]) || IsAsciiLetter(text[1]) || IsAsciiLetter(text[2]);
    return digit && letterInFirstThree;
}

QString FindVin(const QStringList& identLines)
{
    for (const QString& line : identLines) {
        const qsizetype at = line.indexOf(EntrySeparator);
        if (at < 0)
            continue;
        // Up to 18 characters after the three-character separator are taken; since IsVin needs
        // exactly 17, only a value that ends the line after 17 characters passes.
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
    // Each control character, DEL and each listed character becomes '_'.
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
    // A free name is returned unnumbered; the result never holds the folder or the extension.
    if (!QFileInfo::exists(base + name + ext))
        return name;
    // With "a.err" and "a_(1).err" taken, the result is "a_(2)".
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
    // "/x/a.b" gives "/x/a" + ext; "/x/.profile" and "/x.d/a" have no extension and get ext
    // appended.
    if (dot > slash + 1)   // a leading dot names the file, it is no extension
        return file.left(dot) + ext;
    return file + ext;
}

} // namespace velstra
