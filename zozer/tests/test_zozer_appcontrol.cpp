// ctest-labels: tsan
// The acquisition thread against the in-process device simulator over
// loopback: connection and initialisation, settings and samples, the status
// texts and debug lines the window gets, offline and online, a dropped link,
// refused device values, and destruction on a flapping link.
#include "zozer/AppControl.h"
#include "zozer/LogRecorder.h"
#include "common/SharedSettings.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "common/classic/comm_layer_USB.h"
#include "testsupport/testsupport.h"
#include "tools/devsim/scope.h"
#include "tools/devsim/server.h"
#include "zozer/Lang.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zozer;
using testsupport::PumpUntil;

namespace {

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_app = std::make_unique<testsupport::CoreApplication>("test_zozer_appcontrol");
        LangSelect(2);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<testsupport::CoreApplication> m_app;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// A suite folder with a Belvane.ini of the given lines.
class Suite {
public:
    explicit Suite(const QByteArray& ini)
    {
        if (!ini.isNull())
            testsupport::WriteFileBytes(path() + QStringLiteral("Belvane.ini"), ini);
    }
    QString path() const { return m_dir.path() + QLatin1Char('/'); }

private:
    QTemporaryDir m_dir;
};

// What the window would show, collected on the main thread.
struct Window {
    std::vector<TAppStatus> statuses;
    QStringList lines;
    bool sawLine(const QString& text) const { return lines.contains(QStringLiteral("AppControl: ") + text); }
    QString panel2() const { return statuses.empty() ? QString() : statuses.back().Panel2; }
    QString panel3() const { return statuses.empty() ? QString() : statuses.back().Panel3; }
};

// The thread on a simulator at `port`, created suspended, wired to the
// window, then started.
std::unique_ptr<TAppControl> StartThread(const Suite& suite, uint16_t port, Window& window, bool online = true)
{
    TAppControlSetup setup;
    setup.SuiteDir = suite.path();
    setup.Port = QString::number(port);
    setup.Suspended = true;
    setup.StableCount = 30;   // a shorter settling than the program's, same logic
    auto t = std::make_unique<TAppControl>(online, setup);
    t->SetDebugOutput([&window](const QString& line) { window.lines.append(line); });
    t->SetStatusOutput([&window](const TAppStatus& s) { window.statuses.push_back(s); });
    t->EnableDebugOutput(true);
    t->Start();
    return t;
}

const QByteArray kIniLoopback = "[Zarvo]\r\nip=127.0.0.1\r\n";

bool WaitConnected(const Window& w, int timeoutMs = 60000)
{
    return PumpUntil([&] { return w.panel2() == QLatin1String("Connected"); }, timeoutMs);
}

size_t Count(devsim::Server& server, uint16_t command)
{
    return server.requestLog().count(command);
}

std::unique_ptr<devsim::Server> Simulator(devsim::Options options = {})
{
    options.scopeMainModule = true;
    auto s = std::make_unique<devsim::Server>(options);
    EXPECT_TRUE(s->start(0)) << s->errorText().toStdString();
    return s;
}

// Stands between the thread and the simulator and passes every byte on,
// except that the replies to one command go out one byte a second, as a
// device that trickles its answer.
class TrickleProxy {
public:
    TrickleProxy(uint16_t target, uint16_t command)
        : m_target(target)
        , m_reply(uint16_t(command | 0x8000))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 4) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "proxy socket";
        m_port = ntohs(a.sin_port);
        m_threads.emplace_back([this] { Accept(); });
    }
    ~TrickleProxy()
    {
        m_stop = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_sockets)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& t : m_threads)
            t.join();
        ::close(m_listen);
        for (int fd : m_sockets)
            ::close(fd);
    }
    uint16_t port() const { return m_port; }
    int connections() const { return m_connections.load(); }

