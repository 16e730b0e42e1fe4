// The demo-data maker: lays out a module directory and a LORD directory of
// invented data, written with the programs' own record code, so that a sysop
// (or a developer) can try TORVAL without a real board.
//
//   make_demo DIR   creates DIR/gym (the module's directory, TORVAL.DAT with
//                   lordDir naming ..\lord\ and a PLAYER.GYM of five
//                   members), DIR/lord (LORD's files:
//                   PLAYER.DAT, 3RDPARTY.DAT and LOGNOW.TXT) and
//                   DIR/gym-100 (a module directory still holding version
//                   1.00 files, PLAYER.GYM and a 558-byte TORVAL.DAT, for
//                   trying upgrade on), and DIR/dos-c (a DOS drive C: with
//                   the module in doors/gym and LORD in doors/lord).
// Existing demo files are overwritten.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "datafiles/config_file.h"
#include "datafiles/file_names.h"
#include "files/files.h"
#include "records/records.h"

using namespace gym;

namespace {

void MakeDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directory(path, error);
  if (!std::filesystem::is_directory(path, error)) {
    throw FileError(kErrorPathNotFound, FileOp::kCreate, "creating directory", path);
  }
}

template <typename Record>
std::vector<uint8_t> RecordBytes(const std::vector<Record>& records) {
  std::vector<uint8_t> bytes;
  for (const Record& r : records) {
    auto encoded = r.Encode();
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  return bytes;
}

// LORD's PLAYER.DAT: a handful of invented players. The bytes behind each
// name are filled with something other than zeros, as a real game leaves.
void MakeLordPlayers(FileServices& lord) {
  const char* names[] = {"`2Grimbold the Tall", "Maerwen", "`!Old Tobias", "Kestrel", "`$Brannoc", "Ysolde"};
  std::vector<LordPlayerRecord> players;
  int i = 0;
  for (const char* name : names) {
    LordPlayerRecord p;
    p.playerName.Assign(name);
    for (std::size_t k = 0; k < p.rest.size(); ++k) p.rest[k] = static_cast<uint8_t>((k * 7 + i) & 0xFF);
    players.push_back(p);
    ++i;
  }
  lord.WriteWhole(kLordPlayerFileName, RecordBytes(players));
}

// LORD's 3RDPARTY.DAT listing two other, invented modules: one in a
// directory whose name holds GYM, one with the word Gym in its title. Both
// must stay in the list when the module is installed and uninstalled.
void MakeModuleList(FileServices& lord) {
  lord.WriteWhole(kModuleListName, JoinTextLines({
                                       "C:\\DOORS\\LORD\\GYMNAST\\GYMNAST.EXE * C:\\DOORS\\LORD\\GYMNAST\\",
                                       "`2The `0Tumbler's `2Hall of Nimble Feet",
                                       "C:\\DOORS\\LORD\\BARAK\\BARAK.EXE * C:\\DOORS\\LORD\\BARAK\\",
                                       "`6Barak's Jungle `0Gym",
                                   }));
}

// LORD's LOGNOW.TXT: the day's news so far, ended by a Ctrl-Z as DOS editors
// leave it, which an append cuts.
void MakeNews(FileServices& lord) {
  std::vector<uint8_t> bytes = JoinTextLines({
      "  `2The sun rises over the realm.",
      "  `0Maerwen `2was seen sharpening her sword at the smithy.",
      "                                `2-`0=`2-`0=`2-`0=`2-",
  });
  bytes.push_back(0x1A);
  lord.WriteWhole(kNewsFileName, bytes);
}

// TORVAL.DAT with the defaults, but lordDir naming the given LORD directory.
void MakeConfig(FileServices& gym, const std::string& lordDir) {
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign(lordDir);
  auto bytes = config.Encode();
  gym.WriteWhole(kConfigFileName, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// PLAYER.GYM of version 1.10: record 0, which the editor never shows, and
// five members tied to the demo players; the last one's lordAccount names no
// player of PLAYER.DAT, so its name shows as not found.
void MakeMembers(FileServices& gym) {
  const int16_t accounts[] = {0, 0, 1, 2, 4, 9};
  std::vector<GymMember> members;
  int i = 0;
  for (int16_t account : accounts) {
    GymMember m;
    m.lordAccount = account;
    m.trainingPoints = 250 + 75 * i;
    m.defensePoints = 12 * i;
    m.strengthPoints = 18 * i + 4;
    m.hitPointPoints = 25 * i + 9;
    m.membershipDays = static_cast<int16_t>(30 - 5 * i);
    m.trainingUsesLeft = static_cast<int16_t>(15 - 2 * i);
    m.armWrestlesLeft = static_cast<int16_t>(i % 4);
    m.challengedChamp = i % 2 == 0 ? 1 : 0;
    m.blessed = i % 3 == 1 ? 1 : 0;
    members.push_back(m);
    ++i;
  }
  gym.WriteWhole(kMemberFileName, RecordBytes(members));
}

// A module directory as version 1.00 left it: its TORVAL.DAT (558 bytes,
// lordDir naming the demo LORD directory) and a PLAYER.GYM of 25-byte
// members tied to the demo players. The bytes behind the strings' lengths
// hold leftovers, as an old editor leaves them.
void MakeVersion100(FileServices& gym) {
  GymConfig100 config;
  for (std::size_t k = 0; k < config.lordDir.raw.size(); ++k) {
    config.lordDir.raw[k] = static_cast<uint8_t>('a' + k % 26);
    config.champName.raw[k] = static_cast<uint8_t>('z' - k % 26);
  }
  config.lordDir.Assign("..\\lord\\");
  config.monthlyCost = 8000;
  config.dailyUses = 12;
  config.champName.Assign("`4Grum the Unbent");
  config.armWrestlesPerDay = 3;
  config.pointsPerHitPoint = 8;
  config.pointsPerStrength = 6;
  config.pointsPerDefense = 4;
  config.champStrength = 1250;
  config.champDefense = 900;
  config.champHitPoints = 640;
  config.drugCost1 = 750;
  config.drugCost2 = 4000;
  config.drugCost3 = 9000;
  config.drugCost4 = 20000;
  auto bytes = config.Encode();
  gym.WriteWhole(kConfigFileName, std::vector<uint8_t>(bytes.begin(), bytes.end()));

  std::vector<GymMember100> members;
  for (int16_t account = 0; account < 5; ++account) {
    GymMember100 m;
    m.lordAccount = account;
    m.trainingPoints = 120 + 45 * account;
    m.defensePoints = 10 * account;
    m.strengthPoints = 15 * account + 3;
    m.hitPointPoints = 20 * account + 7;
    m.membershipDays = static_cast<int16_t>(30 - 6 * account);
    m.trainingUsesLeft = static_cast<int16_t>(account % 3);
    m.armWrestlesLeft = static_cast<int16_t>(account % 2 + 1);
    m.challengedChamp = account % 2 == 1 ? 1 : 0;
    members.push_back(m);
  }
  gym.WriteWhole(kMemberFileName, RecordBytes(members));
}

// Renames the files of a directory to lower case, as an archive unpacked on
// a Linux host often leaves a DOS game's files.
void LowerCaseNames(const std::string& dir, const std::vector<std::string>& names) {
  for (std::string name : names) {
    std::string lower = name;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::error_code error;
    if (!std::filesystem::exists(dir + "/" + name, error)) continue;  // lower case from an earlier run
    if (std::rename((dir + "/" + name).c_str(), (dir + "/" + lower).c_str()) != 0) {
      throw FileError(kErrorAccessDenied, FileOp::kRename, "renaming", dir + "/" + name);
    }
  }
}

// A DOS drive C: as a DOS emulator sees it (dosemu2, DOSBox): the module in
// C:\DOORS\GYM\ and LORD in C:\DOORS\LORD\, whose files have lower-case
// names on the host. TORVAL.DAT keeps the DOS name C:\DOORS\LORD\, which
// TORVAL_DRIVES=C=DIR/dos-c maps onto the host.
void MakeDosDrive(const std::string& drive) {
  MakeDirectory(drive);
  MakeDirectory(drive + "/doors");
  MakeDirectory(drive + "/doors/gym");
  MakeDirectory(drive + "/doors/lord");
  FileServices gym(drive + "/doors/gym");
  FileServices lord(drive + "/doors/lord");
  MakeLordPlayers(lord);
  MakeModuleList(lord);
  MakeNews(lord);
  LowerCaseNames(drive + "/doors/lord", {kLordPlayerFileName, kModuleListName, kNewsFileName});
  MakeConfig(gym, "C:\\DOORS\\LORD\\");
  MakeMembers(gym);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo DIR\n");
    return 2;
  }
  std::string root = argv[1];
  try {
    MakeDirectory(root);
    MakeDirectory(root + "/gym");
    MakeDirectory(root + "/lord");
    MakeDirectory(root + "/gym-100");
    FileServices gym(root + "/gym");
    FileServices gym100(root + "/gym-100");
    FileServices lord(root + "/lord");
    MakeLordPlayers(lord);
    MakeModuleList(lord);
    MakeNews(lord);
    MakeConfig(gym, "..\\lord\\");
    MakeMembers(gym);
    MakeVersion100(gym100);
    MakeDosDrive(root + "/dos-c");
  } catch (const FileError& e) {
    std::fprintf(stderr, "%s\n", FailureReport("make_demo", e).c_str());
    return e.number;
  }
  std::printf(
      "demo data laid out in %s: module directory gym, LORD directory lord, 1.00 files for upgrade in gym-100,\n"
      "and a DOS drive C: in dos-c (TORVAL_DRIVES=C=%s/dos-c, module directory dos-c/doors/gym)\n",
      root.c_str(), root.c_str());
  return 0;
}
