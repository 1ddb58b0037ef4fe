// A growable run of bytes, for building messages where <string> is not
// included (the headers every test file reaches). Its operations are out of
// line, so using it costs a test file nothing but this declaration.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vorn/rt/text_ref.hpp"

namespace vorn::rt {

class TextBuffer {
 public:
  TextBuffer() noexcept = default;
  TextBuffer(TextBuffer&& other) noexcept;
  TextBuffer& operator=(TextBuffer&& other) noexcept;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer();

  void append(const char* bytes, std::size_t length);
  void append(TextRef text) { append(text.data, text.size); }
  void push_back(char c);
  // Decimal.
  void append_unsigned(std::uint64_t value);
  void append_signed(std::int64_t value);

  const char* data() const noexcept { return data_ != nullptr ? data_ : ""; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  TextRef view() const noexcept { return {data(), size_}; }
  void clear() noexcept { size_ = 0; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace vorn::rt
