#pragma once
#include <QString>

namespace belvane {

// The suite build's date (YYYYMMDD): shown by the bar and the settings
// dialog, compared by the suite update check.
inline constexpr int SuiteBuildDate = 20190703;

// Year, slash, month, point, day: 20190703 -> "2019/07.03".
QString FormatBuildDate(int yyyymmdd);

} // namespace belvane
