// Failure boundaries and reports, named threads, and the capture buffer
// under concurrent writers.
#include <atomic>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "vorn/rt/failure.hpp"
#include "vorn/rt/print.hpp"
#include "vorn/rt/thread.hpp"
#include "vorn/test.hpp"
#include "trap.hpp"

namespace rt::failure {

// Thrown values of types the boundary does not know.
struct Custom {
  int code;
};
// Derives from a standard exception, so its what() text is kept as the payload, while the report
// must still name this derived type and not std::runtime_error.
class ParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace {

using vorn::rt::CaptureBuffer;
using vorn::rt::Payload;

struct Caught {
  // Empty when the body threw nothing.
  std::optional<Payload> payload;
  // All that the thread printed to the capture target while the body ran; an empty string means
  // that nothing was reported.
  std::string report;
};

// Runs `f` at a boundary located at "tests/unit/boundary.cpp:12:8", with the
// failure reports going into a buffer of its own.
template <class F>
Caught catch_here(F f) {
  auto buffer = std::make_shared<CaptureBuffer>();
  // The earlier target is kept and put back below, so output of the surrounding test goes to its
  // usual place again.
  vorn::rt::CaptureTarget previous = vorn::rt::set_capture_target(buffer);
  // A raised failure also fails the test it is raised for. Running the boundary under a record of
  // its own keeps the expected failures from failing the calling test.
  std::optional<Payload> payload = unit_support::with_own_record(
      [&] { return vorn::rt::catch_failure(f, {"tests/unit/boundary.cpp", 12, 8}); });
  vorn::rt::set_capture_target(std::move(previous));
  return {std::move(payload), buffer->contents()};
}

std::size_t count(const std::string& haystack, std::string_view needle) {
  std::size_t n = 0;
  // The search resumes one byte after the start of each match, so overlapping matches count too:
  // "aa" is found twice in "aaa".
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

VORN_TEST(boundary_classifies_thrown_values_and_reports_foreign_ones_once) {
  const Caught raised = catch_here([] { vorn::rt::raise_failure("raised here"); });
  VORN_ASSERT(raised.payload && raised.payload->is_text);
  VORN_ASSERT_EQ(raised.payload->text, std::string("raised here"));
  VORN_ASSERT_EQ(count(raised.report, "panicked at"), 1u);  // when raised, not again at the boundary
  VORN_ASSERT(contains(raised.report, ") panicked at tests/unit/failure_test.cpp:"));

  // A `Failure` thrown by hand is text too, and nobody reports it.
  const Caught bare = catch_here([] { throw vorn::rt::Failure("bare"); });
  VORN_ASSERT(bare.payload && bare.payload->is_text);
  VORN_ASSERT_EQ(bare.payload->text, std::string("bare"));
  VORN_ASSERT_EQ(bare.report, std::string());

  struct Case {
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*thrower)();
    bool is_text;
    const char* text;       // the payload's text when it is text
    const char* type_name;  // the payload's type otherwise
    const char* message;    // the reported message
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("disk full"); }, true, "disk full", "",
       "uncaught exception of type `std::runtime_error`: disk full"},
      {[] { throw ParseError("bad token"); }, true, "bad token", "",
       "uncaught exception of type `rt::failure::ParseError`: bad token"},
      {[] { throw std::vector<int>().at(3); }, true, nullptr, "",
       "uncaught exception of type `std::out_of_range`: "},
      {[] { throw 42; }, false, "", "int", "uncaught exception of type `int`"},
      {[] { throw Custom{7}; }, false, "", "rt::failure::Custom",
       "uncaught exception of type `rt::failure::Custom`"},
      {[] { throw "a string literal"; }, false, "", "char const*",
       "uncaught exception of type `char const*`"},
  };
  // These throws carry no source location, so the boundary's own 12:8 has to appear in the report,
  // and exactly once.
  for (const Case& c : cases) {
    const Caught caught = catch_here(c.thrower);
    VORN_ASSERT(caught.payload.has_value());
    VORN_ASSERT_EQ(caught.payload->is_text, c.is_text);
    // The text of std::out_of_range is worded by the standard library. Its row holds null here,
    // and its message stops after the colon, so only the type is fixed.
    if (c.is_text && c.text != nullptr) VORN_ASSERT_EQ(caught.payload->text, std::string(c.text));
    VORN_ASSERT_EQ(caught.payload->type_name, std::string(c.type_name));
    VORN_ASSERT_EQ(count(caught.report, "panicked at"), 1u);
    // Location, line break and message are searched as one string, so the message has to start the
    // line right after the location.
    VORN_ASSERT(contains(caught.report, ") panicked at tests/unit/boundary.cpp:12:8:\n" + std::string(c.message)));
  }

