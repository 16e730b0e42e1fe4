// The programs run from a script, without a terminal: TORVAL refuses in one
// line without touching a file, and upgrade reads its answer from standard
// input as plain bytes (echo y | upgrade), the end of the input answering N.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "records/records.h"
#include "temp_dir.h"

namespace gym {

namespace {

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs program in dir with input as its standard input (a pipe) and its
// standard output and error captured in files.
Result RunPiped(const std::string& program, const std::string& dir, const std::string& input) {
  TempDir capture;
  std::string outPath = capture / "out";
  std::string errPath = capture / "err";
  int in[2];
  if (::pipe(in) != 0) throw std::runtime_error("pipe");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::close(in[0]);
    ::close(in[1]);
    if (!std::freopen(outPath.c_str(), "w", stdout) || !std::freopen(errPath.c_str(), "w", stderr)) ::_exit(127);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  // A program that ends without reading its input (TORVAL refusing) may
  // have closed the pipe already: that is no failure of the test.
  ::signal(SIGPIPE, SIG_IGN);
  if (!input.empty() && ::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()) &&
      errno != EPIPE) {
    throw std::runtime_error("write");
  }
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::vector<uint8_t> out = ReadBytes(outPath), err = ReadBytes(errPath);
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  return r;
}

void LayOutVersion100(const TempDir& dir) {
  GymConfig100 config;
  config.lordDir.Assign("C:\\DOORS\\LORD\\");
  auto c = config.Encode();
  WriteBytes(dir / "TORVAL.DAT", std::vector<uint8_t>(c.begin(), c.end()));
  GymMember100 m;
  m.trainingPoints = 42;
  auto b = m.Encode();
  WriteBytes(dir / "PLAYER.GYM", std::vector<uint8_t>(b.begin(), b.end()));
}

TEST(NoTerminal, TorvalRefusesAndTouchesNoFile) {
  TempDir dir;
  Result r = RunPiped(TORVAL_PATH, dir.path(), "Q");
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "TORVAL: standard input and output must be a terminal\n");
  EXPECT_FALSE(PathExists(dir / "TORVAL.DAT")) << "no configuration was created";
}

TEST(NoTerminal, UpgradeReadsItsAnswerFromStandardInput) {
  struct Case {
    const char* name;
    std::string input;
    bool converted;
    int code;
  } cases[] = {
      {"echo y", "y\n", true, 0},
      {"other bytes before Y", "x\r\nY", true, 0},
      {"n", "n\n", false, 0},
      {"empty input is no answer", "", false, 38},
      {"input ending before an answer", "ok?\n", false, 38},
  };
  for (const Case& c : cases) {
    TempDir dir;
    LayOutVersion100(dir);
    Result r = RunPiped(UPGRADE_PATH, dir.path(), c.input);
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.empty(), c.code == 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out.rfind("Upgrade Thrag's Gym from 1.00 to 1.10? (y/n)\n", 0), 0u) << c.name << ": " << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.name << ": plain text, no escape sequences";
    EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT").size(), c.converted ? 560u : 558u) << c.name;
    EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM").size(), c.converted ? 26u : 25u) << c.name;
  }
}

// Without a terminal the screen's lines are written as text: no word is
// split at the screen's edge, and a refusal's report goes to standard error
// alone, whole, on one line.
TEST(NoTerminal, UpgradeWritesWholeWordsAndItsReportOnce) {
  struct Case {
    const char* name;
    std::size_t memberBytes;
    std::size_t configBytes;
    int code;
    std::string out;  // after the question's line
    std::string err;
  } cases[] = {
      {"a 1.10 pair", 52, 560, 0, "\nPLAYER.GYM and TORVAL.DAT look like the 1.10 layout. Nothing was changed.\n", ""},
      {"52 bytes beside a 1.00 configuration", 52, 558, 13, "",
       "upgrade: error 13 (invalid data) checking PLAYER.GYM: 52 bytes, either 2 records in the 1.10 layout or "
       "2 records in the 1.00 layout and 2 bytes more, while TORVAL.DAT looks like the 1.00 layout (558 bytes): "
       "if they are 1.00 records, cut PLAYER.GYM to 50 bytes and run upgrade again; if they are 1.10 records, "
       "put back the TORVAL.DAT that belongs to them; nothing was converted\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteBytes(dir / "PLAYER.GYM", std::vector<uint8_t>(c.memberBytes, 0));
    WriteBytes(dir / "TORVAL.DAT", std::vector<uint8_t>(c.configBytes, 0));
    Result r = RunPiped(UPGRADE_PATH, dir.path(), "y");
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, std::string("Upgrade Thrag's Gym from 1.00 to 1.10? (y/n)\n") + c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM").size(), c.memberBytes) << c.name;
  }
}

}  // namespace

}  // namespace gym
