// ctest-labels: tsan
// The refresh loop with the program's windows: the idle and the active
// cycle, detail views and their channels, the six layouts, the window
// thread reading the live rings while the loop and the acquisition thread
// run (no deadlock), and closing while the device streams.
#include "zozer_fixture.h"
#include "tools/devsim/scope.h"
#include "zozer/Lang.h"
#include "zozer/ui/Panels.h"
#include <QElapsedTimer>
#include <algorithm>
#include <QMdiArea>
#include <QScrollBar>
#include <gtest/gtest.h>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace zozer;
using namespace zozertest;

namespace {

const auto* const g_env =
    ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment("test_zozer_guicontrol"));

class ZozerRefreshLoop : public ::testing::Test {
protected:
    testsupport::IsolatedHome m_home;
    Answers m_answers;
};

// Waits until the loop has made `n` more passes of the kind.
bool IdlePassesGo(TGUI_Control* g, uint64_t n)
{
    const uint64_t from = g->IdlePasses();
    return PumpUntil([&] { return g->IdlePasses() >= from + n; });
}
bool ActivePassesGo(TGUI_Control* g, uint64_t n)
{
    const uint64_t from = g->ActivePasses();
    return PumpUntil([&] { return g->ActivePasses() >= from + n; });
}

// Eight channels on the fastest screen timebase, sent to the device. A
// settings block read back at the same moment may overwrite the change, as
// it would a panel's: then the change is made again.
void FastestScreenRow(TAppControl* app, devsim::Server& server)
{
    TZozerParam* p = app->GetParams();
    bool sent = false;
    for (int attempt = 0; attempt < 10 && !sent; ++attempt) {
        {
            std::lock_guard<std::mutex> lock(SPmutex);
            for (TChannel& c : p->Ch)
                c.On = 1;
            p->StepTimebase(0);
        }
        p->SendSettings = 1;
        sent = PumpUntil([&] { return devsim::scope::CurrentSettings(server.deviceState()).timebase == 0; }, 5000);
    }
    ASSERT_TRUE(sent);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> lock(SPmutex);
        return p->SamplesPerScreen == 1000 && p->Samples[7].RingLen == 1000;
    }));
}

