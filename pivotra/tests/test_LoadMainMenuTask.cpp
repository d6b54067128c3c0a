// ctest-labels: tsan
// The start-up task against the device simulator: the messages and their
// objects in order, the menu cache file, the header and descriptor checks,
// the offline road, abort and detach.
#include "common/AbortableTask.h"
#include "common/Common_utils.h"
#include "pivotra/Lang.h"
#include "pivotra/StarterSetup.h"
#include "common/ThreadMessaging.h"
#include "common/byte_order.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "device/ZV_Menu.h"
#include "pivotra/LoadMainMenuTask.h"
#include "testsupport/message_recorder.h"
#include "testsupport/testsupport.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>
#include <memory>

using namespace pivotra;
using velstra::TObject;

namespace {

using Msg = testsupport::RecordedMessage;

// Stands in for the main window: records every message of the task.
class Recorder : public testsupport::MessageRecorder {
public:
    Recorder() : MessageRecorder(TLoadMainMenuTask_messages) {}

    bool Ended() const
    {
        return count(TLoadMainMenuTask_loadMainMenuDone.Name()) + count(TLoadMainMenuTask_loadMainMenuTaskFault.Name()) > 0;
    }
    const Msg* Find(const char* name) const { return last(QLatin1String(name)); }
    const Msg& Last() const { return messages().back(); }
};

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

QByteArray CacheBytes(uint32_t size, uint32_t stamp, const QByteArray& image)
{
    QByteArray b(8, '\0');
    velstra::PutU32LE(reinterpret_cast<uint8_t*>(b.data()), size);
    velstra::PutU32LE(reinterpret_cast<uint8_t*>(b.data()) + 4, stamp);
    return b + image;
}

ino_t Inode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

using Sim = testsupport::Devsim;

int CountMenuDownloads(Sim& sim)
{
    return static_cast<int>(sim.output().count(QStringLiteral("cmd=0x0041")));
}

const QStringList kOnlineOrder = {
    TLoadMainMenuTask_statusLoadingInfo.Name(),    TLoadMainMenuTask_setMainFormCaption.Name(),
    TLoadMainMenuTask_langOrColorChanged.Name(),   TLoadMainMenuTask_statusLoadingMenu.Name(),
    TLoadMainMenuTask_resetLoadIndicator.Name(),   TLoadMainMenuTask_statusProcessingMenu.Name(),
    TLoadMainMenuTask_statusLoadingDict.Name(),    TLoadMainMenuTask_loadMainMenuDone.Name(),
};

class LoadMainMenuTaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::EnsureCoreApplication("test_LoadMainMenuTask");
        pivotra::LangSelect(2);   // English texts
        home = std::make_unique<testsupport::IsolatedHome>();
        MakeWindowObjects();
    }

    void TearDown() override
    {
        task.reset();
        comm.reset();
        config.reset();
        home.reset();
    }

    // What the main window creates and sets before its first attempt.
    void MakeWindowObjects()
    {
        task.reset();
        comm.reset();
        config = std::make_unique<velstra::TDConfiguration>();
        comm = std::make_unique<velstra::TDCommunication>(config.get());
        velstra::SessionSetup setup;
        setup.connection = QStringLiteral("TCPIP");
        setup.host = QStringLiteral("127.0.0.1");
        ASSERT_TRUE(pivotra::SetUpStarter(*config, *comm, setup));
        pivotra::LangSelect(2);   // English texts whatever the settings say
        config->Dict->RetryDelayMs = 0;
        // 202 polls of 25 ms give the connect (a ping through a simulator
        // that may be sanitizer-built, on a crowded machine) 5 s.
        comm->SetPollInterval(25);
        task = std::make_shared<TLoadMainMenuTask>(comm.get(), config.get());
    }

    void UsePort(quint16 port) { comm->SetTcpPort(QString::number(port)); }

    // A port where nothing listens.
    static quint16 DeadPort() { return testsupport::RefusedPort(); }

    // One run as the main window starts it; returns once the run's report
    // (or, for a detached task, the run itself) has ended.
    void Run(Recorder& rec, bool allowOffline = false, const std::function<void()>& during = {})
    {
        task->AllowOffline = allowOffline;
        velstra::TTaskHandle h = velstra::TAbortableTask::Start(task);
        QDeadlineTimer deadline(120000);
        bool duringDone = !during;
        while (!deadline.hasExpired() && !(h.Finished() && (rec.Ended() || task->IsDetached()))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (!duringDone) {
                during();
                duringDone = true;
            }
            QThread::msleep(1);
        }
        h.Wait();
        QCoreApplication::processEvents();
        ASSERT_TRUE(h.Finished());
        EXPECT_FALSE(h.Failed()) << h.ErrorText().toStdString();
    }

    // Fetches the menu image straight from the device, as it sends it.
    QByteArray DeviceMenuImage(quint16 port)
    {
        velstra::TDConfiguration cfg;
        cfg.IP = QStringLiteral("127.0.0.1");
        velstra::TDCommunication c(&cfg);
        c.SetTcpPort(QString::number(port));
        c.createTCPIP();
        if (c.commBegin() != 0)
            return {};
        std::vector<uint8_t> buf(0xA00000 + 20000);
        velstra::packet_desc_t req, rep;
        req.Command = velstra::c_zvpMENU_DATA;
        rep.Data = buf.data();
        rep.Capacity = static_cast<uint32_t>(buf.size());
        QByteArray out;
        if (c.commRequest(&req, &rep) == 0)
            out = QByteArray(reinterpret_cast<const char*>(buf.data()), rep.Datalen);
        c.commEnd();
        return out;
    }

    std::unique_ptr<testsupport::IsolatedHome> home;
    std::unique_ptr<velstra::TDConfiguration> config;
    std::unique_ptr<velstra::TDCommunication> comm;
    std::shared_ptr<TLoadMainMenuTask> task;
};

