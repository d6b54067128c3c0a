#pragma once
// The menu download of the classic starter's main window: one run of the
// one-shot timer connects to the device, reads its descriptor, answers its
// handshake, reads the menu header and the menu (from the device or from the
// shared menu cache), parses it, lists the manufacturers and loads the main
// dictionaries. Without a device it tries again every 500 ms, and from the
// fourth attempt works from the local copies when both exist.
//
// Everything here runs on the window thread as a chain of steps: each device
// request goes through the timer form of the request routines and the run
// goes on in the routine's continuation; boxes are shown by the view and the
// run goes on (or the program ends) when the box is closed. The dictionaries
// load on a worker thread through the sleeping routines; the run waits for
// its end message from the thread-message bus.
#include "common/device_packet.h"
#include "common/SharedSettings.h"
#include "pivella/StarterComm.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class QTimer;

namespace velstra::classic {
class CZV_Dict;
class CZV_Menu;
}

namespace pivella {

// One manufacturer tile.
struct TManufacturerTile {
    QString caption;       // the manufacturer's name (plain text)
    int32_t id = 0;        // the manufacturer's identifier (its tag)
    QString picture;       // the picture file, empty when there is none
};

// The manufacturer's logo: the picture name of its menu record + ".jpg" in
// the logo folder ("../Data/Starter/Pictures/L1/" beside the program, with its
// trailing "/"): the file when the name is one plain name component and the
// file exists, empty otherwise or without a name.
QString ManufacturerPicture(const QString& logoFolder, const QString& pictureName);

// The kinds of boxes the run shows.
enum class TBoxKind { Information, Warning, Error };

// What the run shows; the window implements it.
class IStarterView {
public:
    virtual ~IStarterView() = default;
    // The placeholder tile's caption and the status bar's text.
    virtual void ShowProgressText(const QString& tileCaption, const QString& statusText) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetWindowCaption(const QString& caption) = 0;
    // Opens a box and returns at once; `closed` runs when it is closed. An
    // owned box belongs to the window; the others stand alone.
    virtual void ShowBox(TBoxKind kind, bool owned, const QString& caption, const QString& text,
                         std::function<void()> closed) = 0;
    virtual void ShowLoadPanel(bool visible) = 0;
    virtual void SetLoadProgress(int percent) = 0;
    virtual void ShowSlowPanel(bool visible) = 0;
    // The manufacturer panel is hidden (a cancelled or failed download).
    virtual void HideManufacturerPanel() = 0;
    // The device type in Belvane.ini changed: texts and branding again.
    virtual void DeviceTypeChanged() = 0;
    // The tiles of the manufacturers, replacing the placeholder.
    virtual void ShowTiles(const std::vector<TManufacturerTile>& tiles) = 0;
    // The run has ended with the menu ready.
    virtual void DownloadDone(bool offline) = 0;
    // Ends the program with the exit code.
    virtual void ExitProgram(int code) = 0;
    // The firm name of the current branding (caption of the window's boxes).
    virtual QString FirmName() const = 0;
};

// The 156-byte hardware descriptor's fields the run uses.
struct THwInfo {
    uint16_t deviceType = 0;
    uint32_t languageMask = 0;
    QString name;
    QString secondText;
    uint32_t generation = 0;
};
// Decodes the fields (big-endian) from a descriptor of exactly 156 bytes.
bool DecodeHwInfo(const uint8_t* data, size_t length, THwInfo& out);

// Whether a device with this language mask offers the language the text
// tables keep (a mask 0 offers every language).
bool LanguageAvailable(uint32_t languageMask, int langCode);

// The texts of the run's fatal codes, after text 52.
inline constexpr const char* kErrReadME = "#001 Error read ME";
inline constexpr const char* kErrMELength = "#002 Error ME, lenght";
inline constexpr const char* kErrMESize = "#003 ME.Menu_real_size > 10MBytes";
inline constexpr const char* kErrMenu = "#004 error Menu";

inline constexpr uint32_t kMaxMenuSize = 10485760;     // 10 MiB
inline constexpr uint32_t kMenuSlack = 20000;          // the menu buffer's spare bytes
inline constexpr uint32_t kWorkBufferSize = 10000;
inline constexpr size_t kHwDescSize = 156;
inline constexpr size_t kMenuHeaderSize = 148;
inline constexpr int kOfflineFromAttempt = 4;
inline constexpr const char* kMenuCacheName = "Pivella.mnu";

// The device commands of the run.
enum : uint32_t { kCmdGreeting = 1, kCmdHandshake = 8, kCmdHwInfo = 9, kCmdMenuHeader = 64, kCmdMenuData = 65 };

class TMenuDownload : public QObject {
public:
    // `starterFolder` with its trailing "/"; `settings` is Belvane.ini.
    TMenuDownload(IStarterView* view, TStarterComm* comm, velstra::TSharedSettings settings,
                  QString starterFolder, velstra::classic::CZV_Menu* menu, velstra::classic::CZV_Dict* dict,
                  QObject* parent = nullptr);
    ~TMenuDownload() override;

