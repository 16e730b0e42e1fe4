// One trusted owner for the whole board, run by the super-user: the real
// TORVAL works as the one user other than root who owns a part of the board
// (a root-made module directory holding the board user's files included),
// refuses a board of two owners or one that others may write, follows a
// link on a directory's path only for root or that user, holds its
// directories open so that names swapped while it runs change nothing, has
// no capabilities while it acts as the board's user, never opens a data file
// on descriptors 0 to 2, and never makes a file that others may write.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "board_fixture.h"

namespace gym {

namespace {

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// A board layout as the owner rule sees it: who owns the two directories
// and the files, and how the module directory's mode is.
struct Owners {
  const char* name;
  const Identity* moduleDir;
  const Identity* files;  // every data file of both directories
  const Identity* lordDir;
  mode_t moduleMode;
  // What the super-user's runs do: members (reads), config NAME=VALUE and
  // install (write).
  int members;
  int config;
  int install;
  const char* said;  // in the refusal of config, when it is refused
};

const Owners kOwners[] = {
    {"AllTheBoardsUser", &kBoardUser, &kBoardUser, &kBoardUser, 0755, 0, 0, 0, ""},
    {"AllRoot", &kRoot, &kRoot, &kRoot, 0755, 0, 0, 0, ""},
    // Root made the module directory and gave the files to the board's
    // user: its runs are the board user's, who may not make the journal,
    // nor the history that an install is recorded in.
    {"RootMadeModuleDirectory", &kRoot, &kBoardUser, &kBoardUser, 0755, 0, kErrorAccessDenied, kErrorAccessDenied,
     "give the module directory to user 4321: chown 4321 "},
    {"TwoOwners", &kBoardUser, &kBoardUser, &kStranger, 0755, kErrorAccessDenied, kErrorAccessDenied,
     kErrorAccessDenied, "belongs to user 4323 and the module directory"},
    {"RootsDirectoryOthersMayWrite", &kRoot, &kRoot, &kRoot, 0777, kErrorAccessDenied, kErrorAccessDenied,
     kErrorAccessDenied, "belongs to root but others may write it"},
    {"OthersMayWriteTheUsersDirectory", &kBoardUser, &kBoardUser, &kBoardUser, 0777, 0, 0, 0, ""},
};

void PrintTo(const Owners& o, std::ostream* os) { *os << o.name; }

class BoardOwners : public ::testing::TestWithParam<Owners> {};

TEST_P(BoardOwners, RootWorksAsTheOneOwnerOrTouchesNothing) {
  BOARD_NEEDS_ROOT("gives the board's parts to other users and runs TORVAL as the super-user");
  const Owners& o = GetParam();
  Board board;
  board.GiveTo(*o.files, 0664, 0755);
  ASSERT_EQ(::chown(board.gym().c_str(), o.moduleDir->uid, o.moduleDir->gid), 0);
  ASSERT_EQ(::chmod(board.gym().c_str(), o.moduleMode), 0);
  ASSERT_EQ(::chown((board / "lord").c_str(), o.lordDir->uid, o.lordDir->gid), 0);
  const Snapshot before = board.Take();

  BinaryRun members = RunTorval(board.gym(), {"members"});
  EXPECT_EQ(members.code, o.members) << o.name << ": " << members.err;
  BinaryRun config = RunTorval(board.gym(), {"config", "monthlyCost=77"});
  EXPECT_EQ(config.code, o.config) << o.name << ": " << config.err;
  if (o.config != 0) {
    EXPECT_EQ(Lines(config.err), 1) << config.err;
    EXPECT_NE(config.err.find(o.said), std::string::npos) << o.name << ": " << config.err;
    EXPECT_TRUE(board.Take() == before) << o.name << ": a refused run changed the board";
    EXPECT_TRUE(JournalsIn(board.gym()).empty() && JournalsIn(board / "lord").empty()) << o.name;
  }
  BinaryRun install = RunTorval(board.gym(), {"install", "--gym-dir", "C:\\GYM", "--again"});
  EXPECT_EQ(install.code, o.install) << o.name << ": " << install.err;
  if (o.install != 0) {
    EXPECT_EQ(Lines(install.err), 1) << install.err;
    EXPECT_NE(install.err.find(o.said), std::string::npos) << o.name << ": " << install.err;
    EXPECT_TRUE(board.Take() == before) << o.name << ": a refused run changed the board";
  }
  // check still looks at a board that root may only read as its user.
  if (o.members == 0) {
    BinaryRun check = RunTorval(board.gym(), {"check"});
    EXPECT_TRUE(check.code == 0 || check.code == 1) << o.name << ": " << check.err << check.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, BoardOwners, ::testing::ValuesIn(kOwners),
                         [](const ::testing::TestParamInfo<Owners>& info) { return info.param.name; });

// A link on the LORD directory's path is followed only when root or the
// user the work is done as made it; otherwise the refusal names the link
// and its owner, for root and for the board's user alike.
TEST(DirectoryLinks, AStrangersLinkOnTheLordDirectorysPathIsNotFollowed) {
  BOARD_NEEDS_ROOT("makes another user's link and runs TORVAL as the super-user and as the board's user");
  for (const Identity* owner : {&kStranger, &kBoardUser, &kRoot}) {
    Board board;
    board.GiveTo(kBoardUser, 0664, 0775);
    const std::string real = board / "lord.real";
    ASSERT_EQ(::rename((board / "lord").c_str(), real.c_str()), 0);
    ASSERT_EQ(::symlink(real.c_str(), (board / "lord").c_str()), 0);
    ASSERT_EQ(::lchown((board / "lord").c_str(), owner->uid, owner->gid), 0);
    const Snapshot before = board.Take();
    for (const Identity* runner : {&kRoot, &kBoardUser}) {
      BinaryRun install =
          RunTorval(board.gym(), {"install", "--gym-dir", "C:\\GYM", "--again"}, runner == &kRoot ? nullptr : runner);
      std::string where = std::string("link of ") + owner->name + ", run by " + runner->name;
      if (owner == &kStranger) {
        EXPECT_EQ(install.code, kErrorAccessDenied) << where << ": " << install.err;
        EXPECT_NE(install.err.find("the link ./../lord belongs to user 4323"), std::string::npos)
            << where << ": " << install.err;
        EXPECT_EQ(Lines(install.err), 1) << install.err;
      } else {
        EXPECT_EQ(install.code, 0) << where << ": " << install.err;
      }
    }
    if (owner == &kStranger) {
      EXPECT_TRUE(board.Take() == before);
    }
  }
}

// While root works as the board's user, its effective capabilities are
// empty: /proc/<pid>/cwd of a root process in a root-only directory is
// checked as the board's user's, who may not look there.
TEST(Capabilities, ProcCwdOfARootProcessIsNotReadThrough) {
  BOARD_NEEDS_ROOT("runs a root process in a root-only directory and TORVAL as the super-user");
  Board board;
  board.GiveTo(kBoardUser, 0664, 0775);
  const std::string secret = board / "secret";
  MakeDir(secret);
  MakeDir(secret + "/inner");
  ASSERT_EQ(::chmod(secret.c_str(), 0700), 0);
  ASSERT_EQ(::chmod((secret + "/inner").c_str(), 0777), 0);
  // The LORD players of the root-only directory are the board's own, so
  // that their names would show.
  WriteBytes(secret + "/inner/PLAYER.DAT", ReadBytes(board / "lord/PLAYER.DAT"));
  ASSERT_EQ(::chmod((secret + "/inner/PLAYER.DAT").c_str(), 0600), 0);
  BinaryRun plain = RunTorval(board.gym(), {"members"});
  ASSERT_EQ(plain.code, 0) << plain.err;

  pid_t sitter = ::fork();
  if (sitter == 0) {
    if (::chdir((secret + "/inner").c_str()) != 0) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::usleep(50000);
  const std::string cwd = "/proc/" + std::to_string(sitter) + "/cwd/";
  BinaryRun set = RunTorval(board.gym(), {"config", "lordDir=" + cwd}, &kBoardUser);
  BinaryRun members = RunTorval(board.gym(), {"members"});
  ::kill(sitter, SIGKILL);
  ::waitpid(sitter, nullptr, 0);
  ASSERT_EQ(set.code, 0) << set.err;
  // members goes on without the LORD names it may not read.
  EXPECT_EQ(members.code, 0) << members.err;
  EXPECT_EQ(plain.out.find("PLAYER.DAT not Found"), std::string::npos) << plain.out;
  EXPECT_NE(members.out.find("PLAYER.DAT not Found"), std::string::npos)
      << "root printed the names from the root-only PLAYER.DAT:\n"
      << members.out;
}

// The effective capabilities of this process, from /proc/self/status.
std::string EffectiveCapabilities() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("CapEff:", 0) == 0) return line.substr(7);
  }
  return "";
}

TEST(Capabilities, NoneWhileActingAsTheBoardsUserAndAllAfter) {
  BOARD_NEEDS_ROOT("takes another user's rights in this process");
  const std::string own = EffectiveCapabilities();
  Board board;
  board.GiveTo(kBoardUser, 0664, 0775);
  HookedTerminal terminal("Q");
  std::string during;
  terminal.Before(0, [&] { during = EffectiveCapabilities(); });
  Outcome out = RunProgram(board, terminal, false);
  EXPECT_EQ(out.code, 0) << out.report;
  EXPECT_EQ(during.find_first_not_of("\t 0"), std::string::npos) << "capabilities while acting: " << during;
  EXPECT_EQ(EffectiveCapabilities(), own);
}

// Started with descriptor 0, 1 or 2 closed, the programs open no data file
// on it: strace shows every open of a board file at descriptor 3 or above.
TEST(StandardDescriptors, AClosedOneNeverBecomesADataFile) {
  BOARD_NEEDS_ROOT("runs the programs under strace on a board of the board's user");
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
  Board board;
  board.GiveTo(kBoardUser, 0664, 0775);
  struct Case {
    const char* program;
    const char* args;
  } cases[] = {
      {TORVAL_PATH, "install --gym-dir C:\\\\GYM --again"},
      {TORVAL_PATH, "config monthlyCost=5"},
      {UPGRADE_PATH, "--yes"},
  };
  for (int fd = 0; fd <= 2; ++fd) {
    for (const Case& c : cases) {
      const std::string log = board / "strace.log";
      std::string command = "cd '" + board.gym() + "' && strace -f -qq -e trace=open,openat,creat -o '" + log +
                            "' sh -c 'exec " + std::to_string(fd) + ">&-; exec " + c.program + " " + c.args +
                            "' </dev/null >/dev/null 2>&1";
      ASSERT_NE(std::system(command.c_str()), -1);
      std::ifstream in(log);
      std::ostringstream text;
      text << in.rdbuf();
      std::istringstream lines(text.str());
      int opens = 0;
      for (std::string line; std::getline(lines, line);) {
        bool boardFile = line.find(board.root()) != std::string::npos ||
                         line.find("\"TORVAL.DAT\"") != std::string::npos || line.find("\"./") != std::string::npos ||
                         line.find(".DAT\"") != std::string::npos || line.find(".GYM\"") != std::string::npos ||
                         line.find(".TXT\"") != std::string::npos || line.find(".TJ$\"") != std::string::npos;
        std::string::size_type eq = line.rfind("= ");
        if (!boardFile || eq == std::string::npos || line.find("/dev/null") != std::string::npos) continue;
        int got = std::atoi(line.c_str() + eq + 2);
        if (line.compare(eq + 2, 1, "-") == 0) continue;
        ++opens;
        EXPECT_GE(got, 3) << c.program << " with descriptor " << fd << " closed: " << line;
      }
      EXPECT_GT(opens, 0) << c.program << ": strace saw no open of a board file:\n" << text.str();
      ::unlink(log.c_str());
    }
  }
}

// Under umask 000 a new file is still not writable by others; under 022 it
// is 0644.
TEST(NewFiles, NeverWritableByOthers) {
  BOARD_NEEDS_ROOT("runs TORVAL as the super-user on a board of the board's user");
  for (mode_t mask : {mode_t{0}, mode_t{022}}) {
    Board board;
    ::unlink((board / "lord/LOGNOW.TXT").c_str());
    ::unlink((board / "lord/3RDPARTY.DAT").c_str());
    ::unlink((board / "gym/TORVAL.DAT").c_str());
    board.GiveTo(kBoardUser, 0664, 0775);
    BinaryRun config = RunTorval(board.gym(), {"config", "lordDir=..\\lord\\"}, nullptr, mask);
    ASSERT_EQ(config.code, 0) << config.err;
    BinaryRun install = RunTorval(board.gym(), {"install", "--gym-dir", "C:\\GYM"}, nullptr, mask);
    ASSERT_EQ(install.code, 0) << install.err;
    for (const char* file : {"gym/TORVAL.DAT", "lord/3RDPARTY.DAT", "lord/LOGNOW.TXT"}) {
      FileFacts f = FactsOf(board / file);
      ASSERT_TRUE(f.exists) << file;
      EXPECT_EQ(f.mode, mask == 0 ? 0664u : 0644u) << file << " under umask " << mask;
    }
  }
}

// While the board's user swaps the module directory and the LORD directory
// with links to root's directories, 1,000 runs of each writing command as
// root touch nothing outside the board: no file of root's directories is
// opened, none is made there.
TEST(SwappedDirectories, NothingOutsideTheBoardIsTouched) {
  BOARD_NEEDS_ROOT("swaps the board's directories as the board's user while TORVAL runs as the super-user");
#if defined(GYM_UNDER_EMULATOR)
  GTEST_SKIP() << "under qemu-user the swapping child and the threads that start TORVAL are emulated too, and the "
                  "emulator does not get through the race in the test's time; it runs on the host's own machine";
#endif
  Board board;
  board.GiveTo(kBoardUser, 0664, 0775);
  ASSERT_EQ(::chown(board.root().c_str(), kBoardUser.uid, kBoardUser.gid), 0);
  TempDir outside;
  ASSERT_EQ(::chmod(outside.path().c_str(), 0755), 0);
  const std::string secret = outside / "secroot";
  const std::string empty = outside / "secempty";
  MakeDir(secret);
  MakeDir(empty);
  for (const char* name : {"TORVAL.DAT", "PLAYER.GYM"})
    WriteBytes(secret + "/" + name, ReadBytes(board / ("gym/" + std::string(name))));
  for (const char* name : {"3RDPARTY.DAT", "LOGNOW.TXT", "PLAYER.DAT"})
    WriteBytes(secret + "/" + name, ReadBytes(board / ("lord/" + std::string(name))));
  ASSERT_EQ(::chmod(secret.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(empty.c_str(), 0755), 0);
  auto listing = [&] {
    std::string text;
    for (const std::string& dir : {secret, empty}) {
      for (const char* name : {"TORVAL.DAT", "PLAYER.GYM", "3RDPARTY.DAT", "LOGNOW.TXT", "PLAYER.DAT", "TORVAL.TJ$",
                               "3RDPARTY.TJ$", "LOGNOW.TJ$"}) {
        FileFacts f = FactsOf(dir + "/" + std::string(name));
        text += dir + "/" + std::string(name) +
                (f.exists ? " " + std::to_string(f.mode) + " " + TextOf(f.bytes) : " -") + "\n";
      }
    }
    return text;
  };
  const std::string before = listing();
  int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  const uint32_t touched = IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_ATTRIB;
  ASSERT_GE(::inotify_add_watch(watch, secret.c_str(), touched), 0);
  ASSERT_GE(::inotify_add_watch(watch, empty.c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY), 0);

  // The swaps: each directory exchanged with a link of the board's user
  // (to root's directory with the files, and to root's empty one), again
  // and again, atomically.
  for (const auto& [name, target] : {std::pair<std::string, std::string>{"gym", empty}, {"lord", secret}}) {
    std::string link = board / (name + ".swap");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), kBoardUser.uid, kBoardUser.gid), 0);
  }
  pid_t swapper = ::fork();
  if (swapper == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kBoardUser.gid, kBoardUser.gid, kBoardUser.gid) != 0 ||
        ::setresuid(kBoardUser.uid, kBoardUser.uid, kBoardUser.uid) != 0) {
      ::_exit(97);
    }
    const std::string gym = board / "gym", gymSwap = board / "gym.swap";
    const std::string lord = board / "lord", lordSwap = board / "lord.swap";
    for (unsigned i = 0;; ++i) {
      const std::string& a = (i & 1) ? gym : lord;
      const std::string& b = (i & 1) ? gymSwap : lordSwap;
      ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), 2u /* RENAME_EXCHANGE */);
    }
  }
  ASSERT_GT(swapper, 0);

  const std::vector<std::vector<std::string>> commands = {
      {"config", "monthlyCost=33"},
      {"install", "--gym-dir", "C:\\GYM", "--again"},
      {"uninstall"},
  };
  const std::string moduleDir = board / "gym";
