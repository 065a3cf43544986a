// Length-prefixed strings as they are stored in the BBS's binary records:
// one length byte followed by a fixed capacity of characters. A string of
// capacity N occupies exactly N + 1 bytes, whatever its current length, and
// the bytes beyond the length are kept as they were read so that a record
// written back is unchanged byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform {

template <std::size_t N>
struct PString {
  static_assert(N >= 1 && N <= 255, "a length-prefixed string holds 1 to 255 characters");

  std::uint8_t length = 0;
  char chars[N] = {};

  static constexpr std::size_t capacity() { return N; }

  // The length byte of a corrupt record may exceed the capacity; readers
  // never look past the capacity.
  std::size_t size() const { return length <= N ? length : N; }
  bool empty() const { return size() == 0; }

  std::string str() const { return std::string(chars, size()); }
  std::string_view view() const { return std::string_view(chars, size()); }
  operator std::string() const { return str(); }

  // Assignment cuts the text to the capacity, as the run time does.
  void assign(std::string_view text) {
    std::size_t n = text.size() < N ? text.size() : N;
    if (n) std::memcpy(chars, text.data(), n);
    length = static_cast<std::uint8_t>(n);
  }
  PString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  PString& operator=(const std::string& text) {
    assign(text);
    return *this;
  }
  PString& operator=(const char* text) {
    assign(text);
    return *this;
  }

  bool operator==(std::string_view other) const { return view() == other; }
};

// Strings whose capacity is not given by the record (read whole, up to 255).
using PString255 = PString<255>;

}  // namespace platform
