// Recovery's decision (recovery_decision.h): pure, over the bytes that
// recovery read.
#include "files/recovery_decision.h"

#include <algorithm>

namespace gym {

namespace {

using Settled = RecoveryNote::Settled;

// How one file under a journal compares with the change's old and new
// content, byte by byte over the change's regions.
struct FileState {
  bool ranges = false;    // the file has a range entry (not only appends)
  bool untouched = true;  // every byte is the old one: the change never began
  bool reached = true;    // every byte is the new one: the change is whole
  bool foreign = false;   // a byte that is neither: another program wrote it
  bool appended = false;  // bytes behind both lengths: another program's
  // A change that shortens the file (a delete) whose cut alone is missing:
  // every byte past the new length is still its old one, the length is the
  // old one, and no byte before the new length is old where the change
  // wrote something else (the move reached the disk).
  bool cutMissing = true;
  uint64_t oldLength = 0;
  uint64_t newLength = 0;
};

// The byte at i of bytes, when there is one, equals the byte at i of now, or
// both are missing.
bool Matches(const std::vector<uint8_t>& now, const std::vector<uint8_t>& bytes, std::size_t i) {
  bool inNow = i < now.size();
  bool inBytes = i < bytes.size();
  return inNow == inBytes && (!inNow || now[i] == bytes[i]);
}

// An append whose region holds there now, in a file of size bytes.
FileDecision DecideAppend(const JournalEntry& entry, uint64_t size, const std::vector<uint8_t>& there) {
  FileDecision d;
  if (size <= entry.oldLength) return d;  // never began
  if (there == entry.bytes) {
    d.settled = Settled::kKept;
    return d;
  }
  // Fewer bytes than ours were read only at the end of the file, so bytes
  // that begin like ours are all there is behind the old end; a power cut
  // can leave the length of a write without all of its bytes. Anything
  // else may be another program's append after a crash that came before
  // ours (its bytes can begin like ours): it stays.
  bool beginning = std::equal(there.begin(), there.end(), entry.bytes.begin());
  bool wholeLength = size == entry.oldLength + entry.bytes.size();
  if (!beginning && !wholeLength) {
    d.settled = Settled::kOthersSince;
    return d;
  }
  d.settled = Settled::kUndone;
  d.cutTo = entry.oldLength;
  d.flush = true;
  return d;
}

// The writes that bring the region now (at offset) to want: each run of
// bytes that differ.
void WritesToward(uint64_t offset, const std::vector<uint8_t>& now, const std::vector<uint8_t>& want,
                  std::vector<RecoveryWrite>& writes) {
  std::size_t b = 0;
  while (b < want.size()) {
    if (Matches(now, want, b)) {
      ++b;
      continue;
    }
    std::size_t end = b;
    while (end < want.size() && !Matches(now, want, end)) ++end;
    writes.push_back({offset + b, std::vector<uint8_t>(want.begin() + static_cast<std::ptrdiff_t>(b),
                                                       want.begin() + static_cast<std::ptrdiff_t>(end))});
    b = end;
  }
}

}  // namespace

std::vector<FileDecision> DecideRecovery(const std::vector<JournalEntry>& entries,
                                         const std::vector<std::size_t>& fileOfEntry, const std::vector<FileNow>& files,
                                         bool preferUndo) {
  std::vector<FileDecision> decisions(files.size());
  std::vector<FileState> states(files.size());
  // Each entry's region in files[k].regions, by the entry's index.
  std::vector<const std::vector<uint8_t>*> regionOf(entries.size(), nullptr);
  std::vector<std::size_t> seen(files.size(), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t k = fileOfEntry[i];
    if (k == kNoFile) continue;
    regionOf[i] = &files[k].regions.at(seen[k]++);
  }
  bool anyForeign = false, allReached = true, allUntouched = true;
  for (std::size_t k = 0; k < files.size(); ++k) {
    FileState& st = states[k];
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (fileOfEntry[i] != k) continue;
      const JournalEntry& e = entries[i];
      const std::vector<uint8_t>& now = *regionOf[i];
      if (e.kind == JournalEntry::Kind::kAppend) {
        FileDecision append = DecideAppend(e, files[k].size, now);
        // Of several appends the earliest cut counts.
        if (decisions[k].cutTo && (!append.cutTo || *decisions[k].cutTo < *append.cutTo)) {
          append.cutTo = decisions[k].cutTo;
        }
        decisions[k] = append;
        continue;
      }
      st.ranges = true;
      st.oldLength = e.oldLength;
      st.newLength = e.newLength;
      std::size_t span = std::max(e.bytes.size(), e.newBytes.size());
      for (std::size_t b = 0; b < span; ++b) {
        bool old = Matches(now, e.bytes, b);
        bool added = e.newKnown && Matches(now, e.newBytes, b);
        // Where the change extended the file, a power cut can leave the new
        // length with zeros in place of the bytes.
        bool hole = b >= e.bytes.size() && b < now.size() && now[b] == 0;
        st.untouched = st.untouched && old;
        st.reached = st.reached && added;
        bool pastNewEnd = e.offset + b >= e.newLength;
        if (pastNewEnd ? !old : (old && !added)) st.cutMissing = false;
        if (!old && !added && !hole && e.newKnown) st.foreign = true;
      }
      if (!e.newKnown) st.reached = false;
    }
    if (!st.ranges) continue;  // appends are decided on their own
    uint64_t size = files[k].size;
    st.untouched = st.untouched && size == st.oldLength;
    st.cutMissing = st.cutMissing && st.newLength < st.oldLength && size == st.oldLength;
    st.appended = size > std::max(st.oldLength, st.newLength);
    anyForeign = anyForeign || st.foreign;
    allReached = allReached && st.reached;
    allUntouched = allUntouched && st.untouched;
  }
  bool anyRanges = std::any_of(states.begin(), states.end(), [](const FileState& s) { return s.ranges; });
  if (!anyRanges || allUntouched) return decisions;
  if (!anyForeign && allReached && !preferUndo) {
    for (std::size_t k = 0; k < files.size(); ++k) {
      if (states[k].ranges) decisions[k].settled = Settled::kKept;
    }
    return decisions;
  }
  // Another program has written inside the change's regions since: its
  // bytes stay, and so does the rest of that file; the other files are
  // completed, so that the files of one change stay together. Otherwise
  // every file is put back, never over bytes that were appended behind it.
  bool forward = anyForeign;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const FileState& st = states[k];
    FileDecision& d = decisions[k];
    if (!st.ranges) continue;
    if (st.foreign && st.cutMissing) {
      // Another program wrote into the moved records after the move: its
      // bytes stay, and the cut is completed, since what lies past the new
      // end is only the change's own old bytes, a record that the move
      // already put one place up. Left, it would be listed twice.
      d.settled = Settled::kKept;
      d.cutTo = st.newLength;
      d.flush = true;
      continue;
    }
    if (st.foreign) {
      d.settled = Settled::kOthersSince;
      continue;
    }
    d.settled = forward ? Settled::kKept : (st.untouched ? Settled::kNotBegun : Settled::kUndone);
    if (st.untouched && !forward) continue;
    uint64_t size = files[k].size;
    uint64_t length = forward ? st.newLength : st.oldLength;
    bool setLength = !st.appended && size != length;
    if (setLength && size < length) d.growTo = length;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (fileOfEntry[i] != k) continue;
      WritesToward(entries[i].offset, *regionOf[i], forward ? entries[i].newBytes : entries[i].bytes, d.writes);
    }
    if (setLength && size > length) d.cutTo = length;
    d.flush = true;
  }
  return decisions;
}

}  // namespace gym
