// ctest-labels: tsan
// The trace window's drawing engine offscreen: traces, grid, labels and
// read-outs on the picture, the markers and cursors (layout and dragging),
// the export and print compositions, and the main view with devsim's eight
// channels (screenshots).
#include "zozer_fixture.h"
#include "common/ui/SurfaceColours.h"
#include "zozer/ZozerIni.h"
#include "zozer/ui/Colours.h"
#include "zozer/ui/DataView.h"
#include "zozer/ui/DvShapes.h"
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <thread>

using namespace zozer;
using namespace zozertest;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_zozer_dataview"));

QRgb Rgb(TColor c)
{
    return qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

constexpr TColor kBack = 0x000000;
constexpr TColor kGrid = 0xC0C0C0;
constexpr TColor kCh[8] = {0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF00FF, 0x0080FF, 0xFF8080, 0x80FF80, 0x8080FF};

// A live and a log set with distinct colours, and a main view of them whose
// picture is W x H.
class View : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (TZozerParam* p : {&live, &log}) {
            p->ColBack = kBack;
            p->ColGrid = kGrid;
            p->ColMark0 = 0x00FF80;
            p->ColMark1 = 0x8000FF;
            p->ChannelCount = 8;
            p->SecPerDiv = 0.001f;
            p->SamplesPerScreen = 1000;
            for (int c = 0; c < 8; ++c) {
                p->Ch[size_t(c)].On = 0;
                p->Ch[size_t(c)].RangeValue = 1.0f;
                p->Gui[size_t(c)].Color = kCh[c];
            }
        }
        live.TrigChannel = -1;
        view = std::make_unique<TfrmDataView>(100, &live, &log);
    }
    void Size(int w, int h) { view->Image()->resize(w, h); }
    // Live channel c on, its ring of n samples from fill(i) (value, marks).
    template <class F>
    void Fill(TZozerParam& p, int c, uint32_t n, F fill, uint32_t valid = 0)
    {
        p.Ch[size_t(c)].On = 1;
        TSampleRec& s = p.Samples[size_t(c)];
        s.RingLen = n;
        s.Filled = valid ? valid : n;
        s.OldestPos = 0;
        for (uint32_t i = 0; i < n; ++i) {
            const auto [v, marks] = fill(i);
            s.Values[i] = v;
            s.RawSamples[i] = uint16_t(std::clamp(int(std::lround(v)) + 512, 0, 1023)) | marks;
        }
    }
    // Pixels of that colour in a rectangle of the shown picture.
    int Count(TColor c, QRect r) const
    {
        const QImage& img = view->Image()->Shown();
        r &= img.rect();
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += img.pixel(x, y) == Rgb(c) ? 1 : 0;
        return n;
    }
    QRect Plot() const
    {
        const PlotGeometry& g = view->Image()->Geometry();
        return QRect(g.Left, g.Top, g.Width, g.Height);
    }

    TZozerParam live, log;
    std::unique_ptr<TfrmDataView> view;
};

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Drags a shape by `delta` from its middle.
void Drag(TdvShapes* s, QPoint delta, bool release = true)
{
    const QPoint grab(s->width() / 2, s->height() / 2);
    Mouse(s, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    Mouse(s, QEvent::MouseMove, grab + delta, Qt::LeftButton);
    if (release)
        Mouse(s, QEvent::MouseButtonRelease, grab + delta, Qt::NoButton);
}

} // namespace

TEST_F(View, TracesSolidDottedSingleRollAndWide)
{
    Size(1000, 600);
    live.State = StateRunning;
    view->Image()->GridOn = false;
    // Channel 1 flat inside the range and the plot: solid; channel 2 flat at
    // the lower input limit: dotted at the plot's bottom edge.
    Fill(live, 0, 5000, [](uint32_t) { return std::pair{100.0f, uint16_t(0)}; });
    Fill(live, 1, 5000, [](uint32_t) { return std::pair{-200.0f, uint16_t(0)}; });
    Fill(live, 2, 5000, [](uint32_t) { return std::pair{-512.0f, uint16_t(0)}; });
    view->Redraw();
    const PlotGeometry& g = view->Image()->Geometry();
    const int y1 = g.Top + int(ValueToPixel(g, {}, -100.0, -512, 512));
    const int y2 = g.Top + int(ValueToPixel(g, {}, 200.0, -512, 512));
    const QRect row1(g.Left + 3, y1, g.Width - 10, 1), row2(g.Left + 3, y2, g.Width - 10, 1);
    const QRect bottom(g.Left + 3, g.Top + g.Height, g.Width - 10, 1);
    EXPECT_GT(Count(kCh[0], row1), (g.Width - 10) * 95 / 100) << "in range: solid";
    EXPECT_GT(Count(kCh[1], row2), (g.Width - 10) * 95 / 100);
    const int dotted = Count(kCh[2], bottom);
    EXPECT_GT(dotted, (g.Width - 10) * 40 / 100) << "at the input limit: dotted";
    EXPECT_LT(dotted, (g.Width - 10) * 60 / 100);

    // Exactly one sample: nothing of its colour.
    Fill(live, 3, 1000, [](uint32_t) { return std::pair{50.0f, uint16_t(0)}; }, 1);
    view->Redraw();
    // (The channel labels in the middle carry the channel's colour too.)
    EXPECT_EQ(Count(kCh[3], QRect(0, 0, g.Left + g.Width / 2, 600)), 0);

    // Roll mode, a third filled: the right third of the plot only.
    for (int c = 0; c < 4; ++c)
        live.Ch[size_t(c)].On = 0;
    live.RollMode = 1;
    Fill(live, 4, 30000, [](uint32_t i) { return std::pair{float(int(i % 200) - 100), uint16_t(0)}; }, 10000);
    view->Redraw();
    const int W2 = g.Width - 2;
    const int from = g.Left + 1 + (W2 - W2 / 3);
    EXPECT_EQ(Count(kCh[4], QRect(0, 0, g.Left + g.Width / 2, 600)), 0);
    EXPECT_EQ(Count(kCh[4], QRect(g.Left + g.Width / 2 + 100, 0, from - 1 - (g.Left + g.Width / 2 + 100), 600)), 0);
    EXPECT_GT(Count(kCh[4], QRect(from, 0, 1000 - from, 600)), W2 / 3);
    live.RollMode = 0;

    // A picture wider than any fixed table: every column drawn.
    Size(6000, 400);
    Fill(live, 4, SampleCapacity, [](uint32_t i) { return std::pair{float(int(i % 777) - 388), uint16_t(0)}; });
    view->Redraw();
    EXPECT_EQ(view->Image()->LastColumns().Filled, 6000 - 30 - 2);
    EXPECT_GT(Count(kCh[4], QRect(5900, 0, 80, 400)), 80);
}

