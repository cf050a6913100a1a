// Timing two pieces of code against each other inside one benchmark program: rounds alternate
// (ours, theirs, ours, theirs ...) so that a drift of the shared machine's speed hits both alike,
// and the figures quoted are medians: of each side's round times and of the pair-by-pair ratios.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace dvr::bench {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double TimeMs(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct SideBySide {
  double oursMs = 0;    // median round of ours
  double theirsMs = 0;  // median round of theirs
  double ratio = 0;     // median of ours / theirs, pair by pair: below 1 means ours is faster
};

// One warm-up round of each, then `rounds` alternating pairs.
inline SideBySide Alternate(int rounds, const std::function<void()>& ours, const std::function<void()>& theirs) {
  ours();
  theirs();
  std::vector<double> a, b, ratios;
  for (int r = 0; r < rounds; ++r) {
    const double x = TimeMs(ours);
    const double y = TimeMs(theirs);
    a.push_back(x);
    b.push_back(y);
    ratios.push_back(y > 0 ? x / y : 0);
  }
  return {Median(a), Median(b), Median(ratios)};
}

// The same for sides that measure themselves (processor time of a whole run, say, per picture):
// each call returns its own figure; the fields then hold medians of those figures, not of ms.
inline SideBySide AlternateMeasured(int rounds, const std::function<double()>& ours,
                                    const std::function<double()>& theirs) {
  ours();
  theirs();
  std::vector<double> a, b, ratios;
  for (int r = 0; r < rounds; ++r) {
    const double x = ours();
    const double y = theirs();
    a.push_back(x);
    b.push_back(y);
    ratios.push_back(y > 0 ? x / y : 0);
  }
  return {Median(a), Median(b), Median(ratios)};
}

// The ratio line every benchmark ends a comparison with: what, the anchor, the figure, the target.
inline void PrintRatio(const char* what, const char* anchor, double ratio, const char* target, bool met) {
  std::printf("ratio  %-44s vs %-34s %6.3fx  (target %s: %s)\n", what, anchor, ratio, target, met ? "met" : "NOT met");
}

}  // namespace dvr::bench
