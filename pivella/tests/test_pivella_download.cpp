// The classic starter's menu download against the device simulator: the
// requests and their order, the menu cache shared with the current starter,
// the fatal codes, the descriptor's checks, the handshake, the retries and
// the offline road, and the cancel.
// ctest-labels: tsan
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "common/ThreadMessaging.h"
#include "common/byte_order.h"
#include "common/device_protocol.h"
#include "common/classic/comm_layer_TCPIP.h"
#include "device/classic/ZV_Dict.h"
#include "device/classic/ZV_Menu.h"
#include "pivella/Lang.h"
#include "pivella/MenuDownload.h"
#include "pivella/tests/devsim_child.h"
#include "pivella/tests/log_source.h"
#include "pivella/tests/suite_ini.h"
#include "platform/inifile.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

using namespace pivella;

namespace {

class BusEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        testsupport::EnsureCoreApplication("test_pivella_download");
        velstra::ThreadMessaging::Init();
    }
    void TearDown() override { velstra::ThreadMessaging::Done(); }
};
// The settings written here take their lock files in a home of the program's own.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testsupport::HomeEnvironment);
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

struct Box {
    TBoxKind kind;
    bool owned;
    QString caption, text;
    std::function<void()> closed;
};

// The window as the run sees it: records what it is told.
class RecordingView : public IStarterView {
public:
    QStringList tileTexts, statusTexts, captions;
    std::vector<Box> boxes;
    std::vector<TManufacturerTile> tiles;
    int tilesShown = 0, deviceChanges = 0, panelHidden = 0;
    bool loadPanel = false, slowPanel = false;
    std::optional<bool> done;
    std::optional<int> exitCode;
    QString firm = QStringLiteral("Morvek s.r.o");

    void ShowProgressText(const QString& tile, const QString& status) override
    {
        tileTexts << tile;
        statusTexts << status;
    }
    void SetStatusText(const QString& text) override { statusTexts << text; }
    void SetWindowCaption(const QString& caption) override { captions << caption; }
    void ShowBox(TBoxKind kind, bool owned, const QString& caption, const QString& text,
                 std::function<void()> closed) override
    {
        boxes.push_back({kind, owned, caption, text, std::move(closed)});
    }
    void ShowLoadPanel(bool v) override { loadPanel = v; }
    void SetLoadProgress(int) override {}
    void ShowSlowPanel(bool v) override { slowPanel = v; }
    void HideManufacturerPanel() override { ++panelHidden; }
    void DeviceTypeChanged() override { ++deviceChanges; }
    void ShowTiles(const std::vector<TManufacturerTile>& t) override
    {
        tiles = t;
        ++tilesShown;
    }
    void DownloadDone(bool offline) override { done = offline; }
    void ExitProgram(int code) override { exitCode = code; }
    QString FirmName() const override { return firm; }

    void CloseBox(size_t i)
    {
        ASSERT_LT(i, boxes.size());
        if (auto f = std::move(boxes[i].closed))
            f();
    }
};

class PivellaDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        LangSelect(2);
        suite = tmp.path() + QLatin1Char('/');
        starter = suite + QStringLiteral("Starter/");
        QDir().mkpath(starter);
        WriteIni({{"IP", "127.0.0.1"}, {"language", "2"}});
    }
    void TearDown() override
    {
        StopRun();
        link.reset();
        sim.reset();
    }

    // Ends the run's worker and its link, and drops the run.
    void StopRun()
    {
        if (run) {
            run->Stop();
            link->Shutdown();
            link->WaitFor(20000);
            run->JoinWorker();
        }
        run.reset();
        comm.reset();
    }

    void WriteIni(std::initializer_list<std::pair<const char*, const char*>> zarvo)
    {
        pivella::testing::WriteZarvoKeys(suite, zarvo);
    }
    QString IniValue(const char* key)
    {
        platform::TIniFile ini(suite + QStringLiteral("Belvane.ini"));
        return ini.ReadString(QStringLiteral("Zarvo"), QLatin1String(key), QStringLiteral("<none>"));
    }

    void StartSim(const std::map<std::string, std::string>& settings = {}, const QStringList& switches = {})
    {
        sim.reset();
        sim = std::make_unique<pivella_test::ChildDevsim>(settings, switches);
        ASSERT_TRUE(sim->running()) << sim->output().toStdString();
    }

    // A fresh window state: link, routines, models and the run.
    void MakeRun(quint16 port)
    {
        StopRun();
        view = RecordingView();
        menu = std::make_unique<velstra::classic::CZV_Menu>();
        dict = std::make_unique<velstra::classic::CZV_Dict>();
        dict->BaseFolder = starter;
        dict->LangText = GetLangText;
        dict->RetryDelayMs = 0;
        link = std::make_unique<TClassicStarterLink>(std::make_unique<velstra::classic::TCommLayerTCPIP>(true));
        comm = std::make_unique<TStarterComm>();
        comm->SetLink(link.get());
        comm->Port = QString::number(port);
        run = std::make_unique<TMenuDownload>(&view, comm.get(),
                                              velstra::TSharedSettings(velstra::SettingsReader::Pivella, suite),
                                              starter, menu.get(), dict.get());
        run->RetryMs = 20;
    }

    bool RunUntil(const std::function<bool()>& cond, int ms = 60000) { return testsupport::PumpUntil(cond, ms); }
    bool RunToEnd() { return RunUntil([&] { return !run->Running() && (view.done || !view.boxes.empty()); }); }
    // A fresh run on that port, armed and run to its end.
    bool RunFrom(quint16 port)
    {
        MakeRun(port);
        run->Arm();
        return RunToEnd();
    }

    std::vector<uint16_t> Commands() { return sim->commands(); }
    QString CacheFile() const { return starter + QStringLiteral("Pivella.mnu"); }

    QTemporaryDir tmp;
    QString suite, starter;
    std::unique_ptr<pivella_test::ChildDevsim> sim;
    RecordingView view;
    std::unique_ptr<velstra::classic::CZV_Menu> menu;
    std::unique_ptr<velstra::classic::CZV_Dict> dict;
    std::unique_ptr<TClassicStarterLink> link;
    std::unique_ptr<TStarterComm> comm;
    std::unique_ptr<TMenuDownload> run;
};

std::vector<uint16_t> Prefix(const std::vector<uint16_t>& v, size_t n)
{
    return std::vector<uint16_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

} // namespace

