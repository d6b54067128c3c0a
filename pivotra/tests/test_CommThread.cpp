// ctest-labels: tsan
// The session worker against the simulated device: idle keep-alive, the
// display-record exchange with a window that answers at once, quit, the
// device's own end, and failures.
#include "session_fixture.h"
#include "common/AbortableTask.h"
#include <algorithm>
#include <chrono>
#include <new>
#include <stdexcept>
#include <set>

using namespace pivotra;
using sessiontest::Msg;
using sessiontest::MainRecord;
using sessiontest::Record;
using sessiontest::Status;

namespace {

const std::vector<const char*> kMessages = {
    TInitCommTask_displayInitKomunikace, TInitCommTask_initCommTaskFault, TInitCommTask_initCommTaskDone,
    TCommThread_displayInitKomunikace,   TCommThread_oviraAutomatDisplay, TCommThread_oviraAutomatEnd,
    TCommThread_menuDataUpdate,          TCommThread_oviraDone,           TCommThread_oviraFault,
};

class CommThreadTest : public sessiontest::SessionFixture {
protected:
    void TearDown() override
    {
        if (worker) {
            worker->Terminate();
            PumpUntil([&] { return worker->Finished(); }, 30000);   // records are still answered
            worker->WaitFor();
            worker.reset();
        }
        SessionFixture::TearDown();
    }

    // Opens the link (with the module-start task when asked, else only the
    // byte-order test), then starts the worker.
    void StartSession(const std::map<std::string, std::string>& switches = {}, bool bigEndian = true,
                      bool withModuleStart = false)
    {
        StartDevice(switches, bigEndian);
        Listen(kMessages);
        auto task = std::make_shared<TInitCommTask>();
        task->Setup(comm.get(), config.get());
        react = [this, task](const Msg& m) {
            if (m.name == QLatin1String(TInitCommTask_displayInitKomunikace) && Status(m) == STATUS_ASK)
                velstra::Put(task->MailboxOwner(), TInitCommTask_sendKeyb, KEY_OK);
            else if (m.name == QLatin1String(TCommThread_oviraAutomatDisplay))
                Answer(*Record(m));
            else if (m.name == QLatin1String(TCommThread_displayInitKomunikace) &&
                     (Status(m) == STATUS_SESSION_ENDED || Status(m) == STATUS_SESSION_FAILED) && keyOnEnd)
                velstra::Put(worker->MailboxOwner(), TCommThread_sendKeyb, KEY_OK);
        };
        if (withModuleStart) {
            const velstra::TTaskHandle h = velstra::TAbortableTask::Start(task);
            ASSERT_TRUE(PumpUntil([&] { return h.Finished(); }, 60000));
            EXPECT_TRUE(testsupport::DeliverQueued());
            ASSERT_EQ(Count(TInitCommTask_initCommTaskDone), 1);
        } else {
            ASSERT_EQ(comm->commBegin(), 0);
            comm->testLittleEndian();
            ASSERT_EQ(config->littleEndian, !bigEndian);
        }
        ClearMessages();
        server->requestLog().clear();
        worker = std::make_unique<TCommThread>(comm.get(), config.get());
    }

    // The commands of the request log from the last one of `command` on.
    std::vector<devsim::RequestRecord> After(uint16_t command) const
    {
        const auto all = Requests();
        size_t last = 0;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].command == command)
                last = i;
        return std::vector<devsim::RequestRecord>(all.begin() + static_cast<long>(last), all.end());
    }

    // The window's answer: parameter screens are answered "nothing yet" for
    // `paramRefreshes` records, then closed; every other screen is confirmed.
    void Answer(const te_TA& shown)
    {
        te_TA a = shown;
        if (a.ScreenKind == SCREEN_PARAMETERS && paramSeen++ < paramRefreshes) {
            a.Result = RESULT_NOTHING_YET;
        } else {
            a.Result = RESULT_ANSWERED;
            a.Answer = ANSWER_CONFIRMED;
            paramSeen = 0;
        }
        velstra::Put(worker->MailboxOwner(), TCommThread_sendOviraProcessingResult, a);
    }

    void RunProcedure(int n)
    {
        velstra::Put(worker->MailboxOwner(), TCommThread_requestRunOviraAutomat, n);
    }

    bool WaitDone(int timeoutMs = 60000)
    {
        const bool ok = PumpUntil([&] { return Count(TCommThread_oviraDone) > 0 && worker->Finished(); }, timeoutMs);
        EXPECT_TRUE(testsupport::DeliverQueued());
        return ok;
    }

    // Data of the requests 100 that carried an answer, and the lengths of the
    // display replies they answered (the record lengths).
    std::vector<devsim::RequestRecord> Answers() const
    {
        std::vector<devsim::RequestRecord> out;
        for (const auto& r : Requests(c_zvpOVIRA_RUN_DISPLAY))
            if (!r.data.isEmpty())
                out.push_back(r);
        return out;
    }

    std::unique_ptr<TCommThread> worker;
    int paramRefreshes = 3;
    int paramSeen = 0;
    bool keyOnEnd = true;
};

} // namespace

