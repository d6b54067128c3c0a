// The classic menu model: ParseFile and every lookup over the parsed image,
// with and without a second image and with every display flag.
// Input: one flag byte (bit 0: little-endian), then the image.
#include "device/classic/ZV_Menu.h"
#include "platform/debuglog.h"

#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <vector>

using velstra::classic::CZV_Menu;
using velstra::classic::menu_item_t;

namespace {

void Lookups(const CZV_Menu& m)
{
    std::vector<menu_item_t> manufs(256), cars(256), types(128), units(256);
    QStringList content;
    m.MENU_Get_Content(content, true);
    m.MENU_Get_Content(content, false);
    velstra::menu_line_t rec;
    for (int t : {0, 16, 32, 48, 64, 80, 96, 112, 128, 5, 0x8001, -1, 70000})
        m.MENU_Find_Line(t, 0, 0, &rec);
    const int nm = m.MENU_Find_Manufact(manufs);
    for (int i = 0; i < nm && i < 8; ++i) {
        const int nc = m.MENU_Find_Car(cars, static_cast<uint32_t>(manufs[i].Key));
        for (int c = 0; c < nc && c < 8; ++c) {
            const int pos = m.MENU_Find_Type(types, static_cast<uint32_t>(cars[c].Key), nullptr);
            if (pos < 0)
                continue;
            std::vector<menu_item_t> sorted = types;
            m.MENU_Sort_Type(sorted);
            for (int t = 1; t < 127; ++t) {
                if (types[t].State == 0)
                    continue;
                int p = pos;
                m.MENU_Find_ECU(units, p, static_cast<uint32_t>(types[t].Key));
            }
        }
    }
    // Keys, positions and list sizes that do not come from the image.
    int p = 0;
    m.MENU_Find_ECU(units, p, 0x100);
    p = m.RecordCount;
    m.MENU_Find_ECU(units, p, 0x6600);
    std::vector<menu_item_t> small(2);
    p = 0;
    m.MENU_Find_ECU(small, p, 0x100);
    m.MENU_Find_Manufact(small);
    m.MENU_Find_Car(small, 0);
    m.MENU_Find_Type(types, 0, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        platform::SetDebugLogSink([](const QString&) {});
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    const uint8_t* img = data + 1;
    const int len = static_cast<int>(size - 1);

    CZV_Menu m;
    m.LittleEndian = data[0] & 1;
    m.LangText = [](int) { return QStringLiteral("a|b|c|d"); };
    m.Notice = [](const QString&, const QString&) {};
    m.ParseFile(img, len);
    Lookups(m);

    // The same bytes as the second image, read in the other byte order.
    CZV_Menu second;
    second.LittleEndian = !m.LittleEndian;
    second.Notice = m.Notice;
    second.ParseFile(img, len);
    m.SetSecondImage(&second);
    for (int flags = 0; flags < 4; ++flags) {
        m.ShowUndetected = flags & 1;
        m.ShowFaultCount = flags & 2;
        Lookups(m);
    }
    return 0;
}
