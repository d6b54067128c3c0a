// The car list file: its sections and entries, the entry columns, and which
// logo names may be joined to the logo folder.
#include "tomvera/CarsList.h"
#include "testsupport/testsupport.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using tomvera::CarsColumns;

TEST(CarsList, ReadsSectionsWhileTheyFollowWithoutGaps)
{
    // Windows-1250 text: "Škoda" and "Čtyřkolka" (0x8A, 0xC8); section and
    // key names in any case; MANUF3 after a gap is not read.
    const QByteArray text = "[info]\r\nNAME=Seznam\r\nDATE=1.2.2026\r\n"
                            "[MANUF0]\r\nName=\x8Akoda\r\nLOGO=skoda.jpg\r\nECU0=Fabia\t\t\t1.2\t\t\tABS\r\necu1=Octavia\r\n"
                            "ECU3=skipped\r\n"
                            "[MANUF1]\r\nNAME=\xC8tyřkolka\r\n"
                            "[MANUF3]\r\nNAME=after a gap\r\nECU0=x\r\n";
    const tomvera::CarsList list = tomvera::ParseCarsList(text);
    EXPECT_EQ(list.name, "Seznam");
    EXPECT_EQ(list.date, "1.2.2026");
    ASSERT_EQ(list.manufacturers.size(), 2u);
    EXPECT_EQ(list.manufacturers[0].name, QString::fromUtf8("Škoda"));
    EXPECT_EQ(list.manufacturers[0].logo, "skoda.jpg");
    EXPECT_EQ(list.manufacturers[0].entries, (QStringList{"Fabia\t\t\t1.2\t\t\tABS", "Octavia"}));
    EXPECT_TRUE(list.manufacturers[1].entries.isEmpty());

    // Saved by a text editor in UTF-8 with its byte-order mark: read whole
    // as UTF-8; part of a mark is Windows-1250 text.
    const tomvera::CarsList utf8 =
        tomvera::ParseCarsList("\xEF\xBB\xBF[INFO]\r\nNAME=Seznam\r\n[MANUF0]\r\nNAME=\xC5\xA0koda\r\n");
    EXPECT_EQ(utf8.name, "Seznam");
    ASSERT_EQ(utf8.manufacturers.size(), 1u);
    EXPECT_EQ(utf8.manufacturers[0].name, QString::fromUtf8("Škoda"));
    EXPECT_TRUE(tomvera::ParseCarsList("\xEF\xBB[INFO]\r\nNAME=Seznam\r\n").name.isEmpty());
}

TEST(CarsList, AnEntryKeepsALeadingEmptyColumn)
{
    const tomvera::CarsList list = tomvera::ParseCarsList("[MANUF0]\nECU0=\t\t\tType\t\t\tECU\nECU1=  Car  \n");
    ASSERT_EQ(list.manufacturers.size(), 1u);
    EXPECT_EQ(list.manufacturers[0].entries, (QStringList{"\t\t\tType\t\t\tECU", "Car"}));
}

TEST(CarsList, MissingFileReadsAsNothing)
{
    QTemporaryDir dir;
    EXPECT_FALSE(tomvera::ReadCarsList(QString()).has_value());
    EXPECT_FALSE(tomvera::ReadCarsList(dir.filePath("none.cars")).has_value());
    EXPECT_FALSE(tomvera::ReadCarsList(dir.path()).has_value());
}

TEST(CarsList, SplitsAnEntryIntoThreeColumns)
{
    const struct {
        const char* entry;
        CarsColumns want;
    } cases[] = {
        {"a\t\t\tb", {"a", "b", ""}},  // one character after the separator is kept
        {"Fabia\t\t\t1.2\t\t\tABS", {"Fabia", "1.2", "ABS"}},
        {"Fabia", {"Fabia", "", ""}},
        {"Fabia\t\t\t", {"Fabia", "", ""}},
        {"\t\t\tType\t\t\tECU", {"", "Type", "ECU"}},
        {"a\t\t\tb\t\t\tc\t\t\td", {"a", "b", "c\t\t\td"}},
        {"a\t\tb", {"a\t\tb", "", ""}},  // two tabs are no separator
        {"", {"", "", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tomvera::SplitCarsEntry(QString::fromUtf8(c.entry)), c.want) << c.entry;
}

TEST(CarsList, OnlyAPlainNameIsALogoName)
{
    for (const char* ok : {"skoda.jpg", "a b.jpg", "..jpg"})
        EXPECT_TRUE(tomvera::IsSingleNameComponent(QString::fromUtf8(ok))) << ok;
    for (const char* bad : {"", ".", "..", "../x.jpg", "..\\x.jpg", "/etc/passwd", "sub/x.jpg", "C:x.jpg", "a\nb"})
        EXPECT_FALSE(tomvera::IsSingleNameComponent(QString::fromUtf8(bad))) << bad;
}

} // namespace
