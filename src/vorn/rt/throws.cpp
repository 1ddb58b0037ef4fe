// Assertions and checks about exceptions: naming what was thrown.
#include "vorn/rt/throws.hpp"

#include <exception>
#include <string>
#include <string_view>

#include <cxxabi.h>

#include "vorn/rt/assert_message.hpp"
#include "vorn/rt/failure.hpp"
#include "vorn/rt/forced_unwind.hpp"
#include "vorn/rt/skipped.hpp"
#include "vorn/rt/symbols.hpp"

namespace vorn::detail {

// Looks at the exception in flight by rethrowing it inside the caller's handler and catching it
// again by type. Failures, skips and forced unwinds are let out first, so a normal return means an
// ordinary exception. That one is then described, and the description ends the failure message.
// With no exception in flight, a bare rethrow would terminate the process.
void pass_on_raised() {
  try {
    throw;
  } catch (vorn::rt::ForcedUnwind&) {
    throw;
  } catch (const rt::Failure&) {
    throw;
  } catch (const rt::Skip&) {
    throw;
  } catch (...) {
  }
}

bool describe_thrown(rt::TextBuffer& description, rt::TextRef text) {
  // Null for an exception foreign to C++, which carries no type_info; it is shown as `<unknown>`.
  const std::type_info* type = abi::__cxa_current_exception_type();
  description.push_back('`');
  if (type != nullptr) {
    const std::string name = rt::demangle(type->name());
    description.append(name.data(), name.size());
  } else {
    description.append("<unknown>");
  }
  description.push_back('`');
  try {
    throw;
  } catch (vorn::rt::ForcedUnwind&) {
    throw;
  } catch (const std::exception& e) {
    // A what() that gives null (a broken override) has no text to show or
    // to contain `text`.
    const char* text_of = e.what();
    if (text_of == nullptr) return text.empty();
    const std::string_view what = text_of;
    description.append(": ");
    description.append(what.data(), what.size());
    // An empty `text` is found at position 0, so a non-null what() then gives true.
    return what.find(rt::view(text)) != std::string_view::npos;
  } catch (...) {
  }
  return false;
}

void fail_throws(bool fatal, const char* condition, rt::TextRef thrown, rt::TextRef message,
                 vorn::detail::SourceSite where) {
  std::string text = rt::condition_message(fatal ? "assertion" : "check", condition, message);
  text += "\nthrown: ";
  text += rt::view(thrown);
  if (fatal) rt::raise_failure(text, where);
  fail_check(text, where);
}

}  // namespace vorn::detail
