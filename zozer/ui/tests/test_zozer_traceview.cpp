// The trace window as the user drives it: the channel choice of a detail
// view, the zoom rectangle and track bar, the marker callbacks, the
// toolbar's colours, the floating state, picture export and printing
// through Zozer's preview to a PDF file.
#include "common/ui/DialogSeam.h"
#include "zozer_fixture.h"
#include "platform/agreed_name.h"
#include "platform/system_reason.h"
#include "common/ui/PrintDialog.h"
#include "zozer/Lang.h"
#include "zozer/ui/Colours.h"
#include "zozer/ui/DataView.h"
#include "zozer/ui/DvShapes.h"
#include "zozer/ui/ExportDialogs.h"
#include "zozer/ui/ChannelPanel.h"
#include "zozer/ui/Panels.h"
#include "zozer/ui/PrintPreview.h"
#include "zozer/ui/TimebasePanel.h"
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <functional>
#include <utility>

using namespace zozer;
using namespace zozertest;

namespace {

// Registered at static initialisation, before main runs any test, so every test below finds the
// application that environment sets up; Google Test takes ownership of the environment object.
const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_zozer_traceview"));

// Gives an empty array when the file cannot be opened, so a missing file reads like an empty one
// and the waits below on a PNG signature simply keep polling.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates any existing file first; true only when the file opened and every byte was written, so
// a short write counts as failure.
bool Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs a tool and returns its standard output only, decoded as UTF-8. After 60 s without finishing
// it records a non-fatal failure and returns an empty string, so the checks on its output fail too
// while the test goes on.
QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << program.toStdString() << " did not run: poppler-utils (scripts/install-deps.sh)";
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Builds one mouse event with the local point and its global equivalent and delivers it with
// sendEvent, so the widget's handler has already run when this returns. `button` is the button
// that changed and `buttons` the state after the event; a release therefore passes LeftButton with
// NoButton.
void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
           Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
}

// A left-button drag on the picture from a to b.
void DragOn(QWidget* img, QPoint a, QPoint b, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The press carries the left button both as the changed button and as the held state.
    Mouse(img, QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton, mods);
    // A move changes no button, so `button` is NoButton while the held state is still the left
    // button.
    Mouse(img, QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton, mods);
    Mouse(img, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton, mods);
}

// Searches all descendants by object name. When none is found it records a non-fatal failure and
// still returns null, so the calling test carries on.
template <class T>
T* Child(QWidget* root, const char* name)
{
    T* w = root->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

// A live set with a running screen and a trace window of it in an MDI area.
class TraceView : public ::testing::Test {
protected:
    // Every view reads these values through the pointers that Make passes. Timebase 0.001 s/div
    // and range 1.0 per channel are what the printed page shows as "1.0ms/div" and "1.0V/div".
    // Language 2 is the one the screenshot test saves as "en".
    void SetUp() override
    {
        LangSelect(2);
        live.ColBack = 0x000000;
        live.ColGrid = 0xC0C0C0;
        live.ChannelCount = 8;
        live.SecPerDiv = 0.001f;
        live.SamplesPerScreen = 1000;
        live.TrigChannel = 0;
        for (int c = 0; c < 8; ++c) {
            live.Ch[size_t(c)].RangeValue = 1.0f;
            live.Gui[size_t(c)].Color = 0x00FFFF;
        }
        // As wide as a 1024-pixel screen lets a window be.
        area.setMinimumSize(1016, 660);
        // Resized to the minimum just set, so a view Make places at (10, 20) with size 1000 x 600,
        // reaching 1010 x 620, lies inside the area.
        area.resize(1016, 660);
    }
    // Takes each view that is still a subwindow out of the area before the members are destroyed.
    // A floating view has no mdiArea() and is skipped.
    void TearDown() override
    {
        for (auto& v : views)
            if (v && v->mdiArea())
                v->mdiArea()->removeSubWindow(v.get());
    }
    // Each view stays alive in `views` until TearDown or a test's views.clear(). processEvents
    // lets show and layout take effect, so tests can read geometry straight after Make returns.
    TfrmDataView* Make(int tag)
    {
        views.push_back(std::make_unique<TfrmDataView>(tag, &live, &log));
        TfrmDataView* v = views.back().get();
        // Tag 100 is given view number 0, the number these tests use for the main view, whose
        // choice buttons are disabled. Any other tag becomes the view number directly.
        v->ViewNumber = tag == 100 ? 0 : uint32_t(tag);
        area.addSubWindow(v);
        v->setGeometry(10, 20, 1000, 600);
        area.show();
        v->show();
        QCoreApplication::processEvents();
        return v;
    }
    // A fresh unzoomed view whose picture is 630 x 430: plot 600 x 400 at (15, 15).
    void Fresh(TfrmDataView* v)
    {
        v->CancelZoom();
        v->Image()->resize(630, 430);
        v->Redraw();
        ASSERT_EQ(v->Image()->Geometry().Width, 600);
        ASSERT_EQ(v->Image()->Geometry().Height, 400);
    }

    QMdiArea area;
    // Both parameter sets outlive every view, because members are destroyed in reverse order and
    // `views`, declared last, goes first.
    TZozerParam live, log;
    std::vector<std::unique_ptr<TfrmDataView>> views;
};

} // namespace