  // Nothing thrown: no payload, no report.
  const Caught fine = catch_here([] {});
  VORN_ASSERT(!fine.payload.has_value());
  VORN_ASSERT_EQ(fine.report, std::string());
}

VORN_TEST(report_names_the_thread_and_its_os_id) {
  auto buffer = std::make_shared<CaptureBuffer>();
  std::string expected_head;
  // The thread writes expected_head and the buffer's text through references to these locals; both
  // are read only after the join below.
  auto spawned = vorn::rt::spawn_thread("rt::failure::reporting worker", 256 * 1024, [&] {
    vorn::rt::set_capture_target(buffer);
    // The line after this one holds __LINE__, and raise_failure stands two lines below that.
    // Adding or removing lines between them breaks the expected location.
    expected_head = "\nthread 'rt::failure::reporting worker' (" + std::to_string(::gettid()) +
                    ") panicked at tests/unit/failure_test.cpp:" + std::to_string(__LINE__ + 2) + ":";
    (void)unit_support::with_own_record(
        [] { return vorn::rt::catch_failure([] { vorn::rt::raise_failure("worker failed"); }, {}); });
    vorn::rt::set_capture_target(nullptr);
  });
  VORN_ASSERT(spawned.ok());
  // The boundary inside the thread catches the failure, so the thread itself ends normally and
  // join gives false.
  VORN_ASSERT(!spawned.value().join());
  const std::string report = buffer->contents();
  // Comparing from position 0 also proves that nothing was printed ahead of the report, whose
  // first byte is a line break.
  VORN_ASSERT_EQ(report.substr(0, expected_head.size()), expected_head);
  VORN_ASSERT(contains(report, ":\nworker failed\n"));
}

VORN_TEST(spawned_threads_carry_full_and_os_names) {
  struct Seen {
    std::string full;
    // Linux thread names take at most 15 bytes and a terminator, so 32 is ample. Zero filling
    // leaves an empty name if the query fails, and the comparison then fails.
    char os[32] = {};
    pid_t tid = 0;
  };
  const auto observe = [](Seen& s) {
    s.full = std::string(vorn::rt::current_thread_name());
    (void)::pthread_getname_np(::pthread_self(), s.os, sizeof s.os);
    s.tid = vorn::rt::current_thread_id();
  };
  struct Case {
    const char* name;
    const char* os_name;
  };
  // The full name must survive unchanged while the system's copy is cut at 15 bytes. In the last
  // row 13 letters and the two bytes of "é" make exactly 15, so only the "z" is lost.
  const Case cases[] = {
      {"short", "short"},
      {"exactly15bytes!", "exactly15bytes!"},
      {"tests::patch_grid_uses_valid_convolution_extent", "tests::patch_gr"},
      // "é" would straddle the 15-byte cut: it is left out whole.
      {"abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"},
      {"abcdefghijklm\xC3\xA9z", "abcdefghijklm\xC3\xA9"},
  };
  for (const Case& c : cases) {
    Seen seen;
    auto spawned = vorn::rt::spawn_thread(c.name, 64 * 1024, [&] { observe(seen); });
    VORN_ASSERT(spawned.ok());
    VORN_ASSERT(!spawned.value().join());
    VORN_ASSERT_EQ(seen.full, std::string(c.name));
    VORN_ASSERT_EQ(std::string(seen.os), std::string(c.os_name));
    // The id was read inside the spawned thread, so it must differ from that of the thread running
    // the test.
    VORN_ASSERT(seen.tid != ::gettid());
  }
  // A thread nobody named.
  Seen plain;
  // Started through std::thread, so it never receives a name from spawn_thread.
  std::thread([&] { observe(plain); }).join();
  VORN_ASSERT_EQ(plain.full, std::string("<unnamed>"));
}

