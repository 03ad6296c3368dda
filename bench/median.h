#pragma once
// The median of a benchmark's samples.

#include <algorithm>
#include <vector>

namespace orv14::bench {

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace orv14::bench
