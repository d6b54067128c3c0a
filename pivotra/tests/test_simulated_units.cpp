// One whole session per control-unit script of the simulator's content, driven
// through the module-start task and the session worker as the session window
// drives them: faults read and cleared, the live rows decoded with their
// limits, an actuator switched on and off, values entered out of range and in
// range, and the automatic detection with its menu state update. The
// simulator's request log shows what reached the device.
#include "session_fixture.h"
#include "pivotra/tests/session_parts.h"
#include "common/AbortableTask.h"
#include "device/Dictparam.h"
#include "platform/codepage.h"
#include "tools/devsim/procedures.h"
#include <algorithm>
#include <deque>
#include <set>

using namespace pivotra;
using sessiontest::Msg;
using sessiontest::MainRecord;
using sessiontest::Record;
using sessiontest::Status;

namespace {

const std::vector<const char*> kMessages = {
    TInitCommTask_displayInitKomunikace, TInitCommTask_initCommTaskFault, TInitCommTask_initCommTaskDone,
    TInitCommTask_setModuleSerial,       TCommThread_displayInitKomunikace, TCommThread_oviraAutomatDisplay,
    TCommThread_oviraAutomatEnd,         TCommThread_menuDataUpdate,      TCommThread_oviraDone,
};

// What the simulated window does on the screens of one procedure.
struct Plan {
    std::deque<uint32_t> menuChoices;   // entry numbers to choose; then the menu is left
    std::deque<QString> entries;        // values typed into value-entry rows, one per new entry screen
    bool toggleSwitch = false;          // switch the first switch row on, then again (off)
    int refreshes = 0;                  // records of a parameter screen to watch before closing it
    // ...and beyond them, until the first row has shown this many different
    // texts (at most 500 records): a live value moves with the device's clock,
    // so how many records that takes depends on how fast they come.
    size_t firstRowTexts = 0;
};

using sessionparts::FindUnit;
using sessionparts::UnitChoice;

class SimulatedUnitsTest : public sessiontest::SessionFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void TearDown() override
    {
        if (worker) {
            worker->Terminate();
            PumpUntil([&] { return worker->Finished(); }, 30000);
            worker->WaitFor();
            worker.reset();
        }
        SessionFixture::TearDown();
    }

    // Starts the module of the script's unit; true when the main record came.
    bool StartModule(const QString& script)
    {
        QString error;
        EXPECT_TRUE(devsim::LoadContentSet(sessiontest::ContentDir(), set, &error)) << error.toStdString();
        choice = FindUnit(set, script);
        EXPECT_TRUE(choice.found) << "no unit runs " << script.toStdString();
        StartDevice();
        config->Manuf123 = static_cast<int32_t>(choice.maker);
        config->Car123 = static_cast<int32_t>(choice.vehicle);
        config->ECU123 = static_cast<int32_t>(choice.unit);
        config->Type123 = static_cast<uint16_t>(choice.type << 8);
        config->Mserial = choice.serial;
        Listen(kMessages);
        task = std::make_shared<TInitCommTask>();
        task->Setup(comm.get(), config.get());
        react = [this](const Msg& m) { OnMessage(m); };
        const velstra::TTaskHandle h = velstra::TAbortableTask::Start(task);
        EXPECT_TRUE(PumpUntil([&] { return h.Finished(); }, 20000));
        EXPECT_TRUE(testsupport::DeliverQueued());
        if (const Msg* s = Last(TInitCommTask_setModuleSerial))
            moduleSerial = static_cast<uint32_t>(s->number.value_or(0));
        return Count(TInitCommTask_initCommTaskDone) == 1;
    }

    void OnMessage(const Msg& m)
    {
        if (m.name == QLatin1String(TInitCommTask_displayInitKomunikace) &&
            (Status(m) == STATUS_ASK || Status(m) == STATUS_ASK_2 || Status(m) == STATUS_NOT_RECOGNIZED)) {
            velstra::Put(task->MailboxOwner(), TInitCommTask_sendKeyb, KEY_OK);
        } else if (m.name == QLatin1String(TCommThread_oviraAutomatDisplay)) {
            records.push_back(Record(m));
            te_TA a = *Record(m);
            Answer(a);
            velstra::Put(worker->MailboxOwner(), TCommThread_sendOviraProcessingResult, a);
        } else if (m.name == QLatin1String(TCommThread_displayInitKomunikace) &&
                   (Status(m) == STATUS_SESSION_ENDED || Status(m) == STATUS_SESSION_FAILED)) {
            velstra::Put(worker->MailboxOwner(), TCommThread_sendKeyb, KEY_OK);
        }
    }