TEST_F(View, MarksAveragingAndLogUnderLive)
{
    Size(1000, 600);
    live.State = StateRunning;
    view->Image()->GridOn = false;
    // 500 samples over 968 columns: sample i in column i.
    Fill(live, 0, 500, [](uint32_t i) {
        return std::pair{10.0f, uint16_t(i == 100 ? MarkM2 : i == 300 ? MarkM1 | MarkM2 : 0)};
    });
    view->Redraw();
    const PlotGeometry& g = view->Image()->Geometry();
    const double step = 968.0 / 500.0;
    const int x100 = int(g.Left + 1 + 100 * step), x300 = int(g.Left + 1 + 300 * step);
    const QRect at100(x100, g.Top + 15, 30, 20), at300(x300, g.Top + 15, 30, 20);
    EXPECT_GT(Count(live.ColMark1, at100), 10) << "M2 alone in marker colour 1";
    EXPECT_EQ(Count(live.ColMark0, at100), 0);
    EXPECT_GT(Count(live.ColMark0, at300), 10) << "both bits: M1 in marker colour 0";

    // Averaging: one point per column, joined.
    Fill(live, 0, 50000, [](uint32_t i) { return std::pair{float(int(i % 100) * 3 - 150), uint16_t(0)}; });
    view->Image()->Averaging = 3;
    view->Redraw();
    const TTraceColumns& t = view->Image()->LastColumns();
    for (int c = 0; c < t.Count; ++c)
        ASSERT_EQ(t.Top[size_t(c)], t.Bottom[size_t(c)]);
    view->Image()->Averaging = 0;

    // A log channel under a faster live screen keeps its own time: a log
    // at 4 ms/div under 1 ms/div live shows its first quarter across the
    // whole width.
    live.Ch[0].On = 0;
    log.State = StateLogOpen;
    log.SecPerDiv = 0.004f;
    Fill(log, 5, 8000, [](uint32_t i) { return std::pair{i < 2000 ? 200.0f : -200.0f, uint16_t(0)}; });
    view->Redraw();
    const TTraceColumns& l = view->Image()->LastColumns();
    EXPECT_EQ(l.Filled, 968);
    for (int c = 0; c < l.Count; ++c)
        ASSERT_LT(l.Bottom[size_t(c)], g.Top + g.Height / 2) << c;
    EXPECT_GT(Count(kCh[5], QRect(0, 0, g.Left + g.Width / 2, 600)), 100);
}

TEST_F(View, GridHalfGridAndMinorColour)
{
    Size(1000, 600);
    live.State = StateRunning;
    view->Redraw();
    const PlotGeometry& g = view->Image()->Geometry();
    // Solid lines at the top, the middle and the bottom; dotted between.
    auto rowPixels = [&](int y) { return Count(kGrid, QRect(g.Left + 1, y, g.Width - 1, 1)); };
    EXPECT_GT(rowPixels(g.Top), g.Width * 9 / 10);
    EXPECT_GT(rowPixels(g.Top + 286), g.Width * 9 / 10);
    const int dotted = rowPixels(g.Top + int(ValueToPixel(g, {}, 95, 0, 570)));
    EXPECT_GT(dotted, g.Width * 3 / 10);
    EXPECT_LT(dotted, g.Width * 7 / 10);

    // Half grid: solid at three quarters and the bottom, no line below.
    view->HGrid = false;
    view->Redraw();
    EXPECT_GT(rowPixels(g.Top + 429), g.Width * 9 / 10);
    EXPECT_GT(rowPixels(g.Top + 572), g.Width * 9 / 10);
    const int half = rowPixels(g.Top + 286);
    EXPECT_LT(half, g.Width * 7 / 10) << "the middle is a dotted line of four divisions";

    // Horizontal factor 10: 100 divisions, the minor ones in the minor colour.
    view->HGrid = true;
    view->Zoom = TPlotZoom{ZoomHorizontal, 0.0f, 0.0f, 10.0f, 1.0f};
    live.ColBack = 0x000080; // background byte 0x80 in red: minor red = (0xC0 & 0x7F) / 2
    view->Redraw();
    const TColor minor = MinorGridColour(kGrid, live.ColBack);
    EXPECT_EQ(minor, 0x606020u);
    const int x1 = g.Left + int(int(1 * g.Width / 100) * 10.0f);    // minor
    const int x10 = g.Left + int(int(10 * g.Width / 100) * 10.0f);  // tenth: grid colour
    EXPECT_GT(Count(minor, QRect(x1, g.Top + 1, 1, g.Height - 1)), g.Height / 3);
    EXPECT_EQ(Count(kGrid, QRect(x1, g.Top + 100, 1, 85)), 0);
    EXPECT_GT(Count(kGrid, QRect(x10, g.Top + 1, 1, g.Height - 1)), g.Height / 3);
    // Grid off: no grid pixel in the plot.
    view->Image()->GridOn = false;
    view->Zoom = TPlotZoom{};
    view->Redraw();
    EXPECT_EQ(Count(kGrid, Plot()), 0);
}

