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
#include "common/ThreadMessaging.h"
#include "pivotra/Ovira.h"
#include "pivotra/ui/InitCommForm.h"
#include "pivotra/ui/InitCommView.h"
#include "pivotra/ui/OviraParam.h"
#include "pivotra/ui/tests/param_window_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QTabWidget>
#include <QWindow>
#include <cstdio>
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
                form->Rows[static_cast<size_t>(i)]->findChild<QCheckBox*>(QStringLiteral("GraphCheckBox"))->setChecked(true);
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

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    velstra::ThreadMessaging::Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    velstra::ThreadMessaging::Done();
    return 0;
}
