// Texts on a coloured surface: black or white, whichever reads better, a
// disabled shade that stays legible, and the lists and edits on the surface
// keeping the desktop's look.
#include "common/ui/SurfaceColours.h"
#include "testsupport/testsupport_ui.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTreeView>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_common_ui_SurfaceColours"));

using velstra::ContrastRatio;

TEST(SurfaceColours, ContrastFollowsTheLuminanceScale)
{
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(QColor(189, 0, 0), QColor(189, 0, 0)), 1.0, 1e-9);
    // Black on the edition's dark red falls short of a readable 4.5.
    EXPECT_LT(ContrastRatio(Qt::black, QColor(189, 0, 0)), 4.5);
}

TEST(SurfaceColours, ReadableAndDisabledTextOnTheLooksColours)
{
    struct Case {
        QColor background;
        QColor text;
    } cases[] = {
        {QColor(189, 0, 0), Qt::white},       // the edition's dark red
        {QColor(166, 202, 240), Qt::black},   // the maker's sky blue
        {QColor(Qt::white), Qt::black},
        {QColor(Qt::black), Qt::white},
        {QColor(0, 0, 128), Qt::white},
        {QColor(255, 255, 0), Qt::black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background.name().toStdString());
        EXPECT_EQ(velstra::ReadableTextOn(c.background), c.text);
        EXPECT_GE(ContrastRatio(velstra::ReadableTextOn(c.background), c.background), 4.5);
        const QColor disabled = velstra::DisabledTextOn(c.background);
        EXPECT_GE(ContrastRatio(disabled, c.background), 3.0);
        EXPECT_LT(ContrastRatio(disabled, c.background), ContrastRatio(c.text, c.background)) << "dimmer than enabled";
    }
}

// A trace's colour as the colour of its name: kept where it reads, else
// shaded toward the readable text just enough, its hue kept.
TEST(SurfaceColours, TraceColoursShadedToRead)
{
    struct Case {
        const char* what;
        QColor colour, background;
        bool kept;
    };
    const Case cases[] = {
        {"blue on a black legend", QColor(0, 0, 255), Qt::black, false},
        {"green on a black legend", QColor(0, 128, 0), Qt::black, false},
        {"yellow on a black legend", QColor(255, 255, 0), Qt::black, true},
        {"cyan on a white legend", QColor(0, 255, 255), QColor(0xfb, 0xfb, 0xfb), false},
        {"coral on a white legend", QColor(0xff, 0x7f, 0x50), Qt::white, false},
        {"navy on a white legend", QColor(0, 0, 128), Qt::white, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QColor shade = velstra::ReadableShadeOn(c.colour, c.background);
        EXPECT_GE(velstra::ContrastRatio(shade, c.background), 4.5);
        EXPECT_EQ(shade == c.colour, c.kept);
        if (!c.kept && c.colour.hsvSaturation() > 0)
            EXPECT_NEAR(shade.hsvHue(), c.colour.hsvHue(), 8) << shade.name().toStdString();
    }
}

TEST(SurfaceColours, SurfaceTextsAndTheDesktopLookOfItsViews)
{
    QWidget surface;
    auto* label = new QLabel(QStringLiteral("Label"), &surface);
    auto* tree = new QTreeView(&surface);
    auto* edit = new QLineEdit(&surface);
    auto* box = new QScrollArea(&surface);
    auto* l = new QVBoxLayout(&surface);
    for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(tree), static_cast<QWidget*>(edit),
                       static_cast<QWidget*>(box)})
        l->addWidget(w);
    const QColor red(189, 0, 0);
    velstra::PaintSurface(&surface, red);
    EXPECT_TRUE(surface.autoFillBackground());
    EXPECT_EQ(label->palette().color(QPalette::Active, QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(label->palette().color(QPalette::Disabled, QPalette::WindowText), velstra::DisabledTextOn(red));
    // The tree draws its arrows in the window text on its white base.
    const QPalette desktop = QApplication::palette();
    EXPECT_EQ(tree->palette().color(QPalette::WindowText), desktop.color(QPalette::WindowText));
    EXPECT_EQ(tree->palette().color(QPalette::Window), desktop.color(QPalette::Window));
    EXPECT_EQ(edit->palette().color(QPalette::Window), desktop.color(QPalette::Window));
    // A plain scroll box shows the surface.
    EXPECT_EQ(box->palette().color(QPalette::Window), red);

    velstra::PaintButtons(&surface, red.lighter(130));
    EXPECT_EQ(surface.palette().color(QPalette::Active, QPalette::ButtonText),
              velstra::ReadableTextOn(red.lighter(130)));
    EXPECT_EQ(tree->palette().color(QPalette::Button), desktop.color(QPalette::Button));
}

} // namespace
