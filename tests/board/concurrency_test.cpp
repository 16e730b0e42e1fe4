// Other programs at work while the sysop edits, each in a process of its
// own: the game writes into PLAYER.GYM, TORVAL.DAT, 3RDPARTY.DAT and
// LOGNOW.TXT (through descriptors it opened before TORVAL changed the file,
// or while TORVAL waits for a key), a second TORVAL edits the same files,
// and two TORVALs page through the same members at once. Every save merges
// field by field, so nothing another program wrote is undone; a member that
// another program moved or removed is not saved over somebody else's
// record. Our programs exclude each other with OFD locks on the data file,
// and wait a bounded time for one another.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "board_fixture.h"
#include "datafiles/config_file.h"
#include "program_run.h"

namespace gym {

namespace {

std::vector<uint8_t> Le32(int32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Byte offsets of two fields within a member record.
constexpr uint64_t kTrainingAt = 2;
constexpr uint64_t kDefenseAt = 6;

uint64_t MemberAt(int n) { return static_cast<uint64_t>(n) * GymMember::kSize; }

// Runs what another program does in a process of its own, and waits for it.
void InOtherProcess(const std::string& what, const std::function<void()>& act) {
  ChildResult r = InChild([&](std::string&) {
    act();
    return 0;
  });
  EXPECT_TRUE(r.exited && r.code == 0) << what << ": " << r.Describe();
}

// Another TORVAL, in a process of its own, running keys to their end.
void OtherTorval(const Board& board, const std::string& keys) {
  ChildResult r = InChild([&](std::string& message) {
    Outcome out = RunKeys(board, keys, false);
    message = out.report;
    return out.code;
  });
  EXPECT_TRUE(r.exited && r.code == 0) << "the other TORVAL (" << keys << "): " << r.Describe();
}

// Cuts a file to size, as another program does; throws when it cannot.
void Cut(const std::string& path, std::size_t size) {
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) throw std::runtime_error("cannot cut " + path);
}

// The board's member file without member 1, as another program's delete
// leaves it.
std::vector<uint8_t> WithoutMember1() {
  std::vector<uint8_t> members = MembersOf(4);
  members.erase(members.begin() + static_cast<std::ptrdiff_t>(GymMember::kSize),
                members.begin() + static_cast<std::ptrdiff_t>(2 * GymMember::kSize));
  return members;
}

GymMember Member(const Board& board, int n) { return MemberIn(ReadBytes(board / "gym/PLAYER.GYM"), n); }
GymConfig Config(const Board& board) { return ConfigIn(ReadBytes(board / "gym/TORVAL.DAT")); }

// What another program does while TORVAL waits for the key at hookAt, and
// what must hold afterwards.
struct Meanwhile {
  const char* name;
  std::string keys;
  std::size_t hookAt;
  std::function<void(const Board&)> other;
  std::function<void(const Board&, const Outcome&)> check;
};

const std::string kNewEntry = "C:\\NEW\\NEW.EXE * C:\\NEW\\\r\nNew Quest\r\n";

const Meanwhile kMeanwhile[] = {
    {"ViewedMemberKeepsTheGamesChange", "EQQ", 1,
     [](const Board& b) { PokeBytes(b / "gym/PLAYER.GYM", MemberAt(1) + kTrainingAt, Le32(5000)); },
     [](const Board& b, const Outcome&) { EXPECT_EQ(Member(b, 1).trainingPoints, 5000); }},
    {"SysopsFieldAndTheGamesFieldBothKept", "E57\rQQ", 4,
     [](const Board& b) { PokeBytes(b / "gym/PLAYER.GYM", MemberAt(1) + kTrainingAt, Le32(5000)); },
     [](const Board& b, const Outcome&) {
       EXPECT_EQ(Member(b, 1).trainingPoints, 5000);
       EXPECT_EQ(Member(b, 1).membershipDays, 7);
     }},
    {"SysopsValueWinsTheFieldHeChanged", "E1777\rQQ", 6,
     [](const Board& b) { PokeBytes(b / "gym/PLAYER.GYM", MemberAt(1) + kTrainingAt, Le32(5000)); },
     [](const Board& b, const Outcome&) { EXPECT_EQ(Member(b, 1).trainingPoints, 777); }},
    {"PageStepKeepsTheGamesChangeOfOtherMembers", "E1555\r]QQ", 6,
     [](const Board& b) {
       PokeBytes(b / "gym/PLAYER.GYM", MemberAt(2) + kDefenseAt, Le32(42));
       PokeBytes(b / "gym/PLAYER.GYM", MemberAt(3) + kTrainingAt, Le32(4242));
     },
     [](const Board& b, const Outcome&) {
       EXPECT_EQ(Member(b, 1).trainingPoints, 555);
       EXPECT_EQ(Member(b, 2).defensePoints, 42);
       EXPECT_EQ(Member(b, 3).trainingPoints, 4242);
     }},
    {"TwoPlayerEditorsOnOneMember", "E1555\r]QQ", 6, [](const Board& b) { OtherTorval(b, "E2777\rQQ"); },
     [](const Board& b, const Outcome&) {
       EXPECT_EQ(Member(b, 1).trainingPoints, 555);
       EXPECT_EQ(Member(b, 1).defensePoints, 777);
     }},
    {"TwoConfigEditors", "CC42\rQQ", 5, [](const Board& b) { OtherTorval(b, "CH9\rQQ"); },
     [](const Board& b, const Outcome&) {
       EXPECT_EQ(Config(b).dailyUses, 42);
       EXPECT_EQ(Config(b).armWrestlesPerDay, 9);
     }},
    {"GameCrownsAChampionDuringTheEdit", "CC42\rQQ", 5,
     [](const Board& b) {
       GymConfig c = Config(b);
       c.champName.Assign("Grok");
       c.champStrength = 2222;
       PokeBytes(b / "gym/TORVAL.DAT", 0, RecordBytes(c));
     },
     [](const Board& b, const Outcome&) {
       EXPECT_EQ(Config(b).dailyUses, 42);
       EXPECT_EQ(Config(b).champName.Text(), "Grok");
       EXPECT_EQ(Config(b).champStrength, 2222);
     }},
    {"UninstallKeepsAnEntryAppendedAtMore", "UY QQ", 2,
     [](const Board& b) { AppendBytes(b / "lord/3RDPARTY.DAT", kNewEntry); },
     [](const Board& b, const Outcome&) {
       EXPECT_EQ(TextOf(ReadBytes(b / "lord/3RDPARTY.DAT")),
                 "C:\\OTHER\\OTHER.EXE * C:\\OTHER\\\r\nOther Quest\r\n" + kNewEntry);
     }},
    {"InstallKeepsWhatWasAppendedMeanwhile", "IYYC:\\GYM\rYQ", 10,
     [](const Board& b) {
       AppendBytes(b / "lord/3RDPARTY.DAT", kNewEntry);
       AppendBytes(b / "lord/LOGNOW.TXT", "game news\r\n");
     },
     [](const Board& b, const Outcome&) {
       std::string list = TextOf(ReadBytes(b / "lord/3RDPARTY.DAT"));
       EXPECT_NE(list.find(kNewEntry + "C:\\GYM\\GYM.EXE * C:\\GYM\\\r\n"), std::string::npos) << list;
       std::string news = TextOf(ReadBytes(b / "lord/LOGNOW.TXT"));
       EXPECT_EQ(news.rfind("old news\r\ngame news\r\n  ", 0), 0u) << news;
     }},
    {"MemberRemovedMeanwhileIsNotSaved", "E1999\rQ Q Q Q", 6,
     [](const Board& b) {
       std::vector<uint8_t> members = WithoutMember1();
       PokeBytes(b / "gym/PLAYER.GYM", 0, members);
       Cut(b / "gym/PLAYER.GYM", members.size());
     },
     [](const Board& b, const Outcome& out) {
       std::vector<uint8_t> members = WithoutMember1();
       EXPECT_TRUE(ReadBytes(b / "gym/PLAYER.GYM") == members) << "the member now at position 1 was written over";
       EXPECT_TRUE(out.Showed("not saved")) << "the screen does not say the member was not saved";
     }},
    {"MemberFileCutMeanwhileIsNotSaved", "E1999\rQ Q Q Q", 6,
     [](const Board& b) { Cut(b / "gym/PLAYER.GYM", GymMember::kSize); },
     [](const Board& b, const Outcome& out) {
       EXPECT_TRUE(ReadBytes(b / "gym/PLAYER.GYM") == MembersOf(1)) << "the cut file was written";
       EXPECT_TRUE(out.Showed("not saved")) << "the screen does not say the member was not saved";
     }},
    {"DeleteOfAMovedMemberDeletesNobody", "EDQ Q Q Q", 1,
     [](const Board& b) {
       std::vector<uint8_t> members = WithoutMember1();
       PokeBytes(b / "gym/PLAYER.GYM", 0, members);
       Cut(b / "gym/PLAYER.GYM", members.size());
     },
     [](const Board& b, const Outcome&) {
       std::vector<uint8_t> members = WithoutMember1();
       EXPECT_TRUE(ReadBytes(b / "gym/PLAYER.GYM") == members) << "the member now at position 1 was deleted";
     }},
};

void PrintTo(const Meanwhile& m, std::ostream* os) { *os << m.name; }

class WhileTorvalWaits : public ::testing::TestWithParam<Meanwhile> {};

TEST_P(WhileTorvalWaits, NothingAnotherProgramWroteIsUndone) {
  BOARD_NEEDS_ROOT("runs TORVAL as the super-user beside the board's other programs");
  const Meanwhile& m = GetParam();
  Board board;
  HookedTerminal term(m.keys);
  bool ran = false;
  term.Before(m.hookAt, [&] {
    InOtherProcess(m.name, [&] { m.other(board); });
    ran = true;
  });
  Outcome out = RunProgram(board, term, false);
  ASSERT_TRUE(ran) << "TORVAL never waited for key " << m.hookAt;
  EXPECT_EQ(out.code, 0) << out.report;
  m.check(board, out);
  EXPECT_TRUE(JournalsIn(board.gym()).empty() && JournalsIn(board / "lord").empty()) << "a journal stayed";
}

INSTANTIATE_TEST_SUITE_P(Programs, WhileTorvalWaits, ::testing::ValuesIn(kMeanwhile),
                         [](const ::testing::TestParamInfo<Meanwhile>& info) { return info.param.name; });

// A game process that opens a file before TORVAL changes it and writes
// through that descriptor afterwards.
class WaitingWriter {
 public:
  // flags: O_RDWR (writes at offset) or O_WRONLY | O_APPEND.
  WaitingWriter(const std::string& path, int flags, uint64_t offset, std::vector<uint8_t> bytes) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      int fd = ::open(path.c_str(), flags);
      char c = fd >= 0 ? 'r' : 'x';
      if (::write(ready[1], &c, 1) != 1 || fd < 0) ::_exit(1);
      if (::read(go[0], &c, 1) != 1) ::_exit(2);
      ssize_t n = (flags & O_APPEND) ? ::write(fd, bytes.data(), bytes.size())
                                     : ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      ::_exit(n == static_cast<ssize_t>(bytes.size()) ? 0 : 3);
    }
    ::close(ready[1]);
    ::close(go[0]);
    go_ = go[1];
    char c = 0;
    opened_ = ::read(ready[0], &c, 1) == 1 && c == 'r';
    ::close(ready[0]);
  }
  bool opened() const { return opened_; }
  // Lets the game write; true when it wrote everything.
  bool Write() {
    char c = 'g';
    bool sent = ::write(go_, &c, 1) == 1;
    ::close(go_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return sent && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool opened_ = false;
};

TEST(OpenDescriptor, GameWritesIntoTheMemberFileTorvalChanged) {
  BOARD_NEEDS_ROOT("runs TORVAL as the super-user beside the board's other programs");
  Board board;
  WaitingWriter game(board / "gym/PLAYER.GYM", O_RDWR, MemberAt(3) + kTrainingAt, Le32(3333));
  ASSERT_TRUE(game.opened());
  Outcome out = RunCommand(board, CommandNamed("PlayerEditorPageStep"));
  ASSERT_TRUE(game.Write());
  EXPECT_EQ(out.code, 0) << out.report;
  EXPECT_EQ(Member(board, 1).trainingPoints, 555);
  EXPECT_EQ(Member(board, 3).trainingPoints, 3333) << "the game's write went to a file that is no longer PLAYER.GYM";
}

TEST(OpenDescriptor, GamesNewsLandsInTheNewsInstallAppendedTo) {
  BOARD_NEEDS_ROOT("runs TORVAL as the super-user beside the board's other programs");
  Board board;
  WaitingWriter game(board / "lord/LOGNOW.TXT", O_WRONLY | O_APPEND, 0, {'l', 'a', 't', 'e', '\r', '\n'});
  ASSERT_TRUE(game.opened());
  Outcome out = RunCommand(board, CommandNamed("Install"));
  ASSERT_TRUE(game.Write());
  EXPECT_EQ(out.code, 0) << out.report;
  std::string installed = TextOf(*AfterCommand(CommandNamed("Install")).at("lord/LOGNOW.TXT"));
  EXPECT_EQ(TextOf(ReadBytes(board / "lord/LOGNOW.TXT")), installed + "late\r\n");
}

// Two TORVALs started together page through the same three members, one
// setting their training points, the other their membership days: every
// value of both stays, whatever the order their saves take.
TEST(TwoEditorsAtOnce, BothEditsOfTheSameMembersStay) {
  BOARD_NEEDS_ROOT("runs TORVAL as the super-user beside the board's other programs");
  const std::string training = "E11501\r]11502\r]11503\rQQ";
  const std::string days = "E511\r]512\r]513\rQQ";
  for (int round = 0; round < 5; ++round) {
    Board board;
    int barrier[2];
    ASSERT_EQ(::pipe(barrier), 0);
    auto editor = [&](const std::string& keys) {
      return [&board, keys, barrier](std::string& message) {
        char c;
        if (::read(barrier[0], &c, 1) != 1) return 90;  // the start: one byte for each editor
        Outcome out = RunKeys(board, keys, false);
        message = out.report;
        return out.code;
      };
    };
    ChildResult results[2];
    std::thread first([&] { results[0] = InChild(editor(training)); });
    std::thread second([&] { results[1] = InChild(editor(days)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(::write(barrier[1], "gg", 2), 2);
    first.join();
    second.join();
    ::close(barrier[0]);
    ::close(barrier[1]);
    for (const ChildResult& r : results)
      EXPECT_TRUE(r.exited && r.code == 0) << "round " << round << ": " << r.Describe();
    for (int n = 1; n <= 3; ++n) {
      GymMember m = Member(board, n);
      EXPECT_EQ(m.trainingPoints, 1500 + n) << "round " << round << ", member " << n;
      EXPECT_EQ(m.membershipDays, 10 + n) << "round " << round << ", member " << n;
    }
    if (HasFailure()) break;
  }
}

// Another TORVAL only reads the member file (its player editor shows member
// 1) at the very moment this one has just made its journal: that reader must
// neither remove the journal in the making nor make the save fail.
TEST(TwoEditorsAtOnce, AReaderDoesNotDisturbAJournalInTheMaking) {
  BOARD_NEEDS_ROOT("runs TORVAL as the super-user beside the board's other programs");
  Board board;
  OpLog log;
  bool created = false, readerRan = false;
  log.onStep = [&](const LoggedOp& op) {
    if (created && !readerRan) {
      readerRan = true;
      OtherTorval(board, "EQQ");
    }
    if (op.op == FileOp::kCreate && BaseName(op.path) == "PLAYER.TJ$") created = true;
  };
  Outcome out = RunKeys(board, "E1555\rQQ", false, {&log});
  ASSERT_TRUE(readerRan) << "the save made no PLAYER.TJ$";
  EXPECT_EQ(out.code, 0) << out.report;
  EXPECT_EQ(Member(board, 1).trainingPoints, 555);
}

// A data file locked by another of our programs.
struct Busy {
  const char* command;
  const char* locked;
};

const Busy kBusy[] = {
    {"ConfigEditorSave", "gym/TORVAL.DAT"},
    {"PlayerEditorPageStep", "gym/PLAYER.GYM"},
    {"PlayerEditorDelete", "gym/PLAYER.GYM"},
    {"Install", "lord/3RDPARTY.DAT"},
    {"Install", "lord/LOGNOW.TXT"},
    {"Uninstall", "lord/3RDPARTY.DAT"},
    {"Upgrade", "gym/TORVAL.DAT"},
    {"Upgrade", "gym/PLAYER.GYM"},
};

void PrintTo(const Busy& b, std::ostream* os) { *os << b.command << " " << b.locked; }

class BusyFile : public ::testing::TestWithParam<Busy> {};

TEST_P(BusyFile, WaitsThenFailsWith33NamingTheFile) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  const Busy& b = GetParam();
  const Command& command = CommandNamed(b.command);
  Board board(command.layout);
  const std::vector<uint8_t> before = ReadBytes(board / b.locked);
  HeldLock lock(board / b.locked);
  ASSERT_TRUE(lock.held());
  Outcome out = RunCommand(board, command, {nullptr, 300});
  EXPECT_EQ(out.code, kErrorLockViolation) << out.report;
  EXPECT_NE(out.report.find(BaseName(b.locked)), std::string::npos)
      << "the report does not name the busy file: " << out.report;
  EXPECT_TRUE(ReadBytes(board / b.locked) == before) << "the locked file was changed";
  EXPECT_TRUE(JournalsIn(board.gym()).empty() && JournalsIn(board / "lord").empty()) << "a journal stayed";
}

INSTANTIATE_TEST_SUITE_P(Locks, BusyFile, ::testing::ValuesIn(kBusy), [](const ::testing::TestParamInfo<Busy>& info) {
  std::string file = BaseName(info.param.locked);
  std::string name = std::string(info.param.command) + "_";
  for (char c : file) {
    if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
  }
  return name;
});

// A child process that takes the file's lock as another program would, holds
// it for 400 ms and ends; returns the child's pid once the lock is held, or
// -1 when it could not be taken.
pid_t LockForAWhile(const std::string& path) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t holder = ::fork();
  if (holder < 0) return -1;
  if (holder == 0) {
    ::close(ready[0]);
    HeldLock lock(path);
    char c = lock.held() ? 'l' : 'x';
    if (::write(ready[1], &c, 1) != 1) ::_exit(1);
    ::usleep(400 * 1000);
    ::_exit(0);
  }
  ::close(ready[1]);
  char c = 0;
  bool held = ::read(ready[0], &c, 1) == 1 && c == 'l';
  ::close(ready[0]);
  if (!held) ::waitpid(holder, nullptr, 0);
  return held ? holder : -1;
}

TEST(BusyFile, LockGivenBackWithinTheWaitIsTaken) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  Board board;
  pid_t holder = LockForAWhile(board / "gym/PLAYER.GYM");
  ASSERT_GT(holder, 0);
  Outcome out = RunCommand(board, CommandNamed("PlayerEditorPageStep"));
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(out.code, 0) << out.report;
  EXPECT_EQ(Member(board, 1).trainingPoints, 555);
}

// The commands for scripts wait for a lock as long as --wait says: with 0
// they fail at once with 33 where the default wait outlasts the holder's
// lock and the change is made.
TEST(BusyFile, ScriptedCommandsWaitAsLongAsWaitSays) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  for (const char* wait : {static_cast<const char*>("0"), static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(wait ? "--wait 0" : "the default wait");
    Board board;
    const std::vector<uint8_t> before = ReadBytes(board / "gym/TORVAL.DAT");
    pid_t holder = LockForAWhile(board / "gym/TORVAL.DAT");
    ASSERT_GT(holder, 0);
    std::vector<std::string> args = {"config", "dailyUses=77"};
    if (wait) args.insert(args.begin() + 1, {"--wait", wait});
    ToolRun run = RunTool(board.gym(), args);
    ::waitpid(holder, nullptr, 0);
    if (wait) {
      EXPECT_EQ(run.code, kErrorLockViolation) << run.err;
      EXPECT_EQ(ReadBytes(board / "gym/TORVAL.DAT"), before);
    } else {
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.out, "dailyUses = 77\n");
    }
  }
}

// While a command changes a file (writes or cuts it), another process sees
// an OFD write lock
// on the whole file (F_OFD_GETLK reports such a lock with pid -1).
TEST(BusyFile, ChangesAreMadeUnderAnOfdWriteLock) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  struct Case {
    const char* command;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"ConfigEditorSave", {"TORVAL.DAT"}},        {"PlayerEditorPageStep", {"PLAYER.GYM"}},
      {"Install", {"3RDPARTY.DAT", "LOGNOW.TXT"}}, {"Uninstall", {"3RDPARTY.DAT", "LOGNOW.TXT"}},
      {"Upgrade", {"TORVAL.DAT", "PLAYER.GYM"}},
  };
  for (const Case& c : cases) {
    const Command& command = CommandNamed(c.command);
    Board board(command.layout);
    OpLog log;
    std::map<std::string, std::string> seen;
    log.onStep = [&](const LoggedOp& op) {
      std::string name = BaseName(op.path);
      if ((op.op != FileOp::kWrite && op.op != FileOp::kTruncate) || seen.count(name) != 0) return;
      bool ours = false;
      for (const std::string& f : c.files) ours = ours || f == name;
      if (!ours) return;
      ChildResult probe = InChild([&](std::string& message) {
        int fd = ::open(op.path.c_str(), O_RDWR);
        if (fd < 0) return 1;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return 2;
        message = lock.l_type == F_UNLCK   ? "no lock"
                  : lock.l_type == F_WRLCK ? (lock.l_pid == -1 ? "OFD write lock" : "a process-owned write lock")
                                           : "a read lock";
        message += lock.l_start == 0 && lock.l_len == 0 ? "" : " on a part of the file";
        return 0;
      });
      seen[name] = probe.exited ? probe.message : probe.Describe();
    };
    Outcome out = RunCommand(board, command, {&log});
    ASSERT_EQ(out.code, 0) << c.command << ": " << out.report;
    for (const std::string& f : c.files) {
      EXPECT_EQ(seen[f], "OFD write lock") << c.command << ": the lock on " << f << " while it is changed";
    }
  }
}

}  // namespace

