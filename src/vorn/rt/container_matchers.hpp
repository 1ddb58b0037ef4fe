// Matchers of containers, any range with begin() and end() and arrays
// (matcher.hpp):
//
//   is_empty()                  it has no element
//   size_is(m)                  its number of elements matches `m`
//   elements_are(m...)          as many elements as matchers, the i-th
//                               matching the i-th matcher: "has 2 elements
//                               where element #0 is equal to 1 and element #1
//                               is greater than 4"
//   unordered_elements_are(m...)  as many elements as matchers, each element
//                               paired with a matcher of its own, in any order
//   contains(m)                 at least one element matches `m`
//   each(m)                     every element matches `m`
//
// Each `m` may be a plain value, which is eq(value). Elements are counted
// from 0. A failure explains itself: the number of elements, the first
// element that does not match, or what could not be paired.
#pragma once

#include <cstddef>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vorn/rt/logic_matchers.hpp"
#include "vorn/rt/matcher.hpp"

namespace vorn::detail {

template <class V>
concept MatchedRange = rt::traits::is_bounded_array_v<V> || requires(const V& v) {
  v.begin();
  v.end();
};

template <class V>
using ElementOf = rt::traits::remove_cvref_t<decltype(*rt::traits::declval<const V&>().begin())>;

template <class V>
struct RangeElement {
  using type = ElementOf<V>;
};
template <class T, std::size_t N>
struct RangeElement<T[N]> {
  using type = rt::traits::remove_cv_t<T>;
};

template <class V>
std::size_t count_elements(const V& value) {
  std::size_t n = 0;
  for (const auto& e : value) {
    (void)e;
    ++n;
  }
  return n;
}

// "1 element", "3 elements".
void append_count(std::string& out, std::size_t n);
// "element #3".
void append_index(std::string& out, std::size_t i);

// `element` shown, and what `m` says of it, as "element #i is {value} (why)".
template <class M, class E>
void explain_element(std::string& out, std::size_t i, const M& m, const E& element) {
  append_index(out, i);
  out += " is ";
  show_value(out, element);
  std::string why;
  vorn::explain(m, element, why);
  if (!why.empty()) out += " (" + why + ")";
}

struct IsEmptyMatcher {
  template <MatchedRange V>
  bool matches(const V& value) const {
    return count_elements(value) == 0;
  }
  void describe(std::string& out) const { out += "is empty"; }
  void describe_negation(std::string& out) const { out += "is not empty"; }
  template <MatchedRange V>
  void explain(const V& value, std::string& out) const {
    out += "it has ";
    append_count(out, count_elements(value));
  }
};

template <class M>
class SizeIsMatcher {
 public:
  explicit SizeIsMatcher(M m) : m_(std::move(m)) {}

  template <MatchedRange V>
    requires matcher_for<M, std::size_t>
  bool matches(const V& value) const {
    return m_.matches(count_elements(value));
  }
  void describe(std::string& out) const {
    out += "has a size that ";
    m_.describe(out);
  }
  template <MatchedRange V>
  void explain(const V& value, std::string& out) const {
    out += "it has ";
    append_count(out, count_elements(value));
  }

 private:
  M m_;
};

template <class... Ms>
class ElementsAreMatcher {
 public:
  explicit ElementsAreMatcher(Ms... ms) : ms_(std::move(ms)...) {}

  template <MatchedRange V>
    requires(matcher_for<Ms, typename RangeElement<V>::type> && ...)
  bool matches(const V& value) const {
    return count_elements(value) == sizeof...(Ms) && first_mismatch(value) == sizeof...(Ms);
  }
  void describe(std::string& out) const {
    if constexpr (sizeof...(Ms) == 0) {
      out += "is empty";
    } else {
      out += "has ";
      append_count(out, sizeof...(Ms));
      out += " where ";
      std::size_t i = 0;
      const auto one = [&](const auto& m) {
        if (i > 0) out += i + 1 == sizeof...(Ms) ? " and " : ", ";
        append_index(out, i++);
        out += ' ';
        describe_part(out, m);
      };
      std::apply([&](const auto&... m) { (one(m), ...); }, ms_);
    }
  }
  template <MatchedRange V>
  void explain(const V& value, std::string& out) const {
    const std::size_t n = count_elements(value);
    if (n != sizeof...(Ms)) {
      out += "it has ";
      append_count(out, n);
      return;
    }
    const std::size_t at = first_mismatch(value);
    std::size_t i = 0;
    for (const auto& element : value) {
      if (i == at) {
        with_matcher(at, [&](const auto& m) { explain_element(out, at, m, element); });
        return;
      }
      ++i;
    }
  }

