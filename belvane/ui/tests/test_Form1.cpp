// The launcher bar offscreen: its controls and look, every button against a
// bar folder of stub programs and a suite folder holding Belvane.ini, the
// request server behind the bar, its place on the screen, the boxes of the
// fast-update finish, and screenshots in both looks with a hint showing.
#include "belvane/Lang.h"
#include "belvane/SelfUpdate.h"
#include "belvane/tests/stub_programs.h"
#include "belvane/ui/Form1.h"
#include "belvane/ui/PictureButton.h"
#include "belvane/ui/UpdateFinish.h"
#include "common/Common_utils.h"
#include "common/SharedSettings.h"
#include "platform/inifile.h"
#include "platform/process.h"
#include "testsupport/testsupport_ui.h"
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace belvane;
using belvane_test::StubPrograms;
using belvane_test::StubStart;
using testsupport::Click;
using testsupport::CloseBoxes;
using testsupport::Find;
using testsupport::PumpUntil;
using testsupport::WaitForBox;

namespace {
// The bar as this build made it.
QString BuiltBelvane()
{
    // The test binary's directory holds the built bar under suite/Belvane. The update-finish tests
    // copy that real executable rather than a stub program.
    return testsupport::BinaryDir() + QStringLiteral("/suite/Belvane");
}
} // namespace
namespace SR = velstra::SuiteRegistry;

namespace {

::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_Form1"));

// Counts only message boxes that are shown. A box that exists but waits hidden behind another is
// not counted, so this number tells an open box from a queued one.
int VisibleBoxes()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible())
            ++n;
    return n;
}

// Each test gets an isolated home and fresh suite, bar and record folders. StubPrograms logs every
// start of a stub into record/starts.txt.
class BarTest : public ::testing::Test {
protected:
    // stubs is built from record's path, and this is valid because record is declared before stubs
    // and so is constructed first.
    BarTest()
        : stubs(record.filePath("starts.txt"))
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(suite.isValid() && bar.isValid());
        // Points the settings lookup at this test's suite folder, so the Belvane.ini that WriteIni
        // writes is the one the bar and programs read.
        velstra::SetSuiteDir(suite.path());
        // Every test starts in language 1, whose hints the tests compare as Czech text.
        LangSelect(1);
    }

    void TearDown() override
    {
        // Boxes are closed before the bar is destroyed, so no box outlives its parent or waits
        // into the next test.
        CloseBoxes();
        form.reset();
    }

    // Belvane.ini of the text given in UTF-8, as the programs read it.
    void WriteIni(const QByteArray& text)
    {
        // The whole file is rewritten on each call, so keys from an earlier call never carry over
        // to the next case.
        ASSERT_TRUE(testsupport::WriteFileBytes(suite.filePath("Belvane.ini"), testsupport::IniText(QString::fromUtf8(text))));
    }

    // Stubs for every program the bar starts, and a page opener that records.
    void AddAllPrograms()
    {
        // mid(2) drops the first two characters of each program constant, and the rest is joined
        // to the bar folder as that program's stub path.
        for (const char* p : {kProgramPivella, kProgramPivotra, kProgramZozer, kProgramTomvera, kProgramTarnesk,
                              kProgramVantrel})
            ASSERT_TRUE(stubs.Add(bar.filePath(QString::fromLatin1(p).mid(2))));
    }

    // The bar of `barDir` (the bar's folder when empty).
    TForm1& Make(bool server = false, const QString& barDir = QString())
    {
        TBarOptions o;
        o.barDir = barDir.isEmpty() ? bar.path() : barDir;
        o.startRequestServer = server;
        // Port 0 lets the system pick a free port. Tests reach the server through
        // RequestServer().Port().
        o.requestPort = 0;
        // The recording opener makes each web page show up as a start, with the address as its one
        // argument.
        o.webOpener = opener();
        // Assigning a new bar destroys the one before it, so after each Make only one bar exists.
        form = std::make_unique<TForm1>(o);
        quits = 0;
        // The quit action only counts. The test process keeps running after Exit asks the
        // application to end.
        form->SetQuitAction([this] { ++quits; });
        // Every start, counted as the bar makes it (the started stub's own
        // record comes later).
        startCalls = 0;
        // The bar's starter is wrapped so each attempt is counted when the bar makes it.
        // startCalls shows a start was not even tried, while the stub's own record only shows one
        // that ran.
        form->Launcher().SetStarter([this](const QString& program, const QStringList& args, const QString& dir) {
            ++startCalls;
            return platform::StartProgram(program, args, dir);
        });
        form->show();
        // Clicks, geometry and screen placement all need a mapped window, hence the wait until it
        // is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return *form;
    }

    // The opener stub records the page it gets as its argument.
    QString opener()
    {
        const QString path = bar.filePath("opener/xdg-open");
        // The opener stub is made once per bar folder. Later calls find the file and return the
        // same path.
        if (!QFileInfo::exists(path))
            stubs.Add(path);
        return path;
    }

    QString BarPath(const char* rel) const { return bar.filePath(QString::fromLatin1(rel)); }

    // Runs what the bar has queued so far: by then every box and start it
    // makes in reply to what the test did has been made.
    void Settle() { ASSERT_TRUE(testsupport::DeliverQueued()); }
    // The request server has read (and so served) `bytes` more bytes than
    // it had at `from`.
    bool Served(TForm1& f, qint64 from, qint64 bytes)
    {
        return PumpUntil([&] { return f.RequestServer().BytesServedForTests() >= from + bytes; });
    }

    testsupport::IsolatedHome home;
    QTemporaryDir suite;
    QTemporaryDir bar;
    QTemporaryDir record;
    StubPrograms stubs;
    std::unique_ptr<TForm1> form;
    int quits = 0;
    int startCalls = 0;
};

