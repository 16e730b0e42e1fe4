// Changes in place under a rollback journal, as the primitives show them:
// before the first byte of a data file changes, its journal beside it
// (PLAYER.TJ$, TORVAL.TJ$, 3RDPARTY.TJ$, LOGNOW.TJ$; upgrade's one
// PLAYER.TJ$ for both its files) is created, written and flushed, and its
// directory entry flushed; the file is never renamed over, created or
// deleted; after the change is flushed, the journal is deleted. Install's
// and the news' appends are one write through an append handle. A command
// that changes nothing writes nothing. A journal that a crash left is rolled
// back at the next start, or by the next command before it touches the
// file; one without a valid header and checksum is removed and never
// applied; and a rollback never removes what another program appended
// behind the program's own append.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "board_fixture.h"
#include "files/journal.h"
#include "torn_journal.h"

namespace gym {

namespace {

// A data file a command changes, and the journal that must cover it.
struct Journaled {
  const char* file;     // relative to the board's root
  const char* journal;  // its name in the file's directory
  bool append;          // the change is one append
};

struct JournalCase {
  const char* command;
  std::vector<Journaled> files;
};

const JournalCase kJournalCases[] = {
    {"ConfigEditorSave", {{"gym/TORVAL.DAT", "TORVAL.TJ$", false}}},
    {"PlayerEditorPageStep", {{"gym/PLAYER.GYM", "PLAYER.TJ$", false}}},
    {"PlayerEditorDelete", {{"gym/PLAYER.GYM", "PLAYER.TJ$", false}}},
    {"Install", {{"lord/3RDPARTY.DAT", "3RDPARTY.TJ$", true}, {"lord/LOGNOW.TXT", "LOGNOW.TJ$", true}}},
    {"Uninstall", {{"lord/3RDPARTY.DAT", "3RDPARTY.TJ$", false}, {"lord/LOGNOW.TXT", "LOGNOW.TJ$", true}}},
    {"Upgrade", {{"gym/TORVAL.DAT", "PLAYER.TJ$", false}, {"gym/PLAYER.GYM", "PLAYER.TJ$", false}}},
};

void PrintTo(const JournalCase& c, std::ostream* os) { *os << c.command; }

std::string DirOf(const std::string& path) { return path.substr(0, path.find_last_of('/')); }

bool Changes(const LoggedOp& op) { return op.op == FileOp::kWrite || op.op == FileOp::kTruncate; }

class JournalProtocol : public ::testing::TestWithParam<JournalCase> {};

TEST_P(JournalProtocol, JournalFlushedBeforeTheFirstByteAndDeletedAfterTheLastFlush) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  const JournalCase& c = GetParam();
  const Command& command = CommandNamed(c.command);
  Board board(command.layout);
  OpLog log;
  Outcome out = RunCommand(board, command, {&log});
  ASSERT_EQ(out.code, 0) << out.report;
  const std::vector<LoggedOp>& ops = log.ops;

