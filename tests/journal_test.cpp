// The rollback journal's bytes: a journal decodes to exactly what was
// encoded, and anything that is not a whole journal of ours decodes to
// nothing, so that it is never applied.
#include <gtest/gtest.h>

#include "files/journal.h"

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

TEST(Journal, ChecksumIsTheStandardCrc32) {
  const char text[] = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(text), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

}  // namespace
