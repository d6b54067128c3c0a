// ctest-labels: tsan
// The module-start task against the simulated device: module record, module
// start attempts, status screens and keys, the main record and every fault.
#include "session_fixture.h"
#include "common/AbortableTask.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <stdexcept>

using namespace pivotra;
using sessiontest::Msg;
using sessiontest::MainRecord;
using sessiontest::Record;
using sessiontest::Status;

namespace {

// Runs TInitCommTask against the simulated device that SessionFixture starts. StartDevice takes
// switches that shape the device's replies; Run starts the task through TAbortableTask, waits for
// it to finish and then delivers what it posted. Listen records each message named in
// kTaskMessages, and the react handler answers status screens by putting a key into the task's
// mailbox. Tests then check the recorded messages, the requests the device received, the log and
// the loaded dictionaries. Every Run must end with exactly one done or fault message.
const std::vector<const char*> kTaskMessages = {
    TInitCommTask_commWorking,  TInitCommTask_langOrColorChanged, TInitCommTask_startingModule,
    TInitCommTask_setModuleSerial, TInitCommTask_loadingDict,     TInitCommTask_initComm,
    TInitCommTask_displayInitKomunikace, TInitCommTask_menuDataUpdate, TInitCommTask_initCommTaskFault,
    TInitCommTask_initCommTaskDone,
};

// Keeps the task and its handle after Run for the checks. beforeKey, when set, sees each status
// screen that gets a key, before the key is put.
class InitCommTaskTest : public sessiontest::SessionFixture {
protected:
    // Runs the task to its last message; the window's keys: `keys[status]`
    // (OK for every other status that waits).
    void Run(std::map<int, int> keys = {}, int timeoutMs = 60000)
    {
        // A new task for each Run, so case loops that call Run again start from nothing.
        task = std::make_shared<TInitCommTask>();
        // Setup comes before Start, so the task talks through this comm and config.
        task->Setup(comm.get(), config.get());
        Listen(kTaskMessages);
        // keys is copied into the handler, which stays stored in react after Run returns.
        react = [this, keys](const Msg& m) {
            if (m.name != QLatin1String(TInitCommTask_displayInitKomunikace))
                return;
            // These screens get no key from this handler; every other status shown gets one.
            if (Status(m) == STATUS_WAIT || Status(m) == STATUS_AFTER_OK || Status(m) == STATUS_QUITTING)
                return;
            if (beforeKey)
                beforeKey(m);
            const auto it = keys.find(Status(m));
            // A status without an entry in keys gets KEY_OK.
            const int key = it == keys.end() ? KEY_OK : it->second;
            velstra::Put(task->MailboxOwner(), TInitCommTask_sendKeyb, key);
        };
        handle = velstra::TAbortableTask::Start(task);
        // Gives up after timeoutMs if the task has not finished.
        ASSERT_TRUE(PumpUntil([&] { return handle.Finished(); }, timeoutMs)) << "task did not end";
        // Messages the task queued before it ended are delivered here, so the counts below include
        // its last one.
        EXPECT_TRUE(testsupport::DeliverQueued());   // what the task posted
        // Exactly one closing message per run: done or fault.
        ASSERT_EQ(Count(TInitCommTask_initCommTaskDone) + Count(TInitCommTask_initCommTaskFault), 1);
    }

    int FaultCode() const
    {
        const Msg* f = Last(TInitCommTask_initCommTaskFault);
        // -1 when no fault was posted or the fault carried no code.
        return f ? f->faultCode.value_or(-1) : -1;
    }

    std::shared_ptr<TInitCommTask> task;
    velstra::TTaskHandle handle;
    std::function<void(const Msg&)> beforeKey;
};

} // namespace