 private:
  // The index of the first element its matcher does not match, or the
  // number of matchers; the value has as many elements as matchers.
  template <class V>
  std::size_t first_mismatch(const V& value) const {
    std::size_t i = 0;
    for (const auto& element : value) {
      bool ok = true;
      with_matcher(i, [&](const auto& m) { ok = static_cast<bool>(m.matches(element)); });
      if (!ok) return i;
      ++i;
    }
    return sizeof...(Ms);
  }
  template <class F>
  void with_matcher(std::size_t index, F f) const {
    std::size_t i = 0;
    std::apply([&](const auto&... m) { ((i++ == index ? f(m) : void()), ...); }, ms_);
  }

  std::tuple<Ms...> ms_;
};

// The same for a number of matchers known at run time, all of one type.
template <class M>
class ElementsAreListMatcher {
 public:
  explicit ElementsAreListMatcher(std::vector<M> ms) : ms_(std::move(ms)) {}

  template <MatchedRange V>
    requires matcher_for<M, typename RangeElement<V>::type>
  bool matches(const V& value) const {
    return count_elements(value) == ms_.size() && first_mismatch(value) == ms_.size();
  }
  void describe(std::string& out) const {
    if (ms_.empty()) {
      out += "is empty";
      return;
    }
    out += "has ";
    append_count(out, ms_.size());
    out += " where ";
    for (std::size_t i = 0; i < ms_.size(); ++i) {
      if (i > 0) out += i + 1 == ms_.size() ? " and " : ", ";
      append_index(out, i);
      out += ' ';
      describe_part(out, ms_[i]);
    }
  }
  template <MatchedRange V>
  void explain(const V& value, std::string& out) const {
    const std::size_t n = count_elements(value);
    if (n != ms_.size()) {
      out += "it has ";
      append_count(out, n);
      return;
    }
    const std::size_t at = first_mismatch(value);
    std::size_t i = 0;
    for (const auto& element : value) {
      if (i == at) return explain_element(out, at, ms_[at], element);
      ++i;
    }
  }
  const std::vector<M>& matchers() const { return ms_; }

 private:
  template <class V>
  std::size_t first_mismatch(const V& value) const {
    std::size_t i = 0;
    for (const auto& element : value) {
      if (!static_cast<bool>(ms_[i].matches(element))) return i;
      ++i;
    }
    return ms_.size();
  }

  std::vector<M> ms_;
};

// A pairing of elements with matchers, found in a table of which element
// matches which matcher (`fits[e * matchers + m]`): as many pairs as can be
// made, each element and each matcher in one at most. `element_of[m]` is
// the element paired with matcher m, or `unpaired`.
inline constexpr std::size_t unpaired = static_cast<std::size_t>(-1);
std::vector<std::size_t> pair_elements(const std::vector<char>& fits, std::size_t elements, std::size_t matchers);

// What was left unpaired, "no element is paired with #1 (is equal to 5);
// element #0 (1) is paired with none".
void explain_unpaired(std::string& out, const std::vector<std::size_t>& element_of, std::size_t elements,
                      const std::vector<std::string>& descriptions, const std::vector<std::string>& shown);

template <class... Ms>
class UnorderedElementsAreMatcher {
 public:
  explicit UnorderedElementsAreMatcher(Ms... ms) : ms_(std::move(ms)...) {}

