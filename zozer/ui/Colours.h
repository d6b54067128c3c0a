#pragma once
// The display colours as the windows paint them: a TColor holds 0x00BBGGRR.
#include "zozer/ZozerParam.h"
#include <QColor>

namespace zozer {

inline QColor ToQColor(TColor c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The named colours the windows use.
constexpr TColor kBlack = 0x000000;
constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kMoneyGreen = 0xC0DCC0;
constexpr TColor kSkyBlue = 0xF0CAA6;
constexpr TColor kSilver = 0xC0C0C0;

} // namespace zozer
