// Pivotra's selection pages offscreen against the device simulator: the
// vehicle-kind and manufacturer grids, the vehicle tree and list tab with
// the pictures of the chosen vehicle, the search filter, Start, automatic
// detection and the history start handing the selection over, the side
// menu, the settings dialog, and screenshots of the pages.
#include "device/DConfiguration.h"
#include "device/LinkSetup.h"
#include "device/ZV_Menu.h"
#include "device/menu_record.h"
#include "platform/inifile.h"
#include "pivotra/Lang.h"
#include "pivotra/SelectionLayout.h"
#include "pivotra/SelectionModels.h"
#include "pivotra/ui/CarView.h"
#include "pivotra/ui/MainForm.h"
#include "pivotra/ui/ManufView.h"
#include "pivotra/ui/SettingsForm.h"
#include "testsupport/testsupport_ui.h"
#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeView>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace pivotra;
using testsupport::Find;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_SelectionPages"));

// Upper bound, in milliseconds, that Open waits for the vehicle-kind page to show; if it passes,
// the ASSERT in Open fails and the test's checks run on a window that never finished loading.
constexpr int kLoadTimeoutMs = 60000;

// Looks the widget up by object name under `root`; a name that matches nothing gives false, the
// same as a hidden widget, so a renamed widget reads as hidden rather than crashing. isVisible()
// is true only when the widget and all its ancestors are shown.
bool Visible(QWidget* root, const QString& name)
{
    QWidget* w = Find(root, name);
    return w && w->isVisible();
}

// What Start handed over.
struct Started {
    // Filled only by the aggregate initialiser in Open's sessionWindow callback, which lists the
    // values in declaration order: Car123, ECU123, Type123, Mserial, then Manuf, Car, Type, ECU.
    // Reordering these fields would silently pair the wrong values.
    int32_t Car123 = 0, ECU123 = 0;
    uint16_t Type123 = 0, Mserial = 0;
    QString Manuf, Car, Type, ECU;
};

// Each test gets its own isolated home, settings file, simulator and main window, so nothing a
// test chooses, saves or deletes carries into the next.
class SelectionPagesTest : public ::testing::Test {
protected:
    // The window goes first, then any message box still open (for example one left by a test that
    // stopped at an ASSERT) is closed and waited out, so no modal box is left for the next test's
    // clicks to land on.
    void TearDown() override
    {
        form.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                w->close();
        testsupport::WaitUntilNoWindow<QMessageBox>();
    }

    // The settings file lives under the isolated home, so every test starts from the ini that
    // WriteIni writes.
    QString SuiteDir() const { return home.path() + QStringLiteral("/suite"); }

    // Writes the [Zarvo] section the window reads: the language bit, both dictionary extensions
    // and a TCPIP link to localhost. Example: WriteIni(1) writes language=1, ext=dcz, ext2=dcz. An
    // ASSERT failure here returns only from this helper; Open goes on.
    void WriteIni(int language)
    {
        QDir().mkpath(SuiteDir());
        // Only language 2 gets the "den" extension; every other value, 1 included, gets "dcz".
        const QString ext = language == 2 ? QStringLiteral("den") : QStringLiteral("dcz");
        const QString text =
            QStringLiteral("[Zarvo]\nlanguage=%1\next=%2\next2=%2\nconnection=TCPIP\nIP=127.0.0.1\n").arg(language).arg(ext);
        // The file name and section are the ones the settings dialog test later reads back through
        // TIniFile.
        ASSERT_TRUE(testsupport::WriteFileBytes(SuiteDir() + QStringLiteral("/Belvane.ini"), text.toLatin1()));
    }