namespace {

// The sysop's terminal while a save waits for a lock that another program
// holds: the nth look for Esc runs a hook (the other program lets go, or
// the frame is checked), and the frames shown during the wait are kept.
class WaitingTerminal : public HookedTerminal {
 public:
  using HookedTerminal::HookedTerminal;
  std::optional<Key> ReadKeyWithin(int timeoutMs) override {
    if (!frames.empty()) waitFrames.push_back(frames.back());
    auto hook = waitHooks.find(static_cast<int>(waitFrames.size()));
    if (hook != waitHooks.end()) hook->second();
    return HookedTerminal::ReadKeyWithin(timeoutMs);
  }
  std::map<int, std::function<void()>> waitHooks;
  std::vector<Screen> waitFrames;
};

bool ShowsText(const Screen& screen, const std::string& text) {
  for (int line = 1; line <= kScreenLines; ++line) {
    if (LineText(screen, line).find(text) != std::string::npos) return true;
  }
  return false;
}

const char kNotice[] = "PLAYER.GYM is in use by another program: waiting. Esc gives up.";

// The game holds PLAYER.GYM's lock while the sysop steps to the next member:
// the prompt line says so after a moment, the wait goes on until the lock
// is released, and the save then completes; the screen is as before.
TEST(HeldLock, IsWaitedOutWithANoticeAndTheSaveCompletes) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  Board board(CommandNamed("PlayerEditorPageStep").layout);
  auto lock = std::make_unique<HeldLock>(board / "gym/PLAYER.GYM");
  ASSERT_TRUE(lock->held());
  WaitingTerminal term("E1555\r]QQ");
  term.waitHooks[3] = [&] { lock.reset(); };
  auto started = std::chrono::steady_clock::now();
  Outcome out = RunProgram(board, term, false, {nullptr, kWaitForever});
  EXPECT_EQ(out.code, 0) << out.report;
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(kLockNoticeAfterMs))
      << "the notice came before the moment's wait";
  ASSERT_FALSE(term.waitFrames.empty()) << "the wait showed nothing";
  EXPECT_TRUE(ShowsText(term.waitFrames.back(), kNotice)) << ScreenDump(term.waitFrames.back());
  EXPECT_TRUE(ShowsText(term.waitFrames.back(), "Your selection [Q]")) << "the notice covered the editor's prompt\n"
                                                                       << ScreenDump(term.waitFrames.back());
  EXPECT_EQ(Member(board, 1).trainingPoints, 555) << "the save did not complete after the wait";
  EXPECT_TRUE(out.Showed("Account Number: 2")) << "the page step did not go on to member 2";
  EXPECT_FALSE(ShowsText(out.frames.back(), kNotice)) << "the notice stayed";
}