TEST_F(View, ScaleLabelsAndReadouts)
{
    Size(1000, 600);
    live.State = StateRunning;
    live.Ch[0].On = live.Ch[1].On = live.Ch[2].On = 1;
    live.Ch[1].RangeValue = 2.0f;
    live.Probe[0].Enabled = 1;
    live.Probe[0].A = 10.0f;
    live.Probe[0].Unit = QStringLiteral("A");
    view->Redraw();
    auto labels = view->Image()->ScaleLabels();
    // Two time labels, then top and bottom per channel.
    ASSERT_EQ(labels.size(), 2u + 3u * 2u);
    EXPECT_EQ(labels[0].Text, QStringLiteral(" -5.0ms "));
    EXPECT_EQ(labels[1].Text, QStringLiteral(" 5.0ms "));
    EXPECT_EQ(labels[2].Text, QStringLiteral("+30.00A"));
    EXPECT_EQ(labels[4].Text, QStringLiteral("+6.0V"));
    EXPECT_EQ(labels[4].Y, 15 + 2 + 13);
    EXPECT_EQ(labels[5].Y, 15 + 570 - 2 - 13 - 13);

    // Half grid: the bottom label reads -1 division's worth of the range.
    view->HGrid = false;
    view->Redraw();
    labels = view->Image()->ScaleLabels();
    EXPECT_NEAR(labels[5].Value, -2.0, 0.05);
    EXPECT_NEAR(labels[7].Value, -1.0, 0.03);
    EXPECT_EQ(labels[4].Text, QStringLiteral("+6.0V"));

    // A centred zoom of 2 shows the middle half of the screen's time.
    view->HGrid = true;
    view->Zoom = TPlotZoom{ZoomHorizontal, 0.25f, 0.0f, 2.0f, 1.0f};
    view->Redraw();
    labels = view->Image()->ScaleLabels();
    EXPECT_EQ(labels[0].Text, QStringLiteral(" -2.5ms "));
    EXPECT_EQ(labels[1].Text, QStringLiteral(" 2.5ms "));
    view->Zoom = TPlotZoom{};

    // A plot 200 pixels high or lower: time labels only.
    Size(1000, 230);
    view->Redraw();
    EXPECT_EQ(view->Image()->ScaleLabels().size(), 2u);
    Size(1000, 231);
    view->Redraw();
    EXPECT_EQ(view->Image()->ScaleLabels().size(), 8u);

    // Read-outs: both time cursors at one place; a channel without probe
    // after one with a probe reads "V".
    Size(1000, 600);
    view->ShowTimeCursors(true);
    view->ShowVoltCursors(true);
    view->Redraw();
    auto lines = view->Image()->Readouts();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].Text.trimmed(), QStringLiteral("T1:3.3ms, T2:6.7ms, dT:3.3ms, f:300.0Hz"));
    EXPECT_EQ(lines[0].Colour, live.ColCursV);
    EXPECT_TRUE(lines[1].Text.startsWith(QStringLiteral("CH1:U1:"))) << lines[1].Text.toStdString();
    EXPECT_TRUE(lines[1].Text.trimmed().endsWith(QStringLiteral("A"))) << lines[1].Text.toStdString();
    EXPECT_TRUE(lines[2].Text.trimmed().endsWith(QStringLiteral("V"))) << lines[2].Text.toStdString();
    EXPECT_TRUE(lines[3].Text.trimmed().endsWith(QStringLiteral("V")));
    EXPECT_EQ(lines[2].Colour, kCh[1]);
    view->Image()->CursorT2()->SetPosition(view->Image()->CursorT1()->GetPosition());
    lines = view->Image()->Readouts();
    EXPECT_TRUE(lines[0].Text.contains(QStringLiteral("dT:0s, f:---Hz"))) << lines[0].Text.toStdString();
    // Nothing is shown without a current set.
    live.State = StateOffline;
    EXPECT_TRUE(view->Image()->Readouts().empty());
    EXPECT_TRUE(view->Image()->ScaleLabels().empty());
}

TEST(ViewReadouts, VoltageLinesOnlyForChannelsThatAreOn)
{
    // A log set as it is before any log was opened: every channel on.
    TZozerParam live, log;
    TfrmDataView view(100, &live, &log);
    view.Image()->resize(1000, 600);
    for (int c = 0; c < ChannelMax; ++c) {
        live.Ch[size_t(c)].On = c == 1 || c == 6;
        live.Ch[size_t(c)].RangeValue = 1.0f;
        log.Ch[size_t(c)].RangeValue = 1.0f;
    }
    live.State = StateRunning;
    view.ShowVoltCursors(true);
    auto channels = [&] {
        QStringList out;
        for (const TPlotText& t : view.Image()->Readouts())
            out << t.Text.left(4);
        return out;
    };
    EXPECT_EQ(channels(), (QStringList{QStringLiteral("CH2:"), QStringLiteral("CH7:")}));
    // An open log adds its own channels.
    for (int c = 0; c < ChannelMax; ++c)
        log.Ch[size_t(c)].On = c == 3;
    log.State = StateLogOpen;
    EXPECT_EQ(channels(), (QStringList{QStringLiteral("CH2:"), QStringLiteral("CH4:"), QStringLiteral("CH7:")}));
}

TEST_F(View, TriggerAndZeroMarkers)
{
    Size(1000, 600);
    live.State = StateRunning;
    live.Ch[2].On = 1;
    live.TrigLevel = 768;
    live.Pretrigger = 250;
    for (int tc : {-1, 8, 100}) {
        live.TrigChannel = tc;
        view->Redraw();
        EXPECT_FALSE(view->Image()->TriggerLevelMarker()->isVisibleTo(view->Image())) << tc;
        EXPECT_FALSE(view->Image()->TriggerPosMarker()->isVisibleTo(view->Image())) << tc;
    }
    live.TrigChannel = 2;
    view->Redraw();
    TdvShapes* level = view->Image()->TriggerLevelMarker();
    TdvShapes* pos = view->Image()->TriggerPosMarker();
    ASSERT_TRUE(level->isVisibleTo(view->Image()));
    EXPECT_EQ(level->Colour(), kCh[2]);
    EXPECT_DOUBLE_EQ(level->GetPosition(), 0.25);
    EXPECT_EQ(level->y(), 15 + int(570 * 0.25) - 6);
    EXPECT_EQ(level->x(), 15 + 970);
    EXPECT_DOUBLE_EQ(pos->GetPosition(), 0.25);
    EXPECT_TRUE(pos->isEnabled());
    // Dragging the level marker sets the trigger level and asks to send.
    live.SendSettings = 0;
    Drag(level, QPoint(0, -int(570 * 0.25)));
    EXPECT_EQ(live.TrigLevel, int(1024 - 6.0 / 570 * 1024)) << "stopped at the plot's top";
    EXPECT_EQ(live.SendSettings.load(), 1);
    // Zoomed: the position marker follows the zoom and cannot be dragged.
    view->Zoom = TPlotZoom{ZoomHorizontal, 0.2f, 0.0f, 2.0f, 1.0f};
    view->Redraw();
    EXPECT_NEAR(pos->GetPosition(), (0.25 - 0.2) * 2.0, 1e-6);
    EXPECT_FALSE(pos->isEnabled());
    view->Zoom = TPlotZoom{};
    // Another view's trigger channel: no markers here.
    view->LiveAssign[2] = 3;
    view->Redraw();
    EXPECT_FALSE(level->isVisibleTo(view->Image()));

    // Zero markers: visible for channels that are on; a dragged offset
    // shifts the trace.
    view->LiveAssign[2] = 0;
    Fill(live, 2, 5000, [](uint32_t) { return std::pair{0.0f, uint16_t(0)}; });
    view->Redraw();
    TdvShapes* zero = view->Image()->ZeroMarker(2);
    EXPECT_TRUE(zero->isVisibleTo(view->Image()));
    EXPECT_FALSE(view->Image()->ZeroMarker(3)->isVisibleTo(view->Image()));
    EXPECT_EQ(zero->x(), 15 - 13);
    const int before = view->Image()->LastColumns().Top[10];
    Drag(zero, QPoint(0, -100));
    EXPECT_LT(view->Image()->ZeroOffsets[2], 0.0);
    view->Redraw();
    EXPECT_NEAR(view->Image()->LastColumns().Top[10], before - 100, 2);
}