// ---------------------------------------------------------------------------

TEST_F(LoadMainMenuTaskTest, OnlineRunPostsItsMessagesInOrderAndCachesTheMenu)
{
    Sim sim({QStringLiteral("--log-requests")});
    ASSERT_TRUE(sim.running());
    UsePort(sim.port());
    testsupport::LogCapture log;
    config->device = 0x107;
    Recorder rec;
    Run(rec);

    EXPECT_EQ(rec.names(), kOnlineOrder);
    const Msg* caption = rec.Find(TLoadMainMenuTask_setMainFormCaption);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text, QStringLiteral("Starter v") + velstra::GetProgramVersion() +
                                 QStringLiteral("   Zarvo DX4 Morvek diagnostics connected"));
    for (const Msg& m : rec.messages()) {
        // Only the caption carries an object on a clean run.
        EXPECT_EQ(m.hasObject, m.name == QLatin1String(TLoadMainMenuTask_setMainFormCaption))
            << m.name.toStdString();
    }
    EXPECT_TRUE(config->MenuModel->Online);
    EXPECT_GT(config->MenuModel->RecordCount, 0);
    EXPECT_EQ(config->Dict->LoadedCount, 2);
    EXPECT_EQ(config->device, 0x107);   // the descriptor's type is not stored
    EXPECT_TRUE(log.contains(QStringLiteral("--- HWINFO: Name: Zarvo DX4, Type: 0106 ---")));
    EXPECT_TRUE(log.contains(QStringLiteral("--- SEED: Status OK ---")));
    EXPECT_TRUE(log.contains(QStringLiteral("Dictionary loaded.")));
    EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: LoadMainMenuTask: ... loaded bytes:") +
                             QString::number(config->MenuHeader.Menu_real_size)));

    // Pivella.mnu: u32 size and u32 stamp little-endian, then the image exactly as sent.
    const QByteArray image = DeviceMenuImage(sim.port());
    ASSERT_FALSE(image.isEmpty());
    ASSERT_EQ(static_cast<uint32_t>(image.size()), config->MenuHeader.Menu_real_size);
    EXPECT_EQ(ReadFileBytes(config->MenuCacheFile),
              CacheBytes(config->MenuHeader.Menu_real_size, config->MenuHeader.Menu_stamp, image));
}

