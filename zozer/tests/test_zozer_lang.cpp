#include "zozer/Lang.h"
#include "platform/codepage.h"
#include "platform/system_reason.h"
#include "testsupport/testsupport.h"
#include <gtest/gtest.h>
#include <cerrno>
#include <QRegularExpression>

using namespace zozer;

// Runs first in this program: nothing has been selected yet.
TEST(ZozerLang, BeforeAnySelectionEveryTextIsErr)
{
    if (LangCurrentTable() != nullptr)
        GTEST_SKIP() << "a language was selected earlier in this run";
    EXPECT_EQ(LangCurrentCode(), 1);
    EXPECT_EQ(GetLangText(0), "ERR");
    EXPECT_EQ(GetLangText(7), "ERR");
    EXPECT_EQ(GetLangTextA(7), QByteArray("ERR"));
}

TEST(ZozerLang, LanguageCodeChoosesTheTable)
{
    struct Case { int code; int number; const char* text; int codeAfter; };
    const Case cases[] = {
        {2, 7, "Out of memory!", 2},
        {4, 7, "Out of memory!", 4},
        {8, 7, "Out of memory!", 8},
        {16, 7, "Out of memory!", 16},
        {32, 7, "Nedostatek paměti!", 1},
        {64, 7, "Nedostatek paměti!", 1},
        {128, 7, "Nedostatek paměti!", 1},
        {0, 7, "Nedostatek paměti!", 1},
        {1, 7, "Nedostatek paměti!", 1},
        {2 | 8, 7, "Nedostatek paměti!", 1},
        {-2, 7, "Nedostatek paměti!", 1},
        // numbers that neither table holds
        {2, 189, "ERR", 2},
        {2, -5, "ERR", 2},
        {2, -1, "ERR", 2},
        {1, 189, "ERR", 1},
        {1, -5, "ERR", 1},
        // first and last text, and a few from every kind
        {2, 0, "probe name", 2},
        {1, 0, "název sondy", 1},
        {2, 188, "Ex&port loaded log...", 2},
        {1, 188, "Ex&portovat načtený log...", 1},
        {1, 1, "Neznamé", 1},
        {2, 110, "Appearance settinga (signal colors, color scheme...)", 2},
        {1, 42, "Kanál", 1},
        {1, 82, "Chystáte se tisknout %d stránek!\nJste si jistí, že chcete pokračovat?", 1},
        {1, 102, "VYP/ZAP Mřžku", 1},
        {1, 126, "Zrychlit přehrávání záznamu", 1},
        {1, 143, "Zvolená úrověň triggeru", 1},
        {1, 165, "Ná&pověda", 1},
        {2, 13, "USB driver library \"libusb0.dll\" not found. Please connect the device and install drivers "
                "first. If you wish to use other connection types, please select Settings from Belvane application.", 2},
    };
    for (const Case& c : cases) {
        LangSelect(c.code);
        EXPECT_EQ(GetLangText(c.number), QString::fromUtf8(c.text)) << "code " << c.code << " text " << c.number;
        EXPECT_EQ(LangCurrentCode(), c.codeAfter) << "code " << c.code;
        // The system's reasons in the language of the table shown.
        EXPECT_EQ(platform::SystemReason(ENOENT), testsupport::NoSuchFileIn(c.codeAfter == 1 ? 1 : 2))
            << "code " << c.code;
    }
}

TEST(ZozerLang, UsageTextInBothLanguages)
{
    LangSelect(2);
    EXPECT_EQ(GetLangText(12), "Incorrect command-line arguments!\n\nSyntax: zozer.exe [scope file name]");
    LangSelect(1);
    EXPECT_EQ(GetLangText(12), QString::fromUtf8("Neplatné argumenty příkazové řádky!\n\nSyntaxe je: zozer.exe "
                                                 "[jméno souboru logu]"));
}

TEST(ZozerLang, PluralFormsAndPlaceholders)
{
    LangSelect(2);
    EXPECT_EQ(GetLangText(21).split(QLatin1Char('|')),
              QStringList({"empty channels", "empty channel", "empty channels", "empty channels"}));
    LangSelect(1);
    EXPECT_EQ(GetLangText(21).split(QLatin1Char('|')),
              QStringList({QString::fromUtf8("prázdných kanálů"), QString::fromUtf8("prázdný kanál"),
                           QString::fromUtf8("prázdné kanály"), QString::fromUtf8("prázdných kanálů")}));

    for (int code : {1, 2}) {
        LangSelect(code);
        const QString t19 = GetLangText(19);
        EXPECT_EQ(t19.count(QStringLiteral("%d")), 1) << code;
        EXPECT_EQ(t19.count(QStringLiteral("%s")), 1) << code;
        EXPECT_LT(t19.indexOf(QStringLiteral("%d")), t19.indexOf(QStringLiteral("%s"))) << code;
        EXPECT_EQ(t19.count(QLatin1Char('%')), 2) << code;
    }
}