TEST(ModuleRecord, WireBytesInBothByteOrders)
{
    // The record is built in both byte orders, and each field is read back in the matching order.
    for (const bool littleEndian : {false, true}) {
        SCOPED_TRACE(littleEndian);
        const auto r = BuildModuleRecord(0x0102, 0x00030405, 0x00ABCDEF, 0x0700, 0x1234, littleEndian);
        const bool be = !littleEndian;
        // The three 40-byte blocks before the fields at 40, 84 and 128 are all zero in a built
        // record.
        for (int off : {0, 44, 88})
            for (int i = 0; i < 40; ++i)
                ASSERT_EQ(r[off + i], 0) << off + i;
        EXPECT_EQ(velstra::GetU32(r.data() + 40, be), 0x0102u);
        EXPECT_EQ(velstra::GetU32(r.data() + 84, be), 0x00030405u);
        EXPECT_EQ(velstra::GetU32(r.data() + 128, be), 0x00ABCDEFu);
        EXPECT_EQ(velstra::GetU16(r.data() + 132, be), 0x07);   // the high byte of Type123
        EXPECT_EQ(velstra::GetU16(r.data() + 134, be), 0x1234);
        EXPECT_EQ(velstra::GetU16(r.data() + 136, be), 0);
        // Bytes 138 and 139 are checked one by one; they hold 0 and 1 in both byte orders.
        EXPECT_EQ(r[138], 0x00);
        EXPECT_EQ(r[139], 0x01);
        EXPECT_EQ(velstra::GetU32(r.data() + 140, be), 0u);
        // The last field ends the 148-byte record that the module start sends.
        EXPECT_EQ(velstra::GetU32(r.data() + 144, be), 0u);
    }
}

TEST_F(InitCommTaskTest, FullStartPostsTheMainRecordAfterTheStatusScreens)
{
    // The default device is big-endian, so the expected record below is built with littleEndian
    // false.
    StartDevice();
    Run();
    ASSERT_EQ(Count(TInitCommTask_initCommTaskDone), 1) << FaultCode();

    // Messages in order, with the module serial and the status screens.
    QStringList names;
    for (const Msg& m : Messages())
        if (m.name != QLatin1String(TInitCommTask_displayInitKomunikace))
            names << m.name;
    // Every message except the status screens, in the order posted; the serial comes before the
    // dictionary load.
    EXPECT_EQ(names, (QStringList{TInitCommTask_commWorking.Name(), TInitCommTask_langOrColorChanged.Name(),
                                           TInitCommTask_startingModule.Name(), TInitCommTask_setModuleSerial.Name(),
                                           TInitCommTask_loadingDict.Name(), TInitCommTask_initComm.Name(),
                                           TInitCommTask_initCommTaskDone.Name()}));
    // 4711 is the serial of the device's default module; the dictionary checks look texts up under
    // it.
    EXPECT_EQ(Last(TInitCommTask_setModuleSerial)->number, 4711);
    // One pair per status screen, in order; the second value is the status, as in the key map of
    // StatusWordsAndKeys, so 10, 33 and 22 are shown.
    EXPECT_EQ(Pairs(TInitCommTask_displayInitKomunikace),
              (std::vector<std::pair<int, int>>{{1, 10}, {1, 33}, {1, 22}}));

    // The module record went out as built from the selection.
    const auto starts = Requests(c_zvpMODULE_START);
    ASSERT_EQ(starts.size(), 1u);
    const auto expected = BuildModuleRecord(0x0102, 0x00030405, 0x00ABCDEF, 0x0700, 0x1234, false);
    // All 148 bytes, exactly as BuildModuleRecord gives them.
    EXPECT_EQ(starts[0].data, QByteArray(reinterpret_cast<const char*>(expected.data()), 148));

    // Request 96: step 1 value 0, then step 4 with the value of each reply;
    // the control-unit number as the module record holds it.
    const auto inits = Requests(c_zvpOVIRA_INIT);
    ASSERT_EQ(inits.size(), 3u);
    // Step 1 with value 0 first, then step 4 with 10 and then with 22, the values from the
    // device's replies.
    const std::pair<uint32_t, uint32_t> steps[] = {{1, 0}, {4, 10}, {4, 22}};
    for (size_t i = 0; i < inits.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(inits[i].data.size(), 64);
        EXPECT_EQ(U32(inits[i].data, 4), steps[i].first);
        EXPECT_EQ(U32(inits[i].data, 8), steps[i].second);
        // 0x00ABCDEF is the third value the record was built from; it sits at offset 128 there and
        // at offset 12 here.
        EXPECT_EQ(U32(inits[i].data, 12), 0x00ABCDEFu);
    }

    // The main record: slots 0..4 of the engine module, text ids 1, 2, 3, 4, 8.
    const tOVIRA_main& m = MainRecord(*Last(TInitCommTask_initCommTaskDone));
    const uint32_t ids[] = {1, 2, 3, 4, 8};
    // Slots 0..4 are offered and every later slot is not.
    for (int k = 0; k < OVIRA_SLOT_COUNT; ++k)
        EXPECT_EQ(m.OffersSlot(k), k < 5) << k;
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(m.EntryTextId(k, false), ids[k]);
    EXPECT_EQ(m.EntryOptions(3, false), 0xCu);
    // The module's dictionary is loaded under the module serial.
    QString text;
    // Text 13 of the module's dictionary, looked up under serial 4711; 1 means found.
    EXPECT_EQ(config->Dict->GetText(4711, 13, text), 1);
    EXPECT_EQ(text, QStringLiteral("Engine speed"));
}

