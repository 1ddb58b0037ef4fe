// Approximate comparisons of numbers.
//
//   VORN_ASSERT_NEAR(left, right, tolerance)   VORN_CHECK_NEAR(left, right, tolerance)
//   VORN_ASSERT_FLOAT_EQ(left, right)          VORN_CHECK_FLOAT_EQ(left, right)
//   (each also with "format", args... after its operands)
//
// _NEAR holds when |left - right| <= tolerance, the difference computed in
// the operands' common floating-point type (`double` for two integers),
// compared with the tolerance as the language does; equal values are 0 apart
// (so two equal infinities are near), NaN is never near anything, and a
// negative or NaN tolerance never holds, not even for equal values (also in
// a file built with -ffast-math: NaN is told by its bits). The operands are
// numbers of any arithmetic type but bool. A failure says
//   "assertion `|left - right| <= tolerance` failed\n      left: {left}\n
//        right: {right}\n      diff: {diff}\n tolerance: {tolerance}"
// with the four values in the shortest form that reads back (repr.hpp).
//
// _FLOAT_EQ holds when left and right are at most 4 units in the last place
// apart: the two values, and the representable values between them, number
// at most 5 (so 0 and -0 are equal, NaN equals nothing, and an infinity
// equals itself and the largest finite value of its sign, the next value
// below it). At least one operand is a `float` or a `double`; the
// other may also be an integer. The comparison is made in `float` when an
// operand is a `float` (`VORN_ASSERT_FLOAT_EQ(f, 0.1)` compares with 0.1f),
// else in `double`. A failure says
//   "assertion `ulps(left, right) <= 4` failed\n  left: {left}\n
//    right: {right}\n  ulps: {distance}"
// with the distance in units in the last place ("nan" when a value is NaN).
//
// The _CHECK forms are the non-fatal forms (check.hpp): they say "check"
// where the assertions say "assertion", record the failure and return. A
// message follows the first line after ": ", formatted only on failure.
#pragma once

#include <cstdint>

#include "vorn/rt/check.hpp"
#include "vorn/rt/diagnostics.hpp"
#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/text_ref.hpp"
#include "vorn/rt/traits.hpp"

VORN_DETAIL_QUIET_BEGIN
// The operands meet in their common floating-point type, as the user's own
// arithmetic on them would, and a float's exact `==` is at the heart of
// these comparisons: warnings about either would name this file, where the
// user can change nothing (see assert.hpp).
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfloat-equal"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#endif

