// The session window's own screens offscreen against the device simulator's
// "screens" module: the sub-menu, actuator tests, value entries, dialogs and
// fault lists, driven through their named controls, with what goes back to
// the device checked in the simulator's request log.
// Not in the thread checker's set, like the other window tests of the
// session: the hand-overs go through Qt's event queue.
#include "pivella/ScreenExchange.h"
#include "pivella/ui/DeviceCaptionButton.h"
#include "pivella/ui/tests/session_fixture.h"
#include "pivella/ui/tests/settle.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using namespace pivella;
using pivella::test::BE32;
using pivella::test::SessionWindowTest;
using testsupport::Find;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_Screens"));

enum MenuSlot { kActuators = 0, kValues, kDialogs, kFaults, kNoFaults, kSkipped, kClosing = 6 };

class PivellaScreens : public SessionWindowTest {
protected:
    // The session on the screens module, up to its main menu.
    void Open(int refreshMs = 20)
    {
        SessionWindowTest::Open({{"session.script", "screens"}, {"session.refresh-ms", std::to_string(refreshMs)}});
        ASSERT_TRUE(form);
        form->resize(900, 680);
        ASSERT_TRUE(WaitForMenu(kClosing));
    }

    template <class T = QWidget>
    T* W(const QString& name) { return Find<T>(form.get(), name); }
    bool Wait(const std::function<bool()>& f) { return testsupport::PumpUntil(f, 30000); }
    bool BackAtMenu() { return Wait([&] { return Visible("Panel2") && form->Data().runningItem.load() < 0; }); }

    // Waits for an answer since `from` with that answer word (and screen
    // kind, when given); returns it (empty on time-out).
    QByteArray WaitAnswer(size_t from, int32_t answer, uint32_t kind = 0)
    {
        QByteArray found;
        Wait([&] {
            for (const QByteArray& a : Answers(from))
                if (int32_t(BE32(a, 0)) == answer && (kind == 0 || BE32(a, 12) == kind)) {
                    found = a;
                    return true;
                }
            return false;
        });
        return found;
    }
    // The device takes 2.5 s for each record from now on (well within the
    // answer's limit here, 501 looks 10 ms apart); true once one such record
    // has come, so that the next one is under way.
    bool SlowRecords()
    {
        devsim::Faults slow;
        slow.delayMs = 2500;
        slow.faultCmd = 100;
        sim->setFaults(slow);
        const int shown = form->Data().screenCount.load();
        return Wait([&] { return form->Data().screenCount.load() > shown; });
    }
    QPushButton* SubMenuEntry(uint32_t tag)
    {
        for (QPushButton* b : W(QStringLiteral("AdvVerticalPolyList1"))->findChildren<QPushButton*>())
            if (b->property("tag").toUInt() == tag)
                return b;
        return nullptr;
    }
};

} // namespace

TEST_F(PivellaScreens, SubMenuChoiceAndBack)
{
    Open();
    Item(kActuators)->click();
    ASSERT_TRUE(WaitVisible("Panel6"));
    ASSERT_TRUE(Wait([&] { return SubMenuEntry(1) != nullptr; }));
    const auto entries = W(QStringLiteral("AdvVerticalPolyList1"))->findChildren<QPushButton*>();
    EXPECT_EQ(entries.size(), 7) << "the entry without flag bit 0 is not listed";
    EXPECT_EQ(SubMenuEntry(8), nullptr);
    EXPECT_EQ(SubMenuEntry(7)->text(), QStringLiteral("Relé žhavení"));

    size_t from = Mark();
    SubMenuEntry(7)->click();
    const QByteArray chosen = WaitAnswer(from, 1);
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(BE32(chosen, 8), 0x40007u);
    EXPECT_EQ(BE32(chosen, 12), 0x100000Bu);
    // Entry 7 is the switched stepping test: Back ends it and the device shows the sub-menu again.
    ASSERT_TRUE(WaitVisible("Panel7"));
    ASSERT_TRUE(Wait([&] { return W<QPushButton>(QStringLiteral("BitBtn71"))->isVisible(); }));
    Click("BitBtn71");
    ASSERT_TRUE(Wait([&] { return Visible("Panel6") && SubMenuEntry(1); }));

    from = Mark();
    Click("BitBtn61");
    const QByteArray back = WaitAnswer(from, -5);
    ASSERT_FALSE(back.isEmpty());
    EXPECT_EQ(BE32(back, 8), 0u) << "the status as the device sent it";
    EXPECT_TRUE(BackAtMenu());
}