TEST_F(CommThreadTest, IdleKeepAliveStartsWithState1ThenState4Every250ms)
{
    StartSession();
    ASSERT_TRUE(PumpUntil([&] { return Requests(c_zvpTESTER_PRESENT).size() >= 4; }, 30000));
    const auto tp = Requests(c_zvpTESTER_PRESENT);
    ASSERT_GE(tp.size(), 4u);
    for (size_t i = 0; i < tp.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(tp[i].data.size(), 64);
        EXPECT_EQ(U32(tp[i].data, 4), i == 0 ? 1u : 4u);
        EXPECT_EQ(U32(tp[i].data, 8), 0u);
        if (i > 0) {
            const int64_t gap = tp[i].ms - tp[i - 1].ms;
            EXPECT_GE(gap, 240);
            EXPECT_LE(gap, 10000);   // repeats; how late a loaded machine gets round to it is not the point
        }
    }
    // A terminate request while idle: the module is ended as by the quit
    // button (tester present 3, then 2), without waiting for a key, and the
    // window gets the session's last message.
    const size_t before = Requests(c_zvpTESTER_PRESENT).size();
    worker->Terminate();
    worker->WaitFor();
    ASSERT_TRUE(PumpUntil([&] { return Count(TCommThread_oviraDone) == 1; }, 30000));
    EXPECT_EQ(Pairs(TCommThread_displayInitKomunikace),
              (std::vector<std::pair<int, int>>{{2, STATUS_QUITTING}, {2, STATUS_SESSION_ENDED}}));
    ASSERT_FALSE(Messages().empty());
    EXPECT_EQ(Messages().back().name, QLatin1String(TCommThread_oviraDone));
    const auto after = Requests(c_zvpTESTER_PRESENT);
    ASSERT_GT(after.size(), before + 1);
    EXPECT_EQ(U32(after[before].data, 4), 3u);
    EXPECT_EQ(Requests(80).size(), 1u);
    EXPECT_TRUE(log.contains(QStringLiteral("CommThread exit")));
}

