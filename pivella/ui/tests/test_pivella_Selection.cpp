// Pivella's vehicle and control-unit selection offscreen against the device
// simulator: the tree and its search, the delayed change report, the names
// kept, the enabling of btnStart and btnDetectECUs, the marks of an
// autodetection and the view flags, the list page, and switching pages; with
// screenshots in Czech and English.
#include "common/byte_order.h"
#include "device/classic/ZV_Menu.h"
#include "pivella/Lang.h"
#include "pivella/SelectionModels.h"
#include "pivella/ui/Form1.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/tests/pivella_fixture.h"
#include "testsupport/testsupport_ui.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

using namespace pivella;
using testsupport::Find;
using velstra::classic::CZV_Menu;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_Selection"));

constexpr int32_t kKelvora = 0x0C000000;
constexpr int32_t kArvo = 0x0C000100;        // automatic detection, hybrid after it
constexpr int32_t kArvoSport = 0x0C000300;   // no automatic detection
constexpr int32_t kBcm0 = 0x0C005014;        // withdrawn from the menu
constexpr int kCars = 210;

class PivellaSelection : public pivellatest::PivellaWindowTest {
protected:
    void SetUp() override
    {
        PivellaWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        Language(2);
        StartSim({{"hw-type", "261"}});
    }
    void TearDown() override
    {
        PivellaWindowTest::TearDown();
        LangSelect(2);
    }
    void Language(int code)
    {
        // The device's texts in the same language.
        WriteIni({{"IP", "127.0.0.1"},
                  {"language", code == 1 ? "1" : "2"},
                  {"ext", code == 1 ? "dcz" : "den"}});
    }
    // The window with the menu downloaded and Kelvora chosen.
    void Open()
    {
        form = std::make_unique<TForm1>(Options());
        form->resize(1016, 722);
        form->show();
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->Download().Done(); }, 60000));
        tree = Find<QTreeView>(form.get(), QStringLiteral("TreeView1"));
        search = Find<QLineEdit>(form.get(), QStringLiteral("txtTreeSearch"));
        btnStart = Find<QPushButton>(form.get(), QStringLiteral("btnStart"));
        btnDetect = Find<QPushButton>(form.get(), QStringLiteral("btnDetectECUs"));
        pages = Find<QTabWidget>(form.get(), QStringLiteral("AdvPageControl1"));
        ASSERT_TRUE(tree && search && btnStart && btnDetect && pages);
        form->ManufacturerClick(kKelvora);
        model = form->TreeModel();
        // The first car is reported after the change delay.
        ASSERT_TRUE(Reported([&] { return form->Selection().car == kArvo; }));
    }
    bool Reported(const std::function<bool()>& done) { return testsupport::PumpUntil(done, 20000); }

    // The first node, depth first, that `match` accepts.
    QModelIndex FindNode(const std::function<bool(const QModelIndex&)>& match, const QModelIndex& parent = {})
    {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex i = model->index(r, 0, parent);
            if (match(i))
                return i;
            const QModelIndex below = FindNode(match, i);
            if (below.isValid())
                return below;
        }
        return {};
    }
    QModelIndex NodeOf(int depth, int32_t number, int32_t car = 0)
    {
        return FindNode([&](const QModelIndex& i) {
            if (i.data(DepthRole).toInt() != depth || i.data(NumberRole).toInt() != number)
                return false;
            QModelIndex top = i;
            while (top.parent().isValid())
                top = top.parent();
            return car == 0 || top.data(NumberRole).toInt() == car;
        });
    }
    // Selects a node as the user would and waits for its report.
    void Choose(const QModelIndex& node)
    {
        ASSERT_TRUE(node.isValid());
        tree->setCurrentIndex(node);
        ASSERT_EQ(tree->currentIndex(), node);
        auto* delay = Find<QTimer>(form.get(), QStringLiteral("TreeView1ChangeDelay"));
        ASSERT_NE(delay, nullptr);
        ASSERT_TRUE(Reported([&] { return !delay->isActive(); }));
    }
    void Walk(const std::function<void(const QModelIndex&)>& f, const QModelIndex& parent = {})
    {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex i = model->index(r, 0, parent);
            f(i);
            Walk(f, i);
        }
    }
    // Detection records of a car, built from its type links in the menu:
    // `mark` gives each link's detected word and fault mark.
    std::unique_ptr<CZV_Menu> Detection(int32_t car, const std::function<std::pair<uint16_t, int16_t>(int n)>& mark)
    {
        QByteArray bytes;
        int n = 0;
        for (const velstra::menu_line_t& rec : form->Menu().Image) {
            if (rec.Type() != velstra::MENU_TYPE || static_cast<int32_t>(rec.Key()) != car || rec.TypeIndex() == 102)
                continue;
            velstra::menu_typelink_t t;
            t.Key = rec.Key();
            t.Key2 = rec.TypeKey2();
            t.Flags = rec.TypeFlags();
            t.TypeIndex = rec.TypeIndex();
            t.Link = rec.TypeLink();
            std::tie(t.Detected, t.Faults) = mark(n++);
            uint8_t buf[velstra::c_MenuRecordSize];
            velstra::EncodeMenuRecord(t, false, buf);
            bytes.append(reinterpret_cast<const char*>(buf), sizeof buf);
        }
        auto m = std::make_unique<CZV_Menu>();
        m->ParseFile(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()));
        return m;
    }

    TCarTreeModel* model = nullptr;
    QTreeView* tree = nullptr;
    QLineEdit* search = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnDetect = nullptr;
    QTabWidget* pages = nullptr;
};

} // namespace

