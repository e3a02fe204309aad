// The percentile of a benchmark's times, as every whole-process benchmark
// reports them (the value at rank ceil(p * n), 1-based; 0 when none).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace kaldo::bench {

inline double percentil(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(std::ceil(p * double(v.size()))) - (p > 0 ? 1 : 0));
    return v[i];
}

}  // namespace kaldo::bench
