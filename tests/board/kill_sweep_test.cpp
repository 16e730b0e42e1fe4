// Crashes at every step: each writing command runs in a child process that
// kills itself with SIGKILL before its Nth primitive, for every N of a whole
// run; then the next run rolls back what the crash left. Every data file
// must then be the same file as before, holding its whole old or its whole
// new content (upgrade's two files both old or both new), with no journal
// left. A crash in the middle of a rollback is rolled back in turn.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <iostream>

#include "board_fixture.h"
#include "datafiles/history.h"
#include "files/journal.h"

namespace gym {

namespace {

class KillSweep : public ::testing::TestWithParam<Command> {};

// The history as the board holds it.
History HistoryOf(const Board& board) {
  std::vector<uint8_t> bytes;
  if (FactsOf(board / "gym/TORVAL.HIS").exists) bytes = ReadBytes(board / "gym/TORVAL.HIS");
  return DecodeHistory(bytes);
}

// The number of whole, complete entries; a torn history or a pending entry
// left after a start is a failure of where.
std::size_t CompleteEntries(const History& h, const std::string& where) {
  EXPECT_FALSE(h.damagedAt) << where << ": the history is torn";
  for (const HistoryEntry& e : h.entries) EXPECT_FALSE(e.pending) << where << ": entry " << e.id << " left pending";
  return h.entries.size();
}

TEST_P(KillSweep, EveryStepLeavesEachFileWholeOldOrNew) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  const Command& command = GetParam();
  const std::vector<LoggedOp>& steps = StepsOf(command);
  ASSERT_FALSE(steps.empty());
  const Snapshot& before = BeforeCommand(command);
  const Snapshot& after = AfterCommand(command);
  int oldRuns = 0, newRuns = 0;
  for (long k = 1; k <= steps.back().step; ++k) {
    const std::string where = std::string(command.name) + ", killed before step " + std::to_string(k);
    Board board(command.layout);
    std::map<std::string, ino_t> inodes;
    for (const std::string& name : board.Existing()) inodes[name] = FactsOf(board / name).inode;

    ChildResult r = KillAt(board, command, k);
    ASSERT_TRUE(!r.exited && r.signal == SIGKILL) << where << ": " << r.Describe();
    std::string recovery = RecoverBoard(board, command.upgrade);
    EXPECT_EQ(recovery, "") << where;

    Snapshot now = board.Take();
    bool allOld = true, allNew = true;
    for (const char* name : kBoardFiles) {
      bool isOld = now[name] == before.at(name);
      bool isNew = now[name] == after.at(name);
      EXPECT_TRUE(isOld || isNew) << where << ": " << name << " is neither whole old nor whole new";
      allOld = allOld && isOld;
      allNew = allNew && isNew;
    }
    if (command.upgrade) {
      EXPECT_TRUE(allOld || allNew) << where << ": one file converted without the other";
    }
    // The change and its entry in the history are both there or both
    // absent: the entry is written in the change's own journaled change, or
    // around it (clean mode, LORD's list) and settled by the start. The
    // first file is the change's own; the news behind an install is not.
    bool changed = now[command.changes.front()] == after.at(command.changes.front());
    EXPECT_EQ(changed, CompleteEntries(HistoryOf(board), where) == 1)
        << where << ": the change " << (changed ? "without" : "and") << " its entry in the history";
    oldRuns += allOld ? 1 : 0;
    newRuns += allNew && !allOld ? 1 : 0;
    for (const auto& [name, inode] : inodes) {
      FileFacts f = FactsOf(board / name);
      if (f.exists) {
        EXPECT_EQ(f.inode, inode) << where << ": " << name << " was replaced by another file";
      }
    }
    EXPECT_TRUE(JournalsIn(board.gym()).empty() && JournalsIn(board / "lord").empty()) << where << ": a journal stayed";
    if (HasFailure()) break;
  }
  std::cout << command.name << ": " << steps.back().step << " steps, " << oldRuns << " crashes rolled back, " << newRuns
            << " already done\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, KillSweep, ::testing::ValuesIn(WritingCommands()),
                         [](const ::testing::TestParamInfo<Command>& info) { return info.param.name; });

// The scripted changes whose entry cannot share their journal, and the
// undos and redos of them, each after the commands that lead to it: killed
// before every primitive, then started again, the change and its entry are
// both there or both absent, the entries before stay, and the files are
// whole old or whole new.
struct ScriptedChange {
  const char* name;
  std::vector<std::vector<std::string>> before;  // run first, whole
  std::vector<std::string> args;
  const char* file;  // the board file the change is made in
};

void PrintTo(const ScriptedChange& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kUninstall = {"uninstall"};
const std::vector<std::string> kInstall = {"install", "--gym-dir", "C:\\GYM\\"};
const std::vector<std::string> kCleanOn = {"config", "cleanMode=true"};

const ScriptedChange kScriptedChanges[] = {
    {"CleanModeOn", {}, kCleanOn, "gym/CLEAN.SET"},
    {"UndoOfCleanMode", {kCleanOn}, {"undo"}, "gym/CLEAN.SET"},
    {"RedoOfCleanMode", {kCleanOn, {"undo"}}, {"undo", "2"}, "gym/CLEAN.SET"},
    {"Uninstall", {}, kUninstall, "lord/3RDPARTY.DAT"},
    {"UndoOfUninstall", {kUninstall}, {"undo"}, "lord/3RDPARTY.DAT"},
    {"Install", {kUninstall}, kInstall, "lord/3RDPARTY.DAT"},
    {"UndoOfInstall", {kUninstall, kInstall}, {"undo"}, "lord/3RDPARTY.DAT"},
    {"RedoOfInstall", {kUninstall, kInstall, {"undo"}}, {"undo", "3"}, "lord/3RDPARTY.DAT"},
};

class KilledScriptedChange : public ::testing::TestWithParam<ScriptedChange> {};

TEST_P(KilledScriptedChange, LeavesTheChangeAndItsEntryBothOrNeither) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  const ScriptedChange& c = GetParam();
  auto prepared = [&](const Board& board) {
    for (const std::vector<std::string>& args : c.before) {
      ToolRun run = RunTool(board.gym(), args);
      EXPECT_EQ(run.code, 0) << c.name << ": " << args[0] << ": " << run.out << run.err;
    }
    return CompleteEntries(HistoryOf(board), c.name);
  };
  Snapshot before, after;
  long steps = 0;
  std::size_t entries = 0;
  {
    Board board;
    entries = prepared(board);
    before = board.Take();
    CountingFaults counter;
    ToolRun run = RunTool(board.gym(), c.args, &counter);
    ASSERT_EQ(run.code, 0) << c.name << ": " << run.out << run.err;
    after = board.Take();
    ASSERT_NE(before.at(c.file), after.at(c.file)) << c.name;
    ASSERT_EQ(CompleteEntries(HistoryOf(board), c.name), entries + 1) << c.name;
    steps = counter.count;
  }
  int made = 0;
  for (long k = 1; k <= steps; ++k) {
    const std::string where = std::string(c.name) + ", killed before step " + std::to_string(k);
    Board board;
    prepared(board);
    ChildResult r = InChild([&](std::string& message) {
      CountingFaults faults;
      faults.failAt = k;
      faults.kill = true;
      ToolRun run = RunTool(board.gym(), c.args, &faults);
      message = run.err;
      return run.code;
    });
    ASSERT_TRUE(!r.exited && r.signal == SIGKILL) << where << ": " << r.Describe();
    ToolRun start = RunTool(board.gym(), {"members"});
    EXPECT_EQ(start.code, 0) << where << ": " << start.err;
    Snapshot now = board.Take();
    for (const char* name : kBoardFiles) {
      EXPECT_TRUE(now[name] == before.at(name) || now[name] == after.at(name))
          << where << ": " << name << " is neither whole old nor whole new";
    }
    bool changed = now[c.file] == after.at(c.file);
    std::size_t complete = CompleteEntries(HistoryOf(board), where);
    EXPECT_EQ(complete, entries + (changed ? 1 : 0))
        << where << ": the change " << (changed ? "without" : "and") << " its entry in the history";
    EXPECT_TRUE(JournalsIn(board.gym()).empty() && JournalsIn(board / "lord").empty()) << where << ": a journal stayed";
    made += changed ? 1 : 0;
    if (HasFailure()) break;
  }
  std::cout << c.name << ": " << steps << " steps, the change made in " << made << " of the crashes\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, KilledScriptedChange, ::testing::ValuesIn(kScriptedChanges),
                         [](const ::testing::TestParamInfo<ScriptedChange>& info) { return info.param.name; });

// A power cut tore the file in the middle of its first change; the next
// start is killed at each step of its rollback; a last start then finds the
// file whole and old.
struct Rollback {
  const char* command;
  const char* file;
};

const Rollback kRollbacks[] = {
    {"PlayerEditorDelete", "gym/PLAYER.GYM"},
    {"ConfigEditorSave", "gym/TORVAL.DAT"},
    {"Install", "lord/3RDPARTY.DAT"},
    {"Upgrade", "gym/PLAYER.GYM"},
};

void PrintTo(const Rollback& r, std::ostream* os) { *os << r.command; }

class KilledRollback : public ::testing::TestWithParam<Rollback> {};

TEST_P(KilledRollback, IsRolledBackByTheNextStart) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  const Rollback& rollback = GetParam();
  const Command& command = CommandNamed(rollback.command);
  const LoggedOp* change = FirstChange(StepsOf(command), BaseName(rollback.file));
  ASSERT_NE(change, nullptr);
  for (long k = 1; k < 1000; ++k) {
    const std::string where = std::string(command.name) + ", rollback killed before step " + std::to_string(k);
    Board board(command.layout);
    const Snapshot before = board.Take();
    ChildResult crash = KillAt(board, command, change->step);
    ASSERT_TRUE(!crash.exited && crash.signal == SIGKILL) << where << ": " << crash.Describe();
    WriteBytes(board / rollback.file, Torn(ReadBytes(board / rollback.file), *change));

    ChildResult second = InChild([&](std::string& message) {
      CountingFaults faults;
      faults.failAt = k;
      faults.kill = true;
      message = RecoverBoard(board, command.upgrade, &faults);
      return message.empty() ? 0 : 1;
    });
    ASSERT_TRUE(second.exited ? second.code == 0 : second.signal == SIGKILL) << where << ": " << second.Describe();
    EXPECT_EQ(RecoverBoard(board, command.upgrade), "") << where;
    EXPECT_EQ(Differences(board.Take(), before), "") << where << ": the file is not whole and old";
    EXPECT_TRUE(JournalsIn(board.gym()).empty() && JournalsIn(board / "lord").empty()) << where << ": a journal stayed";
    if (HasFailure() || second.exited) break;  // a rollback that ran to its end: every step is swept
  }
}