    // The one-shot timer of the window (interval 500 ms, disabled).
    QTimer* Timer1() const { return m_timer1; }
    // FormShow: arms the timer.
    void Arm();
    // One run (the timer's handler).
    void Timer1Timer();
    // The window closes: stops the timer, the running request and the
    // dictionary worker (which lets go of the link before it ends). Call
    // before the link is shut down; JoinWorker after it.
    void Stop();
    void JoinWorker();

    // The state the window and the tests read.
    uint32_t Attempts() const { return m_attempts; }
    bool Running() const { return m_running; }
    bool Offline() const { return m_offline; }
    bool Done() const { return m_done; }
    int DeviceType() const { return m_deviceType; }
    uint32_t MenuRealSize() const { return m_menuRealSize; }
    uint32_t MenuStamp() const { return m_menuStamp; }
    const std::array<uint8_t, kMenuHeaderSize>& MenuHeader() const { return m_menuHeader; }
    QString LinkText() const { return m_linkText; }
    QString MenuCacheFile() const { return m_starterFolder + QLatin1String(kMenuCacheName); }
    // The program's version text in the caption (tests may set another).
    QString ProgramVersion;
    // The polls of the dictionary worker's requests.
    TPollTiming WorkerTiming;
    // The device address for this run instead of [Zarvo] IP (empty: none).
    QString AddressOverride;
    // The port the command line gave (empty: none): the link is TCP/IP for
    // this run whatever [Zarvo] connection says, and the link text names it.
    QString CommandLinePort;
    // The retry interval of a failed connection.
    int RetryMs = 500;
    // Where the manufacturers' logos lie, with its trailing "/": by default
    // the folder under the running program's own folder, never the current
    // folder (the window sets the one of its program folder).
    QString LogoFolder;

    // The thread-message bus's end message of the dictionary worker.
    void msg_dictsLoaded();
    void msg_dictMessage(const QStringList& captionAndText);

private:
    void Progress(int text);
    void FatalBox(const QString& code);
    void EndRun();
    void Exit(int code);
    packet_desc_t& Request(uint32_t command, uint8_t* data = nullptr, uint32_t length = 0);
    packet_desc_t& Reply(uint8_t* buffer, uint32_t capacity);

    void AfterBegin(int result);
    // An old device that did not answer left the link down: connect again
    // before the next step (which then fails by itself when that fails).
    void ConnectAgainThen(std::function<void()> next);
    bool TryOffline();
    void Online();
    void AfterHwInfo(int result);
    void AfterDeviceChecks();
    void Handshake();
    void AfterSeed(int result);
    void ReadHeader();
    void AfterHeader(int result);
    void AfterMenu(int result);
    void Parse();
    void LoadDictionaries();
    void Finish();

    IStarterView* m_view;
    TStarterComm* m_comm;
    velstra::TSharedSettings m_settings;
    QString m_starterFolder;
    velstra::classic::CZV_Menu* m_menu;
    velstra::classic::CZV_Dict* m_dict;
    QTimer* m_timer1 = nullptr;
    QTimer* m_dictTicker = nullptr;

    uint32_t m_attempts = 0;
    bool m_running = false;
    bool m_stopped = false;
    bool m_offline = false;
    bool m_done = false;
    int m_deviceType = 0;
    QString m_address;
    QString m_linkText;
    THwInfo m_hw;

    // Descriptors and buffers the link may hold while a task runs: they live
    // as long as the run's object, which the window frees only after the
    // link thread has ended.
    packet_desc_t m_request;
    packet_desc_t m_reply;
    std::vector<uint8_t> m_work;
    std::vector<uint8_t> m_answer;
    std::vector<uint8_t> m_menuBuffer;
    std::array<uint8_t, kMenuHeaderSize> m_menuHeader{};
    uint32_t m_menuRealSize = 0;
    uint32_t m_menuStamp = 0;

    std::thread m_worker;
    std::atomic<bool> m_workerCancel{false};
};

} // namespace pivella