// Ends the program with a failure when the window thread does not come
// back in time: a deadlocked window thread cannot fail the test itself.
class Watchdog {
public:
    Watchdog()
        : m_thread([this] { Run(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    // From now on, `what` must be done within `seconds`.
    void Arm(int seconds, const char* what)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            m_what = what;
        }
        m_cv.notify_all();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            if (m_cv.wait_until(lock, m_deadline) == std::cv_status::timeout && !m_stop &&
                std::chrono::steady_clock::now() >= m_deadline) {
                std::fprintf(stderr, "FAILED: %s did not finish in time: the window thread is stuck (deadlock)\n",
                             m_what);
                std::fflush(stderr);
                std::_Exit(1);
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    const char* m_what = "";
    std::thread m_thread;
};

// A close waits for no device time-out: the typical close takes under 3 s
// and none takes anywhere near a hang. These are the test's own bounds, so
// they stretch with the sanitizer stages' slower code (testsupport::WaitMs);
// a close that hangs still ends the test at Close's deadline.
qint64 CloseMedianMs() { return testsupport::WaitMs(3000); }
qint64 CloseWorstMs() { return testsupport::WaitMs(10000); }

} // namespace

TEST_F(ZozerRefreshLoop, IdleUntilALogOpensAndBackWhenItCloses)
{
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, DeadPort());
    TGUI_Control* g = p.gui();
    ASSERT_TRUE(PumpUntil([&] { return g->State() == TGUI_Control::Idle; }));
    // Nothing to show: the panels show the log set, the main view stays as
    // first drawn.
    EXPECT_EQ(g->ChannelPanel()->Params(), g->GetLogParams());
    EXPECT_EQ(g->TimebasePanel()->Params(), g->GetLogParams());
    ASSERT_TRUE(IdlePassesGo(g, 2));
    const int drawn = g->MainView()->RedrawCount();
    ASSERT_TRUE(IdlePassesGo(g, 3));
    EXPECT_EQ(g->MainView()->RedrawCount(), drawn);
    // A redraw request of the main view (a resize) is still honoured.
    g->MainView()->Requests |= ViewRedrawRequest;
    ASSERT_TRUE(PumpUntil([&] { return g->MainView()->RedrawCount() > drawn; }));
    EXPECT_EQ(g->State(), TGUI_Control::Idle);

    // A log opens while offline: the 20 ms cycle.
    g->GetLogParams()->State = StateLogOpen;
    ASSERT_TRUE(PumpUntil([&] { return g->State() == TGUI_Control::Active; }));
    ASSERT_TRUE(ActivePassesGo(g, 3));
    EXPECT_FALSE(g->Online());
    g->OpenDetailView(-1);
    g->OpenDetailView(5);
    EXPECT_EQ(g->DetailViewCount(), 2);
    // New data of the log: every view is drawn again.
    const int mainDrawn = g->MainView()->RedrawCount();
    const int detailDrawn = g->DetailView(5)->RedrawCount();
    g->GetLogParams()->NewData = 1;
    // (A view just opened may draw once on its own first; wait for the pass
    // that took the new data.)
    ASSERT_TRUE(PumpUntil([&] {
        return g->GetLogParams()->NewData.load() == 0 && g->MainView()->RedrawCount() > mainDrawn &&
               g->DetailView(5)->RedrawCount() > detailDrawn;
    }));

    // The log closes: idle again, the detail views are gone.
    g->GetLogParams()->State = StateOffline;
    ASSERT_TRUE(PumpUntil([&] { return g->State() == TGUI_Control::Idle && g->DetailViewCount() == 0; }));
    EXPECT_TRUE(p.Close());
}

TEST_F(ZozerRefreshLoop, OnceConnectedTheActiveCycleOutlivesTheDevice)
{
    auto server = Simulator();
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, server->port());
    TGUI_Control* g = p.gui();
    ASSERT_TRUE(PumpUntil([&] { return g->Online() && g->State() == TGUI_Control::Active; }));
    EXPECT_TRUE(p.main->mnItmOffline->isChecked());
    // The panels now show the live set.
    ASSERT_TRUE(PumpUntil([&] { return g->ChannelPanel()->Params() == g->GetLiveParams(); }));
    EXPECT_EQ(g->TimebasePanel()->Params(), g->GetLiveParams());
    // New blocks redraw the main view.
    const int drawn = g->MainView()->RedrawCount();
    ASSERT_TRUE(PumpUntil([&] { return g->MainView()->RedrawCount() > drawn + 3; }));
    // The settings changed: panels refreshed.
    ASSERT_TRUE(PumpUntil([&] { return g->ChannelPanel()->RefreshCount() > 0; }));

    server->stop();
    ASSERT_TRUE(PumpUntil([&] { return !p.app()->IsConnectedToDevice(); }));
    ASSERT_TRUE(ActivePassesGo(g, 10));
    EXPECT_EQ(g->State(), TGUI_Control::Active);
    EXPECT_TRUE(g->Online());
    EXPECT_TRUE(p.Close());
}

