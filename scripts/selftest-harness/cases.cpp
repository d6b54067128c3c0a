// Cases whose names and kinds the test stages must count right: plain
// passes in a suite larger than a run (split in two), a case that skips
// itself, disabled cases of every form gtest knows (a case, a suite, a
// generated suite or case name starting "DISABLED_"), and generated names
// with characters that are no identifier's (spaces too).
#include <gtest/gtest.h>

#include <string>

TEST(Plain, Passes)
{
    SUCCEED();
}

TEST(Plain, PassesToo)
{
    SUCCEED();
}

TEST(Plain, SkipsItself)
{
    GTEST_SKIP() << "skipped by the test itself";
}

TEST(Plain, DISABLED_NotRun)
{
    FAIL() << "a disabled case ran";
}

TEST(DISABLED_Off, NotRun)
{
    FAIL() << "a case of a disabled suite ran";
}

namespace {

template <class T>
class Typed : public ::testing::Test {};

struct A {};
struct B {};
struct C {};
struct D {};
struct E {};
struct F {};
struct G {};
using Types = ::testing::Types<A, B, C, D, E, F, G>;

class Names {
public:
    template <class T>
    static std::string GetName(int i)
    {
        // The last one holds what would split a CMake list or a manifest's line.
        static const char* const names[] = {"with-dash", "with.dot", "vector<int>", "ns::type", "DISABLED_slow",
                                            "with space", "a;b[c]\\d|e"};
        return names[i];
    }
};

} // namespace

TYPED_TEST_SUITE(Typed, Types, Names);

TYPED_TEST(Typed, Runs)
{
    SUCCEED();
}

// A type-parameterised suite, instantiated under a name whose generated part
// holds what gtest's text listing uses to start its comment.
template <class T>
class Pattern : public ::testing::Test {};

TYPED_TEST_SUITE_P(Pattern);

TYPED_TEST_P(Pattern, Holds)
{
    SUCCEED();
}

REGISTER_TYPED_TEST_SUITE_P(Pattern, Holds);

namespace {

class SpacedNames {
public:
    template <class T>
    static std::string GetName(int)
    {
        return "two words  # not a comment";
    }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Spaced, Pattern, ::testing::Types<A>, SpacedNames);

class Param : public ::testing::TestWithParam<std::string> {};

TEST_P(Param, Holds)
{
    EXPECT_FALSE(GetParam().empty());
}

// The listing's comments show the values: characters that would split a
// CMake list or look like a comment of their own.
INSTANTIATE_TEST_SUITE_P(Values, Param, ::testing::Values("a;b[c]\\d  # e", "plain"));
INSTANTIATE_TEST_SUITE_P(Named, Param, ::testing::Values("three", "four"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.index == 0 ? std::string("DISABLED_three") : std::string("four");
                         });
