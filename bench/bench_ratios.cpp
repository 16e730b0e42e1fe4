// Measures the file work of the programs against its physical floor on a
// member file of 32,767 records (the most that 16-bit member numbers
// address), each as a ratio in one run: the median of several rounds of the
// operation over the median of several rounds of the floor, the rounds of
// the two taken in turns (in alternating order), so that a disk that is
// busier for a while weighs on both alike. Upgrade is measured against a
// copy of the member file and against the least of its own order of
// writes; the page step of the player editor against one durable small
// change, and on a file of 1,000 members against one of 32,767, to show
// that its cost does not grow with the file.
//
//   bench_ratios [ROUNDS]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "copy_floor.h"
#include "datafiles/config_file.h"
#include "datafiles/member_file.h"
#include "records/records.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "upgrade/upgrade.h"

using namespace gym;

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

// The least that changes both files in place under one journal, in
// upgrade's order: the old bytes of both files and their new bytes copied
// into a new journal (fsync), the directory flushed, the new member file
// and then the new configuration written over the old ones in place (fsync
// each), the journal deleted and the directory flushed. The new bytes are
// made beforehand.
void JournaledPairFloor(const TempDir& dir, const std::vector<uint8_t>& members, const std::vector<uint8_t>& config) {
  const std::string journal = dir / "FLOOR.JNL";
  int out = ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) std::abort();
  AppendFile(dir / "PLAYER.GYM", out);
  AppendFile(dir / "TORVAL.DAT", out);
  for (const std::vector<uint8_t>* bytes : {&members, &config}) {
    if (::write(out, bytes->data(), bytes->size()) != static_cast<ssize_t>(bytes->size())) std::abort();
  }
  if (::fsync(out) != 0) std::abort();
  ::close(out);
  SyncDirectory(dir.path());
  WriteInPlace(dir / "PLAYER.GYM", 0, members);
  WriteInPlace(dir / "TORVAL.DAT", 0, config);
  if (::unlink(journal.c_str()) != 0) std::abort();
  SyncDirectory(dir.path());
}

// A module directory for the page step: a PLAYER.GYM of `members` members,
// a LORD PLAYER.DAT of 100 players, and the file services that TORVAL keeps
// for its whole run. The step is what ] does in the player editor: the
// member shown (loaded before the step, then changed) is saved, and the
// next one is loaded with its LORD name.
struct PageStepBoard {
  explicit PageStepBoard(int members) : files(dir.path()), index(static_cast<int16_t>(members / 2)) {
    WriteAtRest(dir / "PLAYER.GYM", MemberFile<GymMember>(members));
    MakeDir(dir / "lord");
    WriteAtRest(dir / "lord/PLAYER.DAT", PlayerFile(100));
    SetDefaultConfig(config);
    config.lordDir.Assign("lord\\");
  }

  Step PageStep() {
    return {[this] {
              if (!LoadMember(files, config, index, loaded, lord)) std::abort();
              edited = loaded;
              ++edited.trainingPoints;
            },
            [this] {
              if (ReplaceMember(files, index, loaded, edited) != MemberSave::kWritten) std::abort();
              GymMember next;
              if (!LoadMember(files, config, static_cast<int16_t>(index + 1), next, lord)) std::abort();
            }};
  }

  // The floor of the save: the member's 26 bytes journaled and written in
  // place; with syncDirectory, with the journal's directory entry flushed
  // as well, as the file services do.
  Step SmallChange(bool syncDirectory) {
    return {[this] {
              auto bytes = edited.Encode();
              record.assign(bytes.begin(), bytes.end());
            },
            [this, syncDirectory] {
              SmallChangeFloor(dir / "PLAYER.GYM", dir / "FLOOR.JNL", dir.path(),
                               static_cast<uint64_t>(index) * GymMember::kSize, record, syncDirectory);
            }};
  }

  TempDir dir;
  FileServices files;
  GymConfig config;
  int16_t index;
  GymMember loaded, edited;
  LordRecordInMemory lord;
  std::vector<uint8_t> record;  // the floor's 26 bytes
};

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
  // converted in place under one journal. Its floors: a copy of the 1.00
  // member file (what one rewrite of the larger file costs), and the least
  // that its own order of writes costs.
  std::vector<uint8_t> members100 = MemberFile<GymMember100>(kMembers);
  GymConfig100 config100;
  config100.lordDir.Assign("C:\\DOORS\\LORD\\");
  const std::vector<uint8_t> bytes100 = RecordBytes(config100);
  Step upgrade{[&] {
                 WriteAtRest(gym, members100);
                 WriteAtRest(dir / "TORVAL.DAT", bytes100);
               },
               [&] {
                 ScriptedTerminal term("Y");
                 FileServices files(dir.path());
                 std::string report;
                 if (RunUpgrade(term, files, &report) != 0) std::abort();
                 struct stat converted {};
                 if (::stat((dir / "TORVAL.DAT").c_str(), &converted) != 0 ||
                     converted.st_size != static_cast<off_t>(GymConfig::kSize)) {
                   std::abort();
                 }
               }};
  Step floor100{[&] { WriteAtRest(gym, members100); }, [&] { CopyFloor(gym, dir / "PLAYER.$$$"); }};
  auto [upgradeMs, floor100Ms] = MedianMs(rounds, upgrade, floor100);
  Row("upgrade (32,767 members)", upgradeMs, floor100Ms, 2.0);
  // For the reasons behind that ratio: the floor of upgrade's own order of
  // durable steps, which no conversion in place can do with less while
  // staying all or nothing after a crash at any point.
  const std::vector<uint8_t> members110 = ConvertMembers(members100);
  const std::vector<uint8_t> bytes110(GymConfig::kSize, 0);
  Step ordered{upgrade.prepare, [&] { JournaledPairFloor(dir, members110, bytes110); }};
  auto [upgrade2Ms, orderedMs] = MedianMs(rounds, upgrade, ordered);
  std::printf("| upgrade, against the floor of its own order of writes | %.2f ms | %.2f ms | %.2fx | | |\n", upgrade2Ms,
              orderedMs, upgrade2Ms / orderedMs);

  // The page step against the floor of one durable small change, on the
  // largest member file.
  PageStepBoard large(kMembers);
  auto [pageMs, smallMs] = MedianMs(rounds, large.PageStep(), large.SmallChange(false));
  Row("page step (32,767 members)", pageMs, smallMs, 1.5);
  // For the reasons behind that ratio: the same floor with the directory
  // flushed after the journal's creation, as the file services do it.
  auto [page2Ms, smallDirMs] = MedianMs(rounds, large.PageStep(), large.SmallChange(true));
  std::printf("| page step, against the floor with the directory flushed | %.2f ms | %.2f ms | %.2fx | | |\n", page2Ms,
              smallDirMs, page2Ms / smallDirMs);

  // The page step does not cost more with a larger file.
  PageStepBoard small(1000);
  auto [smallPageMs, largePageMs] = MedianMs(rounds, small.PageStep(), large.PageStep());
  double growth = largePageMs / smallPageMs;
  std::printf("\n| page step | 1,000 members | 32,767 members | ratio | goal | |\n|---|---|---|---|---|---|\n");
  std::printf("| ] in the player editor | %.2f ms | %.2f ms | %.2fx | 1.2x | %s |\n", smallPageMs, largePageMs, growth,
              growth <= 1.2 && growth >= 1 / 1.2 ? "met" : "missed");
  return 0;
}
