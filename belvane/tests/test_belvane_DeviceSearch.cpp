// ctest-labels: tsan
// The device search against devsim's UDP responder on loopback (module
// answers, "BRDR" answers, naming from the device menu, reachability) and
// against a USB library stand-in; its states and its end during a search.
#include "belvane/DeviceFrames.h"
#include "belvane/DeviceSearch.h"
#include "belvane/NetworkView.h"
#include "belvane/tests/search_fixtures.h"
#include "testsupport/testsupport.h"
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace belvane;
using namespace searchtest;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplicationEnvironment("test_belvane_DeviceSearch"));

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 120000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<TDeviceEntry> RunSearch(TDeviceSearchOptions options)
{
    TDeviceSearch search(std::move(options));
    search.StartSearch();
    EXPECT_TRUE(WaitFor([&] { return search.IsDone(); }));
    std::vector<TDeviceEntry> out;
    search.GetResults(out);
    return out;
}

// The lines of devsim's output that log a received frame beginning with `hex`.
QStringList FramesLogged(testsupport::Devsim& sim, const QString& hex)
{
    QStringList out;
    for (const QString& line : sim.output().split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("UDP ")) && line.contains(QStringLiteral(": ") + hex))
            out << line;
    return out;
}

const QString kModuleQuery = QStringLiteral("00 00 00 F6");
const QString kBroadcastQuery = QStringLiteral("10 02 42 52 44 43");   // 10 02 "BRDC"

} // namespace

TEST(DeviceSearch, ModuleAnswerIsListedOnceAndNamedFromTheDeviceMenu)
{
    auto sim = StartDevsim({"--udp-answer", "module", "--set", "device-text=ZV02-TEST0042"});
    ASSERT_TRUE(sim->running());
    const auto found = RunSearch(SearchOptions(*sim));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].info.MAC, QStringLiteral("02:11:22:33:44:55"));
    EXPECT_EQ(found[0].info.type, TDeviceInfo::ByModuleQuery);
    EXPECT_EQ(found[0].info.address, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(found[0].name, QStringLiteral("ZV02-TEST0042"));
    EXPECT_EQ(found[0].info.availability, TDeviceInfo::Available);
    // Both module queries were answered; the device is listed once.
    EXPECT_EQ(FramesLogged(*sim, kModuleQuery).size(), 2);
    EXPECT_EQ(FramesLogged(*sim, kBroadcastQuery).size(), 2);
}

TEST(DeviceSearch, BroadcastAnswersAreCleanedAndListedOncePerSerial)
{
    struct Case {
        QStringList args;
        QString name;
    };
    const Case cases[] = {
        {{"--udp-serial", "ZV02-1234567"}, "ZV02-1234567"},
        {{"--udp-serial", "ZV02-1234567", "--udp-serial-8e"}, "ZV02_1234567"},
        {{"--udp-serial", "ZV02-123456789", "--udp-serial-15"}, "ZV02-123456789"},
        {{"--udp-serial", "ZV02-7", "--udp-repeat", "3"}, "ZV02-7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        auto sim = StartDevsim(QStringList{"--udp-answer", "brdc"} + c.args);
        ASSERT_TRUE(sim->running());
        const auto found = RunSearch(SearchOptions(*sim));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].name, c.name);
        EXPECT_EQ(found[0].info.type, TDeviceInfo::ByBroadcast);
        EXPECT_EQ(found[0].info.address, QStringLiteral("127.0.0.2"));
        EXPECT_TRUE(found[0].info.MAC.isEmpty());
        EXPECT_EQ(found[0].info.availability, TDeviceInfo::Available);
    }
}