private:
    static bool ReadExact(int fd, uint8_t* p, size_t n)
    {
        while (n > 0) {
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= size_t(r);
        }
        return true;
    }
    static bool SendAll(int fd, const uint8_t* p, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0)
                return false;
            p += w;
            n -= size_t(w);
        }
        return true;
    }
    void Keep(int fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sockets.push_back(fd);
    }
    void Accept()
    {
        while (!m_stop.load()) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int device = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(m_target);
            Keep(client);
            Keep(device);
            if (::connect(device, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::shutdown(client, SHUT_RDWR);
                continue;
            }
            ++m_connections;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_threads.emplace_back([client, device] {
                uint8_t buffer[4096];
                for (;;) {
                    const ssize_t r = ::recv(client, buffer, sizeof buffer, 0);
                    if (r <= 0 || !SendAll(device, buffer, size_t(r)))
                        break;
                }
                ::shutdown(device, SHUT_RDWR);
            });
            m_threads.emplace_back([this, client, device] { Down(client, device); });
        }
    }
    void Down(int client, int device)
    {
        for (;;) {
            uint8_t header[14];
            if (!ReadExact(device, header, sizeof header))
                break;
            const uint16_t command = uint16_t(header[2] << 8 | header[3]);
            const uint32_t length = uint32_t(header[8]) << 24 | uint32_t(header[9]) << 16 | uint32_t(header[10]) << 8 |
                                    uint32_t(header[11]);
            std::vector<uint8_t> packet(header, header + sizeof header);
            packet.resize(sizeof header + length);
            if (!ReadExact(device, packet.data() + sizeof header, length))
                break;
            if (command != m_reply) {
                if (!SendAll(client, packet.data(), packet.size()))
                    break;
                continue;
            }
            for (size_t i = 0; i < packet.size(); ++i) {
                if (!SendAll(client, &packet[i], 1))
                    break;
                for (int w = 0; w < 10 && !m_stop.load(); ++w)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (m_stop.load())
                    break;
            }
        }
        ::shutdown(client, SHUT_RDWR);
    }

    uint16_t m_target;
    uint16_t m_reply;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::vector<int> m_sockets;          // guarded by m_mutex
    std::vector<std::thread> m_threads;  // the accepting thread adds under m_mutex
};

} // namespace

// The thread streaming from a fresh simulator.
struct Streaming {
    std::unique_ptr<devsim::Server> server = Simulator();
    Suite suite{kIniLoopback};
    Window w;
    std::unique_ptr<TAppControl> t;
    Streaming()
    {
        t = StartThread(suite, server->port(), w);
        EXPECT_TRUE(WaitConnected(w));
        EXPECT_TRUE(PumpUntil([&] { return t->BlocksFetched() >= 2; }));
    }
};

TEST(ZozerAppControl, StatusTexts)
{
    EXPECT_EQ(StatusFor(true, true, true, "1.2.3.4", 8).Panel2, QStringLiteral("Offline"));
    EXPECT_FALSE(StatusFor(true, true, true, "1.2.3.4", 8).WentOffline);
    // Offline by a fault: the short reason in the panel, the whole in its hint.
    const TAppStatus refused = StatusFor(true, false, false, "x", 8, ScopeRefusedReason(3));
    EXPECT_EQ(refused.Panel2, QStringLiteral("Offline (scope not started)"));
    EXPECT_EQ(refused.Panel2Hint, QStringLiteral("The device refused to start the oscilloscope (status 3). Zozer works "
                                                 "offline; \"Connect online\" tries again."));
    EXPECT_TRUE(refused.WentOffline);
    LangSelect(1);
    EXPECT_EQ(StatusFor(true, false, false, "x", 8, SettingsUnreadableReason(QStringLiteral("x"))).Panel2,
              QStringLiteral("Offline (nastavení nečitelné)"));
    LangSelect(2);
    const TAppStatus connecting = StatusFor(false, false, false, "127.0.0.1", 8);
    EXPECT_EQ(connecting.Panel2, QStringLiteral("Connecting..(127.0.0.1)"));
    EXPECT_TRUE(connecting.Panel3.isEmpty());
    EXPECT_EQ(StatusFor(false, true, false, "x", 8).Panel2, QStringLiteral("Loading info"));
    const TAppStatus on = StatusFor(false, true, true, "x", 8);
    EXPECT_EQ(on.Panel2, QStringLiteral("Connected"));
    EXPECT_EQ(on.Panel3, QStringLiteral("Zarvo Color, 8ch"));
    EXPECT_TRUE(on.FourWindowLayouts);
    EXPECT_FALSE(StatusFor(false, true, true, "x", 2).FourWindowLayouts);
}

