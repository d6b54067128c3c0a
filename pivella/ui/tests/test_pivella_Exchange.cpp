// ctest-labels: tsan
// The screen exchange of Pivella's session window offscreen against the
// device simulator's "exchange" module: how an item ends, empty replies,
// the record lengths, the header words and items going back as the device
// sent them, kinds answered without a screen, an unknown kind, a message
// dialog, and the closing item's wait for the module's end.
#include "common/classic/comm_layer_TCPIP.h"
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "pivella/ScreenExchange.h"
#include "pivella/SessionRecords.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/tests/session_fixture.h"
#include "pivella/ui/tests/settle.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

using namespace pivella;
using testsupport::Find;
using pivella::test::BE32;
using pivella::test::SessionWindowTest;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_Exchange"));

// The menu items of the exchange module (the slot is the item number).
enum MenuSlot { kEnd5 = 0, kEnd99, kEndNegative, kRecord100, kThreeScreens, kRecord65536, kRecordLonger, kUnknownKind,
            kDialog, kClosing };

class PivellaExchange : public SessionWindowTest {
protected:
    // The session on the exchange module, up to its main menu.
    void Open(std::map<std::string, std::string> settings = {})
    {
        settings.emplace("session.script", "exchange");
        SessionWindowTest::Open(std::move(settings));
        ASSERT_TRUE(WaitForMenu(kClosing));
    }

    // Starts item n and waits until its end has shown in the idle poll again.
    bool RunAndWaitForPoll(int n, size_t& from)
    {
        from = Mark();
        Item(n)->click();
        return testsupport::PumpUntil(
            [&] {
                for (const auto& r : Requests(112, from))
                    if (BE32(r.data, 4) == 1)
                        return true;
                return false;
            },
            60000)
            && SkipToItemStart(from);
    }
    // An idle poll may already be on its way when the item is clicked: the
    // item's own requests begin at its command 98.
    bool SkipToItemStart(size_t& from) const
    {
        const auto all = sim->requestLog().entries();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].command == 98) {
                from = i;
                return true;
            }
        return false;
    }
};

} // namespace

TEST_F(PivellaExchange, FourByteEndReturnsToTheMenuAndThePollCarriesPhaseOne)
{
    Open();
    size_t from = 0;
    ASSERT_TRUE(RunAndWaitForPoll(kEnd5, from));
    EXPECT_TRUE(Visible("Panel2"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Data().runningItem.load(), -1);

    // 98 with the item number, one 100 without data, no answer.
    const auto all = Requests(-1, from);
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].command, 98);
    EXPECT_EQ(all[0].data.size(), 4);
    EXPECT_EQ(BE32(all[0].data, 0), uint32_t(kEnd5));
    EXPECT_EQ(all[1].command, 100);
    EXPECT_EQ(all[1].length, 0u);
    EXPECT_TRUE(Answers(from).empty());
    EXPECT_EQ(form->Data().screenCount.load(), 0);

    // The first poll after the item carries phase 1, the later ones 4.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Requests(112, from).size() >= 3; }, 30000));
    const auto polls = Requests(112, from);
    EXPECT_EQ(BE32(polls[0].data, 4), 1u);
    for (size_t i = 1; i < polls.size(); ++i)
        EXPECT_EQ(BE32(polls[i].data, 4), 4u) << i;

    // The ping was switched off for the item and stays off after it.
    const auto events = link->Events();
    const auto task98 = std::find(events.begin(), events.end(), "task 98");
    ASSERT_NE(task98, events.end());
    const auto lastPing = std::find_if(std::make_reverse_iterator(task98), events.rend(),
                                       [](const std::string& e) { return e.rfind("ping", 0) == 0; });
    ASSERT_NE(lastPing, events.rend());
    EXPECT_EQ(*lastPing, "ping off");
    EXPECT_EQ(std::find(task98, events.end(), "ping on"), events.end());
}

TEST_F(PivellaExchange, EndValues99AndNegativeEndTheSession)
{
    struct Case {
        MenuSlot item;
        bool error;
    };
    for (const Case c : {Case{kEnd99, false}, Case{kEndNegative, true}}) {
        SCOPED_TRACE(int(c.item));
        CloseSession();
        Open();
        Item(c.item)->click();
        // 99: the end state 11 asks for OK; an error: state -1 offers Back.
        const char* button = c.error ? "BitBtn11" : "BitBtn12";
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(button); }, 30000));
        QString expected;
        dict->GetText(1, c.error ? 21 : 18, expected);
        EXPECT_EQ(Label("StaticText2"), expected);
        EXPECT_TRUE(Requests(100).size() == 1u) << "the end came with the first reply";
        testsupport::Click(form.get(), QLatin1String(button));
        ASSERT_TRUE(WaitClosed());
        EXPECT_EQ(form->Data().runningItem.load(), -1);
    }
}

