/*
 * Tests the tomvera settings layer. It reads and writes sort states, the day limit and font sizes
 * in Tomvera.ini, migrates an older font key and parses typed font percents. It also covers
 * resolving shared values from Belvane.ini against the program folder, branding by device type,
 * grey conversion, window layout arithmetic and size formatting. Each ini test starts in an empty
 * temporary folder under an isolated home. Most checks reopen the written file with a separate
 * TIniFile, so they see what actually reached disk, including keys the writers must leave
 * untouched.
 */
#include "common/Common_utils.h"
#include "platform/codepage.h"
#include "platform/inifile.h"
#include "testsupport/testsupport.h"
#include "tomvera/FormatSize.h"
#include "tomvera/Settings.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Each test gets a fresh temporary folder. folder() carries a trailing slash, and ini() is the
// Tomvera.ini path inside it that the checks seed and reopen directly.
class TomveraIniTest : public ::testing::Test {
protected:
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    QString folder() const { return dir.path() + "/"; }
    QString ini() const { return folder() + "Tomvera.ini"; }
};

// Without an ini file every reader falls back to its defaults. A day limit of zero maps to the All
// menu item.
TEST_F(TomveraIniTest, NoFileGivesEveryDefault)
{
    const tomvera::SortAndDays s = tomvera::ReadSortAndDays(folder());
    EXPECT_EQ(s.loadLastDays, 0);
    EXPECT_EQ(s.sortUsers, 1);
    EXPECT_EQ(s.sortData, 3);
    EXPECT_EQ(s.sortUserData, 3);
    const tomvera::FontSizes f = tomvera::LoadFontSettings(folder());
    EXPECT_EQ(f.view, 100);
    EXPECT_EQ(f.print, 100);
    EXPECT_FALSE(QFileInfo::exists(ini()));   // reading writes nothing
    EXPECT_EQ(tomvera::DayMenuItemFor(0), tomvera::DayMenuItem::All);
}

TEST_F(TomveraIniTest, SortStatesAndDayLimitRoundTrip)
{
    // Unrelated keys in [setup] and [verbosity] are seeded first so the test can prove the writer
    // rewrites only its own keys. WriteSortAndDays takes the values last read as its third
    // argument.
    ASSERT_TRUE(WriteFileBytes(ini(), "[setup]\r\nUserFileCounter=12\r\nFontView=120\r\n[verbosity]\r\nFileHide=1\r\n"));
    tomvera::SortAndDays s;
    s.loadLastDays = 180;
    // Sort states with the high bit set must survive as negative int32 values: 0x80000002 is
    // stored as the signed decimal -2147483646, as the ReadString check below shows.
    s.sortUsers = static_cast<int32_t>(0x80000002u);
    s.sortData = 4;
    s.sortUserData = static_cast<int32_t>(0x80000003u);
    ASSERT_TRUE(tomvera::WriteSortAndDays(folder(), s, tomvera::ReadSortAndDays(folder())));
    const platform::TIniFile back(ini());   // a second reader of the file
    EXPECT_EQ(back.ReadInteger("setup", "LoadLastDays", -1), 180);
    EXPECT_EQ(back.ReadInteger("sorting", "users", 0), static_cast<int32_t>(0x80000002u));
    EXPECT_EQ(back.ReadString("sorting", "users"), "-2147483646");   // signed decimal
    EXPECT_EQ(back.ReadInteger("sorting", "data", 0), 4);
    EXPECT_EQ(back.ReadInteger("sorting", "userdata", 0), static_cast<int32_t>(0x80000003u));
    // The other keys stay.
    EXPECT_EQ(back.ReadInteger("setup", "UserFileCounter", 0), 12);
    EXPECT_TRUE(back.ReadBool("verbosity", "FileHide", false));
    const tomvera::SortAndDays again = tomvera::ReadSortAndDays(folder());
    EXPECT_EQ(again.loadLastDays, 180);
    EXPECT_EQ(again.sortUsers, s.sortUsers);
    // A limit of 180 days, read back from the file, selects the HalfYear item.
    EXPECT_EQ(tomvera::DayMenuItemFor(180), tomvera::DayMenuItem::HalfYear);
}