TEST_F(PivellaScreens, ActuatorTestsFollowTheDevice)
{
    Open();
    Item(kActuators)->click();
    ASSERT_TRUE(Wait([&] { return Visible("Panel6") && SubMenuEntry(4); }));

    // Toggled: three presses show Off, ON, Off; Back ends it with 115.
    SubMenuEntry(4)->click();
    ASSERT_TRUE(Wait([&] { return Visible("Panel7") && Label("StaticText72") == QLatin1String("Off"); }));
    EXPECT_EQ(W<QPlainTextEdit>(QStringLiteral("Memo7"))->toPlainText(), QStringLiteral("Kontrolka motoru: zapínejte a vypínejte tlačítkem On/Off"));
    EXPECT_TRUE(W<QPushButton>(QStringLiteral("BitBtn73"))->isEnabled());
    EXPECT_FALSE(W<QPushButton>(QStringLiteral("BitBtn72"))->isVisible());
    QStringList states;
    for (int i = 0; i < 3; ++i) {
        const size_t from = Mark();
        Click("BitBtn73");
        // The window's status goes out and the device sends it back.
        ASSERT_TRUE(Wait([&] { return Answers(from).size() >= 2; }));
        states << Label("StaticText72");
    }
    EXPECT_EQ(states, QStringList({QStringLiteral("Off"), QStringLiteral("ON"), QStringLiteral("Off")}));
    size_t from = Mark();
    Click("BitBtn71");
    QByteArray a = WaitAnswer(from, 1);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(BE32(a, 8), 115u);

    // A failing test: the device reports 118, the window shows it and Back answers 0x10000.
    ASSERT_TRUE(Wait([&] { return Visible("Panel6") && SubMenuEntry(6); }));
    SubMenuEntry(6)->click();
    ASSERT_TRUE(Wait([&] { return Visible("Panel7") && Label("StaticText72") == QLatin1String("Run"); }));
    EXPECT_FALSE(W<QPushButton>(QStringLiteral("BitBtn71"))->isEnabled());
    ASSERT_TRUE(Wait([&] { return Label("StaticText72") == QLatin1String("Chyba"); }));
    EXPECT_TRUE(W<QPushButton>(QStringLiteral("BitBtn71"))->isEnabled());
    from = Mark();
    Click("BitBtn71");
    a = WaitAnswer(from, 1);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(BE32(a, 8), kStatusOk);

    // A running test ends by itself when the device reports 115.
    ASSERT_TRUE(Wait([&] { return Visible("Panel6") && SubMenuEntry(2); }));
    from = Mark();
    SubMenuEntry(2)->click();
    ASSERT_TRUE(Wait([&] { return Visible("Panel7"); }));
    EXPECT_FALSE(W<QPushButton>(QStringLiteral("BitBtn71"))->isVisible());
    EXPECT_EQ(W<QPlainTextEdit>(QStringLiteral("Memo7"))->toPlainText(), QStringLiteral("Palivové čerpadlo běží"));
    a = WaitAnswer(from, 1, 0x100000A);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(BE32(a, 8), kStatusOk);

    // A stepping test: Next after each step, then the device's 115 leaves the procedure.
    ASSERT_TRUE(Wait([&] { return Visible("Panel6") && SubMenuEntry(1); }));
    SubMenuEntry(1)->click();
    for (int step = 0; step < 2; ++step) {
        ASSERT_TRUE(Wait([&] { return Visible("Panel7") && W<QPushButton>(QStringLiteral("BitBtn72"))->isEnabled(); }))
            << step;
        EXPECT_EQ(Label("StaticText72"), QStringLiteral("ON"));
        from = Mark();
        Click("BitBtn72");
        ASSERT_TRUE(Wait([&] { return !W<QPushButton>(QStringLiteral("BitBtn72"))->isEnabled(); }));
    }
    EXPECT_FALSE(WaitAnswer(from, -5, 0x100000A).isEmpty());
    EXPECT_TRUE(BackAtMenu());
}

