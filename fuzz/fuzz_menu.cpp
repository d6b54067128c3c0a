// Menu image parser, every lookup over the parsed image (with and without a
// detection image), the "ME" header decoder and the menu cache file decoder.
// Input: one flag byte (bit 0: little-endian), then the image.
#include "device/ZV_Dict.h"
#include "device/ZV_Menu.h"
#include "platform/debuglog.h"

#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace velstra;

namespace {

// Walks the parsed image from manufacturers down to units, but stops at eight manufacturers and
// eight cars under each, which bounds the work per input whatever the image holds.
void Lookups(const CZV_Menu& m, CZV_Dict& dict)
{
    std::vector<Tstring_menu> manufs(257), cars(256), types(128), ecus(256);
    m.MENU_Get_Car_Groups();
    QStringList content;
    m.MENU_Get_Content(content, true);
    menu_line_t rec;
    for (int t : {16, 32, 48, 64, 80, 96, 112, 128, 5})
        m.MENU_Find_Line(t, 0, 0, &rec);
    const int nm = m.MENU_Find_Manufact(manufs, ~0u);
    for (int i = 0; i < nm && i < 8; ++i) {
        // Line type 16 is looked up with a manufacturer's key and 32 with a car's key; the icon,
        // name, picture, connector and cable accessors run only on a non-negative result.
        if (m.MENU_Find_Line(16, manufs[i].Key, 0, &rec) >= 0) {
            (void)rec.ManufIcon();
            (void)rec.Name();
        }
        const int nc = m.MENU_Find_Car(cars, manufs[i].Key, ~0u);
        for (int c = 0; c < nc && c < 8; ++c) {
            if (m.MENU_Find_Line(32, cars[c].Key, 0, &rec) >= 0) {
                (void)rec.CarPicture();
                (void)rec.CarConnector();
                (void)rec.CarCable();
            }
            // A negative position ends this car; otherwise each type below starts its unit lookup
            // from this same position, copied fresh into p so a change made through p by one
            // lookup does not carry into the next.
            int pos = m.MENU_Find_Type(types, cars[c].Key, &dict);
            if (pos < 0)
                continue;
            // Sorting a copy keeps types in slot order for the unit loop, which indexes it by
            // slot.
            std::vector<Tstring_menu> sorted = types;
            m.MENU_Sort_Type(sorted);
            // Slots 1 to 126 are read and slots with State 0 are skipped.
            for (int t = 1; t < 127; ++t) {
                if (types[t].State == 0)
                    continue;
                int p = pos;
                const int ne = m.MENU_Find_ECU(ecus, p, types[t].Key);
                // Unit entries are read from index 1, as the type entries are.
                for (int e = 1; e < ne; ++e)
                    m.MENU_Find_Line(48, ecus[e].Key, 0, &rec);
            }
        }
    }
    // Keys and positions that do not come from the image.
    int p = 0;
    // Key 0x100 at position 0 and at RecordCount is not taken from the image.
    m.MENU_Find_ECU(ecus, p, 0x100);
    p = m.RecordCount;
    m.MENU_Find_ECU(ecus, p, 0x100);
    m.MENU_Find_Car(cars, 0, ~0u);
    m.MENU_Find_Type(types, 0, &dict);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        platform::SetDebugLogSink([](const QString&) {});
        return true;
    }();
    (void)quiet;
    // An empty input has no flag byte and is skipped.
    if (size < 1)
        return 0;
    const bool le = data[0] & 1;
    const uint8_t* img = data + 1;
    const int len = static_cast<int>(size - 1);

    // Static, so one dictionary is constructed once and shared by every input.
    static CZV_Dict dict;
    CZV_Menu m;
    // Any text index gives the same four '|'-separated parts, so no dictionary data is needed.
    m.LangText = [](int) { return QStringLiteral("a|b|c|d"); };
    m.ParseFile(img, len, le);
    Lookups(m, dict);

    // The same image as its own detection image, with every flag.
    CZV_Menu det;
    // The same bytes in the other byte order are the detection image; det must outlive the lookups
    // below because m keeps its address.
    det.ParseFile(img, len, !le);
    m.SetDetectImage(&det);
    // Flags 0 to 3 cover each combination of the two display switches.
    for (int flags = 0; flags < 4; ++flags) {
        m.ShowUndetected = flags & 1;
        m.ShowFaults = flags & 2;
        Lookups(m, dict);
    }

    menu_header_t h;
    // The header and cache decoders get the whole input, flag byte included.
    menu_header_t::Decode(data, size, le, h);
    menu_header_t::FromMenuHeaderReply(data, size, le, h);
    MenuCacheFile cache;
    MenuCacheFile::Decode(data, size, cache);
    // A cache that decoded to any image bytes has that image parsed as a menu in the flag's byte
    // order.
    if (cache.Image.size() > 0) {
        CZV_Menu c;
        c.ParseFile(reinterpret_cast<const uint8_t*>(cache.Image.constData()), cache.Image.size(), le);
    }
    return 0;
}
