// Recovery's decision as a table: a journal's entries and what its files
// hold after a crash, in; what becomes of each file and what it holds once
// the decision is carried out, out. No file is touched: the decision is a
// pure function, and the rows read like the design's own table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "files/recovery_decision.h"
#include "temp_dir.h"

namespace gym {

namespace {

using Settled = RecoveryNote::Settled;

// A range of file `file` changed from oldBytes to newBytes at offset, the
// file going from oldLength to newLength bytes.
JournalEntry Range(std::size_t file, uint64_t offset, const std::string& oldBytes, const std::string& newBytes,
                   uint64_t oldLength, uint64_t newLength) {
  JournalEntry e;
  // The file's number becomes its letter, 0 for A.DAT and 1 for B.DAT, and FileOf turns it back.
  // The kind is left at its default, which Read handles as a range.
  e.name = std::string(1, static_cast<char>('A' + file)) + ".DAT";
  e.offset = offset;
  e.bytes = Bytes(oldBytes);
  e.newBytes = Bytes(newBytes);
  e.oldLength = oldLength;
  e.newLength = newLength;
  return e;
}

// An append of bytes to file 0 at its old length.
JournalEntry Append(uint64_t oldLength, const std::string& bytes) {
  JournalEntry e;
  e.name = "A.DAT";
  e.kind = JournalEntry::Kind::kAppend;
  e.offset = oldLength;
  e.oldLength = oldLength;
  e.newLength = oldLength + bytes.size();
  // For an append, bytes holds what was added, whereas for a range it holds the old content.
  // Nothing was overwritten, so there are no old bytes to keep, and newBytes stays empty.
  e.bytes = Bytes(bytes);
  return e;
}

// Relies on names whose first letter counts up from A, as Range and Append make them.
std::size_t FileOf(const JournalEntry& e) { return static_cast<std::size_t>(e.name[0] - 'A'); }

// What recovery reads of a file that holds content, for its entries.
FileNow Read(const std::string& content, const std::vector<JournalEntry>& entries, std::size_t file) {
  FileNow now;
  now.size = content.size();
  auto at = [&](uint64_t offset, std::size_t count) {
    // An offset at or past the end yields no bytes; substr would throw beyond the end. Near the
    // end it returns fewer bytes than asked, so a region shorter than its entry tells that the
    // file stops early.
    if (offset >= content.size()) return std::vector<uint8_t>();
    return Bytes(content.substr(static_cast<std::size_t>(offset), count));
  };
  for (const JournalEntry& e : entries) {
    // Regions hold one element for each entry of this file, in journal order, and the entries of
    // other files leave no gap.
    if (FileOf(e) != file) continue;
    if (e.kind == JournalEntry::Kind::kAppend) {
      // Reads only what lies behind the old end, at most as much as was appended: "textne" with
      // old length 4 gives "ne".
      now.regions.push_back(now.size <= e.oldLength ? std::vector<uint8_t>() : at(e.oldLength, e.bytes.size()));
    } else {
      // The longer of both sides is read, so that the old and the new bytes can each be compared.
      // For the delete rows that is 8 bytes from offset 2, though only 6 are new.
      now.regions.push_back(at(e.offset, std::max(e.bytes.size(), e.newBytes.size())));
    }
  }
  return now;
}

// The content once the decision is carried out, as the write-back does it.
std::string Apply(std::string content, const FileDecision& d) {
  // The order matters: growing comes first so that the writes land in a file of the right size,
  // and the cut comes last so that no write can lengthen the file again.
  if (d.growTo) content.resize(static_cast<std::size_t>(*d.growTo), '\0');
  for (const RecoveryWrite& w : d.writes) {
    std::size_t end = static_cast<std::size_t>(w.offset) + w.bytes.size();
    // A write may reach past the end, as when cut-off bytes are put back; the gap is filled with
    // zeros first, because replace alone would throw for an offset beyond the end.
    if (content.size() < end) content.resize(end, '\0');
    content.replace(static_cast<std::size_t>(w.offset), w.bytes.size(), std::string(w.bytes.begin(), w.bytes.end()));
  }
  if (d.cutTo) content.resize(static_cast<std::size_t>(*d.cutTo));
  return content;
}

struct DecisionCase {
  const char* name;
  std::vector<JournalEntry> journal;
  std::vector<std::string> now;  // what files A.DAT, B.DAT, ... hold after the crash
  bool preferUndo;               // a change that failed before it was final
  // Parallel to now: element k of after and of settled belongs to the file of letter k, so the
  // three lists must have the same length.
  std::vector<std::string> after;
  std::vector<Settled> settled;
};

// Contents with a zero byte need an explicit length, or the string would end at the zero. The
// delete rows start from "01cd456789": dropping "cd" moves "456789" to offset 2, and until the cut
// to 8 bytes the file reads "0145678989". In the row with "AAga", the g is neither old nor new, so
// A.DAT can't be put back and B.DAT is completed instead.
const DecisionCase kCases[] = {
    {"all new: the change stands",
     {Range(0, 2, "abcd", "WXYZ", 10, 10)},
     {"01WXYZ6789"},
     false,
     {"01WXYZ6789"},
     {Settled::kKept}},
    {"all new, but the change failed before it was final: put back",
     {Range(0, 2, "abcd", "WXYZ", 10, 10)},
     {"01WXYZ6789"},
     true,
     {"01abcd6789"},
     {Settled::kUndone}},
    {"all old: it never began",
     {Range(0, 2, "abcd", "WXYZ", 10, 10)},
     {"01abcd6789"},
     false,
     {"01abcd6789"},
     {Settled::kNotBegun}},
    {"a mix of ours: torn, put back",
     {Range(0, 2, "abcd", "WXYZ", 10, 10)},
     {"01WXcd6789"},
     false,
     {"01abcd6789"},
     {Settled::kUndone}},
    {"a mix of ours across two files: both put back",
     {Range(0, 0, "aaaa", "AAAA", 6, 6), Range(1, 0, "bbbb", "BBBB", 6, 6)},
     {"AAAA..", "Bbbb.."},
     false,
     {"aaaa..", "bbbb.."},
     {Settled::kUndone, Settled::kUndone}},
    {"all new in both files: both stand",
     {Range(0, 0, "aaaa", "AAAA", 6, 6), Range(1, 0, "bbbb", "BBBB", 6, 6)},
     {"AAAA..", "BBBB.."},
     false,
     {"AAAA..", "BBBB.."},
     {Settled::kKept, Settled::kKept}},
    {"a foreign byte in one of two files: it stays, the other is completed",
     {Range(0, 0, "aaaa", "AAAA", 6, 6), Range(1, 0, "bbbb", "BBBB", 6, 6)},
     {"AAga..", "bbbb.."},
     false,
     {"AAga..", "BBBB.."},
     {Settled::kOthersSince, Settled::kKept}},
    {"a zero where neither old nor new is 0 is another program's",
     {Range(0, 2, "abcd", "WXYZ", 10, 10)},
     {std::string("01W\0cd6789", 10)},
     false,
     {std::string("01W\0cd6789", 10)},
     {Settled::kOthersSince}},
    {"the zero hole: zeros at the extended end are ours, put back",
     {Range(0, 4, "", "XYZ", 4, 7)},
     {std::string("abcd\0\0\0", 7)},
     false,
     {"abcd"},
     {Settled::kUndone}},
    {"a torn extension that never reached the new length is put back",
     {Range(0, 4, "", "XYZ", 4, 7)},
     {"abcdX"},
     false,
     {"abcd"},
     {Settled::kUndone}},
    {"a cut that reached the file whole stands",
     {Range(0, 2, "cd456789", "456789", 10, 8)},
     {"01456789"},
     false,
     {"01456789"},
     {Settled::kKept}},
    {"the move of a delete without its cut: torn, put back",
     {Range(0, 2, "cd456789", "456789", 10, 8)},
     {"0145678989"},
     false,
     {"01cd456789"},
     {Settled::kUndone}},
    {"another program's write into moved records: it stays, and the cut is completed",
     {Range(0, 2, "cd456789", "456789", 10, 8)},
     {"014g678989"},
     false,
     {"014g6789"},
     {Settled::kKept}},
    {"bytes appended behind both lengths stay when the change is put back",
     {Range(0, 2, "abcd", "WXYZ", 10, 10)},
     {"01WXcd6789+game"},
     false,
     {"01abcd6789+game"},
     {Settled::kUndone}},
    {"an append that reached the file whole stays",
     {Append(4, "news")},
     {"textnews"},
     false,
     {"textnews"},
     {Settled::kKept}},
    {"an append that never began", {Append(4, "news")}, {"text"}, false, {"text"}, {Settled::kNotBegun}},
    {"a torn append, a beginning of ours, is cut off",
     {Append(4, "news")},
     {"textne"},
     false,
     {"text"},
     {Settled::kUndone}},
    {"an append of our length with other bytes (a power cut) is cut off",
     {Append(4, "news")},
     {std::string("textn\0\0\0", 8)},
     false,
     {"text"},
     {Settled::kUndone}},
    {"another program's append behind the old end stays",
     {Append(4, "news")},
     {"textgame line"},
     false,
     {"textgame line"},
     {Settled::kOthersSince}},
};

// GoogleTest finds this by the type's namespace and prints the row's name on a failure instead of
// a dump of its bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class RecoveryDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(RecoveryDecision, FromTheEntriesAndWhatTheFilesHold) {
  const DecisionCase& c = GetParam();
  // For each journal entry, the index of its file in now; the decision gets the link between
  // entries and files from this list.
  std::vector<std::size_t> fileOfEntry;
  for (const JournalEntry& e : c.journal) fileOfEntry.push_back(FileOf(e));
  std::vector<FileNow> now;
  for (std::size_t k = 0; k < c.now.size(); ++k) now.push_back(Read(c.now[k], c.journal, k));
  std::vector<FileDecision> decisions = DecideRecovery(c.journal, fileOfEntry, now, c.preferUndo);
  // Fatal, because the loop below indexes the decisions by file.
  ASSERT_EQ(decisions.size(), c.now.size()) << c.name;
  for (std::size_t k = 0; k < c.now.size(); ++k) {
    EXPECT_EQ(decisions[k].settled, c.settled[k]) << c.name << ", file " << k;
    EXPECT_EQ(Apply(c.now[k], decisions[k]), c.after[k]) << c.name << ", file " << k;
    // Whatever is written back is flushed before the journal goes.
    bool writes = decisions[k].growTo || decisions[k].cutTo || !decisions[k].writes.empty();
    // One-way: a decision that changes the file must ask for a flush, while one that changes
    // nothing may do either.
    EXPECT_TRUE(!writes || decisions[k].flush) << c.name << ", file " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Journals, RecoveryDecision, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecisionCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             // Test names may hold only letters, digits and underscores, so
                             // everything else becomes an underscore. Two rows whose names differ
                             // only in punctuation would collide. The cast keeps isalnum defined
                             // for characters above 127.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

// A file removed since the crash has nothing left to decide; the other file
// of the change is decided as if alone.
TEST(RecoveryDecisionRemoved, AFileRemovedSinceLeavesTheOthersDecided) {
  std::vector<JournalEntry> journal = {Range(0, 0, "aaaa", "AAAA", 6, 6), Range(1, 0, "bbbb", "BBBB", 6, 6)};
  // Only A.DAT is read, so now has one element although the journal has two entries.
  std::vector<FileNow> now = {Read("AAaa..", journal, 0)};
  // kNoFile marks the second entry as having no file in now, so the decision must not look for one
  // there.
  std::vector<FileDecision> decisions = DecideRecovery(journal, {0, kNoFile}, now, false);
  ASSERT_EQ(decisions.size(), 1u);
  // "AAaa" mixes new and old bytes, so A.DAT counts as torn and goes back to "aaaa", whatever
  // became of B.DAT.
  EXPECT_EQ(decisions[0].settled, Settled::kUndone);
  EXPECT_EQ(Apply("AAaa..", decisions[0]), "aaaa..");
}

}  // namespace

}  // namespace gym