TEST_F(PivellaScreens, ValueEntriesWriteTheTypedValue)
{
    Open();
    Item(kValues)->click();
    ASSERT_TRUE(WaitVisible("Panel8"));
    auto* edit = W<QLineEdit>(QStringLiteral("Edit8"));
    ASSERT_TRUE(Wait([&] { return edit->text() == QLatin1String("15"); }));
    EXPECT_EQ(edit->maxLength(), 4);
    EXPECT_TRUE(Visible("UpDown8"));
    EXPECT_TRUE(Visible("Edit81"));
    EXPECT_EQ(W<QLineEdit>(QStringLiteral("Edit81"))->text(), QStringLiteral("15"));
    EXPECT_EQ(Label("StaticText83"), QStringLiteral("Zadejte číslo"));
    EXPECT_EQ(Label("StaticText81"), QStringLiteral("Nová hodnota:"));
    EXPECT_EQ(W<QPlainTextEdit>(QStringLiteral("Memo8"))->toPlainText(), QStringLiteral("Nastavení volnoběžných otáček (10 až 20, krok 5)"));
    edit->setText(QStringLiteral("18"));
    Click("UpDown8Up");
    EXPECT_EQ(edit->text(), QStringLiteral("20"));
    edit->setText(QStringLiteral("12"));
    Click("UpDown8Down");
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    edit->setText(QStringLiteral("007"));
    size_t from = Mark();
    Click("BitBtn82");
    QByteArray a = WaitAnswer(from, 1);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(BE32(a, 8), kStatusOk);
    // The value item is the seventh: its text field holds "7" and a zero byte.
    EXPECT_EQ(a.mid(64 + 6 * 64 + 20, 2), QByteArray("7\0", 2));

    // Decimal: inline value, no length item.
    ASSERT_TRUE(Wait([&] { return edit->text() == QLatin1String("12.5"); }));
    EXPECT_EQ(edit->maxLength(), 4);
    EXPECT_EQ(Label("StaticText83"), QStringLiteral("Zadejte des. číslo"));
    // The steps keep the decimals, and a longer number stays whole.
    Click("UpDown8Up");
    EXPECT_EQ(edit->text(), QStringLiteral("13.5"));
    edit->setText(QStringLiteral("-9.5"));
    Click("UpDown8Down");
    EXPECT_EQ(edit->text(), QStringLiteral("-10.5"));
    Click("BitBtn82");
    // The 0x1600 lines join, the 0x1500 line carries the item's text.
    ASSERT_TRUE(Wait([&] { return W<QPlainTextEdit>(QStringLiteral("Memo8"))->toPlainText().contains(QLatin1String("0A3F")); }));
    EXPECT_EQ(W<QPlainTextEdit>(QStringLiteral("Memo8"))->toPlainText(),
              QStringLiteral("Kódování jednotky: 0A3F-12C4-0001 P\nVýrobní číslo: ALD 4711"));
    EXPECT_FALSE(Visible("UpDown8"));
    Click("BitBtn82");
    // Hex with "---" and no text id: empty, 40 characters.
    ASSERT_TRUE(Wait([&] { return Label("StaticText83").contains(QLatin1String("HEX")); }));
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(edit->maxLength(), 40);
    Click("BitBtn82");
    // Kind 500 keeps leading zeros; the device names the save button.
    ASSERT_TRUE(Wait([&] { return W<QPushButton>(QStringLiteral("BitBtn82"))->text() == QLatin1String("Zapsat"); }));
    EXPECT_EQ(edit->text(), QStringLiteral("007"));
    from = Mark();
    Click("BitBtn82");
    a = WaitAnswer(from, 1);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(a.mid(64 + 3 * 64 + 20, 4), QByteArray("007\0", 4));
    EXPECT_TRUE(BackAtMenu());

    // Back leaves a value entry with -5.
    Item(kValues)->click();
    ASSERT_TRUE(WaitVisible("Panel8"));
    from = Mark();
    Click("BitBtn81");
    EXPECT_FALSE(WaitAnswer(from, -5).isEmpty());
    EXPECT_TRUE(BackAtMenu());
}

