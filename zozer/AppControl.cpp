#include "zozer/AppControl.h"
#include "zozer/LogRecorder.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "common/program_options.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "common/classic/comm_layer_USB.h"
#include "zozer/Lang.h"
#include <QMetaObject>
#include <chrono>
#include <thread>

namespace zozer {

using velstra::classic::TASK_BUSY;
using velstra::classic::TASK_DONE;
using velstra::classic::TASK_RECV_FAILED;
using velstra::classic::TASK_SEND_FAILED;
namespace Ini = velstra::BelvaneIni;

namespace {

constexpr int32_t kSettingsTimeout = 300;   // 3 s, in the link's 10 ms units
constexpr int32_t kDataTimeout = 200;       // 2 s
constexpr uint32_t kSettingsOutSize = 10000;

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

TAppStatus StatusFor(bool offline, bool connected, bool calibrationFetched, const QString& host, uint32_t channels,
                     const TOfflineReason& reason)
{
    TAppStatus s;
    if (offline) {
        s.Panel2 = GetLangText(22);
        if (!reason.Short.isEmpty()) {
            s.Panel2 += QStringLiteral(" (") + reason.Short + QLatin1Char(')');
            s.WentOffline = true;
        }
        s.Panel2Hint = reason.Long;
    } else if (!connected) {
        s.Panel2 = GetLangText(23) + QLatin1Char('(') + host + QLatin1Char(')');
    } else if (!calibrationFetched) {
        s.Panel2 = GetLangText(24);
    } else {
        s.Panel2 = GetLangText(25);
        s.Panel3 = QStringLiteral("Zarvo Color, %1ch").arg(channels);
        s.FourWindowLayouts = channels > 2;
    }
    return s;
}

namespace {

// A reason in few words and in full: what happened, then what the user can do.
TOfflineReason OfflineBecause(const QString& shortText, const QString& what)
{
    TOfflineReason r;
    r.Short = shortText;
    r.Long = what + LangPick(" Zozer works offline; \"%1\" tries again.", " Zozer pracuje offline; „%1“ to zkusí znovu.")
                        .arg(GetLangText(166).remove(QLatin1Char('&')));
    return r;
}

} // namespace

TOfflineReason ScopeRefusedReason(uint32_t status)
{
    return OfflineBecause(LangPick("scope not started", "osciloskop nespuštěn"),
                          LangPick("The device refused to start the oscilloscope (status %1).",
                                   "Zařízení odmítlo spustit osciloskop (stav %1).")
                              .arg(status));
}

TOfflineReason SettingsUnreadableReason(const QString& what)
{
    return OfflineBecause(LangPick("settings unreadable", "nastavení nečitelné"),
                          LangPick("The oscilloscope settings could not be read from the device (%1).",
                                   "Nastavení osciloskopu se ze zařízení nepodařilo načíst (%1).")
                              .arg(what));
}

TAppControl::TAppControl(bool online, TAppControlSetup setup)
    : platform::TThread(true)
    , m_setup(std::move(setup))
    , m_params(std::make_unique<TZozerParam>(m_setup.Allocator))
    , m_rxBuffer(new uint8_t[velstra::c_zvpRX_BUFFER_SIZE])
    , m_settingsBuffer(new uint8_t[kSettingsOutSize])
{
    Offline = online ? 0 : 1;
    const QString suiteDir = m_setup.SuiteDir.isEmpty() ? velstra::GetSuiteDir() : m_setup.SuiteDir;
    const velstra::TSharedSettings settings(velstra::SettingsReader::Zozer, suiteDir);
    const QString connection = settings.ReadText(Ini::Connection);
    m_port = m_setup.Port;

    if (connection == QLatin1String("USB") && !m_setup.CommandLineLink) {
        // The USB interface is too slow for the scope: warn and stay offline.
        m_notice = TAppNotice{14, GetLangText(3), false, 0};
        Offline = 1;
        const bool driver = m_setup.UsbDriverPresent ? m_setup.UsbDriverPresent()
                                                      : velstra::classic::TCommLayerUSB::IsUSBDriverPresent();
        if (!driver) {
            m_notice = TAppNotice{13, QStringLiteral("Driver not found"), true, 1};
            Terminate();
        } else if (m_setup.MakeUsbLink) {
            m_link = m_setup.MakeUsbLink();
        } else {
            m_link = std::make_unique<velstra::classic::TCommLayerUSB>(true, velstra::classic::UsbProducts::Scope);
        }
        m_host = QStringLiteral("USB");
    } else {
        m_link = std::make_unique<velstra::classic::TCommLayerTCPIP>(true);
        m_host = velstra::RunDeviceAddress(m_setup.Host, settings);
    }
    if (m_link)
        m_link->SetRemoteHost(m_host, m_port);
    m_linkText = m_setup.CommandLineLink ? m_host + QLatin1Char(':') + m_port : m_host;
    // After a fatal notice the program ends; the thread has nothing to do.
    if (!m_setup.Suspended && !Terminated())
        Start();
}

TAppControl::~TAppControl()
{
    // Calls waiting for the owner end now: the owner is here.
    m_calls.Close();
    Terminate();
    // The last pass of Execute shuts the link down; a request in progress
    // ends with its time-out.
    WaitFor();
    // A thread that never ran left the link to us.
    if (!m_linkShutDown.load())
        ShutDownLink();
    if (m_link)
        m_link->WaitFor();
    m_link.reset();
    m_params.reset();
}

void TAppControl::Stop()
{
    Terminate();
    m_calls.Close();
}

void TAppControl::ShutDownLink()
{
    m_linkShutDown = true;
    if (!m_link)
        return;
    m_link->Disconnect();
    for (int i = 0; i < 100 && m_link->IsConnected() && !m_link->Suspended(); ++i)
        SleepMs(10);
    m_link->Shutdown();
}

void TAppControl::SetDebugOutput(DebugCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    m_debugCallback = std::move(callback);
}

void TAppControl::SetStatusOutput(StatusCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    m_statusCallback = std::move(callback);
}

void TAppControl::SetOnline(bool on)
{
    if (on) {
        {
            std::lock_guard<std::mutex> lock(m_reasonMutex);
            m_offlineReason = {};
        }
        if (m_link)
            m_link->Connect();
        Offline = 0;
        m_params->RefreshPanels = 1;
        return;
    }
    GoOffline({});
}

TOfflineReason TAppControl::OfflineReason() const
{
    std::lock_guard<std::mutex> lock(m_reasonMutex);
    return m_offlineReason;
}

void TAppControl::GoOffline(const TOfflineReason& reason)
{
    {
        std::lock_guard<std::mutex> lock(m_reasonMutex);
        m_offlineReason = reason;
    }
    // A log ended by the device says so; one ended by the user's switch
    // needs no word.
    if (!reason.Short.isEmpty())
        EndLogDeviceLost(*m_params);
    Offline = 1;
    if (m_link)
        m_link->Disconnect();
    m_params->State = StateOffline;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        m_params->ClearRings();
    }
    m_params->RefreshPanels = 1;
    // The views are drawn again: no live picture stays under "Offline".
    m_params->NewData = 1;
    Connected = 0;
    m_params->DeviceReady = 0;
    CalibFetched = 0;
}

void TAppControl::LostDevice(const QString& line)
{
    Connected = 0;
    // The recorder stops offering a log until the device is back.
    if (m_params->DeviceReady.exchange(0))
        m_params->RefreshPanels = 1;
    EndLogDeviceLost(*m_params);
    DebugLine(line);
}

void TAppControl::CallOnOwner(std::function<void()> fn)
{
    if (Terminated())
        return;
    m_calls.Call(std::move(fn));
}

void TAppControl::DebugLine(const QString& text)
{
    if (!m_debugOn.load())
        return;
    DebugCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        callback = m_debugCallback;
    }
    if (!callback)
        return;
    const QString line = QStringLiteral("AppControl: ") + text;
    CallOnOwner([callback, line] { callback(line); });
}