TEST_F(PivellaSelection, ManufacturerClickFillsThePanel)
{
    Open();
    EXPECT_TRUE(Find<QWidget>(form.get(), QStringLiteral("Panel2"))->isVisible());
    EXPECT_FALSE(Find<QWidget>(form.get(), QStringLiteral("Panel1"))->isVisible());
    EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("Label1"))->text(), QStringLiteral("Kelvora"));
    EXPECT_FALSE(Find<QLabel>(form.get(), QStringLiteral("AdvPicture1"))->pixmap().isNull());
    EXPECT_TRUE(btnStart->isDefault() == false && Find<QPushButton>(form.get(), QStringLiteral("btnBack"))->isDefault());
    auto* cars = Find<QComboBox>(form.get(), QStringLiteral("ComboBox1"));
    ASSERT_EQ(cars->count(), kCars + 1);
    EXPECT_EQ(cars->itemText(0), QStringLiteral("Select Car"));
    EXPECT_EQ(cars->itemText(1), QStringLiteral("Arvo"));
    EXPECT_EQ(cars->currentIndex(), 0);
    // Every car has types with units; none opens without a detection or faults.
    EXPECT_EQ(model->rowCount(), kCars);
    Walk([&](const QModelIndex& i) {
        EXPECT_FALSE(tree->isExpanded(i)) << i.data().toString().toStdString();
        if (i.data(DepthRole).toInt() == 2) {
            EXPECT_NE(i.data(NumberRole).toInt(), 102 * 256);
        }
    });
    // The first car is chosen with its name and years and its detection entry.
    EXPECT_EQ(form->Selection().carName, QStringLiteral("Arvo (1995 - ...)"));
    EXPECT_EQ(form->Selection().autodetect.ecu, 0x0C066001);
    EXPECT_TRUE(btnDetect->isEnabled());
    EXPECT_FALSE(btnStart->isEnabled());
    EXPECT_EQ(Find<QTimer>(form.get(), QStringLiteral("TreeView1ChangeDelay"))->interval(), 100);
}

