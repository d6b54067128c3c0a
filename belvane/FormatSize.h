#pragma once
// Byte counts as short texts for progress and size labels: "0B", "1.50kB",
// "100kB", "2.50MB", "4.00GB". No blank before the unit; the decimal
// separator is the user's (QLocale's default, a comma in Czech).
#include <QLocale>
#include <QString>
#include <cstdint>

namespace belvane {

QString FormatSize(uint32_t n);
QString FormatSize(uint32_t n, const QLocale& locale);

} // namespace belvane
