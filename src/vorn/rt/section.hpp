// Sections: branches of one test body, each run in a pass of its own.
//
//   VORN_TEST(stack) {
//     Stack s;                          // set-up: runs on every pass
//     s.push(1);
//     VORN_SECTION("push") {
//       s.push(2);
//       VORN_SECTION("then pop") { s.pop(); VORN_ASSERT_EQ(s.size(), 1u); }
//       VORN_SECTION("then clear") { s.clear(); VORN_ASSERT(s.empty()); }
//     }
//     VORN_SECTION("pop") { s.pop(); VORN_ASSERT(s.empty()); }
//   }
//
// The runner runs the body from the top once for every leaf of the tree of
// sections it reaches (push / then pop, push / then clear, pop), on the test's
// own thread, each pass entering the sections on the path to its leaf and no
// other. The name is a format and its arguments, as VORN_CONTEXT's; a section
// is told apart from the others in its parent by its position in the source
// and its name, and, when the same position and name come again in one pass
// (a loop, a helper called twice), by how many times they came before: each
// is a branch of its own.
//
// While a section runs it is a frame of the thread's context stack
// (context.hpp): a failure inside it ends its message with a line
// "section: {name}" for it (" #2" and on after a name that came again),
// interleaved with the contexts' lines in the order they were entered. A
// failure in a pass after the pass's innermost section has ended (in code
// that follows it) ends with "after section: {a} / {b}", the sections of the
// pass that have ended.
//
// A failure, an exception or a skip ends its pass, and the passes for the
// other leaves still run (section_tree.hpp has how the passes are chosen and
// what a body whose sections change between passes gets); the runner makes
// the test's outcome of them all (runner/worker.cpp).
//
// A section is entered only on the thread that runs the test's body; on any
// other thread, or outside a test, VORN_SECTION raises a failure, and in a
// benchmark's body too. The macro is an `if` statement whose condition
// declares the section: it lives until the end of the block.
#pragma once

#include "vorn/rt/diagnostics.hpp"
#include "vorn/rt/format.hpp"
#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/text_ref.hpp"

VORN_DETAIL_QUIET_BEGIN

namespace vorn::detail {

// One reach of a VORN_SECTION. Entered when the running pass is to run it:
// then it is true, and holds a frame of the thread's context stack until it
// is destroyed, at the end of the section's block.
class Section {
 public:
  // Enters the section named `name` at `where`, or not; raises a failure
  // where sections cannot be had.
  Section(SourceSite where, rt::TextRef name);
  ~Section();
  Section(const Section&) = delete;
  Section& operator=(const Section&) = delete;

  explicit operator bool() const noexcept { return entered_; }

 private:
  // The entered section's frame, made and unmade in section.cpp, so that a
  // test file needs nothing of it.
  alignas(void*) unsigned char frame_[7 * sizeof(void*)];
  bool entered_ = false;
};

struct SectionSite {
  SourceSite where;

  template <class... Args>
  Section make(FormatString<sizeof...(Args)> fmt, const Args&... args) const {
    rt::TextBuffer name;
    format_into(name, fmt, args...);
    return Section(where, name.view());
  }

  // `D` delays the assertion to a use.
  template <class D = void>
  Section make() const {
    static_assert(sizeof(D) == 0, "VORN_SECTION needs a name: VORN_SECTION(\"name\") { ... }");
    return Section(where, {});
  }
};

}  // namespace vorn::detail

VORN_DETAIL_QUIET_END

#define VORN_DETAIL_SECTION_NAME2(n) vorn_detail_section_##n
#define VORN_DETAIL_SECTION_NAME(n) VORN_DETAIL_SECTION_NAME2(n)
#define VORN_DETAIL_SECTION_ARGS(...) (__VA_ARGS__))

// Object-like, so that the location is the macro's start with either
// compiler (see macro_location.hpp); the block that follows is the section's.
#define VORN_SECTION                                                         \
  if (const ::vorn::detail::Section VORN_DETAIL_SECTION_NAME(__COUNTER__) = \
          ::vorn::detail::SectionSite{VORN_DETAIL_HERE}.make VORN_DETAIL_SECTION_ARGS