TEST_F(BarTest, ControlsCaptionAndButtonRow)
{
    TForm1& f = Make();
    // The caption is "Velstra", 49 spaces, then "Belvane v" and the version. The next line pins
    // that version to 4.12.
    EXPECT_EQ(f.windowTitle(), "Velstra" + QString(49, ' ') + "Belvane v" + velstra::GetProgramVersion());
    EXPECT_EQ(f.windowTitle(), "Velstra" + QString(49, ' ') + "Belvane v4.12");
    const char* names[] = {"btnStarter", "btnZozer", "btnArchive", "btnWorkshop",
                           "btnEOBD",    "btnUpdate", "btnSettings", "btnExit"};
    // Buttons are 51 wide with 8 between them, so each left is 59 past the last: 8, 67, 126, 185,
    // 244. Update sits at 367, 64 more than the 303 this step would give, which splits off the
    // last three buttons.
    const int lefts[] = {8, 67, 126, 185, 244, 367, 426, 485};
    for (int i = 0; i < 8; ++i) {
        auto* b = Find<TPictureButton>(&f, names[i]);
        ASSERT_NE(b, nullptr) << names[i];
        EXPECT_EQ(b->geometry(), QRect(lefts[i], kBarButtonTop, 51, 37)) << names[i];
    }
    // The width 544 is Exit's left 485 plus 51 plus an 8 margin. The height 69 is the button row
    // above a 19-high status bar at y 50.
    EXPECT_EQ(f.size(), QSize(544, 69));
    auto* status = Find<QStatusBar>(&f, "StatusBar1");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->geometry(), QRect(0, 50, 544, 19));
    // The settings and updater dialogs come with their own windows.
    EXPECT_FALSE(f.btnSettings->isEnabled());
    EXPECT_FALSE(f.btnUpdate->isEnabled());
    // A disabled button also paints its Disabled picture state, not just a greyed control.
    EXPECT_EQ(f.btnSettings->State(), PictureState::Disabled);

    f.btnZozer->hide();
    f.btnEOBD->hide();
    // With Zozer and EOBD hidden, the gaps close. Workshop moves to 126, Update lands 59 + 64 past
    // it at 249, and Exit at 367 gives a bar 367 + 51 + 8 = 426 wide, which the status bar
    // follows.
    f.ArrangeButtons();
    EXPECT_EQ(f.btnStarter->x(), 8);
    EXPECT_EQ(f.btnArchive->x(), 67);
    EXPECT_EQ(f.btnWorkshop->x(), 126);
    EXPECT_EQ(f.btnUpdate->x(), 249);
    EXPECT_EQ(f.btnSettings->x(), 308);
    EXPECT_EQ(f.btnExit->x(), 367);
    EXPECT_EQ(f.width(), 426);
    EXPECT_EQ(status->width(), 426);
}

TEST_F(BarTest, EditionLookAndLanguage)
{
    // The button face is taken from the application palette before any bar exists. Only the bar's
    // window takes the look colour; the status bar keeps this face.
    const QColor face = QApplication::palette().color(QPalette::Button);
    struct Case {
        QByteArray ini;
        QRgb colour;
        bool edition;
        int langKey;
        const char* starterHint;
    };
    // An empty file gives sky blue and language 1. Device 263 gives the edition red, and so do
    // "[zarvo]", "DEVICE" and 0x107 (263 in hex), so section and key case and the number base do
    // not matter. Device 261 stays sky blue, and values that are not numbers fall back to sky blue
    // and language 1.
    const Case cases[] = {
        {"", kBarSkyBlue, false, 1, "Spustit Starter - diagnostika vozidel"},
        {"[Zarvo]\r\ndevice=263\r\nlanguage=2\r\n", kBarEditionRed, true, 2, "Run Starter - Car diagnostic"},
        {"[zarvo]\r\nDEVICE=0x107\r\nlanguage=64\r\n", kBarEditionRed, true, 64, "Run Starter - Car diagnostic"},
        {"[Zarvo]\r\ndevice=261\r\nlanguage=8\r\n", kBarSkyBlue, false, 8, "Starter starten - Fahrzeugdiagnose"},
        {"[Zarvo]\r\ndevice=red\r\nlanguage=x\r\n", kBarSkyBlue, false, 1, "Spustit Starter - diagnostika vozidel"},
    };
    for (const Case& c : cases) {
        WriteIni(c.ini);
        TForm1& f = Make();
        EXPECT_EQ(f.BarColor(), QColor::fromRgb(c.colour)) << c.ini.constData();
        EXPECT_EQ(f.palette().color(QPalette::Window), QColor::fromRgb(c.colour));
        EXPECT_EQ(f.Edition(), c.edition);
        EXPECT_EQ(f.StatusBar1->palette().color(QPalette::Window), face);
        // Language 64 keeps its own key while showing the English texts, as its starter hint
        // shows.
        EXPECT_EQ(GetLangKey(), c.langKey);
        EXPECT_EQ(f.btnStarter->toolTip(), QString::fromUtf8(c.starterHint));
        EXPECT_EQ(f.btnStarter->statusTip(), QString::fromUtf8(c.starterHint));
        EXPECT_EQ(f.btnExit->toolTip(), GetLangText(91));
        EXPECT_EQ(f.btnSettings->toolTip(), GetLangText(90));
        EXPECT_EQ(f.btnUpdate->toolTip(), GetLangText(88));
    }
    // The hint of the button under the mouse shows in the status bar.
    TForm1& f = Make();
    // Qt sends a status-tip event when the mouse enters a widget. Sending one directly puts the
    // archive's hint, text 86, in the status bar without moving the mouse.
    QStatusTipEvent tip(f.btnArchive->statusTip());
    QApplication::sendEvent(f.btnArchive, &tip);
    EXPECT_EQ(f.StatusBar1->currentMessage(), GetLangText(86));
}

