// Zozer's main window: menu texts and states, the command line, the single
// instance, the caption, the start-up notices, the debug window, the about
// box, the settings file's effect on the windows, and screenshots.
#include "zozer_fixture.h"
#include "tools/devsim/scope.h"
#include "common/Common_utils.h"
#include "platform/inifile.h"
#include "zozer/Lang.h"
#include "zozer/ZozerIni.h"
#include "zozer/ui/Panels.h"
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QTextBlock>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QToolButton>
#include <QTemporaryDir>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <climits>
#include <ostream>
#include <functional>
#include <tuple>

using namespace zozer;
using namespace zozertest;

void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << p.x() << "," << p.y();
}

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_zozer_mainform"));

class ZozerMainForm : public ::testing::Test {
protected:
    testsupport::IsolatedHome m_home;
    Answers m_answers;
};

} // namespace

TEST(ZozerLanguage, QtsOwnTextsFollowTheLanguageShown)
{
    // The language chosen in the settings and the one whose texts the
    // program shows: Qt's own buttons and dialogs take the latter.
    testsupport::ExpectQtTextsFollow(zozer::LangSelect, {{1, 1}, {2, 2}, {4, 2}, {8, 2}, {16, 2}, {32, 1}, {64, 1}, {0, 1}});
    zozer::LangSelect(1);
}

TEST_F(ZozerMainForm, MenuTextsAndStartStates)
{
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, DeadPort());
    TfrmMain& m = *p.main;
    EXPECT_EQ(m.mnItmSoubor->title(), QStringLiteral("&File"));
    EXPECT_EQ(m.mnItmOffline->text(), QStringLiteral("&Connect online"));
    EXPECT_EQ(m.mnItmOffline->statusTip(), GetLangText(108));
    EXPECT_EQ(m.mnItmAbout->text(), QStringLiteral("&About Zozer"));
    EXPECT_TRUE(m.mnItmOffline->isChecked());
    EXPECT_TRUE(m.mnItmOffline->isEnabled());
    for (QAction* a : {m.mnItmSaveScreen, m.mnItmExport, m.mnItmSaveLog, m.mnItmCloseLog, m.mnItmExportLog,
                       m.mnItmLayoutQuadruple, m.mnItmLayoutQuadrupleDown})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_TRUE(m.mnItmOpenLog->isEnabled());
    EXPECT_FALSE(m.mnItmNastaveni->menuAction()->isVisible());
    EXPECT_FALSE(m.cbDebug->isVisible());
    EXPECT_TRUE(m.windowState() & Qt::WindowMaximized);
    // The smallest window, frame included, is 1024 x 600: it fits a screen
    // 1024 pixels wide.
    EXPECT_EQ(m.minimumSize() + (m.frameGeometry().size() - m.geometry().size()), QSize(1024, 600));
    EXPECT_NE(m.frameGeometry().size(), m.geometry().size()) << "the test platform gives windows a frame";

    // Separators after the online item, after the continuous log and before Exit.
    const QList<QAction*> file = m.mnItmSoubor->actions();
    ASSERT_EQ(file.size(), 11);
    EXPECT_TRUE(file[1]->isSeparator());
    EXPECT_EQ(file[4], m.mnItmSaveLog);
    EXPECT_TRUE(file[5]->isSeparator());
    EXPECT_TRUE(file[9]->isSeparator());
    EXPECT_EQ(file[10], m.mnItmKonec);

    // A hint shows in the first status panel.
    m.mnItmOffline->showStatusText(&m);
    EXPECT_EQ(m.statusPanels[0]->text(), GetLangText(108));
    // The acquisition thread's status reaches panel 2.
    ASSERT_TRUE(PumpUntil([&] { return m.statusPanels[1]->text().startsWith(QStringLiteral("Connecting..")); }));
    m.close();
    EXPECT_TRUE(PumpUntil([&] { return m.CloseFinished(); }));
}

TEST_F(ZozerMainForm, CommandLine)
{
    struct Case {
        QStringList args;
        bool usage;
        bool opensLog;
    };
    const Case cases[] = {
        {{}, false, false},
        {{QStringLiteral("/?")}, true, false},
        {{QStringLiteral("a"), QStringLiteral("b")}, false, false},
        {{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, true, false},
        {{QStringLiteral("/tmp/x.sdf")}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        m_answers.requests.clear();
        Suite suite(BelvaneIni(2));
        TfrmMainOptions options;
        options.arguments = c.args;
        QString opened;
        // The handler is set before the window shows, as the recorder does.
        Program p(suite, options, DeadPort());
        (void)opened;
        EXPECT_EQ(m_answers.count(QStringLiteral("UsageBox")), c.usage ? 1 : 0);
        if (c.usage) {
            const auto* box = m_answers.find(QStringLiteral("UsageBox"));
            EXPECT_EQ(box->spec.text, GetLangText(12));
            EXPECT_EQ(box->spec.caption, GetLangText(2));
            EXPECT_EQ(box->spec.icon, QMessageBox::NoIcon);
        }
        // A log on the command line: offline, yet the item keeps its check
        // mark until the user clicks it.
        EXPECT_EQ(p.app()->IsOnline(), !c.opensLog);
        EXPECT_TRUE(p.main->mnItmOffline->isChecked());
        // Zozer goes on normally in every case.
        EXPECT_TRUE(p.gui()->Attached());
        EXPECT_TRUE(p.Close());
    }
}

TEST_F(ZozerMainForm, ALogOnTheCommandLineReachesTheRecorder)
{
    Suite suite(BelvaneIni(2));
    TfrmMainOptions options;
    options.suiteDir = suite.path();
    options.arguments = QStringList{QStringLiteral("/data/engine.sdf")};
    options.port = QString::number(DeadPort());
    TfrmMain m(options);
    QString opened;
    m.SetOpenLogHandler([&](const QString& path) { opened = path; });
    m.show();
    EXPECT_EQ(opened, QStringLiteral("/data/engine.sdf"));
    EXPECT_FALSE(m.AppControl()->IsOnline());
    // The click switches online and the mark follows.
    m.mnItmOffline->trigger();
    EXPECT_TRUE(m.AppControl()->IsOnline());
    EXPECT_TRUE(m.mnItmOffline->isChecked());
    m.mnItmOffline->trigger();
    EXPECT_FALSE(m.AppControl()->IsOnline());
    EXPECT_FALSE(m.mnItmOffline->isChecked());
}

namespace {

// Pixels of the colour in the picture.
int CountColour(const QImage& picture, QColor colour)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += QColor(image.pixel(x, y)) == colour ? 1 : 0;
    return n;
}

} // namespace

TEST_F(ZozerMainForm, AFaultThatEndsTheConnectionShowsWhyAndLeavesNoLivePicture)
{
    auto server = Simulator();
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, server->port());
    TfrmDataView* view = p.gui()->MainView();
    // Channel 5's trace (magenta) on the picture.
    const QColor ch5(255, 0, 255);
    ASSERT_TRUE(PumpUntil([&] { return CountColour(view->Image()->Shown(), ch5) > 200; }, 30000));

    // The device comes back and cannot give its settings.
    const uint16_t port = server->port();
    server->stop();
    server = std::make_unique<devsim::Server>();
    devsim::scope::ScopeFaults f;
    f.shortSettings = true;
    devsim::scope::SetScopeFaults(server->deviceState(), f);
    ASSERT_TRUE(server->start(port));
    QLabel* state = p.main->statusPanels[1];
    ASSERT_TRUE(PumpUntil([&] { return state->text() == QStringLiteral("Offline (settings unreadable)"); }, 60000))
        << state->text().toStdString();
    EXPECT_TRUE(state->toolTip().contains(QStringLiteral("(143 of 144 bytes)"))) << state->toolTip().toStdString();
    EXPECT_FALSE(p.main->mnItmOffline->isChecked());
    EXPECT_TRUE(p.main->statusPanels[2]->text().isEmpty());
    // The picture no longer shows the last live samples.
    EXPECT_TRUE(PumpUntil([&] { return CountColour(view->Image()->Shown(), ch5) < 20; }, 10000));
    // The status bar never asks for more room than the window's minimum.
    EXPECT_LE(p.main->minimumSizeHint().width(), 1024);

    // The item switches online again and takes its mark.
    devsim::scope::SetScopeFaults(server->deviceState(), {});
    p.main->mnItmOffline->trigger();
    EXPECT_TRUE(p.main->mnItmOffline->isChecked());
    ASSERT_TRUE(PumpUntil([&] { return state->text() == QStringLiteral("Connected"); }, 60000));
    EXPECT_TRUE(state->toolTip().isEmpty());
    EXPECT_TRUE(p.Close());
}