#if defined(GYM_SANITIZED)
  // Each run of the sanitized TORVAL starts many times slower: a tenth of
  // the runs keeps the race within the test's time on a small machine.
  constexpr int kRuns = 100;
#else
  constexpr int kRuns = 1000;
#endif
  constexpr int kWorkers = 12;
  std::atomic<int> next{0};
  std::atomic<int> crashed{0};
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&] {
      for (int i; (i = next++) < kRuns * static_cast<int>(commands.size());) {
        std::vector<std::string> args = {"-C", moduleDir};
        const std::vector<std::string>& command = commands[static_cast<std::size_t>(i) % commands.size()];
        args.insert(args.end(), command.begin(), command.end());
        args.push_back("--wait");
        args.push_back("20");
        BinaryRun run = RunTorval("/", args);
        if (run.code >= 128 || run.code == 95) ++crashed;
        if (run.code == 0) ++done;
      }
    });
  }
  for (std::thread& t : workers) t.join();
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, nullptr, 0);

  std::string events;
  alignas(inotify_event) char buffer[8192];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      if (e->len > 0) events += std::string(e->name) + " mask " + std::to_string(e->mask) + "\n";
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(crashed.load(), 0);
  // Runs that found the real directories did their work.
  EXPECT_GT(done.load(), 0);
  EXPECT_EQ(events, "") << "files outside the board were touched";
  EXPECT_EQ(listing(), before);
}

}  // namespace

}  // namespace gym