  for (const Journaled& j : c.files) {
    std::string name = BaseName(j.file);
    std::string where = std::string(c.command) + ", " + name;
    const LoggedOp* first = FirstChange(ops, name);
    ASSERT_NE(first, nullptr) << where << ": the file was not changed in place";
    std::string dir = DirOf(first->path);
    std::string journal = dir + "/" + j.journal;
    std::size_t firstAt = static_cast<std::size_t>(first - ops.data());
    std::size_t lastAt = firstAt;
    std::size_t changes = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (BaseName(ops[i].path) != name) continue;
      if (Changes(ops[i])) {
        lastAt = i;
        ++changes;
      }
      EXPECT_FALSE(ops[i].op == FileOp::kCreate || ops[i].op == FileOp::kDelete || ops[i].op == FileOp::kRename)
          << where << ": step " << ops[i].step << " makes, removes or renames the data file itself";
    }
    // The journal, made anew before the first change, written, flushed and
    // findable in its directory by then.
    std::optional<std::size_t> created, written, flushed;
    bool dirFlushed = false;
    std::size_t dirFlushedAt = 0;
    for (std::size_t i = 0; i < firstAt; ++i) {
      const LoggedOp& op = ops[i];
      if (op.path == journal && op.op == FileOp::kCreate) {
        created = i;
        written.reset();
        flushed.reset();
        dirFlushed = false;
      }
      if (!created) continue;
      if (op.path == journal && op.op == FileOp::kDelete) created.reset();
      if (op.path == journal && op.op == FileOp::kWrite) written = i, flushed.reset();
      if (op.path == journal && op.op == FileOp::kFlush && written) flushed = i;
      if (op.path == dir && op.op == FileOp::kFlush) dirFlushed = true, dirFlushedAt = i;
    }
    ASSERT_TRUE(created) << where << ": no " << j.journal
                         << " is created beside the file before its first change (step " << first->step << ")";
    EXPECT_TRUE(written) << where << ": nothing is written into " << j.journal << " before the change";
    EXPECT_TRUE(flushed) << where << ": " << j.journal << " is not flushed after its last write before the change";
    EXPECT_TRUE(dirFlushed && dirFlushedAt > created.value_or(0))
        << where << ": the directory is not flushed after " << j.journal << " is made, before the change";
    // After the last change: the file flushed, then the journal deleted.
    std::optional<std::size_t> fileFlushed, deleted;
    for (std::size_t i = lastAt + 1; i < ops.size(); ++i) {
      if (BaseName(ops[i].path) == name && ops[i].op == FileOp::kFlush && !deleted) fileFlushed = i;
      if (ops[i].path == journal && ops[i].op == FileOp::kDelete && !deleted) deleted = i;
    }
    EXPECT_TRUE(fileFlushed) << where << ": the file is not flushed before its journal is deleted";
    EXPECT_TRUE(deleted) << where << ": " << j.journal << " is not deleted after the change";
    if (j.append) {
      EXPECT_EQ(changes, 1u) << where << ": the append is not one write";
      EXPECT_TRUE(first->op == FileOp::kWrite && first->openMode == OpenMode::kAppend)
          << where << ": the append is not written through an append handle";
    }
  }
  EXPECT_TRUE(JournalsIn(board.gym()).empty() && JournalsIn(board / "lord").empty())
      << c.command << ": a journal stayed";
}

INSTANTIATE_TEST_SUITE_P(Commands, JournalProtocol, ::testing::ValuesIn(kJournalCases),
                         [](const ::testing::TestParamInfo<JournalCase>& info) { return info.param.command; });

// Runs that change nothing: looking, paging, saving what was there, and
// upgrade over files that are 1.10 already.
struct Unchanged {
  const char* name;
  const char* keys;
  bool upgrade;
};

const Unchanged kUnchanged[] = {
    {"ViewMember", "EQQ", false},
    {"PageThroughMembers", "E]]][[QQ", false},
    {"SetTheValueAMemberHas", "E1101\r]QQ", false},
    {"OpenAndSaveConfig", "CQQ", false},
    {"SetTheValueTheConfigHas", "CC3\rQQ", false},
    {"InstallDeclined", "INQ", false},
    {"UpgradeOfNewFiles", "Y", true},
};

void PrintTo(const Unchanged& u, std::ostream* os) { *os << u.name; }

class NothingChanged : public ::testing::TestWithParam<Unchanged> {};

