// Turns the bytes a terminal sends for key presses into PC keys: ordinary
// characters as code page 437 bytes, and arrows, Home, End, Page Up and Down,
// Insert, Delete, the function keys (plain, Shift, Ctrl, Alt) and the Alt
// letters as PC scan codes. It is a pure function of the bytes received so
// far and of whether the wait for more has run out, so it does no I/O and is
// tested from a table of xterm, VT100, Linux console and rxvt sequences.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "terminal/terminal.h"

namespace gym {

// How long to wait for the byte after a lone Escape before it counts as the
// Escape key, and for the rest of a sequence or a UTF-8 character once it
// has plainly begun.
constexpr int kEscapeWaitMs = 25;
constexpr int kSequenceWaitMs = 250;

struct KeyDecoding {
  enum class Status : uint8_t {
    kKey,       // `key` is the next key; `consumed` bytes make it up
    kIgnored,   // `consumed` bytes make up nothing the PC keyboard has
    kNeedMore,  // the bytes begin a longer sequence: wait up to `waitMs`
  };
  Status status = Status::kIgnored;
  Key key;
  std::size_t consumed = 0;
  int waitMs = 0;
};

// Decodes the first key in bytes[0..size), size at least 1. With
// `timedOut` (no more bytes came within waitMs) it never asks for more: a
// lone Escape is then the Escape key, and a cut-off sequence is ignored.
KeyDecoding DecodeKey(const uint8_t* bytes, std::size_t size, bool timedOut);

// The code page 437 byte of each byte of a single-byte character set (a
// locale's ISO-8859-1, for instance), or -1 where the code page lacks the
// character; only the bytes from 0x80 on are looked at.
using EightBitCharset = std::array<int16_t, 256>;

// As DecodeKey, for a terminal that sends the characters from 0x80 on as
// single bytes of charset instead of UTF-8: each such byte is its
// character's code page 437 byte, or ignored.
KeyDecoding DecodeKey(const uint8_t* bytes, std::size_t size, bool timedOut, const EightBitCharset& charset);

}  // namespace gym
