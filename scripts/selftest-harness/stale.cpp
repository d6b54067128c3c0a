// The program as first listed, and (HARNESS_GROWN) as rebuilt with one more case.
#include <gtest/gtest.h>

TEST(Stale, Listed)
{
    SUCCEED();
}

#ifdef HARNESS_GROWN
TEST(Stale, AddedLater)
{
    SUCCEED();
}
#endif
