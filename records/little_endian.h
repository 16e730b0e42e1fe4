// Little-endian numbers of a given width in a byte buffer, least
// significant byte first. The programs' own file formats (the journal of a
// change, the history of the sysop's changes) write and read their numbers
// this way; the data files' records have their own fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gym {

// Appends the low `bytes` bytes of value (1 to 8).
inline void PutLittleEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The number in `bytes` bytes (1 to 8) at `at`; the caller has checked that
// they are there.
inline uint64_t LittleEndianAt(const std::vector<uint8_t>& in, std::size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[at + static_cast<std::size_t>(i)]) << (8 * i);
  return value;
}

}  // namespace gym
