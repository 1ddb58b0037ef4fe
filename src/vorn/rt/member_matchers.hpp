// Matchers of what a value holds or points to (matcher.hpp):
//
//   pointee(m)             a pointer (raw or smart) that is not null and
//                          points to a value matching `m`
//   has_value()            an optional (anything shaped like std::optional)
//                          that holds a value
//   has_value(m)           one whose value matches `m`
//   field(&T::x, m)        an object whose data member `x` matches `m`;
//   field("x", &T::x, m)   the name, for the description
//   property(&T::f, m)     an object whose `f()` (a const member function
//   property("f", &T::f, m)  without arguments) returns a match
//   pair(m1, m2)           a pair (`.first`, `.second`) whose parts match
//
// Each `m` may be a plain value, which is eq(value).
#pragma once

#include <string>
#include <utility>

#include "vorn/rt/matcher.hpp"

namespace vorn::detail {

// `what` shown and explained: "{lead}{value} (why)".
template <class M, class V>
void explain_part(std::string& out, const char* lead, const M& m, const V& part) {
  out += lead;
  show_value(out, part);
  std::string why;
  vorn::explain(m, part, why);
  if (!why.empty()) out += " (" + why + ")";
}

template <class P>
concept Dereferenceable = requires(const P& p) {
  *p;
  static_cast<bool>(p);
};

template <class P>
using PointeeOf = rt::traits::remove_cvref_t<decltype(*rt::traits::declval<const P&>())>;

template <class M>
class PointeeMatcher {
 public:
  explicit PointeeMatcher(M m) : m_(std::move(m)) {}

  template <Dereferenceable P>
    requires matcher_for<M, PointeeOf<P>>
  bool matches(const P& p) const {
    return static_cast<bool>(p) && static_cast<bool>(m_.matches(*p));
  }
  void describe(std::string& out) const {
    out += "points to a value that ";
    m_.describe(out);
  }
  template <Dereferenceable P>
  void explain(const P& p, std::string& out) const {
    if (!static_cast<bool>(p)) out += "it is null";
    else explain_part(out, "it points to ", m_, *p);
  }

 private:
  M m_;
};

template <class O>
concept Optional = rt::detail::OptionalLike<O>;

struct HasValueMatcher {
  template <Optional O>
  bool matches(const O& o) const {
    return o.has_value();
  }
  void describe(std::string& out) const { out += "has a value"; }
  void describe_negation(std::string& out) const { out += "has no value"; }
};

template <class M>
class HasValueOfMatcher {
 public:
  explicit HasValueOfMatcher(M m) : m_(std::move(m)) {}

  template <Optional O>
    requires matcher_for<M, rt::traits::remove_cvref_t<decltype(*rt::traits::declval<const O&>())>>
  bool matches(const O& o) const {
    return o.has_value() && static_cast<bool>(m_.matches(*o));
  }
  void describe(std::string& out) const {
    out += "has a value that ";
    m_.describe(out);
  }
  template <Optional O>
  void explain(const O& o, std::string& out) const {
    if (!o.has_value()) out += "it has no value";
    else explain_part(out, "its value is ", m_, *o);
  }

