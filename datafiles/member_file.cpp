// Loading, saving and deleting members of PLAYER.GYM, and the lookup of a
// member's name in LORD's PLAYER.DAT. Loads read the file's length and the
// one record they need; the results are those of reading the file record by
// record from its first record, as the DOS tools do, except that the piece
// behind the last whole record is never read and always kept.
#include "datafiles/member_file.h"

#include <algorithm>
#include <array>

#include "datafiles/history.h"

namespace gym {

namespace {

constexpr std::size_t kMemberSize = GymMember::kSize;
constexpr std::size_t kLordSize = LordPlayerRecord::kSize;

// The number of whole member records of a file of `size` bytes. Throws
// FileError 100 when it holds none, so that no caller ever reads a record
// from it.
std::size_t WholeMembers(uint64_t size) {
  std::size_t records = static_cast<std::size_t>(size / kMemberSize);
  if (records == 0) {
    std::string detail = size == 0 ? "the file is empty: it holds no member record"
                                   : "the file has " + ByteCount(size) + ", less than one " +
                                         std::to_string(kMemberSize) + "-byte member record";
    throw FileError(kErrorRead, FileOp::kRead, "reading", kMemberFileName, detail);
  }
  return records;
}

template <typename Record>
Record RecordAt(FileReader& reader, std::size_t position) {
  std::vector<uint8_t> bytes = reader.ReadAt(position * Record::kSize, Record::kSize);
  if (bytes.size() != Record::kSize) {
    throw FileError(kErrorRead, FileOp::kRead, "reading", reader.Name(), "the file became shorter while it was read");
  }
  typename Record::Bytes raw;
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  return Record::Decode(raw);
}

// True when n names one of the first `records` positions.
bool HasPosition(int16_t n, std::size_t records) { return n >= 0 && static_cast<std::size_t>(n) < records; }

// Looks lordAccount up in the LORD player file `path`, opened for reading
// only. An account that selects none of its whole records (negative, past
// the last one, or at a piece that a game stopped while appending left at
// the end) is no player, and neither is any account of an empty file (a
// game just reset): the name is then the not-found text, and the record
// carried along is the file's last whole one, if it has one. A read that
// fails is reported as such.
void LookUpLordPlayer(FileServices& files, const std::string& path, int16_t lordAccount,
                      LordRecordInMemory& lordRecord) {
  files.Read(path, false, [&](FileReader& reader) {
    std::size_t records = static_cast<std::size_t>(reader.Size() / kLordSize);
    if (HasPosition(lordAccount, records)) {
      lordRecord.record = RecordAt<LordPlayerRecord>(reader, static_cast<std::size_t>(lordAccount));
      lordRecord.playerName = lordRecord.record.playerName.Text();
      return;
    }
    if (records > 0) lordRecord.record = RecordAt<LordPlayerRecord>(reader, records - 1);
    lordRecord.playerName = kLordPlayerMissingText;
  });
}

uint64_t MemberOffset(int16_t n) { return static_cast<uint64_t>(n) * kMemberSize; }

// True when position n of the file still holds loaded's member.
bool StillThere(FileReader& reader, std::size_t records, int16_t n, const GymMember& loaded, GymMember::Bytes& disk) {
  if (!HasPosition(n, records)) return false;
  disk = RecordAt<GymMember>(reader, static_cast<std::size_t>(n)).Encode();
  return GetInt16(disk.data()) == loaded.lordAccount;
}

}  // namespace

RecordFile<GymMember> ReadMemberFile(FileServices& files) {
  return RecordFile<GymMember>(files.ReadWhole(kMemberFileName, false));
}

RecordFile<LordPlayerRecord> ReadLordPlayerFile(FileServices& files, const std::string& path) {
  return RecordFile<LordPlayerRecord>(files.ReadWhole(path, false));
}

std::size_t CountMemberRecords(FileServices& files) {
  std::size_t records = 0;
  files.Read(kMemberFileName, false,
             [&](FileReader& reader) { records = static_cast<std::size_t>(reader.Size() / kMemberSize); });
  return records;
}

bool LoadMember(FileServices& files, const GymConfig& config, int16_t n, GymMember& currentMember,
                LordRecordInMemory& lordRecord) {
  bool exists = false;
  files.Read(kMemberFileName, true, [&](FileReader& reader) {
    std::size_t records = WholeMembers(reader.Size());
    exists = HasPosition(n, records);
    currentMember = RecordAt<GymMember>(reader, exists ? static_cast<std::size_t>(n) : records - 1);
  });
  if (!exists) return false;

  std::string path = CutText(config.lordDir.Text() + kLordPlayerFileName);
  lordRecord.fileMissing = !files.FileExists(path);
  if (lordRecord.fileMissing) {
    lordRecord.playerName = kLordFileMissingText;
    return true;
  }
  LookUpLordPlayer(files, path, currentMember.lordAccount, lordRecord);
  return true;
}

MemberSave ReplaceMember(FileServices& files, int16_t n, const GymMember& loaded, const GymMember& currentMember) {
  GymMember::Bytes base = loaded.Encode();
  GymMember::Bytes edited = currentMember.Encode();
  if (base == edited) return MemberSave::kUnchanged;
  MemberSave outcome = MemberSave::kUnchanged;
  EnsureHistoryFile(files);
  files.ChangeTogether({kMemberFileName, kHistoryFileName}, [&](std::vector<FileReader*>& readers) {
    FileReader& reader = *readers[0];
    std::vector<FileChange> changes(2);
    FileChange& change = changes[0];
    std::size_t records = WholeMembers(reader.Size());
    GymMember::Bytes disk;
    outcome = MemberSave::kUnchanged;
    if (!StillThere(reader, records, n, loaded, disk)) {
      outcome = MemberSave::kMoved;
      return changes;
    }
    // Only the fields the sysop changed are written, each where it lies, so
    // that whatever the game writes into the other fields meanwhile stays.
    for (const FieldSpan& run : ChangedFieldRuns(base, edited, GymMember::kFields)) {
      auto from = edited.begin() + static_cast<std::ptrdiff_t>(run.offset);
      if (std::equal(from, from + static_cast<std::ptrdiff_t>(run.width),
                     disk.begin() + static_cast<std::ptrdiff_t>(run.offset)))
        continue;
      change.writes.push_back(
          {MemberOffset(n) + run.offset, std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(run.width))});
    }
    if (change.writes.empty()) return changes;
    outcome = MemberSave::kWritten;
    // The history holds each field that changes, from what the disk held.
    HistoryEntry entry = NewHistoryEntry(ChangeKind::kMember);
    for (std::size_t f = 0; f < GymMember::kFields.size(); ++f) {
      const FieldSpan& span = GymMember::kFields[f];
      auto at = [&](const GymMember::Bytes& b) {
        return std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(span.offset),
                                    b.begin() + static_cast<std::ptrdiff_t>(span.offset + span.width));
      };
      if (at(base) == at(edited) || at(disk) == at(edited)) continue;
      entry.steps.push_back({HistoryStep::Kind::kBytes, kMemberFileName, n, kMemberFieldNames[f],
                             MemberOffset(n) + span.offset, at(disk), at(edited)});
    }
    changes[1] = HistoryChange(*readers[1], entry);
    // The member is looked for again as late as can be, right before the
    // write: the game may have moved it while the journal was made.
    change.stillValid = [&, n](FileReader& now) {
      GymMember::Bytes there;
      if (StillThere(now, WholeMembers(now.Size()), n, loaded, there)) return true;
      outcome = MemberSave::kMoved;
      return false;
    };
    return changes;
  });
  return outcome;
}

