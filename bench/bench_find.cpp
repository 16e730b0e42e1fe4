// Measures finding a member by part of its LORD name on the largest board
// that 16-bit member numbers address: 32,767 members, each with a LORD
// player of its own (a PLAYER.DAT of 32,768 players, 7.7 MB), and the only
// match on member 1 while member 2 is shown, so that the search wraps
// around through every member. Three figures, each the median of its rounds:
// the search alone (FindMemberByName), the whole answer to the F key in the
// player editor (from the read of the Enter that ends the typed name to the
// next key read, with the new member's screen drawn), and the floor, a plain
// read of both files whole, which any search by name needs at least. The
// goal is an answer well under 100 ms.
//
//   bench_find [ROUNDS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "copy_floor.h"
#include "datafiles/config_file.h"
#include "datafiles/member_search.h"
#include "records/records.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "torval/torval.h"

using namespace gym;

namespace {

constexpr int kMembers = 32767;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Reads the whole file through one 64 KiB buffer and discards it.
void ReadFloor(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  static char buffer[1 << 16];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
}

// A scripted terminal that notes when each key read begins and ends.
class TimingTerminal : public ScriptedTerminal {
 public:
  using ScriptedTerminal::ScriptedTerminal;
  Key ReadKey() override {
    entered.push_back(Clock::now());
    Key key = ScriptedTerminal::ReadKey();
    left.push_back(Clock::now());
    return key;
  }
  std::vector<Clock::time_point> entered, left;
};

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
  TempDir dir;
  MakeDir(dir / "lord");
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("lord\\");
  WriteAtRest(dir / "TORVAL.DAT", RecordBytes(config));
  std::vector<uint8_t> members, players;
  for (int n = 0; n <= kMembers; ++n) {
    GymMember m;
    m.lordAccount = static_cast<int16_t>(n);
    m.trainingPoints = n;
    AppendRecord(members, m);
    LordPlayerRecord p;
    p.playerName.Assign(n == 1 ? "`4Needle `2the Lost" : "`2Warrior `%" + std::to_string(n));
    AppendRecord(players, p);
  }
  WriteAtRest(dir / "PLAYER.GYM", members);
  WriteAtRest(dir / "lord/PLAYER.DAT", players);

  // The keys: E, go to member 2, F with the name part, Enter (key 11 of the
  // script, counted from 0), then Q twice.
  const std::string keys = "EG2\rFneedle\rQQ";
  const std::size_t enterOfFind = keys.find('\r', 4);

  std::vector<double> search, answer, floor;
  for (int i = 0; i < rounds; ++i) {
    {
      FileServices files(dir.path());
      auto start = Clock::now();
      std::optional<int16_t> found = FindMemberByName(files, config, 2, "needle");
      search.push_back(Ms(Clock::now() - start));
      if (found != 1) std::abort();
    }
    {
      TimingTerminal term(keys);
      FileServices files(dir.path());
      std::string report;
      if (RunTorval(term, files, &report) != 0) std::abort();
      if (term.left.size() <= enterOfFind + 1) std::abort();
      answer.push_back(Ms(term.entered[enterOfFind + 1] - term.left[enterOfFind]));
      bool shown = false;
      for (const Screen& s : term.frames) {
        shown = shown || LineText(s, 2).find("Account Number: 1 ") != std::string::npos;
      }
      if (!shown) std::abort();
    }
    {
      auto start = Clock::now();
      ReadFloor(dir / "PLAYER.GYM");
      ReadFloor(dir / "lord/PLAYER.DAT");
      floor.push_back(Ms(Clock::now() - start));
    }
  }
  double searchMs = Median(search), answerMs = Median(answer), floorMs = Median(floor);
  std::printf("| measure (32,767 members, a wrap through all) | time | floor | ratio | goal | |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::printf("| FindMemberByName | %.2f ms | %.2f ms | %.2fx | | |\n", searchMs, floorMs, searchMs / floorMs);
  std::printf("| F in the player editor, Enter to the next frame | %.2f ms | %.2f ms | %.2fx | 100 ms | %s |\n",
              answerMs, floorMs, answerMs / floorMs, answerMs < 100 ? "met" : "missed");
  return 0;
}
