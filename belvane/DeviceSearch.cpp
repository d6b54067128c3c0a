/*
 * Runs the device search as a state machine on its own thread: each pass of Execute handles one
 * state, going from a start request through USB enumeration, the two network queries, naming and
 * reachability to done. Answers arrive on the query servers' listening threads through
 * OnModuleReply and OnBroadcastReply, which check for duplicates and then call AddDevice, where
 * the check is made again under the list mutex. NameDevices and CheckReachability copy an entry's
 * address under the mutex, release it for the network exchange, and write the result back by
 * index. At most one probe link lives in m_probe; TryConnect drops the old one before making a new
 * one.
 */
#include "belvane/DeviceSearch.h"
#include "belvane/DeviceFrames.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "common/classic/comm_layer_USB.h"
#include "common/device_protocol.h"
#include "device/classic/ZV_Menu.h"
#include "platform/codepage.h"
#include <QDeadlineTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

namespace belvane {

namespace {

// Counts searches constructed and not yet destroyed; detached ones count until their deleting
// thread has finished the destructor.
std::atomic<int> g_living{0};
std::mutex g_detachMutex;
std::condition_variable g_detachCv;
// Searches handed to Detach whose deleting thread has not finished; changed only under
// g_detachMutex, and g_detachCv is notified each time it drops.
int g_detached = 0;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

TDeviceSearch::TDeviceSearch(TDeviceSearchOptions options)
    : platform::TThread(false)
    , m_options(std::move(options))
{
    ++g_living;
    AfterConstruction();
}

TDeviceSearch::~TDeviceSearch()
{
    // The search thread is ended first, so nothing else touches m_probe below; with Terminated()
    // now true, DropProbe takes its immediate-shutdown path.
    Terminate();
    WaitFor();
    // No answer handler runs once these return; only then does the list go.
    m_moduleServer.Deactivate();
    m_broadcastServer.Deactivate();
    DropProbe();
    --g_living;
}

void TDeviceSearch::StartSearch()
{
    int32_t idle = Idle;
    // Succeeds only from Idle: a second call, or one during or after a search, leaves the state
    // alone, so each object searches at most once.
    m_state.compare_exchange_strong(idle, StartRequested);
}

bool TDeviceSearch::HasChanged() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_changed;
}

void TDeviceSearch::GetResults(std::vector<TDeviceEntry>& out)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    out = m_list;   // copies; the texts are shared safely between threads
    m_changed = false;
}

void TDeviceSearch::Detach(std::unique_ptr<TDeviceSearch> search)
{
    if (!search)
        return;
    // The stop is requested on the caller's thread so the search begins winding down at once; the
    // waiting happens in the destructor on the new thread.
    search->Terminate();
    {
        std::lock_guard<std::mutex> lock(g_detachMutex);
        // Raised before the thread exists, so a WaitForDetached right after Detach already sees
        // this search.
        ++g_detached;
    }
    std::thread([s = search.release()] {
        delete s;
        std::lock_guard<std::mutex> lock(g_detachMutex);
        --g_detached;
        g_detachCv.notify_all();
    }).detach();
}

int TDeviceSearch::Living()
{
    return g_living.load();
}

bool TDeviceSearch::WaitForDetached(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(g_detachMutex);
    // True as soon as the count is zero (at once when nothing is detached), false when timeoutMs
    // passes first.
    return g_detachCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return g_detached == 0; });
}

void TDeviceSearch::Pause(int ms)
{
    // In short steps, so that a stop request is seen within one of them.
    QDeadlineTimer deadline(ms);
    while (!Terminated() && !deadline.hasExpired())
        SleepMs(int(std::min<qint64>(kStopCheckMs, std::max<qint64>(deadline.remainingTime(), 1))));
}

void TDeviceSearch::Execute()
{
    NameThreadForDebugging("DeviceSearch");
    while (!Terminated()) {
        // One state per pass, so Terminated() is checked between every two states.
        switch (m_state.load()) {
        case StartRequested:
            m_state = Usb;
            break;
        case Usb:
            EnumerateUsb();
            m_state = Network;
            break;
        case Network: {
            const auto view = m_options.view;
            // Both queries are sent twice each before the single wait, so answers to all four come
            // in during the same answerWaitMs.
            for (int i = 0; i < 2; ++i)
                SendQuery(m_moduleServer, view.modulePort, ModuleQueryFrame(),
                          [this](const QByteArray& d, const QString& from) { OnModuleReply(d, from); });
            for (int i = 0; i < 2; ++i)
                SendQuery(m_broadcastServer, view.broadcastPort, BroadcastQueryFrame(),
                          [this](const QByteArray& d, const QString&) { OnBroadcastReply(d); });
            // The handlers fill the list during this pause; the servers stay active until the
            // destructor, so a late answer can still be added in a later state.
            Pause(m_options.answerWaitMs);
            m_state = Naming;
            break;
        }
        case Naming:
            NameDevices();
            m_state = Reachability;
            break;
        case Reachability:
            CheckReachability();
            m_state = Done;
            break;
        // Idle and Done only pause, keeping the thread ready for StartSearch and quick to see a
        // stop request.
        default:   // idle, done
            Pause(100);
            break;
        }
        ++m_passes;
    }
}

