// Checks outside any test and with a record of their own; the record's
// passage to started threads; skipping where no test body runs; distances in
// units in the last place.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "trap.hpp"
#include "vorn/rt/check_record.hpp"
#include "vorn/rt/thread.hpp"
#include "vorn/test.hpp"

namespace rt::checks {
namespace {

using unit_support::trap;
using vorn::rt::CheckRecord;
using vorn::rt::CheckRecordPtr;

// Runs `f` with `record` as the thread's record (null: outside any test).
template <class F>
unit_support::Trapped with_record(CheckRecordPtr record, F f) {
  // `record` is in place only while `f` runs. The previous one is back before the result is
  // returned, so the assertions a caller makes on that result belong to the enclosing test again.
  CheckRecordPtr previous = vorn::rt::set_check_record(std::move(record));
  unit_support::Trapped trapped = unit_support::trap_in_current_record(f);
  vorn::rt::set_check_record(std::move(previous));
  return trapped;
}

// The id tells the record which thread runs the test's body; here it is the calling thread. The
// skipping test below passes another id to get a record whose body runs elsewhere.
CheckRecordPtr fresh_record() {
  return std::make_shared<CheckRecord>(vorn::rt::current_thread_id());
}

}  // namespace

VORN_TEST(outside_any_test_a_check_raises_like_an_assertion) {
  // Stays false only if the check leaves the lambda by raising, which is how a check has to behave
  // with no record to note the failure in.
  bool went_on = false;
  const auto trapped = with_record(nullptr, [&] {
    VORN_CHECK_EQ(1, 2, "helper");
    went_on = true;
  });
  VORN_ASSERT(trapped.payload.has_value());
  VORN_ASSERT_EQ(trapped.payload->text, "check `left == right` failed: helper\n  left: 1\n right: 2");
  VORN_ASSERT(!went_on);
}

VORN_TEST(with_a_record_a_check_reports_records_and_returns) {
  const CheckRecordPtr record = fresh_record();
  int reached = 0;
  const auto trapped = with_record(record, [&] {
    VORN_CHECK(reached > 0, "first");
    ++reached;
    VORN_CHECK_NEAR(1.0, 2.0, 0.5);
    VORN_CHECK_THROWS(reached++, int);
    ++reached;
  });
  VORN_ASSERT(!trapped.payload.has_value());
  VORN_ASSERT_EQ(reached, 3);
  // One failure for each check: 0 > 0 is false, |1.0 - 2.0| is above 0.5, and reached++ throws
  // nothing.
  VORN_ASSERT_EQ(record->failures(), 3u);
  VORN_ASSERT_EQ(record->first_message().value_or(""), "check failed: reached > 0: first\n  left: 0\n right: 0");
  VORN_ASSERT(trapped.report.find("check failed: reached > 0: first\n  left: 0\n right: 0\n") != std::string::npos);
  VORN_ASSERT(trapped.report.find("check `|left - right| <= tolerance` failed\n") !=
              std::string::npos);
  VORN_ASSERT(trapped.report.find("check failed: reached++ throws int\nthrown: nothing\n") !=
              std::string::npos);
}

VORN_TEST(a_closed_record_takes_no_more_checks_which_still_report) {
  const CheckRecordPtr record = fresh_record();
  const auto before = with_record(record, [] { VORN_CHECK(false, "in time"); });
  // Closing hands back the first failure's message. From here on the count stays at 1, although
  // the late check below still prints its report.
  VORN_ASSERT_EQ(record->close().value_or(""), "check failed: false: in time");
  const auto after = with_record(record, [] { VORN_CHECK_EQ(0.1f, 0.1, "late"); });
  VORN_ASSERT(!after.payload.has_value());  // reported and gone on, not raised
  VORN_ASSERT_EQ(record->failures(), 1u);
  // add tells by its result whether the record took the message; a closed one refuses.
  VORN_ASSERT(!record->add("later still"));
  VORN_ASSERT(after.report.find("check `left == right` failed: late\n"
                                "  left: 0.10000000149011612\n right: 0.1\n") != std::string::npos,
              "{}", after.report);
  VORN_ASSERT(!before.payload.has_value());
}

VORN_TEST(the_record_passes_to_started_threads_with_or_without_capture) {
  const CheckRecordPtr record = fresh_record();
  // Set by hand and not through with_record, because the threads below have to start while it is
  // in place, with the capture target removed as well.
  CheckRecordPtr previous = vorn::rt::set_check_record(record);
  // No capture target here: the record passes on regardless.
  vorn::rt::CaptureTarget no_capture = vorn::rt::set_capture_target(nullptr);
  // Nothing is handed to the thread: it has to find the record by itself. Joining before the next
  // thread starts makes "from a thread" the first message, which the last assertion needs.
  std::thread([] {
    VORN_ASSERT(vorn::rt::check_record() != nullptr);
    vorn::rt::check_record()->add("from a thread");
  }).join();
  auto spawned = vorn::rt::spawn_thread("rt::checks::spawned", 256 * 1024, [] {
    // If the record did not arrive, the count below comes out short, and no null pointer is
    // dereferenced on the way.
    if (vorn::rt::check_record()) vorn::rt::check_record()->add("from a spawned thread");
  });
  // Starting the thread may fail. The test then expects only the std::thread's entry, 1 in place
  // of 2.
  if (spawned.ok()) (void)spawned.value().join();
  vorn::rt::set_capture_target(std::move(no_capture));
  vorn::rt::set_check_record(std::move(previous));
  VORN_ASSERT_EQ(record->failures(), spawned.ok() ? 2u : 1u);
  VORN_ASSERT_EQ(record->first_message().value_or(""), "from a thread");
}

VORN_TEST(skipping_without_a_test_body_is_a_failure) {
  const auto outside = with_record(nullptr, [] { VORN_SKIP("reason {}", 1); });
  VORN_ASSERT(outside.payload.has_value());
  VORN_ASSERT_EQ(outside.payload->text,
                 "VORN_SKIP outside the thread that runs a test's body: reason 1");

  // A record whose body runs on another thread: this one is a started thread.
  const CheckRecordPtr elsewhere = std::make_shared<CheckRecord>(vorn::rt::current_thread_id() + 1);
  // Without a reason the message ends after "body", with no colon. This failure is raised and also
  // counted in the record, unlike the case above, which has no record to count in.
  const auto started = with_record(elsewhere, [] { vorn::skip(); });
  VORN_ASSERT(started.payload.has_value());
  VORN_ASSERT_EQ(started.payload->text, "VORN_SKIP outside the thread that runs a test's body");
  VORN_ASSERT_EQ(elsewhere->failures(), 1u);
}

// The distance counts the steps between neighbouring representable values. Both zeros share one
// place, so from denorm_min to -denorm_min it is 2, and infinity lies one step past the largest
// finite value.
VORN_TEST(ulp_distances) {
  using vorn::detail::ulp_distance;
  constexpr double dmax = std::numeric_limits<double>::max();
  constexpr double dinf = std::numeric_limits<double>::infinity();
  constexpr double dmin = std::numeric_limits<double>::denorm_min();
  constexpr float fmax = std::numeric_limits<float>::max();
  constexpr float finf = std::numeric_limits<float>::infinity();
  struct Case {
    // Unsigned 64 bits are needed: from -infinity to infinity is twice the bit pattern of
    // infinity, 2 * 0x7FF0000000000000 = 0xFFE0000000000000, which is above the int64_t maximum.
    // For float it is 2 * 0x7F800000 = 0xFF000000.
    std::uint64_t got;
    std::uint64_t want;
  };
  const std::vector<Case> cases = {
      {ulp_distance(1.0, 1.0), 0},
      {ulp_distance(1.0, std::nextafter(1.0, 2.0)), 1},
      {ulp_distance(std::nextafter(1.0, 2.0), 1.0), 1},
      {ulp_distance(1.0, std::nextafter(1.0, 0.0)), 1},  // across a power of two
      {ulp_distance(0.0, -0.0), 0},
      {ulp_distance(dmin, -dmin), 2},
      {ulp_distance(dmax, dinf), 1},
      {ulp_distance(-dinf, dinf), 0xFFE0000000000000u},
      {ulp_distance(1.0f, std::nextafter(1.0f, 2.0f)), 1},
      {ulp_distance(0.0f, -0.0f), 0},
      {ulp_distance(fmax, finf), 1},
      {ulp_distance(-finf, finf), 0xFF000000u},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    VORN_ASSERT_EQ(cases[i].got, cases[i].want, "case {}", i);
}

}  // namespace rt::checks
