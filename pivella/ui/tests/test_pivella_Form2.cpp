// Pivella's session window offscreen against the device simulator: the
// session start with its requests and records, the status screens and their
// keys, the failures of the start, the main menu and the idle poll, the end
// of a session and the closing of the window; with screenshots in Czech and
// English.
#include "pivella/ui/DeviceCaptionButton.h"
#include "pivella/ui/tests/session_fixture.h"
#include "pivella/ui/tests/settle.h"

#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>

using namespace pivella;
using testsupport::Find;
using pivella::test::BE32;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_Form2"));

constexpr uint32_t kPetrolUnit = 0x01001002;   // engine_petrol, module version 2
constexpr uint32_t kAbsUnit = 0x01002005;      // abs, module version 3

class PivellaForm2 : public pivella::test::SessionWindowTest {
protected:
    void SetUp() override
    {
        SessionWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        WriteIni(QStringLiteral("Zarvo"), QStringLiteral("device"), QStringLiteral("263"));
        setupHook = [this](TForm2& f) {
            f.Setup.autodetectPauseMs = 200;
            f.Setup.firmName = QStringLiteral("Morvek");
            f.OnPanel1 = [this](const TPanel1Change& c) {
                if (c.text)
                    texts << *c.text;
                if (c.title)
                    titles << *c.title;
            };
        };
    }

    // The worker's failure state waits for Back: once what the worker does
    // just before it waits has happened (`before`) and what it posted has
    // been handled, the window is still there, its worker still running.
    bool StaysUntilBack(const std::function<bool()>& before = [] { return true; })
    {
        if (!testsupport::PumpUntil(before, 30000))
            return false;
        pivella::test::Settle();
        return form->isVisible() && !form->WorkerFreed();
    }

    // Presses OK on every status screen that offers it until the main menu shows.
    bool RunToMenu()
    {
        return testsupport::PumpUntil(
            [&] {
                if (Visible("BitBtn12"))
                    Find<QPushButton>(form.get(), QStringLiteral("BitBtn12"))->click();
                return Visible("Panel2");
            },
            60000);
    }

    QStringList texts, titles;
};

} // namespace