void TAppControl::ShowStatus()
{
    const TAppStatus status = StatusFor(Offline.load() != 0, Connected.load() != 0, CalibFetched.load() != 0, m_linkText,
                                        m_params->ChannelCount, OfflineReason());
    // The window shows the same texts again when nothing changed; spare it the call.
    if (m_lastStatus && *m_lastStatus == status)
        return;
    StatusCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        callback = m_statusCallback;
    }
    if (!callback)
        return;
    m_lastStatus = status;
    CallOnOwner([callback, status] { callback(status); });
}

bool TAppControl::Pause(int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (Terminated())
            return false;
        SleepMs(std::min(10, ms - waited));
    }
    return !Terminated();
}

void TAppControl::Execute()
{
    NameThreadForDebugging("ZozerAcquire");
    DebugLine(QStringLiteral("Open"));
    while (!Terminated()) {
        ++m_passes;
        if (Offline.load()) {
            m_params->State = StateOffline;
            // Also when the switch came before the first pass (a log given
            // on the command line): the status bar says so.
            ShowStatus();
            Pause(500);
            continue;
        }
        if (!Connected.load()) {
            if (m_params->SendSettings.load())
                m_params->RefreshPanels = 1;
            if (m_link) {
                if (m_link->Suspended())
                    m_link->Start();
                m_link->Connect();
            }
            if (!WaitStableLink(m_setup.StableCount)) {
                Connected = 0;
                DebugLine(QStringLiteral("Nepripojeno"));
            } else {
                Connected = 1;
                DebugLine(QStringLiteral("Pripojeno, inicialize"));
                ShowStatus();
                if (InitDevice() != 0)
                    Connected = 0;
                // A request given up here ended the connection; the next
                // pass connects anew.
                m_exchangeAbandoned = false;
            }
        } else {
            if (!m_link || !m_link->IsConnected()) {
                LostDevice(QStringLiteral("Odpojeno"));
                continue;
            }
            if ((m_params->State.load() & ~StateLogging) == StateStopped) {
                Pause(10);
                continue;
            }
            if (m_params->SendSettings.load())
                ExchangeSettings(true);
            if (!m_exchangeAbandoned)
                FetchSamples();
            // A request the device did not finish in time: the link drops the
            // connection, and the device is initialised again on a new one.
            if (m_exchangeAbandoned) {
                m_exchangeAbandoned = false;
                LostDevice(QStringLiteral("Odpojeno: zadna odpoved"));
            }
        }
        Pause(10);
        ShowStatus();
    }
    DebugLine(QStringLiteral("Close"));
    // The link goes down here, on this thread: the window never waits for it.
    ShutDownLink();
}