 private:
  M m_;
};

// GCC 12 takes a call through a pointer to a member function of a class
// without virtual functions for a read of a virtual table inside the
// object, and warns (-Warray-bounds) where the object is small.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
template <bool Call, class V, class Get>
decltype(auto) read_member(const V& value, Get get) {
  if constexpr (Call) return (value.*get)();
  else return (value.*get);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

template <bool Call, class V, class Get>
struct MemberRead {};
template <class V, class Get>
  requires requires(const V& v, Get g) { (v.*g); }
struct MemberRead<false, V, Get> {
  using type = rt::traits::remove_cvref_t<decltype((rt::traits::declval<const V&>().*rt::traits::declval<Get>()))>;
};
template <class V, class Get>
  requires requires(const V& v, Get g) { (v.*g)(); }
struct MemberRead<true, V, Get> {
  using type = rt::traits::remove_cvref_t<decltype((rt::traits::declval<const V&>().*rt::traits::declval<Get>())())>;
};

// What the member `get` of a `V` is, for a `V` that has it.
template <bool Call, class V, class Get>
using MemberOf = typename MemberRead<Call, V, Get>::type;

// A data member (`Get` a pointer to one) or a const member function without
// arguments, read from an object of its class.
template <class Get, class M, bool Call>
class MemberMatcher {
 public:
  MemberMatcher(const char* name, Get get, M m) : name_(name), get_(get), m_(std::move(m)) {}

  template <class V>
    requires matcher_for<M, MemberOf<Call, V, Get>>
  bool matches(const V& value) const {
    return static_cast<bool>(m_.matches(read_member<Call>(value, get_)));
  }
  void describe(std::string& out) const {
    out += Call ? "has a property " : "has a field ";
    if (*name_ != '\0') {
      out += name_;
      out += ' ';
    }
    out += "that ";
    m_.describe(out);
  }
  template <class V>
  void explain(const V& value, std::string& out) const {
    std::string lead = Call ? "its property " : "its field ";
    if (*name_ != '\0') lead += std::string(name_) + " ";
    lead += "is ";
    explain_part(out, lead.c_str(), m_, read_member<Call>(value, get_));
  }

 private:
  const char* name_;
  Get get_;
  M m_;
};

template <class M1, class M2>
class PairMatcher {
 public:
  PairMatcher(M1 first, M2 second) : first_(std::move(first)), second_(std::move(second)) {}

  template <class V>
    requires requires(const V& v) {
      v.first;
      v.second;
    } && matcher_for<M1, rt::traits::remove_cvref_t<decltype(rt::traits::declval<const V&>().first)>> &&
             matcher_for<M2, rt::traits::remove_cvref_t<decltype(rt::traits::declval<const V&>().second)>>
  bool matches(const V& value) const {
    return static_cast<bool>(first_.matches(value.first)) && static_cast<bool>(second_.matches(value.second));
  }
  void describe(std::string& out) const {
    out += "is a pair whose first ";
    first_.describe(out);
    out += " and whose second ";
    second_.describe(out);
  }
  template <class V>
  void explain(const V& value, std::string& out) const {
    if (!static_cast<bool>(first_.matches(value.first))) explain_part(out, "its first is ", first_, value.first);
    else explain_part(out, "its second is ", second_, value.second);
  }

 private:
  M1 first_;
  M2 second_;
};

}  // namespace vorn::detail

namespace vorn {

template <class M>
auto pointee(M&& m) {
  return detail::PointeeMatcher<matcher_type<M>>(as_matcher(static_cast<M&&>(m)));
}

inline detail::HasValueMatcher has_value() { return {}; }

template <class M>
auto has_value(M&& m) {
  return detail::HasValueOfMatcher<matcher_type<M>>(as_matcher(static_cast<M&&>(m)));
}

template <class T, class F, class M>
auto field(F T::*member, M&& m) {
  return detail::MemberMatcher<F T::*, matcher_type<M>, false>("", member, as_matcher(static_cast<M&&>(m)));
}
template <class T, class F, class M>
auto field(const char* name, F T::*member, M&& m) {
  return detail::MemberMatcher<F T::*, matcher_type<M>, false>(name, member, as_matcher(static_cast<M&&>(m)));
}

template <class T, class R, class M>
auto property(R (T::*function)() const, M&& m) {
  return detail::MemberMatcher<R (T::*)() const, matcher_type<M>, true>("", function,
                                                                         as_matcher(static_cast<M&&>(m)));
}
template <class T, class R, class M>
auto property(const char* name, R (T::*function)() const, M&& m) {
  return detail::MemberMatcher<R (T::*)() const, matcher_type<M>, true>(name, function,
                                                                         as_matcher(static_cast<M&&>(m)));
}

template <class M1, class M2>
auto pair(M1&& first, M2&& second) {
  return detail::PairMatcher<matcher_type<M1>, matcher_type<M2>>(as_matcher(static_cast<M1&&>(first)),
                                                                 as_matcher(static_cast<M2&&>(second)));
}

}  // namespace vorn