TEST_F(PivellaDownload, OnlineRoadCachesTheMenuAndUsesItWhileCurrent)
{
    StartSim();
    ASSERT_TRUE(RunFrom(sim->port()));
    ASSERT_TRUE(view.done.has_value()) << (view.boxes.empty() ? "" : view.boxes[0].text.toStdString());
    EXPECT_FALSE(*view.done);
    EXPECT_TRUE(view.boxes.empty());
    const std::vector<uint16_t> first = Commands();
    EXPECT_EQ(Prefix(first, 6), (std::vector<uint16_t>{1, 9, 8, 8, 64, 65}));
    for (size_t i = 6; i < first.size(); ++i)
        EXPECT_TRUE(first[i] == 68 || first[i] == 69) << first[i];
    EXPECT_GE(first.size(), 8u);
    // The caption, the device type, the tiles and the status bar.
    ASSERT_EQ(view.captions.size(), 1);
    EXPECT_EQ(view.captions[0], QStringLiteral("Starter v") + run->ProgramVersion +
                                    QStringLiteral("   Zarvo DX4 Morvek diagnostics connected"));
    EXPECT_EQ(IniValue("device"), QStringLiteral("262")) << "the maker's standard device";
    EXPECT_EQ(run->DeviceType(), 262);
    EXPECT_GE(view.deviceChanges, 1);
    EXPECT_GT(view.tiles.size(), 5u);
    EXPECT_EQ(view.statusTexts.last(), QStringLiteral("Choose Car Manufacturer "));
    EXPECT_EQ(view.tileTexts, (QStringList{QStringLiteral("Connect device.."), QStringLiteral("Uploading data..."),
                                           QStringLiteral("Uploading menu..."), QStringLiteral("Parsing menu..."),
                                           QStringLiteral("Creating icons...")}));
    EXPECT_EQ(dict->Slots[0].InUse, 1);

    // Pivella.mnu: little-endian size and stamp, then the image as sent.
    const QByteArray cache = testsupport::ReadFileBytes(CacheFile());
    ASSERT_GE(cache.size(), 8);
    const auto* c = reinterpret_cast<const uint8_t*>(cache.constData());
    EXPECT_EQ(velstra::GetU32LE(c), run->MenuRealSize());
    EXPECT_EQ(velstra::GetU32LE(c + 4), run->MenuStamp());
    EXPECT_EQ(uint32_t(cache.size()), 8 + run->MenuRealSize());
    const QByteArray before = cache;

    // A second start with the same menu reads the cache; a device type the
    // file spells another way keeps its line.
    WriteIni({{"device", "0x106"}});
    sim->clear();
    ASSERT_TRUE(RunFrom(sim->port()));
    ASSERT_TRUE(view.done.has_value());
    EXPECT_EQ(IniValue("device"), QStringLiteral("0x106"));
    EXPECT_EQ(Prefix(Commands(), 5), (std::vector<uint16_t>{1, 9, 8, 8, 64}));
    EXPECT_EQ(sim->count(65), 0u);
    EXPECT_EQ(testsupport::ReadFileBytes(CacheFile()), before);
    EXPECT_GT(view.tiles.size(), 5u);
}

TEST_F(PivellaDownload, NewStampDownloadsAndOverwritesTheCache)
{
    // A stale cache of the same size under another stamp.
    StartSim();
    ASSERT_TRUE(RunFrom(sim->port()));
    ASSERT_TRUE(view.done.has_value());
    const uint32_t oldStamp = run->MenuStamp();
    sim.reset();
    StartSim({{"ovira-ver", "11"}, {"menu-stamp", std::to_string(oldStamp + 1)}});
    ASSERT_TRUE(RunFrom(sim->port()));
    ASSERT_TRUE(view.done.has_value());
    EXPECT_EQ(sim->count(65), 1u);
    const QByteArray cache = testsupport::ReadFileBytes(CacheFile());
    ASSERT_GE(cache.size(), 8);
    EXPECT_EQ(velstra::GetU32LE(reinterpret_cast<const uint8_t*>(cache.constData()) + 4), oldStamp + 1);
}

