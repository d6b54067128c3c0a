/*
 * Builds the paths of the suite's settings file, caches and picture folders, loads the shared
 * settings file into public fields, and writes changes back under the file's lock. LoadSettings
 * records in m_settingsRead, for each key SettingsToStore names, what the file held and what this
 * object would have written then. SaveSettings compares against that record so that unchanged keys
 * keep their stored form. A command-line link is applied after reading and kept out of saves
 * through m_storedConnection and m_storedIP. History entries are rows of nine indexed keys that
 * AddHistory shifts under the lock and LoadHistory turns into display lines, while window
 * placements are read from the registry file and clamped to the screen by PlaceWindow.
 */
#include "device/DConfiguration.h"
#include "common/Common_utils.h"
#include "common/byte_order.h"
#include "common/program_options.h"
#include "device/ZV_Dict.h"
#include "platform/inifile.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace velstra {

namespace {

// Converts the constant section and key names, which are plain Latin-1 literals.
QString L(const char* s) { return QString::fromLatin1(s); }
QString N(const SharedSettingKey& key) { return QString::fromLatin1(key.name); }

// The platform's path join: "/" between the parts unless the first ends with one.
QString Join(const QString& a, const QString& b)
{
    // An empty first part yields the second alone, not "/b": Join("", "x") is "x", Join("a/", "x")
    // is "a/x", Join("a", "x") is "a/x".
    if (a.isEmpty() || a.endsWith(QLatin1Char('/')))
        return a + b;
    return a + QLatin1Char('/') + b;
}

// The nine keys of a history entry: texts and integers.
const char* const kHistoryTextStems[] = {"Manuf", "Car", "Type", "ECU"};
// AddHistory and ClearHistory walk both stem tables, so together they must name all nine keys of
// an entry.
const char* const kHistoryIntStems[] = {"Manuf123", "Car123", "Type123", "ECU123", "Mserial"};

// A dictionary extension becomes part of a file name in the cache folder; one
// that is not a plain name component (a path) is not used.
QString SafeExt(const QString& value)
{
    // An empty value is returned as read; any other value that is not a plain name is logged and
    // replaced by kDefaultExt.
    if (value.isEmpty() || platform::IsSafeFileName(value))
        return value;
    WriteLog(LOG_WARNING, QStringLiteral("Config"), __FILE__, "TDConfiguration::LoadSettings", __LINE__,
             QStringLiteral("Ignoring dictionary extension \"%1\"").arg(value));
    return L(TDConfiguration::kDefaultExt);
}

} // namespace

QString TDConfiguration::HistoryKey(const char* stem, int n)
{
    // Delegates to the shared settings map so that this object and BelvaneIni spell history keys
    // the same way.
    return BelvaneIni::HistoryKey(stem, n);
}

TDConfiguration::TDConfiguration(const QString& suiteDir)
{
    PlatformKind = 1;
    MenuModel = std::make_unique<CZV_Menu>();
    Dict = std::make_unique<CZV_Dict>();
    HWDesc = std::make_unique<CZV_HWDesc>();
    History.clear();
    // Must run before the mkpath calls and the Dict cache setup below, which read the paths it
    // fills.
    BuildPaths(suiteDir);
    QDir().mkpath(StarterDir);     // failures are ignored: the caches report their own
    QDir().mkpath(DictCacheDir);
    // Dict gets the folder with a trailing slash, unlike DictCacheDir itself.
    Dict->CacheDir = platform::WithTrailingSlash(DictCacheDir);
    connection.clear();
    MenuHeader.Menu_real_size = 0;
    TreeBusy = false;
    SetDefaultLanguage();
    SetDefaultBranding();
    IP = L(kDefaultIP);
}

TDConfiguration::~TDConfiguration()
{
    // MenuModel is declared before m_detectMenu, so the member destructors free the detection
    // records first; clearing here first makes MenuModel drop its pointer to them before that
    // happens.
    ReplaceDetectMenu(nullptr);
}