TEST_F(ZozerMainForm, SecondInstanceWorksOffline)
{
    auto server = Simulator();
    Suite suite(BelvaneIni(2));
    Program first(suite, {}, server->port());
    ASSERT_TRUE(PumpUntil([&] { return first.app()->BlocksFetched() >= 2; }));
    EXPECT_EQ(m_answers.count(QStringLiteral("SecondInstanceBox")), 0);

    Program second(suite, {}, server->port());
    const auto* box = m_answers.find(QStringLiteral("SecondInstanceBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->spec.text, GetLangText(17));
    EXPECT_EQ(box->spec.caption, GetLangText(2));
    EXPECT_EQ(box->spec.icon, QMessageBox::Warning);
    EXPECT_FALSE(second.main->mnItmOffline->isEnabled());
    EXPECT_FALSE(second.main->mnItmOffline->isChecked());
    EXPECT_FALSE(second.app()->IsOnline());
    EXPECT_TRUE(second.main->SecondInstance());
    // Long enough for a connection of the second one, were it to try: its
    // link never leaves the state it was made in (suspended: no thread, no
    // socket). The device's count of connections would also hold the
    // first's own new connection after a lost device, which a crowded
    // machine can cause by starving an exchange past its time-out.
    const uint64_t blocks = first.app()->BlocksFetched();
    ASSERT_TRUE(PumpUntil([&] { return first.app()->BlocksFetched() >= blocks + 20; }));
    ASSERT_NE(second.app()->Link(), nullptr);
    EXPECT_TRUE(second.app()->Link()->Suspended());
    EXPECT_FALSE(second.app()->Link()->IsConnected());
    EXPECT_TRUE(second.Close());
    EXPECT_TRUE(first.Close());
}

TEST_F(ZozerMainForm, CaptionIsCutAfterFiftyCharacters)
{
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, DeadPort());
    const QString head = QStringLiteral("Zozer v") + velstra::GetProgramVersion() + QStringLiteral(" - ");
    EXPECT_EQ(p.main->windowTitle(), head + QStringLiteral("New"));

    // The header dialog changes the description; the caption follows.
    const QString sixty = QString(60, QLatin1Char('d'));
    m_answers.onDialog = [&](QDialog* d) {
        ASSERT_EQ(d->objectName(), QStringLiteral("frmLogMeta"));
        d->show();
        testsupport::Find<QLineEdit>(d, QStringLiteral("edtPopisMereni"))->setText(sixty);
        testsupport::Find<QPushButton>(d, QStringLiteral("btnOK"))->click();
    };
    p.main->mnItmHeader->trigger();
    ASSERT_TRUE(PumpUntil([&] { return p.main->windowTitle().endsWith(QStringLiteral(".....")); }));
    const QString title = p.main->windowTitle();
    EXPECT_EQ(title.size(), 55);
    EXPECT_EQ(title.left(50), (head + sixty).left(50));
    EXPECT_EQ(p.app()->GetParams()->Description, sixty);

    // Exactly 50 characters: no dots.
    p.app()->GetParams()->Description = QString(50 - head.size(), QLatin1Char('e'));
    p.main->UpdateCaption();
    EXPECT_EQ(p.main->windowTitle().size(), 50);
    EXPECT_FALSE(p.main->windowTitle().endsWith(QLatin1Char('.')));
}

TEST_F(ZozerMainForm, StartNotices)
{
    {
        // USB without its library: the driver box, then the program ends with 1.
        Suite suite(BelvaneIni(2, "connection=USB\r\n"));
        TfrmMainOptions options;
        options.usbDriverPresent = [] { return false; };
        Program p(suite, options);
        const auto* box = m_answers.find(QStringLiteral("FatalBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->spec.text, GetLangText(13));
        EXPECT_EQ(box->spec.caption, QStringLiteral("Driver not found"));
        EXPECT_EQ(p.main->RequestedExitCode(), 1);
        EXPECT_EQ(p.gui(), nullptr);
    }
    m_answers.requests.clear();
    {
        // The sample rings cannot be had: "Critical", then exit code 1.
        Suite suite(BelvaneIni(2));
        TfrmMainOptions options;
        options.allocator = [](std::size_t, std::size_t) -> void* { return nullptr; };
        Program p(suite, options, DeadPort());
        const auto* box = m_answers.find(QStringLiteral("FatalBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->spec.text, GetLangText(7));
        EXPECT_EQ(box->spec.caption, QStringLiteral("Critical"));
        EXPECT_EQ(p.main->RequestedExitCode(), 1);
        EXPECT_TRUE(p.Close());
    }
}

TEST_F(ZozerMainForm, DebugWindowStartsOverAfter2000Lines)
{
    TfrmDebug d;
    EXPECT_EQ(d.memo->toPlainText(), QStringLiteral("Debug start"));
    for (int i = 0; i < 2000; ++i)
        d.AddLine(QStringLiteral("line %1").arg(i));
    EXPECT_EQ(d.Counter(), 2000);
    EXPECT_EQ(d.memo->blockCount(), 2001);
    EXPECT_TRUE(d.memo->document()->lastBlock().text().startsWith(QStringLiteral("[2000] ")));
    EXPECT_TRUE(d.memo->document()->lastBlock().text().endsWith(QStringLiteral("> line 1999")));
    // The 2001st clears the memo and is dropped; the next one is number 1.
    d.AddLine(QStringLiteral("dropped"));
    EXPECT_TRUE(d.memo->toPlainText().isEmpty());
    EXPECT_EQ(d.Counter(), 0);
    d.AddLine(QStringLiteral("again"));
    const QString line = d.memo->toPlainText();
    EXPECT_TRUE(line.startsWith(QStringLiteral("[1] "))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("> again")));
    // Vymaž clears memo and counter.
    d.show();
    ASSERT_TRUE(testsupport::Click(&d, QStringLiteral("btnVymaz")));
    EXPECT_TRUE(d.memo->toPlainText().isEmpty());
    EXPECT_EQ(d.Counter(), 0);
}

TEST_F(ZozerMainForm, DebugCheckBoxFollowsTheDebugWindow)
{
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, DeadPort());
    p.main->cbDebug->setChecked(true);
    p.main->cbDebugClick();
    EXPECT_TRUE(p.debug->isVisible());
    // The acquisition thread's lines arrive.
    ASSERT_TRUE(PumpUntil([&] { return p.debug->memo->toPlainText().contains(QStringLiteral("AppControl: ")); }));
    ASSERT_TRUE(testsupport::Click(p.debug.get(), QStringLiteral("btnZavri")));
    EXPECT_FALSE(p.debug->isVisible());
    EXPECT_FALSE(p.main->cbDebug->isChecked());
    EXPECT_TRUE(p.Close());
}

TEST_F(ZozerMainForm, AboutBoxShowsTheEditionByDeviceType)
{
    struct Case {
        const char* extra;
        bool edition;
    };
    for (const Case& c : {Case{"", false}, Case{"device=263\r\n", true}, Case{"device=262\r\n", false}}) {
        SCOPED_TRACE(c.extra);
        Suite suite(BelvaneIni(2, c.extra));
        TAboutBox about;
        about.SetSuiteFolder(suite.path());
        about.show();
        EXPECT_EQ(about.imgBrenlow->isVisible(), c.edition);
        EXPECT_EQ(about.imgMorvek->isVisible(), !c.edition);
        EXPECT_EQ(about.Copyright->text().contains(QStringLiteral("Brenlow")), c.edition);
        EXPECT_EQ(about.Version->text(), QStringLiteral("Version:       Zozer v") + velstra::GetProgramVersion());
        EXPECT_EQ(about.ProductName->text(), QStringLiteral("Velstra - Zozer"));
        ASSERT_TRUE(testsupport::Click(&about, QStringLiteral("OKButton")));
        EXPECT_FALSE(about.isVisible());
    }
}

TEST_F(ZozerMainForm, SettingsFileShapesTheWindows)
{
    Suite suite(BelvaneIni(2), "[WINM]\r\nHGrid=0\r\nLeft=10\r\nTop=12\r\nWidth=500\r\nHeight=300\r\n"
                               "[WINC]\r\nLayout=1\r\n[COLORS]\r\nCH0=255\r\n");
    Program p(suite, {}, DeadPort());
    TGUI_Control* g = p.gui();
    ASSERT_TRUE(g && g->Attached());
    EXPECT_FALSE(g->MainView()->HGrid);
    EXPECT_EQ(g->MainView()->geometry(), QRect(10, 12, 500, 300));
    EXPECT_TRUE(g->ChannelPanel()->Vertical());
    EXPECT_TRUE(p.main->mnItmVertikalniZobrazeni->isChecked());
    EXPECT_EQ(g->GetLiveParams()->Gui[0].Color, 0x0000FFu);
    EXPECT_EQ(g->GetLogParams()->Gui[0].Color, 0x8080FFu);

    // The vertical item toggles the panel.
    p.main->mnItmVertikalniZobrazeni->trigger();
    EXPECT_FALSE(g->ChannelPanel()->Vertical());
    EXPECT_FALSE(p.main->mnItmVertikalniZobrazeni->isChecked());

    // Closing saves the places as they are now.
    g->MainView()->setGeometry(20, 22, 520, 310);
    ASSERT_TRUE(p.Close());
    const platform::TIniFile saved(suite.zozerIni());
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINM"), QStringLiteral("Left"), -1), 20);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINM"), QStringLiteral("Top"), -1), 22);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINM"), QStringLiteral("Width"), -1), 520);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINM"), QStringLiteral("Height"), -1), 310);
    EXPECT_EQ(saved.ReadString(QStringLiteral("WINM"), QStringLiteral("HGrid")), QStringLiteral("0"));
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINC"), QStringLiteral("Layout"), -1), 0);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("COLORS"), QStringLiteral("CH0"), -1), 255);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("COLORS"), QStringLiteral("CHL0"), -1), 0x8080FF);
    EXPECT_EQ(saved.ReadString(QStringLiteral("LOG_HEAD"), QStringLiteral("NAME")), QStringLiteral("New"));
}

