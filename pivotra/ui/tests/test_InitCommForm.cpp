// The session window offscreen against the simulated device: one whole
// session per control-unit script (status screens, the procedure buttons, a
// question answered Yes and No, a menu left, a continue screen declined, the
// quit with its status screens), the automatic detection handing its result
// to the configuration, closing in every phase, the view layer's named
// controls, and screenshots. The simulator's request log shows each answer.
//
// Not in the ThreadSanitizer run: a shown window's pictures go through Qt's
// own image thread pool, which that build cannot see into; the worker and
// the task are checked there by their own tests.
#include "common/ThreadMessaging.h"
#include "common/byte_order.h"
#include "device/Communication.h"
#include "device/DConfiguration.h"
#include "device/ZV_Dict.h"
#include "device/ZV_Menu.h"
#include "pivotra/CommThread.h"
#include "pivotra/Lang.h"
#include "pivotra/Ovira.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ui/InitCommView.h"
#include "pivotra/ui/OviraParam.h"
#include "pivotra/ui/ParamRowList.h"
#include "pivotra/ui/tests/param_window_fixture.h"
#include "testsupport/testsupport_ui.h"
#include "tools/devsim/content.h"
#include "tools/devsim/procedures.h"
#include "tools/devsim/server.h"
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <algorithm>
#include <deque>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace pivotra;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_InitCommForm"));

constexpr int kTimeoutMs = 60000;

QString ContentDir()
{
    return testsupport::SourceDir() + QStringLiteral("/tools/devsim/content");
}

bool Visible(QWidget* root, const char* name)
{
    QWidget* w = Find(root, QLatin1String(name));
    return w && w->isVisible();
}

QString LabelText(QWidget* root, const char* name)
{
    auto* l = Find<QLabel>(root, QLatin1String(name));
    return l ? l->text() : QString();
}

using paramwindow::FindUnit;
using paramwindow::UnitChoice;

// One display answer the program sent (request 100 with data).
struct Answer {
    uint32_t kind;
    int32_t result;
    uint32_t status;
    bool operator<(const Answer& o) const
    {
        return std::tie(kind, result, status) < std::tie(o.kind, o.result, o.status);
    }
};

class InitCommFormTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (form) {
            form->close();
            testsupport::PumpUntil([&] { return !form->SessionRunning(); }, kTimeoutMs);
            form.reset();
        }
        comm.reset();
        config.reset();
        if (server)
            server->stop();
        LangSelect(2);
    }

    // The simulator, the settings and the command layer for a unit of the script.
    void Start(const QString& script, int lang = 2, std::map<std::string, std::string> switches = {})
    {
        LangSelect(lang);
        QString error;
        ASSERT_TRUE(devsim::LoadContentSet(ContentDir(), set, &error)) << error.toStdString();
        choice = FindUnit(set, script);
        ASSERT_TRUE(choice.found) << script.toStdString();
        devsim::Options o;
        o.contentDir = ContentDir();
        o.port = 0;
        o.settings["session.refresh-ms"] = "20";
        for (const auto& [k, v] : switches)
            o.settings["session." + k] = v;
        server = std::make_unique<devsim::Server>(o);
        ASSERT_TRUE(server->start(0)) << server->errorText().toStdString();

        config = paramwindow::SessionConfig(home.path(), choice, script, lang);
        config->SetTextLookup(GetLangText);
        comm = std::make_unique<velstra::TDCommunication>(config.get());
        comm->createTCPIP();
        comm->SetTcpPort(QString::number(server->port()));

        if (!form) {
            form = std::make_unique<TfrmInitComm>();
            form->OnSessionClosed = [this] { ++closedCount; };
        }
    }

    void Open()
    {
        form->Prepare(config.get(), comm.get());
        ASSERT_TRUE(form->Ready);
        form->show();
    }

    // Answers the task's status screens with OK until the menu shows.
    bool WaitForMenu()
    {
        return testsupport::PumpUntil(
            [&] {
                if (Visible(form.get(), "panelLoad") && Visible(form.get(), "btnLoadOK"))
                    testsupport::Click(form.get(), QStringLiteral("btnLoadOK"));
                return Visible(form.get(), "panelMenu") && Find(form.get(), QStringLiteral("menuButton0"));
            },
            kTimeoutMs);
    }

    QPushButton* MenuButtonWithTag(int tag)
    {
        for (int i = 0;; ++i) {
            auto* b = Find<QPushButton>(form.get(), QStringLiteral("menuButton%1").arg(i));
            if (!b)
                return nullptr;
            if (b->property("Tag").toInt() == tag)
                return b;
        }
    }

    bool RunProcedure(int tag)
    {
        QPushButton* b = MenuButtonWithTag(tag);
        if (!b)
            return false;
        QTest::mouseClick(b, Qt::LeftButton);
        return testsupport::PumpUntil([&] { return !Visible(form.get(), "panelMenu"); }, kTimeoutMs);
    }

    // Waits for the procedure's screen of that kind (a new one).
    bool WaitForScreen(uint32_t kind)
    {
        return testsupport::PumpUntil(
            [&] {
                const char* page = kind == SCREEN_AUTOMATIC_MENU ? "panelAMenu"
                                   : kind == SCREEN_PARAMETERS   ? "panelParam"
                                                                 : "panelDialog";
                return form->Record->ScreenKind == kind && Visible(form.get(), page);
            },
            kTimeoutMs);
    }

    bool BackOnMenu()
    {
        return testsupport::PumpUntil([&] { return Visible(form.get(), "panelMenu"); }, kTimeoutMs);
    }

    // Every display answer of the run, decoded from the simulator's request log.
    std::vector<Answer> Answers() const
    {
        std::vector<Answer> out;
        for (const auto& r : server->requestLog().entries()) {
            if (r.command != c_zvpOVIRA_RUN_DISPLAY || r.data.size() < 64)
                continue;
            te_TA rec;
            te_TA_FromDevice(rec, reinterpret_cast<const uint8_t*>(r.data.constData()),
                             static_cast<size_t>(r.data.size()), false);
            out.push_back({rec.ScreenKind, rec.Result, rec.Answer});
        }
        return out;
    }
    bool Answered(uint32_t kind, int32_t result, uint32_t status) const
    {
        for (const Answer& a : Answers())
            if (a.kind == kind && a.result == result && (result != RESULT_ANSWERED || a.status == status))
                return true;
        return false;
    }

    // Quit: the quit status, then the ended session's OK, then the window closes.
    bool Quit()
    {
        const int closed = closedCount;
        QPushButton* quit = MenuButtonWithTag(PROC_QUIT);
        if (!quit)
            return false;
        QTest::mouseClick(quit, Qt::LeftButton);
        const bool ended = testsupport::PumpUntil(
            [&] { return Visible(form.get(), "panelLoad") && Visible(form.get(), "btnLoadOK"); }, kTimeoutMs);
        EXPECT_TRUE(ended);
        EXPECT_FALSE(Visible(form.get(), "btnLoadBack"));
        testsupport::Click(form.get(), QStringLiteral("btnLoadOK"));
        return testsupport::PumpUntil([&] { return closedCount > closed && !form->isVisible(); }, kTimeoutMs);
    }

    testsupport::IsolatedHome home;
    devsim::ContentSet set;
    UnitChoice choice;
    std::unique_ptr<devsim::Server> server;
    std::unique_ptr<velstra::TDConfiguration> config;
    std::unique_ptr<velstra::TDCommunication> comm;
    std::unique_ptr<TfrmInitComm> form;
    int closedCount = 0;
};