TEST_F(CommThreadTest, ParameterProcedureExchangesRecordsOfTheDevicesLength)
{
    for (const bool bigEndian : {true, false}) {
        SCOPED_TRACE(bigEndian);
        ClearMessages();
        paramRefreshes = 2;
        StartSession({}, bigEndian);
        RunProcedure(3);
        ASSERT_TRUE(PumpUntil([&] { return Count(TCommThread_oviraAutomatEnd) == 1; }, 60000));

        // The start request carries the procedure number in the device's order.
        const auto starts = Requests(c_zvpOVIRA_RUN_START);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].data.size(), 4);
        EXPECT_EQ(U32(starts[0].data, 0, bigEndian), 3u);

        // Three records of the one parameter screen, the values moving on.
        std::vector<const Msg*> recs;
        for (const Msg& m : Messages())
            if (Record(m))
                recs.push_back(&m);
        ASSERT_EQ(recs.size(), 3u);
        std::set<QString> speeds;
        for (size_t i = 0; i < recs.size(); ++i) {
            const te_TA& r = *Record(*recs[i]);
            EXPECT_EQ(r.ScreenKind, SCREEN_PARAMETERS);
            EXPECT_EQ(r.ScreenFlags & SCREEN_FLAG_NEW_SCREEN, i == 0 ? 1u : 0u);
            EXPECT_EQ(r.ItemCount, 8);
            EXPECT_EQ(r.Items[0].NameId, 13u);
            EXPECT_EQ(r.Items[0].UnitId, 101u);
            EXPECT_TRUE(r.Items[0].Flags & FLAG_NEW_VALUE);
            speeds.insert(r.Items[0].TextString());
        }
        EXPECT_EQ(speeds.size(), 3u);

        // Every answer is exactly as long as the record it answers, in the device's order.
        const auto answers = Answers();
        ASSERT_EQ(answers.size(), 3u);
        for (size_t i = 0; i < answers.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(answers[i].data.size(), 64 + 64 * 8);
            EXPECT_EQ(U32(answers[i].data, 0, bigEndian), i < 2 ? 0u : 1u);
            EXPECT_EQ(U32(answers[i].data, 12, bigEndian), SCREEN_PARAMETERS);
        }
        EXPECT_EQ(U32(answers[2].data, 8, bigEndian), ANSWER_CONFIRMED);

        // Back to idle: the next keep-alive starts again with state 1.
        auto isTp = [](const devsim::RequestRecord& r) { return r.command == c_zvpTESTER_PRESENT; };
        ASSERT_TRUE(PumpUntil([&] { const auto a = After(c_zvpOVIRA_RUN_DISPLAY); return std::count_if(a.begin(), a.end(), isTp) >= 2; }, 30000));
        const auto after = After(c_zvpOVIRA_RUN_DISPLAY);
        std::vector<uint32_t> states;
        for (const auto& r : after)
            if (isTp(r))
                states.push_back(U32(r.data, 4, bigEndian));
        EXPECT_EQ(states[0], 1u);
        EXPECT_EQ(states[1], 4u);
        TearDown();
    }
}

TEST_F(CommThreadTest, AShortRecordKeepsNothingOfTheLongerOneBefore)
{
    StartSession();
    RunProcedure(2);   // question with two lines, message with one, final with one
    ASSERT_TRUE(PumpUntil([&] { return Count(TCommThread_oviraAutomatEnd) == 1; }, 60000));
    std::vector<const Msg*> recs;
    for (const Msg& m : Messages())
        if (Record(m))
            recs.push_back(&m);
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(Record(*recs[0])->ScreenKind, SCREEN_QUESTION);
    EXPECT_EQ(Record(*recs[0])->Items[1].Code, ITEM_TEXT_LINE);
    EXPECT_EQ(Record(*recs[1])->ScreenKind, SCREEN_MESSAGE);
    EXPECT_EQ(Record(*recs[1])->ItemCount, 1);
    EXPECT_EQ(Record(*recs[1])->Items[1].Code, 0);
    EXPECT_EQ(Record(*recs[1])->Items[1].NameId, 0u);
    const auto answers = Answers();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].data.size(), 64 + 64 * 2);
    EXPECT_EQ(answers[1].data.size(), 64 + 64 * 1);
}

TEST_F(CommThreadTest, QuitRunsTheEndSequence)
{
    StartSession({}, true, /*withModuleStart=*/true);
    RunProcedure(PROC_QUIT);
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(Requests(c_zvpOVIRA_RUN_START).empty());
    EXPECT_TRUE(Requests(c_zvpOVIRA_RUN_DISPLAY).empty());
    EXPECT_EQ(Pairs(TCommThread_displayInitKomunikace),
              (std::vector<std::pair<int, int>>{{2, STATUS_QUITTING}, {2, STATUS_SESSION_ENDED}}));
    // State 3 once, then state 2 until the device answers non-zero (after two zeros).
    std::vector<uint32_t> states;
    for (const auto& r : Requests(c_zvpTESTER_PRESENT))
        states.push_back(U32(r.data, 4));
    const std::vector<uint32_t> quit = {3, 2, 2, 2};
    ASSERT_GE(states.size(), quit.size());
    const auto at = std::search(states.begin(), states.end(), quit.begin(), quit.end());
    EXPECT_NE(at, states.end());
    // After the key: hello, then the menu state update; the last two messages.
    std::vector<uint16_t> tail;
    for (uint16_t c : CommandSequence())
        if (c == 1 || c == 80)
            tail.push_back(c);
    EXPECT_EQ(tail, (std::vector<uint16_t>{1, 80}));
    ASSERT_GE(Messages().size(), 2u);
    EXPECT_EQ(Messages()[Messages().size() - 2].name, QLatin1String(TCommThread_menuDataUpdate));
    EXPECT_EQ(Messages().back().name, QLatin1String(TCommThread_oviraDone));
    EXPECT_TRUE(log.contains(QStringLiteral("End requested, ret = 99")));
    // The module's dictionaries are gone, the main ones stay.
    QString text;
    EXPECT_EQ(config->Dict->GetText(4711, 13, text), -1);
    EXPECT_EQ(config->Dict->GetText(1, 6, text), 1);
}

