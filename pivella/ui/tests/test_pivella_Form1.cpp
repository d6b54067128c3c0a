// Pivella's main window offscreen against the device simulator: the tiles
// and the look of both brandings, the load panel and its cancel, the link
// choice, the single-instance guard, the placement on the work area and the
// cache command; with screenshots in Czech and English.
#include "common/Common_utils.h"
#include "common/PrintCopy.h"
#include "common/SharedSettings.h"
#include "common/device_protocol.h"
#include "device/classic/ZV_Dict.h"
#include "pivella/Lang.h"
#include "pivella/ui/DeviceContent_GUI.h"
#include "pivella/ui/Form1.h"
#include "pivella/ui/tests/pivella_fixture.h"
#include "platform/named_mutex.h"
#include "testsupport/testsupport_ui.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <gtest/gtest.h>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pivella;
using testsupport::Find;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_pivella_Form1"));

QMessageBox* WaitForBox(const QString& caption)
{
    return testsupport::WaitForWindow<QMessageBox>(
        [&](QMessageBox* b) { return b->windowTitle() == caption; }, 60000);
}

class PivellaForm1 : public pivellatest::PivellaWindowTest {
protected:
    void SetUp() override
    {
        PivellaWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        WriteIni({{"IP", "127.0.0.1"}, {"language", "2"}});
    }
    void TearDown() override
    {
        form.reset();
        testsupport::WaitUntilNoWindow<QMessageBox>(100);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                w->deleteLater();
        PivellaWindowTest::TearDown();
    }

    void Make(TForm1Options o)
    {
        form = std::make_unique<TForm1>(std::move(o));
    }

    bool WaitForTiles()
    {
        return testsupport::PumpUntil([&] { return form->Download().Done(); }, 60000);
    }

    QString Status() { return form->statusBar()->currentMessage(); }

    // The menu image trickles from the simulator, a byte every tenth of a
    // second, until the test lets it go: a slow link that shows the slow-link
    // panel and lasts as long as the test needs. (A reply held back whole
    // would end the download at the link's receive time-out, 4 s, which a
    // screenshot on a busy machine can outlast.)
    void TrickleTheMenu() { sim->setRate(10, int(velstra::c_zvpMENU_DATA)); }
    void LetTheMenuGo() { sim->setRate(0); }
};

} // namespace

TEST_F(PivellaForm1, Screenshots)
{
    for (const char* lang : {"cs", "en"}) {
        for (const char* type : {"261", "263"}) {
            SCOPED_TRACE(std::string(lang) + " " + type);
            WriteIni({{"language", lang == std::string("cs") ? "1" : "2"}});
            sim.reset();
            StartSim({{"hw-type", type}});
            TrickleTheMenu();
            QFile::remove(suite + QStringLiteral("Starter/Pivella.mnu"));
            TForm1Options o = Options();
            TPollTiming t;
            t.slowFromRound = 2;   // the slow-link panel shows at once
            o.timing = t;
            Make(o);
            form->show();
            const bool edition = type == std::string("263");
            const QString name = QStringLiteral("pivella_%1").arg(edition ? QStringLiteral("edition") : QStringLiteral("maker"));

            auto* pnlLoad = Find<QWidget>(form.get(), QStringLiteral("pnlLoad"));
            auto* pnlSlowConn = Find<QWidget>(form.get(), QStringLiteral("pnlSlowConn"));
            ASSERT_TRUE(pnlLoad && pnlSlowConn);
            ASSERT_TRUE(testsupport::PumpUntil([&] { return pnlSlowConn->isVisible(); }, 60000));
            testsupport::SaveScreenshot(form.get(), name + QStringLiteral("_load"), QLatin1String(lang));
            LetTheMenuGo();
            ASSERT_TRUE(WaitForTiles());
            EXPECT_FALSE(pnlLoad->isVisible());
            EXPECT_GT(form->ManufacturerCount(), 5);
            EXPECT_EQ(Status(), GetLangText(8) + QLatin1Char(' '));
            EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Starter v")));
            EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral("Morvek diagnostics ") + GetLangText(55)));
            // (The edition's look is checked in TheEditionsLookFollowsTheDevice.)
            EXPECT_TRUE(Find<QAction>(form.get(), QStringLiteral("ShowDevContent"))->isEnabled());
            // Tiles: plain names, the makers' pictures from the data folder.
            auto* tile0 = Find<QLabel>(form.get(), QStringLiteral("Tile0_caption"));
            ASSERT_NE(tile0, nullptr);
            EXPECT_EQ(tile0->textFormat(), Qt::PlainText);
            EXPECT_FALSE(tile0->text().isEmpty());
            EXPECT_FALSE(Find<QLabel>(form.get(), QStringLiteral("Tile0_picture"))->pixmap().isNull());
            testsupport::SaveScreenshot(form.get(), name + QStringLiteral("_tiles"), QLatin1String(lang));

            // The device's content.
            Find<QAction>(form.get(), QStringLiteral("ShowDevContent"))->trigger();
            TfrmContent* content = form->ContentForm();
            ASSERT_NE(content, nullptr);
            ASSERT_TRUE(testsupport::PumpUntil([&] { return content->isVisible(); }, 10000));
            EXPECT_EQ(content->parentWidget(), form.get());
            EXPECT_GT(content->lbContent->count(), 1);
            content->accept();

            // The selection panel's skeleton, laid out by the form's arithmetic.
            if (!edition) {
                Find<QWidget>(form.get(), QStringLiteral("Panel1"))->hide();
                auto* panel2 = Find<QWidget>(form.get(), QStringLiteral("Panel2"));
                panel2->show();
                testsupport::SaveScreenshot(form.get(), QStringLiteral("pivella_panel2"), QLatin1String(lang));
                const QRect gb4 = Find<QWidget>(form.get(), QStringLiteral("GroupBox4"))->geometry();
                EXPECT_LE(gb4.right(), panel2->width());
                EXPECT_LE(gb4.bottom(), panel2->height());
            }
            form.reset();
        }
    }
    LangSelect(2);
}