TEST_P(NothingChanged, WritesNothingAtAll) {
  BOARD_NEEDS_ROOT("runs as the super-user, whose every write would succeed");
  const Unchanged& u = GetParam();
  Board board;
  std::map<std::string, FileFacts> before;
  for (const std::string& name : board.Existing()) before[name] = FactsOf(board / name);
  OpLog log;
  Outcome out = RunKeys(board, u.keys, u.upgrade, {&log});
  ASSERT_EQ(out.code, 0) << u.name << ": " << out.report;
  for (const LoggedOp& op : log.ops) {
    EXPECT_TRUE(op.op != FileOp::kWrite && op.op != FileOp::kTruncate && op.op != FileOp::kCreate &&
                op.op != FileOp::kRename && op.op != FileOp::kDelete)
        << u.name << ": step " << op.step << " changes " << op.path;
  }
  for (const auto& [name, facts] : before) {
    FileFacts now = FactsOf(board / name);
    EXPECT_TRUE(now.bytes == facts.bytes && now.mtime.tv_sec == facts.mtime.tv_sec &&
                now.mtime.tv_nsec == facts.mtime.tv_nsec)
        << u.name << ": " << name << " was written";
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, NothingChanged, ::testing::ValuesIn(kUnchanged),
                         [](const ::testing::TestParamInfo<Unchanged>& info) { return info.param.name; });

// A crashed command, killed before its first change of file: its journal is
// complete and flushed, the file still old. Expects the kill.
void CrashBeforeChange(const Board& board, const Command& command, const std::string& file, const LoggedOp** change) {
  *change = FirstChange(StepsOf(command), BaseName(file));
  ASSERT_NE(*change, nullptr) << command.name << " does not change " << file;
  ChildResult r = KillAt(board, command, (*change)->step);
  ASSERT_TRUE(!r.exited && r.signal == SIGKILL) << command.name << ": " << r.Describe();
}

struct TornCase {
  const char* command;
  const char* file;  // torn by the power cut
};

const TornCase kTornCases[] = {
    {"ConfigEditorSave", "gym/TORVAL.DAT"},
    {"PlayerEditorPageStep", "gym/PLAYER.GYM"},
    {"PlayerEditorDelete", "gym/PLAYER.GYM"},
    {"Install", "lord/3RDPARTY.DAT"},
    {"Uninstall", "lord/3RDPARTY.DAT"},
    {"Upgrade", "gym/PLAYER.GYM"},
    {"Upgrade", "gym/TORVAL.DAT"},
};

void PrintTo(const TornCase& t, std::ostream* os) { *os << t.command << " " << t.file; }

class PowerCut : public ::testing::TestWithParam<TornCase> {};

TEST_P(PowerCut, TornWriteIsRolledBackAtTheNextStart) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  const TornCase& t = GetParam();
  const Command& command = CommandNamed(t.command);
  Board board(command.layout);
  const Snapshot before = board.Take();
  const LoggedOp* change = nullptr;
  CrashBeforeChange(board, command, t.file, &change);
  if (HasFatalFailure()) return;
  std::string path = board / t.file;
  FileFacts facts = FactsOf(path);
  WriteBytes(path, Torn(facts.bytes, *change));
  // The full-screen start settles both directories and says so.
  Outcome start = RunKeys(board, command.upgrade ? "N" : "Q", command.upgrade);
  EXPECT_EQ(start.code, 0) << start.report;
  EXPECT_NE(start.report.find(BaseName(t.file) + ": a change that was cut short"), std::string::npos)
      << t.command << ": " << start.report;
  EXPECT_EQ(RecoverBoard(board, command.upgrade), "");
  EXPECT_EQ(Differences(board.Take(), before), "") << t.command << ": the torn change was not rolled back whole";
  EXPECT_EQ(FactsOf(path).inode, facts.inode);
  EXPECT_TRUE(JournalsIn(board.gym()).empty() && JournalsIn(board / "lord").empty()) << "a journal stayed";
}

INSTANTIATE_TEST_SUITE_P(Crashes, PowerCut, ::testing::ValuesIn(kTornCases),
                         [](const ::testing::TestParamInfo<TornCase>& info) {
                           std::string file = BaseName(info.param.file);
                           file.erase(std::remove(file.begin(), file.end(), '.'), file.end());
                           return std::string(info.param.command) + "_" + file;
                         });

// What is done to a complete journal before the next start.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> apply;  // null: left whole
};

const Damage kDamages[] = {
    {"Whole", nullptr},
    {"LastByteCut", [](std::vector<uint8_t>& j) { j.pop_back(); }},
    {"LastByteFlipped", [](std::vector<uint8_t>& j) { j.back() ^= 0x01; }},
    {"MiddleByteFlipped", [](std::vector<uint8_t>& j) { j[j.size() / 2] ^= 0x80; }},
    {"HeaderFlipped", [](std::vector<uint8_t>& j) { j[0] ^= 0x20; }},
    {"Empty", [](std::vector<uint8_t>& j) { j.clear(); }},
    {"Doubled", [](std::vector<uint8_t>& j) { j.insert(j.end(), j.begin(), j.end()); }},
};