    // The window on the simulator, loaded up to the vehicle-kind page, with
    // the pictures the build made for the simulator's content.
    void Open(int language = 2)
    {
        // The ini has to exist before the window is built from the options below.
        WriteIni(language);
        // A new simulator for every Open; its port is what the window connects to, so an older
        // simulator is never reused.
        sim = std::make_unique<testsupport::Devsim>();
        TMainFormOptions o;
        o.setup.suiteDir = SuiteDir();
        o.setup.connection = QStringLiteral("TCPIP");
        o.setup.host = QStringLiteral("127.0.0.1");
        // The simulator's own port, not a fixed one, so several test runs can each have their own
        // simulator.
        o.setup.tcpPort = sim->portText();
        // Reports the USB driver as present, so the window never takes its no-driver path in these
        // tests.
        o.usbDriverPresent = [] { return true; };
        // A no-op, so whatever would end the program only leaves the test process running.
        o.exitProgram = [](int) {};
        // Stands in for opening a session: it records the configuration as it is at the moment of
        // the hand-over and returns sessionReady. Tests read `started` to see what Start,
        // automatic detection or the history passed on, and set sessionReady to false to get the
        // error path.
        o.sessionWindow = [this](TfrmMain& main) {
            const velstra::TDConfiguration& c = main.Config();
            started.push_back({c.Car123, c.ECU123, c.Type123, c.Mserial, c.Manuf, c.Car, c.Type, c.ECU});
            return sessionReady;
        };
        form = std::make_unique<TfrmMain>(o);
        // The pictures sit beside the simulator's executable, under ../Data/Starter/Pictures/, one
        // subfolder per kind of picture.
        const QString pictures =
            QFileInfo(testsupport::DevsimPath()).absolutePath() + QStringLiteral("/../Data/Starter/Pictures/");
        // The picture folders are set on the live configuration after construction and before
        // show(); the kind icons, photos, connectors and cables are all read from these paths.
        velstra::TDConfiguration& c = form->Config();
        c.PicturesL1Dir = pictures + QStringLiteral("L1");
        c.PicturesL2Dir = pictures + QStringLiteral("L2");
        c.ConnectorsDir = pictures + QStringLiteral("Connectors");
        c.DataPicturesDir = pictures + QStringLiteral("Data");
        c.CablesDir = pictures + QStringLiteral("Cables");
        c.ECUPicturesDir = pictures + QStringLiteral("ECU");
        // The grid tests compute the expected icon places from the viewport width this size gives.
        form->resize(1000, 700);
        form->show();
        // Loading is done once the vehicle-kind panel is shown; every test starts from that page.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return Visible(form.get(), QStringLiteral("panelTypeCar")); },
                                           kLoadTimeoutMs));
    }

    // Icons are found by prefix plus index, e.g. ("typeCarIcon", 2) gives "typeCarIcon2". A
    // missing index gives nullptr, which the grid test uses to prove there is no icon past the
    // last maker.
    QAbstractButton* Icon(const QString& prefix, int n)
    {
        return Find<QAbstractButton>(form.get(), prefix + QString::number(n));
    }

    // Kind icon of the group of kind 1 (passenger cars), then the first maker.
    void OpenFirstMaker()
    {
        // Each step asserts that the next page is shown, so a failed click stops here rather than
        // later on the wrong page.
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("typeCarIcon0")));
        ASSERT_TRUE(Visible(form.get(), QStringLiteral("panelManuf")));
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("manufIcon0")));
        ASSERT_TRUE(Visible(form.get(), QStringLiteral("panelCar")));
    }

    // The tree view on the left; FirstUnit and Choose work on it through its model.
    QTreeView* Tree() { return Find<QTreeView>(form.get(), QStringLiteral("trTree")); }

    // Makes a tree item current as a click would.
    void Choose(const QModelIndex& i)
    {
        // An invalid index, e.g. from an empty tree level, stops only this helper; the calling
        // test goes on.
        ASSERT_TRUE(i.isValid());
        // setCurrentIndex emits currentChanged as a mouse click does, and that is what updates the
        // configuration; setting the same index again emits nothing.
        Tree()->setCurrentIndex(i);
    }

    // The tree has three levels: vehicle, type, control unit (a unit's parent is its type). The
    // first unit is row 0 of row 0 of vehicle 0; if any level is empty the result is invalid and
    // Choose fails its ASSERT.
    QModelIndex FirstUnit()
    {
        TCarTreeModel& m = form->CarTreeModel();
        const QModelIndex car = m.index(0, 0);
        return m.index(0, 0, m.index(0, 0, car));
    }

    // Declared first, so it is destroyed last, after the simulator and the window that use its
    // files.
    testsupport::IsolatedHome home;
    // Replaced on every Open; TearDown and Screenshots reset the window before a new simulator
    // takes its place.
    std::unique_ptr<testsupport::Devsim> sim;
    std::unique_ptr<TfrmMain> form;
    // One entry per hand-over, in order.
    std::vector<Started> started;
    // What the sessionWindow callback returns; true unless a test wants to see the window refuse
    // to open a session.
    bool sessionReady = true;
};

} // namespace

