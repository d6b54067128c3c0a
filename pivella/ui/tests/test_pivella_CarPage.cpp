// Pivella's main window offscreen against the device simulator: what a
// chosen car and control unit show (photo, connector, class drawings with
// the red mark, cable, description, debug page) in the maker's and the
// edition's look; the car list handed to a stand-in archive program; the
// about box and the device content dialog; with screenshots.
#include "device/classic/ZV_Menu.h"
#include "pivella/CarInfo.h"
#include "pivella/Lang.h"
#include "pivella/SelectionModels.h"
#include "pivella/ui/AboutBox.h"
#include "pivella/ui/DeviceContent_GUI.h"
#include "pivella/ui/Form1.h"
#include "pivella/ui/tests/pivella_fixture.h"
#include "pivella/ui/tests/readable_texts.h"
#include "platform/codepage.h"
#include "testsupport/testsupport_ui.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace pivella;
using testsupport::Find;

namespace {

// Registers the application environment for this test program, then drives the main window through
// a fixture that points TMPDIR at a folder of its own, writes the language and device settings,
// starts the simulator and waits for the menu download. Most tests run Settings, then Open, then
// ChooseMaker and Choose, which select the way a user does (a maker click, a tree selection with
// its change-delay timer) and pump events until the window reports. Tests that loop over devices
// or languages reset the window and the simulator at the end of each pass, so the next Settings
// and Open start from nothing; TearDown closes leftover boxes, puts back the TMPDIR read in SetUp
// and selects English again.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_CarPage"));

// Maker and car numbers as the simulator's content gives them; they are passed to
// ManufacturerClick and Choose and compared with Selection().
constexpr int32_t kKelvora = 0x0C000000;
constexpr int32_t kArvo = 0x0C000100;       // class 1, marker 61,71,121, photo kel02
constexpr int32_t kEdc16 = 0x0C001006;      // Arvo's first engine unit, module 0x010C, picture ecu_eng
constexpr int32_t kVltavin = 0x0B000000;
constexpr int32_t kSnezka = 0x0B030000;     // a van without a description page of its own

class PivellaCarPage : public pivellatest::PivellaWindowTest {
protected:
    void SetUp() override
    {
        PivellaWindowTest::SetUp();
        // A fatal failure in the base SetUp ends this one before the temporary folder is made.
        if (HasFatalFailure())
            return;
        temp = tmp.path() + QStringLiteral("/temp");
        QDir().mkpath(temp);
        // The old value is kept for TearDown; with TMPDIR on the test's own folder the car list
        // tests can find and count the .cars file written there.
        oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp));
    }
    void TearDown() override
    {
        // Any box still open is closed before the base fixture tears the window and simulator
        // down.
        testsupport::CloseBoxes();
        PivellaWindowTest::TearDown();
        qputenv("TMPDIR", oldTemp);
        // Settings and some tests switch to Czech; English is selected again so the next test
        // starts in it.
        LangSelect(2);
    }
    // lang 1 Czech, 2 English; device 263 is the edition.
    void Settings(int lang, int device = 261, const char* deviceText = nullptr)
    {
        // Language 1 writes the Czech extension "dcz", anything else "den"; any device other than
        // 263 is written as 261. Settings(1, 263), for example, writes language 1, ext dcz, device
        // 263 and starts the simulator with hw-type 263.
        WriteIni({{"IP", "127.0.0.1"},
                  {"language", lang == 1 ? "1" : "2"},
                  {"ext", lang == 1 ? "dcz" : "den"},
                  {"device", device == 263 ? "263" : "261"}});
        std::map<std::string, std::string> sim{{"hw-type", device == 263 ? "263" : "261"}};
        // The simulator gets a device text only when a test passes one.
        if (deviceText)
            sim["device-text"] = deviceText;
        StartSim(sim);
    }
    // The window with the menu downloaded; its program folder is the suite's
    // Starter folder (the simulator's pictures lie under ../Data) unless given.
    void Open(const QString& programDir = pivellatest::SuiteStarterDir())
    {
        pivella::TForm1Options o = Options();
        o.programDir = programDir;
        // A fatal assertion in this helper returns from the helper only; the caller runs on with
        // the failure recorded.
        form = std::make_unique<TForm1>(o);
        form->resize(1016, 722);
        form->show();
        // The window is usable only once its download is done; this waits up to 60 s for it.
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->Download().Done(); }, 60000));
    }
    void ChooseMaker(int32_t maker, int32_t firstCar)
    {
        // The window picks the maker's first car by itself; the wait ends when the selection
        // reaches the car the caller names.
        form->ManufacturerClick(maker);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return form->Selection().car == firstCar; }, 20000));
    }
    // Selects the tree node (depth, number) as the user would and waits for its report.
    void Choose(int depth, int32_t number)
    {
        auto* tree = Find<QTreeView>(form.get(), QStringLiteral("TreeView1"));
        QAbstractItemModel* model = tree->model();
        // A depth-first search through every row's children, held in a std::function so the lambda
        // can call itself; it returns the first node whose depth and number roles both match, or
        // an invalid index. Choose(3, kEdc16), for instance, goes down through the maker and car
        // rows to the depth-3 node of that unit.
        std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
            for (int r = 0; r < model->rowCount(parent); ++r) {
                const QModelIndex i = model->index(r, 0, parent);
                if (i.data(DepthRole).toInt() == depth && i.data(NumberRole).toInt() == number)
                    return i;
                if (const QModelIndex below = find(i); below.isValid())
                    return below;
            }
            return {};
        };
        const QModelIndex node = find({});
        // With no matching node the helper stops here, before touching the selection.
        ASSERT_TRUE(node.isValid());
        tree->setCurrentIndex(node);
        // The tree's change is reported through this timer; once it is no longer active the window
        // has handled the new node.
        auto* delay = Find<QTimer>(form.get(), QStringLiteral("TreeView1ChangeDelay"));
        ASSERT_TRUE(testsupport::PumpUntil([&] { return !delay->isActive(); }, 20000));
    }
    QString Label(const char* name) { return Find<QLabel>(form.get(), QLatin1String(name))->text(); }
    bool TabShown(const char* pages, const char* page)
    {
        auto* tabs = Find<QTabWidget>(form.get(), QLatin1String(pages));
        // The tab is looked up by its page widget, so the check holds whatever order the tabs are
        // in.
        return tabs->isTabVisible(tabs->indexOf(Find<QWidget>(form.get(), QLatin1String(page))));
    }
    QImage Drawing(const char* image) { return Find<QLabel>(form.get(), QLatin1String(image))->pixmap().toImage(); }
    // Strict bounds: (201, 79, 0) counts as red, (200, 0, 0) does not.
    static bool Red(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }
    // Whether a red mark's outline runs through the corner of its rectangle.
    static bool MarkedAt(const QImage& img, QPoint corner)
    {
        // Only two pixels are read, the top-left and bottom-right of the rectangle MarkRect gives
        // for that corner and the image's size; both must be red.
        const QRect r = MarkRect(corner, img.size());
        return Red(img.pixel(r.topLeft())) && Red(img.pixel(r.bottomRight()));
    }

    // The visible box with that text.
    QMessageBox* BoxWithText(const QString& text)
    {
        QMessageBox* found = nullptr;
        // Scans every top-level widget on each pass for up to 10 s; the result of the wait is not
        // checked here, so a caller gets nullptr when no such box shows and must test for it.
        testsupport::PumpUntil(
            [&] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->text() == text)
                        found = b;
                return found != nullptr;
            },
            10000);
        return found;
    }
    // The main window at its designed size (the screenshot helper would
    // shrink it to a share of the small offscreen screen).
    // The window at its usual size, checked as a user sees it and written;
    // there the picture tabs' captions read whole (a narrower window may
    // shorten them).
    void Shot(const QString& name, const QString& language)
    {
        // Put back at the designed size before the picture, whatever size the window had since.
        form->resize(1016, 722);
        QCoreApplication::processEvents();
        testsupport::SaveScreenshot(form.get(), name, language);
        const std::vector<std::string> cut =
            testsupport::CutTexts(Find<QTabWidget>(form.get(), QStringLiteral("AdvPageControl2"))->tabBar());
        // The streamed cut.front() is evaluated only when the expectation fails, that is when the
        // list is not empty.
        EXPECT_TRUE(cut.empty()) << cut.front();
    }
    // Whether the named picture label shows a picture.
    bool ShowsPicture(const char* name)
    {
        auto* l = Find<QLabel>(form.get(), QLatin1String(name));
        // False for a missing label, a hidden one, or one without a picture.
        return l && l->isVisible() && !l->pixmap().isNull();
    }

    // The test's own temporary folder that TMPDIR points at.
    QString temp;
    QByteArray oldTemp;
};

} // namespace

