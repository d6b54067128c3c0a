// The parameter screen's update on the window thread: a 1023-item parameter
// record (every item a live value that changed) handed to the session window
// as the worker hands it over, the rows' values, statistics and answers, the
// layout and the repaint of the window that follows (offscreen platform).
// Cases: with the parameter tabs (32 rows shown, eight with their mini graph
// open), the same with the panels tab in front, and without tabs (all 1023
// rows shown). The device sends such a record every 200 ms; an update must
// stay well under 50 ms.
//
// Baselines in the same run: a repaint of the same window without a record
// (what the window costs anyway), and decoding the 64 KB record from the
// device's bytes and encoding the answer (the worker's share of a record).
//
// BM_ParamSession runs the screen as the user meets it: a session against
// the simulator (in-process, script classic_params), the procedure button
// clicked, the time until the first rows are painted; beside it the longest
// time the window thread did not come round (heartbeat gaps), how long the
// device waited for the window's first answer, and the memory the screen
// took (heap in use and resident size five records after the click, against
// the menu with the rows of the screen before gone; the simulator runs in
// the same process and its own share is counted too). The 1023-row
// procedure against the 43-row one of the same session as its baseline.
#include "bench/bench_main.h"
#include "common/ThreadMessaging.h"
#include "pivotra/Ovira.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ui/InitCommView.h"
#include "pivotra/ui/OviraParam.h"
#include "pivotra/ui/tests/param_window_fixture.h"
#include "device/Communication.h"
#include "tools/devsim/server.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <memory>
#include <vector>

using namespace pivotra;

namespace {

constexpr uint32_t kSerial = 0x5101;
constexpr int kItems = TA_MAX_ITEMS;
const uint32_t kUnits[] = {100, 101, 102, 103, 104};

// A new screen of 1023 value rows, and two updates of it with every value new.
struct Records {
    te_TA screen;
    std::array<te_TA, 2> updates;
};

const Records& TheRecords()
{
    static const std::unique_ptr<Records> recs = [] {
        auto r = std::make_unique<Records>();
        r->screen.ScreenKind = SCREEN_PARAMETERS;
        r->screen.ScreenFlags = SCREEN_FLAG_NEW_SCREEN;
        r->screen.ItemCount = kItems;
        for (int i = 0; i < kItems; ++i) {
            te_TA_item& it = r->screen.Items[static_cast<size_t>(i)];
            it.Code = ITEM_VALUE_ROW;
            it.Flags = FLAG_PRESENT;
            it.Number = static_cast<uint32_t>(i + 1);
            it.NameId = static_cast<uint32_t>(1000 + i);
            it.UnitId = kUnits[i % 5];
        }
        for (size_t u = 0; u < 2; ++u) {
            te_TA& rec = r->updates[u];
            rec = r->screen;
            rec.ScreenFlags = 0;
            for (int i = 0; i < kItems; ++i) {
                te_TA_item& it = rec.Items[static_cast<size_t>(i)];
                it.Flags = FLAG_PRESENT | FLAG_NEW_VALUE;
                const double v = (i % 7) * 100.0 + (u ? 12.5 : -3.25) + i * 0.01;
                it.SetTextString(i % 3 ? QString::number(v, 'f', 2) : QString::number(static_cast<int>(v)));
            }
        }
        return r;
    }();
    return *recs;
}

struct Window : paramwindow::SessionWindow {
    explicit Window(uint32_t options, bool panels)
    {
        paramwindow::DictTexts texts = {
            {100, QStringLiteral("1/min~MIN=0~MAX=7000")}, {101, QStringLiteral("°C")}, {102, QStringLiteral("V")},
            {103, QStringLiteral("%")}, {104, QStringLiteral("bar~STATES=4")}};
        for (int i = 0; i < kItems; ++i)
            texts.emplace_back(1000 + i, QStringLiteral("Live parameter number %1").arg(i + 1));
        Open(kSerial, "bench.den", texts, QSize(1024, 768));
        // Painting starts once the window is exposed.
        for (int i = 0; i < 200 && !(form->windowHandle() && form->windowHandle()->isExposed()); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!form->windowHandle() || !form->windowHandle()->isExposed())
            std::fprintf(stderr, "the window was not exposed: painting is not measured\n");
        form->ProcedureOptions = options;
        *form->Record = TheRecords().screen;
        form->DisplayAutomatRecord();
        // Warm up: three values classify the rows; eight mini graphs open.
        for (int k = 0; k < 3; ++k)
            Update(k);
        if (options & (OPTION_LOGGING | OPTION_PARAM_LIST))
            for (int i = 0; i < 8; ++i)
                form->RowWidget(i)->findChild<QCheckBox*>(QStringLiteral("GraphCheckBox"))->setChecked(true);
        if (panels)
            form->findChild<QTabWidget*>(QStringLiteral("paramTabs"))
                ->setCurrentWidget(form->findChild<QWidget*>(QStringLiteral("tabParamPanels")));
        Update(3);
    }
    ~Window()
    {
        form->Config = nullptr;
        form->removeEventFilter(&blocker);
        form->hide();
        SetInitCommForm(nullptr);
    }
    // One record as the window thread handles it: copied in, shown and
    // answered, then the layout and the repaint it caused.
    void Update(int k)
    {
        *form->Record = TheRecords().updates[static_cast<size_t>(k & 1)];
        form->DisplayAutomatRecord();
        QCoreApplication::sendPostedEvents();
        form->repaint();
    }
};

void BM_RecordCodec(benchmark::State& state)
{
    const te_TA& rec = TheRecords().updates[0];
    std::vector<uint8_t> bytes(TA_SIZE);
    te_TA_ToDevice(rec, bytes.data(), false);
    auto decoded = std::make_unique<te_TA>();
    for (auto _ : state) {
        te_TA_FromDevice(*decoded, bytes.data(), bytes.size(), false);
        te_TA_ToDevice(*decoded, bytes.data(), false);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_RecordCodec)->Unit(benchmark::kMillisecond);

void BM_RepaintOnly(benchmark::State& state)
{
    Window w(OPTION_LOGGING | OPTION_PARAM_LIST, false);
    for (auto _ : state) {
        w.form->update();
        QCoreApplication::sendPostedEvents();
        w.form->repaint();
    }
}
BENCHMARK(BM_RepaintOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ParamUpdate(benchmark::State& state)
{
    const bool tabs = state.range(0) != 0;
    const bool panels = state.range(1) != 0;
    Window w(tabs ? (OPTION_LOGGING | OPTION_PARAM_LIST) : 0, panels);
    int k = 0;
    for (auto _ : state)
        w.Update(k++);
    state.SetLabel(tabs ? (panels ? "tabs, panels in front" : "tabs, list in front") : "no tabs, 1023 rows shown");
}
BENCHMARK(BM_ParamUpdate)->ArgNames({"tabs", "panels"})->Args({1, 0})->Args({1, 1})->Args({0, 0})
    ->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ParamNewScreen(benchmark::State& state)
{
    Window w(OPTION_LOGGING | OPTION_PARAM_LIST, false);
    for (auto _ : state) {
        *w.form->Record = TheRecords().screen;
        w.form->DisplayAutomatRecord();
        QCoreApplication::sendPostedEvents();
        w.form->repaint();
    }
}
BENCHMARK(BM_ParamNewScreen)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// ---------------------------------------------------------------- a real session

// Runs the events until `done` or `ms` have passed; false on the time-out.
bool Pump(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(2);
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    tick.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        loop.exec();
    }
    return true;
}

size_t HeapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

double ResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

QWidget* Named(QWidget* root, const char* name)
{
    return root->findChild<QWidget*>(QLatin1String(name));
}

bool Shown(QWidget* root, const char* name)
{
    QWidget* w = Named(root, name);
    return w && w->isVisible();
}

// The first paint of a parameter row (watching the whole application).
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !painted && watched->objectName().startsWith(QLatin1String("AParam_"))) {
            painted = true;
            ms = clock.elapsed();
        }
        return false;
    }
    QElapsedTimer clock;
    bool painted = false;
    qint64 ms = 0;
};