class SessionPerScript : public InitCommFormTest, public ::testing::WithParamInterface<const char*> {};

} // namespace

TEST_P(SessionPerScript, StatusScreensProceduresAndQuit)
{
    const QString name = QLatin1String(GetParam());
    QString error;
    const auto script = devsim::ParseScript(devsim::ScriptPath(ContentDir(), name), &error);
    ASSERT_TRUE(script) << error.toStdString();
    Start(name);
    Open();

    if (name == QLatin1String("autodetect")) {
        // The detection ends the session by itself: "Autodetect completed!",
        // then the window closes and the vehicle page gets the units found.
        config->AutodetectECU123 = config->ECU123;
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] {
                if (Visible(form.get(), "btnLoadOK"))
                    testsupport::Click(form.get(), QStringLiteral("btnLoadOK"));
                return LabelText(form.get(), "lblLoad1") == GetLangText(194);
            },
            kTimeoutMs));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return closedCount == 1 && !form->isVisible(); }, kTimeoutMs));
        EXPECT_EQ(config->DetectCar123, choice.vehicle);
        ASSERT_NE(config->GetDetectMenu(), nullptr);
        EXPECT_GT(config->GetDetectMenu()->RecordCount, 2);
        EXPECT_TRUE(config->History.isEmpty()) << "a detection is not a history entry";
        EXPECT_FALSE(form->SessionRunning());
        return;
    }

    ASSERT_TRUE(WaitForMenu());
    // One button per offered slot, in slot order, then Quit.
    std::vector<int> tags;
    for (int i = 0;; ++i) {
        auto* b = Find<QPushButton>(form.get(), QStringLiteral("menuButton%1").arg(i));
        if (!b)
            break;
        tags.push_back(b->property("Tag").toInt());
        EXPECT_FALSE(b->text().isEmpty());
    }
    std::vector<int> expected;
    for (int k = 0; k < OVIRA_SLOT_COUNT; ++k)
        if (form->MainRecord.Entry(k, form->LittleEndian) != 0)
            expected.push_back(k);
    expected.push_back(PROC_QUIT);
    EXPECT_EQ(tags, expected);
    EXPECT_EQ(Find<QPushButton>(form.get(), QStringLiteral("menuButton%1").arg(tags.size() - 1))->text(),
              GetLangText(160));
    EXPECT_EQ(form->property("connectionState").toInt(), CONN_WORKING);

    // Clear faults: Yes, the message goes by, the final screen's OK.
    ASSERT_TRUE(RunProcedure(2));
    ASSERT_TRUE(WaitForScreen(SCREEN_QUESTION));
    EXPECT_TRUE(Visible(form.get(), "panelAHeader"));
    EXPECT_EQ(LabelText(form.get(), "lblAHeader"), MenuButtonWithTag(2) ? MenuButtonWithTag(2)->text() : form->ProcedureTitle);
    EXPECT_FALSE(Find<QTextEdit>(form.get(), QStringLiteral("memoDialog"))->toPlainText().isEmpty());
    EXPECT_EQ(Find<QPushButton>(form.get(), QStringLiteral("btnDialogOK"))->text(), GetLangText(184));
    EXPECT_EQ(Find<QPushButton>(form.get(), QStringLiteral("btnDialogBack"))->text(), GetLangText(185));
    testsupport::Click(form.get(), QStringLiteral("btnDialogOK"));
    ASSERT_TRUE(WaitForScreen(SCREEN_FINAL));
    EXPECT_FALSE(Visible(form.get(), "btnDialogBack"));
    testsupport::Click(form.get(), QStringLiteral("btnDialogOK"));
    ASSERT_TRUE(BackOnMenu());
    EXPECT_TRUE(Answered(SCREEN_QUESTION, RESULT_ANSWERED, ANSWER_CONFIRMED));
    EXPECT_TRUE(Answered(SCREEN_MESSAGE, RESULT_ANSWERED, ANSWER_CONFIRMED));
    EXPECT_TRUE(Answered(SCREEN_FINAL, RESULT_ANSWERED, ANSWER_CONFIRMED));
    EXPECT_TRUE(Answered(SCREEN_QUESTION, RESULT_NOTHING_YET, 0)) << "the question waited for the user";

    // Again, answered No: the device ends the procedure.
    ASSERT_TRUE(RunProcedure(2));
    ASSERT_TRUE(WaitForScreen(SCREEN_QUESTION));
    testsupport::Click(form.get(), QStringLiteral("btnDialogBack"));
    ASSERT_TRUE(BackOnMenu());
    EXPECT_TRUE(Answered(SCREEN_QUESTION, RESULT_ANSWERED, ANSWER_DECLINED));

    // A menu of sub-procedures: an entry chosen, its screen left, the menu left.
    for (const auto& [number, proc] : script->procedures) {
        if (proc.screens.empty() || proc.screens.front().kind != SCREEN_AUTOMATIC_MENU)
            continue;
        ASSERT_TRUE(RunProcedure(number));
        ASSERT_TRUE(WaitForScreen(SCREEN_AUTOMATIC_MENU));
        auto* entry = Find<QPushButton>(form.get(), QStringLiteral("menuAButton0"));
        ASSERT_NE(entry, nullptr);
        const uint32_t entryNumber = static_cast<uint32_t>(entry->property("Tag").toInt());
        QTest::mouseClick(entry, Qt::LeftButton);
        // Whatever the entry shows is left (Back, No, or the close button).
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] {
                if (Visible(form.get(), "panelAMenu") && Find(form.get(), QStringLiteral("menuAButton0")) &&
                    form->Record->ScreenKind == SCREEN_AUTOMATIC_MENU && Answered(SCREEN_AUTOMATIC_MENU, 1, ANSWER_MENU_CHOICE + entryNumber))
                    return true;
                if (Visible(form.get(), "btnDialogBack"))
                    testsupport::Click(form.get(), QStringLiteral("btnDialogBack"));
                else if (Visible(form.get(), "panelDialog") && Visible(form.get(), "btnDialogOK"))
                    testsupport::Click(form.get(), QStringLiteral("btnDialogOK"));
                else if (Visible(form.get(), "panelParam"))
                    testsupport::Click(form.get(), QStringLiteral("btnClose"));
                return false;
            },
            kTimeoutMs));
        testsupport::Click(form.get(), QStringLiteral("btnClose"));
        ASSERT_TRUE(BackOnMenu());
        EXPECT_TRUE(Answered(SCREEN_AUTOMATIC_MENU, RESULT_ANSWERED, ANSWER_MENU_CHOICE + entryNumber));
        EXPECT_TRUE(Answered(SCREEN_AUTOMATIC_MENU, RESULT_MENU_LEFT, 0));
        EXPECT_EQ(Find(form.get(), QStringLiteral("menuAButton0")), nullptr) << "the menu's buttons go with it";
        break;
    }

    // A continue screen declined.
    for (const auto& [number, proc] : script->procedures) {
        if (proc.screens.empty() || proc.screens.front().kind != SCREEN_CONTINUE)
            continue;
        ASSERT_TRUE(RunProcedure(number));
        ASSERT_TRUE(WaitForScreen(SCREEN_CONTINUE));
        EXPECT_EQ(Find<QPushButton>(form.get(), QStringLiteral("btnDialogOK"))->text(), GetLangText(183));
        testsupport::Click(form.get(), QStringLiteral("btnDialogBack"));
        ASSERT_TRUE(BackOnMenu());
        EXPECT_TRUE(Answered(SCREEN_CONTINUE, RESULT_ANSWERED, ANSWER_DECLINED));
        break;
    }

    // Quit: the session ends, the window closes, the selection goes into the history.
    ASSERT_TRUE(Quit());
    EXPECT_FALSE(form->SessionRunning());
    EXPECT_EQ(config->History.size(), 1);
    EXPECT_EQ(form->Worker(), nullptr);
    EXPECT_EQ(velstra::ThreadMessaging::Count(form->InitTask()->MailboxOwner()), 0);
    std::set<uint32_t> started;
    for (const auto& r : server->requestLog().entries())
        if (r.command == c_zvpOVIRA_RUN_START && r.data.size() >= 4)
            started.insert(velstra::GetU32(reinterpret_cast<const uint8_t*>(r.data.constData()), true));
    EXPECT_TRUE(started.count(2));
    EXPECT_EQ(server->requestLog().count(80), 1u);
    EXPECT_EQ(config->DetectCar123, 0u) << "no detection ran";
}

