#pragma once
// The archive's size texts ("12 kB"), for the size column of the file list
// and the record pages. Sizes are whole 64-bit counts.
#include <QString>
#include <cstdint>

namespace tomvera {

// Above 2^30 bytes: whole GB; above 2^20: whole MB; above 1024: whole kB;
// otherwise the count itself with "B" (a negative count too). Truncated,
// never rounded: 1025 is "1 kB", 1048576 is "1024 kB".
QString FormatSize(int64_t n);

} // namespace tomvera
