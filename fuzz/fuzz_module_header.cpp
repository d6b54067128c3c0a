// Module file header: any bytes, as a remote (container) file and as a local one.
#include "belvane/ModuleHeader.h"
#include "platform/debuglog.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    platform::SetDebugLogSink([](const QString&) {});  // refusals are logged; keep the run quiet
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace belvane;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    tWin_MdescArray descriptors;
    for (bool local : {false, true}) {
        TMemoryStream stream(bytes);
        const int r = ReadModuleHeader(descriptors, &stream, QStringLiteral("Moduly\\P0001.bin"), local,
                                       [](const QString&, const QString&) {});
        if (r != 0 && r != 1)
            __builtin_trap();
    }
    if (descriptors.size() > 2)
        __builtin_trap();
    return 0;
}
