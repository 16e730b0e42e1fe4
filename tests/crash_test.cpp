// The crash test: TORVAL's player editor pages through a large PLAYER.GYM in
// a child process, changing two values of each member before every page
// step, while this process kills the child with SIGKILL at random moments
// (a fixed seed, a bounded number of kills). The kills land inside the
// rewrites, which take most of the child's time. After every kill PLAYER.GYM,
// as the next start finds it once the kill's journal is settled, must have
// its whole length, and every record must be either as it was laid
// out or as the script edits it: never a half-written file, never a missing
// one. A PLAYER.$$$ left behind by a kill must be harmless: the next child
// starts on it, and a last run without kills must end normally with exactly
// the result of a run that was never disturbed. Processes are forked and
// killed the POSIX way; on Windows the test is not built.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "board.h"
#include "datafiles/config_file.h"
#include "datafiles/file_names.h"
#include "files/files.h"
#include "program_run.h"
#include "records/records.h"
#include "scripted_terminal.h"
#include "temp_dir.h"
#include "torval/torval.h"

namespace gym {

namespace {

constexpr int kRecords = 32767;  // the most members the editor can reach
constexpr int kPageSteps = 8;    // members edited by one run of the script
constexpr int kKills = 40;
constexpr unsigned kSeed = 0x6d79;

// Each member as laid out, and as the script leaves it.
GymMember Original(int position) {
  GymMember m;
  m.lordAccount = static_cast<int16_t>(position % 3);
  m.trainingPoints = position * 3;
  m.defensePoints = position;
  m.strengthPoints = -position;
  m.hitPointPoints = 7;
  m.membershipDays = 0;
  m.trainingUsesLeft = static_cast<int16_t>(position % 5);
  m.blessed = static_cast<uint8_t>(position % 2);
  return m;
}

GymMember Edited(int position) {
  GymMember m = Original(position);
  m.trainingPoints = 1000000 + position;
  m.membershipDays = static_cast<int16_t>(1 + position % 30);
  return m;
}

// The keys: E, then for each member from 1 on its two new values and ],
// every third member also [ and ] (back one and forward again, rewriting
// two members unchanged), and Q twice at the end. Every edit sets a value,
// so running the script again over its own result changes nothing more.
std::string Script() {
  std::string keys = "E";
  for (int member = 1; member <= kPageSteps; ++member) {
    GymMember m = Edited(member);
    keys += "1" + std::to_string(m.trainingPoints) + "\r";
    keys += "5" + std::to_string(m.membershipDays) + "\r";
    keys += "]";
    if (member % 3 == 0) keys += "[]";
  }
  return keys + "QQ";
}

// A scripted terminal that tells the parent of every key the program asks
// for, one byte down a pipe, before it hands the key over.
class ReportingTerminal : public ScriptedTerminal {
 public:
  ReportingTerminal(const std::string& keys, int fd) : ScriptedTerminal(keys), fd_(fd) {}
  Key ReadKey() override {
    char tick = 'k';
    if (::write(fd_, &tick, 1) != 1) _exit(120);
    return ScriptedTerminal::ReadKey();
  }

 private:
  int fd_;
};

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scenario tests' board with a member file of kRecords records.
    LayOutBoard(root.path());
    configBytes = ReadBytes(root / "gym/TORVAL.DAT");
    for (int i = 0; i < kRecords; ++i) AppendRecord(original, Original(i));
    WriteBytes(Members(), original);
  }

  std::string Members() const { return root / "gym/PLAYER.GYM"; }
  std::string Temporary() const { return root / "gym/PLAYER.$$$"; }

  // Runs the whole script in this process; returns the exit code.
  int RunInProcess(std::string* report) {
    ProgramRun run = RunProgram(Program::kTorval, root / "gym", Script());
    *report = run.report;
    return run.code;
  }

  // Checks the member file, as the next start finds it once it has settled
  // the journal a kill left, against the two valid states of every record.
  // A page step writes only the fields it changed, one write for each run
  // of them, so between two writes the file on the disk holds a torn change
  // that only its journal can put right. Returns the number of records
  // found edited.
  int ExpectValid(const std::string& when) {
    FileServices files(root / "gym");
    files.Recover(kMemberFileName);
    std::vector<uint8_t> bytes = ReadBytes(Members());
    EXPECT_TRUE(PathExists(Members())) << when << ": PLAYER.GYM is gone";
    EXPECT_EQ(bytes.size(), original.size()) << when << ": PLAYER.GYM has lost or gained bytes";
    if (bytes.size() != original.size()) return 0;
    int edited = 0;
    for (int i = 0; i < kRecords; ++i) {
      auto at = bytes.begin() + static_cast<std::ptrdiff_t>(i) * GymMember::kSize;
      std::vector<uint8_t> record(at, at + GymMember::kSize);
      if (record == RecordBytes(Original(i))) continue;
      if (i >= 1 && i <= kPageSteps && record == RecordBytes(Edited(i))) {
        ++edited;
        continue;
      }
      ADD_FAILURE() << when << ": record " << i << " is neither as laid out nor as edited";
      return edited;
    }
    return edited;
  }