TEST_F(PivellaSelection, TreeChoiceEnablesTheButtons)
{
    Open();
    // A control unit the menu holds: its module number is the serial.
    const QModelIndex bcm1 = NodeOf(3, 0x0C005012, kArvo);
    tree->setCurrentIndex(bcm1);
    EXPECT_EQ(form->Selection().ecu, 0);   // reported only after the delay
    Choose(bcm1);
    velstra::menu_line_t rec;
    ASSERT_GE(form->Menu().MENU_Find_Line(velstra::MENU_ECU, 0x0C005012, 0, &rec), 0);
    EXPECT_EQ(form->Selection().ecu, 0x0C005012);
    EXPECT_EQ(form->Selection().moduleSerial, rec.EcuSerial());
    EXPECT_EQ(form->Selection().moduleSerial, 0x050C);
    EXPECT_EQ(form->Selection().ecuName, QStringLiteral("Delcora BCM1"));
    EXPECT_EQ(form->Selection().typeNumber, 5 * 256);
    EXPECT_EQ(form->Selection().typeText, bcm1.parent().data().toString());   // the device's dictionary text
    EXPECT_EQ(form->Selection().carName, QStringLiteral("Arvo (1995 - ...)"));
    EXPECT_TRUE(btnStart->isEnabled());
    EXPECT_FALSE(btnDetect->isEnabled());

    // A unit whose record the menu does not hold cannot be started.
    const QModelIndex bcm0 = FindNode([&](const QModelIndex& i) {
        return i.data(DepthRole).toInt() == 3 && i.data(Qt::DisplayRole).toString() == QStringLiteral("Delcora BCM0") &&
               i.parent().parent().data(NumberRole).toInt() == kArvo;
    });
    Choose(bcm0);
    EXPECT_EQ(form->Menu().MENU_Find_Line(velstra::MENU_ECU, static_cast<uint32_t>(kBcm0), 0, nullptr), -1);
    EXPECT_FALSE(btnStart->isEnabled());
    EXPECT_EQ(form->Selection().moduleSerial, 0);

    // A type disables Start and the detection.
    Choose(bcm1);
    ASSERT_TRUE(btnStart->isEnabled());
    Choose(bcm1.parent());
    EXPECT_FALSE(btnStart->isEnabled());
    EXPECT_FALSE(btnDetect->isEnabled());
    EXPECT_EQ(form->Selection().typeNumber, 0);

    // A car: the detection follows whether it has a type 102.
    Choose(NodeOf(1, kArvoSport));
    EXPECT_EQ(form->Selection().car, kArvoSport);
    EXPECT_FALSE(btnDetect->isEnabled());
    EXPECT_FALSE(btnStart->isEnabled());
    Choose(NodeOf(1, kArvo));
    EXPECT_TRUE(btnDetect->isEnabled());
    // The same car again (through its type, then itself) keeps the detection entry.
    Choose(NodeOf(1, kArvo).model()->index(0, 0, NodeOf(1, kArvo)));
    EXPECT_FALSE(btnDetect->isEnabled());
    Choose(NodeOf(1, kArvo));
    EXPECT_TRUE(btnDetect->isEnabled());

    // Expanding a node by hand selects it.
    tree->collapseAll();
    const QModelIndex sport = NodeOf(1, kArvoSport);
    tree->expand(sport);
    EXPECT_EQ(tree->currentIndex(), sport);
}

