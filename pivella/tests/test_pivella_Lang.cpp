/*
 * Tests the language tables: which code selects which table and which code is kept, text lookup by
 * number, the exact wording of quoted texts, plural forms, the number sets of the tables, and the
 * 8-bit variant. The selected language is global state shared by every test, so each test calls
 * LangSelect before it reads. The first test depends on running before any selection. Numbers
 * walks a table up to its entry numbered -1.
 */
#include "pivella/Lang.h"
#include "common/Common_utils.h"
#include "platform/codepage.h"
#include "platform/system_reason.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <set>

using namespace pivella;

namespace {

// Collects the numbers of a table, stopping at the -1 terminator. Duplicates collapse, so only a
// separate count can reveal them.
std::set<int> Numbers(const lang_text_t* t)
{
    std::set<int> n;
    for (; t->number != -1; ++t)
        n.insert(t->number);
    return n;
}

} // namespace

// Runs first in this program: nothing has been selected yet.
TEST(PivellaLang, BeforeAnySelectionEveryTextIsErr)
{
    // With nothing selected, the code already reads 1, yet every lookup returns "ERR" rather than
    // a table text.
    EXPECT_EQ(LangCode(), 1);
    EXPECT_EQ(GetLangText(0), "ERR");
    EXPECT_EQ(GetLangText(51), "ERR");
    EXPECT_EQ(GetLangTextA(51), QByteArray("ERR"));
}

// Codes 1, 2, 4, 8, 16 and 32 are kept as given, with 2, 4, 8 and 32 sharing one table. Any other
// code, including 3 (bits 1 and 2 together), 0 and -1, falls back to code 1.
TEST(PivellaLang, CodesSelectTheirTableAndKeepTheCode)
{
    struct Case { int code; int kept; const char* text0; };
    const Case cases[] = {
        {1, 1, "Připojte zařízení..."},
        {2, 2, "Connect device.."},
        {4, 4, "Connect device.."},
        {8, 8, "Connect device.."},
        {32, 32, "Connect device.."},
        {16, 16, "Podłącz urządzenie.."},
        {64, 1, "Připojte zařízení..."},
        {128, 1, "Připojte zařízení..."},
        {0, 1, "Připojte zařízení..."},
        {3, 1, "Připojte zařízení..."},
        {-1, 1, "Připojte zařízení..."},
    };
    for (const Case& c : cases) {
        LangSelect(c.code);
        EXPECT_EQ(LangCode(), c.kept) << c.code;
        EXPECT_EQ(GetLangText(0), QString::fromUtf8(c.text0)) << c.code;
        // The system's reasons in the language of the table shown.
        EXPECT_EQ(platform::SystemReason(ENOENT), testsupport::NoSuchFileIn(c.kept == 1 || c.kept == 16 ? c.kept : 2))
            << c.code;
        // Past the end (163), the gaps 4 and 132, and negative numbers all read "ERR" in every
        // table.
        EXPECT_EQ(GetLangText(163), "ERR") << c.code;
        EXPECT_EQ(GetLangText(4), "ERR") << c.code;
        EXPECT_EQ(GetLangText(132), "ERR") << c.code;
        EXPECT_EQ(GetLangText(-1), "ERR") << c.code;
    }
}