TEST_F(PivellaCarPage, CarAndControlUnitShowTheirPicturesMarksDescriptionAndDebugValues)
{
    // English on the default device, then Kelvora whose first car is Arvo.
    Settings(2);
    Open();
    ChooseMaker(kKelvora, kArvo);

    // The photo, the connector page, the cable.
    EXPECT_TRUE(Find<QLabel>(form.get(), QStringLiteral("AdvPicture2"))->isVisibleTo(form.get()));
    EXPECT_FALSE(Find<QLabel>(form.get(), QStringLiteral("AdvPicture2"))->pixmap().isNull());
    EXPECT_TRUE(TabShown("AdvPageControl2", "Tab_Foto_Con"));
    // The photo and connector page is the one shown first.
    EXPECT_EQ(Find<QTabWidget>(form.get(), QStringLiteral("AdvPageControl2"))->currentIndex(), 0);
    EXPECT_FALSE(Find<QLabel>(form.get(), QStringLiteral("AdvPicture3"))->pixmap().isNull());
    EXPECT_TRUE(Find<QLabel>(form.get(), QStringLiteral("AdvPicture_Kabely"))->isVisibleTo(form.get()));

    // The drawings: 240 x 180, the mark where the record puts it (61, 71
    // on the top view; 61, 121 on the side view, fitted over the whole picture).
    const QImage top = Drawing("Image1"), side = Drawing("Image2");
    // The sizes are asserted before any pixel is read, so the reads below stay inside both images.
    ASSERT_EQ(top.size(), QSize(240, 180));
    ASSERT_EQ(side.size(), QSize(240, 180));
    const QRect whole(0, 0, 240, 180);
    EXPECT_TRUE(MarkedAt(top, ConnectorMark(whole, 61, 71)));
    // On the side view the mark is placed inside the rectangle FitSideDrawing gives for a 400 x
    // 300 drawing fitted into 240 x 180, not on the whole label.
    EXPECT_TRUE(MarkedAt(side, ConnectorMark(FitSideDrawing(whole.size(), QSize(400, 300)), 61, 121)));
    // A point well away from the mark must not be red, so a drawing that is red all over does not
    // pass.
    EXPECT_FALSE(Red(top.pixel(120, 150)));

    // The car's own description; the debug page.
    auto* html = Find<QTextBrowser>(form.get(), QStringLiteral("htmlInfo"));
    EXPECT_TRUE(html->toPlainText().startsWith(QStringLiteral("Kelvora Arvo\n"))) << html->toPlainText().toStdString();
    EXPECT_TRUE(html->isVisibleTo(form.get()));
    // The description shows in htmlInfo while the separate info tab stays hidden.
    EXPECT_FALSE(TabShown("AdvPageControl3", "Tab_Info"));
    EXPECT_EQ(Label("lblDebugCar_Car123"), QStringLiteral("0x0C000100"));
    EXPECT_EQ(Label("lblDebugCar_Type"), QStringLiteral("1"));
    // With a car chosen only the car's debug group shows; choosing a unit below swaps the two.
    EXPECT_FALSE(Find<QGroupBox>(form.get(), QStringLiteral("gbDebugCar"))->isHidden());
    EXPECT_TRUE(Find<QGroupBox>(form.get(), QStringLiteral("gbDebugECU"))->isHidden());
    EXPECT_FALSE(TabShown("AdvPageControl2", "Tab_FotoECU"));

    // A control unit: its photo page, its description, the debug values.
    Choose(3, kEdc16);
    EXPECT_EQ(form->Selection().ecu, kEdc16);
    EXPECT_TRUE(TabShown("AdvPageControl2", "Tab_FotoECU"));
    EXPECT_FALSE(Find<QLabel>(form.get(), QStringLiteral("AdvPicture6"))->pixmap().isNull());
    // The description writes the module number in lower case hex, the debug label below in upper
    // case.
    EXPECT_TRUE(html->toPlainText().contains(QStringLiteral("module 0x010c"))) << html->toPlainText().toStdString();
    EXPECT_EQ(Label("lblDebugECU_ECU123"), QStringLiteral("0x0C001006"));
    EXPECT_EQ(Label("lblDebugECU_ModuleNr"), QStringLiteral("0x010C"));
    EXPECT_TRUE(Find<QGroupBox>(form.get(), QStringLiteral("gbDebugCar"))->isHidden());
    EXPECT_FALSE(Find<QGroupBox>(form.get(), QStringLiteral("gbDebugECU"))->isHidden());

    // Another manufacturer clears everything until its first car shows.
    form->ManufacturerClick(kVltavin);
    EXPECT_TRUE(testsupport::PumpUntil([&] { return form->Selection().car > 0; }, 20000));
}