TEST(ZozerAppControl, LinkChoiceFromTheSettings)
{
    {
        // No Belvane.ini: TCP/IP to Zozer's own default address, port 10000.
        Suite suite(QByteArray{});
        TAppControlSetup setup;
        setup.SuiteDir = suite.path();
        setup.Suspended = true;
        TAppControl t(false, setup);
        EXPECT_FALSE(t.StartNotice().has_value());
        EXPECT_EQ(t.Host(), QLatin1String(velstra::BelvaneIni::kDefaultIpOthers));
        EXPECT_EQ(t.Port(), QStringLiteral("10000"));
        EXPECT_NE(dynamic_cast<velstra::classic::TCommLayerTCPIP*>(t.Link()), nullptr);
        EXPECT_FALSE(t.IsOnline());
    }
    {
        // Only the exact text "USB" takes the USB link.
        Suite suite("[Zarvo]\r\nconnection=usb\r\nip=10.0.0.9\r\n");
        TAppControlSetup setup;
        setup.SuiteDir = suite.path();
        setup.Suspended = true;
        TAppControl t(true, setup);
        EXPECT_FALSE(t.StartNotice().has_value());
        EXPECT_EQ(t.Host(), QStringLiteral("10.0.0.9"));
        EXPECT_TRUE(t.IsOnline());
    }
    {
        // USB: the warning (text 14), offline, the scope's products only.
        Suite suite("[Zarvo]\r\nconnection=USB\r\n");
        TAppControlSetup setup;
        setup.SuiteDir = suite.path();
        setup.Suspended = true;
        setup.UsbDriverPresent = [] { return true; };
        TAppControl t(true, setup);
        ASSERT_TRUE(t.StartNotice().has_value());
        EXPECT_EQ(t.StartNotice()->Text, 14);
        EXPECT_EQ(t.StartNotice()->Caption, GetLangText(3));
        EXPECT_FALSE(t.StartNotice()->Fatal);
        EXPECT_FALSE(t.IsOnline());
        EXPECT_EQ(t.Host(), QStringLiteral("USB"));
        auto* usb = dynamic_cast<velstra::classic::TCommLayerUSB*>(t.Link());
        ASSERT_NE(usb, nullptr);
        EXPECT_TRUE(usb->AcceptsProduct(0xE250));
        EXPECT_TRUE(usb->AcceptsProduct(0xE253));
        EXPECT_FALSE(usb->AcceptsProduct(0xE254));
    }
    {
        // No USB library: text 13, "Driver not found", exit code 1; the thread ends.
        Suite suite("[Zarvo]\r\nconnection=USB\r\n");
        TAppControlSetup setup;
        setup.SuiteDir = suite.path();
        setup.UsbDriverPresent = [] { return false; };
        TAppControl t(true, setup);
        ASSERT_TRUE(t.StartNotice().has_value());
        EXPECT_EQ(t.StartNotice()->Text, 13);
        EXPECT_EQ(t.StartNotice()->Caption, QStringLiteral("Driver not found"));
        EXPECT_TRUE(t.StartNotice()->Fatal);
        EXPECT_EQ(t.StartNotice()->ExitCode, 1);
        EXPECT_EQ(t.Link(), nullptr);
        EXPECT_TRUE(t.Terminated());
    }
}