TEST_F(InitCommTaskTest, LittleEndianDeviceGetsTheRecordInItsOrder)
{
    // The same run with a little-endian device, so the record must be built in that order.
    StartDevice({}, /*bigEndian=*/false);
    Run();
    ASSERT_EQ(Count(TInitCommTask_initCommTaskDone), 1) << FaultCode();
    const auto starts = Requests(c_zvpMODULE_START);
    ASSERT_EQ(starts.size(), 1u);
    const auto expected = BuildModuleRecord(0x0102, 0x00030405, 0x00ABCDEF, 0x0700, 0x1234, true);
    EXPECT_EQ(starts[0].data, QByteArray(reinterpret_cast<const char*>(expected.data()), 148));
    EXPECT_EQ(Last(TInitCommTask_setModuleSerial)->number, 4711);
    EXPECT_TRUE(MainRecord(*Last(TInitCommTask_initCommTaskDone)).OffersSlot(3));
}

TEST_F(InitCommTaskTest, FourRestartsEndWithFault4)
{
    // With the restart switch at 4, the run ends with the module-start fault after four starts.
    StartDevice({{"restart", "4"}});
    Run();
    EXPECT_EQ(FaultCode(), INITCOMM_FAULT_MODULE_START);
    EXPECT_TRUE(Last(TInitCommTask_initCommTaskFault)->faultText.isEmpty());
    EXPECT_EQ(Count(TInitCommTask_startingModule), 4);
    EXPECT_EQ(log.count(QStringLiteral("Module Start, run + ME;")), 5);

    // Four module starts with a hello between them; the later ones carry the
    // record the device sent with -13.
    std::vector<uint16_t> seq;
    for (uint16_t c : CommandSequence())
        if (c == c_zvpMODULE_START || c == 1 || c == c_zvpOVIRA_INIT)
            seq.push_back(c);
    // Module start, init, hello, four times over; only the last twelve filtered commands are
    // compared.
    const std::vector<uint16_t> tail = {66, 96, 1, 66, 96, 1, 66, 96, 1, 66, 96, 1};
    ASSERT_GE(seq.size(), tail.size());
    EXPECT_EQ(std::vector<uint16_t>(seq.end() - static_cast<long>(tail.size()), seq.end()), tail);
    const auto starts = Requests(c_zvpMODULE_START);
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_TRUE(starts[1].data.startsWith("ME7.5 Engine"));
    // From byte 40 on, the restarted record equals the first one; its first 40 bytes now hold the
    // device's text.
    EXPECT_EQ(starts[1].data.mid(40), starts[0].data.mid(40));

    // The main dictionaries were asked for only in the first attempt.
    int mainAsked = 0;
    // Counts requests 68 whose data starts with "main."; there is one, in the first attempt only.
    for (const auto& r : Requests(68))
        mainAsked += r.data.startsWith("main.") ? 1 : 0;
    EXPECT_EQ(mainAsked, 1);
}

TEST_F(InitCommTaskTest, ShortModuleStartReplies)
{
    struct Case {
        const char* cut;
        bool serialPosted;
        int fault;      // -1: the run ends with the main record
        const char* text;
    };
    // A cut of 10 or 0 faults before the serial is posted; a cut of 11 still runs through to the
    // main record with serial 4711.
    const Case cases[] = {
        {"10", false, INITCOMM_FAULT_MODULE_START, kFaultInvalidME},
        {"0", false, INITCOMM_FAULT_MODULE_START, kFaultInvalidME},
        {"11", true, -1, ""},    // serial and version are inside; the rest reads as zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        ClearMessages();
        StartDevice({{"module-reply", c.cut}});
        Run();
        EXPECT_EQ(Count(TInitCommTask_setModuleSerial), c.serialPosted ? 1 : 0);
        if (c.fault < 0) {
            EXPECT_EQ(Count(TInitCommTask_initCommTaskDone), 1) << FaultCode();
            EXPECT_EQ(Last(TInitCommTask_setModuleSerial)->number, 4711);
        } else {
            EXPECT_EQ(FaultCode(), c.fault);
            EXPECT_EQ(Last(TInitCommTask_initCommTaskFault)->faultText, QLatin1String(c.text));
        }
        // Ends this case's device and session, so the next StartDevice starts clean; the fixture
        // calls TearDown once more after the test.
        TearDown();
    }
}