INSTANTIATE_TEST_SUITE_P(Scripts, SessionPerScript,
                         ::testing::Values("engine_petrol", "engine_diesel", "abs", "airbag", "instrument",
                                           "autodetect"));

namespace {

enum Phase { STATUS_SCREEN, MENU, QUESTION, PARAMETERS, AUTOMATIC_MENU };

// The case's name in CTest.
void PrintTo(Phase phase, std::ostream* os)
{
    static const char* const names[] = {"status_screen", "menu", "question", "parameters", "automatic_menu"};
    *os << names[phase];
}

class ClosingInEveryPhase : public InitCommFormTest, public ::testing::WithParamInterface<Phase> {};

} // namespace

// Closing is a state in every phase: the window gets its last message, the
// session ends on the device, and the next session on the same window starts
// clean. A case per phase.
TEST_P(ClosingInEveryPhase, EndsTheSession)
{
    const Phase phase = GetParam();
    Start(QStringLiteral("engine_petrol"));
    Open();
    if (phase == STATUS_SCREEN) {
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(form.get(), "btnLoadOK"); }, kTimeoutMs));
    } else {
        ASSERT_TRUE(WaitForMenu());
        if (phase == QUESTION) {
            ASSERT_TRUE(RunProcedure(2));
            ASSERT_TRUE(WaitForScreen(SCREEN_QUESTION));
        } else if (phase == PARAMETERS) {
            ASSERT_TRUE(RunProcedure(3));
            ASSERT_TRUE(WaitForScreen(SCREEN_PARAMETERS));
            EXPECT_GT(form->Screen.Rows.size(), 10u);
        } else if (phase == AUTOMATIC_MENU) {
            ASSERT_TRUE(RunProcedure(5));
            ASSERT_TRUE(WaitForScreen(SCREEN_AUTOMATIC_MENU));
        }
    }
    const int closed = closedCount;
    QElapsedTimer t;
    t.start();
    form->close();
    // While the close waits, the load page shows the session's ending
    // (status 66): "Ending communication", and the same with " wait..".
    if (phase != STATUS_SCREEN) {
        QString ending;
        config->Dict->GetText(1, 22, ending);
        EXPECT_TRUE(Visible(form.get(), "panelLoad"));
        EXPECT_EQ(LabelText(form.get(), "lblLoad1"), ending);
        EXPECT_EQ(LabelText(form.get(), "lblLoad2"), ending + GetLangText(157));
        EXPECT_FALSE(Visible(form.get(), "btnLoadOK"));
        EXPECT_FALSE(Visible(form.get(), "btnLoadBack"));
    }
    ASSERT_TRUE(testsupport::PumpUntil([&] { return closedCount > closed && !form->isVisible(); }, kTimeoutMs));
    std::printf("closed in phase %d after %lld ms\n", static_cast<int>(phase), static_cast<long long>(t.elapsed()));
    EXPECT_FALSE(form->SessionRunning());
    EXPECT_EQ(form->Worker(), nullptr);
    EXPECT_EQ(velstra::ThreadMessaging::Count(form->InitTask()->MailboxOwner()), 0);
    if (phase != STATUS_SCREEN) {
        // The module was ended on the device as by Quit (tester present 3).
        bool quit = false;
        for (const auto& r : server->requestLog().entries())
            quit = quit || (r.command == c_zvpTESTER_PRESENT && r.data.size() >= 8 &&
                            velstra::GetU32(reinterpret_cast<const uint8_t*>(r.data.constData()) + 4, true) == 3);
        EXPECT_TRUE(quit);
        EXPECT_FALSE(config->History.isEmpty());
    }
    if (phase == QUESTION) {
        EXPECT_TRUE(Answered(SCREEN_QUESTION, RESULT_ANSWERED, ANSWER_DECLINED));
    } else if (phase == AUTOMATIC_MENU) {
        EXPECT_TRUE(Answered(SCREEN_AUTOMATIC_MENU, RESULT_MENU_LEFT, 0));
    } else if (phase == PARAMETERS) {
        EXPECT_TRUE(Answered(SCREEN_PARAMETERS, RESULT_ANSWERED, ANSWER_CONFIRMED));
    }

    // The same window serves the next session from its start: on the same
    // device after the menu, on a device of its own after the other phases.
    if (phase == MENU) {
        server->requestLog().clear();
    } else {
        comm.reset();
        server->stop();
        server.reset();
        Start(QStringLiteral("engine_petrol"));
    }
    Open();
    ASSERT_TRUE(WaitForMenu());
    ASSERT_TRUE(Quit());
}