// Started and closed with nothing touched, Zozer writes the log head's
// name and the channel names back as the file holds them: a file a text
// editor saved in UTF-8 with the byte-order mark (saved in UTF-8 with the
// mark, letters Windows-1250 lacks kept), one it saved in UTF-8 without
// the mark (read as Windows-1250 reads it), bytes Windows-1250 has no
// letter for, and Windows-1250 text behind the mark (saved without it).
TEST_F(ZozerMainForm, TheLogHeadComesBackAsReadAfterAStartAndAClose)
{
    struct Case {
        const char* what;
        QByteArray mark;
        QByteArray name, channel0, channel7;
        QByteArray savedMark;
    };
    const Case cases[] = {
        {"UTF-8 behind the mark", "\xEF\xBB\xBF",   // Sonda λ před katalyzátorem – měření, λ1, Größe 😀
         "Sonda \xCE\xBB p\xC5\x99" "ed katalyz\xC3\xA1torem \xE2\x80\x93 m\xC4\x9B\xC5\x99" "en\xC3\xAD",
         "\xCE\xBB" "1", "Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80", "\xEF\xBB\xBF"},
        {"UTF-8 without a mark", "", "\xC5\x98" "eho\xC5\x99 Ku\xC5\x88\xC3\xA1k \xC3\x81" "d\xC3\xA1m",   // Řehoř Kuňák Ádám
         "Plze\xC5\x88", "Vst\xC5\x99ik \xC5\xA0", ""},                                       // Plzeň, Vstřik Š
        {"bytes without a letter", "", "a\x81\x83\x88\x90\x98z", "\x98", "\x81\xA0", ""},
        {"Windows-1250 behind the mark", "\xEF\xBB\xBF", "Motor 1.9 TDI \x96 volnob\xEC" "h", "Plze\xF2", "Vst\xF8ik", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray head = "[LOG_HEAD]\r\nNAME=" + c.name + "\r\nCHAN_NAME0=" + c.channel0 +
                                "\r\nCHAN_NAME7=" + c.channel7 + "\r\n";
        Suite suite(BelvaneIni(2), c.mark + head);
        {
            Program p(suite, {}, DeadPort());
            ASSERT_TRUE(p.gui() && p.gui()->Attached());
            ASSERT_TRUE(p.Close());
        }
        const QByteArray saved = testsupport::ReadFileBytes(suite.zozerIni());
        EXPECT_TRUE(saved.startsWith(c.savedMark + head)) << saved.toStdString();
        EXPECT_EQ(saved.count("[LOG_HEAD]"), 1);
    }
}

// A file Zozer wrote, whose numbers a user then spelt otherwise (hex,
// leading zeros, a sign), closed untouched: every line stays as it was.
TEST_F(ZozerMainForm, NumbersSpeltByHandStayAsTheyWereAfterAStartAndAClose)
{
    Suite suite(BelvaneIni(2));
    {
        Program p(suite, {}, DeadPort());
        ASSERT_TRUE(p.gui() && p.gui()->Attached());
        ASSERT_TRUE(p.Close());
    }
    QByteArray edited = testsupport::ReadFileBytes(suite.zozerIni());
    const std::pair<QByteArray, QByteArray> spellings[] = {
        {"\r\nBACK=0\r\n", "\r\nBACK=0x0\r\n"},
        {"\r\nMARK0=12639424\r\n", "\r\nMARK0=012639424\r\n"},
        {"\r\nCH0=255\r\n", "\r\nCH0=0xFF\r\n"},
        {"\r\nHGrid=1\r\n", "\r\nHGrid=01\r\n"},
        {"\r\nLayout=0\r\n", "\r\nLayout=+0\r\n"},
    };
    for (const auto& [written, spelt] : spellings) {
        ASSERT_EQ(edited.count(written), 1) << written.toStdString();
        edited.replace(written, spelt);
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(suite.zozerIni(), edited));
    {
        Program p(suite, {}, DeadPort());
        ASSERT_TRUE(p.gui() && p.gui()->Attached());
        ASSERT_TRUE(p.Close());
    }
    EXPECT_EQ(testsupport::ReadFileBytes(suite.zozerIni()), edited);
}

// A settings file whose places lie far off the screen, at the largest size
// a window can have (as a damaged or hand-edited file holds them): every
// window comes onto the screen; closed untouched, the places stay in the
// file as they were, and the next start brings every window to the same
// place again.
TEST_F(ZozerMainForm, PlacesFarOffTheScreenComeOntoIt)
{
    const QByteArray far = "Left=-2147483647\r\nTop=-2147483647\r\nWidth=32767\r\nHeight=32767\r\n";
    const QByteArray farRight = "Left=2147483647\r\nTop=2147483647\r\n";
    for (const char* state : {"0", "2"}) {
        SCOPED_TRACE(state);
        const QByteArray places = "[WINAPP]\r\nState=" + QByteArray(state) + "\r\n" + far + "[WINM]\r\n" + far +
                                  "[WINC]\r\nLeft=-2147483647\r\nTop=-2147483647\r\n[WINT]\r\n" + farRight +
                                  "[WINR]\r\n" + farRight;
        Suite suite(BelvaneIni(2), places);
        Program p(suite, {}, DeadPort());
        TGUI_Control* g = p.gui();
        ASSERT_TRUE(g && g->Attached());
        QCoreApplication::processEvents();
        const QRect screen = p.main->screen()->availableGeometry();
        const QRect normal = p.main->NormalPlacement();
        EXPECT_TRUE(screen.contains(normal)) << normal.x() << "," << normal.y() << " " << normal.width() << "x"
                                             << normal.height();
        EXPECT_GE(normal.width(), p.main->minimumWidth());
        EXPECT_TRUE(screen.contains(p.main->frameGeometry()));
        const QRect client = p.main->MdiArea()->viewport()->rect();
        for (QWidget* w : {static_cast<QWidget*>(g->MainView()), static_cast<QWidget*>(g->ChannelPanel()),
                           static_cast<QWidget*>(g->TimebasePanel()), static_cast<QWidget*>(g->RecorderPanel())}) {
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_TRUE(client.contains(w->geometry().topLeft()));
        }
        EXPECT_TRUE(client.contains(g->MainView()->geometry()));
        // The panels brought in do not land on each other.
        const QRect chan = g->ChannelPanel()->geometry(), time = g->TimebasePanel()->geometry(),
                    rec = g->RecorderPanel()->geometry();
        EXPECT_FALSE(chan.intersects(time));
        EXPECT_FALSE(chan.intersects(rec));
        EXPECT_FALSE(time.intersects(rec));
        const QRect view = g->MainView()->geometry();

        ASSERT_TRUE(p.Close());
        const platform::TIniFile saved(suite.zozerIni());
        const platform::TIniFile read = platform::TIniFile::FromText(places);
        for (const QString& section : read.ReadSections())
            for (const QString& key : read.ReadSection(section))
                EXPECT_EQ(saved.ReadString(section, key), read.ReadString(section, key))
                    << section.toStdString() << " " << key.toStdString();

        Program again(suite, {}, DeadPort());
        TGUI_Control* h = again.gui();
        ASSERT_TRUE(h && h->Attached());
        QCoreApplication::processEvents();
        EXPECT_EQ(again.main->NormalPlacement(), normal);
        EXPECT_EQ(h->MainView()->geometry(), view);
        EXPECT_EQ(h->ChannelPanel()->geometry(), chan);
        EXPECT_EQ(h->TimebasePanel()->geometry(), time);
        EXPECT_EQ(h->RecorderPanel()->geometry(), rec);
        ASSERT_TRUE(again.Close());
    }
}

// Places of the main view and the panels saved on larger screens, or with
// panels over the view, on the workshop's smallest screen: a window that
// fits the client area stays exactly as saved, over the view or not; one
// that does not comes wholly in, clear of the main view and the others;
// closed with nothing touched, the places are saved as they were read.
TEST_F(ZozerMainForm, SavedPlacesFromALargerScreenLeaveTheMainViewClear)
{
    int row = 0;
    for (const SavedPlaces& saved : PlacesToBringIn())
        for (int language : {1, 2}) {
            SCOPED_TRACE(std::string(saved.what) + (language == 1 ? ", cs" : ", en"));
            Suite suite(BelvaneIni(language), "[WINAPP]\r\nState=2\r\n" + saved.places);
            Program p(suite, {}, DeadPort());
            TGUI_Control* g = p.gui();
            ASSERT_TRUE(g && g->Attached());
            QCoreApplication::processEvents();
            ASSERT_TRUE(p.main->isMaximized());
            ExpectWindowsClearInside(p.main.get(), saved);
            testsupport::SaveScreenshot(p.main.get(), QStringLiteral("zozer_main_places_%1").arg(row / 2),
                                        QLatin1String(language == 1 ? "cs" : "en"));
            ++row;
            ASSERT_TRUE(p.Close());
            const platform::TIniFile ini(suite.zozerIni());
            const platform::TIniFile read = platform::TIniFile::FromText(saved.places);
            for (const char* section : {"WINM", "WINC", "WINT", "WINR"})
                for (const QString& key : read.ReadSection(QString::fromLatin1(section)))
                    EXPECT_EQ(ini.ReadString(QString::fromLatin1(section), key),
                              read.ReadString(QString::fromLatin1(section), key))
                        << section << " " << key.toStdString();
        }
}

// A saved place whose frame would reach above the screen (a top above it,
// or no top at all, which puts the window's inside at the screen's top and
// its title bar above): the frame's top, with the title bar, is on the
// screen, in the normal state and in the normal place of a maximised
// window; closed untouched, the top is saved as read (the next start
// brings the window onto the screen again), or where the window was when
// the file had none.
TEST_F(ZozerMainForm, TheTitleBarIsNeverAboveTheScreen)
{
    const struct {
        const char* what;
        QByteArray place;
    } cases[] = {
        {"normal, Top=-300", "State=0\r\nLeft=100\r\nTop=-300\r\nWidth=1020\r\nHeight=600\r\n"},
        {"normal, no Top", "State=0\r\nLeft=0\r\nWidth=1020\r\nHeight=600\r\n"},
        {"maximised, Top=-300", "State=2\r\nLeft=0\r\nTop=-300\r\nWidth=1020\r\nHeight=600\r\n"},
        {"maximised, no Top", "State=2\r\nWidth=1020\r\nHeight=600\r\n"},
    };
    for (const auto& [what, place] : cases) {
        SCOPED_TRACE(what);
        Suite suite(BelvaneIni(2), "[WINAPP]\r\n" + place);
        Program p(suite, {}, DeadPort());
        ASSERT_TRUE(p.gui() && p.gui()->Attached());
        QCoreApplication::processEvents();
        const QRect screen = p.main->screen()->availableGeometry();
        const QRect frame = p.main->frameGeometry(), inner = p.main->geometry();
        const int titleBar = inner.top() - frame.top();
        const QRect normal = p.main->NormalPlacement();
        EXPECT_GE(normal.top() - titleBar, screen.top()) << normal.top() << " - " << titleBar;
        EXPECT_GE(frame.top(), screen.top());
        EXPECT_TRUE(screen.contains(normal.marginsAdded(QMargins(inner.left() - frame.left(), titleBar,
                                                                 frame.right() - inner.right(),
                                                                 frame.bottom() - inner.bottom()))));
        ASSERT_TRUE(p.Close());
        // Saved as read; where the file had no top, where the window is.
        const platform::TIniFile saved(suite.zozerIni());
        const platform::TIniFile read = platform::TIniFile::FromText("[WINAPP]\r\n" + place);
        EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINAPP"), QStringLiteral("Top"), INT_MIN),
                  read.ReadInteger(QStringLiteral("WINAPP"), QStringLiteral("Top"), normal.top()));
    }
}

