// Encoding and decoding the rollback journal.
#include "journal.h"

#include <array>
#include <cstring>

namespace {

// A journal is this mark, a two-byte version, a two-byte entry count, the entries one after
// another and a four-byte CRC-32 over everything before it. EncodeJournal builds it with Put;
// DecodeJournal takes it apart with Get and gives up at the first mismatch, so its caller gets the
// complete list or nothing. The nine letters and 0x1A make ten bytes: kMagicSize leaves out the
// string's terminating zero.
const char kMagic[] = "TGJOURNAL\x1A";
constexpr std::size_t kMagicSize = 10;
constexpr uint16_t kVersion = 1;

// Appends the low `bytes` bytes of value, lowest first: 0x0102 with bytes = 2 becomes 02 01.
// Higher bits are dropped, so a one-byte length field can express at most 255.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Reads `bytes` little-endian bytes at pos; false when they are not there.
bool Get(const std::vector<uint8_t>& in, std::size_t& pos, int bytes, uint64_t& value) {
  // pos must not lie past the end, or the unsigned subtraction would wrap; it advances only after
  // this test has passed. On failure pos and value keep what they had.
  if (in.size() - pos < static_cast<std::size_t>(bytes)) return false;
  value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(in[pos + static_cast<std::size_t>(i)]) << (8 * i);
  pos += static_cast<std::size_t>(bytes);
  return true;
}

// A name that stays inside the journal's directory.
bool IsBareName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, std::size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::vector<uint8_t> EncodeJournal(const std::vector<JournalEntry>& entries) {
  std::vector<uint8_t> out(kMagic, kMagic + kMagicSize);
  Put(out, kVersion, 2);
  Put(out, entries.size(), 2);
  for (const JournalEntry& e : entries) {
    Put(out, e.name.size(), 1);
    out.insert(out.end(), e.name.begin(), e.name.end());
    Put(out, static_cast<uint8_t>(e.kind), 1);
    Put(out, e.oldLength, 8);
    Put(out, e.newLength, 8);
    Put(out, e.offset, 8);
    Put(out, e.bytes.size(), 4);
    out.insert(out.end(), e.bytes.begin(), e.bytes.end());
  }
  Put(out, Crc32(out.data(), out.size()), 4);
  return out;
}

std::optional<std::vector<JournalEntry>> DecodeJournal(const std::vector<uint8_t>& in) {
  // 18 bytes is the least possible: mark 10, version 2, count 2, checksum 4. Testing the size
  // first keeps memcmp inside the buffer.
  if (in.size() < kMagicSize + 8 || std::memcmp(in.data(), kMagic, kMagicSize) != 0) return std::nullopt;
  std::size_t body = in.size() - 4;
  uint64_t stored = 0;
  std::size_t crcPos = body;
  if (!Get(in, crcPos, 4, stored) || stored != Crc32(in.data(), body)) return std::nullopt;
  // The copy stops before the checksum, so no entry can consume the checksum's bytes as its own.
  std::vector<uint8_t> head(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(body));
  std::size_t pos = kMagicSize;
  uint64_t version = 0, count = 0;
  // An empty list encodes to a well-formed 18-byte journal, yet is refused here because its count
  // is 0.
  if (!Get(head, pos, 2, version) || version != kVersion || !Get(head, pos, 2, count) || count == 0) {
    return std::nullopt;
  }
  std::vector<JournalEntry> entries;
  for (uint64_t i = 0; i < count; ++i) {
    JournalEntry e;
    uint64_t nameLength = 0, kind = 0, size = 0;
    if (!Get(head, pos, 1, nameLength) || head.size() - pos < nameLength) return std::nullopt;
    e.name.assign(head.begin() + static_cast<std::ptrdiff_t>(pos),
                  head.begin() + static_cast<std::ptrdiff_t>(pos + nameLength));
    pos += nameLength;
    if (!IsBareName(e.name) || !Get(head, pos, 1, kind) ||
        (kind != static_cast<uint8_t>(JournalEntry::Kind::kRange) &&
         kind != static_cast<uint8_t>(JournalEntry::Kind::kAppend))) {
      return std::nullopt;
    }
    e.kind = static_cast<JournalEntry::Kind>(kind);
    if (!Get(head, pos, 8, e.oldLength) || !Get(head, pos, 8, e.newLength) || !Get(head, pos, 8, e.offset) ||
        !Get(head, pos, 4, size) || head.size() - pos < size) {
      return std::nullopt;
    }
    e.bytes.assign(head.begin() + static_cast<std::ptrdiff_t>(pos),
                   head.begin() + static_cast<std::ptrdiff_t>(pos + size));
    pos += size;
    entries.push_back(std::move(e));
  }
  // The counted entries must use up the body exactly; leftover bytes make the whole journal
  // invalid.
  if (pos != head.size()) return std::nullopt;
  return entries;
}
