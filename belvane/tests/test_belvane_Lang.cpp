/*
 * Checks the language tables behind LangList: each listed language with its bit key, code and
 * table, and the table LangSelect makes current for each key. It also checks the texts GetLangText
 * returns, including ERR for absent numbers. The four distinct tables must hold the same numbers
 * with matching placeholders, line breaks, blanks, ampersands and plural forms. The selection is
 * state kept between calls, so each test selects what it checks, and the first test must run
 * before any selection.
 */
#include "belvane/Lang.h"
#include "common/Common_utils.h"
#include "platform/system_reason.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <QRegularExpression>
#include <QStringList>
#include <set>
#include <cerrno>

using namespace belvane;

namespace {

// Walks a table up to the entry numbered -1, which ends it. Order and any repeated number are
// kept, so a size check can see repeats.
std::vector<int> Numbers(const lang_text_t* table)
{
    std::vector<int> n;
    for (const lang_text_t* e = table; e->number != -1; ++e)
        n.push_back(e->number);
    return n;
}

// Searches one table linearly; a number not in it gives a null QString, which counts as empty.
QString TextIn(const lang_text_t* table, int number)
{
    for (const lang_text_t* e = table; e->number != -1; ++e) {
        if (e->number == number)
            return QString::fromUtf8(e->text);
    }
    return QString();
}

// Gives the table read by the language at that LangList position; several positions share one
// table.
const lang_text_t* Table(int position) { return LangList[static_cast<size_t>(position)].table; }

// Runs first in this program: nothing has been selected yet.
TEST(BelvaneLang, CzechBeforeAnySelection)
{
    EXPECT_EQ(GetLangPosition(), 0);
    EXPECT_EQ(GetLangKey(), 1);
    EXPECT_EQ(GetLangCode(), "cz");
    EXPECT_EQ(GetLangText(0), QString::fromUtf8("--  Nastavení  --"));
}

TEST(BelvaneLang, LanguageListInItsOrder)
{
    struct Row { const char* name; int key; const char* code; int table; };
    // The last column is the position of the table each language reads. Polish, Hungarian, French
    // and Spanish all read the English table at position 1.
    const Row rows[] = {
        {"Česky", 1, "cz", 0},    {"English", 2, "en", 1}, {"Italiano", 4, "it", 2}, {"Deutsch", 8, "de", 3},
        {"Polski", 16, "pl", 1},  {"Magyar", 32, "hu", 1}, {"Francais", 64, "fr", 1}, {"Español", 128, "es", 1},
    };
    ASSERT_EQ(LangList.size(), std::size(rows));
    for (size_t i = 0; i < LangList.size(); ++i) {
        EXPECT_EQ(LangList[i].Name(), QString::fromUtf8(rows[i].name));
        EXPECT_EQ(LangList[i].key, rows[i].key);
        EXPECT_EQ(LangList[i].Code(), rows[i].code);
        EXPECT_EQ(LangList[i].table, Table(rows[i].table)) << rows[i].name;
    }
}

TEST(BelvaneLang, SelectionByKey)
{
    struct Case { int select; int key; const char* code; int position; const char* text0; };
    // Only an exact listed key picks its language, and 0 gives Czech. 3, 6, 256, negatives and the
    // lowest int all give English, so a mix of bits is not read as its lowest bit.
    const Case cases[] = {
        {1, 1, "cz", 0, "--  Nastavení  --"},
        {2, 2, "en", 1, "- Settings -"},
        {4, 4, "it", 2, "- Impostazioni -"},
        {8, 8, "de", 3, "- Einstellungen -"},
        {16, 16, "pl", 4, "- Settings -"},
        {32, 32, "hu", 5, "- Settings -"},
        {64, 64, "fr", 6, "- Settings -"},
        {128, 128, "es", 7, "- Settings -"},
        {0, 1, "cz", 0, "--  Nastavení  --"},
        {3, 2, "en", 1, "- Settings -"},
        {6, 2, "en", 1, "- Settings -"},
        {256, 2, "en", 1, "- Settings -"},
        {-1, 2, "en", 1, "- Settings -"},
        {-2147483647 - 1, 2, "en", 1, "- Settings -"},
    };
    for (const Case& c : cases) {
        LangSelect(c.select);
        EXPECT_EQ(GetLangKey(), c.key) << c.select;
        EXPECT_EQ(GetLangCode(), c.code) << c.select;
        EXPECT_EQ(GetLangPosition(), c.position) << c.select;
        EXPECT_EQ(GetLangText(0), QString::fromUtf8(c.text0)) << c.select;
        // GetLangTextA must give the same text as GetLangText for each selection, fallbacks
        // included.
        EXPECT_EQ(GetLangTextA(0), GetLangText(0)) << c.select;
        // The system's reasons in the language of the table shown: English
        // for the languages that read the English table.
        const int shown = Table(c.position) == Table(1) ? 2 : c.key;
        // For key 64, French reads table 1 at position 6, so shown is 2 and the English reason is
        // expected. For key 8, shown stays 8.
        EXPECT_EQ(platform::SystemReason(ENOENT), testsupport::NoSuchFileIn(shown)) << c.select;
    }
}

TEST(BelvaneLang, NumbersOutsideTheTablesGiveErr)
{
    for (int key : {1, 2, 4, 8, 64}) {
        LangSelect(key);
        // The numbers are the gaps inside 0..235, 236 just past the end, negatives and a large
        // value. -1 matters because it is the number of each table's end entry and must never be
        // found.
        for (int n : {236, -5, -1, 71, 148, 149, 152, 156, 157, 158, 159, 169, 203, 219, 220, 222, 1000000})
            EXPECT_EQ(GetLangText(n), "ERR") << "key " << key << " text " << n;
    }
}

TEST(BelvaneLang, RowsWhoseWordingMatters)
{
    struct Row { int number; const char* cz; const char* en; };
    const Row rows[] = {
        {0, "--  Nastavení  --", "- Settings -"},
        {10, "Uložit", "Save"},
        {20, "Chyba spojení", "Connection Error"},
        {21, "Spojení v pořádku", "Connection OK"},
        {154, "Operace probíhá, čekejte prosím...", "Working, please wait..."},
        {179, "Hledání připojených zařízení...", "Searching for connected devices..."},
        {187, "<neznámé>", "<unknown>"},
        {193, "závad|závada|závady|závad", "faults|fault|faults|faults"},
        {194, "závady", "faults"},
    };
    for (const Row& r : rows) {
        // Selection is switched for every row, so both languages are read for the same number.
        LangSelect(1);
        EXPECT_EQ(GetLangText(r.number), QString::fromUtf8(r.cz)) << r.number;
        LangSelect(2);
        EXPECT_EQ(GetLangText(r.number), QString::fromUtf8(r.en)) << r.number;
    }
}

TEST(BelvaneLang, EnglishWordingAsItStands)
{
    // Odd spellings, blanks and line breaks are the program's own.
    struct Row { int number; const char* en; };
    const Row rows[] = {
        {22, "Application does not exist or can not run (maybe not installed?):\n\n"},
        {25, "Shared library \"libusb0.dll\" required for USB drivers not found. Connect the device and install "
             "drivers first!"},
        {33, " Device connection "},
        {55, "IP Addresa Velstra:"},
        {67, "Set IP address: %d.%d.%d.%d \nto device with serial number: "},
        {89, "Run fast EOBD disgnostic"},
        {97, "&OK"},
        {98, "&Copy"},
        {99, "Result of service call"},
        {100, "bytes"},
        {123, "Windows 7 and above forbids ordinary users from accessing Program Files folder, run Velstra with "
              "elevated privileges.\n\nThis can be usually acomplished by right-clicking the icon and selecting "
              "\"Run as administrator\"."},
        {125, "\nRemove write protection and repeat the action."},
        {140, " will be downloaded."},
        {183, "Se&lect"},
        {197, "Unknown module version (P%04d),v=%d;"},
        {221, "Too many request were detected from your IP address. If you share the address with other users, it "
              "is possible that they are overloading our server.\nYour Internet IP address: "},
        {227, "Device content is  up to date."},
        {233, "Software in device requires Starter 5, but your operating system (Windows XP) is not compatible, "
              "program may fail to run. Please upgrade your operating system."},
    };
    LangSelect(2);
    for (const Row& r : rows)
        EXPECT_EQ(GetLangText(r.number), QString::fromUtf8(r.en)) << r.number;
}

TEST(BelvaneLang, FourTablesWithTheSameNumbers)
{
    std::set<int> expected;
    for (int n = 0; n <= 235; ++n)
        expected.insert(n);
    for (int gap : {71, 148, 149, 152, 156, 157, 158, 159, 169, 203, 219, 220, 222})
        expected.erase(gap);
    // 236 numbers from 0 to 235, less the 13 gaps, leave 223.
    ASSERT_EQ(expected.size(), 223u);
    for (int position : {0, 1, 2, 3}) {
        const std::vector<int> numbers = Numbers(Table(position));
        EXPECT_EQ(numbers.size(), 223u) << LangList[position].code;   // each number once
        EXPECT_EQ(std::set<int>(numbers.begin(), numbers.end()), expected) << LangList[position].code;
    }
}

TEST(BelvaneLang, EveryLanguageKeepsPlaceholdersLineBreaksAndForms)
{
    // Matches %d with an optional width such as %04d. The found lists are compared in order, so
    // each translation must keep the English placeholders in the same count and order.
    const QRegularExpression placeholder(QStringLiteral("%[0-9]*d"));
    auto all = [](const QRegularExpression& re, const QString& s) {
        QStringList found;
        for (auto it = re.globalMatch(s); it.hasNext();)
            found << it.next().captured();
        return found;
    };
    const lang_text_t* english = Table(1);
    // Only Czech, Italian and German are compared, since the other languages read the English
    // table itself.
    for (int position : {0, 2, 3}) {
        const char* code = LangList[position].code;
        for (const lang_text_t* e = english; e->number != -1; ++e) {
            const QString en = QString::fromUtf8(e->text);
            const QString t = TextIn(Table(position), e->number);
            // A number missing from a translation gives a null text and ends the whole test here.
            ASSERT_FALSE(t.isEmpty()) << code << " " << e->number;
            EXPECT_EQ(all(placeholder, t), all(placeholder, en)) << code << " " << e->number;
            EXPECT_EQ(t.count('\n'), en.count('\n')) << code << " " << e->number;
            EXPECT_EQ(t.startsWith('\n'), en.startsWith('\n')) << code << " " << e->number;
            EXPECT_EQ(t.startsWith(' '), en.startsWith(' ')) << code << " " << e->number;
            EXPECT_EQ(t.endsWith(' '), en.endsWith(' ')) << code << " " << e->number;
            // Ampersands mark accelerator keys, as in &OK and &Copy, so their count must match.
            EXPECT_EQ(t.count('&'), en.count('&')) << code << " " << e->number;
            EXPECT_FALSE(t.contains(QChar::ReplacementCharacter)) << code << " " << e->number;
        }
    }
    // Text 193: four forms in every language, used by the plural helper.
    for (int key : {1, 2, 4, 8}) {
        LangSelect(key);
        const QStringList forms = GetLangText(193).split('|');
        ASSERT_EQ(forms.size(), 4) << key;
        for (const QString& f : forms)
            EXPECT_FALSE(f.isEmpty()) << key;
        // Three takes the third form in each language; for English, faults|fault|faults|faults
        // gives "3 faults".
        EXPECT_EQ(velstra::PluralText(3, GetLangText(193)), "3 " + forms[2]) << key;
    }
    LangSelect(1);
    // In Czech, 1 takes the second form, závada. 5 takes a form reading závad, which is both the
    // first and the fourth form.
    EXPECT_EQ(velstra::PluralText(1, GetLangText(193)), QString::fromUtf8("1 závada"));
    EXPECT_EQ(velstra::PluralText(5, GetLangText(193)), QString::fromUtf8("5 závad"));
}

} // namespace
