// A test's captured output, held once however many parts of the report keep
// it (the tally for the console sections, the JUnit document).
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace vorn::runner {

// Immutable bytes shared by reference; copies share the one buffer, which is
// freed with its last holder. Reads as a `const std::string&`.
class SharedOutput {
 public:
  SharedOutput() = default;
  // Takes the bytes over (moved in, not copied, from an rvalue).
  SharedOutput(std::string bytes)  // NOLINT: implicit, as the text it holds
      : bytes_(bytes.empty() ? nullptr : std::make_shared<const std::string>(std::move(bytes))) {}
  SharedOutput(const char* bytes) : SharedOutput(std::string(bytes)) {}  // NOLINT

  const std::string& str() const { return bytes_ ? *bytes_ : empty_string(); }
  operator const std::string&() const { return str(); }  // NOLINT
  bool empty() const { return !bytes_; }
  // Lets go of this holder's share.
  void release() { bytes_.reset(); }

 private:
  static const std::string& empty_string() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> bytes_;
};

}  // namespace vorn::runner
