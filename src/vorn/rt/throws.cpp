// Assertions and checks about exceptions: naming what was thrown.
#include "vorn/rt/throws.hpp"

#include <exception>

#include <cxxabi.h>

#include "vorn/rt/symbols.hpp"

namespace vorn::detail {

Thrown current_thrown() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  Thrown thrown;
  thrown.description = "`";
  thrown.description += type != nullptr ? rt::demangle(type->name()) : std::string("<unknown>");
  thrown.description += '`';
  try {
    throw;
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    thrown.is_std_exception = true;
    thrown.what = e.what();
    thrown.description += ": ";
    thrown.description += thrown.what;
  } catch (...) {
  }
  return thrown;
}

void fail_throws(bool fatal, const char* condition, std::string_view thrown, std::string_view message,
                 std::source_location where) {
  std::string text = rt::condition_message(fatal ? "assertion" : "check", condition, message);
  text += "\nthrown: ";
  text += thrown;
  if (fatal) rt::raise_failure(std::move(text), where);
  fail_check(std::move(text), where);
}

}  // namespace vorn::detail