TEST_F(PivellaExchange, EmptyRepliesAreFetchedOnceMore)
{
    // One empty reply: fetched again without an answer, then shown.
    Open({{"session.empty", "1"}});
    size_t from = 0;
    ASSERT_TRUE(RunAndWaitForPoll(kThreeScreens, from));
    auto all = Requests(-1, from);
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0].command, 98);
    EXPECT_EQ(all[1].command, 100);
    EXPECT_EQ(all[1].length, 0u);
    EXPECT_EQ(all[2].command, 100);
    EXPECT_EQ(all[2].length, 0u) << "the repeat carries no answer";
    EXPECT_EQ(all[3].command, 100);
    EXPECT_EQ(all[3].length, 64u + 64u);
    EXPECT_EQ(Answers(from).size(), 3u);
    EXPECT_EQ(form->Data().screenCount.load(), 3);
    EXPECT_TRUE(form->isVisible());

    // Two in a row: the item ends as failed, without any record shown.
    CloseSession();
    Open({{"session.empty", "2"}});
    from = Mark();
    Item(kThreeScreens)->click();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("BitBtn11"); }, 30000)) << "the error state";
    testsupport::Click(form.get(), QStringLiteral("BitBtn11"));
    ASSERT_TRUE(WaitClosed());
    all = Requests(-1, from);
    EXPECT_TRUE(Answers(from).empty());
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& r) { return r.command == 100; }), 2);
    EXPECT_EQ(form->Data().screenCount.load(), 0);
}

TEST_F(PivellaExchange, RecordLengthsAndTheDeviceOrderOfTheAnswer)
{
    Open();
    // Bytes past the 100-byte record keep what was there.
    std::vector<uint8_t>& rec = form->Data().screenRecord;
    std::fill(rec.begin() + 100, rec.begin() + 400, uint8_t(0xAB));
    size_t from = 0;
    ASSERT_TRUE(RunAndWaitForPoll(kRecord100, from));
    auto answers = Answers(from);
    ASSERT_EQ(answers.size(), 1u);
    const QByteArray a = answers[0];
    ASSERT_EQ(a.size(), 100);
    EXPECT_EQ(BE32(a, 0), 1u) << "answer word";
    EXPECT_EQ(BE32(a, 8), kStatusOk);
    EXPECT_EQ(BE32(a, 12), 0x1000001u) << "kind back in the device's order";
    EXPECT_EQ(BE32(a, 20), 0x11223344u) << "the word at 20 as the device sent it";
    EXPECT_EQ(BE32(a, 24), 1u) << "item count";
    EXPECT_EQ(BE32(a, 64), 0x04000003u) << "item code, big-endian";
    EXPECT_EQ(BE32(a, 72), 0x01020304u) << "item number, big-endian";
    EXPECT_EQ(a.mid(84, 16), QByteArray("ABCDEFGHIJKLMNOP"));
    EXPECT_TRUE(std::all_of(rec.begin() + 100, rec.begin() + 400, [](uint8_t b) { return b == 0xAB; }));
    EXPECT_EQ(form->Data().screenCount.load(), 1);

    // 65536 bytes go back whole; a longer record arrives cut to 65536.
    for (MenuSlot item : {kRecord65536, kRecordLonger}) {
        SCOPED_TRACE(int(item));
        ASSERT_TRUE(RunAndWaitForPoll(item, from));
        answers = Answers(from);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(Requests(100, from).back().length, 65536u);
        EXPECT_EQ(BE32(answers[0], 0), 1u);
    }
    EXPECT_TRUE(form->isVisible());
}

TEST_F(PivellaExchange, UnknownKindWaitsForTheBoxAndGoesBackUnanswered)
{
    Open();
    const size_t from = Mark();
    Item(kUnknownKind)->click();
    QMessageBox* box = testsupport::WaitForBox(QStringLiteral("UnknownScreenBox"), 30000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Neznamy typ graficke funkce Ovira"));
    EXPECT_EQ(box->windowTitle(), GetLangText(51));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->parentWidget(), nullptr);
    // No answer while the box is open: with what was queued handled, the
    // record is still in the window's hands and nothing went back.
    pivella::test::Settle();
    EXPECT_TRUE(form->Data().screenShowing.load());
    EXPECT_TRUE(Answers(from).empty());
    box->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !Answers(from).empty(); }, 30000));
    const QByteArray a = Answers(from).at(0);
    EXPECT_EQ(BE32(a, 0), 0u) << "answer word 0";
    EXPECT_EQ(BE32(a, 12), 0x1000042u);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("Panel2") && form->Data().runningItem.load() < 0; }, 30000));
}