TEST(DeviceSearch, ShortAnswersAreIgnored)
{
    for (const QStringList& args : {QStringList{"--udp-answer", "module", "--udp-short-module"},
                                    QStringList{"--udp-answer", "brdc", "--udp-short-brdr"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        auto sim = StartDevsim(args + QStringList{"--log-requests"});
        ASSERT_TRUE(sim->running());
        EXPECT_TRUE(RunSearch(SearchOptions(*sim)).empty());
        EXPECT_FALSE(sim->output().contains(QStringLiteral("REQ")));   // nothing was asked over TCP
    }
}

TEST(DeviceSearch, DeviceAnsweringBothQueriesIsListedTwice)
{
    auto sim = StartDevsim({"--udp-serial", "ZV02-55", "--set", "device-text=ZV02-55"});
    ASSERT_TRUE(sim->running());
    const auto found = RunSearch(SearchOptions(*sim));
    ASSERT_EQ(found.size(), 2u);
    std::map<int, TDeviceEntry> byType;
    for (const auto& e : found)
        byType[e.info.type] = e;
    ASSERT_TRUE(byType.count(TDeviceInfo::ByModuleQuery) && byType.count(TDeviceInfo::ByBroadcast));
    EXPECT_EQ(byType[0].info.MAC, QStringLiteral("02:11:22:33:44:55"));
    EXPECT_TRUE(byType[1].info.MAC.isEmpty());
    EXPECT_EQ(byType[0].name, QStringLiteral("ZV02-55"));
    EXPECT_EQ(byType[1].name, QStringLiteral("ZV02-55"));
}

TEST(DeviceSearch, DeviceWithoutTcpListenerIsNotAvailable)
{
    // Found by the module query: it cannot be named either, keeps an empty
    // name and is tried once more.
    auto sim = StartDevsim({"--no-tcp"});
    ASSERT_TRUE(sim->running());
    ASSERT_EQ(sim->port(), 0);
    const auto found = RunSearch(SearchOptions(*sim));
    ASSERT_EQ(found.size(), 2u);
    for (const auto& e : found)
        EXPECT_EQ(e.info.availability, TDeviceInfo::NotAvailable) << e.info.type;
    for (const auto& e : found)
        if (e.info.type == TDeviceInfo::ByModuleQuery)
            EXPECT_TRUE(e.name.isEmpty());
}

TEST(DeviceSearch, GarbledMenuIsLoggedNotShown)
{
    testsupport::LogCapture log;
    auto sim = StartDevsim({"--udp-answer", "module", "--set", "menu-xor=0x5A"});
    ASSERT_TRUE(sim->running());
    const auto found = RunSearch(SearchOptions(*sim));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("ParseFile Uknown line!!"))) << log.lines().join('\n').toStdString();
}

TEST(DeviceSearch, QueriesLeaveFromEveryLocalAddress)
{
    auto sim = StartDevsim({"--udp-answer", "module"});
    ASSERT_TRUE(sim->running());
    const auto found = RunSearch(SearchOptions(*sim, {"127.0.0.1", "127.0.0.3"}));
    // Two sends from each of two addresses; one device all the same.
    const QStringList frames = FramesLogged(*sim, kModuleQuery);
    EXPECT_EQ(frames.size(), 4);
    EXPECT_EQ(frames.filter(QStringLiteral("UDP 127.0.0.1:")).size(), 2);
    EXPECT_EQ(frames.filter(QStringLiteral("UDP 127.0.0.3:")).size(), 2);
    EXPECT_EQ(found.size(), 1u);
}