TEST_F(BarTest, StarterArchiveAndEobdStartTheirPrograms)
{
    AddAllPrograms();
    TForm1& f = Make();
    // No useStarter4: Pivella.
    ASSERT_TRUE(Click(&f, "btnStarter"));
    // WaitForStarts(n) waits for n starts in total, so each click is on record before the ini is
    // changed for the next one.
    ASSERT_TRUE(stubs.WaitForStarts(1));
    WriteIni("[Zarvo]\r\nuseStarter4=0\r\n");
    ASSERT_TRUE(Click(&f, "btnStarter"));
    ASSERT_TRUE(stubs.WaitForStarts(2));
    WriteIni("[Zarvo]\r\nuseStarter4=yes\r\n");   // not a number: the default
    ASSERT_TRUE(Click(&f, "btnStarter"));
    ASSERT_TRUE(stubs.WaitForStarts(3));
    ASSERT_TRUE(Click(&f, "btnArchive"));
    ASSERT_TRUE(stubs.WaitForStarts(4));
    ASSERT_TRUE(Click(&f, "btnEOBD"));
    ASSERT_TRUE(stubs.WaitForStarts(5));
    const auto s = stubs.Starts();
    // Rows follow the order of the clicks. Each program runs with its own folder as working
    // directory and no arguments.
    const char* expected[][2] = {{"Starter/Pivella", "Starter"},   {"Starter/Pivotra", "Starter"},
                                 {"Starter/Pivella", "Starter"},   {"Archive/Tomvera", "Archive"},
                                 {"EOBD/Tarnesk", "EOBD"}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s[i].program, bar.filePath(expected[i][0])) << i;
        EXPECT_EQ(s[i].workDir, bar.filePath(expected[i][1])) << i;
        EXPECT_EQ(s[i].argc, 0) << i;
    }
    // All five programs existed, so no error box was raised along the way.
    EXPECT_EQ(VisibleBoxes(), 0);
}

TEST_F(BarTest, AMissingProgramGetsTheBoxWithoutBlockingTheServer)
{
    // Only Pivella is made. The archive's and Zozer's programs are missing in this test.
    ASSERT_TRUE(stubs.Add(bar.filePath("Starter/Pivella")));
    TForm1& f = Make(true);
    ASSERT_TRUE(f.RequestServer().IsListening());
    ASSERT_TRUE(Click(&f, "btnArchive"));
    QMessageBox* box = WaitForBox("ErrorBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    // Plain text keeps the quoted path from being taken as markup.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(22) + "\"" + bar.filePath("Archive/Tomvera") + "\"");
    EXPECT_TRUE(box->text().startsWith(
        QString::fromUtf8("Aplikace neexistuje nebo ji nelze spustit (možná není nainstalována?):\n\n\"")));
    // While the box is open the server still starts programs.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, f.RequestServer().Port());
    // One four-byte request, sent while the archive's box is still open.
    client.write(QByteArray::fromHex("10021001"));
    ASSERT_TRUE(stubs.WaitForStarts(1));
    EXPECT_EQ(stubs.Starts()[0].program, bar.filePath("Starter/Pivella"));
    // Requests for a program that is missing: its box, once however often
    // it is asked for, after the archive's box (the boxes come in order).
    const qint64 served = f.RequestServer().BytesServedForTests();
    // Two four-byte requests in one write, both for the same missing program.
    client.write(QByteArray::fromHex("1002100210021002"));
    // Counts error boxes shown or not, so the box queued behind the open one is counted too.
    auto errorBoxes = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<QMessageBox*>(w) && w->objectName() == "ErrorBox";
        return n;
    };
    ASSERT_TRUE(PumpUntil([&] { return errorBoxes() == 2; }));
    ASSERT_TRUE(Served(f, served, 8));
    Settle();
    EXPECT_EQ(errorBoxes(), 2);
    // Two boxes exist but only the archive's is shown. The repeated request made neither a second
    // box nor a start call beyond the first request's one.
    EXPECT_EQ(VisibleBoxes(), 1);
    EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(22) + "\"" + bar.filePath("Archive/Tomvera") + "\"");
    EXPECT_EQ(startCalls, 1);
    EXPECT_EQ(stubs.Starts().size(), 1u);
    // Closing the archive's box lets the queued one show; PumpUntil waits until it is visible.
    box->done(QMessageBox::Ok);
    ASSERT_TRUE(PumpUntil([] { return VisibleBoxes() == 1; }));
    Settle();
    EXPECT_EQ(VisibleBoxes(), 1);
    // The box now shown names Zozer/Zozer, the program the repeated requests asked for.
    EXPECT_EQ(testsupport::TextAsRead(WaitForBox("ErrorBox")->text()),
              GetLangText(22) + "\"" + bar.filePath("Zozer/Zozer") + "\"");
    CloseBoxes();
    // After every box is closed, a new request makes a fresh box. Only one box per program waits
    // at a time.
    client.write(QByteArray::fromHex("10021002"));
    ASSERT_TRUE(WaitForBox("ErrorBox"));
    EXPECT_EQ(testsupport::TextAsRead(WaitForBox("ErrorBox")->text()),
              GetLangText(22) + "\"" + bar.filePath("Zozer/Zozer") + "\"");
}

