// Fuzz target: the environment variables the runner reads besides those of
// the command line (the run_options target has those): the build
// protocol's, the hard time limit and the stack size of new threads.
//
// - read_test_protocol, for a run and for a listing, agrees with an
//   independent reading: the empty text is unset; both shard variables or
//   neither, each by the number rule, the total positive and the index below
//   it, a total of 1 no shard; each refusal with its documented text.
// - test_timeout_from_env gives the number, or fails the main thread with
//   "VORN_TEST_TIMEOUT is `{value}`, should be a positive integer."; a value
//   that is not valid UTF-8 counts as unset.
// - default_stack_size is the decimal number of bytes VORN_MIN_STACK holds,
//   else 2 MiB.
//
// Input: NUL-separated pieces; a piece's first byte chooses the variable,
// the rest is its value (a later piece for the same variable wins).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>

#include "common.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/thread.hpp"
#include "vorn/runner/build_protocol.hpp"
#include "vorn/runner/command_line.hpp"

using namespace vorn::runner;

namespace {

const char* const kVariables[] = {
    "TEST_TOTAL_SHARDS",        "TEST_SHARD_INDEX", "TEST_SHARD_STATUS_FILE", "XML_OUTPUT_FILE",
    "TEST_PREMATURE_EXIT_FILE", "TESTBRIDGE_TEST_ONLY", "VORN_TEST_TIMEOUT", "VORN_MIN_STACK",
};
constexpr std::size_t kCount = sizeof kVariables / sizeof *kVariables;

struct AbortSeen {
  std::string message;
};

void throwing_hook(const vorn::rt::FailureReport& report) { throw AbortSeen{std::string(report.message)}; }

struct Want {
  std::optional<std::string> error;
  TestProtocol protocol;
};

Want reference_protocol(const std::optional<std::string> (&values)[kCount], bool for_run) {
  auto get = [&](std::size_t i) -> std::optional<std::string> {
    if (!values[i] || values[i]->empty()) return std::nullopt;
    return values[i];
  };
  Want w;
  if (for_run) {
    const auto total = get(0), index = get(1);
    if (total || index) {
      std::optional<std::uint64_t> t;
      if (total) {
        t = fuzz::reference_number(*total).value;
        if (!t || *t == 0) return {"TEST_TOTAL_SHARDS is `" + *total + "`, should be a positive integer", {}};
      }
      if (!index) return {"TEST_TOTAL_SHARDS is `" + *total + "`, but TEST_SHARD_INDEX is not set", {}};
      if (!total) return {"TEST_SHARD_INDEX is `" + *index + "`, but TEST_TOTAL_SHARDS is not set", {}};
      const auto i = fuzz::reference_number(*index).value;
      if (!i || *i >= *t)
        return {"TEST_SHARD_INDEX is `" + *index + "`, should be an integer in [0, " + std::to_string(*t) +
                    ") (TEST_TOTAL_SHARDS is `" + *total + "`)",
                {}};
      if (*t > 1) w.protocol.shard = Shard{*i, *t};
    }
    w.protocol.shard_status_file = get(2);
    w.protocol.xml_output_file = get(3);
  }
  w.protocol.premature_exit_file = get(4);
  w.protocol.test_filter = get(5);
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::rt::set_report_hook(&throwing_hook);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  std::optional<std::string> values[kCount];
  for (const std::string& piece : fuzz::split_nul({reinterpret_cast<const char*>(data), size})) {
    if (piece.empty()) continue;
    values[static_cast<unsigned char>(piece[0]) % kCount] = piece.substr(1);
  }
  std::string where;
  for (std::size_t i = 0; i < kCount; ++i)
    if (values[i]) where += std::string(kVariables[i]) + "=" + fuzz::printable(*values[i]) + "\n";
  // What the process environment would give: a value that is not UTF-8 is unset.
  std::optional<std::string> seen[kCount];
  for (std::size_t i = 0; i < kCount; ++i)
    if (values[i] && fuzz::reference_valid_utf8(*values[i])) seen[i] = values[i];

  for (const bool for_run : {true, false}) {
    const Want want = reference_protocol(seen, for_run);
    const vorn::rt::Result<TestProtocol> got = read_test_protocol(
        [&](const char* name) -> std::optional<std::string> {
          for (std::size_t i = 0; i < kCount; ++i)
            if (std::string_view(name) == kVariables[i]) return seen[i];
          return std::nullopt;
        },
        for_run);
    const std::string w = where + (for_run ? "(run)" : "(listing)");
    FUZZ_CHECK(got.ok() == !want.error, w + "\nwant " + fuzz::printable(want.error.value_or("no error")) +
                                            "\ngot " + (got.ok() ? "no error" : fuzz::printable(got.error().message)));
    if (!got.ok()) {
      FUZZ_CHECK(got.error().message == *want.error, w + "\ngot  " + fuzz::printable(got.error().message) +
                                                         "\nwant " + fuzz::printable(*want.error));
      continue;
    }
    const TestProtocol& p = got.value();
    FUZZ_CHECK(p.shard.has_value() == want.protocol.shard.has_value(), w);
    if (p.shard) FUZZ_CHECK(p.shard->index == want.protocol.shard->index && p.shard->total == want.protocol.shard->total, w);
    FUZZ_CHECK(p.shard_status_file == want.protocol.shard_status_file, w);
    FUZZ_CHECK(p.xml_output_file == want.protocol.xml_output_file, w);
    FUZZ_CHECK(p.premature_exit_file == want.protocol.premature_exit_file, w);
    FUZZ_CHECK(p.test_filter == want.protocol.test_filter, w);
  }

  for (std::size_t i : {6, 7}) {
    if (values[i] && values[i]->find('\0') == std::string::npos) setenv(kVariables[i], values[i]->c_str(), 1);
    else unsetenv(kVariables[i]);
  }

  // The hard time limit.
  {
    std::optional<std::string> want_abort;
    std::optional<std::uint64_t> want;
    if (const auto& v = seen[6]) {
      const auto n = fuzz::reference_number(*v);
      if (n.value && *n.value > 0) want = n.value;
      else want_abort = "VORN_TEST_TIMEOUT is `" + *v + "`, should be a positive integer.";
    }
    try {
      const std::optional<std::uint64_t> got = test_timeout_from_env();
      FUZZ_CHECK(!want_abort, where + "\nno abort; want " + fuzz::printable(*want_abort));
      FUZZ_CHECK(got == want, where);
    } catch (const AbortSeen& a) {
      FUZZ_CHECK(want_abort && a.message == *want_abort, where + "\naborted: " + fuzz::printable(a.message));
    }
  }

  // The stack size of new threads.
  {
    std::size_t want = 2 * 1024 * 1024;
    if (const auto& v = seen[7]; v && !v->empty() && v->find_first_not_of("0123456789") == std::string::npos) {
      unsigned __int128 n = 0;
      for (char c : *v)
        if (n <= SIZE_MAX) n = n * 10 + static_cast<unsigned>(c - '0');
      if (n <= SIZE_MAX) want = static_cast<std::size_t>(n);
    }
    const std::size_t got = vorn::rt::default_stack_size();
    FUZZ_CHECK(got == want, where + "\ngot " + std::to_string(got) + ", want " + std::to_string(want));
  }
  return 0;
}
