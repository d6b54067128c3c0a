/*
 * Tests DictParam, which reads attributes from text of the form
 * "Name~KEY=value[SECTION]~KEY=value". The first test runs one table of texts through HasKey,
 * GetInt and GetFloat with defaults 7 and 2.5, so any key the parser must not find shows up as
 * those defaults. The second test moves the C numeric locale to one with a decimal comma and
 * checks that GetFloat still reads a point.
 */
#include "device/Dictparam.h"

#include <QLocale>
#include <clocale>
#include <gtest/gtest.h>

using namespace velstra;

TEST(DictParam, KeysSectionsAndValues)
{
    // Each row gives the text, the section and key asked for, whether the key must be found, and
    // the int and float expected. A row that must not be found expects the defaults passed below.
    struct Case {
        const char* text; const char* section; const char* key;
        bool found; int intValue; double floatValue;
    };
    const Case cases[] = {
        {"Plain name", "", "MIN", false, 7, 2.5},
        {"Name~MIN=-5~MAX=100", "", "MIN", true, -5, -5.0},
        {"Name~MIN=-5~MAX=100", "", "MAX", true, 100, 100.0},
        {"Name~MIN~MAX=3", "", "MIN", true, 0, 0.0},               // present without a value
        {"Name~MAX=3~MIN", "", "MIN", true, 0, 0.0},               // the text ends after the name
        {"Name~MAX=3[G]~MIN=1", "", "MIN", false, 7, 2.5},         // the header ends the sectionless part
        {"Name~MAX=3[G]~MIN=1", "G", "MIN", true, 1, 1.0},
        {"Name~MAX=3[G]~MIN=1", "G", "MAX", false, 7, 2.5},
        {"Na[me~MIN=1", "", "MIN", false, 7, 2.5},                 // '[' in the shown text
        {"Name~MINIMUM=4", "", "MIN", false, 7, 2.5},
        {"Name~MIN=4", "", "", false, 7, 2.5},                     // empty key
        {"", "", "MIN", false, 7, 2.5},
        {"MIN=4~X=1", "", "MIN", false, 7, 2.5},                   // the shown text is never an item
        {"N[A]~K=1[B]~K=2", "B", "K", true, 2, 2.0},
        {"N[A]~K=1[B]~K=2[A]~K=3", "A", "K", true, 1, 1.0},
        {"N[AB]~K=1[A]~K=5", "A", "K", true, 5, 5.0},              // section names compare exactly
        {"N[a]~K=1", "A", "K", false, 7, 2.5},                     // case counts
        {"N[A~K=1", "A", "K", false, 7, 2.5},                      // a header that never closes
        {"Name~STATES=  +12abc", "", "STATES", true, 12, 12.0},
        {"Name~F=1.5e2~G=2", "", "F", true, 1, 150.0},
        {"Name~F=.25", "", "F", true, 0, 0.25},
        {"Name~F=x", "", "F", true, 0, 0.0},
        {"Name~F=99999999999", "", "F", true, 2147483647, 99999999999.0},
        {"Name~A=1~A=2", "", "A", true, 1, 1.0},                   // the first item wins
    };
    for (const Case& c : cases) {
        const DictParam p{QByteArray(c.text)};
        // Each failure is tagged with its text, so the failing row can be told apart in the
        // output.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(p.HasKey(c.section, c.key), c.found);
        EXPECT_EQ(p.GetInt(c.section, c.key, 7), c.intValue);
        EXPECT_DOUBLE_EQ(p.GetFloat(c.section, c.key, 2.5f), c.floatValue);
    }
    EXPECT_FALSE(DictParam(QByteArray("No attributes")).HasParams());
    EXPECT_TRUE(DictParam(QByteArray("With~A")).HasParams());
    // FindParamValue returns an offset into the text: in "Name~MIN=4" the key spans 5 to 7 and the
    // value starts at 9, after '='. Without '=', as in "Name~MIN~X", it is 8, just past the key.
    EXPECT_EQ(FindParamValue("Name~MIN=4", "", "MIN"), 9);
    EXPECT_EQ(FindParamValue("Name~MIN~X", "", "MIN"), 8);
}

TEST(DictParam, DecimalPointWhateverTheLocale)
{
    // The string setlocale returns may be overwritten by the next setlocale call, so it is copied
    // before the locale changes.
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    // Either locale gives a decimal comma; when neither is installed there is nothing to test.
    if (!std::setlocale(LC_NUMERIC, "cs_CZ.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma installed";
    const DictParam p{QByteArray("Name~MAX=1.5")};
    EXPECT_DOUBLE_EQ(p.GetFloat("", "MAX", 0.f), 1.5);
    // All categories are restored, so later tests run under the locale the process had before.
    std::setlocale(LC_ALL, saved.c_str());
}
