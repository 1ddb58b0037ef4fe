// MOCK_METHOD(ReturnType, Name, (Args...), (Qualifiers...)): a mock function.
//
// It declares the method itself, with the qualifiers its last group names
// (const, override, noexcept, ref(&) or ref(&&); Calltype(...) is accepted
// and ignored), the gmock_Name(matchers...) functions EXPECT_CALL and
// ON_CALL name, and the function's mocker. A return or argument type with a
// comma outside angle brackets' reach of the preprocessor is given in
// parentheses: MOCK_METHOD((std::pair<int, int>), Get, ((std::map<int, int>) m)).
#pragma once

#include <cstddef>
#include <tuple>
#include <utility>

#include "gmock/gmock-expectations.h"

namespace testing::internal {

// The type of argument I of the function type F.
template <std::size_t I, class F>
using MockArg = typename ArgOf<I, F>::type;

}  // namespace testing::internal

// Preprocessor tools: counting, iterating with an index, and removing the
// parentheses around an argument when it has them.
#define VORN_GMOCK_PP_CAT(a, b) VORN_GMOCK_PP_CAT_I(a, b)
// The ## operator pastes its operands as written, without expanding them. Going through
// VORN_GMOCK_PP_CAT first expands them, so VORN_GMOCK_PP_CAT(VORN_GMOCK_PP_FOR_EACH_,
// VORN_GMOCK_PP_NARG(x, y)) pastes the 2 and not the name of the counting macro.
#define VORN_GMOCK_PP_CAT_I(a, b) a##b
// Written directly before a parenthesised group, as in VORN_GMOCK_PP_EXPAND Args, this takes the
// group's parentheses as its own call and leaves the bare list. The group must have parentheses;
// VORN_GMOCK_PP_STRIP is the one for an optional pair.
#define VORN_GMOCK_PP_EXPAND(...) __VA_ARGS__
// Counts 0 to 15 arguments by pushing a descending list to the right: the 16th item is the count.
// For (a, b) the 15 lands in place 3, so place 16 holds 2. With no arguments __VA_OPT__ drops the
// comma too, 15 stands in place 1 and place 16 holds 0; a plain comma would count an empty list as
// 1.
#define VORN_GMOCK_PP_NARG(...) VORN_GMOCK_PP_NARG_I(__VA_OPT__(__VA_ARGS__, ) 15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,0)
#define VORN_GMOCK_PP_NARG_I(_1,_2,_3,_4,_5,_6,_7,_8,_9,_10,_11,_12,_13,_14,_15, N, ...) N
// Puts the name VORN_GMOCK_PP_STRIP_BEGIN before x. If x starts with a parenthesis this is a macro
// call that removes the pair and puts the name back; otherwise the name just stays. Both ways the
// text then starts with that name, which the END steps erase: (std::map<int, int>) m becomes
// std::map<int, int> m, and int stays int.
#define VORN_GMOCK_PP_STRIP(x) VORN_GMOCK_PP_STRIP_END(VORN_GMOCK_PP_STRIP_BEGIN x)
#define VORN_GMOCK_PP_STRIP_BEGIN(...) VORN_GMOCK_PP_STRIP_BEGIN __VA_ARGS__
// The extra step lets the BEGIN call expand before the ## in the next macro sees it. Without it,
// the paste would happen while the parentheses are still there.
#define VORN_GMOCK_PP_STRIP_END(...) VORN_GMOCK_PP_STRIP_END_I(__VA_ARGS__)
// The paste joins just the first token, giving VORN_GMOCK_PP_STRIP_DONE_VORN_GMOCK_PP_STRIP_BEGIN,
// which is defined as nothing. The rest of the text follows untouched, commas included.
#define VORN_GMOCK_PP_STRIP_END_I(...) VORN_GMOCK_PP_STRIP_DONE_##__VA_ARGS__
#define VORN_GMOCK_PP_STRIP_DONE_VORN_GMOCK_PP_STRIP_BEGIN
// Gives the separator to put before element i: nothing for index 0 and a comma for 1 to 14, so a
// generated list has no leading or trailing comma.
#define VORN_GMOCK_PP_COMMA_IF(i) VORN_GMOCK_PP_CAT(VORN_GMOCK_PP_COMMA_IF_, i)
#define VORN_GMOCK_PP_COMMA_IF_0
#define VORN_GMOCK_PP_COMMA_IF_1 ,
#define VORN_GMOCK_PP_COMMA_IF_2 ,
#define VORN_GMOCK_PP_COMMA_IF_3 ,
#define VORN_GMOCK_PP_COMMA_IF_4 ,
#define VORN_GMOCK_PP_COMMA_IF_5 ,
#define VORN_GMOCK_PP_COMMA_IF_6 ,
#define VORN_GMOCK_PP_COMMA_IF_7 ,
#define VORN_GMOCK_PP_COMMA_IF_8 ,
#define VORN_GMOCK_PP_COMMA_IF_9 ,
#define VORN_GMOCK_PP_COMMA_IF_10 ,
#define VORN_GMOCK_PP_COMMA_IF_11 ,
#define VORN_GMOCK_PP_COMMA_IF_12 ,
#define VORN_GMOCK_PP_COMMA_IF_13 ,
#define VORN_GMOCK_PP_COMMA_IF_14 ,
// m(data, index, element) for each element.
#define VORN_GMOCK_PP_FOR_EACH(m, d, ...) \
  VORN_GMOCK_PP_CAT(VORN_GMOCK_PP_FOR_EACH_, VORN_GMOCK_PP_NARG(__VA_ARGS__))(m, d, __VA_ARGS__)
