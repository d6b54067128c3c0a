#pragma once
// Zozer's acquisition thread: owns the device link, the protocol and the
// live parameter set; connects, initialises the scope function, sends
// changed settings, fetches and unpacks sample blocks as fast as the device
// delivers them, and reports its state to the window as status texts and
// debug lines (blocking calls run on the thread that created it).
#include "common/classic/comm_layer.h"
#include "platform/thread.h"
#include "zozer/AppLayer.h"
#include "zozer/SyncCall.h"
#include "zozer/ZozerParam.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zozer {

// A box the program shows for the thread at start (core code shows none).
struct TAppNotice {
    int Text = 0;            // text number (13 or 14)
    QString Caption;         // the caption text
    bool Fatal = false;      // after the box the program ends with ExitCode
    int ExitCode = 0;
};

// What the status bar shows; the window applies it as it stands.
struct TAppStatus {
    QString Panel2;          // state text
    QString Panel2Hint;      // the whole reason behind a short state text (its tool tip)
    QString Panel3;          // device text, empty unless connected
    bool FourWindowLayouts = false;   // the two four-window layout items are enabled
    bool WentOffline = false; // the thread switched itself offline: the online item loses its mark
    bool operator==(const TAppStatus& o) const = default;
};

// Why the thread switched itself offline: a short text for the status bar
// and the whole reason. Empty when the user (or the start) did it.
struct TOfflineReason {
    QString Short;
    QString Long;
    bool operator==(const TOfflineReason& o) const = default;
};

// The status texts for the thread's flags.
TAppStatus StatusFor(bool offline, bool connected, bool calibrationFetched, const QString& host, uint32_t channels,
                     const TOfflineReason& reason = {});

// The reasons the thread gives when the scope function fails for good (in
// the selected language): the device refused to start it (its status), or
// its settings could not be read (what went wrong with the last try).
TOfflineReason ScopeRefusedReason(uint32_t status);
TOfflineReason SettingsUnreadableReason(const QString& what);

// Where the thread's link and settings come from; the defaults are the
// program's own (Belvane.ini in the suite folder, libusb-0.1, port 10000).
struct TAppControlSetup {
    QString SuiteDir;        // empty: GetSuiteDir()
    QString Host;            // empty: from the settings (a tool's override)
    QString Port = QStringLiteral("10000");
    // The command line named the address or the port: the TCP/IP link for
    // this run whatever [Zarvo] connection says; the status names the port.
    bool CommandLineLink = false;
    // Empty: TCommLayerUSB::IsUSBDriverPresent.
    std::function<bool()> UsbDriverPresent;
    // Empty: the classic USB link for the scope's products (0xE250, 0xE253).
    std::function<std::unique_ptr<velstra::classic::TCommLayer>()> MakeUsbLink;
    // Created suspended (the caller starts it with Start()); for tests and
    // callers that must set their callbacks before the first line.
    bool Suspended = false;
    // Passes of the stable-link wait (10 ms each).
    int StableCount = 100;
    // The live set's sample buffers (std::calloc when null).
    TZozerParam::BufferAllocator Allocator = nullptr;
};

class TAppControl : public platform::TThread {
public:
    using DebugCallback = std::function<void(const QString& line)>;
    using StatusCallback = std::function<void(const TAppStatus& status)>;

    // Runs on the thread whose event loop carries the status and debug
    // calls (the main thread). Reads the link kind and address from
    // Belvane.ini; the notice, when there is one, must be shown by the
    // program (and a fatal one ends it).
    explicit TAppControl(bool online, TAppControlSetup setup = {});
    ~TAppControl() override;

    // The box the program shows at start, if any.
    const std::optional<TAppNotice>& StartNotice() const { return m_notice; }

    // Main thread. Going offline clears the live rings under SPmutex and
    // has the views drawn again without them; going online forgets why the
    // thread went offline by itself.
    void SetOnline(bool on);
    bool IsOnline() const { return !Offline.load(); }
    // Why the thread switched itself offline; empty otherwise.
    TOfflineReason OfflineReason() const;
    TZozerParam* GetParams() const { return m_params.get(); }

