// The board of the scenario tests (see board.h).
#include "board.h"

#include <stdexcept>

#include "datafiles/config_file.h"
#include "temp_dir.h"

namespace gym {

// Turns records into the bytes of board files, lays them out as gym and lord directories, and
// reads them back. LayOutBoard writes what BoardConfig, MembersOf and BoardPlayers build; after a
// command has run there, TakeBoardFiles captures the result. That snapshot walks this path table,
// so a file missing from the table is never compared. WritingCommands names its changed files by
// the same paths.
const char* const kBoardFiles[6] = {"gym/TORVAL.DAT",    "gym/PLAYER.GYM",  "gym/CLEAN.SET",
                                    "lord/3RDPARTY.DAT", "lord/LOGNOW.TXT", "lord/PLAYER.DAT"};

const char* const kBoardModuleList =
    "C:\\OTHER\\OTHER.EXE * C:\\OTHER\\\r\nOther Quest\r\n"
    "C:\\GYM\\GYM.EXE * C:\\GYM\\\r\n`1T`9h`%r`9a`1g`2's Gymnasium\r\n";

GymConfig ConfigIn(const std::vector<uint8_t>& bytes) {
  GymConfig::Bytes raw{};
  // The check must precede the copy, which would read past the end of a short file. Bytes after
  // the first kSize are ignored.
  if (bytes.size() < GymConfig::kSize) throw std::out_of_range("no whole configuration");
  std::copy(bytes.begin(), bytes.begin() + GymConfig::kSize, raw.begin());
  return GymConfig::Decode(raw);
}

GymMember MemberIn(const std::vector<uint8_t>& bytes, int n) {
  GymMember::Bytes raw{};
  std::size_t at = static_cast<std::size_t>(n) * GymMember::kSize;
  // A negative n has already wrapped to a huge offset, so n itself is tested first. With 26-byte
  // records in 104 bytes, n = 3 ends at 78 + 26 = 104 and passes; n = 4 ends at 130 and throws.
  if (n < 0 || at + GymMember::kSize > bytes.size()) throw std::out_of_range("no member " + std::to_string(n));
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
            bytes.begin() + static_cast<std::ptrdiff_t>(at + GymMember::kSize), raw.begin());
  return GymMember::Decode(raw);
}

GymConfig BoardConfig() {
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("..\\lord\\");  // the same bytes in every directory
  config.dailyUses = 3;
  return config;
}

std::vector<uint8_t> MembersOf(int count) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    GymMember m;
    m.lordAccount = static_cast<int16_t>(i);
    m.trainingPoints = 100 + i;
    AppendRecord(bytes, m);
  }
  return bytes;
}

std::vector<uint8_t> BoardPlayers() {
  std::vector<uint8_t> players;
  for (const char* name : {"Alda", "Bram", "Cedric", "Dunya"}) {
    LordPlayerRecord p;
    p.playerName.Assign(name);
    AppendRecord(players, p);
  }
  return players;
}

void LayOutBoard(const std::string& root, BoardLayout layout) {
  MakeDir(root + "/gym");
  MakeDir(root + "/lord");
  WriteBytes(root + "/gym/TORVAL.DAT", RecordBytes(BoardConfig()));
  WriteBytes(root + "/gym/PLAYER.GYM", MembersOf(4));
  WriteBytes(root + "/lord/PLAYER.DAT", BoardPlayers());
  WriteText(root + "/lord/3RDPARTY.DAT", kBoardModuleList);
  WriteText(root + "/lord/LOGNOW.TXT", "old news\r\n");
  if (layout == BoardLayout::kCleanBoard) WriteBytes(root + "/gym/CLEAN.SET", {});
  // The 1.00 files replace the two already written in gym: three members with 1 to 3 training
  // points instead of four with 100 to 103. The lord files stay.
  if (layout == BoardLayout::kOldBoard) {
    GymConfig100 old;
    old.lordDir.Assign("C:\\DOORS\\LORD\\");
    old.champStrength = 1234;
    WriteBytes(root + "/gym/TORVAL.DAT", RecordBytes(old));
    std::vector<uint8_t> members;
    for (int i = 0; i < 3; ++i) {
      GymMember100 m;
      m.lordAccount = static_cast<int16_t>(i);
      m.trainingPoints = i + 1;
      AppendRecord(members, m);
    }
    WriteBytes(root + "/gym/PLAYER.GYM", members);
  }
}

// Seed 100 gives points 100 to 103 and 100 % 31 = 7 days. A seed above 2147483644 would overflow
// in seed + 3.
GymMember SeededMember(int16_t account, int32_t seed) {
  GymMember m;
  m.lordAccount = account;
  m.trainingPoints = seed;
  m.defensePoints = seed + 1;
  m.strengthPoints = seed + 2;
  m.hitPointPoints = seed + 3;
  m.membershipDays = static_cast<int16_t>(seed % 31);
  return m;
}

LordPlayerRecord PlayerNamed(const std::string& name) {
  LordPlayerRecord p;
  p.playerName.Assign(name);
  return p;
}

void LayOutModuleDir(const std::string& dir, const std::vector<LordPlayerRecord>& players,
                     const std::vector<uint8_t>& members) {
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("LORD\\");
  WriteBytes(dir + "/TORVAL.DAT", RecordBytes(config));
  MakeDir(dir + "/LORD");
  WriteBytes(dir + "/LORD/PLAYER.DAT", RecordsBytes(players));
  WriteBytes(dir + "/PLAYER.GYM", members);
}

BoardSnapshot TakeBoardFiles(const std::string& root) {
  BoardSnapshot s;
  for (const char* name : kBoardFiles) {
    std::string path = root + "/" + name;
    // ReadBytes returns an empty vector for a missing file too, so existence is asked separately;
    // otherwise an empty CLEAN.SET would look the same as none.
    s[name] = PathExists(path) ? std::optional<std::vector<uint8_t>>(ReadBytes(path)) : std::nullopt;
  }
  return s;
}

const std::vector<WritingCommand>& WritingCommands() {
  // Built on the first call and kept, so the returned reference stays valid. Both clean mode rows
  // send the same keys: the starting layout decides whether CLEAN.SET appears or goes.
  static const std::vector<WritingCommand> commands = {
      {"ConfigEditorSave", BoardLayout::kBoard, "CC42\rQQ", false, {"gym/TORVAL.DAT"}},
      {"CleanModeOn", BoardLayout::kBoard, "C*QQ", false, {"gym/CLEAN.SET"}},
      {"CleanModeOff", BoardLayout::kCleanBoard, "C*QQ", false, {"gym/CLEAN.SET"}},
      {"PlayerEditorPageStep", BoardLayout::kBoard, "E1555\r]QQ", false, {"gym/PLAYER.GYM"}},
      {"PlayerEditorDelete", BoardLayout::kBoard, "EDQQ", false, {"gym/PLAYER.GYM"}},
      {"Install", BoardLayout::kBoard, "IYYC:\\GYM\rYQ", false, {"lord/3RDPARTY.DAT", "lord/LOGNOW.TXT"}},
      {"Uninstall", BoardLayout::kBoard, "UY QQ", false, {"lord/3RDPARTY.DAT", "lord/LOGNOW.TXT"}},
      {"Upgrade", BoardLayout::kOldBoard, "Y", true, {"gym/TORVAL.DAT", "gym/PLAYER.GYM"}, true},
  };
  return commands;
}

}  // namespace gym
