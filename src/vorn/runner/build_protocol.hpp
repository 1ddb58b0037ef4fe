// The protocol between a test executable and the build system or CI engine
// that runs it: environment variables that ask for one shard of the tests, a
// default filter, and files to leave behind.
//
//   TEST_TOTAL_SHARDS, TEST_SHARD_INDEX
//       run only shard INDEX of TOTAL: the k-th selected test (0-based, in
//       table order) runs on shard k % TOTAL; the others count as filtered
//       out. Both or neither must be set. Runs only; a listing ignores them.
//   TEST_SHARD_STATUS_FILE
//       created, or its modification time updated, when a run starts.
//   XML_OUTPUT_FILE
//       a run also writes its JUnit document to this file.
//   TEST_PREMATURE_EXIT_FILE
//       created when a run or listing starts and removed when it ends
//       normally; left behind when the process dies on the way.
//   TESTBRIDGE_TEST_ONLY
//       the name filter when the command line gives none.
//
// A variable set to the empty text counts as unset, as does one whose value
// is not valid UTF-8. A bad value is reported as "error: ..." with status
// 101 before anything is printed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorn/rt/result.hpp"
#include "vorn/runner/registration.hpp"
#include "vorn/runner/run_options.hpp"

namespace vorn::runner {

class OutputStream;

// What the environment asks of this process.
struct TestProtocol {
  std::optional<Shard> shard;  // absent: every selected test runs (also for total 1)
  std::optional<std::string> shard_status_file;
  std::optional<std::string> xml_output_file;
  std::optional<std::string> premature_exit_file;
  std::optional<std::string> test_filter;
};

// The variables that name files the protocol writes: a process that must
// leave the caller's files alone (a death test's child) starts without them.
std::span<const std::string_view> protocol_file_variables();

// Looks a variable up: its value, or nothing when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads and checks the protocol's variables. The shard variables are read
// only when `for_run` is set. The error's message is the text of the error
// line without its "error: " prefix.
rt::Result<TestProtocol> read_test_protocol(const EnvLookup& env, bool for_run);
// The same, from the process environment.
rt::Result<TestProtocol> read_test_protocol(bool for_run);

// Keeps the entries of `shard`, in their order.
std::vector<TestEntry> deal_shard(const Shard& shard, std::vector<TestEntry> selected);

// Creates the shard status file, or updates its modification time (and
// keeps its contents) when it exists.
rt::Result<void> touch_shard_status_file(const std::string& path);

// The file that tells the caller the process ended on the way: created at
// the start, removed at a normal end. The destructor removes nothing, since
// a process that ends through `exit_process` runs no destructors anyway.
class PrematureExitFile {
 public:
  PrematureExitFile() = default;
  static rt::Result<PrematureExitFile> create(const std::string& path);
  // Removes the file (once; a file already gone is no error).
  rt::Result<void> remove();

 private:
  explicit PrematureExitFile(std::string path) : path_(std::move(path)) {}
  std::optional<std::string> path_;
};

// A report file that appears at its path only when complete. It is written
// under the temporary name "{path}.partial" beside it (created or truncated,
// mode 0666 before the umask) and moved into place by `commit`; a file that
// was at the path is removed at creation. A process that dies on the way so
// leaves no report behind, and the engine that ran it writes its own. A path
// naming something other than a plain file (a device, a pipe, a symbolic
// link) is written in place. Writes go through a buffer that `flush` (or a
// full buffer) hands to the file. Errors name the file as "the {label}
// `{path}`".
class ReportFile {
 public:
  static rt::Result<ReportFile> create(const std::string& path, std::string_view label);
  ReportFile(ReportFile&&) noexcept;
  ReportFile& operator=(ReportFile&&) noexcept;
  ~ReportFile();

  // Where the report is written; not to be used after `commit`.
  OutputStream& stream();
  // Flushes, closes and renames the file into place.
  rt::Result<void> commit();

 private:
  ReportFile(std::unique_ptr<OutputStream> out, std::string path, std::string label,
             bool rename_at_commit);
  std::unique_ptr<OutputStream> out_;
  std::string path_;
  std::string label_;
  bool rename_at_commit_;
};

}  // namespace vorn::runner