TEST_F(PivellaCarPage, WithoutItsOwnDescriptionACarShowsTheBrandingsDefault)
{
    for (int device : {261, 263}) {
        SCOPED_TRACE(device);
        Settings(2, device);
        Open();
        // Vltavín's first car, which the window selects before the van is chosen.
        ChooseMaker(kVltavin, 0x0B010000);
        Choose(1, kSnezka);
        ASSERT_EQ(form->Selection().car, kSnezka);
        const QString text = Find<QTextBrowser>(form.get(), QStringLiteral("htmlInfo"))->toPlainText();
        EXPECT_TRUE(text.contains(QStringLiteral("No description of this vehicle."))) << text.toStdString();
        // The default text names the branding: Brenlow on the edition (263), Morvek on the default
        // device.
        EXPECT_TRUE(text.contains(device == 263 ? QStringLiteral("Brenlow") : QStringLiteral("Morvek")));
        // The van's drawings are the van's.
        EXPECT_EQ(Label("lblDebugCar_Type"), QStringLiteral("3"));
        // Reset at the end of each pass so the next Settings starts a new simulator and Open a new
        // window.
        form.reset();
        sim.reset();
    }
}

TEST_F(PivellaCarPage, CarListGoesToTheArchiveProgramAsArguments)
{
    // A suite of the test's own: the simulator's data and a stand-in archive
    // program that records its arguments.
    const QString root = tmp.path() + QStringLiteral("/print/");
    QDir().mkpath(root + QStringLiteral("Starter"));
    QDir().mkpath(root + QStringLiteral("Archive"));
    // The simulator's pictures lie in Data beside Starter; a link makes them reachable from this
    // suite as well.
    ASSERT_TRUE(QFile::link(pivellatest::SuiteStarterDir() + QStringLiteral("/../Data"), root + QStringLiteral("Data")));
    const QString archive = root + QStringLiteral("Archive/Tomvera");
    const QString argsFile = root + QStringLiteral("Archive/args.txt");
    {
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes one argument per line into a side file and then renames it to
        // args.txt, so the wait below never reads a half-written list.
        f.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$(dirname \"$0\")/args.txt\"\n");
        f.close();
        // Owner read, write and execute only, so the window can run it.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    Settings(1, 263);
    Open(root + QStringLiteral("Starter"));
    Find<QAction>(form.get(), QStringLiteral("PrintCarDatabase1"))->trigger();
    // The status text is set as soon as the program is started, before it has finished.
    EXPECT_EQ(form->statusBar()->currentMessage(), GetLangText(47) + QStringLiteral(" OK"));
    // The archive program runs on its own; the test waits for the file it leaves.
    ASSERT_TRUE(testsupport::PumpUntil([&] { return QFileInfo::exists(argsFile); }, 20000));
    QFile a(argsFile);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    // Empty lines are dropped, so the final newline yields no fourth argument.
    const QStringList args = QString::fromLocal8Bit(a.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 3) << args.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(args[0], QStringLiteral("-print"));
    EXPECT_EQ(args[1], QStringLiteral("-deleteafter"));
    EXPECT_TRUE(args[2].endsWith(QStringLiteral(".cars")));
    // The .cars file lies in the folder TMPDIR pointed at in SetUp.
    EXPECT_EQ(QFileInfo(args[2]).absolutePath(), QFileInfo(temp).absoluteFilePath());

    // The file: the edition's device name, every manufacturer, rows that
    // restart at 0, logos of the makers that have one, Czech names in the
    // 8-bit code page.
    QFile cars(args[2]);
    ASSERT_TRUE(cars.open(QIODevice::ReadOnly));
    // The file is read back from code page 1250 so the accented names compare as text.
    const QString text = platform::FromCp1250(cars.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[INFO]\r\nNAME=ZV02-107\r\nDATE=")));
    // Twelve ECU0 lines: one first row for each manufacturer's block.
    EXPECT_EQ(text.count(QStringLiteral("\r\nECU0=")), 12);
    EXPECT_TRUE(text.contains(QStringLiteral("[MANUF11]\r\nNAME=Kelvora\r\nECU0=Arvo\t\t\t")));
    EXPECT_TRUE(text.contains(QStringLiteral("NAME=Vltavín\r\nECU0=Říčan\t\t\t")));
    EXPECT_TRUE(text.contains(QStringLiteral("\r\nLOGO=kelvora.jpg\r\n")));
    // MANUF11 is present and MANUF12 is not.
    EXPECT_FALSE(text.contains(QStringLiteral("[MANUF12]")));
}

TEST_F(PivellaCarPage, CarListFailuresShowTheirBoxes)
{
    Settings(2);
    // No archive program beside the starter: text 114; the file stays.
    const QString root = tmp.path() + QStringLiteral("/noarchive/");
    QDir().mkpath(root + QStringLiteral("Starter"));
    Open(root + QStringLiteral("Starter"));
    form->PrintCarDatabase1Click();
    // With no archive program beside the starter the window shows text 114.
    QMessageBox* box = BoxWithText(GetLangText(114));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Error"));
    // A box without a parent is a top-level window of its own.
    EXPECT_EQ(box->parent(), nullptr);
    // The file written before the failed start is left in the folder.
    EXPECT_EQ(QDir(temp).entryList({QStringLiteral("*.cars")}, QDir::Files).size(), 1);
    testsupport::CloseBoxes();

    // No temporary file: text 162 under the firm's name; nothing is written.
    qputenv("TMPDIR", QFile::encodeName(tmp.path() + QStringLiteral("/no/such/folder")));
    form->PrintCarDatabase1Click();
    box = BoxWithText(GetLangText(162));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), form->Branding().firmName);
    // The count is still one: the failed attempt wrote nothing to the earlier folder.
    EXPECT_EQ(QDir(temp).entryList({QStringLiteral("*.cars")}, QDir::Files).size(), 1);
}

