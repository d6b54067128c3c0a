// Pivella's live parameter page on the window thread: a 1023-item record of
// kind 0x1000009 (every item a live value that changed, as the simulator's
// classic_params procedure 5 sends one every 200 ms) handed to the session
// window as the exchange hands it over: values, statistics, flags and the
// answer, then the layout and the repaint it causes (offscreen platform).
// Cases: the list in front (32 rows shown, one folded out), and the panels
// in front. An update must stay under 50 ms. The rebuild of that screen (a
// new-screen record: 1023 row frames made) is reported beside it.
//
// Baselines in the same run: a repaint of the same window without a record,
// and copying the record in and out (the exchange's share of a record).
#include "bench/bench_main.h"
#include "common/ThreadMessaging.h"
#include "pivella/Lang.h"
#include "pivella/tests/param_records.h"
#include "pivella/ui/Form2.h"
#include "pivella/ui/Form2Params.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QTabWidget>
#include <QWindow>
#include <array>
#include <cstdio>
#include <memory>

using namespace pivella;
using pivella::testing::TRecordBuilder;

namespace {

constexpr int kItems = kScreenMaxItems;

struct Records {
    TRecordBuilder screen{kScreenParameters, true};
    std::array<TRecordBuilder, 2> updates{TRecordBuilder{kScreenParameters, false},
                                          TRecordBuilder{kScreenParameters, false}};
};

const Records& TheRecords()
{
    static const std::unique_ptr<Records> recs = [] {
        auto r = std::make_unique<Records>();
        for (int i = 0; i < kItems; ++i)
            r->screen.Add(kItemValid, i + 1, uint32_t(1000 + i), uint32_t(100 + i % 5), "");
        for (size_t u = 0; u < 2; ++u) {
            TRecordBuilder& rec = r->updates[u];
            for (int i = 0; i < kItems; ++i) {
                const double v = (i % 7) * 100.0 + (u ? 12.5 : -3.25) + i * 0.01;
                const QString text = i % 3 ? QString::number(v, 'f', 2) : QString::number(int(v));
                rec.Add(kItemValid | kItemNewValue | kItemShown, i + 1, uint32_t(1000 + i), uint32_t(100 + i % 5),
                        text.toStdString());
            }
        }
        return r;
    }();
    return *recs;
}

struct Window {
    QTemporaryDir suite;   // the window's Belvane.ini (text size), gone with it
    std::unique_ptr<TForm2> form;

    explicit Window(bool panels)
    {
        LangSelect(1);
        form = std::make_unique<TForm2>();
        form->Setup.startDelayMs = 3600 * 1000;   // no session: the records come from here
        form->Setup.suiteDir = suite.path();
        form->show();
        form->resize(1024, 768);
        for (int i = 0; i < 200 && !(form->windowHandle() && form->windowHandle()->isExposed()); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!form->windowHandle() || !form->windowHandle()->isExposed())
            std::fprintf(stderr, "the window was not exposed: painting is not measured\n");
        form->ParamPage().screen.Lookup = [](uint32_t id) {
            switch (id) {
            case 100: return QStringLiteral("1/min~MIN=0~MAX=7000");
            case 101: return QStringLiteral("°C");
            case 102: return QStringLiteral("V");
            case 103: return QStringLiteral("%");
            case 104: return QStringLiteral("bar~STATES=4");
            }
            return QStringLiteral("Live parameter number %1").arg(id - 999);
        };
        form->Data().screenCount = 5;
        Hand(TheRecords().screen);
        // Warm up: the second value pass turns the statistics on.
        for (int k = 0; k < 3; ++k)
            Update(k);
        form->ParamPage().frames.front()->CheckBox_E->click();
        if (panels)
            form->ParamPage().AdvPageControl4->setCurrentWidget(form->ParamPage().AdvTabSheet43);
        Update(3);
    }
    ~Window()
    {
        form->hide();
        form.reset();
    }
    void Hand(const TRecordBuilder& b)
    {
        std::copy(b.rec.begin(), b.rec.end(), form->Data().screenRecord.begin());
        form->Data().screenLength = uint32_t(kScreenHeaderSize + kScreenItemSize * size_t(b.count));
        form->DispatchScreen();
        QCoreApplication::sendPostedEvents();
        form->repaint();
    }
    void Update(int k) { Hand(TheRecords().updates[size_t(k & 1)]); }
};

void BM_RecordCopy(benchmark::State& state)
{
    const TRecordBuilder& rec = TheRecords().updates[0];
    std::vector<uint8_t> window(rec.rec.size()), answer(rec.rec.size());
    for (auto _ : state) {
        std::copy(rec.rec.begin(), rec.rec.end(), window.begin());
        std::copy(window.begin(), window.end(), answer.begin());
        benchmark::DoNotOptimize(answer.data());
    }
}
BENCHMARK(BM_RecordCopy)->Unit(benchmark::kMillisecond);

void BM_RepaintOnly(benchmark::State& state)
{
    Window w(false);
    for (auto _ : state) {
        w.form->update();
        QCoreApplication::sendPostedEvents();
        w.form->repaint();
    }
}
BENCHMARK(BM_RepaintOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ValuePass(benchmark::State& state)
{
    const bool panels = state.range(0) != 0;
    Window w(panels);
    int k = 0;
    for (auto _ : state)
        w.Update(k++);
    state.SetLabel(panels ? "panels in front" : "list in front");
}
BENCHMARK(BM_ValuePass)->ArgName("panels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Rebuild(benchmark::State& state)
{
    Window w(false);
    for (auto _ : state)
        w.Hand(TheRecords().screen);
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    velstra::ThreadMessaging::Init();
    if (const int rc = benchrig::RunBenchmarks(argc, argv))
        return rc;
    velstra::ThreadMessaging::Done();
    return 0;
}
