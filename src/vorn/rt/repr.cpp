// Value forms of assertion messages.
#include "vorn/rt/repr.hpp"

#include <charconv>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "vorn/rt/text.hpp"

namespace vorn::rt {

namespace {

template <class F>
std::string shortest(F v) {
  // Enough for the longest shortest form of a long double ("-1.1897314953572317650e+4932").
  char buf[64];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  if (r.ec != std::errc()) return "?";
  return std::string(buf, r.ptr);
}

}  // namespace

std::string debug_repr(std::uint64_t v) { return std::to_string(v); }
std::string debug_repr(std::int64_t v) { return std::to_string(v); }
std::string debug_repr(bool v) { return v ? "true" : "false"; }
std::string debug_repr(std::string_view v) { return quoted(v); }

std::string debug_repr(char v) {
  // The quoted form of the one byte, with the quotes swapped: a single quote
  // is escaped, a double quote is not.
  if (v == '\'') return "'\\''";
  if (v == '"') return "'\"'";
  std::string inner = quoted(std::string_view(&v, 1));
  inner.front() = '\'';
  inner.back() = '\'';
  return inner;
}

std::string debug_repr(float v) { return shortest(v); }
std::string debug_repr(double v) { return shortest(v); }
std::string debug_repr(long double v) { return shortest(v); }

namespace detail {

std::string address_repr(std::uintptr_t address) {
  if (address == 0) return "nullptr";
  char buf[2 + 2 * sizeof address + 1];
  const int n = std::snprintf(buf, sizeof buf, "0x%jx", static_cast<std::uintmax_t>(address));
  return std::string(buf, static_cast<std::size_t>(n));
}

std::string stream_repr(void (*write)(std::ostream&, const void*), const void* value) {
  std::ostringstream os;
  write(os, value);
  return std::move(os).str();
}

}  // namespace detail

}  // namespace vorn::rt
