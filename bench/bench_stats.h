#pragma once
// Statistics the benchmarks print in their summaries.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace benchrig {

// Median and spread of a set of values: the middle half (first to third
// quartile, nearest rank) and the extremes.
struct Spread {
    double median = 0, q1 = 0, q3 = 0, min = 0, max = 0;
    size_t n = 0;
};

inline Spread SpreadOf(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    auto at = [&](double q) { return v[std::min(n - 1, static_cast<size_t>(q * static_cast<double>(n - 1) + 0.5))]; };
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.q1 = at(0.25);
    s.q3 = at(0.75);
    s.min = v.front();
    s.max = v.back();
    s.n = n;
    return s;
}

} // namespace benchrig