TEST_F(View, HalfGridAndVerticalZoomKeepTraceGridLabelsAndTriggerMarkerTogether)
{
    // Channel 1 flat at the trigger level (raw 700: value 188, 1.1 V of a
    // +-3 V range), the half grid, and the band from 0.3 to 0.7 of the
    // half-grid picture dragged with Ctrl: factor 2.5.
    Size(1000, 600);
    live.State = StateRunning;
    live.TrigChannel = 0;
    live.TrigLevel = 700;
    Fill(live, 0, 5000, [](uint32_t) { return std::pair{188.0f, uint16_t(0)}; });
    view->HGrid = false;
    view->Redraw();
    const PlotGeometry& g = view->Image()->Geometry();
    const int unzoomed = view->Image()->LastColumns().Top[10] - g.Top;
    const float vs = 0.3f, v = 2.5f;
    view->Zoom = TPlotZoom{ZoomBoth, 0.0f, vs, 1.0f, v};
    view->Redraw();

    // The trace: enlarged once from the band's top edge.
    const int y = view->Image()->LastColumns().Top[10] - g.Top;
    EXPECT_NEAR(y, (unzoomed - vs * (g.Height + 2)) * v, 3.0);
    // The trigger level marker points at it.
    TdvShapes* level = view->Image()->TriggerLevelMarker();
    ASSERT_TRUE(level->isVisibleTo(view->Image()));
    EXPECT_FALSE(level->isEnabled());
    EXPECT_NEAR(level->y() + 6 - g.Top, y, 3.0);
    // The scale labels read the dragged band (+1.8 V down to +0.2 V of the
    // half grid's +3 V .. -1 V), and the trace's height reads its value.
    const auto labels = view->Image()->ScaleLabels();
    ASSERT_EQ(labels.size(), 4u);
    EXPECT_NEAR(labels[2].Value, 1.8, 0.03);
    EXPECT_NEAR(labels[3].Value, 0.2, 0.03);
    EXPECT_NEAR(view->Image()->PixelToValue(y, 3.0, -3.0), 188.0 / 512 * 3.0, 0.03);
    // The grid's +1 V line (half of the unzoomed half-grid plot) lies where
    // the labels put +1 V: in the middle of the zoomed plot.
    const int grid = g.Top + int(view->Image()->ValueToPixel(g.Height / 3, 0, g.Height));
    EXPECT_NEAR(grid, g.Top + (g.Height + 2) / 2, 1);
    EXPECT_NEAR(view->Image()->PixelToValue(grid - g.Top, 3.0, -3.0), 1.0, 0.02);
    EXPECT_GT(Count(kGrid, QRect(g.Left + 1, grid, g.Width - 1, 1)), g.Width * 3 / 10);
}

// Every channel's scale labels read on their channel's colour: dark text
// on the light colours, light text on the blue, the dark green and the
// olive.
TEST_F(View, ScaleLabelsReadOnTheirChannelColours)
{
    Size(1000, 600);
    live.State = StateRunning;
    for (int c = 0; c < ChannelMax; ++c) {
        live.Ch[size_t(c)].On = 1;
        live.Gui[size_t(c)].Color = kLiveChannelColours[size_t(c)];   // the program's own
    }
    view->Redraw();
    const auto labels = view->Image()->ScaleLabels();
    ASSERT_GT(labels.size(), 2u + 2u * 3u);
    for (size_t i = 2; i < labels.size(); ++i)
        EXPECT_GE(velstra::ContrastRatio(ToQColor(labels[i].Colour), ToQColor(labels[i].Back)), 4.5)
            << labels[i].Text.toStdString() << " on " << std::hex << labels[i].Back;
}

