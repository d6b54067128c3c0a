// Built with ASan, its leak checker and UBSan: the case passes and its report
// is written whole; only then, as the program ends, a leak is found (or, with
// HARNESS_UB set, undefined behaviour in a destructor ends the program). Only
// the program's exit code tells.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

int* volatile lost;

struct AtExit {
    ~AtExit()
    {
        if (std::getenv("HARNESS_UB") == nullptr)
            return;
        volatile int n = INT_MAX;
        n = n + 1;   // signed overflow
    }
} atExit;

} // namespace

TEST(Leak, PassesAndLeaks)
{
    lost = new int[16];
    lost = nullptr;
    SUCCEED();
}