TEST_F(PivellaForm2, SessionReachesTheMainMenuAndEndsWithTheClosingItem)
{
    Open();
    ASSERT_TRUE(RunToMenu());
    EXPECT_TRUE(form->SessionStarted());
    EXPECT_EQ(ReadIni(QStringLiteral("Zarvo"), QStringLiteral("device")), QStringLiteral("261"));

    // The requests of the start, in order.
    const std::vector<int> cmds = Commands();
    ASSERT_GE(cmds.size(), 8u);
    EXPECT_EQ(std::vector<int>(cmds.begin(), cmds.begin() + 5), (std::vector<int>{1, 9, 8, 8, 66}));
    const auto first96 = std::find(cmds.begin(), cmds.end(), 96);
    ASSERT_NE(first96, cmds.end());
    EXPECT_GT(std::count(cmds.begin() + 5, first96, 69), 0) << "the dictionaries are fetched";
    EXPECT_TRUE(std::all_of(cmds.begin() + 5, first96, [](int c) { return c == 68 || c == 69; }));

    const QByteArray record = Requests(66).at(0).data;
    ASSERT_EQ(record.size(), 148);
    EXPECT_EQ(BE32(record, 128), kPetrolUnit);
    EXPECT_EQ(uint8_t(record[132]), 0);
    EXPECT_EQ(uint8_t(record[133]), 3) << "the type, the high byte of the type number";
    EXPECT_EQ(uint8_t(record[134]), 0x01);
    EXPECT_EQ(uint8_t(record[135]), 0x01);
    EXPECT_EQ(uint8_t(record[136]) | uint8_t(record[137]), 0);
    EXPECT_EQ(uint8_t(record[138]), 0);
    EXPECT_EQ(uint8_t(record[139]), 1);

    const auto steps = Requests(96);
    ASSERT_GE(steps.size(), 2u);
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(BE32(steps[i].data, 4), i == 0 ? 1u : 4u) << i;
        EXPECT_EQ(BE32(steps[i].data, 12), kPetrolUnit) << i;
    }

    // The main menu: the module's eight entries (the last two, measuring
    // groups and adaptation, are the classic starter's own) and the closing item.
    const std::vector<std::pair<int, int>> expectTags = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4},
                                                         {5, 5}, {6, 6}, {7, 7}, {8, 99}};
    for (const auto& [index, tag] : expectTags) {
        auto* item = Find<QPushButton>(form.get(), QStringLiteral("MenuItem%1").arg(index));
        ASSERT_NE(item, nullptr) << index;
        EXPECT_EQ(item->property("tag").toInt(), tag);
    }
    EXPECT_EQ(Find<QPushButton>(form.get(), QStringLiteral("MenuItem8"))->text(), QStringLiteral("Ukončit spojení"));
    EXPECT_EQ(Find<QPushButton>(form.get(), QStringLiteral("MenuItem9")), nullptr);

    // The idle poll: phase 5 once for the menu, then phase 4, with a pause between.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Requests(112).size() >= 8; }, 60000));
    const auto polls = Requests(112);
    EXPECT_EQ(BE32(polls[0].data, 4), 5u);
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < polls.size(); ++i) {
        EXPECT_EQ(BE32(polls[i].data, 4), 4u) << i;
        if (i >= 2)
            gaps.push_back(polls[i].ms - polls[i - 1].ms);
    }
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GE(gaps[gaps.size() / 2], 45) << "the worker sleeps about 50 ms between polls";
    // The state word the device sent back goes out with the next poll.
    EXPECT_EQ(BE32(polls[2].data, 8), BE32(polls[1].data, 8) + 1);

    // The ping is off during each command 96 and on again after its reply.
    const auto events = link->Events();
    int seen96 = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] != "task 96")
            continue;
        ++seen96;
        std::string before, after;
        for (size_t k = i; k-- > 0;)
            if (events[k].rfind("ping", 0) == 0) {
                before = events[k];
                break;
            }
        for (size_t k = i + 1; k < events.size() && events[k].rfind("task", 0) != 0; ++k)
            if (events[k].rfind("ping", 0) == 0) {
                after = events[k];
                break;
            }
        EXPECT_EQ(before, "ping off") << i;
        EXPECT_EQ(after, "ping on") << i;
    }
    EXPECT_EQ(seen96, int(steps.size()));

    // The closing item: state 11 with OK, then the module is closed and the
    // menu state asked for; the worker closes the window.
    Find<QPushButton>(form.get(), QStringLiteral("MenuItem8"))->click();
    EXPECT_EQ(form->TitleText(), QStringLiteral("Ukončit spojení"));
    EXPECT_EQ(Find<QGroupBox>(form.get(), QStringLiteral("GroupBox5"))->title(), QStringLiteral("Ukončit spojení"));
    ASSERT_TRUE(WaitVisible("BitBtn12"));
    EXPECT_FALSE(Visible("BitBtn11"));
    EXPECT_EQ(Label("StaticText2"), DeviceText(18));
    EXPECT_TRUE(form->isVisible());
    const size_t before = Requests().size();
    testsupport::Click(form.get(), QStringLiteral("BitBtn12"));
    ASSERT_TRUE(WaitClosed());
    std::vector<int> tail;
    const auto all = Requests();
    for (size_t i = before; i < all.size(); ++i)
        if (all[i].command != 112)
            tail.push_back(all[i].command);
    EXPECT_EQ(tail, (std::vector<int>{1, 80}));
    EXPECT_EQ(BE32(QByteArray(reinterpret_cast<const char*>(form->MenuUpdateReply().data()), 20), 14), 0x5A000001u)
        << "the menu state's token is kept for the next request";
    EXPECT_TRUE(form->SessionStarted());
}