    static te_TA_item* FirstOf(te_TA& r, int32_t code)
    {
        for (int i = 0; i < r.UsedItems(); ++i)
            if (r.Items[static_cast<size_t>(i)].Code == code)
                return &r.Items[static_cast<size_t>(i)];
        return nullptr;
    }

    // The window's answer to one record, by the plan of the running procedure.
    void Answer(te_TA& a)
    {
        const bool fresh = (a.ScreenFlags & SCREEN_FLAG_NEW_SCREEN) != 0;
        if (fresh)
            seenOnScreen = 0;
        ++seenOnScreen;
        auto confirm = [&] {
            a.Result = RESULT_ANSWERED;
            a.Answer = ANSWER_CONFIRMED;
        };
        switch (a.ScreenKind) {
        case SCREEN_AUTOMATIC_MENU:
            if (!plan.menuChoices.empty()) {
                a.Result = RESULT_ANSWERED;
                a.Answer = ANSWER_MENU_CHOICE + plan.menuChoices.front();
                plan.menuChoices.pop_front();
            } else {
                a.Result = RESULT_MENU_LEFT;
            }
            return;
        case SCREEN_PARAMETERS:
            break;
        default:
            confirm();
            return;
        }
        a.Result = RESULT_NOTHING_YET;
        if (te_TA_item* e = FirstOf(a, ITEM_ENTRY_ORIGINAL); e && fresh && !plan.entries.empty()) {
            e->SetTextString(plan.entries.front());
            e->Flags = static_cast<uint16_t>((e->Flags | FLAG_TEXT_BACK | FLAG_ON) & ~FLAG_NEW_VALUE);
            plan.entries.pop_front();
            return;
        }
        if (te_TA_item* s = FirstOf(a, ITEM_SWITCH); s && plan.toggleSwitch && switchPhase < 3) {
            if (switchPhase == 0) {
                s->Flags |= FLAG_ON;                 // ON pressed
                switchPhase = 1;
            } else if (switchPhase == 1 && (s->Flags & FLAG_ON)) {
                s->Flags |= FLAG_SWITCH_AGAIN;       // pressed again while on
                switchPhase = 2;
            } else if (switchPhase == 2 && !(s->Flags & FLAG_ON)) {
                switchPhase = 3;
            }
            return;
        }
        if (a.UsedItems() > 0)
            firstRowTexts.insert(a.Items[0].TextString());
        if (seenOnScreen > plan.refreshes && (firstRowTexts.size() >= plan.firstRowTexts || seenOnScreen > 500))
            confirm();
    }

    // Runs one procedure with a plan; true when the device ended it.
    bool Run(int procedure, Plan p)
    {
        plan = std::move(p);
        records.clear();
        firstRowTexts.clear();
        switchPhase = 0;
        const int ends = Count(TCommThread_oviraAutomatEnd);
        velstra::Put(worker->MailboxOwner(), TCommThread_requestRunOviraAutomat, procedure);
        return PumpUntil([&] { return Count(TCommThread_oviraAutomatEnd) > ends; }, 30000);
    }

    // Fault rows of the parameter screens of the last procedure, as the window decodes them.
    int FaultRows() const
    {
        int n = 0;
        for (const auto& r : records)
            if ((r->ScreenFlags & SCREEN_FLAG_NEW_SCREEN) && r->ScreenKind == SCREEN_PARAMETERS)
                for (int i = 0; i < r->UsedItems(); ++i)
                    n += r->Items[static_cast<size_t>(i)].Code == ITEM_FAULT_CODE ? 1 : 0;
        return n;
    }

    QString Text(uint32_t id) const
    {
        QString t;
        config->Dict->GetText(moduleSerial, id, t);
        return t;
    }

