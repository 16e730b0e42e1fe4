// Recovery from journals written by hand as a crash leaves them: what the
// next start makes of each file from what it holds then, and that every
// file it writes back is on the disk before its journal goes.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "fault_host.h"
#include "files/files.h"
#include "files/journal.h"
#include "temp_dir.h"

namespace gym {

namespace {

using Settled = RecoveryNote::Settled;

// A range of name changed from old to new at offset, the file going from
// oldLength to newLength bytes.
JournalEntry Range(const std::string& name, uint64_t offset, const std::string& oldBytes, const std::string& newBytes,
                   uint64_t oldLength, uint64_t newLength) {
  JournalEntry e;
  e.name = name;
  e.kind = JournalEntry::Kind::kRange;
  e.offset = offset;
  e.bytes = Bytes(oldBytes);
  e.newBytes = Bytes(newBytes);
  e.oldLength = oldLength;
  e.newLength = newLength;
  return e;
}

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// True when the host path names the file name in its directory, whatever
// the host's separator.
bool Names(const std::string& path, const std::string& name) {
  return path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
         (path[path.size() - name.size() - 1] == '/' || path[path.size() - name.size() - 1] == '\\');
}

struct RecoveryCase {
  const char* name;
  std::vector<JournalEntry> journal;                   // written as the journal of the first entry's file
  std::map<std::string, std::string> now;              // what the files hold after the crash
  std::map<std::string, std::string> expected;         // what they hold after the next start
  std::vector<std::pair<std::string, Settled>> notes;  // what recovery tells
};

const RecoveryCase kCases[] = {
    {"a torn change of ours is undone",
     {Range("F.DAT", 2, "abcd", "WXYZ", 10, 10)},
     {{"F.DAT", "01WXcd6789"}},
     {{"F.DAT", "01abcd6789"}},
     {{"F.DAT", Settled::kUndone}}},
    // Where the change extended the file, a power cut can leave the new
    // length with zeros in place of the new bytes: those zeros are ours.
    {"zeros at the extended end are ours: undone",
     {Range("F.DAT", 4, "", "XYZ", 4, 7)},
     {{"F.DAT", std::string("abcd\0\0\0", 7)}},
     {{"F.DAT", "abcd"}},
     {{"F.DAT", Settled::kUndone}}},
    // A zero inside the old length is no hole: where neither the old nor
    // the new byte is 0, another program wrote it.
    {"a zero where neither old nor new is 0 is another program's: kept",
     {Range("F.DAT", 2, "abcd", "WXYZ", 10, 10)},
     {{"F.DAT", std::string("01W\0cd6789", 10)}},
     {{"F.DAT", std::string("01W\0cd6789", 10)}},
     {{"F.DAT", Settled::kOthersSince}}},
    // The files of one change stay together: another program's byte in
    // one keeps that one as it is, and the other is completed.
    {"a foreign byte in one of two files: the other is completed",
     {Range("A.DAT", 0, "aaaa", "AAAA", 6, 6), Range("B.DAT", 0, "bbbb", "BBBB", 6, 6)},
     {{"A.DAT", "AAga.."}, {"B.DAT", "bbbb.."}},
     {{"A.DAT", "AAga.."}, {"B.DAT", "BBBB.."}},
     {{"A.DAT", Settled::kOthersSince}, {"B.DAT", Settled::kKept}}},
    {"both files torn: both undone",
     {Range("A.DAT", 0, "aaaa", "AAAA", 6, 6), Range("B.DAT", 0, "bbbb", "BBBB", 6, 6)},
     {{"A.DAT", "AAAA.."}, {"B.DAT", "Bbbb.."}},
     {{"A.DAT", "aaaa.."}, {"B.DAT", "bbbb.."}},
     {{"A.DAT", Settled::kUndone}, {"B.DAT", Settled::kUndone}}},
    // A change that shortened a file holds the bytes it cut off; a journal
    // that does not would make the file longer than the bytes it holds.
    {"a journal that shortens a file without holding the cut bytes is removed unapplied",
     {Range("F.DAT", 0, "abcd", "0123", 20, 10)},
     {{"F.DAT", "01cd456789"}},
     {{"F.DAT", "01cd456789"}},
     {{"F.TJ$", Settled::kNoJournal}}},
    {"a shortening journal that holds the cut bytes is applied",
     {Range("F.DAT", 0, "abcd456789ABCDEFGHIJ", "0123456789", 20, 10)},
     {{"F.DAT", "01cd456789"}},
     {{"F.DAT", "abcd456789ABCDEFGHIJ"}},
     {{"F.DAT", Settled::kUndone}}},
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

// Every primitive the services ask for, in order, with its path.
struct Logged : FaultInjector {
  int BeforeOperation(FileOp op, const std::string& path) override {
    ops.push_back({op, path});
    return 0;
  }
  std::vector<std::pair<FileOp, std::string>> ops;
};

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, TheNextStartDecidesFromWhatTheFilesHold) {
  const RecoveryCase& c = GetParam();
  TempDir dir;
  for (const auto& [name, bytes] : c.now) WriteBytes(dir / name, Bytes(bytes));
  std::string stem = c.journal.front().name.substr(0, c.journal.front().name.find('.'));
  std::string journalName = stem + ".TJ$";
  std::string journal = dir / journalName;
  WriteBytes(journal, EncodeJournal(c.journal));

  Logged log;
  FileServices files(dir.path(), &log);
  files.Recover(c.journal.front().name);
  for (const auto& [name, bytes] : c.expected) EXPECT_EQ(Text(ReadBytes(dir / name)), bytes) << name;
  EXPECT_FALSE(PathExists(journal));
  std::vector<std::pair<std::string, Settled>> notes;
  for (const RecoveryNote& note : files.TakeRecoveryNotes()) notes.push_back({note.fileName, note.settled});
  EXPECT_EQ(notes, c.notes);

  // Each file written back is flushed after its last write and before the
  // journal is deleted: else a power cut could take the journal and leave
  // the file as the crash left it.
  std::size_t deleted = log.ops.size();
  for (std::size_t i = 0; i < log.ops.size(); ++i) {
    if (log.ops[i].first == FileOp::kDelete && Names(log.ops[i].second, journalName)) deleted = i;
  }
  ASSERT_LT(deleted, log.ops.size()) << "the journal was not deleted";
  for (const auto& [name, bytes] : c.expected) {
    std::size_t lastWrite = log.ops.size();
    bool flushed = false;
    for (std::size_t i = 0; i < deleted; ++i) {
      const auto& [op, where] = log.ops[i];
      if (!Names(where, name)) continue;
      if (op == FileOp::kWrite || op == FileOp::kTruncate) {
        lastWrite = i;
        flushed = false;
      } else if (op == FileOp::kFlush && lastWrite != log.ops.size()) {
        flushed = true;
      }
    }
    if (lastWrite != log.ops.size()) {
      EXPECT_TRUE(flushed) << name << " is not flushed before its journal goes";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Journals, Recovery, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RecoveryCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) {
                               name += (name.empty() || p[-1] == ' ') ? static_cast<char>(std::toupper(*p)) : *p;
                             }
                           }
                           return name.substr(0, 60) + "_" + std::to_string(info.index);
                         });

}  // namespace

}  // namespace gym