TEST_F(PivellaCarPage, AboutBoxShowsTheBrandingsFirmAndLogo)
{
    for (int device : {261, 263}) {
        SCOPED_TRACE(device);
        // The edition is checked in Czech, the default device in English.
        Settings(device == 263 ? 1 : 2, device);
        Open();
        Find<QAction>(form.get(), QStringLiteral("Morvek1"))->trigger();
        TAboutBox* about = form->AboutBox();
        ASSERT_NE(about, nullptr);
        ASSERT_TRUE(testsupport::PumpUntil([&] { return about->isVisible(); }, 10000));
        // Window-modal: it blocks the main window only.
        EXPECT_EQ(about->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(about->Version->text().startsWith(QStringLiteral("Version:       Starter v")));
        EXPECT_TRUE(about->Copyright->text().contains(form->Branding().firmName));
        EXPECT_EQ(about->imgBrenlow->isVisible(), device == 263);
        EXPECT_EQ(about->imgMorvek->isVisible(), device != 263);
        // The box's own size, with everything whole inside it and nothing on top of anything else.
        EXPECT_EQ(about->size(), QSize(311, 213));
        // Only the visible parts are checked; one of the two logos is hidden on each device.
        std::vector<QWidget*> parts;
        for (QWidget* w : std::initializer_list<QWidget*>{about->imgMorvek, about->imgBrenlow, about->ProductName,
                                                          about->Version, about->Copyright, about->Comments,
                                                          about->OKButton})
            if (w->isVisible())
                parts.push_back(w);
        for (QWidget* w : parts) {
            const QRect r(w->mapTo(about, QPoint(0, 0)), w->size());
            EXPECT_TRUE(about->rect().contains(r)) << w->objectName().toStdString();
            // Each part must be at least its size hint, so no text in it is cut.
            EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
            EXPECT_GE(w->height(), w->sizeHint().height()) << w->objectName().toStdString();
            for (QWidget* o : parts) {
                if (o != w) {
                    // Each pair is compared in both orders, so an overlap is reported under both
                    // names.
                    EXPECT_FALSE(r.intersects(QRect(o->mapTo(about, QPoint(0, 0)), o->size())))
                        << w->objectName().toStdString() << " " << o->objectName().toStdString();
                }
            }
        }
        testsupport::SaveScreenshot(about, device == 263 ? QStringLiteral("pivella_about_edition")
                                                         : QStringLiteral("pivella_about"),
                                    device == 263 ? QStringLiteral("cs") : QStringLiteral("en"));
        // OK hides the box; the window and simulator are then reset for the next device.
        about->OKButton->click();
        EXPECT_FALSE(about->isVisible());
        form.reset();
        sim.reset();
    }
}

TEST_F(PivellaCarPage, HoveringTheMenuKeepsTheStatusText)
{
    Settings(2);
    Open();
    ChooseMaker(kKelvora, kArvo);
    QStatusBar* bar = form->statusBar();
    const QString shown = bar->currentMessage();
    // After choosing a maker the status bar shows its name.
    ASSERT_EQ(shown, QStringLiteral("Kelvora"));
    for (const char* name : {"File1", "mnuView", "Info1"}) {
        SCOPED_TRACE(name);
        auto* menu = Find<QMenu>(form.get(), QLatin1String(name));
        // Opening each menu from the bar, then hovering each enabled action in turn; every hover
        // must leave the message as it was.
        form->menuBar()->setActiveAction(menu->menuAction());
        ASSERT_TRUE(testsupport::PumpUntil([&] { return menu->isVisible(); }, 10000));
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || !a->isEnabled())
                continue;
            menu->setActiveAction(a);
            EXPECT_EQ(bar->currentMessage(), shown) << a->objectName().toStdString();
        }
        menu->hide();
        // Closing the menu and clearing the bar's active action must not change it either.
        form->menuBar()->setActiveAction(nullptr);
        EXPECT_EQ(bar->currentMessage(), shown);
    }
    // A later text of the window replaces it as before, and stays as well.
    form->SetStatusText(QStringLiteral("Next"));
    auto* file = Find<QMenu>(form.get(), QStringLiteral("File1"));
    form->menuBar()->setActiveAction(file->menuAction());
    ASSERT_TRUE(testsupport::PumpUntil([&] { return file->isVisible(); }, 10000));
    file->setActiveAction(file->actions().first());
    file->hide();
    EXPECT_EQ(bar->currentMessage(), QStringLiteral("Next"));
}

