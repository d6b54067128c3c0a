/*
 * Reads and writes the suite's shared INI file and the suite's registry values, using fixed key
 * descriptions. TSharedSettings fixes the file path once. Each read opens a fresh
 * platform::TIniFile and falls back to the reader's own default when a key is missing or, for
 * numbers, does not parse. Each write checks that the reader may write and that the file could be
 * read, then compares and stores inside TIniFile::Update, so an equal value leaves the file
 * untouched.
 */
#include "common/SharedSettings.h"
#include "common/Common_utils.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include <QDir>
#include <QFileInfo>

namespace velstra {

namespace BelvaneIni {

// The pointers follow the keys' order in the header, so a loop over them visits the file's
// sections in turn; the array size must change with the list.
const std::array<const SharedSettingKey*, 42> AllKeys = {
    &Language, &Ext, &Ext2, &Device, &Ip, &Connection, &LittleEndian, &BTaddr, &UseStarter4,
    &ArchiveFolder, &ZozerFolder, &UsersFolder, &DekraIP, &DekraPort,
    &Workshop, &UserWorkshopWeb, &UserWorkshopEXE,
    &Name1, &Name2, &Street1, &Street2, &City, &Email, &Phone1, &Notes1, &Notes2,
    &PrintIn, &PaperPic, &PaperLeft, &PaperRight, &PaperTop, &PaperBot, &PaperHead,
    &HideUnknowns, &ShowFaults, &ParamFont,
    &RequestServerAddress, &UpdateWeb, &UpdateKey, &ModuleServer, &ModuleIV, &CabConstant,
};

namespace {

// Indexed by HistoryField's numeric value, so the stems must stay in the enum's order:
// HistoryField::Car, value 2, picks "Car".
const char* const kHistoryStems[] = {"Manuf", "Manuf123", "Car", "Car123", "Type",
                                     "Type123", "ECU", "ECU123", "Mserial"};

// Channel 1 sits at index 0, and each array's length also sets how many channels that starter has
// (GraphColorChannels).
const uint32_t kPivotraColours[] = {0xFF806347, 0xFF4682B4, 0xFF000000, 0xFFA52A2A,
                                    0xFFFF7F50, 0xFF00FFFF, 0xFF00008B, 0xFF008B8B};
const uint32_t kPivellaColours[] = {255, 0x8000, 0xFF0000, 0xFFFF, 0xFFFF00,
                                    0xFF00FF, 0xFF00, 0x808080, 0xFFFFFF};

} // namespace

QString HistoryKey(const char* stem, int n)
{
    return QString::fromLatin1(stem) + QLatin1Char('_') + QString::number(n);
}

QString HistoryKey(HistoryField field, int n)
{
    return HistoryKey(kHistoryStems[static_cast<int>(field)], n);
}

bool HistoryFieldIsText(HistoryField field)
{
    // Only the four name fields hold text; their "123" twins and Mserial are read as integers.
    switch (field) {
    case HistoryField::Manuf:
    case HistoryField::Car:
    case HistoryField::Type:
    case HistoryField::ECU:
        return true;
    default:
        return false;
    }
}

QString GraphColorKey(int channel)
{
    return QStringLiteral("CH") + QString::number(channel);
}

int GraphColorChannels(SettingsReader reader)
{
    // Readers other than the two starters get 0 channels, so every channel of theirs is out of
    // range in GraphColorDefault.
    switch (reader) {
    case SettingsReader::Pivotra:
        return static_cast<int>(std::size(kPivotraColours));
    case SettingsReader::Pivella:
        return static_cast<int>(std::size(kPivellaColours));
    default:
        return 0;
    }
}

uint32_t GraphColorDefault(SettingsReader reader, int channel)
{
    // An out-of-range channel gives 0, for example Pivotra's channel 9 (it has eight colours) or
    // any channel of Belvane.
    if (channel < 1 || channel > GraphColorChannels(reader))
        return 0;
    return reader == SettingsReader::Pivotra ? kPivotraColours[channel - 1] : kPivellaColours[channel - 1];
}

} // namespace BelvaneIni

bool SameStoredValue(SettingType type, const QString& stored, const QString& value)
{
    if (stored == value)
        return true;
    int a = 0, b = 0;
    if (type != SettingType::Integer && type != SettingType::Boolean)
        return false;
    if (!platform::TIniFile::ParseInteger(stored, &a) || !platform::TIniFile::ParseInteger(value, &b))
        return false;
    // Integers must parse to the same number ("0x106" and "262" both give 262). Booleans only need
    // the same truth, so "0x0" matches "0", and "2" matches "1".
    return type == SettingType::Integer ? a == b : (a != 0) == (b != 0);
}

LanguageExtensions DictionaryExtensions(int language)
{
    static const LanguageExtensions table[] = {
        {1, "dcz", "dcz"},  {2, "den", "den"},  {4, "dit", "den"},  {8, "dde", "den"},
        {16, "dpl", "den"}, {32, "dhu", "den"}, {64, "dfr", "den"}, {128, "des", "den"},
    };
    for (const LanguageExtensions& e : table) {
        if (e.language == language)
            return e;
    }
    // Only exact entries match. A value such as 3 (two bits set) gets the first entry, {1, "dcz",
    // "dcz"}.
    return table[0];
}

// ---- TSharedSettings ----

TSharedSettings::TSharedSettings(SettingsReader reader, const QString& suiteDir, const QString& programDir)
    : m_reader(reader),
      m_fileName(platform::WithTrailingSlash(suiteDir) + QString::fromLatin1(BelvaneIni::kFileName)),
      m_programDir(platform::WithTrailingSlash(programDir.isEmpty() ? platform::ProgramDir() : programDir))
{
}

TSharedSettings TSharedSettings::ForProgram(SettingsReader reader)
{
    return TSharedSettings(reader, GetSuiteDir());
}

bool TSharedSettings::CanWrite() const
{
    return m_reader != SettingsReader::Tomvera && m_reader != SettingsReader::Zozer;
}

QString TSharedSettings::DefaultText(const SharedSettingKey& key) const
{
    // A reader's own default wins over key.def only when it is not nullptr; the array is indexed
    // by the SettingsReader value.
    const char* own = key.readerDefaults[static_cast<size_t>(m_reader)];
    QString text = QString::fromUtf8(own ? own : key.def);
    const QString docs = QString::fromLatin1(BelvaneIni::kDocumentsMark);
    // Only a leading mark is replaced: "<Documents>/Velstra/Users" becomes the documents folder, a
    // "/", then "Velstra/Users".
    if (text.startsWith(docs))
        text = platform::WithTrailingSlash(platform::DocumentsDir()) + text.mid(docs.size());
    return text;
}

int TSharedSettings::DefaultInteger(const SharedSettingKey& key) const
{
    int v = 0;
    // A default that does not parse leaves v at 0, so such a key reads as 0 or false.
    platform::TIniFile::ParseInteger(DefaultText(key), &v);
    return v;
}

bool TSharedSettings::DefaultBool(const SharedSettingKey& key) const
{
    return DefaultInteger(key) != 0;
}

QString TSharedSettings::ReadRaw(const SharedSettingKey& key, bool* found) const
{
    const platform::TIniFile ini(m_fileName);
    const QString section = QString::fromLatin1(key.section);
    const QString name = QString::fromLatin1(key.name);
    *found = ini.ValueExists(section, name);
    return *found ? ini.ReadString(section, name) : QString();
}

bool TSharedSettings::Exists(const SharedSettingKey& key) const
{
    bool found = false;
    ReadRaw(key, &found);
    return found;
}

QString TSharedSettings::ReadText(const SharedSettingKey& key) const
{
    bool found = false;
    const QString v = ReadRaw(key, &found);
    return found ? v : DefaultText(key);
}

int TSharedSettings::ReadInteger(const SharedSettingKey& key) const
{
    bool found = false;
    const QString v = ReadRaw(key, &found);
    int n = 0;
    // A value that is present but not numeric, such as "abc", falls back to the reader's default
    // rather than reading as 0.
    if (found && platform::TIniFile::ParseInteger(v, &n))
        return n;
    return DefaultInteger(key);
}

bool TSharedSettings::ReadBool(const SharedSettingKey& key) const
{
    bool found = false;
    const QString v = ReadRaw(key, &found);
    int n = 0;
    // Any non-zero number counts as true: "0x10" and "-1" read true, "0" reads false.
    if (found && platform::TIniFile::ParseInteger(v, &n))
        return n != 0;
    return DefaultBool(key);
}

QString TSharedSettings::ResolveFolder(const QString& folder) const
{
    QString f = folder;
    // Backslashes become slashes first, so "..\Data\Archive" resolves the same way as
    // "../Data/Archive".
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (f.isEmpty())
        return f;
    // With program folder "/opt/app/Belvane/", "../Data/Archive" becomes "/opt/app/Data/Archive/"
    // after cleanPath and the trailing slash.
    if (QDir::isRelativePath(f))
        f = m_programDir + f;
    return platform::WithTrailingSlash(QDir::cleanPath(f));
}

QString TSharedSettings::ReadFolder(const SharedSettingKey& key) const
{
    return ResolveFolder(ReadText(key));
}

QString TSharedSettings::DataFolder(const SharedSettingKey& key) const
{
    return PrepareDataFolder(ReadFolder(key));
}

QString PrepareDataFolder(const QString& folder)
{
    if (folder.isEmpty())
        return folder;
    const QString wanted = QDir::cleanPath(folder);
    // An existing folder, or one that mkpath could create along with its parents, is returned at
    // once.
    if (QFileInfo(wanted).isDir() || QDir().mkpath(wanted))
        return platform::WithTrailingSlash(wanted);
    VLOG(LOG_WARNING, QStringLiteral("Settings"), "PrepareDataFolder",
         QStringLiteral("Cannot create the data folder ") + wanted);
    QString parent = wanted;
    // Walks up one level at a time until an existing folder is found. If path() stops changing
    // before any folder exists, the result is empty.
    while (!QFileInfo(parent).isDir()) {
        const QString up = QFileInfo(parent).path();
        if (up == parent)
            return QString();
        parent = up;
    }
    return platform::WithTrailingSlash(parent);
}

QString TSharedSettings::OneLine(const QString& value)
{
    QString v = value;
    v.remove(QLatin1Char('\r'));
    v.remove(QLatin1Char('\n'));
    return v;
}

QString TSharedSettings::StoredFolder(const QString& folder)
{
    QString f = folder;
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Trailing slashes are stripped but a lone "/" is kept: "C:\Data\" gives "C:/Data", and "//"
    // gives "/".
    while (f.size() > 1 && f.endsWith(QLatin1Char('/')))
        f.chop(1);
    return f;
}

bool TSharedSettings::WriteRaw(const SharedSettingKey& key, const QString& value)
{
    return WriteRawName(key, QString::fromLatin1(key.name), value);
}

bool TSharedSettings::WriteRawName(const SharedSettingKey& key, const QString& name, const QString& value)
{
    // Readers that may only read are refused before the file is opened, and the refusal is logged
    // with the key's name.
    if (!CanWrite()) {
        VLOG(LOG_WARNING, QStringLiteral("Settings"), "TSharedSettings::Write",
             QStringLiteral("Key %1 not written: this program only reads %2")
                 .arg(name, QString::fromLatin1(BelvaneIni::kFileName)));
        return false;
    }
    platform::TIniFile ini(m_fileName);
    if (!ini.Readable())
        return false;   // never replace a file that could not be read
    const QString section = QString::fromLatin1(key.section);
    // Only keys marked oneLine lose their line breaks here; other texts reach the INI class
    // unchanged.
    const QString text = key.oneLine ? OneLine(value) : value;
    // On the file as it is under its lock: a line that already says the
    // value, in whatever spelling ("0x106" for 262, "+1" for true), stays as
    // it stands and the file is not rewritten.
    bool written = true;
    // Update reports whether the file was stored. When the lambda returns early, written stays
    // true, so an unchanged value counts as a successful write.
    const bool stored = ini.Update([&](platform::TIniFile& f) {
        if (f.ValueExists(section, name) && SameStoredValue(key.type, f.ReadString(section, name), text))
            return;
        written = f.WriteString(section, name, text);
    });
    return stored && written;
}

bool TSharedSettings::WriteText(const SharedSettingKey& key, const QString& value)
{
    return WriteRaw(key, value);
}

bool TSharedSettings::WriteInteger(const SharedSettingKey& key, int value)
{
    return WriteRaw(key, QString::number(value));
}

bool TSharedSettings::WriteBool(const SharedSettingKey& key, bool value)
{
    return WriteRaw(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TSharedSettings::WriteFolder(const SharedSettingKey& key, const QString& folder)
{
    return WriteRaw(key, StoredFolder(folder));
}

bool TSharedSettings::WriteLanguage(int language)
{
    // The language stored is the table's, not the argument, so an unknown language is written as 1
    // with its extensions.
    const LanguageExtensions e = DictionaryExtensions(language);
    bool ok = WriteInteger(BelvaneIni::Language, e.language);
    // Each write runs even after an earlier one failed, because the call stands before "&& ok";
    // the result is false if any write failed.
    ok = WriteText(BelvaneIni::Ext, QString::fromLatin1(e.ext)) && ok;
    ok = WriteText(BelvaneIni::Ext2, QString::fromLatin1(e.ext2)) && ok;
    return ok;
}

QString TSharedSettings::ReadHistoryText(BelvaneIni::HistoryField field, int n) const
{
    const platform::TIniFile ini(m_fileName);
    return ini.ReadString(QString::fromLatin1(BelvaneIni::kSecHistory), BelvaneIni::HistoryKey(field, n));
}

int TSharedSettings::ReadHistoryInteger(BelvaneIni::HistoryField field, int n) const
{
    const platform::TIniFile ini(m_fileName);
    // A missing or unreadable history number reads as 0, for every reader.
    return ini.ReadInteger(QString::fromLatin1(BelvaneIni::kSecHistory), BelvaneIni::HistoryKey(field, n), 0);
}

uint32_t TSharedSettings::ReadGraphColor(int channel) const
{
    const platform::TIniFile ini(m_fileName);
    // The default passes through int32_t and back, so a colour with its top bit set survives the
    // signed integer read unchanged.
    const uint32_t def = BelvaneIni::GraphColorDefault(m_reader, channel);
    return static_cast<uint32_t>(ini.ReadInteger(QString::fromLatin1(BelvaneIni::kSecGraphColor),
                                                 BelvaneIni::GraphColorKey(channel), static_cast<int32_t>(def)));
}

bool TSharedSettings::WriteGraphColor(int channel, uint32_t colour)
{
    // Signed decimal, as both starters read it back.
    const SharedSettingKey key{BelvaneIni::kSecGraphColor, "", SettingType::Integer, "0"};
    return WriteRawName(key, BelvaneIni::GraphColorKey(channel), QString::number(static_cast<int32_t>(colour)));
}

// ---- registry ----

namespace SuiteRegistry {

RegistryValueKey Placement(const char* windowKey, PlacementPart part)
{
    // Indexed by PlacementPart, so the names must stay in the enum's order.
    static const char* const names[] = {"Width", "Height", "Top", "Left"};
    return RegistryValueKey{RR::CurrentUser, windowKey, names[static_cast<int>(part)]};
}

namespace {

platform::TRegistry Reg(const RegistryValueKey& v)
{
    return platform::TRegistry(v.root);
}

QString Path(const RegistryValueKey& v) { return QString::fromLatin1(v.keyPath); }
QString Name(const RegistryValueKey& v) { return QString::fromLatin1(v.name); }

} // namespace

std::optional<int> TryReadInteger(const RegistryValueKey& value)
{
    const platform::TRegistry reg = Reg(value);
    if (!reg.ValueExists(Path(value), Name(value)))
        return std::nullopt;
    int v = 0;
    // The value is read as text and parsed like the INI integers, so a missing value and a
    // non-numeric one both give nullopt.
    if (!platform::TIniFile::ParseInteger(reg.ReadString(Path(value), Name(value)), &v))
        return std::nullopt;
    return v;
}

int ReadInteger(const RegistryValueKey& value, int def)
{
    return TryReadInteger(value).value_or(def);
}

bool ReadBool(const RegistryValueKey& value, bool def)
{
    const std::optional<int> v = TryReadInteger(value);
    return v ? *v != 0 : def;
}

QString ReadString(const RegistryValueKey& value, const QString& def)
{
    return Reg(value).ReadString(Path(value), Name(value), def);
}

bool WriteInteger(const RegistryValueKey& value, int v)
{
    return Reg(value).WriteInteger(Path(value), Name(value), v);
}

bool WriteBool(const RegistryValueKey& value, bool v)
{
    return Reg(value).WriteBool(Path(value), Name(value), v);
}

bool WriteString(const RegistryValueKey& value, const QString& v)
{
    return Reg(value).WriteString(Path(value), Name(value), v);
}

bool ReadUDPscope()
{
    return ReadBool(UDPscope, false);
}

void ClearUDPscope()
{
    // A failure is only logged; the caller gets no result.
    if (!WriteBool(UDPscope, false))
        VLOG(LOG_WARNING, QStringLiteral("Settings"), "ClearUDPscope",
             QStringLiteral("Unable to clear the UDPscope value"));
}

} // namespace SuiteRegistry

} // namespace velstra