INSTANTIATE_TEST_SUITE_P(Phases, ClosingInEveryPhase,
                         ::testing::Values(STATUS_SCREEN, MENU, QUESTION, PARAMETERS, AUTOMATIC_MENU));

// Faults of the module start: no device answers at all, and the window
// offers only Back, which closes it.
TEST_F(InitCommFormTest, NoDeviceShowsTheFaultAndBackCloses)
{
    Start(QStringLiteral("engine_petrol"));
    server->stop();
    Open();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return LabelText(form.get(), "lblLoad1") == GetLangText(162); }, kTimeoutMs));
    EXPECT_TRUE(Visible(form.get(), "btnLoadBack"));
    EXPECT_FALSE(Visible(form.get(), "btnLoadOK"));
    EXPECT_EQ(form->property("connectionState").toInt(), CONN_FAILED);
    testsupport::Click(form.get(), QStringLiteral("btnLoadBack"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return closedCount == 1 && !form->isVisible(); }, kTimeoutMs));
    EXPECT_TRUE(config->History.isEmpty());
}

// The view layer on its own: pages, the indicator, buttons by name, the panel grid, text size.
TEST_F(InitCommFormTest, ViewLayerByName)
{
    form = std::make_unique<TfrmInitComm>();
    SetInitCommForm(form.get());
    form->resize(700, 549);
    form->show();
    const std::vector<std::pair<int, const char*>> pages = {
        {1, "panelLoad"}, {2, "panelMenu"}, {4, "panelParam"}, {5, "panelDialog"}, {6, "panelAMenu"}};
    for (int p = 1; p <= 6; ++p) {
        ShowPage(p);
        for (const auto& [page, name] : pages)
            EXPECT_EQ(Visible(form.get(), name), page == p) << p << " " << name;
        EXPECT_EQ(Visible(form.get(), "panelAHeader"), p > 2) << p;
    }

    SetConnectionState(CONN_CONNECTED);
    EXPECT_FALSE(Visible(form.get(), "spinnerImg"));
    EXPECT_EQ(LabelText(form.get(), "headerConnHint"), GetLangText(131));
    SetConnectionState(7);
    EXPECT_EQ(form->property("connectionState").toInt(), CONN_CONNECTED);
    SetConnectionState(CONN_CONNECTING);
    EXPECT_TRUE(Visible(form.get(), "spinnerImg"));

    // Buttons are found by their numbers until one is missing.
    ShowPage(IC_PAGE_MENU);
    for (int i = 0; i < 3; ++i)
        AddMenuButton(i, QStringLiteral("P&%1").arg(i), 10 + i);
    AddMenuButton(4, QStringLiteral("after a gap"), 14);
    auto* b1 = Find<QPushButton>(form.get(), QStringLiteral("menuButton1"));
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->property("Tag").toInt(), 11);
    EXPECT_EQ(b1->text(), QStringLiteral("P&&1")) << "a device text's & is no shortcut mark";
    ClearMenuButtons();
    ASSERT_TRUE(testsupport::PumpUntil([&] {
        return Find(form.get(), QStringLiteral("menuButton0")) == nullptr &&
               Find(form.get(), QStringLiteral("menuButton2")) == nullptr;
    }));
    EXPECT_NE(Find(form.get(), QStringLiteral("menuButton4")), nullptr);

    // The panel grid: nine cells, the fifth in the middle.
    EXPECT_EQ(ShowParamPanel(9, ITEM_VALUE_ROW, QStringLiteral("x"), QStringLiteral("1"), QString()), 0);
    EXPECT_EQ(ShowParamPanel(-1, ITEM_VALUE_ROW, QStringLiteral("x"), QStringLiteral("1"), QString()), 0);
    EXPECT_EQ(ShowParamPanel(4, ITEM_VALUE_ROW, QStringLiteral("Speed"), QStringLiteral(" 12 "), QStringLiteral("km/h")), 1);
    ASSERT_NE(form->Panels[4], nullptr);
    EXPECT_EQ(form->Panels[4]->objectName(), QStringLiteral("AParam2_4"));
    EXPECT_EQ(Find<QLabel>(form->Panels[4], QStringLiteral("txtFirst"))->text(), QStringLiteral("Speed [km/h]"));
    EXPECT_EQ(form->Panels[4]->ResultText(), QStringLiteral("12"));
    EXPECT_EQ(PanelCell(4), std::make_pair(1, 1));
    EXPECT_EQ(PanelCell(8), std::make_pair(2, 2));
    ShowParamPanel(4, ITEM_VALUE_ROW, QString(), QString(), QStringLiteral("x"));
    EXPECT_EQ(Find<QLabel>(form->Panels[4], QStringLiteral("txtFirst"))->text(), QString());
    EXPECT_EQ(Find<QLabel>(form->Panels[4], QStringLiteral("txtResult"))->text(), QStringLiteral("---"));

    // Rows: named by index, shaded alternately over the shown ones, one
    // under the other; a hidden row takes no place.
    ShowPage(IC_PAGE_PARAM);
    std::deque<TParamRow> rows;
    TParamRows list;
    for (int i = 0; i < 3; ++i)
        list.push_back(&rows.emplace_back(i, ITEM_VALUE_ROW, static_cast<uint32_t>(i)));
    rows[1].Shown = false;
    form->RowList()->SetRows(list);
    TOviraParam* first = form->RowList()->RowWidget(0);
    TOviraParam* third = form->RowList()->RowWidget(2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(form->RowList()->RowWidget(1), nullptr);
    EXPECT_EQ(third->objectName(), QStringLiteral("AParam_2"));
    EXPECT_NE(first->Alternate(), third->Alternate());
    EXPECT_EQ(third->y(), first->y() + first->height());
    form->RowList()->Clear();
    EXPECT_EQ(form->RowList()->BoundWidget(0), nullptr);

    // Text size: within the table, the buttons follow the ends.
    form->ParamFontIndex = 2;
    form->ApplyParamFont(+5);
    EXPECT_EQ(form->ParamFontIndex, 3);
    EXPECT_FALSE(Find(form.get(), QStringLiteral("btnTextBigger"))->isEnabled());
    form->ApplyParamFont(-1);
    form->ApplyParamFont(-1);
    form->ApplyParamFont(-1);
    form->ApplyParamFont(-1);
    EXPECT_EQ(form->ParamFontIndex, 0);
    EXPECT_FALSE(Find(form.get(), QStringLiteral("btnTextSmaller"))->isEnabled());
    form->close();
}

