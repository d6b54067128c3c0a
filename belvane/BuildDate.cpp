/*
 * Formats a YYYYMMDD integer as year, slash, two-digit month, point, two-digit day.
 */
#include "belvane/BuildDate.h"

namespace belvane {

QString FormatBuildDate(int yyyymmdd)
{
    return QStringLiteral("%1/%2.%3")
        .arg(yyyymmdd / 10000)
        .arg(yyyymmdd / 100 % 100, 2, 10, QLatin1Char('0'))
        .arg(yyyymmdd % 100, 2, 10, QLatin1Char('0'));
}

} // namespace belvane
