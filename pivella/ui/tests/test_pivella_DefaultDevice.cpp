// Pivella's session window offscreen against the default simulated device,
// one unit per control-unit script of its content: every item of the main
// menu reaches its screens and comes back to the menu without a screen the
// window does not know; the fault list's lines carry their codes; clearing
// the faults completes and empties the list; every value entry steps within
// the device's limits.
// Not in the thread checker's set, like the other window tests of the session.
#include "pivella/ScreenExchange.h"
#include "pivella/ui/Form2Params.h"
#include "pivella/ui/tests/session_fixture.h"
#include "tools/devsim/content.h"
#include "tools/devsim/procedures.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cmath>
#include <set>

using namespace pivella;
using pivella::test::SessionWindowTest;
using testsupport::Find;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_DefaultDevice"));

QString ContentDir()
{
    return testsupport::SourceDir() + QStringLiteral("/tools/devsim/content");
}

// The items of every script's main menu that the checks look at.
constexpr int kReadFaults = 1, kClearFaults = 2;
const QString kNoFaults = QStringLiteral("Žádne závady nenalezeny.");

class PivellaDefaultDevice : public SessionWindowTest, public ::testing::WithParamInterface<const char*> {
protected:
    // The window for a unit of the script on the default device (only the
    // pace of repeated screens shortened), up to its main menu.
    void OpenUnit(const QString& name)
    {
        QString error;
        script = devsim::ParseScript(devsim::ScriptPath(ContentDir(), name), &error);
        ASSERT_TRUE(script) << error.toStdString();
        devsim::ContentSet set;
        ASSERT_TRUE(devsim::LoadContentSet(ContentDir(), set, &error)) << error.toStdString();
        bool found = false;
        for (const auto& m : set.manufacturers)
            for (const auto& v : m.vehicles)
                for (const auto& l : v.links)
                    if (const devsim::UnitContent* u = set.unit(l.unitId); !found && u && u->script == name) {
                        selection = {static_cast<int32_t>(m.key), static_cast<int32_t>(v.key),
                                     static_cast<uint16_t>(l.typeIndex << 8), u->serial, u->key};
                        found = true;
                    }
        ASSERT_TRUE(found) << "no unit runs " << name.toStdString();
        pivella::test::StartSimulator(sim, {{"session.refresh-ms", "20"}});
        Make(sim->port());
        form->resize(1016, 722);
        form->show();
        ASSERT_TRUE(testsupport::PumpUntil(
            [&] {
                if (Visible("Panel1") && Visible("BitBtn12"))
                    Click("BitBtn12");   // the status screens that ask for OK
                return Visible("Panel2") && Item(0);
            },
            60000));
    }

    // The unknown-kind box, answered: it must never come.
    void NoUnknownScreen()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->objectName() == QLatin1String("UnknownScreenBox")) {
                ADD_FAILURE() << "unknown screen box: " << box->text().toStdString();
                box->button(QMessageBox::Ok)->click();
            }
    }

    // One step of a user who goes through every screen and back: a dialog
    // confirmed, a fault list read and left, a parameter list watched and
    // left, each entry of a sub-menu once and then Back, an actuator test
    // ended, a value entry stepped to both limits and saved. After each key
    // it waits until the window has answered a record with it and shown the
    // device's next one.
    void Step()
    {
        NoUnknownScreen();
        // The window's record count starts again with each item: count its changes.
        const int shown = form->Data().screenCount.load();
        if (shown != lastShown) {
            lastShown = shown;
            ++records;
        }
        if (records < waitFor)
            return;
        // The worker counts a record before the window has shown it: a way
        // out still on its way to the device (the window shows it waiting)
        // is waited for as a user would.
        if (form->WaitingForDevice())
            return;
        waitFor = records + 2;
        if (Visible("Panel5")) {
            seen.insert(5);
            if (Visible("BitBtn52") && W<QPushButton>("BitBtn52")->isEnabled())
                Click("BitBtn52");
        } else if (Visible("Panel3")) {
            seen.insert(3);
            lastFaults = form->FaultLines();
            Click("BitBtn3");
        } else if (Visible("Panel4")) {
            seen.insert(4);
            if (++paramSteps > 3) {
                paramSteps = 0;
                Click("BitBtn4");
            }
        } else if (Visible("Panel6")) {
            seen.insert(6);
            QPushButton* next = nullptr;
            for (QPushButton* b : W("AdvVerticalPolyList1")->findChildren<QPushButton*>())
                if (!next && !visitedEntries.count(b->property("tag").toUInt()))
                    next = b;
            if (next) {
                visitedEntries.insert(next->property("tag").toUInt());
                next->click();
            } else if (!W("AdvVerticalPolyList1")->findChildren<QPushButton*>().isEmpty()) {
                Click("BitBtn61");
            }
        } else if (Visible("Panel7")) {
            seen.insert(7);
            for (const char* b : {"BitBtn71", "BitBtn73", "BitBtn72"})
                if (Visible(b) && W<QPushButton>(b)->isEnabled()) {
                    Click(b);
                    break;
                }
        } else if (Visible("Panel8")) {
            seen.insert(8);
            auto* edit = W<QLineEdit>("Edit8");
            if (Visible("UpDown8") && !edit->text().isEmpty()) {
                for (int i = 0; i < 40; ++i)
                    Click("UpDown8Up");
                // A decimal entry steps by its own increment and keeps its decimals.
                const int max = static_cast<int>(std::lround(edit->text().toDouble()));
                for (int i = 0; i < 80; ++i)
                    Click("UpDown8Down");
                limits.insert({static_cast<int>(std::lround(edit->text().toDouble())), max});
            }
            Click("BitBtn82");
        }
    }

    // Runs the main menu's item n until the menu shows again; the panels it showed.
    std::set<int> RunItem(int n)
    {
        seen.clear();
        visitedEntries.clear();
        paramSteps = 0;
        waitFor = 0;
        records = 0;
        Item(n)->click();
        const bool back = testsupport::PumpUntil(
            [&] {
                Step();
                return !seen.empty() && Visible("Panel2") && form->Data().runningItem.load() < 0;
            },
            120000);
        EXPECT_TRUE(back) << "item " << n;
        return seen;
    }

    template <class T = QWidget>
    T* W(const char* name) { return Find<T>(form.get(), QLatin1String(name)); }

    std::shared_ptr<devsim::Script> script;
    std::set<int> seen;
    std::set<uint32_t> visitedEntries;
    int paramSteps = 0;   // records of a parameter screen watched
    int lastShown = -1, records = 0;   // the window's record count, and its changes seen
    int waitFor = 0;                   // the changes the next key waits for
    QStringList lastFaults;
    std::set<std::pair<int, int>> limits;   // (minimum, maximum) of each value entry stepped
};

} // namespace

