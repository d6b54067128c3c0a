#pragma once
// The suite's shared settings: every section and key of "Belvane.ini" in the
// suite folder, with its type and each reading program's default, and the
// registry values the suite keeps under the maker's key. This is the one
// place that knows the names and the defaults; the programs read and write
// through it.
//
// Belvane and Pivella read and write the file, Pivotra too (through
// TDConfiguration), Tomvera and Zozer only read it. Every read opens the file
// afresh and every write is stored at once (platform::TIniFile::Update:
// under the file's lock, through a temporary file and a rename), so a value
// one program writes is seen by the next read of any other, and keys and
// sections this map does not know survive every write. A write of a value
// the key's line already says (SameStoredValue: for an integer or a boolean
// also in another spelling, "0x106" for 262) leaves the line as it stands.
//
// Value forms:
// - integers: decimal with an optional minus sign, or hexadecimal after
//   "0x"; a missing value or one that is not a number reads as the reader's
//   default;
// - booleans: written "1" or "0", read as an integer (non-zero = true);
// - texts: one line; a line break cannot be stored (the INI class turns an LF
//   into ", " and drops a CR; a key marked one-line loses them altogether);
// - folders: stored without a trailing "/"; ReadFolder appends one, turns
//   "\" into "/" and resolves a relative folder (such as the default
//   "../Data/Archive") against the reading program's own folder.
#include "common/device_protocol.h"
#include "platform/registry.h"
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace velstra {

// The programs that read the file; a few keys have a default per reader.
enum class SettingsReader { Pivotra = 0, Pivella, Belvane, Tomvera, Zozer };
inline constexpr int kSettingsReaderCount = 5;

enum class SettingType { Integer, Boolean, Text, Folder };

struct SharedSettingKey {
    const char* section;
    const char* name;
    SettingType type;
    // The default of every reader that has none of its own below. Folder
    // defaults beginning with kDocumentsMark lie in the user's documents
    // folder; other relative folders count from the reading program's folder.
    const char* def;
    // Per reader (indexed by SettingsReader): nullptr = `def`.
    std::array<const char*, kSettingsReaderCount> readerDefaults{};
    // Line breaks are removed on write (the value is one line of text).
    bool oneLine = false;
};

namespace BelvaneIni {

inline constexpr const char* kFileName = "Belvane.ini";
inline constexpr const char* kDocumentsMark = "<Documents>/";

// Sections.
inline constexpr const char* kSecZarvo = "Zarvo";
inline constexpr const char* kSecDataPath = "DataPath";
inline constexpr const char* kSecApps = "Apps";
inline constexpr const char* kSecFirma = "Firma";
inline constexpr const char* kSecStarter = "Starter";
inline constexpr const char* kSecAppearance = "Appearance";
inline constexpr const char* kSecHistory = "StarterHistory";
inline constexpr const char* kSecGraphColor = "GraphColor";
inline constexpr const char* kSecBelvane = "Belvane";

// The three fixed device addresses the `ip` reads fall back to.
inline constexpr const char* kDefaultIpStarters = "192.168.1.250";  // Pivotra, Pivella
inline constexpr const char* kDefaultIpBelvane = "192.168.1.251";   // Belvane's settings dialog and oscilloscope button
inline constexpr const char* kDefaultIpOthers = "192.168.1.252";    // Belvane's updater button, Tomvera, Zozer

// Defaults that several places compare against.
inline constexpr int kDefaultLanguage = 1;
inline constexpr const char* kDefaultExt = "dcz";
inline constexpr int kDefaultDevice = c_DeviceTypeOldHardware;
inline constexpr int kEditionDevice = 263;
inline constexpr const char* kDefaultConnection = "TCPIP";

using T = SettingType;
using R = std::array<const char*, kSettingsReaderCount>;   // Pivotra, Pivella, Belvane, Tomvera, Zozer

// ---- [Zarvo]: the device and the language ----
inline constexpr SharedSettingKey Language{kSecZarvo, "language", T::Integer, "1"};
inline constexpr SharedSettingKey Ext{kSecZarvo, "ext", T::Text, "dcz"};
inline constexpr SharedSettingKey Ext2{kSecZarvo, "ext2", T::Text, "dcz"};
inline constexpr SharedSettingKey Device{kSecZarvo, "device", T::Integer, "261"};
inline constexpr SharedSettingKey Ip{kSecZarvo, "ip", T::Text, kDefaultIpOthers,
                                     R{kDefaultIpStarters, kDefaultIpStarters, kDefaultIpBelvane, nullptr, nullptr}};
// The same key as Belvane's updater button reads it (its own default).
inline constexpr SharedSettingKey IpForUpdater{kSecZarvo, "ip", T::Text, kDefaultIpOthers};
inline constexpr SharedSettingKey Connection{kSecZarvo, "connection", T::Text, "TCPIP"};
inline constexpr SharedSettingKey LittleEndian{kSecZarvo, "littleEndian", T::Boolean, "0"};
inline constexpr SharedSettingKey BTaddr{kSecZarvo, "BTaddr", T::Text, ""};
inline constexpr SharedSettingKey UseStarter4{kSecZarvo, "useStarter4", T::Boolean, "1"};

// ---- [DataPath]: data folders ----
inline constexpr SharedSettingKey ArchiveFolder{
    kSecDataPath, "Folder", T::Folder, "",
    R{"", "../Data/Archive", "<Documents>/Velstra/Archive", "../Data/Archive", nullptr}};
inline constexpr SharedSettingKey ZozerFolder{
    kSecDataPath, "Zozer", T::Folder, "",
    R{nullptr, nullptr, "<Documents>/Velstra/Zozer/UserCharts", "../Data/Zozer/UserCharts", "../Data/Zozer/UserCharts"}};
inline constexpr SharedSettingKey UsersFolder{
    kSecDataPath, "Users", T::Folder, "", R{nullptr, nullptr, "<Documents>/Velstra/Users", "../Data/Users", nullptr}};
inline constexpr SharedSettingKey DekraIP{kSecDataPath, "DekraIP", T::Text, "127.0.0.1"};
inline constexpr SharedSettingKey DekraPort{kSecDataPath, "DekraPort", T::Integer, "3746"};

// ---- [Apps]: the bar's workshop button ----
inline constexpr SharedSettingKey Workshop{kSecApps, "Workshop", T::Text, "BUILTIN:VIVID"};
inline constexpr SharedSettingKey UserWorkshopWeb{kSecApps, "UserWorkshopWeb", T::Text, ""};
inline constexpr SharedSettingKey UserWorkshopEXE{kSecApps, "UserWorkshopEXE", T::Text, ""};

// ---- [Firma]: company data and print set-up ----
inline constexpr SharedSettingKey Name1{kSecFirma, "name1", T::Text, ""};
inline constexpr SharedSettingKey Name2{kSecFirma, "name2", T::Text, ""};
inline constexpr SharedSettingKey Street1{kSecFirma, "street1", T::Text, ""};
inline constexpr SharedSettingKey Street2{kSecFirma, "street2", T::Text, ""};
inline constexpr SharedSettingKey City{kSecFirma, "city", T::Text, ""};
inline constexpr SharedSettingKey Email{kSecFirma, "email", T::Text, ""};
inline constexpr SharedSettingKey Phone1{kSecFirma, "phone1", T::Text, ""};
inline constexpr SharedSettingKey Notes1{kSecFirma, "notes1", T::Text, ""};
inline constexpr SharedSettingKey Notes2{kSecFirma, "notes2", T::Text, ""};
inline constexpr SharedSettingKey PrintIn{kSecFirma, "print_in", T::Text, "gray"};
inline constexpr SharedSettingKey PaperPic{kSecFirma, "paper_pic", T::Text, ""};
inline constexpr SharedSettingKey PaperLeft{kSecFirma, "paper_left", T::Integer, "0"};
inline constexpr SharedSettingKey PaperRight{kSecFirma, "paper_right", T::Integer, "0"};
inline constexpr SharedSettingKey PaperTop{kSecFirma, "paper_top", T::Integer, "0"};
inline constexpr SharedSettingKey PaperBot{kSecFirma, "paper_bot", T::Integer, "0"};
inline constexpr SharedSettingKey PaperHead{kSecFirma, "paper_head", T::Text, "", R{}, true};

// ---- [Starter] (Pivotra) and [Appearance] (both starters) ----
inline constexpr SharedSettingKey HideUnknowns{kSecStarter, "hideUnknowns", T::Boolean, "1"};
inline constexpr SharedSettingKey ShowFaults{kSecStarter, "showFaults", T::Boolean, "1"};
inline constexpr SharedSettingKey ParamFont{kSecAppearance, "ParamFont", T::Integer, "16"};

// ---- [Belvane]: the bar's own ----
// Address the bar's request server listens on: loopback unless set;
// "0.0.0.0" listens on every address.
inline constexpr SharedSettingKey RequestServerAddress{kSecBelvane, "RequestServerAddress", T::Text, "127.0.0.1"};
// The suite update server as scheme and host ("https://host[:port]"); empty:
// no server, the update check makes no request.
inline constexpr SharedSettingKey UpdateWeb{kSecBelvane, "UpdateWeb", T::Text, ""};
// The release key the update downloads are verified with (Ed25519 public key,
// 64 hex digits); empty: no download is trusted.
inline constexpr SharedSettingKey UpdateKey{kSecBelvane, "UpdateKey", T::Text, ""};
// The device-module update server (host name or address; port 8080); empty:
// the module check makes no request.
inline constexpr SharedSettingKey ModuleServer{kSecBelvane, "ModuleServer", T::Text, ""};
// The module exchange's initialisation vector (32 hex digits) and the package
// container's table constant: the values the module server works with.
inline constexpr SharedSettingKey ModuleIV{kSecBelvane, "ModuleIV", T::Text, "5e0c27f19b46d830c7a2e95b14f6083d"};
inline constexpr SharedSettingKey CabConstant{kSecBelvane, "CabConstant", T::Integer, "0x5A3C"};

// Every key above but IpForUpdater (a second view of Ip), in file order.
extern const std::array<const SharedSettingKey*, 42> AllKeys;

// ---- [StarterHistory]: the ten most recent selections of both starters ----
inline constexpr int kHistorySize = 10;
enum class HistoryField { Manuf, Manuf123, Car, Car123, Type, Type123, ECU, ECU123, Mserial };
// The key of a field of entry n (0 = newest): "Manuf_3", "ECU123_0".
QString HistoryKey(HistoryField field, int n);
// The same from the field's stem ("Manuf", "Car123", ...).
QString HistoryKey(const char* stem, int n);
// Names (texts) and numbers (integers, default 0).
bool HistoryFieldIsText(HistoryField field);

// ---- [GraphColor]: graph channel colours ----
// "CH1" .. "CH9".
QString GraphColorKey(int channel);
// Pivotra's eight ARGB colours (stored as signed decimal integers) and
// Pivella's nine colours with red in the low byte; channels count from 1.
// Zero for a channel the reader does not have.
uint32_t GraphColorDefault(SettingsReader reader, int channel);
int GraphColorChannels(SettingsReader reader);

} // namespace BelvaneIni

// The dictionary extensions of a language as the writers of `language` store
// them; a language that is not one of the eight bits gives 1, "dcz", "dcz".
struct LanguageExtensions {
    int language;
    const char* ext;
    const char* ext2;
};
LanguageExtensions DictionaryExtensions(int language);

// Whether a value as the file holds it (`stored`) already says what a
// program would write as `value`: the same text, or for an integer or a
// boolean key the same number or truth in another form ("0x2" for 2, "0x0"
// for false). A writer leaves such a key as the file holds it, so that a
// save changes no value nobody changed. A stored value that is no number
// where one is expected never says the same.
bool SameStoredValue(SettingType type, const QString& stored, const QString& value);

// A data folder made ready for use: a missing folder is created with its
// parents, so a fresh suite's results land in the folders the settings name
// and every file dialog opens there. Returns the folder with "/" at its end;
// when it cannot be made, its nearest existing parent (so a dialog still
// opens beside it) and the failure is logged; empty for an empty folder.
QString PrepareDataFolder(const QString& folder);

class TSharedSettings {
public:
    // `suiteDir` is the suite folder the program found at start (GetSuiteDir);
    // `programDir` the folder relative folders count from (empty: the running
    // program's folder).
    TSharedSettings(SettingsReader reader, const QString& suiteDir, const QString& programDir = QString());
    // The running program's settings in the folder GetSuiteDir gives.
    static TSharedSettings ForProgram(SettingsReader reader);

    SettingsReader Reader() const { return m_reader; }
    const QString& FileName() const { return m_fileName; }
    const QString& ProgramDir() const { return m_programDir; }
    // Tomvera and Zozer only read the file; their writes store nothing.
    bool CanWrite() const;

    // The reader's default of a key as text (folder defaults resolved as
    // ReadText gives them).
    QString DefaultText(const SharedSettingKey& key) const;
    int DefaultInteger(const SharedSettingKey& key) const;
    bool DefaultBool(const SharedSettingKey& key) const;

    // Each reads the file afresh.
    QString ReadText(const SharedSettingKey& key) const;
    int ReadInteger(const SharedSettingKey& key) const;
    bool ReadBool(const SharedSettingKey& key) const;
    // A folder value with "/" appended, relative folders resolved against
    // the program's folder; empty when the value (or default) is empty.
    QString ReadFolder(const SharedSettingKey& key) const;
    // ReadFolder made ready for use (PrepareDataFolder): where the program
    // saves into, lists or opens a dialog on that data folder.
    QString DataFolder(const SharedSettingKey& key) const;
    bool Exists(const SharedSettingKey& key) const;

    // Each stores one value at once; false when it was not stored.
    bool WriteText(const SharedSettingKey& key, const QString& value);
    bool WriteInteger(const SharedSettingKey& key, int value);
    bool WriteBool(const SharedSettingKey& key, bool value);
    // Without a trailing "/" (a lone "/" stays).
    bool WriteFolder(const SharedSettingKey& key, const QString& folder);

    // Writes `language` with its `ext` and `ext2` (DictionaryExtensions).
    bool WriteLanguage(int language);

    // History entries and graph colours (keys built by the functions above).
    QString ReadHistoryText(BelvaneIni::HistoryField field, int n) const;
    int ReadHistoryInteger(BelvaneIni::HistoryField field, int n) const;
    uint32_t ReadGraphColor(int channel) const;
    bool WriteGraphColor(int channel, uint32_t colour);

    // Removes a one-line key's line breaks, as its write does.
    static QString OneLine(const QString& value);
    // The stored folder form: "\" as "/", no trailing "/".
    static QString StoredFolder(const QString& folder);

private:
    QString ReadRaw(const SharedSettingKey& key, bool* found) const;
    bool WriteRaw(const SharedSettingKey& key, const QString& value);
    bool WriteRawName(const SharedSettingKey& key, const QString& name, const QString& value);
    QString ResolveFolder(const QString& folder) const;

    SettingsReader m_reader;
    QString m_fileName;
    QString m_programDir;
};

// ---- registry values of the suite ----

struct RegistryValueKey {
    platform::RegistryRoot root;
    const char* keyPath;
    const char* name;
};

namespace SuiteRegistry {

inline constexpr const char* kMakerKey = "Software\\Morvek";
// Window keys below the maker's key.
inline constexpr const char* kBelvaneKey = "Software\\Morvek\\Belvane";
inline constexpr const char* kStarterKey = "Software\\Morvek\\Starter";     // Pivella's main window
inline constexpr const char* kPivotraKey = "Software\\Morvek\\Pivotra";     // Pivotra's main window
inline constexpr const char* kPivotraInitKey = "Software\\Morvek\\PivotraInit"; // Pivotra's session window

using RR = platform::RegistryRoot;
inline constexpr RegistryValueKey VelstraDir{RR::CurrentUser, kMakerKey, "VelstraDir"};
inline constexpr RegistryValueKey BelvaneTop{RR::CurrentUser, kBelvaneKey, "Top"};    // default 0
inline constexpr RegistryValueKey BelvaneLeft{RR::CurrentUser, kBelvaneKey, "Left"};  // default centred
inline constexpr RegistryValueKey HideUndetectedECUs{RR::CurrentUser, kStarterKey, "HideUndetectedECUs"}; // true
inline constexpr RegistryValueKey ViewFaults{RR::CurrentUser, kStarterKey, "ViewFaults"};                 // true
inline constexpr RegistryValueKey StarterDebug{RR::CurrentUser, kStarterKey, "Debug"};                    // false
inline constexpr RegistryValueKey UDPscope{RR::LocalMachine, kMakerKey, "UDPscope"};                      // false

enum class PlacementPart { Width, Height, Top, Left };
// `Width`, `Height`, `Top` or `Left` under a window key.
RegistryValueKey Placement(const char* windowKey, PlacementPart part);

// A missing or non-numeric value reads as the default (empty for TryRead).
std::optional<int> TryReadInteger(const RegistryValueKey& value);
int ReadInteger(const RegistryValueKey& value, int def);
bool ReadBool(const RegistryValueKey& value, bool def);
QString ReadString(const RegistryValueKey& value, const QString& def = QString());
// Integers as decimal text, booleans "1" or "0"; true when stored.
bool WriteInteger(const RegistryValueKey& value, int v);
bool WriteBool(const RegistryValueKey& value, bool v);
bool WriteString(const RegistryValueKey& value, const QString& v);

// The bar's oscilloscope button starts the older network oscilloscope.
bool ReadUDPscope();
// Clears it; a failed write is ignored (the value is the machine's).
void ClearUDPscope();

} // namespace SuiteRegistry

} // namespace velstra