// Esc gives up the wait: nothing is written, the screen says the change was
// not saved, and the member stays on the screen as edited, so that Q, once
// the game has let go, saves it.
TEST(HeldLock, EscGivesUpAndKeepsTheEdit) {
  BOARD_NEEDS_ROOT("runs the commands as the super-user a board's sysop uses");
  Board board(CommandNamed("PlayerEditorPageStep").layout);
  const int32_t before = Member(board, 1).trainingPoints;
  auto lock = std::make_unique<HeldLock>(board / "gym/PLAYER.GYM");
  ASSERT_TRUE(lock->held());
  WaitingTerminal term("E1555\r]\x1B QQ");
  std::vector<uint8_t> whileGivenUp;
  term.Before(7, [&] {  // the key for <MORE>, after the Esc
    whileGivenUp = ReadBytes(board / "gym/PLAYER.GYM");
    lock.reset();
  });
  Outcome out = RunProgram(board, term, false, {nullptr, kWaitForever});
  EXPECT_EQ(out.code, 0) << out.report;
  ASSERT_FALSE(whileGivenUp.empty());
  EXPECT_EQ(MemberIn(whileGivenUp, 1).trainingPoints, before) << "the given-up save wrote";
  EXPECT_TRUE(out.Showed("PLAYER.GYM is in use by another program: the change was not saved."));
  EXPECT_TRUE(out.Showed("(1) Total Training Points   : 555")) << "the edit was lost";
  EXPECT_FALSE(out.Showed("Account Number: 2")) << "the page step went on without the save";
  EXPECT_EQ(Member(board, 1).trainingPoints, 555) << "Q did not save the kept edit";
  EXPECT_TRUE(JournalsIn(board.gym()).empty());
}

}  // namespace

}  // namespace gym