// A missing program in a folder with a name wider than the screen: the box
// wraps the path, stays on the screen and shows it whole.
TEST_F(BarTest, AMissingProgramsBoxShowsALongPathWhole)
{
    // A 200-character folder under the bar folder becomes the bar's folder, so every program path
    // the bar builds is long.
    const QString deep = bar.filePath(QString(200, 'x'));
    ASSERT_TRUE(QDir().mkpath(deep));
    TForm1& f = Make(false, deep);
    ASSERT_TRUE(Click(&f, "btnArchive"));
    QMessageBox* box = WaitForBox("ErrorBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(testsupport::TextAsRead(box->text()), GetLangText(22) + "\"" + deep + "/Archive/Tomvera\"");
    // Each fault string that WindowFaults returns for the box is added as its own failure, so all
    // of them show in one run.
    for (const std::string& fault : testsupport::WindowFaults(box))
        ADD_FAILURE() << fault;
}

TEST_F(BarTest, WorkshopChoices)
{
    ASSERT_TRUE(stubs.Add(bar.filePath("Tools/x")));
    QTemporaryDir elsewhere;
    // A program outside the bar folder, started by its absolute path.
    ASSERT_TRUE(stubs.Add(elsewhere.filePath("own")));
    TForm1& f = Make();
    const QString op = opener();
    struct Case {
        QByteArray apps;
        QString program;   // started, or empty
        QString arg;       // the opener's argument, or empty
        bool box;          // text 29 or text 22
    };
    // Empty and BUILTIN:VIVID open the workshop-data page. BUILTIN:AUTODATA opens the login page,
    // but lower-case builtin:autodata gives the data page, so that value is matched by case. A
    // USER:WEB https address goes to the opener, while smb, a command line or no address gives box
    // 29. USER:EXE paths, relative or absolute, start directly, and a missing one gives box 22.
    const Case cases[] = {
        {"", op, kWorkshopDataAddress, false},
        {"Workshop=BUILTIN:VIVID", op, kWorkshopDataAddress, false},
        {"Workshop=BUILTIN:AUTODATA", op, kAutodataLoginAddress, false},
        {"Workshop=builtin:autodata", op, kWorkshopDataAddress, false},
        {"Workshop=USER:WEB\r\nUserWorkshopWeb=https://garage.example.com/data", op,
         "https://garage.example.com/data", false},
        {"Workshop=USER:WEB\r\nUserWorkshopWeb=smb://server/share", "", "", true},
        {"Workshop=USER:WEB\r\nUserWorkshopWeb=sh -c reboot", "", "", true},
        {"Workshop=USER:WEB", "", "", true},
        {"Workshop=USER:EXE\r\nUserWorkshopEXE=./Tools/x", bar.filePath("Tools/x"), "", false},
        {"Workshop=USER:EXE\r\nUserWorkshopEXE=" + elsewhere.filePath("own").toUtf8(),
         elsewhere.filePath("own"), "", false},
        {"Workshop=USER:EXE\r\nUserWorkshopEXE=./Tools/missing", "", "", true},
    };
    // How many starts should be on record. It grows only in cases that start something.
    size_t started = 0;
    for (const Case& c : cases) {
        // The whole [Apps] section is rewritten, and the same bar reads it again at each click.
        WriteIni("[Apps]\r\n" + c.apps + "\r\n");
        ASSERT_TRUE(Click(&f, "btnWorkshop")) << c.apps.constData();
        if (c.box) {
            QMessageBox* box = WaitForBox("ErrorBox");
            ASSERT_NE(box, nullptr) << c.apps.constData();
            // USER:EXE cases expect text 22 for a missing program; the web cases expect text 29.
            const int text = c.apps.contains("USER:EXE") ? 22 : 29;
            EXPECT_TRUE(box->text().startsWith(GetLangText(text) + "\"")) << c.apps.constData();
            CloseBoxes();
            Settle();
            // After a box, neither the bar's starter nor any stub recorded a new start.
            EXPECT_EQ(size_t(startCalls), started) << c.apps.constData();
            EXPECT_EQ(stubs.Starts().size(), started) << c.apps.constData();
            continue;
        }
        ASSERT_TRUE(stubs.WaitForStarts(++started)) << c.apps.constData();
        const StubStart s = stubs.Starts().back();
        EXPECT_EQ(s.program, c.program) << c.apps.constData();
        EXPECT_EQ(s.args, c.arg) << c.apps.constData();
        // A page reaches the opener as its one argument; a program is started with none.
        EXPECT_EQ(s.argc, c.arg.isEmpty() ? 0 : 1) << c.apps.constData();
        EXPECT_EQ(VisibleBoxes(), 0) << c.apps.constData();
    }
    // Box 29 names the address in double quotes.
    WriteIni("[Apps]\r\nWorkshop=USER:WEB\r\nUserWorkshopWeb=smb://server/share\r\n");
    ASSERT_TRUE(Click(&f, "btnWorkshop"));
    QMessageBox* box = WaitForBox("ErrorBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(29) + "\"smb://server/share\"");
    EXPECT_EQ(box->windowTitle(), "Error");
}