// The screenshot tests, a case per language. The English case's window is
// made while Czech is chosen, as when one window serves the next session in
// the other language: its texts are those of the switch.
class InitCommFormScreenshots : public InitCommFormTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        if (Language() == 2) {
            LangSelect(1);
            form = std::make_unique<TfrmInitComm>();
            form->OnSessionClosed = [this] { ++closedCount; };
        }
    }
    int Language() const { return Code() == QLatin1String("cs") ? 1 : 2; }
    QString Code() const { return QLatin1String(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Languages, InitCommFormScreenshots, ::testing::Values("cs", "en"));

// The window's screens: a status screen, the procedure menu, the
// identification, a question and a fault list.
TEST_P(InitCommFormScreenshots, SessionScreenshots)
{
    const int lang = Language();
    const QString code = Code();
    Start(QStringLiteral("engine_petrol"), lang);
    Open();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(form.get(), "btnLoadOK"); }, kTimeoutMs));
    testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_session_status"), code);
    ASSERT_TRUE(WaitForMenu());
    testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_session_menu"), code);
    // The identification: names and values on the page and in the header.
    ASSERT_TRUE(RunProcedure(0));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->IdentLines.size() >= 8; }, kTimeoutMs));
    testsupport::Click(form.get(), QStringLiteral("headerBtnIdent"));
    testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_session_ident"), code);
    testsupport::Click(form.get(), QStringLiteral("headerBtnAuto"));
    testsupport::Click(form.get(), QStringLiteral("btnClose"));
    ASSERT_TRUE(BackOnMenu());
    ASSERT_TRUE(RunProcedure(2));
    ASSERT_TRUE(WaitForScreen(SCREEN_QUESTION));
    testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_session_question"), code);
    testsupport::Click(form.get(), QStringLiteral("btnDialogBack"));
    ASSERT_TRUE(BackOnMenu());
    ASSERT_TRUE(RunProcedure(1));
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] {
            return form->Record->ScreenKind == SCREEN_PARAMETERS && Visible(form.get(), "panelParam") &&
                   std::any_of(form->Screen.Rows.begin(), form->Screen.Rows.end(),
                               [](TParamRow* r) { return r->ItemType() == ITEM_FAULT_CODE; });
        },
        kTimeoutMs));
    testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_session_faults"), code);
    testsupport::Click(form.get(), QStringLiteral("btnClose"));
    ASSERT_TRUE(BackOnMenu());
    ASSERT_TRUE(Quit());
}

