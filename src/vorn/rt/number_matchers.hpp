// Matchers of floating-point numbers (matcher.hpp):
//
//   near(x, tolerance)             |value - x| <= tolerance, as VORN_ASSERT_NEAR
//                                  holds (approx.hpp): "is within 0.1 of 1.2"
//   near_relative(x, fraction)     |value - x| <= fraction * max(|value|, |x|):
//                                  "is within 1e-06 of 3.5, relative to the larger"
//   float_eq(x)                    at most 4 units in the last place apart, as
//                                  VORN_ASSERT_FLOAT_EQ holds
//   is_nan()                       the value is NaN
//
// The values are numbers of any arithmetic type but bool, compared in their
// common floating-point type (double for integers). NaN is near nothing and
// equal to nothing; equal values are 0 apart, infinities too, and near each
// other by any tolerance or fraction but a negative or NaN one, which never
// holds; two different infinities are near by no fraction.
#pragma once

#include <string>

#include "vorn/rt/approx.hpp"
#include "vorn/rt/diagnostics.hpp"
#include "vorn/rt/matcher.hpp"

VORN_DETAIL_QUIET_BEGIN
// A float's exact `==` is at the heart of these comparisons; GCC's
// -Wfloat-equal would name this file, where the user can change nothing
// (see approx.hpp).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfloat-equal"
#endif

namespace vorn::detail {

template <class F>
F absolute(F v) {
  return v < F(0) ? -v : v;
}

template <class A, class B>
NearType<A, B> distance(A a, B b) {
  using F = NearType<A, B>;
  const F x = static_cast<F>(a);
  const F y = static_cast<F>(b);
  return x == y ? F(0) : (x < y ? y - x : x - y);
}

template <class T>
class NearMatcher {
 public:
  NearMatcher(T expected, double tolerance, bool relative)
      : expected_(expected), tolerance_(tolerance), relative_(relative) {}

  template <ApproxNumber V>
  bool matches(const V& value) const {
    using F = NearType<V, T>;
    // NaN is near nothing, and a NaN tolerance takes nothing, told by its
    // bits as approx.hpp tells it (-ffast-math folds `x != x`).
    if (is_nan_operand(value) || is_nan_operand(expected_) || is_nan(tolerance_)) return false;
    const F diff = distance(value, expected_);
    if (!relative_) return diff <= static_cast<F>(tolerance_);
    // Equal values (two equal infinities too) are 0 apart, whatever the
    // fraction of their size; an infinite difference is never a fraction.
    if (diff == F(0)) return F(0) <= static_cast<F>(tolerance_);
    if (diff - diff != F(0)) return false;
    const F larger = absolute(static_cast<F>(value)) < absolute(static_cast<F>(expected_))
                         ? absolute(static_cast<F>(expected_))
                         : absolute(static_cast<F>(value));
    return diff <= static_cast<F>(tolerance_) * larger;
  }
  void describe(std::string& out) const {
    out += "is within ";
    show_value(out, tolerance_);
    out += " of ";
    show_value(out, expected_);
    if (relative_) out += ", relative to the larger";
  }
  void describe_negation(std::string& out) const {
    out += "is not within ";
    show_value(out, tolerance_);
    out += " of ";
    show_value(out, expected_);
    if (relative_) out += ", relative to the larger";
  }
  template <ApproxNumber V>
  void explain(const V& value, std::string& out) const {
    out += "it is ";
    show_value(out, distance(value, expected_));
    out += " away";
  }

 private:
  T expected_;
  double tolerance_;
  bool relative_;
};

template <UlpFloat T>
class FloatEqMatcher {
 public:
  explicit FloatEqMatcher(T expected) : expected_(expected) {}

  template <ApproxNumber V>
    requires UlpFloat<V> || rt::traits::is_integral_v<V>
  bool matches(const V& value) const {
    const T a = static_cast<T>(value);
    if (is_nan(a) || is_nan(expected_)) return false;
    return ulp_distance(a, expected_) <= kFloatEqUlps;
  }
  void describe(std::string& out) const {
    out += "is within 4 units in the last place of ";
    show_value(out, expected_);
  }
  template <ApproxNumber V>
  void explain(const V& value, std::string& out) const {
    const T a = static_cast<T>(value);
    if (is_nan(a) || is_nan(expected_)) return;
    out += "it is ";
    show_value(out, ulp_distance(a, expected_));
    out += " units in the last place away";
  }

 private:
  T expected_;
};

struct IsNanMatcher {
  template <ApproxNumber V>
  bool matches(const V& value) const {
    return is_nan_operand(value);
  }
  void describe(std::string& out) const { out += "is NaN"; }
  void describe_negation(std::string& out) const { out += "is not NaN"; }
};

}  // namespace vorn::detail

namespace vorn {

template <detail::ApproxNumber T, detail::ApproxNumber U>
detail::NearMatcher<T> near(T expected, U tolerance) {
  return {expected, static_cast<double>(tolerance), false};
}

template <detail::ApproxNumber T, detail::ApproxNumber U>
detail::NearMatcher<T> near_relative(T expected, U fraction) {
  return {expected, static_cast<double>(fraction), true};
}

// Compared in float for a float, else in double.
inline detail::FloatEqMatcher<float> float_eq(float expected) { return detail::FloatEqMatcher<float>(expected); }
inline detail::FloatEqMatcher<double> float_eq(double expected) { return detail::FloatEqMatcher<double>(expected); }

inline detail::IsNanMatcher is_nan() { return {}; }

}  // namespace vorn

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
VORN_DETAIL_QUIET_END
