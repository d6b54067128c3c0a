// Zozer.ini: defaults for a missing file, section or key (including those
// that refer to values read before them), the two channel colour sets, the
// display colours shared by both sets, the exact bytes of a save, and the
// places brought onto the screen and into the client area.
#include "zozer/ZozerIni.h"
#include "platform/inifile.h"
#include "testsupport/testsupport.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <tuple>
#include <ostream>
#include <utility>
#include <vector>

using namespace zozer;

void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << p.x() << "," << p.y();
}

namespace zozer {

void PrintTo(const TZozerWindows& w, std::ostream* os)
{
    *os << "state " << w.State << ", main " << w.Left << "," << w.Top << " " << w.Width << "x" << w.Height << ", view "
        << w.ViewLeft << "," << w.ViewTop << " " << w.ViewWidth << "x" << w.ViewHeight << (w.HGrid ? "" : " half-grid")
        << ", channels " << w.ChanLeft << "," << w.ChanTop << (w.ChanVertical ? " vertical" : "") << ", timebase "
        << w.TimeLeft << "," << w.TimeTop << ", recorder " << w.RecLeft << "," << w.RecTop;
}

} // namespace zozer

namespace {

// INI files written here take their lock files in a home of the program's own.
const auto* const g_home = ::testing::AddGlobalTestEnvironment(new testsupport::HomeEnvironment);

struct Sets {
    TZozerParam live;
    TZozerParam log;
};

TZozerIniDefaults Defaults()
{
    TZozerIniDefaults d;
    d.State = 2;
    d.ClientWidth = 1000;
    d.ClientHeight = 560;
    d.ChanWidth = 420;
    d.ChanHeight = 130;
    d.TimeWidth = 160;
    return d;
}

class ZozerIni : public ::testing::Test {
protected:
    QString Path() const { return m_dir.path() + QStringLiteral("/Zozer.ini"); }
    void Write(const QByteArray& text) { ASSERT_TRUE(testsupport::WriteFileBytes(Path(), text)); }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ZozerIni, MissingFileGivesEveryDefault)
{
    Sets s;
    const TZozerWindows w = ReadZozerIni(Path(), Defaults(), s.live, s.log);
    TZozerWindows expected;
    expected.State = 2;
    expected.Left = 0;
    expected.Top = 0;
    expected.Width = 1024;
    expected.Height = 600;
    expected.ViewLeft = 4;
    expected.ViewTop = 4;
    expected.ViewWidth = 1000;
    expected.ViewHeight = 560 - 130 - 48;
    expected.HGrid = true;
    expected.ChanLeft = 4;
    expected.ChanTop = 560 - 130 - 40;
    expected.ChanVertical = false;
    expected.TimeLeft = 4 + 420 + 4;
    expected.TimeTop = expected.ChanTop;
    expected.RecLeft = expected.TimeLeft + 160 + 4;
    expected.RecTop = expected.ChanTop;
    EXPECT_EQ(w, expected);
    for (int c = 0; c < ChannelMax; ++c) {
        EXPECT_EQ(s.live.Gui[size_t(c)].Color, kLiveChannelColours[size_t(c)]) << c;
        EXPECT_EQ(s.log.Gui[size_t(c)].Color, kLogChannelColours[size_t(c)]) << c;
        EXPECT_EQ(s.live.Gui[size_t(c)].Caption, QStringLiteral("---"));
    }
    EXPECT_EQ(s.live.ColBack, 0x000000u);
    EXPECT_EQ(s.live.ColGrid, 0xC0C0C0u);
    EXPECT_EQ(s.live.ColMark0, 0xC0DCC0u);
    EXPECT_EQ(s.live.ColMark1, 0xF0CAA6u);
    EXPECT_EQ(s.live.ColCursH, 0xC0DCC0u);
    EXPECT_EQ(s.live.ColCursV, 0xF0CAA6u);
    EXPECT_EQ(s.live.Description, QStringLiteral("New"));
    // Reading creates nothing.
    EXPECT_FALSE(QFile::exists(Path()));
}

TEST_F(ZozerIni, DefaultsFollowTheValuesAlreadyRead)
{
    // A channel panel moved by hand: the timebase and recorder panels that
    // have no place of their own line up to its right, on its top.
    Write("[WINC]\r\nLeft=100\r\nTop=300\r\n[WINT]\r\nTop=20\r\n");
    Sets s;
    const TZozerWindows w = ReadZozerIni(Path(), Defaults(), s.live, s.log);
    EXPECT_EQ(w.ChanLeft, 100);
    EXPECT_EQ(w.ChanTop, 300);
    EXPECT_EQ(w.TimeLeft, 100 + 420 + 4);
    EXPECT_EQ(w.TimeTop, 20);
    EXPECT_EQ(w.RecLeft, 100 + 420 + 4 + 160 + 4);
    EXPECT_EQ(w.RecTop, 300);
}

// Places far outside any screen, as a damaged or hand-edited file holds
// them: a place is held at the limit, a size at 0 from below, a state the
// window does not know is not taken, and the places that default to a sum
// of others stay inside the limit too (no sum runs over an int).
TEST_F(ZozerIni, PlacesOutOfRangeAreHeldAtTheLimit)
{
    const int L = kZozerPlaceLimit;
    using Field = int TZozerWindows::*;
    const struct {
        const char* file;
        std::vector<std::pair<Field, int>> expected;
    } cases[] = {
        {"[WINT]\r\nLeft=2147483647\r\n", {{&TZozerWindows::TimeLeft, L}, {&TZozerWindows::RecLeft, L}}},
        {"[WINT]\r\nLeft=0x7FFFFFFF\r\n", {{&TZozerWindows::TimeLeft, L}, {&TZozerWindows::RecLeft, L}}},
        {"[WINT]\r\nLeft=-2147483648\r\n", {{&TZozerWindows::TimeLeft, -L}, {&TZozerWindows::RecLeft, -L + 164}}},
        {"[WINT]\r\nLeft=32767\r\n", {{&TZozerWindows::TimeLeft, 32767}, {&TZozerWindows::RecLeft, L}}},
        {"[WINT]\r\nLeft=99999999999\r\n", {{&TZozerWindows::TimeLeft, 428}, {&TZozerWindows::RecLeft, 592}}},
        {"[WINC]\r\nLeft=2147483647\r\nTop=-2147483648\r\n",
         {{&TZozerWindows::ChanLeft, L},
          {&TZozerWindows::TimeLeft, L},
          {&TZozerWindows::RecLeft, L},
          {&TZozerWindows::ChanTop, -L},
          {&TZozerWindows::TimeTop, -L},
          {&TZozerWindows::RecTop, -L}}},
        {"[WINR]\r\nLeft=-40000\r\nTop=40000\r\n", {{&TZozerWindows::RecLeft, -L}, {&TZozerWindows::RecTop, L}}},
        {"[WINAPP]\r\nLeft=2147483647\r\nTop=-2147483648\r\nWidth=-5\r\nHeight=2147483647\r\n",
         {{&TZozerWindows::Left, L}, {&TZozerWindows::Top, -L}, {&TZozerWindows::Width, 0}, {&TZozerWindows::Height, L}}},
        {"[WINM]\r\nLeft=-2147483648\r\nWidth=2147483647\r\nHeight=-1\r\n",
         {{&TZozerWindows::ViewLeft, -L}, {&TZozerWindows::ViewWidth, L}, {&TZozerWindows::ViewHeight, 0}}},
        {"[WINAPP]\r\nState=7\r\n", {{&TZozerWindows::State, 2}}},
        {"[WINAPP]\r\nState=-1\r\n", {{&TZozerWindows::State, 2}}},
        {"[WINAPP]\r\nState=1\r\n", {{&TZozerWindows::State, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Write(c.file);
        Sets s;
        const TZozerWindows w = ReadZozerIni(Path(), Defaults(), s.live, s.log);
        EXPECT_EQ(ReadZozerPlaces(Path(), Defaults()), w);
        for (const auto& [field, value] : c.expected)
            EXPECT_EQ(w.*field, value);
        // The main view laid into the client area from such places stays
        // a rectangle of its own size or smaller.
        const QRect view = ViewInsideClient(QRect(w.ViewLeft, w.ViewTop, w.ViewWidth, w.ViewHeight), 1000, 560,
                                            QSize(150, 100));
        EXPECT_LE(view.width(), std::max(w.ViewWidth, 150));
    }
}

TEST_F(ZozerIni, ChannelColoursOfTheTwoSetsStaySeparate)
{
    // CH0 = red for the live set; no CHL0: the log set keeps its lighter red.
    Write("[COLORS]\r\nCH0=255\r\nBACK=-2147483643\r\nGRID=8421504\r\n[WINM]\r\nHGrid=0\r\n[WINC]\r\nLayout=1\r\n");
    Sets s;
    const TZozerWindows w = ReadZozerIni(Path(), Defaults(), s.live, s.log);
    EXPECT_EQ(s.live.Gui[0].Color, 0x0000FFu);
    EXPECT_EQ(s.log.Gui[0].Color, 0x8080FFu);
    EXPECT_FALSE(w.HGrid);
    EXPECT_TRUE(w.ChanVertical);
    // Display colours are read as signed values and copied to the log set.
    EXPECT_EQ(s.live.ColBack, 0x80000005u);
    EXPECT_EQ(s.log.ColBack, 0x80000005u);
    EXPECT_EQ(s.log.ColGrid, 0x808080u);
    EXPECT_EQ(s.log.ColMark0, s.live.ColMark0);
}

TEST_F(ZozerIni, SaveWritesEveryKeyInOrderWithSignedColours)
{
    Sets s;
    // As the program does: the file is read (here: there is none) before it is saved.
    ReadZozerIni(Path(), Defaults(), s.live, s.log);
    s.live.Gui[0].Color = 0x0000FF;
    s.log.Gui[7].Color = 0xFFFFFF80;   // a top byte set: written negative
    s.live.ColBack = 0x80000005;
    s.live.Description = QStringLiteral("Motor 1.9 TDI – volnoběh");
    s.live.Gui[2].Caption = QStringLiteral("Vstřik");
    TZozerWindows w;
    w.State = 0;
    w.Left = 10;
    w.Top = -5;
    w.Width = 1100;
    w.Height = 700;
    w.ViewLeft = 4;
    w.ViewTop = 4;
    w.ViewWidth = 900;
    w.ViewHeight = 400;
    w.HGrid = false;
    w.ChanLeft = 4;
    w.ChanTop = 420;
    w.ChanVertical = true;
    w.TimeLeft = 430;
    w.TimeTop = 420;
    w.RecLeft = 600;
    w.RecTop = 420;
    ASSERT_TRUE(WriteZozerIni(Path(), w, s.live, s.log));

    QByteArray expected =
        "[WINAPP]\r\nLeft=10\r\nTop=-5\r\nWidth=1100\r\nHeight=700\r\nState=0\r\n"
        "\r\n[WINM]\r\nLeft=4\r\nTop=4\r\nWidth=900\r\nHeight=400\r\nHGrid=0\r\n"
        "\r\n[WINC]\r\nLeft=4\r\nTop=420\r\nLayout=1\r\n"
        "\r\n[WINT]\r\nLeft=430\r\nTop=420\r\n"
        "\r\n[WINR]\r\nLeft=600\r\nTop=420\r\n"
        "\r\n[COLORS]\r\n"
        "CH0=255\r\nCHL0=8421631\r\n"
        "CH1=65535\r\nCHL1=8454143\r\n"
        "CH2=32768\r\nCHL2=8437888\r\n"
        "CH3=16711680\r\nCHL3=16744576\r\n"
        "CH4=16711935\r\nCHL4=16744703\r\n"
        "CH5=32896\r\nCHL5=8437952\r\n"
        "CH6=65280\r\nCHL6=8454016\r\n"
        "CH7=16776960\r\nCHL7=-128\r\n"
        "BACK=-2147483643\r\nGRID=12632256\r\nMARK0=12639424\r\nMARK1=15780518\r\nCURSH=12639424\r\nCURSV=15780518\r\n"
        "\r\n[LOG_HEAD]\r\nNAME=Motor 1.9 TDI \x96 volnob\xec" "h\r\n"
        "CHAN_NAME0=---\r\nCHAN_NAME1=---\r\nCHAN_NAME2=Vst\xf8ik\r\nCHAN_NAME3=---\r\n"
        "CHAN_NAME4=---\r\nCHAN_NAME5=---\r\nCHAN_NAME6=---\r\nCHAN_NAME7=---\r\n";
    const QByteArray actual = testsupport::ReadFileBytes(Path());
    EXPECT_EQ(actual.toStdString(), expected.toStdString());

    // Read back: the same values.
    Sets back;
    const TZozerWindows again = ReadZozerIni(Path(), Defaults(), back.live, back.log);
    EXPECT_EQ(again, w);
    EXPECT_EQ(back.log.Gui[7].Color, 0xFFFFFF80u);
    EXPECT_EQ(back.live.Description, s.live.Description);
    EXPECT_EQ(back.live.Gui[2].Caption, QStringLiteral("Vstřik"));
}

// Zozer.ini saved by a text editor in UTF-8 with the byte-order mark: its
// first section is read, the texts keep their letters, and the next save
// writes the file back in UTF-8 with the mark, a changed channel name with
// letters Windows-1250 lacks included. Such a name turns a Zozer.ini in
// Windows-1250 UTF-8 with the mark, its other texts as they read before.
TEST_F(ZozerIni, AFileSavedInUtf8WithTheMarkIsReadWholeAndSavedSo)
{
    struct Case {
        const char* what;
        QByteArray file;
        const char* description;   // as read
        QByteArray name;           // its line as saved
    };
    const Case cases[] = {
        {"UTF-8 with the mark",
         "\xEF\xBB\xBF[WINAPP]\r\nLeft=10\r\nTop=20\r\nState=0\r\n"
         "[LOG_HEAD]\r\nNAME=Sonda \xCE\xBB p\xC5\x99" "ed katalyz\xC3\xA1torem \xE2\x80\x93 m\xC4\x9B\xC5\x99" "en\xC3\xAD\r\n"
         "CHAN_NAME2=Vst\xC5\x99ik\r\n",
         "Sonda λ před katalyzátorem – měření",
         "\r\nNAME=Sonda \xCE\xBB p\xC5\x99" "ed katalyz\xC3\xA1torem \xE2\x80\x93 m\xC4\x9B\xC5\x99" "en\xC3\xAD\r\n"},
        {"Windows-1250",
         "[WINAPP]\r\nLeft=10\r\nTop=20\r\nState=0\r\n"
         "[LOG_HEAD]\r\nNAME=Sonda p\xF8" "ed katalyz\xE1torem \x96 m\xEC\xF8" "en\xED\r\nCHAN_NAME2=Vst\xF8ik\r\n",
         "Sonda před katalyzátorem – měření",
         "\r\nNAME=Sonda p\xC5\x99" "ed katalyz\xC3\xA1torem \xE2\x80\x93 m\xC4\x9B\xC5\x99" "en\xC3\xAD\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(c.file);
        Sets s;
        TZozerWindows w = ReadZozerIni(Path(), Defaults(), s.live, s.log);
        EXPECT_EQ(w.Left, 10);
        EXPECT_EQ(w.Top, 20);
        EXPECT_EQ(w.State, 0);
        EXPECT_EQ(s.live.Description, QString::fromUtf8(c.description));
        EXPECT_EQ(s.live.Gui[2].Caption, QStringLiteral("Vstřik"));
        s.live.Gui[0].Caption = QString::fromUtf8("λ1 😀");
        w.Left = 11;
        ASSERT_TRUE(WriteZozerIni(Path(), w, s.live, s.log));
        const QByteArray saved = testsupport::ReadFileBytes(Path());
        EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF[WINAPP]\r\nLeft=11\r\nTop=20\r\n")) << saved.toStdString();
        EXPECT_TRUE(saved.contains(c.name)) << saved.toStdString();
        EXPECT_TRUE(saved.contains("\r\nCHAN_NAME0=\xCE\xBB" "1 \xF0\x9F\x98\x80\r\n")) << saved.toStdString();
        EXPECT_EQ(saved.count("[WINAPP]"), 1);
        Sets back;
        EXPECT_EQ(ReadZozerIni(Path(), Defaults(), back.live, back.log).Left, 11);
        EXPECT_EQ(back.live.Description, s.live.Description);
        EXPECT_EQ(back.live.Gui[0].Caption, QString::fromUtf8("λ1 😀"));
        EXPECT_EQ(back.live.Gui[2].Caption, QStringLiteral("Vstřik"));
    }
}

// A window the user did not change in a session is saved where it was
// read, whatever place the program gave it (on a smaller screen, clear of
// the others), or where another Zozer saved it since: with nothing changed
// the places come back byte for byte. A
// window the user changed is saved where it is now, and so is a key the
// file did not hold, held as no number, or a state the window does not
// know (it took its default, which is where the window is). A place far
// off, held at the limit when read, stays in the file as it was. The
// half-grid flag and the layout are what the windows have now.
namespace {

// The places as Zozer saved them on a screen of 1600 x 1000.
const QByteArray kLarge = "[WINAPP]\r\nLeft=100\r\nTop=80\r\nWidth=1400\r\nHeight=850\r\nState=2\r\n"
                          "\r\n[WINM]\r\nLeft=4\r\nTop=4\r\nWidth=1200\r\nHeight=700\r\nHGrid=1\r\n"
                          "\r\n[WINC]\r\nLeft=4\r\nTop=742\r\nLayout=0\r\n"
                          "\r\n[WINT]\r\nLeft=900\r\nTop=742\r\n"
                          "\r\n[WINR]\r\nLeft=1150\r\nTop=500\r\n";

} // namespace

TEST_F(ZozerIni, AWindowTheUserDidNotChangeIsSavedWhereItWasRead)
{
    const QByteArray large = kLarge;
    // Where the windows are at the close of a session on 1024 x 768, the
    // main window shown normal.
    TZozerWindows now;
    now.State = 0;
    now.Left = 1;
    now.Top = 20;
    now.Width = 1022;
    now.Height = 743;
    now.ViewLeft = 4;
    now.ViewTop = 4;
    now.ViewWidth = 1016;
    now.ViewHeight = 370;
    now.ChanLeft = 4;
    now.ChanTop = 550;
    now.TimeLeft = 827;
    now.TimeTop = 516;
    now.RecLeft = 400;
    now.RecTop = 378;
    using W = TZozerWindows;
    using Fields = std::vector<int W::*>;
    const Fields main{&W::Left, &W::Top, &W::Width, &W::Height};
    const Fields view{&W::ViewLeft, &W::ViewTop, &W::ViewWidth, &W::ViewHeight};
    const struct {
        const char* what;
        QByteArray file;
        unsigned changed;
        Fields fromNow;   // the values saved from `now`; the others as read
    } cases[] = {
        {"nothing changed", large, 0, {}},
        {"the recorder moved", large, ZozerRecorderPanel, {&W::RecLeft, &W::RecTop}},
        {"the main window un-maximised", large, ZozerMainState, {&W::State}},
        {"the main window moved", large, ZozerMainPlace, main},
        {"the view sized", large, ZozerMainView, view},
        {"the channel and timebase panels moved", large, ZozerChannelPanel | ZozerTimebasePanel,
         {&W::ChanLeft, &W::ChanTop, &W::TimeLeft, &W::TimeTop}},
        {"every window changed", large, ZozerAllWindows,
         {&W::State, &W::Left, &W::Top, &W::Width, &W::Height, &W::ViewLeft, &W::ViewTop, &W::ViewWidth,
          &W::ViewHeight, &W::ChanLeft, &W::ChanTop, &W::TimeLeft, &W::TimeTop, &W::RecLeft, &W::RecTop}},
        {"no file", QByteArray(), 0,
         {&W::State, &W::Left, &W::Top, &W::Width, &W::Height, &W::ViewLeft, &W::ViewTop, &W::ViewWidth,
          &W::ViewHeight, &W::ChanLeft, &W::ChanTop, &W::TimeLeft, &W::TimeTop, &W::RecLeft, &W::RecTop}},
        {"no timebase panel, no view size", "[WINM]\r\nLeft=4\r\nTop=4\r\n[WINC]\r\nLeft=4\r\nTop=742\r\n", 0,
         {&W::State, &W::Left, &W::Top, &W::Width, &W::Height, &W::ViewWidth, &W::ViewHeight, &W::TimeLeft,
          &W::TimeTop, &W::RecLeft, &W::RecTop}},
        {"a state the window does not know, places that are no numbers",
         "[WINAPP]\r\nState=7\r\nLeft=abc\r\nTop=\r\nWidth=1400\r\nHeight=99999999999\r\n", 0,
         {&W::State, &W::Left, &W::Top, &W::Height, &W::ViewLeft, &W::ViewTop, &W::ViewWidth, &W::ViewHeight,
          &W::ChanLeft, &W::ChanTop, &W::TimeLeft, &W::TimeTop, &W::RecLeft, &W::RecTop}},
        {"far off", "[WINAPP]\r\nState=0\r\nLeft=-2147483647\r\nTop=0x7FFFFFFF\r\nWidth=40000\r\nHeight=700\r\n"
                    "[WINM]\r\nLeft=-2147483648\r\nTop=4\r\nWidth=2147483647\r\nHeight=-5\r\n",
         0,
         {&W::ChanLeft, &W::ChanTop, &W::TimeLeft, &W::TimeTop, &W::RecLeft, &W::RecTop}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(Path());
        if (!c.file.isNull())
            Write(c.file);
        Sets s;
        TZozerKeysHeld held = 0, unchanged = 0;
        const TZozerWindows read = ReadZozerIni(Path(), Defaults(), s.live, s.log, &held);
        const TZozerWindows places = PlacesToSave(now, read, held, c.changed, &unchanged);
        ASSERT_TRUE(WriteZozerIni(Path(), places, s.live, s.log, nullptr, unchanged));
        TZozerWindows expected = read;
        for (int W::*field : c.fromNow)
            expected.*field = now.*field;
        expected.HGrid = now.HGrid;
        expected.ChanVertical = now.ChanVertical;
        EXPECT_EQ(ReadZozerPlaces(Path(), Defaults()), expected);
        if (c.file == large && c.changed == 0) {
            const QByteArray written = testsupport::ReadFileBytes(Path());
            EXPECT_EQ(written.left(large.size()).toStdString(), large.toStdString());
        }
    }
    // Left as the file holds it, past the limit.
    EXPECT_TRUE(testsupport::ReadFileBytes(Path()).startsWith("[WINAPP]\r\nState=0\r\nLeft=-2147483647\r\n"));

    // Another Zozer saved the file between this one's reading and saving:
    // what this one did not change stays as the other saved it; where the
    // file is gone, it is written as read.
    const QByteArray other = "[WINAPP]\r\nLeft=0\r\nTop=0\r\nWidth=1024\r\nHeight=768\r\nState=0\r\n"
                             "\r\n[WINM]\r\nLeft=10\r\nTop=10\r\nWidth=900\r\nHeight=500\r\nHGrid=1\r\n"
                             "\r\n[WINC]\r\nLeft=20\r\nTop=600\r\nLayout=0\r\n"
                             "\r\n[WINT]\r\nLeft=700\r\nTop=600\r\n"
                             "\r\n[WINR]\r\nLeft=300\r\nTop=200\r\n";
    // A place the file did not hold when this one read it, which another
    // Zozer saved meanwhile, stays as that one saved it too.
    const QByteArray noRecorder = QByteArray(large).replace("\r\n[WINR]\r\nLeft=1150\r\nTop=500\r\n", "");
    ASSERT_NE(noRecorder, large);
    const struct {
        const char* what;
        bool gone;     // the file removed meanwhile, else the other saved
        bool lacked;   // read without the recorder's place
    } meanwhile[] = {{"another Zozer saved meanwhile", false, false},
                     {"the file removed meanwhile", true, false},
                     {"no recorder's place when read, another Zozer saved one meanwhile", false, true}};
    for (const auto& [what, gone, lacked] : meanwhile) {
        SCOPED_TRACE(what);
        Write(lacked ? noRecorder : large);
        Sets s;
        TZozerKeysHeld held = 0, unchanged = 0;
        const TZozerWindows read = ReadZozerIni(Path(), Defaults(), s.live, s.log, &held);
        if (gone)
            ASSERT_TRUE(QFile::remove(Path()));
        else
            Write(other);
        const TZozerWindows places = PlacesToSave(now, read, held, ZozerTimebasePanel, &unchanged);
        ASSERT_TRUE(WriteZozerIni(Path(), places, s.live, s.log, nullptr, unchanged));
        const QByteArray written = testsupport::ReadFileBytes(Path());
        if (gone) {
            EXPECT_EQ(written.left(large.size()).toStdString(),
                      QByteArray(large).replace("[WINT]\r\nLeft=900\r\nTop=742", "[WINT]\r\nLeft=827\r\nTop=516")
                          .toStdString());
        } else {
            EXPECT_EQ(written.left(other.size()).toStdString(),
                      QByteArray(other).replace("[WINT]\r\nLeft=700\r\nTop=600", "[WINT]\r\nLeft=827\r\nTop=516")
                          .toStdString());
        }
    }

    // The half-grid flag and the layout follow the windows, changed or not.
    Write(large);
    Sets s;
    TZozerKeysHeld held = 0;
    const TZozerWindows read = ReadZozerIni(Path(), Defaults(), s.live, s.log, &held);
    TZozerWindows flags = now;
    flags.HGrid = false;
    flags.ChanVertical = true;
    ASSERT_TRUE(WriteZozerIni(Path(), PlacesToSave(flags, read, held, 0), s.live, s.log));
    const TZozerWindows back = ReadZozerPlaces(Path(), Defaults());
    EXPECT_FALSE(back.HGrid);
    EXPECT_TRUE(back.ChanVertical);
    EXPECT_EQ(back.RecLeft, 1150);
}

// Every key besides the places likewise: a value the user did not change
// in the session (the half-grid flag, the layout, a colour, the log head's
// description or a channel name) keeps the file's line at the close, byte
// for byte, as another Zozer saved it meanwhile; one the user changed is
// written. A value changed and set back is no change, and a layout chosen
// is a change of the layout whatever it is now. Where the file no longer
// holds a key, or holds a number key as no number, it is written from the
// session.
TEST_F(ZozerIni, AValueTheUserDidNotChangeKeepsTheFilesLine)
{
    // What another Zozer saved while this one ran: other values, some
    // spelt by hand.
    const QByteArray other = [&] {
        Write(kLarge);
        Sets o;
        TZozerWindows w = ReadZozerIni(Path(), Defaults(), o.live, o.log);
        o.live.Gui[0].Color = 0x00FF00;
        o.log.Gui[3].Color = 0x000001;
        o.live.ColBack = 0x808080;
        o.live.ColCursV = 0x0000FF;
        o.live.Description = QStringLiteral("Beta");
        o.live.Gui[4].Caption = QStringLiteral("Vstřik");
        w.ChanVertical = true;
        EXPECT_TRUE(WriteZozerIni(Path(), w, o.live, o.log));
        QByteArray bytes = testsupport::ReadFileBytes(Path());
        for (const auto& [written, spelt] : {std::pair<QByteArray, QByteArray>{"\r\nCH0=65280\r\n", "\r\nCH0=0xFF00\r\n"},
                                             {"\r\nHGrid=1\r\n", "\r\nHGrid=01\r\n"},
                                             {"\r\nNAME=Beta\r\n", "\r\nNAME= Beta\t\r\n"}}) {
            EXPECT_EQ(bytes.count(written), 1) << written.toStdString();
            bytes.replace(written, spelt);
        }
        return bytes;
    }();
    // The same, two number keys held as no number.
    const QByteArray noNumbers = QByteArray(other).replace("\r\nCH0=0xFF00\r\n", "\r\nCH0=green\r\n")
                                     .replace("\r\nHGrid=01\r\n", "\r\nHGrid=\r\n");
    using Lines = std::vector<std::tuple<const char*, const char*, QString>>;
    enum Meanwhile { OtherSaved, Removed, NoNumbers };
    const struct {
        const char* what;
        std::function<void(Sets&, TZozerWindows&)> edit;   // what the user changed
        unsigned changed;
        Meanwhile meanwhile;
        Lines written;   // the lines written from the session (OtherSaved, NoNumbers)
    } cases[] = {
        {"nothing changed", [](Sets&, TZozerWindows&) {}, 0, OtherSaved, {}},
        {"the description typed", [](Sets& s, TZozerWindows&) { s.live.Description = QStringLiteral("Alpha"); }, 0,
         OtherSaved, {{"LOG_HEAD", "NAME", QStringLiteral("Alpha")}}},
        {"a channel name and a log channel's colour",
         [](Sets& s, TZozerWindows&) {
             s.live.Gui[4].Caption = QStringLiteral("Nový");
             s.log.Gui[3].Color = 0x123456;
         },
         0, OtherSaved, {{"LOG_HEAD", "CHAN_NAME4", QStringLiteral("Nový")}, {"COLORS", "CHL3", QStringLiteral("1193046")}}},
        {"the background and a cursor colour, in both sets",
         [](Sets& s, TZozerWindows&) {
             s.live.ColBack = s.log.ColBack = 0xFFFFFF;
             s.live.ColCursH = s.log.ColCursH = 0x80000005;
         },
         0, OtherSaved, {{"COLORS", "BACK", QStringLiteral("16777215")}, {"COLORS", "CURSH", QStringLiteral("-2147483643")}}},
        {"the half grid", [](Sets&, TZozerWindows& w) { w.HGrid = false; }, 0, OtherSaved,
         {{"WINM", "HGrid", QStringLiteral("0")}}},
        {"changed and set back",
         [](Sets& s, TZozerWindows& w) {
             s.live.Description = QStringLiteral("Alpha");
             s.live.Description = QStringLiteral("New");
             s.live.Gui[0].Color = 0x123456;
             s.live.Gui[0].Color = 0x0000FF;
             w.HGrid = !w.HGrid;
             w.HGrid = !w.HGrid;
         },
         0, OtherSaved, {}},
        {"a layout chosen, the channel panel in rows as read", [](Sets&, TZozerWindows&) {}, ZozerLayoutChosen,
         OtherSaved, {{"WINC", "Layout", QStringLiteral("0")}}},
        {"the description typed, the file removed meanwhile",
         [](Sets& s, TZozerWindows&) { s.live.Description = QStringLiteral("Alpha"); }, 0, Removed, {}},
        {"nothing changed, number keys held as no number", [](Sets&, TZozerWindows&) {}, 0, NoNumbers,
         {{"COLORS", "CH0", QStringLiteral("255")}, {"WINM", "HGrid", QStringLiteral("1")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Write(kLarge);
        Sets s;
        TZozerKeysHeld held = 0, unchanged = 0;
        const TZozerWindows read = ReadZozerIni(Path(), Defaults(), s.live, s.log, &held);
        const TZozerValues values = ValuesOf(s.live, s.log);
        TZozerWindows now = read;
        c.edit(s, now);
        if (c.meanwhile == Removed)
            ASSERT_TRUE(QFile::remove(Path()));
        else
            Write(c.meanwhile == NoNumbers ? noNumbers : other);
        const TZozerWindows places = PlacesToSave(now, read, held, c.changed, &unchanged);
        unchanged |= ValuesUnchanged(now, ValuesOf(s.live, s.log), read, values, c.changed);
        ASSERT_TRUE(WriteZozerIni(Path(), places, s.live, s.log, nullptr, unchanged));
        QByteArray expected;
        if (c.meanwhile == Removed) {
            // Written whole, as a file that was not there.
            const QString fresh = m_dir.path() + QStringLiteral("/fresh.ini");
            ASSERT_TRUE(WriteZozerIni(fresh, places, s.live, s.log));
            expected = testsupport::ReadFileBytes(fresh);
            EXPECT_TRUE(expected.contains("\r\nNAME=Alpha\r\n"));
        } else {
            platform::TIniFile ini = platform::TIniFile::FromText(c.meanwhile == NoNumbers ? noNumbers : other);
            for (const auto& [section, key, value] : c.written)
                ini.WriteString(QString::fromLatin1(section), QString::fromLatin1(key), value);
            expected = ini.Text();
        }
        EXPECT_EQ(testsupport::ReadFileBytes(Path()).toStdString(), expected.toStdString());
    }
}

// Whether the main window still stands where the program put it: a window
// manager that frames it moves it by its frame (its top-left corner on the
// place, the inside by the frame below and right of it), fits the frame
// inside the place or the screen, or restores it from maximised to that;
// anything more is the user's move or size.
TEST(ZozerWindowPlace, TheMainWindowIsChangedOnlyByMoreThanItsFrame)
{
    const QRect placed(100, 80, 1400, 850);
    const QRect screen(0, 0, 1024, 768);   // a place brought onto a screen before the frame was known
    const QMargins frame(1, 20, 1, 5);
    const struct {
        const char* what;
        QRect placed, now;
        QMargins frame;
        bool still;
    } cases[] = {
        {"where it was put", placed, placed, frame, true},
        {"its frame's corner on the place", placed, placed.translated(1, 20), frame, true},
        {"its frame fitted into the place", placed, placed.marginsRemoved(frame), frame, true},
        {"a screen-sized place restored framed", screen, QRect(1, 20, 1022, 743), frame, true},
        {"no frame, where it was put", placed, placed, QMargins(), true},
        {"no frame, a pixel off", placed, placed.translated(1, 0), QMargins(), false},
        {"dragged 3 pixels right", placed, placed.translated(3, 0), frame, false},
        {"dragged 40 pixels right", placed, placed.translated(40, 0), frame, false},
        {"dragged 26 pixels down", placed, placed.translated(0, 26), frame, false},
        {"made 30 pixels wider", placed, placed.adjusted(0, 0, 30, 0), frame, false},
        {"made 10 pixels lower", placed, placed.adjusted(0, 0, 0, -10), frame, true},
        {"made 40 pixels lower", placed, placed.adjusted(0, 0, 0, -40), frame, false},
        {"moved into the screen's corner", placed, QRect(1, 20, 1400, 850), frame, false},
        {"far off", placed, QRect(-32767, -32767, 32767, 32767), frame, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StillWherePlaced(c.now, c.placed, c.frame), c.still);
    }
}

// The main view ends inside the client area: the file's default width (the
// whole client width from a left edge of 4) and a view saved on a larger
// screen are narrowed or lowered, never below the view's minimum size.
TEST(ZozerViewPlace, TheMainViewEndsInsideTheClientArea)
{
    struct Case {
        const char* what;
        QRect view;
        QRect expected;
    };
    const QSize minimum(250, 150);
    const Case cases[] = {
        {"inside", QRect(4, 4, 600, 400), QRect(4, 4, 600, 400)},
        {"ending on the margin", QRect(4, 4, 992, 552), QRect(4, 4, 992, 552)},
        {"the default width", QRect(4, 4, 1000, 382), QRect(4, 4, 992, 382)},
        {"saved on a larger screen", QRect(100, 50, 1800, 1000), QRect(100, 50, 896, 506)},
        {"no room for the minimum", QRect(900, 500, 600, 400), QRect(900, 500, 250, 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ViewInsideClient(c.view, 1000, 560, minimum), c.expected);
    }
}

// The main window's saved place on a desktop of one, two or three screens
// (their available areas): a place whose frame lies on the screens is kept
// as saved, also across two of them; any other comes inside the screen its
// frame overlaps most (the nearest when it overlaps none), frame included,
// so that the title bar is never above the area; far off or larger than
// the screen, as a damaged file holds it, it comes inside whole; the sums
// of place, size and frame never run over an int.
TEST(ZozerWindowPlace, ThePlaceComesInsideTheScreen)
{
    const int L = kZozerPlaceLimit;
    const std::vector<QRect> one{QRect(0, 24, 1024, 744)}; // a panel above
    // A large screen with a panel below, a smaller one right of it.
    const std::vector<QRect> sideBySide{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1280, 1024)};
    // The second screen left of the first, lower, at negative coordinates.
    const std::vector<QRect> leftOfIt{QRect(0, 0, 1920, 1080), QRect(-1280, 200, 1280, 1024)};
    // Three: one above and left of the first, one right of it and lower.
    const std::vector<QRect> three{QRect(0, 0, 1920, 1080), QRect(-1024, -168, 1024, 768),
                                   QRect(1920, 300, 1280, 720)};
    const QMargins none, frame(4, 24, 4, 4); // a title bar 24 high
    struct Case {
        const char* what;
        const std::vector<QRect>& screens;
        QMargins frame;
        QRect place;
        QRect expected;
    };
    const Case cases[] = {
        {"inside", one, none, QRect(0, 40, 1024, 700), QRect(0, 40, 1024, 700)},
        {"far to the left, as large as a window can be", one, none, QRect(-L, 0, L, L), QRect(0, 24, 1024, 744)},
        {"the file's own extreme", one, none, QRect(-2147483647, 0, L, L), QRect(0, 24, 1024, 744)},
        {"far to the right and below", one, none, QRect(L, L, L, L), QRect(0, 24, 1024, 744)},
        {"past the right edge", one, none, QRect(200, 100, 1024, 600), QRect(0, 100, 1024, 600)},
        {"past the bottom edge", one, none, QRect(0, 500, 1024, 600), QRect(0, 168, 1024, 600)},
        {"above the top", one, none, QRect(0, -300, 1024, 600), QRect(0, 24, 1024, 600)},
        {"smaller than the minimum", one, none, QRect(5, 30, 10, 10), QRect(0, 30, 1024, 600)},
        {"no size at all", one, none, QRect(-L, -L, 0, 0), QRect(0, 24, 1024, 600)},
        {"a screen smaller than the minimum: the top-left corner shows", {QRect(0, 0, 800, 480)}, none,
         QRect(-L, 500, L, L), QRect(0, 0, 1024, 600)},
        // The frame's top, with the title bar, never above the area.
        {"framed, above the top (Top=-300)", one, frame, QRect(4, -300, 1016, 600), QRect(4, 48, 1016, 600)},
        {"framed, at the area's top: the title bar above it", one, frame, QRect(4, 24, 1016, 600),
         QRect(4, 48, 1016, 600)},
        {"framed, the title bar at the area's top", one, frame, QRect(4, 48, 1016, 600), QRect(4, 48, 1016, 600)},
        {"framed, in the screen's corner", {QRect(0, 0, 1024, 768)}, frame, QRect(0, 0, 1016, 600),
         QRect(4, 24, 1016, 600)},
        // Two screens side by side.
        {"on the right screen, hanging below its edge", sideBySide, frame, QRect(2000, 700, 1100, 700),
         QRect(2000, 320, 1100, 700)},
        {"spanning both, inside the desktop", sideBySide, frame, QRect(1500, 100, 1100, 700),
         QRect(1500, 100, 1100, 700)},
        {"spanning both, below the smaller one's edge: on the one it overlaps most", sideBySide, frame,
         QRect(1500, 300, 1100, 750), QRect(1924, 270, 1100, 750)},
        {"spanning both, more of it on the left", sideBySide, frame, QRect(1000, 300, 1100, 750),
         QRect(816, 286, 1100, 750)},
        {"below both, off the desktop: the nearest", sideBySide, none, QRect(2600, 5000, 1100, 700),
         QRect(2100, 324, 1100, 700)},
        // A screen at negative coordinates.
        {"on the left screen, as saved", leftOfIt, frame, QRect(-1200, 300, 1100, 700), QRect(-1200, 300, 1100, 700)},
        {"far left of the left screen", leftOfIt, frame, QRect(-30000, 400, 1100, 700), QRect(-1276, 400, 1100, 700)},
        {"above the left screen's top", leftOfIt, frame, QRect(-1100, 100, 1100, 600), QRect(-1104, 224, 1100, 600)},
        // Three screens.
        {"mostly on the one above and left", three, frame, QRect(-600, -100, 1100, 650),
         QRect(-1020, -100, 1016, 650)},
        {"spanning the first and the lower right one", three, frame, QRect(1700, 400, 1100, 600),
         QRect(1700, 400, 1100, 600)},
        {"spanning those two, above the lower one's top", three, frame, QRect(1700, 200, 1100, 600),
         QRect(1924, 324, 1100, 600)},
        {"spanning all three's corners", three, frame, QRect(-200, -50, 2300, 600), QRect(4, 24, 1912, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window's minimum size, less what the frame takes of it.
        const QSize minimum = QSize(1024, 600) - QSize(c.frame.left() + c.frame.right(), c.frame.top() + c.frame.bottom());
        const QRect r = PlaceOnScreens(c.place, c.frame, c.screens, minimum);
        EXPECT_EQ(r, c.expected);
        // Its frame's corners, the title bar's first, on a screen.
        const QRect outer = r.marginsAdded(c.frame);
        for (const QPoint corner : {outer.topLeft(), outer.topRight(), outer.bottomLeft(), outer.bottomRight()})
            if (c.screens[0].width() >= minimum.width())
                EXPECT_TRUE(std::any_of(c.screens.begin(), c.screens.end(),
                                        [&](const QRect& s) { return s.contains(corner); }))
                    << corner.x() << "," << corner.y();
    }
}

// The panels of the client area: one that is not wholly inside the area is
// moved wholly in, keeping its size, and does not land on the panels already
// in place: it takes the nearest place 4 pixels clear of them, and clear of
// the main view where there is room, else over as little of the view as
// there is; one that stands inside, clear of them, is left alone.
TEST(ZozerWindowPlace, AChildWindowStartingOutsideTheClientAreaComesIn)
{
    const int L = kZozerPlaceLimit;
    struct Case {
        const char* what;
        QRect window;
        std::vector<QRect> others;
        QPoint expected;
        QRect view = QRect();
    };
    const QRect movedIn(600, 430, 400, 130); // a panel brought in to the bottom right corner
    const Case cases[] = {
        {"inside", QRect(4, 4, 600, 400), {}, QPoint(4, 4)},
        {"starting inside, ending outside: wholly in", QRect(900, 500, 600, 400), {}, QPoint(400, 160)},
        {"far to the left, larger than the area: its corner on the area's", QRect(-L, 4, L, L), {}, QPoint(0, 0)},
        {"left of the area", QRect(-2147483647, 4, 400, 130), {}, QPoint(0, 4)},
        {"above the area", QRect(10, -L, 400, 130), {}, QPoint(10, 0)},
        {"right of and below the area", QRect(L, L, 400, 130), {}, QPoint(600, 430)},
        {"right of the area, wider than it", QRect(1000, 20, 1200, 130), {}, QPoint(0, 20)},
        {"a second one brought to the same corner: above the first", QRect(L, L, 400, 130), {movedIn},
         QPoint(600, 296)},
        {"a third one there: above the second", QRect(L, L, 300, 130), {movedIn, QRect(600, 296, 400, 130)},
         QPoint(700, 162)},
        {"beside a tall one at the right edge", QRect(L, L, 480, 40), {QRect(500, 20, 500, 540)}, QPoint(16, 520)},
        {"from the left onto a panel at the left edge", QRect(-L, 4, 300, 200), {QRect(0, 0, 400, 300)},
         QPoint(0, 304)},
        {"from the left, a panel at negative coordinates beside one", QRect(-500, 100, 300, 200),
         {QRect(-100, 0, 400, 300)}, QPoint(0, 304)},
        {"no room anywhere: where it was brought", QRect(L, L, 400, 130), {QRect(0, 0, 1000, 560)},
         QPoint(600, 430)},
        // With the main view.
        {"inside, clear of the view", QRect(600, 430, 400, 130), {}, QPoint(600, 430), QRect(4, 4, 500, 300)},
        {"over the view, room beside it", QRect(300, 100, 400, 130), {}, QPoint(508, 100), QRect(4, 4, 500, 300)},
        {"over a view that fills the area: covering least of it", QRect(300, L, 400, 130), {}, QPoint(300, 430),
         QRect(4, 4, 992, 552)},
        {"beside a panel, over a view that fills the area: in the same row", QRect(300, L, 400, 130),
         {QRect(0, 430, 296, 130)}, QPoint(300, 430), QRect(4, 4, 992, 552)},
        {"the same row taken: beside it rather than above", QRect(100, L, 400, 130),
         {QRect(0, 430, 296, 130)}, QPoint(300, 430), QRect(4, 4, 992, 552)},
        {"beside a panel the user put over the view: clear of the view, though farther", QRect(L, 350, 400, 130),
         {QRect(100, 300, 400, 130)}, QPoint(600, 408), QRect(4, 4, 700, 400)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PanelInsideClient(c.window, c.others, 1000, 560, c.view), c.expected);
    }
    // With the view's own rule after it, a view saved far off at the largest
    // size ends inside the area.
    EXPECT_EQ(ViewInsideClient(StartInsideClient(QRect(-L, 4, L, L), 1000, 560), 1000, 560, QSize(250, 150)),
              QRect(0, 4, 996, 552));
}

// The main view and the three panels of the client area, placed from the
// file on screens of several sizes (the workshop's smallest, 1024 x 768;
// 1280 x 800; 1920 x 1080: their client areas when the main window is
// maximised there; where the screen lies on the desktop, also at negative
// coordinates, does not matter here, as these places are the client area's
// own), from places saved there and on larger screens: each panel lies
// wholly inside the area, none over another panel, none over the main view
// unless the user had put it there, the view not below its minimum size;
// places that are fine stay exactly as saved.
TEST(ZozerWindowPlace, TheMainViewAndThePanelsStayClearOfEachOtherInside)
{
    const int L = kZozerPlaceLimit;
    const QSize minimum(250, 150);
    // The panels' sizes: the channel panel in rows and as a column, the
    // timebase panel, the recorder.
    const QSize rows(608, 158), column(158, 548), timebase(197, 192), recorder(423, 168);
    const QSize at1024(1020, 723), at1280(1276, 755), at1920(1916, 1035);
    struct Case {
        const char* what;
        QSize client;
        QRect view;
        std::vector<QRect> panels;
        QRect expectedView;
        std::vector<QPoint> expected;
    };
    // The file's defaults on a 1920 x 1080 screen.
    const QRect view1920(4, 4, 1908, 829);
    const std::vector<QRect> row1920{QRect(QPoint(4, 837), rows), QRect(QPoint(616, 837), timebase),
                                     QRect(QPoint(817, 837), recorder)};
    // Saved on a 2560 x 1440 screen.
    const QRect view2560(4, 4, 2548, 1200);
    const std::vector<QRect> row2560{QRect(QPoint(4, 1220), rows), QRect(QPoint(616, 1220), timebase),
                                     QRect(QPoint(1900, 1220), recorder)};
    // The controls on the right, laid out on a 1920 x 1080 screen.
    const QRect viewRight(4, 4, 1461, 999);
    const std::vector<QRect> right1920{QRect(QPoint(1734, 283), column), QRect(QPoint(1533, 639), timebase),
                                       QRect(QPoint(1469, 835), recorder)};
    const Case cases[] = {
        {"the defaults on their own screen: as saved", at1920, view1920, row1920, view1920,
         {QPoint(4, 837), QPoint(616, 837), QPoint(817, 837)}},
        {"the controls on the right on their own screen: as saved", at1920, viewRight, right1920, viewRight,
         {QPoint(1734, 283), QPoint(1533, 639), QPoint(1469, 835)}},
        // The view ends above the row the panels come into; a recorder
        // that finds no room in the row goes above it.
        {"the defaults of 1920 on 1280 x 800", at1280, view1920, row1920, QRect(4, 4, 1268, 555),
         {QPoint(4, 597), QPoint(616, 563), QPoint(817, 587)}},
        {"the defaults of 1920 on 1024 x 768", at1024, view1920, row1920, QRect(4, 4, 1012, 385),
         {QPoint(4, 565), QPoint(616, 531), QPoint(189, 393)}},
        {"saved on 2560 x 1440, on 1920 x 1080", at1920, view2560, row2560, QRect(4, 4, 1908, 835),
         {QPoint(4, 877), QPoint(616, 843), QPoint(1493, 867)}},
        {"saved on 2560 x 1440, on 1280 x 800", at1280, view2560, row2560, QRect(4, 4, 1268, 555),
         {QPoint(4, 597), QPoint(616, 563), QPoint(853, 587)}},
        {"saved on 2560 x 1440, on 1024 x 768", at1024, view2560, row2560, QRect(4, 4, 1012, 385),
         {QPoint(4, 565), QPoint(616, 531), QPoint(189, 393)}},
        // The column stays at the right edge, the view left of it.
        {"the controls on the right of 1920, on 1280 x 800", at1280, viewRight, right1920, QRect(4, 4, 1071, 579),
         {QPoint(1118, 207), QPoint(1079, 11), QPoint(691, 587)}},
        {"the controls on the right of 1920, on 1024 x 768", at1024, viewRight, right1920, QRect(4, 4, 854, 523),
         {QPoint(862, 175), QPoint(661, 531), QPoint(234, 555)}},
        {"the channel panel at x 1250 on 1280 x 800", at1280, view1920,
         {QRect(QPoint(1250, 837), rows), QRect(QPoint(4, 837), timebase), QRect(QPoint(205, 837), recorder)},
         QRect(4, 4, 1268, 555), {QPoint(668, 597), QPoint(4, 563), QPoint(205, 587)}},
        {"the file's defaults on 1024 x 768: the recorder past the right edge", at1024, QRect(4, 4, 1020, 517),
         {QRect(QPoint(4, 525), rows), QRect(QPoint(616, 525), timebase), QRect(QPoint(817, 525), recorder)},
         QRect(4, 4, 1012, 345), {QPoint(4, 525), QPoint(616, 525), QPoint(597, 353)}},
        {"panels dragged partly off to the left and the top", at1920, QRect(300, 200, 1200, 600),
         {QRect(QPoint(-100, -20), rows), QRect(QPoint(1800, -50), timebase), QRect(QPoint(1000, 850), recorder)},
         QRect(300, 200, 1200, 600), {QPoint(0, 0), QPoint(1719, 0), QPoint(1000, 850)}},
        // Places that fit stay as the user put them, a panel over the view
        // or over another panel included.
        {"a panel over a smaller view: where the user put it", at1920, QRect(4, 4, 900, 600),
         {QRect(QPoint(400, 500), rows), QRect(QPoint(1100, 300), timebase), QRect(QPoint(1300, 300), recorder)},
         QRect(4, 4, 900, 600), {QPoint(400, 500), QPoint(1100, 300), QPoint(1300, 300)}},
        {"the channel panel and the recorder dragged over the view, the same window", QSize(1280, 964),
         QRect(4, 4, 1272, 758),
         {QRect(QPoint(124, 366), rows), QRect(QPoint(616, 766), timebase), QRect(QPoint(689, 252), recorder)},
         QRect(4, 4, 1272, 758), {QPoint(124, 366), QPoint(616, 766), QPoint(689, 252)}},
        {"panels over each other", at1024, QRect(4, 4, 1012, 385),
         {QRect(QPoint(4, 400), rows), QRect(QPoint(300, 450), timebase), QRect(QPoint(500, 420), recorder)},
         QRect(4, 4, 1012, 385), {QPoint(4, 400), QPoint(300, 450), QPoint(500, 420)}},
        // Only what does not fit moves.
        // A panel the user put over the view comes in the least way that
        // keeps it clear of the panels, and the view does not give way to
        // it; only the view may stay under a panel brought in.
        {"a view from a larger screen, panels put over it: the one that fits stays, the other comes in the least way",
         at1024, QRect(4, 4, 1500, 900),
         {QRect(QPoint(200, 300), rows), QRect(QPoint(616, 920), timebase), QRect(QPoint(1100, 300), recorder)},
         QRect(4, 4, 1012, 523), {QPoint(200, 300), QPoint(616, 531), QPoint(597, 128)}},
        {"a panel over the view 2 px past the right edge: 2 px in, still over the view", at1920,
         QRect(4, 4, 1500, 900),
         {QRect(QPoint(4, 870), rows), QRect(QPoint(616, 837), timebase), QRect(QPoint(1495, 300), recorder)},
         QRect(4, 4, 1500, 900), {QPoint(4, 870), QPoint(616, 837), QPoint(1493, 300)}},
        {"a panel over another 2 px past the bottom edge: clear of it", at1024, QRect(4, 4, 1012, 385),
         {QRect(QPoint(4, 400), rows), QRect(QPoint(300, 533), timebase), QRect(QPoint(500, 100), recorder)},
         QRect(4, 4, 1012, 385), {QPoint(4, 400), QPoint(616, 531), QPoint(500, 100)}},
        {"a view saved off to the right comes in onto a panel: the view gives way", at1280, QRect(1500, 4, 900, 500),
         {QRect(QPoint(4, 560), rows), QRect(QPoint(700, 540), timebase), QRect(QPoint(100, 100), recorder)},
         QRect(527, 4, 745, 500), {QPoint(4, 560), QPoint(700, 540), QPoint(100, 100)}},
        {"a small view near the bottom right corner: at its minimum, moved in to end inside", at1024,
         QRect(900, 600, 100, 50), {}, QRect(766, 569, 250, 150), {}},
        {"everything far off, as large as a window can be", at1024, QRect(-L, -L, L, L),
         {QRect(QPoint(L, L), rows), QRect(QPoint(-L, 0), timebase), QRect(QPoint(0, -L), recorder)},
         QRect(0, 0, 1016, 389), {QPoint(412, 565), QPoint(0, 531), QPoint(201, 393)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TClientPlaces r = PlaceClientWindows(c.view, minimum, c.panels, c.client.width(), c.client.height());
        const QRect area(QPoint(0, 0), c.client);
        ASSERT_EQ(r.Panels.size(), c.panels.size());
        std::string shown = "view " + std::to_string(r.View.x()) + "," + std::to_string(r.View.y()) + " " +
                            std::to_string(r.View.width()) + "x" + std::to_string(r.View.height());
        for (const QRect& p : r.Panels)
            shown += ", " + std::to_string(p.x()) + "," + std::to_string(p.y());
        EXPECT_EQ(r.View, c.expectedView) << shown;
        ASSERT_EQ(c.expected.size(), r.Panels.size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(r.Panels[i].topLeft(), c.expected[i]) << shown;
        EXPECT_TRUE(area.contains(r.View)) << shown;
        EXPECT_GE(r.View.width(), minimum.width()) << shown;
        EXPECT_GE(r.View.height(), minimum.height()) << shown;
        // A window that fits stays exactly as saved (the view unless a panel
        // brought in lies over it, one that was not over it as saved); one
        // brought in lies clear of every other panel and, unless it was over
        // it as saved, of the view; the view that had to move lies clear of
        // every panel that was not over it as saved.
        const bool viewFits = area.contains(c.view) && c.view.width() >= minimum.width() &&
                              c.view.height() >= minimum.height();
        bool broughtOverView = false;
        for (size_t i = 0; i < r.Panels.size(); ++i)
            broughtOverView = broughtOverView || (!area.contains(c.panels[i]) && !c.panels[i].intersects(c.view) &&
                                                  r.Panels[i].intersects(c.view));
        if (viewFits && !broughtOverView)
            EXPECT_EQ(r.View, c.view) << shown;
        for (size_t i = 0; i < r.Panels.size(); ++i) {
            EXPECT_EQ(r.Panels[i].size(), c.panels[i].size());
            EXPECT_TRUE(area.contains(r.Panels[i])) << i << ": " << shown;
            if (area.contains(c.panels[i])) {
                EXPECT_EQ(r.Panels[i], c.panels[i]) << i << ": " << shown;
                if (!viewFits && !c.panels[i].intersects(c.view))
                    EXPECT_FALSE(r.Panels[i].intersects(r.View)) << i << ": " << shown;
                continue;
            }
            if (!c.panels[i].intersects(c.view))
                EXPECT_FALSE(r.Panels[i].intersects(r.View)) << i << ": " << shown;
            for (size_t j = 0; j < r.Panels.size(); ++j)
                if (j != i)
                    EXPECT_FALSE(r.Panels[i].intersects(r.Panels[j])) << i << " and " << j << ": " << shown;
        }
    }
}
