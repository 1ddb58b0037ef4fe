// testing::Message: the text streamed onto an assertion (`EXPECT_EQ(a, b) <<
// "context " << n`), and anywhere else a suite builds one.
#pragma once

#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace testing {

class Message {
 public:
  Message() = default;
  Message(const Message& other) { stream_ << other.GetString(); }
  explicit Message(const char* text) { stream_ << text; }

  template <class T>
  Message& operator<<(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
      stream_ << (value ? "true" : "false");
    } else if constexpr (std::is_pointer_v<T>) {
      if (value == nullptr) stream_ << "(null)";
      else stream_ << value;
    } else {
      stream_ << value;
    }
    return *this;
  }
  // Manipulators such as std::endl.
  Message& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
    stream_ << manipulator;
    return *this;
  }

  std::string GetString() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
};

inline std::ostream& operator<<(std::ostream& os, const Message& message) {
  return os << message.GetString();
}

}  // namespace testing
