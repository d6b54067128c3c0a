/*
 * Checks the language tables and their lookup, which share one global selection that no test
 * resets, so the tests depend on their order. Before any selection the current bit reads 1 and
 * every number gives "ERR". LangList must hold eight languages in a fixed order, each with its own
 * table. Selecting a bit that has no table falls back to Czech, and a number that no table holds
 * gives "ERR". Every table must hold exactly the English numbers, with the same placeholders in
 * the same order.
 */
#include "pivotra/Lang.h"
#include "platform/system_reason.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QRegularExpression>
#include <cerrno>
#include <map>
#include <set>

using namespace pivotra;

// Runs first in this program: nothing has been selected yet.
TEST(Lang, BeforeAnySelectionEveryTextIsErr)
{
    // A non-null table means an earlier test in this process already called LangSelect, and
    // nothing clears it, so the initial state can only be checked when this test runs first.
    if (LangCurrentTable() != nullptr)
        GTEST_SKIP() << "a language was selected earlier in this run";
    EXPECT_EQ(LangCurrentBit(), 1);
    // Without a table, even number 0, which every table holds, comes back as "ERR", although the
    // bit already reports Czech.
    EXPECT_EQ(GetLangText(0), "ERR");
    EXPECT_EQ(GetLangText(83), "ERR");
}

TEST(Lang, LanguageListInItsOrder)
{
    struct Row { int bit; const char* code; const char* name; };
    const Row rows[] = {
        {1, "cz", "Česky"}, {2, "en", "English"}, {4, "it", "Italiano"}, {8, "de", "Deutsch"},
        {16, "pl", "Polski"}, {32, "hu", "Magyar"}, {64, "fr", "Francais"}, {128, "es", "Espanol"},
    };
    // ASSERT stops here on a length mismatch, so the indexed loop below never reads past rows.
    ASSERT_EQ(LangList.size(), std::size(rows));
    for (size_t i = 0; i < LangList.size(); ++i) {
        EXPECT_EQ(LangList[i].bit, rows[i].bit);
        EXPECT_EQ(LangList[i].Code(), rows[i].code);
        // The names are compared as UTF-8 because some are not ASCII, such as the Czech one.
        EXPECT_EQ(LangList[i].Name(), QString::fromUtf8(rows[i].name));
        EXPECT_NE(LangList[i].table, nullptr);
    }
}

TEST(Lang, SelectedLanguageGivesItsText)
{
    struct Case { int select; int number; const char* text; int bit; };
    // Each row is traced as select, then number, then expected text and bit. For example, 2|8 is
    // 10, which matches no single table, so Czech is chosen and 49 gives "Chyba". Numbers 5, -1
    // and 201 are missing from every table and give "ERR" in any language.
    const Case cases[] = {
        // every language
        {2, 0, "Initializing...", 2},
        {1, 0, "Inicializace...", 1},
        {4, 0, "Inizializzazione...", 4},
        {8, 0, "Initialisierung...", 8},
        {16, 0, "Inicjalizacja...", 16},
        {32, 0, "Inicializálás...", 32},
        {64, 0, "Initialisation...", 64},
        {128, 0, "Inicializando...", 128},
        // English wording character for character, odd spellings included
        {2, 14, "Aplication Starter still runing!!", 2},
        {2, 53, "Decription / notes", 2},
        {2, 55, "Fatal error occured during communication with device:\n", 2},
        {2, 48, "USB driver library \"libusb0.dll\" not found. Please connect the device and install drivers "
                "first. If you wish to use other connection types, please select Settings from Belvane application.", 2},
        {2, 60, "Software in device is too old for this program, errors may occur!\nPlease select \"Use old "
                "Starter 4\" in Belvane - Settings - Installed components.", 2},
        {2, 145, "Selected file already exists, do you want to append the data?\n\nYES - Data will be appended to "
                 "the file\nNO - File will be overwritten\nCancel - Saving will be cancelled", 2},
        {2, 188, "<b>In panels will be displayed only first selected 9 parameters !!!</b>", 2},
        {2, 150, " Measurement parameters ", 2},
        {2, 196, "Connector location", 2},
        {2, 32, "faults|fault|faults|faults", 2},
        {1, 32, "závad|závada|závady|závad", 1},
        // the maker's name and the texts that read as in English
        {8, 38, "Morvek", 8},
        {128, 145, "Selected file already exists, do you want to append the data?\n\nYES - Data will be appended "
                   "to the file\nNO - File will be overwritten\nCancel - Saving will be cancelled", 128},
        {16, 6, "Unknown error", 16},
        {32, 106, "Screen", 32},
        // bits without a table of their own select Czech
        {0, 0, "Inicializace...", 1},
        {3, 0, "Inicializace...", 1},
        {256, 0, "Inicializace...", 1},
        {-1, 83, "Chyba", 1},
        {2 | 8, 49, "Chyba", 1},
        // numbers that no table holds
        {2, 5, "ERR", 2},
        {2, -1, "ERR", 2},
        {2, 201, "ERR", 2},
        {1, 201, "ERR", 1},
        {64, -1, "ERR", 64},
    };
    // Each case also checks that the operating system's reason text for ENOENT follows the
    // language that ends up selected.
    for (const auto& c : cases) {
        // The bit reported afterwards can differ from the one requested, because unknown bits such
        // as 0, 3, 256 and -1 report 1.
        LangSelect(c.select);
        EXPECT_EQ(GetLangText(c.number), QString::fromUtf8(c.text)) << c.select << " " << c.number;
        EXPECT_EQ(LangCurrentBit(), c.bit) << c.select;
        // The system's reasons in the language shown.
        EXPECT_EQ(platform::SystemReason(ENOENT), testsupport::NoSuchFileIn(c.bit)) << c.select;
    }
}