void TDConfiguration::ReplaceDetectMenu(std::unique_ptr<CZV_Menu> detect)
{
    // The view goes first: the old records are freed only once no lookup can
    // reach them.
    if (MenuModel)
        MenuModel->SetDetectImage(nullptr);
    // The move-assignment frees the previous records, which is why MenuModel's view was cleared
    // above.
    m_detectMenu = std::move(detect);
    if (!m_detectMenu)
        return;
    // New records get the current lookup, so a SetTextLookup made earlier still reaches them.
    m_detectMenu->LangText = TextLookup;
    // Records without an image are kept but not shown to MenuModel, which stays on nullptr.
    if (MenuModel && m_detectMenu->HasImage())
        MenuModel->SetDetectImage(m_detectMenu.get());
}

void TDConfiguration::SetTextLookup(std::function<QString(int)> lookup)
{
    // Kept so that detection records handed in later through ReplaceDetectMenu get it too.
    TextLookup = std::move(lookup);
    if (MenuModel)
        MenuModel->LangText = TextLookup;
    if (m_detectMenu)
        m_detectMenu->LangText = TextLookup;
}

void TDConfiguration::SetSuiteDir(const QString& dir)
{
    // The trailing slash makes Join append names directly, so IniFile is "<SuiteDir>" plus the
    // file name with no doubled separator.
    SuiteDir = platform::WithTrailingSlash(dir);
    IniFile = Join(SuiteDir, L(kIniName));
    StarterDir = Join(SuiteDir, QStringLiteral("Starter"));
    MenuCacheFile = Join(StarterDir, L(kMenuCacheName));
    DictCacheDir = Join(StarterDir, QStringLiteral("Dics"));
}

void TDConfiguration::BuildPaths(const QString& suiteDir)
{
    // An empty argument falls back to GetSuiteDir; a given folder is made absolute, so a relative
    // one resolves against the current directory.
    SetSuiteDir(suiteDir.isEmpty() ? GetSuiteDir() : QDir(suiteDir).absolutePath());

    // ..\Data\Starter seen from the program's own folder (the suite's Starter folder).
    const QString d = QDir::cleanPath(platform::ProgramDir() + QStringLiteral("../Data/Starter"));
    // These folders depend only on the program's folder; a later SetSuiteDir leaves them as they
    // are.
    PicturesL1Dir = Join(d, QStringLiteral("Pictures/L1"));
    PicturesL2Dir = Join(d, QStringLiteral("Pictures/L2"));
    ConnectorsDir = Join(d, QStringLiteral("Pictures/Connectors"));
    DataPicturesDir = Join(d, QStringLiteral("Pictures/Data"));
    CablesDir = Join(d, QStringLiteral("Pictures/Cables"));
    ECUPicturesDir = Join(d, QStringLiteral("Pictures/ECU"));
    CarDescriptionDir = Join(d, QStringLiteral("Description/Car"));
    ECUDescriptionDir = Join(d, QStringLiteral("Description/ECU"));
}

void TDConfiguration::SetDefaultLanguage()
{
    language = kDefaultLanguage;
    ext = L(kDefaultExt);
    ext2 = L(kDefaultExt);
}

void TDConfiguration::SetDefaultBranding()
{
    Color = kDefaultColor;
    MakerName = L(kDefaultMakerName);
    CablesSuffix.clear();
}

// ---- settings ----