bool TAppControl::WaitStableLink(int count)
{
    if (!m_link)
        return false;
    bool last = m_link->IsConnected();
    int left = count;
    while (left > 0) {
        if (Terminated())
            return false;
        SleepMs(10);
        const bool now = m_link->IsConnected();
        if (now == last) {
            --left;
        } else {
            last = now;
            left = count;
        }
    }
    return last;
}

int TAppControl::Exchange(packet_desc_t* request, packet_desc_t* reply)
{
    if (!m_link)
        return -1;
    if (m_link->StartTask(request, reply) != 0)
        return -2;
    // The link bounds the wait for each piece of the reply, not the whole:
    // a device that sends a byte now and then would hold the thread for
    // ever. The exchange as a whole ends with its two time-outs.
    const int64_t deadline =
        velstra::classic::SteadyMs() + 10 * (int64_t(m_link->GetSendTimeout()) + m_link->GetRecvTimeout());
    bool abandoned = false;
    for (;;) {
        const int32_t state = m_link->GetTaskState();
        if (state == TASK_DONE)
            return abandoned ? -4 : 0;
        if (state == TASK_SEND_FAILED)
            return -3;
        if (state == TASK_RECV_FAILED)
            return -4;
        // A link thread that has ended finishes no task.
        if (m_link->Finished())
            return -4;
        if (!abandoned && (Terminated() || velstra::classic::SteadyMs() > deadline)) {
            // The link drops the transfer (and the connection) at its next
            // look; the descriptors stay ours until it has let them go.
            abandoned = true;
            m_exchangeAbandoned = true;
            m_link->Disconnect();
        }
        SleepMs(10);
    }
}

