// The board fixture over the scenario tests' board (tests/support/board.h)
// and program run (tests/support/program_run.h): commands, runs in this
// process and in child processes under other users' ids, the hooked
// terminal, the logging seam and the file facts.
#include "board_fixture.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace gym {

// Each identity gives a label, a user id, a group id and supplementary groups. The stranger shares
// no id with the board's user, so the kernel judges it by the "others" permission bits. The group
// mate has its own primary group 4325 and gets at group 4322 only through the supplementary list.
const Identity kRoot = {"root", 0, 0, {}};
const Identity kBoardUser = {"the board's user", 4321, 4322, {}};
const Identity kStranger = {"another user", 4323, 4323, {}};
const Identity kGroupMate = {"a member of the board's group", 4324, 4325, {4322}};

namespace {

// The reason in the text is whatever errno holds when this runs.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// The steady clock keeps a deadline from moving when the wall clock is set.
long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text.push_back(kDigits[c >> 4]);
    text.push_back(kDigits[c & 15]);
  }
  return text;
}

// Reads the attribute of a link itself, not of its target. An absent attribute, an empty one, and
// one too long for the buffer all give an empty string.
std::string XattrOf(const std::string& path, const char* name) {
  char buffer[4096];
  ssize_t n = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

const Command& CommandNamed(const std::string& name) {
  for (const Command& c : WritingCommands()) {
    if (name == c.name) return c;
  }
  throw std::invalid_argument("no command " + name);
}

Board::Board(Layout layout) {
  LayOutBoard(dir_.path(), layout);
  // Other users must reach the board through the temporary directory.
  if (::chmod(dir_.path().c_str(), 0755) != 0) Fail("chmod " + dir_.path());
}

// Needs the right to give files away. The mode is set after the owner because chown may clear the
// set-id bits of a file. The temporary directory itself is left as the constructor made it, and
// files that don't exist are passed over.
void Board::GiveTo(const Identity& who, mode_t fileMode, mode_t dirMode) const {
  for (const char* d : {"gym", "lord"}) {
    std::string path = dir_ / d;
    if (::chown(path.c_str(), who.uid, who.gid) != 0 || ::chmod(path.c_str(), dirMode) != 0) Fail(path);
  }
  for (const std::string& name : Existing()) {
    std::string path = dir_ / name;
    if (::chown(path.c_str(), who.uid, who.gid) != 0 || ::chmod(path.c_str(), fileMode) != 0) Fail(path);
  }
}

// Every board file gets an entry, nullopt when it is missing, so a missing file and an empty one
// stay distinct. Since FactsOf doesn't follow links, a link is present here but without bytes.
Snapshot Board::Take() const {
  Snapshot s;
  for (const char* name : kBoardFiles) {
    std::string path = dir_ / name;
    FileFacts f = FactsOf(path);
    s[name] = f.exists ? std::optional<std::vector<uint8_t>>(f.bytes) : std::nullopt;
  }
  return s;
}

std::vector<std::string> Board::Existing() const {
  std::vector<std::string> names;
  for (const char* name : kBoardFiles) {
    if (PathExists(dir_ / name)) names.push_back(name);
  }
  return names;
}

namespace {
// Bytes outside printable ASCII become hex: 41 0D shows as A\x0D. A backslash is not escaped.
std::string Shown(const std::optional<std::vector<uint8_t>>& bytes) {
  if (!bytes) return "(missing)";
  std::string text;
  for (uint8_t b : *bytes) {
    if (b >= 0x20 && b < 0x7F) {
      text.push_back(static_cast<char>(b));
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    }
  }
  return text;
}
}  // namespace

// An empty result means a match. Only names in expected are compared, so an extra name in now goes
// unreported, while a name that now lacks counts as a missing file.
std::string Differences(const Snapshot& now, const Snapshot& expected) {
  std::string text;
  for (const auto& [name, bytes] : expected) {
    auto it = now.find(name);
    std::optional<std::vector<uint8_t>> got = it == now.end() ? std::nullopt : it->second;
    if (got == bytes) continue;
    text += "\n  " + name + " is " + Shown(got) + "\n  " + std::string(name.size(), ' ') + " not " + Shown(bytes);
  }
  return text;
}

namespace {
struct Reference {
  Snapshot before;
  Snapshot after;
};

// The command runs once per process on a fresh board, and later calls get the stored result. The
// key is the name alone, so two commands must not share one. A failing run throws before anything
// is stored. The returned reference stays valid because map entries don't move when others are
// added.
const Reference& ReferenceOf(const Command& command) {
  static std::map<std::string, Reference> cache;
  auto it = cache.find(command.name);
  if (it != cache.end()) return it->second;
  Board board(command.layout);
  Reference r;
  r.before = board.Take();
  Outcome out = RunCommand(board, command);
  if (out.code != 0) throw std::runtime_error(std::string(command.name) + " fails on a plain board: " + out.report);
  r.after = board.Take();
  return cache.emplace(command.name, r).first->second;
}
}  // namespace

const Snapshot& AfterCommand(const Command& command) { return ReferenceOf(command).after; }
const Snapshot& BeforeCommand(const Command& command) { return ReferenceOf(command).before; }

// breakWhenExhausted is forced on in a copy, whatever the caller chose, and the caller's options
// stay as they were. The inner call goes to the overload that takes a Program, so this is no
// recursion.
Outcome RunProgram(const Board& board, ScriptedTerminal& terminal, bool upgrade, const RunOptions& options) {
  RunOptions breaking = options;
  breaking.breakWhenExhausted = true;
  return RunProgram(upgrade ? Program::kUpgrade : Program::kTorval, board.gym(), terminal, breaking);
}

Outcome RunKeys(const Board& board, const std::string& keys, bool upgrade, const RunOptions& options) {
  ScriptedTerminal terminal(keys);
  return RunProgram(board, terminal, upgrade, options);
}

Outcome RunCommand(const Board& board, const Command& command, const RunOptions& options) {
  return RunKeys(board, command.keys, command.upgrade, options);
}

// The time-out is tested first because a child killed for it has also ended by a signal.
std::string ChildResult::Describe() const {
  std::ostringstream text;
  if (timedOut) {
    text << "did not end in time (hangs?)";
  } else if (exited) {
    text << "exit code " << code;
  } else {
    text << "killed by signal " << signal;
  }
  if (!message.empty()) text << ": " << message;
  return text.str();
}

// Forks, runs body in the child, and brings back its message through a pipe and its code as the
// exit status. Only the low eight bits of the code survive, so 256 would arrive as 0. Code 198
// stands for an exception in body, 199 for an identity that couldn't be taken on. Whatever else
// body changes in memory is lost with the child.
ChildResult InChild(const std::function<int(std::string&)>& body, const Identity* as, int timeoutMs) {
  int fds[2];
  if (::pipe(fds) != 0) Fail("pipe");
  pid_t pid = ::fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    ::close(fds[0]);
    if (as != nullptr) {
      // The order matters: once the user id is no longer root's, the process may not change its
      // groups. Setting the real, effective and saved ids together leaves no way back to root.
      if (::setgroups(as->groups.size(), as->groups.data()) != 0 || ::setresgid(as->gid, as->gid, as->gid) != 0 ||
          ::setresuid(as->uid, as->uid, as->uid) != 0) {
        ::_exit(199);
      }
    }
    std::string message;
    int code;
    try {
      code = body(message);
    } catch (const std::exception& e) {
      message = std::string("exception: ") + e.what();
      code = 198;
    } catch (...) {
      message = "an unknown exception";
      code = 198;
    }
    std::size_t done = 0;
    // A write to a pipe may take only part of the message. The parent reads while the child still
    // runs, so a message larger than the pipe's buffer gets through.
    while (done < message.size()) {
      ssize_t n = ::write(fds[1], message.data() + done, message.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(code & 0xFF);
  }
  ::close(fds[1]);
  ChildResult result;
  long long deadline = NowMs() + timeoutMs;
  char buffer[4096];
  // Reads until end of file or the deadline. The parent has closed its own write end by now; with
  // that open, read would never report the end.
  for (;;) {
    long long left = deadline - NowMs();
    if (left <= 0) {
      result.timedOut = true;
      break;
    }
    pollfd p = {fds[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    // When poll runs out of time, the loop goes round once more and the deadline test above
    // records the time-out.
    if (ready <= 0) continue;
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the child has ended (or closed its end)
    result.message.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // The kill must come before the wait, or a hanging child would block waitpid for good.
  if (result.timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    // A child that exits between the deadline and the kill still counts as timed out, though its
    // code is kept.
    result.exited = !result.timedOut;
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

ChildResult RunCommandAs(const Board& board, const Command& command, const Identity& who, int timeoutMs) {
  return InChild(
      [&](std::string& message) {
        Outcome out = RunCommand(board, command);
        message = out.report;
        return out.code;
      },
      &who, timeoutMs);
}

// The hook is found under the value read_ had before this read, and runs before the key is
// fetched. The counter moves first, so a hook that throws isn't run again by the next read.
Key HookedTerminal::ReadKey() {
  auto it = hooks_.find(read_);
  ++read_;
  if (it != hooks_.end()) it->second();
  return ScriptedTerminal::ReadKey();
}

// The base class runs first, and the step logged is the count it leaves behind. The operation is
// logged whatever result the base gives.
int OpLog::BeforeOperation(FileOp op, const std::string& path) {
  int result = CountingFaults::BeforeOperation(op, path);
  LoggedOp entry;
  entry.step = count;
  entry.op = op;
  entry.path = Normal(path);
  ops.push_back(entry);
  if (onStep) onStep(ops.back());
  return result;
}

HostStatus OpLog::Open(const std::string& path, OpenMode mode, bool followLinks, uint32_t newMode, HostHandle& handle) {
  // The base call reaches BeforeOperation, which appends the entry; its place is noted beforehand
  // so that the details can be filled in afterwards. If nothing was logged, nothing is filled in.
  std::size_t at = ops.size();
  HostStatus status = FaultInjector::Open(path, mode, followLinks, newMode, handle);
  if (at < ops.size()) ops[at].openMode = mode;
  // WriteAt gets only a handle, so the mode is kept here for it. A handle number used again takes
  // the mode of its latest open.
  if (status.ok()) modes_[handle] = mode;
  return status;
}

HostStatus OpLog::WriteAt(HostHandle handle, uint64_t offset, const uint8_t* data, std::size_t count_,
                          std::size_t& written) {
  std::size_t at = ops.size();
  HostStatus status = FaultInjector::WriteAt(handle, offset, data, count_, written);
  if (at < ops.size()) {
    auto mode = modes_.find(handle);
    if (mode != modes_.end()) ops[at].openMode = mode->second;
    ops[at].offset = offset;
    // These are the bytes asked for, not the number written, since Torn needs the whole intended
    // change.
    ops[at].count = count_;
    ops[at].bytes.assign(data, data + count_);
  }
  return status;
}

HostStatus OpLog::Truncate(HostHandle handle, uint64_t size) {
  std::size_t at = ops.size();
  HostStatus status = FaultInjector::Truncate(handle, size);
  // For a truncation the offset field holds the new size, which is how Torn reads it.
  if (at < ops.size()) ops[at].offset = size;
  return status;
}

// Logs one undisturbed run per command name and keeps it, as ReferenceOf does with the files. The
// step numbers suit KillAt when it runs the same command on a board of the same layout.
const std::vector<LoggedOp>& StepsOf(const Command& command) {
  static std::map<std::string, std::vector<LoggedOp>> cache;
  auto it = cache.find(command.name);
  if (it != cache.end()) return it->second;
  Board board(command.layout);
  OpLog log;
  Outcome out = RunCommand(board, command, {&log});
  if (out.code != 0) throw std::runtime_error(std::string(command.name) + " fails on a plain board: " + out.report);
  return cache.emplace(command.name, log.ops).first->second;
}

// Compares the last part of the path only, so equal names in gym and lord are not told apart. The
// pointer leads into ops and is valid only while that vector is unchanged; null means no write or
// truncation of the file.
const LoggedOp* FirstChange(const std::vector<LoggedOp>& ops, const std::string& name) {
  for (const LoggedOp& op : ops) {
    if ((op.op == FileOp::kWrite || op.op == FileOp::kTruncate) && BaseName(op.path) == name) return &op;
  }
  return nullptr;
}

// Runs in a child because the process itself is to die at the step. The board's files stay on disk
// as they were at that moment, for RecoverBoard to work on.
ChildResult KillAt(const Board& board, const Command& command, long step) {
  return InChild([&](std::string& message) {
    CountingFaults faults;
    faults.failAt = step;
    faults.kill = true;
    Outcome out = RunCommand(board, command, {&faults});
    message = out.report;
    return out.code;
  });
}

std::vector<uint8_t> Torn(std::vector<uint8_t> bytes, const LoggedOp& change) {
  if (change.op == FileOp::kTruncate) {
    // Stops halfway between the old and the new size: cutting 100 bytes to 40 leaves 70, and
    // growing 10 to 30 gives 20 with zeros added.
    bytes.resize((bytes.size() + static_cast<std::size_t>(change.offset)) / 2, 0);
    return bytes;
  }
  // An append lands at the end of the file whatever offset was passed.
  std::size_t at = change.openMode == OpenMode::kAppend ? bytes.size() : static_cast<std::size_t>(change.offset);
  if (bytes.size() < at + change.count) bytes.resize(at + change.count, 0);
  // Half of the bytes that the write changes reached the disk (the first
  // half of them); the rest of its place holds what it held before (zeros
  // where the write extended the file). So the file is neither old nor new
  // wherever the write changes more than one byte.
  std::vector<std::size_t> differing;
  // With ABCD on disk and AXYZ written over it, places 1, 2 and 3 differ; 3 / 2 = 1 of them is
  // applied, giving AXCD. If a single byte differs, none is applied and the old content remains.
  for (std::size_t i = 0; i < change.count; ++i) {
    if (bytes[at + i] != change.bytes[i]) differing.push_back(i);
  }
  for (std::size_t k = 0; k < differing.size() / 2; ++k) bytes[at + differing[k]] = change.bytes[differing[k]];
  return bytes;
}

// Returns an empty string on success, otherwise what went wrong. The program is started first, and
// the journal check comes before the explicit recoveries, so it judges the start alone.
std::string RecoverBoard(const Board& board, bool upgrade, HostFiles* host) {
  Outcome start = RunKeys(board, upgrade ? "N" : "Q", upgrade, {host});
  if (start.code != 0) return "the start after the crash ends with " + std::to_string(start.code) + ": " + start.report;
  if (!JournalsIn(board.gym()).empty()) return "the start left a journal in the module's directory";
  try {
    FileServices files(board.gym(), host);
    files.Recover(DosName("lord/3RDPARTY.DAT"));
    files.Recover(DosName("lord/LOGNOW.TXT"));
  } catch (const FileError& e) {
    return FailureReport("recovery", e);
  }
  return "";
}

// Names are relative to the gym directory: gym/A.DAT becomes A.DAT, and lord/LOGNOW.TXT becomes
// ..\lord\LOGNOW.TXT.
std::string DosName(const std::string& boardFile) {
  if (boardFile.rfind("gym/", 0) == 0) return boardFile.substr(4);
  return "..\\" + boardFile.substr(0, boardFile.find('/')) + "\\" + BaseName(boardFile);
}

// Works on the text alone, without resolving links: a/./b// becomes a/b. The size test below keeps
// the root "/" from becoming empty.
std::string Normal(const std::string& path) {
  if (path.empty()) return path;
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

// Describes a link itself, never its target. If lstat fails for whatever reason, the default facts
// come back.
FileFacts FactsOf(const std::string& path) {
  FileFacts f;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return f;
  f.exists = true;
  f.isLink = S_ISLNK(st.st_mode);
  f.isRegular = S_ISREG(st.st_mode);
  f.device = st.st_dev;
  f.inode = st.st_ino;
  f.owner = st.st_uid;
  f.group = st.st_gid;
  f.mode = st.st_mode & 07777;
  f.links = st.st_nlink;
  f.mtime = st.st_mtim;
  if (f.isLink) {
    char target[4096];
    ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    // readlink adds no terminating zero, so the length has to come from n.
    if (n > 0) f.linkTarget.assign(target, static_cast<std::size_t>(n));
  } else {
    f.acl = XattrOf(path, "system.posix_acl_access");
    f.xattr = XattrOf(path, "user.board");
  }
  // Content is read from regular files only; opening a pipe, for instance, could block.
  if (f.isRegular) f.bytes = ReadBytes(path);
  return f;
}

// The inode is included so that a file replaced by a new one of the same name shows up even when
// all else agrees. Content, device and modification time are left out.
std::string KeptFacts(const FileFacts& f) {
  std::ostringstream text;
  text << "inode " << f.inode << ", owner " << f.owner << ":" << f.group << ", mode 0" << std::oct << f.mode << std::dec
       << ", " << f.links << " link(s), ACL " << (f.acl.empty() ? "none" : Hex(f.acl)) << ", user.board "
       << (f.xattr.empty() ? "none" : f.xattr) << (f.isLink ? ", a link to " + f.linkTarget : "");
  return text.str();
}

// Builds the 4-byte version and five 8-byte entries, 44 bytes in all. Mode 0640 gives the owner 6,
// the named user 4, the group and the mask 4, and others 0. The mask caps the named user, so a
// mode without group read leaves that user no effective access.
void AddAclAndMark(const std::string& path, uid_t user, mode_t mode) {
  // The kernel's ACL layout: a version, then entries of tag, permissions
  // and id, little-endian, sorted by tag.
  std::string acl;
  auto put16 = [&](uint16_t v) {
    acl.push_back(static_cast<char>(v & 0xFF));
    acl.push_back(static_cast<char>(v >> 8));
  };
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) acl.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto entry = [&](uint16_t tag, uint16_t perm, uint32_t id) {
    put16(tag);
    put16(perm);
    put32(id);
  };
  const uint32_t kNoId = 0xFFFFFFFFu;
  put32(2);
  entry(0x01, (mode >> 6) & 7, kNoId);  // the owner
  entry(0x02, 4, user);                 // the named user: read
  entry(0x04, (mode >> 3) & 7, kNoId);  // the owning group
  entry(0x10, (mode >> 3) & 7, kNoId);  // the mask
  entry(0x20, mode & 7, kNoId);         // others
  if (::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) Fail("ACL of " + path);
  // On a file with such an ACL, chmod puts the group bits into the mask. Here they equal the bits
  // already there, so the entries stay as built, while mode bits above 0777, which an ACL can't
  // hold, are set too.
  if (::chmod(path.c_str(), mode) != 0) Fail("chmod " + path);
  if (::setxattr(path.c_str(), "user.board", "keep", 4, 0) != 0) Fail("user.board of " + path);
}

// The file must exist; it is neither created nor cut, and bytes outside the range stay. A short
// write counts as a failure.
void PokeBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) Fail("open " + path);
  ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
  ::close(fd);
  if (n != static_cast<ssize_t>(bytes.size())) Fail("pwrite " + path);
}

void AppendBytes(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) Fail("open " + path);
  ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) Fail("append " + path);
}

std::string TextOf(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The extension is compared without regard to case, but names are returned as they stand on disk,
// in no set order. A directory that can't be opened gives an empty list.
std::vector<std::string> JournalsIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ignored)) {
    std::string name = entry.path().filename().string();
    if (name.size() >= 4) {
      std::string ext = name.substr(name.size() - 4);
      for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (ext == ".TJ$") names.push_back(name);
    }
  }
  return names;
}

// The lock belongs to this open of the file, not to the process, so it also conflicts with other
// opens in the same process. The request doesn't wait: if the file can't be opened or another lock
// is in the way, held_ tells the caller.
HeldLock::HeldLock(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDWR);
  if (fd_ < 0) return;
  // The zeroed start and length cover the whole file however far it grows, and this kind of lock
  // requires a zero l_pid.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  held_ = ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
}

