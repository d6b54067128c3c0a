#include "device/classic/Dictparam.h"

#include <gtest/gtest.h>

using velstra::classic::DictParam;

namespace {

// A key's lookup: found or not, and what GetInt and GetFloat read.
struct KeyCase {
    const char* text;
    const char* section;
    const char* key;
    bool found;
    int intValue;        // GetInt with default -77 (the default when not found)
    double floatValue;   // GetFloat with default 1.5f
};

} // namespace

TEST(ClassicDictParam, KeySearch)
{
    const KeyCase cases[] = {
        // no attributes: nothing is found
        {"Speed", "", "MIN", false, -77, 1.5},
        {"Speed", "", "Speed", false, -77, 1.5},
        // plain entries with no section
        {"Speed~MIN=10~MAX=250", "", "MIN", true, 10, 10.0},
        {"Speed~MIN=10~MAX=250", "", "MAX", true, 250, 250.0},
        {"Speed~MIN=10~MAX=250", "", "MID", false, -77, 1.5},
        // sections: the '[' ends a search with no section
        {"Speed~[A]~K=1~[B]~K=2", "B", "K", true, 2, 2.0},
        {"Speed~[A]~K=1~[B]~K=2", "A", "K", true, 1, 1.0},
        {"Speed~[A]~K=1~[B]~K=2", "", "K", false, -77, 1.5},
        {"Speed~[A]~K=1~[B]~K=2", "C", "K", false, -77, 1.5},
        // a key alone is present with an empty value
        {"Speed~FLAG~MAX=3", "", "FLAG", true, 0, 0.0},
        {"Speed~FLAG~MAX=3", "", "MAX", true, 3, 3.0},
        {"Speed~MAX=3~FLAG", "", "FLAG", true, 0, 0.0},
        // found by their beginning: entries and headers
        {"Speed~MAXV=5", "", "MAX", true, 5, 5.0},
        {"Speed~[AB]~K=7", "A", "K", true, 7, 7.0},
        {"Speed~[BA]~K=7", "A", "K", false, -77, 1.5},
        // a later header of the same name is searched as well
        {"X~[A]~K=1~[B]~J=2~[A]~J=3", "A", "J", true, 3, 3.0},
        // the display text is never an entry; a partial key is not found
        {"MAX=9~MIN=1", "", "MAX", false, -77, 1.5},
        {"Speed~MA=1", "", "MAX", false, -77, 1.5},
        {"Speed~MIX=1~MAX=2", "", "MAX", true, 2, 2.0},
        // values: signs, decimals, text that is no number, the next '~' ends them
        {"T~MIN=-40~MAX=+140", "", "MIN", true, -40, -40.0},
        {"T~MIN=-40~MAX=+140", "", "MAX", true, 140, 140.0},
        {"T~K=12.75~L=1", "", "K", true, 12, 12.75},
        {"T~K=abc", "", "K", true, 0, 0.0},
        {"T~K=", "", "K", true, 0, 0.0},
        {"T~STATES=4~X=9", "", "STATES", true, 4, 4.0},
        // an empty text or key finds nothing
        {"", "", "K", false, -77, 1.5},
        {"T~K=1", "", "", false, -77, 1.5},
    };
    for (const KeyCase& c : cases) {
        const DictParam p{QByteArray(c.text)};
        SCOPED_TRACE(std::string(c.text) + " [" + c.section + "] " + c.key);
        EXPECT_EQ(p.HasKey(c.section, c.key), c.found);
        EXPECT_EQ(p.GetInt(c.section, c.key, -77), c.intValue);
        EXPECT_DOUBLE_EQ(p.GetFloat(c.section, c.key, 1.5f), c.floatValue);
    }
}

TEST(ClassicDictParam, DisplayText)
{
    EXPECT_FALSE(DictParam("Speed").HasParams());
    EXPECT_EQ(DictParam("Speed").GetText(), QByteArray("Speed"));
    EXPECT_TRUE(DictParam("Speed~MIN=1").HasParams());
    EXPECT_EQ(DictParam("km/h~MIN=1").GetText(), QByteArray("km/h"));
    EXPECT_EQ(DictParam("~MIN=1").GetText(), QByteArray());

    const QByteArray longText(300, 'x');
    EXPECT_EQ(DictParam(longText + "~MAX=1").GetText(), QByteArray(254, 'x'));
    EXPECT_EQ(DictParam(longText).GetText(), QByteArray(254, 'x'));
}

TEST(ClassicDictParam, MissingKeyGivesTheDefaultWidened)
{
    const DictParam p("Speed~MIN=1");
    EXPECT_EQ(p.GetFloat("", "MAX", 0.1f), static_cast<double>(0.1f));
    EXPECT_EQ(p.GetInt("", "MAX", 42), 42);
}