int TAppControl::InitDevice()
{
    packet_desc_t request, reply;
    TAppLayer::BuildPing(&request);
    reply = velstra::MakeReply();
    if (Exchange(&request, &reply) != 0)
        return -1;
    if (reply.Status != 0)
        return -2;
    const uint32_t serial = reply.ModuleSerial;

    if (serial == 1) {
        TAppLayer::BuildOscilInit(&request);
        reply = velstra::MakeReply();
        if (Exchange(&request, &reply) != 0)
            return -1;
        if (reply.Status != 0)
            return -2;
    }
    if (ExchangeSettings(false) != 0) {
        if (serial == 1)
            return -2;
        TAppLayer::BuildHello(&request);
        reply = velstra::MakeReply();
        if (Exchange(&request, &reply) != 0)
            return -1;
        if (reply.Status != 0)
            return -2;
        TAppLayer::BuildOscilInit(&request);
        reply = velstra::MakeReply();
        if (Exchange(&request, &reply) != 0)
            return -1;
        if (reply.Status != 0) {
            const TOfflineReason why = ScopeRefusedReason(reply.Status);
            DebugLine(why.Long);
            GoOffline(why);
            return -2;
        }
        if (ExchangeSettings(false) != 0) {
            const TOfflineReason why = SettingsUnreadableReason(m_settingsFailure);
            DebugLine(why.Long);
            GoOffline(why);
            return -2;
        }
    }

    m_params->SendSettings = 1;

    if (!CalibFetched.load()) {
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[CalibrationBlockSize]);
        if (!block)
            return -1;
        TAppLayer::BuildCalibration(&request);
        reply = velstra::MakeReply(block.get(), CalibrationBlockSize);
        if (Exchange(&request, &reply) == 0 && reply.Status == 0) {
            CalibFetched = 1;
            int parts = 0;
            const int r = TAppLayer::ParseCalibration(block.get(), reply.Datalen, m_params.get(), &parts);
            if (r != 0)
                DebugLine(QStringLiteral("Calibration block refused: %1 bytes").arg(reply.Datalen));
            else if (parts != 3)
                DebugLine(QStringLiteral("Calibration: part %1 failed its check")
                              .arg(parts == 1 ? QStringLiteral("B") : parts == 2 ? QStringLiteral("A")
                                                                                  : QStringLiteral("A and B")));
        }
    }

    Connected = 1;
    CalibFetched = 1;
    // A log of the connection before has ended already; this one starts
    // without it.
    EndLogDeviceLost(*m_params);
    m_params->State = StateRunning;
    m_params->DeviceReady = 1;
    m_params->RefreshPanels = 1;
    return 0;
}

