// The board that the scenario tests run the programs on: a module directory
// gym whose configuration names ..\lord\, beside a LORD directory lord, every
// file made by our own record code. Also the helpers that turn records into
// the bytes of a file, and read the board's files back. A test that needs a
// special board lays out this one and then changes the files it is about.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"

namespace gym {

// The bytes of one record, as the file holds it.
template <typename Record>
std::vector<uint8_t> RecordBytes(const Record& record) {
  auto raw = record.Encode();
  return std::vector<uint8_t>(raw.begin(), raw.end());
}

// Appends the bytes of one record.
template <typename Record>
void AppendRecord(std::vector<uint8_t>& bytes, const Record& record) {
  auto raw = record.Encode();
  bytes.insert(bytes.end(), raw.begin(), raw.end());
}

// The bytes of a file of records, in order.
template <typename Record>
std::vector<uint8_t> RecordsBytes(const std::vector<Record>& records) {
  std::vector<uint8_t> bytes;
  for (const Record& r : records) AppendRecord(bytes, r);
  return bytes;
}

// The record of a whole file's first bytes; throws std::out_of_range when
// the bytes are shorter than a record.
GymConfig ConfigIn(const std::vector<uint8_t>& bytes);
// Member n (from 0) of a member file's bytes; throws std::out_of_range when
// there is no whole record n.
GymMember MemberIn(const std::vector<uint8_t>& bytes, int n);

enum class BoardLayout {
  kBoard,       // 1.10 files; the module already listed in 3RDPARTY.DAT
  kCleanBoard,  // the same with CLEAN.SET present
  kOldBoard,    // 1.00 TORVAL.DAT and PLAYER.GYM, for upgrade
};

// A command that writes a data file through the screens (or upgrade's
// answer): the board it starts from, its key script, and the files (relative
// to the board's root) that a whole run changes; together when they change
// in one journaled change, all old or all new. The fault sweep and the
// board tests run each of them.
struct WritingCommand {
  const char* name;
  BoardLayout layout;
  std::string keys;
  bool upgrade;
  std::vector<std::string> changes;
  bool together = false;
};

// Every command that writes a data file, each once.
const std::vector<WritingCommand>& WritingCommands();

// The board's configuration: the defaults, lordDir ..\lord\, dailyUses 3.
GymConfig BoardConfig();
// A member file of count records: member i tied to LORD account i, with
// 100 + i training points.
std::vector<uint8_t> MembersOf(int count);
// The LORD players of the board, Alda, Bram, Cedric and Dunya.
std::vector<uint8_t> BoardPlayers();

// The LORD directory's module list: another module, then this module's entry.
extern const char* const kBoardModuleList;

// Lays out the board under root (an existing directory): gym/TORVAL.DAT,
// gym/PLAYER.GYM with four members, lord/PLAYER.DAT with four players,
// lord/3RDPARTY.DAT (kBoardModuleList) and lord/LOGNOW.TXT; the layout adds
// CLEAN.SET or puts 1.00 files in gym.
void LayOutBoard(const std::string& root, BoardLayout layout = BoardLayout::kBoard);

// A member whose points tell it apart from others: seed training points,
// seed + 1 defense, seed + 2 strength, seed + 3 hit point points and
// seed % 31 membership days; every other field zero.
GymMember SeededMember(int16_t account, int32_t seed);

// A LORD player record of that name, the rest of the record zero.
LordPlayerRecord PlayerNamed(const std::string& name);

// The module directory of the editors' tests, with LORD's directory inside
// it: dir/TORVAL.DAT (the defaults, lordDir LORD\), dir/PLAYER.GYM of the
// member file's bytes and dir/LORD/PLAYER.DAT of the players.
void LayOutModuleDir(const std::string& dir, const std::vector<LordPlayerRecord>& players,
                     const std::vector<uint8_t>& members);

// Every data file a board can hold, relative to its root.
extern const char* const kBoardFiles[6];

// What each board file holds: its bytes, or nothing when it is missing.
using BoardSnapshot = std::map<std::string, std::optional<std::vector<uint8_t>>>;
BoardSnapshot TakeBoardFiles(const std::string& root);

}  // namespace gym
