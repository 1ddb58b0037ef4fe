// Operating-system errors as values.
#include "vorn/rt/result.hpp"

#include <cstring>

namespace vorn::rt {

const char* errno_name(int errnum) {
  // glibc knows the symbolic name of every errno it defines.
  const char* name = ::strerrorname_np(errnum);
  return name != nullptr ? name : "E?";
}

Error os_error(int errnum) {
  // The English description, independent of the locale and thread-safe.
  const char* description = ::strerrordesc_np(errnum);
  std::string message = description != nullptr ? description : "Unknown error";
  message += " (os error ";
  message += std::to_string(errnum);
  message += ", ";
  message += errno_name(errnum);
  message += ')';
  return Error{std::move(message), errnum};
}

}  // namespace vorn::rt