// The kind icons follow the menu's group bits: each icon's tag is its row mask ANDed with those
// bits, it is enabled only when that is non-zero, and it sits where ArrangeIcons places it.
TEST_F(SelectionPagesTest, KindAndManufacturerGridsFollowTheMenu)
{
    Open();
    const velstra::CZV_Menu& menu = *form->Config().MenuModel;
    // Bit mask of the vehicle groups present in the simulator's menu.
    const uint32_t groups = menu.MENU_Get_Car_Groups();
    auto* typeScroll = Find<QScrollArea>(form.get(), QStringLiteral("panelTypeCarScroll"));
    // The kind grid has a column cap; the maker grid below is arranged without one.
    const auto kindPlaces =
        ArrangeIcons(typeScroll->viewport()->width(), kTypeCarIconCount, kIconWidth, kIconHeight, kTypeCarMaxColumns);
    for (int n = 0; n < kTypeCarIconCount; ++n) {
        QAbstractButton* icon = Icon(QStringLiteral("typeCarIcon"), n);
        ASSERT_NE(icon, nullptr) << n;
        // E.g. a row mask of 0x010 with that bit absent from `groups` gives tag 0, and the next
        // line expects that icon to be disabled.
        EXPECT_EQ(GetIconTag(icon), kTypeCarRows[n].mask & groups) << n;
        EXPECT_EQ(icon->isEnabled(), (kTypeCarRows[n].mask & groups) != 0) << n;
        EXPECT_EQ(icon->pos(), *kindPlaces[static_cast<size_t>(n)]) << n;
        EXPECT_FALSE(GetIconText(icon).isEmpty());
        EXPECT_FALSE(GetIconBitmap(icon).isNull()) << n;   // the simulator's kind pictures
    }

    // A menu whose vehicles are all of kind 4 enables only icon 2.
    ShowTypeCarIcons(0x010, form->Config().PicturesL1Dir, form->Config().Dict.get());
    // Only row 2's mask shares a bit with 0x010, so every other icon turns off and icon 2's tag is
    // exactly that bit.
    for (int n = 0; n < kTypeCarIconCount; ++n)
        EXPECT_EQ(Icon(QStringLiteral("typeCarIcon"), n)->isEnabled(), n == 2) << n;
    EXPECT_EQ(GetIconTag(Icon(QStringLiteral("typeCarIcon"), 2)), 0x010u);
    // Put back the menu's own groups, so the click below works on the real menu.
    ShowTypeCarIcons(groups, form->Config().PicturesL1Dir, form->Config().Dict.get());

    // Clicking a kind stores its masked tag as the group mask, which picks the makers.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("typeCarIcon0")));
    EXPECT_EQ(form->GroupMask(), kTypeCarRows[0].mask & groups);
    // The makers the menu lists for that mask, in order; icon n must carry maker n's text and key.
    const auto makers = LookUpManufacturers(menu, form->GroupMask());
    ASSERT_FALSE(makers.empty());
    EXPECT_EQ(form->ManufIconCount(), static_cast<int>(makers.size()));
    auto* manufScroll = Find<QScrollArea>(form.get(), QStringLiteral("panelManufScroll"));
    const auto places = ArrangeIcons(manufScroll->viewport()->width(), form->ManufIconCount(), kIconWidth, kIconHeight);
    for (int n = 0; n < form->ManufIconCount(); ++n) {
        QAbstractButton* icon = Icon(QStringLiteral("manufIcon"), n);
        ASSERT_NE(icon, nullptr) << n;
        EXPECT_EQ(GetIconText(icon), makers[static_cast<size_t>(n)].Text);
        EXPECT_EQ(GetIconTag(icon), makers[static_cast<size_t>(n)].Key);
        EXPECT_EQ(icon->pos(), *places[static_cast<size_t>(n)]);
    }
    // One past the last maker finds nothing, so no icon is left over from an earlier build.
    EXPECT_EQ(Icon(QStringLiteral("manufIcon"), form->ManufIconCount()), nullptr);

    // Narrower: the icons are arranged again for the new width.
    form->resize(620, 600);
    // Lets the resize reach the layout before the viewport width is read again.
    QApplication::processEvents();
    // Positions come from the new, narrower viewport width; only the last icon is compared, where
    // a change in column count shows first.
    const auto narrow = ArrangeIcons(manufScroll->viewport()->width(), form->ManufIconCount(), kIconWidth, kIconHeight);
    EXPECT_EQ(Icon(QStringLiteral("manufIcon"), form->ManufIconCount() - 1)->pos(),
              *narrow[static_cast<size_t>(form->ManufIconCount() - 1)]);

    // Back to the kinds and into another kind: the maker icons are rebuilt without gaps.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnManufBack")));
    // Takes the first enabled kind after kind 0 and stops; if no other kind is enabled, this part
    // checks nothing.
    for (int n = 1; n < kTypeCarIconCount; ++n) {
        if (!Icon(QStringLiteral("typeCarIcon"), n)->isEnabled())
            continue;
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("typeCarIcon%1").arg(n)));
        QApplication::processEvents();
        // After a rebuild the icon count, the last icon and the absence of one more must all match
        // the new maker list.
        const int count = form->ManufIconCount();
        EXPECT_EQ(count, static_cast<int>(LookUpManufacturers(menu, form->GroupMask()).size()));
        EXPECT_NE(Icon(QStringLiteral("manufIcon"), count - 1), nullptr);
        EXPECT_EQ(Icon(QStringLiteral("manufIcon"), count), nullptr);
        break;
    }
}