void TDConfiguration::LoadSettings()
{
    // Opened read-only for this load; each read falls back to the given default where the key is
    // missing.
    const platform::TIniFile ini(IniFile);
    const QString z = L(kSecZarvo);
    language = ini.ReadInteger(z, N(BelvaneIni::Language), kDefaultLanguage);
    ext = SafeExt(ini.ReadString(z, N(BelvaneIni::Ext), L(kDefaultExt)));
    ext2 = SafeExt(ini.ReadString(z, N(BelvaneIni::Ext2), L(kDefaultExt)));
    device = ini.ReadInteger(z, N(BelvaneIni::Device), kDefaultDevice);
    littleEndian = ini.ReadBool(z, N(BelvaneIni::LittleEndian), false);
    IP = ini.ReadString(z, N(BelvaneIni::Ip), L(kDefaultIP));
    BTaddr = ini.ReadString(z, N(BelvaneIni::BTaddr), QString());
    connection = ini.ReadString(z, N(BelvaneIni::Connection), L(kDefaultConnection));

    // Only "USB" and "BT" are kept as read; any other text, whatever its spelling, becomes
    // kDefaultConnection.
    if (connection != QLatin1String("USB") && connection != QLatin1String("BT"))
        connection = L(kDefaultConnection);
    // Captured before the override is applied, so saves can write back what the file held.
    m_storedConnection = connection;
    m_storedIP = IP;
    // The run's own link, given on the command line.
    if (!LinkOverride.connection.isEmpty())
        connection = LinkOverride.connection;
    IP = RunDeviceAddress(LinkOverride.host, m_storedIP);

    if (connection == QLatin1String("USB")) {
        ConnectionText = QStringLiteral("USB");
    } else if (connection == QLatin1String("BT")) {
        ConnectionText = QStringLiteral("Bluetoorh ") + BTaddr;
    } else {
        connection = L(kDefaultConnection);
        ConnectionText = QStringLiteral("IP ") + IP;
        if (!LinkOverride.port.isEmpty())
            ConnectionText += QLatin1Char(':') + LinkOverride.port;
    }

    ArchiveFolder = ini.ReadString(L(kSecDataPath), N(BelvaneIni::ArchiveFolder), QString());
    hideUnknowns = ini.ReadBool(L(kSecStarter), N(BelvaneIni::HideUnknowns), true);
    showFaults = ini.ReadBool(L(kSecStarter), N(BelvaneIni::ShowFaults), true);
    ParamFont = ini.ReadInteger(L(kSecAppearance), N(BelvaneIni::ParamFont), kDefaultParamFont);
    // Dict takes the extensions as SafeExt left them.
    Dict->LangExt = ext;
    Dict->FallbackExt = ext2;
    Dict->LittleEndian = littleEndian;

    // What the file held for the keys a save writes, and what this object
    // makes of it.
    m_settingsRead.clear();
    // held is the text this object would write now; stored stays empty when the key is absent.
    // E.g. file Device "0x106" gives stored "0x106" and held "262".
    for (const auto& [key, held] : SettingsToStore()) {
        TStoredSetting& r = m_settingsRead[key];
        const QString section = L(key->section);
        if (ini.ValueExists(section, N(*key)))
            r.stored = ini.ReadString(section, N(*key));
        r.held = held;
    }

    // The history list is rebuilt on every settings load.
    LoadHistory();
}

std::vector<std::pair<const SharedSettingKey*, QString>> TDConfiguration::SettingsToStore() const
{
    // A key that still holds the command line's value keeps the file's.
    const bool runConnection = !LinkOverride.connection.isEmpty() && connection == LinkOverride.connection;
    const bool runIP = !LinkOverride.host.isEmpty() && IP == LinkOverride.host;
    auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    return {
        {&BelvaneIni::Language, QString::number(language)},
        {&BelvaneIni::Ext, ext},
        {&BelvaneIni::Ext2, ext2},
        {&BelvaneIni::Device, QString::number(device)},
        {&BelvaneIni::LittleEndian, flag(littleEndian)},
        {&BelvaneIni::Ip, runIP ? m_storedIP : IP},
        {&BelvaneIni::BTaddr, BTaddr},
        {&BelvaneIni::Connection, runConnection ? m_storedConnection : connection},
        {&BelvaneIni::HideUnknowns, flag(hideUnknowns)},
        {&BelvaneIni::ShowFaults, flag(showFaults)},
    };
}

