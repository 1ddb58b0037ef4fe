// Skipping a test at run time.
//
//   VORN_SKIP()                    VORN_SKIP("format", args...)
//   vorn::skip(reason = {})        the function form
//
// ends the test's body and reports the test as ignored, with the formatted
// reason where reports show an ignore reason (console "ignored, {reason}",
// JSON "ignored" with the reason as its message, a skipped JUnit test case).
// It counts with the ignored tests. A test that expects to fail and skips is
// ignored, not passed; a test that skips after a check failed (check.hpp) has
// failed.
//
// A test skips itself on the thread that runs its body (in its fixture's
// set-up too). Anywhere else, on a thread the test started or outside any
// test, skipping is a mistake and raises a failure instead:
//   "VORN_SKIP outside the thread that runs a test's body"
// followed by ": {reason}" when there is one; on a thread the test started,
// that failure also fails the test, like a failed check, even when the
// thread catches it.
//
// Skipping unwinds as an exception that is neither a `std::exception` nor a
// failure, so a body's `catch (const std::exception&)` lets it pass; a
// `catch (...)` that does not rethrow would swallow it, as it would a
// failure.
#pragma once

#include "vorn/rt/format.hpp"
#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/text_ref.hpp"

namespace vorn::rt {

// What a skip unwinds with (skipped.hpp).
class Skip;

}  // namespace vorn::rt

namespace vorn {

[[noreturn]] void skip(rt::TextRef reason = {},
                       vorn::detail::SourceSite where = vorn::detail::SourceSite::current());

namespace detail {

[[noreturn]] inline void skip_at(vorn::detail::SourceSite where) { vorn::skip({}, where); }

template <class... Args>
[[noreturn]] void skip_at(vorn::detail::SourceSite where, FormatString<sizeof...(Args)> fmt,
                          const Args&... args) {
  rt::TextBuffer reason;
  format_into(reason, fmt, args...);
  vorn::skip(reason.view(), where);
}

}  // namespace detail
}  // namespace vorn

// Object-like, so that the location is the macro's start with either
// compiler (see macro_location.hpp).
#define VORN_SKIP ::vorn::detail::skip_at(VORN_DETAIL_HERE VORN_DETAIL_SKIP_REASON
#define VORN_DETAIL_SKIP_REASON(...) __VA_OPT__(, __VA_ARGS__))
