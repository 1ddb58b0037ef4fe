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

#define VORN_DETAIL_HERE ::std::source_location::current()