bool TDConfiguration::SaveSettings()
{
    // Computed once, before the lock, so the writes and the bookkeeping afterwards use the same
    // texts.
    const auto values = SettingsToStore();
    // True only for keys left because this object has not changed them since the read.
    std::vector<bool> kept(values.size(), false);
    platform::TIniFile ini(IniFile);
    // The lambda runs on the file as it is under the lock; false means the update could not be
    // stored.
    const bool stored = ini.Update([&](platform::TIniFile& f) {
        for (size_t i = 0; i < values.size(); ++i) {
            const auto& [key, value] = values[i];
            const QString section = L(key->section);
            const QString name = N(*key);
            // Left as the file holds it: a key this object has not changed
            // since it read the file (where the file then held it, in a
            // form that says the same; where it lacked it, whatever another
            // program has stored since), or one whose line says the value
            // to be written already, in whatever spelling ("0x106" for
            // 262). A key the file lacks is written.
            const auto r = m_settingsRead.find(key);
            // Example: read stored "0x106", held "262"; value still "262" makes it unchanged. A
            // key absent at read with held equal to value also counts as unchanged, whatever
            // another program has written since.
            const bool unchanged = r != m_settingsRead.end() && r->second.held == value &&
                                   (!r->second.stored || SameStoredValue(key->type, *r->second.stored, value));
            // A key missing from the file is never left, so it is always written.
            if (f.ValueExists(section, name) &&
                (unchanged || SameStoredValue(key->type, f.ReadString(section, name), value))) {
                // A key left only because its line already matches is not marked kept, so the
                // bookkeeping below re-records it.
                kept[i] = unchanged;
                continue;
            }
            f.WriteString(section, name, value);
        }
    });
    // On failure the record and the stored link keep their previous values, so the next save
    // compares against the same state.
    if (!stored)
        return false;
    // Kept keys retain their earlier record, so later saves still measure changes against the
    // file's original form.
    for (size_t i = 0; i < values.size(); ++i)
        if (!kept[i])
            m_settingsRead[values[i].first] = TStoredSetting{values[i].second, values[i].second};
    // Under an override this is the file's link, so m_storedConnection and m_storedIP stay equal
    // to what was written.
    for (const auto& [key, value] : values) {
        if (key == &BelvaneIni::Connection)
            m_storedConnection = value;
        else if (key == &BelvaneIni::Ip)
            m_storedIP = value;
    }
    return true;
}

QString TDConfiguration::SettingsConnection() const
{
    // Under an override, connection holds the run's value, so the file's value is shown instead.
    return LinkOverride.connection.isEmpty() ? connection : m_storedConnection;
}

QString TDConfiguration::SettingsIP() const
{
    return LinkOverride.host.isEmpty() ? IP : m_storedIP;
}

void TDConfiguration::SetSettingsLink(const QString& connectionKind, const QString& ip)
{
    // Under an override only the stored copy changes; SettingsToStore then writes that copy, since
    // connection still equals the override.
    if (LinkOverride.connection.isEmpty())
        connection = connectionKind;
    else
        m_storedConnection = connectionKind;
    if (LinkOverride.host.isEmpty())
        IP = ip;
    else
        m_storedIP = ip;
}

bool TDConfiguration::WriteIniBool(const QString& section, const QString& key, bool value)
{
    // Each call opens the file afresh, changes one key and returns whether the update was stored.
    platform::TIniFile ini(IniFile);
    ini.WriteBool(section, key, value);
    return ini.UpdateFile();
}

bool TDConfiguration::WriteIniInteger(const QString& section, const QString& key, int value)
{
    platform::TIniFile ini(IniFile);
    ini.WriteInteger(section, key, value);
    return ini.UpdateFile();
}

// ---- history ----

void TDConfiguration::LoadHistory()
{
    History.clear();
    const platform::TIniFile ini(IniFile);
    const QString h = L(kSecHistory);
    // Slots are read in order and the list stops at the first slot without an ECU123 key, so
    // entries after a gap are not listed.
    for (int n = 0; n < kHistorySize; ++n) {
        if (!ini.ValueExists(h, HistoryKey("ECU123", n)))
            break;
        History.append(ini.ReadString(h, HistoryKey("Manuf", n)) + QStringLiteral(" - ") +
                       ini.ReadString(h, HistoryKey("Car", n)) + QStringLiteral(" - ") +
                       ini.ReadString(h, HistoryKey("Type", n)) + QStringLiteral(" - ") +
                       ini.ReadString(h, HistoryKey("ECU", n)));
    }
}