TEST_F(PivellaSelection, SearchFiltersAndExpands)
{
    Open();
    // Only control units match: their cars and types, open, with only those units.
    search->setText(QStringLiteral("sorin med17 (2.0"));
    ASSERT_GT(model->rowCount(), 0);
    ASSERT_LT(model->rowCount(), kCars);
    Walk([&](const QModelIndex& i) {
        const int depth = i.data(DepthRole).toInt();
        if (depth < 3) {
            EXPECT_TRUE(tree->isExpanded(i)) << i.data().toString().toStdString();
        } else {
            EXPECT_EQ(i.data().toString(), QStringLiteral("Sorin MED17 (2.0 T)"));
        }
        if (depth == 1) {
            EXPECT_EQ(model->rowCount(i), 1);
        }
    });
    // The first node is chosen after the rebuild.
    EXPECT_EQ(tree->currentIndex(), model->index(0, 0));
    ASSERT_TRUE(Reported([&] { return form->Selection().car == model->index(0, 0).data(NumberRole).toInt(); }));

    // A car matches: all its types and units.
    search->setText(QStringLiteral("VEGA KOMBI"));
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex vega = model->index(0, 0);
    EXPECT_TRUE(vega.data().toString().startsWith(QStringLiteral("Vega Kombi")));
    int units = 0;
    for (const velstra::menu_line_t& rec : form->Menu().Image)
        if (rec.Type() == velstra::MENU_TYPE && static_cast<int32_t>(rec.Key()) == vega.data(NumberRole).toInt() &&
            rec.TypeIndex() != 102)
            ++units;
    int shown = 0;
    Walk([&](const QModelIndex& i) { shown += i.data(DepthRole).toInt() == 3; });
    EXPECT_EQ(shown, units);

    // Nothing matches; then back to everything.
    search->setText(QStringLiteral("no such thing"));
    EXPECT_EQ(model->rowCount(), 0);
    search->clear();
    EXPECT_EQ(model->rowCount(), kCars);
}

TEST_F(PivellaSelection, AutodetectionMarksFollowTheViewFlags)
{
    Open();
    auto* hide = Find<QAction>(form.get(), QStringLiteral("mnuHideUndetectedECUs"));
    auto* faults = Find<QAction>(form.get(), QStringLiteral("mnuViewFaults"));
    ASSERT_TRUE(hide->isChecked() && faults->isChecked());
    // Arvo: its first unit (engine) detected with 2 faults, the withdrawn body
    // control unit not detected, the rest detected without faults.
    form->SetAutodetection(kArvo, Detection(kArvo, [](int n) -> std::pair<uint16_t, int16_t> {
        if (n == 0)
            return {1, 2};
        if (n == 4)
            return {0, 0};
        return {1, 0};
    }));
    faults->trigger();   // off: rebuilds
    faults->trigger();   // on again: rebuilds with the marks
    const QModelIndex arvo = NodeOf(1, kArvo);
    ASSERT_TRUE(arvo.isValid());
    EXPECT_TRUE(tree->isExpanded(arvo));
    const QModelIndex edc = NodeOf(3, 0x0C001006, kArvo);
    ASSERT_TRUE(edc.isValid());
    EXPECT_EQ(edc.parent().data(NumberRole).toInt(), 256);
    EXPECT_TRUE(tree->isExpanded(edc.parent()));
    EXPECT_EQ(edc.data(CaptionRole).toString(),
              QStringLiteral("Valdor EDC16 (1.9 D)<font color=\"#880000\"> (2 faults)</font>"));
    // Hidden: the undetected unit is gone.
    auto bcm0Caption = [&] {
        const QModelIndex i = FindNode([&](const QModelIndex& n) {
            return n.data(DepthRole).toInt() == 3 && n.data(Qt::DisplayRole).toString() == QStringLiteral("Delcora BCM0") &&
                   n.parent().parent().data(NumberRole).toInt() == kArvo;
        });
        return i.isValid() ? i.data(CaptionRole).toString() : QString();
    };
    EXPECT_EQ(bcm0Caption(), QString());
    hide->trigger();   // show undetected units in grey
    EXPECT_EQ(bcm0Caption(), QStringLiteral("<font color=\"#888888\">Delcora BCM0</font>"));
    // A grey unit chosen keeps its plain name.
    Choose(FindNode([&](const QModelIndex& n) {
        return n.data(CaptionRole).toString() == QStringLiteral("<font color=\"#888888\">Delcora BCM0</font>");
    }));
    EXPECT_EQ(form->Selection().ecuName, QStringLiteral("Delcora BCM0"));
    EXPECT_EQ(form->Selection().carName, QStringLiteral("Arvo (1995 - ...)"));
    faults->trigger();   // fault counts off
    EXPECT_EQ(NodeOf(3, 0x0C001006, kArvo).data(CaptionRole).toString(), QStringLiteral("Valdor EDC16 (1.9 D)"));
    // Another car never shows Arvo's marks.
    Walk([&](const QModelIndex& i) {
        if (i.data(DepthRole).toInt() == 1 && i.data(NumberRole).toInt() != kArvo) {
            EXPECT_FALSE(tree->isExpanded(i));
        }
    });
}

