#pragma once
// TDeviceSearch: a worker thread that finds the devices the PC can see: on
// USB (libusb-0.1 through the USB seam), on the local network by the
// network-module query (UDP 30718) and by the "BRDC" query (UDP 10000). A
// network device found without a name is asked for its serial number over a
// TCP/IP link (the menu's device record), and every device whose
// reachability is still open is tried once.
//
// States: 0 idle, 1 start requested, 2 USB, 3 network queries, 4 naming,
// 5 reachability, 6 done; one way only (a new search is a new object). The
// thread looks at a stop request between states and at every step of its
// waits (the answers, a connection, a request's polls): a search asked to
// stop ends within one step, its probe link told to end at once (which
// ends a transfer it waits in), so the destructor never waits for a device.
// A window that must not wait at all hands the search to Detach.
//
// Threads: the search's own thread, the listening threads of the two query
// servers (the answer handlers) and the window thread (StartSearch,
// HasChanged, GetResults, IsDone, destruction). The list, its entries and
// the changed flag change only under the list mutex, which is never held
// across a network exchange; the state is atomic.
#include "belvane/NetworkView.h"
#include "common/classic/comm_layer.h"
#include "common/usb_backend.h"
#include "platform/thread.h"
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace belvane {

// One found device.
struct TDeviceInfo {
    enum Type : int32_t { ByModuleQuery = 0, ByBroadcast = 1, OnUsb = 2 };
    enum Availability : int32_t { Open = 0, Available = 1, NotAvailable = 2 };

    QString address;            // dotted IPv4, or "USB"
    QString MAC;                // "02:11:22:33:44:55" for module answers, else empty
    int32_t type = ByModuleQuery;
    int32_t availability = Open;
};

// A list entry: the device's name (its serial number; empty while missing)
// and what is known of it.
struct TDeviceEntry {
    QString name;
    TDeviceInfo info;
};

struct TDeviceSearchOptions {
    TNetworkView view;
    // The USB library for the enumeration and the USB probe link (none:
    // libusb-0.1 loaded at run time).
    std::function<std::unique_ptr<velstra::IUsbBackend>()> usbBackend;
    int answerWaitMs = 2000;   // how long state 3 waits for answers
};

class TDeviceSearch : public platform::TThread {
public:
    enum State : int32_t { Idle = 0, StartRequested = 1, Usb = 2, Network = 3, Naming = 4, Reachability = 5, Done = 6 };

    static constexpr uint16_t kUsbVendor = 0xA600;
    static constexpr int kProbePolls = 500;
    static constexpr int kProbePollMs = 50;
    static constexpr int kConnectChecks = 10;
    static constexpr int kConnectCheckMs = 100;
    // The longest step of a wait between two looks at a stop request.
    static constexpr int kStopCheckMs = 50;

    // The thread starts at once, in state 0.
    explicit TDeviceSearch(TDeviceSearchOptions options = TDeviceSearchOptions());
    // Stops the thread (within one step of its waits) and waits for it,
    // then stops the answer handlers, then frees the list.
    ~TDeviceSearch() override;

    // State 0 becomes 1; in any other state nothing happens.
    void StartSearch();
    bool IsDone() const { return m_state.load() == Done; }
    int32_t GetState() const { return m_state.load(); }
    // Test seam: the passes the thread has made through its states (one
    // step of a state, or one pause while idle or done).
    int PassesForTests() const { return m_passes.load(); }
    bool HasChanged() const;
    // Copies of every entry, in list order; clears the changed flag.
    void GetResults(std::vector<TDeviceEntry>& out);

    // Takes a search over from a window that closes: the search is asked to
    // stop and is freed on a thread of its own once it has ended, so the
    // caller never waits.
    static void Detach(std::unique_ptr<TDeviceSearch> search);
    // Searches alive (detached ones included); for orderly shutdown and tests.
    static int Living();
    // Waits until no detached search is left (or the time is up).
    static bool WaitForDetached(int timeoutMs);

protected:
    void Execute() override;

private:
    void AddDevice(const QString& name, const QString& address, const QString& mac, int32_t type);
    void SendQuery(TUdpQueryServer& server, uint16_t port, const QByteArray& data, TUdpQueryServer::Handler handler);
    void OnModuleReply(const QByteArray& data, const QString& sender);
    void OnBroadcastReply(const QByteArray& data);
    bool TryConnect(const QString& address, bool keepOpen);
    QString AskSerial(const QString& address);
    int RunProbeRequest(velstra::packet_desc_t* request, velstra::packet_desc_t* reply);
    void DropProbe();

    void EnumerateUsb();
    void NameDevices();
    void CheckReachability();
    void Pause(int ms);

    TDeviceSearchOptions m_options;
    std::atomic<int32_t> m_state{Idle};
    std::atomic<int> m_passes{0};

    mutable std::mutex m_listMutex;   // guards m_list and m_changed
    std::vector<TDeviceEntry> m_list;
    bool m_changed = false;

    // Declared after the list: their listening threads use it.
    TUdpQueryServer m_moduleServer;
    TUdpQueryServer m_broadcastServer;

    std::unique_ptr<velstra::classic::TCommLayer> m_probe;   // search thread only
};

} // namespace belvane