TEST(ZozerShapes, LayoutPositionAndDragging)
{
    QWidget parent;
    parent.resize(1000, 600);
    PlotGeometry g;
    UpdatePlotGeometry(g, 1000, 600, 15, 15);
    ASSERT_TRUE(g.Changed);

    // A time cursor dragged beyond the right edge stops at position 1.
    TdvShapes t(&parent, 0);
    EXPECT_EQ(t.geometry(), QRect(100, 100, 15, 15));
    int calls = 0, lastTag = -1;
    t.OnMoved = [&](QObject*, int, int tag) {
        ++calls;
        lastTag = tag;
    };
    t.SetKind(ShapeTimeCursor);
    t.SetGeometry(g);
    EXPECT_EQ(t.size(), QSize(2, 570));
    EXPECT_EQ(t.y(), 15);
    t.SetPosition(0.5);
    EXPECT_EQ(t.x(), 15 + 485);
    Drag(&t, QPoint(2000, 0));
    EXPECT_EQ(t.x(), 15 + 970);
    EXPECT_DOUBLE_EQ(t.GetPosition(), 1.0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(lastTag, 0);
    Drag(&t, QPoint(-3000, 50));
    EXPECT_DOUBLE_EQ(t.GetPosition(), 0.0);
    EXPECT_EQ(t.y(), 15) << "a horizontal mover keeps its top";
    // Other buttons do not drag.
    {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(&t, &e);
        EXPECT_FALSE(t.Dragging());
    }

    // A zero marker: at the range minimum its position is 6 / h; at
    // position 0 it sits 6 pixels above the plot.
    TdvShapes z(&parent, 3);
    z.SetKind(ShapeZeroMarker);
    z.SetGeometry(g);
    EXPECT_EQ(z.geometry().size(), QSize(13, 13));
    EXPECT_EQ(z.x(), 15 - 13);
    z.SetPosition(0.0);
    EXPECT_EQ(z.y(), 15 - 6);
    Drag(&z, QPoint(0, -100));
    EXPECT_EQ(z.y(), 15);
    EXPECT_DOUBLE_EQ(z.GetPosition(), 6.0 / 570.0);

    // A geometry without the changed flag: place and size stay.
    const QRect kept = z.geometry();
    PlotGeometry other = g;
    other.Width = 400;
    other.Height = 200;
    other.X = 50;
    other.Changed = false;
    z.SetGeometry(other);
    EXPECT_EQ(z.geometry(), kept);
    other.Changed = true;
    z.SetGeometry(other);
    EXPECT_EQ(z.x(), 50 - 13);

    // Kind 20: disabled, layout leaves it alone.
    TdvShapes odd(&parent, 5);
    odd.SetKind(20);
    const QRect was = odd.geometry();
    odd.SetGeometry(g);
    EXPECT_FALSE(odd.isEnabled());
    EXPECT_EQ(odd.Kind(), 0);
    EXPECT_EQ(odd.geometry(), was);

    // Voltage cursor and the trigger shapes' fixed sides.
    TdvShapes u(&parent, 2), tl(&parent, 0), tp(&parent, 1);
    u.SetKind(ShapeVoltCursor);
    tl.SetKind(ShapeTriggerLevel);
    tp.SetKind(ShapeTriggerPos);
    for (TdvShapes* s : {&u, &tl, &tp})
        s->SetGeometry(g);
    EXPECT_EQ(u.geometry(), QRect(15, u.y(), 970, 2));
    EXPECT_EQ(tl.x(), 15 + 970);
    EXPECT_EQ(tp.y(), 15 + 570);
    tp.SetPosition(0.5);
    EXPECT_EQ(tp.x(), 15 + 485 - 6);
}

TEST_F(View, RedrawDuringADragLeavesTheShapeWhereTheMouseIs)
{
    Size(1000, 600);
    live.State = StateRunning;
    live.Ch[0].On = 1;
    view->ShowTimeCursors(true);
    view->Redraw();
    TdvShapes* t1 = view->Image()->CursorT1();
    const int from = t1->x();
    Drag(t1, QPoint(200, 0), false);
    ASSERT_TRUE(t1->Dragging());
    const double dragged = t1->GetPosition();
    EXPECT_EQ(t1->x(), from + 200);
    view->Redraw();
    EXPECT_EQ(t1->x(), from + 200);
    EXPECT_DOUBLE_EQ(t1->GetPosition(), dragged);
    Mouse(t1, QEvent::MouseButtonRelease, QPoint(1, 1), Qt::NoButton);
    EXPECT_FALSE(t1->Dragging());
    // The read-out follows the dragged cursor.
    EXPECT_TRUE(view->Image()->Readouts()[0].Text.startsWith(
        QStringLiteral("T1:") + TZozerParam::FormatSI(dragged * 0.01, 1) + QStringLiteral("s")));
}

TEST_F(View, RedrawTakesTheSampleLockOnlyForTheLiveRings)
{
    Size(400, 300);
    log.State = StateLogOpen;
    Fill(log, 0, 1000, [](uint32_t i) { return std::pair{float(i % 100), uint16_t(0)}; });
    // With the lock held elsewhere a view of log channels still draws.
    {
        std::unique_lock<std::mutex> held(SPmutex);
        view->Redraw();
    }
    EXPECT_GT(Count(kCh[0], view->Image()->Shown().rect()), 10);
    // Live rings are read under the lock: a writer thread refilling them
    // while the view draws.
    live.State = StateRunning;
    Fill(live, 1, 20000, [](uint32_t) { return std::pair{0.0f, uint16_t(0)}; });
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        float v = 0;
        while (!stop) {
            std::lock_guard<std::mutex> lock(SPmutex);
            TSampleRec& s = live.Samples[1];
            for (uint32_t i = 0; i < s.RingLen; ++i)
                s.Values[i] = v;
            s.OldestPos = (s.OldestPos + 7) % s.RingLen;
            v = v > 300 ? -300 : v + 1;
        }
    });
    for (int i = 0; i < 30; ++i)
        view->Redraw();
    stop = true;
    writer.join();
    EXPECT_GT(Count(kCh[1], view->Image()->Shown().rect()), 10);
}

TEST_F(View, ExportAndPrintCompositions)
{
    Size(800, 500);
    live.State = StateRunning;
    live.Description = QStringLiteral("Engine idle");
    Fill(live, 0, 8000, [](uint32_t i) { return std::pair{float(200 * std::sin(i * 0.01)), uint16_t(0)}; });
    Fill(live, 1, 8000, [](uint32_t i) { return std::pair{float(100 * std::cos(i * 0.02)), uint16_t(0)}; });
    live.Probe[1].Enabled = 1;
    live.Probe[1].A = 100.0f;
    live.Probe[1].Unit = QStringLiteral("A");
    live.Gui[1].Caption = QStringLiteral("Clamp");
    view->ShowTimeCursors(true);
    view->Redraw();
    // The export: cursors copied in at their place, the caption below.
    const QImage out = view->Image()->ExportPicture();
    ASSERT_EQ(out.size(), QSize(800, 500));
    const TdvShapes* t1 = view->Image()->CursorT1();
    EXPECT_EQ(out.pixel(t1->x(), t1->y() + 100), Rgb(live.ColCursV));
    EXPECT_NE(view->Image()->Shown().pixel(t1->x(), t1->y() + 100), Rgb(live.ColCursV)) << "the cursor is not in the picture itself";
    int caption = 0;
    for (int y = 500 - 50; y < 500; ++y)
        for (int x = 23; x < 300; ++x)
            caption += out.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0;
    EXPECT_GT(caption, 50) << "caption text in NOT background";
    out.save(testsupport::ScreenshotDir() + QStringLiteral("/zozer_trace_export.png"));

    // The print page: background white, title, picture, text lines.
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter p(&page);
        view->Image()->DrawPrintPage(p, page.width(), page.height());
    }
    int black = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < page.width(); ++x)
            black += page.pixel(x, y) == qRgb(0, 0, 0) ? 1 : 0;
    EXPECT_GT(black, 50) << "title";
    page.save(testsupport::ScreenshotDir() + QStringLiteral("/zozer_trace_print.png"));
}

