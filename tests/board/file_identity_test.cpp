// The file stays itself: the game's files belong to the board's user, carry
// an ACL entry and an extended attribute and have a second hard link, and
// every writing command, run by the super-user, by the board's user or by a
// member of the board's group, leaves each of them the same file (inode,
// owner, group, mode, ACL, attribute, links) with the new content, which the
// board's user can still read and write. A file the user running the
// command may not write is refused with 5 and never replaced, even where the
// directory would let a program put a new file in its place. LORD's
// PLAYER.DAT is only read, so a LORD directory that is read-only for the
// sysop still gives the player editor its names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "board_fixture.h"

namespace gym {

namespace {

struct Runner {
  const char* name;
  const Identity* who;
};

const Runner kRunners[] = {
    {"AsRoot", &kRoot},
    {"AsBoardUser", &kBoardUser},
    {"AsGroupMate", &kGroupMate},
};

void PrintTo(const Runner& r, std::ostream* os) { *os << r.name; }

// True when the command, run by who, must be refused: who is a member of
// the files' group only, and mode does not let the group write them. (Every
// command opens the data files it reads for writing as well, so that a
// read-only one is refused before anything is done.)
bool MustBeRefused(mode_t mode, const Identity& who) { return who.uid == kGroupMate.uid && (mode & 0020) == 0; }

// Opens the file for reading and writing as who and reads it whole;
// returns the bytes, or a message in *failure.
std::vector<uint8_t> ReadWriteAs(const std::string& path, const Identity& who, std::string* failure) {
  ChildResult r = InChild(
      [&](std::string& message) {
        int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0) {
          message = "cannot open for reading and writing";
          return 1;
        }
        char buffer[65536];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (n < 0) {
          message = "cannot read";
          return 1;
        }
        message.assign(buffer, static_cast<std::size_t>(n));
        return 0;
      },
      &who);
  if (!r.exited || r.code != 0) {
    *failure = r.Describe();
    return {};
  }
  return std::vector<uint8_t>(r.message.begin(), r.message.end());
}

class FileStaysItself : public ::testing::TestWithParam<std::tuple<Command, mode_t, Runner>> {};

TEST_P(FileStaysItself, SameInodeOwnerModeAclAndLinks) {
  BOARD_NEEDS_ROOT("gives the board's files to other users and runs the commands as them");
  const Command& command = std::get<0>(GetParam());
  const mode_t mode = std::get<1>(GetParam());
  const Runner& runner = std::get<2>(GetParam());
  char modeText[8];
  std::snprintf(modeText, sizeof modeText, "0%o", static_cast<unsigned>(mode));
  const std::string where = std::string(command.name) + " on files of mode " + modeText + " run " + runner.name;

  Board board(command.layout);
  board.GiveTo(kBoardUser, mode, 02775);
  MakeDir(board / "links");
  std::map<std::string, FileFacts> before;
  for (const std::string& name : board.Existing()) {
    AddAclAndMark(board / name, kStranger.uid, mode);
    ASSERT_EQ(::link((board / name).c_str(), (board / ("links/" + BaseName(name))).c_str()), 0) << name;
    before[name] = FactsOf(board / name);
  }

  int code;
  std::string report;
  if (runner.who == &kRoot) {
    Outcome out = RunCommand(board, command);
    code = out.code;
    report = out.report;
  } else {
    ChildResult r = RunCommandAs(board, command, *runner.who);
    ASSERT_TRUE(r.exited) << where << ": " << r.Describe();
    code = r.code;
    report = r.message;
  }

  if (MustBeRefused(mode, *runner.who)) {
    EXPECT_EQ(code, kErrorAccessDenied) << where << ": " << report;
    for (const auto& [name, facts] : before) {
      FileFacts now = FactsOf(board / name);
      EXPECT_EQ(KeptFacts(now), KeptFacts(facts)) << where << ": " << name << " was replaced or changed";
      EXPECT_TRUE(now.bytes == facts.bytes) << where << ": " << name << " was written";
    }
    return;
  }

  ASSERT_EQ(code, 0) << where << ": " << report;
  EXPECT_EQ(Differences(board.Take(), AfterCommand(command)), "")
      << where << ": the files are not what the command writes";
  for (const auto& [name, facts] : before) {
    FileFacts now = FactsOf(board / name);
    if (!now.exists) continue;  // CLEAN.SET switched off
    EXPECT_EQ(KeptFacts(now), KeptFacts(facts)) << where << ": " << name << " is no longer the same file";
    EXPECT_TRUE(FactsOf(board / ("links/" + BaseName(name))).bytes == now.bytes)
        << where << ": the hard link of " << name << " does not see the change";
    std::string failure;
    std::vector<uint8_t> seen = ReadWriteAs(board / name, kBoardUser, &failure);
    EXPECT_TRUE(failure.empty() && seen == now.bytes)
        << where << ": the board's user cannot read and write " << name << " any more: " << failure;
  }
  for (const std::string& name : board.Existing()) {
    if (before.count(name) != 0) continue;
    FileFacts created = FactsOf(board / name);
    EXPECT_TRUE(created.isRegular) << where << ": " << name;
    EXPECT_EQ(created.mode & 07000, 0u) << where << ": " << name << " got set-ID or sticky bits";
    if (runner.who == &kRoot) {
      EXPECT_EQ(created.owner, kBoardUser.uid) << where << ": " << name << " does not belong to the directory's owner";
      EXPECT_EQ(created.group, kBoardUser.gid) << where << ": " << name;
    }
    if (runner.who == &kRoot) {
      std::string failure;
      ReadWriteAs(board / name, kBoardUser, &failure);
      EXPECT_TRUE(failure.empty()) << where << ": the board's user cannot use the new " << name << ": " << failure;
    }
  }
  EXPECT_TRUE(JournalsIn(board.gym()).empty() && JournalsIn(board / "lord").empty()) << where << ": a journal stayed";
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Command, mode_t, Runner>>& info) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "0%o", static_cast<unsigned>(std::get<1>(info.param)));
  return std::string(std::get<0>(info.param).name) + "_" + mode + "_" + std::get<2>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Commands, FileStaysItself,
                         ::testing::Combine(::testing::ValuesIn(WritingCommands()),
                                            ::testing::Values(mode_t{0600}, mode_t{0640}, mode_t{0664}),
                                            ::testing::ValuesIn(kRunners)),
                         CaseName);