TEST_F(TomveraIniTest, DayMenuItems)
{
    using tomvera::DayMenuItem;
    // Counts without an item of their own, such as 7 or a negative count, fall back to All.
    EXPECT_EQ(tomvera::DayMenuItemFor(30), DayMenuItem::Month);
    EXPECT_EQ(tomvera::DayMenuItemFor(365), DayMenuItem::Year);
    EXPECT_EQ(tomvera::DayMenuItemFor(7), DayMenuItem::All);
    EXPECT_EQ(tomvera::DayMenuItemFor(-30), DayMenuItem::All);
}

TEST_F(TomveraIniTest, OlderFontKeyMigrates)
{
    struct Case {
        const char* font;
        int view;
    };
    // Font steps 0..4 map to view percents 66, 83, 100, 133 and 166. A step above 4 gives 166, a
    // negative one 66, and text that is not a number gives 100.
    const Case cases[] = {{"0", 66}, {"1", 83}, {"2", 100}, {"3", 133}, {"4", 166}, {"9", 166}, {"-3", 66}, {"x", 100}};
    for (const Case& c : cases) {
        // The stored FontView of 300 and FontPrint of 250 must both be overridden by the
        // migration. LoadLastDays must survive it.
        ASSERT_TRUE(WriteFileBytes(ini(), QByteArray("[setup]\r\nFontView=300\r\nFont=") + c.font
                                              + "\r\nFontPrint=250\r\nLoadLastDays=30\r\n"));
        const tomvera::FontSizes f = tomvera::LoadFontSettings(folder());
        EXPECT_EQ(f.view, c.view) << c.font;
        EXPECT_EQ(f.print, 100) << c.font;
        const platform::TIniFile back(ini());
        // Once migrated, the old Font key is deleted, so the next load uses FontView directly.
        EXPECT_FALSE(back.ValueExists("setup", "Font")) << c.font;
        EXPECT_EQ(back.ReadInteger("setup", "FontView", 0), c.view) << c.font;
        EXPECT_EQ(back.ReadInteger("setup", "FontPrint", 0), 100) << c.font;
        EXPECT_EQ(back.ReadInteger("setup", "LoadLastDays", 0), 30) << c.font;
    }
}

TEST_F(TomveraIniTest, FontSizesAreClampedAsUnsignedNumbers)
{
    struct Case {
        const char* stored;
        int percent;
    };
    // Stored sizes clamp to 10..500. "-20" yields 500 rather than 10 because the stored text is
    // read as an unsigned number, which makes it huge rather than small.
    const Case cases[] = {{"5", 10}, {"10", 10}, {"166", 166}, {"500", 500}, {"900", 500}, {"-20", 500}, {"0", 10}};
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(ini(), QByteArray("[setup]\r\nFontView=") + c.stored + "\r\nFontPrint=" + c.stored + "\r\n"));
        const tomvera::FontSizes f = tomvera::LoadFontSettings(folder());
        EXPECT_EQ(f.view, c.percent) << c.stored;
        EXPECT_EQ(f.print, c.percent) << c.stored;
        // The stored values are left as they were.
        EXPECT_EQ(platform::TIniFile(ini()).ReadString("setup", "FontView"), c.stored);
    }
}

