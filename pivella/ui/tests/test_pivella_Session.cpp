// Pivella's session start from the main window offscreen against the device
// simulator: from a tile through the tree to Start, the main menu, an item
// of several screens and Quit, then the last-used row with the choice; a
// session started from that row; the autodetection of a car marking it in
// the tree and adding no history; deleting the history.
#include "common/tests/result_reader.h"
#include "common/ui/SaveErrForm.h"
#include "pivella/Lang.h"
#include "pivella/SelectionModels.h"
#include "pivella/StarterHistory.h"
#include "pivella/ui/Form1.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Results.h"
#include "pivella/ui/tests/pivella_fixture.h"
#include "pivella/ui/tests/settle.h"
#include "platform/inifile.h"
#include "testsupport/testsupport_ui.h"
#include "tools/devsim/server.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <memory>

using namespace pivella;
using testsupport::Find;

namespace {

// Registered during static initialization, so the application environment exists before any test
// of this suite runs; gtest owns and deletes the environment object.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_Session"));

// Ids compared with what the form, the tree's NumberRole and the history entries report; kBcm1 is
// looked up at depth 3 under the top-level kArvo row.
constexpr int32_t kKelvora = 0x0C000000;
constexpr int32_t kArvo = 0x0C000100;   // a car with an automatic detection
constexpr int32_t kBcm1 = 0x0C005012;

// Each test may write settings first and then calls Open once, which starts the simulator and the
// main window; every helper below works on the form that Open builds.
class PivellaSession : public pivellatest::PivellaWindowTest {
protected:
    void SetUp() override
    {
        PivellaWindowTest::SetUp();
        // Language 2 with ext "den" is the same pair Screenshots writes for "en"; the IP is the
        // local machine.
        WriteIni({{"IP", "127.0.0.1"}, {"language", "2"}, {"ext", "den"}});
    }
    void Open(std::map<std::string, std::string> settings = {})
    {
        // emplace keeps a caller's own "hw-type" if one was passed, and every other caller setting
        // goes on to the simulator unchanged.
        settings.emplace("hw-type", "261");
        StartSim(std::move(settings));
        form = std::make_unique<TForm1>(Options());
        // Applied to each session window the form makes: no start delay and a 100 ms autodetection
        // pause, which keeps the waits below short.
        form->SessionSetupHook = [](TForm2& f) {
            f.Setup.startDelayMs = 0;
            f.Setup.autodetectPauseMs = 100;
        };
        // The session window is expected to take this same size, as the first test checks.
        form->resize(1016, 722);
        form->show();
        // Nothing is looked up in the form until its download reports done, waiting at most 60 s.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->Download().Done(); }, 60000));
        tree = Find<QTreeView>(form.get(), QStringLiteral("TreeView1"));
        ASSERT_NE(tree, nullptr);
    }
    QString File() const { return suite + QStringLiteral("Belvane.ini"); }
    // isVisible is true only when the widget and every ancestor up to its window are shown.
    bool Visible(QWidget* root, const char* name) { return Find<QWidget>(root, QLatin1String(name))->isVisible(); }