TEST(ZozerAppControl, ConnectsInitialisesAndStreams)
{
    auto server = Simulator();
    Suite suite(kIniLoopback);
    Window w;
    auto t = StartThread(suite, server->port(), w);
    ASSERT_TRUE(WaitConnected(w)) << w.lines.join('\n').toStdString();
    EXPECT_EQ(w.panel3(), QStringLiteral("Zarvo Color, 8ch"));
    EXPECT_TRUE(w.statuses.back().FourWindowLayouts);
    ASSERT_TRUE(PumpUntil([&] { return t->BlocksFetched() >= 5; }));
    EXPECT_TRUE(w.sawLine("Open"));
    EXPECT_TRUE(w.sawLine("Pripojeno, inicialize"));
    EXPECT_TRUE(w.sawLine("> ASK_FOR_OSCIL_EXHCHANGE"));
    EXPECT_TRUE(w.sawLine("> SET_OSCIL_EXHCHANGE"));

    // The first connection: ping (module serial 1), scope start, settings
    // read, calibration, settings write, then data requests without data.
    std::vector<uint16_t> order;
    for (const auto& r : server->requestLog().entries())
        if (r.connection == 1 && r.command != 0 && (order.empty() || order.back() != r.command))
            order.push_back(r.command);
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(std::vector<uint16_t>(order.begin(), order.begin() + 5),
              (std::vector<uint16_t>{0x43, 0x82, 0x84, 0x81, 0x80}));
    EXPECT_EQ(Count(*server, 0x01), 0u);   // no hello needed
    for (const auto& r : server->requestLog().entries()) {
        if (r.command == 0x80) {
            EXPECT_EQ(r.length, 0u);
        } else if (r.command == 0x81) {
            EXPECT_EQ(r.length, 144u);
        }
    }

    TZozerParam* p = t->GetParams();
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        EXPECT_EQ(p->ChannelCount, 8u);
        EXPECT_EQ(p->ActiveChannels, 8u);
        EXPECT_EQ(p->SamplesPerScreen, 10000u);
        EXPECT_EQ(p->Samples[0].RingLen, 10000u);
        EXPECT_EQ(p->State.load(), StateRunning);
        EXPECT_FLOAT_EQ(p->SecPerDiv, 10e-3f);
        EXPECT_EQ(p->SampleRate, 100000u);
        EXPECT_FLOAT_EQ(p->Ch[0].RangeValue, 1.0f);
        // The device's calibration arrived.
        int offset = 0;
        float neg = 0, pos = 0;
        devsim::scope::Calibration(5, 2, &offset, &neg, &pos);
        EXPECT_EQ(p->Calib[5].Offset[2], float(offset));
        EXPECT_EQ(p->Calib[5].GainPos[2], pos);
        // Channel 1 (a 2 V sine on 1 V/div, triggered rising through 600):
        // the sample at the pretrigger position has just crossed the level.
        const uint16_t* raw = p->Samples[0].RawSamples;
        const int pre = p->Pretrigger;
        EXPECT_LT(raw[pre - 1], 600);
        EXPECT_GE(raw[pre], 600);
        EXPECT_FALSE(p->Samples[0].Raw);   // calibrated values
    }

    // A changed setting goes out once and comes back.
    const size_t writes = Count(*server, 0x81);
    {
        // Panels change settings under the sample lock (the thread packs under it).
        std::lock_guard<std::mutex> lock(SPmutex);
        p->Ch[4].On = p->Ch[5].On = p->Ch[6].On = p->Ch[7].On = 0;
    }
    p->SendSettings = 1;
    ASSERT_TRUE(PumpUntil([&] { return devsim::scope::CurrentSettings(server->deviceState()).active == 4; }));
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> lock(SPmutex);
        return p->ActiveChannels == 4 && p->Samples[0].RingLen == 10000;
    }));
    EXPECT_EQ(Count(*server, 0x81), writes + 1);
}