TEST_F(SelectionPagesTest, VehicleTreeListAndPictures)
{
    Open();
    OpenFirstMaker();
    velstra::TDConfiguration& c = form->Config();
    TCarTreeModel& tree = form->CarTreeModel();
    ASSERT_GT(tree.rowCount(), 0);
    // The tree has finished filling before OpenFirstMaker returns.
    EXPECT_FALSE(c.TreeBusy);
    // Start stays disabled until a control unit is chosen.
    EXPECT_FALSE(Find(form.get(), QStringLiteral("btnStart"))->isEnabled());
    // No automatic-detection type in the tree.
    for (int v = 0; v < tree.rowCount(); ++v)
        for (int t = 0; t < tree.rowCount(tree.index(v, 0)); ++t)
            EXPECT_FALSE(IsAutodetectType(tree.index(t, 0, tree.index(v, 0)).data(ROLE_KEY).toUInt()));
    // The vehicle box holds one row per tree vehicle plus a first prompt row, whose text is
    // GetLangText(12).
    auto* cars = Find<QComboBox>(form.get(), QStringLiteral("cbListCar"));
    EXPECT_EQ(cars->count(), tree.rowCount() + 1);
    EXPECT_EQ(cars->itemText(0), GetLangText(12));

    // A vehicle: its photo, connector, cable and outlines with the marker.
    const QModelIndex car = tree.index(0, 0);
    Choose(car);
    // Choosing a vehicle stores its key and name but no unit, so ECU123 stays 0.
    EXPECT_EQ(c.Car123, static_cast<int32_t>(car.data(ROLE_KEY).toUInt()));
    EXPECT_EQ(c.Car, car.data().toString());
    EXPECT_EQ(c.ECU123, 0);
    for (const char* box : {"gbCarPhoto", "gbFotoCon", "gbCables", "gbHorizontal", "gbVertical"})
        EXPECT_TRUE(Visible(form.get(), QLatin1String(box))) << box;
    EXPECT_FALSE(Visible(form.get(), QStringLiteral("gbFotoECU")));
    EXPECT_TRUE(Visible(form.get(), QStringLiteral("pointerVertical")));
    // A vehicle with an automatic-detection unit enables the detection button even before any unit
    // is chosen.
    EXPECT_NE(c.AutodetectECU123, 0);
    EXPECT_TRUE(Find(form.get(), QStringLiteral("btnAutoDetect"))->isEnabled());
    // Boxes stacked under each other, as wide as the column less 30.
    auto* content = Find<QScrollArea>(form.get(), QStringLiteral("panelCarContent"));
    QWidget* photo = Find(form.get(), QStringLiteral("gbCarPhoto"));
    EXPECT_EQ(photo->width(), content->width() - 30);
    EXPECT_EQ(photo->y(), 0);
    EXPECT_EQ(Find(form.get(), QStringLiteral("gbFotoCon"))->y(), photo->height());

    // The marker sits on the drawn outline.
    QWidget* outline = Find(form.get(), QStringLiteral("imgVertical"));
    QWidget* marker = Find(form.get(), QStringLiteral("pointerVertical"));
    ASSERT_TRUE(outline && marker);
    // The marker may overhang the drawn outline by at most 6 pixels on each side.
    EXPECT_TRUE(outline->geometry().adjusted(-6, -6, 6, 6).contains(marker->geometry()));

    // The cables of a sibling folder ("Cables" + suffix); a suffix that is
    // more than a name part hides the cable instead of leaving the folder.
    c.CablesSuffix = QStringLiteral("_BW");
    // Clearing the current index first makes choosing the same vehicle again a real change, so the
    // page is redrawn with the new suffix.
    Tree()->setCurrentIndex(QModelIndex());
    Choose(car);
    EXPECT_TRUE(Visible(form.get(), QStringLiteral("gbCables")));
    // A suffix with path parts hides only the cable box; ShowCarInfo redraws straight from the
    // configuration and the photo stays.
    c.CablesSuffix = QStringLiteral("/../Cables");
    ShowCarInfo(c);
    EXPECT_FALSE(Visible(form.get(), QStringLiteral("gbCables")));
    EXPECT_TRUE(Visible(form.get(), QStringLiteral("gbCarPhoto")));
    c.CablesSuffix.clear();
    ShowCarInfo(c);
    EXPECT_TRUE(Visible(form.get(), QStringLiteral("gbCables")));

    // A control unit: Start enabled, the module number from its record.
    const QModelIndex unit = FirstUnit();
    Choose(unit);
    EXPECT_EQ(c.ECU123, static_cast<int32_t>(unit.data(ROLE_KEY).toUInt()));
    EXPECT_NE(c.Mserial, 0);
    // The type is the low 16 bits of the parent type's key, e.g. a key of 0x12345678 gives 0x5678.
    EXPECT_EQ(c.Type123, unit.parent().data(ROLE_KEY).toUInt() & 0xFFFF);
    EXPECT_TRUE(Find(form.get(), QStringLiteral("btnStart"))->isEnabled());
    EXPECT_TRUE(Visible(form.get(), QStringLiteral("gbFotoECU")));

    // The list tab: vehicle, type, unit.
    cars->setCurrentIndex(1);
    EXPECT_EQ(c.Car123, static_cast<int32_t>(form->CarListModel().ItemAt(1)->Key));
    EXPECT_FALSE(Find(form.get(), QStringLiteral("btnStart"))->isEnabled());
    auto* types = Find<QComboBox>(form.get(), QStringLiteral("cbListEcuTypes"));
    ASSERT_TRUE(types->isEnabled());
    ASSERT_GT(types->count(), 1);
    // As in the vehicle box, row 0 is a prompt, GetLangText(15).
    EXPECT_EQ(types->itemText(0), GetLangText(15));
    types->setCurrentIndex(1);
    auto* units = Find<QListView>(form.get(), QStringLiteral("lbListEcu"));
    ASSERT_TRUE(units->isEnabled());
    ASSERT_GT(units->model()->rowCount(), 0);
    const QModelIndex first = units->model()->index(0, 0);
    units->setCurrentIndex(first);
    // setCurrentIndex does not emit clicked, and the list takes the unit only on clicked, so the
    // click is emitted by hand.
    Q_EMIT units->clicked(first);
    EXPECT_EQ(c.ECU, first.data().toString());
    EXPECT_EQ(c.ECU123, static_cast<int32_t>(first.data(ROLE_KEY).toUInt()));
    EXPECT_TRUE(Find(form.get(), QStringLiteral("btnStart"))->isEnabled());
    // A unit chosen in the list turns automatic detection off.
    EXPECT_FALSE(Find(form.get(), QStringLiteral("btnAutoDetect"))->isEnabled());
    // Going back to the prompt row disables the unit list and, with it, Start.
    types->setCurrentIndex(0);
    EXPECT_FALSE(units->isEnabled());
    EXPECT_FALSE(Find(form.get(), QStringLiteral("btnStart"))->isEnabled());

    // The two switches rebuild the page; the vehicle box keeps each vehicle once.
    const int carCount = cars->count();
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("menu2btnHideUnknown")));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("menu2btnHideUnknown")));
    EXPECT_EQ(cars->count(), carCount);
    EXPECT_EQ(c.Car123, 0);
}

