// Helpers shared by the fuzz targets: a failing check that tells what broke,
// splitting an input into arguments, and small reference implementations of
// UTF-8 rules written independently of the runner's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace fuzz {

inline std::string printable(std::string_view s) {
  std::string out;
  static const char* hex = "0123456789abcdef";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Standard error as it was at start, kept open when the fuzzer is asked to
// close the target's own (-close_fd_mask=2).
inline const int saved_stderr = dup(2);

[[noreturn]] inline void fail(const char* what, int line, std::string_view detail = {}) {
  std::string text = "\nPROPERTY FAILED (line " + std::to_string(line) + "): " + what + "\n";
  if (!detail.empty()) text += std::string(detail) + "\n";
  int fd = saved_stderr >= 0 ? saved_stderr : 2;
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::abort();
}

#define FUZZ_CHECK(cond, ...)                                        \
  do {                                                               \
    if (!(cond)) ::fuzz::fail(#cond, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
  } while (0)

// Splits bytes at NUL into pieces (an argument can hold every byte but NUL).
inline std::vector<std::string> split_nul(std::string_view data) {
  std::vector<std::string> out;
  if (data.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = data.find('\0', start);
    if (end == std::string_view::npos) {
      out.emplace_back(data.substr(start));
      break;
    }
    out.emplace_back(data.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

inline void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes UTF-8 after the Unicode Standard's table of well-formed byte
// sequences, one U+FFFD per maximal ill-formed subpart. Also gives the code
// points when `cps` is given (U+FFFD for each replacement).
inline std::string reference_decode(std::string_view s, std::vector<std::uint32_t>* cps = nullptr) {
  std::string out;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  auto bad = [&] {
    out += "\xEF\xBF\xBD";
    if (cps) cps->push_back(0xFFFD);
  };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      if (cps) cps->push_back(b);
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b == 0xE0) {
      len = 3, lo = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      len = 3;
    } else if (b == 0xED) {
      len = 3, hi = 0x9F;
    } else if (b == 0xF0) {
      len = 4, lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      len = 4;
    } else if (b == 0xF4) {
      len = 4, hi = 0x8F;
    } else {
      bad();
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 1; k < len; ++k, ++j) {
      unsigned char lo_k = k == 1 ? lo : 0x80, hi_k = k == 1 ? hi : 0xBF;
      if (j >= n || byte(j) < lo_k || byte(j) > hi_k) {
        ok = false;
        break;
      }
    }
    if (!ok) {
      bad();
      i = j;
      continue;
    }
    out.append(s.substr(i, len));
    if (cps) {
      std::uint32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
      for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (byte(i + k) & 0x3F);
      cps->push_back(cp);
    }
    i += len;
  }
  return out;
}

inline bool reference_valid_utf8(std::string_view s) { return reference_decode(s) == s; }

// The number rule of the command line and the environment: an optional "+"
// and one or more decimal digits. Gives the value, or the reason of the
// refusal. `ambiguous` is set for a text whose digits overflow before a
// character that is not a digit (either reason describes it).
struct NumberResult {
  std::optional<std::uint64_t> value;
  std::string reason;
  bool ambiguous = false;
};

inline NumberResult reference_number(std::string_view text) {
  NumberResult r;
  if (text.empty()) {
    r.reason = "cannot parse integer from empty string";
    return r;
  }
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  bool all_digits = !digits.empty();
  for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
  // Whether the digits before the first non-digit already overflow.
  bool overflow = false;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') break;
    unsigned d = static_cast<unsigned>(c - '0');
    if (v > (UINT64_MAX - d) / 10) {
      overflow = true;
      break;
    }
    v = v * 10 + d;
  }
  if (all_digits) {
    if (overflow) {
      r.reason = "number too large to fit in target type";
    } else {
      r.value = v;
    }
    return r;
  }
  r.reason = "invalid digit found in string";
  r.ambiguous = overflow;
  return r;
}

}  // namespace fuzz