void TDeviceSearch::EnumerateUsb()
{
    std::unique_ptr<velstra::IUsbBackend> usb =
        m_options.usbBackend ? m_options.usbBackend() : velstra::CreateLibUsbBackend();
    if (!usb || !usb->Load())
        return;
    usb->Init();
    usb->FindBusses();
    usb->FindDevices();
    for (const velstra::UsbDeviceEntry& dev : usb->Devices()) {
        // Only this vendor's two products count, and only with a serial string index, since index
        // 0 means the device offers no serial string.
        if (dev.idVendor != kUsbVendor || (dev.idProduct != 0xE250 && dev.idProduct != 0xE253) ||
            dev.iSerialNumber == 0)
            continue;
        velstra::UsbHandle h = usb->Open(dev);
        if (!h)
            continue;
        std::string serial;
        usb->GetStringSimple(h, dev.iSerialNumber, serial);
        usb->Close(h);
        // The serial's bytes are read as Windows-1250; the address "USB" is what TryConnect later
        // recognizes to open a USB link.
        AddDevice(platform::FromCp1250(QByteArray::fromStdString(serial)), QStringLiteral("USB"), QString(),
                  TDeviceInfo::OnUsb);
    }
}

void TDeviceSearch::SendQuery(TUdpQueryServer& server, uint16_t port, const QByteArray& data,
                              TUdpQueryServer::Handler handler)
{
    const QStringList addresses = m_options.view.LocalAddresses();
    // When Activate returns 0 nothing is sent for this query.
    if (server.Activate(addresses, port, std::move(handler)) == 0)
        return;
    server.SendFromAll(m_options.view.broadcastTarget, port, data);
}

void TDeviceSearch::OnModuleReply(const QByteArray& data, const QString& sender)
{
    const std::optional<QString> mac = DecodeModuleAnswer(data);
    if (!mac)
        return;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        // This pre-check has its own lock scope because AddDevice takes the same non-recursive
        // mutex.
        for (const TDeviceEntry& e : m_list)
            if (e.info.MAC == *mac)
                return;
    }
    // A module answer carries no name: the sender's address and the MAC are kept, and NameDevices
    // asks the device for its serial later.
    AddDevice(QString(), sender, *mac, TDeviceInfo::ByModuleQuery);
}

void TDeviceSearch::OnBroadcastReply(const QByteArray& data)
{
    const std::optional<TBroadcastAnswer> answer = DecodeBroadcastAnswer(data);
    if (!answer)
        return;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        for (const TDeviceEntry& e : m_list)
            if (e.name == answer->name)
                return;
    }
    AddDevice(answer->name, answer->address, QString(), TDeviceInfo::ByBroadcast);
}

void TDeviceSearch::AddDevice(const QString& name, const QString& address, const QString& mac, int32_t type)
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    // The two module answers (or two "BRDR" answers) of one device may
    // arrive on two threads at once: the check is made again here, where
    // it holds until the entry is in.
    for (const TDeviceEntry& e : m_list) {
        // An empty MAC never matches, and USB entries are never treated as duplicates here.
        if (type == TDeviceInfo::ByModuleQuery && !mac.isEmpty() && e.info.MAC == mac)
            return;
        if (type == TDeviceInfo::ByBroadcast && e.name == name)
            return;
    }
    // Every entry starts with availability Open.
    m_list.push_back({name, {address, mac, type, TDeviceInfo::Open}});
    m_changed = true;
}

void TDeviceSearch::NameDevices()
{
    // An index, not an iterator: the handlers may append while the mutex is released, the size is
    // read again each step, and entries are only ever appended, so index i still names the same
    // entry when the result is written.
    for (size_t i = 0;; ++i) {
        QString address;
        {
            std::lock_guard<std::mutex> lock(m_listMutex);
            if (i >= m_list.size())
                break;
            if (!m_list[i].name.isEmpty())
                continue;
            address = m_list[i].info.address;
        }
        const QString serial = AskSerial(address);
        if (Terminated())
            return;
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_list[i].name = serial;
        // An empty serial leaves the entry unnamed and Open, so CheckReachability tries it again;
        // a serial marks it Available at once.
        if (!serial.isEmpty())
            m_list[i].info.availability = TDeviceInfo::Available;
        m_changed = true;
    }
}