TEST_F(SelectionPagesTest, SearchFiltersWithoutRebuilding)
{
    Open();
    OpenFirstMaker();
    TCarTreeModel& tree = form->CarTreeModel();
    // The number of built items must not change while filtering: the search hides rows and never
    // rebuilds the tree.
    const int built = tree.ItemCount();
    const int vehicles = tree.rowCount();
    const QString name = tree.index(vehicles - 1, 0).data().toString();
    auto* search = Find<QLineEdit>(form.get(), QStringLiteral("txtSearch"));
    // A lower-case four-letter probe of the last vehicle's name shows that the match ignores case.
    search->setText(name.left(4).toLower());
    EXPECT_LT(tree.rowCount(), vehicles + 1);
    // The last shown row still has its item, found by key.
    EXPECT_TRUE(tree.FindKey(1, tree.index(tree.rowCount() - 1, 0).data(ROLE_KEY).toUInt()).isValid());
    bool found = false;
    for (int v = 0; v < tree.rowCount(); ++v)
        found = found || tree.index(v, 0).data().toString() == name;
    EXPECT_TRUE(found);
    EXPECT_EQ(tree.ItemCount(), built);

    // A control unit's name shows its vehicle, opened down to the unit; the
    // chosen unit stays chosen.
    search->clear();
    const QModelIndex chosen = FirstUnit();
    const QString unit = chosen.data().toString();
    const uint32_t unitKey = chosen.data(ROLE_KEY).toUInt();
    Choose(chosen);
    const int32_t ecu = form->Config().ECU123;
    // Searching for a unit's name shows its vehicle expanded, while the current unit and ECU123
    // stay as they were.
    search->setText(unit);
    ASSERT_GT(tree.rowCount(), 0);
    EXPECT_TRUE(Tree()->isExpanded(tree.index(0, 0)));
    EXPECT_EQ(Tree()->currentIndex().data(ROLE_KEY).toUInt(), unitKey);
    EXPECT_EQ(form->Config().ECU123, ecu);
    search->clear();
    EXPECT_EQ(tree.rowCount(), vehicles);
    // Clearing the search brings back every vehicle and folds away what the search expanded.
    EXPECT_FALSE(Tree()->isExpanded(tree.index(0, 0)));

    // A search that hides the chosen unit leaves nothing to start; showing
    // it again chooses it again.
    QWidget* start = Find(form.get(), QStringLiteral("btnStart"));
    QWidget* detect = Find(form.get(), QStringLiteral("btnAutoDetect"));
    Choose(FirstUnit());
    ASSERT_TRUE(start->isEnabled());
    // Two different hiding texts in a row: the second change must not bring the hidden choice
    // back.
    for (const char* hiding : {"no such unit", "no such unit, still"}) {
        search->setText(QLatin1String(hiding));
        EXPECT_FALSE(Tree()->currentIndex().isValid()) << hiding;
        EXPECT_FALSE(start->isEnabled()) << hiding;
        EXPECT_FALSE(detect->isEnabled()) << hiding;
    }
    // Once the unit is shown again it becomes current again, with the same ECU, and Start hands
    // exactly that ECU over.
    search->setText(unit);
    EXPECT_EQ(Tree()->currentIndex().data(ROLE_KEY).toUInt(), unitKey);
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(form->Config().ECU123, ecu);
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnStart")));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].ECU123, ecu);

    // A unit chosen in the list tab meanwhile is the choice: the hidden tree
    // item does not come back over it.
    search->setText(QStringLiteral("no such unit"));
    ASSERT_FALSE(start->isEnabled());
    auto* cars = Find<QComboBox>(form.get(), QStringLiteral("cbListCar"));
    cars->setCurrentIndex(1);
    Find<QComboBox>(form.get(), QStringLiteral("cbListEcuTypes"))->setCurrentIndex(1);
    auto* units = Find<QListView>(form.get(), QStringLiteral("lbListEcu"));
    ASSERT_GT(units->model()->rowCount(), 0);
    const QModelIndex listed = units->model()->index(0, 0);
    units->setCurrentIndex(listed);
    Q_EMIT units->clicked(listed);
    const int32_t listedEcu = form->Config().ECU123;
    ASSERT_TRUE(start->isEnabled());
    search->clear();
    EXPECT_FALSE(Tree()->currentIndex().isValid());
    EXPECT_EQ(form->Config().ECU123, listedEcu);
    EXPECT_TRUE(start->isEnabled());
}