TEST(TomveraSettings, TypedFontSizes)
{
    const struct {
        const char* typed;
        int stored;
    } cases[] = {{"5", 10}, {"900", 500}, {"abc", 100}, {"", 100}, {" 120 ", 120}, {"10", 10}, {"500", 500},
                 {"-20", 10}, {"12.5", 100}, {"150%", 100}, {"99999999999", 100}};
    // Typed text must be a plain integer once the surrounding spaces are trimmed. Decimals, a
    // percent sign, letters, empty text and a number beyond int range all give 100. Numbers in
    // range clamp to 10..500, so "-20" becomes 10 here, unlike the unsigned reading of stored
    // values.
    for (const auto& c : cases)
        EXPECT_EQ(tomvera::TypedFontPercent(QString::fromLatin1(c.typed)), c.stored) << c.typed;
}

TEST_F(TomveraIniTest, StoringFontSizesDropsTheOldFolderKeysAndKeepsTheRest)
{
    ASSERT_TRUE(WriteFileBytes(ini(), "[setup]\r\nFolder=C:\\Data\\\r\nLoadLastDays=30\r\nZozer=C:\\Zozer\\\r\n"
                                      "Users=C:\\Users\\\r\nUserFileCounter=7\r\nFontView=80\r\n"
                                      "[sorting]\r\ndata=2\r\n[verbosity]\r\nFileHide=1\r\n"));
    // The sizes {5, 900} are clamped to 10 and 500 before they are written. Storing also removes
    // Folder, Zozer and Users from [setup], while every other key and section stays.
    ASSERT_TRUE(tomvera::StoreFontSettings(folder(), {5, 900}));
    platform::TIniFile check(ini());
    EXPECT_EQ(check.ReadInteger("setup", "FontView", 0), 10);
    EXPECT_EQ(check.ReadInteger("setup", "FontPrint", 0), 500);
    for (const char* gone : {"Folder", "Zozer", "Users"})
        EXPECT_FALSE(check.ValueExists("setup", gone)) << gone;
    EXPECT_EQ(check.ReadInteger("setup", "LoadLastDays", 0), 30);
    EXPECT_EQ(check.ReadInteger("setup", "UserFileCounter", 0), 7);
    EXPECT_EQ(check.ReadInteger("sorting", "data", 0), 2);
    EXPECT_EQ(check.ReadInteger("verbosity", "FileHide", 0), 1);
}

TEST(TomveraSettings, SharedValuesResolveAgainstTheProgramFolder)
{
    testsupport::IsolatedHome home;
    QTemporaryDir dir;
    const QString suite = dir.path() + "/";
    const QString program = suite + "Archive/";
    // Nothing in Belvane.ini: the defaults name the suite's data tree.
    tomvera::SharedValues v = tomvera::ReadSharedValues(suite, program);
    EXPECT_EQ(v.folders.settings, suite + "Archive/");
    EXPECT_TRUE(QFileInfo(v.folders.settings).isDir());
    EXPECT_EQ(QDir::cleanPath(v.folders.archive), QDir::cleanPath(suite + "Data/Archive"));
    EXPECT_TRUE(v.folders.archive.endsWith('/'));
    EXPECT_EQ(QDir::cleanPath(v.folders.zozer), QDir::cleanPath(suite + "Data/Zozer/UserCharts"));
    EXPECT_EQ(QDir::cleanPath(v.folders.users), QDir::cleanPath(suite + "Data/Users"));
    EXPECT_EQ(v.language, 1);
    EXPECT_EQ(v.deviceType, 261);
    EXPECT_EQ(v.printStyle, "gray");
    EXPECT_EQ(v.paperPic, "");
    // Values as another program wrote them (backslashes, Windows-1250).
    ASSERT_TRUE(WriteFileBytes(suite + "Belvane.ini",
                               "[DataPath]\r\nFolder=..\\Z\xE1znamy\r\nUsers=/srv/users\\\r\n[Zarvo]\r\nlanguage=2\r\n"
                               "device=263\r\n[Firma]\r\nprint_in=color\r\npaper_pic=/x/hlavi\xE8ka.png\r\n"));
    // The relative Folder value resolves against the suite folder. Backslashes come back as
    // forward slashes, which is why the Users value cleans to /srv/users, and the bytes above 0x7F
    // decode to the expected accented letters.
    v = tomvera::ReadSharedValues(suite, program);
    EXPECT_EQ(QDir::cleanPath(v.folders.archive), QDir::cleanPath(suite + QString::fromUtf8("Záznamy")));
    EXPECT_EQ(QDir::cleanPath(v.folders.users), "/srv/users");
    EXPECT_EQ(v.language, 2);
    EXPECT_EQ(v.deviceType, 263);
    EXPECT_EQ(v.printStyle, "color");
    EXPECT_EQ(v.paperPic, QString::fromUtf8("/x/hlavička.png"));
}

