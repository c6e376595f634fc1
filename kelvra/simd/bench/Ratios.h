#pragma once

// Ratios printed after the benchmark runs: each file of the benchmark lists
// the pairs it compares.

#include <string>
#include <vector>

namespace simd::bench {

struct Ratio {
  std::string what, slow, fast;  // time of `slow` over time of `fast`
};

inline std::vector<Ratio>& Ratios() {
  static std::vector<Ratio> ratios;
  return ratios;
}

struct AddRatios {
  explicit AddRatios(std::initializer_list<Ratio> ratios) {
    for (const Ratio& r : ratios) Ratios().push_back(r);
  }
};

}  // namespace simd::bench