// The caption of an exported picture (the description, then the legend line
// of the timebase and the channels' ranges) leaves the range labels of the
// channels whole: with all eight channels on, a long description and a
// probe, in a large, a middling and a narrow view.
TEST_F(View, ExportCaptionLeavesTheRangeLabelsWhole)
{
    live.State = StateRunning;
    live.Description =
        QStringLiteral("Engine idle at 80 degrees, injectors 1 to 4 and the lambda probe before the catalyst");
    for (int c = 0; c < 8; ++c)
        Fill(live, c, 4000, [c](uint32_t i) {
            return std::pair{float(40.0 * (c - 3.5) + 30.0 * std::sin(i * 0.01)), uint16_t(0)};
        });
    live.Ch[2].RangeValue = 0.05f;
    live.Probe[3].Enabled = 1;
    live.Probe[3].A = 100.0f;
    live.Probe[3].Unit = QStringLiteral("A");
    const struct {
        QSize size;
        bool wholeDescription;   // else cut short with an ellipsis, to leave the labels room
    } cases[] = {{QSize(1004, 600), true}, {QSize(800, 500), true}, {QSize(500, 260), false}};
    for (const auto& [size, wholeDescription] : cases) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        Size(size.width(), size.height());
        view->Redraw();
        TDataViewPicture::TCaption exported;
        const QImage out = view->Image()->ExportPicture(&exported);
        const QImage& shown = view->Image()->Shown();
        ASSERT_EQ(out.size(), size);
        const std::vector<TPlotText> labels = view->Image()->ScaleLabels();
        ASSERT_EQ(labels.size(), 2u + 8u * 2u);
        const std::vector<TPlotText>& caption = exported.Lines;
        QString captionText;
        for (const TPlotText& t : caption)
            captionText += t.Text + QLatin1Char(' ');
        // Everything the caption says is there.
        for (int c = 1; c <= 8; ++c)
            EXPECT_TRUE(captionText.contains(QStringLiteral("CH%1: ").arg(c))) << captionText.toStdString();
        EXPECT_TRUE(captionText.contains(QStringLiteral("TimeBase: 1.0ms/d"))) << captionText.toStdString();
        EXPECT_TRUE(captionText.contains(QStringLiteral("100.00A/d"))) << captionText.toStdString();
        EXPECT_TRUE(captionText.startsWith(QStringLiteral("Engine idle at 80 degrees,"))) << captionText.toStdString();
        EXPECT_EQ(captionText.simplified().contains(QStringLiteral("the catalyst TimeBase:")), wholeDescription)
            << captionText.toStdString();
        for (const TPlotText& label : labels) {
            const QRect box = TDataViewPicture::TextRect(label, &out);
            ASSERT_TRUE(out.rect().contains(box)) << label.Text.toStdString();
            for (const TPlotText& line : caption)
                EXPECT_FALSE(TDataViewPicture::TextRect(line, &out).intersects(box))
                    << "\"" << line.Text.toStdString() << "\" over \"" << label.Text.toStdString() << "\"";
            // And in the picture itself: every label as the view shows it.
            int covered = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    covered += out.pixel(x, y) != shown.pixel(x, y) ? 1 : 0;
            EXPECT_EQ(covered, 0) << label.Text.toStdString();
        }
        // The caption stays inside the picture, its legend's last line where
        // the legend has always been.
        for (const TPlotText& line : caption)
            EXPECT_TRUE(out.rect().contains(TDataViewPicture::TextRect(line, &out))) << line.Text.toStdString();
        ASSERT_FALSE(caption.empty());
        EXPECT_EQ(caption.back().Y, size.height() - 34);
        EXPECT_TRUE(caption.back().Text.endsWith(QStringLiteral("CH8: 1.0V/d"))) << caption.back().Text.toStdString();
        out.save(testsupport::ScreenshotDir() +
                 QStringLiteral("/zozer_trace_export_8ch_%1x%2.png").arg(size.width()).arg(size.height()));
    }

    // Two channels and a short description: the caption as it always was,
    // the description 50 pixels above the bottom and the legend on one line
    // 16 lower.
    for (int c = 2; c < 8; ++c)
        live.Ch[size_t(c)].On = 0;
    live.Description = QStringLiteral("Engine idle");
    Size(800, 500);
    view->Redraw();
    TDataViewPicture::TCaption twoCaption;
    view->Image()->ExportPicture(&twoCaption);
    const std::vector<TPlotText>& two = twoCaption.Lines;
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].Text, live.Description);
    EXPECT_EQ(two[0].Y, 450);
    EXPECT_EQ(two[1].Text, QStringLiteral("TimeBase: 1.0ms/d, CH1: 1.0V/d, CH2: 1.0V/d"));
    EXPECT_EQ(two[1].Y, 466);
    EXPECT_EQ(two[1].X, 23);
}