TEST_F(PivellaExchange, TheUnknownKindsBoxClosesWithItsSession)
{
    Open();
    Item(kUnknownKind)->click();
    QMessageBox* box = testsupport::WaitForBox(QStringLiteral("UnknownScreenBox"), 30000);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), nullptr);   // a box without owner, as always
    const QPointer<QMessageBox> open(box);
    // Closed by the user: the box goes at once, the window once the session has ended.
    EXPECT_TRUE(TitleBarClose());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(testsupport::PumpUntil([&] { return !open || !open->isVisible(); }, 30000));
    EXPECT_EQ(form->UnknownScreenBoxes(), 0);
    ASSERT_TRUE(WaitClosed());
    EXPECT_EQ(form->UnknownScreenBoxes(), 0) << "no box while the session ended";
}

TEST_F(PivellaExchange, AMessageDialogIsShownAndAcknowledgedAtOnce)
{
    Open();
    size_t from = Mark();
    Item(kDialog)->click();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return !Answers(from).empty(); }, 30000));
    const QByteArray a = Answers(from).at(0);
    EXPECT_EQ(int32_t(BE32(a, 0)), kAnswerGiven);
    EXPECT_EQ(BE32(a, 8), kStatusOk);
    EXPECT_EQ(BE32(a, 12), 0x1000002u);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("Panel2") && form->Data().runningItem.load() < 0; }, 30000));
}

TEST_F(PivellaExchange, ClosingItemWaitsTenSecondsForAModuleThatNeverEnds)
{
    Open({{"session.quit-polls", "-1"}});
    const size_t from = Mark();
    const auto start = std::chrono::steady_clock::now();
    Item(kClosing)->click();
    // The end state 11 comes after the wait.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("BitBtn12"); }, 60000));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(10000));
    // An idle poll (phase 4) may already be on its way when the item is
    // clicked; the closing item's polls begin with phase 3.
    auto polls = Requests(112, from);
    while (!polls.empty() && BE32(polls.front().data, 4) == kPhaseIdle)
        polls.erase(polls.begin());
    ASSERT_GE(polls.size(), 3u);
    EXPECT_EQ(BE32(polls[0].data, 4), 3u);
    for (size_t i = 1; i < polls.size(); ++i)
        EXPECT_EQ(BE32(polls[i].data, 4), 2u) << i;
    EXPECT_GE(polls.back().ms - polls[1].ms, 9000);
    EXPECT_TRUE(Requests(98, from).empty()) << "the closing item is no procedure";
    const size_t beforeOk = Mark();
    testsupport::Click(form.get(), QStringLiteral("BitBtn12"));
    ASSERT_TRUE(WaitClosed());
    std::vector<int> tail;
    for (const auto& r : Requests(-1, beforeOk))
        if (r.command != 112)
            tail.push_back(r.command);
    EXPECT_EQ(tail, (std::vector<int>{1, 80}));
}

TEST_F(PivellaExchange, Screenshots)
{
    for (const char* lang : {"cs", "en"}) {
        SCOPED_TRACE(lang);
        CloseSession();
        LangSelect(QLatin1String(lang) == QLatin1String("cs") ? 1 : 2);
        Open();
        form->SetVehicleLines({QStringLiteral("Kelvora, Arvo (1995 - ...)"), QStringLiteral("Engine"),
                               QStringLiteral("Valdor EDC16 (1.9 D)")});
        // An unknown kind from the device: the error box. (The record is
        // the worker's between screens, so the screen comes through it.)
        Item(kUnknownKind)->click();
        QMessageBox* box = testsupport::WaitForBox(QStringLiteral("UnknownScreenBox"), 30000);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), GetLangText(51));
        testsupport::SaveScreenshot(box, QStringLiteral("pivella_session_unknown"), QLatin1String(lang));
        box->button(QMessageBox::Ok)->click();
        EXPECT_TRUE(testsupport::PumpUntil([&] { return form->UnknownScreenBoxes() == 0; }, 5000));
        EXPECT_TRUE(testsupport::PumpUntil([&] { return Visible("Panel2") && form->Data().runningItem.load() < 0; }, 30000));
    }
}

TEST_F(PivellaExchange, AnswerStillBusyAfterTheLastLookEndsTheItemOnceTheLinkLetGo)
{
    // The device stays silent to the first answer; three looks are all the
    // window allows here, far less than the link's receive time-out.
    setupHook = [](TForm2& f) { f.Setup.answerPolls = 3; };
    Open({{"session.silent", "100:1"}});
    const size_t from = Mark();
    Item(kThreeScreens)->click();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible("BitBtn11"); }, 30000)) << "the error state";
    EXPECT_EQ(Answers(from).size(), 1u);
    EXPECT_NE(link->GetTaskState(), 1) << "the link has let go of the record";
    EXPECT_EQ(form->Data().screenCount.load(), 1);
    testsupport::Click(form.get(), QStringLiteral("BitBtn11"));
    ASSERT_TRUE(WaitClosed());
}
