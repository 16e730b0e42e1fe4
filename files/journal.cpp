// Encoding and decoding the rollback journal.
#include "files/journal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "records/little_endian.h"

namespace gym {

namespace {

const char kMagic[] = "TGJOURNAL\x1A";
constexpr std::size_t kMagicSize = 10;
constexpr uint16_t kVersion = 2;
constexpr uint16_t kVersionWithoutNewBytes = 1;

// The bytes of a journal up to `end`, read from the front.
struct Cursor {
  const std::vector<uint8_t>& in;
  std::size_t end;
  std::size_t pos;

  std::size_t Left() const { return end - pos; }
  // Reads `bytes` little-endian bytes; false when they are not there.
  bool Get(int bytes, uint64_t& value) {
    if (Left() < static_cast<std::size_t>(bytes)) return false;
    value = LittleEndianAt(in, pos, bytes);
    pos += static_cast<std::size_t>(bytes);
    return true;
  }
  template <typename Out>
  void Take(std::size_t count, Out& out) {
    out.assign(in.begin() + static_cast<std::ptrdiff_t>(pos), in.begin() + static_cast<std::ptrdiff_t>(pos + count));
    pos += count;
  }
};

// A name that stays inside the journal's directory.
bool IsBareName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

// The entry's bytes lie within the lengths it names: a range's old bytes
// within the old length and its new bytes within the new one, an append's
// bytes exactly between the two.
bool LengthsAddUp(const JournalEntry& e) {
  if (e.offset > e.oldLength && e.offset > e.newLength) return false;
  if (e.kind == JournalEntry::Kind::kAppend) {
    return e.offset == e.oldLength && e.newLength >= e.oldLength && e.newLength - e.oldLength == e.bytes.size();
  }
  return e.bytes.size() <= e.oldLength - std::min(e.offset, e.oldLength) &&
         e.newBytes.size() <= e.newLength - std::min(e.offset, e.newLength);
}

}  // namespace

namespace {

// The reflected CRC of the polynomial Poly over data, continued from the
// running value crc (no inversion at either end): eight bytes a step through
// eight tables ("slicing by eight"), the same value as one byte a step at a
// fraction of the time for the journal of a whole member file.
template <uint32_t Poly>
uint32_t SlicedCrc(uint32_t crc, const uint8_t* data, std::size_t size) {
  static const std::array<std::array<uint32_t, 256>, 8> tables = [] {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? Poly ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
  }();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint32_t low = crc ^ (static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                          static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24);
    crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^ tables[4][low >> 24] ^
          tables[3][data[i + 4]] ^ tables[2][data[i + 5]] ^ tables[1][data[i + 6]] ^ tables[0][data[i + 7]];
  }
  for (; i < size; ++i) crc = tables[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// The polynomials, reflected: CRC-32 (journals of the first format) and
// CRC-32C (Castagnoli, today's journals).
constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;
constexpr uint32_t kCrc32cPolynomial = 0x82F63B78u;

}  // namespace

uint32_t Crc32(const uint8_t* data, std::size_t size) {
  return SlicedCrc<kCrc32Polynomial>(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

uint32_t Crc32cByTable(const uint8_t* data, std::size_t size) {
  return SlicedCrc<kCrc32cPolynomial>(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
}

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The processor's own CRC-32C instruction (SSE 4.2), eight bytes a step.
__attribute__((target("sse4.2"))) uint32_t Crc32cHardware(uint32_t crc, const uint8_t* data, std::size_t size) {
  uint64_t c = crc;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, 8);
    c = __builtin_ia32_crc32di(c, word);
  }
  uint32_t low = static_cast<uint32_t>(c);
  for (; i < size; ++i) low = __builtin_ia32_crc32qi(low, data[i]);
  return low;
}
#endif

}  // namespace

uint32_t Crc32c(const uint8_t* data, std::size_t size) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  static const bool hardware = __builtin_cpu_supports("sse4.2");
  if (hardware) return Crc32cHardware(0xFFFFFFFFu, data, size) ^ 0xFFFFFFFFu;
#endif
  return Crc32cByTable(data, size);
}

std::vector<uint8_t> EncodeJournal(const std::vector<JournalEntry>& entries) {
  std::size_t size = kMagicSize + 4 + 4;
  for (const JournalEntry& e : entries)
    size += 1 + e.name.size() + 1 + 8 + 8 + 8 + 4 + e.bytes.size() + 4 + e.newBytes.size();
  std::vector<uint8_t> out;
  out.reserve(size);
  for (std::size_t i = 0; i < kMagicSize; ++i) out.push_back(static_cast<uint8_t>(kMagic[i]));
  PutLittleEndian(out, kVersion, 2);
  PutLittleEndian(out, entries.size(), 2);
  for (const JournalEntry& e : entries) {
    PutLittleEndian(out, e.name.size(), 1);
    out.insert(out.end(), e.name.begin(), e.name.end());
    PutLittleEndian(out, static_cast<uint8_t>(e.kind), 1);
    PutLittleEndian(out, e.oldLength, 8);
    PutLittleEndian(out, e.newLength, 8);
    PutLittleEndian(out, e.offset, 8);
    PutLittleEndian(out, e.bytes.size(), 4);
    out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    PutLittleEndian(out, e.newBytes.size(), 4);
    out.insert(out.end(), e.newBytes.begin(), e.newBytes.end());
  }
  PutLittleEndian(out, Crc32c(out.data(), out.size()), 4);
  return out;
}

std::optional<std::vector<JournalEntry>> DecodeJournal(const std::vector<uint8_t>& in) {
  if (in.size() < kMagicSize + 8 || std::memcmp(in.data(), kMagic, kMagicSize) != 0) return std::nullopt;
  std::size_t body = in.size() - 4;
  Cursor at{in, body, kMagicSize};
  uint64_t version = 0, count = 0, stored = 0;
  if (!at.Get(2, version) || (version != kVersion && version != kVersionWithoutNewBytes)) return std::nullopt;
  // Version 1 is checked by CRC-32, version 2 by CRC-32C.
  Cursor crc{in, in.size(), body};
  uint32_t sum = version == kVersion ? Crc32c(in.data(), body) : Crc32(in.data(), body);
  if (!crc.Get(4, stored) || stored != sum) return std::nullopt;
  if (!at.Get(2, count) || count == 0) return std::nullopt;
  std::vector<JournalEntry> entries;
  for (uint64_t i = 0; i < count; ++i) {
    JournalEntry e;
    uint64_t nameLength = 0, kind = 0, size = 0;
    if (!at.Get(1, nameLength) || at.Left() < nameLength) return std::nullopt;
    at.Take(static_cast<std::size_t>(nameLength), e.name);
    if (!IsBareName(e.name) || !at.Get(1, kind) ||
        (kind != static_cast<uint8_t>(JournalEntry::Kind::kRange) &&
         kind != static_cast<uint8_t>(JournalEntry::Kind::kAppend))) {
      return std::nullopt;
    }
    e.kind = static_cast<JournalEntry::Kind>(kind);
    if (!at.Get(8, e.oldLength) || !at.Get(8, e.newLength) || !at.Get(8, e.offset) || !at.Get(4, size) ||
        at.Left() < size) {
      return std::nullopt;
    }
    at.Take(static_cast<std::size_t>(size), e.bytes);
    e.newKnown = version == kVersion;
    if (e.newKnown) {
      if (!at.Get(4, size) || at.Left() < size) return std::nullopt;
      at.Take(static_cast<std::size_t>(size), e.newBytes);
    }
    if (!LengthsAddUp(e)) return std::nullopt;
    entries.push_back(std::move(e));
  }
  if (at.Left() != 0) return std::nullopt;
  return entries;
}

}  // namespace gym
