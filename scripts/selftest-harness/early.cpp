// A program that ends part-way with exit code 0, right after a failed check:
// no case of its run reports.
#include <gtest/gtest.h>

#include <cstdlib>

TEST(Early, PassesFirst)
{
    SUCCEED();
}

// With HARNESS_WHOLE set it passes: the program runs whole and reports. With
// HARNESS_REPORTED set it fails as a case does, and the program goes on.
TEST(Early, FailsThenExitsZero)
{
    if (std::getenv("HARNESS_WHOLE") != nullptr)
        return;
    ADD_FAILURE() << "this failure is never reported";
    if (std::getenv("HARNESS_REPORTED") != nullptr)
        return;
    std::exit(0);
}

TEST(Early, NeverReached)
{
    SUCCEED();
}
