// The rollback journal: what is needed to undo one change of one or more
// files of a directory, as the bytes of the journal file. It is written and
// flushed before the first byte of a data file changes, and recognised only
// by its own header and checksum, so that a file of a journal's name that is
// anything else (a torn journal that was never complete, a stale file of
// another program) is never applied.
//
// Layout, little-endian: "TGJOURNAL\x1A" (10 bytes), version (2), entry
// count (2); per entry: name length (1) and the file's name in its directory,
// kind (1), old length (8), new length (8), offset (8), old byte count (4)
// and the old bytes, new byte count (4) and the new bytes; then a CRC-32C
// (Castagnoli) of everything before it (4), which the processor computes
// itself where it can. Version 1, written by earlier releases, has no new
// bytes and a CRC-32 (IEEE 802.3): its entries are read with newKnown false.
//
// The new bytes beside the old ones let recovery decide from what a file
// holds now: the change reached it whole, never began, was torn (every byte
// is ours, old or new), or another program has written there since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gym {

struct JournalEntry {
  enum class Kind : uint8_t {
    // bytes are the file's old bytes at offset, newBytes what the change
    // puts there; the change may also give the file a new length. A file's
    // change is one or more entries of its name, each a region that does
    // not touch another, all with the same two lengths.
    kRange = 1,
    // bytes are what one write appended at oldLength; undoing removes only
    // those of them that reached the file, never what follows them.
    kAppend = 2,
  };
  std::string name;  // the file's name in the journal's directory
  Kind kind = Kind::kRange;
  uint64_t oldLength = 0;
  uint64_t newLength = 0;
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;     // the old bytes (or the appended ones)
  std::vector<uint8_t> newBytes;  // the new bytes of a range
  bool newKnown = true;           // false for an entry of a version 1 journal

  bool operator==(const JournalEntry& o) const {
    return name == o.name && kind == o.kind && oldLength == o.oldLength && newLength == o.newLength &&
           offset == o.offset && bytes == o.bytes && newBytes == o.newBytes && newKnown == o.newKnown;
  }
};

std::vector<uint8_t> EncodeJournal(const std::vector<JournalEntry>& entries);

// The entries of a journal's bytes; nothing when the bytes are not a whole,
// valid journal (wrong header, a length that does not add up, a checksum
// that does not match, a name that is not a bare file name).
std::optional<std::vector<JournalEntry>> DecodeJournal(const std::vector<uint8_t>& bytes);

// The CRC-32 (IEEE 802.3) of bytes, which version 1 journals carry.
uint32_t Crc32(const uint8_t* data, std::size_t size);
// The CRC-32C (Castagnoli) of bytes, which the journals carry now.
uint32_t Crc32c(const uint8_t* data, std::size_t size);
// The same through tables, as Crc32c computes it where the processor has no
// CRC-32C instruction of its own.
uint32_t Crc32cByTable(const uint8_t* data, std::size_t size);

}  // namespace gym