VORN_TEST(join_tells_an_abnormal_end) {
  // Gives what join reports: true when an exception left the body, false when it returned. With a
  // bare std::thread an escaping exception would end the whole process.
  const auto ends = [](void (*body)()) {
    auto spawned = vorn::rt::spawn_thread("rt::failure::ending", 64 * 1024, body);
    VORN_ASSERT(spawned.ok());
    return spawned.value().join();
  };
  auto buffer = std::make_shared<CaptureBuffer>();
  vorn::rt::CaptureTarget previous = vorn::rt::set_capture_target(buffer);
  VORN_ASSERT(!ends([] {}));
  VORN_ASSERT(ends([] { throw 1; }));
  VORN_ASSERT(ends([] { throw std::runtime_error("escaped"); }));
  // (A raised failure also fails the test it is raised for: here one of its own.)
  VORN_ASSERT(unit_support::with_own_record(
      [&] { return ends([] { vorn::rt::raise_failure("escaped failure"); }); }));
  vorn::rt::set_capture_target(std::move(previous));

  // A handle dropped without a join lets the thread finish on its own.
  std::atomic<bool> ran{false};
  {
    auto spawned = vorn::rt::spawn_thread("rt::failure::detached", 64 * 1024, [&] { ran = true; });
    VORN_ASSERT(spawned.ok());
  }
  while (!ran) std::this_thread::yield();
}

VORN_TEST(stack_size_is_at_least_the_one_asked_for) {
  // One byte is below any usable stack, 100000 is not a multiple of a 4096-byte page, and the last
  // is 8 MiB. The first two can only be met by rounding up.
  for (std::size_t asked : {std::size_t{1}, std::size_t{100000}, std::size_t{8} << 20}) {
    // Stays 0 if the attributes cannot be read, which then fails the comparison, since each size
    // asked for is at least 1.
    std::size_t got = 0;
    auto spawned = vorn::rt::spawn_thread("rt::failure::stack", asked, [&] {
      pthread_attr_t attr;
      if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
        (void)::pthread_attr_getstacksize(&attr, &got);
        (void)::pthread_attr_destroy(&attr);
      }
    });
    VORN_ASSERT(spawned.ok());
    VORN_ASSERT(!spawned.value().join());
    VORN_ASSERT(got >= asked);
  }
  // A stack no system can give is an error with its errno, not a crash.
  auto impossible = vorn::rt::spawn_thread("rt::failure::huge", std::size_t{1} << 62, [] {});
  VORN_ASSERT(!impossible.ok());
  VORN_ASSERT(impossible.error().os_code != 0);
  VORN_ASSERT(contains(impossible.error().message, "(os error "));
}

VORN_TEST(concurrent_writers_never_split_a_write) {
  auto buffer = std::make_shared<CaptureBuffer>();
  // Must stay below 10: the check below reads the writer's number as a single digit.
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([buffer, t] {
      vorn::rt::set_capture_target(buffer);
      // "writer " is seven bytes long, which puts the number at index 7. The letter run repeats
      // the identity: writer 2 sends 40 times "c", so a mix of two writers shows up.
      const std::string line = "writer " + std::to_string(t) + " " + std::string(40, 'a' + t) + "\n";
      for (int i = 0; i < kLines; ++i) {
        // Each writer sends 500 of its 2000 lines by each of the four routes. The line goes out
        // with its line break in one call, since two calls could let another writer in between.
        switch (i % 4) {
          case 0: std::cout << line; break;
          case 1: std::cerr << line; break;
          case 2: vorn::rt::print_out(line); break;
          case 3: vorn::rt::print_err(line); break;
        }
      }
      vorn::rt::set_capture_target(nullptr);
    });
  }
  for (std::thread& t : threads) t.join();
  const std::string all = buffer->contents();
  std::vector<int> seen(kThreads, 0);
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\n', start);
    // A missing final line break would mean that the last write was cut short.
    VORN_ASSERT(end != std::string::npos);
    const std::string line = all.substr(start, end - start);
    const int t = line[7] - '0';
    VORN_ASSERT(t >= 0 && t < kThreads);
    VORN_ASSERT_EQ(line, "writer " + std::to_string(t) + " " + std::string(40, 'a' + t));
    ++seen[t];
    start = end + 1;
  }
  // Exactly 2000 intact lines per writer shows that none was lost or doubled; their order is left
  // open.
  for (int n : seen) VORN_ASSERT_EQ(n, kLines);
  // take() empties the buffer.
  VORN_ASSERT_EQ(buffer->take().size(), all.size());
  VORN_ASSERT_EQ(buffer->contents(), std::string());
}