// The device's type chooses the look: the edition's device (263) its dark
// red and its firm, any other the maker's sky blue and firm.
TEST_F(PivellaForm1, TheEditionsLookFollowsTheDevice)
{
    for (const char* type : {"261", "263"}) {
        SCOPED_TRACE(type);
        const bool edition = type == std::string("263");
        sim.reset();
        StartSim({{"hw-type", type}});
        Make(Options());
        form->show();
        ASSERT_TRUE(WaitForTiles());
        const QColor colour = Find<QWidget>(form.get(), QStringLiteral("AdvPolyBox1"))->palette().color(QPalette::Window);
        EXPECT_EQ(colour, edition ? QColor(189, 0, 0) : QColor(166, 202, 240));
        EXPECT_EQ(form->Branding().firmName, edition ? QStringLiteral("Brenlow s.r.o") : QStringLiteral("Morvek s.r.o"));
        EXPECT_EQ(Find<QAction>(form.get(), QStringLiteral("Morvek1"))->text(), form->Branding().firmName);
        form.reset();
    }
}

TEST(PivellaLanguage, QtsOwnTextsFollowTheLanguageShown)
{
    // The language chosen in the settings and the one whose texts the
    // program shows: Qt's own buttons and dialogs take the latter.
    testsupport::ExpectQtTextsFollow(LangSelect, {{1, 1}, {2, 2}, {4, 2}, {8, 2}, {16, 16}, {32, 2}, {64, 1}, {0, 1}});
    LangSelect(1);
}

TEST_F(PivellaForm1, TilesFindTheMakersLogosBesideTheProgramFromAnyCurrentFolder)
{
    // Started from elsewhere (as from the suite's root): the current folder
    // has no "../Data" beside it, the program's folder has.
    const QString elsewhere = tmp.path() + QStringLiteral("/elsewhere/deeper");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QDir::setCurrent(elsewhere));
    StartSim();
    Make(Options());
    form->show();
    ASSERT_TRUE(WaitForTiles());
    ASSERT_GT(form->ManufacturerCount(), 5);
    const QString logos = QDir::cleanPath(pivellatest::SuiteStarterDir() + QStringLiteral("/../Data/Starter/Pictures/L1"));
    for (int i = 0; i < form->ManufacturerCount(); ++i) {
        auto* picture = Find<QLabel>(form.get(), QStringLiteral("Tile%1_picture").arg(i));
        ASSERT_NE(picture, nullptr);
        EXPECT_FALSE(picture->pixmap().isNull()) << "tile " << i << " shows no logo";
    }
    EXPECT_EQ(form->Download().LogoFolder, logos + QLatin1Char('/'));
    EXPECT_TRUE(QDir(logos).exists());
}