  template <MatchedRange V>
    requires(matcher_for<Ms, typename RangeElement<V>::type> && ...)
  bool matches(const V& value) const {
    const std::size_t n = count_elements(value);
    if (n != sizeof...(Ms)) return false;
    for (std::size_t p : pairing(value, n))
      if (p == unpaired) return false;
    return true;
  }
  void describe(std::string& out) const {
    if constexpr (sizeof...(Ms) == 0) {
      out += "is empty";
    } else {
      out += "has ";
      append_count(out, sizeof...(Ms));
      out += " that pair off, in any order, with: ";
      std::apply([&](const auto&... m) { describe_list(out, " and ", m...); }, ms_);
    }
  }
  template <MatchedRange V>
  void explain(const V& value, std::string& out) const {
    const std::size_t n = count_elements(value);
    if (n != sizeof...(Ms)) {
      out += "it has ";
      append_count(out, n);
      return;
    }
    std::vector<std::string> descriptions;
    std::apply([&](const auto&... m) { (descriptions.push_back(vorn::describe(m)), ...); }, ms_);
    std::vector<std::string> shown;
    for (const auto& element : value) shown.push_back(shown_value(element));
    explain_unpaired(out, pairing(value, n), n, descriptions, shown);
  }

 private:
  template <class V>
  std::vector<std::size_t> pairing(const V& value, std::size_t n) const {
    constexpr std::size_t m = sizeof...(Ms);
    std::vector<char> fits(n * m, 0);
    std::size_t e = 0;
    for (const auto& element : value) {
      std::size_t j = 0;
      std::apply([&](const auto&... ms) { ((fits[e * m + j++] = static_cast<bool>(ms.matches(element)) ? 1 : 0), ...); },
                 ms_);
      ++e;
    }
    return pair_elements(fits, n, m);
  }

  std::tuple<Ms...> ms_;
};

template <class M>
class ContainsMatcher {
 public:
  explicit ContainsMatcher(M m) : m_(std::move(m)) {}

  template <MatchedRange V>
    requires matcher_for<M, typename RangeElement<V>::type>
  bool matches(const V& value) const {
    for (const auto& element : value)
      if (static_cast<bool>(m_.matches(element))) return true;
    return false;
  }
  void describe(std::string& out) const {
    out += "has an element that ";
    m_.describe(out);
  }
  void describe_negation(std::string& out) const {
    out += "has no element that ";
    m_.describe(out);
  }

 private:
  M m_;
};

template <class M>
class EachMatcher {
 public:
  explicit EachMatcher(M m) : m_(std::move(m)) {}

  template <MatchedRange V>
    requires matcher_for<M, typename RangeElement<V>::type>
  bool matches(const V& value) const {
    for (const auto& element : value)
      if (!static_cast<bool>(m_.matches(element))) return false;
    return true;
  }
  void describe(std::string& out) const {
    out += "has only elements such that each ";
    m_.describe(out);
  }
  template <MatchedRange V>
  void explain(const V& value, std::string& out) const {
    std::size_t i = 0;
    for (const auto& element : value) {
      if (!static_cast<bool>(m_.matches(element))) return explain_element(out, i, m_, element);
      ++i;
    }
  }

 private:
  M m_;
};

}  // namespace vorn::detail

namespace vorn {

inline detail::IsEmptyMatcher is_empty() { return {}; }

template <class M>
auto size_is(M&& m) {
  return detail::SizeIsMatcher<matcher_type<M>>(as_matcher(static_cast<M&&>(m)));
}

template <class... Ms>
auto elements_are(Ms&&... ms) {
  return detail::ElementsAreMatcher<matcher_type<Ms>...>(as_matcher(static_cast<Ms&&>(ms))...);
}

template <class... Ms>
auto unordered_elements_are(Ms&&... ms) {
  return detail::UnorderedElementsAreMatcher<matcher_type<Ms>...>(as_matcher(static_cast<Ms&&>(ms))...);
}

template <class M>
auto contains(M&& m) {
  return detail::ContainsMatcher<matcher_type<M>>(as_matcher(static_cast<M&&>(m)));
}

template <class M>
auto each(M&& m) {
  return detail::EachMatcher<matcher_type<M>>(as_matcher(static_cast<M&&>(m)));
}

}  // namespace vorn
