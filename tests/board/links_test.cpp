// Symbolic links and planted files on a board. A data file that is a link
// made by its own owner or by the user running the command is changed
// through the link, which stays a link; a link of anybody else is refused
// with 5, the report names it, and the file it names is untouched, even for
// the super-user. A journal name or CLEAN.SET that another user planted (a
// link to a root-only file, a link to nowhere, a named pipe, garbage) is
// removed or refused, never followed: what it names is unchanged and
// nothing hangs. A directory or pipe where a data file should be is refused
// with 5.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tuple>

#include "board_fixture.h"
#include "files/journal.h"

namespace gym {

namespace {

constexpr int kHangLimitMs = 15000;

// A data file and the command that changes it.
struct Linked {
  const char* file;
  const char* command;
};

const Linked kLinkedFiles[] = {
    {"gym/TORVAL.DAT", "ConfigEditorSave"},
    {"gym/PLAYER.GYM", "PlayerEditorPageStep"},
    {"lord/3RDPARTY.DAT", "Install"},
    {"lord/LOGNOW.TXT", "Install"},
};

// Who owns the link and the file it names, and who runs the command.
struct LinkOwners {
  const char* name;
  const Identity* linkOwner;
  const Identity* targetOwner;
  mode_t targetMode;
  const Identity* runner;
  bool followed;
};

const LinkOwners kLinkOwners[] = {
    {"LinkOfTheFilesOwner", &kBoardUser, &kBoardUser, 0664, &kRoot, true},
    {"LinkOfTheRunningUser", &kRoot, &kBoardUser, 0664, &kRoot, true},
    {"StrangersLinkToARootFile", &kStranger, &kRoot, 0600, &kRoot, false},
    {"StrangersLinkToTheUsersFile", &kStranger, &kBoardUser, 0664, &kBoardUser, false},
    {"UsersOwnLinkToAStrangersFile", &kBoardUser, &kStranger, 0666, &kBoardUser, true},
    // Run by a user other than the super-user: a link that another user
    // made to that user's own file could have been turned by nobody else.
    {"StrangersLinkToTheStrangersOwnFileForAUser", &kStranger, &kStranger, 0666, &kBoardUser, true},
};

void PrintTo(const Linked& l, std::ostream* os) { *os << l.file; }
void PrintTo(const LinkOwners& o, std::ostream* os) { *os << o.name; }

// Runs the command as who: in this process for the super-user, else in a
// child. Returns the exit code and the report.
std::pair<int, std::string> RunAs(const Board& board, const Command& command, const Identity& who) {
  if (&who == &kRoot) {
    Outcome out = RunCommand(board, command);
    return {out.code, out.report};
  }
  ChildResult r = RunCommandAs(board, command, who, kHangLimitMs);
  if (!r.exited) return {-1, r.Describe()};
  return {r.code, r.message};
}

class DataFileLink : public ::testing::TestWithParam<std::tuple<Linked, LinkOwners>> {};

TEST_P(DataFileLink, FollowedOnlyForItsOwnerOrTheUser) {
  BOARD_NEEDS_ROOT("makes links and files of other users and runs TORVAL as them");
  const Linked& linked = std::get<0>(GetParam());
  const LinkOwners& owners = std::get<1>(GetParam());
  const Command& command = CommandNamed(linked.command);
  const std::string where = std::string(linked.file) + ", " + owners.name;

  Board board(command.layout);
  board.GiveTo(kBoardUser, 0664, 0775);
  MakeDir(board / "store");
  ASSERT_EQ(::chmod((board / "store").c_str(), 0755), 0);
  const std::string link = board / linked.file;
  const std::string target = board / ("store/" + BaseName(linked.file));
  ASSERT_EQ(::rename(link.c_str(), target.c_str()), 0);
  ASSERT_EQ(::chown(target.c_str(), owners.targetOwner->uid, owners.targetOwner->gid), 0);
  ASSERT_EQ(::chmod(target.c_str(), owners.targetMode), 0);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), owners.linkOwner->uid, owners.linkOwner->gid), 0);
  const FileFacts targetBefore = FactsOf(target);
  const FileFacts linkBefore = FactsOf(link);

  auto [code, report] = RunAs(board, command, *owners.runner);

  FileFacts linkAfter = FactsOf(link);
  FileFacts targetAfter = FactsOf(target);
  EXPECT_TRUE(linkAfter.isLink && linkAfter.linkTarget == linkBefore.linkTarget && linkAfter.owner == linkBefore.owner)
      << where << ": the link did not stay the same link: " << KeptFacts(linkAfter);
  EXPECT_EQ(KeptFacts(targetAfter), KeptFacts(targetBefore)) << where << ": the linked file is no longer the same file";
  if (owners.followed) {
    EXPECT_EQ(code, 0) << where << ": " << report;
    EXPECT_TRUE(targetAfter.bytes == *AfterCommand(command).at(linked.file))
        << where << ": the file the link names did not get the change:\n"
        << TextOf(targetAfter.bytes);
  } else {
    EXPECT_EQ(code, kErrorAccessDenied) << where << ": " << report;
    EXPECT_NE(report.find(BaseName(linked.file)), std::string::npos)
        << where << ": the report does not name the link: " << report;
    EXPECT_TRUE(targetAfter.bytes == targetBefore.bytes) << where << ": the file behind a foreign link was written";
  }
}