// The parameter screen of a running engine: the list with the statistics
// and mini graphs of the first rows opened, and the panels. The rows follow
// the simulated engine record by record.
TEST_P(InitCommFormScreenshots, ParameterScreenScreenshots)
{
    const int lang = Language();
    const QString code = Code();
    Start(QStringLiteral("engine_petrol"), lang);
    Open();
    ASSERT_TRUE(WaitForMenu());
    testsupport::FillScreen(form.get());
    ASSERT_TRUE(RunProcedure(3));
    ASSERT_TRUE(WaitForScreen(SCREEN_PARAMETERS));
    ASSERT_GE(form->Screen.Rows.size(), 40u);
    // With the tabs the first 32 rows show; the others wait in the selection.
    for (size_t i = 0; i < form->Screen.Rows.size(); ++i)
        EXPECT_EQ(form->Screen.Rows[i]->IsShown(), i < 32) << i;
    for (size_t i : {0, 2, 3, 11})
        Find<QCheckBox>(form->RowWidget(int(i)), QStringLiteral("GraphCheckBox"))->setChecked(true);
    // Enough values for the statistics and a few bars.
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] { return form->Screen.Rows[0]->Statistics().NextSample >= 12 && form->Screen.Rows[11]->Analysed(); }, kTimeoutMs));
    EXPECT_EQ(form->Screen.Rows[0]->NumberKind(), NUMBER_INTEGER);
    EXPECT_EQ(form->Screen.Rows[2]->NumberKind(), NUMBER_DECIMAL);
    EXPECT_FALSE(Find<QLabel>(form->RowWidget(0), QStringLiteral("StatsLabel"))->text().isEmpty());
    EXPECT_TRUE(Find(form.get(), QStringLiteral("btnParamLog"))->isEnabled());
    testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_param_list"), code);

    auto* tabs = Find<QTabWidget>(form.get(), QStringLiteral("paramTabs"));
    tabs->setCurrentWidget(Find(form.get(), QStringLiteral("tabParamPanels")));
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] {
            return form->Panels[8] && !form->Panels[8]->ResultText().isEmpty() &&
                   form->Panels[0]->FirstText() == form->Screen.Rows[0]->Caption();
        },
        kTimeoutMs));
    testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_param_panels"), code);

    testsupport::Click(form.get(), QStringLiteral("btnClose"));
    ASSERT_TRUE(BackOnMenu());
    EXPECT_TRUE(Answered(SCREEN_PARAMETERS, RESULT_ANSWERED, ANSWER_CONFIRMED));
    ASSERT_TRUE(Quit());
}