TEST(Lang, EveryTableHoldsTheSameNumbersWithTheSamePlaceholders)
{
    // Index 1 is English (bit 2, "en") in the order the list test checks.
    const lang_text_t* english = LangList[1].table;
    std::map<int, QString> reference;
    // A table ends at the entry whose number is -1, and every walk relies on that terminator.
    for (const lang_text_t* e = english; e->number != -1; ++e)
        reference[e->number] = QString::fromUtf8(e->text);
    // The numbers 0 to 200 are 201 values, and with number 5 absent that leaves 200.
    ASSERT_EQ(reference.size(), 200u);
    EXPECT_EQ(reference.count(5), 0u);
    EXPECT_EQ(reference.begin()->first, 0);
    EXPECT_EQ(reference.rbegin()->first, 200);

    // A placeholder is "%" followed by one lowercase letter or one digit from 1 to 9, as in
    // "Vybráno: %d". Neither "%%" nor "%0" counts.
    const QRegularExpression placeholder(QStringLiteral("%[a-z1-9]"));
    auto placeholders = [&](const QString& s) {
        QStringList out;
        // The matches are kept in order, so a translation must keep the placeholders in the
        // English order and not just the same set.
        for (auto it = placeholder.globalMatch(s); it.hasNext();)
            out << it.next().captured();
        return out;
    };
    for (const auto& lang : LangList) {
        std::set<int> seen;
        for (const lang_text_t* e = lang.table; e->number != -1; ++e) {
            // insert reports false for a number seen before in this table, which flags a
            // duplicate.
            EXPECT_TRUE(seen.insert(e->number).second) << lang.code << " repeats " << e->number;
            const auto ref = reference.find(e->number);
            // ASSERT ends the test here, before ref->second is read for a number that English
            // lacks.
            ASSERT_NE(ref, reference.end()) << lang.code << " has " << e->number;
            const QString text = QString::fromUtf8(e->text);
            EXPECT_FALSE(text.isEmpty()) << lang.code << " " << e->number;
            EXPECT_EQ(placeholders(text), placeholders(ref->second)) << lang.code << " " << e->number;
        }
        // There are no duplicates and every number is in the reference, so equal sizes mean the
        // table holds exactly the English numbers.
        EXPECT_EQ(seen.size(), reference.size()) << lang.code;
        // Languages are selected in list order, so the last one, bit 128, stays selected for the
        // tests that follow.
        LangSelect(lang.bit);
        EXPECT_EQ(GetLangText(38), "Morvek") << lang.code;
        // Number 32 holds four plural forms joined by '|', as in "faults|fault|faults|faults",
        // which has three bars.
        EXPECT_EQ(GetLangText(32).count('|'), 3) << lang.code;
        // Each of these texts must name one of the two application names, whichever one a
        // translation uses.
        for (int n : {48, 59, 60})
            EXPECT_TRUE(GetLangText(n).contains("Belvane") || GetLangText(n).contains("Velstra")) << lang.code << n;
        // Bits above 2 cover every language except Czech and English. These numbers must read
        // exactly as in English there.
        if (lang.bit > 2) {
            for (int n : {6, 47, 106, 107, 108, 109, 117, 118, 145, 196})
                EXPECT_EQ(GetLangText(n), reference[n]) << lang.code << " " << n;
        }
    }
}

