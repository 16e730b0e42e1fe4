// Deletes under a game that writes without a lock: while the sysop deletes
// member 2, the game adds one to the strength of the member behind it every
// 2 ms, finding it by its LORD account and reading its value each time, as
// a game node does. A delete lost a game write when, once the game has
// stopped, that member's strength is less than the number of the game's
// writes. Measured for the delete as
// it was (the records to move read before the journal's flushes) and as it
// is (read again after them, moved in one write), with the delete's time
// against the floor of one durable small change.
//
//   bench_delete [TRIALS]   (default 200)
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "copy_floor.h"
#include "datafiles/member_file.h"
#include "files/files.h"
#include "temp_dir.h"

namespace gym {

namespace {

constexpr int kMembers = 200;
constexpr int16_t kWatchedAccount = 4;  // the member behind the deleted one
constexpr std::size_t kStrengthOffset = 10;

std::vector<uint8_t> Board() {
  std::vector<GymMember> members;
  for (int i = 0; i < kMembers; ++i) {
    GymMember m;
    m.lordAccount = static_cast<int16_t>(i);
    m.strengthPoints = 0;
    members.push_back(m);
  }
  return RecordsBytes(members);
}

// The game: every 2 ms, reads the file, finds the watched account and writes
// a new strength there with one pwrite, without a lock.
struct Game {
  explicit Game(std::string path) : path_(std::move(path)) {}
  void Run() {
    int fd = ::open(path_.c_str(), O_RDWR);
    if (fd < 0) std::abort();
    while (!stop) {
      uint8_t buffer[kMembers * GymMember::kSize];
      ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
      for (ssize_t at = 0; at + static_cast<ssize_t>(GymMember::kSize) <= got; at += GymMember::kSize) {
        if (GetInt16(buffer + at) != kWatchedAccount) continue;
        int32_t value = static_cast<int32_t>(buffer[at + 10] | (buffer[at + 11] << 8) | (buffer[at + 12] << 16) |
                                             (static_cast<uint32_t>(buffer[at + 13]) << 24)) +
                        1;
        uint8_t bytes[4];
        PutInt32(bytes, value);
        if (::pwrite(fd, bytes, 4, at + static_cast<off_t>(kStrengthOffset)) != 4) std::abort();
        ++last;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
  }
  std::string path_;
  std::atomic<bool> stop{false};
  int32_t last = 0;  // the writes made
};

// The delete as it was: the records behind read by the plan, before the
// journal is made and flushed.
void DeleteAsItWas(FileServices& files, int16_t n) {
  files.Change("PLAYER.GYM", [&](FileReader& reader) {
    FileChange change;
    uint64_t size = reader.Size();
    uint64_t at = static_cast<uint64_t>(n) * GymMember::kSize;
    change.writes.push_back({at, reader.ReadAt(at + GymMember::kSize, static_cast<std::size_t>(size - at - 26))});
    change.newSize = size - GymMember::kSize;
    return change;
  });
}

struct Outcome {
  int lost = 0;
  double deleteMs = 0;
};

Outcome Trials(int trials, bool asItIs) {
  Outcome o;
  for (int t = 0; t < trials; ++t) {
    TempDir dir;
    const std::string path = dir / "PLAYER.GYM";
    WriteAtRest(path, Board());
    FileServices files(dir.path());
    Game game(path);
    std::thread runner([&] { game.Run(); });
    // Let the game run into its rhythm; start the delete at a varying phase.
    std::this_thread::sleep_for(std::chrono::microseconds(5000 + (t * 137) % 2000));
    GymMember loaded;
    loaded.lordAccount = 2;
    auto start = std::chrono::steady_clock::now();
    if (asItIs) {
      if (DeleteMember(files, 2, loaded) != MemberSave::kWritten) std::abort();
    } else {
      DeleteAsItWas(files, 2);
    }
    o.deleteMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(6));
    game.stop = true;
    runner.join();
    std::vector<uint8_t> now = ReadBytes(path);
    bool found = false;
    for (std::size_t at = 0; at + GymMember::kSize <= now.size(); at += GymMember::kSize) {
      if (GetInt16(now.data() + at) != kWatchedAccount) continue;
      found = true;
      int32_t strength = static_cast<int32_t>(now[at + 10] | (now[at + 11] << 8) | (now[at + 12] << 16) |
                                              (static_cast<uint32_t>(now[at + 13]) << 24));
      if (strength != game.last) ++o.lost;
    }
    if (!found) ++o.lost;
  }
  o.deleteMs /= trials;
  return o;
}

double SmallChangeFloorMs(int rounds) {
  TempDir dir;
  WriteAtRest(dir / "PLAYER.GYM", Board());
  std::vector<uint8_t> record(GymMember::kSize, 1);
  auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    SmallChangeFloor(dir / "PLAYER.GYM", dir / "FLOOR.JNL", dir.path(), 52, record, true);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
}

}  // namespace

}  // namespace gym

int main(int argc, char** argv) {
  using namespace gym;
  int trials = argc > 1 ? std::atoi(argv[1]) : 200;
  if (trials < 1) trials = 1;
  Outcome before = Trials(trials, false);
  Outcome after = Trials(trials, true);
  double floorMs = SmallChangeFloorMs(trials);
  std::printf("| delete under a lockless game writing every 2 ms | lost a game write | time | floor | ratio |\n");
  std::printf("|---|---|---|---|---|\n");
  std::printf("| as it was (read before the journal) | %d of %d (%.1f%%) | %.2f ms | %.2f ms | %.2fx |\n", before.lost,
              trials, 100.0 * before.lost / trials, before.deleteMs, floorMs, before.deleteMs / floorMs);
  std::printf(
      "| as it is (read after, one write; goal at most 1 in 20) | %d of %d (%.1f%%) %s | %.2f ms | %.2f ms | "
      "%.2fx |\n",
      after.lost, trials, 100.0 * after.lost / trials, after.lost * 20 <= trials ? "met" : "missed", after.deleteMs,
      floorMs, after.deleteMs / floorMs);
  return 0;
}