int TAppControl::ExchangeSettings(bool write)
{
    const int32_t timeout = m_link ? m_link->GetRecvTimeout() : 0;
    if (m_link)
        m_link->SetRecvTimeout(kSettingsTimeout);

    packet_desc_t request;
    packet_desc_t reply = velstra::MakeReply(m_settingsReply, SettingsBlockSize);
    if (write) {
        {
            // Panels change the settings on the main thread under the same
            // lock. The flag is cleared before packing: a change made after
            // this point raises it again and goes out next time.
            std::lock_guard<std::mutex> lock(SPmutex);
            m_params->SendSettings = 0;
            TAppLayer::PackSettings(m_params.get(), m_settingsBuffer.get(), kSettingsOutSize);
        }
        const int length = TAppLayer::BuildSetSettings(&request);
        request.Datalen = uint32_t(length);
        request.Data = m_settingsBuffer.get();
        DebugLine(QStringLiteral("> SET_OSCIL_EXHCHANGE"));
    } else {
        TAppLayer::BuildAskSettings(&request);
        DebugLine(QStringLiteral("> ASK_FOR_OSCIL_EXHCHANGE"));
    }
    const int r = Exchange(&request, &reply);
    if (m_link)
        m_link->SetRecvTimeout(timeout);
    if (r != 0) {
        m_settingsFailure = LangPick("no reply", "bez odpovědi");
        return -1;
    }
    if (reply.Status != 0) {
        m_settingsFailure = LangPick("status %1", "stav %1").arg(reply.Status);
        return -2;
    }
    if (reply.ModuleSerial == 1) {
        m_settingsFailure = LangPick("the main module answered", "odpověděl hlavní modul");
        return -2;
    }

    TZozerParam& p = *m_params;
    QString refused;
    {
        // The rings change under the lock the refresh thread draws with.
        std::lock_guard<std::mutex> lock(SPmutex);
        // A panel changed the settings while this block was on its way: the
        // device's answer to the older block would undo that change. The
        // newer block goes out next and its answer is taken instead.
        if (write && p.SendSettings.load())
            return 0;
        p.ClearRings();
        if (TAppLayer::ParseSettings(&p, m_settingsReply, reply.Datalen, &refused) != 0) {
            // Reported below, outside the lock (the line waits for the window).
        } else {
            refused.clear();
            if (const TTimebaseRow* row = p.CurrentTimebaseRow()) {
                p.SampleRate = row->SampleRate;
                p.RollMode = row->Roll;
                p.SecPerDiv = row->SecPerDiv;
            }
            const uint32_t active = std::min<uint32_t>(p.ActiveChannels, ChannelMax);
            for (uint32_t c = 0; c < std::min<uint32_t>(p.ChannelCount, ChannelMax); ++c)
                if (const TRangeRow* range = p.CurrentRangeRow(int(c)))
                    p.Ch[c].RangeValue = range->VoltsPerDiv;
            for (uint32_t c = active; c < uint32_t(ChannelMax); ++c)
                p.Ch[c].On = 0;
            if (write) {
                p.RefreshPanels = 1;
                p.ClearRings();
            }
            return 0;
        }
    }
    DebugLine(QStringLiteral("Settings block refused: ") + refused);
    if (reply.Datalen < SettingsBlockSize)
        m_settingsFailure = LangPick("%1 of %2 bytes", "%1 ze %2 bajtů").arg(reply.Datalen).arg(SettingsBlockSize);
    else
        m_settingsFailure = LangPick("a value outside the tables: %1", "hodnota mimo tabulky: %1").arg(refused);
    return -2;
}

int TAppControl::FetchSamples()
{
    const int32_t timeout = m_link ? m_link->GetRecvTimeout() : 0;
    if (m_link)
        m_link->SetRecvTimeout(kDataTimeout);
    packet_desc_t request;
    TAppLayer::BuildOscilData(&request);
    packet_desc_t reply = velstra::MakeReply(m_rxBuffer.get(), velstra::c_zvpRX_BUFFER_SIZE);
    // The request runs without SPmutex: the refresh thread draws meanwhile.
    const int r = Exchange(&request, &reply);
    if (m_link)
        m_link->SetRecvTimeout(timeout);
    if (r != 0 || reply.Status != 0 || reply.ModuleSerial == 1) {
        if (m_link)
            m_link->SetPing(true);
        return r != 0 ? -1 : -2;
    }
    if (reply.Datalen <= velstra::c_zvpHEADER_SIZE || (m_params->State.load() & ~StateLogging) == StateStopped)
        return 0;
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        // Switched offline meanwhile: the rings were emptied and stay so.
        if (Offline.load())
            return 0;
        if (TAppLayer::UnpackSamples(m_rxBuffer.get(), std::min(reply.Datalen, velstra::c_zvpRX_BUFFER_SIZE),
                                     m_params.get()) != 0)
            return -2;
        m_params->ScaleSamples();
    }
    ++m_blocks;
    // While logging, the new samples go to the log outside the sample lock
    // (only this thread writes the rings); a failed write ends the log.
    AppendNewSamples(*m_params);
    return 0;
}

} // namespace zozer