TEST_F(PivellaDownload, FatalCodesOfTheMenuHeaderAndTheMenu)
{
    struct Case {
        const char* key;
        const char* value;
        const char* code;   // nullptr: passes
    } cases[] = {
        {"menu-header-length", "147", "#002 Error ME, lenght"},
        {"menu-header-length", "148", nullptr},
        {"menu-size", "10485761", "#003 ME.Menu_real_size > 10MBytes"},
        {"menu-cut", "1000", "#004 error Menu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + std::string("=") + c.value);
        QFile::remove(CacheFile());
        sim.reset();
        StartSim({{"ovira-ver", "11"}, {c.key, c.value}});
        ASSERT_TRUE(RunFrom(sim->port()));
        if (!c.code) {
            EXPECT_TRUE(view.done.has_value());
            EXPECT_TRUE(view.boxes.empty());
            continue;
        }
        ASSERT_EQ(view.boxes.size(), 1u);
        EXPECT_EQ(view.boxes[0].caption, QStringLiteral("Communication error"));
        EXPECT_FALSE(view.boxes[0].owned);
        EXPECT_EQ(view.boxes[0].text,
                  QStringLiteral("Fatal error occurred during communication with device:\n") + QLatin1String(c.code));
        EXPECT_FALSE(view.done.has_value());
        EXPECT_EQ(view.tilesShown, 0);
        // A short menu is not cached.
        EXPECT_FALSE(QFile::exists(CacheFile()));
        // The run stays off: no further attempt is armed.
        EXPECT_FALSE(run->Running());
        EXPECT_FALSE(run->Timer1()->isActive());
        EXPECT_EQ(run->Attempts(), 1u);
    }
}

TEST_F(PivellaDownload, LargestMenuSizePasses)
{
    StartSim({{"ovira-ver", "11"}, {"menu-size", "10485760"}});
    ASSERT_TRUE(RunFrom(sim->port()));
    ASSERT_TRUE(view.done.has_value()) << (view.boxes.empty() ? "" : view.boxes[0].text.toStdString());
    EXPECT_EQ(QFileInfo(CacheFile()).size(), 8 + 10485760);
}

TEST_F(PivellaDownload, LanguageMaskAndSoftwareGeneration)
{
    struct Case {
        const char* languages;
        const char* generation;
        const char* iniLanguage;
        int box;   // 0 none, 44 or 56
    } cases[] = {
        {"0", "11", "1", 0},    // mask 0 offers every language
        {"2", "11", "1", 44},   // English only, Czech chosen
        {"2", "11", "2", 0},
        {"3", "12", "2", 56},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mask " << c.languages << " generation " << c.generation);
        LangSelect(QString::fromLatin1(c.iniLanguage).toInt());
        sim.reset();
        StartSim({{"ovira-ver", c.generation}, {"hw-languages", c.languages}});
        MakeRun(sim->port());
        run->Arm();
        ASSERT_TRUE(RunUntil([&] { return view.done.has_value() || !view.boxes.empty(); }));
        if (c.box == 0) {
            EXPECT_TRUE(view.done.has_value());
            EXPECT_TRUE(view.boxes.empty());
            continue;
        }
        ASSERT_EQ(view.boxes.size(), 1u);
        EXPECT_EQ(view.boxes[0].caption, view.firm);
        EXPECT_TRUE(view.boxes[0].owned);
        EXPECT_EQ(view.boxes[0].text, GetLangText(c.box));
        if (c.box == 44) {
            EXPECT_FALSE(view.exitCode.has_value());
            EXPECT_FALSE(run->Running());
            view.CloseBox(0);
            EXPECT_EQ(view.exitCode, 1);
            EXPECT_EQ(sim->count(64), 0u);
        } else {
            // The run waits for the warning to be read, then goes on.
            EXPECT_EQ(sim->count(8), 0u);
            view.CloseBox(0);
            ASSERT_TRUE(RunUntil([&] { return view.done.has_value(); }));
        }
    }
    LangSelect(2);
}

TEST_F(PivellaDownload, DescriptorOfTheWrongSizeLeavesTheSettingsAlone)
{
    StartSim({{"ovira-ver", "11"}, {"hwdesc-length", "100"}});
    ASSERT_TRUE(RunFrom(sim->port()));
    EXPECT_TRUE(view.done.has_value());
    EXPECT_EQ(run->DeviceType(), 0);
    EXPECT_EQ(IniValue("device"), QStringLiteral("<none>"));
    EXPECT_TRUE(view.captions.isEmpty());
}

TEST_F(PivellaDownload, OldDeviceWithoutDescriptorIs261AndWithoutChallengeGetsNoAnswer)
{
    testsupport::LogCapture log;
    StartSim({{"ovira-ver", "11"}, {"hwdesc-silent", "1"}});
    ASSERT_TRUE(RunFrom(sim->port()));
    EXPECT_EQ(run->DeviceType(), 261);
    EXPECT_EQ(IniValue("device"), QStringLiteral("261"));
    // The failed request took the link down; the run connects again and
    // still brings the menu of the old device.
    EXPECT_TRUE(view.done.has_value()) << (view.boxes.empty() ? "" : view.boxes[0].text.toStdString());
    EXPECT_EQ(sim->count(65), 1u);

    sim.reset();
    StartSim({{"ovira-ver", "11"}, {"seed-status", "5"}});
    ASSERT_TRUE(RunFrom(sim->port()));
    EXPECT_TRUE(view.done.has_value());
    EXPECT_EQ(sim->count(8), 1u);   // the challenge only

    // Each status line of the download names the place that wrote it.
    const QStringList lines = pivella_test::ExpectEachLineNamesItsSource(log.lines(), QStringLiteral("Starter"));
    for (const char* text : {"--- HWINFO: Old hardware ---", "--- SEED: Status error (old hardware?) ---"}) {
        const QStringList found = lines.filter(QLatin1String(text));
        ASSERT_FALSE(found.isEmpty()) << text << "\n" << lines.join(QLatin1Char('\n')).toStdString();
        pivella_test::ExpectNamesItsSource(found.front(), QLatin1String(text));
    }
}

TEST_F(PivellaDownload, NoDeviceRetriesAndGoesOfflineFromTheFourthAttempt)
{
    // Fill both caches from a device first.
    StartSim();
    ASSERT_TRUE(RunFrom(sim->port()));
    ASSERT_TRUE(view.done.has_value());
    const quint16 port = sim->port();
    sim.reset();   // the device is gone

    MakeRun(port);
    comm->Timing.periodMs = 5;
    run->Arm();
    ASSERT_TRUE(RunUntil([&] { return view.done.has_value(); }));
    EXPECT_TRUE(*view.done);
    EXPECT_EQ(run->Attempts(), 4u);
    EXPECT_TRUE(run->Offline());
    EXPECT_EQ(view.statusTexts.count(QStringLiteral("Connect device.. (IP 127.0.0.1)")), 4);
    EXPECT_EQ(view.statusTexts.last(),
              QStringLiteral("Choose Car Manufacturer (Device not found, using local copy of menu)"));
    EXPECT_GT(view.tiles.size(), 5u);
    EXPECT_EQ(dict->Slots[0].InUse, 1);   // main from its cache
    EXPECT_EQ(dict->Slots[1].InUse, 0);

    // Without the menu cache (or with a damaged one) it keeps trying.
    for (const QByteArray& content : {QByteArray(), QByteArray("\x01\x00\xA0\x00\x00\x00\x00\x00", 8)}) {
        QFile::remove(CacheFile());
        if (!content.isEmpty()) {
            ASSERT_TRUE(testsupport::WriteFileBytes(CacheFile(), content));   // 10485761 announced
        }
        MakeRun(port);
        comm->Timing.periodMs = 5;
        run->Arm();
        ASSERT_TRUE(RunUntil([&] { return run->Attempts() >= 6; }));
        EXPECT_FALSE(view.done.has_value());
        EXPECT_EQ(view.tilesShown, 0);
        EXPECT_TRUE(view.boxes.empty());
    }
}

TEST_F(PivellaDownload, CancelDuringTheDownload)
{
    // The menu image trickles at the simulator's slowest pace, 100 bytes a
    // second, far longer than the test needs: the download is still under
    // way when the cancel comes, however slow the machine. (A reply held
    // back whole would end the download at the link's receive time-out, 4 s,
    // with a link error of its own instead of the cancel.)
    StartSim({{"ovira-ver", "11"}},
             {QStringLiteral("--rate"), QStringLiteral("100"), QStringLiteral("--rate-cmd"),
              QString::number(velstra::c_zvpMENU_DATA)});
    MakeRun(sim->port());
    run->Arm();
    ASSERT_TRUE(RunUntil([&] { return sim->seen(65) == 1 && view.loadPanel; }));
    comm->Cancel = true;   // the cancel button
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].caption, QStringLiteral("Communication error"));
    EXPECT_EQ(view.boxes[0].text, QStringLiteral("Interrupted by user"));
    EXPECT_EQ(view.panelHidden, 1);
    EXPECT_FALSE(view.loadPanel);
    EXPECT_FALSE(link->IsConnected());
    EXPECT_NE(link->GetTaskState(), velstra::classic::TASK_BUSY);
    EXPECT_FALSE(QFile::exists(CacheFile()));
}
