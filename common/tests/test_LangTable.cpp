#include "common/LangTable.h"
#include <gtest/gtest.h>

namespace {

const velstra::lang_text_t Table[] = {
    {0, "nula"},
    {5, "Připojte zařízení"},
    {5, "second five"},
    {7, ""},
    {-1, "end"},
};

} // namespace

TEST(LangLookup, FindsFirstEntryAndAnswersErrOtherwise)
{
    struct Case {
        const velstra::lang_text_t* table;
        int number;
        const char* expected;
    };
    const Case cases[] = {
        {Table, 0, "nula"},
        {Table, 5, "Připojte zařízení"}, // the first of two, as UTF-8
        {Table, 7, ""},                  // an empty text is a text
        {Table, 6, "ERR"},               // not in the table
        {Table, -1, "ERR"},              // the end marker is no entry
        {Table, 1000, "ERR"},
        {nullptr, 0, "ERR"},             // no language selected yet
    };
    for (const Case& c : cases)
        EXPECT_EQ(velstra::LangLookup(c.table, c.number), QString::fromUtf8(c.expected)) << c.number;
}