TEST_F(SelectionPagesTest, StartAutodetectAndHistoryHandOverTheSelection)
{
    Open();
    OpenFirstMaker();
    velstra::TDConfiguration& c = form->Config();
    Choose(form->CarTreeModel().index(0, 0));
    const int32_t car = c.Car123;
    const int32_t autodetect = c.AutodetectECU123;
    ASSERT_NE(autodetect, 0);
    // Automatic detection hands over the vehicle with its detection unit and module serial, type
    // 0x6600, the type text GetLangText(27) and no unit name.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnAutoDetect")));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Car123, car);
    EXPECT_EQ(started[0].ECU123, autodetect);
    EXPECT_EQ(started[0].Type123, 0x6600);
    EXPECT_EQ(started[0].Mserial, c.AutodetectMserial);
    EXPECT_EQ(started[0].Type, GetLangText(27));
    EXPECT_TRUE(started[0].ECU.isEmpty());

    Choose(FirstUnit());
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnStart")));
    ASSERT_EQ(started.size(), 2u);
    const Started s = started[1];
    EXPECT_EQ(s.ECU123, c.ECU123);
    EXPECT_FALSE(s.ECU.isEmpty());
    // The session window puts a started session at the head of the history.
    ASSERT_TRUE(c.AddHistory());
    form->SessionClosed();

    // From the history: the same selection, straight from the maker page.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnManufBack")));
    ASSERT_TRUE(Visible(form.get(), QStringLiteral("panelManufHistory")));
    // Zeroing the choice proves the history start takes its values from the history and not from
    // what is left in the configuration.
    c.ECU123 = c.Car123 = 0;
    c.Mserial = c.Type123 = 0;
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnHistory")));
    ASSERT_EQ(started.size(), 3u);
    EXPECT_EQ(started[2].Car123, s.Car123);
    EXPECT_EQ(started[2].ECU123, s.ECU123);
    EXPECT_EQ(started[2].Type123, s.Type123);
    EXPECT_EQ(started[2].Mserial, s.Mserial);
    EXPECT_EQ(started[2].ECU, s.ECU);
    EXPECT_TRUE(Visible(form.get(), QStringLiteral("panelManuf")));

    // A session window that cannot be set up: the error dialog, the page stays.
    sessionReady = false;
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnHistory")));
    auto* box = testsupport::WaitForWindow<QMessageBox>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(88));
    EXPECT_TRUE(Visible(form.get(), QStringLiteral("panelManuf")));
}

// Besides the menu cache file, the cache folder gets a top-level file, a file in a subfolder and a
// link to a file outside the cache, so the test can show which of them the deletion reaches.
TEST_F(SelectionPagesTest, DeleteCacheRemovesOnlyTheCacheFiles)
{
    Open();
    velstra::TDConfiguration& c = form->Config();
    const QString outside = home.path() + QStringLiteral("/keep.txt");
    ASSERT_TRUE(testsupport::WriteFileBytes(outside, "keep"));
    ASSERT_TRUE(testsupport::WriteFileBytes(c.DictCacheDir + QStringLiteral("/a.dcz"), "x"));
    ASSERT_TRUE(QDir().mkpath(c.DictCacheDir + QStringLiteral("/sub")));
    ASSERT_TRUE(testsupport::WriteFileBytes(c.DictCacheDir + QStringLiteral("/sub/b.dcz"), "x"));
    ASSERT_TRUE(QFile::link(outside, c.DictCacheDir + QStringLiteral("/link")));
    // Loading from the simulator has already written the menu cache.
    ASSERT_TRUE(QFileInfo::exists(c.MenuCacheFile));

    // No: nothing goes.
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("menu1btnDeleteCache")));
    auto* ask = testsupport::WaitForWindow<QMessageBox>();
    ASSERT_NE(ask, nullptr);
    // Answering No must leave the cache and the menu cache as they were.
    ask->button(QMessageBox::No)->click();
    testsupport::WaitUntilNoWindow<QMessageBox>();
    EXPECT_TRUE(QFileInfo::exists(c.DictCacheDir + QStringLiteral("/a.dcz")));
    EXPECT_TRUE(QFileInfo::exists(c.MenuCacheFile));

    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("menu1btnDeleteCache")));
    ask = testsupport::WaitForWindow<QMessageBox>();
    ASSERT_NE(ask, nullptr);
    ask->button(QMessageBox::Yes)->click();
    // The box with GetLangText(31) is the one shown once deletion is done; waiting for it means
    // the deletion has run.
    auto* done = testsupport::WaitForWindow<QMessageBox>([](QMessageBox* b) { return b->text() == GetLangText(31); });
    ASSERT_NE(done, nullptr);
    EXPECT_FALSE(QFileInfo::exists(c.DictCacheDir + QStringLiteral("/a.dcz")));
    EXPECT_FALSE(QFileInfo::exists(c.MenuCacheFile));
    // Only top-level files go: the subfolder's file and the link's target stay.
    EXPECT_TRUE(QFileInfo::exists(c.DictCacheDir + QStringLiteral("/sub/b.dcz")));
    EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(SelectionPagesTest, DeleteHistoryAsksFirst)
{
    Open();
    velstra::TDConfiguration& c = form->Config();
    // A history entry needs a maker and a vehicle; SessionClosed then refreshes the pages, as
    // after a real session.
    c.Manuf = QStringLiteral("Maker");
    c.Car = QStringLiteral("Car");
    ASSERT_TRUE(c.AddHistory());
    form->SessionClosed();
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("typeCarIcon0")));
    ASSERT_TRUE(Visible(form.get(), QStringLiteral("panelManufHistory")));

    // Cancel and No must keep the history; Yes comes last, so the history is empty after the loop.
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Yes}) {
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("menu1btnDeleteHistory")));
        auto* ask = testsupport::WaitForWindow<QMessageBox>();
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->text(), GetLangText(86));
        ask->button(answer)->click();
        if (answer == QMessageBox::Yes) {
            // The first visible box is taken as the confirmation that follows Yes; its text must
            // be GetLangText(87).
            auto* done = testsupport::WaitForWindow<QMessageBox>([](QMessageBox* b) { return b->isVisible(); });
            ASSERT_NE(done, nullptr);
            EXPECT_EQ(done->text(), GetLangText(87));
            done->close();
        } else {
            EXPECT_TRUE(c.HasHistory());
        }
        ASSERT_TRUE(testsupport::WaitUntilNoWindow<QMessageBox>());
    }
    EXPECT_FALSE(c.HasHistory());
    // Reloading from the settings file proves that the deletion was saved and not only made in
    // memory.
    c.LoadHistory();
    EXPECT_FALSE(c.HasHistory());   // cleared in the settings file too
    EXPECT_FALSE(Visible(form.get(), QStringLiteral("panelManufHistory")));
    // With nothing left, the delete-history item is disabled.
    EXPECT_FALSE(Find(form.get(), QStringLiteral("menu1btnDeleteHistory"))->isEnabled());
}

