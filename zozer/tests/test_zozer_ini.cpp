// Zozer.ini: defaults for a missing file, section or key (including those
// that refer to values read before them), the two channel colour sets, the
// display colours shared by both sets, the exact bytes of a save, and the
// places brought onto the screen and into the client area.
#include "zozer/ZozerIni.h"
#include "testsupport/testsupport.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace zozer;

namespace {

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

// The main window's saved place inside a screen's available area: a place
// far off or larger than the screen, as a damaged file holds it, comes
// inside whole; the sums of place and size never run over an int.
TEST(ZozerWindowPlace, ThePlaceComesInsideTheScreen)
{
    const QRect screen(0, 24, 1024, 744);   // a panel above
    const QSize minimum(1024, 600);
    const int L = kZozerPlaceLimit;
    struct Case {
        const char* what;
        QRect place;
        QRect expected;
    };
    const Case cases[] = {
        {"inside", QRect(0, 40, 1024, 700), QRect(0, 40, 1024, 700)},
        {"far to the left, as large as a window can be", QRect(-L, 0, L, L), QRect(0, 24, 1024, 744)},
        {"the file's own extreme", QRect(-2147483647, 0, L, L), QRect(0, 24, 1024, 744)},
        {"far to the right and below", QRect(L, L, L, L), QRect(0, 24, 1024, 744)},
        {"past the right edge", QRect(200, 100, 1024, 600), QRect(0, 100, 1024, 600)},
        {"past the bottom edge", QRect(0, 500, 1024, 600), QRect(0, 168, 1024, 600)},
        {"above the top", QRect(0, -300, 1024, 600), QRect(0, 24, 1024, 600)},
        {"smaller than the minimum", QRect(5, 30, 10, 10), QRect(0, 30, 1024, 600)},
        {"no size at all", QRect(-L, -L, 0, 0), QRect(0, 24, 1024, 600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect r = PlaceInsideArea(c.place, screen, minimum);
        EXPECT_EQ(r, c.expected);
        EXPECT_TRUE(screen.contains(r));
    }
    // A screen smaller than the window's minimum: the top-left corner shows.
    EXPECT_EQ(PlaceInsideArea(QRect(-L, 500, L, L), QRect(0, 0, 800, 480), minimum), QRect(0, 0, 1024, 600));
}

// The windows of the client area: one whose place starts outside the area
// is moved in, keeping its size; one that starts inside is left alone.
TEST(ZozerWindowPlace, AChildWindowStartingOutsideTheClientAreaComesIn)
{
    const int L = kZozerPlaceLimit;
    struct Case {
        const char* what;
        QRect window;
        QRect expected;
    };
    const Case cases[] = {
        {"inside", QRect(4, 4, 600, 400), QRect(4, 4, 600, 400)},
        {"starting inside, ending outside", QRect(900, 500, 600, 400), QRect(900, 500, 600, 400)},
        {"far to the left", QRect(-L, 4, L, L), QRect(0, 4, L, L)},
        {"left of the area", QRect(-2147483647, 4, 400, 130), QRect(0, 4, 400, 130)},
        {"above the area", QRect(10, -L, 400, 130), QRect(10, 0, 400, 130)},
        {"right of and below the area", QRect(L, L, 400, 130), QRect(600, 430, 400, 130)},
        {"right of the area, wider than it", QRect(1000, 20, 1200, 130), QRect(0, 20, 1200, 130)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StartInsideClient(c.window, 1000, 560), c.expected);
    }
    // With the view's own rule after it, a view saved far off at the largest
    // size ends inside the area.
    EXPECT_EQ(ViewInsideClient(StartInsideClient(QRect(-L, 4, L, L), 1000, 560), 1000, 560, QSize(250, 150)),
              QRect(0, 4, 996, 552));
}