TEST_F(PivellaForm2, EachStateIsShownOnceAndOkGoesOn)
{
    Open({{"session.init", "10,22,22,11,33,55,66,77"}});
    ASSERT_TRUE(RunToMenu());
    const QString wait = GetLangText(124);
    const QStringList expected = {
        QString(),                              // the start clears the status
        DeviceText(5), wait,                    // 10, OK
        DeviceText(5) + wait,                   // 22 (twice from the device, shown once)
        DeviceText(18), wait,                   // 11, OK
        wait,                                   // 33
        DeviceText(62), wait,                   // 55, OK
        DeviceText(22) + wait,                  // 66
        GetLangText(125), wait,                 // 77, OK
    };
    EXPECT_EQ(texts, expected);
}

TEST_F(PivellaForm2, BackOnAStateEndsTheStart)
{
    // 99 is no state of the table: with no button shown, Back is offered.
    struct Row {
        const char* code;
        bool ok;
    };
    for (const Row& r : {Row{"10", true}, Row{"44", false}, Row{"55", true}, Row{"77", true}, Row{"-1", false},
                         Row{"99", false}}) {
        SCOPED_TRACE(r.code);
        CloseSession();
        Open({{"session.init", r.code}});
        ASSERT_TRUE(WaitVisible("BitBtn11"));
        EXPECT_EQ(Visible("BitBtn12"), r.ok);
        testsupport::Click(form.get(), QStringLiteral("BitBtn11"));
        ASSERT_TRUE(WaitClosed());
        EXPECT_FALSE(form->SessionStarted());
        EXPECT_EQ(Requests(112).size(), 0u);
    }
}

TEST_F(PivellaForm2, FourModuleRestartsEndTheStart)
{
    Open({{"session.restart", "4"}});
    ASSERT_TRUE(WaitVisible("BitBtn11"));
    EXPECT_EQ(Label("StaticText1"), GetLangText(131));
    std::vector<int> cmds = Commands();
    cmds.erase(std::remove_if(cmds.begin(), cmds.end(), [](int c) { return c == 68 || c == 69; }), cmds.end());
    EXPECT_EQ(cmds, (std::vector<int>{1, 9, 8, 8, 66, 96, 1, 66, 96, 1, 66, 96, 1, 66, 96, 1}));
    // Each restart sends the module record the device gave back.
    const auto starts = Requests(66);
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(starts[0].data.at(0), '\0');
    EXPECT_NE(starts[1].data.at(0), '\0') << "the device's record carries the module's name";
    // The window stays until Back (the start has let go of the link first).
    EXPECT_TRUE(StaysUntilBack([&] { return !link->IsConnected(); }));
    testsupport::Click(form.get(), QStringLiteral("BitBtn11"));
    ASSERT_TRUE(WaitClosed());
}

TEST_F(PivellaForm2, NoConnectionAfterSixAttempts)
{
    StartSim();
    const quint16 port = sim->port();
    sim->stop();
    Make(port);
    form->Setup.timing.connectPolls = 3;
    form->show();
    ASSERT_TRUE(WaitVisible("BitBtn11"));
    EXPECT_EQ(Label("StaticText1"), GetLangText(129));
    EXPECT_FALSE(Visible("BitBtn12"));
    EXPECT_TRUE(StaysUntilBack()) << "the window closes only after Back";
    testsupport::Click(form.get(), QStringLiteral("BitBtn11"));
    ASSERT_TRUE(WaitClosed());
}

TEST_F(PivellaForm2, LanguageCheck)
{
    // Mask 0 offers every language.
    Open({{"hw-languages", "0"}});
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Requests(66).size() == 1; }));
    CloseSession();

    // A mask without the program's language: the box, then the window closes.
    Open({{"hw-languages", "0x40"}});
    QMessageBox* box = testsupport::WaitForWindow<QMessageBox>({}, 60000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(44));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Morvek"));
    EXPECT_FALSE(Visible("BitBtn11"));
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(Requests(66).size(), 0u);
    EXPECT_FALSE(Visible("BitBtn11"));
}