TEST_F(PivellaCarPage, TextsStandOutInBothLooks)
{
    for (int device : {261, 263}) {
        SCOPED_TRACE(device);
        // Czech on both devices, so each look is checked with the same texts.
        Settings(1, device);
        Open();
        auto report = [&](const char* where) {
            for (const std::string& t : pivella::test::UnreadableTexts(form.get()))
                ADD_FAILURE() << where << ": " << t;
        };
        // Checked three times: on the start page before any maker, with the tree and a unit
        // chosen, and on the list page.
        report("tiles");
        ChooseMaker(kKelvora, kArvo);
        Choose(3, kEdc16);
        report("tree");
        auto* pages = Find<QTabWidget>(form.get(), QStringLiteral("AdvPageControl1"));
        // Switching to the second page makes its list visible, so its texts are checked too.
        pages->setCurrentWidget(Find<QWidget>(form.get(), QStringLiteral("AdvTabSheet2")));
        report("list");
        form.reset();
        sim.reset();
    }
}

TEST_F(PivellaCarPage, DeviceContentOfATestDeviceListsTestModulesInGrey)
{
    // The simulator reports this device text, and the content dialog lists the test modules it
    // holds.
    Settings(2, 261, "ZV02-TEST 01");
    Open();
    Find<QAction>(form.get(), QStringLiteral("ShowDevContent"))->trigger();
    TfrmContent* content = form->ContentForm();
    ASSERT_NE(content, nullptr);
    ASSERT_TRUE(testsupport::PumpUntil([&] { return content->isVisible(); }, 10000));
    EXPECT_EQ(content->windowModality(), Qt::WindowModal);
    EXPECT_EQ(content->windowTitle(), GetLangText(102));
    QStringList entries;
    int grey = -1;
    for (int i = 0; i < content->lbContent->count(); ++i) {
        entries << content->lbContent->item(i)->text();
        // The first entry starting with "(" is taken as the test module's row.
        if (grey < 0 && entries.back().startsWith(QLatin1Char('(')))
            grey = i;
    }
    ASSERT_GE(grey, 0) << entries.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(entries.back().size() > 0);

    // The test module's row is drawn in grey, another row in black.
    content->lbContent->clearSelection();
    content->lbContent->setCurrentRow(-1);
    content->lbContent->doItemsLayout();
    QCoreApplication::processEvents();
    const QImage list = content->lbContent->viewport()->grab().toImage();
    auto inks = [&](int row) {
        const QRect r = content->lbContent->visualItemRect(content->lbContent->item(row));
        bool greyInk = false, blackInk = false;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                // Viewport coordinates are scaled to the grabbed image, which may have more pixels
                // than the viewport; at twice the width, x 10 reads image column 20.
                const QColor c = list.pixelColor(x * list.width() / content->lbContent->viewport()->width(),
                                                 y * list.height() / content->lbContent->viewport()->height());
                // Grey is exactly 0x80 in each channel; black is anything below 0x50 in all three.
                greyInk |= c.red() == 0x80 && c.green() == 0x80 && c.blue() == 0x80;
                blackInk |= c.red() < 0x50 && c.green() < 0x50 && c.blue() < 0x50;
            }
        return std::pair{greyInk, blackInk};
    };
    // The grey row's inks are checked only when the row lies wholly inside the viewport.
    if (content->lbContent->visualItemRect(content->lbContent->item(grey)).bottom() <
        content->lbContent->viewport()->height()) {
        EXPECT_EQ(inks(grey), std::make_pair(true, false));
    }
    // Any row other than the grey one: row 0, or row 1 when the grey row is first.
    const int plain = grey == 0 ? 1 : 0;
    EXPECT_TRUE(inks(plain).second);

    content->btnCopy->click();
    const QString copied = QApplication::clipboard()->text();
    // Copy puts every entry on the clipboard, each ended by CR LF, the last one as well.
    EXPECT_EQ(copied, entries.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    testsupport::SaveScreenshot(content, QStringLiteral("pivella_device_content"), QStringLiteral("en"));
    content->btnOK->click();
    EXPECT_FALSE(content->isVisible());
}