// Both tables hold 0..188 in order and the end entry; each Czech text
// carries the same placeholders, accelerators, separators and line breaks
// as its English text, and every Czech text fits Windows-1250.
TEST(ZozerLang, TablesAgreeEntryByEntry)
{
    static const QRegularExpression placeholder(QStringLiteral("%[ds]"));
    auto placeholders = [](const QString& t) {
        QStringList out;
        for (auto it = placeholder.globalMatch(t); it.hasNext();)
            out << it.next().captured();
        return out;
    };
    for (const lang_table_t* table : {&LangTableEnglish, &LangTableCzech}) {
        for (int i = 0; i < LangTextCount; ++i)
            EXPECT_EQ((*table)[i].number, i);
        EXPECT_EQ((*table)[LangTextCount].number, -1);
    }
    for (int i = 0; i < LangTextCount; ++i) {
        const QString en = QString::fromUtf8(LangTableEnglish[i].text);
        const QString cz = QString::fromUtf8(LangTableCzech[i].text);
        EXPECT_FALSE(cz.isEmpty()) << i;
        EXPECT_EQ(placeholders(cz), placeholders(en)) << i;
        EXPECT_EQ(cz.count(QLatin1Char('&')), en.count(QLatin1Char('&'))) << i;
        EXPECT_EQ(cz.count(QLatin1Char('|')), en.count(QLatin1Char('|'))) << i;
        EXPECT_EQ(cz.count(QLatin1Char('\n')), en.count(QLatin1Char('\n'))) << i;
        EXPECT_EQ(platform::FromCp1250(platform::ToCp1250(cz)), cz) << i;
    }
}

TEST(ZozerLang, EightBitTextIsWindows1250)
{
    LangSelect(1);
    EXPECT_EQ(GetLangTextA(7), QByteArray("Nedostatek pam\xECti!"));
    EXPECT_EQ(GetLangTextA(75), QByteArray("\x8A" "ed\xE9"));
    EXPECT_EQ(GetLangTextA(500), QByteArray("ERR"));
    LangSelect(8);
    EXPECT_EQ(GetLangTextA(7), QByteArray("Out of memory!"));
}

TEST(ZozerLang, FileDialogFiltersNameEachTypeOnce)
{
    const struct {
        const char* text;
        QStringList filters;
    } cases[] = {
        {"Picture in PNG format|*.png|Bitmap picture|*.bmp",
         {QStringLiteral("Picture in PNG format (*.png)"), QStringLiteral("Bitmap picture (*.bmp)")}},
        // The description already shows its pattern.
        {"Zozer Data File (*.sdf)|*.sdf", {QStringLiteral("Zozer Data File (*.sdf)")}},
        {"Log z osciloskopu (*.sdf)|*.sdf", {QStringLiteral("Log z osciloskopu (*.sdf)")}},
        // A pattern of its own in the description is not the filter's.
        {"Old logs (*.log)|*.sdf", {QStringLiteral("Old logs (*.log) (*.sdf)")}},
        // A description without its pattern is left out.
        {"Lonely", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileDialogFilters(QString::fromUtf8(c.text)), c.filters) << c.text;
}

// A reason shown to the user: the system's reason at its end, in the C
// library's words or Qt's, comes in the program's language; the rest of it,
// and a reason that does not end with one, stays as it is.
TEST(ZozerLang, ReasonsShownSpeakTheProgramsLanguage)
{
    const struct {
        int language;
        const char* reason;
        const char* shown;
    } cases[] = {
        {1, "/data/x.sdf: No such file or directory", "/data/x.sdf: Soubor nebo slo\u017Eka neexistuje"},
        {1, "No space left on device", "Na disku nen\u00ED voln\u00E9 m\u00EDsto"},
        {1, "/a: b/x.mwf: Is a directory", "/a: b/x.mwf: Je to slo\u017Eka"},
        {1, "/data/x.sdf: File too large", "/data/x.sdf: Soubor je p\u0159\u00EDli\u0161 velk\u00FD"},
        {2, "/data/x.sdf: Permission denied", "/data/x.sdf: Permission denied"},
        {1, "/data/x.sdf: not a regular file, not replaced", "/data/x.sdf: not a regular file, not replaced"},
        {1, "/data/Permission denied/x.sdf: not open", "/data/Permission denied/x.sdf: not open"},
        {1, "/data/xPermission denied", "/data/xPermission denied"},
        {1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        LangSelect(c.language);
        EXPECT_EQ(UserReason(QString::fromUtf8(c.reason)), QString::fromUtf8(c.shown));
    }
    // Qt's own words for a file device's failure, in whatever language Qt
    // speaks.
    LangSelect(1);
    EXPECT_EQ(UserReason(QStringLiteral("/x: ") + qt_error_string(ENOENT)),
              QStringLiteral("/x: Soubor nebo slo\u017Eka neexistuje"));
}