TEST_F(BarTest, OscilloscopeAndTheOlderNetworkOne)
{
    AddAllPrograms();
    TForm1& f = Make();
    // Without the UDPscope setting, Zozer is started from its own folder.
    ASSERT_TRUE(Click(&f, "btnZozer"));
    ASSERT_TRUE(stubs.WaitForStarts(1));
    EXPECT_EQ(stubs.Starts()[0].program, bar.filePath("Zozer/Zozer"));
    EXPECT_EQ(stubs.Starts()[0].workDir, bar.filePath("Zozer"));

    // UDPscope set, no settings folder: box 31, then Vantrel all the same.
    ASSERT_TRUE(SR::WriteBool(SR::UDPscope, true));
    ASSERT_TRUE(Click(&f, "btnZozer"));
    QMessageBox* box = WaitForBox("ErrorBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(31));
    EXPECT_EQ(box->windowTitle(), "Error");
    // The box does not hold back the start: Vantrel starts from ZozerUDP/Programy/Vantrel while
    // box 31 is still open.
    ASSERT_TRUE(stubs.WaitForStarts(2));
    EXPECT_EQ(stubs.Starts()[1].program, bar.filePath("ZozerUDP/Programy/Vantrel/Vantrel"));
    EXPECT_EQ(stubs.Starts()[1].workDir, bar.filePath("ZozerUDP/Programy/Vantrel"));
    CloseBoxes();

    // Neither the settings folder nor the older oscilloscope: the two boxes
    // in the order of their causes, the second once the first is closed.
    ASSERT_TRUE(QFile::rename(bar.filePath("ZozerUDP/Programy/Vantrel/Vantrel"), bar.filePath("Vantrel.away")));
    ASSERT_TRUE(Click(&f, "btnZozer"));
    QMessageBox* first = WaitForBox("ErrorBox");
    ASSERT_NE(first, nullptr);
    // After Settle only one box is shown; the missing-program box waits until the first is closed.
    Settle();
    EXPECT_EQ(VisibleBoxes(), 1);
    EXPECT_EQ(first->text(), GetLangText(31));
    first->done(QMessageBox::Ok);
    ASSERT_TRUE(PumpUntil([] { return VisibleBoxes() == 1; }));
    EXPECT_EQ(testsupport::TextAsRead(WaitForBox("ErrorBox")->text()),
              GetLangText(22) + "\"" + bar.filePath("ZozerUDP/Programy/Vantrel/Vantrel") + "\"");
    CloseBoxes();
    ASSERT_TRUE(QFile::rename(bar.filePath("Vantrel.away"), bar.filePath("ZozerUDP/Programy/Vantrel/Vantrel")));

    // With the folder: the device address and the language file.
    ASSERT_TRUE(QDir(bar.path()).mkpath("ZozerUDP/Data/Settings"));
    const QString general = bar.filePath("ZozerUDP/Data/Settings/General.ini");
    const QString vantrel = bar.filePath("ZozerUDP/Data/Settings/Vantrel.ini");
    // General.ini carries other keys. Only ReaderAddres is rewritten from the ip, and Port keeps
    // its value.
    ASSERT_TRUE(testsupport::WriteFileBytes(general, "[Net]\r\nReaderAddres=1.1.1.1\r\nPort=5\r\n"));
    WriteIni("[Zarvo]\r\nip=10.0.0.5\r\n");
    ASSERT_TRUE(Click(&f, "btnZozer"));
    ASSERT_TRUE(stubs.WaitForStarts(3));
    EXPECT_EQ(platform::TIniFile(general).ReadString("Net", "ReaderAddres"), "10.0.0.5");
    EXPECT_EQ(platform::TIniFile(general).ReadString("Net", "Port"), "5");
    // Vantrel.ini did not exist before this click. The bar writes it with the language file for
    // language 1.
    EXPECT_EQ(platform::TIniFile(vantrel).ReadString("General", "LangFile"), "Vantrel-Cz.ini");
    EXPECT_EQ(VisibleBoxes(), 0);

    // English, and no ip: the bar's own default address.
    WriteIni("[Zarvo]\r\nlanguage=2\r\n");
    // The bar is not rebuilt, so ApplyLanguage is what makes it take language 2 from the new file
    // before the click.
    f.ApplyLanguage();
    ASSERT_TRUE(Click(&f, "btnZozer"));
    ASSERT_TRUE(stubs.WaitForStarts(4));
    EXPECT_EQ(platform::TIniFile(general).ReadString("Net", "ReaderAddres"),
              velstra::BelvaneIni::kDefaultIpBelvane);
    EXPECT_EQ(platform::TIniFile(vantrel).ReadString("General", "LangFile"), "Vantrel-En.ini");

    // An address with a letter Windows-1250 lacks: the older oscilloscope's
    // file stays Windows-1250 as it reads it, the letter as "?".
    WriteIni("\xEF\xBB\xBF[Zarvo]\r\nip=d\xC3\xADlna-\xCE\xBB.local\r\n");
    ASSERT_TRUE(Click(&f, "btnZozer"));
    ASSERT_TRUE(stubs.WaitForStarts(5));
    EXPECT_EQ(testsupport::ReadFileBytes(general), QByteArray("[Net]\r\nReaderAddres=d\xEDlna-?.local\r\nPort=5\r\n"));
}

TEST_F(BarTest, UpdaterAndSettingsDialogsThroughTheirSeams)
{
    TForm1& f = Make();
    std::vector<std::pair<bool, QString>> updater;
    // The updater seam stands in for the real dialog and records the edition flag and the address
    // it is given.
    f.SetUpdaterDialog([&](TForm1* b, bool edition, const QString& address) {
        EXPECT_EQ(b, &f);
        updater.emplace_back(edition, address);
    });
    // Filling the seam enables the button that is disabled while no dialog is set.
    ASSERT_TRUE(f.btnUpdate->isEnabled());
    struct Case { QByteArray ini; bool edition; QString address; };
    // An empty file passes the default address for other bars. A non-edition bar passes its ip
    // even with connection=usb, while the edition bar with connection=USB passes "USB" instead of
    // the ip.
    const Case cases[] = {
        {"", false, velstra::BelvaneIni::kDefaultIpOthers},
        {"[Zarvo]\r\nip=10.1.2.3\r\nconnection=usb\r\n", false, "10.1.2.3"},
        {"[Zarvo]\r\nip=10.1.2.3\r\nconnection=USB\r\ndevice=263\r\n", true, "USB"},
    };
    for (const Case& c : cases) {
        WriteIni(c.ini);
        // The bar is not rebuilt between cases, so ApplyEdition rereads the device before each
        // click.
        f.ApplyEdition();
        ASSERT_TRUE(Click(&f, "btnUpdate"));
        ASSERT_FALSE(updater.empty());
        EXPECT_EQ(updater.back(), std::make_pair(c.edition, c.address)) << c.ini.constData();
    }

    // The settings dialog gets the bar's colour; when it closes, the look
    // and the language are applied again.
    WriteIni("");
    f.ApplyEdition();
    f.ApplyLanguage();
    std::function<void()> closeDialog;
    QColor given;
    // The seam keeps the close callback, so the test decides when the settings dialog closes.
    f.SetSettingsDialog([&](TForm1*, const QColor& colour, std::function<void()> closed) {
        given = colour;
        closeDialog = std::move(closed);
    });
    ASSERT_TRUE(Click(&f, "btnSettings"));
    EXPECT_EQ(given, QColor::fromRgb(kBarSkyBlue));
    WriteIni("[Zarvo]\r\ndevice=263\r\nlanguage=2\r\n");
    // Changing the file while the dialog is open leaves the bar's look unchanged until the
    // callback runs.
    EXPECT_FALSE(f.Edition());
    ASSERT_TRUE(closeDialog);
    closeDialog();
    EXPECT_TRUE(f.Edition());
    EXPECT_EQ(f.btnExit->toolTip(), "Exit");
    // A dialog that closes after the bar is gone touches nothing.
    ASSERT_TRUE(Click(&f, "btnSettings"));
    // The bar is destroyed while the callback is still held. Calling it afterwards must not reach
    // the freed bar.
    form.reset();
    closeDialog();
}

TEST_F(BarTest, RequestServerBehindTheBar)
{
    AddAllPrograms();
    // Pivella whatever the starter setting says.
    WriteIni("[Zarvo]\r\nuseStarter4=0\r\n");
    TForm1& f = Make(true);
    ASSERT_TRUE(f.RequestServer().IsListening());
    // Without a setting, the server listens on the loopback address only.
    EXPECT_EQ(f.RequestServer().Address(), QHostAddress(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, f.RequestServer().Port());
    // Two four-byte requests in one write. The starts are compared sorted because their order of
    // recording is not fixed.
    client.write(QByteArray::fromHex("1002100110021002"));
    ASSERT_TRUE(stubs.WaitForStarts(2));
    QStringList programs;
    for (const StubStart& s : stubs.Starts())
        programs << s.program;
    programs.sort();
    EXPECT_EQ(programs, (QStringList{bar.filePath("Starter/Pivella"), bar.filePath("Zozer/Zozer")}));
    qint64 served = f.RequestServer().BytesServedForTests();
    // A four-byte request that starts nothing. The server reads it, sends no reply, and keeps the
    // connection open.
    client.write(QByteArray::fromHex("10021003"));
    ASSERT_TRUE(Served(f, served, 4));
    Settle();
    EXPECT_EQ(startCalls, 2);
    EXPECT_EQ(stubs.Starts().size(), 2u);
    EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(client.bytesAvailable(), 0);   // never an answer

    // While a program is starting, more requests for its kind start no
    // second one: one send of ten, and a second connection.
    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost, f.RequestServer().Port());
    served = f.RequestServer().BytesServedForTests();
    client.write(QByteArray::fromHex("10021002").repeated(10) + QByteArray::fromHex("10021001").repeated(3));
    other.write(QByteArray::fromHex("10021002"));
    // 13 × 4 bytes on one connection plus 4 on the other: Served waits for all 56 before the start
    // counts are checked.
    ASSERT_TRUE(Served(f, served, 13 * 4 + 4));
    Settle();
    EXPECT_EQ(startCalls, 2);
    EXPECT_EQ(stubs.Starts().size(), 2u);

    // Every address when the settings say so.
    WriteIni("[Belvane]\r\nRequestServerAddress=0.0.0.0\r\n");
    // A second bar reads RequestServerAddress when it is made and listens on every IPv4 address.
    TForm1& g = Make(true);
    EXPECT_EQ(g.RequestServer().Address(), QHostAddress(QHostAddress::AnyIPv4));
}

TEST_F(BarTest, ATakenPortLeavesTheBarWithoutServer)
{
    ASSERT_TRUE(stubs.Add(bar.filePath("Archive/Tomvera")));
    QTcpServer taken;
    // Holds a loopback port so the bar's server cannot bind to it.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    TBarOptions o;
    o.barDir = bar.path();
    o.requestPort = taken.serverPort();
    // Built directly with the taken port instead of through Make, so there is no opener and no
    // start counter.
    TForm1 f(o);
    f.SetQuitAction([] {});
    f.show();
    EXPECT_FALSE(f.RequestServer().IsListening());
    ASSERT_TRUE(Click(&f, "btnArchive"));
    // Without a server, the buttons still start programs.
    ASSERT_TRUE(stubs.WaitForStarts(1));
}

TEST_F(BarTest, PlacedAtTheTopCentreAndPositionSavedOnExit)
{
    TForm1& f = Make();
    const QRect area = f.screen()->availableGeometry();
    const QSize outer = f.frameGeometry().size();
    // The bar is centred across the available area using its outer frame, with its top at the
    // area's top. For an area 1920 wide and a frame 560 wide, x is area.x() + 680.
    EXPECT_EQ(f.pos(), QPoint(area.x() + (area.width() - outer.width()) / 2, area.y()));

    // Exit saves the place and asks the application to end.
    f.move(area.x() + 40, area.y() + 30);
    // Exit hides the bar, writes its place into the shared registry and calls the quit action
    // once.
    ASSERT_TRUE(Click(&f, "btnExit"));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(SR::TryReadInteger(SR::BelvaneLeft), area.x() + 40);
    EXPECT_EQ(SR::TryReadInteger(SR::BelvaneTop), area.y() + 30);

    // The saved place is used; one off every screen is pulled in.
    TForm1& g = Make();
    // g is made after Exit, so it takes the saved place instead of the centred one.
    EXPECT_EQ(g.pos(), QPoint(area.x() + 40, area.y() + 30));
    // A frame partly off the screen is saved pulled onto it.
    const QSize gOuter = g.frameGeometry().size();
    // Moves the frame 25 past the right edge and 7 past the bottom. The place saved on close is
    // pulled back so the frame ends flush with both edges.
    g.move(area.x() + area.width() - gOuter.width() + 25, area.y() + area.height() - gOuter.height() + 7);
    g.close();
    // Closing the window saves the place but never calls the quit action; only Exit does.
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(SR::TryReadInteger(SR::BelvaneLeft), area.x() + area.width() - gOuter.width());
    EXPECT_EQ(SR::TryReadInteger(SR::BelvaneTop), area.y() + area.height() - gOuter.height());
    // Saved values 5000 beyond the area are pulled in to the bottom-right corner when the next bar
    // is placed.
    ASSERT_TRUE(SR::WriteInteger(SR::BelvaneLeft, area.x() + area.width() + 5000));
    ASSERT_TRUE(SR::WriteInteger(SR::BelvaneTop, area.y() + area.height() + 5000));
    TForm1& h = Make();
    const QSize hOuter = h.frameGeometry().size();
    EXPECT_EQ(h.pos(), QPoint(area.x() + area.width() - hOuter.width(), area.y() + area.height() - hOuter.height()));
}

TEST(BelvaneLanguage, QtsOwnTextsFollowTheLanguageShown)
{
    // The language chosen in the settings and the one whose texts the
    // program shows: Qt's own buttons and dialogs take the latter.
    testsupport::ExpectQtTextsFollow(belvane::LangSelect, {{1, 1}, {2, 2}, {4, 4}, {8, 8}, {16, 2}, {32, 2}, {64, 2}, {128, 2}, {0, 1}, {3, 2}});
    // The language choice is global, so language 1 is restored for the tests that follow.
    belvane::LangSelect(1);
}

// ---- the fast-update finish, with the built program ----

TEST(UpdateFinish, TheBuiltProgramCopiesItselfOverBelvane)
{
    QTemporaryDir dir;
    const QString own = dir.filePath("belvaneupdated");
    ASSERT_TRUE(QFile::copy(BuiltBelvane(), own));
    // Sets read, write and execute for the owner and read and execute for others on the copy, so
    // it can run as the bar.
    ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0755), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.filePath("Belvane"), "old bar"));
    // The lower-case name must still count as an updated name; the next test uses
    // "BelvaneUpdated".
    ASSERT_TRUE(IsUpdatedName(QFileInfo(own).fileName()));

    // FinishFastUpdate copies the updated file over the Belvane in the same folder.
    const TUpdateFinish r = FinishFastUpdate(own);
    ASSERT_TRUE(r.copied) << r.error.toStdString();
    EXPECT_EQ(testsupport::ReadFileBytes(dir.filePath("Belvane")), testsupport::ReadFileBytes(BuiltBelvane()));
    EXPECT_TRUE(QFileInfo(dir.filePath("Belvane")).isExecutable());

    QStringList started;
    int exitCode = -1;
    // The starter and exit seams stand in for starting a process and ending the program. Until the
    // box is answered, neither is called.
    ShowUpdateFinish(
        r,
        [&](const QString& p, const QStringList& args, const QString& wd) {
            started << p + "|" + args.join(' ') + "|" + wd;
            return true;
        },
        [&](int code) { exitCode = code; });
    QMessageBox* box = WaitForBox("UpdateBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("Aktualizace úspěšná"));
    EXPECT_EQ(box->text(), QString::fromUtf8("Úspěšně provedena aktualizace Velstra 4 na verzi 2019/07.03"));
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_TRUE(started.isEmpty());
    EXPECT_EQ(exitCode, -1);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return exitCode >= 0; }));
    EXPECT_EQ(exitCode, 0);
    // After OK the new Belvane starts with no arguments, from the folder's absolute path, and exit
    // code 0 follows.
    EXPECT_EQ(started, QStringList{QDir(dir.path()).filePath("Belvane") + "||" + QDir(dir.path()).absolutePath()});
}