    void SetDebugOutput(DebugCallback callback);
    void EnableDebugOutput(bool on) { m_debugOn = on; }
    void SetStatusOutput(StatusCallback callback);
    // Asks the thread to end: a status or debug call it makes from now on
    // returns at once, and its last pass shuts the link down. The owner
    // frees the object once Finished() holds (the destructor then waits for
    // nothing but the link thread's last pass).
    void Stop();

    QString Host() const { return m_host; }
    QString Port() const { return m_port; }
    velstra::classic::TCommLayer* Link() const { return m_link.get(); }

    bool IsConnectedToDevice() const { return Connected.load(); }
    bool CalibrationFetched() const { return CalibFetched.load(); }
    // Sample blocks unpacked since start.
    uint64_t BlocksFetched() const { return m_blocks.load(); }
    // Test seam: the passes the thread has begun (one per look at the
    // state, stopped, offline or fetching).
    uint64_t PassesForTests() const { return m_passes.load(); }

protected:
    void Execute() override;

    // One request: 0; -1 without link, -2 refused by the link, -3 sending
    // failed, -4 receiving failed (also when the link thread has ended).
    // No request lasts longer than the link's send and receive time-outs
    // together, nor past a stop: the link is then told to drop the
    // transfer (a device that trickles its reply cannot hold the thread)
    // and the thread connects anew.
    int Exchange(packet_desc_t* request, packet_desc_t* reply);
    bool WaitStableLink(int count);
    int InitDevice();
    int ExchangeSettings(bool write);
    int FetchSamples();
    void DebugLine(const QString& text);
    void ShowStatus();

    std::atomic<uint8_t> Connected{0};
    std::atomic<uint8_t> CalibFetched{0};
    std::atomic<uint8_t> Offline{0};

private:
    // Runs fn on the owner's thread and waits for it, unless the thread is
    // being stopped or the object destroyed (the call then returns at once).
    void CallOnOwner(std::function<void()> fn);
    // Disconnects (waiting up to 1 s for the link to go down) and asks the
    // link thread to end.
    void ShutDownLink();
    // Sleeps up to ms in 10 ms steps; false once the thread is asked to end.
    bool Pause(int ms);
    // Offline as the menu does it; with a reason when the scope function
    // failed for good (a log being written then ends with a notice).
    void GoOffline(const TOfflineReason& reason);
    // After the device went away or stopped answering: not connected, and
    // a log being written ends with a notice.
    void LostDevice(const QString& line);

    TAppControlSetup m_setup;
    std::optional<TAppNotice> m_notice;
    std::atomic<bool> m_debugOn{false};
    QString m_host;
    QString m_linkText;   // the link as the status names it
    QString m_port;
    std::unique_ptr<velstra::classic::TCommLayer> m_link;
    std::unique_ptr<TZozerParam> m_params;

    std::unique_ptr<uint8_t[]> m_rxBuffer;       // data replies, allocated once
    std::unique_ptr<uint8_t[]> m_settingsBuffer; // settings block out
    uint8_t m_settingsReply[SettingsBlockSize] = {};
    std::atomic<uint64_t> m_blocks{0};
    std::atomic<uint64_t> m_passes{0};
    // The last settings read that failed, in the user's words (acquisition thread).
    QString m_settingsFailure;
    // An exchange was given up: the link was told to drop the connection.
    bool m_exchangeAbandoned = false;
    mutable std::mutex m_reasonMutex;
    TOfflineReason m_offlineReason;              // guarded by m_reasonMutex

    // Owner-thread calls.
    TOwnerCalls m_calls;
    std::atomic<bool> m_linkShutDown{false};     // the link was asked to end
    std::mutex m_callMutex;
    DebugCallback m_debugCallback;               // guarded by m_callMutex
    StatusCallback m_statusCallback;             // guarded by m_callMutex
    std::optional<TAppStatus> m_lastStatus;      // acquisition thread only
};

} // namespace zozer
