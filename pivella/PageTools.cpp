/*
 * Plain integer helpers; each clamps its inputs so no step, percent or count can leave its range.
 */
#include "pivella/PageTools.h"
#include <algorithm>
#include <cstdint>

namespace pivella {

int StepParamFontIndex(int index, int step)
{
    return std::clamp(index + std::clamp(step, -1, 1), 0, 3);
}

bool SearchHidesRow(const QString& name, const QString& find)
{
    return !find.isEmpty() && !name.contains(find, Qt::CaseInsensitive);
}

int DictLoadPercent(int p, int n, int attempted)
{
    if (n < 1)
        return -1;
    const int64_t done = std::clamp(attempted - 1, 0, n);
    // E.g. p 50, n 4, attempted 3: 12 + 50 = 62.
    const int64_t total = int64_t(std::clamp(p, 0, 100)) / n + done * 100 / n;
    return int(std::min<int64_t>(total, 100));
}

} // namespace pivella
