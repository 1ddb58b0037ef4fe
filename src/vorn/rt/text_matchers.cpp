// Regular expressions for the text matchers, POSIX extended ones as the
// C library compiles them.
#include "vorn/rt/text_matchers.hpp"

#include <regex.h>

#include <cstring>
#include <string>

#include "vorn/rt/check.hpp"
#include "vorn/rt/repr.hpp"
#include "vorn/rt/text_buffer.hpp"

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

void fail_bad_regex(const std::string& pattern, const std::string& error, vorn::detail::SourceSite where) {
  rt::TextBuffer shown;
  rt::repr_into(shown, pattern);
  std::string message = "the regular expression ";
  message.append(shown.data(), shown.size());
  message += " does not compile: " + error;
  fail_check(rt::TextRef(message.data(), message.size()), where);
}

bool regex_matches(const std::string& pattern, TextView text, bool whole) {
  if (text.null) return false;
  const Compiled re(pattern);
  if (re.status() != 0) return false;
  const std::string subject(text.text.data, text.text.size);
  const char* s = subject.c_str();
  if (!whole) return regexec(re.get(), s, 0, nullptr, 0) == 0;
  // POSIX matching finds the leftmost match and, of those starting there,
  // the longest: a match of the whole text, when there is one, is that one.
  // (Wrapping the pattern in "^(...)$" would change what an unbalanced ')'
  // or a back-reference in it means.)
  regmatch_t match{};
  if (regexec(re.get(), s, 1, &match, 0) != 0) return false;
  return match.rm_so == 0 && static_cast<std::size_t>(match.rm_eo) == std::strlen(s);
}

}  // namespace vorn::detail