TEST(PivellaLang, QuotedTextsCharacterForCharacter)
{
    struct Case { int code; int number; const char* text; };
    const Case cases[] = {
        {1, 2, "Načítám menu..."},
        {1, 3, "Zpracovávám menu..."},
        {1, 12, "Aplikace Starter je již spuštěna!!"},
        {1, 13, "Zvolte typ"},
        {1, 23, "&Spustit"},
        {1, 30, "závady"},
        {1, 42, "After autodetecting ECUs hide the undetected units instead of merely graying them out"},
        {1, 52, "Během komunikace se zařízením se vyskytla kritická chyba:\n"},
        {1, 56, "Software v zařízení je příliš nový pro tuto verzi programu, během práce se mohou vyskytnout "
                "chyby!\nZrušte zaškrtnutí \"Použít starý Starter 4\" v Belvane - Nastavení - Nainstalované "
                "komponenty."},
        {1, 83, "Zvětší zobrazované průběhy"},
        {1, 124, " čekejte.."},
        {1, 125, "Řídící jednotka nebyla rozpoznána!! Pokud jste si jisti, pokračujte!!"},
        {1, 133, "Incializace komunikace..."},
        {1, 155, "<b>V Panelech se zobrazi prvních 9 parametrů z vybraných !!!</b>"},
        {2, 50, "Decription / notes"},
        {2, 65, "&Autodetect\nECUs and faults"},
        {2, 162, "Unable to create temporary file!"},
        {16, 2, "Uploading menu..."},
        {16, 3, "Przesyłanie menu..."},
        {16, 12, "Aplikacja Starter nadal działa !!"},
        {16, 13, "Wybierz typ ECU"},
        {16, 14, "Tree"},
        {16, 23, "Action"},
        {16, 30, "błędy"},
        {16, 49, "Czas"},
        {16, 51, "Błąd komunikacji"},
        {16, 52, "Podczas komunikacji z urządzeniem wystąpił błąd krytyczny:\n"},
        {16, 83, "Zoom in"},
        {16, 129, "Nie można połączyć się z urządzeniem !!"},
    };
    for (const Case& c : cases) {
        LangSelect(c.code);
        // The case's code is selected before each lookup, so the cases may mix languages in any
        // order.
        EXPECT_EQ(GetLangText(c.number), QString::fromUtf8(c.text)) << c.code << " " << c.number;
    }
}

TEST(PivellaLang, PluralFormsKeepThePolishBlanks)
{
    LangSelect(16);
    // The expected Polish strings keep a double space after the count and a trailing space; the
    // Czech and English ones have neither.
    EXPECT_EQ(velstra::PluralText(1, GetLangText(29)), QStringLiteral("1  błąd "));
    EXPECT_EQ(velstra::PluralText(3, GetLangText(29)), QStringLiteral("3  błędy "));
    LangSelect(1);
    EXPECT_EQ(velstra::PluralText(5, GetLangText(29)), QStringLiteral("5 závad"));
    EXPECT_EQ(velstra::PluralText(2, GetLangText(29)), QStringLiteral("2 závady"));
    LangSelect(2);
    EXPECT_EQ(velstra::PluralText(1, GetLangText(29)), QStringLiteral("1 fault"));
}

TEST(PivellaLang, TablesHoldTheSameNumbersOnce)
{
    // 0 to 162 less a few unused numbers, and 170 to 172 (a save over a
    // folder, a save that failed, a name taken meanwhile).
    const std::set<int> cz = Numbers(LangTable(0));
    // The numbers 0 to 162 plus 170 to 172 make 166, so 164 means two numbers are absent. That
    // agrees with 4 and 132 reading as "ERR" above.
    EXPECT_EQ(cz.size(), 164u);
    EXPECT_EQ(Numbers(LangTable(1)), cz);
    EXPECT_EQ(Numbers(LangTable(2)), cz);
    // Counting the entries separately from the set catches a repeated number: a repeat would make
    // the count exceed the set's 164.
    for (int t = 0; t < 3; ++t) {
        int count = 0;
        for (const lang_text_t* e = LangTable(t); e->number != -1; ++e)
            ++count;
        EXPECT_EQ(count, 164) << "duplicate number in table " << t;
    }
}

TEST(PivellaLang, EightBitVariantIsWindows1250)
{
    LangSelect(1);
    const QByteArray a = GetLangTextA(51);   // "Komunikační chyba"
    EXPECT_EQ(a, QByteArray("Komunika\xe8n\xed chyba"));
    // The 8-bit bytes decoded through FromCp1250 must give back the Unicode text, so both variants
    // hold the same wording.
    EXPECT_EQ(platform::FromCp1250(a), GetLangText(51));
    LangSelect(16);
    EXPECT_EQ(GetLangTextA(30), QByteArray("b\xb3\xea" "dy"));
}