TEST_F(ZozerRefreshLoop, DetailViewsGiveTheirChannelsBack)
{
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, DeadPort());
    TGUI_Control* g = p.gui();
    g->GetLogParams()->State = StateLogOpen;
    ASSERT_TRUE(PumpUntil([&] { return g->State() == TGUI_Control::Active; }));

    // A choice of nothing closes the view within one cycle.
    g->OpenDetailView(-1);
    ASSERT_NE(g->DetailView(0), nullptr);
    EXPECT_EQ(g->DetailView(0)->windowTitle(), QStringLiteral("--- Detail 1 ---"));
    EXPECT_EQ(g->DetailView(0)->geometry().top(), g->MainView()->geometry().top() + 100);
    const uint64_t passes = g->ActivePasses();
    g->DetailView(0)->ChooseChannels(0, 0);
    ASSERT_TRUE(PumpUntil([&] { return g->DetailViewCount() == 0; }));
    EXPECT_LE(g->ActivePasses(), passes + 1);
    for (uint32_t v : g->LiveAssign())
        EXPECT_EQ(v, 0u);

    // Channels 2 and 6 in a detail view, then the view is closed: they go
    // back to the main view, which is redrawn.
    g->OpenDetailView(-1);
    TfrmDataView* detail = g->DetailView(0);
    detail->ChooseChannels((1u << 1) | (1u << 5), (1u << 1) | (1u << 5));
    ASSERT_TRUE(PumpUntil([&] { return g->LiveAssign()[1] == 1 && g->LiveAssign()[5] == 1; }));
    EXPECT_EQ(g->LogAssign()[5], 1u);
    EXPECT_EQ(g->MainView()->LiveAssign[1], 1u);
    EXPECT_EQ(detail->LiveAssign[5], 1u);
    // The main view's request word is the redraw request exactly.
    const int drawn = g->MainView()->RedrawCount();
    detail->close();
    ASSERT_TRUE(PumpUntil([&] { return g->DetailViewCount() == 0; }));
    ASSERT_TRUE(PumpUntil([&] { return g->MainView()->RedrawCount() > drawn; }));
    EXPECT_EQ(g->LiveAssign()[1], 0u);
    EXPECT_EQ(g->LiveAssign()[5], 0u);
    EXPECT_EQ(g->MainView()->LiveAssign[1], 0u);
    EXPECT_EQ(g->MainView()->LogAssign[5], 0u);

    // Slots: a taken slot or one outside 0-7 does nothing; -1 takes the first free.
    g->OpenDetailView(3);
    g->OpenDetailView(3);
    g->OpenDetailView(8);
    g->OpenDetailView(-2);
    EXPECT_EQ(g->DetailViewCount(), 1);
    g->OpenDetailView(-1);
    EXPECT_NE(g->DetailView(0), nullptr);
    g->CloseDetailViews();
    EXPECT_EQ(g->DetailViewCount(), 0);
    EXPECT_TRUE(p.Close());
}

