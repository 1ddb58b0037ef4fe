// The build-system protocol: the variables, the shard, and the files left
// behind for the caller.
#include "vorn/runner/build_protocol.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <variant>

#include "vorn/rt/process.hpp"
#include "vorn/runner/file_writer.hpp"
#include "vorn/runner/option_values.hpp"
#include "vorn/runner/output_stream.hpp"

namespace vorn::runner {

namespace {

// Turns environment variables into a checked TestProtocol and does the file work that it asks for.
// read_test_protocol validates the shard pair, and deal_shard then cuts the selected tests down to
// that shard. The marker files are opened through open_for_marking and closed at once, since their
// existence or timestamp is the whole message. A ReportFile instead keeps a buffered stream open
// until commit, which must come last because it closes that stream and moves the finished file
// into place. Failed file operations pass through file_error, so their messages share one shape.
constexpr const char* kTotalShardsVar = "TEST_TOTAL_SHARDS";
constexpr const char* kShardIndexVar = "TEST_SHARD_INDEX";
constexpr const char* kShardStatusVar = "TEST_SHARD_STATUS_FILE";
constexpr const char* kXmlOutputVar = "XML_OUTPUT_FILE";
constexpr const char* kPrematureExitVar = "TEST_PREMATURE_EXIT_FILE";
constexpr const char* kTestFilterVar = "TESTBRIDGE_TEST_ONLY";

// A count by the number rule of option values; nothing when the text is not one.
std::optional<std::uint64_t> parse_count(std::string_view text) {
  // parse_number yields either the number or a text saying why it refused. That text is dropped
  // here because the callers quote the variable and its value instead.
  const auto n = parse_number(text);
  if (const auto* value = std::get_if<std::uint64_t>(&n)) return *value;
  return std::nullopt;
}

// Puts the action and path in front of the system's message, for example "cannot create the shard
// status file `p`: it is a FIFO that no process has open for reading".
rt::Error file_error(int errnum, std::string_view what, const std::string& path) {
  rt::Error error = rt::os_error(errnum);
  // What ENXIO means for the files opened here (without waiting).
  if (errnum == ENXIO) error.message = "it is a FIFO that no process has open for reading";
  error.message = std::string(what) + " `" + path + "`: " + error.message;
  return error;
}

// Opens without blocking (a FIFO with no reader is an error, not a hang) and
// without making a terminal the controlling one.
int open_for_marking(const std::string& path) {
  // There is no O_TRUNC, so an existing file keeps its contents. A signal arriving during the open
  // only repeats it. On failure the result is negative and errno still holds the cause, so callers
  // must read it before making another call.
  int fd;
  do {
    fd = ::openat(start_directory(), path.c_str(),
                  O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// ---- The report file ---------------------------------------------------------

// A report file's stream: buffered, handed to the file by `flush` or a full
// buffer.
class FileOutput final : public OutputStream {
 public:
  FileOutput(FileWriter file, std::string path, std::string label)
      : file_(std::move(file)), path_(std::move(path)), label_(std::move(label)) {}

  rt::Result<void> write(std::string_view text) override {
    buffer_.append(text);
    if (buffer_.size() >= kBufferSize) return flush();
    return {};
  }
  // Nothing extra is needed to keep the text together: write appends all of it before it considers
  // flushing, so the buffer never splits it.
  rt::Result<void> write_whole(std::string_view text) override { return write(text); }

  rt::Result<void> flush() override {
    rt::Result<void> written = file_.write(buffer_);
    buffer_.clear();
    // path_ is the path the caller asked for, even while the bytes go to the partial file, so the
    // message names a file the user knows.
    if (!written.ok())
      return file_error(written.error().os_code, "cannot write the " + label_, path_);
    return {};
  }

 private:
  // A threshold for flushing, not a cap. With 65,000 bytes waiting, a write of 1,000 makes 66,000,
  // which passes 65,536 and sends everything at once.
  static constexpr std::size_t kBufferSize = 64 * 1024;
  FileWriter file_;
  std::string path_;
  std::string label_;
  std::string buffer_;
};

}  // namespace

rt::Result<TestProtocol> read_test_protocol(const EnvLookup& env, bool for_run) {
  // The empty text counts as unset: it is how most callers clear a variable.
  const auto get = [&env](const char* name) -> std::optional<std::string> {
    std::optional<std::string> value = env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
  };

  TestProtocol protocol;
  // A listing skips this block, so a malformed shard variable cannot make it fail.
  if (for_run) {
    const std::optional<std::string> total_text = get(kTotalShardsVar);
    const std::optional<std::string> index_text = get(kShardIndexVar);
    if (total_text || index_text) {
      std::optional<std::uint64_t> total;
      if (total_text) {
        total = parse_count(*total_text);
        if (!total || *total == 0)
          return rt::Error{std::string(kTotalShardsVar) + " is `" + *total_text +
                           "`, should be a positive integer"};
      }
      // At least one of the two is set here, so a missing index means the total is present and can
      // be quoted. The next check is the mirror case, and after both of them *total is valid.
      if (!index_text)
        return rt::Error{std::string(kTotalShardsVar) + " is `" + *total_text + "`, but " +
                         kShardIndexVar + " is not set"};
      if (!total_text)
        return rt::Error{std::string(kShardIndexVar) + " is `" + *index_text + "`, but " +
                         kTotalShardsVar + " is not set"};
      const std::optional<std::uint64_t> index = parse_count(*index_text);
      if (!index || *index >= *total)
        return rt::Error{std::string(kShardIndexVar) + " is `" + *index_text +
                         "`, should be an integer in [0, " + std::to_string(*total) + ") (" +
                         kTotalShardsVar + " is `" + *total_text + "`)"};
      // A total of 1 still had its index checked, so only index 0 gets this far. With a total of
      // 4, index 3 is accepted and index 4 is refused.
      if (*total > 1) protocol.shard = Shard{*index, *total};
    }
    protocol.shard_status_file = get(kShardStatusVar);
    protocol.xml_output_file = get(kXmlOutputVar);
  }
  protocol.premature_exit_file = get(kPrematureExitVar);
  protocol.test_filter = get(kTestFilterVar);
  return protocol;
}

rt::Result<TestProtocol> read_test_protocol(bool for_run) {
  return read_test_protocol([](const char* name) { return rt::env_var(name); }, for_run);
}

// Compacts the vector in place: kept never runs ahead of position, so no entry is overwritten
// before it has been looked at. For shard 1 of 2 and five entries, positions 1 and 3 move to 0 and
// 1, and the resize drops the rest.
std::vector<TestEntry> deal_shard(const Shard& shard, std::vector<TestEntry> selected) {
  std::size_t kept = 0;
  for (std::size_t position = 0; position < selected.size(); ++position) {
    if (!shard.owns(position)) continue;
    // Skips moving an entry onto itself, which could leave it emptied.
    if (kept != position) selected[kept] = std::move(selected[position]);
    ++kept;
  }
  selected.resize(kept);
  return selected;
}

rt::Result<void> touch_shard_status_file(const std::string& path) {
  const int fd = open_for_marking(path);
  if (fd < 0) return file_error(errno, "cannot create the shard status file", path);
  // Both times to now; an existing file's contents stay as they are.
  const int touched = ::futimens(fd, nullptr);
  // Saved before close, which may overwrite errno.
  const int errnum = errno;
  ::close(fd);
  if (touched != 0) return file_error(errnum, "cannot update the shard status file", path);
  return {};
}

// Only the path is kept, for remove to use later. A file already at the path is accepted as the
// marker and will be removed like a new one.
rt::Result<PrematureExitFile> PrematureExitFile::create(const std::string& path) {
  const int fd = open_for_marking(path);
  if (fd < 0) return file_error(errno, "cannot create the premature-exit file", path);
  ::close(fd);
  return PrematureExitFile(path);
}

rt::Result<void> PrematureExitFile::remove() {
  if (!path_) return {};
  const std::string path = std::move(*path_);
  // Forgotten before the unlink is tried, so a second call does nothing even if this one fails.
  path_.reset();
  if (::unlinkat(start_directory(), path.c_str(), 0) != 0 && errno != ENOENT)
    return file_error(errno, "cannot remove the premature-exit file", path);
  return {};
}

namespace {

// Used by both create and commit, which must agree on the name. Staying in the same directory lets
// the rename replace the path in one step.
std::string partial_path(const std::string& path) { return path + ".partial"; }

}  // namespace

rt::Result<ReportFile> ReportFile::create(const std::string& path, std::string_view label) {
  // Only a plain file (or none) is replaced; a device, a pipe or a symbolic
  // link is written in place, as given.
  struct stat st;
  // Without AT_SYMLINK_NOFOLLOW a link to a plain file would look like a plain file, and the link
  // itself would be deleted. If the lookup fails for a reason other than a missing file, nothing
  // is removed and the open below works on the path itself.
  const bool replace =
      ::fstatat(start_directory(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0
          ? errno == ENOENT
          : S_ISREG(st.st_mode);
  // A report left from an earlier run must not pass for this one's.
  if (replace && ::unlinkat(start_directory(), path.c_str(), 0) != 0 && errno != ENOENT)
    return file_error(errno, "cannot replace the " + std::string(label), path);
  const std::string target = replace ? partial_path(path) : path;
  // O_TRUNC empties a partial file left by a run that ended before its commit.
  rt::Result<FileWriter> file = FileWriter::open(target, O_CREAT | O_TRUNC | O_NOCTTY);
  if (!file.ok())
    return file_error(file.error().os_code, "cannot create the " + std::string(label), path);
  return ReportFile(
      std::make_unique<FileOutput>(std::move(file).value(), path, std::string(label)), path,
      std::string(label), replace);
}

ReportFile::ReportFile(std::unique_ptr<OutputStream> out, std::string path, std::string label,
                       bool rename_at_commit)
    : out_(std::move(out)),
      path_(std::move(path)),
      label_(std::move(label)),
      rename_at_commit_(rename_at_commit) {}
// The moves and the destructor are defined here because the header only declares OutputStream, and
// unique_ptr needs the complete type to delete it.
ReportFile::ReportFile(ReportFile&&) noexcept = default;
ReportFile& ReportFile::operator=(ReportFile&&) noexcept = default;
ReportFile::~ReportFile() = default;

OutputStream& ReportFile::stream() { return *out_; }

// A second call finds no stream and succeeds without doing anything. If the flush fails, the
// rename is skipped, so an incomplete report does not appear under the final name.
rt::Result<void> ReportFile::commit() {
  if (!out_) return {};
  rt::Result<void> flushed = out_->flush();
  out_.reset();  // closes the file
  if (!flushed.ok()) return flushed;
  if (rename_at_commit_ && ::renameat(start_directory(), partial_path(path_).c_str(),
                                      start_directory(), path_.c_str()) != 0)
    return file_error(errno, "cannot write the " + label_, path_);
  return {};
}

// The array is static, so the returned span stays valid after the call. The shard numbers and the
// filter are left out because they name no file; a new variable that names an output file belongs
// in this list.
std::span<const std::string_view> protocol_file_variables() {
  static constexpr std::string_view kNames[] = {kShardStatusVar, kXmlOutputVar, kPrematureExitVar};
  return kNames;
}

}  // namespace vorn::runner