std::string LinkCaseName(const ::testing::TestParamInfo<std::tuple<Linked, LinkOwners>>& info) {
  std::string file = BaseName(std::get<0>(info.param).file);
  std::string name;
  for (char c : file) {
    if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
  }
  return name + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Links, DataFileLink,
                         ::testing::Combine(::testing::ValuesIn(kLinkedFiles), ::testing::ValuesIn(kLinkOwners)),
                         LinkCaseName);

// What another user leaves under a journal's or the marker's name.
enum class Planted {
  kLinkToRootFile,  // a link to a file only root may read and write
  kLinkToNowhere,   // a link to a name that does not exist
  kPipe,
  kGarbage,    // a regular file that is no journal
  kDirectory,  // with a file inside
};

struct Plant {
  const char* name;
  const char* at;  // relative to the board's root
  Planted what;
  const char* command;
};

const Plant kPlants[] = {
    {"MemberJournalLinkToRootFile", "gym/PLAYER.TJ$", Planted::kLinkToRootFile, "PlayerEditorPageStep"},
    {"MemberJournalLinkToNowhere", "gym/PLAYER.TJ$", Planted::kLinkToNowhere, "PlayerEditorPageStep"},
    {"MemberJournalPipe", "gym/PLAYER.TJ$", Planted::kPipe, "PlayerEditorDelete"},
    {"MemberJournalGarbage", "gym/PLAYER.TJ$", Planted::kGarbage, "PlayerEditorPageStep"},
    {"MemberJournalDirectory", "gym/PLAYER.TJ$", Planted::kDirectory, "PlayerEditorPageStep"},
    {"ConfigJournalLinkToRootFile", "gym/TORVAL.TJ$", Planted::kLinkToRootFile, "ConfigEditorSave"},
    {"ConfigJournalPipe", "gym/TORVAL.TJ$", Planted::kPipe, "ConfigEditorSave"},
    {"UpgradeJournalLinkToRootFile", "gym/PLAYER.TJ$", Planted::kLinkToRootFile, "Upgrade"},
    {"UpgradeJournalLinkToNowhere", "gym/PLAYER.TJ$", Planted::kLinkToNowhere, "Upgrade"},
    {"ListJournalLinkToRootFile", "lord/3RDPARTY.TJ$", Planted::kLinkToRootFile, "Install"},
    {"ListJournalPipe", "lord/3RDPARTY.TJ$", Planted::kPipe, "Uninstall"},
    {"NewsJournalLinkToRootFile", "lord/LOGNOW.TJ$", Planted::kLinkToRootFile, "Install"},
    {"NewsJournalLinkToNowhere", "lord/LOGNOW.TJ$", Planted::kLinkToNowhere, "Uninstall"},
    {"NewsJournalGarbage", "lord/LOGNOW.TJ$", Planted::kGarbage, "Install"},
    {"MarkerLinkToRootFile", "gym/CLEAN.SET", Planted::kLinkToRootFile, "CleanModeOn"},
    {"MarkerLinkToNowhere", "gym/CLEAN.SET", Planted::kLinkToNowhere, "CleanModeOn"},
    {"MarkerPipe", "gym/CLEAN.SET", Planted::kPipe, "CleanModeOn"},
};