TEST_F(SelectionPagesTest, SettingsDialogSavesConnectionAndLanguage)
{
    Open();
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnShowMenu")));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("menu3btnSettings")));
    TfrmSettings* dlg = form->SettingsDialog();
    ASSERT_TRUE(dlg && dlg->isVisible());
    auto* addr = Find<QLineEdit>(dlg, QStringLiteral("eIPaddr"));
    auto* lang = Find<QComboBox>(dlg, QStringLiteral("cbLanguage"));
    EXPECT_TRUE(Find<QRadioButton>(dlg, QStringLiteral("rbEthrnet"))->isChecked());
    EXPECT_EQ(addr->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(lang->currentText(), QStringLiteral("English"));
    // The language box has eight entries.
    ASSERT_EQ(lang->count(), 8);

    // Bluetooth shows the stored Bluetooth address, not the typed IP address.
    velstra::TDConfiguration& c = form->Config();
    c.BTaddr = QStringLiteral("00:11:22:33:44:55");
    addr->setText(QStringLiteral("10.0.0.9"));
    Find<QRadioButton>(dlg, QStringLiteral("rbBluetooth"))->setChecked(true);
    // Switching to Bluetooth replaces the typed IP with the stored Bluetooth address and relabels
    // the field with GetLangText(63).
    EXPECT_EQ(addr->text(), QStringLiteral("00:11:22:33:44:55"));
    EXPECT_EQ(Find<QLabel>(dlg, QStringLiteral("lIPadress"))->text(), GetLangText(63));
    Find<QRadioButton>(dlg, QStringLiteral("rbUSB"))->setChecked(true);
    // USB needs no address, so the field is disabled.
    EXPECT_FALSE(addr->isEnabled());

    // Ethernet with blanks around the address, in French.
    Find<QRadioButton>(dlg, QStringLiteral("rbEthrnet"))->setChecked(true);
    addr->setText(QStringLiteral("  192.168.1.20 "));
    lang->setCurrentIndex(lang->findText(QStringLiteral("Francais")));
    ASSERT_TRUE(testsupport::Click(dlg, QStringLiteral("btClose")));
    EXPECT_FALSE(dlg->isVisible());
    // Saving trims the blanks around the address.
    EXPECT_EQ(c.SettingsIP(), QStringLiteral("192.168.1.20"));
    // The run's link comes from Open's setup options, so the saved address does not replace it
    // while that override is set.
    EXPECT_EQ(c.IP, QStringLiteral("127.0.0.1"));   // this run's, from its command line
    EXPECT_EQ(c.connection, QStringLiteral("TCPIP"));
    // French is bit 64 with the "dfr" extension; ext2 keeps "den".
    EXPECT_EQ(c.language, 64);
    EXPECT_EQ(c.ext, QStringLiteral("dfr"));
    EXPECT_EQ(c.ext2, QStringLiteral("den"));
    // A fresh TIniFile reads what was written to disk.
    platform::TIniFile ini(c.IniFile);
    EXPECT_EQ(ini.ReadString(QStringLiteral("Zarvo"), QStringLiteral("IP"), QString()), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Zarvo"), QStringLiteral("language"), QString()), QStringLiteral("64"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Zarvo"), QStringLiteral("ext"), QString()), QStringLiteral("dfr"));

    // An unknown language bit opens on Czech and saves as Czech.
    c.language = 3;
    form->menu3btnSettingsClick();
    EXPECT_EQ(lang->currentText(), QStringLiteral("Česky"));
    dlg->btCloseClick();
    EXPECT_EQ(c.language, 1);
    EXPECT_EQ(c.ext, QStringLiteral("dcz"));
    EXPECT_EQ(c.ext2, QStringLiteral("dcz"));
    // The same lookup, called directly: 0x4000 also gives bit 1, and 128 gives the "des"
    // extension.
    EXPECT_EQ(SettingsLanguageForBit(0x4000).Bit, 1);
    EXPECT_STREQ(SettingsLanguageForBit(128).Ext, "des");

    // Without a link of the command line nothing is named beside the
    // settings, and a saved address is the one the next connection takes.
    EXPECT_TRUE(Find(dlg, QStringLiteral("lblLinkOverride"))->isVisibleTo(dlg));
    c.LinkOverride = {};
    form->menu3btnSettingsClick();
    EXPECT_FALSE(Find(dlg, QStringLiteral("lblLinkOverride"))->isVisibleTo(dlg));
    addr->setText(QStringLiteral("10.0.0.7"));
    dlg->btCloseClick();
    // Without an override, the saved address becomes the configuration's IP and is written to the
    // ini as well.
    EXPECT_EQ(c.IP, QStringLiteral("10.0.0.7"));
    EXPECT_EQ(platform::TIniFile(c.IniFile).ReadString(QStringLiteral("Zarvo"), QStringLiteral("IP"), QString()),
              QStringLiteral("10.0.0.7"));
}