TEST_F(PivellaForm2, DeviceTypeFromTheHardwareReply)
{
    // A reply with a status: the old hardware's type is stored.
    Open({{"hwdesc-status", "3"}});
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Requests(66).size() == 1; }));
    EXPECT_EQ(ReadIni(QStringLiteral("Zarvo"), QStringLiteral("device")), QStringLiteral("261"));
    CloseSession();

    // No reply at all: the stored type stays.
    WriteIni(QStringLiteral("Zarvo"), QStringLiteral("device"), QStringLiteral("263"));
    StartSim({{"hwdesc-silent", "1"}});
    Make(sim->port());
    form->Setup.timing.requestRounds = 100;
    form->show();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Requests(66).size() == 1; }));
    EXPECT_EQ(ReadIni(QStringLiteral("Zarvo"), QStringLiteral("device")), QStringLiteral("263"));
}

TEST_F(PivellaForm2, ModuleVersions)
{
    struct Row {
        uint32_t unit;
        const char* version;   // override, or empty: the script's own
        bool accepted;
    };
    for (const Row& r : {Row{kPetrolUnit, "", true}, Row{kAbsUnit, "", true}, Row{kAbsUnit, "4", false}}) {
        SCOPED_TRACE(r.unit);
        CloseSession();
        selection.ecuId = r.unit;
        std::map<std::string, std::string> s;
        if (*r.version)
            s["session.module-version"] = r.version;
        Open(s);
        if (r.accepted) {
            ASSERT_TRUE(testsupport::PumpUntil([&] { return !Requests(96).empty(); }));
            continue;
        }
        QMessageBox* box = testsupport::WaitForWindow<QMessageBox>({}, 60000);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), GetLangText(52) + QStringLiteral("#1001 error module version "));
        EXPECT_EQ(box->windowTitle(), GetLangText(51));
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        box->button(QMessageBox::Ok)->click();
        ASSERT_TRUE(WaitVisible("BitBtn11"));
        EXPECT_TRUE(Requests(96).empty());
        testsupport::Click(form.get(), QStringLiteral("BitBtn11"));
        ASSERT_TRUE(WaitClosed());
    }
}

TEST_F(PivellaForm2, OnlyTheClosingEntryEndsAsAutodetection)
{
    Open({{"session.no-procedures", "1"}});
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        if (Visible("BitBtn12"))
            Find<QPushButton>(form.get(), QStringLiteral("BitBtn12"))->click();
        return !form->isVisible() && form->WorkerFreed();
    }));
    EXPECT_TRUE(titles.contains(QStringLiteral("Autodetekce dokončena!")));
    EXPECT_TRUE(form->SessionStarted());
    EXPECT_FALSE(Visible("Panel2")) << "no main menu";
    std::vector<int> cmds = Commands();
    const auto phase5 = std::find(cmds.begin(), cmds.end(), 112);
    ASSERT_NE(phase5, cmds.end());
    EXPECT_EQ(std::vector<int>(phase5 + 1, cmds.end()), (std::vector<int>{1, 80}));
    EXPECT_EQ(BE32(QByteArray(reinterpret_cast<const char*>(form->MenuUpdateReply().data()), 20), 14), 0x5A000001u);

    // A failed command 80 leaves the reply all zero.
    CloseSession();
    StartSim({{"session.no-procedures", "1"}});
    devsim::Faults f;
    f.dropAfter = 0;
    f.faultCmd = 80;
    sim->setFaults(f);
    Make(sim->port());
    std::fill(form->Data().menuUpdateReply.begin(), form->Data().menuUpdateReply.end(), uint8_t(0x77));
    form->show();
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        if (Visible("BitBtn12"))
            Find<QPushButton>(form.get(), QStringLiteral("BitBtn12"))->click();
        return !form->isVisible() && form->WorkerFreed();
    }));
    EXPECT_EQ(Requests(80).size(), 1u);
    const auto& reply = form->MenuUpdateReply();
    EXPECT_TRUE(std::all_of(reply.begin(), reply.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(PivellaForm2, IdlePollFailureEndsTheSessionWithTheErrorState)
{
    Open();
    ASSERT_TRUE(RunToMenu());
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Requests(112).size() >= 3; }));
    devsim::Faults f;
    f.dropAfter = 0;
    f.faultCmd = 112;
    sim->setFaults(f);
    ASSERT_TRUE(WaitVisible("BitBtn11"));
    EXPECT_TRUE(Visible("Panel1"));
    EXPECT_FALSE(Visible("BitBtn12"));
    EXPECT_EQ(Label("StaticText2"), DeviceText(21));
    EXPECT_TRUE(StaysUntilBack());
    testsupport::Click(form.get(), QStringLiteral("BitBtn11"));
    ASSERT_TRUE(WaitClosed());
    EXPECT_TRUE(Find<QWidget>(form.get(), QStringLiteral("AdvPolyBox1"))->findChildren<QPushButton*>().isEmpty())
        << "the main menu is cleared";
}

