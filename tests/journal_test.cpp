// The rollback journal's bytes: a journal decodes to exactly what was
// encoded, and anything that is not a whole journal of ours decodes to
// nothing, so that it is never applied.
#include <gtest/gtest.h>

#include "files/journal.h"

namespace gym {

namespace {

std::vector<JournalEntry> TwoEntries() {
  JournalEntry range;
  range.name = "TORVAL.DAT";
  range.kind = JournalEntry::Kind::kRange;
  range.oldLength = 558;
  range.newLength = 560;
  range.offset = 530;
  range.bytes = std::vector<uint8_t>(28, 0xA5);
  JournalEntry append;
  append.name = "LOGNOW.TXT";
  append.kind = JournalEntry::Kind::kAppend;
  append.oldLength = 10;
  append.newLength = 15;
  append.offset = 10;
  append.bytes = {'n', 'e', 'w', '\r', '\n'};
  return {range, append};
}

TEST(Journal, DecodesWhatWasEncodedAndNothingElse) {
  const std::vector<uint8_t> whole = EncodeJournal(TwoEntries());
  ASSERT_EQ(DecodeJournal(whole), std::optional<std::vector<JournalEntry>>(TwoEntries()));

  std::vector<uint8_t> flipped = whole;
  flipped[40] ^= 1;
  std::vector<uint8_t> longer = whole;
  longer.push_back(0);
  JournalEntry escaping = TwoEntries()[0];
  escaping.name = "../../etc/passwd";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"torn: the last byte missing", std::vector<uint8_t>(whole.begin(), whole.end() - 1)},
      {"torn: only the header", std::vector<uint8_t>(whole.begin(), whole.begin() + 14)},
      {"a byte changed", flipped},
      {"a byte more", longer},
      {"another file's bytes", std::vector<uint8_t>(600, 0x20)},
      {"a name that leaves the directory", EncodeJournal({escaping})},
      {"no entry", EncodeJournal({})},
  };
  for (const Case& c : cases) EXPECT_FALSE(DecodeJournal(c.bytes)) << c.name;
}

TEST(Journal, ChecksumsAreTheStandardCrc32AndCrc32c) {
  const char text[] = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
  EXPECT_EQ(Crc32c(reinterpret_cast<const uint8_t*>(text), 9), 0xE3069283u);
  EXPECT_EQ(Crc32c(nullptr, 0), 0u);
  // The tables, which compute it where the processor has no instruction
  // for it, give the same.
  EXPECT_EQ(Crc32cByTable(reinterpret_cast<const uint8_t*>(text), 9), 0xE3069283u);
  EXPECT_EQ(Crc32cByTable(nullptr, 0), 0u);
  // Longer than steps of eight, with and without a tail: the same as one
  // bit at a time.
  std::vector<uint8_t> bytes(1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  for (std::size_t size : {std::size_t{999}, std::size_t{1000}}) {
    uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
      crc ^= bytes[i];
      for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0x82F63B78u ^ (crc >> 1) : crc >> 1;
    }
    EXPECT_EQ(Crc32c(bytes.data(), size), crc ^ 0xFFFFFFFFu) << size << " bytes";
    EXPECT_EQ(Crc32cByTable(bytes.data(), size), crc ^ 0xFFFFFFFFu) << size << " bytes, by table";
  }
}

// Today's journal (version 2, old and new bytes, a CRC-32C), byte for byte:
// a range of F.DAT and an append to LOG.TXT.
TEST(Journal, VersionTwoByteForByte) {
  JournalEntry range;
  range.name = "F.DAT";
  range.kind = JournalEntry::Kind::kRange;
  range.oldLength = 4;
  range.newLength = 6;
  range.offset = 2;
  range.bytes = {'o', 'l'};
  range.newBytes = {'N', 'E', 'W', '!'};
  JournalEntry append;
  append.name = "LOG.TXT";
  append.kind = JournalEntry::Kind::kAppend;
  append.oldLength = 3;
  append.newLength = 5;
  append.offset = 3;
  append.bytes = {'a', 'b'};
  const std::vector<std::vector<uint8_t>> pieces = {
      {'T', 'G', 'J', 'O', 'U', 'R', 'N', 'A', 'L', 0x1A},  // the header
      {2, 0},                                               // version 2
      {2, 0},                                               // two entries
      {5, 'F', '.', 'D', 'A', 'T'},                         // the name
      {1},                                                  // a range
      {4, 0, 0, 0, 0, 0, 0, 0},                             // old length
      {6, 0, 0, 0, 0, 0, 0, 0},                             // new length
      {2, 0, 0, 0, 0, 0, 0, 0},                             // offset
      {2, 0, 0, 0, 'o', 'l'},                               // the old bytes
      {4, 0, 0, 0, 'N', 'E', 'W', '!'},                     // the new bytes
      {7, 'L', 'O', 'G', '.', 'T', 'X', 'T'},               // the name
      {2},                                                  // an append
      {3, 0, 0, 0, 0, 0, 0, 0},                             // old length
      {5, 0, 0, 0, 0, 0, 0, 0},                             // new length
      {3, 0, 0, 0, 0, 0, 0, 0},                             // offset
      {2, 0, 0, 0, 'a', 'b'},                               // the bytes appended
      {0, 0, 0, 0},                                         // no new bytes
      {0x96, 0xCE, 0x7D, 0xE1},                             // the CRC-32C of all before it
  };
  std::vector<uint8_t> golden;
  for (const std::vector<uint8_t>& piece : pieces) golden.insert(golden.end(), piece.begin(), piece.end());
  EXPECT_EQ(EncodeJournal({range, append}), golden);
  std::optional<std::vector<JournalEntry>> decoded = DecodeJournal(golden);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, (std::vector<JournalEntry>{range, append}));
  EXPECT_TRUE(decoded->front().newKnown);
}

// A journal of an earlier release (version 1: old bytes only, a CRC-32) is
// still read, with its new bytes unknown.
TEST(Journal, VersionOneIsStillRead) {
  std::vector<uint8_t> v1 = {'T', 'G', 'J', 'O', 'U', 'R', 'N', 'A', 'L', 0x1A, 1,
                             0,   1,   0,   5,   'F', '.', 'D', 'A', 'T', 1};
  for (uint64_t field : {uint64_t{4}, uint64_t{4}, uint64_t{0}}) {
    for (int i = 0; i < 8; ++i) v1.push_back(static_cast<uint8_t>(field >> (8 * i)));
  }
  v1.insert(v1.end(), {2, 0, 0, 0, 'o', 'l'});
  uint32_t sum = Crc32(v1.data(), v1.size());
  for (int i = 0; i < 4; ++i) v1.push_back(static_cast<uint8_t>(sum >> (8 * i)));
  std::optional<std::vector<JournalEntry>> entries = DecodeJournal(v1);
  ASSERT_TRUE(entries);
  EXPECT_FALSE(entries->front().newKnown);
  EXPECT_EQ(entries->front().bytes, (std::vector<uint8_t>{'o', 'l'}));
}

}  // namespace

}  // namespace gym