INSTANTIATE_TEST_SUITE_P(Crashes, KilledRollback, ::testing::ValuesIn(kRollbacks),
                         [](const ::testing::TestParamInfo<Rollback>& info) { return info.param.command; });

// What the game and another module's installer do after a crash of ours,
// before the next start: writes in place and appends, without a lock, as
// DOS programs do. A file that is not there is left alone.
void OthersWrite(const Board& board) {
  const std::string members = board / "gym/PLAYER.GYM";
  if (FactsOf(members).bytes.size() >= 2 * GymMember::kSize) {
    PokeBytes(members, GymMember::kSize + 2, {0x92, 0x10, 0, 0});  // member 1's training points: 4242
    AppendBytes(members, std::string(GymMember::kSize, '\x07'));   // a member joins
  }
  if (FactsOf(board / "gym/TORVAL.DAT").bytes.size() >= 544) {
    PokeBytes(board / "gym/TORVAL.DAT", 540, {0x39, 0x05, 0, 0});  // the champion's hit points: 1337
  }
  if (FactsOf(board / "lord/3RDPARTY.DAT").exists) AppendBytes(board / "lord/3RDPARTY.DAT", "OTHER.EXE\r\n");
  if (FactsOf(board / "lord/LOGNOW.TXT").exists) AppendBytes(board / "lord/LOGNOW.TXT", "Seth sang.\r\n");
}

