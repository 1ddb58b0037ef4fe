// Errors as values.
//
// `Result<T>` holds either a value or an `Error`; `Result<void>` holds either
// nothing or an `Error`. Both must be looked at: dropping one on the floor is
// a compile-time warning.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vorn::rt {

// An error: a human-readable diagnostic and, for operating-system errors, the
// errno value (0 otherwise).
struct Error {
  std::string message;
  int os_code = 0;
};

// The error of a failed system call: "{description} (os error {n}, {NAME})",
// for example "Broken pipe (os error 32, EPIPE)". Stable: tools may match it.
Error os_error(int errnum);

// The symbolic name of an errno value ("EPIPE"), or "E?" when unknown.
const char* errno_name(int errnum);

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

// Propagates the error of a `Result<void>` expression to the caller.
#define VORN_TRY(expr)                        \
  do {                                        \
    auto vorn_try_result_ = (expr);           \
    if (!vorn_try_result_.ok())               \
      return vorn_try_result_.error();        \
  } while (false)

}  // namespace vorn::rt