    // The answers (requests 100 with data) that carried an item with the code and these flags.
    std::vector<QByteArray> AnswersWith(int32_t code, uint16_t flags) const
    {
        std::vector<QByteArray> out;
        for (const auto& r : Requests(c_zvpOVIRA_RUN_DISPLAY)) {
            te_TA rec;
            if (r.data.isEmpty())
                continue;
            te_TA_FromDevice(rec, reinterpret_cast<const uint8_t*>(r.data.constData()), static_cast<size_t>(r.data.size()), false);
            for (int i = 0; i < rec.UsedItems(); ++i) {
                const te_TA_item& it = rec.Items[static_cast<size_t>(i)];
                if (it.Code == code && (it.Flags & flags) == flags)
                    out.push_back(platform::ToCp1250(it.TextString()));
            }
        }
        return out;
    }

    devsim::ContentSet set;
    UnitChoice choice;
    std::shared_ptr<TInitCommTask> task;
    std::unique_ptr<TCommThread> worker;
    unsigned moduleSerial = 0;
    Plan plan;
    int seenOnScreen = 0;
    std::set<QString> firstRowTexts;
    int switchPhase = 0;
    std::vector<std::shared_ptr<te_TA>> records;
};

} // namespace

TEST_P(SimulatedUnitsTest, SessionOfTheUnitsScript)
{
    const QString name = QLatin1String(GetParam());
    QString error;
    const auto script = devsim::ParseScript(devsim::ScriptPath(sessiontest::ContentDir(), name), &error);
    ASSERT_TRUE(script) << error.toStdString();

    if (name == QLatin1String("autodetect")) {
        // No procedure: the task ends with "autodetect completed" after fetching the update,
        // which now reports the vehicle's units with the fault counts of their scripts.
        ASSERT_FALSE(StartModule(name));
        const Msg* fault = Last(TInitCommTask_initCommTaskFault);
        ASSERT_NE(fault, nullptr);
        EXPECT_EQ(fault->faultCode, 6);
        const uint32_t count = comm->UpdateClaimedCount();
        EXPECT_GT(count, 2u);
        EXPECT_EQ(comm->UpdateVehicleKey(), choice.vehicle);
        // Its links name records of the main image, as the window expects of a detection image.
        velstra::CZV_Menu detect;
        ASSERT_EQ(comm->UpdateRecordCount(), count);
        detect.ParseFile(comm->UpdateRecords(), static_cast<int>(count * 128), false);
        ASSERT_EQ(detect.RecordCount, static_cast<int>(count));
        int withFaults = 0;
        for (int i = 0; i < detect.RecordCount; ++i)
            withFaults += detect.Image[static_cast<size_t>(i)].I16(104) > 0 ? 1 : 0;
        EXPECT_GT(withFaults, 0);
        return;
    }

    ASSERT_TRUE(StartModule(name));
    EXPECT_EQ(moduleSerial, script->serial);
    worker = std::make_unique<TCommThread>(comm.get(), config.get());

    // Every procedure button has its caption in the module's dictionaries.
    const Msg* done = Last(TInitCommTask_initCommTaskDone);
    ASSERT_NE(done, nullptr);
    for (int k = 0; k < 15; ++k) {
        if (MainRecord(*done).Entry(k, false) != 0) {
            EXPECT_FALSE(Text(MainRecord(*done).EntryTextId(k, false)).startsWith(QLatin1String("ERR_"))) << "slot " << k;
        }
    }

    // Faults: as many rows as the unit reports, then cleared, then none.
    ASSERT_TRUE(Run(1, {}));
    EXPECT_EQ(FaultRows(), script->faults);
    EXPECT_GT(FaultRows(), 0);
    ASSERT_TRUE(Run(2, {}));
    ASSERT_TRUE(Run(1, {}));
    EXPECT_EQ(FaultRows(), 0);

    // Live rows: their names and units decode, and units with limits give them.
    Plan live;
    live.refreshes = 3;
    if (name == QLatin1String("engine_petrol"))
        live.firstRowTexts = 3;   // the engine speed, checked below
    ASSERT_TRUE(Run(3, live));
    ASSERT_GE(records.size(), 4u);
    const te_TA& first = *records.front();
    int rows = 0, limited = 0, states = 0;
    for (int i = 0; i < first.UsedItems(); ++i) {
        const te_TA_item& it = first.Items[static_cast<size_t>(i)];
        if (it.IsAttribute())
            continue;
        ++rows;
        EXPECT_FALSE(Text(it.NameId).startsWith(QLatin1String("ERR_"))) << "row " << i;
        if (it.UnitId == 0)
            continue;
        const QString unit = Text(it.UnitId);
        EXPECT_FALSE(unit.startsWith(QLatin1String("ERR_"))) << "row " << i;
        const velstra::DictParam p(platform::ToCp1250(unit));
        if (const int n = p.GetInt({}, "STATES", 0); n > 0) {
            // A state: its text from the dictionary, or its number within the states.
            ++states;
            if (it.ValueId != 0) {
                EXPECT_FALSE(Text(it.ValueId).startsWith(QLatin1String("ERR_"))) << "row " << i;
            } else {
                bool ok = false;
                const int v = it.TextString().toInt(&ok);
                EXPECT_TRUE(ok && v >= 0 && v <= n) << "row " << i << " " << it.TextString().toStdString();
            }
        } else if (p.HasKey({}, "MIN") && p.HasKey({}, "MAX")) {
            ++limited;
            EXPECT_LT(p.GetFloat({}, "MIN", 0), p.GetFloat({}, "MAX", 0));
        }
    }
    EXPECT_GT(limited, 0);
    if (name == QLatin1String("engine_petrol")) {
        EXPECT_EQ(rows, 100);
        EXPECT_GE(states, 8);
        // The engine speed moves like a running engine, within its limits.
        std::set<QString> speeds;
        for (const auto& r : records) {
            const double rpm = r->Items[0].TextString().toDouble();
            EXPECT_GE(rpm, 600);
            EXPECT_LE(rpm, 3400);
            speeds.insert(r->Items[0].TextString());
        }
        EXPECT_GE(speeds.size(), 3u);
    }

    // Actuators: a switch goes on with ON and off when switched again.
    if (script->procedures.count(4)) {
        Plan act;
        act.toggleSwitch = true;
        ASSERT_TRUE(Run(4, act));
        EXPECT_EQ(switchPhase, 3);
        EXPECT_FALSE(AnswersWith(ITEM_SWITCH, FLAG_ON).empty());
        EXPECT_FALSE(AnswersWith(ITEM_SWITCH, FLAG_ON | FLAG_SWITCH_AGAIN).empty());
    }

    // Value entry: out of range gives the error screen, in range is accepted and echoed.
    if (name == QLatin1String("engine_petrol") || name == QLatin1String("instrument")) {
        const bool engine = name == QLatin1String("engine_petrol");
        const QString bad = engine ? QStringLiteral("1200") : QStringLiteral("45000");
        const QString good = engine ? QStringLiteral("850") : QStringLiteral("20000");
        Plan adj;
        adj.menuChoices = {engine ? 1u : 2u};
        adj.entries = {bad, good};
        ASSERT_TRUE(Run(5, adj));
        int errorScreens = 0;
        bool echoed = false;
        for (const auto& r : records) {
            if (r->ScreenKind == SCREEN_FINAL && r->Items[0].NameId == 0x8000000Cu)
                ++errorScreens;
            if (const te_TA_item* e = FirstOf(*r, ITEM_ENTRY_ORIGINAL))
                echoed = echoed || e->TextString() == good;
        }
        EXPECT_EQ(errorScreens, 1);
        EXPECT_TRUE(echoed);
        const auto sent = AnswersWith(ITEM_ENTRY_ORIGINAL, FLAG_TEXT_BACK);
        EXPECT_EQ(sent, (std::vector<QByteArray>{bad.toLatin1(), good.toLatin1()}));
    }

    // Quit: the session ends as requested and the update is fetched.
    velstra::Put(worker->MailboxOwner(), TCommThread_requestRunOviraAutomat, 99);
    ASSERT_TRUE(PumpUntil([&] { return Count(TCommThread_oviraDone) > 0 && worker->Finished(); }, 20000));
    EXPECT_EQ(Requests(80).size(), 1u);
    EXPECT_EQ(comm->UpdateClaimedCount(), 0u)
        << "no detection has run: the update reports no units";
    std::set<uint32_t> started;
    for (const auto& r : Requests(c_zvpOVIRA_RUN_START))
        started.insert(U32(r.data, 0));
    EXPECT_TRUE(started.count(1) && started.count(2) && started.count(3));
}

INSTANTIATE_TEST_SUITE_P(Scripts, SimulatedUnitsTest,
                         ::testing::Values("engine_petrol", "engine_diesel", "abs", "airbag", "instrument", "generic",
                                           "autodetect"));