TEST_F(LoadMainMenuTaskTest, CacheIsUsedWhileTheStampHoldsAndRewrittenForANewOne)
{
    QByteArray firstFile;
    ino_t firstInode = 0;
    {
        Sim sim({QStringLiteral("--log-requests")});
        ASSERT_TRUE(sim.running());
        UsePort(sim.port());
        Recorder first;
        Run(first);
        ASSERT_EQ(first.Last().name, QLatin1String(TLoadMainMenuTask_loadMainMenuDone));
        EXPECT_EQ(CountMenuDownloads(sim), 1);
        firstFile = ReadFileBytes(config->MenuCacheFile);
        firstInode = Inode(config->MenuCacheFile);
        ASSERT_FALSE(firstFile.isEmpty());

        // Same stamp: the same task object runs again, no command 65, file untouched.
        Recorder second;
        Run(second);
        EXPECT_EQ(second.names(), kOnlineOrder);
        EXPECT_EQ(CountMenuDownloads(sim), 1);
        EXPECT_EQ(ReadFileBytes(config->MenuCacheFile), firstFile);
        EXPECT_EQ(Inode(config->MenuCacheFile), firstInode);
        EXPECT_TRUE(config->MenuModel->Online);
    }
    {
        // A new stamp: downloaded again and the cache rewritten with it.
        Sim sim({QStringLiteral("--log-requests"), QStringLiteral("--set"),
                                 QStringLiteral("menu-stamp=0x12345678")});
        ASSERT_TRUE(sim.running());
        UsePort(sim.port());
        Recorder rec;
        Run(rec);
        EXPECT_EQ(rec.names(), kOnlineOrder);
        EXPECT_EQ(CountMenuDownloads(sim), 1);
        const QByteArray file = ReadFileBytes(config->MenuCacheFile);
        ASSERT_EQ(file.size(), firstFile.size());
        EXPECT_EQ(velstra::GetU32LE(reinterpret_cast<const uint8_t*>(file.constData()) + 4), 0x12345678u);
        EXPECT_EQ(file.mid(8), firstFile.mid(8));
        EXPECT_EQ(file.left(4), firstFile.left(4));
    }
}

TEST_F(LoadMainMenuTaskTest, TornCacheWithMatchingWordsIsDownloadedAgain)
{
    Sim sim({QStringLiteral("--log-requests")});
    ASSERT_TRUE(sim.running());
    UsePort(sim.port());
    {
        Recorder rec;
        Run(rec);
        ASSERT_EQ(rec.Last().name, QLatin1String(TLoadMainMenuTask_loadMainMenuDone));
    }
    const QByteArray whole = ReadFileBytes(config->MenuCacheFile);
    ASSERT_TRUE(WriteFileBytes(config->MenuCacheFile, whole.left(whole.size() - 100)));

    testsupport::LogCapture log;
    Recorder rec;
    Run(rec);
    EXPECT_EQ(rec.names(), kOnlineOrder);
    EXPECT_EQ(log.count(QStringLiteral("ERROR: LoadMainMenuTask: Unable to read Menu file")), 1);
    EXPECT_EQ(CountMenuDownloads(sim), 2);
    EXPECT_EQ(ReadFileBytes(config->MenuCacheFile), whole);
}

