// The output streams every build has: standard output and a string.
#include "vorn/runner/output_stream.hpp"

#include "vorn/rt/print.hpp"

namespace vorn::runner {

// Standard output forwards each call to rt::Stdout and returns its result, so write errors reach
// the caller. The string destination just appends, so its operations always report success and
// flushing has nothing to do.
OutputStream::~OutputStream() = default;

namespace {

class StandardOutput final : public OutputStream {
 public:
  rt::Result<void> write(std::string_view text) override { return rt::Stdout::get().write(text); }
  rt::Result<void> write_whole(std::string_view text) override {
    return rt::Stdout::get().write_whole(text);
  }
  rt::Result<void> flush() override { return rt::Stdout::get().flush(); }
};

}  // namespace

OutputStream& standard_output() {
  // Initialised once on first use, even with several threads calling; leaving it undestroyed keeps
  // the reference valid during static destruction.
  static StandardOutput* const out = new StandardOutput();  // never destroyed
  return *out;
}

rt::Result<void> StringOutput::write(std::string_view piece) {
  text += piece;
  return {};
}

rt::Result<void> StringOutput::write_whole(std::string_view piece) {
  text += piece;
  return {};
}

rt::Result<void> StringOutput::flush() { return {}; }

}  // namespace vorn::runner