// One session window against the simulator, kept for every iteration.
struct SimSession {
    std::unique_ptr<devsim::Server> server;
    std::unique_ptr<velstra::TDConfiguration> config;
    std::unique_ptr<velstra::TDCommunication> comm;
    std::unique_ptr<TfrmInitComm> form;
    QTemporaryDir home;

    // Made at the first use, ended before the application.
    static std::unique_ptr<SimSession>& Instance()
    {
        static std::unique_ptr<SimSession> s;
        return s;
    }
    static SimSession& Get()
    {
        if (!Instance())
            Instance() = std::make_unique<SimSession>();
        return *Instance();
    }
    bool Ready() const { return form && Shown(form.get(), "panelMenu"); }

    SimSession()
    {
        devsim::ContentSet set;
        QString error;
        if (!devsim::LoadContentSet(devsim::DefaultContentDir(), set, &error)) {
            std::fprintf(stderr, "no simulator content: %s\n", qPrintable(error));
            return;
        }
        const paramwindow::UnitChoice choice = paramwindow::FindUnit(set, QStringLiteral("generic"));
        devsim::Options o;
        o.contentDir = devsim::DefaultContentDir();
        o.settings["session.script"] = "classic_params";
        server = std::make_unique<devsim::Server>(o);
        if (!server->start(0)) {
            std::fprintf(stderr, "the simulator does not start: %s\n", qPrintable(server->errorText()));
            return;
        }
        config = paramwindow::SessionConfig(home.path(), choice, QStringLiteral("generic"), 2);
        comm = std::make_unique<velstra::TDCommunication>(config.get());
        comm->createTCPIP();
        comm->SetTcpPort(QString::number(server->port()));
        form = std::make_unique<TfrmInitComm>();
        form->resize(1024, 768);
        form->Prepare(config.get(), comm.get());
        form->show();
        Pump(
            [&] {
                if (Shown(form.get(), "btnLoadOK"))
                    static_cast<QPushButton*>(Named(form.get(), "btnLoadOK"))->click();
                return Ready();
            },
            60000);
        if (!Ready())
            std::fprintf(stderr, "the session did not reach its menu\n");

    }
    ~SimSession()
    {
        if (form) {
            form->close();
            Pump([&] { return !form->SessionRunning(); }, 30000);
        }
        form.reset();
        comm.reset();
        if (server)
            server->stop();
    }