TEST_F(CommThreadTest, DeviceResult99EndsTheSessionAsRequested)
{
    paramRefreshes = 0;
    StartSession({{"end-result", "99"}});
    RunProcedure(0);
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Count(TCommThread_oviraAutomatEnd), 1);
    EXPECT_EQ(Pairs(TCommThread_displayInitKomunikace),
              (std::vector<std::pair<int, int>>{{2, STATUS_SESSION_ENDED}}));
    EXPECT_EQ(Messages().back().name, QLatin1String(TCommThread_oviraDone));
    EXPECT_EQ(Requests(80).size(), 1u);
}

TEST_F(CommThreadTest, EmptyDisplayReplies)
{
    struct Case {
        const char* empties;
        bool failed;
        int records;
    };
    const Case cases[] = {
        {"1", false, 2},   // asked again once: the record follows
        {"2", true, 0},    // empty again: a failure, never a record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.empties);
        ClearMessages();
        paramRefreshes = 0;
        StartSession({{"empty", c.empties}});
        RunProcedure(0);
        if (c.failed) {
            ASSERT_TRUE(WaitDone());
            EXPECT_EQ(Pairs(TCommThread_displayInitKomunikace),
                      (std::vector<std::pair<int, int>>{{2, STATUS_SESSION_FAILED}}));
            EXPECT_TRUE(log.contains(QStringLiteral("ModuleEnd, ret = -1")));
        } else {
            ASSERT_TRUE(PumpUntil([&] { return Count(TCommThread_oviraAutomatEnd) == 1; }, 60000));
        }
        EXPECT_EQ(Count(TCommThread_oviraAutomatDisplay), c.records);
        EXPECT_EQ(Requests(c_zvpOVIRA_RUN_DISPLAY).size(), 1u + 1u + static_cast<size_t>(c.records));
        TearDown();
    }
}

