// The super-user running TORVAL (sudo) on a board of the board's user does
// all file work with that user's rights: whatever the board's user puts in
// TORVAL.DAT or makes of the LORD directory (a root-only directory, a link
// to one), the real program touches nothing there that the board's user may
// not, and its refusal names the file and the user; what it creates belongs
// to that user; a board of the super-user's own stays the super-user's
// work; and the program's own rights come back after every run, however it
// ends. Run by anybody else, the programs act as themselves.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "console/break_request.h"
#include "datafiles/config_file.h"

namespace gym {

namespace {

const char kRefusedAsTheBoardsUser[] = "permission denied for user 4321, the owner of the module directory";

// The names in a directory, sorted.
std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every name of a directory with its owner, mode and bytes, as one text.
std::string Listing(const std::string& dir) {
  std::string text;
  for (const std::string& name : NamesIn(dir)) {
    FileFacts f = FactsOf(dir + "/" + name);
    text += name + " " + std::to_string(f.owner) + " " + std::to_string(f.mode) + " " + TextOf(f.bytes) + "\n";
  }
  return text;
}

// A directory only the super-user may enter, with a news file of its own
// and a file under a journal's name that the programs would remove.
std::string MakeRootOnlyDirectory(const Board& board) {
  const std::string secret = board / "secret";
  MakeDir(secret);
  WriteText(secret + "/LOGNOW.TXT", "root's own news\r\n");
  WriteText(secret + "/IMPORTANT.TJ$", "root's own file");
  for (const char* name : {"LOGNOW.TXT", "IMPORTANT.TJ$"}) {
    EXPECT_EQ(::chmod((secret + "/" + name).c_str(), 0600), 0);
  }
  EXPECT_EQ(::chmod(secret.c_str(), 0700), 0);
  return secret;
}

// How the board's user steers the LORD directory to the root-only one.
struct Steering {
  const char* name;
  std::function<void(const Board&, const std::string& secret)> steer;
};

void SetLordDir(const Board& board, const std::string& lordDir) {
  BinaryRun set = RunTorval(board.gym(), {"config", "lordDir=" + lordDir}, &kBoardUser);
  ASSERT_EQ(set.code, 0) << set.err;
}

const Steering kSteerings[] = {
    {"LordDirNamesIt", [](const Board& b, const std::string& secret) { SetLordDir(b, secret + "/"); }},
    {"LordDirIsTheUsersLinkToIt",
     [](const Board& b, const std::string& secret) {
       for (const std::string& name : NamesIn(b / "lord")) ::unlink((b / "lord/" + name).c_str());
       ASSERT_EQ(::rmdir((b / "lord").c_str()), 0);
       ASSERT_EQ(::symlink(secret.c_str(), (b / "lord").c_str()), 0);
       ASSERT_EQ(::lchown((b / "lord").c_str(), kBoardUser.uid, kBoardUser.gid), 0);
     }},
    {"LordDirIsADirectoryInsideIt",
     [](const Board& b, const std::string& secret) {
       MakeDir(secret + "/inner");
       ASSERT_EQ(::chmod((secret + "/inner").c_str(), 0777), 0);
       SetLordDir(b, secret + "/inner/");
     }},
};

void PrintTo(const Steering& s, std::ostream* os) { *os << s.name; }

class SteeredLordDirectory : public ::testing::TestWithParam<Steering> {};

TEST_P(SteeredLordDirectory, TouchesNothingTheBoardsUserMayNot) {
  BOARD_NEEDS_ROOT("gives the board to another user and runs TORVAL as the super-user");
  const Steering& steering = GetParam();
  Board board;
  board.GiveTo(kBoardUser, 0664, 0775);
  const std::string secret = MakeRootOnlyDirectory(board);
  steering.steer(board, secret);
  const std::string before = Listing(secret);
  const std::string innerBefore = PathExists(secret + "/inner") ? Listing(secret + "/inner") : "";

  BinaryRun install = RunTorval(board.gym(), {"install", "--gym-dir", "C:\\GYM"});
  EXPECT_EQ(install.code, kErrorAccessDenied) << steering.name << ": " << install.err;
  EXPECT_EQ(install.err.rfind("TORVAL: error 5 (access denied) ", 0), 0u) << install.err;
  EXPECT_NE(install.err.find(kRefusedAsTheBoardsUser), std::string::npos) << steering.name << ": " << install.err;
  EXPECT_EQ(std::count(install.err.begin(), install.err.end(), '\n'), 1) << install.err;
  // Uninstall does not see a module list it may not read: nothing to do.
  BinaryRun uninstall = RunTorval(board.gym(), {"uninstall"});
  EXPECT_TRUE(uninstall.code == kErrorAccessDenied || uninstall.code == kErrorFileNotFound)
      << steering.name << ": " << uninstall.err;
  EXPECT_EQ(Listing(secret), before) << steering.name;
  if (!innerBefore.empty()) {
    EXPECT_EQ(Listing(secret + "/inner"), innerBefore) << steering.name;
  }
  // The refusal names the module list, not its journal, and the LORD
  // directory that cannot be searched does not stop the sysop from mending
  // the setting.
  EXPECT_NE(install.err.find("3RDPARTY.DAT"), std::string::npos) << steering.name << ": " << install.err;
  EXPECT_EQ(install.err.find(".TJ$"), std::string::npos) << steering.name << ": " << install.err;
  BinaryRun mend = RunTorval(board.gym(), {"config", "lordDir=..\\elsewhere\\"});
  EXPECT_EQ(mend.code, 0) << steering.name << ": " << mend.err;
}

INSTANTIATE_TEST_SUITE_P(Steerings, SteeredLordDirectory, ::testing::ValuesIn(kSteerings),
                         [](const ::testing::TestParamInfo<Steering>& info) { return info.param.name; });

TEST(OwnerRights, WhatTheSuperUserCreatesBelongsToTheBoardsUser) {
  BOARD_NEEDS_ROOT("gives the board to another user and runs TORVAL as the super-user");
  Board board;
  ::unlink((board / "gym/TORVAL.DAT").c_str());
  ::unlink((board / "lord/3RDPARTY.DAT").c_str());
  board.GiveTo(kBoardUser, 0664, 0775);

  BinaryRun config = RunTorval(board.gym(), {"config", "lordDir=..\\lord\\"});
  ASSERT_EQ(config.code, 0) << config.err;
  BinaryRun install = RunTorval(board.gym(), {"install", "--gym-dir", "C:\\GYM"});
  ASSERT_EQ(install.code, 0) << install.err;
  for (const char* file : {"gym/TORVAL.DAT", "lord/3RDPARTY.DAT"}) {
    FileFacts f = FactsOf(board / file);
    ASSERT_TRUE(f.exists) << file;
    EXPECT_EQ(f.owner, kBoardUser.uid) << file;
    EXPECT_EQ(f.group, kBoardUser.gid) << file;
  }
  EXPECT_NE(TextOf(FactsOf(board / "lord/3RDPARTY.DAT").bytes).find("C:\\GYM\\GYM.EXE"), std::string::npos);
}

// An owner the user database knows is named, and has the group it gives.
TEST(OwnerRights, AKnownOwnerIsNamedAndHasItsOwnGroup) {
  BOARD_NEEDS_ROOT("gives the board to a system user and runs TORVAL as the super-user");
  const passwd* daemon = ::getpwnam("daemon");
  ASSERT_NE(daemon, nullptr) << "the system has no user daemon";
  const Identity known = {"daemon", daemon->pw_uid, daemon->pw_gid, {}};
  Board board;
  ::unlink((board / "lord/LOGNOW.TXT").c_str());
  board.GiveTo(known, 0664, 0775);
  // The board's group is not the user's own: new files get the user's.
  ASSERT_EQ(::chown((board / "lord").c_str(), known.uid, kBoardUser.gid), 0);
  BinaryRun install = RunTorval(board.gym(), {"install", "--gym-dir", "C:\\GYM", "--again"});
  ASSERT_EQ(install.code, 0) << install.err;
  FileFacts news = FactsOf(board / "lord/LOGNOW.TXT");
  ASSERT_TRUE(news.exists);
  EXPECT_EQ(news.owner, known.uid);
  EXPECT_EQ(news.group, known.gid);

  ASSERT_EQ(::chown((board / "lord/3RDPARTY.DAT").c_str(), 0, 0), 0);
  BinaryRun refused = RunTorval(board.gym(), {"install", "--gym-dir", "C:\\GYM", "--again"});
  EXPECT_EQ(refused.code, kErrorAccessDenied) << refused.err;
  EXPECT_NE(refused.err.find("permission denied for daemon, the owner of the module directory"), std::string::npos)
      << refused.err;
}

// A board of the super-user whose directories belong to another group: a
// file the super-user creates there gets the directory's group, as the
// board's other files have it, not the super-user's own. (The group may not
// write the directories: one that others may write is not root's alone.)
TEST(OwnerRights, WhatTheSuperUserCreatesInItsOwnDirectoryGetsTheDirectorysGroup) {
  BOARD_NEEDS_ROOT("runs TORVAL as the super-user on directories of another group");
  Board board;
  ::unlink((board / "gym/TORVAL.DAT").c_str());
  ::unlink((board / "lord/3RDPARTY.DAT").c_str());
  board.GiveTo(kRoot, 0664, 0755);
  for (const char* dir : {"gym", "lord"}) ASSERT_EQ(::chown((board / dir).c_str(), 0, kBoardUser.gid), 0) << dir;

  BinaryRun config = RunTorval(board.gym(), {"config", "lordDir=..\\lord\\"});
  ASSERT_EQ(config.code, 0) << config.err;
  BinaryRun install = RunTorval(board.gym(), {"install", "--gym-dir", "C:\\GYM"});
  ASSERT_EQ(install.code, 0) << install.err;
  for (const char* file : {"gym/TORVAL.DAT", "lord/3RDPARTY.DAT"}) {
    FileFacts f = FactsOf(board / file);
    ASSERT_TRUE(f.exists) << file;
    EXPECT_EQ(f.owner, 0u) << file;
    EXPECT_EQ(f.group, kBoardUser.gid) << file;
  }
}

TEST(OwnerRights, TheSuperUsersOwnBoardIsWorkedOnAsTheSuperUser) {
  BOARD_NEEDS_ROOT("runs TORVAL as the super-user on a board of its own");
  Board board;
  board.GiveTo(kRoot, 0600, 0700);
  WriteText(board / "lord/3RDPARTY.DAT", "");
  BinaryRun install = RunTorval(board.gym(), {"install", "--gym-dir", "C:\\GYM"});
  EXPECT_EQ(install.code, 0) << install.err;
  EXPECT_EQ(FactsOf(board / "lord/3RDPARTY.DAT").owner, 0u);
}

// The rights the file work has in this thread, and the process's groups.
struct Rights {
  uid_t fsuid;
  gid_t fsgid;
  std::vector<gid_t> groups;
  int dumpable;
  bool operator==(const Rights& o) const {
    return fsuid == o.fsuid && fsgid == o.fsgid && groups == o.groups && dumpable == o.dumpable;
  }
};

Rights RightsNow() {
  Rights r;
  r.fsuid = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
  r.fsgid = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
  int count = ::getgroups(0, nullptr);
  r.groups.resize(static_cast<size_t>(count));
  ::getgroups(count, r.groups.data());
  r.dumpable = ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  return r;
}

std::string Describe(const Rights& r) {
  std::string text = "fsuid " + std::to_string(r.fsuid) + " fsgid " + std::to_string(r.fsgid) + " groups";
  for (gid_t g : r.groups) text += " " + std::to_string(g);
  return text + " dumpable " + std::to_string(r.dumpable);
}

TEST(OwnerRights, TheProgramsOwnRightsComeBackHoweverARunEnds) {
  BOARD_NEEDS_ROOT("takes another user's rights in this process");
  const Rights own = RightsNow();
  struct Case {
    const char* name;
    std::string keys;
    bool rootsConfig;  // TORVAL.DAT the super-user's alone: the start fails
    int code;
  } cases[] = {
      {"a whole run", "Q", false, 0},
      {"a refusal", "Q", true, kErrorAccessDenied},
      {"a break", "", false, kBreakExitCode},
  };
  for (const Case& c : cases) {
    Board board;
    board.GiveTo(kBoardUser, 0664, 0775);
    if (c.rootsConfig) {
      ASSERT_EQ(::chown((board / "gym/TORVAL.DAT").c_str(), 0, 0), 0);
      ASSERT_EQ(::chmod((board / "gym/TORVAL.DAT").c_str(), 0600), 0);
    }
    HookedTerminal terminal(c.keys);
    std::optional<Rights> during;
    terminal.Before(0, [&] { during = RightsNow(); });
    Outcome out = RunProgram(board, terminal, false);
    EXPECT_EQ(out.code, c.code) << c.name << ": " << out.report;
    if (c.rootsConfig) {
      EXPECT_NE(out.report.find("TORVAL.DAT: " + std::string(kRefusedAsTheBoardsUser)), std::string::npos)
          << out.report;
    }
    if (!c.rootsConfig && !c.keys.empty()) {
      EXPECT_TRUE(during.has_value()) << c.name << ": no key was read";
    }
    if (during) {
      EXPECT_EQ(during->fsuid, kBoardUser.uid) << c.name << ": " << Describe(*during);
      EXPECT_EQ(during->fsgid, kBoardUser.gid) << c.name << ": " << Describe(*during);
      EXPECT_EQ(during->groups, std::vector<gid_t>{kBoardUser.gid}) << c.name << ": " << Describe(*during);
    }
    EXPECT_TRUE(RightsNow() == own) << c.name << ": " << Describe(RightsNow()) << ", not " << Describe(own);
  }

  Board board;
  board.GiveTo(kBoardUser, 0664, 0775);
  ToolRun tool = RunTool(board.gym(), {"config", "no such setting=1"});
  EXPECT_NE(tool.code, 0) << tool.err;
  tool = RunTool(board.gym(), {"members"});
  EXPECT_EQ(tool.code, 0) << tool.err;
  EXPECT_TRUE(RightsNow() == own) << "after the commands: " << Describe(RightsNow());
}

// Run by a user other than the super-user, nothing is taken: the program
// works with its own rights, may do what they allow, and a refusal is the
// host's own words.
TEST(OwnerRights, AnotherUserWorksAsItself) {
  BOARD_NEEDS_ROOT("runs TORVAL as other users");
  Board board;
  board.GiveTo(kBoardUser, 0664, 0775);
  BinaryRun stranger = RunTorval(board.gym(), {"install", "--gym-dir", "C:\\GYM", "--again"}, &kStranger);
  EXPECT_EQ(stranger.code, kErrorAccessDenied) << stranger.err;
  EXPECT_EQ(stranger.err.find("owner of the module directory"), std::string::npos) << stranger.err;
  EXPECT_NE(stranger.err.find("Permission denied"), std::string::npos) << stranger.err;

  // A member of the board's group may change the group's files; the journal
  // it writes on the way is its own, since it may give nothing away.
  BinaryRun mate = RunTorval(board.gym(), {"install", "--gym-dir", "C:\\GYM", "--again"}, &kGroupMate);
  EXPECT_EQ(mate.code, 0) << mate.err;
  EXPECT_EQ(FactsOf(board / "lord/3RDPARTY.DAT").owner, kBoardUser.uid);
  EXPECT_TRUE(JournalsIn(board / "lord").empty());
}

// Run by another user, a new file, marker or appended-to file is that
// user's own: its owner and group are the user's, also where the user is a
// member of the directory's group and could give the file that one.
TEST(OwnerRights, WhatAnotherUserCreatesIsItsOwn) {
  BOARD_NEEDS_ROOT("runs the file services as another user");
  Board board;
  board.GiveTo(kBoardUser, 0664, 0775);
  const char* const made[] = {"NEW.DAT", "NEW.TXT", "NEW.SEM"};
  ChildResult r = InChild(
      [&](std::string& message) {
        try {
          FileServices files(board.gym());
          files.WriteWhole("NEW.DAT", {'n'});
          files.AppendLines("NEW.TXT", {"n"}, true);
          files.CreateMarker("NEW.SEM");
        } catch (const FileError& e) {
          message = e.what();
          return 1;
        }
        return 0;
      },
      &kGroupMate);
  ASSERT_TRUE(r.exited && r.code == 0) << r.Describe();
  for (const char* name : made) {
    FileFacts f = FactsOf(board / (std::string("gym/") + name));
    ASSERT_TRUE(f.exists) << name;
    EXPECT_EQ(f.owner, kGroupMate.uid) << name;
    EXPECT_EQ(f.group, kGroupMate.gid) << name << ": the file was given the directory's group";
  }
}

}  // namespace

}  // namespace gym