TEST(UpdateFinish, ABelvaneThatCannotBeReplacedEndsWithTheErrorBox)
{
    QTemporaryDir dir;
    const QString own = dir.filePath("BelvaneUpdated");
    ASSERT_TRUE(QFile::copy(BuiltBelvane(), own));
    // A directory named Belvane with content inside cannot be overwritten by a file, so each copy
    // attempt fails.
    ASSERT_TRUE(QDir(dir.path()).mkpath("Belvane/Data"));
    int sleeps = 0;
    // The sleep seam counts the waits. The copy is tried ten times, with a 500 ms wait each time.
    const TUpdateFinish r = FinishFastUpdate(own, [&](int ms) { EXPECT_EQ(ms, 500); ++sleeps; });
    EXPECT_FALSE(r.copied);
    EXPECT_EQ(r.attempts, 10);
    EXPECT_EQ(sleeps, 10);

    int startCount = 0;
    int exitCode = -1;
    ShowUpdateFinish(
        r, [&](const QString&, const QStringList&, const QString&) { return ++startCount, true; },
        [&](int code) { exitCode = code; });
    QMessageBox* box = WaitForBox("UpdateBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Chyba aktualizace");
    EXPECT_EQ(box->text(), QString::fromUtf8("Nelze přepsat původní soubor Belvane, aktualizace není kompletní."));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return exitCode >= 0; }));
    // After the error box the exit code is 1 and nothing is started. The updated file and the
    // Belvane folder are left in place.
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(startCount, 0);
    EXPECT_TRUE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo(dir.filePath("Belvane/Data")).isDir());
}

