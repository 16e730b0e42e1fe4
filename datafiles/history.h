// TORVAL.HIS, the history of the sysop's own changes: every change the
// tools make (a member's field, a setting, a deleted member, clean mode,
// the module's entry in LORD's list, an upgrade) with who made it, when, and
// the old and the new bytes, so that `torval undo` can revert it. The game
// never reads the file and its own writes are never recorded.
//
// The history is written in the same journaled change as the change it
// records wherever the two lie in one directory (members, settings), so
// after any crash both are there or neither is. It is bounded: the oldest
// entries go first once it would grow past kHistoryMaxBytes.
//
// Layout, little-endian: a header of "TGHISTORY\x1A" (10 bytes), version
// (2), the id the next entry gets (4) and a CRC-32C of those 16 bytes (4);
// then the entries, oldest first, each its body's length (4), the body and
// a CRC-32C of the body (4). A body: id (4), time in seconds since 1970
// (8, signed), kind (1), the id of the entry an undo reverted (4, else 0),
// the user and SUDO_USER (a length byte and the bytes each), the step count
// (2) and the steps: kind (1), the file's bare name (length byte, bytes),
// member number (4, signed, -1 for none), field name (length byte, bytes),
// byte offset (8), old bytes (count 4, bytes), new bytes (count 4, bytes).
// A header or an entry that does not check out ends what is trusted: the
// entries before it are read, and the place is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "datafiles/file_names.h"
#include "files/files.h"

namespace gym {

inline constexpr std::size_t kHistoryMaxBytes = std::size_t{256} << 10;
inline constexpr std::size_t kHistoryHeaderSize = 20;

// What a change was, as `torval history` names it.
enum class ChangeKind : uint8_t {
  kMember = 1,
  kDelete = 2,
  kConfig = 3,
  kClean = 4,
  kInstall = 5,
  kUninstall = 6,
  kUpgrade = 7,
  kUndo = 8,
};
// "member", "delete", ... "undo".
const char* ChangeKindName(ChangeKind kind);

// One thing a change did to one file.
struct HistoryStep {
  enum class Kind : uint8_t {
    kBytes = 1,         // oldBytes became newBytes at offset (a field)
    kRemoveRecord = 2,  // the record oldBytes at member number position went
    kInsertRecord = 3,  // the record newBytes came in at member number position
    kMarker = 4,        // the marker file went (old {1}, new {0}) or came
    kLines = 5,         // the lines oldBytes (CR LF ended) became newBytes
    kSizes = 6,         // the file's size went from oldBytes to newBytes (8 each)
  };
  Kind kind = Kind::kBytes;
  std::string file;       // the bare name: PLAYER.GYM, TORVAL.DAT, ...
  int32_t position = -1;  // the member's number, -1 for none
  std::string field;      // the field's or setting's name; "" for none
  uint64_t offset = 0;
  std::vector<uint8_t> oldBytes;
  std::vector<uint8_t> newBytes;

  bool operator==(const HistoryStep& o) const {
    return kind == o.kind && file == o.file && position == o.position && field == o.field && offset == o.offset &&
           oldBytes == o.oldBytes && newBytes == o.newBytes;
  }
};

struct HistoryEntry {
  uint32_t id = 0;
  int64_t time = 0;  // seconds since 1970, UTC
  ChangeKind kind = ChangeKind::kMember;
  uint32_t target = 0;  // for an undo, the entry it reverted
  std::string user;
  std::string sudoUser;
  std::vector<HistoryStep> steps;

  bool operator==(const HistoryEntry& o) const {
    return id == o.id && time == o.time && kind == o.kind && target == o.target && user == o.user &&
           sudoUser == o.sudoUser && steps == o.steps;
  }
};

struct History {
  uint32_t nextId = 1;
  std::vector<HistoryEntry> entries;  // oldest first
  // Where the bytes stopped checking out (a torn or foreign tail): what
  // lies from there on is not trusted.
  std::optional<uint64_t> damagedAt;
};

std::vector<uint8_t> EncodeHistory(const History& history);
// The history in bytes, as far as it checks out (see damagedAt). Empty
// bytes are an empty history.
History DecodeHistory(const std::vector<uint8_t>& bytes);
// The bytes of the history with entry added as the newest (its id the
// next one), the oldest entries dropped until it fits kHistoryMaxBytes; a
// damaged tail is dropped. Returns the id given.
std::vector<uint8_t> HistoryWith(const std::vector<uint8_t>& bytes, HistoryEntry& entry);

// A new entry of kind made now by the user running the program.
HistoryEntry NewHistoryEntry(ChangeKind kind);

// True when the entry has been reverted: a later undo names it and that
// undo has not itself been reverted.
bool IsUndone(const History& history, uint32_t id);

// Makes TORVAL.HIS, an empty history, when it does not exist. Throws
// FileError.
void EnsureHistoryFile(FileServices& files);
// The change of TORVAL.HIS that records entry, for a plan of
// FileServices::ChangeTogether; entry gets its id.
FileChange HistoryChange(FileReader& history, HistoryEntry& entry);
// Records entry in a journaled change of its own, for a change whose files
// lie elsewhere (LORD's list) or that is no journaled change (the clean
// marker). Throws FileError.
void RecordAlone(FileServices& files, HistoryEntry entry);
// The history as the file holds it now (an empty one when there is no
// file). Throws FileError.
History ReadHistory(FileServices& files);

}  // namespace gym