TEST_F(PivellaScreens, DialogsAnswerTheirKeys)
{
    Open();
    Item(kDialogs)->click();
    // The message is acknowledged at once; the question waits.
    ASSERT_TRUE(Wait([&] { return Visible("Panel5") && Visible("BitBtn51"); }));
    auto* memo = W<QTextBrowser>(QStringLiteral("Memo3"));
    EXPECT_TRUE(memo->toPlainText().contains(QStringLiteral("Spustit základní nastavení?")));
    EXPECT_FALSE(memo->toPlainText().contains(QLatin1String("<h3>")));
    EXPECT_EQ(W<QPushButton>(QStringLiteral("BitBtn51"))->text(), QStringLiteral("Ne"));
    EXPECT_EQ(W<QPushButton>(QStringLiteral("BitBtn52"))->text(), QStringLiteral("Ano"));
    EXPECT_FALSE(memo->openLinks());
    size_t from = Mark();
    Click("BitBtn52");
    QByteArray a = WaitAnswer(from, 1);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(BE32(a, 8), kStatusOk);
    // The notice keeps the question's lines and shows only OK (main text 23).
    ASSERT_TRUE(Wait([&] { return !Visible("BitBtn51") && Visible("BitBtn52"); }));
    EXPECT_TRUE(memo->toPlainText().contains(QStringLiteral("Spustit základní nastavení?")));
    QString ok;
    dict->GetText(1, 23, ok);
    EXPECT_EQ(W<QPushButton>(QStringLiteral("BitBtn52"))->text(), ok);
    Click("BitBtn52");
    // Continue: Back / Continue; markup that is not the device's shows as written.
    ASSERT_TRUE(Wait([&] { return Visible("BitBtn51") && memo->toPlainText().contains(QLatin1String("Hotovo")); }));
    EXPECT_TRUE(memo->toPlainText().contains(QStringLiteral("Hodnota & <b>značky</b>")));
    EXPECT_FALSE(memo->toPlainText().contains(QLatin1String("nezobrazí")));
    EXPECT_EQ(W<QPushButton>(QStringLiteral("BitBtn51"))->text(), QStringLiteral("Zpět"));
    EXPECT_EQ(W<QPushButton>(QStringLiteral("BitBtn52"))->text(), QStringLiteral("Pokračovat"));
    Click("BitBtn52");
    // The large message waits for OK with the group box filling the panel.
    ASSERT_TRUE(Wait([&] { return form->LargeDialog && memo->toPlainText().contains(QLatin1String("5 minut")); }));
    auto* box = W<QGroupBox>(QStringLiteral("GroupBox5"));
    const QWidget* panel = W(QStringLiteral("Panel5"));
    EXPECT_GE(box->width(), panel->width() - 40);
    EXPECT_GE(box->height(), panel->height() - 40);
    // The device repeats the screen and the window answers each copy: no
    // answer before OK.
    from = Mark();
    ASSERT_TRUE(Wait([&] { return Answers(from).size() >= 3; }));
    for (const QByteArray& x : Answers(from))
        EXPECT_EQ(BE32(x, 0), 0u) << "no answer before OK";
    Click("BitBtn52");
    a = WaitAnswer(from, 1);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(BE32(a, 8), kStatusOk);
    EXPECT_TRUE(BackAtMenu());
}

TEST_F(PivellaScreens, FaultListLinesCopyAndBack)
{
    Open();
    Item(kFaults)->click();
    auto* list = W<QListWidget>(QStringLiteral("AVPolyList3"));
    ASSERT_TRUE(Wait([&] { return Visible("Panel3") && list->count() == 11; }));
    const QStringList expected = {
        QStringLiteral("1/11: P0133 Lambda sonda 1/ signál příliš nízký/ přerušení/ sporadická"),
        QStringLiteral("2/11: U0155 Komunikace CAN"),
        QStringLiteral("3/11: C0123 Snímač otáček kola"),
        QStringLiteral("4/11: B0001 Neznámá závada"),
        QStringLiteral("5/11: U0155-11 Řídicí jednotka převodovky/ Komunikace CAN"),
        QStringLiteral("6/11: 17409  (P1001)Snímač tlaku v sání"),
        QStringLiteral("7/11: U0005Ztráta komunikace s ABS"),
        QStringLiteral("8/11: 1234 Neznámá závada"),
        QStringLiteral("9/11: Napětí palubní sítě"),
        QStringLiteral("10/11: Vnitřní chyba jednotky"),
        QStringLiteral("11/11: P029116675 Snímač otáček kola"),
    };
    EXPECT_EQ(form->FaultLines(), expected);
    EXPECT_TRUE(W<QPushButton>(QStringLiteral("BitBtn31"))->isEnabled());
    EXPECT_TRUE(W<QPushButton>(QStringLiteral("BitBtn32"))->isEnabled());
    EXPECT_TRUE(W<QPushButton>(QStringLiteral("btnErrPrintDropDown"))->isEnabled());
    Click("BitBtn33");
    EXPECT_EQ(QApplication::clipboard()->text(), expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));

    size_t from = Mark();
    Click("BitBtn3");
    EXPECT_FALSE(WaitAnswer(from, -5).isEmpty());
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(form->FaultLines(), expected) << "the lines stay for saving";
    ASSERT_TRUE(BackAtMenu());

    Item(kNoFaults)->click();
    ASSERT_TRUE(Wait([&] { return Visible("Panel3") && list->count() == 1; }));
    EXPECT_EQ(form->FaultLines(), QStringList(QStringLiteral("Žádne závady nenalezeny.")));
    EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsSelectable);
    Click("BitBtn3");
    ASSERT_TRUE(BackAtMenu());

    // A skipped screen is left at once.
    from = Mark();
    Item(kSkipped)->click();
    const QByteArray a = WaitAnswer(from, -5);
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(BE32(a, 12), 0x100000Cu);
    EXPECT_TRUE(BackAtMenu());
}

