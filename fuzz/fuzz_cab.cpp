// Package container: open, walk every record by pattern, read each one in
// uneven pieces and at odd positions, and read module headers from it.
#include "belvane/CABLib.h"
#include "belvane/ModuleHeader.h"
#include "platform/debuglog.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::SetDebugLogSink([](const QString&) {});  // refusals are logged; keep the run quiet
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace belvane;
    CCABLib cab(DefaultCabTableConstant, [](const QString&, const QString&) {});
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Inputs the container refuses to open end the run early.
    if (cab.Open(std::make_unique<TMemoryStream>(bytes)) < 0)
        return 0;
    static const char* const patterns[] = {"*", "Moduly\\*.bin", "?*?", "*a*b"};
    tWin_MdescArray descriptors;
    for (const char* pattern : patterns) {
        int index = 0;
        int walked = 0;
        // index grows after each hit so FindNext continues past that record; walked stops a
        // pattern after 65 records.
        while (const CabRecord* r = cab.FindNext(index, QByteArray(pattern))) {
            if (cab.SelectRecord(r) != 0)
                __builtin_trap();
            uint8_t buf[97];
            int32_t step = 1;
            int64_t total = 0;
            // step cycles from (step * 7 + 3) mod 97 + 1, giving 1, 11, 81, 86 and so on, so every
            // read fits buf. total ends the loop after 1 << 20 bytes.
            for (int32_t n; (n = cab.Read(buf, step)) > 0 && total < (1 << 20);) {
                if (n > step)
                    __builtin_trap();
                total += n;
                step = (step * 7 + 3) % int32_t(sizeof buf) + 1;
            }
            cab.Seek(-3, TStream::soCurrent);
            cab.Read(buf, sizeof buf);
            // Whatever the Seek to -1 did, a Read afterwards must return 0.
            cab.Seek(-1, TStream::soBeginning);
            if (cab.Read(buf, sizeof buf) != 0)
                __builtin_trap();
            // Rewinding makes ReadModuleHeader start at the record's first byte. descriptors keeps
            // collecting across every record and pattern.
            cab.Seek(0, TStream::soBeginning);
            ReadModuleHeader(descriptors, &cab, r->NameText(), false, [](const QString&, const QString&) {});
            ++index;
            if (++walked > 64)
                break;
        }
    }
    return 0;
}
