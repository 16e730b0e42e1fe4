// Every dry run of the real TORVAL ends as its real run ends, on the same
// board and for each fault that makes a write fail: a file without a write
// bit for anyone, a directory where a file belongs, a read-only directory,
// another program's lock, a missing file. Run by the super-user (doing its
// file work as the board's user) and by the board's user, the dry run
// writes nothing and agrees with the real run's exit code.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "board_fixture.h"

namespace gym {

namespace {

// A writing command, its real arguments; the dry run adds --dry-run.
struct Writing {
  const char* name;
  std::vector<std::string> args;
};

const Writing kWritings[] = {
    {"config", {"config", "dailyUses=9"}},
    {"config with clean mode", {"config", "cleanMode=true"}},
    {"install again", {"install", "--again", "--gym-dir", "C:\\GYM"}},
    {"install with a new LORD directory", {"install", "--again", "--gym-dir", "C:\\GYM", "--lord-dir", "..\\LORD"}},
    {"uninstall", {"uninstall"}},
    {"members set", {"members", "set", "1", "trainingPoints=5"}},
    {"members delete", {"members", "delete", "1"}},
};

// A fault, made on a board that belongs to the board's user.
struct Fault {
  const char* name;
  std::function<void(const Board&)> make;
};

void NoWriteBit(const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0) << path; }

const Fault kFaults[] = {
    {"none", [](const Board&) {}},
    {"TORVAL.DAT without a write bit", [](const Board& b) { NoWriteBit(b / "gym/TORVAL.DAT"); }},
    {"PLAYER.GYM without a write bit", [](const Board& b) { NoWriteBit(b / "gym/PLAYER.GYM"); }},
    {"3RDPARTY.DAT without a write bit", [](const Board& b) { NoWriteBit(b / "lord/3RDPARTY.DAT"); }},
    {"LOGNOW.TXT without a write bit", [](const Board& b) { NoWriteBit(b / "lord/LOGNOW.TXT"); }},
    {"LOGNOW.TXT a directory",
     [](const Board& b) {
       std::filesystem::remove(b / "lord/LOGNOW.TXT");
       MakeDir(b / "lord/LOGNOW.TXT");
     }},
    {"a read-only module directory", [](const Board& b) { ASSERT_EQ(::chmod((b / "gym").c_str(), 0555), 0); }},
    {"a read-only LORD directory", [](const Board& b) { ASSERT_EQ(::chmod((b / "lord").c_str(), 0555), 0); }},
    {"no TORVAL.DAT", [](const Board& b) { std::filesystem::remove(b / "gym/TORVAL.DAT"); }},
    {"no PLAYER.GYM", [](const Board& b) { std::filesystem::remove(b / "gym/PLAYER.GYM"); }},
    {"no 3RDPARTY.DAT", [](const Board& b) { std::filesystem::remove(b / "lord/3RDPARTY.DAT"); }},
    {"3RDPARTY.DAT a directory",
     [](const Board& b) {
       std::filesystem::remove(b / "lord/3RDPARTY.DAT");
       MakeDir(b / "lord/3RDPARTY.DAT");
     }},
    {"CLEAN.SET a directory", [](const Board& b) { MakeDir(b / "gym/CLEAN.SET"); }},
};

// Another program's lock on one file for the length of both runs.
const char* const kLockedFiles[] = {"gym/TORVAL.DAT", "gym/PLAYER.GYM", "lord/3RDPARTY.DAT"};

void ExpectAgreement(const Writing& w, const std::string& fault, const std::function<void(const Board&)>& make,
                     const std::vector<std::string>& extra, const char* locked) {
  for (const Identity* who : {&kRoot, &kBoardUser}) {
    SCOPED_TRACE(std::string(w.name) + ", " + fault + ", as " + who->name);
    Board board;
    board.GiveTo(kBoardUser, 0644, 0755);
    make(board);
    std::optional<HeldLock> lock;
    if (locked) lock.emplace(board / locked);
    std::vector<std::string> dry = {w.args[0]};
    if (w.args[0] == "members") dry.push_back(w.args[1]);
    dry.push_back("--dry-run");
    dry.insert(dry.end(), w.args.begin() + (w.args[0] == "members" ? 2 : 1), w.args.end());
    dry.insert(dry.end(), extra.begin(), extra.end());
    std::vector<std::string> real = w.args;
    real.insert(real.end(), extra.begin(), extra.end());
    Snapshot before = board.Take();
    std::vector<std::string> names = board.Existing();
    BinaryRun dryRun = RunTorval(board.gym(), dry, who);
    EXPECT_EQ(Differences(board.Take(), before), "") << "the dry run wrote: " << dryRun.err;
    EXPECT_EQ(board.Existing(), names) << "the dry run created or removed a file";
    BinaryRun realRun = RunTorval(board.gym(), real, who);
    EXPECT_EQ(dryRun.code, realRun.code) << "dry run: " << dryRun.err << "real run: " << realRun.err;
    ::chmod((board / "gym").c_str(), 0755);
    ::chmod((board / "lord").c_str(), 0755);
  }
}

TEST(DryRun, AgreesWithTheRealRunForEveryFault) {
  BOARD_NEEDS_ROOT("the board belongs to another user, and the programs run as that user too");
  for (const Writing& w : kWritings) {
    for (const Fault& f : kFaults) ExpectAgreement(w, f.name, f.make, {}, nullptr);
    for (const char* locked : kLockedFiles) {
      ExpectAgreement(
          w, std::string("another program holds ") + locked, [](const Board&) {}, {"--wait", "0"}, locked);
    }
  }
}

}  // namespace

}  // namespace gym