TEST_F(ZozerRefreshLoop, Layouts)
{
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, DeadPort());
    TGUI_Control* g = p.gui();
    g->GetLogParams()->State = StateLogOpen;
    ASSERT_TRUE(PumpUntil([&] { return g->State() == TGUI_Control::Active; }));
    // A main window with room for the column of channels above the recorder.
    p.main->setWindowState(Qt::WindowNoState);
    p.main->setGeometry(0, 0, 1600, 1000);
    QCoreApplication::processEvents();
    const int cw = p.main->MdiArea()->viewport()->width();
    const int ch = p.main->MdiArea()->viewport()->height();

    // Four windows, controls on the right.
    g->ApplyLayout(4);
    EXPECT_TRUE(p.main->mnItmVertikalniZobrazeni->isChecked());
    EXPECT_TRUE(g->ChannelPanel()->Vertical());
    ASSERT_EQ(g->DetailViewCount(), 3);
    const TViewAssignment four{0, 1, 2, 3, 0, 1, 2, 3};
    EXPECT_EQ(g->LiveAssign(), four);
    EXPECT_EQ(g->LogAssign(), four);
    const int h = (ch - 36) / 4;
    const QRect main = g->MainView()->geometry();
    EXPECT_EQ(main.height(), h);
    EXPECT_EQ(main.topLeft(), QPoint(4, 4));
    EXPECT_EQ(main.width(), g->RecorderPanel()->x() - 8);
    EXPECT_EQ(g->RecorderPanel()->x(), cw - g->RecorderPanel()->width() - 24);
    EXPECT_EQ(g->RecorderPanel()->y(), ch - g->RecorderPanel()->height() - 32);
    EXPECT_EQ(g->ChannelPanel()->y(), g->RecorderPanel()->y() - g->ChannelPanel()->height() - 4);
    EXPECT_EQ(g->TimebasePanel()->x(), g->ChannelPanel()->x() - g->TimebasePanel()->width() - 4);
    for (int n = 1; n <= 3; ++n) {
        TfrmDataView* v = g->DetailView(n - 1);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->geometry(), QRect(main.left(), main.top() + n * h, main.width(), h)) << n;
        EXPECT_TRUE(v->ChoiceMade);
    }

    // Two windows, controls below: view 1 holds the even channels.
    g->ApplyLayout(3);
    EXPECT_FALSE(p.main->mnItmVertikalniZobrazeni->isChecked());
    EXPECT_FALSE(g->ChannelPanel()->Vertical());
    ASSERT_EQ(g->DetailViewCount(), 1);
    ASSERT_TRUE(PumpUntil([&] { return g->LiveAssign() == TViewAssignment{0, 1, 0, 1, 0, 1, 0, 1}; }));
    EXPECT_EQ(g->LogAssign(), (TViewAssignment{0, 1, 0, 1, 0, 1, 0, 1}));
    const QRect chan = g->ChannelPanel()->geometry();
    EXPECT_EQ(chan.topLeft(), QPoint(4, ch - chan.height() - 40));
    // Timebase and recorder beside the channel panel; where the row runs
    // past the right edge they go on a row above it, packed from the right.
    const QRect time = g->TimebasePanel()->geometry();
    const QRect rec = g->RecorderPanel()->geometry();
    if (chan.right() + 1 + 4 + time.width() + 4 + rec.width() <= cw) {
        EXPECT_EQ(time.topLeft(), QPoint(chan.right() + 1 + 4, chan.top()));
        EXPECT_EQ(rec.topLeft(), QPoint(time.right() + 1 + 4, chan.top()));
    } else {
        EXPECT_EQ(rec.topLeft(), QPoint(cw - 4 - rec.width(), chan.top() - rec.height() - 4));
        if (chan.right() + 1 + 4 + time.width() <= cw)
            EXPECT_EQ(time.topLeft(), QPoint(chan.right() + 1 + 4, chan.top()));
        else if (rec.left() - 4 - time.width() >= 0)
            EXPECT_EQ(time.topLeft(), QPoint(rec.left() - 4 - time.width(), chan.top() - time.height() - 4));
        else   // not beside the recorder either: a row above it
            EXPECT_EQ(time.topLeft(), QPoint(cw - 4 - time.width(), rec.top() - time.height() - 4));
    }
    EXPECT_LE(time.right(), cw);
    EXPECT_LE(rec.right(), cw);
    const int panelsTop = std::min({chan.top(), time.top(), rec.top()});
    const QRect twin = g->MainView()->geometry();
    EXPECT_EQ(twin, QRect(4, 4, cw - 16, (panelsTop - 8) / 2));
    EXPECT_EQ(g->DetailView(0)->geometry(), QRect(4, 4 + twin.height(), twin.width(), twin.height()));

    // Two windows, controls right.
    g->ApplyLayout(2);
    ASSERT_EQ(g->DetailViewCount(), 1);
    ASSERT_TRUE(PumpUntil([&] { return g->LiveAssign() == TViewAssignment{0, 1, 0, 1, 0, 1, 0, 1}; }));

    // One window: no detail view; every channel back with the main view.
    g->ApplyLayout(1);
    EXPECT_EQ(g->DetailViewCount(), 0);
    EXPECT_EQ(g->LiveAssign(), TViewAssignment{});
    EXPECT_EQ(g->MainView()->geometry().height(),
              std::min({g->ChannelPanel()->y(), g->TimebasePanel()->y(), g->RecorderPanel()->y()}) - 8);
    g->ApplyLayout(5);
    EXPECT_EQ(g->DetailViewCount(), 3);
    // Anything else does nothing.
    g->ApplyLayout(6);
    g->ApplyLayout(-1);
    EXPECT_EQ(g->DetailViewCount(), 3);

    // The window made smaller after the layout: the panels left below the
    // client area are reached by scrolling.
    p.main->setGeometry(0, 0, 1024, 600);
    QCoreApplication::processEvents();
    EXPECT_TRUE(p.main->MdiArea()->verticalScrollBar()->isVisible());

    // Too low for the column above the recorder: the column takes the right
    // edge's height and the recorder goes left of it, below the timebase
    // panel; the main view ends before the recorder.
    p.main->setGeometry(0, 0, 1366, 768);
    QCoreApplication::processEvents();
    g->ApplyLayout(0);
    QCoreApplication::processEvents();
    // The windows of the larger layout, left outside, showed scroll bars
    // meanwhile; the new layout lets none show.
    const int lowH = p.main->MdiArea()->viewport()->height();
    const int lowW = p.main->MdiArea()->viewport()->width();
    EXPECT_EQ(QSize(lowW, lowH), p.main->MdiArea()->contentsRect().size());
    const QRect column = g->ChannelPanel()->geometry();
    const QRect recorder = g->RecorderPanel()->geometry();
    EXPECT_EQ(column.topLeft(), QPoint(lowW - column.width() - 24, lowH - column.height() - 32));
    EXPECT_EQ(recorder.topLeft(), QPoint(column.left() - recorder.width() - 4, lowH - recorder.height() - 32));
    EXPECT_EQ(g->TimebasePanel()->geometry().bottom() + 1 + 4, recorder.top());
    EXPECT_EQ(g->MainView()->geometry(), QRect(4, 4, recorder.left() - 8, lowH - 36));
    EXPECT_TRUE(p.Close());
}