TEST_F(PivellaForm1, CancelTheDownloadWithTheButton)
{
    StartSim();
    TrickleTheMenu();
    TForm1Options o = Options();
    TPollTiming t;
    t.slowFromRound = 2;
    o.timing = t;
    Make(o);
    form->show();
    auto* slow = Find<QWidget>(form.get(), QStringLiteral("pnlSlowConn"));
    ASSERT_TRUE(testsupport::PumpUntil([&] { return slow->isVisible(); }, 60000));
    ASSERT_TRUE(testsupport::Click(form.get(), QStringLiteral("btnCancelLoad")));
    QMessageBox* box = WaitForBox(QStringLiteral("Communication error"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Interrupted by user"));
    EXPECT_EQ(box->parentWidget(), nullptr);
    EXPECT_FALSE(Find<QWidget>(form.get(), QStringLiteral("Panel1"))->isVisible());
    EXPECT_FALSE(Find<QWidget>(form.get(), QStringLiteral("pnlLoad"))->isVisible());
    EXPECT_FALSE(form->Link()->IsConnected());
    box->accept();
}

TEST_F(PivellaForm1, LinkChoiceIsExactlyUSB)
{
    WriteIni({{"connection", "usb"}});
    Make(Options());
    EXPECT_FALSE(form->StartBlocked());
    EXPECT_FALSE(form->UsesUsb());
    EXPECT_NE(form->Link(), nullptr);
    form.reset();

    WriteIni({{"connection", "USB"}});
    TForm1Options o = Options();
    o.usbDriverPresent = [] { return false; };
    Make(o);
    EXPECT_TRUE(form->StartBlocked());
    EXPECT_EQ(form->Link(), nullptr);
    QMessageBox* box = WaitForBox(QStringLiteral("Driver not found"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), GetLangText(45));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_FALSE(exitCode.has_value());
    box->accept();
    EXPECT_EQ(exitCode, 1);
}

TEST_F(PivellaForm1, TheCommandLinesAddressMeansTcpipForThisRunOnly)
{
    // The user's settings say USB (without its library); the command line
    // names an address and a port.
    WriteIni({{"connection", "USB"}, {"IP", "10.0.0.5"}});
    const QByteArray before = testsupport::ReadFileBytes(suite + QStringLiteral("Belvane.ini"));
    TForm1Options o = Options();   // port 1: nobody listens
    o.host = QStringLiteral("127.0.0.1");
    o.linkFromCommandLine = true;
    o.usbDriverPresent = [] { return false; };
    TPollTiming t;
    t.periodMs = 5;
    o.timing = t;
    Make(o);
    EXPECT_FALSE(form->StartBlocked());
    EXPECT_FALSE(form->UsesUsb());
    form->Download().RetryMs = 20;
    form->show();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->Download().Attempts() >= 2; }, 60000));
    EXPECT_EQ(Status(), QStringLiteral("Connect device.. (IP 127.0.0.1:1)"));
    form.reset();
    EXPECT_EQ(testsupport::ReadFileBytes(suite + QStringLiteral("Belvane.ini")), before);
}

TEST_F(PivellaForm1, SecondInstanceShowsItsBoxAndEndsWithZero)
{
    // As the program names itself: the window system shows each title
    // followed by " — Diagnostic Starter".
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Diagnostic Starter"));
    struct Restore {
        ~Restore() { QGuiApplication::setApplicationDisplayName(QString()); }
    } restore;
    platform::TNamedMutex first(QStringLiteral("Morvek Starter"));
    ASSERT_TRUE(first.Owned());
    Make(Options());
    EXPECT_TRUE(form->StartBlocked());
    QMessageBox* box = WaitForBox(QStringLiteral("Chyba/Error"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Application still running!!\nAplikace je již spuštěna!!"));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    // The running starter's window is in front: the box stays above it and
    // is the active window.
    EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(testsupport::PumpUntil([&] { return QApplication::activeWindow() == box; }, 10000));
    // Wide enough for the whole title in a bold title font, centred between
    // the title bar's icon and its three buttons (room for those on both
    // sides).
    QFont bold = box->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    EXPECT_GE(box->width(),
              fm.horizontalAdvance(QStringLiteral("Chyba/Error \u2014 Diagnostic Starter")) + 6 * fm.height());
    testsupport::SaveScreenshot(box, QStringLiteral("pivella_second_instance"), QStringLiteral("cs"));
    box->accept();
    EXPECT_EQ(exitCode, 0);
}

// A print copy holds the customer's VIN, plate and comment: the copy a
// killed run left in the temporary folder goes at the next start, unless an
// archive still prints it; the user's files there stay.
TEST_F(PivellaForm1, APrintCopyOfAKilledRunGoesAtTheNextStart)
{
    const QString temp = tmp.path() + QStringLiteral("/temp");
    ASSERT_TRUE(QDir().mkpath(temp));
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp));
    struct Restore {
        QByteArray value;
        ~Restore() { value.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", value); }
    } restore{savedTmp};
    auto entries = [&] {
        return QDir(temp).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    };
    // Two runs killed after a print; an archive still prints the second's.
    QStringList copies;
    for (int run = 0; run < 2; ++run) {
        const QStringList before = entries();
        ASSERT_TRUE(testsupport::KillChildWhenReady([](const std::function<void()>& ready) {
            const QString copy = velstra::CreatePrintCopy(QStringLiteral("Pivella"));
            QFile f(copy);
            if (copy.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write("[INFO]\r\nVIN=TMBJJ7NE8F0123456\r\n") <= 0)
                return;
            f.close();
            ready();
            for (;;)
                ::pause();
        }));
        for (const QString& name : entries())
            if (!before.contains(name))
                copies << name;
        ASSERT_EQ(copies.size(), run + 1);
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(temp + QStringLiteral("/Pivella-notes.err"), "[INFO]\r\n"));
    const std::time_t old = std::time(nullptr) - 3600;
    const struct timespec when[2] = {{old, 0}, {old, 0}};
    for (const QString& name : entries())
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(temp + "/" + name).constData(), when, 0), 0);
    const int archive = ::open(QFile::encodeName(temp + "/" + copies[1]).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(archive, 0);
    ASSERT_EQ(::flock(archive, LOCK_SH), 0);

    Make(Options());
    EXPECT_EQ(entries(), QStringList({QStringLiteral("Pivella-notes.err"), copies[1]}));
    ::close(archive);
}