    // The maker's tile, clicked as the user does.
    void ClickTile(const QString& caption)
    {
        // The first label whose name ends in "_caption" and whose text matches wins, and the click
        // goes to its parent, the tile itself.
        for (QLabel* l : form->findChildren<QLabel*>()) {
            if (l->objectName().endsWith(QStringLiteral("_caption")) && l->text() == caption) {
                QTest::mouseClick(l->parentWidget(), Qt::LeftButton);
                return;
            }
        }
        FAIL() << "no tile " << caption.toStdString();
    }
    QModelIndex Node(int depth, int32_t number, int32_t car)
    {
        TCarTreeModel* model = form->TreeModel();
        // A std::function is used because the lambda calls itself; the search goes depth first,
        // each row before its children, and returns the first match or an invalid index.
        std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex i = model->index(r, 0, parent);
                // Climbs to the top-level ancestor; for a top-level row that is the row itself, so
                // Node(1, kArvo, kArvo) matches the kArvo row.
                QModelIndex top = i;
                while (top.parent().isValid())
                    top = top.parent();
                // Node(3, kBcm1, kArvo) matches a depth-3 row numbered kBcm1 only when its
                // top-level ancestor is numbered kArvo, so a row with the same number under
                // another car is passed over.
                if (i.data(DepthRole).toInt() == depth && i.data(NumberRole).toInt() == number &&
                    top.data(NumberRole).toInt() == car)
                    return i;
                const QModelIndex below = find(i);
                if (below.isValid())
                    return below;
            }
            return {};
        };
        return find({});
    }
    void Choose(const QModelIndex& node)
    {
        ASSERT_TRUE(node.isValid());
        tree->setCurrentIndex(node);
        // Selecting the row starts this timer; the tests read form->Selection() only after it has
        // stopped.
        auto* delay = Find<QTimer>(form.get(), QStringLiteral("TreeView1ChangeDelay"));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !delay->isActive(); }, 20000));
    }
    // The session window after Start, up to its main menu.
    TForm2* WaitForMenu()
    {
        TForm2* s = nullptr;
        // The PumpUntil result is not kept: after 60 s the last form seen, possibly null, is
        // returned, and the callers check it for null.
        testsupport::PumpUntil(
            [&] {
                // Fetched again on each poll, since the form may not have made its session window
                // yet.
                s = form->SessionForm();
                if (!s || !s->isVisible())
                    return false;
                // BitBtn12 is clicked whenever it shows on the way, so the start can go on to the
                // menu.
                if (Visible(s, "BitBtn12"))
                    Find<QPushButton>(s, QStringLiteral("BitBtn12"))->click();
                // Done when Panel2 shows and the first menu button exists.
                return Visible(s, "Panel2") && s->findChild<QPushButton*>(QStringLiteral("MenuItem0")) != nullptr;
            },
            60000);
        return s;
    }
    // Ends the session with its closing item (the last menu item) and OK.
    bool Quit(TForm2* s)
    {
        QPushButton* last = nullptr;
        // Counts up from MenuItem0 and stops at the first missing index; last holds the button
        // found just before that gap.
        for (int i = 0; auto* b = s->findChild<QPushButton*>(QStringLiteral("MenuItem%1").arg(i)); ++i)
            last = b;
        // Without a last item tagged 99, nothing is clicked and false comes back.
        if (!last || last->property("tag").toInt() != 99)
            return false;
        last->click();
        return testsupport::PumpUntil(
            [&] {
                // BitBtn12 is confirmed whenever it shows; success needs the window hidden and
                // WorkerFreed() true within 60 s.
                if (s->isVisible() && Visible(s, "BitBtn12"))
                    Find<QPushButton>(s, QStringLiteral("BitBtn12"))->click();
                return !s->isVisible() && s->WorkerFreed();
            },
            60000);
    }

    // Set by Open; null before it.
    QTreeView* tree = nullptr;
};

} // namespace

