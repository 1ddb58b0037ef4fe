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

std::string byte_repr(unsigned char value) {
  constexpr char digits[] = "0123456789abcdef";
  return {'0', 'x', digits[value >> 4], digits[value & 0xf]};
}

std::string error_code_repr(const char* category, int value, const std::string& message) {
  return std::string(category) + ":" + std::to_string(value) + " (" + message + ")";
}

std::string duration_unit(std::intmax_t num, std::intmax_t den) {
  // The suffixes the standard gives durations when they are written out.
  struct Unit {
    std::intmax_t num, den;
    const char* suffix;
  };
  static constexpr Unit units[] = {
      {1, 1000000000000000000, "as"}, {1, 1000000000000000, "fs"}, {1, 1000000000000, "ps"},
      {1, 1000000000, "ns"},          {1, 1000000, "\u00b5s"},       {1, 1000, "ms"},
      {1, 100, "cs"},                 {1, 10, "ds"},                 {1, 1, "s"},
      {10, 1, "das"},                 {100, 1, "hs"},                {1000, 1, "ks"},
      {1000000, 1, "Ms"},             {1000000000, 1, "Gs"},         {1000000000000, 1, "Ts"},
      {1000000000000000, 1, "Ps"},    {1000000000000000000, 1, "Es"}, {60, 1, "min"},
      {3600, 1, "h"},                 {86400, 1, "d"},
  };
  for (const Unit& u : units)
    if (u.num == num && u.den == den) return u.suffix;
  if (den == 1) return "[" + std::to_string(num) + "]s";
  return "[" + std::to_string(num) + "/" + std::to_string(den) + "]s";
}

std::string stream_repr(void (*write)(std::ostream&, const void*), const void* value) {
  std::ostringstream os;
  write(os, value);
  return std::move(os).str();
}

}  // namespace detail

}  // namespace vorn::rt