struct DamagedJournal {
  const char* command;
  const char* file;
  const char* journal;
  uint64_t gameOffset;  // where the game writes into the file meanwhile
};

const DamagedJournal kDamagedJournals[] = {
    // The trainingPoints of member 1, which the page step changes.
    {"PlayerEditorPageStep", "gym/PLAYER.GYM", "gym/PLAYER.TJ$", 26 + 2},
    // dailyUses, which the configuration editor's script changes.
    {"ConfigEditorSave", "gym/TORVAL.DAT", "gym/TORVAL.TJ$", 256 + 4},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }
void PrintTo(const DamagedJournal& d, std::ostream* os) { *os << d.command; }

class JournalCheck : public ::testing::TestWithParam<std::tuple<DamagedJournal, Damage>> {};

// The journal of a crashed save is left, and the game then writes the very
// bytes it covers. A whole journal finds bytes that are neither its old nor
// its new ones: another program's, which stay; a damaged one is removed
// unapplied. Either way the game's bytes stay.
TEST_P(JournalCheck, OnlyAWholeJournalIsApplied) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  const DamagedJournal& d = std::get<0>(GetParam());
  const Damage& damage = std::get<1>(GetParam());
  const Command& command = CommandNamed(d.command);
  Board board(command.layout);
  const std::vector<uint8_t> old = ReadBytes(board / d.file);
  const LoggedOp* change = nullptr;
  CrashBeforeChange(board, command, d.file, &change);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(PathExists(board / d.journal)) << "the crash left no " << d.journal;
  PokeBytes(board / d.file, d.gameOffset, {0x61, 0x1E, 0, 0});  // 7777
  std::vector<uint8_t> gameBytes = ReadBytes(board / d.file);
  if (damage.apply) {
    std::vector<uint8_t> journal = ReadBytes(board / d.journal);
    damage.apply(journal);
    WriteBytes(board / d.journal, journal);
  }
  Outcome start = RunKeys(board, "Q", false);
  EXPECT_EQ(start.code, 0) << start.report;
  EXPECT_FALSE(PathExists(board / d.journal)) << damage.name << ": the journal stayed";
  if (!damage.apply) {
    EXPECT_TRUE(ReadBytes(board / d.file) == gameBytes) << "the whole journal was applied over the game's bytes";
  } else {
    EXPECT_TRUE(ReadBytes(board / d.file) == gameBytes) << damage.name << ": a damaged journal was applied";
  }
}

INSTANTIATE_TEST_SUITE_P(Damages, JournalCheck,
                         ::testing::Combine(::testing::ValuesIn(kDamagedJournals), ::testing::ValuesIn(kDamages)),
                         [](const ::testing::TestParamInfo<std::tuple<DamagedJournal, Damage>>& info) {
                           return std::string(std::get<0>(info.param).command) + "_" + std::get<1>(info.param).name;
                         });

// A journal that appears after the start (here: put back while TORVAL waits
// at its main menu) is rolled back by the command before it reads the file:
// the player editor shows the old member, Uninstall lists and rewrites the
// old module list.
TEST(CommandRecovery, JournalIsRolledBackBeforeTheCommandReadsTheFile) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  struct Case {
    const char* crashed;
    const char* file;
    const char* journal;
    const char* keys;
    const char* then;  // the command whose result must follow from the old file
  };
  const Case cases[] = {
      {"PlayerEditorPageStep", "gym/PLAYER.GYM", "gym/PLAYER.TJ$", "E]QQ", nullptr},
      {"Install", "lord/3RDPARTY.DAT", "lord/3RDPARTY.TJ$", "UY QQ", "Uninstall"},
  };
  for (const Case& c : cases) {
    const Command& crashed = CommandNamed(c.crashed);
    Board board(crashed.layout);
    const Snapshot before = board.Take();
    const LoggedOp* change = nullptr;
    CrashBeforeChange(board, crashed, c.file, &change);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PathExists(board / c.journal)) << c.crashed << ": the crash left no journal";
    WriteBytes(board / c.file, Torn(ReadBytes(board / c.file), *change));
    const std::string aside = board / "journal-aside";
    ASSERT_EQ(::rename((board / c.journal).c_str(), aside.c_str()), 0);
    HookedTerminal term(c.keys);
    term.Before(0, [&] { ::rename(aside.c_str(), (board / c.journal).c_str()); });
    Outcome out = RunProgram(board, term, false);
    ASSERT_EQ(out.code, 0) << c.crashed << ": " << out.report;
    if (c.then == nullptr) {
      EXPECT_EQ(Differences(board.Take(), before), "") << c.crashed << ": the torn file was not rolled back";
      EXPECT_TRUE(out.Showed("(1) Total Training Points   : 101")) << c.crashed << ": the old member 1 was not shown";
    } else {
      EXPECT_TRUE(ReadBytes(board / c.file) == *AfterCommand(CommandNamed(c.then)).at(c.file))
          << c.crashed << ": " << c.then << " did not work on the rolled-back file:\n"
          << TextOf(ReadBytes(board / c.file));
    }
    EXPECT_FALSE(PathExists(board / c.journal)) << c.crashed;
  }
}

