// Pivella's vehicle tree: one rebuild for a manufacturer with 200 cars of 10
// types on a 10 MiB menu image (81 920 records), as one keystroke in the
// search field does it, beside one type-list sort of the menu model (the
// step FillTree repeats for every car). The manufacturer stands at the end of
// the image, behind every other record, where its lookups walk furthest.
#include "device/classic/ZV_Menu.h"
#include "pivella/CarTree.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <vector>

using namespace velstra;
using velstra::classic::CZV_Menu;
using velstra::classic::menu_item_t;

namespace {

constexpr size_t kRecords = 81920;   // 10 MiB
constexpr uint32_t kBigMaker = 0x7F000000;
constexpr int kCars = 200, kTypes = 10, kUnitsPerType = 2;

CZV_Menu& Menu()
{
    static CZV_Menu* menu = [] {
        std::vector<uint8_t> out(kRecords * c_MenuRecordSize);
        size_t n = 0;
        auto put = [&](const auto& rec) {
            EncodeMenuRecord(rec, false, out.data() + n * c_MenuRecordSize);
            ++n;
        };
        for (uint16_t t = 1; t <= 120; ++t)
            put(menu_order_t{t, 0, static_cast<uint16_t>(121 - t)});
        const size_t firstEcu = n;
        constexpr size_t kEcus = 6000;
        for (size_t e = 0; e < kEcus; ++e)
            put(menu_ecu_t{0x30000000u + static_cast<uint32_t>(e), QStringLiteral("Control unit %1").arg(e), 0, 0,
                           static_cast<uint16_t>(e), QString()});
        const size_t bigSize = 1 + kCars * (1 + kTypes * kUnitsPerType + 1);
        // Other makers fill the image up to the big one.
        uint32_t maker = 0;
        while (n + bigSize + 1 < kRecords) {
            const uint32_t mkey = (++maker) << 16;
            put(menu_manufact_t{mkey, QStringLiteral("Maker %1").arg(maker), QString()});
            for (uint32_t c = 1; c <= 20 && n + bigSize + 1 + 9 < kRecords; ++c) {
                menu_car_t car;
                car.Key = mkey | c;
                car.Name = QStringLiteral("Car %1").arg(c);
                put(car);
                for (uint16_t t = 0; t < 8; ++t) {
                    menu_typelink_t l;
                    l.Key = mkey | c;
                    l.TypeIndex = static_cast<uint16_t>(1 + t);
                    l.Link = static_cast<uint16_t>(firstEcu + (n * 7 + t) % kEcus);
                    put(l);
                }
            }
        }
        put(menu_manufact_t{kBigMaker, QStringLiteral("Kelvora"), QString()});
        for (uint32_t c = 1; c <= kCars; ++c) {
            menu_car_t car;
            car.Key = kBigMaker | c;
            car.Name = QStringLiteral("Model %1").arg(c);
            car.Period1 = QStringLiteral("2001");
            put(car);
            for (int t = 0; t < kTypes; ++t)
                for (int u = 0; u < kUnitsPerType; ++u) {
                    menu_typelink_t l;
                    l.Key = car.Key;
                    l.Key2 = static_cast<uint32_t>(t * 10 + u);
                    l.TypeIndex = static_cast<uint16_t>(1 + t * 3);
                    l.Link = static_cast<uint16_t>(firstEcu + (c * 31 + static_cast<uint32_t>(t) * 7 + u) % kEcus);
                    l.Text = u ? QStringLiteral("Variant") : QString();
                    put(l);
                }
            menu_typelink_t autodetect;
            autodetect.Key = car.Key;
            autodetect.TypeIndex = 102;
            autodetect.Flags = 2;
            autodetect.Link = static_cast<uint16_t>(firstEcu);
            put(autodetect);
        }
        EncodeMenuEndRecord(out.data() + n * c_MenuRecordSize);
        auto* m = new CZV_Menu;
        m->LangText = [](int) { return QStringLiteral("faults|fault|faults|faults"); };
        m->ParseFile(out.data(), static_cast<int>(out.size()));
        return m;
    }();
    return *menu;
}

// The baseline: one sort of a listed car's types.
void BM_MenuSortType(benchmark::State& state)
{
    CZV_Menu& menu = Menu();
    std::vector<menu_item_t> types(CZV_Menu::TypeListSize);
    menu.SetSecondImage(nullptr);
    menu.MENU_Find_Type(types, kBigMaker | kCars, nullptr);
    for (auto _ : state) {
        std::vector<menu_item_t> list = types;
        benchmark::DoNotOptimize(menu.MENU_Sort_Type(list));
    }
}
BENCHMARK(BM_MenuSortType)->Unit(benchmark::kMicrosecond);

// One keystroke: the whole tree rebuilt with the search text.
void FillTreeWith(benchmark::State& state, const QString& search)
{
    CZV_Menu& menu = Menu();
    pivella::TFillTreeInput in;
    in.manufacturer = kBigMaker;
    in.search = search;
    size_t nodes = 0;
    for (auto _ : state) {
        const std::vector<pivella::TCarTreeNode> tree = pivella::FillTree(menu, in);
        nodes = tree.size();
        benchmark::DoNotOptimize(tree.data());
    }
    state.counters["cars"] = static_cast<double>(nodes);
}
void BM_FillTree_Search(benchmark::State& state) { FillTreeWith(state, QStringLiteral("unit 12")); }
void BM_FillTree_EmptySearch(benchmark::State& state) { FillTreeWith(state, QString()); }
BENCHMARK(BM_FillTree_Search)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillTree_EmptySearch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