TEST_F(PivellaForm2, ClosingDuringTheStartGivesTheStartUpWithoutAKey)
{
    Open();
    ASSERT_TRUE(WaitVisible("BitBtn12"));   // the worker waits for the state key
    const size_t from = Mark();
    EXPECT_TRUE(TitleBarClose());
    EXPECT_TRUE(form->isVisible()) << "only the worker closes the window";
    ASSERT_TRUE(WaitClosed());
    EXPECT_FALSE(form->SessionStarted());
    std::vector<int> after;
    for (const auto& r : Requests(-1, from))
        after.push_back(r.command);
    EXPECT_TRUE(std::none_of(after.begin(), after.end(), [](int c) { return c == 96 || c == 66; }))
        << "the start goes no further";

    // The program ends while a session runs: the window goes at once.
    form->show();
    ASSERT_TRUE(WaitVisible("BitBtn12"));
    form.reset();
}

// The window closed while the start waits for the device's reply to one of
// its requests (the device holds it for ten minutes): the start is given up
// at once, not when the device answers or the request's time-out ends the
// wait, and the device is told nothing more; a second close changes nothing.
// Every request of the start gets a receive time-out of a minute here, so
// that a start that waited for the time-out would fail the bound, which is
// that time-out less a margin and never stretched.
TEST_F(PivellaForm2, ClosingWhileTheStartWaitsForTheDeviceGivesItUpAtOnce)
{
    constexpr int32_t kRecvTimeout10ms = 6000;
    struct Case {
        const char* phase;
        int command;
        int title;   // Pivella's text on the status screen meanwhile
    };
    const Case cases[] = {
        {"the module start", 66, 130},     {"the greeting", 1, 128},
        {"the hardware descriptor", 9, 128}, {"the handshake", 8, 128},
        {"a dictionary", 69, 160},         {"a step of the communication init", 96, 133},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        CloseSession();
        StartSim();
        ASSERT_TRUE(sim);
        devsim::Faults hold;
        hold.delayMs = 600000;
        hold.faultCmd = c.command;
        hold.faultTimes = 1;
        sim->setFaults(hold);
        Make(sim->port());
        link->minRecvTimeout = kRecvTimeout10ms;
        form->show();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return sim->faultUses() == 1; }, 60000));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Label("StaticText1") == GetLangText(c.title); }, 10000))
            << Label("StaticText1").toStdString();
        const size_t from = Mark();
        EXPECT_TRUE(TitleBarClose());
        EXPECT_TRUE(form->isVisible()) << "only the worker closes the window";
        EXPECT_TRUE(TitleBarClose());
        ASSERT_TRUE(testsupport::PumpUntilUnstretched([&] { return !form->isVisible() && form->WorkerFreed(); },
                                                      kRecvTimeout10ms * 10 - 15000))
            << "the start waited for the device";
        EXPECT_FALSE(form->SessionStarted());
        EXPECT_TRUE(Requests(-1, from).empty()) << "the device is told nothing more";
        EXPECT_TRUE(testsupport::PumpUntil([&] { return !link->IsConnected(); }, 10000)) << "the link goes down";
    }
}