namespace {

// The window manager maximises the main window only after it was shown:
// here it grows to the given size once the start is over (the test's
// screen is smaller than that).
void Maximised(TfrmMain* main, QSize size)
{
    main->setWindowState(Qt::WindowNoState);
    main->setGeometry(QRect(QPoint(0, 0), size));
    QCoreApplication::processEvents();
}

QRect Place(QWidget* w)
{
    return w->geometry();
}

} // namespace

TEST_F(ZozerMainForm, SavedPlacesComeBackOnAWindowMaximisedAfterItShows)
{
    // Places saved from a large maximised window: the panels in a row
    // below the main view, the recorder far to the right.
    Suite suite(BelvaneIni(2), "[WINAPP]\r\nState=2\r\n"
                               "[WINM]\r\nLeft=4\r\nTop=4\r\nWidth=1500\r\nHeight=700\r\n"
                               "[WINC]\r\nLeft=4\r\nTop=720\r\nLayout=0\r\n"
                               "[WINT]\r\nLeft=640\r\nTop=720\r\n[WINR]\r\nLeft=1100\r\nTop=720\r\n");
    Program p(suite, {}, DeadPort());
    TGUI_Control* g = p.gui();
    Maximised(p.main.get(), QSize(1700, 1050));
    ASSERT_GE(p.main->MdiArea()->viewport()->width(), 1600);
    EXPECT_EQ(Place(g->MainView()), QRect(4, 4, 1500, 700));
    EXPECT_EQ(g->ChannelPanel()->pos(), QPoint(4, 720));
    EXPECT_EQ(g->TimebasePanel()->pos(), QPoint(640, 720));
    EXPECT_EQ(g->RecorderPanel()->pos(), QPoint(1100, 720));

    // A panel the user moves stays where it was put, also when the window
    // changes its size afterwards.
    g->TimebasePanel()->move(700, 730);
    Maximised(p.main.get(), QSize(1650, 1040));
    EXPECT_EQ(g->TimebasePanel()->pos(), QPoint(700, 730));
    EXPECT_EQ(g->RecorderPanel()->pos(), QPoint(1100, 720));

    // The next start finds the places as they were.
    ASSERT_TRUE(p.Close());
    const platform::TIniFile saved(suite.zozerIni());
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINR"), QStringLiteral("Left"), -1), 1100);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINR"), QStringLiteral("Top"), -1), 720);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINT"), QStringLiteral("Left"), -1), 700);
    EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINM"), QStringLiteral("Height"), -1), 700);
}

