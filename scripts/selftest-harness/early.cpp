// A program that ends part-way with exit code 0, right after a failed check:
// no case of its run reports.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Early, PassesFirst)
{
    SUCCEED();
}

TEST(Early, FailsThenExitsZero)
{
    ADD_FAILURE() << "this failure is never reported";
    std::exit(0);
}

TEST(Early, NeverReached)
{
    SUCCEED();
}