// LORD's directory and PLAYER.DAT belong to another user and may only be
// read: the player editor, run by the board's user, still shows the members'
// names and pages through them.
TEST(LordPlayerFile, ReadOnlyLordDirectoryStillGivesTheNames) {
  BOARD_NEEDS_ROOT("gives LORD's directory to another user and runs TORVAL as the board's user");
  Board board;
  board.GiveTo(kBoardUser, 0664, 0775);
  for (const char* name : {"lord/PLAYER.DAT", "lord/3RDPARTY.DAT", "lord/LOGNOW.TXT"}) {
    ASSERT_EQ(::chown((board / name).c_str(), kStranger.uid, kStranger.gid), 0);
    ASSERT_EQ(::chmod((board / name).c_str(), 0444), 0);
  }
  ASSERT_EQ(::chown((board / "lord").c_str(), kStranger.uid, kStranger.gid), 0);
  ASSERT_EQ(::chmod((board / "lord").c_str(), 0555), 0);
  Snapshot before = board.Take();
  ChildResult r = InChild(
      [&](std::string& message) {
        Outcome out = RunKeys(board, "E]QQ", false);
        message = out.report;
        if (out.code != 0) return out.code;
        if (!out.Showed("Bram") || !out.Showed("Cedric")) {
          message = "the names are not shown:\n" + ScreenDump(out.frames.at(out.frames.size() / 2));
          return 77;
        }
        return 0;
      },
      &kBoardUser);
  EXPECT_TRUE(r.exited && r.code == 0) << r.Describe();
  EXPECT_EQ(Differences(board.Take(), before), "") << "viewing the members changed a file";
}

// Even the super-user, who may write anywhere, opens PLAYER.DAT for reading
// only, and never journals, locks for writing or changes it.
TEST(LordPlayerFile, OpenedForReadingOnly) {
  BOARD_NEEDS_ROOT("checks what the super-user's run does to LORD's player file");
  Board board;
  OpLog log;
  Outcome out = RunKeys(board, "E1555\r]]QQ", false, {&log});
  ASSERT_EQ(out.code, 0) << out.report;
  int opens = 0;
  for (const LoggedOp& op : log.ops) {
    if (BaseName(op.path) == "PLAYER.TJ$" && op.path.find("/lord/") != std::string::npos &&
        (op.op == FileOp::kCreate || op.op == FileOp::kWrite)) {
      ADD_FAILURE() << "a journal beside PLAYER.DAT: step " << op.step;
    }
    if (BaseName(op.path) != "PLAYER.DAT") continue;
    if (op.op == FileOp::kOpen) {
      ++opens;
      EXPECT_TRUE(op.openMode == OpenMode::kRead) << "PLAYER.DAT opened for more than reading at step " << op.step;
    }
    EXPECT_TRUE(op.op != FileOp::kWrite && op.op != FileOp::kTruncate && op.op != FileOp::kCreate &&
                op.op != FileOp::kRename && op.op != FileOp::kDelete)
        << "PLAYER.DAT changed at step " << op.step;
  }
  EXPECT_GE(opens, 1) << "the names were not read from PLAYER.DAT";
}

}  // namespace

}  // namespace gym
