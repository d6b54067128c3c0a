/*
 * Checks how FormatSize writes a 32-bit byte count as text. Counts below 1024 are plain bytes;
 * larger ones become kB, MB or GB with two, one or no decimals, so about three digits show. The
 * decimal separator comes from the locale passed in or, without one, from the default locale.
 */
#include "belvane/FormatSize.h"
#include <gtest/gtest.h>

using belvane::FormatSize;

namespace {

TEST(FormatSize, EveryRangeAndItsEdges)
{
    const QLocale c = QLocale::c();
    struct Case { uint32_t n; const char* text; };
    // Each unit is 1024 of the one below. 1536/1024 = 1.5 gives 1.50kB. 10239/1024 ≈ 9.999 rounds
    // to 10.00 but keeps two decimals. 1048575/1024 ≈ 1023.999 is cut to 1023 rather than rounded
    // up to 1024.
    const Case cases[] = {
        {0, "0B"},
        {1, "1B"},
        {1023, "1023B"},
        {1024, "1.00kB"},
        {1536, "1.50kB"},
        {10239, "10.00kB"},     // rounded up
        {10240, "10.0kB"},
        {102399, "100.0kB"},    // rounded up
        {102400, "100kB"},
        {1048575, "1023kB"},    // truncated
        {1048576, "1.00MB"},
        {2621440, "2.50MB"},
        {10485759, "10.00MB"},
        {10485760, "10.0MB"},
        {104857599, "100.0MB"},
        {104857600, "100MB"},
        {1073741823, "1023MB"}, // truncated
        {1073741824, "1.00GB"},
        {2147483648u, "2.00GB"},
        {4294967295u, "4.00GB"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(FormatSize(k.n, c), k.text) << k.n;
}

TEST(FormatSize, TheUsersDecimalSeparator)
{
    const QLocale cz(QLocale::Czech, QLocale::Czechia);
    EXPECT_EQ(FormatSize(1536, cz), "1,50kB");
    EXPECT_EQ(FormatSize(10240, cz), "10,0kB");
    EXPECT_EQ(FormatSize(2621440, cz), "2,50MB");
    EXPECT_EQ(FormatSize(102400, cz), "100kB");
    EXPECT_EQ(FormatSize(4294967295u, cz), "4,00GB");

    // Without a locale: the user's (the default locale).
    const QLocale saved;
    QLocale::setDefault(cz);
    EXPECT_EQ(FormatSize(1536), "1,50kB");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(FormatSize(1536), "1.50kB");
    EXPECT_EQ(FormatSize(1048575), "1023kB");
    // Puts back the default held in saved, so later tests do not inherit the English one.
    QLocale::setDefault(saved);
}

} // namespace