// Every writing command is killed before each of its flushes and
// deletions; the game and another installer then write, and a fresh start
// (a command that only reads, for TORVAL) settles what the crash left. It
// must keep every byte the others wrote (a change that reached the disk
// whole stands, one that never began needs nothing), leave no journal in
// either directory, and say so on standard error where it found one.
class KilledThenOthersWrite : public ::testing::TestWithParam<Command> {};

TEST_P(KilledThenOthersWrite, NextStartKeepsWhatTheOthersWrote) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  const Command& command = GetParam();
  int points = 0;
  for (const LoggedOp& step : StepsOf(command)) {
    if (step.op != FileOp::kFlush && step.op != FileOp::kDelete) continue;
    ++points;
    const std::string where = std::string(command.name) + ", killed before step " + std::to_string(step.step) +
                              (step.op == FileOp::kFlush ? " (a flush of " : " (a deletion of ") + step.path + ")";
    Board board(command.layout);
    ChildResult crash = KillAt(board, command, step.step);
    ASSERT_TRUE(!crash.exited && crash.signal == SIGKILL) << where << ": " << crash.Describe();
    // A whole journal was left; a new file's temporary under a journal's
    // name (TORVAL.HIS, TORVAL.DAT being made) is no journal and goes
    // without a word, as nothing of it had reached a data file.
    bool journalLeft = false;
    for (const std::string& dir : {board.gym(), board / "lord"}) {
      for (const std::string& name : JournalsIn(dir)) {
        journalLeft = journalLeft || DecodeJournal(ReadBytes(dir + "/" + name)).has_value();
      }
    }
    OthersWrite(board);
    const Snapshot written = board.Take();
    std::string err;
    if (command.upgrade) {
      err = RunKeys(board, "N", true).report;
    } else {
      err = RunTool(board.gym(), {"members"}).err;
    }
    EXPECT_EQ(Differences(board.Take(), written), "") << where << ": the start undid what the others wrote";
    EXPECT_TRUE(JournalsIn(board.gym()).empty() && JournalsIn(board / "lord").empty()) << where << ": a journal stayed";
    if (journalLeft) {
      EXPECT_NE(err.find("a change that was cut short"), std::string::npos) << where << ": nothing said: " << err;
    }
    // Whole lines of plain text, each ended by a line end.
    EXPECT_TRUE(std::all_of(err.begin(), err.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << where << ": " << err;
    if (!command.upgrade && !err.empty()) {
      EXPECT_EQ(err.back(), '\n') << where;
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(points, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, KilledThenOthersWrite, ::testing::ValuesIn(WritingCommands()),
                         [](const ::testing::TestParamInfo<Command>& info) { return info.param.name; });

// On a disk whose cache is lost at a power cut, a deleted journal or a
// created or removed CLEAN.SET is durable only once its directory is
// flushed. In every writing command, each such change of a directory is
// followed by a flush of that directory before the command ends.
TEST(DirectoryChanges, AreFlushedBeforeTheCommandEnds) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  for (const Command& command : WritingCommands()) {
    std::vector<std::string> unflushed;  // directories changed since their last flush
    auto dirOf = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
    for (const LoggedOp& step : StepsOf(command)) {
      bool journal = step.path.size() > 4 && step.path.substr(step.path.size() - 4) == ".TJ$";
      bool marker = BaseName(step.path) == "CLEAN.SET";
      bool created = step.op == FileOp::kCreate;
      if ((journal && step.op == FileOp::kDelete) || (marker && (step.op == FileOp::kDelete || created))) {
        unflushed.push_back(dirOf(step.path));
      }
      if (step.op == FileOp::kFlush) {
        unflushed.erase(std::remove(unflushed.begin(), unflushed.end(), step.path), unflushed.end());
      }
    }
    EXPECT_TRUE(unflushed.empty()) << command.name << ": " << (unflushed.empty() ? "" : unflushed.front())
                                   << " was changed and never flushed";
  }
}

}  // namespace

}  // namespace gym
