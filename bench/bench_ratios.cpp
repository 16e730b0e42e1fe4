// Measures the file work of the programs against its physical floor on a
// member file of 32,767 records (the most that 16-bit member numbers
// address), each as a ratio in one run: the median of several rounds of the
// operation over the median of several rounds of the floor.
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
#include <vector>

#include "config_file.h"
#include "member_file.h"
#include "records.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "upgrade.h"

namespace {

constexpr int kMembers = 32767;

double MedianMs(int rounds, const std::function<void()>& prepare, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    prepare();
    auto start = std::chrono::steady_clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

template <typename Member>
std::vector<uint8_t> MemberFile(int count) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    Member m;
    m.lordAccount = static_cast<int16_t>(i % 100);
    m.trainingPoints = i;
    auto b = m.Encode();
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

// The floor: one sequential copy of the file into a temporary beside it,
// one fsync and one rename over the old name.
void CopyFloor(const std::string& path, const std::string& temp) {
  int in = ::open(path.c_str(), O_RDONLY);
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) std::abort();
  static char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0) std::abort();
    if (n == 0) break;
    if (::write(out, buffer, static_cast<std::size_t>(n)) != n) std::abort();
  }
  if (::fsync(out) != 0) std::abort();
  ::close(in);
  ::close(out);
  if (::rename(temp.c_str(), path.c_str()) != 0) std::abort();
}

void Row(const char* what, double ms, double floorMs, double goal) {
  double ratio = ms / floorMs;
  std::printf("| %s | %.2f ms | %.2f ms | %.2fx | %.1fx | %s |\n", what, ms, floorMs, ratio, goal,
              ratio <= goal ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  TempDir dir;
  const std::string gym = dir / "PLAYER.GYM";

  std::printf("| operation | time | floor | ratio | goal | |\n|---|---|---|---|---|---|\n");

  // The floor on the 1.10 member file.
  std::vector<uint8_t> members110 = MemberFile<GymMember>(kMembers);
  double floor110 = MedianMs(rounds, [&] { WriteBytes(gym, members110); },
                             [&] { CopyFloor(gym, dir / "PLAYER.$$$"); });

  // upgrade of the 1.00 files: the question answered Y, both files converted.
  std::vector<uint8_t> members100 = MemberFile<GymMember100>(kMembers);
  GymConfig100 config100;
  config100.lordDir.Assign("C:\\DOORS\\LORD\\");
  auto c = config100.Encode();
  double upgradeMs = MedianMs(
      rounds,
      [&] {
        WriteBytes(gym, members100);
        WriteBytes(dir / "TORVAL.DAT", std::vector<uint8_t>(c.begin(), c.end()));
      },
      [&] {
        ScriptedTerminal term("Y");
        FileServices files(dir.path());
        std::string report;
        if (RunUpgrade(term, files, &report) != 0) std::abort();
      });
  double floor100 = MedianMs(rounds, [&] { WriteBytes(gym, members100); },
                             [&] { CopyFloor(gym, dir / "PLAYER.$$$"); });
  Row("upgrade (32,767 members)", upgradeMs, floor100, 2.0);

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
  double pageMs = MedianMs(
      rounds, [&] { WriteBytes(gym, members110); },
      [&] {
        FileServices files(dir.path());
        GymMember member;
        LordRecordInMemory lord;
        ReplaceMember(files, index, member);
        if (!LoadMember(files, config, static_cast<int16_t>(index + 1), member, lord)) std::abort();
      });
  Row("page step (32,767 members)", pageMs, floor110, 1.5);
  return 0;
}