// The window thread reads the live rings under the sample lock, as the
// snapshot and the export do, while the loop asks it for redraws and the
// acquisition thread fills the rings as fast as the device sends. A
// deadlock leaves the window thread stuck: the watchdog then ends the
// program with a failure.
TEST_F(ZozerRefreshLoop, WindowThreadTakesTheSampleLockWithoutDeadlock)
{
    Watchdog watchdog;
    watchdog.Arm(60, "connecting and streaming");
    auto server = Simulator();
    Suite suite(BelvaneIni(2));
    Program p(suite, {}, server->port());
    TGUI_Control* g = p.gui();
    ASSERT_TRUE(PumpUntil([&] { return g->Online() && g->State() == TGUI_Control::Active; }));
    FastestScreenRow(p.app(), *server);
    g->ApplyLayout(4);

    watchdog.Arm(10, "taking the sample lock 2000 times");
    TZozerParam* live = p.app()->GetParams();
    const uint64_t blocks = p.app()->BlocksFetched();
    const int drawn = g->MainView()->RedrawCount();
    double sum = 0;
    for (int i = 0; i < 2000; ++i) {
        {
            std::lock_guard<std::mutex> lock(SPmutex);
            for (const TSampleRec& s : live->Samples) {
                const uint32_t n = std::min(s.RingLen, s.Capacity);
                for (uint32_t k = 0; k < n; k += 50)
                    sum += s.Values[k];
            }
        }
        QCoreApplication::processEvents();
    }
    (void)sum;
    // Everyone went on meanwhile.
    watchdog.Arm(60, "the threads going on and the close");
    ASSERT_TRUE(PumpUntil([&] {
        return p.app()->BlocksFetched() > blocks + 5 && g->MainView()->RedrawCount() > drawn + 5;
    }));
    EXPECT_TRUE(p.Close());
}

