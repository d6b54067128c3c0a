/*
 * Tests the text tables behind GetLangText. LangSelect takes language bits and picks a table and
 * an entry in the language list; each text is looked up by its number, and a number the table
 * lacks gives "ERR". Both tables end in an entry numbered -1, the Czech one holding each number
 * below LangCzechCount once and in order, the English one holding one fewer, 123 not among them.
 * LangGuard puts language 1 back when a test ends, because the selection is shared with later
 * tests.
 */
#include "tomvera/Lang.h"
#include "platform/system_reason.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <set>
#include <vector>

namespace {

using tomvera::GetLangText;
using tomvera::LangSelect;

struct LangGuard {
    // Language 1 is what the other tomvera tests expect to find selected.
    ~LangGuard() { LangSelect(1); }
};

TEST(TomveraLang, LanguageBitsSelectTheirTables)
{
    LangGuard guard;
    struct Case {
        int language;
        const char* text1;   // text 1 in the table selected
        int entry;           // index in the language list
    };
    // Both 0 and 1 give the Czech table at entry 0; single bits 2 to 32 give the English texts at
    // entries 1 to 5; 64, 128, a mix such as 3, and -1 all fall back to entry 1.
    const Case cases[] = {
        {0, "Soubor", 0}, {1, "Soubor", 0}, {2, "File", 1}, {4, "File", 2}, {8, "File", 3},
        {16, "File", 4}, {32, "File", 5}, {64, "File", 1}, {128, "File", 1}, {3, "File", 1}, {-1, "File", 1},
    };
    for (const Case& c : cases) {
        LangSelect(c.language);
        EXPECT_EQ(GetLangText(1), QString::fromUtf8(c.text1)) << c.language;
        EXPECT_EQ(tomvera::LangSelected(), c.entry) << c.language;
        // The system's reasons in the language of the table shown.
        EXPECT_EQ(platform::SystemReason(ENOENT), testsupport::NoSuchFileIn(c.entry == 0 ? 1 : 2)) << c.language;
    }
}

TEST(TomveraLang, MissingNumbersGiveErrInEveryLanguage)
{
    LangGuard guard;
    for (const int bit : {1, 2, 4, 8, 16, 32}) {
        LangSelect(bit);
        // LangCzechCount is one past the last number, so it is missing in every table, as are
        // negative numbers.
        for (const int n : {tomvera::LangCzechCount, -5, -1, 1000})
            EXPECT_EQ(GetLangText(n), "ERR") << bit << " " << n;
    }
    LangSelect(2);
    // Number 123 exists only in the Czech table.
    EXPECT_EQ(GetLangText(123), "ERR");
    LangSelect(1);
    EXPECT_EQ(GetLangText(123), QString::fromUtf8("Rychle spustí zvolenou diagnostiku"));
}

TEST(TomveraLang, TablesHoldEveryNumberOnceInOrder)
{
    std::vector<int> numbers;
    for (int n = 0; n < tomvera::LangCzechCount; ++n)
        numbers.push_back(n);
    size_t at = 0;
    for (const auto& t : tomvera::LangTableCzech) {
        if (t.number == -1)
            break;
        ASSERT_LT(at, numbers.size());
        EXPECT_EQ(t.number, numbers[at++]);
        // No text may hold a carriage return.
        EXPECT_FALSE(QString::fromUtf8(t.text).contains('\r')) << t.number;
    }
    EXPECT_EQ(at, numbers.size());
    EXPECT_EQ(static_cast<size_t>(tomvera::LangCzechCount), numbers.size());
    std::set<int> english;
    int last = -1;
    for (const auto& t : tomvera::LangTableEnglish) {
        if (t.number == -1)
            break;
        EXPECT_GT(t.number, last);
        last = t.number;
        english.insert(t.number);
    }
    // The English table has exactly one number fewer than the Czech one.
    EXPECT_EQ(english.size(), numbers.size() - 1);
    EXPECT_EQ(english.count(123), 0u);
    EXPECT_EQ(tomvera::LangTableCzech.back().number, -1);
    EXPECT_EQ(tomvera::LangTableEnglish.back().number, -1);
}

TEST(TomveraLang, TextsTheWindowsAndBoxesDependOn)
{
    LangGuard guard;
    LangSelect(1);
    EXPECT_EQ(GetLangText(56), QString::fromUtf8("Aplikace Archive je již spuštěna!\nApplication already running!"));
    EXPECT_EQ(GetLangText(0), "Chyba");
    EXPECT_EQ(GetLangText(55), QString::fromUtf8("Seznam je prázdný, ale existují i starší soubory."));
    EXPECT_EQ(GetLangText(62), QString::fromUtf8("Překročen max. počet záznamů!"));
    EXPECT_EQ(GetLangText(13), "Soubory EOBD");
    // Texts such as this one hold four word forms separated by '|'.
    EXPECT_EQ(GetLangText(244), QString::fromUtf8("závad|závada|závady|závad"));
    EXPECT_EQ(GetLangText(167), "Rozsah:");
    EXPECT_EQ(tomvera::GetLangTextA(4), QByteArray("Z\xE1kazn\xEDk"));   // Windows-1250
    LangSelect(2);
    EXPECT_EQ(GetLangText(55), "List is currently empty, but older files exists.");
    EXPECT_EQ(GetLangText(62), "Maximal record count reached!");
    EXPECT_EQ(GetLangText(167), "Rozsah:");
    EXPECT_EQ(GetLangText(176), "Please load graph before printing (by clicking \"Click here for graph\").");
    // The English format texts use printf-style placeholders.
    EXPECT_EQ(GetLangText(178), "Page %d of %d");
    // The format texts keep their placeholders in both languages.
    for (const int bit : {1, 2}) {
        LangSelect(bit);
        EXPECT_TRUE(GetLangText(80).contains("%d")) << bit;
        EXPECT_TRUE(GetLangText(148).contains("%s")) << bit;
        // Text 88 has three '%' and text 253 has three '|' in both languages.
        EXPECT_EQ(GetLangText(88).count('%'), 3) << bit;
        EXPECT_EQ(GetLangText(253).count('|'), 3) << bit;
    }
}

} // namespace