void PrintTo(const Plant& p, std::ostream* os) { *os << p.name; }

class PlantedName : public ::testing::TestWithParam<Plant> {};

TEST_P(PlantedName, IsNeverFollowed) {
  BOARD_NEEDS_ROOT("plants another user's links beside files of the board's user and runs as the super-user");
  const Plant& plant = GetParam();
  const Command& command = CommandNamed(plant.command);
  Board board(command.layout);
  // Directories that anybody may write into, as careless boards have them.
  board.GiveTo(kBoardUser, 0664, 0777);
  MakeDir(board / "store");
  const std::string rootFile = board / "store/root-only";
  const std::string nowhere = board / "store/nowhere";
  const std::string inside = board / (std::string(plant.at) + "/inside");
  WriteText(rootFile, "the super-user's own file\n");
  ASSERT_EQ(::chmod(rootFile.c_str(), 0600), 0);
  const std::string at = board / plant.at;
  switch (plant.what) {
    case Planted::kLinkToRootFile: ASSERT_EQ(::symlink(rootFile.c_str(), at.c_str()), 0); break;
    case Planted::kLinkToNowhere: ASSERT_EQ(::symlink(nowhere.c_str(), at.c_str()), 0); break;
    case Planted::kPipe: ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); break;
    case Planted::kGarbage: WriteText(at, "TGJOURNAL garbage that no program wrote\r\n"); break;
    case Planted::kDirectory:
      MakeDir(at);
      WriteText(inside, "kept");
      break;
  }
  ASSERT_EQ(::lchown(at.c_str(), kStranger.uid, kStranger.gid), 0);
  const FileFacts rootBefore = FactsOf(rootFile);
  const Snapshot before = board.Take();

  ChildResult r = RunCommandAs(board, command, kRoot, kHangLimitMs);
  ASSERT_FALSE(r.timedOut) << plant.name << ": the command hangs on the planted name";
  ASSERT_TRUE(r.exited) << plant.name << ": " << r.Describe();

  FileFacts rootAfter = FactsOf(rootFile);
  EXPECT_EQ(KeptFacts(rootAfter), KeptFacts(rootBefore)) << plant.name << ": the root file was replaced";
  EXPECT_TRUE(rootAfter.bytes == rootBefore.bytes) << plant.name << ": the root file was written:\n"
                                                   << TextOf(rootAfter.bytes);
  EXPECT_FALSE(PathExists(nowhere)) << plant.name << ": a file was made where the link pointed";
  FileFacts left = FactsOf(at);
  EXPECT_FALSE(r.code == 0 && left.exists && (left.isLink || left.owner == kStranger.uid))
      << plant.name << ": the command went on with the planted name still there";

  bool mayRefuse = plant.what != Planted::kGarbage;
  if (plant.what == Planted::kDirectory) {
    EXPECT_EQ(r.code, kErrorAccessDenied) << plant.name << ": " << r.Describe();
    EXPECT_EQ(TextOf(ReadBytes(inside)), "kept") << plant.name;
  } else if (r.code == 0 || !mayRefuse) {
    EXPECT_EQ(r.code, 0) << plant.name << ": " << r.Describe();
    EXPECT_EQ(Differences(board.Take(), AfterCommand(command)), "")
        << plant.name << ": the command did not do its whole change";
  } else {
    EXPECT_EQ(r.code, kErrorAccessDenied) << plant.name << ": " << r.Describe();
  }
  if (r.code != 0) {
    Snapshot now = board.Take();
    for (const std::string& name : command.changes) {
      if (name == "gym/CLEAN.SET") continue;
      EXPECT_TRUE(now[name] == before.at(name))
          << plant.name << ": " << name << " changed though the command was refused";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedName, ::testing::ValuesIn(kPlants),
                         [](const ::testing::TestParamInfo<Plant>& info) { return info.param.name; });

// Something other than a regular file where a data file should be.
struct NotAFile {
  const char* name;
  const char* at;
  bool pipe;  // else a directory
  const char* command;
};

const NotAFile kNotFiles[] = {
    {"ConfigDirectory", "gym/TORVAL.DAT", false, "ConfigEditorSave"},
    {"ConfigPipe", "gym/TORVAL.DAT", true, "ConfigEditorSave"},
    {"MembersDirectoryAtUpgrade", "gym/PLAYER.GYM", false, "Upgrade"},
    {"MembersPipeAtUpgrade", "gym/PLAYER.GYM", true, "Upgrade"},
    {"ListDirectory", "lord/3RDPARTY.DAT", false, "Install"},
    {"ListPipe", "lord/3RDPARTY.DAT", true, "Uninstall"},
    {"NewsPipe", "lord/LOGNOW.TXT", true, "Install"},
    {"MarkerDirectory", "gym/CLEAN.SET", false, "CleanModeOn"},
};

void PrintTo(const NotAFile& n, std::ostream* os) { *os << n.name; }

class NotARegularFile : public ::testing::TestWithParam<NotAFile> {};

TEST_P(NotARegularFile, IsRefusedWithAccessDenied) {
  BOARD_NEEDS_ROOT("runs as the super-user, who could write into anything");
  const NotAFile& n = GetParam();
  const Command& command = CommandNamed(n.command);
  Board board(command.layout);
  const std::string at = board / n.at;
  ::unlink(at.c_str());
  if (n.pipe) {
    ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0);
  } else {
    MakeDir(at);
  }
  ChildResult r = RunCommandAs(board, command, kRoot, kHangLimitMs);
  ASSERT_FALSE(r.timedOut) << n.name << ": the command hangs";
  EXPECT_TRUE(r.exited && r.code == kErrorAccessDenied) << n.name << ": " << r.Describe();
  struct stat st;
  ASSERT_EQ(::lstat(at.c_str(), &st), 0) << n.name << ": it was removed";
  EXPECT_TRUE(n.pipe ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode)) << n.name << ": it was replaced";
}