// Chosen when the list expands to nothing. The call still passes an empty third argument, which
// the variadic part absorbs, and the result is no text at all.
#define VORN_GMOCK_PP_FOR_EACH_0(m, d, ...)
// From here on the macros add no separator between the calls of m, so m must supply its own commas
// where it needs them. Each element arrives as one preprocessor argument, so a comma inside an
// element has to be within parentheses.
#define VORN_GMOCK_PP_FOR_EACH_1(m, d, a0) m(d, 0, a0)
#define VORN_GMOCK_PP_FOR_EACH_2(m, d, a0, a1) m(d, 0, a0) m(d, 1, a1)
#define VORN_GMOCK_PP_FOR_EACH_3(m, d, a0, a1, a2) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2)
#define VORN_GMOCK_PP_FOR_EACH_4(m, d, a0, a1, a2, a3) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3)
#define VORN_GMOCK_PP_FOR_EACH_5(m, d, a0, a1, a2, a3, a4) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3) m(d, 4, a4)
#define VORN_GMOCK_PP_FOR_EACH_6(m, d, a0, a1, a2, a3, a4, a5) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3) m(d, 4, a4) m(d, 5, a5)
#define VORN_GMOCK_PP_FOR_EACH_7(m, d, a0, a1, a2, a3, a4, a5, a6) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3) m(d, 4, a4) m(d, 5, a5) m(d, 6, a6)
#define VORN_GMOCK_PP_FOR_EACH_8(m, d, a0, a1, a2, a3, a4, a5, a6, a7) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3) m(d, 4, a4) m(d, 5, a5) m(d, 6, a6) m(d, 7, a7)
#define VORN_GMOCK_PP_FOR_EACH_9(m, d, a0, a1, a2, a3, a4, a5, a6, a7, a8) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3) m(d, 4, a4) m(d, 5, a5) m(d, 6, a6) m(d, 7, a7) m(d, 8, a8)
#define VORN_GMOCK_PP_FOR_EACH_10(m, d, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3) m(d, 4, a4) m(d, 5, a5) m(d, 6, a6) m(d, 7, a7) m(d, 8, a8) m(d, 9, a9)
#define VORN_GMOCK_PP_FOR_EACH_11(m, d, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3) m(d, 4, a4) m(d, 5, a5) m(d, 6, a6) m(d, 7, a7) m(d, 8, a8) m(d, 9, a9) m(d, 10, a10)
#define VORN_GMOCK_PP_FOR_EACH_12(m, d, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3) m(d, 4, a4) m(d, 5, a5) m(d, 6, a6) m(d, 7, a7) m(d, 8, a8) m(d, 9, a9) m(d, 10, a10) m(d, 11, a11)
#define VORN_GMOCK_PP_FOR_EACH_13(m, d, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3) m(d, 4, a4) m(d, 5, a5) m(d, 6, a6) m(d, 7, a7) m(d, 8, a8) m(d, 9, a9) m(d, 10, a10) m(d, 11, a11) m(d, 12, a12)
#define VORN_GMOCK_PP_FOR_EACH_14(m, d, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3) m(d, 4, a4) m(d, 5, a5) m(d, 6, a6) m(d, 7, a7) m(d, 8, a8) m(d, 9, a9) m(d, 10, a10) m(d, 11, a11) m(d, 12, a12) m(d, 13, a13)
// The longest list supported. A higher limit has to be raised together in the count list of
// VORN_GMOCK_PP_NARG, the parameters of VORN_GMOCK_PP_NARG_I, the VORN_GMOCK_PP_COMMA_IF_ entries
// and this family.
#define VORN_GMOCK_PP_FOR_EACH_15(m, d, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14) m(d, 0, a0) m(d, 1, a1) m(d, 2, a2) m(d, 3, a3) m(d, 4, a4) m(d, 5, a5) m(d, 6, a6) m(d, 7, a7) m(d, 8, a8) m(d, 9, a9) m(d, 10, a10) m(d, 11, a11) m(d, 12, a12) m(d, 13, a13) m(d, 14, a14)

