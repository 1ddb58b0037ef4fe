// Non-fatal checks for test bodies.
//
//   VORN_CHECK(cond)            VORN_CHECK(cond, "format", args...)
//   VORN_CHECK_EQ(left, right)  VORN_CHECK_EQ(left, right, "format", args...)
//   and likewise VORN_CHECK_NE, _LT, _LE, _GT, _GE (!=, <, <=, >, >=).
//
// A check compares exactly as the assertion of the same name (assert.hpp)
// and, when it does not hold, writes the report an assertion would write, at
// the check's first character, with "check" where the assertion says
// "assertion":
//   "check `left == right` failed\n  left: {left}\n right: {right}"
//   "check failed: {cond}"
// (a message follows the first line after ": ", formatted only on failure).
// Then, unlike an assertion, it returns and the body goes on. The failure is
// recorded on the running test (check_record.hpp): when the body has ended,
// a test with a failed check has failed, however the body ended, and its
// failure message (what `vorn::expect_failure("text")` is matched against)
// is the first failed check's message. A check on a thread the test started
// counts for the test; after the test has ended (on a thread it left
// running) it counts for none, and its report goes to standard error. Outside any test (a helper called from `main`, say) a
// check acts as the assertion: the failure is raised.
#pragma once

#include "vorn/rt/assert.hpp"
#include "vorn/rt/macro_location.hpp"
#include "vorn/rt/text_buffer.hpp"
#include "vorn/rt/text_ref.hpp"

namespace vorn::detail {

// A failed check: reported at `where` and recorded on the running test, or
// raised outside any test.
void fail_check(rt::TextRef message, vorn::detail::SourceSite where);

void fail_check_relation(const char* op, rt::TextRef left, rt::TextRef right, rt::TextRef message,
                         vorn::detail::SourceSite where);
void fail_check_condition(const char* condition, rt::TextRef message, vorn::detail::SourceSite where);

// The macros' forms, with the location first (see macro_location.hpp).
// `message(buffer)` writes the message; it is called only on failure.
template <Relation rel, class L, class R, class... Message>
void check_relation(vorn::detail::SourceSite where, const L& l, const R& r, const Message&... message) {
  if constexpr (AtomicOperand<L, R>) {
    check_relation<rel>(where, operand_value(l), operand_value(r), message...);
  } else if (!holds<rel>(l, r)) [[unlikely]] {
    rt::TextBuffer left;
    rt::TextBuffer right;
    rt::TextBuffer text;
    repr_operand<R>(left, l);
    repr_operand<L>(right, r);
    write_message(text, message...);
    fail_check_relation(relation_text<rel>(), left.view(), right.view(), text.view(), where);
  }
}

void fail_check_condition_values(const char* condition, rt::TextRef left, rt::TextRef right,
                                 rt::TextRef message, vorn::detail::SourceSite where);

template <class... Message>
void check_condition(vorn::detail::SourceSite where, const Verdict& verdict, const char* condition,
                     const Message&... message) {
  if (!verdict.holds()) [[unlikely]] {
    rt::TextBuffer text;
    write_message(text, message...);
    rt::TextBuffer left;
    rt::TextBuffer right;
    if (verdict.has_values() && verdict.values(left, right)) {
      fail_check_condition_values(condition, left.view(), right.view(), text.view(), where);
    } else {
      fail_check_condition(condition, text.view(), where);
    }
  }
}

}  // namespace vorn::detail

// Object-like, so that the location is the macro's start with either
// compiler (see macro_location.hpp); the tails are the assertions'.
#define VORN_DETAIL_CHECK_OP(rel) \
  ::vorn::detail::check_relation<::vorn::detail::Relation::rel>(VORN_DETAIL_HERE, VORN_DETAIL_OPERANDS

#define VORN_CHECK_EQ VORN_DETAIL_CHECK_OP(equal)
#define VORN_CHECK_NE VORN_DETAIL_CHECK_OP(not_equal)
#define VORN_CHECK_LT VORN_DETAIL_CHECK_OP(less)
#define VORN_CHECK_LE VORN_DETAIL_CHECK_OP(less_equal)
#define VORN_CHECK_GT VORN_DETAIL_CHECK_OP(greater)
#define VORN_CHECK_GE VORN_DETAIL_CHECK_OP(greater_equal)

#define VORN_CHECK ::vorn::detail::check_condition(VORN_DETAIL_HERE, VORN_DETAIL_CONDITION