TEST_F(TraceView, ChoicePanelOnlyInDetailViewsAndItsColours)
{
    TfrmDataView* main = Make(100);
    TfrmDataView* detail = Make(3);
    // Only a detail view can float or be aligned, so the main view's two buttons are disabled.
    EXPECT_FALSE(Child<QToolButton>(main, "btnTransparent")->isEnabled());
    EXPECT_FALSE(Child<QToolButton>(main, "btnAlign")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>(detail, "btnTransparent")->isEnabled());
    EXPECT_TRUE(Child<QToolButton>(detail, "btnAlign")->isEnabled());

    // The colour value is read low byte first: 0x203040 shows as red 0x40, green 0x30, blue 0x20
    // in the checks below.
    live.ColBack = 0x203040;
    live.State = StateRunning;
    main->Redraw();
    detail->Redraw();
    EXPECT_FALSE(main->pnChanSelect->isVisible());
    // A detail view without a choice: the centred panel on the background.
    ASSERT_TRUE(detail->pnChanSelect->isVisible());
    QWidget* body = detail->pnChanSelect->parentWidget();
    const QRect p = detail->pnChanSelect->geometry();
    // Integer halves of the free space, so an odd remainder leaves the extra pixel on the right or
    // at the bottom.
    EXPECT_EQ(p.left(), (body->width() - p.width()) / 2);
    EXPECT_EQ(p.top(), (body->height() - p.height()) / 2);
    EXPECT_EQ(detail->Panel1->palette().color(QPalette::Window), QColor(0x40, 0x30, 0x20));
    const QImage& shown = detail->Image()->Shown();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0x40, 0x30, 0x20));
    // Background both at the corner and in the middle: while the choice is open, nothing is drawn
    // on the picture.
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(0x40, 0x30, 0x20)) << "nothing drawn";

    // The zoom text reads on the toolbar: black from a byte mean of 128.
    struct Case { TColor back; QColor text; } cases[] = {
        {0x808080, Qt::black}, {0x7F8080, Qt::white}, {0xFFFFFF, Qt::black}, {0x000000, Qt::white}, {0x0000FF, Qt::white},
        {0x80FF00, Qt::white}, {0x81FF00, Qt::black}};
    // Summing the three bytes: 0x808080 gives 384/3 = 128, black; 0x7F8080 gives 383/3, below 128,
    // white; 0x80FF00 gives 383, white; 0x81FF00 gives 384, black; 0x0000FF gives 85, white.
    for (const Case& c : cases) {
        live.ColBack = c.back;
        main->Redraw();
        EXPECT_EQ(main->lblZoomWin->palette().color(QPalette::WindowText), c.text) << std::hex << c.back;
        // The toolbar panel takes the background colour itself.
        EXPECT_EQ(main->Panel1->palette().color(QPalette::Window), ToQColor(c.back)) << std::hex << c.back;
    }
}

TEST(TraceViewSize, StartsAtAThousandBySixHundredAndKeepsItsMinimum)
{
    TZozerParam live, log;
    QMdiArea area;
    area.resize(1400, 900);
    auto* v = new TfrmDataView(2, &live, &log);
    // The size is set in the constructor, before the view joins an area.
    EXPECT_EQ(v->size(), QSize(1000, 600));
    // Created with new and then handed to the area. Once addSubWindow places it in the area's
    // widget tree, destroying the area at the end of the test deletes it.
    area.addSubWindow(v);
    area.show();
    v->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(v->minimumSize(), QSize(250, 150));
    // Below the minimum in both directions, each side is raised to its minimum.
    v->resize(100, 80);
    EXPECT_EQ(v->size(), QSize(250, 150));
    // Only the width is too small here, so the height of 600 stays.
    v->setGeometry(0, 0, 240, 600);
    EXPECT_EQ(v->width(), 250);
}

TEST_F(TraceView, CheckingALiveChannelChecksItsLogChannel)
{
    TfrmDataView* v = Make(2);
    // Object names are CH and L with the channel counted from 1; cbCH3 is index 2 in the
    // assignment arrays below.
    QCheckBox* ch3 = Child<QCheckBox>(v, "cbCH3");
    QCheckBox* l3 = Child<QCheckBox>(v, "cbL3");
    ch3->click();
    EXPECT_TRUE(l3->isChecked());
    ch3->click();
    EXPECT_FALSE(l3->isChecked());
    l3->click();
    EXPECT_TRUE(l3->isChecked());
    // The link runs one way only: a live box drives its log box, but a log box never drives its
    // live box.
    EXPECT_FALSE(ch3->isChecked()) << "the log box changes alone";
    EXPECT_FALSE(Child<QCheckBox>(v, "cbL4")->isChecked());

    // Start takes the choice: CH3 live only (its log box unchecked again), L5.
    ch3->click();
    // Clicking CH3 has just checked L3 as well, so this click unchecks L3 alone, leaving CH3 live
    // only.
    l3->click();
    Child<QCheckBox>(v, "cbL5")->click();
    // Button1 is the panel's Start.
    v->Button1->click();
    EXPECT_TRUE(v->ChoiceMade);
    EXPECT_TRUE(v->SelectionChanged);
    EXPECT_FALSE(v->pnChanSelect->isVisible());
    // The value is the view number: CH3 live and L5 log now go to detail view 2. Log channel 3,
    // left unchecked, keeps 0, the value the program test below reads as "kept by the main view".
    EXPECT_EQ(v->LiveAssign[2], 2u);
    EXPECT_EQ(v->LogAssign[2], 0u);
    EXPECT_EQ(v->LogAssign[4], 2u);
    // Something was chosen, so no close request is raised.
    EXPECT_EQ(v->Requests & ViewCloseRequest, 0u);
    v->Redraw();
    EXPECT_FALSE(v->pnChanSelect->isVisible()) << "the panel never comes back";
}

TEST(TraceViewProgram, StartWithNothingCheckedClosesTheDetailView)
{
    testsupport::IsolatedHome home;
    Answers answers;
    LangSelect(2);
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, DeadPort());
    TGUI_Control* g = p.gui();
    // Waits up to 20 s for the program to reach Idle before opening a view.
    ASSERT_TRUE(PumpUntil([&] { return g->State() == TGUI_Control::Idle; }, 20000));
    g->OpenDetailView(0);
    TfrmDataView* d = g->DetailView(0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->SuiteFolder, suite.path());
    d->Redraw();
    ASSERT_TRUE(d->pnChanSelect->isVisible());
    // A copy taken before Start, so it can be compared after the detail view has gone.
    const TViewAssignment before = g->MainView()->LiveAssign;
    d->Button1->click();
    // With nothing checked, Start closes the detail view. The wait ends when the program no longer
    // returns it.
    ASSERT_TRUE(PumpUntil([&] { return g->DetailView(0) == nullptr; }, 20000));
    EXPECT_EQ(g->MainView()->LiveAssign, before);
    // Every entry 0: the main view still owns all channels.
    for (uint32_t a : g->MainView()->LiveAssign)
        EXPECT_EQ(a, 0u) << "the main view keeps every channel";
    ASSERT_TRUE(p.Close());
}