  TempDir root;
  std::vector<uint8_t> configBytes;
  std::vector<uint8_t> original;
};

TEST_F(CrashTest, KillsWhilePagingNeverLeaveAHalfWrittenMemberFile) {
  const std::string keys = Script();

  // The undisturbed run, in a copy of the directory: its result is the state
  // every run must end in, and its duration sizes the kill delays.
  std::vector<uint8_t> expected;
  std::chrono::microseconds undisturbed{};
  {
    TempDir copy;
    MakeDir(copy / "gym");
    MakeDir(copy / "lord");
    WriteBytes(copy / "gym/TORVAL.DAT", configBytes);
    WriteBytes(copy / "lord/PLAYER.DAT", ReadBytes(root / "lord/PLAYER.DAT"));
    WriteBytes(copy / "gym/PLAYER.GYM", original);
    auto start = std::chrono::steady_clock::now();
    ProgramRun run = RunProgram(Program::kTorval, copy / "gym", keys);
    ASSERT_EQ(run.code, 0) << run.report;
    undisturbed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    expected = ReadBytes(copy / "gym/PLAYER.GYM");
    EXPECT_FALSE(PathExists(copy / "gym/PLAYER.$$$"));
  }
  for (int i = 1; i <= kPageSteps; ++i) {
    ASSERT_TRUE(std::equal(expected.begin() + i * GymMember::kSize, expected.begin() + (i + 1) * GymMember::kSize,
                           RecordBytes(Edited(i)).begin()))
        << "the script does not edit member " << i << " as the test expects";
  }

  // The keys that page: the program rewrites PLAYER.GYM right after it has
  // read one of them. The first is left out, so that every kill comes after
  // at least one whole rewrite.
  std::vector<std::size_t> pageKeys;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == ']' || keys[k] == '[') pageKeys.push_back(k);
  }
  pageKeys.erase(pageKeys.begin());
  // One page step takes about the undisturbed run over the number of page
  // keys; delays up to one and a half of that spread the kills over the
  // rewrite, the load behind it and the drawing of the next screen.
  long stepUs = static_cast<long>(undisturbed.count() / static_cast<long>(pageKeys.size() + 1));
  long maxDelayUs = std::max(200L, stepUs * 3 / 2);

  std::mt19937 random(kSeed);
  std::uniform_int_distribution<std::size_t> pickKey(0, pageKeys.size() - 1);
  std::uniform_int_distribution<long> pickDelay(0, maxDelayUs);
  int leftovers = 0;
  int finished = 0;
  for (int kill = 1; kill <= kKills; ++kill) {
    std::size_t target = pageKeys[pickKey(random)];
    long delayUs = pickDelay(random);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      ReportingTerminal term(keys, fds[1]);
      _exit(RunProgram(Program::kTorval, root / "gym", term).code);
    }
    ::close(fds[1]);
    // Wait until the child has asked for the target key (it reads one key
    // past it only when the page step is done), then a little longer.
    std::size_t asked = 0;
    char ticks[256];
    while (asked <= target) {
      ssize_t n = ::read(fds[0], ticks, sizeof ticks);
      if (n <= 0) break;  // the child has ended
      asked += static_cast<std::size_t>(n);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(fds[0]);
    std::string when = "kill " + std::to_string(kill) + " (after key " + std::to_string(target) + " and " +
                       std::to_string(delayUs) + " us)";
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0) << when << ": the child ended on its own, but not normally";
      ++finished;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << when;
    }
    if (PathExists(Temporary())) ++leftovers;
    int edited = ExpectValid(when);
    EXPECT_GE(edited, 1) << when << ": the child was killed before its first rewrite";
    EXPECT_EQ(ReadBytes(root / "gym/TORVAL.DAT"), configBytes) << when;
    if (HasFailure()) break;
  }
  std::cout << "crash test: " << kKills << " kills, " << leftovers << " left PLAYER.$$$ behind, " << finished
            << " children finished first; page step about " << stepUs << " us, delays up to " << maxDelayUs << " us\n";

  // Whatever the last kill left, PLAYER.$$$ included, a run without kills
  // ends normally and leaves exactly the undisturbed result.
  std::string report;
  ASSERT_EQ(RunInProcess(&report), 0) << report;
  EXPECT_TRUE(ReadBytes(Members()) == expected) << "the run after the kills did not give the undisturbed result";
  EXPECT_FALSE(PathExists(Temporary()));
}

}  // namespace

}  // namespace gym
#endif  // _WIN32