// The user closes the window (title bar, Alt+F4) wherever the session is: the
// window stays while the screen shown is left as its own way out leaves it
// (a running test is told to stop), then the session ends as the closing
// item ends it, and only then does the window close.
TEST_F(PivellaScreens, ACloseRequestEndsTheSessionBeforeTheWindowCloses)
{
    auto toggleOn = [&] {
        Item(kActuators)->click();
        ASSERT_TRUE(Wait([&] { return Visible("Panel6") && SubMenuEntry(4); }));
        SubMenuEntry(4)->click();
        ASSERT_TRUE(Wait([&] { return Visible("Panel7") && Label("StaticText72") == QLatin1String("Off"); }));
        const size_t mark = Mark();
        Click("BitBtn73");
        ASSERT_TRUE(Wait([&] { return Answers(mark).size() >= 2; }));
        Click("BitBtn73");
        ASSERT_TRUE(Wait([&] { return Label("StaticText72") == QLatin1String("ON"); }));
    };
    auto switchRunning = [&] {
        Item(kActuators)->click();
        ASSERT_TRUE(Wait([&] { return Visible("Panel6") && SubMenuEntry(3); }));
        SubMenuEntry(3)->click();
        ASSERT_TRUE(Wait([&] { return Visible("Panel7") && Label("StaticText72") == QLatin1String("ON"); }));
        ASSERT_FALSE(Visible("BitBtn71")) << "a running switched test has no Back";
    };
    auto hasAnswer = [](const std::vector<QByteArray>& answers, uint32_t kind, int32_t answer, uint32_t status) {
        return std::any_of(answers.begin(), answers.end(), [&](const QByteArray& a) {
            return BE32(a, 12) == kind && int32_t(BE32(a, 0)) == answer && BE32(a, 8) == status;
        });
    };
    struct Case {
        const char* where;
        int refreshMs;
        std::function<void()> reach;
        // What the window answered the device after the close.
        std::function<void(const std::vector<QByteArray>&)> answered;
    };
    const Case cases[] = {
        {"the main menu", 20, [] {}, [](const std::vector<QByteArray>& a) { EXPECT_TRUE(a.empty()); }},
        {"a toggled test switched on", 20, toggleOn,
         [&](const std::vector<QByteArray>& a) {
             EXPECT_TRUE(hasAnswer(a, 0x100000A, kAnswerGiven, 115)) << "the test is told to stop";
             EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](const QByteArray& x) {
                 return BE32(x, 12) == 0x100000B && int32_t(BE32(x, 0)) == kAnswerLeave;
             })) << "then the sub-menu is left";
         }},
        // The device ends this test by itself after 45 records: slow enough
        // that it still runs when the window is closed.
        {"a switched test running", 200, switchRunning,
         [&](const std::vector<QByteArray>& a) {
             EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](const QByteArray& x) {
                 return BE32(x, 12) == 0x100000A && BE32(x, 8) == 115;
             })) << "On/Off stops it";
             EXPECT_TRUE(hasAnswer(a, 0x100000A, kAnswerGiven, kStatusOk)) << "its end is confirmed";
         }},
        {"a question", 20,
         [&] {
             Item(kDialogs)->click();
             ASSERT_TRUE(Wait([&] { return Visible("Panel5") && Visible("BitBtn51"); }));
         },
         [&](const std::vector<QByteArray>& a) { EXPECT_TRUE(hasAnswer(a, 0x1000003, kAnswerGiven, kStatusBack)) << "No"; }},
        {"a value entry", 20,
         [&] {
             Item(kValues)->click();
             ASSERT_TRUE(Wait([&] { return Visible("Panel8") && W<QLineEdit>(QStringLiteral("Edit8"))->text() == QLatin1String("15"); }));
         },
         [&](const std::vector<QByteArray>& a) {
             EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](const QByteArray& x) {
                 return BE32(x, 12) == 0x1000006 && int32_t(BE32(x, 0)) == kAnswerLeave;
             }));
             EXPECT_FALSE(std::any_of(a.begin(), a.end(), [](const QByteArray& x) { return BE32(x, 8) == kStatusOk; }))
                 << "nothing is saved";
         }},
        {"a fault list", 20,
         [&] {
             Item(kFaults)->click();
             ASSERT_TRUE(Wait([&] { return Visible("Panel3") && W<QListWidget>(QStringLiteral("AVPolyList3"))->count() == 11; }));
         },
         [&](const std::vector<QByteArray>& a) {
             EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](const QByteArray& x) {
                 return BE32(x, 12) == 0x1000007 && int32_t(BE32(x, 0)) == kAnswerLeave;
             }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        CloseSession();
        Open(c.refreshMs);
        c.reach();
        if (HasFatalFailure())
            return;
        const size_t from = Mark();
        const size_t linkFrom = link->Events().size();
        EXPECT_TRUE(TitleBarClose());
        EXPECT_TRUE(form->isVisible()) << "the window waits for the session's end";
        EXPECT_TRUE(form->SessionEndAsked());
        ASSERT_TRUE(WaitClosed());
        c.answered(Answers(from));
        // No procedure starts; the closing item's polls (phase 3 first), then
        // the module's end and the menu state go to the device.
        std::vector<std::string> tasks;
        const auto events = link->Events();
        for (size_t i = linkFrom; i < events.size(); ++i)
            if (events[i].rfind("task ", 0) == 0 && events[i] != "task 112" && events[i] != "task 100")
                tasks.push_back(events[i]);
        EXPECT_EQ(tasks, (std::vector<std::string>{"task 1", "task 80"}));
        const auto polls = Requests(112, from);
        EXPECT_TRUE(std::any_of(polls.begin(), polls.end(), [](const auto& r) { return BE32(r.data, 4) == 3; }))
            << "the closing item ran";
        EXPECT_TRUE(form->SessionStarted());
    }
}

