// The menu model on a 10 MiB image (81 920 records): parsing beside a plain
// copy of the image, and every lookup that the pages use.
//
// BM_ParseFile: each iteration copies the image with memcpy and then parses
// it, both timed on their own, so that the parse and its baseline see the
// same load. The last lines print, for each byte order, the parse time as a
// multiple of the copy (median and spread over the pairs) and its goal.
#include "bench/bench_main.h"
#include "bench/bench_stats.h"
#include "common/byte_order.h"
#include "device/ZV_Dict.h"
#include "device/ZV_Menu.h"
#include "platform/debuglog.h"

#include <benchmark/benchmark.h>

#include <QStringList>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace velstra;

namespace {

// With 81 920 records the image is 10 MiB only if c_MenuRecordSize is 128 bytes (81 920 × 128 = 10
// 485 760); every buffer below is sized as kRecords × c_MenuRecordSize.
constexpr size_t kRecords = 81920;   // 10 MiB

// The same records in both byte orders, plus keys noted while building them so the lookups can aim
// at known places in the image.
struct BenchMenu {
    std::vector<uint8_t> be, le;
    uint32_t firstManuf = 0, lastManuf = 0, lastCar = 0, midCar = 0;
};

// A realistic mix: device and information records, order records, content
// modules, a block of control units, then manufacturers with their vehicles,
// each vehicle followed by its type links.
const BenchMenu& Menu()
{
    // Built once, on the first call from any benchmark, so the cost of encoding both images never
    // lands in a timed loop.
    static const BenchMenu menu = [] {
        BenchMenu m;
        // Two passes with identical content, once per byte order, so the two images differ only in
        // their encoding.
        for (bool little : {false, true}) {
            std::vector<uint8_t>& out = little ? m.le : m.be;
            // Sized in full up front: put writes at slot n directly, and the loops below stop at
            // kRecords - 1, which leaves the final slot for the end record.
            out.resize(kRecords * c_MenuRecordSize);
            size_t n = 0;
            auto put = [&](const auto& rec) {
                EncodeMenuRecord(rec, little, out.data() + n * c_MenuRecordSize);
                ++n;
            };
            put(menu_device_t{QStringLiteral("ZV02 123456")});
            menu_info_t info;
            info.Name = "Bench";
            put(info);
            // Order records count down in their last field: t = 1 gives 120, t = 120 gives 1.
            for (uint16_t t = 1; t <= 120; ++t)
                put(menu_order_t{t, 0, static_cast<uint16_t>(121 - t)});
            for (uint16_t k = 0; k < 50; ++k)
                put(menu_module_t{static_cast<uint16_t>(k % 3), k, QStringLiteral("Module %1").arg(k)});
            // Slot index of the first control unit; the type links below point into the 6000 slots
            // that start here.
            const size_t firstEcu = n;
            constexpr size_t kEcus = 6000;
            for (size_t e = 0; e < kEcus; ++e)
                put(menu_ecu_t{0x30000000u + static_cast<uint32_t>(e), QStringLiteral("Control unit %1").arg(e), 0,
                               0, static_cast<uint16_t>(e), QStringLiteral("ecu%1").arg(e)});
            uint32_t manuf = 0;
            // Before this loop n is 6172 (1 + 1 + 120 + 50 + 6000). Each full manufacturer takes
            // 301 slots (1 + 20 × 15), so 251 fit, and the 252nd gets exactly 13 vehicles with all
            // their links, ending at n = 81 919.
            while (n < kRecords - 1) {
                ++manuf;
                // The manufacturer number sits in the top byte and the vehicle number in the low
                // bits: manufacturer 3, vehicle 5 gives 0x03000005. The last manufacturer, 252,
                // still fits in the byte.
                const uint32_t mkey = manuf << 24;
                put(menu_manufact_t{mkey, QStringLiteral("Manufacturer %1").arg(manuf), QStringLiteral("m%1").arg(manuf)});
                if (manuf == 1)
                    m.firstManuf = mkey;
                m.lastManuf = mkey;
                for (uint32_t c = 1; c <= 20 && n < kRecords - 1; ++c) {
                    menu_car_t car;
                    car.Key = mkey | c;
                    car.Name = QStringLiteral("Vehicle %1").arg(c);
                    car.Kind = static_cast<uint16_t>(c % 12);
                    car.Period1 = QStringLiteral("2001");
                    // Every third vehicle (c = 3, 6, …) has an empty second period.
                    car.Period2 = c % 3 ? QStringLiteral("2010") : QString();
                    car.Picture = QStringLiteral("v%1.jpg").arg(c);
                    put(car);
                    m.lastCar = car.Key;
                    if (manuf == 100 && c == 10)
                        m.midCar = car.Key;
                    for (uint16_t t = 0; t < 14 && n < kRecords - 1; ++t) {
                        menu_typelink_t link;
                        link.Key = car.Key;
                        link.Key2 = t;
                        // t = 0…13 maps to TypeIndex 1…7 by t / 2 + 1, so each type has two links.
                        link.TypeIndex = static_cast<uint16_t>(1 + t / 2);   // two units per type
                        // Only the fourteenth link of each vehicle carries flag 2.
                        link.Flags = t == 13 ? 2 : 0;
                        // Always lands inside the control-unit block: with firstEcu = 172, the
                        // result lies between 172 and 6171, which fits in 16 bits. For example, n
                        // = 6200 and t = 0 give 172 + 43 400 % 6000 = 1572.
                        link.Link = static_cast<uint16_t>(firstEcu + (n * 7 + t) % kEcus);
                        link.Text = t % 2 ? QStringLiteral("Engine") : QString();
                        link.Period1 = t % 4 ? QStringLiteral("2003") : QString();
                        put(link);
                    }
                }
            }
            // Written in slot kRecords - 1, which the loops above left free.
            EncodeMenuEndRecord(out.data() + n * c_MenuRecordSize);
        }
        return m;
    }();
    return menu;
}

const CZV_Menu& Parsed()
{
    // Allocated on the heap and never deleted, so it lives until the process exits. It is parsed
    // once from the big-endian image and is only read by the lookups.
    static const CZV_Menu* parsed = [] {
        auto* p = new CZV_Menu;
        p->LangText = [](int) { return QStringLiteral("faults|fault|faults|faults"); };
        const BenchMenu& m = Menu();
        p->ParseFile(m.be.data(), static_cast<int>(m.be.size()), false);
        return p;
    }();
    return *parsed;
}

// Type names for the type lookup.
class TypeNames : public DictLink {
public:
    // Layout: 128 entries of 12 bytes each, followed by the NUL-terminated texts. Entry 0 stays
    // zero. Entries 1–126 hold 10000 + i, a zero, and the offset of their text. Entry 127 holds
    // 0xFFFFFFFF.
    QByteArray image;
    TypeNames()
    {
        constexpr uint32_t count = 126;
        image.resize((count + 2) * 12);
        QByteArray texts;
        for (uint32_t i = 1; i <= count; ++i) {
            uint8_t* e = reinterpret_cast<uint8_t*>(image.data()) + i * 12;
            PutU32BE(e, 10000 + i);
            PutU32BE(e + 4, 0);
            // Offsets count from the start of the image, so the first text is at 128 × 12 = 1536.
            // "Type 1" plus its NUL is 7 bytes, which puts entry 2 at 1543.
            PutU32BE(e + 8, static_cast<uint32_t>((count + 2) * 12 + texts.size()));
            texts += "Type " + QByteArray::number(i) + '\0';
        }
        PutU32BE(reinterpret_cast<uint8_t*>(image.data()) + (count + 1) * 12, 0xFFFFFFFFu);
        image += texts;
    }
    bool isConnected() override { return true; }
    int commRequest(packet_desc_t* req, packet_desc_t* reply) override
    {
        // The attribute command is answered with 32 'a' bytes; every other command gets the whole
        // image, cut to the reply's capacity.
        const QByteArray src = req->Command == c_zvpDICT_ATTR ? QByteArray(32, 'a') : image;
        const uint32_t n = std::min<uint32_t>(reply->Capacity, static_cast<uint32_t>(src.size()));
        std::memcpy(reply->Data, src.constData(), n);
        reply->Datalen = n;
        return 0;
    }
};

CZV_Dict& Dict()
{
    // Loaded once through a TypeNames that exists only during LoadMainDicts; the dictionary itself
    // is kept for the life of the process.
    static CZV_Dict* dict = [] {
        auto* d = new CZV_Dict;
        TypeNames link;
        d->LoadMainDicts(&link);
        return d;
    }();
    return *dict;
}

void SetRecords(benchmark::State& state)
{
    // Every benchmark reports the whole image per iteration, whatever part of it its lookup reads,
    // so the rates compare the cost per image.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRecords));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kRecords * c_MenuRecordSize));
}

// Seconds of each copy and each parse, per byte order (0 big-, 1 little-endian).
struct ParseTimes {
    std::vector<double> copy, parse;
};
// Index 0 is big-endian and index 1 little-endian. Times are appended on every call of
// BM_ParseFile and never cleared, so every run that calls it adds its pairs.
ParseTimes g_parse[2];

void BM_ParseFile(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const BenchMenu& m = Menu();
    const bool little = state.range(0) != 0;
    const std::vector<uint8_t>& img = little ? m.le : m.be;
    // Allocated before the loop, so no allocation falls inside the copy timing.
    std::vector<uint8_t> dst(img.size());
    ParseTimes& t = g_parse[little ? 1 : 0];
    // One menu is reused across iterations, so from the second iteration on each parse runs on an
    // object that already holds a parsed image.
    CZV_Menu menu;
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::memcpy(dst.data(), img.data(), img.size());
        // Together with ClobberMemory, this keeps the compiler from dropping the copy as a dead
        // store.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        // Parses the source image, not dst; the copy serves only as a timing baseline.
        const int r = menu.ParseFile(img.data(), static_cast<int>(img.size()), little);
        benchmark::DoNotOptimize(r);
        const auto t2 = Clock::now();
        t.copy.push_back(std::chrono::duration<double>(t1 - t0).count());
        t.parse.push_back(std::chrono::duration<double>(t2 - t1).count());
        // Only the parse counts as the benchmark's time (UseManualTime); the copy goes into
        // g_parse alone.
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    // Checked after the loop, on the last parse only.
    if (menu.RecordCount != static_cast<int>(kRecords))
        state.SkipWithError("the image did not parse whole");
    SetRecords(state);
}
BENCHMARK(BM_ParseFile)->Arg(0)->Arg(1)->ArgName("littleEndian")->UseManualTime()->Unit(benchmark::kMillisecond);

// Goal: a parse takes less than 3x a plain copy of the image, at the median.
void PrintParseSummary()
{
    for (int little = 0; little < 2; ++little) {
        const ParseTimes& t = g_parse[little];
        // Skips a byte order whose benchmark did not run, for example when it was filtered out on
        // the command line.
        if (t.copy.empty())
            continue;
        std::vector<double> ratios;
        // Pairs with a zero copy time are dropped, so q.n can be smaller than the number of
        // recorded copies.
        for (size_t i = 0; i < t.copy.size(); ++i)
            if (t.copy[i] > 0)
                ratios.push_back(t.parse[i] / t.copy[i]);
        const benchrig::Spread c = benchrig::SpreadOf(t.copy), p = benchrig::SpreadOf(t.parse),
                               q = benchrig::SpreadOf(ratios);
        std::printf("ParseFile, %s image of %zu records, %zu pairs:\n", little ? "little-endian" : "big-endian",
                    kRecords, q.n);
        std::printf("  parse:  median %.2f ms, middle half %.2f-%.2f ms, range %.2f-%.2f ms\n", p.median * 1e3,
                    p.q1 * 1e3, p.q3 * 1e3, p.min * 1e3, p.max * 1e3);
        std::printf("  memcpy: median %.2f ms, middle half %.2f-%.2f ms, range %.2f-%.2f ms\n", c.median * 1e3,
                    c.q1 * 1e3, c.q3 * 1e3, c.min * 1e3, c.max * 1e3);
        // The goal compares the median parse with the median copy, two separate series; the
        // per-pair ratio median (q) can differ from it. For example, 12 ms against 5 ms gives
        // 2.40x, which is met.
        std::printf("  parse = %.2fx memcpy at the median (goal < 3x): %s; per pair %.2fx [%.2fx-%.2fx], middle half "
                    "%.2fx-%.2fx\n",
                    p.median / c.median, p.median < 3 * c.median ? "met" : "MISSED", q.median, q.min, q.max, q.q1,
                    q.q3);
    }
}

void BM_Get_Car_Groups(benchmark::State& state)
{
    const CZV_Menu& menu = Parsed();
    for (auto _ : state)
        benchmark::DoNotOptimize(menu.MENU_Get_Car_Groups());
    SetRecords(state);
}
BENCHMARK(BM_Get_Car_Groups)->Unit(benchmark::kMillisecond);

void BM_Find_Manufact(benchmark::State& state)
{
    const CZV_Menu& menu = Parsed();
    std::vector<Tstring_menu> list(257);
    for (auto _ : state)
        benchmark::DoNotOptimize(menu.MENU_Find_Manufact(list, 1u << 3));
    SetRecords(state);
}
BENCHMARK(BM_Find_Manufact)->Unit(benchmark::kMillisecond);

void BM_Find_Line_Last(benchmark::State& state)
{
    const CZV_Menu& menu = Parsed();
    menu_line_t rec;
    // The vehicle written last: manufacturer 252, vehicle 13, key 0xFC00000D.
    const uint32_t key = Menu().lastCar;
    for (auto _ : state)
        benchmark::DoNotOptimize(menu.MENU_Find_Line(MENU_CAR, key, 0, &rec));
    SetRecords(state);
}
BENCHMARK(BM_Find_Line_Last)->Unit(benchmark::kMillisecond);

void BM_Find_Car_Last(benchmark::State& state)
{
    const CZV_Menu& menu = Parsed();
    std::vector<Tstring_menu> list(256);
    const uint32_t key = Menu().lastManuf;
    for (auto _ : state)
        benchmark::DoNotOptimize(menu.MENU_Find_Car(list, key, ~0u));
    SetRecords(state);
}
BENCHMARK(BM_Find_Car_Last)->Unit(benchmark::kMillisecond);

// Types of one vehicle and their sorting, as the vehicle page does per vehicle.
void BM_Find_Type_Sort_Last(benchmark::State& state)
{
    const CZV_Menu& menu = Parsed();
    CZV_Dict& dict = Dict();
    std::vector<Tstring_menu> list(128);
    // Arg 0 takes vehicle 10 of manufacturer 100, which lies well inside the image; Arg 1 takes
    // the last vehicle.
    const uint32_t key = state.range(0) ? Menu().lastCar : Menu().midCar;
    for (auto _ : state) {
        benchmark::DoNotOptimize(menu.MENU_Find_Type(list, key, &dict));
        benchmark::DoNotOptimize(menu.MENU_Sort_Type(list));
    }
    SetRecords(state);
}
BENCHMARK(BM_Find_Type_Sort_Last)->Arg(0)->Arg(1)->ArgName("last")->Unit(benchmark::kMillisecond);

void BM_Find_ECU_AllTypes(benchmark::State& state)
{
    const CZV_Menu& menu = Parsed();
    std::vector<Tstring_menu> types(128), list(256);
    // Computed once, outside the timed loop; only the control-unit searches are measured.
    const int pos = menu.MENU_Find_Type(types, Menu().lastCar, &Dict());
    for (auto _ : state) {
        int total = 0;
        for (uint32_t t = 1; t <= 7; ++t) {
            // Copied before each call so every search starts from the same pos, whatever the call
            // does to p.
            int p = pos;
            total += menu.MENU_Find_ECU(list, p, t << 8);
        }
        benchmark::DoNotOptimize(total);
    }
    SetRecords(state);
}
BENCHMARK(BM_Find_ECU_AllTypes)->Unit(benchmark::kMillisecond);

// The whole vehicle tree of the last manufacturer: vehicles, types with their
// sorting, and the control units of every type.
void BM_VehicleTree_Last(benchmark::State& state)
{
    const CZV_Menu& menu = Parsed();
    CZV_Dict& dict = Dict();
    std::vector<Tstring_menu> cars(256), types(128), ecus(256);
    const uint32_t manuf = Menu().lastManuf;
    for (auto _ : state) {
        const int nc = menu.MENU_Find_Car(cars, manuf, ~0u);
        for (int c = 0; c < nc; ++c) {
            const int pos = menu.MENU_Find_Type(types, cars[c].Key, &dict);
            menu.MENU_Sort_Type(types);
            // Only slots 1 to 126 are visited, and slots whose State is 0 are skipped.
            for (int t = 1; t < 127; ++t) {
                if (types[t].State == 0)
                    continue;
                int p = pos;
                benchmark::DoNotOptimize(menu.MENU_Find_ECU(ecus, p, types[t].Key));
            }
        }
    }
    SetRecords(state);
}
BENCHMARK(BM_VehicleTree_Last)->Unit(benchmark::kMillisecond);

void BM_Get_Content(benchmark::State& state)
{
    const CZV_Menu& menu = Parsed();
    // Reused across iterations instead of being built anew each time.
    QStringList list;
    for (auto _ : state) {
        menu.MENU_Get_Content(list, true);
        benchmark::DoNotOptimize(list.size());
    }
    SetRecords(state);
}
BENCHMARK(BM_Get_Content)->Unit(benchmark::kMillisecond);

// Runs during static initialization, before main, so debug log output is discarded throughout and
// stays out of both the timings and the report.
const bool kQuiet = [] {
    platform::SetDebugLogSink([](const QString&) {});
    return true;
}();

} // namespace

int main(int argc, char** argv)
{
    // Nonzero only for an unrecognized argument; in that case no summary is printed.
    if (const int rc = benchrig::RunBenchmarks(argc, argv))
        return rc;
    // Printed after every benchmark has finished, so it covers all the pairs BM_ParseFile
    // collected.
    PrintParseSummary();
    return 0;
}
