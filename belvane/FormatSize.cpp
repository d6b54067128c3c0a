/*
 * Turns a 32-bit byte count into a short label. Size bands pick the unit and the number of
 * decimals so the number keeps about three digits, and the locale only changes the decimal
 * separator.
 */
#include "belvane/FormatSize.h"

namespace belvane {

namespace {

// A rounded number with `decimals` places and the locale's separator (never
// grouped: the values stay below 1024).
QString Fixed(double value, int decimals, const QLocale& locale)
{
    // QString::number always writes '.', so the locale's separator is put in afterwards: 1.5 with
    // two places gives "1.50", and "1,50" with a comma locale.
    QString text = QString::number(value, 'f', decimals);
    text.replace(QLatin1Char('.'), locale.decimalPoint());
    return text;
}

} // namespace

QString FormatSize(uint32_t n, const QLocale& locale)
{
    constexpr uint32_t KB = 1024, MB = 1024 * 1024, GB = 1024 * 1024 * 1024;
    if (n < KB)
        return QString::number(n) + QStringLiteral("B");
    if (n < 10 * KB)
        return Fixed(n / double(KB), 2, locale) + QStringLiteral("kB");
    if (n < 100 * KB)
        return Fixed(n / double(KB), 1, locale) + QStringLiteral("kB");
    // From 100kB up the count is shifted, so it is cut rather than rounded: 150000 >> 10 gives
    // "146kB".
    if (n < MB)
        return QString::number(n >> 10) + QStringLiteral("kB");
    if (n < 10 * MB)
        return Fixed(n / double(MB), 2, locale) + QStringLiteral("MB");
    if (n < 100 * MB)
        return Fixed(n / double(MB), 1, locale) + QStringLiteral("MB");
    if (n < GB)
        return QString::number(n >> 20) + QStringLiteral("MB");
    // The largest uint32_t, just under 4 GiB, gives "4.00GB".
    return Fixed(n / double(GB), 2, locale) + QStringLiteral("GB");
}

QString FormatSize(uint32_t n)
{
    // A default-constructed QLocale is the application's default locale.
    return FormatSize(n, QLocale());
}

} // namespace belvane
