// The session worker without its window against the device simulator: a
// stand-in on the bus answers the status screen's key, the session reaches
// its main menu and keeps polling; a terminate request ends every wait.
// ctest-labels: tsan
#include "common/classic/comm_layer_TCPIP.h"
#include "device/classic/ZV_Dict.h"
#include "pivella/CommThread.h"
#include "pivella/Lang.h"
#include "pivella/tests/devsim_child.h"
#include "pivella/tests/log_source.h"
#include "testsupport/message_recorder.h"
#include "testsupport/testsupport.h"

#include <QDir>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace pivella;

namespace {

// Registers the core application environment once, at static initialisation; gtest owns the
// object, and the pointer is kept only so that the call runs.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::CoreApplicationEnvironment("test_pivella_CommThread"));

class PivellaCommThread : public ::testing::Test {
protected:
    // The order matters: messaging is initialised first, and the temporary directory must be valid
    // before the suite paths are built from it.
    void SetUp() override
    {
        velstra::ThreadMessaging::Init();
        ASSERT_TRUE(tmp.isValid());
        suite = tmp.path() + QStringLiteral("/");
        QDir().mkpath(suite + QStringLiteral("Starter"));
        // Language 2 gives the English texts that the expected captions below, such as "Quit
        // communication", are written in.
        LangSelect(2);
        // Starts the simulator child with these key/value options; if it is not running, the
        // assertion prints the child's output.
        sim = std::make_unique<pivella_test::ChildDevsim>(
            std::map<std::string, std::string>{{"ovira-ver", "11"}, {"hw-type", "261"}});
        ASSERT_TRUE(sim->running()) << sim->output().toStdString();
        link = std::make_unique<TClassicStarterLink>(std::make_unique<velstra::classic::TCommLayerTCPIP>(true));
        dict.BaseFolder = suite + QStringLiteral("Starter/");
        dict.LangText = GetLangText;
        // No retry delay, a 10 ms period and no start delay keep every wait in these tests short.
        dict.RetryDelayMs = 0;
        setup.link = link.get();
        setup.dict = &dict;
        setup.suiteDir = suite;
        setup.host = QStringLiteral("127.0.0.1");
        // Takes the port from the simulator started above, so the link connects to this child on
        // the loopback address.
        setup.port = QString::number(sim->port());
        setup.timing.periodMs = 10;
        setup.startDelayMs = 0;
        data.selection.ecuId = 0x01001002;
        data.selection.typeNumber = 0x0100;
    }
    // Tears down in dependency order: the worker goes first while the link and simulator still
    // exist, then the link is shut down and waited for up to 20 s, and the simulator goes last.
    void TearDown() override
    {
        worker.reset();
        link->Shutdown();
        link->WaitFor(20000);
        sim.reset();
    }

    // The tester-present polls whose lines have come so far.
    size_t Polls() { return sim->seen(112); }

    testsupport::IsolatedHome home;
    QTemporaryDir tmp;
    QString suite;
    std::unique_ptr<pivella_test::ChildDevsim> sim;
    std::unique_ptr<TClassicStarterLink> link;
    velstra::classic::CZV_Dict dict;
    TSessionSetup setup;
    TSessionData data;
    // Created by each test after its recorder, so the recorder callbacks check it for null before
    // posting to it.
    std::unique_ptr<TCommThread> worker;
};

// The message names each recorder listens for; every wait and count below uses one of these names.
const char* const kAll[] = {"TCommThread_panel1", "TCommThread_spin",   "TCommThread_menuItems",
                            "TCommThread_showMenu", "TCommThread_box",  "TCommThread_loadTimer",
                            "TCommThread_beep",   "TCommThread_relook", "TCommThread_close",
                            "TCommThread_finished"};

} // namespace