TEST_P(PivellaDefaultDevice, EveryItemReachesItsScreensAndComesBack)
{
    const QString name = QLatin1String(GetParam());
    OpenUnit(name);
    ASSERT_TRUE(form);

    // The faults the device holds, with their codes.
    std::vector<uint32_t> faultNumbers;
    for (const devsim::ScreenSpec& sc : script->procedures.at(kReadFaults).screens)
        if (sc.condition != 2)
            for (const devsim::ItemSpec& it : sc.items)
                if (it.code == devsim::kItemFault)
                    faultNumbers.push_back(it.number);
    ASSERT_FALSE(faultNumbers.empty());

    for (int i = 0; Item(i) && Item(i)->property("tag").toInt() != kClosingTag; ++i) {
        SCOPED_TRACE(Item(i)->text().toStdString());
        const int tag = Item(i)->property("tag").toInt();
        const std::set<int> panels = RunItem(i);
        EXPECT_FALSE(panels.empty());
        if (tag == kReadFaults) {
            // One line per fault: "n/count: " and its code, where the fault has one.
            ASSERT_EQ(lastFaults.size(), static_cast<int>(faultNumbers.size()));
            for (int f = 0; f < lastFaults.size(); ++f) {
                const QString prefix = QStringLiteral("%1/%2: ").arg(f + 1).arg(lastFaults.size());
                ASSERT_TRUE(lastFaults[f].startsWith(prefix)) << lastFaults[f].toStdString();
                if ((faultNumbers[static_cast<size_t>(f)] >> 28) != 7)
                    EXPECT_TRUE(lastFaults[f].mid(prefix.size()).contains(
                        QRegularExpression(QStringLiteral("^[PCBU]?[0-9A-F]{3,}"))))
                        << lastFaults[f].toStdString();
            }
            if (name == QLatin1String("engine_petrol")) {
                QStringList codes;
                for (const QString& line : lastFaults)
                    codes << line.section(QStringLiteral(": "), 1).section(QLatin1Char(' '), 0, 0);
                EXPECT_EQ(codes, QStringList({QStringLiteral("P0301"), QStringLiteral("P0171"), QStringLiteral("U0100"),
                                              QStringLiteral("P0335-1C"), QStringLiteral("16753"),
                                              QStringLiteral("P0420")}));
                EXPECT_TRUE(lastFaults[4].contains(QStringLiteral("(P0369)")));
            }
        }
        if (tag == kClearFaults)
            EXPECT_TRUE(panels.count(5)) << "the question and the final message";
    }

    // The faults are cleared: the fault memory is empty now.
    lastFaults.clear();
    RunItem(kReadFaults);
    EXPECT_EQ(lastFaults, QStringList{kNoFaults});

    // Every value entry of the script stepped up to its maximum and down to its minimum.
    std::set<std::pair<int, int>> expected;
    for (const auto& [number, proc] : script->procedures)
        for (const devsim::ScreenSpec& sc : proc.screens)
            for (const devsim::ItemSpec& it : sc.items) {
                const bool integer = it.code == devsim::kItemEntry || (it.number >> 28) == 1 || (it.number >> 28) == 2;
                if ((it.code == devsim::kItemEntry || it.code == devsim::kItemEntry2) && integer && it.hasMin)
                    expected.insert({static_cast<int>(it.min), static_cast<int>(it.max)});
            }
    EXPECT_EQ(limits, expected);
    NoUnknownScreen();
}

INSTANTIATE_TEST_SUITE_P(Scripts, PivellaDefaultDevice,
                         ::testing::Values("engine_petrol", "engine_diesel", "abs", "airbag", "instrument", "generic"));