// The rows' answers go back in the record: flags, and a value text that
// always fits its 40-byte field with its zero.
TEST_F(InitCommFormTest, ParameterRowsWriteTheirAnswersBack)
{
    form = std::make_unique<TfrmInitComm>();
    SetInitCommForm(form.get());
    form->show();
    te_TA& r = *form->Record;
    r = te_TA();
    r.ScreenKind = SCREEN_PARAMETERS;
    r.ScreenFlags = SCREEN_FLAG_NEW_SCREEN;
    r.ItemCount = 3;
    r.Items[0].Code = ITEM_ENTRY_ORIGINAL;
    r.Items[0].Flags = FLAG_PRESENT;
    r.Items[0].Number = 0x00400001;   // a text entry of at most 64 characters
    r.Items[1].Code = ITEM_SWITCH;
    r.Items[1].Flags = FLAG_PRESENT;
    r.Items[1].Number = 2;
    r.Items[2].Code = static_cast<int32_t>(ATTR_LABEL);
    r.Items[2].Flags = FLAG_PRESENT;
    r.Items[2].Number = 77;           // no such row: logged and left
    form->DisplayAutomatRecord();
    EXPECT_EQ(r.Result, RESULT_NOTHING_YET);
    ASSERT_EQ(form->Screen.Rows.size(), 2u);
    EXPECT_TRUE(Visible(form.get(), "panelParam"));

    auto* edit = Find<QLineEdit>(form->RowWidget(0), QStringLiteral("ValueEdit"));
    ASSERT_NE(edit, nullptr);
    const QString typed = QString(60, QLatin1Char('x'));
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    ASSERT_TRUE(testsupport::Click(form->RowWidget(0), QStringLiteral("PrimaryButton")));
    ASSERT_TRUE(testsupport::Click(form->RowWidget(1), QStringLiteral("PrimaryButton")));

    // The next record of the same screen carries the answers.
    r.ScreenFlags = 0;
    form->DisplayAutomatRecord();
    EXPECT_EQ(r.Result, RESULT_NOTHING_YET);
    EXPECT_TRUE(r.Items[0].Flags & FLAG_TEXT_BACK);
    EXPECT_TRUE(r.Items[0].Flags & FLAG_ON);
    EXPECT_TRUE(r.Items[0].Flags & FLAG_SHOWN);
    EXPECT_EQ(r.Items[0].TextString(), typed.left(static_cast<int>(TA_TEXT_MAX_CHARS)));
    EXPECT_EQ(r.Items[0].Text[TA_TEXT_MAX_CHARS], 0);
    EXPECT_TRUE(r.Items[1].Flags & FLAG_ON);
    EXPECT_FALSE(r.Items[1].Flags & FLAG_TEXT_BACK);

    // Back: every further record of the screen is answered as left.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnClose")));
    form->DisplayAutomatRecord();
    EXPECT_EQ(r.Result, RESULT_ANSWERED);
    EXPECT_EQ(r.Answer, ANSWER_CONFIRMED);
    form->DisplayAutomatRecord();
    EXPECT_EQ(r.Result, RESULT_ANSWERED);
    form->close();
}

namespace {

// A procedure of a control-unit script, as one case of the walk below (the
// procedures of a unit run side by side); tag -1 names a script that could
// not be read.
struct ScriptProcedure {
    std::string script;
    int tag = -1;
    std::string error;
};

// The case's name in CTest: "engine_petrol_5".
void PrintTo(const ScriptProcedure& p, std::ostream* os)
{
    *os << p.script << '_' << p.tag;
}

// Every procedure of each script, as the current starter sees them.
std::vector<ScriptProcedure> ProceduresOf(std::initializer_list<const char*> scripts)
{
    std::vector<ScriptProcedure> out;
    for (const char* name : scripts) {
        QString error;
        const auto script = devsim::ParseScript(devsim::ScriptPath(ContentDir(), QLatin1String(name)), &error);
        if (!script) {
            out.push_back({name, -1, error.toStdString()});
            continue;
        }
        for (const auto& [number, proc] : script->procedures)
            out.push_back({name, number, {}});
    }
    return out;
}

} // namespace

// Every procedure of the main record on the default device, as a user goes
// through it: each screen reached and left (a dialog confirmed, a menu's
// entries visited and the menu left, a parameter page watched and closed),
// and the menu back. Only screens the window shows come; the fault rows carry
// their codes; clearing the faults completes and empties the fault memory;
// every value entry steps within the device's limits. One case per procedure,
// each on a device of its own.
class DefaultDevicePerScript : public InitCommFormTest, public ::testing::WithParamInterface<ScriptProcedure> {
protected:
    // One step; after each key it waits until the window has answered a
    // record with it and shown the device's next one.
    void Step()
    {
        // The record count starts again with each procedure: count its changes.
        if (form->DisplayCount != lastCount) {
            lastCount = form->DisplayCount;
            ++records;
        }
        if (records < waitFor)
            return;
        waitFor = records + 2;
        if (Visible(form.get(), "panelDialog")) {
            pages.insert(QStringLiteral("dialog"));
            if (Visible(form.get(), "btnDialogOK"))
                testsupport::Click(form.get(), QStringLiteral("btnDialogOK"));
        } else if (Visible(form.get(), "panelAMenu")) {
            pages.insert(QStringLiteral("menu"));
            QPushButton* next = nullptr;
            bool any = false;
            for (int i = 0; auto* b = Find<QPushButton>(form.get(), QStringLiteral("menuAButton%1").arg(i)); ++i) {
                any = true;
                if (!next && !visited.count(b->property("Tag").toInt()))
                    next = b;
            }
            if (next) {
                visited.insert(next->property("Tag").toInt());
                QTest::mouseClick(next, Qt::LeftButton);
            } else if (any) {
                testsupport::Click(form.get(), QStringLiteral("btnClose"));
            }
        } else if (Visible(form.get(), "panelParam")) {
            pages.insert(QStringLiteral("parameters"));
            faultCaptions.clear();
            const TParamRows& rows = form->Screen.Rows;
            for (size_t r = 0; r < rows.size(); ++r) {
                const TParamRow* row = rows[r];
                if (row->ItemType() == ITEM_FAULT_CODE)
                    faultCaptions.push_back({row->Number(), row->Caption()});
                // Row widgets exist for the rows in view: scroll the row into view.
                TOviraParam* widget = form->RowList()->RowWidget(static_cast<int>(r));
                if (!widget)
                    continue;
                auto* plus = Find<QPushButton>(widget, QStringLiteral("PlusButton"));
                auto* minus = Find<QPushButton>(widget, QStringLiteral("MinusButton"));
                auto* edit = Find<QLineEdit>(widget, QStringLiteral("ValueEdit"));
                if (!plus || !minus || !edit || !plus->isVisible() || !stepped.insert(row->Number()).second)
                    continue;
                // Enough steps to reach either limit from anywhere in between.
                for (int i = 0; i < 200; ++i)
                    QTest::mouseClick(plus, Qt::LeftButton);
                const double max = edit->text().toDouble();
                for (int i = 0; i < 400; ++i)
                    QTest::mouseClick(minus, Qt::LeftButton);
                limits.insert({static_cast<int>(edit->text().toDouble()), static_cast<int>(max)});
            }
            if (++paramSteps > 3) {
                paramSteps = 0;
                testsupport::Click(form.get(), QStringLiteral("btnClose"));
            }
        }
    }

