// Counted strings of a fixed capacity, as the data files store them: one
// length byte followed by the characters. The whole raw image (length byte
// plus capacity) is kept, so bytes behind the current length survive a load
// and a save unchanged.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gym {

// Every text of the programs holds at most this many characters; a longer
// concatenation is cut after its 255th character.
constexpr std::size_t kMaxTextLength = 255;

// Cuts a text to at most kMaxTextLength characters.
inline std::string CutText(std::string text) {
  if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
  return text;
}

template <std::size_t Capacity>
struct CountedString {
  static_assert(Capacity >= 1 && Capacity <= 255, "a length byte counts to 255");
  static constexpr std::size_t kCapacity = Capacity;  // characters at most
  static constexpr std::size_t kSize = Capacity + 1;  // bytes on disk

  std::array<uint8_t, kSize> raw{};  // raw[0] is the length byte

  // The current length, limited to the capacity: a length byte beyond the
  // capacity never makes a reader look past the field.
  std::size_t Length() const { return std::min<std::size_t>(raw[0], Capacity); }

  // The characters up to the current length, as code page 437 bytes.
  std::string Text() const { return std::string(reinterpret_cast<const char*>(raw.data() + 1), Length()); }

  // Stores text (cut to the capacity) and its length; the bytes behind the
  // new length keep what they held.
  void Assign(const std::string& text) {
    std::size_t n = std::min(text.size(), Capacity);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), raw.begin() + 1);
    raw[0] = static_cast<uint8_t>(n);
  }
};

}  // namespace gym
