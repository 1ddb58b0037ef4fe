// Where a writer's text goes: an interface, with standard output and a
// string as the two destinations every build has.
#pragma once

#include <string>
#include <string_view>

#include "vorn/rt/result.hpp"

namespace vorn::runner {

// Where a writer's text goes: standard output in the executable, a string in
// unit tests.
class OutputStream {
 public:
  virtual ~OutputStream();
  // Writes text; a line-buffered stream passes on whole lines at once.
  virtual rt::Result<void> write(std::string_view text) = 0;
  // Writes `text` to the destination in a single write call.
  virtual rt::Result<void> write_whole(std::string_view text) = 0;
  virtual rt::Result<void> flush() = 0;
};

// The process's standard output (rt::Stdout).
OutputStream& standard_output();

// An output stream that collects everything in a string.
class StringOutput final : public OutputStream {
 public:
  rt::Result<void> write(std::string_view text) override;
  rt::Result<void> write_whole(std::string_view text) override;
  rt::Result<void> flush() override;
  std::string text;
};

}  // namespace vorn::runner