VORN_TEST(capture_buffer_keeps_every_byte_as_it_grows) {
  CaptureBuffer buffer;
  std::string expected;
  // Pieces of many sizes, from a few bytes through the jump from doubling
  // to a large reservation, and across several of its 2 MiB blocks.
  for (std::size_t i = 0; expected.size() < (std::size_t{9} << 20); ++i) {
    // Sizes run from 1 to 70000 and jump about: 1, 7920, 15839 and so on, then 1272 at i = 9.
    // Neighbouring pieces differ in their letter, so swapped or missing pieces change the result.
    const std::string piece((i * 7919) % 70000 + 1, static_cast<char>('a' + i % 26));
    buffer.append(piece);
    expected += piece;
  }
  VORN_ASSERT(buffer.contents() == expected);
  std::string copy;
  // Both ways of reading leave the buffer as it was, for the take below still has to return
  // everything.
  VORN_ASSERT(buffer.try_contents(copy));
  VORN_ASSERT(copy == expected);
  VORN_ASSERT(buffer.take() == expected);
  VORN_ASSERT_EQ(buffer.contents(), std::string());
  buffer.append("after take");
  // An empty append adds nothing and must not disturb what is there.
  buffer.append("");
  VORN_ASSERT_EQ(buffer.contents(), std::string("after take"));
  // After a take the buffer grows again from the start.
  const std::string again(std::size_t{3} << 20, 'z');
  buffer.append(again);
  VORN_ASSERT(buffer.take() == "after take" + again);
}

VORN_TEST(capture_buffer_readers_and_later_writers_come_after_the_owner_s_bytes) {
  auto buffer = std::make_shared<CaptureBuffer>();
  vorn::rt::CaptureTarget previous = vorn::rt::set_capture_target(buffer);
  std::cout << "a";
  std::string seen;
  // The bytes written through std::cout must be visible to another thread without a flush. Joining
  // at once fixes the order of the steps.
  std::thread([&] { seen = buffer->contents(); }).join();
  VORN_ASSERT_EQ(seen, std::string("a"));
  std::cout << "b";
  std::thread([&] { buffer->append("c"); }).join();
  std::cout << "d" << std::string(20000, 'e');
  // With the target removed, the same thread appends directly; "f" must still land behind the
  // 20000 bytes it sent through std::cout.
  vorn::rt::set_capture_target(nullptr);
  buffer->append("f");
  vorn::rt::set_capture_target(buffer);
  std::cout << "g";
  vorn::rt::set_capture_target(std::move(previous));
  VORN_ASSERT(buffer->take() == "abcd" + std::string(20000, 'e') + "fg");
}

VORN_TEST(capture_buffer_taken_for_the_last_time_drops_later_writes) {
  auto buffer = std::make_shared<CaptureBuffer>();
  vorn::rt::CaptureTarget previous = vorn::rt::set_capture_target(buffer);
  std::cout << "kept";
  std::thread([&] { buffer->append(" and kept"); }).join();
  // Returns the bytes of both threads, and closes the buffer for good, unlike take(), after which
  // writing can go on.
  VORN_ASSERT_EQ(buffer->take_final(), std::string("kept and kept"));
  // Its owner and any other thread may go on writing: nothing is kept.
  std::cout << "dropped" << std::string(20000, 'd');
  std::thread([&] { buffer->append("dropped too"); }).join();
  vorn::rt::set_capture_target(std::move(previous));
  // A direct append from the former owner is dropped as well, now that the buffer is no longer its
  // target.
  buffer->append("and this");
  VORN_ASSERT_EQ(buffer->contents(), std::string());
  VORN_ASSERT_EQ(buffer->take(), std::string());
}

VORN_TEST(capture_buffer_taken_while_its_owner_writes_loses_and_repeats_nothing) {
  auto buffer = std::make_shared<CaptureBuffer>();
  constexpr int kLines = 200000;
  std::atomic<bool> done{false};
  // Belongs to the reader until it is joined, and only then to this thread, so it needs no lock.
  std::string taken;
  std::thread reader([&] {
    while (!done.load()) taken += buffer->take();
  });
  std::string expected;
  vorn::rt::CaptureTarget previous = vorn::rt::set_capture_target(buffer);
  for (int i = 0; i < kLines; ++i) {
    const std::string line = "line " + std::to_string(i) + "\n";
    std::cout << line;
    expected += line;
  }
  vorn::rt::set_capture_target(std::move(previous));
  // Set only after the last line is written. The reader may still see it before taking the final
  // lines, so one more take follows the join.
  done = true;
  reader.join();
  taken += buffer->take();
  // Equality covers order too: the pieces, joined in the order they were taken, must give the
  // written text.
  VORN_ASSERT(taken == expected);
}

}  // namespace rt::failure