// n is not range-checked; missing keys give empty texts and zeros.
void TDConfiguration::LoadHistoryItem(int n)
{
    const platform::TIniFile ini(IniFile);
    const QString h = L(kSecHistory);
    Manuf = ini.ReadString(h, HistoryKey("Manuf", n));
    Manuf123 = ini.ReadInteger(h, HistoryKey("Manuf123", n), 0);
    Car = ini.ReadString(h, HistoryKey("Car", n));
    Car123 = ini.ReadInteger(h, HistoryKey("Car123", n), 0);
    Type = ini.ReadString(h, HistoryKey("Type", n));
    // The 16-bit fields take only the low 16 bits of the stored integer.
    Type123 = static_cast<uint16_t>(ini.ReadInteger(h, HistoryKey("Type123", n), 0));
    ECU = ini.ReadString(h, HistoryKey("ECU", n));
    ECU123 = ini.ReadInteger(h, HistoryKey("ECU123", n), 0);
    Mserial = static_cast<uint16_t>(ini.ReadInteger(h, HistoryKey("Mserial", n), 0));
}

bool TDConfiguration::AddHistory()
{
    platform::TIniFile ini(IniFile);
    const QString h = L(kSecHistory);
    // The whole change is made on the file as it is under the lock, so a
    // history that another program changed meanwhile is not mixed up.
    const bool ok = ini.Update([&](platform::TIniFile& f) {
        // k is the slot of an entry with the same ECU123, or the last slot. A missing slot reads
        // as 0, so a selection whose ECU123 is 0 matches the first empty slot.
        int k = kHistorySize - 1;
        for (int n = 0; n < kHistorySize; ++n) {
            if (f.ReadInteger(h, HistoryKey("ECU123", n), 0) == ECU123) {
                k = n;
                break;
            }
        }
        // Descending order copies each slot into one already copied from. E.g. a match at 3 moves
        // 2, 1 and 0 to 3, 2 and 1, dropping the old duplicate; with no match, the oldest slot is
        // overwritten.
        for (int n = k - 1; n >= 0; --n) {
            if (!f.ValueExists(h, HistoryKey("ECU123", n)))
                continue;
            for (const char* stem : kHistoryTextStems)
                f.WriteString(h, HistoryKey(stem, n + 1), f.ReadString(h, HistoryKey(stem, n)));
            for (const char* stem : kHistoryIntStems)
                f.WriteInteger(h, HistoryKey(stem, n + 1), f.ReadInteger(h, HistoryKey(stem, n), 0));
        }
        // The new entry goes into slot 0 only after the shift has freed it.
        f.WriteString(h, HistoryKey("Manuf", 0), Manuf);
        f.WriteInteger(h, HistoryKey("Manuf123", 0), Manuf123);
        f.WriteString(h, HistoryKey("Car", 0), Car);
        f.WriteInteger(h, HistoryKey("Car123", 0), Car123);
        f.WriteString(h, HistoryKey("Type", 0), Type);
        f.WriteInteger(h, HistoryKey("Type123", 0), Type123);
        f.WriteString(h, HistoryKey("ECU", 0), ECU);
        f.WriteInteger(h, HistoryKey("ECU123", 0), ECU123);
        f.WriteInteger(h, HistoryKey("Mserial", 0), Mserial);
    });
    // Reloaded even when the update failed, so the list shows what the file holds.
    LoadHistory();
    return ok;
}

bool TDConfiguration::ClearHistory()
{
    // The in-memory list is emptied even if the file update then fails.
    History.clear();
    platform::TIniFile ini(IniFile);
    const QString h = L(kSecHistory);
    for (int n = 0; n < kHistorySize; ++n) {
        for (const char* stem : kHistoryTextStems)
            ini.DeleteKey(h, HistoryKey(stem, n));
        for (const char* stem : kHistoryIntStems)
            ini.DeleteKey(h, HistoryKey(stem, n));
    }
    return ini.UpdateFile();
}

// ---- window placement ----