TEST_F(PivellaSession, FromTheTreeToTheMenuAndBackToTheLastUsedRow)
{
    Open({{"session.script", "exchange"}});
    auto* row = Find<QWidget>(form.get(), QStringLiteral("lastUsedRow"));
    // The ini written in SetUp holds no history, so the row starts hidden.
    EXPECT_FALSE(row->isVisible()) << "no history yet";
    ClickTile(QStringLiteral("Kelvora"));
    // The tile click alone sets the chosen maker.
    ASSERT_EQ(form->ChosenManufacturer(), kKelvora);
    Choose(Node(3, kBcm1, kArvo));
    const TSelectionState chosen = form->Selection();
    ASSERT_EQ(chosen.ecu, kBcm1);
    testsupport::Click(form.get(), QStringLiteral("btnStart"));

    TForm2* s = WaitForMenu();
    ASSERT_NE(s, nullptr);
    // Passes for either an application-modal or a window-modal session window.
    EXPECT_TRUE(s->isModal() || s->windowModality() != Qt::NonModal);
    EXPECT_EQ(s->Data().selection.ecuId, uint32_t(kBcm1));
    EXPECT_EQ(s->geometry().size(), form->geometry().size());
    // An item of three screens, then back in the main menu.
    const size_t before = sim->requestLog().entries().size();
    Find<QPushButton>(s, QStringLiteral("MenuItem4"))->click();
    // runningItem below zero means no item runs; the item counts as done once that holds with
    // three screens shown.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return s->Data().runningItem.load() < 0 && s->Data().screenCount.load() == 3; }, 60000));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(s, "Panel2"); }, 30000));
    int answers = 0;
    const auto log = sim->requestLog().entries();
    // A bool adds as 0 or 1, one for each request with command 100 and non-empty data; one is
    // expected per screen, 3 in all.
    for (size_t i = before; i < log.size(); ++i)
        answers += log[i].command == 100 && log[i].length > 0;
    EXPECT_EQ(answers, 3);
    ASSERT_TRUE(Quit(s));

    // The history holds the choice; Back shows it in the last-used row.
    testsupport::Click(form.get(), QStringLiteral("btnBack"));
    EXPECT_TRUE(row->isVisible());
    auto* list = Find<QComboBox>(form.get(), QStringLiteral("cbLastUsed"));
    ASSERT_EQ(list->count(), 1);
    // The row text joins manufacturer, car, type and unit with " - ".
    EXPECT_EQ(list->itemText(0), QStringLiteral("Kelvora - ") + chosen.carName + QStringLiteral(" - ") +
                                     chosen.typeText + QStringLiteral(" - ") + chosen.ecuName);
    // Once the row shows, btnLastUsed is the form's default button.
    EXPECT_TRUE(Find<QPushButton>(form.get(), QStringLiteral("btnLastUsed"))->isDefault());
    THistoryEntry e;
    // Entry 0 of File() must carry every id of the choice made in the tree.
    ASSERT_TRUE(ReadHistoryEntry(File(), 0, e));
    EXPECT_EQ(e.ecuId, kBcm1);
    EXPECT_EQ(e.carId, kArvo);
    EXPECT_EQ(e.manufacturerId, kKelvora);
    EXPECT_EQ(e.typeNumber, chosen.typeNumber);
    EXPECT_EQ(e.moduleSerial, chosen.moduleSerial);

    // The same unit from the last-used row: one entry still, and back on the tiles after it.
    testsupport::Click(form.get(), QStringLiteral("btnLastUsed"));
    s = WaitForMenu();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Quit(s));
    EXPECT_TRUE(testsupport::PumpUntil([&] { return row->isVisible(); }, 10000));
    // Starting the same unit again keeps a single history entry instead of adding a duplicate.
    EXPECT_EQ(ReadHistory(File()).size(), 1u);
    EXPECT_TRUE(Visible(form.get(), "Panel1"));

    // Deleting the history hides the row.
    Find<QAction>(form.get(), QStringLiteral("mnuDelHistory"))->trigger();
    // Both hold right after the trigger, with no wait.
    EXPECT_FALSE(row->isVisible());
    EXPECT_TRUE(ReadHistory(File()).empty());
}

// A parameter log of a session names the chosen unit's module serial, as the
// history does, not the serial of the module the device started for it.
TEST_F(PivellaSession, ALogNamesTheChosenUnitAsTheHistoryDoes)
{
    Open({{"session.script", "classic_params"}, {"session.refresh-ms", "100"}});
    ClickTile(QStringLiteral("Kelvora"));
    Choose(Node(3, kBcm1, kArvo));
    const TSelectionState chosen = form->Selection();
    // A zero serial would make the later comparison tell nothing.
    ASSERT_NE(chosen.moduleSerial, 0);
    testsupport::Click(form.get(), QStringLiteral("btnStart"));
    TForm2* s = WaitForMenu();
    ASSERT_NE(s, nullptr);
    // The two serials differ, so the log header below shows which of them it names.
    ASSERT_NE(s->ModuleSerial(), chosen.moduleSerial) << "the started module has a serial of its own";

    Find<QPushButton>(s, QStringLiteral("MenuItem0"))->click();   // live values
    auto* logButton = Find<QPushButton>(s, QStringLiteral("BitBtn43_log"));
    // The log button is used only once Panel4 shows and the button is enabled.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(s, "Panel4") && logButton->isEnabled(); }, 60000));
    logButton->click();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return s->Results().FileDialog() && s->Results().FileDialog()->isVisible(); }, 30000));
    const QString file = tmp.path() + QStringLiteral("/drive.csv");
    QFileDialog* d = s->Results().FileDialog();
    d->selectFile(file);
    // Accepts the dialog as its OK button would, with the file in tmp chosen.
    static_cast<QDialog*>(d)->accept();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return s->ParamLogOpen(); }, 30000));
    logButton->click();   // stop
    // Stopping closes the log at once, with no wait.
    ASSERT_FALSE(s->ParamLogOpen());
    // Back to the main menu with no item running before Quit looks for the menu items.
    testsupport::Click(s, QStringLiteral("BitBtn4"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(s, "Panel2") && s->Data().runningItem.load() < 0; }, 60000));
    ASSERT_TRUE(Quit(s));

    // The header is read by section and key; MODULE holds both the serial and the unit id.
    const resultreader::LogFile log(testsupport::ReadFileBytes(file));
    ASSERT_GT(log.headSize, 0);
    EXPECT_EQ(log.head.value("MODULE", "Mserial"), QString::number(chosen.moduleSerial));
    EXPECT_EQ(log.head.value("MODULE", "ECU123"), QString::number(kBcm1));
    THistoryEntry e;
    ASSERT_TRUE(ReadHistoryEntry(File(), 0, e));
    EXPECT_EQ(log.head.value("MODULE", "Mserial"), QString::number(e.moduleSerial)) << "as [StarterHistory] Mserial_0";
}

