// The growable byte run behind failure messages.
#include "vorn/rt/text_buffer.hpp"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vorn::rt {

// Bytes live in one malloc-style block that only append grows; push_back and the decimal writers
// all end there. A move hands the block over and leaves the source empty with no capacity, so it
// can be filled again or destroyed without freeing the block twice.
TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

TextBuffer::~TextBuffer() { std::free(data_); }

void TextBuffer::append(const char* bytes, std::size_t length) {
  if (length == 0) return;
  if (capacity_ - size_ < length) {
    // Doubling goes on until the new bytes fit: with 60 of 64 bytes used, appending 100 tries 128,
    // then settles on 256.
    std::size_t capacity = capacity_ < 64 ? 64 : capacity_;
    while (capacity - size_ < length) capacity *= 2;
    void* grown = std::realloc(data_, capacity);
    // A failed realloc leaves the old block intact and data_ still owns it, so the contents
    // survive the throw.
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  std::memcpy(data_ + size_, bytes, length);
  size_ += length;
}

void TextBuffer::push_back(char c) { append(&c, 1); }

void TextBuffer::append_unsigned(std::uint64_t value) {
  char digits[20];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  append(digits + at, sizeof digits - at);
}

void TextBuffer::append_signed(std::int64_t value) {
  if (value < 0) {
    push_back('-');
    // Negated as unsigned, because the lowest int64_t has no positive counterpart.
    append_unsigned(0 - static_cast<std::uint64_t>(value));
  } else {
    append_unsigned(static_cast<std::uint64_t>(value));
  }
}

}  // namespace vorn::rt