void TDeviceSearch::CheckReachability()
{
    for (size_t i = 0;; ++i) {
        QString address;
        {
            std::lock_guard<std::mutex> lock(m_listMutex);
            if (i >= m_list.size())
                break;
            // Entries made Available by NameDevices are skipped here.
            if (m_list[i].info.availability != TDeviceInfo::Open)
                continue;
            address = m_list[i].info.address;
        }
        const bool connected = TryConnect(address, false);
        if (Terminated())
            return;
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_list[i].info.availability = connected ? TDeviceInfo::Available : TDeviceInfo::NotAvailable;
        m_changed = true;
    }
}

bool TDeviceSearch::TryConnect(const QString& address, bool keepOpen)
{
    // Any earlier link goes first, so only one probe exists at a time.
    DropProbe();
    if (address == QLatin1String("USB")) {
        auto link = std::make_unique<velstra::classic::TCommLayerUSB>(
            true, velstra::classic::UsbProducts::All,
            m_options.usbBackend ? m_options.usbBackend() : nullptr);
        link->SetSendTimeout(200);
        link->SetRecvTimeout(200);
        m_probe = std::move(link);
    } else {
        auto link = std::make_unique<velstra::classic::TCommLayerTCPIP>(true);
        link->SetSendTimeout(1000);
        link->SetRecvTimeout(1000);
        link->SetRemoteHost(address, QString::number(m_options.view.devicePort));
        m_probe = std::move(link);
    }
    m_probe->SetPingPeriod(1000);
    m_probe->SetReconnect(false);
    m_probe->Start();
    m_probe->Connect();
    bool connected = false;
    // At most 10 checks of 100 ms, about a second for the link to connect; the loop ends at the
    // first connected check or a stop request.
    for (int i = 0; i < kConnectChecks && !connected && !Terminated(); ++i) {
        Pause(kConnectCheckMs);
        // Checked again after Pause, which returns early on a stop; a stop counts as not
        // connected.
        connected = !Terminated() && m_probe->IsConnected();
    }
    // A link stays open only when asked for and connected; AskSerial then uses it until its own
    // DropProbe.
    if (!keepOpen || !connected)
        DropProbe();
    return connected;
}

void TDeviceSearch::DropProbe()
{
    if (!m_probe)
        return;
    if (Terminated()) {
        // The search is asked to stop: the link's thread is told to end at
        // once, which ends a transfer it is waiting in.
        m_probe->Shutdown();
    } else {
        m_probe->DisconnectAndWait();
        m_probe->Shutdown();
        Pause(100);
    }
    // Both paths wait for the link's thread before the object is freed.
    m_probe->WaitFor();
    m_probe.reset();
}

int TDeviceSearch::RunProbeRequest(velstra::packet_desc_t* request, velstra::packet_desc_t* reply)
{
    // A task that does not start returns -1 without any polling.
    if (!m_probe || m_probe->StartTask(request, reply) != 0)
        return -1;
    // Up to 500 polls of 50 ms, about 25 s; any other task state keeps polling.
    for (int i = 0; i < kProbePolls; ++i) {
        Pause(kProbePollMs);
        if (Terminated())
            return -1;   // the link goes with DropProbe, before the buffers
        const int32_t state = m_probe->GetTaskState();
        if (state == velstra::classic::TASK_DONE)
            return 0;
        if (state == velstra::classic::TASK_SEND_FAILED || state == velstra::classic::TASK_RECV_FAILED) {
            // Only disconnected here; the caller's DropProbe shuts the link down.
            m_probe->DisconnectAndWait();
            return -1;
        }
    }
    return -1;
}

QString TDeviceSearch::AskSerial(const QString& address)
{
    if (!TryConnect(address, true))
        return QString();
    // The menu image can be as large as the largest payload.
    std::vector<uint8_t> buffer(velstra::c_zvpMAX_DATA);
    velstra::packet_desc_t request = velstra::MakeRequest(velstra::c_zvpMENU_DATA);
    velstra::packet_desc_t reply = velstra::MakeReply(buffer.data(), uint32_t(buffer.size()));
    const int result = RunProbeRequest(&request, &reply);
    // The link goes before the buffer: a request that ran out of polls is
    // still the link thread's, and it may still write the reply.
    DropProbe();
    if (result != 0)
        return QString();
    // An unknown record while parsing goes to the log (no box from this
    // thread); the serial read so far is the answer all the same.
    velstra::classic::CZV_Menu menu;
    // Datalen is clamped to the buffer so a larger reported length cannot make the parse read past
    // it.
    menu.ParseFile(buffer.data(), int(std::min<uint32_t>(reply.Datalen, uint32_t(buffer.size()))));
    return menu.Serial;
}

} // namespace belvane