    // Runs the procedure of the tag until the device ends it; the pages it showed.
    std::set<QString> Run(int tag)
    {
        pages.clear();
        visited.clear();
        stepped.clear();
        paramSteps = 0;
        waitFor = records = 0;
        lastCount = -1;
        if (!RunProcedure(tag))
            return pages;
        EXPECT_TRUE(testsupport::PumpUntil(
            [&] {
                Step();
                return Visible(form.get(), "panelMenu");
            },
            kTimeoutMs))
            << "procedure " << tag;
        return pages;
    }

    std::set<QString> pages;
    std::set<int> visited;
    std::set<uint32_t> stepped;   // the entry rows of the procedure stepped to their limits
    int paramSteps = 0, lastCount = -1, records = 0, waitFor = 0;
    std::vector<std::pair<uint32_t, QString>> faultCaptions;   // the fault rows: number, caption
    std::set<std::pair<int, int>> limits;                      // (minimum, maximum) of each entry stepped
};

TEST_P(DefaultDevicePerScript, ProcedureReachesItsScreensAndComesBack)
{
    const ScriptProcedure& param = GetParam();
    ASSERT_GE(param.tag, 0) << param.script << ": " << param.error;
    const QString name = QString::fromStdString(param.script);
    QString error;
    const auto script = devsim::ParseScript(devsim::ScriptPath(ContentDir(), name), &error);
    ASSERT_TRUE(script) << error.toStdString();
    ASSERT_NO_FATAL_FAILURE(Start(name));
    form->Prepare(config.get(), comm.get());
    form->show();
    ASSERT_TRUE(WaitForMenu()) << "the session of a unit of " << name.toStdString();

    std::vector<int> tags;
    for (int i = 0; auto* b = Find<QPushButton>(form.get(), QStringLiteral("menuButton%1").arg(i)); ++i)
        if (b->property("Tag").toInt() != PROC_QUIT)
            tags.push_back(b->property("Tag").toInt());
    std::vector<int> offered;
    for (const auto& [number, proc] : script->procedures)
        offered.push_back(number);
    EXPECT_EQ(tags, offered) << "a button for each of the script's procedures";

    std::set<int> ran = {param.tag};
    EXPECT_FALSE(Run(param.tag).empty());
    if (param.tag == 1) {
        // Read faults: a row per fault, its code before the text where it has one.
        size_t faults = 0;
        for (const devsim::ScreenSpec& sc : script->procedures.at(1).screens)
            if (sc.condition != 2)
                for (const devsim::ItemSpec& it : sc.items)
                    faults += it.code == devsim::kItemFault ? 1 : 0;
        ASSERT_EQ(faultCaptions.size(), faults);
        for (const auto& [number, caption] : faultCaptions) {
            if ((number >> 28) != 7) {
                EXPECT_TRUE(caption.contains(QRegularExpression(QStringLiteral("^[PCBU]?[0-9A-F]{3,}"))))
                    << caption.toStdString();
            }
        }
        if (name == QLatin1String("engine_petrol")) {
            QStringList codes;
            for (const auto& [number, caption] : faultCaptions)
                codes << caption.section(QLatin1Char(' '), 0, 0);
            EXPECT_EQ(codes, QStringList({QStringLiteral("P0301"), QStringLiteral("P0171"), QStringLiteral("U0100"),
                                          QStringLiteral("P0335-1C"), QStringLiteral("16753"),
                                          QStringLiteral("P0420")}));
        }
    }
    if (param.tag == 2) {
        // Clearing the faults (confirmed) completed: none are read any more.
        ran.insert(1);
        Run(1);
        EXPECT_TRUE(faultCaptions.empty());
    }

    // Every value entry of the procedures run stepped to its maximum and its minimum.
    std::set<std::pair<int, int>> expected;
    for (const int tag : ran)
        for (const devsim::ScreenSpec& sc : script->procedures.at(tag).screens)
            for (const devsim::ItemSpec& it : sc.items) {
                const bool stepped = it.code == ITEM_ENTRY_START_STOP || (it.number >> 28) == 1 || (it.number >> 28) == 2;
                if ((it.code == ITEM_ENTRY_START_STOP || it.code == ITEM_ENTRY_ORIGINAL) && stepped && it.hasMin)
                    expected.insert({static_cast<int>(it.min), static_cast<int>(it.max)});
            }
    EXPECT_EQ(limits, expected);

    // Only screens the window shows came: each was answered as its kind asks.
    const std::set<uint32_t> shown = {SCREEN_MESSAGE, SCREEN_QUESTION, SCREEN_NOTICE, SCREEN_CONTINUE,
                                      SCREEN_PARAMETERS, SCREEN_AUTOMATIC_MENU, SCREEN_FINAL};
    for (const Answer& a : Answers())
        EXPECT_TRUE(shown.count(a.kind)) << std::hex << a.kind;
    ASSERT_TRUE(Quit());
}

INSTANTIATE_TEST_SUITE_P(Scripts, DefaultDevicePerScript,
                         ::testing::ValuesIn(ProceduresOf({"engine_petrol", "engine_diesel", "abs", "airbag",
                                                           "instrument", "generic"})));
