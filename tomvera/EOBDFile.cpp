/*
 * Loads and saves EOBD records. Load reads the file with ReadRecordFile, checks the CRC stamped
 * after the first zero byte, then passes the INI text before that byte to ReadIni, which clears
 * the record and fills it from the Info, Module and Common sections and one section pair per unit.
 * Save reads any file already at the name, has SavedOver write the record's keys over that INI
 * text, stamps it with terminator and checksum, and replaces the file in one atomic write. Every
 * failure reaches the caller as std::runtime_error through Fail.
 */
#include "tomvera/EOBDFile.h"
#include "platform/inifile.h"
#include "platform/safefile.h"
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <new>
#include <stdexcept>
#include <zlib.h>

namespace tomvera {

namespace {

const QString kEobdInfo = QStringLiteral("Info");
const QString kModule = QStringLiteral("Module");
const QString kCommon = QStringLiteral("Common");
const QString kBr = QStringLiteral("<br>");
const QString kCrLf = QStringLiteral("\r\n");

// Marked noreturn, so the Error case in ReadRecordFile needs no break after its call, and
// SavedOver needs no return after its catch.
[[noreturn]] void Fail(const QString& text)
{
    throw std::runtime_error(text.toLocal8Bit().toStdString());
}

// The whole file, or nothing when there is no regular file of that name.
// A file that is there but cannot be read throws.
bool ReadRecordFile(const QString& fileName, QByteArray* content)
{
    platform::SafeFile f;
    // Absent and Refused both mean no file: Load then keeps the empty record and Save writes a new
    // file. Only Error throws.
    switch (f.Open(fileName)) {
    case platform::SafeFile::Absent:
    case platform::SafeFile::Refused:
        return false;
    case platform::SafeFile::Error:
        Fail(QStringLiteral("Cannot read %1: %2").arg(fileName, f.errorText()));
    case platform::SafeFile::Ok:
        break;
    }
    // Checked before reading so an oversized file is refused without being read, and checked again
    // on the bytes read, since these need not match the size taken first.
    if (f.Size() > EOBDFile::kMaxFileSize)
        Fail(QStringLiteral("Cannot read %1: the file is too large for a record").arg(fileName));
    try {
        if (!f.ReadAll(content, EOBDFile::kMaxFileSize))
            Fail(QStringLiteral("Cannot read %1: %2").arg(fileName, f.errorText()));
    } catch (const std::bad_alloc&) {
        Fail(QStringLiteral("Not enough memory"));
    }
    if (content->size() > EOBDFile::kMaxFileSize)
        Fail(QStringLiteral("Cannot read %1: the file is too large for a record").arg(fileName));
    return true;
}

} // namespace

EOBDFile::EOBDFile(const QString& fileName, WarningFn onWarning)
    : OnWarning(std::move(onWarning))
{
    // Clear runs first, so an empty name or an absent file still leaves dateMeasured at the
    // current time.
    Clear();
    Load(fileName);
}

void EOBDFile::Clear()
{
    Name.clear();
    VIN.clear();
    SPZ.clear();
    Car.clear();
    protcolID.clear();
    // True also when no file was loaded; only Load can set it false.
    ChecksumOK = true;
    dateMeasured = QDateTime::currentDateTime();
    isSTKAttachment = false;
    units.clear();
}

// ---- the file's bytes ----

uint32_t EOBDFile::Checksum(const QByteArray& bytes)
{
    // Checksum cuts at the first zero byte itself, so passing a whole stamped file gives the CRC
    // of its INI text alone.
    const QByteArray text = IniText(bytes);
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt per call.
    const auto* p = reinterpret_cast<const Bytef*>(text.constData());
    qsizetype left = text.size();
    while (left > 0) {
        // Each call takes at most 2^30 bytes, which fits in a uInt: a text of 2^31 bytes is fed in
        // two calls of 2^30.
        const uInt n = static_cast<uInt>(std::min<qsizetype>(left, 1 << 30));
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return static_cast<uint32_t>(crc);
}

QByteArray EOBDFile::IniText(const QByteArray& file)
{
    const qsizetype z = file.indexOf('\0');
    return z < 0 ? file : file.left(z);
}

QByteArray EOBDFile::Stamp(const QByteArray& iniText)
{
    const QByteArray text = IniText(iniText);
    const uint32_t crc = Checksum(text);
    QByteArray out = text;
    // For the text "A" the result is six bytes: 'A', the zero byte, then the CRC's four bytes.
    out.append('\0');
    out.append(static_cast<char>((crc >> 24) & 0xFF));
    out.append(static_cast<char>((crc >> 16) & 0xFF));
    out.append(static_cast<char>((crc >> 8) & 0xFF));
    out.append(static_cast<char>(crc & 0xFF));
    return out;
}

bool EOBDFile::ChecksumMatches(const QByteArray& file)
{
    const qsizetype z = file.indexOf('\0');
    // At least four bytes must follow the terminator: with the zero byte at index 10 the file
    // needs at least 15 bytes. Bytes after the fourth are ignored.
    if (z < 0 || z + 4 >= file.size())
        return false;
    const auto b = [&file, z](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(file.at(z + 1 + i))); };
    const uint32_t stored = (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
    return stored == Checksum(file.left(z));
}

// ---- dates ----

QString EOBDFile::FormatDate(const QDateTime& when)
{
    const QString date = when.date().toString(QLatin1String(kDateFormat));
    // A time of exactly midnight writes the date alone, and ParseDate reads that back as midnight.
    if (when.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + when.time().toString(QLatin1String(kTimeFormat));
}

QDateTime EOBDFile::ParseDate(const QString& text)
{
    static const QRegularExpression re(QStringLiteral(
        "^\\s*(\\d{1,2})\\.(\\d{1,2})\\.(\\d{1,4})(?:\\s+(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return {};
    int year = m.captured(3).toInt();
    // Only years of one or two digits are moved. With the current year 2025, "30" becomes 2030,
    // while "80" first gives 2080, which is above 2075, so it becomes 1980. A three-digit year
    // such as "123" is kept as year 123.
    if (m.captured(3).size() <= 2) {
        // A two-digit year falls in the century around today.
        const int now = QDate::currentDate().year();
        year += (now / 100) * 100;
        if (year > now + 50)
            year -= 100;
        else if (year <= now - 50)
            year += 100;
    }
    // The captures are in day.month.year order. A day that does not exist, such as 31.02, makes
    // the date invalid, and an empty QDateTime is returned.
    const QDate date(year, m.captured(2).toInt(), m.captured(1).toInt());
    QTime time(0, 0);
    if (m.hasCaptured(4))
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

QString EOBDFile::UnitSection(int n)
{
    // Two digits are padded with a zero: n = 3 gives "EOBD_03", and n = 100 gives "EOBD_100".
    return n == 0 ? QStringLiteral("EOBD") : QStringLiteral("EOBD_%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString EOBDFile::ErrorSection(int n)
{
    return n == 0 ? QStringLiteral("Errors") : QStringLiteral("Errors_%1").arg(n, 2, 10, QLatin1Char('0'));
}

// ---- reading ----

void EOBDFile::Load(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    QByteArray content;
    if (!ReadRecordFile(fileName, &content))
        return;
    // The match is worked out before ReadIni and stored after it, because ReadIni's Clear sets
    // ChecksumOK back to true.
    const bool matches = ChecksumMatches(content);
    ReadIni(platform::TIniFile::FromText(IniText(content)));
    ChecksumOK = matches;
}

void EOBDFile::ReadIni(const platform::TIniFile& ini)
{
    // A newer version only warns; the read still goes on.
    if (ini.ReadInteger(kEobdInfo, QStringLiteral("version"), kVersion) > kVersion && OnWarning)
        OnWarning(QStringLiteral("Špatná verze souboru"),
                  QStringLiteral("Verze souboru je vyšší než podporovaná! Nainstalujte novější verzi programu Archive. "
                                 "Pokud budete pokračovat mohou se vyskytnout chyby!"));
    // Clear comes after the version check and before any key is read, so nothing from an earlier
    // read remains; Serial is set straight after.
    Clear();
    // Line breaks are stored as <br> in the file, and WriteIni turns them back.
    Name = ini.ReadString(kEobdInfo, QStringLiteral("Name")).replace(kBr, kCrLf);
    VIN = ini.ReadString(kEobdInfo, QStringLiteral("VIN"));
    SPZ = ini.ReadString(kEobdInfo, QStringLiteral("SPZ"));
    Serial = ini.ReadString(kEobdInfo, QStringLiteral("Serial"));
    Car = ini.ReadString(kModule, QStringLiteral("Car"));
    protcolID = ini.ReadString(kCommon, QStringLiteral("protcolID"));
    const QDateTime when = ParseDate(ini.ReadString(kCommon, QStringLiteral("dateMeasured")));
    // A missing or unparsable date falls back to the current time, the same value Clear gives.
    dateMeasured = when.isValid() ? when : QDateTime::currentDateTime();
    isSTKAttachment = ini.ReadBool(kCommon, QStringLiteral("isSTKAttachment"), false);

    // Units are read from 0 up to the first missing section, so a gap in the numbering drops every
    // unit after it.
    for (int n = 0;; ++n) {
        const QString sec = UnitSection(n);
        if (!ini.SectionExists(sec))
            break;
        eobd_ecu_t u;
        u.readiness = ini.ReadString(sec, QStringLiteral("readiness"));
        u.readinessResult = ini.ReadInteger(sec, QStringLiteral("readinessResult"), 3);
        u.CIN = ini.ReadString(sec, QStringLiteral("CIN"));
        u.CVN = ini.ReadString(sec, QStringLiteral("CVN"));
        u.VIN = ini.ReadString(sec, QStringLiteral("VIN"));
        u.MIL = ini.ReadInteger(sec, QStringLiteral("MIL"), -1);
        u.protocolName = ini.ReadString(sec, QStringLiteral("protocolName"));
        u.address = ini.ReadInteger(sec, QStringLiteral("address"), -1);
        u.DTC_km = ini.ReadInteger(sec, QStringLiteral("DTC_km"), -1);
        u.DTC_min = ini.ReadInteger(sec, QStringLiteral("DTC_min"), -1);
        u.DTC_erased = ini.ReadInteger(sec, QStringLiteral("DTC_erased"), -1);

        const QString errors = ErrorSection(n);
        // The count is capped at kMaxCodes; a count of zero or below gives no codes.
        const int count = std::min(ini.ReadInteger(errors, QStringLiteral("count"), 0), kMaxCodes);
        if (count > 0) {
            // The section's keys once, so a long list reads in one pass.
            QHash<QString, QString> keys;
            // Keys are lowered, so "ERR1" also matches "err1". A missing errN key adds an empty
            // string, so every later code keeps its position.
            for (const auto& [key, value] : ini.ReadSectionEntries(errors))
                keys.insert(key.toLower(), value);
            u.errors.reserve(count);
            for (int i = 1; i <= count; ++i)
                u.errors.append(keys.value(QStringLiteral("err%1").arg(i)));
        }
        units.push_back(std::move(u));
    }
}

// ---- writing ----

void EOBDFile::WriteIni(platform::TIniFile& ini) const
{
    ini.WriteInteger(kEobdInfo, QStringLiteral("version"), kVersion);
    // A copy, because the method is const and replace changes the string in place.
    QString notes = Name;
    ini.WriteString(kEobdInfo, QStringLiteral("Name"), notes.replace(kCrLf, kBr));
    ini.WriteString(kEobdInfo, QStringLiteral("VIN"), VIN);
    ini.WriteString(kEobdInfo, QStringLiteral("SPZ"), SPZ);
    ini.WriteString(kEobdInfo, QStringLiteral("Serial"), Serial);
    ini.WriteString(kModule, QStringLiteral("Car"), Car);
    ini.WriteString(kCommon, QStringLiteral("protcolID"), protcolID);
    ini.WriteString(kCommon, QStringLiteral("dateMeasured"), FormatDate(dateMeasured));
    ini.WriteBool(kCommon, QStringLiteral("isSTKAttachment"), isSTKAttachment);
    for (size_t i = 0; i < units.size(); ++i) {
        const int n = static_cast<int>(i);
        const eobd_ecu_t& u = units[i];
        const QString sec = UnitSection(n);
        ini.WriteString(sec, QStringLiteral("readiness"), u.readiness);
        ini.WriteInteger(sec, QStringLiteral("readinessResult"), u.readinessResult);
        ini.WriteString(sec, QStringLiteral("CIN"), u.CIN);
        ini.WriteString(sec, QStringLiteral("CVN"), u.CVN);
        ini.WriteString(sec, QStringLiteral("VIN"), u.VIN);
        ini.WriteInteger(sec, QStringLiteral("MIL"), u.MIL);
        ini.WriteString(sec, QStringLiteral("protocolName"), u.protocolName);
        ini.WriteInteger(sec, QStringLiteral("address"), u.address);
        ini.WriteInteger(sec, QStringLiteral("DTC_km"), u.DTC_km);
        ini.WriteInteger(sec, QStringLiteral("DTC_min"), u.DTC_min);
        ini.WriteInteger(sec, QStringLiteral("DTC_erased"), u.DTC_erased);
        const QString errors = n == 0 ? QStringLiteral("ERRORS") : ErrorSection(n);
        // The count is written even when it is zero, so ReadIni reads an empty list and not a
        // leftover count.
        ini.WriteInteger(errors, QStringLiteral("count"), static_cast<int>(u.errors.size()));
        for (qsizetype k = 0; k < u.errors.size(); ++k)
            ini.WriteString(errors, QStringLiteral("err%1").arg(k + 1), u.errors.at(k));
    }
}

void EOBDFile::Save(const QString& fileName) const
{
    if (fileName.isEmpty())
        return;
    const QFileInfo info(fileName);
    // Refused before anything is read or written.
    if (info.isDir())
        Fail(QStringLiteral("Cannot save %1: a folder of that name is in the way").arg(fileName));
    QByteArray old;
    // The result is ignored: an absent file leaves old empty, and SavedOver then builds a new
    // file. A read error has already thrown.
    ReadRecordFile(fileName, &old);
    // The whole output is built before the write starts, so a throw in SavedOver leaves the old
    // file as it was.
    const QByteArray out = SavedOver(old);
    QString error;
    if (!platform::WriteFileAtomic(fileName, out, &error))
        Fail(QStringLiteral("Cannot save %1").arg(error));
}

QByteArray EOBDFile::SavedOver(const QByteArray& old) const
{
    // The INI text already in the file stays, apart from what the record
    // writes; its old terminator and checksum are not part of it.
    platform::TIniFile ini = platform::TIniFile::FromText(IniText(old));
    WriteIni(ini);
    try {
        // A zero byte would end the text early: no value may carry one.
        return Stamp(ini.Text().replace('\0', '?'));
    } catch (const std::bad_alloc&) {
        Fail(QStringLiteral("Not enough memory"));
    }
}

} // namespace tomvera
