// The type properties and concepts that the headers every test file reaches
// need, made here from the compilers' built-ins and a few specialisations:
// <type_traits> and <concepts> alone would cost a test file more to compile
// than everything else it includes from us. They mean what their namesakes
// in `std` mean, for the types they are used on here (the standard integer,
// character and floating-point types; class types).
#pragma once

#include <cstddef>

namespace vorn::rt::traits {

// Answers questions about types at compile time; nothing here runs. The usual pattern is a primary
// template holding the general answer and specialisations that match the exceptions, with `_t` and
// `_v` names as the way in. Several of those names strip const and volatile before the lookup, so
// that the specialisations need only list plain types. The concepts at the end are built on these
// values. `declval` has no definition: it only supplies an operand of type T&& inside decltype or
// requires, without needing a constructor.
template <class T>
T&& declval() noexcept;

// An empty object that carries a type as a function argument: `check_throws` deduces its `Type`
// from one, without an object of that type being made.
template <class T>
struct type_identity {
  using type = T;
};

template <bool B, class T, class F>
struct conditional {
  using type = T;
};
// Chosen when B is false. Both T and F are named by the user either way, so both must be valid
// types even though one is dropped.
template <class T, class F>
struct conditional<false, T, F> {
  using type = F;
};
template <bool B, class T, class F>
using conditional_t = typename conditional<B, T, F>::type;

template <class A, class B>
inline constexpr bool is_same_v = __is_same(A, B);

template <class T> struct remove_const { using type = T; };
// Matches a const on the type itself only: `int* const` becomes `int*`, while `const int*` is left
// alone, its const belonging to the pointee.
template <class T> struct remove_const<const T> { using type = T; };
template <class T> struct remove_volatile { using type = T; };
template <class T> struct remove_volatile<volatile T> { using type = T; };
template <class T> using remove_const_t = typename remove_const<T>::type;
template <class T> using remove_volatile_t = typename remove_volatile<T>::type;
// For `const volatile int`, volatile goes first, leaving `const int`, then const, leaving `int`.
template <class T> using remove_cv_t = remove_const_t<remove_volatile_t<T>>;

template <class T> struct remove_reference { using type = T; };
template <class T> struct remove_reference<T&> { using type = T; };
template <class T> struct remove_reference<T&&> { using type = T; };
template <class T> using remove_reference_t = typename remove_reference<T>::type;
// The reference has to go first, since a const behind it is out of reach: `const int&` becomes
// `const int`, then `int`. In the other order the result would still be `const int`.
template <class T> using remove_cvref_t = remove_cv_t<remove_reference_t<T>>;
template <class T> inline constexpr bool is_lvalue_reference_v = false;
template <class T> inline constexpr bool is_lvalue_reference_v<T&> = true;

template <class T> struct remove_pointer { using type = T; };
template <class T> struct remove_pointer<T*> { using type = T; };
// A qualified pointer is a type of its own that `T*` does not match, hence one specialisation for
// each qualification. One level is removed and the pointee's const is kept: `const char* const`
// gives `const char`.
template <class T> struct remove_pointer<T* const> { using type = T; };
template <class T> struct remove_pointer<T* volatile> { using type = T; };
template <class T> struct remove_pointer<T* const volatile> { using type = T; };
template <class T> using remove_pointer_t = typename remove_pointer<T>::type;

template <class T> struct remove_extent { using type = T; };
template <class T> struct remove_extent<T[]> { using type = T; };
// Only the outermost dimension goes: `int[2][3]` gives `int[3]`.
template <class T, std::size_t N> struct remove_extent<T[N]> { using type = T; };
template <class T> using remove_extent_t = typename remove_extent<T>::type;

template <class T> inline constexpr bool is_const_v = false;
// False for `const int&`, as a reference is itself never const.
template <class T> inline constexpr bool is_const_v<const T> = true;
template <class T> inline constexpr bool is_reference_v = false;
template <class T> inline constexpr bool is_reference_v<T&> = true;
template <class T> inline constexpr bool is_reference_v<T&&> = true;
template <class T> inline constexpr bool is_void_v = is_same_v<remove_cv_t<T>, void>;

template <class T> inline constexpr bool is_pointer_impl = false;
template <class T> inline constexpr bool is_pointer_impl<T*> = true;
// Stripping the qualifiers first lets `int* const` match the plain `T*` above.
template <class T> inline constexpr bool is_pointer_v = is_pointer_impl<remove_cv_t<T>>;

template <class T> inline constexpr bool is_bounded_array_v = false;
template <class T, std::size_t N> inline constexpr bool is_bounded_array_v<T[N]> = true;
// Arrays of known size are answered by `is_bounded_array_v`; the specialisation below adds those
// of unknown size.
template <class T> inline constexpr bool is_array_v = is_bounded_array_v<T>;
template <class T> inline constexpr bool is_array_v<T[]> = true;

// A function type (or an abominable one) is the only type that stays
// unchanged by an added const and is no reference.
template <class T> inline constexpr bool is_function_v = !is_const_v<const T> && !is_reference_v<T>;
// What remains once functions, references and void are excluded. Arrays count as objects, which is
// why `kCatchable` rules them out separately.
template <class T>
inline constexpr bool is_object_v = !is_function_v<T> && !is_reference_v<T> && !is_void_v<T>;

template <class T> inline constexpr bool is_enum_v = __is_enum(T);
template <class T> inline constexpr bool is_empty_v = __is_empty(T);
// Only for enums; naming it for another type is a compile error.
template <class T> using underlying_type_t = __underlying_type(T);
// With no argument types after T, the built-in asks whether `T()` is possible.
template <class T> inline constexpr bool is_default_constructible_v = __is_constructible(T);

// False unless listed below. Types of equal size are still distinct types, so each needs its own
// line; enums and class types stay false.
template <class T> inline constexpr bool is_integral_impl = false;
template <> inline constexpr bool is_integral_impl<bool> = true;
template <> inline constexpr bool is_integral_impl<char> = true;
template <> inline constexpr bool is_integral_impl<signed char> = true;
template <> inline constexpr bool is_integral_impl<unsigned char> = true;
template <> inline constexpr bool is_integral_impl<wchar_t> = true;
template <> inline constexpr bool is_integral_impl<char8_t> = true;
template <> inline constexpr bool is_integral_impl<char16_t> = true;
template <> inline constexpr bool is_integral_impl<char32_t> = true;
template <> inline constexpr bool is_integral_impl<short> = true;
template <> inline constexpr bool is_integral_impl<unsigned short> = true;
template <> inline constexpr bool is_integral_impl<int> = true;
template <> inline constexpr bool is_integral_impl<unsigned int> = true;
template <> inline constexpr bool is_integral_impl<long> = true;
template <> inline constexpr bool is_integral_impl<unsigned long> = true;
template <> inline constexpr bool is_integral_impl<long long> = true;
template <> inline constexpr bool is_integral_impl<unsigned long long> = true;
template <class T> inline constexpr bool is_integral_v = is_integral_impl<remove_cv_t<T>>;

template <class T> inline constexpr bool is_floating_impl = false;
template <> inline constexpr bool is_floating_impl<float> = true;
template <> inline constexpr bool is_floating_impl<double> = true;
template <> inline constexpr bool is_floating_impl<long double> = true;
template <class T> inline constexpr bool is_floating_point_v = is_floating_impl<remove_cv_t<T>>;

template <class T> inline constexpr bool is_arithmetic_v = is_integral_v<T> || is_floating_point_v<T>;

// The defaulted bool picks the specialisation below for arithmetic types only, so the comparison
// is never formed for a class type, where it might not compile.
template <class T, bool = is_arithmetic_v<T>>
inline constexpr bool is_signed_impl = false;
// -1 converted to an unsigned type wraps to its largest value: for a 32-bit `unsigned int`,
// 4294967295 < 0 is false. For `int` and `double`, -1 < 0 holds. `bool(-1)` is true, which is not
// below false, so bool counts as unsigned.
template <class T>
inline constexpr bool is_signed_impl<T, true> = T(-1) < T(0);
template <class T> inline constexpr bool is_signed_v = is_signed_impl<remove_cv_t<T>>;

// The signed and unsigned integer types of a size.
template <std::size_t Size> struct integers_of_size;
// The primary template is left undefined, so a type of a size without an entry here fails to
// compile.
template <> struct integers_of_size<1> { using s = signed char; using u = unsigned char; };
template <> struct integers_of_size<2> { using s = short; using u = unsigned short; };
template <> struct integers_of_size<4> { using s = int; using u = unsigned int; };
// Size 8 gives `long`; `long long` has its own specialisations of `make_signed` and
// `make_unsigned`.
template <> struct integers_of_size<8> { using s = long; using u = unsigned long; };

// For the standard signed and unsigned types, their counterpart; for the
// character types (and bool, which nothing here asks for), the type of their
// size.
template <class T> struct make_signed { using type = typename integers_of_size<sizeof(T)>::s; };
template <class T> struct make_unsigned { using type = typename integers_of_size<sizeof(T)>::u; };
// Without this and the three below, a `long long` would go through its size and come out as
// `long`, a different type even where both have 8 bytes.
template <> struct make_signed<long long> { using type = long long; };
template <> struct make_signed<unsigned long long> { using type = long long; };
template <> struct make_unsigned<long long> { using type = unsigned long long; };
template <> struct make_unsigned<unsigned long long> { using type = unsigned long long; };
// Qualifiers are taken off first, so that `const long long` finds its specialisation, and are not
// put back: `make_unsigned_t<const int>` is `unsigned int`.
template <class T> using make_signed_t = typename make_signed<remove_cv_t<T>>::type;
template <class T> using make_unsigned_t = typename make_unsigned<remove_cv_t<T>>::type;

// Declared for `is_convertible_v` alone and never defined. Passing an argument to its by-value
// parameter demands an implicit conversion, so explicit constructors do not count.
template <class To>
void accept_implicitly(To) noexcept;

// Void cannot be a parameter type, so it is answered apart: only void converts to void. Otherwise
// a call that does not compile makes the requires expression false instead of stopping the build.
template <class From, class To>
inline constexpr bool is_convertible_v =
    is_void_v<To> ? is_void_v<From>
                  : requires { traits::accept_implicitly<To>(traits::declval<From>()); };

// The type two arithmetic operands meet in.
template <class A, class B>
using common_arithmetic_t = remove_cvref_t<decltype(false ? declval<A>() : declval<B>())>;

template <class A, class B>
concept same_as = is_same_v<A, B> && is_same_v<B, A>;

// Asks for the implicit and the explicit conversion, since a type can allow the first and delete
// the second.
template <class From, class To>
concept convertible_to =
    is_convertible_v<From, To> && requires { static_cast<To>(traits::declval<From>()); };

template <class T>
concept integral = is_integral_v<T>;
// Built on `integral`, so an overload constrained by this one is preferred over one that asks for
// `integral` only.
template <class T>
concept signed_integral = integral<T> && is_signed_v<T>;
// Every integral type that is not signed, bool included. Plain `char` falls here or under
// `signed_integral` depending on the platform.
template <class T>
concept unsigned_integral = integral<T> && !signed_integral<T>;
template <class T>
concept floating_point = is_floating_point_v<T>;

}  // namespace vorn::rt::traits