TEST_F(PivellaCommThread, ReachesTheMenuPollsAndEndsOnTerminate)
{
    testsupport::LogCapture log;
    std::vector<TMenuEntries> menus;
    // Marks panel 1 changes that show the OK button with number 1 and collects every menu entry
    // list the worker sends, in order.
    testsupport::MessageRecorder window(kAll, [&](velstra::TObject* o, testsupport::RecordedMessage& m) {
        if (auto* c = velstra::ObjectAs<velstra::TSendObject<TPanel1Change>>(o)) {
            if (c->Value.ok && *c->Value.ok)
                m.number = 1;   // the OK button shows: answer it
        }
        if (auto* e = velstra::ObjectAs<velstra::TSendObject<TMenuEntries>>(o))
            menus.push_back(e->Value);
    });
    // Answers each marked panel 1 change by posting the OK key to the worker's mailbox, which
    // carries the session past its status screen.
    window.react = [&](const testsupport::RecordedMessage& m) {
        if (m.name == QLatin1String("TCommThread_panel1") && m.number && worker)
            velstra::Put(worker->MailboxOwner(), TCommThread_key, kKeyOk);
    };
    worker = std::make_unique<TCommThread>(setup, data);
    worker->Start();
    // The first showMenu message means the session has reached its main menu; the wait allows up
    // to 60 s.
    ASSERT_TRUE(window.waitFor(QStringLiteral("TCommThread_showMenu"), 1, 60000));
    EXPECT_TRUE(data.sessionStarted.load());
    ASSERT_FALSE(menus.empty());
    EXPECT_TRUE(menus.front().empty()) << "the menu is cleared first";
    ASSERT_EQ(menus.back().size(), 9u) << "eight procedures, two of them the classic starter's own, and Quit";
    EXPECT_EQ(menus.back().back().tag, 99);
    EXPECT_EQ(menus.back().back().caption, QStringLiteral("Quit communication"));
    // Exactly one beep has been recorded by the time the menu shows.
    EXPECT_EQ(window.count(QStringLiteral("TCommThread_beep")), 1);
    // The session's status lines name the place that wrote each.
    const QStringList lines = pivella_test::ExpectEachLineNamesItsSource(log.lines(), QStringLiteral("SESSION"));
    // Exactly one hardware information line is expected; on failure every captured line is
    // printed.
    const QStringList hw = lines.filter(QStringLiteral("--- HWINFO: Name: "));
    ASSERT_EQ(hw.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    pivella_test::ExpectNamesItsSource(hw.front(), QStringLiteral("--- HWINFO: Name: "));
    EXPECT_TRUE(hw.front().contains(QStringLiteral("(in pivella/CommThread.cpp (")));
    // The source note ends with the function that wrote the line.
    EXPECT_TRUE(hw.front().endsWith(QStringLiteral("): TCommThread::HardwareAndHandshake) ")));

    // Takes the poll count once the menu shows, then pumps until three more polls arrive, which
    // proves the session keeps polling while it idles at the menu.
    const size_t polls = Polls();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Polls() >= polls + 3; }, 60000));
    worker->Terminate();
    // A terminate request makes the worker finish without sending close, unlike the end request in
    // the last test.
    ASSERT_TRUE(window.waitFor(QStringLiteral("TCommThread_finished"), 1, 60000));
    EXPECT_TRUE(worker->Finished());
    EXPECT_EQ(window.count(QStringLiteral("TCommThread_close")), 0) << "a terminate request does not end the session";
    worker->Join();
}

TEST_F(PivellaCommThread, TerminateEndsTheKeyWait)
{
    // Which changes of panel 1 offer a key.
    testsupport::MessageRecorder window(kAll, [](velstra::TObject* o, testsupport::RecordedMessage& m) {
        // Number 1 marks a change that offers OK or back, and 0 marks every other change, so
        // keyOffered finds only changes that offer a key.
        if (const auto* c = velstra::ObjectAs<velstra::TSendObject<TPanel1Change>>(o))
            m.number = (c->Value.ok.value_or(false) || c->Value.back.value_or(false)) ? 1 : 0;
    });
    auto keyOffered = [&] {
        for (const testsupport::RecordedMessage& m : window.messages())
            if (m.name == QLatin1String("TCommThread_panel1") && m.number.value_or(0) == 1)
                return true;
        return false;
    };
    worker = std::make_unique<TCommThread>(setup, data);
    worker->Start();
    // State 10 offers its keys and waits for one that never comes.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return sim->seen(96) >= 1 && keyOffered(); }, 60000));
    worker->Terminate();
    ASSERT_TRUE(window.waitFor(QStringLiteral("TCommThread_finished"), 1, 60000));
    // The simulator saw 96 exactly once, so the worker did not repeat it while it waited;
    // terminate ended that wait.
    EXPECT_EQ(sim->count(96), 1u) << "the worker waited for the key";
    // The key never came, so the session never counted as started.
    EXPECT_FALSE(data.sessionStarted.load());
}