// Menu header and download faults: code 1 with the text, the log line, and
// which messages came before.
TEST_F(LoadMainMenuTaskTest, MenuHeaderAndDownloadFaults)
{
    struct Case {
        const char* name;
        QStringList args;
        QString text;
        QString logLine;
        bool loadingMenuPosted;
    };
    const std::vector<Case> cases = {
        {"header of 147 bytes", {"--set", "menu-header-length=147"}, "#002 Error ME, lenght",
         "#001 Error read ME, lenght", false},
        {"size above 10 MB", {"--set", "menu-size=0xA00001"}, "#003 ME.Menu_real_size > 10MBytes", "", true},
        {"header request fails", {"--drop-mid-reply", "--fault-cmd", "64"}, "#001 Error read ME",
         "#001 Error read ME", false},
        {"download fails", {"--drop-mid-reply", "--fault-cmd", "65"}, "#004 error Menu", "#004 error Menu", true},
        // The device sends less than the header announced: not parsed, not cached.
        {"short download", {"--set", "menu-cut=1000"}, "#004 error Menu", "#004 error Menu", true},
    };
    const QByteArray oldCache = CacheBytes(256, 0xDEADBEEF, QByteArray(256, '\x01'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWindowObjects();
        ASSERT_TRUE(WriteFileBytes(config->MenuCacheFile, oldCache));
        Sim sim(c.args);
        ASSERT_TRUE(sim.running());
        UsePort(sim.port());
        testsupport::LogCapture log;
        Recorder rec;
        Run(rec);
        ASSERT_FALSE(rec.messages().empty());
        EXPECT_EQ(rec.Last().name, QLatin1String(TLoadMainMenuTask_loadMainMenuTaskFault));
        EXPECT_EQ(rec.Last().faultCode, 1);
        EXPECT_EQ(rec.Last().faultText, c.text);
        if (!c.logLine.isEmpty()) {
            EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: LoadMainMenuTask: ") + c.logLine + QStringLiteral("   ")));
        }
        EXPECT_EQ(rec.Find(TLoadMainMenuTask_statusLoadingMenu) != nullptr, c.loadingMenuPosted);
        EXPECT_EQ(rec.Find(TLoadMainMenuTask_resetLoadIndicator), nullptr);
        EXPECT_EQ(rec.Find(TLoadMainMenuTask_statusProcessingMenu), nullptr);
        EXPECT_EQ(ReadFileBytes(config->MenuCacheFile), oldCache);
        EXPECT_FALSE(config->MenuModel->HasImage());
    }
}

TEST_F(LoadMainMenuTaskTest, MenuOfExactlyTenMegabytesIsAccepted)
{
    Sim sim({QStringLiteral("--set"), QStringLiteral("menu-size=0xA00000")});
    ASSERT_TRUE(sim.running());
    UsePort(sim.port());
    // The program's own poll interval: the 2000 polls an exchange may take
    // then last 100 s, time enough for 10 MB on a loaded machine.
    comm->SetPollInterval(velstra::TDCommunication::DefaultPollMs);
    Recorder rec;
    Run(rec);
    EXPECT_EQ(rec.names(), kOnlineOrder);
    EXPECT_EQ(config->MenuHeader.Menu_real_size, 0xA00000u);
    EXPECT_EQ(QFileInfo(config->MenuCacheFile).size(), 8 + 0xA00000);
    EXPECT_GT(config->MenuModel->RecordCount, 0);
}

TEST_F(LoadMainMenuTaskTest, DescriptorCasesDecideCaptionWarningAndDeviceType)
{
    struct Case {
        const char* name;
        QStringList args;
        bool caption;
        int warning;   // -1: none
        int device;    // device type afterwards
    };
    const std::vector<Case> cases = {
        {"descriptor of 155 bytes", {"--set", "hwdesc-length=155"}, false, -1, 261},
        {"OviraVer 13", {"--set", "ovira-ver=13"}, true, 13, 0x107},
        {"OviraVer 11", {"--set", "ovira-ver=11"}, true, 11, 0x107},
        {"OviraVer 12", {"--set", "ovira-ver=12"}, true, -1, 0x107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWindowObjects();
        config->device = 0x107;
        Sim sim(c.args);
        ASSERT_TRUE(sim.running());
        UsePort(sim.port());
        testsupport::LogCapture log;
        Recorder rec;
        Run(rec);
        QStringList expected = kOnlineOrder;
        if (!c.caption)
            expected.removeAll(QLatin1String(TLoadMainMenuTask_setMainFormCaption));
        if (c.warning >= 0)
            expected.insert(2, QLatin1String(TLoadMainMenuTask_warnUnsupportedOvira));
        EXPECT_EQ(rec.names(), expected);
        if (c.warning >= 0) {
            const Msg* w = rec.Find(TLoadMainMenuTask_warnUnsupportedOvira);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->hasObject);
            EXPECT_EQ(w->number, c.warning);
        }
        EXPECT_EQ(config->device, c.device);
        EXPECT_EQ(log.contains(QStringLiteral("--- HWINFO: Old hardware ---")), !c.caption);
    }
}

TEST_F(LoadMainMenuTaskTest, DeviceAwayTakesTheOfflineRoadOnlyWhenAllowedAndCached)
{
    // Caches from an online run.
    {
        Sim sim;
        ASSERT_TRUE(sim.running());
        UsePort(sim.port());
        Recorder rec;
        Run(rec);
        ASSERT_EQ(rec.Last().name, QLatin1String(TLoadMainMenuTask_loadMainMenuDone));
    }
    const int onlineRecords = config->MenuModel->RecordCount;
    const QByteArray cache = ReadFileBytes(config->MenuCacheFile);
    const quint16 dead = DeadPort();

    {
        SCOPED_TRACE("offline not allowed");
        MakeWindowObjects();
        UsePort(dead);
        Recorder rec;
        Run(rec, false);
        ASSERT_EQ(rec.messages().size(), 1u);
        EXPECT_EQ(rec.Last().name, QLatin1String(TLoadMainMenuTask_loadMainMenuTaskFault));
        EXPECT_EQ(rec.Last().faultCode, 2);
        EXPECT_EQ(rec.Last().faultText, QString());
    }
    {
        SCOPED_TRACE("offline allowed");
        MakeWindowObjects();
        UsePort(dead);
        Recorder rec;
        Run(rec, true);
        EXPECT_EQ(rec.names(), (QStringList{TLoadMainMenuTask_statusProcessingMenu.Name(), TLoadMainMenuTask_statusLoadingDict.Name(),
                                            TLoadMainMenuTask_loadMainMenuDone.Name()}));
        EXPECT_FALSE(config->MenuModel->Online);
        EXPECT_EQ(config->MenuModel->RecordCount, onlineRecords);
        EXPECT_EQ(config->Dict->LoadedCount, 1);   // "main" from its cache; "module" needs the device
    }

    // Caches that close the road: each gives fault 2 without reading past the file.
    struct Case {
        const char* name;
        QByteArray menuCache;   // empty: no file
        bool dictCache;
        bool giveUpLogged;
    };
    const QByteArray image = cache.mid(8);
    const std::vector<Case> cases = {
        {"no menu cache", {}, true, false},
        {"no main dictionary cache", cache, false, false},
        {"size word above 10 MB", CacheBytes(0xA00001, 1, image), true, true},
        {"size word beyond the file", CacheBytes(static_cast<uint32_t>(image.size()) + 1, 1, image), true, true},
        {"file shorter than its head", QByteArray(5, '\0'), true, true},
    };
    const QString mainDict = config->DictCacheDir + QLatin1Char('/') + velstra::CZV_Dict::CacheFileName("main");
    const QByteArray mainDictBytes = ReadFileBytes(mainDict);
    ASSERT_FALSE(mainDictBytes.isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWindowObjects();
        UsePort(dead);
        QFile::remove(config->MenuCacheFile);
        if (!c.menuCache.isEmpty()) {
            ASSERT_TRUE(WriteFileBytes(config->MenuCacheFile, c.menuCache));
        }
        if (c.dictCache) {
            ASSERT_TRUE(WriteFileBytes(mainDict, mainDictBytes));
        } else {
            QFile::remove(mainDict);
        }
        testsupport::LogCapture log;
        Recorder rec;
        Run(rec, true);
        ASSERT_EQ(rec.messages().size(), 1u);
        EXPECT_EQ(rec.Last().faultCode, 2);
        EXPECT_EQ(log.contains(QStringLiteral("ERROR: LoadMainMenuTask: Unable to read Menu file (give up)")),
                  c.giveUpLogged);
        EXPECT_FALSE(config->MenuModel->HasImage());
    }
}

// Cancel during the download: the request is not interrupted; the run ends
// at its next look at the abort flag with fault 4 and an empty text.
TEST_F(LoadMainMenuTaskTest, AbortDuringTheDownload)
{
    const QByteArray oldCache = CacheBytes(256, 0xDEADBEEF, QByteArray(256, '\x01'));
    struct Case {
        const char* name;
        bool downloadBreaks;
    };
    for (const Case& c : {Case{"device would go on", false}, Case{"download breaks off", true}}) {
        SCOPED_TRACE(c.name);
        MakeWindowObjects();
        ASSERT_TRUE(WriteFileBytes(config->MenuCacheFile, oldCache));
        // The menu reply trickles, ten bytes every tenth of a second (the
        // image is hundreds of kilobytes): the download is under way, however
        // slow the machine, until the test has pressed Cancel and the task
        // has given it up. (A reply held back whole would end the request at
        // the link's receive time-out, 4 s, before the abort is seen; one that
        // went out at speed could complete before the task looks at the abort
        // flag.)
        QStringList args{"--log-requests", "--rate", "100", "--rate-cmd", "65"};
        if (c.downloadBreaks)
            args << "--drop-mid-reply" << "--fault-cmd" << "65";
        Sim sim(args);
        ASSERT_TRUE(sim.running());
        UsePort(sim.port());
        testsupport::LogCapture log;
        Recorder rec;
        Run(rec, false, [&] {
            QDeadlineTimer d(60000);
            while (!d.hasExpired() && CountMenuDownloads(sim) == 0)
                QThread::msleep(5);
            task->Abort();
        });
        EXPECT_TRUE(log.contains(QStringLiteral("Request aborted")));
        ASSERT_EQ(CountMenuDownloads(sim), 1);
        ASSERT_FALSE(rec.messages().empty());
        EXPECT_EQ(rec.Last().name, QLatin1String(TLoadMainMenuTask_loadMainMenuTaskFault));
        EXPECT_EQ(rec.Last().faultCode, 4);
        EXPECT_EQ(rec.Last().faultText, QString());
        EXPECT_EQ(rec.Find(TLoadMainMenuTask_statusProcessingMenu), nullptr);
        EXPECT_FALSE(config->MenuModel->HasImage());
        // Cancel ends the download at once, whether the device would have
        // gone on or broken off: the old cache stays as it was.
        const QByteArray file = ReadFileBytes(config->MenuCacheFile);
        EXPECT_TRUE(log.contains(QStringLiteral("Menu interupt by user")));
        EXPECT_EQ(rec.Find(TLoadMainMenuTask_resetLoadIndicator), nullptr);
        EXPECT_EQ(file, oldCache);
        // No temporary file is left beside the cache.
        EXPECT_EQ(QDir(config->StarterDir).entryList(QDir::Files), QStringList{QStringLiteral("Pivella.mnu")});
    }
}

TEST_F(LoadMainMenuTaskTest, DetachedTaskPostsNothing)
{
    {
        SCOPED_TRACE("failing run");
        UsePort(DeadPort());
        Recorder rec;
        task->Detach();
        Run(rec, false);
        EXPECT_TRUE(rec.messages().empty());
    }
    {
        SCOPED_TRACE("successful run");
        MakeWindowObjects();
        Sim sim;
        ASSERT_TRUE(sim.running());
        UsePort(sim.port());
        Recorder rec;
        task->Detach();
        Run(rec, false);
        EXPECT_TRUE(rec.messages().empty());
        EXPECT_TRUE(config->MenuModel->HasImage());   // the work itself is done
        EXPECT_TRUE(QFileInfo::exists(config->MenuCacheFile));
    }
}

TEST_F(LoadMainMenuTaskTest, LittleEndianDeviceGivesTheSameMenu)
{
    int records[2] = {0, 0};
    QByteArray files[2];
    for (int le = 0; le < 2; ++le) {
        MakeWindowObjects();
        QFile::remove(config->MenuCacheFile);
        QStringList args;
        if (le)
            args << QStringLiteral("--little-endian");
        Sim sim(args);
        ASSERT_TRUE(sim.running());
        UsePort(sim.port());
        Recorder rec;
        Run(rec);
        EXPECT_EQ(rec.names(), kOnlineOrder);
        EXPECT_EQ(config->littleEndian, le == 1);
        records[le] = config->MenuModel->RecordCount;
        files[le] = ReadFileBytes(config->MenuCacheFile);
    }
    EXPECT_EQ(records[0], records[1]);
    // The cache's head is little-endian either way; the image is kept as sent.
    EXPECT_EQ(files[0].left(4), files[1].left(4));
    EXPECT_NE(files[0].mid(8), files[1].mid(8));
}

// Start-up roads that once ended in silent success with a wrong menu, or in
// a failure that stuck: each case prepares the caches with one online run,
// then runs once more as the case says.
TEST_F(LoadMainMenuTaskTest, DamagedCachesWrongByteOrderAndRejectedHandshake)
{
    auto scrambleMenuBody = [this] {
        QByteArray file = ReadFileBytes(config->MenuCacheFile);
        for (qsizetype i = 8; i < file.size(); ++i)
            file[i] = static_cast<char>(file[i] ^ 0x5A);
        ASSERT_TRUE(WriteFileBytes(config->MenuCacheFile, file));
    };
    struct Case {
        const char* name;
        QStringList firstArgs;            // the device of the preparing run
        std::function<void()> damage;     // applied to the caches afterwards
        bool offline;                     // the second run finds no device
        QStringList secondArgs;           // else the device of the second run
        const char* lastMessage;
        int code;                         // fault code, -1 for success
        int downloads;                    // menu downloads of the second run (online)
        bool unknownRecords;              // the parse met records of unknown types
    };
    const std::vector<Case> cases = {
        {"menu body damaged, device connected: downloaded once more", {}, scrambleMenuBody, false,
         {"--log-requests"}, TLoadMainMenuTask_loadMainMenuDone, -1, 1, true},
        {"menu body damaged, offline: a parse fault", {}, scrambleMenuBody, true, {},
         TLoadMainMenuTask_loadMainMenuTaskFault, 3, 0, true},
        {"little-endian device, then offline: the learnt byte order", {"--little-endian"}, {}, true, {},
         TLoadMainMenuTask_loadMainMenuDone, -1, 0, false},
        {"handshake answer rejected: no menu", {}, {}, false,
         {"--log-requests", "--set", "handshake-key=00112233445566778899aabbccddeeff"},
         TLoadMainMenuTask_loadMainMenuTaskFault, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        home = std::make_unique<testsupport::IsolatedHome>();
        MakeWindowObjects();
        int onlineRecords = 0;
        QByteArray goodCache;
        {
            Sim sim(c.firstArgs);
            ASSERT_TRUE(sim.running());
            UsePort(sim.port());
            Recorder rec;
            Run(rec);
            ASSERT_EQ(rec.Last().name, QLatin1String(TLoadMainMenuTask_loadMainMenuDone));
            onlineRecords = config->MenuModel->RecordCount;
            goodCache = ReadFileBytes(config->MenuCacheFile);
        }
        if (c.damage)
            c.damage();
        const QByteArray cacheBefore = ReadFileBytes(config->MenuCacheFile);

        // A new start: settings read afresh from the file.
        MakeWindowObjects();
        testsupport::LogCapture log;
        Recorder rec;
        std::unique_ptr<Sim> sim;
        if (c.offline) {
            UsePort(DeadPort());
            Run(rec, true);
        } else {
            sim = std::make_unique<Sim>(c.secondArgs);
            ASSERT_TRUE(sim->running());
            UsePort(sim->port());
            Run(rec);
            EXPECT_EQ(CountMenuDownloads(*sim), c.downloads);
        }
        ASSERT_FALSE(rec.messages().empty());
        EXPECT_EQ(rec.Last().name, QLatin1String(c.lastMessage));
        EXPECT_EQ(rec.Last().faultCode.value_or(-1), c.code);
        EXPECT_EQ(log.count(QStringLiteral("ParseFile Uknown line!!")) > 0, c.unknownRecords);
        if (c.code < 0) {
            EXPECT_EQ(config->MenuModel->RecordCount, onlineRecords);
            EXPECT_EQ(ReadFileBytes(config->MenuCacheFile), goodCache);
        } else {
            EXPECT_EQ(ReadFileBytes(config->MenuCacheFile), cacheBefore);
        }
    }
}

// The handshake never ends the run by itself, and a menu that does not parse
// is fault 3 online as it is offline.
TEST_F(LoadMainMenuTaskTest, HandshakeBranchesAndAMenuThatDoesNotParseOnline)
{
    struct Case {
        const char* name;
        QStringList args;
        const char* seedLine;      // the handshake's log line
        int challengeRequests;     // command 8 requests the device saw
        int code;                  // fault code, -1 for success
        QString text;              // the fault's text
        bool processingPosted;     // the parse was reached
    };
    const std::vector<Case> cases = {
        // A main without the handshake answers the challenge request with a
        // status error: no answer is sent and the menu comes as usual.
        {"challenge answered with a status error", {"--set", "seed-status=1"},
         "--- SEED: Status error (old hardware?) ---", 1, -1, QString(), true},
        // The challenge request fails: taken for old hardware, but the failed
        // exchange has ended the connection, so the menu header cannot be read.
        {"challenge request fails", {"--drop-mid-reply", "--fault-cmd", "8"}, "--- SEED: Old hardware ---", 1, 1,
         QStringLiteral("#001 Error read ME"), false},
        // The menu image comes whole but damaged: no record of it parses.
        {"menu that does not parse", {"--set", "menu-xor=0x5A"}, "--- SEED: Status OK ---", 2, 3, QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeWindowObjects();
        QFile::remove(config->MenuCacheFile);
        Sim sim(QStringList{"--log-requests"} + c.args);
        ASSERT_TRUE(sim.running());
        UsePort(sim.port());
        testsupport::LogCapture log;
        Recorder rec;
        Run(rec);
        ASSERT_FALSE(rec.messages().empty());
        EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: LoadMainMenuTask: ") + QLatin1String(c.seedLine)));
        EXPECT_EQ(static_cast<int>(sim.output().count(QStringLiteral("cmd=0x0008"))), c.challengeRequests);
        if (c.code < 0) {
            EXPECT_EQ(rec.names(), kOnlineOrder);
            EXPECT_GT(config->MenuModel->RecordCount, 0);
            continue;
        }
        EXPECT_EQ(rec.Last().name, QLatin1String(TLoadMainMenuTask_loadMainMenuTaskFault));
        EXPECT_EQ(rec.Last().faultCode, c.code);
        EXPECT_EQ(rec.Last().faultText, c.text);
        EXPECT_EQ(rec.Find(TLoadMainMenuTask_statusProcessingMenu) != nullptr, c.processingPosted);
        EXPECT_EQ(rec.Find(TLoadMainMenuTask_statusLoadingDict), nullptr);
        if (c.code == 3) {
            EXPECT_TRUE(log.contains(QStringLiteral("DEBUG: LoadMainMenuTask: Menu Parse ERROR.")));
        }
    }
}

TEST(LoadMainMenuTaskCaption, Layout)
{
    EXPECT_EQ(TLoadMainMenuTask::BuildCaption("4.12", "Zarvo DX4", "Morvek", "connected"),
              QStringLiteral("Starter v4.12   Zarvo DX4 Morvek connected"));
    EXPECT_EQ(TLoadMainMenuTask::BuildCaption("4.12", "", "", "connected"), QStringLiteral("Starter v4.12     connected"));
}

} // namespace