TEST(PivellaContentDialog, AMenuWithoutModulesListsTheNoModulesText)
{
    // No fixture here: each language is selected in turn and English again at the end.
    for (int lang : {1, 2}) {
        LangSelect(lang);
        velstra::classic::CZV_Menu empty;
        TfrmContent dialog;
        // A menu with no modules gives one row with text 103 under label text 101.
        dialog.SetMenu(&empty);
        dialog.show();
        ASSERT_EQ(dialog.lbContent->count(), 1);
        EXPECT_EQ(dialog.lbContent->item(0)->text(), GetLangText(103));
        EXPECT_EQ(dialog.lblContent->text(), GetLangText(101));
        dialog.btnCopy->click();
        EXPECT_EQ(QApplication::clipboard()->text(), GetLangText(103) + QStringLiteral("\r\n"));
        testsupport::SaveScreenshot(&dialog, QStringLiteral("pivella_device_content_empty"),
                                    lang == 1 ? QStringLiteral("cs") : QStringLiteral("en"));
    }
    LangSelect(2);
}

TEST_F(PivellaCarPage, Screenshots)
{
    // Four passes: each device in each language, with a new simulator and window each time.
    for (int device : {261, 263}) {
        for (int lang : {1, 2}) {
            const QString code = lang == 1 ? QStringLiteral("cs") : QStringLiteral("en");
            SCOPED_TRACE(code.toStdString());
            Settings(lang, device);
            Open();
            ChooseMaker(kKelvora, kArvo);
            // Edition screenshots get the "_edition" suffix; the default device's have none.
            const QString look = device == 263 ? QStringLiteral("_edition") : QString();
            // The car page: the maker's logo and name, the car's photo, the
            // connector picture, the cable.
            Shot(QStringLiteral("pivella_car_page") + look, code);
            EXPECT_TRUE(ShowsPicture("AdvPicture1"));
            EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("Label1"))->text(), QStringLiteral("Kelvora"));
            EXPECT_TRUE(ShowsPicture("AdvPicture2"));
            EXPECT_TRUE(ShowsPicture("AdvPicture3"));
            EXPECT_TRUE(ShowsPicture("AdvPicture_Kabely"));
            auto* pages = Find<QTabWidget>(form.get(), QStringLiteral("AdvPageControl2"));
            EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("Tab_Foto_Con"));
            // The car from above and from the side, each with its marker.
            for (const auto& [tab, shot] : {std::pair{"Tab_Vertical", "pivella_car_top"},
                                            std::pair{"Tab_Horizontal", "pivella_car_side"}}) {
                pages->setCurrentWidget(Find<QWidget>(form.get(), QLatin1String(tab)));
                Shot(QLatin1String(shot) + look, code);
                EXPECT_TRUE(pages->currentWidget()->isVisible()) << tab;
            }
            // A control unit chosen: its own picture on its own page.
            Choose(3, kEdc16);
            Shot(QStringLiteral("pivella_car_ecu") + look, code);
            // Once a unit is chosen its photo tab is shown and holds a picture.
            EXPECT_TRUE(pages->isTabVisible(pages->indexOf(Find<QWidget>(form.get(), QStringLiteral("Tab_FotoECU")))));
            EXPECT_FALSE(Find<QLabel>(form.get(), QStringLiteral("AdvPicture6"))->pixmap().isNull());
            // Reset so the next pass's Settings and Open start from nothing.
            form.reset();
            sim.reset();
        }
    }
}