// The qualifiers MOCK_METHOD takes: each expands to its part of the method's qualifiers.
#define VORN_GMOCK_QUAL_CONST_const const
#define VORN_GMOCK_QUAL_CONST_override
#define VORN_GMOCK_QUAL_CONST_noexcept
// Pasting a prefix to ref(&) joins it to the word ref alone, so the result is a call of this macro
// with & as its argument. That is why the ref and Calltype entries take arguments while const,
// override and noexcept do not.
#define VORN_GMOCK_QUAL_CONST_ref(...)
#define VORN_GMOCK_QUAL_CONST_Calltype(...)
#define VORN_GMOCK_QUAL_REF_const
#define VORN_GMOCK_QUAL_REF_override
#define VORN_GMOCK_QUAL_REF_noexcept
// The one table in which ref yields text: ref(&&) gives && here and nothing in the other three
// passes.
#define VORN_GMOCK_QUAL_REF_ref(...) __VA_ARGS__
#define VORN_GMOCK_QUAL_REF_Calltype(...)
#define VORN_GMOCK_QUAL_NOEXCEPT_const
#define VORN_GMOCK_QUAL_NOEXCEPT_override
#define VORN_GMOCK_QUAL_NOEXCEPT_noexcept noexcept
#define VORN_GMOCK_QUAL_NOEXCEPT_ref(...)
#define VORN_GMOCK_QUAL_NOEXCEPT_Calltype(...)
#define VORN_GMOCK_QUAL_OVERRIDE_const
#define VORN_GMOCK_QUAL_OVERRIDE_override override
#define VORN_GMOCK_QUAL_OVERRIDE_noexcept
#define VORN_GMOCK_QUAL_OVERRIDE_ref(...)
#define VORN_GMOCK_QUAL_OVERRIDE_Calltype(...)
// The data and the index go unused; they are there because VORN_GMOCK_PP_FOR_EACH calls its macro
// with three arguments. A word with no entry in the tables leaves an undefined name in the
// method's declaration, and compilation fails there.
#define VORN_GMOCK_QUAL_CONST(d, i, qual) VORN_GMOCK_PP_CAT(VORN_GMOCK_QUAL_CONST_, qual)
#define VORN_GMOCK_QUAL_REF(d, i, qual) VORN_GMOCK_PP_CAT(VORN_GMOCK_QUAL_REF_, qual)
#define VORN_GMOCK_QUAL_NOEXCEPT(d, i, qual) VORN_GMOCK_PP_CAT(VORN_GMOCK_QUAL_NOEXCEPT_, qual)
#define VORN_GMOCK_QUAL_OVERRIDE(d, i, qual) VORN_GMOCK_PP_CAT(VORN_GMOCK_QUAL_OVERRIDE_, qual)
// Goes through the whole group once for one part and keeps what belongs to it. C++ fixes the order
// const, ref, noexcept, override, so the callers run one pass per part in that order and the user
// may write the group in another: (override, const) gives const in the CONST pass and override in
// the OVERRIDE pass. An empty group () gives nothing.
#define VORN_GMOCK_QUALIFIERS(part, quals) \
  VORN_GMOCK_PP_FOR_EACH(VORN_GMOCK_QUAL_##part, ~, VORN_GMOCK_PP_EXPAND quals)

// The pieces of the method: its signature's parameters, its parameters,
// its arguments forwarded, the matchers' parameters and their names.
#define VORN_GMOCK_SIGNATURE_PARAM(d, i, arg) VORN_GMOCK_PP_COMMA_IF(i) VORN_GMOCK_PP_STRIP(arg)
// The type comes from the signature by index, not from arg, because the written argument may carry
// a name that the preprocessor cannot separate from its type. The parameters get uniform names,
// gmock_a0, gmock_a1 and so on, which the forwarding macros rely on. As arg is ignored, the older
// spellings can pass a placeholder.
#define VORN_GMOCK_PARAM(sig, i, arg) VORN_GMOCK_PP_COMMA_IF(i) ::testing::internal::MockArg<i, sig> gmock_a##i
// Starts with a comma for index 0 as well, since the list follows this in the call to the mocker.
// std::forward with the declared type passes a by-value parameter on as an rvalue, so a move-only
// argument can go through, and keeps an lvalue reference an lvalue.
#define VORN_GMOCK_FORWARD(sig, i, arg) \
  , ::std::forward<::testing::internal::MockArg<i, sig>>(gmock_a##i)
// One matcher parameter per argument, typed by that argument. The expression given to EXPECT_CALL
// or ON_CALL therefore has to be, or convert to, an ArgMatcher of that type.
#define VORN_GMOCK_MATCHER_PARAM(sig, i, arg) \
  VORN_GMOCK_PP_COMMA_IF(i) const ::testing::internal::ArgMatcher<::testing::internal::MockArg<i, sig>>& gmock_a##i
// The leading comma follows this, as in VORN_GMOCK_FORWARD.
#define VORN_GMOCK_MATCHER_ARG(sig, i, arg) , gmock_a##i

// Picks the form by the number of top-level arguments, 3 or 4 being valid. Angle brackets do not
// group for the preprocessor: std::pair<int, int>, Get, () counts as 4 and would be cut in the
// wrong places, hence the parentheses around such a type.
#define MOCK_METHOD(...) VORN_GMOCK_PP_CAT(VORN_GMOCK_METHOD_, VORN_GMOCK_PP_NARG(__VA_ARGS__))(__VA_ARGS__)
// Turns a call with one or two arguments into a readable message at the place of use, where the
// undefined macro name would otherwise give an obscure error.
#define VORN_GMOCK_METHOD_1(...) \
  static_assert(false, "MOCK_METHOD takes the return type, the name, the arguments in parentheses and, optionally, the qualifiers in parentheses")
#define VORN_GMOCK_METHOD_2(...) VORN_GMOCK_METHOD_1(__VA_ARGS__)
// Without qualifiers an empty group is passed on, so the qualifier passes have parentheses to
// remove and yield nothing.
#define VORN_GMOCK_METHOD_3(R, Name, Args) VORN_GMOCK_METHOD_4(R, Name, Args, ())
#define VORN_GMOCK_METHOD_4(R, Name, Args, Quals)                                                        \
  VORN_GMOCK_METHOD_IMPL(R, Name, Args, Quals, VORN_GMOCK_PP_CAT(gmock_vorn_signature_##Name##_, __LINE__), \
                         VORN_GMOCK_PP_CAT(gmock_vorn_mocker_##Name##_, __LINE__))
// The alias comes first because the declarations after it take their types from it. The gmock_
// functions repeat const and the ref qualifier, so overloads that differ in these stay distinct,
// but leave out noexcept and override. The second gmock_ overload serves a call without a matcher
// list; its Signature pointer tells overloads apart by type. The mocker is mutable because a const
// method uses it too. The final semicolon is left to the user.
#define VORN_GMOCK_METHOD_IMPL(R, Name, Args, Quals, Sig, Mocker)                                        \
  using Sig = VORN_GMOCK_PP_STRIP(R)(VORN_GMOCK_PP_FOR_EACH(VORN_GMOCK_SIGNATURE_PARAM, ~,              \
                                                             VORN_GMOCK_PP_EXPAND Args));                \
  VORN_GMOCK_PP_STRIP(R)                                                                                 \
  Name(VORN_GMOCK_PP_FOR_EACH(VORN_GMOCK_PARAM, Sig, VORN_GMOCK_PP_EXPAND Args))                         \
      VORN_GMOCK_QUALIFIERS(CONST, Quals) VORN_GMOCK_QUALIFIERS(REF, Quals)                               \
          VORN_GMOCK_QUALIFIERS(NOEXCEPT, Quals) VORN_GMOCK_QUALIFIERS(OVERRIDE, Quals) {                 \
    return Mocker.Invoke(this VORN_GMOCK_PP_FOR_EACH(VORN_GMOCK_FORWARD, Sig, VORN_GMOCK_PP_EXPAND Args)); \
  }                                                                                                      \
  [[maybe_unused]] ::testing::internal::MockCallPattern<Sig> gmock_##Name(                                                       \
      VORN_GMOCK_PP_FOR_EACH(VORN_GMOCK_MATCHER_PARAM, Sig, VORN_GMOCK_PP_EXPAND Args))                  \
      VORN_GMOCK_QUALIFIERS(CONST, Quals) VORN_GMOCK_QUALIFIERS(REF, Quals) {                            \
    return Mocker.With(this VORN_GMOCK_PP_FOR_EACH(VORN_GMOCK_MATCHER_ARG, Sig, VORN_GMOCK_PP_EXPAND Args)); \
  }                                                                                                      \
  [[maybe_unused]] ::testing::internal::MockCallPattern<Sig> gmock_##Name(const ::testing::internal::WithoutMatchers&,           \
                                                  const ::testing::internal::Signature<Sig>*)            \
      VORN_GMOCK_QUALIFIERS(CONST, Quals) VORN_GMOCK_QUALIFIERS(REF, Quals) {                            \
    return Mocker.WithAnyArguments(this);                                                                \
  }                                                                                                      \
  mutable ::testing::internal::FunctionMocker<Sig> Mocker { #Name, __FILE__, __LINE__ }

// The older spellings: MOCK_METHODn(Name, Signature) and their CONST and
// _T forms, n being the number of arguments (0 to 10).
namespace testing::internal {
// Declared without a definition, so a type that is not a plain function type fails to compile when
// its members are used.
template <class F>
struct LegacySignature;
// Takes a signature apart by partial specialization: for int(char, long) type is int and arity is
// 2.
template <class R, class... Args>
struct LegacySignature<R(Args...)> {
  using type = R;
  // Compared with the number in the macro's name by the static_assert in VORN_GMOCK_LEGACY_IMPL.
  static constexpr std::size_t arity = sizeof...(Args);
};
}  // namespace testing::internal

// The signature is taken as variadic and wrapped in parentheses to travel on as one argument. A
// return type such as std::map<int, int> thus needs no parentheses of its own here, unlike in
// MOCK_METHOD. constness is either empty or const.
#define VORN_GMOCK_LEGACY_METHOD(n, constness, Name, ...)                                                  \
  VORN_GMOCK_LEGACY_IMPL(n, constness, Name, (__VA_ARGS__),                                               \
                         VORN_GMOCK_PP_CAT(gmock_vorn_signature_##Name##_, __LINE__),                     \
                         VORN_GMOCK_PP_CAT(gmock_vorn_mocker_##Name##_, __LINE__))
// The argument types sit inside the signature, where the preprocessor does not split them, so n
// selects a list of placeholders that makes the loops run n times, and the types are looked up in
// Sig by index. The static_assert reports an n that disagrees with the signature, such as
// MOCK_METHOD1 with void(int, int). n must be a literal number, because it is pasted into a macro
// name and turned into text.
#define VORN_GMOCK_LEGACY_IMPL(n, constness, Name, Sign, Sig, Mocker)                                \
  using Sig = VORN_GMOCK_PP_EXPAND Sign;                                                              \
  static_assert(::testing::internal::LegacySignature<Sig>::arity == n,                                            \
                "MOCK_METHOD" #n ": the signature has another number of arguments");                      \
  typename ::testing::internal::LegacySignature<Sig>::type Name(                                                  \
      VORN_GMOCK_PP_FOR_EACH(VORN_GMOCK_PARAM, Sig, VORN_GMOCK_LEGACY_SLOTS_##n)) constness {             \
    return Mocker.Invoke(this VORN_GMOCK_PP_FOR_EACH(VORN_GMOCK_FORWARD, Sig, VORN_GMOCK_LEGACY_SLOTS_##n)); \
  }                                                                                                        \
  [[maybe_unused]] ::testing::internal::MockCallPattern<Sig> gmock_##Name(                                                         \
      VORN_GMOCK_PP_FOR_EACH(VORN_GMOCK_MATCHER_PARAM, Sig, VORN_GMOCK_LEGACY_SLOTS_##n)) constness {     \
    return Mocker.With(this VORN_GMOCK_PP_FOR_EACH(VORN_GMOCK_MATCHER_ARG, Sig, VORN_GMOCK_LEGACY_SLOTS_##n)); \
  }                                                                                                        \
  [[maybe_unused]] ::testing::internal::MockCallPattern<Sig> gmock_##Name(const ::testing::internal::WithoutMatchers&,             \
                                                  const ::testing::internal::Signature<Sig>*) constness {  \
    return Mocker.WithAnyArguments(this);                                                                  \
  }                                                                                                        \
  mutable ::testing::internal::FunctionMocker<Sig> Mocker { #Name, __FILE__, __LINE__ }
#define VORN_GMOCK_LEGACY_SLOTS_0 
// Only the number of placeholders matters: the macros run over them ignore the element. The empty
// list for 0 makes the loops produce nothing.
#define VORN_GMOCK_LEGACY_SLOTS_1 ~
#define VORN_GMOCK_LEGACY_SLOTS_2 ~, ~
#define VORN_GMOCK_LEGACY_SLOTS_3 ~, ~, ~
#define VORN_GMOCK_LEGACY_SLOTS_4 ~, ~, ~, ~
#define VORN_GMOCK_LEGACY_SLOTS_5 ~, ~, ~, ~, ~
#define VORN_GMOCK_LEGACY_SLOTS_6 ~, ~, ~, ~, ~, ~
#define VORN_GMOCK_LEGACY_SLOTS_7 ~, ~, ~, ~, ~, ~, ~
#define VORN_GMOCK_LEGACY_SLOTS_8 ~, ~, ~, ~, ~, ~, ~, ~
#define VORN_GMOCK_LEGACY_SLOTS_9 ~, ~, ~, ~, ~, ~, ~, ~, ~
#define VORN_GMOCK_LEGACY_SLOTS_10 ~, ~, ~, ~, ~, ~, ~, ~, ~, ~
#define MOCK_METHOD0(Name, ...) VORN_GMOCK_LEGACY_METHOD(0, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD0(Name, ...) VORN_GMOCK_LEGACY_METHOD(0, const, Name, __VA_ARGS__)
// The _T forms expand exactly like the plain ones. The expansion writes typename before the return
// type and MockArg hides it for the arguments, so the same text works inside class templates and
// outside them.
#define MOCK_METHOD0_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(0, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD0_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(0, const, Name, __VA_ARGS__)
#define MOCK_METHOD1(Name, ...) VORN_GMOCK_LEGACY_METHOD(1, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD1(Name, ...) VORN_GMOCK_LEGACY_METHOD(1, const, Name, __VA_ARGS__)
#define MOCK_METHOD1_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(1, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD1_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(1, const, Name, __VA_ARGS__)
#define MOCK_METHOD2(Name, ...) VORN_GMOCK_LEGACY_METHOD(2, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD2(Name, ...) VORN_GMOCK_LEGACY_METHOD(2, const, Name, __VA_ARGS__)
#define MOCK_METHOD2_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(2, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD2_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(2, const, Name, __VA_ARGS__)
#define MOCK_METHOD3(Name, ...) VORN_GMOCK_LEGACY_METHOD(3, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD3(Name, ...) VORN_GMOCK_LEGACY_METHOD(3, const, Name, __VA_ARGS__)
#define MOCK_METHOD3_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(3, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD3_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(3, const, Name, __VA_ARGS__)
#define MOCK_METHOD4(Name, ...) VORN_GMOCK_LEGACY_METHOD(4, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD4(Name, ...) VORN_GMOCK_LEGACY_METHOD(4, const, Name, __VA_ARGS__)
#define MOCK_METHOD4_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(4, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD4_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(4, const, Name, __VA_ARGS__)
#define MOCK_METHOD5(Name, ...) VORN_GMOCK_LEGACY_METHOD(5, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD5(Name, ...) VORN_GMOCK_LEGACY_METHOD(5, const, Name, __VA_ARGS__)
#define MOCK_METHOD5_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(5, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD5_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(5, const, Name, __VA_ARGS__)
#define MOCK_METHOD6(Name, ...) VORN_GMOCK_LEGACY_METHOD(6, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD6(Name, ...) VORN_GMOCK_LEGACY_METHOD(6, const, Name, __VA_ARGS__)
#define MOCK_METHOD6_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(6, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD6_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(6, const, Name, __VA_ARGS__)
#define MOCK_METHOD7(Name, ...) VORN_GMOCK_LEGACY_METHOD(7, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD7(Name, ...) VORN_GMOCK_LEGACY_METHOD(7, const, Name, __VA_ARGS__)
#define MOCK_METHOD7_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(7, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD7_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(7, const, Name, __VA_ARGS__)
#define MOCK_METHOD8(Name, ...) VORN_GMOCK_LEGACY_METHOD(8, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD8(Name, ...) VORN_GMOCK_LEGACY_METHOD(8, const, Name, __VA_ARGS__)
#define MOCK_METHOD8_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(8, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD8_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(8, const, Name, __VA_ARGS__)
#define MOCK_METHOD9(Name, ...) VORN_GMOCK_LEGACY_METHOD(9, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD9(Name, ...) VORN_GMOCK_LEGACY_METHOD(9, const, Name, __VA_ARGS__)
#define MOCK_METHOD9_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(9, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD9_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(9, const, Name, __VA_ARGS__)
// The number given here has to match the macro's name, a VORN_GMOCK_LEGACY_SLOTS_ list and the
// arity of the signature. A further arity needs its own slot list besides these four macros.
#define MOCK_METHOD10(Name, ...) VORN_GMOCK_LEGACY_METHOD(10, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD10(Name, ...) VORN_GMOCK_LEGACY_METHOD(10, const, Name, __VA_ARGS__)
#define MOCK_METHOD10_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(10, , Name, __VA_ARGS__)
#define MOCK_CONST_METHOD10_T(Name, ...) VORN_GMOCK_LEGACY_METHOD(10, const, Name, __VA_ARGS__)