TEST(ZozerAppControl, FourChannelDevice)
{
    devsim::Options o;
    o.scopeChannels = 4;
    auto server = Simulator(o);
    Suite suite(kIniLoopback);
    Window w;
    auto t = StartThread(suite, server->port(), w);
    ASSERT_TRUE(WaitConnected(w));
    ASSERT_TRUE(PumpUntil([&] { return w.panel3() == QStringLiteral("Zarvo Color, 4ch"); }));
    ASSERT_TRUE(PumpUntil([&] { return t->BlocksFetched() >= 2; }));
    // Channels past the active count are switched off.
    std::lock_guard<std::mutex> lock(SPmutex);
    for (int c = 4; c < 8; ++c)
        EXPECT_EQ(t->GetParams()->Ch[c].On, 0) << c;
}

TEST(ZozerAppControl, ShowsTheAddressWhileTheDeviceIsAway)
{
    uint16_t port = 0;
    {
        auto gone = Simulator();
        port = gone->port();
    }
    Suite suite(kIniLoopback);
    Window w;
    auto t = StartThread(suite, port, w);
    ASSERT_TRUE(PumpUntil([&] { return w.panel2() == QStringLiteral("Connecting..(127.0.0.1)"); }));
    ASSERT_TRUE(PumpUntil([&] { return w.sawLine("Nepripojeno"); }));
    EXPECT_TRUE(w.panel3().isEmpty());
}

TEST(ZozerAppControl, TheCommandLinesAddressMeansTcpipForThisRun)
{
    // The settings say USB; the command line names an address and a port:
    // TCP/IP there, no USB notice, and the status names that link.
    uint16_t port = 0;
    {
        auto gone = Simulator();
        port = gone->port();
    }
    Suite suite("[Zarvo]\r\nconnection=USB\r\nip=10.0.0.5\r\n");
    TAppControlSetup setup;
    setup.SuiteDir = suite.path();
    setup.Host = QStringLiteral("127.0.0.1");
    setup.Port = QString::number(port);
    setup.CommandLineLink = true;
    setup.Suspended = true;
    setup.UsbDriverPresent = [] { return false; };
    TAppControl t(true, setup);
    EXPECT_FALSE(t.StartNotice().has_value());
    EXPECT_NE(dynamic_cast<velstra::classic::TCommLayerTCPIP*>(t.Link()), nullptr);
    EXPECT_EQ(t.Host(), QStringLiteral("127.0.0.1"));
    Window w;
    t.SetStatusOutput([&w](const TAppStatus& s) { w.statuses.push_back(s); });
    t.Start();
    const QString expected = QStringLiteral("Connecting..(127.0.0.1:%1)").arg(port);
    ASSERT_TRUE(PumpUntil([&] { return w.panel2() == expected; })) << w.panel2().toStdString();
}

