// The board as it really runs, for the tests of this folder: a module
// directory and a LORD directory owned by the board's user, the writing
// commands of TORVAL and upgrade as key scripts, runs of them in this process
// or in a child process under another user's ids, a terminal that lets
// another program act while TORVAL waits for a key, a host seam that logs
// every primitive, and the file facts (inode, owner, mode, ACL, extended
// attributes) that a save must keep. Users are plain numeric ids without
// passwd entries, so the tests need the super-user to make them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "fault_host.h"
#include "files/dos_names.h"
#include "files/files.h"
#include "program_run.h"
#include "records/records.h"
#include "scripted_terminal.h"
#include "temp_dir.h"

// Every test of the folder acts as other users (chown, setresuid), which
// only the super-user may do.
#define BOARD_NEEDS_ROOT(why)                                    \
  do {                                                           \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: " << why; \
  } while (false)

namespace gym {

// A user that a child process can become.
struct Identity {
  const char* name;
  uid_t uid;
  gid_t gid;
  std::vector<gid_t> groups;  // supplementary groups
};

extern const Identity kRoot;       // 0:0, the sysop running sudo
extern const Identity kBoardUser;  // 4321:4322, owns the game's files
extern const Identity kStranger;   // 4323:4323, another user of the machine
extern const Identity kGroupMate;  // 4324:4325, a member of the board's group 4322

// The board's layouts: the scenario tests' board (board.h).
using Layout = BoardLayout;

// A writing command (support/board.h's WritingCommands).
using Command = WritingCommand;
const Command& CommandNamed(const std::string& name);
inline void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

// What each board file (kBoardFiles) holds: its bytes, or nothing when it
// is missing.
using Snapshot = BoardSnapshot;

class Board {
 public:
  explicit Board(Layout layout = Layout::kBoard);

  const std::string& root() const { return dir_.path(); }
  std::string operator/(const std::string& relative) const { return dir_ / relative; }
  std::string gym() const { return dir_ / "gym"; }

  // Gives the two directories to who with dirMode, and every data file to
  // who with fileMode.
  void GiveTo(const Identity& who, mode_t fileMode, mode_t dirMode) const;
  // The bytes of every board file.
  Snapshot Take() const;
  // The board files that exist, relative to the root.
  std::vector<std::string> Existing() const;

 private:
  TempDir dir_;
};

// The files in which two snapshots differ, each with both contents, for
// failure messages; "" when they are the same.
std::string Differences(const Snapshot& now, const Snapshot& expected);

// The board files as a whole run of the command leaves them, from a fresh
// board of the command's layout (made once per command).
const Snapshot& AfterCommand(const Command& command);
const Snapshot& BeforeCommand(const Command& command);

// How a program run ended.
using Outcome = ProgramRun;

// Runs TORVAL (or upgrade) in this process in the board's module directory,
// reading the terminal's keys. A run whose script ends too soon is broken
// off (exit code 255).
Outcome RunProgram(const Board& board, ScriptedTerminal& terminal, bool upgrade, const RunOptions& options = {});
Outcome RunKeys(const Board& board, const std::string& keys, bool upgrade, const RunOptions& options = {});
Outcome RunCommand(const Board& board, const Command& command, const RunOptions& options = {});

// How a child process ended.
struct ChildResult {
  bool exited = false;
  int code = -1;
  int signal = 0;
  bool timedOut = false;
  std::string message;  // what the body said
  std::string Describe() const;
};

// Runs body in a forked child, as `as` when given (its groups, then its gid
// and uid), and waits at most timeoutMs (then the child is killed and
// timedOut set). The body's return value is the child's exit code; what it
// puts in message comes back in the result.
ChildResult InChild(const std::function<int(std::string& message)>& body, const Identity* as = nullptr,
                    int timeoutMs = 20000);
// The command run in a child as who; the message is the report.
ChildResult RunCommandAs(const Board& board, const Command& command, const Identity& who, int timeoutMs = 20000);

// A scripted terminal that runs a hook before it hands over the key at a
// given position of the script (counted from 0): another program acts while
// TORVAL waits for that key.
class HookedTerminal : public ScriptedTerminal {
 public:
  explicit HookedTerminal(const std::string& keys) : ScriptedTerminal(keys) { throwWhenExhausted = false; }
  void Before(std::size_t keyIndex, std::function<void()> hook) { hooks_[keyIndex] = std::move(hook); }
  Key ReadKey() override;

 private:
  std::map<std::size_t, std::function<void()>> hooks_;
  std::size_t read_ = 0;
};

// One primitive as the program called it.
struct LoggedOp {
  long step;  // its number, counted from 1, as CountingFaults counts
  FileOp op;
  std::string path;                  // host path, lexically normalised
  std::optional<OpenMode> openMode;  // of an open, and of the handle a write or truncate uses
  uint64_t offset = 0;               // of a write; the new length of a truncate
  std::size_t count = 0;
  std::vector<uint8_t> bytes;  // what a write was given
};

// The counting fault seam that also logs every primitive; it fails or kills
// as CountingFaults does.
class OpLog : public CountingFaults {
 public:
  int BeforeOperation(FileOp op, const std::string& path) override;
  HostStatus Open(const std::string& path, OpenMode mode, bool followLinks, uint32_t newMode,
                  HostHandle& handle) override;
  HostStatus WriteAt(HostHandle handle, uint64_t offset, const uint8_t* data, std::size_t count,
                     std::size_t& written) override;
  HostStatus Truncate(HostHandle handle, uint64_t size) override;
  // Runs before the operation of each step, after it is logged.
  std::function<void(const LoggedOp&)> onStep;
  std::vector<LoggedOp> ops;

 private:
  std::map<HostHandle, OpenMode> modes_;
};

// The primitives of a whole run of the command on a fresh board of its
// layout (made once per command).
const std::vector<LoggedOp>& StepsOf(const Command& command);
// The first operation that changes the file (a write or a truncate of a
// host path whose last component is name), or null.
const LoggedOp* FirstChange(const std::vector<LoggedOp>& ops, const std::string& name);
// Runs the command in a child that kills itself with SIGKILL before its
// primitive number step.
ChildResult KillAt(const Board& board, const Command& command, long step);

// The file's bytes as a power cut in the middle of change (a logged write
// or truncate) leaves them: the first half of the write's bytes reached the
// disk, the rest of its range holds garbage; a truncate is cut halfway.
std::vector<uint8_t> Torn(std::vector<uint8_t> bytes, const LoggedOp& change);

// Rolls back what a crash left, as the next run does: a start of TORVAL
// ("Q", or upgrade's "N"), which rolls back the module directory's journals,
// then the services' recovery of LORD's files, which a command does before
// it first touches them. Returns "" or what went wrong.
std::string RecoverBoard(const Board& board, bool upgrade, HostFiles* host = nullptr);

// The name TORVAL gives a board file (relative to the root): PLAYER.GYM for
// gym/PLAYER.GYM, ..\lord\LOGNOW.TXT for lord/LOGNOW.TXT.
std::string DosName(const std::string& boardFile);
// A host path lexically normalised, without a trailing separator.
std::string Normal(const std::string& path);

// What a name is, taken with lstat (a link is described itself).
struct FileFacts {
  bool exists = false;
  bool isLink = false;
  bool isRegular = false;
  std::string linkTarget;
  dev_t device = 0;
  ino_t inode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;  // 07777
  nlink_t links = 0;
  std::string acl;    // system.posix_acl_access, raw
  std::string xattr;  // user.board
  timespec mtime{};
  std::vector<uint8_t> bytes;  // of a regular file
};
FileFacts FactsOf(const std::string& path);
// The facts a save must keep, as one text for comparisons: inode, owner,
// group, mode, ACL, extended attribute, link count.
std::string KeptFacts(const FileFacts& facts);

// Adds an ACL entry giving user read access, then sets mode (which also sets
// the ACL's mask); and marks the file with the extended attribute user.board.
void AddAclAndMark(const std::string& path, uid_t user, mode_t mode);

// Writes bytes at offset through a descriptor of this process, without a
// lock, as the game does.
void PokeBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
void AppendBytes(const std::string& path, const std::string& text);
std::string TextOf(const std::vector<uint8_t>& bytes);

// The names ending in .TJ$ in a directory.
std::vector<std::string> JournalsIn(const std::string& dir);

// An OFD write lock on the whole file, as another of our programs holds it
// during a change; released when the object goes.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path);
  ~HeldLock();
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// How a run of the real TORVAL binary ended, with both of its streams.
struct BinaryRun {
  int code = -1;  // the exit code, or 128 + the signal
  std::string out;
  std::string err;
};

// Runs the real TORVAL in dir with args, as root or as `as` (its groups,
// group and user, all of them), under mask, with standard input empty.
BinaryRun RunTorval(const std::string& dir, const std::vector<std::string>& args, const Identity* as = nullptr,
                    mode_t mask = 022);

}  // namespace gym