TEST(DeviceSearch, AddressSetBySerialIsAnsweredFromThen)
{
    auto sim = StartDevsim({"--udp-answer", "brdc", "--udp-serial", "ZV02-0001234"});
    ASSERT_TRUE(sim->running());
    TNetworkView view = SearchOptions(*sim, {"127.0.0.1", "127.0.0.3"}).view;
    // Another serial: logged, address unchanged.
    EXPECT_EQ(BroadcastFromEachAddress(view, view.broadcastPort, SetAddressFrame("ZV02-9999", {127, 0, 0, 8})), 2);
    EXPECT_EQ(BroadcastFromEachAddress(view, view.broadcastPort, SetAddressFrame("ZV02-0001234", {127, 0, 0, 9})), 2);
    ASSERT_TRUE(sim->waitForOutput(QStringLiteral("UDP address now 127.0.0.9")));
    const QString setFrame = QStringLiteral("10 02 42 52 44 43 5A 56 30 32 2D 30 30 30 31 32 33 34");
    // The frame from the second address may be logged after the address changed.
    EXPECT_TRUE(WaitFor([&] { return FramesLogged(*sim, setFrame).size() >= 2; }, 10000));
    const QStringList frames = FramesLogged(*sim, setFrame);
    ASSERT_EQ(frames.size(), 2);
    EXPECT_TRUE(frames[0].startsWith(QStringLiteral("UDP 127.0.0.1:")));
    EXPECT_TRUE(frames[1].startsWith(QStringLiteral("UDP 127.0.0.3:")));
    EXPECT_TRUE(frames[0].endsWith(QStringLiteral("49 50 7F 00 00 09 10 03")));

    const auto found = RunSearch(SearchOptions(*sim));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].info.address, QStringLiteral("127.0.0.9"));
    EXPECT_EQ(found[0].info.availability, TDeviceInfo::NotAvailable);   // nobody listens there
}

TEST(DeviceSearch, UdpSocketsBindSendAndReadWithTheirReasons)
{
    QString error;
    EXPECT_EQ(BindUdpSocket(QStringLiteral("10.0.0"), 0, nullptr, &error), -1);
    EXPECT_EQ(error, QStringLiteral("not an IPv4 address: 10.0.0"));

    uint16_t port = 0;
    const int a = BindUdpSocket(QStringLiteral("127.0.0.1"), 0, &port, &error);
    ASSERT_GE(a, 0) << error.toStdString();
    EXPECT_NE(port, 0);
    EXPECT_EQ(BindUdpSocket(QStringLiteral("127.0.0.1"), port, nullptr, &error), -1) << "the port is taken";
    EXPECT_TRUE(error.startsWith(QStringLiteral("cannot bind 127.0.0.1:%1: ").arg(port))) << error.toStdString();

    uint16_t portB = 0;
    const int b = BindUdpSocket(QStringLiteral("127.0.0.1"), 0, &portB);
    ASSERT_GE(b, 0);
    std::vector<char> buffer(65536);
    TDatagram got;
    EXPECT_FALSE(ReadDatagram(a, buffer, got)) << "nothing waits";
    ASSERT_TRUE(SendDatagram(b, QStringLiteral("127.0.0.1"), port, QByteArray("\x10\x02" "BRDC", 6)));
    EXPECT_TRUE(WaitFor([&] { return ReadDatagram(a, buffer, got); }, 10000));
    EXPECT_EQ(got.data, QByteArray("\x10\x02" "BRDC", 6));
    EXPECT_EQ(got.fromAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(got.fromPort, portB);
    EXPECT_FALSE(SendDatagram(b, QStringLiteral("not an address"), port, QByteArray("x")));
    ::close(a);
    ::close(b);
}

TEST(DeviceSearch, UsbDevicesWithSerialOfTheTwoProductsAreListed)
{
    const auto found = RunSearch(UsbOnlyOptions(FakeUsb({{0xE250, "ZV02-U1"},
                                                         {0xE254, "ZV02-U2"},
                                                         {0xE253, ""},
                                                         {0xE253, "ZV02-U3"}})));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, QStringLiteral("ZV02-U1"));
    EXPECT_EQ(found[1].name, QStringLiteral("ZV02-U3"));
    for (const auto& e : found) {
        EXPECT_EQ(e.info.address, QStringLiteral("USB"));
        EXPECT_EQ(e.info.type, TDeviceInfo::OnUsb);
        EXPECT_TRUE(e.info.MAC.isEmpty());
        // The stand-in answers the USB link's ping.
        EXPECT_EQ(e.info.availability, TDeviceInfo::Available);
    }
    EXPECT_TRUE(RunSearch(UsbOnlyOptions(FakeUsb({{0xE250, "ZV02-U1"}}, false))).empty());
}