TEST(ZozerAppControl, FailedSettingsReadAfterAFreshStartGivesUpWithoutHello)
{
    auto server = Simulator();
    devsim::scope::ScopeFaults f;
    f.shortSettings = true;
    devsim::scope::SetScopeFaults(server->deviceState(), f);
    Suite suite(kIniLoopback);
    Window w;
    auto t = StartThread(suite, server->port(), w);
    // The first pass (module serial 1): start, read, give up; the next pass
    // connects again. There the scope runs already, so a failed read gets
    // the hello retry, and a second failure switches offline.
    ASSERT_TRUE(PumpUntil([&] { return !t->IsOnline(); }, 60000)) << w.lines.join('\n').toStdString();
    std::vector<uint16_t> first, second;
    for (const auto& r : server->requestLog().entries())
        (r.connection == 1 ? first : second).push_back(r.command);
    EXPECT_NE(std::find(first.begin(), first.end(), 0x82), first.end());
    EXPECT_EQ(std::find(first.begin(), first.end(), 0x01), first.end());
    EXPECT_NE(std::find(second.begin(), second.end(), 0x01), second.end());
    EXPECT_EQ(Count(*server, 0x80), 0u);
    // The status says why, in a few words and in full.
    ASSERT_TRUE(PumpUntil([&] { return w.panel2() == QStringLiteral("Offline (settings unreadable)"); }))
        << w.panel2().toStdString();
    const TAppStatus& offline = w.statuses.back();
    EXPECT_TRUE(offline.WentOffline);
    EXPECT_EQ(offline.Panel2Hint, QStringLiteral("The oscilloscope settings could not be read from the device "
                                                 "(143 of 144 bytes). Zozer works offline; \"Connect online\" "
                                                 "tries again."));
    EXPECT_TRUE(w.sawLine(offline.Panel2Hint));
    EXPECT_EQ(t->OfflineReason().Short, QStringLiteral("settings unreadable"));
    EXPECT_TRUE(t->GetParams()->TimebaseTable == nullptr);   // nothing read

    // The user switches online again with the device mended: the reason
    // is gone.
    devsim::scope::SetScopeFaults(server->deviceState(), {});
    t->SetOnline(true);
    EXPECT_TRUE(t->OfflineReason().Short.isEmpty());
    ASSERT_TRUE(WaitConnected(w));
    EXPECT_FALSE(w.statuses.back().WentOffline);
    EXPECT_TRUE(w.statuses.back().Panel2Hint.isEmpty());
}

TEST(ZozerAppControl, CalibrationIsFetchedOncePerSwitchToOnline)
{
    Streaming s;
    auto& server = s.server;
    Window& w = s.w;
    auto& t = s.t;
    EXPECT_EQ(Count(*server, 0x84), 1u);

    // The link drops and comes back: no new calibration request.
    const size_t connections = server->acceptedConnections();
    const size_t pings = Count(*server, 0);
    server->dropConnections();
    ASSERT_TRUE(PumpUntil([&] { return server->acceptedConnections() > connections; }));
    const uint64_t blocks = t->BlocksFetched();
    ASSERT_TRUE(PumpUntil([&] { return t->BlocksFetched() > blocks + 2 && Count(*server, 0) > pings; }));
    EXPECT_EQ(Count(*server, 0x84), 1u);
    EXPECT_TRUE(t->CalibrationFetched());

    // The device goes away for a while: the thread notices, waits, and
    // initialises the device again, still without a calibration request.
    const uint16_t port = server->port();
    server->stop();
    ASSERT_TRUE(PumpUntil([&] { return w.sawLine("Odpojeno"); }));
    ASSERT_TRUE(PumpUntil([&] { return w.panel2() == QStringLiteral("Connecting..(127.0.0.1)"); }));
    server = std::make_unique<devsim::Server>();
    ASSERT_TRUE(server->start(port));
    ASSERT_TRUE(WaitConnected(w));
    ASSERT_TRUE(PumpUntil([&] { return Count(*server, 0x80) >= 2; }));
    EXPECT_GE(Count(*server, 0x82), 1u);
    EXPECT_EQ(Count(*server, 0x84), 0u);

    // Offline, then online: the calibration is asked for again.
    t->SetOnline(false);
    ASSERT_TRUE(PumpUntil([&] { return w.panel2() == QStringLiteral("Offline"); }));
    EXPECT_FALSE(t->CalibrationFetched());
    EXPECT_EQ(t->GetParams()->Samples[0].RingLen, 0u);
    t->SetOnline(true);
    ASSERT_TRUE(WaitConnected(w));
    ASSERT_TRUE(PumpUntil([&] { return Count(*server, 0x84) == 1; }));
}