TEST_F(InitCommTaskTest, StatusWordsAndKeys)
{
    struct Case {
        const char* name;
        const char* statuses;
        int keyAt10;
        std::vector<std::pair<int, int>> shown;
        int fault;   // -1: done
    };
    // The device reports these statuses in order; keyAt10 is the key for status 10, and every
    // other status gets OK.
    const Case cases[] = {
        {"22 shown without waiting, 0 never shown, OK goes on", "22,0,10", KEY_OK,
         {{1, 22}, {1, 10}, {1, 33}}, -1},
        {"Back on a status refuses", "22,10", KEY_BACK, {{1, 22}, {1, 10}}, INITCOMM_FAULT_REFUSED},
        {"first status 0 is not shown", "0,22", KEY_OK, {{1, 22}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearMessages();
        StartDevice({{"init", c.statuses}});
        Run({{10, c.keyAt10}});
        // Status 0 never reaches the screen, and 33 appears only in the first case, after status
        // 10 is answered with OK.
        EXPECT_EQ(Pairs(TInitCommTask_displayInitKomunikace), c.shown);
        if (c.fault < 0)
            EXPECT_EQ(Count(TInitCommTask_initCommTaskDone), 1) << FaultCode();
        else
            EXPECT_EQ(FaultCode(), c.fault);
        TearDown();
    }
}

TEST_F(InitCommTaskTest, DeviceRefusesTheFirstInit)
{
    StartDevice({{"refuse", "1"}});
    Run();
    // A refusal of the first init ends the run before any status screen.
    EXPECT_EQ(FaultCode(), INITCOMM_FAULT_REFUSED);
    EXPECT_TRUE(Pairs(TInitCommTask_displayInitKomunikace).empty());
}

TEST_F(InitCommTaskTest, CancelWhileWaitingKeepsWaitingThenEndsBeforeTheNextRequest)
{
    StartDevice({{"init", "10"}});
    // Cancel first, then OK: the wait for the key is not cut short, but the
    // init asks the device nothing more; the fault reads as code 1 without text.
    size_t initsAtCancel = 0;
    // Called from Run's handler on status 10, before KEY_OK is put.
    beforeKey = [this, &initsAtCancel](const Msg& m) {
        if (Status(m) != 10)
            return;
        // The number of init requests so far; none may follow the cancel.
        initsAtCancel = Requests(c_zvpOVIRA_INIT).size();
        task->Abort();
    };
    Run({{10, KEY_OK}});
    // The 33 screen still follows the OK, but no further init request does.
    EXPECT_EQ(Pairs(TInitCommTask_displayInitKomunikace), (std::vector<std::pair<int, int>>{{1, 10}, {1, 33}}));
    EXPECT_EQ(FaultCode(), INITCOMM_FAULT_REFUSED);
    EXPECT_TRUE(Last(TInitCommTask_initCommTaskFault)->faultText.isEmpty());
    EXPECT_GT(initsAtCancel, 0u);
    EXPECT_EQ(Requests(c_zvpOVIRA_INIT).size(), initsAtCancel);
}

TEST_F(InitCommTaskTest, ModuleWithoutProceduresEndsWithFault6)
{
    StartDevice({{"no-procedures", "1"}});
    Run();
    EXPECT_EQ(FaultCode(), INITCOMM_FAULT_NO_PROCEDURE);
    EXPECT_EQ(Count(TInitCommTask_initCommTaskDone), 0);
    EXPECT_EQ(Count(TInitCommTask_menuDataUpdate), 1);
    // After the last init: hello, then the menu state update.
    std::vector<uint16_t> after;
    bool seen = false;
    for (uint16_t c : CommandSequence()) {
        // Zeros are skipped, and the list restarts after each init request, so it ends with only
        // the commands after the last one.
        if (seen && c != 0)
            after.push_back(c);
        if (c == c_zvpOVIRA_INIT)
        {
            after.clear();
            seen = true;
        }
    }
    // Hello (1), then 80, the menu state update.
    EXPECT_EQ(after, (std::vector<uint16_t>{1, 80}));
    // The module's dictionaries are dropped, the main ones stay.
    QString text;
    // -1 means serial 4711's text is no longer found, while text 6 under 1 still is.
    EXPECT_EQ(config->Dict->GetText(4711, 13, text), -1);
    EXPECT_EQ(config->Dict->GetText(1, 6, text), 1);
}

TEST_F(InitCommTaskTest, DeadDeviceTriesSixTimesAndPostsOnlyFault2)
{
    MakeComm(QString::number(testsupport::RefusedPort()));   // a port nobody listens on
    Run({}, 60000);
    EXPECT_EQ(FaultCode(), INITCOMM_FAULT_NO_LINK);
    // Only the fault reaches the listener; no other message does.
    EXPECT_EQ(Messages().size(), 1u);
    // Six connect attempts, each logged once.
    EXPECT_EQ(log.count(QStringLiteral("Unable to connect")), 6);
}

TEST_F(InitCommTaskTest, DictionaryNameFromTheDeviceMustBeABareName)
{
    // A content set whose module names "../evil" as its dictionary.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir src(sessiontest::ContentDir());
    for (const QString& e : src.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (e != QLatin1String("procedures")) {
            // Every entry except procedures is linked, not copied; the procedures folder is made
            // fresh, so it holds only the script below.
            ASSERT_TRUE(QFile::link(src.filePath(e), dir.filePath(e)));
        }
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("procedures")));
    QFile script(dir.filePath(QStringLiteral("procedures/evil.proc")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // A module script that names "../evil" as its dictionary.
    script.write("module serial 77\nmodule version 3\nmodule dict ../evil\nslot 0 text 1\n");
    script.close();
    // Points the device at the new folder; this must be set before StartDevice.
    contentDir = dir.path();

    StartDevice({{"script", "evil"}});
    Run();
    EXPECT_EQ(FaultCode(), INITCOMM_FAULT_DICTIONARY);
    EXPECT_TRUE(Last(TInitCommTask_initCommTaskFault)->faultText.contains(QStringLiteral("../evil")));
    for (const auto& r : Requests(68)) {
        // No dictionary request carries the name with its parent-directory part.
        EXPECT_FALSE(r.data.contains("..")) << r.data.constData();
    }
    // Nothing was written one level above the cache folder.
    EXPECT_FALSE(QFile::exists(config->DictCacheDir + QStringLiteral("/../evil")));
}

TEST_F(InitCommTaskTest, MainRecordReplyCutShortIsAFailedInit)
{
    // The reply with result 1 carries only 100 of its 252 bytes.
    StartDevice({{"init", "0"}, {"cut", "96:100"}});
    // STATUS_FAILED is answered with OK.
    Run({{STATUS_FAILED, KEY_OK}});
    EXPECT_EQ(FaultCode(), INITCOMM_FAULT_INIT_FAILED);
    EXPECT_EQ(Count(TInitCommTask_initCommTaskDone), 0);
    // Both screens carry 0 as their first value, where the other runs show 1.
    EXPECT_EQ(Pairs(TInitCommTask_displayInitKomunikace),
              (std::vector<std::pair<int, int>>{{0, STATUS_FAILED}, {0, STATUS_AFTER_OK}}));
    EXPECT_TRUE(log.contains(QStringLiteral("Chyba Init_OVIRA, chyba delky")));
}

TEST_F(InitCommTaskTest, AnInitThatNeverEndsIsLeftOnCancelOrWhenTheWindowGoes)
{
    // The device answers "go on" without a status to show, for ever (a long
    // list of zeros stands in for that).
    QStringList zeros;
    // 5000 statuses of 0, none of which is shown.
    for (int i = 0; i < 5000; ++i)
        zeros << QStringLiteral("0");
    for (const bool detach : {false, true}) {
        SCOPED_TRACE(detach ? "detach" : "cancel");
        ClearMessages();
        StartDevice({{"init", zeros.join(QLatin1Char(',')).toStdString()}});
        // Run is not used here: it waits for a closing message, and a detached task posts none.
        task = std::make_shared<TInitCommTask>();
        task->Setup(comm.get(), config.get());
        Listen(kTaskMessages);
        handle = velstra::TAbortableTask::Start(task);
        // Five init requests show that the loop is running before it is stopped.
        ASSERT_TRUE(PumpUntil([&] { return Requests(c_zvpOVIRA_INIT).size() >= 5; }, 15000));
        if (detach)
            task->Detach();
        else
            task->Abort();
        ASSERT_TRUE(PumpUntil([&] { return handle.Finished(); }, 5000));
        EXPECT_TRUE(testsupport::DeliverQueued());
        // The loop stopped long before the device's 5000 statuses ran out.
        EXPECT_LT(Requests(c_zvpOVIRA_INIT).size(), 1000u);
        EXPECT_EQ(Count(TInitCommTask_initCommTaskDone), 0);
        if (detach) {
            EXPECT_EQ(Count(TInitCommTask_initCommTaskFault), 0);   // a detached task posts nothing
        } else {
            EXPECT_EQ(FaultCode(), INITCOMM_FAULT_REFUSED);
        }
        TearDown();
    }
}

namespace {

// A command layer whose exchanges fail with an exception.
class ThrowingComm : public velstra::TDCommunication {
public:
    using TDCommunication::TDCommunication;
    // Every exchange throws, so the first request of the run already fails.
    int commRequest(velstra::packet_desc_t*, velstra::packet_desc_t*) override
    {
        throw std::runtime_error("exchange exploded");
    }
};

} // namespace

TEST_F(InitCommTaskTest, AnExceptionEndsTheRunWithAFault)
{
    StartDevice();
    // Built on the fixture's config and pointed at the same simulated server's port.
    auto throwing = std::make_unique<ThrowingComm>(config.get());
    throwing->createTCPIP();
    throwing->SetTcpPort(QString::number(server->port()));
    task = std::make_shared<TInitCommTask>();
    task->Setup(throwing.get(), config.get());
    Listen(kTaskMessages);
    handle = velstra::TAbortableTask::Start(task);
    ASSERT_TRUE(PumpUntil([&] { return handle.Finished(); }, 15000));
    EXPECT_TRUE(testsupport::DeliverQueued());
    // The exception does not escape the task: the handle ends normally, and the fault carries the
    // exception's text.
    EXPECT_FALSE(handle.Failed());
    EXPECT_EQ(FaultCode(), INITCOMM_FAULT_MODULE_START);
    EXPECT_EQ(Last(TInitCommTask_initCommTaskFault)->faultText, QStringLiteral("exchange exploded"));
}

namespace {

// A content folder beside the source tree's: every entry linked, except the
// procedures, which hold the source's scripts and the one given here.
std::unique_ptr<QTemporaryDir> ContentWithScript(const QString& name, const QByteArray& text)
{
    // Returns null on any failure, so the caller's ASSERT_TRUE stops the case.
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return nullptr;
    const QDir src(sessiontest::ContentDir());
    for (const QString& e : src.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (e != QLatin1String("procedures") && !QFile::link(src.filePath(e), dir->filePath(e)))
            return nullptr;
    }
    if (!QDir(dir->path()).mkdir(QStringLiteral("procedures")))
        return nullptr;
    const QDir procs(src.filePath(QStringLiteral("procedures")));
    // The source's scripts are linked one by one, so the folder holds them plus the new script.
    for (const QString& e : procs.entryList(QDir::Files)) {
        if (!QFile::link(procs.filePath(e), dir->filePath(QStringLiteral("procedures/") + e)))
            return nullptr;
    }
    QFile script(dir->filePath(QStringLiteral("procedures/") + name + QStringLiteral(".proc")));
    // A short write counts as failure. The file is closed when script is destroyed at return, so
    // the text is on disk before the device reads it.
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size())
        return nullptr;
    return dir;
}

} // namespace

// Faults of the module start that end the run before the communication init.
TEST_F(InitCommTaskTest, LanguageModuleVersionAndMissingDictionaryFaults)
{
    struct Case {
        const char* name;
        int language;           // the program's language bit
        std::map<std::string, std::string> switches;
        QByteArray script;      // empty: the default module
        int fault;
        QString text;           // empty: not looked at
        bool serialPosted;
        bool dictsLoading;
    };
    const Case cases[] = {
        // The device's descriptor offers Czech and English only.
        {"language the device lacks", 4, {}, {}, INITCOMM_FAULT_LANGUAGE, QString(), false, false},
        {"module version 4", 2, {{"module-version", "4"}}, {}, INITCOMM_FAULT_MODULE_START,
         QLatin1String(kFaultModuleVersion), true, false},
        {"module version 1", 2, {{"module-version", "1"}}, {}, INITCOMM_FAULT_MODULE_START,
         QLatin1String(kFaultModuleVersion), true, false},
        {"module dictionary the device lacks", 2, {},
         "module serial 78\nmodule version 3\nmodule dict nosuchdict\nslot 0 text 1\n", INITCOMM_FAULT_DICTIONARY,
         QString(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearMessages();
        // dir keeps this case's folder alive through Run and TearDown; the folder is removed when
        // the iteration ends.
        std::unique_ptr<QTemporaryDir> dir;
        std::map<std::string, std::string> switches = c.switches;
        if (!c.script.isEmpty()) {
            dir = ContentWithScript(QStringLiteral("faulty"), c.script);
            ASSERT_TRUE(dir);
            contentDir = dir->path();
            switches["script"] = "faulty";
        }
        LangSelect(c.language);
        StartDevice(switches);
        Run();
        // Restored right after Run and before the checks, so the next case starts with language 2
        // and the default content.
        LangSelect(2);
        contentDir.clear();
        EXPECT_EQ(FaultCode(), c.fault);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(Last(TInitCommTask_initCommTaskFault)->faultText, c.text);
        }
        EXPECT_EQ(Count(TInitCommTask_setModuleSerial), c.serialPosted ? 1 : 0);
        EXPECT_EQ(Count(TInitCommTask_loadingDict), c.dictsLoading ? 1 : 0);
        // No case gets as far as the communication init.
        EXPECT_EQ(Count(TInitCommTask_initComm), 0);
        EXPECT_TRUE(Requests(c_zvpOVIRA_INIT).empty());
        if (c.fault == INITCOMM_FAULT_LANGUAGE) {
            // The language is checked before any module start is sent.
            EXPECT_EQ(Count(TInitCommTask_startingModule), 0);
            EXPECT_TRUE(Requests(c_zvpMODULE_START).empty());
        }
        if (c.fault == INITCOMM_FAULT_DICTIONARY) {
            EXPECT_FALSE(Last(TInitCommTask_initCommTaskFault)->faultText.isEmpty());
            // Requests 69 never name the missing dictionary.
            for (const auto& r : Requests(69)) {
                EXPECT_FALSE(r.data.startsWith("nosuchdict")) << r.data.constData();
            }
        }
        TearDown();
    }
}

// The window goes away while the task waits for the user's key: the wait
// ends, nothing more is asked of the device and nothing is posted.
TEST_F(InitCommTaskTest, DetachWhileWaitingForAKeyEndsTheRunQuietly)
{
    StartDevice({{"init", "10"}});
    task = std::make_shared<TInitCommTask>();
    task->Setup(comm.get(), config.get());
    Listen(kTaskMessages);
    size_t initsAtDetach = 0;
    // react is set directly, so no key is ever put for this run; the initsAtDetach == 0 check
    // makes it act only once.
    react = [&](const Msg& m) {
        if (m.name == QLatin1String(TInitCommTask_displayInitKomunikace) && Status(m) == 10 && initsAtDetach == 0) {
            initsAtDetach = Requests(c_zvpOVIRA_INIT).size();
            task->Detach();   // and no key is ever put
        }
    };
    handle = velstra::TAbortableTask::Start(task);
    ASSERT_TRUE(PumpUntil([&] { return handle.Finished(); }, 30000)) << "the task still waits for its key";
    EXPECT_TRUE(testsupport::DeliverQueued());
    EXPECT_GT(initsAtDetach, 0u);
    // No init request follows the detach.
    EXPECT_EQ(Requests(c_zvpOVIRA_INIT).size(), initsAtDetach);
    EXPECT_EQ(Count(TInitCommTask_initCommTaskFault), 0);
    EXPECT_EQ(Count(TInitCommTask_initCommTaskDone), 0);
    // Only the screen on which the detach came.
    EXPECT_EQ(Pairs(TInitCommTask_displayInitKomunikace), (std::vector<std::pair<int, int>>{{1, 10}}));
}