TEST_F(TraceView, MouseZoomRectangle)
{
    TfrmDataView* v = Make(100);
    live.State = StateRunning;
    QWidget* img = v->Image();

    // A click without moving does not zoom.
    Fresh(v);
    Mouse(img, QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
    // A press inside the plot starts dragging and shows the rectangle at once.
    EXPECT_EQ(v->Zoom.State, ZoomDragging);
    EXPECT_TRUE(v->shZoom->isVisible());
    Mouse(img, QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(v->Zoom.State, ZoomNone);
    EXPECT_FALSE(v->shZoom->isVisible());

    // Without Ctrl the rectangle spans the plot's height and the zoom is
    // horizontal only, however short the rectangle was drawn.
    Fresh(v);
    Mouse(img, QEvent::MouseButtonPress, {115, 200}, Qt::LeftButton, Qt::LeftButton);
    Mouse(img, QEvent::MouseMove, {314, 230}, Qt::NoButton, Qt::LeftButton);
    // Columns 115 to 314 inclusive make a width of 200. Without Ctrl the rectangle spans the whole
    // plot height from 15, 400 pixels, whatever y the mouse had.
    EXPECT_EQ(v->shZoom->geometry(), QRect(115, 15, 200, 400));
    Mouse(img, QEvent::MouseButtonRelease, {314, 230}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(v->Zoom.State, ZoomHorizontal);
    // 600 / 200 = 3. HorStart is the left edge inside the plot as a fraction: (115 - 15) / 600.
    EXPECT_FLOAT_EQ(v->Zoom.HorFactor, 3.0f);
    EXPECT_FLOAT_EQ(v->Zoom.VerFactor, 1.0f);
    EXPECT_FLOAT_EQ(v->Zoom.HorStart, 100.0f / 600.0f);
    EXPECT_FALSE(v->shZoom->isVisible());
    // The zoom shows: factor 3 sits at 13 on the track bar.
    EXPECT_EQ(v->tbZoom->value(), 13);
    EXPECT_EQ(v->lblZoomWin->text(), QStringLiteral("  3.0x"));
    EXPECT_TRUE(v->lblZoomWin->isVisible());
    EXPECT_TRUE(v->btnZoomWinCancel->isVisible());
    EXPECT_TRUE(v->sbHor->isVisible());
    EXPECT_FALSE(v->sbVer->isVisible());
    // The page step is 100 / 3 = 33 and the value is 100 / 600 in per cent, 16.67, both truncated.
    EXPECT_EQ(v->sbHor->pageStep(), 33);
    EXPECT_EQ(v->sbHor->value(), 16);
    // Zoomed, a press does nothing.
    Mouse(img, QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(v->Zoom.State, ZoomHorizontal);
    Mouse(img, QEvent::MouseButtonRelease, {200, 200}, Qt::LeftButton, Qt::NoButton);

    // A fiftieth of the plot width or narrower: factor 50 (the limit).
    struct Case { int width; float factor; } narrow[] = {{12, 50.0f}, {6, 50.0f}, {2, 50.0f}, {15, 40.0f}};
    for (const Case& c : narrow) {
        Fresh(v);
        // The end column is start + width - 1, so the drawn rectangle is exactly `width` columns
        // wide.
        DragOn(img, {300, 100}, {300 + c.width - 1, 110});
        EXPECT_EQ(v->Zoom.State, ZoomHorizontal) << c.width;
        EXPECT_FLOAT_EQ(v->Zoom.HorFactor, c.factor) << c.width;
    }

    // With Ctrl both ways; a very flat rectangle stops at 10 vertically.
    Fresh(v);
    // 300 columns give 600 / 300 = 2 horizontally. 5 rows would give 400 / 5 = 80 vertically, cut
    // to 10. VerStart is (100 - 15) / 400.
    DragOn(img, {100, 100}, {399, 104}, Qt::ControlModifier);
    EXPECT_EQ(v->Zoom.State, ZoomBoth);
    EXPECT_FLOAT_EQ(v->Zoom.VerFactor, 10.0f);
    EXPECT_FLOAT_EQ(v->Zoom.HorFactor, 2.0f);
    EXPECT_FLOAT_EQ(v->Zoom.VerStart, 85.0f / 400.0f);
    EXPECT_TRUE(v->sbVer->isVisible());
    EXPECT_EQ(v->lblZoomWin->text(), QStringLiteral("  2.0x /  10.0x"));
    Fresh(v);
    // 200 rows give 400 / 200 = 2, under the vertical limit.
    DragOn(img, {100, 100}, {399, 299}, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(v->Zoom.VerFactor, 2.0f);

    // A press in state 1 cancels; the right button never starts a rectangle.
    Fresh(v);
    Mouse(img, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    // The right press arrives while the left button is still held from the press above, and it
    // ends the drag.
    Mouse(img, QEvent::MouseButtonPress, {150, 150}, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(v->Zoom.State, ZoomNone);
    EXPECT_FALSE(v->shZoom->isVisible());
    // A right press alone starts nothing.
    Mouse(img, QEvent::MouseButtonPress, {150, 150}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(v->Zoom.State, ZoomNone);
    // Outside the plot nothing starts.
    Mouse(img, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(v->Zoom.State, ZoomNone);
    Mouse(img, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);

    // The cancel button ends the zoom and hides its controls.
    DragOn(img, {100, 100}, {299, 200});
    ASSERT_EQ(v->Zoom.State, ZoomHorizontal);
    // Cancel also resets the track bar to 0 and hides the scroll bar, label and button.
    v->btnZoomWinCancel->click();
    EXPECT_EQ(v->Zoom.State, ZoomNone);
    EXPECT_EQ(v->tbZoom->value(), 0);
    EXPECT_FALSE(v->sbHor->isVisible());
    EXPECT_FALSE(v->lblZoomWin->isVisible());
    EXPECT_FALSE(v->btnZoomWinCancel->isVisible());
}

TEST_F(TraceView, TrackBarSnapsToItsSteps)
{
    TfrmDataView* v = Make(100);
    // `set` is what the track bar is given and `shown` where it ends up. Values seen here and
    // above: 10 is 2x, 13 is 3x, 20 is 5x, 40 is 20x, 50 is 50x. Moving to 4 lands on 0 and ends
    // the zoom.
    struct Case { int set; int shown; int state; float factor; } cases[] = {
        {23, 20, ZoomHorizontal, 5.0f}, {10, 10, ZoomHorizontal, 2.0f}, {36, 40, ZoomHorizontal, 20.0f},
        {50, 50, ZoomHorizontal, 50.0f}, {15, 20, ZoomHorizontal, 5.0f}, {4, 0, ZoomNone, 0.0f}};
    for (const Case& c : cases) {
        v->tbZoom->setValue(c.set);
        EXPECT_EQ(v->tbZoom->value(), c.shown) << c.set;
        EXPECT_EQ(v->Zoom.State, c.state) << c.set;
        if (c.state == ZoomNone) {
            EXPECT_FALSE(v->sbHor->isVisible());
            continue;
        }
        EXPECT_FLOAT_EQ(v->Zoom.HorFactor, c.factor) << c.set;
        EXPECT_FLOAT_EQ(v->Zoom.VerFactor, 1.0f);
        // The middle of the screen stays.
        EXPECT_FLOAT_EQ(v->Zoom.HorStart, (1.0f - 1.0f / c.factor) * 0.5f) << c.set;
        EXPECT_TRUE(v->sbHor->isVisible());
        EXPECT_EQ(v->sbHor->value(), int(v->Zoom.HorStart * 100.0f));
    }
    // The scroll bar moves the shown part in steps of 1 %.
    v->tbZoom->setValue(20);
    // One scroll bar step is 1 % of the trace, so 7 gives 0.07. Only a redraw request is raised,
    // to be served later.
    v->sbHor->setValue(7);
    EXPECT_FLOAT_EQ(v->Zoom.HorStart, 0.07f);
    EXPECT_TRUE(v->Requests & ViewRedrawRequest);
}

TEST_F(TraceView, MarkerCallbacksAndHalfGrid)
{
    TfrmDataView* v = Make(100);
    live.State = StateRunning;
    live.Ch[0].On = 1;
    Fresh(v);
    TdvShapes* level = v->Image()->TriggerLevelMarker();
    TdvShapes* pos = v->Image()->TriggerPosMarker();
    ASSERT_TRUE(level->isVisible());
    // `half` is the half grid, i.e. HGrid false; the loop runs the full grid first.
    for (bool half : {false, true}) {
        v->HGrid = !half;
        live.SendSettings = 0;
        // 0.3 is the marker's position from the top, as a fraction of the plot height.
        level->SetPosition(0.3);
        // The second argument selects the marker: 0 the trigger level, 1 the trigger position
        // (used below).
        v->OnTriggerMarkerMoved(0, 0);
        // With the half grid the position is taken at 2/3. At 0.3 the full grid gives int(1024 -
        // 307.2) = 716, the half grid int(1024 - 204.8) = 819.
        const double p = half ? 0.3 * 2.0 / 3.0 : 0.3;
        EXPECT_EQ(live.TrigLevel, int(1024 - p * 1024)) << half;
        // Each move raises SendSettings to 1, so the new setting is sent.
        EXPECT_EQ(live.SendSettings.load(), 1) << half;
    }
    live.SendSettings = 0;
    pos->SetPosition(0.37);
    v->OnTriggerMarkerMoved(0, 1);
    // The position times the 1000 samples per screen: int(370.0) = 370.
    EXPECT_EQ(live.Pretrigger, int(1000 * 0.37));
    EXPECT_EQ(live.SendSettings.load(), 1);

    // The half grid keeps the zero markers on their values.
    v->HGrid = true;
    v->Redraw();
    TdvShapes* zero = v->Image()->ZeroMarker(0);
    zero->SetPosition(0.4);
    v->btnHalfGrid->click();
    EXPECT_FALSE(v->HGrid);
    // Going to the half grid moves a zero marker at 0.4 to 0.6 (times 1.5), and back again by 2/3.
    // The marker therefore stays on the same value.
    EXPECT_DOUBLE_EQ(zero->GetPosition(), 0.4 * 1.5);
    v->btnHalfGrid->click();
    EXPECT_TRUE(v->HGrid);
    EXPECT_DOUBLE_EQ(zero->GetPosition(), 0.4 * 1.5 * 2.0 / 3.0);

    // The other switches.
    v->btnGridOFF->click();
    EXPECT_FALSE(v->Image()->GridOn);
    v->btnAverage->click();
    // The first click turns averaging on at 3, the second turns it off.
    EXPECT_EQ(v->Image()->Averaging, 3);
    v->btnAverage->click();
    EXPECT_EQ(v->Image()->Averaging, 0);
    v->btnHorCursor->click();
    EXPECT_TRUE(v->Image()->TimeCursorsOn);
    EXPECT_TRUE(v->Image()->CursorT1()->isVisible());
    // The time cursors appear at a third of the plot, and the voltage cursor U2 at two thirds.
    EXPECT_DOUBLE_EQ(v->Image()->CursorT1()->GetPosition(), 1.0 / 3.0);
    v->btnVerCursor->click();
    EXPECT_TRUE(v->Image()->VoltCursorsOn);
    EXPECT_DOUBLE_EQ(v->Image()->CursorU2()->GetPosition(), 2.0 / 3.0);
    // Set from elsewhere (Zozer.ini, a layout), the buttons follow.
    v->HGrid = false;
    v->Redraw();
    // Redraw brings the buttons into line with HGrid; the half-grid button is checked exactly when
    // HGrid is false.
    EXPECT_TRUE(v->btnHalfGrid->isChecked());
}

TEST_F(TraceView, FloatingDetailViewReturnsToItsPlace)
{
    TfrmDataView* v = Make(4);
    v->move(40, 50);
    // The view's place inside the viewport in screen coordinates, where the view is expected to
    // sit once it floats.
    const QPoint screen = area.viewport()->mapToGlobal(QPoint(40, 50));
    const QSize size = v->size();
    // Floating takes the view out of the area as a top-level window at the same screen place and
    // size. The second click puts it back at its old place in the area.
    v->btnTransparent->click();
    EXPECT_TRUE(v->Floating);
    EXPECT_EQ(v->mdiArea(), nullptr);
    EXPECT_TRUE(v->isWindow());
    EXPECT_TRUE(v->isVisible());
    EXPECT_EQ(v->pos(), screen);
    EXPECT_EQ(v->size(), size);
    v->btnTransparent->click();
    EXPECT_FALSE(v->Floating);
    EXPECT_EQ(v->mdiArea(), &area);
    EXPECT_EQ(v->pos(), QPoint(40, 50));
    EXPECT_EQ(v->size(), size);
    EXPECT_TRUE(v->isVisible());
    // Align is a request for the refresh loop.
    v->btnAlign->click();
    // The click only raises a request flag; the refresh loop does the aligning.
    EXPECT_TRUE(v->Requests & ViewAlignRequest);
}

namespace {

// Answers the save dialog with a file, or cancels it; records boxes.
struct SaveAnswers {
    // The name every file-dialog showing accepts when `queue` is unset; an empty name cancels the
    // dialog.
    QString file;
    // When set, the dialog's showings take these names in turn, then Cancel.
    std::optional<QStringList> queue;
    // Counts file-dialog showings. Tests reset it before each export and wait on it.
    int dialogs = 0;
    // The replace question's answers in turn, then `replace`; `whileAsked`
    // runs while it is open, the first time.
    QMessageBox::StandardButton replace = QMessageBox::No;
    QList<QMessageBox::StandardButton> replaces;
    std::function<void()> whileAsked;
    std::vector<velstra::TMessageBoxSpec> boxes;
    // Starting from the second showing, the file the dialog already holds is recorded here, i.e.
    // what it proposes when it comes back.
    QStringList proposed;   // what the dialog proposes when it comes back
    // File dialogs are answered here with a name or a cancel. A request with some other dialog
    // gets no answer from here. A request without a dialog is a message box: its spec is recorded
    // and it is answered, the replace question from `replaces` or `replace`, every other box with
    // Ok.
    velstra::TScopedDialogResponder responder{[this](const velstra::TDialogRequest& r) -> std::optional<int> {
        if (auto* d = qobject_cast<QFileDialog*>(r.dialog)) {
            // Post-increment: the first showing is not recorded, because it is not a return.
            if (dialogs++ > 0)
                proposed << d->selectedFiles().value(0);
            QString name = file;
            if (queue)
                name = queue->isEmpty() ? QString() : queue->takeFirst();
            if (name.isEmpty())
                return QDialog::Rejected;
            // The full path goes in, so the dialog's current folder does not matter.
            velstra::SelectAgain(d, name);   // the whole path, as the user types it
            return QDialog::Accepted;
        }
        if (r.dialog)
            return std::nullopt;
        boxes.push_back(r.spec);
        if (r.spec.objectName == QLatin1String("ReplaceFileBox")) {
            if (whileAsked)
                std::exchange(whileAsked, nullptr)();
            return int(replaces.isEmpty() ? replace : replaces.takeFirst());
        }
        return int(QMessageBox::Ok);
    }};
    int count(const QString& name) const
    {
        return int(std::count_if(boxes.begin(), boxes.end(),
                                 [&](const velstra::TMessageBoxSpec& b) { return b.objectName == name; }));
    }
    // Returns the first matching box. The pointer points into `boxes` and stays valid only until
    // the vector grows or is cleared.
    const velstra::TMessageBoxSpec* box(const QString& name) const
    {
        for (const auto& b : boxes)
            if (b.objectName == name)
                return &b;
        return nullptr;
    }
};

} // namespace

TEST_F(TraceView, PictureExport)
{
    TfrmDataView* v = Make(100);
    live.State = StateRunning;
    live.Description = QStringLiteral("Idle");
    Fresh(v);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("a.png"));
    // The name differs from a.png only in the case of its extension, so on a case-sensitive file
    // system it is a second file.
    const QString bmp = dir.filePath(QStringLiteral("a.PNG"));

    SaveAnswers answers;
    // Cancelled: nothing written.
    v->btnExportBMP->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    ASSERT_NE(v->SaveDialog(), nullptr);
    EXPECT_EQ(v->SaveDialog()->defaultSuffix(), QStringLiteral("png"));
    EXPECT_EQ(v->SaveDialog()->nameFilters().size(), 2);

    answers.file = png;
    v->btnExportBMP->click();
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(png); }, 10000));
    const QByteArray p = ReadAll(png);
    EXPECT_TRUE(p.startsWith("\x89PNG")) << "PNG file";
    QImage read(png);
    // The file has the picture's own size from Fresh, 630 x 430.
    EXPECT_EQ(read.size(), QSize(630, 430));
    EXPECT_FALSE(read.hasAlphaChannel());

    answers.file = bmp;
    v->btnExportBMP->click();
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(bmp); }, 10000));
    EXPECT_TRUE(ReadAll(bmp).startsWith("BM")) << "a Windows bitmap under the name chosen";
    EXPECT_EQ(QImage(bmp, "BMP").size(), QSize(630, 430));
    // Neither export asked a question or showed an error, since both names were new.
    EXPECT_TRUE(answers.boxes.empty());

    // A write the system refuses: the old file stays whole, the box says why,
    // in the program's language.
    LangSelect(1);
    const QByteArray old = ReadAll(png);
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Beyond the file-size limit the system sends SIGXFSZ, which by default ends the process.
    // Ignoring it makes the over-long write fail with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 64 bytes is below any of the PNGs written above, so replacing a.png must fail part-way.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    answers.file = png;
    // The first showing takes a.png. Once the error box has been shown the dialog comes back, and
    // the empty queue cancels it.
    answers.queue = QStringList{png};   // then the dialog that comes back is cancelled
    answers.dialogs = 0;
    answers.replace = QMessageBox::Yes;   // the existing picture is asked about
    v->btnExportBMP->click();
    const bool boxShown = PumpUntil([&] { return answers.box(QStringLiteral("ExportPictureError")) != nullptr; }, 10000);
    const bool dialogBack = PumpUntil([&] { return answers.dialogs == 2; }, 10000);
    // The limit and the handler are restored before any check that could end the test, so a
    // failure does not leave the process limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(dialogBack) << "the save dialog comes back after the box";
    ASSERT_TRUE(boxShown) << ReadAll(png).size() << " " << old.size() << " "
                          << QDir(dir.path()).entryList(QDir::Files).join(QLatin1Char(',')).toStdString();
    // Byte-for-byte the old picture: a failed replacement leaves the existing file whole.
    EXPECT_EQ(ReadAll(png), old);
    EXPECT_EQ(answers.count(QStringLiteral("ReplaceFileBox")), 1);
    const velstra::TMessageBoxSpec& refused = *answers.box(QStringLiteral("ExportPictureError"));
    EXPECT_EQ(refused.caption, GetLangText(2));
    // The box names the file and the system's reason.
    EXPECT_TRUE(refused.text.contains(png + QStringLiteral(": Soubor je p\u0159\u00EDli\u0161 velk\u00FD")))
        << refused.text.toStdString();
    answers.replace = QMessageBox::No;
    LangSelect(2);
    // Only a.png and a.PNG: no half-written file is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file left";

    // The dialog does not ask about an existing file itself: the replace
    // question does once it has closed, about what stands there then, and a
    // Yes agrees to replace that file only, while it is unchanged. A file
    // another program puts under the name meanwhile (at the moment the
    // picture takes a free name, or while the question is open), or the
    // agreed file changed meanwhile, stays; the question asks about it: No
    // brings the dialog back for another name, Yes replaces what stands
    // there when asked. A name freed meanwhile is taken. A folder under the
    // name is said in the program's language, and the dialog comes back. A
    // later name that cannot be taken either is said with that file and its
    // own reason, and the next one takes the picture, also on another file
    // system.
    EXPECT_TRUE(v->SaveDialog()->testOption(QFileDialog::DontConfirmOverwrite));
    LangSelect(1);
    // Can be null; the cases that need it may be skipped, and the final check uses it only when
    // set.
    const auto elsewhere = testsupport::TempDirOnAnotherFileSystem(dir.path());
    using B = QMessageBox::StandardButton;
    const QByteArray theirs("another program's picture");
    const struct {
        const char* what;
        const char* before;   // under the name when the dialog closes: none, a file, or "/" a folder
        Meanwhile meanwhile;
        QList<B> answers;
        int questions;
        bool underTheName;    // else under the second name
        QByteArray left;      // else what stays under the name ("/": a folder)
        std::vector<const char*> later = {};   // the dialog's later names (LaterName; none: one in the folder)
    } cases[] = {
        {"a free name taken when the picture takes it, another name", nullptr, PutWhenTaken, {B::No}, 1, false,
         theirs},
        {"a free name taken when the picture takes it, replaced when asked", nullptr, PutWhenTaken, {B::Yes}, 1,
         true},
        {"an existing picture replaced when asked", "older", Nothing, {B::Yes}, 1, true},
        {"an existing picture kept with No: the dialog comes back", "older", Nothing, {B::No}, 1, false, "older"},
        {"a file moved under the name while the question is open: asked again", "older", MovedWhileAsked,
         {B::Yes, B::No}, 2, false, theirs},
        {"the agreed picture changed while the question is open: asked again", "older", ChangedWhileAsked,
         {B::Yes, B::No}, 2, false, "older, changed"},
        {"the name freed while the question is open: the picture takes it", "older", FreedWhileAsked, {B::Yes}, 1,
         true},
        {"a folder moved under the name while the question is open: said, another name", "older", FolderWhileAsked,
         {B::Yes}, 1, false, "/"},
        {"a folder under the name when the dialog closes: said, another name", "/", Nothing, {}, 0, false, "/"},
        {"a free name taken, another name in a folder that has gone: said, then a name that takes it", nullptr,
         PutWhenTaken, {B::No}, 1, false, theirs, {"gone/next.png", "next.png"}},
        {"a free name taken, two names in folders that have gone, each said, then another file system", nullptr,
         PutWhenTaken, {B::No}, 1, false, theirs, {"fs:gone/a.png", "gone/b.png", "fs:b.png"}},
    };
    // Gives each case its own t<n>.png and other<n>.png, so nothing left by one case affects the
    // next.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (SkipWithoutOtherFileSystem(c.what, c.later, elsewhere.get()))
            continue;
        const QString taken = dir.filePath(QStringLiteral("t%1.png").arg(n));
        const QString next = dir.filePath(QStringLiteral("other%1.png").arg(n++));
        // The boxes of the later names, in turn.
        auto [later, failures] = ResolveLaterNames(dir.path(), elsewhere.get(), c.later, [](const QString& f) {
            return GetLangText(8) + QStringLiteral("\n\n") + f;
        });
        // Without later names, the dialog's second name is other<n>.png in the same folder.
        if (later.isEmpty())
            later << next;
        // The last later name is where the picture has to end up whenever it does not stay under
        // the first name.
        const QString other = later.back();
        // A `before` of "/" puts a folder under the name; any other value is written there as file
        // content.
        if (QByteArray(c.before) == "/")
            ASSERT_TRUE(QDir().mkdir(taken));
        else if (c.before)
            ASSERT_TRUE(Write(taken, c.before));
        answers.boxes.clear();
        // The first showing takes the name under test, then the later names in turn; after them
        // the dialog is cancelled.
        answers.queue = QStringList{taken} + later;
        answers.dialogs = 0;
        answers.proposed.clear();
        answers.replaces = c.answers;
        if (c.meanwhile == PutWhenTaken)
            platform::SetBeforeNameTakenForTest([theirs](const QString& p) {
                platform::SetBeforeNameTakenForTest({});
                Write(p, theirs);
            });
        // Runs on the first replace question only, since SaveAnswers clears it after one call.
        answers.whileAsked = [&] { ActWhileAsked(c.meanwhile, taken, theirs); };
        v->btnExportBMP->click();
        const QString stored = c.underTheName ? taken : other;
        // Polls up to 10 s for a PNG signature where the picture belongs; ReadAll on a missing
        // file gives nothing, so polling simply continues.
        const bool done = PumpUntil([&] { return ReadAll(stored).startsWith("\x89PNG"); }, 10000);
        // Cleared before the ASSERT, so a failed case does not leave the hook for the next one.
        platform::SetBeforeNameTakenForTest({});
        ASSERT_TRUE(done);
        EXPECT_EQ(answers.count(QStringLiteral("ReplaceFileBox")), c.questions);
        if (c.questions > 0)
            EXPECT_EQ(answers.box(QStringLiteral("ReplaceFileBox"))->text, ReplaceQuestion(taken));
        // One showing if the first name took the picture, otherwise one per name tried. For
        // example, later names "gone/next.png" and "next.png" make three showings.
        EXPECT_EQ(answers.dialogs, c.underTheName ? 1 : 1 + later.size());
        // The dialog comes back with the name of the try before.
        if (!c.underTheName)
            EXPECT_EQ(Lines(answers.proposed), Lines(QStringList{taken} + later.mid(0, later.size() - 1)));
        // Each box names the file and the reason of its own try.
        if (c.left == "/") {
            EXPECT_TRUE(QFileInfo(taken).isDir());
            // Under a folder, the first error box comes before those of the later names.
            failures.prepend(GetLangText(8) + QStringLiteral("\n\n") + taken + QStringLiteral(": Je to slo\u017Eka"));
        } else if (!c.underTheName) {
            EXPECT_EQ(ReadAll(taken), c.left);
        }
        // Texts and order must match: one box per failed try, each naming its own file and reason.
        EXPECT_EQ(Lines(BoxTexts(answers.boxes, "ExportPictureError")), Lines(failures));
    }
    LangSelect(2);
    answers.queue.reset();
    // No ".velstra-tmp-" files are left, hidden ones included, in the folder or on the other file
    // system.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-").isEmpty());
    if (elsewhere)
        EXPECT_TRUE(QDir(elsewhere->path()).entryList(QDir::Files | QDir::Hidden).filter(".velstra-tmp-").isEmpty());

    // The same through the static helper: the reason in the system's words.
    QString error;
    // A folder that does not exist makes the save fail, and the error text is filled in.
    EXPECT_FALSE(TfrmDataView::SavePicture(read, dir.filePath(QStringLiteral("missing/b.png")), &error));
    EXPECT_FALSE(error.isEmpty());
}

namespace {

// Lets the preview show; answers every other dialog.
struct ShowPreview {
    // A request carrying a dialog gets no answer from here; a message box without one is answered
    // Ok.
    velstra::TScopedDialogResponder responder{[](const velstra::TDialogRequest& r) -> std::optional<int> {
        if (r.dialog)
            return std::nullopt;
        return int(QMessageBox::Ok);
    }};
};

} // namespace

TEST_F(TraceView, PrintToPdfThroughThePreview)
{
    // The suite gets the line "device=263" for the first device only, and each device's page
    // expects its own title.
    for (const auto& [device, title] : {std::pair{263, "Zozer Brenlow"}, std::pair{261, "Zozer Morvek"}}) {
        Suite suite(BelvaneIni(2, device == 263 ? "device=263\r\n" : ""));
        // Drops the previous pass's view, so Make adds the only one.
        views.clear();
        TfrmDataView* v = Make(100);
        v->SuiteFolder = suite.path();
        live.State = StateRunning;
        live.Description = QStringLiteral("Engine idle");
        live.Ch[0].On = 1;
        live.Ch[1].On = 1;
        live.Ch[2].On = 1;
        live.Gui[0].Caption = QStringLiteral("Injector");
        // The captions "---" and empty are both expected to print no caption: CH2 ends its line
        // after "V/div" and "---" appears nowhere.
        live.Gui[1].Caption = QStringLiteral("---");
        live.Gui[2].Caption = QString();
        // Half the range prints as 500.0mV/div.
        live.Ch[2].RangeValue = 0.5f;
        Fresh(v);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("trace.pdf"));
        // Output goes to a PDF file at `pdf`, so the printed page can be read back with poppler
        // tools.
        v->PrintDialog = velstra::PdfPrintDialog(pdf);
        ShowPreview show;

        v->btnPrint->click();
        ASSERT_TRUE(PumpUntil([&] { return v->PrintPreview() && v->PrintPreview()->isVisible(); }, 10000));
        TfrmPrint* preview = v->PrintPreview();
        EXPECT_EQ(preview->PageCount(), 1);
        EXPECT_EQ(preview->Title(), QString::fromLatin1(title));
        EXPECT_EQ(Child<QLabel>(preview, "lblPage")->text(), QStringLiteral("Page 1 of 1"));
        // With a single page all four navigation buttons are disabled.
        for (const char* b : {"btnFirst", "btnPrev", "btnNext", "btnLast"})
            EXPECT_FALSE(Child<QWidget>(preview, b)->isEnabled()) << b;
        EXPECT_EQ(preview->windowTitle(), GetLangText(81));
        if (device == 263)
            testsupport::SaveScreenshot(preview, QStringLiteral("zozer_print_preview"), QStringLiteral("en"));

        Child<QPushButton>(preview, "btnPrint")->click();
        // Up to 30 s: the preview closes and the file appears once printing is done.
        ASSERT_TRUE(PumpUntil([&] { return !preview->isVisible() && QFile::exists(pdf); }, 30000));
        EXPECT_EQ(preview->PageCount(), 0) << "the page is freed";
        const QString info = RunTool(QStringLiteral("pdfinfo"), {pdf});
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+%1\\n").arg(QLatin1String(title)))))
            << info.toStdString();
        EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
        // "-layout" keeps the line breaks the regular expressions rely on; "-" sends the text to
        // standard output.
        const QString text = RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        const QStringList lines = text.split(QLatin1Char('\n'));
        // The description comes first, either on the first line or at the start of the trimmed
        // text.
        EXPECT_TRUE(lines.value(0).trimmed() == QStringLiteral("Engine idle") || text.trimmed().startsWith(QStringLiteral("Engine idle")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("Timebase: 1\\.0ms/div\\s*\\n")))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("CH1: 1.0V/div (Injector)"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("CH2: 1\\.0V/div\\s*\\n")))) << text.toStdString();
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("CH3: 500\\.0mV/div\\s*\\n")))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("---")));

        // The cancel passes below run for the first device only.
        if (device != 263)
            continue;
        // Cancel frees the page; the next print is a fresh job of one page.
        QFile::remove(pdf);
        v->btnPrint->click();
        ASSERT_TRUE(PumpUntil([&] { return preview->isVisible(); }, 10000));
        Child<QPushButton>(preview, "btnCancel")->click();
        ASSERT_TRUE(PumpUntil([&] { return !preview->isVisible(); }, 10000));
        // Cancel frees the page and writes no file.
        EXPECT_EQ(preview->PageCount(), 0);
        EXPECT_FALSE(QFile::exists(pdf));
        v->btnPrint->click();
        ASSERT_TRUE(PumpUntil([&] { return preview->isVisible(); }, 10000));
        // The next print opens one page, not two: the cancelled job's page did not carry over.
        EXPECT_EQ(preview->PageCount(), 1);
        EXPECT_EQ(Child<QLabel>(preview, "lblPage")->text(), QStringLiteral("Page 1 of 1"));
        Child<QPushButton>(preview, "btnCancel")->click();
        ASSERT_TRUE(PumpUntil([&] { return !preview->isVisible(); }, 10000));
    }
}