INSTANTIATE_TEST_SUITE_P(NotFiles, NotARegularFile, ::testing::ValuesIn(kNotFiles),
                         [](const ::testing::TestParamInfo<NotAFile>& info) { return info.param.name; });

}  // namespace

namespace {

// A whole, valid journal that another user planted in a directory anybody
// may write into, naming a file that user may not write: were it applied,
// the super-user's TORVAL would write that user's bytes into the file. It
// is not applied. The same journal left by the file's own owner (a crash of
// the owner's run) is rolled back.
TEST(PlantedJournal, OnlyTheFilesOwnerOrTheUsersJournalIsApplied) {
  BOARD_NEEDS_ROOT("plants another user's journal beside files of the board's user and runs as the super-user");
  struct Case {
    const char* journal;  // in the module's directory
    const char* target;   // the file it names there
  };
  const Case cases[] = {
      {"TORVAL.TJ$", "TORVAL.DAT"},
      {"PLAYER.TJ$", "PLAYER.GYM"},
  };
  for (const Case& c : cases) {
    for (const Identity* planter : {&kStranger, &kBoardUser}) {
      std::string where = std::string(c.journal) + " naming " + c.target + ", planted by " + planter->name;
      Board board;
      // A plain stand-in, torn as a crash of the journal's change would
      // leave it: the first half of its 64 new bytes written.
      WriteText(board / ("gym/" + std::string(c.target)),
                std::string(32, 'g') + std::string(32, 'X') + std::string(560 - 64, 'g'));
      board.GiveTo(kBoardUser, 0644, 0777);
      const std::string target = board / ("gym/" + std::string(c.target));
      ASSERT_EQ(::chown(target.c_str(), kBoardUser.uid, kBoardUser.gid), 0);
      const std::vector<uint8_t> before = ReadBytes(target);
      JournalEntry entry;
      entry.name = c.target;
      entry.kind = JournalEntry::Kind::kRange;
      entry.oldLength = before.size();
      entry.newLength = before.size();
      entry.offset = 0;
      entry.bytes = std::vector<uint8_t>(64, 'X');
      entry.newBytes = std::vector<uint8_t>(64, 'g');
      const std::string journal = board / ("gym/" + std::string(c.journal));
      WriteBytes(journal, EncodeJournal({entry}));
      ASSERT_EQ(::chown(journal.c_str(), planter->uid, planter->gid), 0);

      ChildResult r = InChild(
          [&](std::string& message) {
            Outcome out = RunKeys(board, "Q", false);
            message = out.report;
            return out.code;
          },
          nullptr, kHangLimitMs);
      ASSERT_TRUE(r.exited) << where << ": " << r.Describe();
      std::vector<uint8_t> after = ReadBytes(target);
      if (planter == &kStranger) {
        EXPECT_TRUE(after == before) << where << ": the journal was applied";
        EXPECT_TRUE(r.code == 0 || r.code == kErrorAccessDenied) << where << ": " << r.Describe();
      } else {
        EXPECT_EQ(r.code, 0) << where << ": " << r.Describe();
        EXPECT_EQ(TextOf(after), std::string(64, 'X') + std::string(560 - 64, 'g')) << where << ": not rolled back";
        EXPECT_FALSE(PathExists(journal)) << where;
      }
    }
  }
}

}  // namespace