MemberSave DeleteMember(FileServices& files, int16_t n, const GymMember& loaded, int16_t* disturbed) {
  MemberSave outcome = MemberSave::kUnchanged;
  if (disturbed != nullptr) *disturbed = -1;
  std::vector<uint8_t> moved;  // what the move wrote
  EnsureHistoryFile(files);
  files.ChangeTogether({kMemberFileName, kHistoryFileName}, [&](std::vector<FileReader*>& readers) {
    FileReader& reader = *readers[0];
    std::vector<FileChange> changes(2);
    FileChange& change = changes[0];
    uint64_t size = reader.Size();
    std::size_t records = WholeMembers(size);
    GymMember::Bytes disk;
    if (!StillThere(reader, records, n, loaded, disk)) {
      outcome = MemberSave::kMoved;
      return changes;
    }
    // The records behind it, and a piece at the end, move up by one record,
    // then the file is cut.
    uint64_t at = MemberOffset(n);
    uint64_t behind = at + kMemberSize;
    change.writes.push_back({at, reader.ReadAt(behind, static_cast<std::size_t>(size - behind))});
    change.newSize = size - kMemberSize;
    outcome = MemberSave::kWritten;
    // Nothing may have moved since the records were read: the same length,
    // the same member at n.
    change.stillValid = [&, n, size](FileReader& now) {
      GymMember::Bytes there;
      if (now.Size() == size && StillThere(now, WholeMembers(size), n, loaded, there)) return true;
      outcome = MemberSave::kMoved;
      return false;
    };
    // What the game wrote behind the member while the journal was made is
    // moved with its records: they are read again right before the write.
    change.newBytesNow = [&](FileReader& now, uint64_t offset, std::size_t count) {
      moved = now.ReadAt(offset + kMemberSize, count);
      return moved;
    };
    // A write of another program that came after the read lands at a place
    // the move gave to another member: it is named, never left silent.
    change.afterWrite = [&, at](FileReader& now) {
      std::vector<uint8_t> there = now.ReadAt(at, moved.size());
      for (std::size_t i = 0; i < moved.size(); ++i) {
        if (i < there.size() && there[i] == moved[i]) continue;
        if (disturbed != nullptr) *disturbed = static_cast<int16_t>(n + static_cast<int64_t>(i / kMemberSize));
        return;
      }
    };
    HistoryEntry entry = NewHistoryEntry(ChangeKind::kDelete);
    entry.steps.push_back({HistoryStep::Kind::kRemoveRecord,
                           kMemberFileName,
                           n,
                           "",
                           at,
                           std::vector<uint8_t>(disk.begin(), disk.end()),
                           {}});
    changes[1] = HistoryChange(*readers[1], entry);
    return changes;
  });
  return outcome;
}

std::string DeleteDisturbedText(int16_t member) {
  return std::string("another program wrote to ") + kMemberFileName + " during the delete: look at member " +
         std::to_string(member);
}

}  // namespace gym
