#pragma once
// The display colours as the windows paint them: a TColor holds 0x00BBGGRR.
#include "zozer/ZozerParam.h"
#include <QColor>

namespace zozer {

inline QColor ToQColor(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace zozer