TEST_F(PivellaSession, LastUsedEntryOutsideTheMenuAndNamesWithLineBreaks)
{
    // A stored entry whose car the menu no longer holds still starts with its keys.
    THistoryEntry gone;
    gone.manufacturer = QStringLiteral("Gone");
    gone.manufacturerId = 0x7F000000;
    // Line breaks, a section header and a key inside the car name, none of which may reach the ini
    // as lines of their own.
    gone.car = QStringLiteral("A\n[Zarvo]\nIP=1.2.3.4");
    gone.carId = 0x7F000100;
    gone.type = QStringLiteral("Engine");
    gone.typeNumber = 0x0100;
    gone.ecu = QStringLiteral("Lost unit");
    gone.ecuId = 0x7F001001;
    gone.moduleSerial = 0x0101;
    // Stored before Open, so the form finds it when it starts.
    ASSERT_TRUE(AddToHistory(File(), gone));
    Open();
    auto* list = Find<QComboBox>(form.get(), QStringLiteral("cbLastUsed"));
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(Visible(form.get(), "lastUsedRow"));
    testsupport::Click(form.get(), QStringLiteral("btnLastUsed"));
    TForm2* s = WaitForMenu();
    ASSERT_NE(s, nullptr);
    // The session gets the stored ids even though no tree row carries them.
    EXPECT_EQ(s->Data().selection.ecuId, uint32_t(0x7F001001));
    EXPECT_EQ(s->Data().selection.car, 0x7F000100);
    EXPECT_EQ(s->Data().selection.moduleSerial, 0x0101);
    ASSERT_TRUE(Quit(s));
    const platform::TIniFile ini(File());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Zarvo"), QStringLiteral("IP")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ini.ReadSections().count(QStringLiteral("Zarvo")), 1);
    QFile raw(File());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    int sections = 0;
    // Counts lines of the raw file that start with [Zarvo] once trimmed.
    for (const QByteArray& line : raw.readAll().split('\n'))
        sections += line.trimmed().startsWith("[Zarvo]");
    EXPECT_EQ(sections, 1) << "a car name cannot open a section";
    EXPECT_EQ(ReadHistory(File()).size(), 1u);
}

