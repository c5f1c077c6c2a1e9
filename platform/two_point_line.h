// The two-point calibration of a channel: the straight line value = gain ×
// count + offset through the two points a user took, as every program
// computes it. A line the data file cannot hold is never handed out: the
// channel then keeps the line it has.
#pragma once

#include <cmath>

namespace adc8 {

enum class LineOutcome {
  computed,
  equal_counts,  // both points were taken at one count: no line runs through them
  equal_values,  // both points have one value, where the program refuses that
  beyond_range,  // the gain or the offset is a number the data file cannot hold
};

template <class Real>
struct TwoPointLine {
  LineOutcome outcome = LineOutcome::computed;
  Real gain{};    // value per count
  Real offset{};  // value at count 0
  bool computed() const { return outcome == LineOutcome::computed; }
};

struct LineRules {
  // Whether two points of one value are refused, as two of one count always are.
  bool values_must_differ = false;
};

template <class Real>
bool finite_number(Real value) {
  return std::isfinite(value);
}

// Whether every number of `values` is finite: a data file holds no other.
template <class Numbers>
bool all_finite(const Numbers& values) {
  for (const auto& value : values)
    if (!finite_number(value)) return false;
  return true;
}

// The line through (count_1, value_1) and (count_2, value_2): gain = (value_2
// − value_1) / (count_2 − count_1) worked out in `Working` and stored as a
// `Real`, then offset = value_1 − count_1 × gain with the stored gain.
// `file_holds` tells whether the data file can hold a number; by default any
// finite `Real`.
template <class Working, class Real, class FileHolds = bool (*)(Real)>
TwoPointLine<Real> two_point_line(Real value_1, Real count_1, Real value_2, Real count_2, LineRules rules = {},
                                  FileHolds file_holds = &finite_number<Real>) {
  if (count_1 == count_2) return {LineOutcome::equal_counts};
  if (rules.values_must_differ && value_1 == value_2) return {LineOutcome::equal_values};
  const auto gain = static_cast<Real>((Working{value_2} - Working{value_1}) / (Working{count_2} - Working{count_1}));
  const Working count_1_times_gain = Working{count_1} * Working{gain};
  const auto offset = static_cast<Real>(Working{value_1} - count_1_times_gain);
  if (!file_holds(gain) || !file_holds(offset)) return {LineOutcome::beyond_range};
  return {LineOutcome::computed, gain, offset};
}

}  // namespace adc8