TEST(DeviceSearch, StartsOnceAndRunsItsStatesInOrder)
{
    auto sim = StartDevsim({"--udp-answer", "module"});
    ASSERT_TRUE(sim->running());
    TDeviceSearch search(SearchOptions(*sim));
    // Unasked, the thread passes its idle state without starting.
    ASSERT_TRUE(WaitFor([&] { return search.PassesForTests() >= 2; }));
    EXPECT_EQ(search.GetState(), TDeviceSearch::Idle);
    EXPECT_FALSE(search.HasChanged());
    search.StartSearch();
    search.StartSearch();
    std::vector<int> seen;
    ASSERT_TRUE(WaitFor([&] {
        const int s = search.GetState();
        if (seen.empty() || seen.back() != s)
            seen.push_back(s);
        return s == TDeviceSearch::Done;
    }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(search.HasChanged());
    std::vector<TDeviceEntry> results{TDeviceEntry{}};
    search.GetResults(results);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_FALSE(search.HasChanged());
    // Once done, a search does not start again: the state stays over the
    // thread's next passes (a new search would have left it in the first),
    // and no query follows the first search's two (their lines may reach
    // the simulator's output after the search has ended; the test waits for
    // them).
    search.StartSearch();
    EXPECT_EQ(search.GetState(), TDeviceSearch::Done);
    const int passes = search.PassesForTests();
    ASSERT_TRUE(WaitFor([&] { return search.PassesForTests() >= passes + 2; }));
    EXPECT_EQ(search.GetState(), TDeviceSearch::Done);
    EXPECT_TRUE(WaitFor([&] { return FramesLogged(*sim, kModuleQuery).size() >= 2; }));
    EXPECT_EQ(FramesLogged(*sim, kModuleQuery).size(), 2);
}

TEST(DeviceSearch, EndsAtOnceWhenStoppedWhileItNamesADevice)
{
    // A device that holds its menu (the naming request) until the test lets
    // it go, and one that trickles it: left alone, the request would go on
    // until the link's receive time-out (10 s) or the request's own limit
    // (25 s). Freed or detached during the naming, the search ends without
    // the device's answer, well within half the time-out.
    QTemporaryDir dir;
    const QString release = dir.filePath(QStringLiteral("release"));
    const int boundMs = 5000;
    struct Case {
        const char* what;
        QStringList args;
    };
    for (const Case& c : {Case{"held", {"--set", "menu-hold-file=" + release}},
                          Case{"trickled", {"--rate", "100", "--rate-cmd", "65"}}}) {
        auto sim = StartDevsim(QStringList{"--udp-answer", "module", "--log-requests"} + c.args);
        ASSERT_TRUE(sim->running());
        for (bool detach : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (detach ? ", detached" : ", freed"));
            auto search = std::make_unique<TDeviceSearch>(SearchOptions(*sim));
            search->StartSearch();
            ASSERT_TRUE(WaitFor([&] { return search->GetState() == TDeviceSearch::Naming; }));
            // The menu request is under way (one more than the run before).
            const int asked = detach ? 2 : 1;
            ASSERT_TRUE(WaitFor([&] { return sim->output().count(QStringLiteral("cmd=0x0041")) >= asked; }));
            QElapsedTimer clock;
            clock.start();
            if (detach) {
                TDeviceSearch::Detach(std::move(search));
                EXPECT_TRUE(TDeviceSearch::WaitForDetached(120000));
            } else {
                search.reset();
            }
            EXPECT_LT(clock.elapsed(), boundMs);
            EXPECT_EQ(TDeviceSearch::Living(), 0);
        }
    }
    QFile f(release);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
