/*
 * Turns a byte count into a size text by comparing it with binary thresholds, truncating through
 * integer division.
 */
#include "tomvera/FormatSize.h"

namespace tomvera {

QString FormatSize(int64_t n)
{
    constexpr int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024;
    if (n > GB)
        return QStringLiteral("%1 GB").arg(n / GB);
    if (n > MB)
        return QStringLiteral("%1 MB").arg(n / MB);
    if (n > KB)
        return QStringLiteral("%1 kB").arg(n / KB);
    return QStringLiteral("%1 B").arg(n);
}

} // namespace tomvera
