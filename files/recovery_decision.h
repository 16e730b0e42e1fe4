// Recovery's decision, private to files/: from a journal's entries and what
// its files hold now to what becomes of each file, with no I/O, so that the
// rule that keeps the board's data can be read, and tested, as a table:
//
//   every byte of every file is the new one   the change stands (kept)
//   every byte is the old one                 it never began (not begun)
//   each byte old or new, a mix of ours       torn: put back (undone)
//   a byte in one file that is neither        another program wrote there:
//                                             that file stays as it is,
//                                             the others are completed
//
// Where a change extended a file, the zeros of a power cut at the new end
// count as ours; bytes behind both lengths are another program's append
// and stay. An append is decided on its own: whole, it stays; a beginning
// of ours, or exactly our length, is cut off; anything else stays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "files/files.h"
#include "files/journal.h"

namespace gym {

// What one file under a journal holds now, as recovery reads it.
struct FileNow {
  uint64_t size = 0;
  // For each of the file's entries, in the journal's order, the bytes its
  // region holds now: for a range the larger of its old and new byte
  // counts from its offset, for an append as many as it appended from its
  // old length (none when the file is no longer than that); fewer where the
  // file ends first.
  std::vector<std::vector<uint8_t>> regions;
};

// One write of the decision: bytes at offset.
struct RecoveryWrite {
  uint64_t offset = 0;
  std::vector<uint8_t> bytes;
  bool operator==(const RecoveryWrite& o) const { return offset == o.offset && bytes == o.bytes; }
};

// What becomes of one file, and the steps that bring it there, in order:
// the length set first when the file is shorter than wanted, the writes,
// the length set last when it is longer, the flush.
struct FileDecision {
  RecoveryNote::Settled settled = RecoveryNote::Settled::kNotBegun;
  std::optional<uint64_t> growTo;
  std::vector<RecoveryWrite> writes;
  std::optional<uint64_t> cutTo;
  bool flush = false;
};

// The decision for a journal's entries: fileOfEntry[i] is the index in
// files of entry i's file (kNoFile for a file removed since), files what
// each holds now. preferUndo puts back a change that reached its files
// whole too (a change that failed before it was final). Returns one
// decision per file, in the order of files. Does no I/O.
inline constexpr std::size_t kNoFile = static_cast<std::size_t>(-1);
std::vector<FileDecision> DecideRecovery(const std::vector<JournalEntry>& entries,
                                         const std::vector<std::size_t>& fileOfEntry, const std::vector<FileNow>& files,
                                         bool preferUndo);

}  // namespace gym