TEST(ZozerPrintPreview, HoldsAnyNumberOfPages)
{
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("x.pdf")));
    QWidget owner;
    TfrmPrint preview(&owner);
    // StartPages opens the first page itself, so 1029 further OpenPage calls make 1030.
    preview.StartPages(&printer);
    EXPECT_EQ(preview.PageCount(), 1);
    for (int i = 1; i < 1030; ++i)
        preview.OpenPage();
    EXPECT_EQ(preview.PageCount(), 1030) << "no limit of 1023 pages";
    ASSERT_NE(preview.Canvas(), nullptr);
    // Finishing the job clears the canvas. The next StartPages starts again from one page.
    preview.FinishPages();
    EXPECT_EQ(preview.Canvas(), nullptr);
    preview.StartPages(&printer);
    EXPECT_EQ(preview.PageCount(), 1) << "a new job starts with its first page";
    preview.FinishPages();
}

TEST_F(TraceView, Screenshots)
{
    // Language 1 is saved as "cs" and 2 as "en". Each pass rebuilds the views in that language.
    for (const auto& [code, language] : {std::pair{1, "cs"}, std::pair{2, "en"}}) {
        LangSelect(code);
        views.clear();
        TfrmDataView* v = Make(100);
        v->setWindowTitle(QStringLiteral("--- Zozer ---"));
        live.State = StateRunning;
        live.ColBack = 0x000000;
        for (int c = 0; c < 3; ++c) {
            live.Ch[size_t(c)].On = 1;
            live.Gui[size_t(c)].Color = std::array<TColor, 3>{0x00FFFF, 0x00FF00, 0xFF80FF}[size_t(c)];
            TSampleRec& s = live.Samples[size_t(c)];
            // All 5000 ring entries are filled, starting at position 0.
            s.RingLen = s.Filled = 5000;
            s.OldestPos = 0;
            for (uint32_t i = 0; i < 5000; ++i) {
                // Three sine waves offset by -150, 0 and 150, amplitude 90, at 0.006, 0.008 and
                // 0.010 radians per sample. The raw value is the trace value plus 512, kept within
                // 0 to 1023; for channel 0 at sample 0 that is -150 + 512 = 362.
                const float val = float(150.0 * (c - 1) + 90.0 * std::sin(i * (0.006 + 0.002 * c)));
                s.Values[i] = val;
                s.RawSamples[i] = uint16_t(std::clamp(int(val) + 512, 0, 1023));
            }
        }
        v->setGeometry(0, 0, 1010, 650);
        QCoreApplication::processEvents();
        // 20 on the track bar is 5x, as TrackBarSnapsToItsSteps checks.
        v->tbZoom->setValue(20);
        v->btnHorCursor->click();
        QCoreApplication::processEvents();
        v->Redraw();
        testsupport::SaveScreenshot(&area, QStringLiteral("zozer_traceview_zoom"), QString::fromLatin1(language));

        // A detail view waiting for its channel choice.
        TfrmDataView* d = Make(2);
        d->setWindowTitle(QStringLiteral("--- Detail 2 ---"));
        // Smaller than the main view and raised, so the choice shows in front of it in the
        // picture.
        d->setGeometry(60, 60, 700, 450);
        live.ColBack = 0x402000;
        QCoreApplication::processEvents();
        d->Redraw();
        d->raise();
        testsupport::SaveScreenshot(&area, QStringLiteral("zozer_traceview_choice"), QString::fromLatin1(language));
        // Restored so the preview below prints on the usual black.
        live.ColBack = 0x000000;

        // The print preview of the main view.
        Suite suite(BelvaneIni(code));
        v->SuiteFolder = suite.path();
        live.Description = QStringLiteral("Motor – volnoběh");
        QTemporaryDir dir;
        // The print goes to a PDF file in a temporary folder that is removed with `dir`.
        v->PrintDialog = velstra::PdfPrintDialog(dir.filePath(QStringLiteral("s.pdf")));
        ShowPreview show;
        v->btnPrint->click();
        ASSERT_TRUE(PumpUntil([&] { return v->PrintPreview() && v->PrintPreview()->isVisible(); }, 10000));
        testsupport::SaveScreenshot(v->PrintPreview(), QStringLiteral("zozer_traceview_preview"),
                                    QString::fromLatin1(language));
        Child<QPushButton>(v->PrintPreview(), "btnCancel")->click();
        ASSERT_TRUE(PumpUntil([&] { return !v->PrintPreview()->isVisible(); }, 10000));
    }
    // Back to language 2 for the tests that follow.
    LangSelect(2);
}