TEST_F(SelectionPagesTest, Screenshots)
{
    // Language 1 pictures are saved as "cs", language 2 as "en".
    for (int language : {1, 2}) {
        const QString lang = language == 1 ? QStringLiteral("cs") : QStringLiteral("en");
        // The old window goes first; Open replaces the simulator, and the window must not outlive
        // the simulator it is connected to.
        form.reset();
        Open(language);
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("typeCarIcon0")));
        QApplication::processEvents();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_main_manuf"), lang);
        ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("manufIcon0")));
        // A vehicle, then its first unit, so the pictures show Start enabled and the unit's photo.
        Choose(form->CarTreeModel().index(0, 0));
        Choose(FirstUnit());
        QApplication::processEvents();
        // At the smallest size the page scrolls sideways; at a usual size it fits.
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_main_car_small"), lang);
        // The window filling a workshop PC's screen.
        testsupport::FillScreen(form.get());
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_main_car"), lang);
        // The whole right column, outlines and markers included.
        testsupport::SaveScreenshot(Find(form.get(), QStringLiteral("panelCarContentBoxes")),
                                    QStringLiteral("pivotra_main_carinfo"), lang);
        // Tab 1 is the list tab; row 1 of each box is the first entry after the prompt.
        Find<QTabWidget>(form.get(), QStringLiteral("tabsLeft"))->setCurrentIndex(1);
        Find<QComboBox>(form.get(), QStringLiteral("cbListCar"))->setCurrentIndex(1);
        Find<QComboBox>(form.get(), QStringLiteral("cbListEcuTypes"))->setCurrentIndex(1);
        QApplication::processEvents();
        testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_main_carlist"), lang);
        // After a detection of the first vehicle: its first unit found with two
        // faults, the others of its first type not found.
        {
            velstra::TDConfiguration& c = form->Config();
            const uint32_t carKey = form->CarTreeModel().index(0, 0).data(ROLE_KEY).toUInt();
            QByteArray records;
            bool first = true;
            for (const velstra::menu_line_t& rec : c.MenuModel->Image) {
                if (rec.Type() != velstra::MENU_TYPE || rec.Key() != carKey)
                    continue;
                velstra::menu_line_t r = rec;
                // The first record is marked detected with 2 faults; a later record is marked not
                // detected if its type index is 1 and detected otherwise. E.g. records with type
                // indexes 1, 1, 2 get detected flags 1, 0, 1 and faults 2, 0, 0.
                r.Raw[velstra::menu_off::TypeDetected] = first || rec.TypeIndex() != 1 ? 1 : 0;
                r.Raw[velstra::menu_off::TypeFaults] = first ? 2 : 0;
                first = false;
                // The edited records are copied as raw bytes, back to back, so they can be parsed
                // like a menu file.
                records.append(reinterpret_cast<const char*>(r.Raw.data()), static_cast<int>(r.Raw.size()));
            }
            auto detect = std::make_unique<velstra::CZV_Menu>();
            detect->ParseFile(reinterpret_cast<const uint8_t*>(records.constData()), records.size(), true);
            // The configuration takes ownership of the parsed detection menu; DetectCar123 says
            // which vehicle it belongs to.
            c.ReplaceDetectMenu(std::move(detect));
            c.DetectCar123 = carKey;
            Find<QTabWidget>(form.get(), QStringLiteral("tabsLeft"))->setCurrentIndex(0);
            // The tree is refilled so the detection marks and expansion are read from the new
            // detection menu.
            FillCarTree(c);
            QApplication::processEvents();
            // Vehicle 0, type 0, unit 0: the record the loop above marked as found with faults.
            const QModelIndex marked = form->CarTreeModel().index(0, 0, form->CarTreeModel().index(0, 0, form->CarTreeModel().index(0, 0)));
            EXPECT_TRUE(marked.data(ROLE_MARKED).toBool());
            EXPECT_TRUE(Tree()->isExpanded(form->CarTreeModel().index(0, 0)));
            testsupport::SaveScreenshot(form.get(), QStringLiteral("pivotra_main_detected"), lang);
        }
        form->menu3btnSettingsClick();
        QApplication::processEvents();
        testsupport::SaveScreenshot(form->SettingsDialog(), QStringLiteral("pivotra_settings"), lang);
        // The dialog is closed before the next language's iteration resets the window.
        form->SettingsDialog()->close();
    }
}