TEST(ZozerAppControl, ShortDataRepliesChangeNothingAndTheTimeoutComesBack)
{
    auto server = Simulator();
    devsim::scope::ScopeFaults f;
    f.tinyData = true;
    devsim::scope::SetScopeFaults(server->deviceState(), f);
    Suite suite(kIniLoopback);
    Window w;
    auto t = StartThread(suite, server->port(), w);
    ASSERT_TRUE(WaitConnected(w));
    const int32_t timeout = 100;   // the link's own
    ASSERT_TRUE(PumpUntil([&] { return Count(*server, 0x80) >= 10; }));
    EXPECT_EQ(t->BlocksFetched(), 0u);
    {
        std::lock_guard<std::mutex> lock(SPmutex);
        EXPECT_EQ(t->GetParams()->Samples[0].RingLen, 0u);
        EXPECT_EQ(t->GetParams()->NewData.load(), 0);
    }
    // Between requests the link has its own time-out again.
    EXPECT_TRUE(PumpUntil([&] { return t->Link()->GetRecvTimeout() == timeout; }));
}

TEST(ZozerAppControl, DataRepliesMarkedForTheMainModuleAreNotUnpacked)
{
    auto server = Simulator();
    devsim::scope::ScopeFaults f;
    f.serialOnData = true;
    devsim::scope::SetScopeFaults(server->deviceState(), f);
    Suite suite(kIniLoopback);
    Window w;
    auto t = StartThread(suite, server->port(), w);
    ASSERT_TRUE(WaitConnected(w));
    ASSERT_TRUE(PumpUntil([&] { return Count(*server, 0x80) >= 5; }));
    EXPECT_EQ(t->BlocksFetched(), 0u);
}

TEST(ZozerAppControl, OutOfTableSettingsAreRefusedWithTheirField)
{
    auto server = Simulator();
    devsim::scope::ScopeFaults f;
    f.badSettings = "channels";
    devsim::scope::SetScopeFaults(server->deviceState(), f);
    Suite suite(kIniLoopback);
    Window w;
    auto t = StartThread(suite, server->port(), w);
    ASSERT_TRUE(PumpUntil([&] { return w.sawLine("Settings block refused: channel count 9"); }, 60000));
    ASSERT_TRUE(PumpUntil([&] { return !t->IsOnline(); }, 60000));
    EXPECT_TRUE(t->OfflineReason().Long.contains(QStringLiteral("(a value outside the tables: channel count 9)")))
        << t->OfflineReason().Long.toStdString();
    EXPECT_EQ(t->GetParams()->ChannelCount, 4u);
    EXPECT_EQ(Count(*server, 0x80), 0u);
}

TEST(ZozerAppControl, LongDataRepliesStayInsideTheRing)
{
    auto server = Simulator();
    devsim::scope::ScopeFaults f;
    f.longData = true;
    devsim::scope::SetScopeFaults(server->deviceState(), f);
    Suite suite(kIniLoopback);
    Window w;
    auto t = StartThread(suite, server->port(), w);
    ASSERT_TRUE(WaitConnected(w));
    ASSERT_TRUE(PumpUntil([&] { return t->BlocksFetched() >= 2; }));
    std::lock_guard<std::mutex> lock(SPmutex);
    EXPECT_EQ(t->GetParams()->Samples[0].RingLen, 10000u);
    EXPECT_EQ(t->GetParams()->Samples[0].LastBlock, 30000u);
}