HeldLock::~HeldLock() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Takes over the descriptor and closes it after the end of file or an error.
std::string Slurp(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

}  // namespace

// Runs the executable in dir, with both output streams captured. If a pipe or the fork fails, a
// default result comes back. The child reports its own failures as 97 for the identity, 96 for the
// directory and 95 for the exec.
BinaryRun RunTorval(const std::string& dir, const std::vector<std::string>& args, const Identity* as, mode_t mask) {
  // Everything the child needs is made before the fork: the tests run this
  // from several threads at once, and a child of a threaded process may
  // not allocate (another thread may have held the allocator's lock).
  std::vector<char*> argv{const_cast<char*>(TORVAL_PATH)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // The pipe ends must go too, now that they are duplicated onto 1 and 2: a write end kept open
    // past its use would keep a reader from seeing the end of its stream.
    for (int fd = 3; fd < 64; ++fd) ::close(fd);
    ::umask(mask);
    if (as != nullptr && (::setgroups(as->groups.size(), as->groups.data()) != 0 ||
                          ::setresgid(as->gid, as->gid, as->gid) != 0 || ::setresuid(as->uid, as->uid, as->uid) != 0)) {
      ::_exit(97);
    }
    // Entered after the change of user, so that user needs access to the directory.
    if (::chdir(dir.c_str()) != 0) ::_exit(96);
    ::execv(TORVAL_PATH, argv.data());
    ::_exit(95);
  }
  ::close(out[1]);
  ::close(err[1]);
  BinaryRun run;
  // Both streams are drained at once. Reading one to its end first could leave the child blocked
  // on the other's full pipe, with neither side moving.
  std::thread reader([&] { run.out = Slurp(out[0]); });
  run.err = Slurp(err[0]);
  reader.join();
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return run;
  // Death by a signal is reported as the shell does it: signal 9 gives 137.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace gym