TEST_F(PivellaCommThread, AChoiceMadeAsAnItemEndsIsKept)
{
    testsupport::MessageRecorder window(kAll, [&](velstra::TObject* o, testsupport::RecordedMessage& m) {
        if (auto* c = velstra::ObjectAs<velstra::TSendObject<TPanel1Change>>(o)) {
            if (c->Value.ok && *c->Value.ok)
                m.number = 1;
        }
    });
    window.react = [&](const testsupport::RecordedMessage& m) {
        if (m.name == QLatin1String("TCommThread_panel1") && m.number && worker)
            velstra::Put(worker->MailboxOwner(), TCommThread_key, kKeyOk);
    };
    std::mutex lock;
    std::vector<int> ran;
    worker = std::make_unique<TCommThread>(setup, data);
    // RunItem runs on the worker's thread, so the vector it fills is guarded by the same mutex the
    // pumping check below takes.
    worker->RunItem = [&](int item) {
        std::lock_guard<std::mutex> g(lock);
        ran.push_back(item);
        // The item's end shows the menu again before the worker is back in
        // its loop; the user picks the next item at once.
        if (ran.size() == 1)
            data.chosenItem = 4;
        return 0;
    };
    worker->Start();
    ASSERT_TRUE(window.waitFor(QStringLiteral("TCommThread_showMenu"), 1, 60000));
    // The first choice is made only after the menu shows.
    data.chosenItem = 2;
    // The result is kept rather than asserted, so the worker is always terminated and joined
    // before any expectation can return early.
    const bool both = testsupport::PumpUntil(
        [&] {
            std::lock_guard<std::mutex> g(lock);
            return ran.size() >= 2;
        },
        20000);
    worker->Terminate();
    ASSERT_TRUE(window.waitFor(QStringLiteral("TCommThread_finished"), 1, 60000));
    worker->Join();
    EXPECT_TRUE(both) << "the second choice was lost";
    // The choice written while item 2 ran is carried out next, not overwritten or dropped.
    EXPECT_EQ(ran, (std::vector<int>{2, 4}));
}

// An end request (the user closed the window) is no terminate request: at the
// menu the session ends as its closing item ends it; in the start, the start
// is given up without the key it waits for. Either way the worker asks the
// window to close and nobody has to press anything.
TEST_F(PivellaCommThread, AnEndRequestEndsTheSessionWithoutAKey)
{
    // Both cases share the fixture's simulator and link; each round gets its own session data,
    // recorder and worker.
    for (const bool atMenu : {true, false}) {
        SCOPED_TRACE(atMenu ? "at the menu" : "in the start");
        TSessionData fresh;
        fresh.selection = data.selection;
        testsupport::MessageRecorder window(kAll, [&](velstra::TObject* o, testsupport::RecordedMessage& m) {
            if (auto* c = velstra::ObjectAs<velstra::TSendObject<TPanel1Change>>(o))
                m.number = c->Value.ok && *c->Value.ok ? 1 : 0;
        });
        // Only the menu case presses OK; in the start case no key is ever sent, so the start stays
        // waiting.
        window.react = [&](const testsupport::RecordedMessage& m) {
            if (atMenu && m.name == QLatin1String("TCommThread_panel1") && m.number && worker)
                velstra::Put(worker->MailboxOwner(), TCommThread_key, kKeyOk);
        };
        // Clearing the simulator leaves commands() holding only this round's commands.
        sim->clear();
        worker = std::make_unique<TCommThread>(setup, fresh);
        worker->Start();
        if (atMenu)
            ASSERT_TRUE(window.waitFor(QStringLiteral("TCommThread_showMenu"), 1, 60000));
        else   // state 10 waits for a key
            ASSERT_TRUE(testsupport::PumpUntil([&] { return sim->seen(96) > 0; }, 60000));
        worker->AskEnd();
        // Close must come before finished: the end request itself asks the window to close.
        ASSERT_TRUE(window.waitFor(QStringLiteral("TCommThread_close"), 1, 60000));
        ASSERT_TRUE(window.waitFor(QStringLiteral("TCommThread_finished"), 1, 60000));
        worker->Join();
        EXPECT_EQ(fresh.sessionStarted.load(), atMenu);
        std::vector<int> tail;
        for (uint16_t command : sim->commands())
            if (command == 1 || command == 80)
                tail.push_back(command);
        if (atMenu)
            EXPECT_EQ(tail, (std::vector<int>{1, 1, 80})) << "the greeting, then the module's end and the menu state";
        else
            EXPECT_EQ(tail, (std::vector<int>{1})) << "only the greeting: nothing was started to end";
        // Destroys this round's worker before the recorder goes out of scope and before the next
        // round builds a new one.
        worker.reset();
    }
}