// Every picture the window can export keeps every value of its caption,
// from the smallest view the window allows (with and without the zoom's
// scroll bars) to a large one, with 1 to 8 channels, the cursors off and on,
// the marks M1 and M2 off and on (along the whole trace, so that their
// labels stand where the caption would go) and a short and a long
// description: each caption line lies inside the picture and meets no scale
// label, no cursor read-out, no mark's label and no other line;
// the timebase and every channel's range stand whole on a line; the
// description is whole, or cut with an ellipsis where no line more had room;
// where the caption needs a band below the picture, the picture above it is
// the one shown, cursors included.
TEST_F(View, ExportCaptionKeepsEveryValueAtEverySize)
{
    const TPlotZoom zoom{ZoomBoth, 0.3f, 0.25f, 4.0f, 2.0f};
    // The smallest pictures: of a view at its minimum size.
    QSize smallest, smallestZoomed;
    {
        QMdiArea area;
        area.resize(1200, 900);
        auto* small = new TfrmDataView(100, &live, &log);
        area.addSubWindow(small);
        area.show();
        small->show();
        small->resize(1, 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(small->size(), QSize(TfrmDataView::MinimumWidth, TfrmDataView::MinimumHeight));
        smallest = small->Image()->size();
        small->Zoom = zoom;
        small->ApplyZoom();
        QCoreApplication::processEvents();
        smallestZoomed = small->Image()->size();
    }
    ASSERT_LT(smallestZoomed.width(), smallest.width());
    ASSERT_LT(smallestZoomed.height(), smallest.height());

    live.State = StateRunning;
    live.Ch[2].RangeValue = 0.05f;
    live.Probe[3].Enabled = 1;
    live.Probe[3].A = 100.0f;
    live.Probe[3].Unit = QStringLiteral("A");
    const QString descriptions[] = {
        QStringLiteral("Engine idle"),
        QStringLiteral("Engine idle at 80 degrees, injectors 1 to 4 and the lambda probe before the catalyst, "
                       "measured after the repair"),
    };
    const struct {
        QSize size;
        bool zoomed;
        bool bandAllowed;
    } sizes[] = {
        {smallest, false, true},         {smallestZoomed, true, true},     {QSize(270, 110), false, true},
        {QSize(320, 140), false, true},  {QSize(692, 207), false, true},   {QSize(692, 245), false, true},
        {QSize(500, 260), false, true},  {QSize(1900, 95), false, true},   {QSize(242, 700), false, true},
        {QSize(800, 500), false, false}, {QSize(1004, 600), false, false}, {QSize(1900, 1000), true, false},
    };
    int bands = 0, cuts = 0, markLabels = 0;
    for (const auto& [size, zoomed, bandAllowed] : sizes)
        for (int channels = 1; channels <= 8; ++channels)
            for (bool cursors : {false, true})
                for (bool marks : {false, true})
                    for (const QString& description : descriptions) {
                        const std::string what = std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                                                 (zoomed ? " zoomed, " : ", ") + std::to_string(channels) +
                                                 " channels, cursors " + (cursors ? "on, " : "off, ") +
                                                 (marks ? "marks, " : "") +
                                                 (description.size() > 20 ? "long" : "short") + " description";
                        SCOPED_TRACE(what);
                        for (int c = 0; c < 8; ++c)
                            live.Ch[size_t(c)].On = 0;
                        for (int c = 0; c < channels; ++c)
                            Fill(live, c, 4000, [c, marks](uint32_t i) {
                                // Channel 1 marked every 500 samples, M1 and M2 by
                                // turns: labels along the whole picture.
                                const uint16_t mark =
                                    marks && c == 0 && i % 500 == 250 ? (i / 500 % 2 ? MarkM2 : MarkM1) : 0;
                                return std::pair{float(40.0 * (c - 3.5) + 30.0 * std::sin(i * 0.01)), mark};
                            });
                        live.Description = description;
                        view->Zoom = zoomed ? zoom : TPlotZoom{};
                        Size(size.width(), size.height());
                        view->Redraw();
                        view->ShowTimeCursors(cursors);
                        view->ShowVoltCursors(cursors);
                        view->Redraw();

                        TDataViewPicture::TCaption caption;
                        const QImage out = view->Image()->ExportPicture(&caption);
                        QImage plot = view->Image()->Shown().copy();
                        for (const TdvShapes* s : {view->Image()->CursorU1(), view->Image()->CursorU2(),
                                                   view->Image()->CursorT1(), view->Image()->CursorT2()})
                            view->Image()->CopyShapeToPicture(plot, s);
                        ASSERT_EQ(plot.size(), size);
                        ASSERT_GE(caption.Band, 0);
                        ASSERT_EQ(out.size(), QSize(size.width(), size.height() + caption.Band));
                        ASSERT_FALSE(caption.Lines.empty());
                        if (caption.Band > 0) {
                            ++bands;
                            EXPECT_TRUE(bandAllowed) << "a band below a picture that has room";
                            EXPECT_EQ(out.copy(plot.rect()), plot) << "the picture above the band changed";
                        }

                        // The marks' labels stand in the exported picture as the
                        // view shows them: the caption covers none.
                        const std::vector<TPlotText>& markTexts = view->Image()->MarkLabels();
                        EXPECT_EQ(!markTexts.empty(), marks);
                        markLabels += int(markTexts.size());
                        for (const TPlotText& m : markTexts) {
                            const QRect box = TDataViewPicture::TextRect(m, &out) & plot.rect();
                            int covered = 0;
                            for (int y = box.top(); y <= box.bottom(); ++y)
                                for (int x = box.left(); x <= box.right(); ++x)
                                    covered += out.pixel(x, y) != plot.pixel(x, y) ? 1 : 0;
                            EXPECT_EQ(covered, 0) << m.Text.toStdString() << " at " << m.X << " covered";
                        }
                        std::vector<std::pair<QRect, std::string>> taken;
                        for (const std::vector<TPlotText>& texts :
                             {view->Image()->ScaleLabels(), view->Image()->Readouts(), markTexts})
                            for (const TPlotText& t : texts)
                                // (What the picture shows of it: a read-out may
                                // run off a small picture's bottom.)
                                taken.emplace_back(TDataViewPicture::TextRect(t, &out) & plot.rect(),
                                                   t.Text.toStdString());
                        EXPECT_EQ(view->Image()->Readouts().size(), cursors ? 1u + unsigned(channels) : 0u);
                        std::vector<QRect> lines;
                        int widest = 0;
                        for (const TPlotText& t : caption.Lines) {
                            const QRect r = TDataViewPicture::TextRect(t, &out);
                            EXPECT_TRUE(out.rect().contains(r)) << "outside the picture: " << t.Text.toStdString();
                            if (caption.Band > 0)
                                EXPECT_GE(r.top(), size.height()) << "in the picture, not the band";
                            for (const auto& [box, text] : taken)
                                EXPECT_FALSE(r.intersects(box)) << t.Text.toStdString() << " over " << text;
                            for (const QRect& other : lines)
                                EXPECT_FALSE(r.intersects(other)) << t.Text.toStdString() << " over another line";
                            // Written: ink in its box.
                            int ink = 0;
                            for (int y = r.top(); y <= r.bottom(); ++y)
                                for (int x = r.left(); x <= r.right(); ++x)
                                    ink += out.pixel(x, y) != Rgb(kBack) ? 1 : 0;
                            EXPECT_GT(ink, 10) << t.Text.toStdString();
                            lines.push_back(r);
                            widest = std::max(widest, r.width());
                        }

                        // The timebase and every range, each whole on a line.
                        QStringList values{zoomed ? QStringLiteral("TimeBase: 250.0us/d")
                                                  : QStringLiteral("TimeBase: 1.0ms/d")};
                        for (int c = 0; c < channels; ++c)
                            values << QStringLiteral("CH%1: %2/d")
                                          .arg(c + 1)
                                          .arg(c == 2   ? QStringLiteral("50.0mV")
                                               : c == 3 ? QStringLiteral("100.00A")
                                                        : QStringLiteral("1.0V"));
                        size_t legendAt = caption.Lines.size();
                        for (size_t i = 0; i < caption.Lines.size(); ++i)
                            if (caption.Lines[i].Text.startsWith(QStringLiteral("TimeBase: "))) {
                                legendAt = i;
                                break;
                            }
                        ASSERT_LT(legendAt, caption.Lines.size());
                        for (const QString& v : values) {
                            const bool whole =
                                std::any_of(caption.Lines.begin() + qsizetype(legendAt), caption.Lines.end(),
                                            [&](const TPlotText& t) { return t.Text.contains(v); });
                            EXPECT_TRUE(whole) << v.toStdString();
                        }
                        int legendParts = 0;
                        for (size_t i = legendAt; i < caption.Lines.size(); ++i)
                            legendParts += int(caption.Lines[i].Text.count(QStringLiteral("/d")));
                        EXPECT_EQ(legendParts, values.size());

                        // The description: whole, or cut with an ellipsis where a
                        // line more had no room in the picture.
                        QStringList shown;
                        for (size_t i = 0; i < legendAt; ++i)
                            shown << caption.Lines[i].Text;
                        const QString said = shown.join(QLatin1Char(' '));
                        if (said != description) {
                            ++cuts;
                            EXPECT_TRUE(said.endsWith(QChar(0x2026)) &&
                                        description.startsWith(said.chopped(1).trimmed()))
                                << "not the description, nor its start with an ellipsis: " << said.toStdString();
                            EXPECT_EQ(caption.Band, 0) << "a band holds the whole description";
                            ASSERT_GE(lines.size(), 2u);
                            const QRect more = lines[0].translated(0, lines[0].top() - lines[1].top());
                            bool room = out.rect().contains(QRect(more.topLeft(), QSize(widest, more.height())));
                            for (const auto& [box, text] : taken)
                                room = room && !box.intersects(QRect(more.topLeft(), QSize(widest, more.height())));
                            EXPECT_FALSE(room) << "cut though a line more had room: " << said.toStdString();
                        }

                        // The cases reported from use, and the smallest, to look at.
                        const std::string look[] = {
                            "242x95, 8 channels, cursors off, short description",
                            "242x95, 8 channels, cursors off, marks, short description",
                            "228x81 zoomed, 8 channels, cursors on, marks, long description",
                            "692x245, 3 channels, cursors on, marks, long description",
                            "228x81 zoomed, 8 channels, cursors on, long description",
                            "692x245, 8 channels, cursors on, short description",
                            "692x207, 8 channels, cursors off, short description",
                            "692x245, 1 channels, cursors off, long description",
                            "320x140, 8 channels, cursors off, long description",
                            "1900x95, 8 channels, cursors on, long description",
                        };
                        if (std::find(std::begin(look), std::end(look), what) != std::end(look)) {
                            QString name = QString::fromStdString(what);
                            name.replace(QLatin1String(", "), QLatin1String("_"))
                                .replace(QLatin1Char(' '), QLatin1Char('-'));
                            out.save(testsupport::ScreenshotDir() + QStringLiteral("/zozer_export_%1.png").arg(name));
                        }
                    }
    // Both ways of giving room were needed somewhere in the table.
    EXPECT_GT(bands, 0);
    EXPECT_GT(cuts, 0);
    EXPECT_GT(markLabels, 0);
    view->Zoom = TPlotZoom{};
}

TEST_F(View, Screenshots)
{
    // A view with eight channels, marks, the half grid, both cursor pairs
    // and a zoom (the devsim main window follows below).
    QMdiArea area;
    area.setMinimumSize(1016, 660);
    area.addSubWindow(view.get());
    view->setGeometry(0, 0, 1010, 650);
    area.show();
    view->show();
    for (const auto& [zoom, name] : {std::pair{false, "zozer_trace_view"}, std::pair{true, "zozer_trace_zoom"}}) {
        live.State = StateRunning;
        live.TrigChannel = 0;
        live.TrigLevel = 600;
        live.Pretrigger = 200;
        for (int c = 0; c < 8; ++c)
            Fill(live, c, 10000, [c](uint32_t i) {
                const double v = 60.0 * (c - 3.5) + 50.0 * std::sin(i * (0.004 + 0.001 * c)) +
                                 (i % 1000 < 3 ? 40.0 : 0.0);
                return std::pair{float(v), uint16_t(i == 2500 && c == 0 ? MarkM1 : i == 7000 && c == 1 ? MarkM2 : 0)};
            });
        live.Probe[3].Enabled = 1;
        live.Probe[3].Unit = QStringLiteral("A");
        // The half grid, and a zoom of both axes at full scale.
        view->HGrid = zoom;
        if (zoom)
            view->Zoom = TPlotZoom{ZoomBoth, 0.3f, 0.25f, 4.0f, 2.0f};
        QCoreApplication::processEvents();
        view->ShowTimeCursors(true);
        view->ShowVoltCursors(true);
        view->Redraw();
        // What the picture must show: a trace of each of the eight channels,
        // the grid and both cursor pairs over it; unzoomed also the two marks
        // (M1 on channel 1, M2 on channel 2), which the zoom leaves outside.
        const QRect all = view->Image()->Shown().rect();
        for (int c = 0; c < 8; ++c)
            EXPECT_GT(Count(kCh[c], all), 100) << name << " channel " << c + 1;
        EXPECT_EQ(Count(live.ColMark0, all) > 0, !zoom) << name << " mark M1";
        EXPECT_EQ(Count(live.ColMark1, all) > 0, !zoom) << name << " mark M2";
        // The label M1 sits just right of the voltage read-out: whole, as M2
        // is, not under the box of the read-out's trailing blanks.
        EXPECT_GE(Count(live.ColMark0, all) * 5, Count(live.ColMark1, all) * 4) << name << " label M1 cut";
        EXPECT_GT(Count(kGrid, all), 500) << name << " grid";
        for (const char* cursor : {"shT1", "shT2", "shU1", "shU2"})
            EXPECT_TRUE(testsupport::Find<QWidget>(view.get(), QLatin1String(cursor))->isVisible()) << cursor;
        // Language-free: the picture has no texts of the language tables.
        testsupport::SaveScreenshot(&area, QLatin1String(name), QStringLiteral("cs"));
        testsupport::SaveScreenshot(&area, QLatin1String(name), QStringLiteral("en"));
        view->Zoom = TPlotZoom{};
    }
    area.removeSubWindow(view.get());
}

TEST(ZozerMainViewScreenshots, EightDevsimChannels)
{
    testsupport::IsolatedHome home;
    Answers answers;
    auto server = Simulator();
    for (const auto& [code, language] : {std::pair{1, "cs"}, std::pair{2, "en"}}) {
        Suite suite(BelvaneIni(code));
        Program p(suite, {}, server->port());
        TGUI_Control* g = p.gui();
        TAppControl* app = p.app();
        ASSERT_TRUE(PumpUntil([&] { return app->GetParams()->State.load() != StateOffline; }, 20000));
        TZozerParam* params = app->GetParams();
        {
            std::lock_guard<std::mutex> lock(SPmutex);
            for (TChannel& c : params->Ch)
                c.On = 1;
        }
        params->SendSettings = 1;
        TfrmDataView* v = g->MainView();
        testsupport::FillScreen(p.main.get());
        ASSERT_TRUE(PumpUntil([&] {
            std::lock_guard<std::mutex> lock(SPmutex);
            return params->ChannelCount == 8 && params->Samples[7].Filled > 100;
        }, 20000));
        v->HGrid = false;
        v->ShowTimeCursors(true);
        v->ShowVoltCursors(true);
        // Eight traces moving: the picture changes between frames.
        const int drawn = v->RedrawCount();
        ASSERT_TRUE(PumpUntil([&] { return v->RedrawCount() > drawn + 3; }, 20000));
        const QImage a = v->Image()->Shown().copy();
        ASSERT_TRUE(PumpUntil([&] { return v->RedrawCount() > drawn + 10 && v->Image()->Shown() != a; }, 20000));
        int coloured = 0;
        for (int c = 0; c < 8; ++c) {
            const QRgb col = Rgb(params->Gui[size_t(c)].Color);
            const QImage& s = v->Image()->Shown();
            bool found = false;
            for (int y = 0; y < s.height() && !found; ++y)
                for (int x = 0; x < s.width() && !found; ++x)
                    found = s.pixel(x, y) == col;
            coloured += found ? 1 : 0;
        }
        EXPECT_EQ(coloured, 8);
        testsupport::SaveScreenshot(p.main.get(), QStringLiteral("zozer_main_traces"), QString::fromLatin1(language));
        ASSERT_TRUE(p.Close());
    }
}
