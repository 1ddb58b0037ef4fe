// Where a macro of ours was written, as both compilers see it.
//
// GCC locates `std::source_location::current()` inside a macro's expansion
// at the macro's name; Clang locates it at the closing parenthesis of the
// outermost function-like macro call around it (a call spanning lines gets
// the last line). An object-like macro's expansion is its name alone, so both
// agree there. Every macro that records where it stands is therefore
// object-like: its replacement takes the location with `VORN_DETAIL_HERE`
// and ends in the name of a function-like helper that the user's own
// parenthesised arguments then call:
//
//   #define VORN_THING ::vorn::detail::thing(VORN_DETAIL_HERE, VORN_DETAIL_THING_ARGS
//   #define VORN_DETAIL_THING_ARGS(a, b) (a), (b))
//
// or, where the arguments need no macro, a member call on a located object
// (`::vorn::detail::Located{VORN_DETAIL_HERE}.thing`). `VORN_DETAIL_HERE`
// may also stand in a function-like helper whose whole call is written in
// such a replacement, never in anything the user's arguments reach.
#pragma once

#include <source_location>

namespace vorn::detail {

// A position in a source file: the file name's address, the line and the
// column. A `std::source_location` kept at run time points at a static record
// that also names the function, which costs a test executable two load-time
// relocations per assertion; `VORN_DETAIL_HERE` takes one apart at compile
// time instead, so the record is never emitted and a position is an address
// and two immediates.
class SourceSite {
 public:
  constexpr SourceSite() noexcept = default;

  // So that code holding a `std::source_location` can still pass it on.
  constexpr SourceSite(const std::source_location& where) noexcept  // NOLINT: implicit on purpose
      : file_(where.file_name()), line_(where.line()), column_(where.column()) {}

  // For `SourceSite where = SourceSite::current()` as a defaulted argument,
  // which takes the caller's position. Not consteval: GCC 12 would evaluate
  // it where the default is declared (it delays only
  // `std::source_location::current()` itself to the call); optimised, the
  // conversion folds away all the same.
  static constexpr SourceSite current(
      std::source_location where = std::source_location::current()) noexcept {
    return where;
  }

  // Forces the conversion to happen at compile time, for the macros.
  static consteval SourceSite fixed(std::source_location where) noexcept { return where; }

  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};

}  // namespace vorn::detail

#define VORN_DETAIL_HERE ::vorn::detail::SourceSite::fixed(::std::source_location::current())