// A way out pressed (Back, or the close from the title bar, which presses
// it) while the device takes its time with the next record shows at once on
// every screen: the waiting text, and disabled what would act on the screen
// that is going (the way out itself; the fault list's print, save and copy;
// the screen's other keys, which would take the way out's place before the
// device has seen it; the value being entered). What the user tries
// meanwhile changes nothing the device receives: the answer that carries
// the way out is the way out's. Once the device has answered, each control
// is as the screen left it.
TEST_F(PivellaScreens, AWayOutWaitingForTheDeviceDisablesWhatWouldActOnTheScreen)
{
    enum class WayOut { Back, Close };
    auto click = [&](const char* name) { QTest::mouseClick(W(QLatin1String(name)), Qt::LeftButton); };
    struct Case {
        const char* screen;
        std::function<void()> reach;
        const char* wayOut;
        std::vector<const char*> disabled;
        // What the user tries while the way out waits.
        std::function<void()> tries;
        // The answer that carries the way out (the one before it beside).
        std::function<void(const QByteArray& keyed, const QByteArray& before)> answered;
        // Controls the screen itself changes with the way out's record
        // (the others are as before the press).
        std::map<std::string, bool> after;
    };
    const Case cases[] = {
        {"a fault list",
         [&] {
             Item(kFaults)->click();
             ASSERT_TRUE(Wait([&] { return Visible("Panel3") && W<QListWidget>(QStringLiteral("AVPolyList3"))->count() == 11; }));
         },
         "BitBtn3", {"BitBtn3", "BitBtn31", "btnErrPrintDropDown", "BitBtn32", "BitBtn33"},
         [&] {
             for (const char* b : {"BitBtn31", "BitBtn32", "BitBtn33"})
                 click(b);
         },
         [](const QByteArray& keyed, const QByteArray&) { EXPECT_EQ(int32_t(BE32(keyed, 0)), kAnswerLeave); }, {}},
        {"a sub-menu",
         [&] {
             Item(kActuators)->click();
             ASSERT_TRUE(Wait([&] { return Visible("Panel6") && SubMenuEntry(7); }));
         },
         "BitBtn61", {"BitBtn61", "AdvVerticalPolyList1"},
         [&] { QTest::mouseClick(SubMenuEntry(7), Qt::LeftButton); },
         [](const QByteArray& keyed, const QByteArray& before) {
             EXPECT_EQ(int32_t(BE32(keyed, 0)), kAnswerLeave) << "Back, not the entry";
             EXPECT_EQ(BE32(keyed, 8), BE32(before, 8));
         },
         {}},
        {"a toggled actuator test",
         [&] {
             Item(kActuators)->click();
             ASSERT_TRUE(Wait([&] { return Visible("Panel6") && SubMenuEntry(4); }));
             SubMenuEntry(4)->click();
             ASSERT_TRUE(Wait([&] { return Visible("Panel7") && Label("StaticText72") == QLatin1String("Off"); }));
         },
         "BitBtn71", {"BitBtn71", "BitBtn72", "BitBtn73"},
         [&] {
             click("BitBtn73");
             click("BitBtn72");
         },
         [](const QByteArray& keyed, const QByteArray&) {
             EXPECT_EQ(int32_t(BE32(keyed, 0)), kAnswerGiven);
             EXPECT_EQ(BE32(keyed, 8), 115u) << "Back ends the test; On/Off did not go";
         },
         // Back on a test that is off: the test switches its On/Off off.
         {{"BitBtn73", false}}},
        {"a value entry",
         [&] {
             Item(kValues)->click();
             ASSERT_TRUE(Wait([&] { return Visible("Panel8") && W<QLineEdit>(QStringLiteral("Edit8"))->text() == QLatin1String("15"); }));
         },
         "BitBtn81", {"BitBtn81", "BitBtn82", "Edit8", "UpDown8"},
         [&] {
             QTest::keyClicks(W(QStringLiteral("Edit8")), QStringLiteral("9"));
             click("UpDown8Up");
             click("BitBtn82");
             EXPECT_EQ(W<QLineEdit>(QStringLiteral("Edit8"))->text(), QStringLiteral("15"));
         },
         [](const QByteArray& keyed, const QByteArray& before) {
             EXPECT_EQ(int32_t(BE32(keyed, 0)), kAnswerLeave) << "Back, not the save";
             // The value item is the seventh: its text field as the device sent it.
             EXPECT_EQ(keyed.mid(64 + 6 * 64 + 20, 40), before.mid(64 + 6 * 64 + 20, 40));
         },
         {}},
        {"a question",
         [&] {
             Item(kDialogs)->click();
             ASSERT_TRUE(Wait([&] { return Visible("Panel5") && Visible("BitBtn51"); }));
         },
         "BitBtn51", {"BitBtn51", "BitBtn52"}, [&] { click("BitBtn52"); },
         [](const QByteArray& keyed, const QByteArray&) {
             EXPECT_EQ(int32_t(BE32(keyed, 0)), kAnswerGiven);
             EXPECT_EQ(BE32(keyed, 8), kStatusBack) << "No, not Yes";
         },
         {}},
    };
    for (const Case& c : cases) {
        for (const WayOut way : {WayOut::Back, WayOut::Close}) {
            SCOPED_TRACE(std::string(c.screen) + (way == WayOut::Back ? ", Back" : ", a close"));
            CloseSession();
            Open();
            c.reach();
            if (HasFatalFailure())
                return;
            ASSERT_TRUE(SlowRecords());
            // The record shown has had its answer (one procedure in the
            // session: an answer for each record): the next record is the
            // one the device takes its time with.
            ASSERT_TRUE(Wait([&] { return Answers(0).size() == size_t(form->Data().screenCount.load()); }));
            const QByteArray before = Answers(0).back();
            std::map<std::string, bool> enabled;
            for (const char* name : c.disabled)
                enabled[name] = W(QLatin1String(name))->isEnabled();
            const size_t from = Mark();
            if (way == WayOut::Back)
                click(c.wayOut);
            else
                ASSERT_TRUE(TitleBarClose());
            ASSERT_TRUE(form->WaitingForDevice());
            EXPECT_TRUE(Visible("lblWaitDevice"));
            EXPECT_EQ(Label("lblWaitDevice"), GetLangText(124).trimmed());
            for (const char* name : c.disabled)
                EXPECT_FALSE(W(QLatin1String(name))->isEnabled()) << name;
            if (QLatin1String(c.wayOut) == QLatin1String("BitBtn61"))
                EXPECT_FALSE(SubMenuEntry(7)->isEnabled()) << "the sub-menu's entries";
            c.tries();
            sim->setFaults(devsim::Faults{});
            if (way == WayOut::Close) {
                ASSERT_TRUE(WaitClosed());
            } else {
                ASSERT_TRUE(Wait([&] { return !form->WaitingForDevice(); }));
                EXPECT_FALSE(Visible("lblWaitDevice"));
                for (const char* name : c.disabled) {
                    const auto changed = c.after.find(name);
                    EXPECT_EQ(W(QLatin1String(name))->isEnabled(), changed != c.after.end() ? changed->second : enabled[name])
                        << name << " again";
                }
            }
            const std::vector<QByteArray> sent = Answers(from);
            ASSERT_FALSE(sent.empty());
            c.answered(sent.front(), before);
        }
    }
}