// The communication init's question (state 10, with OK and Back), the
// module started: closing the window gives the start up as Back on the
// question does, and neither tells the device anything more (no further
// step, no module end, no menu update).
TEST_F(PivellaForm2, ClosingAtTheInitQuestionEndsTheStartAsItsBackDoes)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed from the title bar" : "Back");
        CloseSession();
        Open({{"session.init", "10"}});
        ASSERT_TRUE(WaitVisible("BitBtn12"));
        ASSERT_TRUE(Visible("BitBtn11"));
        ASSERT_EQ(Label("StaticText2"), DeviceText(5));
        ASSERT_EQ(Requests(66).size(), 1u) << "the module has started";
        const size_t from = Mark();
        if (close)
            EXPECT_TRUE(TitleBarClose());
        else
            testsupport::Click(form.get(), QStringLiteral("BitBtn11"));
        ASSERT_TRUE(WaitClosed());
        EXPECT_FALSE(form->SessionStarted());
        std::vector<int> after;
        for (const auto& r : Requests(-1, from))
            after.push_back(r.command);
        EXPECT_EQ(after, std::vector<int>{}) << "the device is told nothing more";
    }
}

TEST_F(PivellaForm2, PanelSwitchIsRememberedForTheProgram)
{
    StartSim();
    Make(sim->port());
    form->SetTitleText(QStringLiteral("A"));
    form->ShowPanel(3);
    EXPECT_EQ(Label("StaticText3"), QStringLiteral("A"));
    form->SetTitleText(QStringLiteral("B"));
    form->ShowPanel(3);
    EXPECT_EQ(Label("StaticText3"), QStringLiteral("A")) << "the same panel again changes nothing";
    EXPECT_EQ(TForm2::LastPanel(), 3);
    form->ShowPanel(42);
    EXPECT_EQ(TForm2::LastPanel(), 1) << "any other number shows panel 1";

    // Another showing starts on panel 1 without switching again; the panels
    // still show as they should.
    auto second = std::make_unique<TForm2>();
    second->Setup.suiteDir = form->Setup.suiteDir;
    EXPECT_EQ(TForm2::LastPanel(), 1);
    second->show();
    EXPECT_TRUE(Find<QWidget>(second.get(), QStringLiteral("Panel1"))->isVisible());
    for (int i = 2; i <= 8; ++i)
        EXPECT_FALSE(Find<QWidget>(second.get(), QStringLiteral("Panel%1").arg(i))->isVisible()) << i;
    second.reset();
}

TEST_F(PivellaForm2, ParamFontAndLastSavedFile)
{
    StartSim();
    Make(sim->port());
    selection.ecuId = 0;   // the start refuses: the window closes by itself
    form->SetSelection(selection);
    struct Row {
        const char* stored;
        int index;
        const char* written;
    };
    for (const Row& r : {Row{"12", 1, "12"}, Row{"99", 1, "12"}, Row{"-16", 3, "-16"}, Row{"x", 2, "16"},
                         Row{"-8", 0, "-8"}, Row{"0x10", 2, "0x10"}}) {
        SCOPED_TRACE(r.stored);
        WriteIni(QStringLiteral("Appearance"), QStringLiteral("ParamFont"), QLatin1String(r.stored));
        form->show();
        EXPECT_EQ(form->ParamFontIndex(), r.index);
        ASSERT_TRUE(WaitClosed());
        EXPECT_EQ(ReadIni(QStringLiteral("Appearance"), QStringLiteral("ParamFont")), QLatin1String(r.written));
    }
    EXPECT_TRUE(Requests().empty()) << "no control unit: nothing is asked of the device";

    // The same car keeps the last saved file; another one forgets it.
    form->LastSavedFile = QStringLiteral("/tmp/a.err");
    form->show();
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(form->LastSavedFile, QStringLiteral("/tmp/a.err"));
    selection.car = 0x0202;
    form->SetSelection(selection);
    form->show();
    ASSERT_TRUE(WaitClosed());
    EXPECT_TRUE(form->LastSavedFile.isEmpty());
    EXPECT_EQ(form->LastSavedCar, 0x0202);
}