TEST(ZozerAppControl, DestructionOnAFlappingLinkEndsPromptly)
{
    auto server = Simulator();
    Suite suite(kIniLoopback);
    Window w;
    auto t = StartThread(suite, server->port(), w);
    ASSERT_TRUE(PumpUntil([&] { return server->acceptedConnections() >= 1; }));
    std::atomic<bool> stop{false};
    std::thread flapper([&] {
        while (!stop.load()) {
            server->dropConnections();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    PumpUntil([&] { return server->acceptedConnections() >= 5; }, 10000);
    QElapsedTimer clock;
    clock.start();
    t.reset();
    const qint64 ms = clock.elapsed();
    stop = true;
    flapper.join();
    // A request in progress ends with its time-out (3 s at most); a destruction
    // that followed the flapping link's reconnections would not end at all.
    // The margin is for a crowded machine.
    EXPECT_LT(ms, 15000);
}

TEST(ZozerAppControl, ATrickledSettingsReplyHoldsNeitherTheThreadNorItsEnd)
{
    // The device answers the settings write a byte a second: 158 bytes
    // would take over two minutes. The exchange ends with its time-outs
    // (1 s to send, 3 s to receive), the thread connects anew, and a stop
    // ends the exchange at once.
    auto server = Simulator();
    TrickleProxy proxy(server->port(), 0x81);
    Suite suite(kIniLoopback);
    Window w;
    auto t = StartThread(suite, proxy.port(), w);
    ASSERT_TRUE(WaitConnected(w)) << w.lines.join('\n').toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Count(*server, 0x81) >= 1; }));
    ASSERT_TRUE(PumpUntil([&] { return proxy.connections() >= 2; }, 30000))
        << "the trickled exchange held the thread";
    EXPECT_TRUE(PumpUntil([&] { return w.sawLine("Odpojeno: zadna odpoved"); })) << w.lines.join('\n').toStdString();
    ASSERT_TRUE(PumpUntil([&] { return Count(*server, 0x81) >= 2; }, 30000));

    // Closed in the middle of the next trickled reply.
    QElapsedTimer clock;
    clock.start();
    t.reset();
    // The margin is for a crowded machine; without the stop the close
    // takes as long as the reply.
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST(ZozerAppControl, ADeviceThatGoesAwayEndsTheLogAndAFaultEmptiesTheView)
{
    Streaming s;
    auto& server = s.server;
    Window& w = s.w;
    auto& t = s.t;
    TZozerParam& live = *t->GetParams();
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("gone.sdf"));
    EXPECT_EQ(live.DeviceReady.load(), 1);
    ASSERT_EQ(StartLog(live, name, 'T'), 0);
    const uint64_t blocks = t->BlocksFetched();
    ASSERT_TRUE(PumpUntil([&] { return t->BlocksFetched() >= blocks + 3; }));

    // The device goes away: the log ends, and the notice says why.
    const uint16_t port = server->port();
    server->stop();
    ASSERT_TRUE(PumpUntil([&] { return w.sawLine("Odpojeno"); }));
    EXPECT_FALSE(live.State.load() & StateLogging);
    // The state stays while the link reconnects; the device is not there.
    EXPECT_NE(live.State.load(), StateOffline);
    EXPECT_EQ(live.DeviceReady.load(), 0);
    const TLogEndNotice end = TakeLogEnd(live);
    EXPECT_EQ(end.Why, TLogEnd::DeviceLost);
    EXPECT_EQ(end.Text, name);
    EXPECT_EQ(StopLog(live), 0);
    TZozerParam log;
    TLogPlayer player(&log, nullptr);
    ASSERT_EQ(player.Open(name), 0);
    EXPECT_GT(player.Reader().FrameCount(), 0);
    player.Close();

    // It comes back unable to give its settings: the thread goes offline
    // by itself, with the view's live picture gone.
    server = std::make_unique<devsim::Server>();
    devsim::scope::ScopeFaults f;
    f.shortSettings = true;
    devsim::scope::SetScopeFaults(server->deviceState(), f);
    ASSERT_TRUE(server->start(port));
    live.NewData = 0;
    ASSERT_TRUE(PumpUntil([&] { return !t->IsOnline(); }, 60000)) << w.lines.join('\n').toStdString();
    ASSERT_TRUE(PumpUntil([&] { return w.statuses.back().WentOffline; }));
    EXPECT_EQ(live.State.load(), StateOffline);
    EXPECT_EQ(live.NewData.load(), 1);
    std::lock_guard<std::mutex> lock(SPmutex);
    for (const TSampleRec& s : live.Samples)
        EXPECT_EQ(s.Filled, 0u);
}