TEST_F(CommThreadTest, NoReplyToAnAnswerEndsTheSessionWithStatusMinus1)
{
    StartSession({{"silent", "100:1"}});
    RunProcedure(3);
    ASSERT_TRUE(WaitDone(30000));
    EXPECT_EQ(Count(TCommThread_oviraAutomatDisplay), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Chyba c_zvpOVIRA_RUN_DISPLAY Repeat!!")));
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleEnd, ret = -1")));
    EXPECT_EQ(Pairs(TCommThread_displayInitKomunikace),
              (std::vector<std::pair<int, int>>{{2, STATUS_SESSION_FAILED}}));
    EXPECT_EQ(Messages().back().name, QLatin1String(TCommThread_oviraDone));
}

TEST_F(CommThreadTest, TesterPresentReplyWithoutItsWordsIsAFailure)
{
    // 8 bytes: the result word is there, the value word at 8 is not.
    StartSession({{"cut", "112:8"}});
    ASSERT_TRUE(WaitDone());
    EXPECT_TRUE(log.contains(QStringLiteral("Chyba2 Tester Present")));
    EXPECT_TRUE(log.contains(QStringLiteral("ModuleEnd, ret = -1")));
    EXPECT_EQ(Pairs(TCommThread_displayInitKomunikace),
              (std::vector<std::pair<int, int>>{{2, STATUS_SESSION_FAILED}}));
}

TEST_F(CommThreadTest, ClosingWhileAProcedureRunsAnswersAsBackThenEndsTheSession)
{
    struct Case {
        int procedure;
        int32_t result;      // the worker's own answer to the screen it holds
        uint32_t answer;     // looked at only with result 1
    };
    const std::vector<Case> cases = {
        {2, RESULT_ANSWERED, ANSWER_DECLINED},    // a question is declined, never confirmed
        {3, RESULT_ANSWERED, ANSWER_CONFIRMED},   // a parameter screen is left
        {4, RESULT_MENU_LEFT, 0},                 // a menu is left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        ClearMessages();
        StartSession();
        // The window closes when the first record arrives: it answers nothing more.
        react = [this](const Msg& m) {
            if (m.name == QLatin1String(TCommThread_oviraAutomatDisplay))
                worker->Terminate();
        };
        RunProcedure(c.procedure);
        ASSERT_TRUE(PumpUntil([&] { return worker->Finished(); }, 60000));
        EXPECT_TRUE(testsupport::DeliverQueued());
        EXPECT_EQ(Count(TCommThread_oviraAutomatDisplay), 1);
        const auto answers = Answers();
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(static_cast<int32_t>(U32(answers[0].data, 0)), c.result);
        if (c.result == RESULT_ANSWERED) {
            EXPECT_EQ(U32(answers[0].data, 8), c.answer);
        }
        // The device ended the procedure; then the module was ended as by the
        // quit button, and the window got the session's last message.
        EXPECT_EQ(Count(TCommThread_oviraAutomatEnd), 1);
        EXPECT_EQ(Pairs(TCommThread_displayInitKomunikace),
                  (std::vector<std::pair<int, int>>{{2, STATUS_QUITTING}, {2, STATUS_SESSION_ENDED}}));
        std::vector<uint32_t> states;
        for (const auto& r : Requests(c_zvpTESTER_PRESENT))
            states.push_back(U32(r.data, 4));
        const std::vector<uint32_t> quit = {3, 2};
        EXPECT_NE(std::search(states.begin(), states.end(), quit.begin(), quit.end()), states.end());
        ASSERT_FALSE(Messages().empty());
        EXPECT_EQ(Messages().back().name, QLatin1String(TCommThread_oviraDone));
        TearDown();
    }
}

TEST_F(CommThreadTest, DestroyingAWorkerEndsItWithoutATerminateFirst)
{
    StartSession();
    ASSERT_TRUE(PumpUntil([&] { return !Requests(c_zvpTESTER_PRESENT).empty(); }, 30000));
    const auto t0 = std::chrono::steady_clock::now();
    worker.reset();   // idle: ends at once
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_TRUE(log.contains(QStringLiteral("CommThread exit")));
}

TEST_F(CommThreadTest, AnEntryLeftForAnEndedWorkerIsNotTakenByTheNextAtTheSameAddress)
{
    StartSession();
    // The first worker ends; the window's late answer arrives after that.
    worker->Terminate();
    worker->WaitFor();
    const velstra::TMailboxOwner owner = worker->MailboxOwner();
    velstra::ThreadMessaging::Put(owner, QLatin1String(TCommThread_sendOviraProcessingResult),
                                  new velstra::TSendObject<te_TA>(te_TA()));
    velstra::Put(owner, TCommThread_requestRunOviraAutomat, 2);
    // A second worker in the very same memory (as an allocator may well do),
    // on a link opened again (the first one ended its session and the link).
    ASSERT_EQ(comm->commBegin(), 0);
    TCommThread* first = worker.release();
    first->~TCommThread();
    worker.reset(new (first) TCommThread(comm.get(), config.get()));
    ASSERT_EQ(worker->MailboxOwner(), owner);
    EXPECT_EQ(velstra::ThreadMessaging::Count(owner), 0);

    // The second worker serves a procedure with its own answers.
    RunProcedure(0);
    ASSERT_TRUE(PumpUntil([&] { return Count(TCommThread_oviraAutomatEnd) == 1; }, 60000));
    EXPECT_EQ(Requests(c_zvpOVIRA_RUN_START).size(), 1u);
    EXPECT_EQ(U32(Requests(c_zvpOVIRA_RUN_START)[0].data, 0), 0u);
}

TEST_F(CommThreadTest, AGivenUpAnswerLeavesTheLinkFreeBeforeTheWorkerEnds)
{
    StartSession();
    comm->SetPollInterval(5);   // the answer is given up after 200 + 500 * 5 ms
    bool delayed = false;
    react = [this, &delayed](const Msg& m) {
        if (m.name == QLatin1String(TCommThread_oviraAutomatDisplay)) {
            if (!delayed) {
                // The device takes a minute over its reply to the answer.
                devsim::Faults f;
                f.delayMs = 60000;
                f.faultCmd = c_zvpOVIRA_RUN_DISPLAY;
                f.faultTimes = 1;
                server->setFaults(f);
                delayed = true;
            }
            Answer(*Record(m));
        } else if (m.name == QLatin1String(TCommThread_displayInitKomunikace) && Status(m) == STATUS_SESSION_FAILED) {
            velstra::Put(worker->MailboxOwner(), TCommThread_sendKeyb, KEY_OK);
        }
    };
    RunProcedure(0);
    ASSERT_TRUE(WaitDone(30000));
    EXPECT_TRUE(log.contains(QStringLiteral("Chyba c_zvpOVIRA_RUN_DISPLAY Repeat!!")));
    // The window frees the worker now: the link holds none of its buffers.
    EXPECT_NE(comm->Link()->GetTaskState(), velstra::TASK_BUSY);
    worker.reset();
}

TEST_F(CommThreadTest, LogLinesCarryTheirSourceLine)
{
    StartSession();
    worker->Terminate();
    worker->WaitFor();
    bool found = false;
    for (const QString& line : log.lines())
        if (line.contains(QStringLiteral("CommThread exit")))
            found = !line.contains(QStringLiteral("(0)"));
    EXPECT_TRUE(found);
}

namespace {

class ThrowingComm : public velstra::TDCommunication {
public:
    using TDCommunication::TDCommunication;
    int commRequest(velstra::packet_desc_t*, velstra::packet_desc_t*) override
    {
        throw std::runtime_error("exchange exploded");
    }
};

} // namespace

TEST_F(CommThreadTest, AnExceptionEndsTheSessionAsAFailure)
{
    StartDevice();
    Listen(kMessages);
    ThrowingComm throwing(config.get());
    {
        TCommThread w(&throwing, config.get());
        ASSERT_TRUE(PumpUntil([&] { return Count(TCommThread_oviraDone) == 1 && w.Finished(); }, 60000));
    }
    EXPECT_TRUE(testsupport::DeliverQueued());
    EXPECT_EQ(Pairs(TCommThread_displayInitKomunikace),
              (std::vector<std::pair<int, int>>{{2, STATUS_SESSION_FAILED}}));
    EXPECT_EQ(Messages().back().name, QLatin1String(TCommThread_oviraDone));
    EXPECT_TRUE(log.contains(QStringLiteral("exchange exploded")));
}

TEST_F(CommThreadTest, WhileTheWindowHasNotAnsweredAPingKeepsTheDeviceAwake)
{
    StartSession();
    std::shared_ptr<te_TA> held;
    react = [&](const Msg& m) {
        if (m.name == QLatin1String(TCommThread_oviraAutomatDisplay) && !held)
            held = Record(m);   // the user takes a while over the first screen
        else if (m.name == QLatin1String(TCommThread_oviraAutomatDisplay))
            Answer(*Record(m));
    };
    RunProcedure(2);
    ASSERT_TRUE(PumpUntil([&] { return held != nullptr; }, 15000));
    server->requestLog().clear();
    // About every 2 s (41 polls of 50 ms) one ping goes out while the answer is awaited.
    ASSERT_TRUE(PumpUntil([&] { return !Requests(velstra::c_zvpPING).empty(); }, 10000));
    EXPECT_TRUE(Requests(c_zvpOVIRA_RUN_DISPLAY).empty());
    Answer(*held);
    ASSERT_TRUE(PumpUntil([&] { return Count(TCommThread_oviraAutomatEnd) == 1; }, 15000));
}