namespace vorn::detail {

template <class T>
concept ApproxNumber = rt::traits::is_arithmetic_v<T> && !rt::traits::same_as<rt::traits::remove_cv_t<T>, bool>;

template <class T>
concept UlpFloat = rt::traits::same_as<rt::traits::remove_cv_t<T>, float> || rt::traits::same_as<rt::traits::remove_cv_t<T>, double>;

// A failed _NEAR or _FLOAT_EQ: raised when `fatal`, else a failed check.
void fail_near(bool fatal, rt::TextRef left, rt::TextRef right, rt::TextRef diff,
               rt::TextRef tolerance, rt::TextRef message, vorn::detail::SourceSite where);
void fail_ulps(bool fatal, rt::TextRef left, rt::TextRef right, std::uint64_t distance, bool nan,
               rt::TextRef message, vorn::detail::SourceSite where);

// Units in the last place from `a` to `b`; meaningless when either is NaN.
std::uint64_t ulp_distance(float a, float b);
std::uint64_t ulp_distance(double a, double b);

// Whether `v` is NaN, read from its bits in the library: in a file built
// with -ffast-math (-ffinite-math-only) `v != v` and isnan are folded to
// false, and a NaN would pass every comparison below.
bool is_nan(float v);
bool is_nan(double v);
bool is_nan(long double v);

template <class T>
bool is_nan_operand(const T& v) {
  if constexpr (rt::traits::is_floating_point_v<T>) return is_nan(v);
  else return false;
}

inline constexpr std::uint64_t kFloatEqUlps = 4;

// The type _NEAR computes in: the operands' common type when it is a
// floating-point type, else `double`.
template <class L, class R>
using NearType = rt::traits::conditional_t<rt::traits::is_floating_point_v<rt::traits::common_arithmetic_t<L, R>>,
                                    rt::traits::common_arithmetic_t<L, R>, double>;

template <bool Fatal, class L, class R, class T, class... Message>
void check_near(vorn::detail::SourceSite where, const L& left, const R& right, const T& tolerance,
                const Message&... message) {
  constexpr bool numbers = ApproxNumber<L> && ApproxNumber<R> && ApproxNumber<T>;
  static_assert(numbers,
                "VORN_ASSERT_NEAR and VORN_CHECK_NEAR compare numbers (arithmetic types but bool)");
  if constexpr (numbers) {
    using F = NearType<L, R>;
    const F a = static_cast<F>(left);
    const F b = static_cast<F>(right);
    // Equal values are 0 apart, infinities too (whose difference would be
    // NaN); they still meet the tolerance only when it is one, so a negative
    // or NaN tolerance fails even there.
    const F diff = a == b ? F(0) : (a < b ? b - a : a - b);
    if (diff <= tolerance && !is_nan(a) && !is_nan(b) && !is_nan_operand(tolerance)) [[likely]]
      return;
    rt::TextBuffer shown[5];
    rt::repr_into(shown[0], left);
    rt::repr_into(shown[1], right);
    rt::repr_into(shown[2], diff);
    rt::repr_into(shown[3], tolerance);
    write_message(shown[4], message...);
    fail_near(Fatal, shown[0].view(), shown[1].view(), shown[2].view(), shown[3].view(),
              shown[4].view(), where);
  }
}

template <bool Fatal, class L, class R, class... Message>
void check_float_eq(vorn::detail::SourceSite where, const L& left, const R& right,
                    const Message&... message) {
  constexpr bool operands = (UlpFloat<L> || UlpFloat<R>) &&
                            (UlpFloat<L> || (rt::traits::is_integral_v<L> && ApproxNumber<L>)) &&
                            (UlpFloat<R> || (rt::traits::is_integral_v<R> && ApproxNumber<R>));
  static_assert(operands,
                "VORN_ASSERT_FLOAT_EQ and VORN_CHECK_FLOAT_EQ compare a float or a double "
                "(with a float, a double or an integer)");
  if constexpr (operands) {
    using F = rt::traits::conditional_t<rt::traits::same_as<rt::traits::remove_cv_t<L>, float> ||
                                     rt::traits::same_as<rt::traits::remove_cv_t<R>, float>,
                                 float, double>;
    const F a = static_cast<F>(left);
    const F b = static_cast<F>(right);
    const bool nan = is_nan(a) || is_nan(b);
    const std::uint64_t distance = nan ? 0 : ulp_distance(a, b);
    if (!nan && distance <= kFloatEqUlps) [[likely]]
      return;
    rt::TextBuffer shown[3];
    rt::repr_into(shown[0], left);
    rt::repr_into(shown[1], right);
    write_message(shown[2], message...);
    fail_ulps(Fatal, shown[0].view(), shown[1].view(), distance, nan, shown[2].view(), where);
  }
}

}  // namespace vorn::detail

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
VORN_DETAIL_QUIET_END

// Object-like, so that the location is the macro's start with either
// compiler (see macro_location.hpp).
#define VORN_ASSERT_NEAR ::vorn::detail::check_near<true>(VORN_DETAIL_HERE, VORN_DETAIL_NEAR_OPERANDS
#define VORN_CHECK_NEAR ::vorn::detail::check_near<false>(VORN_DETAIL_HERE, VORN_DETAIL_NEAR_OPERANDS
#define VORN_DETAIL_NEAR_OPERANDS(left, right, tolerance, ...) \
  (left), (right), (tolerance) VORN_DETAIL_MESSAGE(__VA_ARGS__))
#define VORN_ASSERT_FLOAT_EQ ::vorn::detail::check_float_eq<true>(VORN_DETAIL_HERE, VORN_DETAIL_OPERANDS
#define VORN_CHECK_FLOAT_EQ ::vorn::detail::check_float_eq<false>(VORN_DETAIL_HERE, VORN_DETAIL_OPERANDS
