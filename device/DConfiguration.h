#pragma once
// Pivotra's one settings object: what it reads from the suite's shared
// settings file Belvane.ini, the paths of its own files and data folders, the
// device state the background tasks fill in (hardware descriptor, byte order,
// menu header, menu model, dictionaries), the user's current selection, the
// list of recent selections ("history") and the window placements kept in
// the registry.
//
// Belvane.ini is opened afresh for every read and write; a write is a
// read-modify-write under the file's lock (platform::TIniFile), so keys that
// other programs wrote meanwhile are kept. Failures to write are not reported
// to the user (the operations return false for callers that care).
//
// No lock: the tasks write the device-state fields on their threads while
// the main window does not read them, and the main window reads them after
// the task's completion message.
#include "common/SharedSettings.h"
#include "device/ZV_Dict.h"
#include "device/ZV_HWDesc.h"
#include "device/ZV_Menu.h"
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velstra {

// Position and size of a window as the registry keeps them.
struct WindowPlacement {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    QRect ToRect() const { return QRect(Left, Top, Width, Height); }
    static WindowPlacement FromRect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
    bool operator==(const WindowPlacement&) const = default;
};

// The values found under a window's registry key; a missing (or non-numeric)
// value is empty.
struct StoredPlacement {
    std::optional<int> Width, Height, Top, Left;
};

class TDConfiguration {
public:
    // Section and key names of Belvane.ini (the suite's settings map).
    static constexpr const char* kIniName = BelvaneIni::kFileName;
    static constexpr const char* kMenuCacheName = "Pivella.mnu";
    static constexpr const char* kSecZarvo = BelvaneIni::kSecZarvo;
    static constexpr const char* kSecDataPath = BelvaneIni::kSecDataPath;
    static constexpr const char* kSecStarter = BelvaneIni::kSecStarter;
    static constexpr const char* kSecAppearance = BelvaneIni::kSecAppearance;
    static constexpr const char* kSecHistory = BelvaneIni::kSecHistory;
    static constexpr int kHistorySize = BelvaneIni::kHistorySize;
    // Defaults.
    static constexpr int kDefaultLanguage = BelvaneIni::kDefaultLanguage;
    static constexpr const char* kDefaultExt = BelvaneIni::kDefaultExt;
    static constexpr int kDefaultDevice = BelvaneIni::kDefaultDevice;
    static constexpr const char* kDefaultIP = BelvaneIni::kDefaultIpStarters;
    static constexpr const char* kDefaultConnection = BelvaneIni::kDefaultConnection;
    static constexpr int kDefaultParamFont = 16;
    static constexpr uint32_t kDefaultColor = 0xFF87CEEB;
    static constexpr const char* kDefaultMakerName = "Morvek";
    // Registry: window placements live under this key plus the window's key
    // ("Pivotra" main window, "PivotraInit" session window).
    static constexpr const char* kRegistryKey = "Software\\Morvek";

    // The suite folder's files (Belvane.ini, the Starter caches) in `suiteDir`
    // when one is given (a --suite-dir for the run: the suite's own folder is
    // then never looked up, so the user's registry and data folder stay as
    // they are); else in the suite's own folder (GetSuiteDir).
    explicit TDConfiguration(const QString& suiteDir = QString());
    ~TDConfiguration();
    TDConfiguration(const TDConfiguration&) = delete;
    TDConfiguration& operator=(const TDConfiguration&) = delete;

    // ---- device content (owned) ----
    std::unique_ptr<CZV_Menu> MenuModel;
    // Detection records the device sent at the end of the last session; null
    // at start. MenuModel's type and control-unit lookups read them while
    // they are set (CZV_Menu::SetDetectImage).
    const CZV_Menu* GetDetectMenu() const { return m_detectMenu.get(); }
    // Replaces the detection records (nullptr: none). MenuModel stops reading
    // the old records before they are freed and reads the new ones (when they
    // hold any); the new model gets TextLookup.
    void ReplaceDetectMenu(std::unique_ptr<CZV_Menu> detect);
    // Its CacheDir, byte order and extensions follow this object's
    // DictCacheDir, littleEndian (SetLittleEndian), ext and ext2 (LoadSettings).
    std::unique_ptr<CZV_Dict> Dict;
    std::unique_ptr<CZV_HWDesc> HWDesc;
    // One display line per history entry, newest first:
    // manufacturer, vehicle, type and control unit joined by " - ".
    QStringList History;

    // The program's text tables, as the menu models look their texts up. Set
    // once by the program (SetTextLookup hands it to MenuModel and the
    // detection records; ReplaceDetectMenu gives it to new ones).
    std::function<QString(int)> TextLookup;
    void SetTextLookup(std::function<QString(int)> lookup);

    // ---- paths ----
    // Sets SuiteDir and the paths below it (IniFile, StarterDir,
    // MenuCacheFile, DictCacheDir); the Data tree stays.
    void SetSuiteDir(const QString& dir);
    QString SuiteDir;           // the suite folder, with its trailing "/"
    QString IniFile;            // <SuiteDir>Belvane.ini
    QString StarterDir;         // <SuiteDir>Starter
    QString MenuCacheFile;      // <StarterDir>/Pivella.mnu (shared with Pivella)
    QString DictCacheDir;       // <StarterDir>/Dics
    // Data\Starter tree beside the suite's Starter folder, resolved against
    // the program's own folder: <program>/../Data/Starter/...
    QString PicturesL1Dir, PicturesL2Dir, ConnectorsDir, DataPicturesDir, CablesDir, ECUPicturesDir;
    QString CarDescriptionDir, ECUDescriptionDir;
    QString ArchiveFolder;      // [DataPath] Folder as read; empty by default

    int32_t PlatformKind = 1;   // the desktop the suite was made for: dialogs are modal

    // ---- settings ----
    int32_t language = kDefaultLanguage;   // language bit of the text tables
    QString ext, ext2;          // dictionary extension for the language and the fallback one
    uint32_t Color = kDefaultColor;
    QString MakerName;
    QString CablesSuffix;
    bool hideUnknowns = true;
    bool showFaults = true;
    QString connection;         // "TCPIP", "USB" or "BT"
    int32_t device = kDefaultDevice;
    QString IP;
    QString BTaddr;
    QString ConnectionText;     // one-line description of the link in use, built by LoadSettings

    // The link the command line gives for this run (empty: the settings').
    // LoadSettings puts it into connection and IP after reading the file;
    // SaveSettings never writes it back: a key that still holds the run's
    // value is written as the file had it, one the user changed (the
    // settings dialog) as changed. A port shows in ConnectionText.
    struct TLinkOverride {
        QString connection;   // "TCPIP", "USB" or "BT"
        QString host;
        QString port;
    };
    TLinkOverride LinkOverride;
    // The command line gives a link for this run.
    bool HasLinkOverride() const
    {
        return !LinkOverride.connection.isEmpty() || !LinkOverride.host.isEmpty() || !LinkOverride.port.isEmpty();
    }
    // The link as the settings hold it, whatever the command line gives for
    // this run: what the settings dialog shows and edits.
    QString SettingsConnection() const;
    QString SettingsIP() const;
    // The settings dialog's link: it becomes the settings' (the next
    // SaveSettings writes it) and this run's, except where the command line
    // gives this run its own.
    void SetSettingsLink(const QString& connectionKind, const QString& ip);

    // ---- device state ----
    menu_header_t MenuHeader;   // from SetMenuHeader; Menu_real_size and Menu_stamp in host order
    bool littleEndian = false;

    // ---- current selection ----
    QString Manuf;
    int32_t Manuf123 = 0;
    QString Car;
    int32_t Car123 = 0;
    QString ECU;
    int32_t ECU123 = 0;
    QString Type;
    uint16_t Type123 = 0;       // high byte: the type index
    int32_t TypePos = 0;
    uint16_t Mserial = 0;
    int32_t AutodetectECU123 = 0;
    uint16_t AutodetectMserial = 0;
    uint32_t DetectCar123 = 0;
    bool TreeBusy = false;
    int32_t ParamFont = kDefaultParamFont;

    // ---- operations ----
    // Reads the keys of Belvane.ini into the fields, builds connection and
    // ConnectionText, then LoadHistory.
    void LoadSettings();
    // Writes language, ext, ext2, device, littleEndian, IP, BTaddr,
    // connection ([Zarvo]) and hideUnknowns, showFaults ([Starter]), under
    // the file's lock into the file as it is now. A key whose value this
    // object still holds as it read it is left as the file holds it (its
    // form, "0x107" for 263, and a value another program stored since);
    // a key the file lacks, or one holding a form this program puts in order
    // (a link kind other than "USB" or "BT", a boolean that is no number),
    // is written.
    bool SaveSettings();
    bool WriteIniBool(const QString& section, const QString& key, bool value);
    bool WriteIniInteger(const QString& section, const QString& key, int value);

    void LoadHistory();
    bool HasHistory() const { return !History.isEmpty(); }
    // Copies history entry n (0 = newest) into the current selection.
    void LoadHistoryItem(int n);
    // Puts the current selection at the head of the history.
    bool AddHistory();
    bool ClearHistory();

    // Window placement under <kRegistryKey>\<key>. `window` is the window's
    // current geometry and `screen` the available area of its screen; the
    // result is where the window goes (clamped to the screen).
    WindowPlacement LoadWindowPlacement(const QString& key, const WindowPlacement& window,
                                        const QRect& screen) const;
    bool SaveWindowPlacement(const QString& key, const WindowPlacement& window) const;
    // For any window type with geometry(), setGeometry() and screen() (a
    // QWidget); compiled only where the GUI uses it.
    template <class Window>
    void LoadWindowPlacement(const QString& key, Window* w) const
    {
        if (!w || !w->screen())
            return;
        w->setGeometry(LoadWindowPlacement(key, WindowPlacement::FromRect(w->geometry()),
                                           w->screen()->availableGeometry()).ToRect());
    }
    template <class Window>
    void SaveWindowPlacement(const QString& key, const Window* w) const
    {
        if (w)
            SaveWindowPlacement(key, WindowPlacement::FromRect(w->geometry()));
    }
    // Where a window goes, from the stored values, its current size and the
    // screen's available area.
    static WindowPlacement PlaceWindow(const StoredPlacement& stored, const QSize& current, const QRect& screen);

    // Stores the menu header of a command-64 reply: the texts emptied, keys
    // and type index cleared, numbers taken in the device's byte order.
    // False (header unchanged) when fewer than 148 bytes are given.
    bool SetMenuHeader(const uint8_t* data, size_t len);
    // Sets littleEndian and the dictionaries' byte-order flag.
    void SetLittleEndian(bool value);
    // SetLittleEndian, and the byte order learnt from the device is written
    // to the settings file (key littleEndian) when it differs from it.
    void StoreLittleEndian(bool value);
    // Put between a folder of this object and a file name.
    QString GetPathDelimiter() const { return QStringLiteral("/"); }

    void SetDefaultLanguage();
    void SetDefaultBranding();

    // The key names of history entry n.
    static QString HistoryKey(const char* stem, int n);

private:
    void BuildPaths(const QString& suiteDir);

    // connection and IP as the file held them at the last LoadSettings or
    // SaveSettings (what a save writes for a key still under the override).
    QString m_storedConnection;
    QString m_storedIP;

    // The keys SaveSettings writes, with the text it writes for each now.
    std::vector<std::pair<const SharedSettingKey*, QString>> SettingsToStore() const;
    // For each of those keys: the file's value at the last LoadSettings or
    // SaveSettings (none when the file lacked it) and the text this object
    // would have written for it then.
    struct TStoredSetting {
        std::optional<QString> stored;
        QString held;
    };
    std::map<const SharedSettingKey*, TStoredSetting> m_settingsRead;

    std::unique_ptr<CZV_Menu> m_detectMenu;
};

} // namespace velstra