// Install's append was (or was not yet) written when the crash came, and
// the game then appended a module of its own. The rollback may take the
// program's own append away, but nothing behind it.
TEST(AppendRecovery, WhatAnotherProgramAppendedBehindStays) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  const Command& install = CommandNamed("Install");
  const std::string theirs = "C:\\NEW\\NEW.EXE * C:\\NEW\\\r\nNew Quest\r\n";
  for (const char* file : {"lord/3RDPARTY.DAT", "lord/LOGNOW.TXT"}) {
    const LoggedOp* append = FirstChange(StepsOf(install), BaseName(file));
    ASSERT_NE(append, nullptr) << file;
    const std::string ours(append->bytes.begin(), append->bytes.end());
    for (long extra : {0L, 1L}) {
      std::string where = std::string(file) + (extra == 0 ? ", crash before the append" : ", crash after the append");
      Board board;
      const std::string old = TextOf(ReadBytes(board / file));
      ChildResult r = KillAt(board, install, append->step + extra);
      ASSERT_TRUE(!r.exited && r.signal == SIGKILL) << where << ": " << r.Describe();
      AppendBytes(board / file, theirs);
      FileServices files(board.gym());
      files.Recover(DosName(file));
      std::string now = TextOf(ReadBytes(board / file));
      EXPECT_TRUE(now == old + theirs || (extra == 1 && now == old + ours + theirs))
          << where << ": the file after recovery is\n"
          << now;
      EXPECT_TRUE(JournalsIn(board / "lord").empty()) << where << ": a journal stayed";
    }
  }
}

// A program that holds the lock of the file a journal covers is changing it
// and settles that journal itself: a start meanwhile leaves the journal as
// it is, unapplied. Once the lock is gone, the next start rolls it back.
TEST(LockedRecovery, JournalOfALockedFileIsLeftToItsHolder) {
  BOARD_NEEDS_ROOT("runs TORVAL as the super-user a board's sysop uses");
  Board board;
  const std::string file = board / "gym/PLAYER.GYM";
  const std::vector<uint8_t> before = ReadBytes(file);
  ASSERT_GE(before.size(), 16u);
  const std::vector<uint8_t> journal = EncodeJournal({TornChangeEntry("PLAYER.GYM", before)});
  WriteBytes(board / "gym/PLAYER.TJ$", journal);
  {
    HeldLock lock(file);
    ASSERT_TRUE(lock.held());
    Outcome start = RunKeys(board, "Q", false);
    EXPECT_EQ(start.code, 0) << start.report;
    EXPECT_TRUE(ReadBytes(file) == before) << "the journal of the locked file was applied";
    EXPECT_TRUE(ReadBytes(board / "gym/PLAYER.TJ$") == journal) << "the journal of the locked file was not left";
  }
  Outcome next = RunKeys(board, "Q", false);
  EXPECT_EQ(next.code, 0) << next.report;
  std::vector<uint8_t> rolledBack = before;
  std::fill_n(rolledBack.begin(), 8, 'X');
  EXPECT_TRUE(ReadBytes(file) == rolledBack) << "the next start did not roll the journal back";
  EXPECT_FALSE(PathExists(board / "gym/PLAYER.TJ$"));
}

}  // namespace

}  // namespace gym