TEST_F(PivellaSelection, ListPageAndSwitchingPages)
{
    Open();
    Choose(NodeOf(3, 0x0C005012, kArvo));
    ASSERT_TRUE(btnStart->isEnabled());
    auto* cars = Find<QComboBox>(form.get(), QStringLiteral("ComboBox1"));
    auto* types = Find<QComboBox>(form.get(), QStringLiteral("ComboBox2"));
    auto* units = Find<QListView>(form.get(), QStringLiteral("ListBox1"));
    pages->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet2")));
    EXPECT_EQ(form->Selection().car, -1);
    EXPECT_EQ(form->Selection().ecu, -1);
    EXPECT_FALSE(btnStart->isEnabled());
    EXPECT_EQ(cars->currentIndex(), 0);

    // A car with the automatic detection and a type listed after it.
    cars->setCurrentIndex(1);
    Q_EMIT cars->activated(1);
    EXPECT_EQ(form->Selection().car, kArvo);
    EXPECT_TRUE(btnDetect->isEnabled());
    EXPECT_FALSE(btnStart->isEnabled());
    QStringList typeTexts;
    for (int i = 0; i < types->count(); ++i)
        typeTexts << types->itemText(i);
    // (The type names are the device dictionary's, in its language.)
    EXPECT_FALSE(typeTexts.contains(QStringLiteral("Automatic detection")));
    EXPECT_FALSE(typeTexts.contains(QStringLiteral("Automatická detekce")));
    ASSERT_TRUE(typeTexts.last().startsWith(QStringLiteral("Hybrid")));
    const int hybrid = types->count() - 1;
    types->setCurrentIndex(hybrid);
    Q_EMIT types->activated(hybrid);
    EXPECT_EQ(form->Selection().typeNumber, 110 * 256);
    EXPECT_EQ(form->Selection().typeText, typeTexts.last());
    EXPECT_FALSE(btnDetect->isEnabled());
    ASSERT_TRUE(units->isEnabled());
    ASSERT_EQ(units->model()->rowCount(), 1);
    EXPECT_FALSE(units->currentIndex().isValid());
    units->setCurrentIndex(units->model()->index(0, 0));
    EXPECT_EQ(form->Selection().ecuName, QStringLiteral("Axtron HV1 battery"));
    EXPECT_EQ(form->Selection().moduleSerial, 0x6E0C);
    EXPECT_TRUE(btnStart->isEnabled());
    EXPECT_FALSE(btnDetect->isEnabled());

    // The engine type then (before the hybrid type in the list).
    types->setCurrentIndex(1);
    Q_EMIT types->activated(1);
    EXPECT_EQ(form->Selection().typeNumber, 256);
    EXPECT_GT(units->model()->rowCount(), 0);
    EXPECT_FALSE(btnStart->isEnabled());

    // A car without detection; then the prompt.
    const int sport = cars->findText(QStringLiteral("Arvo Sport"));
    ASSERT_GT(sport, 0);
    cars->setCurrentIndex(sport);
    Q_EMIT cars->activated(sport);
    EXPECT_FALSE(btnDetect->isEnabled());
    EXPECT_EQ(form->Selection().car, kArvoSport);
    cars->setCurrentIndex(0);
    Q_EMIT cars->activated(0);
    EXPECT_EQ(types->count(), 0);
    EXPECT_EQ(units->model()->rowCount(), 0);

    // Back to the tree: nothing chosen, so the first choice shows its car again.
    pages->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet1")));
    EXPECT_EQ(form->Selection().car, -1);
    EXPECT_FALSE(tree->currentIndex().isValid());
    Choose(NodeOf(3, 0x0C005012, kArvo));
    EXPECT_EQ(form->Selection().car, kArvo);
    EXPECT_EQ(form->Selection().autodetect.ecu, 0x0C066001);
    EXPECT_TRUE(btnStart->isEnabled());
}