TEST_F(ZozerRefreshLoop, ClosingWhileStreamingIsPromptTwentyTimes)
{
    auto server = Simulator();
    std::vector<qint64> times;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Suite suite(BelvaneIni(2));
        Program p(suite, {}, server->port());
        TGUI_Control* g = p.gui();
        ASSERT_TRUE(PumpUntil([&] { return g->Online() && g->State() == TGUI_Control::Active; }));
        if (round == 0)
            FastestScreenRow(p.app(), *server);
        const uint64_t blocks = p.app()->BlocksFetched();
        ASSERT_TRUE(PumpUntil([&] { return p.app()->BlocksFetched() > blocks + 2; }));
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(p.Close(30000));
        times.push_back(timer.elapsed());
        EXPECT_LT(times.back(), CloseWorstMs());
        EXPECT_EQ(p.gui(), nullptr);
        EXPECT_EQ(p.app(), nullptr);
        EXPECT_TRUE(QFile::exists(suite.zozerIni()));
    }
    std::sort(times.begin(), times.end());
    EXPECT_LT(times[times.size() / 2], CloseMedianMs()) << "slowest close " << times.back() << " ms";
}

// Every layout on the main window sizes of a workshop PC: the panels stay
// inside the client area and clear of every trace view and of each other,
// and the views of a layout do not overlap.
TEST_F(ZozerRefreshLoop, LayoutScreenshotsWithNoTraceViewCovered)
{
    for (int language : {2, 1}) {
        Suite suite(BelvaneIni(language));
        Program p(suite, {}, DeadPort());
        TGUI_Control* g = p.gui();
        g->GetLogParams()->State = StateLogOpen;
        ASSERT_TRUE(PumpUntil([&] { return g->State() == TGUI_Control::Active; }));
        for (const QSize size : {QSize(1600, 1000), QSize(1920, 1080), QSize(1280, 1024), QSize(1366, 768), QSize(1024, 768)}) {
            p.main->setWindowState(Qt::WindowNoState);
            p.main->setGeometry(QRect(QPoint(0, 0), size));
            QCoreApplication::processEvents();
            for (int layout = 0; layout < 6; ++layout) {
                const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                                          " layout " + std::to_string(layout);
                g->ApplyLayout(layout);
                QCoreApplication::processEvents();
                // The client area the layout leaves: no scroll bar shows.
                const QRect client = p.main->MdiArea()->viewport()->rect();
                EXPECT_EQ(client.size(), p.main->MdiArea()->contentsRect().size()) << where;
                std::vector<QWidget*> views{g->MainView()};
                for (int i = 0; i < ChannelMax; ++i)
                    if (g->DetailView(i))
                        views.push_back(g->DetailView(i));
                EXPECT_EQ(views.size(), layout < 2 ? 1u : layout < 4 ? 2u : 4u) << where;
                const std::vector<QWidget*> panels{g->ChannelPanel(), g->TimebasePanel(), g->RecorderPanel()};
                for (QWidget* panel : panels) {
                    const std::string name = where + " " + panel->objectName().toStdString();
                    EXPECT_TRUE(client.contains(panel->geometry())) << name;
                    for (QWidget* view : views)
                        EXPECT_FALSE(panel->geometry().intersects(view->geometry()))
                            << name << " covers " << view->objectName().toStdString();
                    for (QWidget* other : panels)
                        EXPECT_TRUE(other == panel || !other->geometry().intersects(panel->geometry())) << name;
                }
                for (QWidget* view : views) {
                    EXPECT_TRUE(client.contains(view->geometry())) << where << " " << view->objectName().toStdString();
                    for (QWidget* other : views)
                        EXPECT_TRUE(other == view || !other->geometry().intersects(view->geometry())) << where;
                }
            }
        }
        // Each layout as the smallest workshop screen shows it, checked as a
        // user sees it.
        testsupport::FillScreen(p.main.get());
        for (int layout = 0; layout < 6; ++layout) {
            const int drawn = g->MainView()->RedrawCount();
            g->ApplyLayout(layout);
            // The loop draws the resized main view anew.
            ASSERT_TRUE(PumpUntil([&] { return g->MainView()->RedrawCount() > drawn; }));
            const QString lang = language == 1 ? QStringLiteral("cs") : QStringLiteral("en");
            testsupport::SaveScreenshot(p.main.get(), QStringLiteral("zozer_layout_%1").arg(layout), lang);
        }
        g->GetLogParams()->State = StateOffline;
        EXPECT_TRUE(p.Close());
    }
    LangSelect(2);
}