// The user drags the channel panel and the recorder over the main view and
// closes; the next start in a window of the same size brings every window
// back exactly where it was. Where the window manager maximises the main
// window only after it shows, the client area is smaller until then: a
// panel that fits only the final area is not judged against the smaller one.
TEST_F(ZozerMainForm, PanelsPutOverTheViewComeBackThereAtTheNextStart)
{
    const struct {
        const char* what;
        QSize maximisedAfterShow;   // none: maximised on the test's screen at once
        QPoint chan, rec;           // where the user drags them, over the view
    } cases[] = {
        {"maximised at once", QSize(), QPoint(124, 250), QPoint(520, 152)},
        {"maximised by the window manager after it shows", QSize(1700, 1050), QPoint(124, 366),
         QPoint(1100, 252)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Suite suite(BelvaneIni(2));
        QRect view, time;
        {
            Program p(suite, {}, DeadPort());
            TGUI_Control* g = p.gui();
            ASSERT_TRUE(g && g->Attached());
            if (c.maximisedAfterShow.isValid())
                Maximised(p.main.get(), c.maximisedAfterShow);
            QCoreApplication::processEvents();
            g->ChannelPanel()->move(c.chan);
            g->RecorderPanel()->move(c.rec);
            view = Place(g->MainView());
            time = Place(g->TimebasePanel());
            ASSERT_TRUE(Place(g->ChannelPanel()).intersects(view));
            ASSERT_TRUE(Place(g->RecorderPanel()).intersects(view));
            ASSERT_TRUE(p.Close());
        }
        Program p(suite, {}, DeadPort());
        TGUI_Control* g = p.gui();
        ASSERT_TRUE(g && g->Attached());
        if (c.maximisedAfterShow.isValid())
            Maximised(p.main.get(), c.maximisedAfterShow);
        QCoreApplication::processEvents();
        EXPECT_EQ(Place(g->MainView()), view);
        EXPECT_EQ(g->ChannelPanel()->pos(), c.chan);
        EXPECT_EQ(g->RecorderPanel()->pos(), c.rec);
        EXPECT_EQ(Place(g->TimebasePanel()), time);
        ASSERT_TRUE(p.Close());
        const platform::TIniFile saved(suite.zozerIni());
        EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINC"), QStringLiteral("Left"), -1), c.chan.x());
        EXPECT_EQ(saved.ReadInteger(QStringLiteral("WINR"), QStringLiteral("Left"), -1), c.rec.x());
    }
}

TEST_F(ZozerMainForm, TheFirstStartIsLaidOutForTheRealSize)
{
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, DeadPort());
    TGUI_Control* g = p.gui();
    Maximised(p.main.get(), QSize(1700, 1050));
    const int cw = p.main->MdiArea()->viewport()->width();
    const int ch = p.main->MdiArea()->viewport()->height();
    const QRect chan = Place(g->ChannelPanel());
    // The defaults of the settings file, for the size there is.
    EXPECT_EQ(chan.topLeft(), QPoint(4, ch - chan.height() - 40));
    EXPECT_EQ(g->TimebasePanel()->pos(), QPoint(chan.right() + 1 + 4, chan.top()));
    EXPECT_EQ(g->RecorderPanel()->x(), g->TimebasePanel()->geometry().right() + 1 + 4);
    // The file's default width is the whole client width from a left edge
    // of 4; the view ends 4 pixels inside the area instead, its scroll bar
    // in sight.
    EXPECT_EQ(Place(g->MainView()), QRect(4, 4, cw - 8, ch - chan.height() - 48));
    for (QWidget* panel : {static_cast<QWidget*>(g->ChannelPanel()), static_cast<QWidget*>(g->TimebasePanel()),
                           static_cast<QWidget*>(g->RecorderPanel())}) {
        EXPECT_FALSE(panel->geometry().intersects(g->MainView()->geometry())) << panel->objectName().toStdString();
        EXPECT_LE(panel->geometry().right(), cw) << panel->objectName().toStdString();
        EXPECT_LE(panel->geometry().bottom(), ch) << panel->objectName().toStdString();
    }
    ASSERT_TRUE(p.Close());
}

namespace {

// Zozer.ini as Zozer saves it on a screen of 1600 x 1000, the main window
// maximised there: the recorder put over the view's right side, the other
// panels below it.
QByteArray SavedOnALargeScreen()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/Zozer.ini");
    TZozerParam live, log;
    ReadZozerIni(path, {}, live, log);
    TZozerWindows w;
    w.State = 2;
    w.Left = 100;
    w.Top = 80;
    w.Width = 1400;
    w.Height = 850;
    w.ViewLeft = 4;
    w.ViewTop = 4;
    w.ViewWidth = 1200;
    w.ViewHeight = 700;
    w.ChanLeft = 4;
    w.ChanTop = 742;
    w.TimeLeft = 900;
    w.TimeTop = 742;
    w.RecLeft = 1150;
    w.RecTop = 500;
    EXPECT_TRUE(WriteZozerIni(path, w, live, log));
    return testsupport::ReadFileBytes(path);
}

// The file with those keys set to other values.
QByteArray WithValues(const QByteArray& file, const std::vector<std::tuple<const char*, const char*, int>>& values)
{
    platform::TIniFile ini = platform::TIniFile::FromText(file);
    for (const auto& [section, key, value] : values)
        ini.WriteInteger(QString::fromLatin1(section), QString::fromLatin1(key), value);
    return ini.Text();
}

} // namespace

