// The ASCII facts of DOS names, keys and the module's texts, in one place:
// letter case as DOS compares names and as the menus take keys (only a to
// z change; every other byte, code page 437's accented letters among them,
// stays), and a drive letter. Header only, the standard library only, so
// that every layer may use it, the file services too.
#pragma once

#include <cstdint>
#include <string>

namespace gym {

// The letter in upper case, ASCII only; any other byte as it is.
inline constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline constexpr uint8_t AsciiUpper(uint8_t c) { return static_cast<uint8_t>(AsciiUpper(static_cast<char>(c))); }
// The text with every ASCII letter in upper case.
inline std::string AsciiUpper(std::string text) {
  for (char& c : text) c = AsciiUpper(c);
  return text;
}

// A DOS drive letter: A to Z or a to z in ASCII, whatever the locale says is
// a letter (under Latin-1, byte 0xE0 of a code page 437 name would be one).
inline constexpr bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace gym