TEST_F(PivellaForm2, Screenshots)
{
    for (const char* lang : {"cs", "en"}) {
        SCOPED_TRACE(lang);
        CloseSession();
        LangSelect(QLatin1String(lang) == QLatin1String("cs") ? 1 : 2);
        Open();
        form->SetVehicleLines({QStringLiteral("Aldora, Veloce 1.4 TSI"), QStringLiteral("2015 - 2020"),
                               QStringLiteral("Sorin ME17.9 (1.4 TSI)")});
        form->resize(900, 680);
        ASSERT_TRUE(WaitVisible("BitBtn12"));
        ASSERT_TRUE(Visible("BitBtn11"));
        pivella::test::Settle();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_status"), QLatin1String(lang));

        // A main menu of eleven items; device texts are plain text.
        TMenuEntries items;
        const char* const captions[] = {"Identifikace řídící jednotky", "Čtení závad", "Mazání závad",
                                        "Parametry", "Akční členy", "Přizpůsobení", "Kódování",
                                        "Základní nastavení", "Servisní interval", "<b>Servis & adaptace</b>"};
        for (int j = 0; j < 10; ++j)
            items.push_back({QString::fromUtf8(captions[j]), j});
        items.push_back({GetLangText(127), 99});
        form->msg_menuItems(items);
        form->msg_showMenu();
        pivella::test::Settle();
        auto* ninth = Find<QPushButton>(form.get(), QStringLiteral("MenuItem8"));
        auto* first = Find<QPushButton>(form.get(), QStringLiteral("MenuItem0"));
        EXPECT_EQ(ninth->y(), first->y()) << "the ninth item opens the right column";
        EXPECT_GT(ninth->x(), first->x() + first->width());
        // The device's bold tags make the item bold; every other character shows as written.
        auto* marked = Find<TDeviceCaptionButton>(form.get(), QStringLiteral("MenuItem9"));
        ASSERT_NE(marked, nullptr);
        EXPECT_EQ(marked->text(), QStringLiteral("Servis && adaptace"));
        EXPECT_EQ(marked->CaptionDocument()->toPlainText(), QStringLiteral("Servis & adaptace"));
        EXPECT_EQ(marked->CaptionDocument()->begin().begin().fragment().charFormat().fontWeight(), QFont::Bold);
        EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("StaticText2"))->textFormat(), Qt::PlainText);
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_menu"), QLatin1String(lang));
    }
}

// Closed by the user at the main menu: the window stays on the end's state
// (here a module that takes its time to end) with no key to press. (Its
// name does not end in "Screenshots": a behaviour case, it runs under the
// sanitizers too.)
TEST_F(PivellaForm2, SessionEndAfterACloseRequestScreenshotsShowNoKey)
{
    for (const char* lang : {"cs", "en"}) {
        SCOPED_TRACE(lang);
        CloseSession();
        LangSelect(QLatin1String(lang) == QLatin1String("cs") ? 1 : 2);
        // The device's texts in the language of the program.
        setupHook = [this, lang](TForm2& f) {
            dict->Ext = dict->Ext2 = QLatin1String(lang) == QLatin1String("cs") ? QStringLiteral("dcz") : QStringLiteral("den");
            f.Setup.firmName = QStringLiteral("Morvek");
        };
        Open({{"session.quit-polls", "-1"}});
        form->SetVehicleLines({QStringLiteral("Aldora, Veloce 1.4 TSI"), QStringLiteral("2015 - 2020"),
                               QStringLiteral("Sorin ME17.9 (1.4 TSI)")});
        form->resize(900, 680);
        ASSERT_TRUE(RunToMenu());
        EXPECT_TRUE(TitleBarClose());
        const QString ending = DeviceText(22) + GetLangText(124);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("Panel1") && Label("StaticText2") == ending; }, 30000));
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(Visible("BitBtn11"));
        EXPECT_FALSE(Visible("BitBtn12"));
        pivella::test::Settle();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_closing"), QLatin1String(lang));
    }
}
