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

#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

#include "vorn/rt/diagnostics.hpp"

VORN_DETAIL_QUIET_BEGIN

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

  constexpr SourceSite(const char* file, unsigned line, unsigned column) noexcept
      : file_(file), line_(line), column_(column) {}

#if defined(__cpp_lib_source_location)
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
#else
  // Clang 14 and 15 with libstdc++ 12 (the clang-tidy and clangd of Debian
  // 12 among them) have no std::source_location; the builtins it is made of
  // take the same positions, so that test files parse and build there too.
  static constexpr SourceSite current(const char* file = __builtin_FILE(),
                                      unsigned line = __builtin_LINE(),
                                      unsigned column = __builtin_COLUMN()) noexcept {
    return {file, line, column};
  }
#endif

  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
  unsigned column_ = 0;
};

}  // namespace vorn::detail

VORN_DETAIL_QUIET_END

#if defined(__cpp_lib_source_location)
#define VORN_DETAIL_HERE ::vorn::detail::SourceSite::fixed(::std::source_location::current())
#else
#define VORN_DETAIL_HERE ::vorn::detail::SourceSite(__builtin_FILE(), __builtin_LINE(), __builtin_COLUMN())
#endif