TEST_F(PivellaSelection, AutodetectionActsOnTheCarShown)
{
    Open();
    form->SessionSetupHook = [](TForm2& f) { f.Setup.startDelayMs = 600000; };
    Choose(NodeOf(1, kArvo));
    ASSERT_TRUE(btnDetect->isEnabled());
    // The list page shows no car until one is chosen there.
    pages->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet2")));
    EXPECT_FALSE(btnDetect->isEnabled());
    form->btnDetectECUsClick();
    EXPECT_EQ(form->SessionForm(), nullptr) << "no detection without a car";

    auto* cars = Find<QComboBox>(form.get(), QStringLiteral("ComboBox1"));
    const int sport = cars->findText(QStringLiteral("Arvo Sport"));
    ASSERT_GT(sport, 0);
    cars->setCurrentIndex(sport);
    Q_EMIT cars->activated(sport);
    EXPECT_FALSE(btnDetect->isEnabled());   // a car without the detection
    cars->setCurrentIndex(1);
    Q_EMIT cars->activated(1);
    ASSERT_TRUE(btnDetect->isEnabled());
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnDetectECUs")));
    TForm2* session = form->SessionForm();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->Data().selection.car, kArvo);
    EXPECT_EQ(session->Data().selection.ecuId, uint32_t(0x0C066001));
    EXPECT_EQ(session->Data().selection.typeNumber, TForm1::kDetectTypeNumber);
    EXPECT_TRUE(form->Selection().carName.startsWith(QStringLiteral("Arvo"))) << form->Selection().carName.toStdString();
    EXPECT_EQ(session->VehicleLines().value(0), QStringLiteral("Kelvora, ") + form->Selection().carName);
}

TEST_F(PivellaSelection, Screenshots)
{
    for (int lang : {1, 2}) {
        const QString code = lang == 1 ? QStringLiteral("cs") : QStringLiteral("en");
        SCOPED_TRACE(code.toStdString());
        Language(lang);
        Open();
        form->SetAutodetection(kArvo, Detection(kArvo, [](int n) -> std::pair<uint16_t, int16_t> {
            if (n == 0)
                return {1, 3};
            if (n == 1)
                return {1, -1};
            if (n == 4)
                return {0, 0};
            return {1, 0};
        }));
        Find<QAction>(form.get(), QStringLiteral("mnuHideUndetectedECUs"))->trigger();
        search->setText(QStringLiteral("ar"));
        const QModelIndex arvo = NodeOf(1, kArvo);
        ASSERT_TRUE(arvo.isValid());
        Choose(arvo);
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_selection_tree"), code);

        pages->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet2")));
        auto* cars = Find<QComboBox>(form.get(), QStringLiteral("ComboBox1"));
        auto* types = Find<QComboBox>(form.get(), QStringLiteral("ComboBox2"));
        cars->setCurrentIndex(1);
        Q_EMIT cars->activated(1);
        // The lists' prompts speak the program's language.
        EXPECT_EQ(cars->itemText(0), lang == 1 ? QStringLiteral("Zvolte Auto") : QStringLiteral("Select Car"));
        EXPECT_EQ(types->itemText(0), lang == 1 ? QStringLiteral("Zvolte typ") : QStringLiteral("Select ECU type"));
        types->setCurrentIndex(1);
        Q_EMIT types->activated(1);
        auto* units = Find<QListView>(form.get(), QStringLiteral("ListBox1"));
        units->setCurrentIndex(units->model()->index(0, 0));
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_selection_list"), code);
        form.reset();
    }
}
