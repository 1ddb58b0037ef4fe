// Matchers made of other matchers by logic (matcher.hpp):
//
//   all_of(m...)   every one of `m...` matches: "is greater than 1 and is
//                  less than 4"; the first that fails explains the verdict
//                  ("it is greater than or equal to 4")
//   any_of(m...)   at least one matches: "is less than 1 or is greater than 7"
//   not_(m)        `m` does not match: its negation, "is not equal to 3"
//
// Each `m` may be a plain value, which is eq(value).
#pragma once

#include <string>
#include <tuple>
#include <utility>

#include "vorn/rt/matcher.hpp"

namespace vorn::detail {

// The description of `m` as a part of a longer one: in parentheses when it
// is a list of its own (it has an " and " or an " or "), so that the longer
// one keeps one reading.
template <class M>
void describe_part(std::string& out, const M& m) {
  std::string part;
  m.describe(part);
  const bool list = part.find(" and ") != std::string::npos || part.find(" or ") != std::string::npos;
  if (list) out += '(';
  out += part;
  if (list) out += ')';
}

// The descriptions of `ms...` joined by ", " with `last` before the last.
template <class... Ms>
void describe_list(std::string& out, const char* last, const Ms&... ms) {
  std::size_t i = 0;
  const auto one = [&](const auto& m) {
    if (i > 0) out += i + 1 == sizeof...(Ms) ? last : ", ";
    ++i;
    describe_part(out, m);
  };
  (one(ms), ...);
}

template <class... Ms>
class AllOfMatcher {
 public:
  explicit AllOfMatcher(Ms... ms) : ms_(std::move(ms)...) {}

  template <class V>
    requires(matcher_for<Ms, V> && ...)
  bool matches(const V& value) const {
    return std::apply([&](const auto&... m) { return (static_cast<bool>(m.matches(value)) && ...); }, ms_);
  }
  void describe(std::string& out) const {
    std::apply([&](const auto&... m) { describe_list(out, " and ", m...); }, ms_);
  }
  void describe_negation(std::string& out) const {
    out += "not (";
    describe(out);
    out += ')';
  }
  // The first that fails: its own explanation, or else what the value is
  // that it should not be.
  template <class V>
  void explain(const V& value, std::string& out) const {
    bool done = false;
    const auto one = [&](const auto& m) {
      if (done || static_cast<bool>(m.matches(value))) return;
      done = true;
      explain_failed(m, value, out);
    };
    std::apply([&](const auto&... m) { (one(m), ...); }, ms_);
  }

 private:
  template <class M, class V>
  static void explain_failed(const M& m, const V& value, std::string& out) {
    std::string why;
    vorn::explain(m, value, why);
    if (!why.empty()) {
      out += why;
    } else {
      out += "it ";
      vorn::describe_negation(m, out);
    }
  }

  std::tuple<Ms...> ms_;
};

template <class... Ms>
class AnyOfMatcher {
 public:
  explicit AnyOfMatcher(Ms... ms) : ms_(std::move(ms)...) {}

  template <class V>
    requires(matcher_for<Ms, V> && ...)
  bool matches(const V& value) const {
    return std::apply([&](const auto&... m) { return (static_cast<bool>(m.matches(value)) || ...); }, ms_);
  }
  void describe(std::string& out) const {
    std::apply([&](const auto&... m) { describe_list(out, " or ", m...); }, ms_);
  }
  void describe_negation(std::string& out) const {
    out += "not (";
    describe(out);
    out += ')';
  }

 private:
  std::tuple<Ms...> ms_;
};

template <class M>
class NotMatcher {
 public:
  explicit NotMatcher(M m) : m_(std::move(m)) {}

  template <class V>
    requires matcher_for<M, V>
  bool matches(const V& value) const {
    return !static_cast<bool>(m_.matches(value));
  }
  void describe(std::string& out) const { vorn::describe_negation(m_, out); }
  void describe_negation(std::string& out) const { m_.describe(out); }

 private:
  M m_;
};

}  // namespace vorn::detail

namespace vorn {

template <class... Ms>
  requires(sizeof...(Ms) > 0)
auto all_of(Ms&&... ms) {
  return detail::AllOfMatcher<matcher_type<Ms>...>(as_matcher(static_cast<Ms&&>(ms))...);
}

template <class... Ms>
  requires(sizeof...(Ms) > 0)
auto any_of(Ms&&... ms) {
  return detail::AnyOfMatcher<matcher_type<Ms>...>(as_matcher(static_cast<Ms&&>(ms))...);
}

template <class M>
auto not_(M&& m) {
  return detail::NotMatcher<matcher_type<M>>(as_matcher(static_cast<M&&>(m)));
}

}  // namespace vorn