// Saved on a large screen, started on the workshop's smallest, where the
// view and the panels must move to fit: a window the user did not move,
// size or (the main window) put into another state is saved where it was
// read, so that the next start on the large screen shows the arrangement
// the user left there; closed untouched, the file comes back byte for
// byte. A window the user changed is saved where the user left it; a
// layout chosen from the menu places every window of the main window.
TEST_F(ZozerMainForm, AWindowTheUserDidNotChangeIsSavedWhereItWasRead)
{
    const QByteArray large = SavedOnALargeScreen();
    const struct {
        const char* what;
        std::function<void(Program&)> act;
        // The values the close changes; the file stays as it was otherwise.
        std::function<std::vector<std::tuple<const char*, const char*, int>>(Program&)> changed;
    } cases[] = {
        {"nothing touched", [](Program&) {}, [](Program&) { return std::vector<std::tuple<const char*, const char*, int>>{}; }},
        {"the main window un-maximised", [](Program& p) { p.main->showNormal(); },
         [](Program&) { return std::vector<std::tuple<const char*, const char*, int>>{{"WINAPP", "State", 0}}; }},
        {"un-maximised and maximised again",
         [](Program& p) {
             p.main->showNormal();
             QCoreApplication::processEvents();
             p.main->showMaximized();
         },
         [](Program&) { return std::vector<std::tuple<const char*, const char*, int>>{}; }},
        {"un-maximised and moved",
         [](Program& p) {
             p.main->showNormal();
             QCoreApplication::processEvents();
             p.main->move(p.main->pos() + QPoint(0, 60));
         },
         [](Program& p) {
             const QRect r = p.main->geometry();
             return std::vector<std::tuple<const char*, const char*, int>>{
                 {"WINAPP", "Left", r.x()}, {"WINAPP", "Top", r.y()},        {"WINAPP", "Width", r.width()},
                 {"WINAPP", "Height", r.height()}, {"WINAPP", "State", 0}};
         }},
        {"the recorder moved", [](Program& p) { p.gui()->RecorderPanel()->move(300, 200); },
         [](Program&) {
             return std::vector<std::tuple<const char*, const char*, int>>{{"WINR", "Left", 300}, {"WINR", "Top", 200}};
         }},
        {"the view sized",
         [](Program& p) {
             TfrmDataView* v = p.gui()->MainView();
             v->resize(v->width() - 100, v->height());
         },
         [](Program& p) {
             const QRect v = p.gui()->MainView()->geometry();
             return std::vector<std::tuple<const char*, const char*, int>>{
                 {"WINM", "Left", v.x()}, {"WINM", "Top", v.y()}, {"WINM", "Width", v.width()}, {"WINM", "Height", v.height()}};
         }},
        {"a layout chosen", [](Program& p) { p.main->mnItmLayoutSingleDown->trigger(); },
         [](Program& p) {
             TGUI_Control* g = p.gui();
             const QRect v = g->MainView()->geometry();
             return std::vector<std::tuple<const char*, const char*, int>>{
                 {"WINM", "Left", v.x()},
                 {"WINM", "Top", v.y()},
                 {"WINM", "Width", v.width()},
                 {"WINM", "Height", v.height()},
                 {"WINC", "Left", g->ChannelPanel()->x()},
                 {"WINC", "Top", g->ChannelPanel()->y()},
                 {"WINT", "Left", g->TimebasePanel()->x()},
                 {"WINT", "Top", g->TimebasePanel()->y()},
                 {"WINR", "Left", g->RecorderPanel()->x()},
                 {"WINR", "Top", g->RecorderPanel()->y()}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Suite suite(BelvaneIni(2), large);
        QByteArray expected;
        {
            Program p(suite, {}, DeadPort());
            TGUI_Control* g = p.gui();
            ASSERT_TRUE(g && g->Attached());
            QCoreApplication::processEvents();
            ASSERT_TRUE(p.main->isMaximized());
            // Every window had to move to fit.
            EXPECT_NE(g->MainView()->geometry(), QRect(4, 4, 1200, 700));
            EXPECT_NE(g->ChannelPanel()->pos(), QPoint(4, 742));
            EXPECT_NE(g->TimebasePanel()->pos(), QPoint(900, 742));
            EXPECT_NE(g->RecorderPanel()->pos(), QPoint(1150, 500));
            c.act(p);
            QCoreApplication::processEvents();
            expected = WithValues(large, c.changed(p));
            ASSERT_TRUE(p.Close());
        }
        const QByteArray saved = testsupport::ReadFileBytes(suite.zozerIni());
        EXPECT_EQ(saved.toStdString(), expected.toStdString());
    }

    // Closed untouched on the small screen, the next start on the large one
    // (the window manager maximises the window there after it shows) has
    // every window where the user left it.
    Suite suite(BelvaneIni(2), large);
    {
        Program p(suite, {}, DeadPort());
        ASSERT_TRUE(p.gui() && p.gui()->Attached());
        testsupport::SaveScreenshot(p.main.get(), QStringLiteral("zozer_main_large_on_small"), QStringLiteral("en"));
        ASSERT_TRUE(p.Close());
    }
    ASSERT_EQ(testsupport::ReadFileBytes(suite.zozerIni()).toStdString(), large.toStdString());
    Program p(suite, {}, DeadPort());
    TGUI_Control* g = p.gui();
    ASSERT_TRUE(g && g->Attached());
    Maximised(p.main.get(), QSize(1600, 1000));
    EXPECT_EQ(Place(g->MainView()), QRect(4, 4, 1200, 700));
    EXPECT_EQ(g->ChannelPanel()->pos(), QPoint(4, 742));
    EXPECT_EQ(g->TimebasePanel()->pos(), QPoint(900, 742));
    EXPECT_EQ(g->RecorderPanel()->pos(), QPoint(1150, 500));
    ASSERT_TRUE(p.Close());
}

namespace {

// A key and the line's value it is to hold.
using TLineValues = std::vector<std::tuple<const char*, const char*, QString>>;

QByteArray WithLines(const QByteArray& file, const TLineValues& values)
{
    platform::TIniFile ini = platform::TIniFile::FromText(file);
    for (const auto& [section, key, value] : values)
        ini.WriteString(QString::fromLatin1(section), QString::fromLatin1(key), value);
    return ini.Text();
}

} // namespace

// Two Zozers on one settings file (the second works offline): what the
// user changed in one of them (a window's place, the log head's description
// and channel names, the channel layout, a layout chosen, colours, the half
// grid) is not undone by the other, which closes later with it untouched;
// what the user changed in the other is saved from it. A value changed and
// set back is no change: what the other Zozer saved stays.
TEST_F(ZozerMainForm, TwoZozersOnOneFileKeepWhatEachUserChanged)
{
    const QByteArray large = SavedOnALargeScreen();
    // The log head dialog from the menu: an edit ("edtPopisMereni",
    // "edtPopisCh1" ...) typed in, then OK.
    auto logHead = [this](Program& p, const char* edit, const QString& text) {
        m_answers.onDialog = [&](QDialog* d) {
            d->show();
            testsupport::Find<QLineEdit>(d, QString::fromLatin1(edit))->setText(text);
            testsupport::Find<QPushButton>(d, QStringLiteral("btnOK"))->click();
        };
        p.main->mnItmHeader->trigger();
        m_answers.onDialog = nullptr;
    };
    // The colour dialog from the menu, `pick` done in it, then OK.
    auto colours = [this](Program& p, std::function<void(TfrmVisualSet&)> pick) {
        m_answers.onDialog = [&](QDialog* d) {
            d->show();
            pick(static_cast<TfrmVisualSet&>(*d));
            testsupport::Find<QPushButton>(d, QStringLiteral("btnOK"))->click();
        };
        p.main->mnItmNastaveniVzhledu->trigger();
        m_answers.onDialog = nullptr;
    };
    auto places = [](Program& p) {
        TGUI_Control* g = p.gui();
        const QRect v = g->MainView()->geometry();
        return TLineValues{{"WINM", "Left", QString::number(v.x())},
                           {"WINM", "Top", QString::number(v.y())},
                           {"WINM", "Width", QString::number(v.width())},
                           {"WINM", "Height", QString::number(v.height())},
                           {"WINC", "Left", QString::number(g->ChannelPanel()->x())},
                           {"WINC", "Top", QString::number(g->ChannelPanel()->y())},
                           {"WINT", "Left", QString::number(g->TimebasePanel()->x())},
                           {"WINT", "Top", QString::number(g->TimebasePanel()->y())},
                           {"WINR", "Left", QString::number(g->RecorderPanel()->x())},
                           {"WINR", "Top", QString::number(g->RecorderPanel()->y())}};
    };
    const struct {
        const char* what;
        // What the user does in the Zozer that closes first, and in the one
        // that closes last.
        std::function<void(Program&)> first, last;
        // The lines that differ from the file both read, once both closed.
        std::function<TLineValues(Program& first, Program& last)> changed;
    } cases[] = {
        {"a panel moved in each", [](Program& p) { p.gui()->RecorderPanel()->move(300, 200); },
         [](Program& p) { p.gui()->ChannelPanel()->move(20, 30); },
         [](Program&, Program&) {
             return TLineValues{{"WINR", "Left", "300"}, {"WINR", "Top", "200"}, {"WINC", "Left", "20"},
                                {"WINC", "Top", "30"}};
         }},
        {"the log head's description in the first",
         [&](Program& p) {
             logHead(p, "edtPopisMereni", QStringLiteral("Alpha"));
             EXPECT_TRUE(PumpUntil([&] { return p.main->windowTitle().endsWith(QStringLiteral(" - Alpha")); }))
                 << p.main->windowTitle().toStdString();
         },
         [](Program&) {}, [](Program&, Program&) { return TLineValues{{"LOG_HEAD", "NAME", "Alpha"}}; }},
        {"a channel name in the first, the description in the last",
         [&](Program& p) { logHead(p, "edtPopisCh5", QStringLiteral("Vstřik")); },
         [&](Program& p) { logHead(p, "edtPopisMereni", QStringLiteral("Beta")); },
         [](Program&, Program&) {
             return TLineValues{{"LOG_HEAD", "CHAN_NAME4", QStringLiteral("Vstřik")}, {"LOG_HEAD", "NAME", "Beta"}};
         }},
        {"the channel layout in the first", [](Program& p) { p.main->mnItmVertikalniZobrazeni->trigger(); },
         [](Program&) {}, [](Program&, Program&) { return TLineValues{{"WINC", "Layout", "1"}}; }},
        {"the half grid in the first", [](Program& p) { p.gui()->MainView()->btnHalfGrid->click(); }, [](Program&) {},
         [](Program&, Program&) { return TLineValues{{"WINM", "HGrid", "0"}}; }},
        {"the white scheme in the first, channel 1's colour in the last",
         [&](Program& p) {
             colours(p, [](TfrmVisualSet& vs) {
                 vs.ComboBox1->setCurrentIndex(2);
                 Q_EMIT vs.ComboBox1->activated(2);
             });
             EXPECT_EQ(p.app()->GetParams()->ColBack, 0xFFFFFFu);
         },
         [&](Program& p) { colours(p, [](TfrmVisualSet& vs) { vs.pnlColCH[0]->SetColour(0x563412); }); },
         [](Program&, Program&) {
             return TLineValues{{"COLORS", "BACK", QString::number(0xFFFFFF)}, {"COLORS", "CH0", QString::number(0x563412)}};
         }},
        {"the channel layout in the first, a layout below in the last: the last's layout and places",
         [](Program& p) { p.main->mnItmVertikalniZobrazeni->trigger(); },
         [](Program& p) { p.main->mnItmLayoutSingleDown->trigger(); },
         [&](Program&, Program& last) {
             TLineValues v = places(last);
             v.push_back({"WINC", "Layout", "0"});
             return v;
         }},
        {"the description in the first, changed and set back in the last",
         [&](Program& p) { logHead(p, "edtPopisMereni", QStringLiteral("Beta")); },
         [&](Program& p) {
             logHead(p, "edtPopisMereni", QStringLiteral("Alpha"));
             logHead(p, "edtPopisMereni", QStringLiteral("New"));
             p.gui()->MainView()->btnHalfGrid->click();
             p.gui()->MainView()->btnHalfGrid->click();
         },
         [](Program&, Program&) { return TLineValues{{"LOG_HEAD", "NAME", "Beta"}}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Suite suite(BelvaneIni(2), large);
        Program first(suite, {}, DeadPort());
        Program last(suite, {}, DeadPort());
        ASSERT_TRUE(last.main->SecondInstance());
        ASSERT_TRUE(first.gui() && first.gui()->Attached() && last.gui() && last.gui()->Attached());
        c.first(first);
        c.last(last);
        QCoreApplication::processEvents();
        const QByteArray expected = WithLines(large, c.changed(first, last));
        ASSERT_TRUE(first.Close());
        ASSERT_TRUE(last.Close());
        EXPECT_EQ(testsupport::ReadFileBytes(suite.zozerIni()).toStdString(), expected.toStdString());
    }
}

// A panel moved partly out of the client area makes it scroll; the places
// saved while it is scrolled are the workspace's own (a window's place in
// the area plus how far the area is scrolled), so that the next start shows
// the same arrangement: the view the user did not touch as read, the panel
// moved where the user left it, the one out of the area where it was left;
// a layout chosen while scrolled starts from the workspace's origin.
TEST_F(ZozerMainForm, PlacesSavedWhileTheAreaIsScrolledAreTheWorkspacesOwn)
{
    const QByteArray large = SavedOnALargeScreen();
    const struct {
        const char* what;
        QPoint scroll;   // how far the user scrolls
    } cases[] = {{"scrolled right", QPoint(150, 0)}, {"scrolled down", QPoint(0, 100)}, {"both", QPoint(120, 80)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Suite suite(BelvaneIni(2), large);
        {
            Program p(suite, {}, DeadPort());
            TGUI_Control* g = p.gui();
            ASSERT_TRUE(g && g->Attached());
            Maximised(p.main.get(), QSize(1600, 1000));
            ASSERT_EQ(Place(g->MainView()), QRect(4, 4, 1200, 700));
            // The recorder dragged to stick out at the bottom right corner.
            QMdiArea* area = p.main->MdiArea();
            g->RecorderPanel()->move(area->viewport()->width() - 200, area->viewport()->height() - 60);
            const QPoint recorder = g->RecorderPanel()->pos();
            QCoreApplication::processEvents();
            ASSERT_TRUE(area->horizontalScrollBar()->isVisible());
            ASSERT_TRUE(area->verticalScrollBar()->isVisible());
            area->horizontalScrollBar()->setValue(c.scroll.x());
            area->verticalScrollBar()->setValue(c.scroll.y());
            ASSERT_EQ(Place(g->MainView()).topLeft(), QPoint(4, 4) - c.scroll);
            // The timebase panel dragged to where the area shows 500, 300.
            g->TimebasePanel()->move(500, 300);
            ASSERT_TRUE(p.Close());
            const platform::TIniFile saved(suite.zozerIni());
            auto value = [&](const char* section, const char* key) {
                return saved.ReadInteger(QString::fromLatin1(section), QString::fromLatin1(key), INT_MIN);
            };
            EXPECT_EQ(QRect(value("WINM", "Left"), value("WINM", "Top"), value("WINM", "Width"), value("WINM", "Height")),
                      QRect(4, 4, 1200, 700));
            EXPECT_EQ(QPoint(value("WINT", "Left"), value("WINT", "Top")), QPoint(500, 300) + c.scroll);
            EXPECT_EQ(QPoint(value("WINR", "Left"), value("WINR", "Top")), recorder);
        }
        Program p(suite, {}, DeadPort());
        TGUI_Control* g = p.gui();
        ASSERT_TRUE(g && g->Attached());
        Maximised(p.main.get(), QSize(1600, 1000));
        EXPECT_EQ(Place(g->MainView()), QRect(4, 4, 1200, 700));
        EXPECT_EQ(g->TimebasePanel()->pos(), QPoint(500, 300) + c.scroll);
        EXPECT_EQ(g->ChannelPanel()->pos(), QPoint(4, 742));
        ASSERT_TRUE(p.Close());
    }

    // A layout chosen while the area is scrolled lays the windows out from
    // the workspace's origin; the next start gives them back there.
    Suite suite(BelvaneIni(2), large);
    QRect view, chan, time, rec;
    {
        Program p(suite, {}, DeadPort());
        TGUI_Control* g = p.gui();
        ASSERT_TRUE(g && g->Attached());
        Maximised(p.main.get(), QSize(1600, 1000));
        QMdiArea* area = p.main->MdiArea();
        g->RecorderPanel()->move(area->viewport()->width() - 200, area->viewport()->height() - 60);
        QCoreApplication::processEvents();
        area->horizontalScrollBar()->setValue(150);
        area->verticalScrollBar()->setValue(80);
        ASSERT_EQ(Place(g->MainView()).topLeft(), QPoint(4 - 150, 4 - 80));
        p.main->mnItmLayoutSingleDown->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(area->horizontalScrollBar()->value(), 0);
        EXPECT_EQ(area->verticalScrollBar()->value(), 0);
        view = Place(g->MainView());
        chan = Place(g->ChannelPanel());
        time = Place(g->TimebasePanel());
        rec = Place(g->RecorderPanel());
        EXPECT_EQ(view.topLeft(), QPoint(4, 4));
        ASSERT_TRUE(p.Close());
    }
    Program p(suite, {}, DeadPort());
    TGUI_Control* g = p.gui();
    ASSERT_TRUE(g && g->Attached());
    Maximised(p.main.get(), QSize(1600, 1000));
    EXPECT_EQ(Place(g->MainView()), view);
    EXPECT_EQ(Place(g->ChannelPanel()), chan);
    EXPECT_EQ(Place(g->TimebasePanel()), time);
    EXPECT_EQ(Place(g->RecorderPanel()), rec);
    ASSERT_TRUE(p.Close());
}

// The log header and colour dialogs show what Zozer.ini holds and write it
// back at close: a value the user did not edit goes back exactly as it was
// read (a description or caption longer than a line takes, one with a tab
// and quotes, colours with their top byte set), whichever other field the
// OK changed.
TEST_F(ZozerMainForm, SettingsDialogsWriteBackWhatWasNotEditedAsRead)
{
    const QByteArray ini = "[COLORS]\r\nCH0=-16777201\r\nCHL3=33554687\r\nBACK=-2147483633\r\nMARK1=-1\r\n"
                           "GRID=16777472\r\nCURSV=15780518\r\n"
                           "[LOG_HEAD]\r\nNAME=" + QByteArray(40000, 'N') + "\r\nCHAN_NAME0=" + QByteArray(33000, 'C') +
                           "\r\nCHAN_NAME1=a\t\"b\" = c; d\r\nCHAN_NAME4=Vst\xF8ik 4\r\nCHAN_NAME7=x  y\r\n";
    const struct {
        const char* what;
        const char* section;
        const char* changed;   // the key the OK changes
    } cases[] = {
        {"channel 5's caption typed", "LOG_HEAD", "CHAN_NAME4"},
        {"the description typed", "LOG_HEAD", "NAME"},
        {"marker 2's colour picked", "COLORS", "MARK1"},
        {"channel 1's colour picked", "COLORS", "CH0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Suite suite(BelvaneIni(1), ini);
        const platform::TIniFile before(suite.zozerIni());
        Program p(suite, {}, DeadPort());
        ASSERT_TRUE(p.gui() && p.gui()->Attached());
        TZozerParam& live = *p.app()->GetParams();
        const QString changed = QString::fromLatin1(c.changed);
        if (QLatin1String(c.section) == QLatin1String("LOG_HEAD")) {
            TfrmLogMeta& meta = *p.logMeta;
            meta.SetParams(&live);
            meta.show();
            QLineEdit* edit = changed == QStringLiteral("NAME")
                                  ? meta.edtPopisMereni
                                  : testsupport::Find<QLineEdit>(&meta, QStringLiteral("edtPopisCh5"));
            edit->setText(QStringLiteral("Nov\u00FD"));
            meta.btnOK->click();
        } else {
            TfrmVisualSet& vs = *p.visualSet;
            vs.show();
            m_answers.dialogAnswer = QDialog::Accepted;
            m_answers.onDialog = [](QDialog* d) {
                static_cast<QColorDialog*>(d)->setCurrentColor(QColor(0x12, 0x34, 0x56));
            };
            TColourField* field = changed == QStringLiteral("MARK1") ? vs.pnlColMark2 : vs.pnlColCH[0];
            vs.pnlColCHxClick(field);
            ASSERT_TRUE(PumpUntil([&] { return field->Colour() == 0x563412u; }));
            vs.btnOK->click();
            m_answers.onDialog = nullptr;
        }
        ASSERT_TRUE(p.Close());
        const platform::TIniFile after(suite.zozerIni());
        for (const char* section : {"COLORS", "LOG_HEAD"})
            for (const QString& key : before.ReadSection(QString::fromLatin1(section))) {
                const QString was = before.ReadString(QString::fromLatin1(section), key);
                const QString now = after.ReadString(QString::fromLatin1(section), key);
                if (key == changed) {
                    EXPECT_NE(now, was) << key.toStdString();
                    continue;
                }
                EXPECT_EQ(now.size(), was.size()) << key.toStdString();
                EXPECT_TRUE(now == was) << key.toStdString() << ": " << now.left(40).toStdString() << " was "
                                        << was.left(40).toStdString();
            }
    }
}

TEST_F(ZozerMainForm, ColourDialogRecoloursThroughTheLoop)
{
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, DeadPort());
    m_answers.onDialog = [&](QDialog* d) {
        // The "white" scheme, then OK.
        d->show();
        auto* combo = testsupport::Find<QComboBox>(d, QStringLiteral("ComboBox1"));
        combo->setCurrentIndex(2);
        Q_EMIT combo->activated(2);
        testsupport::Find<QPushButton>(d, QStringLiteral("btnOK"))->click();
    };
    p.main->mnItmNastaveniVzhledu->trigger();
    ASSERT_TRUE(PumpUntil([&] { return p.main->MdiArea()->background().color() == QColor(Qt::white); }));
    EXPECT_EQ(p.gui()->GetLogParams()->ColBack, 0xFFFFFFu);
    EXPECT_TRUE(p.Close());
}

namespace {

// The main window with an open menu drawn over it where it pops up.
QString SaveWithMenu(TfrmMain& m, QMenu* menu, const QString& language)
{
    m.menuBar()->setActiveAction(menu->menuAction());
    PumpUntil([&] { return menu->isVisible(); }, 5000);
    EXPECT_TRUE(menu->isVisible());
    QImage image = m.grab().toImage();
    {
        QPainter painter(&image);
        const qreal dpr = image.devicePixelRatio();
        (void)dpr;
        painter.drawPixmap(m.mapFromGlobal(menu->pos()), menu->grab());
    }
    QString file = QStringLiteral("zozer_main_menu_") + language;
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    if (!scale.isEmpty() && scale != "1")
        file += QStringLiteral("_x") + QString::fromLatin1(scale);
    const QString path = testsupport::ScreenshotDir() + QLatin1Char('/') + file + QStringLiteral(".png");
    EXPECT_TRUE(image.save(path, "PNG"));
    menu->hide();
    return path;
}

} // namespace

TEST_F(ZozerMainForm, Screenshots)
{
    for (const auto& [code, language] : {std::pair{1, "cs"}, std::pair{2, "en"}}) {
        // Traces from the simulator.
        auto server = Simulator();
        Suite suite(BelvaneIni(code));
        Program p(suite, {}, server->port());
        p.main->showNormal();
        p.main->resize(1100, 700);
        ASSERT_TRUE(PumpUntil([&] { return p.gui()->Online() && p.app()->BlocksFetched() >= 3; }));
        p.gui()->ApplyLayout(3);
        const int redraws = p.gui()->MainView()->RedrawCount();
        PumpUntil([&] { return p.gui()->DetailViewCount() == 1 && p.gui()->MainView()->RedrawCount() > redraws + 2; },
                  5000);
        SaveWithMenu(*p.main, p.main->mnItmZobrazit, QString::fromLatin1(language));

        p.debug->show();
        for (int i = 0; i < 12; ++i)
            p.debug->AddLine(QStringLiteral("AppControl: > ASK_FOR_OSCIL_EXHCHANGE %1").arg(i));
        testsupport::SaveScreenshot(p.debug.get(), QStringLiteral("zozer_debug"), QString::fromLatin1(language));
        p.debug->close();
        testsupport::SaveScreenshot(p.about.get(), QStringLiteral("zozer_about"), QString::fromLatin1(language));
        p.about->close();
        EXPECT_TRUE(p.Close());
    }
}