TEST_F(PivellaSession, AutodetectionMarksItsCarAndAddsNoHistory)
{
    Open();
    ClickTile(QStringLiteral("Kelvora"));
    // The car row itself, at depth 1, whose detect button must be enabled.
    Choose(Node(1, kArvo, kArvo));
    auto* detect = Find<QPushButton>(form.get(), QStringLiteral("btnDetectECUs"));
    ASSERT_TRUE(detect->isEnabled());
    testsupport::Click(form.get(), QStringLiteral("btnDetectECUs"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->SessionForm() && form->SessionForm()->isVisible(); }, 10000));
    TForm2* s = form->SessionForm();
    // The autodetection session carries the form's detect type number instead of a chosen type.
    EXPECT_EQ(s->Data().selection.typeNumber, TForm1::kDetectTypeNumber);
    // BitBtn12 is confirmed whenever it shows, until the session window hides, within 90 s.
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] {
            if (s->isVisible() && Visible(s, "BitBtn12"))
                Find<QPushButton>(s, QStringLiteral("BitBtn12"))->click();
            return !s->isVisible();
        },
        90000));
    // The session did start and the detected car is kArvo, yet the history stays empty and the row
    // stays hidden.
    EXPECT_TRUE(s->SessionStarted());
    EXPECT_EQ(form->AutodetectedCar(), kArvo);
    EXPECT_TRUE(ReadHistory(File()).empty()) << "an autodetection is not recorded";
    const QModelIndex arvo = Node(1, kArvo, kArvo);
    ASSERT_TRUE(arvo.isValid());
    // The detected car's row is left expanded.
    EXPECT_TRUE(tree->isExpanded(arvo));
    EXPECT_FALSE(Visible(form.get(), "lastUsedRow"));
}

TEST_F(PivellaSession, SessionThatNeverReachedItsMenuAddsNothing)
{
    // The simulator refuses the session, so the menu is never reached.
    Open({{"session.refuse", "1"}});
    ClickTile(QStringLiteral("Kelvora"));
    Choose(Node(3, kBcm1, kArvo));
    testsupport::Click(form.get(), QStringLiteral("btnStart"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->SessionForm() && form->SessionForm()->isVisible(); }, 10000));
    TForm2* s = form->SessionForm();
    ASSERT_TRUE(testsupport::PumpUntil(
        [&] {
            // BitBtn11 is clicked whenever it shows, until the window hides.
            if (s->isVisible() && Visible(s, "BitBtn11"))
                Find<QPushButton>(s, QStringLiteral("BitBtn11"))->click();
            return !s->isVisible();
        },
        60000));
    EXPECT_FALSE(s->SessionStarted());
    EXPECT_TRUE(ReadHistory(File()).empty());
}

TEST_F(PivellaSession, Screenshots)
{
    // Added in the order 3, 2, 1; each entry differs in ecuId (kBcm1 + n) and typeNumber (0x0100 *
    // n, so 0x0300 for n = 3), and only n = 1 has the type "Engine".
    for (int n = 3; n >= 1; --n) {
        THistoryEntry e;
        e.manufacturer = QStringLiteral("Kelvora");
        e.manufacturerId = kKelvora;
        e.car = QStringLiteral("Arvo (1995 - ...)");
        e.carId = kArvo;
        e.type = n == 1 ? QStringLiteral("Engine") : QStringLiteral("Body electronics");
        e.typeNumber = 0x0100 * n;
        e.ecu = QStringLiteral("Delcora BCM%1").arg(n);
        e.ecuId = kBcm1 + n;
        ASSERT_TRUE(AddToHistory(File(), e));
    }
    for (const char* lang : {"cs", "en"}) {
        SCOPED_TRACE(lang);
        // The window is destroyed before the simulator, and then Open makes both again for this
        // language.
        form.reset();
        sim.reset();
        const bool cs = QLatin1String(lang) == QLatin1String("cs");
        // "cs" gets language 1 with "dcz", and "en" gets language 2 with "den".
        WriteIni({{"language", cs ? "1" : "2"}, {"ext", cs ? "dcz" : "den"}});
        Open();
        auto* list = Find<QComboBox>(form.get(), QStringLiteral("cbLastUsed"));
        // The three entries have different ecuIds, so the list shows all three.
        ASSERT_EQ(list->count(), 3);
        EXPECT_TRUE(Visible(form.get(), "lastUsedRow"));
        auto* button = Find<QPushButton>(form.get(), QStringLiteral("btnLastUsed"));
        // The start button's top edge must match the list's top edge.
        EXPECT_EQ(button->geometry().top(), list->geometry().top()) << "START aligned with the list";
        // Settle runs before the screenshot is saved.
        pivella::test::Settle();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_lastused"), QLatin1String(lang));
    }
    // Leaves language 2 selected, the value SetUp writes.
    LangSelect(2);
}
