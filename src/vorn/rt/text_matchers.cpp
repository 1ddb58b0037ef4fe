// Regular expressions for the text matchers, POSIX extended ones as the
// C library compiles them.
#include "vorn/rt/text_matchers.hpp"

#include <regex.h>

#include <string>

namespace vorn::detail {

namespace {

class Compiled {
 public:
  explicit Compiled(const std::string& pattern) : status_(regcomp(&re_, pattern.c_str(), REG_EXTENDED)) {}
  ~Compiled() {
    if (status_ == 0) regfree(&re_);
  }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;

  int status() const { return status_; }
  const regex_t* get() const { return &re_; }

 private:
  regex_t re_{};
  int status_;
};

}  // namespace

std::string regex_error(const std::string& pattern) {
  const Compiled re(pattern);
  if (re.status() == 0) return {};
  char text[256];
  regerror(re.status(), re.get(), text, sizeof text);
  return text;
}

bool regex_matches(const std::string& pattern, TextView text, bool whole) {
  if (text.null) return false;
  const Compiled re(pattern);
  if (re.status() != 0) return false;
  const std::string subject(text.text.data, text.text.size);
  const char* s = subject.c_str();
  if (!whole) return regexec(re.get(), s, 0, nullptr, 0) == 0;
  // The leftmost longest match must span the whole text: anchored at both
  // ends so that a shorter alternative found first does not decide.
  const Compiled anchored("^(" + pattern + ")$");
  if (anchored.status() != 0) return false;
  return regexec(anchored.get(), s, 0, nullptr, 0) == 0;
}

}  // namespace vorn::detail