TEST(TraceViewProgram, PanelsStayInsideANarrowMainWindow)
{
    testsupport::IsolatedHome home;
    Answers answers;
    LangSelect(2);
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, DeadPort());
    TGUI_Control* g = p.gui();
    ASSERT_TRUE(PumpUntil([&] { return g->State() == TGUI_Control::Idle; }, 20000));
    testsupport::FillScreen(p.main.get());
    // Each layout is applied in turn to the main window filled to the screen. Every panel must
    // stay within the client width, right of 0, and clear of the main view.
    for (int layout : {1, 3, 5}) {
        g->ApplyLayout(layout);
        QCoreApplication::processEvents();
        // The MDI viewport's width, i.e. the client area the panels have to fit in.
        const int cw = p.main->MdiArea()->viewport()->width();
        const QRect view = g->MainView()->geometry();
        for (QWidget* panel : {static_cast<QWidget*>(g->TimebasePanel()), static_cast<QWidget*>(g->ChannelPanel()),
                               static_cast<QWidget*>(g->RecorderPanel())}) {
            const QRect r = panel->geometry();
            EXPECT_LE(r.right(), cw) << layout << " " << panel->objectName().toStdString();
            EXPECT_GE(r.left(), 0) << layout;
            EXPECT_FALSE(r.intersects(view)) << layout << " " << panel->objectName().toStdString();
        }
        // The timebase and channel panels also stay clear of each other.
        EXPECT_FALSE(g->TimebasePanel()->geometry().intersects(g->ChannelPanel()->geometry())) << layout;
    }
    testsupport::SaveScreenshot(p.main.get(), QStringLiteral("zozer_main_narrow"), QStringLiteral("en"));
    ASSERT_TRUE(p.Close());
}