// The Czech texts of the main window, the session window and their dialogs
// are the program's own wording, character for character.
TEST(Lang, CzechTextsOfTheWindowsAreTheProgramsOwn)
{
    const struct {
        int number;
        const char* text;
    } rows[] = {
        {1, "Připojte zařízení..."},
        {2, "Načítám informace..."},
        {3, "Načítám menu..."},
        {4, "Zpracovávám menu..."},
        {6, "Neznámá chyba"},
        {8, "Přerušeno uživatelem"},
        {9, "Vytvářím ikony..."},
        {10, "Pokračujte volbou Automobilky"},
        {11, "(Zařízení nenalezeno, používá se lokální kopie menu)"},
        {16, "Strom"},
        {17, "Seznam"},
        {27, "Autodetekce jednotek"},
        {28, "Zpět"},
        {31, "Disková cache byla vymazána"},
        {46, "Zvolený jazyk není v přístroji dostupný, zvolte prosím jiný v Nastavení."},
        {52, "Čas"},
        {55, "Během komunikace se zařízením se vyskytla kritická chyba:\n"},
        {61, "Spojit pomocí:"},
        {62, "IP adresa:"},
        {63, "Bluetooth adresa:"},
        {64, "Jazyk rozhraní:"},
        {66, "Storno"},
        {67, "Tisknout"},
        {68, "Přidat do souboru"},
        {69, "Nový"},
        {70, "OK"},
        {80, "Uložit"},
        {86, "Tuto akci nelze vzít zpět, chcete pokračovat?"},
        {87, "Historie byla úspěšně odstraněna"},
        {88, "Diagnostický modul se nepodařilo nastavit"},
        {90, "Soubor se nevejde do paměti."},
        {105, "Chyba při tvorbě grafu"},
        {130, "Zařízení odpojeno"},
        {131, "Zařízení připojeno"},
        {132, "Spojení nelze navázat"},
        {140, "Vybráno: %d"},
        {141, "Zobrazeno: %d"},
        {142, "Celkem: %d"},
        {145, "Zvolený soubor již existuje, chcete k němu data připojit?\n\nANO - Data budou přidána na konec "
              "souboru\nNE - Soubor bude celý přepsán\nStorno - Ukládání bude zrušeno"},
        {146, "Zvolený soubor již existuje, chcete ho přepasat?"},
        {147, "Nelze spustit aplikaci Archive potřebnou pro tisk. Zopakujte prosím instalaci této aplikace."},
        {148, "Uložit soubor..."},
        {149, "Parametry tisku..."},
        {150, " Parametry měření "},
        {151, " Naposledy použitý soubor "},
        {152, "Typ vozidla:"},
        {153, "Soubor:"},
        {154, "Žádný předchozí soubor"},
        {155, "VIN:"},
        {156, "SPZ:"},
        {159, "Neznámá závada"},
        {182, "Popis / Poznámky:"},
        {183, "Pokračovat"},
        {184, "Ano"},
        {185, "Ne"},
        {189, " >> List << "},
        {190, " >> Výběr Parametrů << "},
        {191, " >> Panely << "},
        {192, " >> Graf << "},
        {193, "Načítání slovníku..."},
        {195, "Nelze vytvořit dočasný soubor!"},
    };
    // Czech is selected explicitly because earlier tests leave another language selected.
    LangSelect(1);
    for (const auto& r : rows)
        EXPECT_EQ(GetLangText(r.number), QString::fromUtf8(r.text)) << r.number;
}
