// The commands for scripts as a real process: torval config, check and the
// others run without a terminal, print to standard output, and report a
// failure to write it; --help lists them; and the bash completion offers
// every command and every setting name that the program itself knows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "datafiles/config_file.h"
#include "records/records.h"
#include "temp_dir.h"

namespace {

struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs program with args in dir, standard input from /dev/null, standard
// output to outPath (a file of the test's own unless given).
Result RunProgram(const std::vector<std::string>& argv, const std::string& dir, const std::string& outPath = "") {
  TempDir capture;
  std::string out = outPath.empty() ? capture / "out" : outPath;
  std::string err = capture / "err";
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::vector<uint8_t> o = outPath.empty() ? ReadBytes(out) : std::vector<uint8_t>{};
  std::vector<uint8_t> e = ReadBytes(err);
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}

void WriteDefaultConfig(const TempDir& dir) {
  GymConfig config;
  SetDefaultConfig(config);
  auto raw = config.Encode();
  WriteBytes(dir / "TORVAL.DAT", std::vector<uint8_t>(raw.begin(), raw.end()));
}

TEST(CommandLineProcess, RunsWithoutATerminal) {
  TempDir dir;
  WriteDefaultConfig(dir);
  Result set = RunProgram({TORVAL_PATH, "config", "dailyUses=3", "cleanMode=true"}, dir.path());
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(set.out, "dailyUses = 3\ncleanMode = true\n");
  EXPECT_EQ(set.err, "");
  EXPECT_TRUE(PathExists(dir / "CLEAN.SET"));
  EXPECT_EQ(RunProgram({TORVAL_PATH, "config", "dailyUses"}, dir.path()).out, "3\n");

  Result check = RunProgram({TORVAL_PATH, "check"}, dir.path());
  EXPECT_EQ(check.code, 1) << "no PLAYER.GYM: " << check.out;

  Result wrong = RunProgram({TORVAL_PATH, "config", "dailyUses=three"}, dir.path());
  EXPECT_EQ(wrong.code, 2);
  EXPECT_EQ(wrong.err.rfind("TORVAL: dailyUses: 'three' is not a number", 0), 0u) << wrong.err;

  Result full = RunProgram({TORVAL_PATH, "config"}, dir.path(), "/dev/full");
  EXPECT_EQ(full.code, 101) << "output that cannot be written is a failure";
  EXPECT_NE(full.err.find("writing standard output"), std::string::npos) << full.err;
}

// The words the completion offers after "torval" and the given words.
std::set<std::string> Completions(const std::vector<std::string>& words) {
  std::string script = "source '" COMPLETION_PATH "'; COMP_WORDS=(torval";
  for (const std::string& w : words) script += " '" + w + "'";
  script += "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _torval; printf '%s\\n' \"${COMPREPLY[@]}\"";
  TempDir dir;
  Result r = RunProgram({"/bin/bash", "--norc", "-c", script}, dir.path());
  EXPECT_EQ(r.code, 0) << r.err;
  std::set<std::string> offered;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) offered.insert(line);
  }
  return offered;
}

TEST(CommandLineProcess, HelpAndCompletionKnowEveryCommandAndSetting) {
  TempDir dir;
  Result help = RunProgram({TORVAL_PATH, "--help"}, dir.path());
  std::set<std::string> commands = Completions({""});
  for (const char* command : {"config", "members", "install", "uninstall", "check"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
    EXPECT_TRUE(commands.count(command)) << command;
    Result usage = RunProgram({TORVAL_PATH, command, "--help"}, dir.path());
    EXPECT_EQ(usage.code, 0);
    EXPECT_NE(usage.out.find(std::string("torval ") + command), std::string::npos) << usage.out;
  }

  WriteDefaultConfig(dir);
  Result list = RunProgram({TORVAL_PATH, "config"}, dir.path());
  std::set<std::string> settings = Completions({"config", ""});
  std::istringstream lines(list.out);
  std::size_t names = 0;
  for (std::string line; std::getline(lines, line); ++names) {
    std::string name = line.substr(0, line.find(" = "));
    EXPECT_TRUE(settings.count(name)) << "the completion lacks " << name;
  }
  EXPECT_EQ(settings.size(), names) << "the completion offers no name that the program does not know";
  EXPECT_EQ(Completions({"config", "drug"}),
            (std::set<std::string>{"drugCost1", "drugCost2", "drugCost3", "drugCost4"}));
  EXPECT_EQ(Completions({"config", "cleanMode", "=", ""}), (std::set<std::string>{"true", "false"}));
  EXPECT_EQ(Completions({"members", "--"}), (std::set<std::string>{"--csv", "--json", "--help"}));
}

}  // namespace
