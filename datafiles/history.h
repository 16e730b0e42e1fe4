// TORVAL.HIS, the history of the sysop's own changes: every change the
// tools make (a member's field, a setting, a deleted member, clean mode,
// the module's entry in LORD's list, an upgrade) with who made it, when, and
// the old and the new bytes, so that `torval undo` can revert it. The game
// never reads the file and its own writes are never recorded.
//
// The history is written in the same journaled change as the change it
// records wherever the two lie in one directory (members, settings, the
// upgrade), so after any crash both are there or neither is. A change that
// cannot share the history's journal (the clean marker, LORD's list, and
// their undos) is recorded around it: its entry is written first as
// pending, with all that tells whether the change took place, then the
// change is made, then the entry is marked complete. Every start settles a
// pending entry from what the files hold then (SettlePendingHistory): the
// change is there, and the entry is completed, or it is not, and the entry
// goes. It is bounded: the oldest entries go first once it would grow past
// kHistoryMaxBytes.
//
// Layout, little-endian: a header of "TGHISTORY\x1A" (10 bytes), version
// (2), the id the next entry gets (4) and a CRC-32C of those 16 bytes (4);
// then the entries, oldest first, each its body's length (4), the body and
// a CRC-32C of the body (4). A body: id (4), time in seconds since 1970
// (8, signed), kind (1; its high bit set while the entry is pending), the
// id of the entry an undo reverted (4, else 0),
// the user and SUDO_USER (a length byte and the bytes each), the step count
// (2) and the steps: kind (1), the file's bare name (length byte, bytes),
// member number (4, signed, -1 for none), field name (length byte, bytes),
// byte offset (8; for a lines step, how many of the list's lines were
// among the step's lines before the change), old bytes (count 4, bytes),
// new bytes (count 4, bytes).
// A header or an entry that does not check out ends what is trusted: the
// entries before it are read, and the place is reported.
#pragma once

#include <cstdint>
#include <functional>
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
    kLeft = 7,          // an undo left this field, record or list: changed since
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
  // Written before its change, which may not have been made (see above).
  bool pending = false;

  bool operator==(const HistoryEntry& o) const {
    return id == o.id && time == o.time && kind == o.kind && target == o.target && user == o.user &&
           sudoUser == o.sudoUser && steps == o.steps && pending == o.pending;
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
// undo has not itself been reverted. Pending undos do not count.
bool IsUndone(const History& history, uint32_t id);

// Makes TORVAL.HIS, an empty history, when it does not exist. Throws
// FileError.
void EnsureHistoryFile(FileServices& files);
// The change of TORVAL.HIS that records entry, for a plan of
// FileServices::ChangeTogether; entry gets its id.
FileChange HistoryChange(FileReader& history, HistoryEntry& entry);
// Records entry in a journaled change of its own (an undo that had nothing
// to revert); entry gets its id. Throws FileError.
void RecordAlone(FileServices& files, HistoryEntry& entry);
// Records entry around make, a change that cannot share the history's
// journal (its marker and lines steps tell whether it took place): entry
// is written as pending, make runs (it may set entry's steps to what it
// did, and returns false when it changed nothing after all), then entry is
// marked complete, or removed when make changed nothing. When make fails,
// the entry is settled from the files as a start would, and the failure
// goes on. entry gets its id (a new one, when a start of another program
// removed it meanwhile). Throws FileError.
void RecordAround(FileServices& files, HistoryEntry& entry, const std::function<bool()>& make);
// The lines of a lines step's bytes (as ParseTextLines gives them), the
// empty ones left out.
std::vector<std::string> NonEmptyLines(const std::vector<uint8_t>& bytes);
// How many lines of the list (as ParseTextLines gives them) are among the
// non-empty lines of a lines step: what its offset records.
uint64_t LinesAmong(const std::vector<std::string>& list, const HistoryStep& step);
// True when the pending entry's change is there: every marker in the state
// it records, every list holding more (lines added) or fewer (lines
// removed) of the step's lines than before. asItLies reads the lists as they
// lie, a journal beside them left to the next start (after a failure).
// Throws FileError.
bool PendingChangeMade(FileServices& files, const HistoryEntry& entry, bool asItLies = false);
// Settles every pending entry from what the files hold now: completed when
// its change is there, removed when not. Returns one line for each, without
// the program's name or a line end: "TORVAL.HIS: change 6 (clean) was cut
// short after it was made; its entry was kept". An entry that cannot be
// settled (its list cannot be read, the history cannot be written) stays
// pending, and its line says why. Never throws FileError.
std::vector<std::string> SettlePendingHistory(FileServices& files);
// The history as the file holds it now (an empty one when there is no
// file). Throws FileError.
History ReadHistory(FileServices& files);

}  // namespace gym