// ---- screenshots ----

// The bar with the hint of one button showing below it, as one picture.
void SaveBarWithHint(TForm1& f, TPictureButton* button, const QString& name, const QString& language)
{
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // The status tip puts the hint into the status bar, as hovering would.
    QStatusTipEvent tip(button->statusTip());
    QApplication::sendEvent(button, &tip);
    const QPoint at = button->mapToGlobal(QPoint(button->width() / 2, button->height() + 2));
    // The tooltip is placed 2 pixels below the middle of the button.
    QToolTip::showText(at, button->toolTip(), button);
    QWidget* tipWindow = nullptr;
    // Qt's tooltip is a top-level widget of class QTipLabel. The loop waits up to 5000 ms for one
    // to show.
    PumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                tipWindow = w;
        return tipWindow != nullptr;
    }, 5000);
    ASSERT_NE(tipWindow, nullptr);
    const QPixmap barShot = f.grab();
    const QPixmap tipShot = tipWindow->grab();
    // The bar's grab does not include other windows, so the tip is painted onto the canvas at the
    // same offset, in bar coordinates.
    const QPoint tipPos(button->x() + button->width() / 2, button->y() + button->height() + 2);
    // Where the tip reaches past the bar, the canvas grows to hold it plus a 4-pixel margin.
    const QSize size(qMax(f.width(), tipPos.x() + tipShot.deviceIndependentSize().toSize().width() + 4),
                     qMax(f.height(), tipPos.y() + tipShot.deviceIndependentSize().toSize().height() + 4));
    // The canvas takes the bar shot's device pixel ratio, so both shots paint at their true pixel
    // size on high-density screens.
    const qreal dpr = barShot.devicePixelRatio();
    QPixmap canvas(size * dpr);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::white);
    {
        QPainter p(&canvas);
        p.drawPixmap(0, 0, barShot);
        p.drawPixmap(tipPos, tipShot);
    }
    // The tooltip is hidden before saving, so the next look starts without one.
    QToolTip::hideText();
    QLabel view;
    view.setPixmap(canvas);
    view.setFixedSize(size);
    testsupport::SaveScreenshot(&view, name, language);
}