TEST_F(PivellaScreens, MenuItemsShowTheDevicesBoldTagsAndNothingElseAsMarkup)
{
    Open();
    // The device marks the second word of the skipped screen's item bold and
    // writes an ampersand after it.
    auto* marked = qobject_cast<TDeviceCaptionButton*>(Item(kSkipped));
    ASSERT_NE(marked, nullptr);
    ASSERT_TRUE(marked->Caption().contains(QStringLiteral("</b> & "))) << marked->Caption().toStdString();
    auto runs = [](const TDeviceCaptionButton* b) {
        std::vector<std::pair<QString, bool>> out;
        for (QTextBlock block = b->CaptionDocument()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
                EXPECT_FALSE(it.fragment().charFormat().isAnchor());
                out.emplace_back(it.fragment().text(), it.fragment().charFormat().fontWeight() >= QFont::Bold);
            }
        return out;
    };
    const auto shown = runs(marked);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FALSE(shown[0].second);
    EXPECT_TRUE(shown[1].second) << "the marked word is bold";
    EXPECT_FALSE(shown[2].second);
    const QString plain = marked->CaptionDocument()->toPlainText();
    EXPECT_EQ(plain, shown[0].first + shown[1].first + shown[2].first);
    EXPECT_FALSE(plain.contains(QLatin1Char('<')));
    EXPECT_TRUE(plain.contains(QStringLiteral(" & ")));
    EXPECT_EQ(marked->text(), QString(plain).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // An item without tags is one regular run.
    const auto other = runs(qobject_cast<TDeviceCaptionButton*>(Item(kActuators)));
    ASSERT_EQ(other.size(), 1u);
    EXPECT_FALSE(other[0].second);

    // The panel titles are plain text: the caption without its tags.
    const size_t from = Mark();
    marked->click();
    ASSERT_FALSE(WaitAnswer(from, -5).isEmpty());
    EXPECT_EQ(form->TitleText(), plain);
    EXPECT_TRUE(BackAtMenu());
}

TEST_F(PivellaScreens, Screenshots)
{
    for (const char* lang : {"cs", "en"}) {
        SCOPED_TRACE(lang);
        CloseSession();
        LangSelect(QLatin1String(lang) == QLatin1String("cs") ? 1 : 2);
        Open();
        const QString l = QLatin1String(lang);

        Item(kActuators)->click();
        ASSERT_TRUE(Wait([&] { return Visible("Panel6") && SubMenuEntry(7); }));
        pivella::test::Settle();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_submenu"), l);
        SubMenuEntry(4)->click();
        ASSERT_TRUE(Wait([&] { return Visible("Panel7") && Label("StaticText72") == QLatin1String("Off"); }));
        // The first press switches the running test off, the second on.
        size_t mark = Mark();
        Click("BitBtn73");
        ASSERT_TRUE(Wait([&] { return Answers(mark).size() >= 2; }));
        Click("BitBtn73");
        ASSERT_TRUE(Wait([&] { return Label("StaticText72") == QLatin1String("ON"); }));
        pivella::test::Settle();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_actuator"), l);
        Click("BitBtn71");
        ASSERT_TRUE(Wait([&] { return Visible("Panel6") && SubMenuEntry(1); }));
        Click("BitBtn61");
        ASSERT_TRUE(BackAtMenu());

        Item(kValues)->click();
        ASSERT_TRUE(Wait([&] { return Visible("Panel8") && W<QLineEdit>(QStringLiteral("Edit8"))->text() == QLatin1String("15"); }));
        pivella::test::Settle();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_value"), l);
        // Back while the device takes its time: the value and its arrows are
        // held with the keys.
        ASSERT_TRUE(SlowRecords());
        Click("BitBtn81");
        ASSERT_TRUE(form->WaitingForDevice());
        EXPECT_FALSE(W(QStringLiteral("Edit8"))->isEnabled());
        EXPECT_FALSE(W(QStringLiteral("UpDown8Up"))->isEnabled());
        pivella::test::Settle();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_value_waiting"), l);
        sim->setFaults(devsim::Faults{});
        ASSERT_TRUE(BackAtMenu());

        Item(kDialogs)->click();
        ASSERT_TRUE(Wait([&] { return Visible("Panel5") && Visible("BitBtn51"); }));
        Click("BitBtn52");
        ASSERT_TRUE(Wait([&] { return !Visible("BitBtn51"); }));
        Click("BitBtn52");
        ASSERT_TRUE(Wait([&] { return Visible("BitBtn51"); }));
        pivella::test::Settle();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_dialog"), l);
        Click("BitBtn52");
        ASSERT_TRUE(Wait([&] { return form->LargeDialog; }));
        pivella::test::Settle();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_dialog_large"), l);
        Click("BitBtn52");
        ASSERT_TRUE(BackAtMenu());

        Item(kFaults)->click();
        ASSERT_TRUE(Wait([&] { return Visible("Panel3") && W<QListWidget>(QStringLiteral("AVPolyList3"))->count() == 11; }));
        pivella::test::Settle();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_faults"), l);
        // Back while the device takes its time with the next record: the
        // waiting state (its behaviour is checked in
        // AWayOutWaitingForTheDeviceDisablesWhatWouldActOnTheScreen).
        ASSERT_TRUE(SlowRecords());
        Click("BitBtn3");
        ASSERT_TRUE(form->WaitingForDevice());
        pivella::test::Settle();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_session_waiting"), l);
        sim->setFaults(devsim::Faults{});
        ASSERT_TRUE(BackAtMenu());
    }
}