TEST_F(PivellaForm1, PlacementIsKeptOnTheWorkAreaAndStoredOnClose)
{
    using velstra::SuiteRegistry::Placement;
    using velstra::SuiteRegistry::PlacementPart;
    const char* key = velstra::SuiteRegistry::kStarterKey;
    velstra::SuiteRegistry::WriteInteger(Placement(key, PlacementPart::Width), 3000);
    velstra::SuiteRegistry::WriteInteger(Placement(key, PlacementPart::Height), 2000);
    velstra::SuiteRegistry::WriteInteger(Placement(key, PlacementPart::Top), 100);
    velstra::SuiteRegistry::WriteInteger(Placement(key, PlacementPart::Left), -50);
    velstra::SuiteRegistry::WriteBool(velstra::SuiteRegistry::ViewFaults, false);
    TForm1Options o = Options();
    o.workArea = QRect(0, 0, 1280, 900);
    Make(o);
    EXPECT_EQ(form->geometry(), QRect(0, 100, 1280, 800));
    EXPECT_FALSE(Find<QAction>(form.get(), QStringLiteral("mnuViewFaults"))->isChecked());
    EXPECT_TRUE(Find<QAction>(form.get(), QStringLiteral("mnuHideUndetectedECUs"))->isChecked());

    form->setGeometry(QRect(40, 60, 900, 650));
    form->close();
    EXPECT_EQ(velstra::SuiteRegistry::ReadInteger(Placement(key, PlacementPart::Width), 0), 900);
    EXPECT_EQ(velstra::SuiteRegistry::ReadInteger(Placement(key, PlacementPart::Left), 0), 40);
    EXPECT_FALSE(velstra::SuiteRegistry::ReadBool(velstra::SuiteRegistry::ViewFaults, true));
}

TEST_F(PivellaForm1, DeleteCacheAndItsBox)
{
    Make(Options());
    const QString starter = form->StarterFolder();
    QDir().mkpath(form->Dict().CacheDir());
    testsupport::WriteFileBytes(form->Dict().CacheDir() + QStringLiteral("main.x"), "x");
    testsupport::WriteFileBytes(starter + QStringLiteral("Pivella.mnu"), "x");
    Find<QAction>(form.get(), QStringLiteral("mnuDelCache"))->trigger();
    QMessageBox* box = WaitForBox(QStringLiteral("Done"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Disk cache was erased"));
    EXPECT_EQ(box->parentWidget(), form.get());
    EXPECT_FALSE(QFile::exists(starter + QStringLiteral("Pivella.mnu")));
    EXPECT_FALSE(QFile::exists(form->Dict().CacheDir() + QStringLiteral("main.x")));
    box->accept();
}

TEST_F(PivellaForm1, NoDeviceKeepsTryingWithTheLinkText)
{
    TForm1Options o = Options();   // port 1: nobody listens
    TPollTiming t;
    t.periodMs = 5;
    o.timing = t;
    Make(o);
    form->Download().RetryMs = 20;
    form->show();
    ASSERT_TRUE(testsupport::PumpUntil([&] { return form->Download().Attempts() >= 5; }, 60000));
    EXPECT_EQ(Status(), QStringLiteral("Connect device.. (IP 127.0.0.1)"));
    EXPECT_EQ(Find<QLabel>(form.get(), QStringLiteral("PlaceholderTile_caption"))->text(),
              QStringLiteral("Connect device.."));
    EXPECT_FALSE(form->Download().Done());
}