TEST_F(BarTest, Screenshots)
{
    struct Look { QByteArray ini; const char* name; const char* lang; const char* button; };
    const Look looks[] = {
        {"[Zarvo]\r\nlanguage=1\r\n", "belvane_bar", "cs", "btnStarter"},
        {"[Zarvo]\r\nlanguage=2\r\n", "belvane_bar", "en", "btnStarter"},
        {"[Zarvo]\r\nlanguage=1\r\ndevice=263\r\n", "belvane_bar_edition", "cs", "btnArchive"},
        {"[Zarvo]\r\nlanguage=2\r\ndevice=263\r\n", "belvane_bar_edition", "en", "btnArchive"},
    };
    for (const Look& l : looks) {
        WriteIni(l.ini);
        TForm1& f = Make();
        // One of the two seams filled, so that both button states show.
        f.SetUpdaterDialog([](TForm1*, bool, const QString&) {});
        SaveBarWithHint(f, Find<TPictureButton>(&f, l.button), l.name, l.lang);
        f.hide();
    }
    // Every picture in its three states, large.
    QWidget sheet;
    sheet.setObjectName("pictures");
    // A grid of 8 columns 110 wide by 3 rows 80 high. Each picture is painted 100 × 70 with a
    // 5-pixel inset in its cell.
    sheet.resize(8 * 110, 3 * 80);
    QPixmap pm(sheet.size() * sheet.devicePixelRatioF());
    pm.setDevicePixelRatio(sheet.devicePixelRatioF());
    // The sky-blue fill shows the pictures on the colour of the non-edition bar.
    pm.fill(QColor::fromRgb(kBarSkyBlue));
    {
        QPainter p(&pm);
        const PictureState states[] = {PictureState::Up, PictureState::Down, PictureState::Disabled};
        for (int s = 0; s < 3; ++s)
            for (int b = 0; b < BarButtonCount; ++b)
                PaintBarPicture(&p, QRectF(b * 110 + 5, s * 80 + 5, 100, 70), BarButton(b), states[s]);
    }
    QLabel view;
    view.setPixmap(pm);
    view.setFixedSize(sheet.size());
    testsupport::SaveScreenshot(&view, "belvane_bar_pictures", "all");
}

} // namespace
