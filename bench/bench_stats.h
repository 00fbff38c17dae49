// The median and the quartiles of a benchmark's timed runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench {

struct Stats {
  double median = 0, low = 0, high = 0;  // the median and the quartiles
};

inline Stats stats_of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const auto at = [&v](double q) {
    const double k = q * double(v.size() - 1);
    const size_t i = static_cast<size_t>(k);
    const double f = k - double(i);
    return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
  };
  return {at(0.5), at(0.25), at(0.75)};
}

}  // namespace bench