TEST(TomveraSettings, BrandingByDeviceType)
{
    // Among the device types tried, only 263 selects the edition branding, with its own colour,
    // image index and rights line. Devices 261, 262, 0 and 264 get the maker branding.
    const tomvera::Branding edition = tomvera::BrandingFor(263);
    EXPECT_EQ(edition.windowColour, 0x0000BDu);
    EXPECT_EQ(edition.downloadImage, 0);
    EXPECT_TRUE(edition.edition);
    for (const int device : {261, 262, 0, 264}) {
        const tomvera::Branding maker = tomvera::BrandingFor(device);
        EXPECT_EQ(maker.windowColour, 0xF0CAA6u) << device;
        EXPECT_EQ(maker.downloadImage, 1) << device;
        EXPECT_FALSE(maker.edition) << device;
        EXPECT_NE(maker.rightsLine, edition.rightsLine);
        EXPECT_TRUE(maker.webAddress.contains(".example/"));
    }
    EXPECT_TRUE(edition.webAddress.contains(".example/"));
}

TEST(TomveraSettings, GreyLevels)
{
    struct Case {
        uint32_t colour, grey;
    };
    // Colours are laid out as 0x00BBGGRR with red in the low byte. The grey is the weighted sum
    // truncated and repeated in all three bytes: for 0x0000BD, 189 × 0.299 = 56.511, which
    // truncates to 56 = 0x38.
    const Case cases[] = {
        {0x0000FF, 0x4C4C4C},    // red: trunc(76.245)
        {0x00FF00, 0x959595},    // green: trunc(149.685)
        {0xFF0000, 0x1D1D1D},    // blue: trunc(29.07)
        {0x0000BD, 0x383838},    // the edition's red: trunc(56.511)
        {0x808080, 0x808080},    // a grey stays itself
        {0x000000, 0x000000},
        {0xFF0000FF, 0x4C4C4C},  // the high byte plays no part
    };
    for (const Case& c : cases)
        EXPECT_EQ(tomvera::ToGrey(c.colour), c.grey) << std::hex << c.colour;
}

