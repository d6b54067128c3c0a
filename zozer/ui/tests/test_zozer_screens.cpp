// Zozer's main window on a desktop of four screens of different sizes, one
// of them at negative coordinates (offscreen): a saved place comes back on
// the screen it overlaps most, one across two screens inside the desktop is
// kept as saved, the title bar is never above a screen, a maximised window
// is maximised on its place's screen, and closed untouched the place is
// saved as read; on each screen the main view and the panels saved
// on a larger one come inside its client area clear of each other.
#include "zozer_fixture.h"
#include "platform/inifile.h"
#include "zozer/ui/Panels.h"
#include <QMdiArea>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>
#include <climits>
#include <string>

using namespace zozer;
using namespace zozertest;

namespace {

// The first screen, a smaller one right of it, one left of it, lower down,
// and a small one below it.
const QRect kFirst(0, 0, 1920, 1080);
const QRect kRight(1920, 0, 1280, 1024);
const QRect kLeft(-1280, 200, 1280, 1024);
const QRect kBelow(0, 1080, 1280, 800);

// The offscreen platform with those four screens, for the whole program.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment(
    "test_zozer_screens", {{QStringLiteral("first"), kFirst},
                           {QStringLiteral("right"), kRight},
                           {QStringLiteral("left"), kLeft},
                           {QStringLiteral("below"), kBelow}}));

std::string Text(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

} // namespace

TEST(ZozerScreens, ThePlaceComesBackOnTheScreenItOverlapsMost)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 4);
    testsupport::IsolatedHome home;
    Answers answers;
    const struct {
        const char* what;
        QByteArray place;
        QRect screen;    // where the window is to be
        QRect asSaved;   // the place kept as saved, when it is
    } cases[] = {
        {"on the right screen, hanging below its edge", "State=0\r\nLeft=2000\r\nTop=700\r\nWidth=1100\r\nHeight=700\r\n",
         kRight, QRect()},
        {"the same, maximised", "State=2\r\nLeft=2000\r\nTop=700\r\nWidth=1100\r\nHeight=700\r\n", kRight, QRect()},
        {"across the first and the right screen", "State=0\r\nLeft=1500\r\nTop=100\r\nWidth=1100\r\nHeight=700\r\n",
         QRect(), QRect(1500, 100, 1100, 700)},
        {"on the left screen, at negative coordinates",
         "State=0\r\nLeft=-1200\r\nTop=300\r\nWidth=1100\r\nHeight=700\r\n", kLeft, QRect(-1200, 300, 1100, 700)},
        {"over the left screen, its top above it", "State=0\r\nLeft=-1200\r\nTop=-300\r\nWidth=1100\r\nHeight=700\r\n",
         kLeft, QRect()},
        {"over the left screen, no top", "State=0\r\nLeft=-1200\r\nWidth=1100\r\nHeight=700\r\n", kLeft, QRect()},
        {"the same, maximised", "State=2\r\nLeft=-1200\r\nWidth=1100\r\nHeight=700\r\n", kLeft, QRect()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Suite suite(BelvaneIni(2), "[WINAPP]\r\n" + c.place);
        Program p(suite, {}, DeadPort());
        ASSERT_TRUE(p.gui() && p.gui()->Attached());
        QCoreApplication::processEvents();
        const QRect inner = p.main->geometry(), frame = p.main->frameGeometry();
        const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                               frame.bottom() - inner.bottom());
        const QRect normal = p.main->NormalPlacement();
        const QRect normalFrame = normal.marginsAdded(margins);
        if (c.asSaved.isValid()) {
            // (The offscreen platform itself moves a window placed left of
            // x 0 right by its frame's width.)
            const QRect expected = c.asSaved.translated(c.asSaved.x() < 0 ? margins.left() : 0, 0);
            EXPECT_EQ(Text(normal), Text(expected));
        }
        if (c.screen.isValid()) {
            // On that screen, frame and title bar included, at the saved
            // size and, where it fits, the saved left edge.
            EXPECT_TRUE(c.screen.contains(normalFrame)) << Text(normalFrame);
            EXPECT_EQ(p.main->screen()->geometry(), c.screen) << p.main->screen()->name().toStdString();
            EXPECT_EQ(normal.size(), QSize(1100, 700));
        }
        if (c.place.startsWith("State=2")) {
            EXPECT_TRUE(p.main->isMaximized());
            EXPECT_TRUE(c.screen.contains(frame.center())) << "maximised on another screen: " << Text(frame);
        } else {
            EXPECT_EQ(inner, normal);
        }
        // Every pixel of the frame on a screen.
        for (const QPoint corner : {normalFrame.topLeft(), normalFrame.topRight(), normalFrame.bottomLeft(),
                                    normalFrame.bottomRight()})
            EXPECT_NE(QGuiApplication::screenAt(corner), nullptr) << corner.x() << "," << corner.y();

        // Closed untouched: saved as read, and where the file held no top,
        // the top the window took.
        ASSERT_TRUE(p.Close());
        const platform::TIniFile saved(suite.zozerIni());
        const platform::TIniFile read = platform::TIniFile::FromText("[WINAPP]\r\n" + c.place);
        auto value = [&](const platform::TIniFile& file, const char* key, int otherwise) {
            return file.ReadInteger(QStringLiteral("WINAPP"), QString::fromLatin1(key), otherwise);
        };
        EXPECT_EQ(Text(QRect(value(saved, "Left", INT_MIN), value(saved, "Top", INT_MIN), value(saved, "Width", INT_MIN),
                             value(saved, "Height", INT_MIN))),
                  Text(QRect(value(read, "Left", normal.left()), value(read, "Top", normal.top()),
                             value(read, "Width", normal.width()), value(read, "Height", normal.height()))));
        EXPECT_EQ(value(saved, "State", INT_MIN), value(read, "State", INT_MIN));
    }
}

TEST(ZozerScreens, PlacesFromALargerScreenComeInsideClearOfEachOtherOnEachScreen)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 4);
    testsupport::IsolatedHome home;
    Answers answers;
    for (const QRect& screen : {kFirst, kRight, kLeft, kBelow})
        for (const SavedPlaces& saved : PlacesToBringIn()) {
            SCOPED_TRACE(Text(screen) + ", " + saved.what);
            // Maximised on that screen.
            const QByteArray place = QStringLiteral("[WINAPP]\r\nState=2\r\nLeft=%1\r\nTop=%2\r\nWidth=1100\r\n"
                                                    "Height=700\r\n")
                                         .arg(screen.x() + 10)
                                         .arg(screen.y() + 10)
                                         .toLatin1();
            Suite suite(BelvaneIni(2), place + saved.places);
            Program p(suite, {}, DeadPort());
            ASSERT_TRUE(p.gui() && p.gui()->Attached());
            QCoreApplication::processEvents();
            ASSERT_TRUE(p.main->isMaximized());
            ASSERT_EQ(p.main->screen()->geometry(), screen) << p.main->screen()->name().toStdString();
            ExpectWindowsClearInside(p.main.get(), saved);
            ASSERT_TRUE(p.Close());
        }
}
