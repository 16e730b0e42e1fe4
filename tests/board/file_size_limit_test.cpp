// A file-size limit (ulimit -f) below the size of a data file: a write over
// it fails with 101 and its report, instead of the kernel's SIGXFSZ killing
// the program, and every file stays whole (the journal too big to write, a
// write in place beyond the limit, an append behind it). The limit is set in
// a child process, with SIGXFSZ back at its default there, so that the
// program's own handling is what counts; upgrade is also run as the real
// binary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board_fixture.h"
#include "records/records.h"

namespace gym {

namespace {

constexpr rlim_t kLimitBytes = 2048;

// Makes this process's soft file-size limit kLimitBytes, with SIGXFSZ at
// its default (ending the process) as a shell's ulimit -f leaves it.
void LimitFileSize() {
  rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = kLimitBytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(97);
  ::signal(SIGXFSZ, SIG_DFL);
}

// 200 members: 5200 bytes, far over the limit.
std::vector<uint8_t> ManyMembers() { return MembersOf(200); }

// 200 members of version 1.00: 5000 bytes.
std::vector<uint8_t> ManyOldMembers() {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 200; ++i) {
    GymMember100 m;
    m.lordAccount = static_cast<int16_t>(i);
    m.trainingPoints = i;
    auto raw = m.Encode();
    bytes.insert(bytes.end(), raw.begin(), raw.end());
  }
  return bytes;
}

// A module list longer than the limit: many other modules before this one.
std::string LongList() {
  std::string list;
  for (int i = 0; i < 60; ++i) {
    list += "C:\\MOD" + std::to_string(i) + "\\MOD.EXE * C:\\MOD" + std::to_string(i) + "\\\r\nModule " +
            std::to_string(i) + "\r\n";
  }
  return list;
}

struct OverLimit {
  const char* name;
  Layout layout;
  std::function<void(const Board&)> grow;  // makes a data file larger than the limit
  std::string keys;
  bool upgrade;
};

const OverLimit kOverLimit[] = {
    // The journal of a delete holds every record behind member 1.
    {"DeleteWhoseJournalIsOverTheLimit", Layout::kBoard,
     [](const Board& b) { WriteBytes(b / "gym/PLAYER.GYM", ManyMembers()); }, "EDQQ", false},
    // A small journal, but member 150 stands beyond the limit.
    {"SaveOfAMemberBeyondTheLimit", Layout::kBoard,
     [](const Board& b) { WriteBytes(b / "gym/PLAYER.GYM", ManyMembers()); }, "E" + std::string(149, ']') + "1555\rQQ",
     false},
    {"InstallAppendingBehindTheLimit", Layout::kBoard,
     [](const Board& b) { WriteText(b / "lord/3RDPARTY.DAT", LongList()); }, "IYYC:\\GYM\rQ", false},
    {"UpgradeOfALargeMemberFile", Layout::kOldBoard,
     [](const Board& b) { WriteBytes(b / "gym/PLAYER.GYM", ManyOldMembers()); }, "Y", true},
};

void PrintTo(const OverLimit& o, std::ostream* os) { *os << o.name; }

class FileSizeLimit : public ::testing::TestWithParam<OverLimit> {};

TEST_P(FileSizeLimit, WriteOverTheLimitFailsWith101AndTheFilesStayWhole) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  const OverLimit& o = GetParam();
  Board board(o.layout);
  o.grow(board);
  const Snapshot before = board.Take();
  ChildResult r = InChild([&](std::string& message) {
    LimitFileSize();
    Outcome out = RunKeys(board, o.keys, o.upgrade);
    message = out.report;
    return out.code;
  });
  ASSERT_TRUE(r.exited) << o.name << ": " << r.Describe() << (r.signal == SIGXFSZ ? " (SIGXFSZ)" : "");
  EXPECT_EQ(r.code, kErrorWrite) << o.name << ": " << r.message;
  std::string prefix = std::string(o.upgrade ? "upgrade" : "TORVAL") + ": error 101 (disk write error) ";
  EXPECT_EQ(r.message.rfind(prefix, 0), 0u) << o.name << ": " << r.message;
  EXPECT_EQ(Differences(board.Take(), before), "") << o.name << ": a file is not whole";
  // Without the limit, whatever the failure left is rolled back.
  EXPECT_EQ(RecoverBoard(board, o.upgrade), "") << o.name;
  EXPECT_EQ(Differences(board.Take(), before), "") << o.name;
  EXPECT_TRUE(JournalsIn(board.gym()).empty() && JournalsIn(board / "lord").empty()) << o.name << ": a journal stayed";
}

INSTANTIATE_TEST_SUITE_P(Commands, FileSizeLimit, ::testing::ValuesIn(kOverLimit),
                         [](const ::testing::TestParamInfo<OverLimit>& info) { return info.param.name; });

// The real upgrade binary, answering from standard input as in a script,
// under the limit: exit code 101, its report on standard error, both files
// as they were.
TEST(FileSizeLimit, RealUpgradeEndsWith101) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  Board board(Layout::kOldBoard);
  WriteBytes(board / "gym/PLAYER.GYM", ManyOldMembers());
  const Snapshot before = board.Take();
  int input[2], errors[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(errors), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    LimitFileSize();
    ::dup2(input[0], 0);
    ::dup2(errors[1], 2);
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    if (::chdir(board.gym().c_str()) != 0) ::_exit(96);
    ::execl(UPGRADE_PATH, UPGRADE_PATH, static_cast<char*>(nullptr));
    ::_exit(95);
  }
  ::close(input[0]);
  ::close(errors[1]);
  ASSERT_EQ(::write(input[1], "Y", 1), 1);
  ::close(input[1]);
  std::string stderrText;
  char buffer[1024];
  for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;)
    stderrText.append(buffer, static_cast<std::size_t>(n));
  ::close(errors[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "upgrade was killed by signal " << WTERMSIG(status) << "; " << stderrText;
  EXPECT_EQ(WEXITSTATUS(status), kErrorWrite) << stderrText;
  EXPECT_EQ(stderrText.rfind("upgrade: error 101 (disk write error) ", 0), 0u) << stderrText;
  EXPECT_EQ(Differences(board.Take(), before), "");
}

}  // namespace

}  // namespace gym