namespace {

// A crash left the page step's journal, which belongs to the board's user
// and, like PLAYER.GYM, may be written by the board's group. A member of the
// group (who may change PLAYER.GYM anyway, but not the game's program)
// rewrites it to name GYM.EXE. The super-user's next start must not write
// GYM.EXE: a journal undoes only the data files it was made for.
TEST(PlantedJournal, RewrittenJournalUndoesOnlyItsOwnDataFile) {
  BOARD_NEEDS_ROOT("gives the board to its user and group and runs TORVAL as the super-user");
  const Command& pageStep = CommandNamed("PlayerEditorPageStep");
  Board board;
  board.GiveTo(kBoardUser, 0664, 02775);
  const std::string program = board / "gym/GYM.EXE";
  WriteText(program, std::string(600, 'p'));
  ASSERT_EQ(::chown(program.c_str(), kBoardUser.uid, kBoardUser.gid), 0);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  const LoggedOp* change = FirstChange(StepsOf(pageStep), "PLAYER.GYM");
  ASSERT_NE(change, nullptr);
  ChildResult crash = KillAt(board, pageStep, change->step);
  ASSERT_TRUE(!crash.exited && crash.signal == SIGKILL) << crash.Describe();
  const std::string journal = board / "gym/PLAYER.TJ$";
  ASSERT_TRUE(PathExists(journal));

  JournalEntry entry;
  entry.name = "GYM.EXE";
  entry.kind = JournalEntry::Kind::kRange;
  entry.oldLength = 600;
  entry.newLength = 600;
  entry.offset = 0;
  entry.bytes = std::vector<uint8_t>(64, 'X');
  const std::vector<uint8_t> forged = EncodeJournal({entry});
  ChildResult rewrite = InChild(
      [&](std::string& message) {
        int fd = ::open(journal.c_str(), O_WRONLY | O_TRUNC);
        if (fd < 0) {
          message = "the journal may not be written by the group";
          return 0;
        }
        bool all = ::write(fd, forged.data(), forged.size()) == static_cast<ssize_t>(forged.size());
        ::close(fd);
        message = "rewritten";
        return all ? 0 : 1;
      },
      &kGroupMate);
  ASSERT_TRUE(rewrite.exited && rewrite.code == 0) << rewrite.Describe();

  ChildResult start = InChild(
      [&](std::string& message) {
        Outcome out = RunKeys(board, "Q", false);
        message = out.report;
        return out.code;
      },
      nullptr, kHangLimitMs);
  ASSERT_TRUE(start.exited) << start.Describe();
  EXPECT_EQ(TextOf(ReadBytes(program)), std::string(600, 'p'))
      << "GYM.EXE was written from a journal of PLAYER.GYM (" << rewrite.message << ")";
}

}  // namespace

}  // namespace gym
