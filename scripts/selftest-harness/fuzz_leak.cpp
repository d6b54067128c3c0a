// A libFuzzer target built with ASan, its leak checker and UBSan that leaks
// on every input: the fuzz stage must fail on it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {
void* volatile lost;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)data;
    (void)size;
    lost = std::malloc(64);
    lost = nullptr;
    return 0;
}
