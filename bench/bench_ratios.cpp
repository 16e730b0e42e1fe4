// Measures the file work of the programs against its physical floor on a
// member file of 32,767 records (the most that 16-bit member numbers
// address), each as a ratio in one run: the median of several rounds of the
// operation over the median of several rounds of the floor, the rounds of
// the two taken in turns (in alternating order), so that a disk that is
// busier for a while weighs on both alike.
//
//   bench_ratios [ROUNDS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config_file.h"
#include "copy_floor.h"
#include "member_file.h"
#include "records.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "upgrade.h"

namespace {

constexpr int kMembers = 32767;

struct Step {
  std::function<void()> prepare;  // not timed
  std::function<void()> work;     // timed
};

double TimeMs(const Step& step) {
  step.prepare();
  auto start = std::chrono::steady_clock::now();
  step.work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The medians of the operation and of its floor, measured in turns.
std::pair<double, double> MedianMs(int rounds, const Step& operation, const Step& floor) {
  std::vector<double> op, fl;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      op.push_back(TimeMs(operation));
      fl.push_back(TimeMs(floor));
    } else {
      fl.push_back(TimeMs(floor));
      op.push_back(TimeMs(operation));
    }
  }
  return {Median(op), Median(fl)};
}

// Makes a directory's entries durable.
void SyncDirectory(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::fsync(fd) != 0) std::abort();
  ::close(fd);
}

// The least that replaces two files in a fixed order, each new file whole on
// the disk before either name changes, the first name's change on the disk
// before the second's: the member file copied into PLAYER.$$$ (fsync), the
// configuration written to GYM.$$$ (fsync), GYM.$$$ renamed to TORVAL.DAT
// (directory fsync), PLAYER.$$$ renamed to PLAYER.GYM (directory fsync).
void OrderedPairFloor(const TempDir& dir, const std::string& gym, const std::vector<uint8_t>& config) {
  CopyToTemporary(gym, dir / "PLAYER.$$$");
  int out = ::open((dir / "GYM.$$$").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || ::write(out, config.data(), config.size()) != static_cast<ssize_t>(config.size())) std::abort();
  if (::fsync(out) != 0) std::abort();
  ::close(out);
  if (::rename((dir / "GYM.$$$").c_str(), (dir / "TORVAL.DAT").c_str()) != 0) std::abort();
  SyncDirectory(dir.path());
  if (::rename((dir / "PLAYER.$$$").c_str(), gym.c_str()) != 0) std::abort();
  SyncDirectory(dir.path());
}

void Row(const char* what, double ms, double floorMs, double goal) {
  double ratio = ms / floorMs;
  std::printf("| %s | %.2f ms | %.2f ms | %.2fx | %.1fx | %s |\n", what, ms, floorMs, ratio, goal,
              ratio <= goal ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  TempDir dir;
  const std::string gym = dir / "PLAYER.GYM";

  std::printf("| operation | time | floor | ratio | goal | |\n|---|---|---|---|---|---|\n");

  // upgrade of the 1.00 files: the question answered Y, both files
  // converted; the floor copies the 1.00 member file.
  std::vector<uint8_t> members100 = MemberFile<GymMember100>(kMembers);
  GymConfig100 config100;
  config100.lordDir.Assign("C:\\DOORS\\LORD\\");
  auto c = config100.Encode();
  Step upgrade{[&] {
                 WriteAtRest(gym, members100);
                 WriteAtRest(dir / "TORVAL.DAT", std::vector<uint8_t>(c.begin(), c.end()));
               },
               [&] {
                 ScriptedTerminal term("Y");
                 FileServices files(dir.path());
                 std::string report;
                 if (RunUpgrade(term, files, &report) != 0) std::abort();
               }};
  Step floor100{[&] { WriteAtRest(gym, members100); }, [&] { CopyFloor(gym, dir / "PLAYER.$$$"); }};
  auto [upgradeMs, floor100Ms] = MedianMs(rounds, upgrade, floor100);
  Row("upgrade (32,767 members)", upgradeMs, floor100Ms, 2.0);
  // For the reasons behind that ratio: the floor of upgrade's own order of
  // durable steps, which no conversion can do with less while staying all
  // or nothing after a crash at any point.
  Step ordered{floor100.prepare, [&] { OrderedPairFloor(dir, gym, std::vector<uint8_t>(560, 0)); }};
  auto [upgrade2Ms, orderedMs] = MedianMs(rounds, upgrade, ordered);
  std::printf("| upgrade, against the floor of its own order of writes | %.2f ms | %.2f ms | %.2fx | | |\n",
              upgrade2Ms, orderedMs, upgrade2Ms / orderedMs);

  // A page step of the player editor: ] writes the member shown back with a
  // rewrite of the whole file, then loads the next one (with its LORD name).
  MakeDir(dir / "lord");
  LordPlayerRecord player;
  player.playerName.Assign("Somebody");
  auto p = player.Encode();
  std::vector<uint8_t> players;
  for (int i = 0; i < 100; ++i) players.insert(players.end(), p.begin(), p.end());
  WriteBytes(dir / "lord/PLAYER.DAT", players);
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("lord\\");
  int16_t index = kMembers / 2;
  std::vector<uint8_t> members110 = MemberFile<GymMember>(kMembers);
  Step page{[&] { WriteAtRest(gym, members110); },
            [&] {
              FileServices files(dir.path());
              GymMember member;
              LordRecordInMemory lord;
              if (!LoadMember(files, config, index, member, lord)) std::abort();
              GymMember edited = member;
              ++edited.trainingPoints;
              ReplaceMember(files, index, member, edited);
              if (!LoadMember(files, config, static_cast<int16_t>(index + 1), member, lord)) std::abort();
            }};
  Step floor110{[&] { WriteAtRest(gym, members110); }, [&] { CopyFloor(gym, dir / "PLAYER.$$$"); }};
  auto [pageMs, floor110Ms] = MedianMs(rounds, page, floor110);
  Row("page step (32,767 members)", pageMs, floor110Ms, 1.5);
  return 0;
}