    QPushButton* ProcedureButton(int tag)
    {
        for (int i = 0;; ++i) {
            auto* b = form->findChild<QPushButton*>(QStringLiteral("menuButton%1").arg(i));
            if (!b || b->property("Tag").toInt() == tag)
                return b;
        }
    }
};

// The device's wait for the window's first answer of the procedure last
// started: from its first fetch of a screen to the answer (ms).
double DeviceWait(const devsim::RequestLog& log)
{
    const auto entries = log.entries();
    size_t start = entries.size();
    for (size_t i = entries.size(); i-- > 0;)
        if (entries[i].command == c_zvpOVIRA_RUN_START) {
            start = i;
            break;
        }
    int64_t fetch = -1;
    for (size_t i = start; i < entries.size(); ++i) {
        if (entries[i].command != c_zvpOVIRA_RUN_DISPLAY)
            continue;
        if (entries[i].length == 0 && fetch < 0)
            fetch = entries[i].ms;
        else if (entries[i].length > 0 && fetch >= 0)
            return double(entries[i].ms - fetch);
    }
    return -1;
}

void BM_ParamSession(benchmark::State& state)
{
    SimSession& s = SimSession::Get();
    if (!s.Ready()) {
        state.SkipWithError("no session");
        return;
    }
    const int procedure = int(state.range(0));
    double stall = 0, wait = 0, heap = 0, rss = 0;
    for (auto _ : state) {
        QPushButton* button = s.ProcedureButton(procedure);
        if (!button) {
            state.SkipWithError("no such procedure");
            return;
        }
        // The rows of the screen before go first (they stay until the next
        // screen), so that the figures are this screen's.
        s.form->ClearParamRows();
        const size_t menuHeap = HeapInUse();
        const double menuRss = ResidentMb();
        FirstPaint paint;
        qApp->installEventFilter(&paint);
        // The heartbeat: the longest gap between two turns of the window thread.
        QElapsedTimer beat;
        qint64 gap = 0;
        QTimer heart;
        heart.setTimerType(Qt::PreciseTimer);
        heart.setInterval(1);
        QObject::connect(&heart, &QTimer::timeout, [&] {
            gap = std::max(gap, beat.restart());
        });
        paint.clock.start();
        beat.start();
        heart.start();
        button->click();
        const bool painted = Pump([&] { return paint.painted; }, 60000);
        const int shown = s.form->DisplayCount;
        Pump([&] { return s.form->DisplayCount >= shown + 5; }, 60000);
        heart.stop();
        qApp->removeEventFilter(&paint);
        if (!painted) {
            state.SkipWithError("no rows painted");
            return;
        }
        state.SetIterationTime(double(paint.ms) / 1000.0);
        stall = std::max(stall, double(gap));
        wait = std::max(wait, DeviceWait(s.server->requestLog()));
        const size_t inUse = HeapInUse();
        heap = std::max(heap, double(inUse - std::min(inUse, menuHeap)) / (1024.0 * 1024.0));
        rss = std::max(rss, ResidentMb() - menuRss);
        static_cast<QPushButton*>(Named(s.form.get(), "btnClose"))->click();
        Pump([&] { return Shown(s.form.get(), "panelMenu"); }, 60000);
        s.server->requestLog().clear();
    }
    state.counters["stall_ms"] = stall;
    state.counters["device_wait_ms"] = wait;
    state.counters["heap_mb"] = heap;
    state.counters["rss_growth_mb"] = rss;
    state.SetLabel(procedure == 5 ? "1023 rows" : "43 rows");
}
BENCHMARK(BM_ParamSession)->ArgName("procedure")->Arg(0)->Arg(5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings, history and placements of the session go to a folder of their own.
    QTemporaryDir home;
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        qputenv(v, (home.path() + QLatin1Char('/') + QLatin1String(v)).toLocal8Bit());
    for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        QDir().mkpath(home.path() + QLatin1Char('/') + QLatin1String(v));
    QApplication app(argc, argv);
    velstra::ThreadMessaging::Init();
    if (const int rc = benchrig::RunBenchmarks(argc, argv))
        return rc;
    SimSession::Instance().reset();
    velstra::ThreadMessaging::Done();
    return 0;
}