TEST(TomveraSettings, LayoutFollowsTheClientSize)
{
    // The client size is w by h, and sb is subtracted from both sides. small selects a detail
    // share of 33 % instead of 66 %. The two Numbers fields give the width the running-number
    // column needs, where zero keeps the default 30.
    struct Case {
        int w, h, sb;
        bool small;
        tomvera::Rect detail, list;
        int usersH, userDataH;
        int diag[5];
        int users[6];
        int diagNumbers = 0, usersNumbers = 0;   // the widths the running numbers need
    };
    // F = 600 - 20 - 55 = 525; D = 346 (66 %) or 173 (33 %); C = 780 - 60 = 720.
    const Case cases[] = {
        {800, 600, 20, false, {10, 580 - 336 - 5, 780, 336}, {10, 55, 780, 179}, 79, 89,
         {30, 360, 144, 144, 72}, {30, 72, 144, 216, 72, 216}},
        {800, 600, 20, true, {10, 580 - 163 - 5, 780, 163}, {10, 55, 780, 352}, 166, 176,
         {30, 360, 144, 144, 72}, {30, 72, 144, 216, 72, 216}},
        // F = 1000 - 23 - 55 = 922; D = 608 / 304; C = 1280 - 20 - 60 = 1200.
        {1280, 1000, 23, false, {10, 977 - 598 - 5, 1260, 598}, {10, 55, 1260, 314}, 147, 157,
         {30, 600, 240, 240, 120}, {30, 120, 240, 360, 120, 360}},
        {1280, 1000, 23, true, {10, 977 - 294 - 5, 1260, 294}, {10, 55, 1260, 618}, 299, 309,
         {30, 600, 240, 240, 120}, {30, 120, 240, 360, 120, 360}},
        // Odd sizes: every product is truncated. F = 411; D = 271; C = 577 - 60 = 517.
        {597, 488, 22, false, {10, 466 - 261 - 5, 577, 261}, {10, 55, 577, 140}, 60, 70,
         {30, 258, 103, 103, 51}, {30, 51, 103, 155, 51, 155}},
        // Numbers that fit in 30 pixels change nothing.
        {800, 600, 20, false, {10, 580 - 336 - 5, 780, 336}, {10, 55, 780, 179}, 79, 89,
         {30, 360, 144, 144, 72}, {30, 72, 144, 216, 72, 216}, 24, 30},
        // Wider numbers (1,000 rows and more) widen column 0, and the other
        // columns share what is left: C = 720 - 14 and 720 - 7.
        {800, 600, 20, false, {10, 580 - 336 - 5, 780, 336}, {10, 55, 780, 179}, 79, 89,
         {44, 353, 141, 141, 70}, {37, 71, 142, 213, 71, 213}, 44, 37},
    };
    for (const Case& c : cases) {
        // For 800x600 with sb 20: F = 525 and D = 525 × 66 / 100 = 346. The detail panel is D - 10
        // = 336 high, at top 600 - 20 - 336 - 5. The list gets F - D = 179, users 179 - 100 = 79
        // and user data 179 - 90 = 89. With C = 720, the diagnostic columns are 30 followed by 50,
        // 20, 20 and 10 % of C. With a 44-pixel number column, C becomes 706 and 50 % of that is
        // 353.
        const tomvera::WindowLayout l =
            tomvera::ComputeLayout(c.w, c.h, c.sb, c.small, c.diagNumbers, c.usersNumbers);
        EXPECT_EQ(l.detail, c.detail) << c.w << "x" << c.h << " " << c.small << ": " << l.detail.top << " "
                                      << l.detail.height;
        EXPECT_EQ(l.listPanel, c.list) << c.w << "x" << c.h << " " << c.small << ": " << l.listPanel.height;
        EXPECT_EQ(l.usersHeight, c.usersH);
        EXPECT_EQ(l.userDataHeight, c.userDataH);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(l.diagColumns[i], c.diag[i]) << c.w << " column " << i;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(l.usersColumns[i], c.users[i]) << c.w << " users column " << i;
    }
}

TEST(TomveraFormatSize, WholeUnitsAndSixtyFourBitCounts)
{
    struct Case {
        int64_t n;
        const char* text;
    };
    // A unit changes only when the count is strictly above 1024 of the smaller unit, and the
    // quotient is truncated. 1024 stays "1024 B", 2047 gives "1 kB" and 5000000000 gives "4 GB".
    // Negative counts always stay in bytes, whatever their size.
    const Case cases[] = {
        {0, "0 B"}, {1024, "1024 B"}, {1025, "1 kB"}, {2047, "1 kB"}, {1048576, "1024 kB"}, {1048577, "1 MB"},
        {1073741824, "1024 MB"}, {1073741825, "1 GB"}, {3221225472LL, "3 GB"}, {5000000000LL, "4 GB"},
        {-1, "-1 B"}, {-5, "-5 B"}, {-5000000000LL, "-5000000000 B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tomvera::FormatSize(c.n), c.text) << c.n;
}

} // namespace