WindowPlacement TDConfiguration::PlaceWindow(const StoredPlacement& stored, const QSize& current, const QRect& screen)
{
    // 64-bit arithmetic: stored values come from a file and may be anything.
    const int64_t x0 = screen.x(), y0 = screen.y();
    // A negative screen size counts as 0, which keeps the clamps below from inverting.
    const int64_t W = std::max(screen.width(), 0), H = std::max(screen.height(), 0);
    const int64_t right = x0 + W, bottom = y0 + H;

    // A stored size below 1 is no size: the default applies.
    int64_t width = stored.Width && *stored.Width > 0 ? *stored.Width : std::min<int64_t>(W, current.width());
    int64_t height = stored.Height && *stored.Height > 0 ? *stored.Height : std::min<int64_t>(H, current.height());
    int64_t top = stored.Top ? *stored.Top : y0 + (H - height) / 2;
    int64_t left = stored.Left ? *stored.Left : x0 + (W - width) / 2;

    top = std::max(top, y0);
    left = std::max(left, x0);
    // Shrink to the screen from the stored position; a window whose left or
    // top edge lies beyond the screen is moved instead (shrinking it would
    // give it a negative size).
    if (left + width > right && left < right)
        width = right - left;
    if (top + height > bottom && top < bottom)
        height = bottom - top;
    width = std::min(width, W);
    height = std::min(height, H);
    // E.g. stored left 3000 with width 800 on a 1920-wide screen is not shrunk above; it moves to
    // left 1120.
    if (left + width > right)
        left = right - width;
    if (top + height > bottom)
        top = bottom - height;
    top = std::max(top, y0);
    left = std::max(left, x0);
    return WindowPlacement{static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                           static_cast<int>(height)};
}

WindowPlacement TDConfiguration::LoadWindowPlacement(const QString& key, const WindowPlacement& window,
                                                     const QRect& screen) const
{
    const platform::TRegistry reg;
    const platform::TIniFile ini(platform::TRegistry::FilePath());
    // The section is the registry path of the window's key as the registry file names it.
    const QString section = reg.SectionName(L(kRegistryKey) + QLatin1Char('\\') + key);
    auto value = [&](const char* name) -> std::optional<int> {
        int v = 0;
        // A value must exist and parse as an integer; otherwise it stays empty and PlaceWindow
        // uses its default.
        if (ini.ValueExists(section, L(name)) &&
            platform::TIniFile::ParseInteger(ini.ReadString(section, L(name)), &v))
            return v;
        return std::nullopt;
    };
    StoredPlacement stored;
    stored.Width = value("Width");
    stored.Height = value("Height");
    stored.Top = value("Top");
    stored.Left = value("Left");
    return PlaceWindow(stored, QSize(window.Width, window.Height), screen);
}

bool TDConfiguration::SaveWindowPlacement(const QString& key, const WindowPlacement& window) const
{
    const platform::TRegistry reg;
    const QString path = platform::TRegistry::FilePath();
    // The registry file's folder may not exist yet on a first save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    platform::TIniFile ini(path);
    const QString section = reg.SectionName(L(kRegistryKey) + QLatin1Char('\\') + key);
    ini.WriteInteger(section, QStringLiteral("Width"), window.Width);
    ini.WriteInteger(section, QStringLiteral("Height"), window.Height);
    ini.WriteInteger(section, QStringLiteral("Top"), window.Top);
    ini.WriteInteger(section, QStringLiteral("Left"), window.Left);
    return ini.UpdateFile();
}

// ---- device state ----

bool TDConfiguration::SetMenuHeader(const uint8_t* data, size_t len)
{
    // Uses the current littleEndian, so the byte order must be set before the header reply is
    // parsed.
    return menu_header_t::FromMenuHeaderReply(data, len, littleEndian, MenuHeader);
}

void TDConfiguration::SetLittleEndian(bool value)
{
    littleEndian = value;
    // Dict keeps its own flag, which must follow the device's byte order.
    Dict->LittleEndian = value;
}

void TDConfiguration::StoreLittleEndian(bool value)
{
    SetLittleEndian(value);
    // The offline road has only the settings file to tell how the cached
    // menu is ordered: keep it in step with the device.
    platform::TIniFile ini(IniFile);
    const QString z = L(kSecZarvo);
    // The file is left untouched when the key already holds the same value.
    if (ini.ValueExists(z, QStringLiteral("littleEndian")) && ini.ReadBool(z, QStringLiteral("littleEndian"), false) == value)
        return;
    ini.WriteBool(z, QStringLiteral("littleEndian"), value);
    // A failed write is only logged; the in-memory byte order is already set.
    if (!ini.UpdateFile())
        VLOG(LOG_WARNING, QString(), "TDConfiguration::StoreLittleEndian",
             QStringLiteral("Unable to store the device byte order in ") + IniFile);
}

} // namespace velstra
