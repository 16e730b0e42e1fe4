// The commands for scripts as a real process: torval config, check and the
// others run without a terminal, print to standard output, and report a
// failure to write it; --help lists them; and the bash completion offers
// every command and every setting name that the program itself knows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>
#include <csignal>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "datafiles/config_file.h"
#include "expect_text.h"
#include "json_reader.h"
#include "records/records.h"
#include "temp_dir.h"

namespace gym {

namespace {

// Starts the built programs as child processes and checks what a calling script can observe: exit
// code, both output streams and the files left on disk. RunProgram does the fork and capture for
// every test, and Completions uses it to run bash over the completion script. ProcessBoard lays
// out a fresh pair of directories, so each case starts from known bytes and can compare the files
// before and after. The child has no input to read, so a command that asked a question would meet
// end of file.
struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs program with args in dir, standard input from /dev/null, standard
// output to outPath (a file of the test's own unless given).
Result RunProgram(const std::vector<std::string>& argv, const std::string& dir, const std::string& outPath = "") {
  // Holds the captured streams and is deleted on return, so both files have to be read back before
  // then.
  TempDir capture;
  std::string out = outPath.empty() ? capture / "out" : outPath;
  std::string err = capture / "err";
  pid_t pid = ::fork();
  if (pid == 0) {
    // The files are opened before chdir, so a relative outPath counts from the test's own
    // directory, while a relative program path would count from dir.
    int in = ::open("/dev/null", O_RDONLY);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves without running the exit handlers or flushing the stdio buffers that fork
    // copied from the test process. 127 marks a child that never became the program.
    if (in < 0 || o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<char*> args;
    // execv wants pointers to non-const characters but does not change them. They point into argv,
    // which outlives the call, and the list must end with a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Result r;
  // A child ended by a signal has no exit code and gives -1, which no test here expects.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Output sent to a path of the caller's is not read back, so r.out stays empty then. Reading
  // /dev/full would never reach an end, as it yields zero bytes endlessly.
  std::vector<uint8_t> o = outPath.empty() ? ReadBytes(out) : std::vector<uint8_t>{};
  std::vector<uint8_t> e = ReadBytes(err);
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}

void WriteDefaultConfig(const TempDir& dir) {
  GymConfig config;
  SetDefaultConfig(config);
  // Encode gives the file's exact bytes, so the program reads a configuration made by the same
  // record code that the tests use.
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
  EXPECT_EQ(wrong.code, 64);
  EXPECT_EQ(wrong.err.rfind("TORVAL: dailyUses: 'three' is not a number", 0), 0u) << wrong.err;

  Result full = RunProgram({TORVAL_PATH, "config"}, dir.path(), "/dev/full");
  EXPECT_EQ(full.code, 101) << "output that cannot be written is a failure";
  EXPECT_NE(full.err.find("writing standard output"), std::string::npos) << full.err;

  // After a change reached the disk, the script hears that it was made.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"config", "dailyUses=5"},
                                               std::vector<std::string>{"config", "--json", "dailyUses=6"}}) {
    std::vector<std::string> argv = {TORVAL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    Result changed = RunProgram(argv, dir.path(), "/dev/full");
    EXPECT_EQ(changed.code, 74) << changed.err;
    EXPECT_NE(changed.err.find("TORVAL: the change was made; writing standard output failed\n"), std::string::npos)
        << changed.err;
  }
  EXPECT_EQ(RunProgram({TORVAL_PATH, "config", "dailyUses"}, dir.path()).out, "6\n");
}

// A break signal while a scripted command waits for another program's lock
// ends it with 255 and one line; the file is unchanged.
TEST(CommandLineProcess, SignalEndsWith255AndOneLine) {
  TempDir dir;
  WriteDefaultConfig(dir);
  std::vector<uint8_t> before = ReadBytes(dir / "TORVAL.DAT");
  int held = ::open((dir / "TORVAL.DAT").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
  TempDir capture;
  pid_t pid = ::fork();
  if (pid == 0) {
    int e = ::open((capture / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int n = ::open("/dev/null", O_RDWR);
    if (e < 0 || n < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(127);
    ::dup2(n, 0);
    ::dup2(n, 1);
    ::dup2(e, 2);
    ::execl(TORVAL_PATH, TORVAL_PATH, "config", "--wait", "30", "dailyUses=9", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until it has held the signals back and waits for the lock.
  ::usleep(700 * 1000);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(held);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
  EXPECT_EQ(WEXITSTATUS(status), 255);
  std::vector<uint8_t> err = ReadBytes(capture / "err");
  EXPECT_EQ(std::string(err.begin(), err.end()), "TORVAL: broken off by SIGTERM; TORVAL.DAT was not changed\n");
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT"), before);
}

// The words the completion offers after "torval" and the given words.
// In: the directory the completion runs in (a fresh one when empty).
std::set<std::string> Completions(const std::vector<std::string>& words, const std::string& in = "") {
  std::string script = "source '" COMPLETION_PATH "'; COMP_WORDS=(torval";
  for (const std::string& w : words) script += " '" + w + "'";
  script += "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _torval; printf '%s\\n' \"${COMPREPLY[@]}\"";
  TempDir dir;
  Result r = RunProgram({"/bin/bash", "--norc", "-c", script}, in.empty() ? dir.path() : in);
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
    EXPECT_EQ(usage.out.rfind(std::string("Usage: TORVAL ") + command, 0), 0u) << "named as called: " << usage.out;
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
  EXPECT_EQ(Completions({"members", "--"}),
            (std::set<std::string>{"--csv", "--json", "--account", "--name", "--wait", "--help"}));
  EXPECT_EQ(Completions({"members", "set", "2", "bl"}), (std::set<std::string>{"blessed"}));
  EXPECT_EQ(Completions({"members", "set", "2", "blessed", "=", ""}), (std::set<std::string>{"true", "false"}));

  // After -C DIR and after --, the commands and their words as without.
  EXPECT_TRUE(Completions({"-C", "/srv/gym", ""}).count("config"));
  EXPECT_EQ(Completions({"-C", "/srv/gym", "config", "drug"}),
            (std::set<std::string>{"drugCost1", "drugCost2", "drugCost3", "drugCost4"}));
  EXPECT_EQ(Completions({"--", "chec"}), (std::set<std::string>{"check"}));
  // A directory name with a blank is one word.
  TempDir boards;
  MakeDir(boards / "my gym");
  EXPECT_EQ(Completions({"-C", "my"}, boards.path()), (std::set<std::string>{"my gym"}));
  EXPECT_EQ(Completions({"install", "--gym-dir", "my"}, boards.path()), (std::set<std::string>{"my gym"}));
}

// Every help text fits 79 columns, the name as called included; --help
// with more behind it blames what is behind; a "--" before the command
// ends the program's options.
TEST(CommandLineProcess, HelpFitsAndTheProgramsOwnRules) {
  TempDir dir;
  WriteDefaultConfig(dir);
  std::vector<std::vector<std::string>> helps = {{"--help"}, {"help"}};
  for (const char* c : {"config", "members", "install", "uninstall", "check"}) helps.push_back({"help", c});
  for (const std::vector<std::string>& h : helps) {
    std::vector<std::string> argv = {TORVAL_PATH};
    argv.insert(argv.end(), h.begin(), h.end());
    Result r = RunProgram(argv, dir.path());
    EXPECT_EQ(r.code, 0);
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << h.back() << ": " << line;
  }
  Result upgradeHelp = RunProgram({UPGRADE_PATH, "--help"}, dir.path());
  std::istringstream lines(upgradeHelp.out);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << "upgrade: " << line;

  Result extra = RunProgram({TORVAL_PATH, "--help", "extra"}, dir.path());
  EXPECT_EQ(extra.code, 64);
  EXPECT_NE(extra.err.find("unexpected argument 'extra'"), std::string::npos) << extra.err;
  // Messages name the program as it was called.
  TempDir bin;
  std::filesystem::create_symlink(TORVAL_PATH, bin / "torval");
  Result called = RunProgram({bin / "torval", "config", "nothing=1"}, dir.path());
  EXPECT_EQ(called.err.rfind("torval: unknown setting 'nothing'", 0), 0u) << called.err;
  EXPECT_NE(called.err.find("Usage: torval config"), std::string::npos) << called.err;
  Result ended = RunProgram({TORVAL_PATH, "--", "config", "dailyUses"}, dir.path());
  EXPECT_EQ(ended.code, 0) << ended.err;
  EXPECT_EQ(ended.out, "15\n");
}

// A module directory gym beside a LORD directory lord that TORVAL.DAT names
// relatively, with a list and news; every file with its bytes.
struct ProcessBoard {
  // root is a member and so exists before this body runs. The relative LORD directory lets the
  // board work wherever the temporary directory lies.
  ProcessBoard(const std::string& list) {
    MakeDir(root / "gym");
    MakeDir(root / "lord");
    GymConfig config;
    SetDefaultConfig(config);
    config.lordDir.Assign("..\\lord\\");
    auto raw = config.Encode();
    WriteBytes(root / "gym/TORVAL.DAT", std::vector<uint8_t>(raw.begin(), raw.end()));
    WriteBytes(root / "lord/3RDPARTY.DAT", std::vector<uint8_t>(list.begin(), list.end()));
    const std::string news = "  `2The smith's forge burned down.\r\n";
    WriteBytes(root / "lord/LOGNOW.TXT", std::vector<uint8_t>(news.begin(), news.end()));
  }
  // Maps each file's path to its bytes, so comparing two maps also notices a file that was added
  // or removed. Directories are not recorded.
  std::map<std::string, std::vector<uint8_t>> Files() const {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path())) {
      if (entry.is_regular_file()) files[entry.path().string()] = ReadBytes(entry.path().string());
    }
    return files;
  }
  TempDir root;
};

// An entry of the list takes two lines: the command with its directory, then the title with its
// colour codes. The cases join these texts to build lists with one or two entries.
const std::string kOther = "C:\\BARAK\\BARAK.EXE * C:\\BARAK\\\r\n`6Barak's Jungle `0Gym\r\n";
const std::string kOurs = "C:\\GYM\\GYM.EXE * C:\\GYM\\\r\n`1T`9h`%r`9a`1g`2's Gymnasium\r\n";

// The commands for scripts as a script meets them: the exit code, what they
// print on either stream, and the board's bytes before and after.
TEST(CommandLineProcess, ScriptedCommandsTable) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the program
    std::string list;               // 3RDPARTY.DAT before
    int code;
    std::string out;               // a text that standard output holds ("" for none at all)
    std::string err;               // a text that standard error holds ("" for none at all)
    std::string listAfter;         // 3RDPARTY.DAT after; "=" for every file unchanged
    bool markerDirectory = false;  // a directory named CLEAN.SET in gym
    bool listDirectory = false;    // 3RDPARTY.DAT is a directory
  } cases[] = {
      {"install on an installed board",
       {"install", "--gym-dir", "C:\\GYM"},
       kOther + kOurs,
       0,
       "nothing to do",
       "",
       "="},
      {"uninstall on a board without the module", {"uninstall"}, kOther, 0, "nothing to do", "", "="},
      {"install --again adds a second entry",
       {"install", "--again", "--gym-dir", "C:\\GYM\\"},
       kOurs,
       0,
       "installed: added",
       "",
       kOurs + kOurs},
      {"install, a dry run",
       {"install", "--dry-run", "--gym-dir", "C:\\GYM"},
       kOther,
       0,
       "would be added",
       "nothing was written",
       "="},
      {"uninstall, a dry run",
       {"uninstall", "--dry-run"},
       kOther + kOurs,
       0,
       "would be removed",
       "nothing was written",
       "="},
      {"config, a dry run",
       {"config", "--dry-run", "dailyUses=9", "cleanMode=true"},
       kOther,
       0,
       "dailyUses = 9\ncleanMode = true\n",
       "nothing was written",
       "="},
      {"an entry with options and a versioned title goes whole",
       {"uninstall"},
       kOther + "C:\\GYM\\GYM.EXE /N * C:\\GYM\\\r\n  `1Thrag's `2Gym  v1.10\r\n",
       0,
       "uninstalled: removed",
       "",
       kOther},
      {"an option as an option's value",
       {"install", "--gym-dir", "--again"},
       kOther,
       64,
       "",
       "--gym-dir needs a value",
       "="},
      {"an option given twice", {"check", "--json", "--json"}, kOther, 64, "", "--json given twice", "="},
      {"-- ends the options", {"config", "--", "--json"}, kOther, 64, "", "unknown setting '--json'", "="},
      {"-h", {"install", "-h"}, kOther, 0, "Usage: TORVAL install", "", "="},
      {"help COMMAND", {"help", "uninstall"}, kOther, 0, "Usage: TORVAL uninstall", "", "="},
      {"help for no command", {"help", "uninstal"}, kOther, 64, "", "no command 'uninstal'", "="},
      {"a file error is no usage error, with its real cause",
       {"uninstall"},
       kOther,
       5,
       "",
       "error 5 (access denied) opening ..\\lord\\3RDPARTY.DAT: it is a directory",
       "=",
       false,
       true},
      {"a LORD directory longer than LORD's file names allow",
       {"config", "lordDir=C:\\" + std::string(240, 'L')},
       kOther,
       64,
       "",
       "more than the 243 that leave room for the names of LORD's files",
       "="},
      {"clean mode that cannot be switched writes no setting",
       {"config", "dailyUses=99", "cleanMode=true"},
       kOther,
       5,
       "",
       "CLEAN.SET",
       "=",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessBoard board(c.list);
    if (c.markerDirectory) MakeDir(board.root / "gym/CLEAN.SET");
    if (c.listDirectory) {
      std::filesystem::remove(board.root / "lord/3RDPARTY.DAT");
      MakeDir(board.root / "lord/3RDPARTY.DAT");
    }
    auto before = board.Files();
    std::vector<std::string> argv = {TORVAL_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Result r = RunProgram(argv, board.root / "gym");
    EXPECT_EQ(r.code, c.code) << r.err;
    ExpectStreamHolds(r.out, c.out);
    ExpectStreamHolds(r.err, c.err);
    if (c.listAfter == "=") {
      EXPECT_EQ(board.Files(), before);
    } else if (!c.listDirectory) {
      std::vector<uint8_t> list = ReadBytes(board.root / "lord/3RDPARTY.DAT");
      EXPECT_EQ(std::string(list.begin(), list.end()), c.listAfter);
    }
  }
}

// A standard output that cannot be written after the change reached the
// disk is 74 and "the change was made", for every command that writes;
// before any change (a dry run, nothing to do) it is the write's error.
TEST(CommandLineProcess, ChangeMadeButNoOutputTable) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> before;  // commands run first, with their output
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {"config", {}, {"config", "dailyUses=5"}, 74},
      {"install", {}, {"install", "--gym-dir", "C:\\GYM"}, 74},
      {"uninstall", {{"install", "--gym-dir", "C:\\GYM"}}, {"uninstall"}, 74},
      {"undo of a setting", {{"config", "dailyUses=5"}}, {"undo"}, 74},
      {"undo of a setting, as JSON", {{"config", "dailyUses=5"}}, {"undo", "--json"}, 74},
      {"undo of an install (the list, outside the journal)", {{"install", "--gym-dir", "C:\\GYM"}}, {"undo"}, 74},
      {"undo that reverts nothing, still recorded",
       {{"config", "dailyUses=5"}, {"config", "dailyUses=15"}},
       {"undo", "1"},
       74},
      {"undo, a dry run", {{"config", "dailyUses=5"}}, {"undo", "--dry-run"}, 101},
      {"undo with nothing to undo", {}, {"undo"}, 101},
      {"config, a dry run", {}, {"config", "--dry-run", "dailyUses=5"}, 101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessBoard board(kOther);
    for (const std::vector<std::string>& first : c.before) {
      std::vector<std::string> argv = {TORVAL_PATH};
      argv.insert(argv.end(), first.begin(), first.end());
      ASSERT_EQ(RunProgram(argv, board.root / "gym").code, 0);
    }
    auto before = board.Files();
    std::vector<std::string> argv = {TORVAL_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Result r = RunProgram(argv, board.root / "gym", "/dev/full");
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code == 74) {
      EXPECT_NE(r.err.find("TORVAL: the change was made; writing standard output failed\n"), std::string::npos)
          << r.err;
      EXPECT_NE(board.Files(), before);
    } else {
      EXPECT_NE(r.err.find("TORVAL: error 101 (disk write error) writing standard output\n"), std::string::npos)
          << r.err;
      EXPECT_EQ(board.Files(), before);
    }
  }
}

TEST(CommandLineProcess, WorksInTheDirectoryOfMinusC) {
  ProcessBoard board(kOther);
  Result set = RunProgram({TORVAL_PATH, "-C", board.root / "gym", "config", "dailyUses=4"}, board.root.path());
  EXPECT_EQ(set.code, 0) << set.err;
  // Reads the value back from inside gym without -C, which shows that the first command wrote to
  // that directory and not to the one it was started in.
  EXPECT_EQ(RunProgram({TORVAL_PATH, "config", "dailyUses"}, board.root / "gym").out, "4\n");
  Result missing = RunProgram({TORVAL_PATH, "-C", board.root / "none", "check"}, board.root.path());
  EXPECT_EQ(missing.code, 3) << missing.err;
  // The failed command must not have created the directory it was pointed at.
  EXPECT_FALSE(PathExists(board.root / "none"));
}

// check told to look in a directory that is not there answers in the form
// asked for: the plugin's UNKNOWN line (3), the JSON document with what it
// could not look at, plain check its failure's code; standard error has the
// failure's line each time, and nothing is created.
TEST(CommandLineProcess, CheckWithoutItsModuleDirectoryTable) {
  struct Case {
    const char* name;
    const char* dir;   // -C's directory, under a fresh root
    const char* form;  // check's option, "" for none
    int code;
    std::string out;  // standard output whole; "json" for a document
  } cases[] = {
      {"missing, plugin", "none", "--plugin", 3,
       "TORVAL UNKNOWN - error 3 (path not found) with -C: {}: it is no directory\n"},
      {"missing, JSON", "none", "--json", 3, "json"},
      {"missing, plain", "none", "", 3, ""},
      {"missing, quiet", "none", "--quiet", 3, ""},
      {"a file, plugin", "file", "--plugin", 3,
       "TORVAL UNKNOWN - error 3 (path not found) with -C: {}: it is no directory\n"},
      {"a file, JSON", "file", "--json", 3, "json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    WriteBytes(root / "file", {1});
    std::string dir = root / c.dir;
    std::vector<std::string> argv = {TORVAL_PATH, "-C", dir, "check"};
    if (*c.form) argv.push_back(c.form);
    Result r = RunProgram(argv, root.path());
    EXPECT_EQ(r.code, c.code) << r.err;
    std::string why = "error 3 (path not found) with -C: " + dir + ": it is no directory";
    EXPECT_EQ(r.err, "TORVAL: " + why + "\n");
    if (c.out == "json") {
      std::optional<JsonValue> doc = ParseJson(r.out);
      ASSERT_TRUE(doc) << r.out;
      EXPECT_EQ((*doc)["version"].number, 1);
      EXPECT_EQ((*doc)["status"].text, "unknown");
      EXPECT_FALSE((*doc)["healthy"].boolean);
      ASSERT_EQ((*doc)["findings"].items.size(), 1u);
      EXPECT_EQ((*doc)["findings"].items[0]["kind"].text, "not-looked-at");
      EXPECT_EQ((*doc)["findings"].items[0]["severity"].text, "unknown");
      EXPECT_EQ((*doc)["findings"].items[0]["file"].text, dir);
      EXPECT_EQ((*doc)["findings"].items[0]["message"].text, why);
    } else {
      std::string out = c.out;
      if (out.find("{}") != std::string::npos) out.replace(out.find("{}"), 2, dir);
      EXPECT_EQ(r.out, out);
    }
    EXPECT_FALSE(PathExists(root / "none"));
  }
}

// Whatever config prints is given back to the same bytes, a NUL byte and
// the PC's pictures of control bytes included.
TEST(CommandLineProcess, PrintedTextsSetTheSameBytes) {
  ProcessBoard board(kOther);
  // The length is given because the zero byte would otherwise end the text after A. The seven
  // bytes are A, 0, B, 1, a blank, C and 255.
  std::string name("A\0B\x01 C\xFF", 7);
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("..\\lord\\");
  config.champName.Assign(name);
  auto raw = config.Encode();
  std::vector<uint8_t> bytes(raw.begin(), raw.end());
  WriteBytes(board.root / "gym/TORVAL.DAT", bytes);
  Result shown = RunProgram({TORVAL_PATH, "config", "champName"}, board.root / "gym");
  ASSERT_EQ(shown.code, 0) << shown.err;
  // Byte 0 is printed as U+2400, byte 1 as U+263A and byte 255 as U+00A0, so each stays visible or
  // distinct in UTF-8.
  EXPECT_EQ(shown.out, "A\u2400B\u263A C\u00A0\n");
  // Stores a different name first, so that the final comparison can succeed only if the command
  // really writes the old one back.
  config.champName.Assign("other");
  raw = config.Encode();
  WriteBytes(board.root / "gym/TORVAL.DAT", std::vector<uint8_t>(raw.begin(), raw.end()));
  // Drops only the line break that config adds; the no-break space before it belongs to the value.
  std::string value = shown.out.substr(0, shown.out.size() - 1);
  Result set = RunProgram({TORVAL_PATH, "config", "champName=" + value}, board.root / "gym");
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(ReadBytes(board.root / "gym/TORVAL.DAT"), bytes);
}

// torval-upgrade --yes converts without a question, from a script with no
// input at all.
TEST(CommandLineProcess, UpgradeYesConvertsWithoutAsking) {
  TempDir dir;
  GymConfig100 config;
  auto c = config.Encode();
  WriteBytes(dir / "TORVAL.DAT", std::vector<uint8_t>(c.begin(), c.end()));
  // The sizes show that the conversion took place: these 50 bytes must become 52, and TORVAL.DAT
  // must end at 560.
  WriteBytes(dir / "PLAYER.GYM", std::vector<uint8_t>(50, 0));
  Result r = RunProgram({UPGRADE_PATH, "--yes"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("(y/n)"), std::string::npos) << r.out;
  EXPECT_EQ(ReadBytes(dir / "TORVAL.DAT").size(), 560u);
  EXPECT_EQ(ReadBytes(dir / "PLAYER.GYM").size(), 52u);
}

// A LORD directory on a drive that TORVAL_DRIVES does not map is a
// failure of its own (15), not a PLAYER.DAT that is not there.
TEST(CommandLineProcess, MembersOnAnUnmappedDrive) {
  ProcessBoard board(kOther);
  GymConfig config;
  SetDefaultConfig(config);
  config.lordDir.Assign("Q:\\LORD\\");
  auto raw = config.Encode();
  WriteBytes(board.root / "gym/TORVAL.DAT", std::vector<uint8_t>(raw.begin(), raw.end()));
  WriteBytes(board.root / "gym/PLAYER.GYM", std::vector<uint8_t>(52, 0));
  ::setenv("TORVAL_DRIVES", ("C=" + board.root.path()).c_str(), 1);
  Result r = RunProgram({TORVAL_PATH, "members"}, board.root / "gym");
  ::unsetenv("TORVAL_DRIVES");
  EXPECT_EQ(r.code, 15) << r.err;
  EXPECT_EQ(r.out, "");
}

// torval-upgrade for scripts: --check asks nothing and tells the pair's
// layout by its exit code, or gives the code the conversion would give;
// --dry-run agrees with the real run and writes nothing; -C works in
// another directory; --json is one document with its version.
TEST(CommandLineProcess, UpgradeForScriptsTable) {
  GymConfig100 old;
  auto raw100 = old.Encode();
  const std::vector<uint8_t> config100(raw100.begin(), raw100.end());
  GymConfig config;
  SetDefaultConfig(config);
  auto raw110 = config.Encode();
  const std::vector<uint8_t> config110(raw110.begin(), raw110.end());
  struct Case {
    const char* name;
    std::vector<uint8_t> config, members;
    int check;  // the exit code of --check, and of --dry-run and --yes but for the 1
    bool noWriteBit = false;
    int records = 0;  // the members in the layout found, as --json counts them
  } cases[] = {
      {"a 1.00 pair", config100, std::vector<uint8_t>(50, 1), 1, false, 2},
      {"a 1.10 pair", config110, std::vector<uint8_t>(52, 1), 0, false, 2},
      {"a 1.10 pair without members", config110, {}, 0, false, 0},
      {"a 1.10 pair of 25 members, 650 bytes as in either layout", config110, std::vector<uint8_t>(650, 1), 0, false,
       25},
      {"a 1.00 configuration beside 1.10 members", config100, std::vector<uint8_t>(52, 1), 13},
      {"a short configuration", std::vector<uint8_t>(100, 0), std::vector<uint8_t>(50, 1), 100},
      {"a read-only 1.00 pair", config100, std::vector<uint8_t>(50, 1), 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* form : {"--check", "--dry-run", "--yes"}) {
      SCOPED_TRACE(form);
      TempDir root;
      MakeDir(root / "gym");
      WriteBytes(root / "gym/TORVAL.DAT", c.config);
      WriteBytes(root / "gym/PLAYER.GYM", c.members);
      if (c.noWriteBit) {
        std::filesystem::permissions(root / "gym/TORVAL.DAT", std::filesystem::perms(0444));
        std::filesystem::permissions(root / "gym/PLAYER.GYM", std::filesystem::perms(0444));
      }
      Result r = RunProgram({UPGRADE_PATH, "-C", root / "gym", form, "--json"}, root.path());
      int expected = std::string(form) != "--check" && c.check == 1 ? 0 : c.check;
      EXPECT_EQ(r.code, expected) << r.err;
      EXPECT_EQ(r.out.find("(y/n)"), std::string::npos) << "no question";
      bool converts = std::string(form) == "--yes" && c.check == 1;
      if (expected <= 1) {
        std::optional<JsonValue> doc = ParseJson(r.out);
        ASSERT_TRUE(doc) << r.out;
        EXPECT_EQ((*doc)["version"].number, 1);
        EXPECT_EQ((*doc)["converted"].boolean, converts);
        EXPECT_EQ((*doc)["records"].number, c.records);
      }
      EXPECT_EQ(ReadBytes(root / "gym/TORVAL.DAT").size(), converts ? 560u : c.config.size());
    }
  }
}

// Installed, upgrade is called torval-upgrade: every line it writes to
// standard error begins with that name, the reports of failures and of the
// dry run included; the question keeps its text.
TEST(CommandLineProcess, UpgradeNamesItselfAsCalledTable) {
  GymConfig100 old;
  auto raw100 = old.Encode();
  const std::vector<uint8_t> config100(raw100.begin(), raw100.end());
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after -C DIR
    std::size_t membersSize;        // PLAYER.GYM's bytes beside a 1.00 TORVAL.DAT
    bool noWriteBit;
    int code;
    std::string err;  // what standard error begins with, behind the name
  } cases[] = {
      {"a dry run", {"--dry-run"}, 50, false, 0, "a dry run: nothing was written\n"},
      {"a dry run as JSON", {"--dry-run", "--json"}, 50, false, 0, "a dry run: nothing was written\n"},
      {"a read-only pair, --yes", {"--yes"}, 50, true, 5, "error 5 (access denied) "},
      {"a read-only pair, a dry run", {"--dry-run"}, 50, true, 5, "error 5 (access denied) "},
      {"a pair that is not converted, --check", {"--check"}, 52, false, 13, "error 13 (invalid data) "},
      {"no answer from a script", {}, 50, false, 38, "the input ended before the question was answered"},
  };
  TempDir bin;
  std::filesystem::create_symlink(UPGRADE_PATH, bin / "torval-upgrade");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    MakeDir(root / "gym");
    WriteBytes(root / "gym/TORVAL.DAT", config100);
    WriteBytes(root / "gym/PLAYER.GYM", std::vector<uint8_t>(c.membersSize, 1));
    if (c.noWriteBit) {
      std::filesystem::permissions(root / "gym/TORVAL.DAT", std::filesystem::perms(0444));
      std::filesystem::permissions(root / "gym/PLAYER.GYM", std::filesystem::perms(0444));
    }
    std::vector<std::string> argv = {bin / "torval-upgrade", "-C", root / "gym"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Result r = RunProgram(argv, root.path());
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.err.rfind("torval-upgrade: " + c.err, 0), 0u) << r.err;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.rfind("torval-upgrade: ", 0), 0u) << line;
    }
    if (c.args.empty()) {
      EXPECT_NE(r.out.find("Upgrade Thrag's Gym from 1.00 to 1.10? (y/n)"), std::string::npos) << r.out;
    }
  }
}

}  // namespace

}  // namespace gym
