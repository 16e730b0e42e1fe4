// The file services, written once over the host primitives: error numbers
// and reports, host names, opening with the link and kind checks, locks,
// the journaled change in place, appends, new files and markers, the
// recovery of journals that a crash left, and the text-file rules.
#include "files/files.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "files/journal.h"

const char* DosErrorName(int number) {
  switch (number) {
    case kErrorFileNotFound: return "file not found";
    case kErrorPathNotFound: return "path not found";
    case kErrorTooManyOpenFiles: return "too many open files";
    case kErrorAccessDenied: return "access denied";
    case kErrorInsufficientMemory: return "insufficient memory";
    case kErrorInvalidData: return "invalid data";
    case kErrorInvalidDrive: return "invalid drive";
    case kErrorNotSameDevice: return "cannot move to another drive";
    case kErrorGeneralFailure: return "general failure";
    case kErrorLockViolation: return "lock violation";
    case kErrorRead: return "disk read error";
    case kErrorWrite: return "disk write error";
    case kErrorWriteProtected: return "disk is write-protected";
    default: return "error";
  }
}

FileError::FileError(int number_, FileOp op_, std::string verb_, std::string fileName_, std::string detail_)
    : std::runtime_error("error " + std::to_string(number_) + " " + verb_ + " " + fileName_),
      number(number_),
      op(op_),
      operation(std::move(verb_)),
      fileName(std::move(fileName_)),
      detail(std::move(detail_)) {}

namespace {

// A name as it can stand in the report: every byte outside printable ASCII
// (control bytes, escape sequences, code page 437 letters) as \xHH, so that
// a name taken from a data file can neither break the report's one line nor
// send a control sequence to the terminal.
std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      shown.push_back(c);
    } else {
      shown += "\\x";
      shown.push_back(kHex[b >> 4]);
      shown.push_back(kHex[b & 0x0F]);
    }
  }
  return shown;
}

// How often an interrupted call is tried before it counts as failed.
constexpr int kMaxInterruptedTries = 100;
constexpr int kLockPollMs = 10;
constexpr uint8_t kCtrlZByte = 0x1A;
constexpr std::size_t kCtrlZTail = 128;

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
      return false;
    }
  }
  return true;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && EqualIgnoringCase(text.substr(text.size() - tail.size()), tail);
}

std::string::size_type LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// The directory part of a host path ("." for a bare name).
std::string DirOf(const std::string& path) {
  std::string::size_type cut = LastSeparator(path);
  if (cut == std::string::npos) return ".";
  if (cut == 0) return path.substr(0, 1);
  if (cut == 2 && path[1] == ':') return path.substr(0, 3);
  return path.substr(0, cut);
}

std::string BaseOf(const std::string& path) {
  std::string::size_type cut = LastSeparator(path);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The journal's name for a file's name (host or DOS): the same directory
// and stem, the extension TJ$.
std::string JournalNameOf(const std::string& path) {
  std::string::size_type cut = LastSeparator(path);
  std::string dir = cut == std::string::npos ? "" : path.substr(0, cut + 1);
  std::string base = BaseOf(path);
  std::string::size_type dot = base.find('.');
  return dir + base.substr(0, dot) + "." + kJournalExtension;
}

bool SameFile(const FileInfo& a, const FileInfo& b) { return a.device == b.device && a.inode == b.inode; }

// A file name without its extension.
std::string StemOf(const std::string& name) { return name.substr(0, name.find('.')); }

}  // namespace

std::string FailureReport(const std::string& program, const FileError& error) {
  std::string line = program + ": error " + std::to_string(error.number) + " (" + DosErrorName(error.number) + ") " +
                     error.operation + " " + error.fileName;
  if (!error.detail.empty()) line += ": " + error.detail;
  if (error.outcome) {
    switch (*error.outcome) {
      case ChangeOutcome::kNotChanged: line += "; " + error.fileName + " was not changed"; break;
      case ChangeOutcome::kChanged: line += "; " + error.fileName + " was changed"; break;
      case ChangeOutcome::kUndoneAtNextStart:
        line += "; " + error.fileName + " was changed, and the next start undoes the change";
        break;
    }
  }
  return Printable(line);
}

int UncaughtFailure(const std::string& program, std::exception_ptr error, std::string& report) {
  int number = kErrorGeneralFailure;
  std::string what;
  try {
    std::rethrow_exception(error);
  } catch (const FileError& e) {
    report = FailureReport(program, e);
    return e.number;
  } catch (const std::bad_alloc&) {
    number = kErrorInsufficientMemory;
  } catch (const std::length_error&) {
    number = kErrorInsufficientMemory;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "an unknown exception";
  }
  std::string line = program + ": error " + std::to_string(number) + " (" + DosErrorName(number) + ")";
  if (!what.empty()) line += ": " + what;
  report = Printable(line);
  return number;
}

std::string ByteCount(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

std::vector<uint8_t> FileReader::ReadAll() {
  uint64_t size = Size();
  std::vector<uint8_t> bytes = ReadAt(0, static_cast<std::size_t>(std::min<uint64_t>(size, kMaxReadBytes + 1)));
  if (bytes.size() > kMaxReadBytes) {
    throw FileError(kErrorRead, FileOp::kRead, "reading", Name(),
                    "the file has " + ByteCount(size) + ", more than the " + std::to_string(kMaxReadBytes) +
                        " that are read at most");
  }
  return bytes;
}

FileChange FileChange::Between(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to) {
  FileChange change;
  std::size_t common = std::min(from.size(), to.size());
  std::size_t first = 0;
  while (first < common && from[first] == to[first]) ++first;
  if (first < to.size()) {
    change.writes.push_back({first, std::vector<uint8_t>(to.begin() + static_cast<std::ptrdiff_t>(first), to.end())});
  }
  if (from.size() != to.size()) change.newSize = to.size();
  return change;
}

// An open file of the services: closed (and so unlocked) when it goes.
struct FileServices::Opened {
  Opened(HostFiles& host_, std::string hostPath_, std::string dosName_)
      : host(host_), hostPath(std::move(hostPath_)), dosName(std::move(dosName_)) {}
  ~Opened() {
    if (handle != kNoHandle) (void)host.Close(handle);
  }
  HostFiles& host;
  std::string hostPath;
  std::string dosName;
  HostHandle handle = kNoHandle;
  FileInfo info;  // of the open file
};

class FileServices::Reader : public FileReader {
 public:
  Reader(FileServices& services, Opened& file) : services_(services), file_(file) {}
  const std::string& Name() const override { return file_.dosName; }
  uint64_t Size() override {
    FileInfo info;
    services_.Retrying(FileOp::kStat, "reading", file_.dosName,
                       [&] { return file_.host.StatHandle(file_.handle, info); });
    return info.size;
  }
  std::vector<uint8_t> ReadAt(uint64_t offset, std::size_t count) override {
    std::vector<uint8_t> bytes(count);
    std::size_t done = 0;
    while (done < count) {
      std::size_t got = 0;
      services_.Retrying(FileOp::kRead, "reading", file_.dosName, [&] {
        return file_.host.ReadAt(file_.handle, offset + done, bytes.data() + done, count - done, got);
      });
      if (got == 0) break;
      done += got;
    }
    bytes.resize(done);
    return bytes;
  }

 private:
  FileServices& services_;
  Opened& file_;
};

FileServices::FileServices(std::string currentDir, HostFiles* host)
    : currentDir_(std::move(currentDir)),
      ownHost_(host == nullptr ? MakeHostFiles() : nullptr),
      host_(host == nullptr ? ownHost_.get() : host) {}

FileServices::~FileServices() = default;

bool FileServices::Trusted(uint32_t owner) const {
  return !host_->EnforcesOwners() || owner == host_->UserId() || owner == 0;
}

void FileServices::ActAsOwnerOfModuleDirectory() {
  std::string who;
  HostStatus status = host_->ActAsOwnerOf(currentDir_, who);
  if (!status.ok()) {
    throw FileError(status.number, FileOp::kStat, "taking the rights of the owner of", currentDir_, status.detail);
  }
  actingAs_ = who;
}

void FileServices::ActAsItself() {
  host_->ActAsItself();
  actingAs_.clear();
}

void FileServices::Retrying(FileOp op, const std::string& verb, const std::string& dosName,
                            const std::function<HostStatus()>& call) {
  HostStatus status;
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::milliseconds(lockWaitMs_);
  WaitTold told{lockWait_};
  for (int tries = 0; tries < kMaxInterruptedTries;) {
    status = call();
    if (status.number == kErrorLockViolation && (op == FileOp::kRead || op == FileOp::kWrite) &&
        (lockWaitMs_ == kWaitForever || std::chrono::steady_clock::now() < deadline)) {
      // Where locks keep others out, a read or write waits for another
      // program's change to end, as a change waits for the lock.
      KeepWaiting(dosName, start, told);
      continue;
    }
    if (status.number != kInterrupted) break;
    ++tries;
    if (breakCheck_) breakCheck_();
  }
  if (status.ok()) return;
  if (status.number == kInterrupted) {
    int number = (op == FileOp::kRead || op == FileOp::kOpen || op == FileOp::kStat) ? kErrorRead : kErrorWrite;
    throw FileError(number, op, verb, dosName,
                    "the call was interrupted " + std::to_string(kMaxInterruptedTries) + " times in a row");
  }
  if (status.lacksRights && !actingAs_.empty()) {
    // The host checked the access as the board's user: the report says so.
    throw FileError(status.number, op, verb, dosName,
                    "permission denied for " + actingAs_ + ", the owner of the module directory");
  }
  throw FileError(status.number, op, verb, dosName, status.detail);
}

void FileServices::WriteAll(HostHandle handle, uint64_t offset, const std::vector<uint8_t>& bytes,
                            const std::string& dosName) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t written = 0;
    Retrying(FileOp::kWrite, "writing", dosName,
             [&] { return host_->WriteAt(handle, offset + done, bytes.data() + done, bytes.size() - done, written); });
    // A write that stores nothing means a full disk.
    if (written == 0) throw FileError(kErrorWrite, FileOp::kWrite, "writing", dosName, "the disk is full");
    done += written;
  }
}

std::string FileServices::HostPath(const std::string& dosName) const {
  if (dosName.find('\0') != std::string::npos) {
    throw FileError(kErrorPathNotFound, FileOp::kOpen, "opening", dosName, "the name holds a NUL byte");
  }
  const char sep = host_->Separator();
  std::string name = dosName;
  if (sep == '/') std::replace(name.begin(), name.end(), '\\', '/');
  std::string path;
  std::string rest;
  bool hasDrive = name.size() >= 2 && name[1] == ':' && IsDriveLetter(name[0]);
  if (drives_ && hasDrive) {
    char letter = AsciiUpper(name[0]);
    const std::optional<std::string>& mapped = (*drives_)[static_cast<std::size_t>(letter - 'A')];
    if (!mapped) {
      throw FileError(kErrorInvalidDrive, FileOp::kOpen, "opening", dosName,
                      std::string("drive ") + letter + ": is not mapped in " + kDriveVariable);
    }
    path = *mapped;
    // A drive's root keeps its separator: "D:" alone names D's current directory.
    while (path.size() > 1 && (path.back() == '/' || path.back() == sep) && !(path.size() == 3 && path[1] == ':')) {
      path.pop_back();
    }
    rest = name.substr(2);
    while (!rest.empty() && (rest[0] == '/' || rest[0] == sep)) rest.erase(0, 1);
  } else if (host_->IsAbsolute(name)) {
    if (host_->IgnoresCase()) return name;
    path = "";
    rest = name.substr(1);
  } else {
    path = currentDir_;
    rest = name;
  }
  if (host_->IgnoresCase()) {
    // The host matches letter case itself: the name is joined as it is.
    if (path.empty()) return rest;
    char last = path.back();
    bool ended = last == '/' || last == sep || last == ':';
    return rest.empty() ? path : path + (ended ? "" : std::string(1, sep)) + rest;
  }
  // Walk the components; where one does not exist exactly, take an entry
  // that differs only in letter case (the first in byte order). Once one is
  // missing, the rest keep the program's spelling.
  bool resolving = true;
  std::string::size_type start = 0;
  while (start <= rest.size()) {
    std::string::size_type slash = rest.find('/', start);
    std::string component = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!component.empty()) {
      std::string candidate = path + "/" + component;
      FileInfo info;
      if (resolving && component != "." && component != ".." &&
          (!host_->Stat(candidate, false, info).ok() || info.kind == FileKind::kMissing)) {
        std::vector<std::string> names;
        std::string found;
        if (host_->List(path.empty() ? "/" : path, names).ok()) {
          for (const std::string& entry : names) {
            if (EqualIgnoringCase(entry, component) && (found.empty() || entry < found)) found = entry;
          }
        }
        if (!found.empty()) {
          candidate = path + "/" + found;
        } else {
          resolving = false;
        }
      }
      path = candidate;
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (!name.empty() && name.back() == '/') path += "/";
  return path.empty() ? "/" : path;
}

std::unique_ptr<FileServices::Opened> FileServices::OpenChecked(const std::string& dosName, OpenMode mode) {
  const std::string verb = "opening";
  auto file = std::make_unique<Opened>(*host_, HostPath(dosName), dosName);
  const std::string& path = file->hostPath;
  FileInfo named;
  Retrying(FileOp::kStat, verb, dosName, [&] { return host_->Stat(path, false, named); });
  FileInfo target = named;
  bool link = named.kind == FileKind::kLink;
  if (link) {
    // A link is followed only where nobody else could have turned it:
    // it belongs to the user the work is done as, to the super-user, or
    // to the owner of the file it names.
    Retrying(FileOp::kStat, verb, dosName, [&] { return host_->Stat(path, true, target); });
    if (!Trusted(named.owner) && (target.kind == FileKind::kMissing || named.owner != target.owner)) {
      FileError refused(kErrorAccessDenied, FileOp::kOpen, verb, dosName,
                        "it is a symbolic link of user " + std::to_string(named.owner) +
                            " to a file of another user; it is not followed");
      refused.refusal = Refusal::kLinkNotFollowed;
      throw refused;
    }
  }
  if (target.kind == FileKind::kDirectory) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, verb, dosName, "it is a directory");
  }
  Retrying(FileOp::kOpen, verb, dosName, [&] { return host_->Open(path, mode, link, 0, file->handle); });
  Retrying(FileOp::kStat, verb, dosName, [&] { return host_->StatHandle(file->handle, file->info); });
  if (file->info.kind != FileKind::kRegular) {
    FileError refused(kErrorAccessDenied, FileOp::kOpen, verb, dosName, "it is not a regular file");
    refused.refusal = Refusal::kNotRegular;
    throw refused;
  }
  // What was opened must be what was looked at: a name swapped meanwhile
  // for a link, another file or a hard link of another file is refused.
  if (!SameFile(file->info, target)) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, verb, dosName,
                    link ? "the link was changed while it was opened" : "the file was replaced while it was opened");
  }
  // A file with no write permission for anyone is read-only as DOS means
  // it, also for a super-user whom the host would let write.
  if (mode != OpenMode::kRead && (file->info.mode & 0222) == 0) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, verb, dosName, "the file is read-only");
  }
  return file;
}

void FileServices::LockExclusive(Opened& file) {
  auto start = std::chrono::steady_clock::now();
  WaitTold told{lockWait_};
  for (;;) {
    bool acquired = false;
    Retrying(FileOp::kLock, "locking", file.dosName, [&] { return host_->TryLock(file.handle, true, acquired); });
    if (acquired) return;
    auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (lockWaitMs_ != kWaitForever && waitedMs.count() >= lockWaitMs_) {
      throw FileError(kErrorLockViolation, FileOp::kLock, "locking", file.dosName,
                      "another program is changing the file (waited " + std::to_string(lockWaitMs_) + " ms)");
    }
    KeepWaiting(file.dosName, start, told);
  }
}

void FileServices::KeepWaiting(const std::string& dosName, std::chrono::steady_clock::time_point start,
                               WaitTold& told) {
  if (breakCheck_) breakCheck_();
  auto waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (lockWait_ != nullptr && (told.told || waitedMs.count() >= kLockNoticeAfterMs)) {
    told.told = true;
    if (!lockWait_->Waiting(dosName)) {
      FileError error(kErrorLockViolation, FileOp::kLock, "locking", dosName,
                      "another program is changing the file, and the wait was given up");
      error.gaveUp = true;
      throw error;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
}

namespace {

// How one file under a journal compares with the change's old and new
// content, byte by byte over the change's regions.
struct FileState {
  bool untouched = true;  // every byte is the old one: the change never began
  bool reached = true;    // every byte is the new one: the change is whole
  bool foreign = false;   // a byte that is neither: another program wrote it
  bool appended = false;  // bytes behind both lengths: another program's
  uint64_t size = 0;
  uint64_t oldLength = 0;
  uint64_t newLength = 0;
  // What each entry's region holds now, in the order of the entries.
  std::vector<std::vector<uint8_t>> now;
};

// The byte at i of bytes, when there is one, equals the byte at i of now, or
// both are missing.
bool Matches(const std::vector<uint8_t>& now, const std::vector<uint8_t>& bytes, std::size_t i) {
  bool inNow = i < now.size();
  bool inBytes = i < bytes.size();
  return inNow == inBytes && (!inNow || now[i] == bytes[i]);
}

}  // namespace

std::vector<RecoveryNote::Settled> FileServices::Settle(const std::vector<Opened*>& files,
                                                        const std::vector<JournalEntry>& entries, bool preferUndo) {
  // The distinct files, in order, and the state of each.
  std::vector<Opened*> distinct;
  for (Opened* f : files) {
    if (f != nullptr && std::find(distinct.begin(), distinct.end(), f) == distinct.end()) distinct.push_back(f);
  }
  std::vector<FileState> states(distinct.size());
  std::vector<RecoveryNote::Settled> settled(distinct.size(), RecoveryNote::Settled::kNotBegun);
  bool anyForeign = false, allReached = true, allUntouched = true;
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    Opened& file = *distinct[k];
    FileState& st = states[k];
    Reader reader(*this, file);
    st.size = reader.Size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (files[i] != &file) continue;
      const JournalEntry& e = entries[i];
      if (e.kind == JournalEntry::Kind::kAppend) {
        settled[k] = UndoAppend(file, e);
        st.now.emplace_back();
        continue;
      }
      st.oldLength = e.oldLength;
      st.newLength = e.newLength;
      std::size_t span = std::max(e.bytes.size(), e.newBytes.size());
      st.now.push_back(reader.ReadAt(e.offset, span));
      const std::vector<uint8_t>& now = st.now.back();
      for (std::size_t b = 0; b < span; ++b) {
        bool old = Matches(now, e.bytes, b);
        bool added = e.newKnown && Matches(now, e.newBytes, b);
        // Where the change extended the file, a power cut can leave the new
        // length with zeros in place of the bytes.
        bool hole = b >= e.bytes.size() && b < now.size() && now[b] == 0;
        st.untouched = st.untouched && old;
        st.reached = st.reached && added;
        if (!old && !added && !hole && e.newKnown) st.foreign = true;
      }
      if (!e.newKnown) st.reached = false;
    }
    st.untouched = st.untouched && st.size == st.oldLength;
    st.appended = st.size > std::max(st.oldLength, st.newLength);
    anyForeign = anyForeign || st.foreign;
    allReached = allReached && st.reached;
    allUntouched = allUntouched && st.untouched;
  }
  bool onlyAppends = std::all_of(entries.begin(), entries.end(),
                                 [](const JournalEntry& e) { return e.kind == JournalEntry::Kind::kAppend; });
  if (onlyAppends || allUntouched) return settled;
  if (!anyForeign && allReached && !preferUndo) {
    for (std::size_t k = 0; k < distinct.size(); ++k) settled[k] = RecoveryNote::Settled::kKept;
    return settled;
  }
  // Another program has written inside the change's regions since: its
  // bytes stay, and so does the rest of that file; the other files are
  // completed, so that the files of one change stay together. Otherwise every
  // file is put back, never over bytes that were appended behind it.
  bool forward = anyForeign;
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    Opened& file = *distinct[k];
    FileState& st = states[k];
    if (st.foreign) {
      settled[k] = RecoveryNote::Settled::kOthersSince;
      continue;
    }
    settled[k] = forward ? RecoveryNote::Settled::kKept
                         : (st.untouched ? RecoveryNote::Settled::kNotBegun : RecoveryNote::Settled::kUndone);
    if (st.untouched && !forward) continue;
    uint64_t length = forward ? st.newLength : st.oldLength;
    bool setLength = !st.appended && st.size != length;
    if (setLength && st.size < length) {
      Retrying(FileOp::kTruncate, "writing", file.dosName, [&] { return host_->Truncate(file.handle, length); });
    }
    std::size_t n = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (files[i] != &file) continue;
      const std::vector<uint8_t>& now = st.now[n++];
      const std::vector<uint8_t>& want = forward ? entries[i].newBytes : entries[i].bytes;
      // Each run of bytes that differ from what is wanted is written back.
      std::size_t b = 0;
      while (b < want.size()) {
        if (Matches(now, want, b)) {
          ++b;
          continue;
        }
        std::size_t end = b;
        while (end < want.size() && !Matches(now, want, end)) ++end;
        WriteAll(file.handle, entries[i].offset + b,
                 std::vector<uint8_t>(want.begin() + static_cast<std::ptrdiff_t>(b),
                                      want.begin() + static_cast<std::ptrdiff_t>(end)),
                 file.dosName);
        b = end;
      }
    }
    if (setLength && st.size > length) {
      Retrying(FileOp::kTruncate, "writing", file.dosName, [&] { return host_->Truncate(file.handle, length); });
    }
    Retrying(FileOp::kFlush, "writing", file.dosName, [&] { return host_->Flush(file.handle); });
  }
  return settled;
}

RecoveryNote::Settled FileServices::UndoAppend(Opened& file, const JournalEntry& entry) {
  // An append that reached the file whole stays. One that was torn is
  // removed where nothing else can be behind the old end: the bytes there
  // are a beginning of ours, or exactly as many as ours were (a power cut
  // can leave the length of a write without all of its bytes). Anything
  // else may be another program's append after a crash that came before
  // ours (its bytes can begin like ours): it stays.
  Reader reader(*this, file);
  uint64_t size = reader.Size();
  if (size <= entry.oldLength) return RecoveryNote::Settled::kNotBegun;
  std::vector<uint8_t> there = reader.ReadAt(entry.oldLength, entry.bytes.size());
  if (there == entry.bytes) return RecoveryNote::Settled::kKept;
  bool beginning =
      std::equal(there.begin(), there.end(), entry.bytes.begin()) && size == entry.oldLength + there.size();
  bool wholeLength = size == entry.oldLength + entry.bytes.size();
  if (!beginning && !wholeLength) return RecoveryNote::Settled::kOthersSince;
  Retrying(FileOp::kTruncate, "writing", file.dosName, [&] { return host_->Truncate(file.handle, entry.oldLength); });
  Retrying(FileOp::kFlush, "writing", file.dosName, [&] { return host_->Flush(file.handle); });
  return RecoveryNote::Settled::kUndone;
}

void FileServices::RecoverJournal(const std::string& journalHost, const std::string& journalDos,
                                  const std::vector<Opened*>& held) {
  FileInfo named;
  Retrying(FileOp::kStat, "opening", journalDos, [&] { return host_->Stat(journalHost, false, named); });
  if (named.kind == FileKind::kMissing) return;
  if (named.kind == FileKind::kDirectory) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, "opening", journalDos,
                    "a directory stands where a journal belongs");
  }
  if (named.kind != FileKind::kRegular) {
    // A link or a pipe planted under a journal's name is removed itself,
    // never followed or read.
    Retrying(FileOp::kDelete, "deleting", journalDos, [&] { return host_->Delete(journalHost); });
    return;
  }
  Opened journal(*host_, journalHost, journalDos);
  HostStatus opened = host_->Open(journalHost, OpenMode::kReadWrite, false, 0, journal.handle);
  if (opened.lacksRights) {
    // Another user's file, which the user the work is done as may read but
    // not write: read, and removed when it is no journal. One that its
    // maker still holds locked is left to that program.
    Retrying(FileOp::kOpen, "opening", journalDos,
             [&] { return host_->Open(journalHost, OpenMode::kRead, false, 0, journal.handle); });
    bool acquired = false;
    Retrying(FileOp::kLock, "locking", journalDos, [&] { return host_->TryLock(journal.handle, false, acquired); });
    if (!acquired) return;
  } else {
    if (!opened.ok()) {
      Retrying(FileOp::kOpen, "opening", journalDos,
               [&] { return host_->Open(journalHost, OpenMode::kReadWrite, false, 0, journal.handle); });
    }
    // A program that is still writing its journal holds its lock: wait for
    // it. Once the lock is ours, the journal is either gone (that change was
    // finished) or was left by a crash.
    LockExclusive(journal);
  }
  Retrying(FileOp::kStat, "reading", journalDos, [&] { return host_->StatHandle(journal.handle, journal.info); });
  FileInfo now;
  Retrying(FileOp::kStat, "reading", journalDos, [&] { return host_->Stat(journalHost, false, now); });
  // Only the file that was looked at, and that the name still gives, is
  // read as the journal.
  if (now.kind == FileKind::kMissing || !SameFile(now, journal.info) || !SameFile(named, journal.info)) return;
  if (journal.info.kind != FileKind::kRegular) {
    Retrying(FileOp::kDelete, "deleting", journalDos, [&] { return host_->Delete(journalHost); });
    return;
  }
  Reader reader(*this, journal);
  std::optional<std::vector<JournalEntry>> entries = DecodeJournal(reader.ReadAll());
  // A journal always begins with its own file (the one it is named after).
  if (entries && !EqualIgnoringCase(StemOf(entries->front().name), StemOf(BaseOf(journalHost)))) entries.reset();
  if (!entries && held.empty() && SiblingBusy(journalHost)) {
    // Not (yet) a whole journal, while a program holds a file it may be
    // the journal of: that program is making it. Left to that program.
    return;
  }
  std::string dosDir =
      journalDos.substr(0, LastSeparator(journalDos) == std::string::npos ? 0 : LastSeparator(journalDos) + 1);
  if (entries && !WithinRules(*entries)) {
    // Whole, but for a file or of a length that no change of ours makes:
    // not ours to apply.
    entries.reset();
    notes_.push_back({journalDos, RecoveryNote::Settled::kNoJournal});
  }
  if (entries) {
    std::string dir = DirOf(journalHost);
    std::vector<std::unique_ptr<Opened>> opened;
    std::vector<std::string> names;
    std::vector<Opened*> distinct;
    std::vector<Opened*> targets;
    for (const JournalEntry& entry : *entries) {
      auto seen = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return n == entry.name; });
      if (seen != names.end()) {
        targets.push_back(distinct[static_cast<std::size_t>(seen - names.begin())]);
        continue;
      }
      std::string path = dir + host_->Separator() + entry.name;
      Opened* target = nullptr;
      FileInfo info;
      Retrying(FileOp::kStat, "opening", dosDir + entry.name, [&] { return host_->Stat(path, true, info); });
      // A file removed since has nothing left to undo.
      if (info.kind != FileKind::kMissing) {
        for (Opened* h : held) {
          if (SameFile(h->info, info)) target = h;
        }
        if (target == nullptr) {
          opened.push_back(OpenChecked(dosDir + entry.name, OpenMode::kReadWrite));
          target = opened.back().get();
          // A program that holds the file's lock is changing it and settles
          // this journal itself before it does: leave it to that one.
          bool acquired = false;
          Retrying(FileOp::kLock, "locking", target->dosName,
                   [&] { return host_->TryLock(target->handle, true, acquired); });
          if (!acquired) return;
        }
        // A journal of another user may only undo that user's own files.
        if (!Trusted(journal.info.owner) && journal.info.owner != target->info.owner) {
          throw FileError(kErrorAccessDenied, FileOp::kOpen, "opening", dosDir + entry.name,
                          "its journal " + BaseOf(journalDos) + " belongs to user " +
                              std::to_string(journal.info.owner) + ", not to the owner of " + entry.name +
                              "; it is not applied");
        }
      }
      names.push_back(entry.name);
      distinct.push_back(target);
      targets.push_back(target);
    }
    std::vector<RecoveryNote::Settled> settled = Settle(targets, *entries, false);
    std::size_t k = 0;
    for (Opened* target : distinct) {
      if (target != nullptr) notes_.push_back({target->dosName, settled[k++]});
    }
  }
  // Settled now, or never a whole journal, hence never acted on: removed.
  HostStatus removed = DeleteJournal(journalHost);
  if (!removed.ok()) throw FileError(removed.number, FileOp::kDelete, "deleting", journalDos, removed.detail);
}

bool FileServices::SiblingBusy(const std::string& journalHost) {
  std::string dir = DirOf(journalHost);
  std::string stem = StemOf(BaseOf(journalHost));
  std::vector<std::string> names;
  if (!host_->List(dir, names).ok()) return true;
  for (const std::string& name : names) {
    if (!EqualIgnoringCase(StemOf(name), stem) || EqualIgnoringCase(name, BaseOf(journalHost))) continue;
    Opened sibling(*host_, dir + host_->Separator() + name, name);
    if (!host_->Open(sibling.hostPath, OpenMode::kRead, false, 0, sibling.handle).ok()) continue;
    FileInfo info;
    if (!host_->StatHandle(sibling.handle, info).ok() || info.kind != FileKind::kRegular) continue;
    bool acquired = false;
    // A shared lock is enough to see whether a change holds the file.
    if (!host_->TryLock(sibling.handle, false, acquired).ok() || !acquired) return true;
  }
  return false;
}

void FileServices::RecoverAround(const std::string& host, const std::string& dosName) {
  std::string dir = DirOf(host);
  std::string dosDir = dosName.substr(0, LastSeparator(dosName) == std::string::npos ? 0 : LastSeparator(dosName) + 1);
  std::vector<std::string> journals;
  if (std::find(scannedDirs_.begin(), scannedDirs_.end(), dir) == scannedDirs_.end()) {
    // The first time a directory is touched, every journal in it counts:
    // one that changed several files together is named after the first.
    std::vector<std::string> names;
    if (host_->List(dir, names).ok()) {
      for (const std::string& n : names) {
        if (EndsWithIgnoringCase(n, std::string(".") + kJournalExtension)) journals.push_back(n);
      }
    }
    scannedDirs_.push_back(dir);
  }
  std::string own = BaseOf(JournalNameOf(host));
  if (std::find(journals.begin(), journals.end(), own) == journals.end()) journals.push_back(own);
  for (const std::string& j : journals) {
    RecoverJournal(dir + host_->Separator() + j, dosDir + j, {});
  }
}

void FileServices::Recover(const std::string& dosName) { RecoverAround(HostPath(dosName), dosName); }

std::vector<std::string> FileServices::JournalsBeside(const std::string& dosName) {
  std::string dosDir = dosName.substr(0, LastSeparator(dosName) == std::string::npos ? 0 : LastSeparator(dosName) + 1);
  std::vector<std::string> names, journals;
  std::string host;
  try {
    host = HostPath(dosName);
  } catch (const FileError&) {
    return journals;  // a name on an unmapped drive: no directory to list
  }
  if (!host_->List(DirOf(host), names).ok()) return journals;
  for (const std::string& n : names) {
    if (EndsWithIgnoringCase(n, std::string(".") + kJournalExtension)) journals.push_back(dosDir + n);
  }
  std::sort(journals.begin(), journals.end());
  return journals;
}

bool FileServices::FileExists(const std::string& dosName) {
  std::string path;
  FileInfo named;
  try {
    path = HostPath(dosName);
    if (!host_->Stat(path, false, named).ok()) return false;
  } catch (const FileError&) {
    return false;  // a name on an unmapped drive cannot be opened
  }
  // A link that may not be followed and a pipe or device are refused
  // (OpenChecked throws for them), not taken for a missing file.
  if (named.kind == FileKind::kMissing || named.kind == FileKind::kDirectory) return false;
  if (named.kind == FileKind::kLink) {
    FileInfo target;
    if (!host_->Stat(path, true, target).ok() || target.kind == FileKind::kMissing ||
        target.kind == FileKind::kDirectory) {
      return false;
    }
  }
  try {
    std::unique_ptr<Opened> file = OpenChecked(dosName, OpenMode::kRead);
    return true;
  } catch (const FileError& e) {
    if (e.refusal != Refusal::kNone) throw;
    return false;
  }
}

bool FileServices::MarkerExists(const std::string& dosName) {
  try {
    std::string path = HostPath(dosName);
    FileInfo named;
    if (!host_->Stat(path, false, named).ok()) return false;
    if (named.kind == FileKind::kRegular) return true;
    if (named.kind != FileKind::kLink) return false;
    FileInfo target;
    if (!host_->Stat(path, true, target).ok() || target.kind != FileKind::kRegular) return false;
    return Trusted(named.owner) || named.owner == target.owner;
  } catch (const FileError&) {
    return false;
  }
}

bool FileServices::IsDirectory(const std::string& dosName) {
  try {
    FileInfo info;
    return host_->Stat(HostPath(dosName), true, info).ok() && info.kind == FileKind::kDirectory;
  } catch (const FileError&) {
    return false;
  }
}

bool FileServices::MayWrite(const std::string& dosName) {
  std::string path = HostPath(dosName.empty() ? "." : dosName);
  bool writable = false;
  HostStatus status = host_->MayWrite(path, writable);
  if (!status.ok()) throw FileError(status.number, FileOp::kStat, "looking at", dosName, status.detail);
  return writable;
}

void FileServices::Read(const std::string& dosName, bool forWriting, const std::function<void(FileReader&)>& use) {
  Recover(dosName);
  std::unique_ptr<Opened> file = OpenChecked(dosName, forWriting ? OpenMode::kReadWrite : OpenMode::kRead);
  Reader reader(*this, *file);
  use(reader);
  HostHandle handle = file->handle;
  file->handle = kNoHandle;
  Retrying(FileOp::kClose, "closing", dosName, [&] { return host_->Close(handle); });
}

std::vector<uint8_t> FileServices::ReadWhole(const std::string& dosName, bool forWriting) {
  std::vector<uint8_t> bytes;
  Read(dosName, forWriting, [&](FileReader& reader) { bytes = reader.ReadAll(); });
  return bytes;
}

HostStatus FileServices::DeleteJournal(const std::string& journalHost) {
  HostStatus removed = host_->Delete(journalHost);
  for (int tries = 1; removed.number == kInterrupted && tries < kMaxInterruptedTries; ++tries) {
    removed = host_->Delete(journalHost);
  }
  if (removed.number == kInterrupted) removed.number = kErrorWrite;
  if (!removed.ok()) return removed;
  // The deletion is what makes a change final: it must survive a power cut
  // as the change does, or the journal would come back.
  HostStatus flushed = host_->FlushDirectory(DirOf(journalHost));
  for (int tries = 1; flushed.number == kInterrupted && tries < kMaxInterruptedTries; ++tries) {
    flushed = host_->FlushDirectory(DirOf(journalHost));
  }
  if (flushed.number == kInterrupted) flushed.number = kErrorWrite;
  return flushed;
}

bool FileServices::WithinRules(const std::vector<JournalEntry>& entries) const {
  // Every entry of a file names the same two lengths, and a change that
  // shortened a file holds every byte it cut off: so no journal can make
  // a file longer than the bytes it holds.
  for (const JournalEntry& e : entries) {
    bool holdsTheCut = e.oldLength <= e.newLength;
    for (const JournalEntry& o : entries) {
      if (o.name != e.name) continue;
      if (o.oldLength != e.oldLength || o.newLength != e.newLength || o.kind != e.kind) return false;
      holdsTheCut = holdsTheCut || (o.offset <= e.newLength && o.offset + o.bytes.size() == e.oldLength);
    }
    if (!holdsTheCut) return false;
  }
  if (!journalRules_) return true;
  for (const JournalEntry& e : entries) {
    auto rule = std::find_if(journalRules_->begin(), journalRules_->end(),
                             [&](const JournalRule& r) { return EqualIgnoringCase(r.name, e.name); });
    if (rule == journalRules_->end() || e.newLength > rule->maxLength) return false;
  }
  return true;
}

std::vector<RecoveryNote> FileServices::TakeRecoveryNotes() {
  std::vector<RecoveryNote> notes;
  notes.swap(notes_);
  return notes;
}

std::string RecoveryText(const RecoveryNote& note) {
  std::string text = Printable(note.fileName) + ": ";
  switch (note.settled) {
    case RecoveryNote::Settled::kKept: return text + "a change that was cut short had reached it and was kept";
    case RecoveryNote::Settled::kUndone: return text + "a change that was cut short was undone";
    case RecoveryNote::Settled::kNotBegun: return text + "a change that was cut short had not begun; it is unchanged";
    case RecoveryNote::Settled::kOthersSince:
      return text + "a change that was cut short was kept, as another program has written to it since";
    case RecoveryNote::Settled::kNoJournal: return text + "this is no journal of a change; it was removed unapplied";
  }
  return text;
}

void FileServices::Journaled(const std::vector<Opened*>& files, const std::vector<JournalEntry>& entries,
                             const std::function<void()>& apply) {
  Opened& first = *files.front();
  std::string journalHost = JournalNameOf(first.hostPath);
  std::string journalDos = JournalNameOf(first.dosName);
  // Failures of the journal are reported as failures of the file it guards.
  const std::string journalVerb = "writing the journal " + BaseOf(journalDos) + " of";

  Opened journal(*host_, journalHost, journalDos);
  Retrying(FileOp::kCreate, journalVerb, first.dosName,
           [&] { return host_->Open(journalHost, OpenMode::kCreateNew, false, 0600, journal.handle); });
  bool written = false;
  bool applied = false;
  try {
    // The journal belongs to whoever owns the file, so that the board's
    // user can roll it back too, and only its owner may read or write it:
    // a journal that the file's group could rewrite would let the group
    // write through the next rollback.
    FileInfo like = first.info;
    like.mode = 0600;
    Retrying(FileOp::kCreate, journalVerb, first.dosName, [&] { return host_->TakeOwnership(journal.handle, like); });
    LockExclusive(journal);
    Retrying(FileOp::kStat, journalVerb, first.dosName,
             [&] { return host_->StatHandle(journal.handle, journal.info); });
    FileInfo now;
    Retrying(FileOp::kStat, journalVerb, first.dosName, [&] { return host_->Stat(journalHost, false, now); });
    if (!SameFile(now, journal.info)) {
      throw FileError(kErrorAccessDenied, FileOp::kCreate, journalVerb, first.dosName,
                      "another program removed the journal while it was made");
    }
    WriteAll(journal.handle, 0, EncodeJournal(entries), first.dosName);
    Retrying(FileOp::kFlush, journalVerb, first.dosName, [&] { return host_->Flush(journal.handle); });
    Retrying(FileOp::kFlush, journalVerb, first.dosName, [&] { return host_->FlushDirectory(DirOf(journalHost)); });
    written = true;
    apply();
    applied = true;
    for (Opened* f : files) {
      Retrying(FileOp::kFlush, "writing", f->dosName, [&] { return host_->Flush(f->handle); });
    }
  } catch (FileError& e) {
    // Undo what reached the files, then the journal goes: the files hold
    // their old content. Should the undo fail, the journal stays for the
    // next start to settle.
    e.outcome = ChangeOutcome::kNotChanged;
    try {
      if (written) {
        for (RecoveryNote::Settled s : Settle(files, entries, true)) {
          if (s == RecoveryNote::Settled::kKept || s == RecoveryNote::Settled::kOthersSince) {
            e.outcome = ChangeOutcome::kChanged;
          }
        }
      }
      (void)DeleteJournal(journalHost);
    } catch (...) {
      // The journal stays, and the next start settles the change from what
      // the files hold: a change that reached them whole stays.
      e.outcome = applied ? ChangeOutcome::kChanged : ChangeOutcome::kUndoneAtNextStart;
    }
    throw;
  } catch (...) {
    // A break: undone as a failure is.
    bool settled = true;
    if (written) {
      try {
        (void)Settle(files, entries, true);
      } catch (...) {
        settled = false;
      }
    }
    if (settled) (void)DeleteJournal(journalHost);
    throw;
  }
  // The change is on the disk: deleting the journal makes it final.
  HostStatus removed = DeleteJournal(journalHost);
  if (!removed.ok()) {
    // The change stays: emptied, the journal guards nothing; whole, it
    // finds the change whole at the next start and keeps it.
    (void)(host_->Truncate(journal.handle, 0).ok() && host_->Flush(journal.handle).ok());
    FileError error(removed.number, FileOp::kDelete, "deleting the journal " + BaseOf(journalDos) + " of",
                    first.dosName, removed.detail);
    error.outcome = ChangeOutcome::kChanged;
    throw error;
  }
}

bool FileServices::Change(const std::string& dosName, const std::function<FileChange(FileReader&)>& plan) {
  return ChangeTogether(
      {dosName}, [&](std::vector<FileReader*>& readers) { return std::vector<FileChange>{plan(*readers.front())}; });
}

namespace {

// Thrown inside a journaled change whose stillValid said no: nothing was
// written yet.
struct ChangeDropped {};

// The regions of a file that a change touches, as journal entries with the
// old bytes (from old, the file's bytes from the first region on) and the
// new ones: each write's bytes, and what goes or comes with a new length.
// Writes that touch or overlap make one region; others stay apart, so that
// recovery never puts back a byte between them.
std::vector<JournalEntry> RegionsOf(const FileChange& change, const std::string& name, uint64_t oldSize,
                                    const std::function<std::vector<uint8_t>(uint64_t, std::size_t)>& readOld) {
  uint64_t writesEnd = 0;
  for (const FileChange::Write& w : change.writes) writesEnd = std::max<uint64_t>(writesEnd, w.offset + w.bytes.size());
  uint64_t newSize = change.newSize ? *change.newSize : std::max(oldSize, writesEnd);
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const FileChange::Write& w : change.writes) {
    uint64_t end = std::min<uint64_t>(w.offset + w.bytes.size(), newSize);
    if (w.offset < end) spans.push_back({w.offset, end});
  }
  if (newSize != oldSize) spans.push_back({std::min(oldSize, newSize), std::max(oldSize, newSize)});
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& s : spans) {
    if (!merged.empty() && s.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  std::vector<JournalEntry> entries;
  for (const auto& span : merged) {
    JournalEntry e;
    e.name = name;
    e.kind = JournalEntry::Kind::kRange;
    e.oldLength = oldSize;
    e.newLength = newSize;
    e.offset = span.first;
    uint64_t oldEnd = std::min(span.second, oldSize);
    if (oldEnd > span.first) e.bytes = readOld(span.first, static_cast<std::size_t>(oldEnd - span.first));
    // The new bytes: the old ones (zeros past the old end), then the writes.
    uint64_t newEnd = std::min(span.second, newSize);
    auto whole = std::find_if(change.writes.begin(), change.writes.end(), [&](const FileChange::Write& w) {
      return w.offset <= span.first && w.offset + w.bytes.size() >= newEnd;
    });
    if (newEnd > span.first && whole != change.writes.end() && change.writes.size() == 1) {
      // One write makes the whole region: its bytes are the new ones.
      auto from = whole->bytes.begin() + static_cast<std::ptrdiff_t>(span.first - whole->offset);
      e.newBytes.assign(from, from + static_cast<std::ptrdiff_t>(newEnd - span.first));
    } else if (newEnd > span.first) {
      e.newBytes.assign(static_cast<std::size_t>(newEnd - span.first), 0);
      std::copy_n(e.bytes.begin(), std::min(e.bytes.size(), e.newBytes.size()), e.newBytes.begin());
      for (const FileChange::Write& w : change.writes) {
        uint64_t from = std::max(w.offset, span.first);
        uint64_t to = std::min<uint64_t>(w.offset + w.bytes.size(), newEnd);
        for (uint64_t p = from; p < to; ++p) e.newBytes[p - span.first] = w.bytes[p - w.offset];
      }
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace

bool FileServices::ChangeTogether(const std::vector<std::string>& dosNames,
                                  const std::function<std::vector<FileChange>(std::vector<FileReader*>&)>& plan) {
  std::vector<std::unique_ptr<Opened>> files;
  std::vector<Opened*> held;
  std::vector<std::unique_ptr<Reader>> readers;
  std::vector<FileReader*> views;
  std::vector<JournalEntry> entries;
  std::vector<Opened*> changed;  // the file of each entry
  std::vector<FileChange> changes;
  try {
    for (const std::string& name : dosNames) {
      Recover(name);
      files.push_back(OpenChecked(name, OpenMode::kReadWrite));
      LockExclusive(*files.back());
      held.push_back(files.back().get());
    }
    // What is on the disk now counts, also after a journal was settled.
    RecoverJournal(JournalNameOf(held.front()->hostPath), JournalNameOf(held.front()->dosName), held);
    for (Opened* f : held) {
      readers.push_back(std::make_unique<Reader>(*this, *f));
      views.push_back(readers.back().get());
    }
    changes = plan(views);
    for (std::size_t i = 0; i < changes.size() && i < held.size(); ++i) {
      if (changes[i].empty()) continue;
      Reader& reader = *readers[i];
      for (JournalEntry& e : RegionsOf(changes[i], BaseOf(held[i]->hostPath), reader.Size(),
                                       [&](uint64_t at, std::size_t n) { return reader.ReadAt(at, n); })) {
        entries.push_back(std::move(e));
        changed.push_back(held[i]);
      }
    }
  } catch (FileError& e) {
    if (!e.outcome) e.outcome = ChangeOutcome::kNotChanged;
    throw;
  }
  if (entries.empty()) return false;
  std::vector<std::function<bool()>> checks;
  for (std::size_t i = 0; i < changes.size() && i < held.size(); ++i) {
    if (changes[i].empty() || !changes[i].stillValid) continue;
    checks.push_back([&, i] { return changes[i].stillValid(*readers[i]); });
  }
  try {
    JournaledWrites(changed, entries, checks);
  } catch (const ChangeDropped&) {
    return false;
  } catch (FileError& e) {
    if (!e.outcome) e.outcome = ChangeOutcome::kNotChanged;
    throw;
  }
  return true;
}

void FileServices::JournaledWrites(const std::vector<Opened*>& changed, const std::vector<JournalEntry>& entries,
                                   const std::vector<std::function<bool()>>& checks) {
  Journaled(changed, entries, [&] {
    for (const std::function<bool()>& stillValid : checks) {
      if (!stillValid()) throw ChangeDropped{};
    }
    // Only the regions that change are written, so that whatever another
    // program writes elsewhere meanwhile stays.
    uint64_t written = 0;  // the end of the file's writes
    for (std::size_t i = 0; i < entries.size(); ++i) {
      WriteAll(changed[i]->handle, entries[i].offset, entries[i].newBytes, changed[i]->dosName);
      written = std::max<uint64_t>(written, entries[i].offset + entries[i].newBytes.size());
      bool lastOfFile = i + 1 == entries.size() || changed[i + 1] != changed[i];
      // A write that extended the file to its new length leaves nothing
      // to set.
      bool setLength = entries[i].newLength < entries[i].oldLength || entries[i].newLength > written;
      if (lastOfFile) written = 0;
      if (lastOfFile && setLength) {
        Retrying(FileOp::kTruncate, "writing", changed[i]->dosName,
                 [&] { return host_->Truncate(changed[i]->handle, entries[i].newLength); });
      }
    }
  });
}

bool FileServices::CreateNew(const std::string& dosName, const std::vector<uint8_t>& bytes) {
  try {
    return CreateNewFile(dosName, bytes);
  } catch (FileError& e) {
    if (!e.outcome) e.outcome = ChangeOutcome::kNotChanged;
    throw;
  }
}

bool FileServices::CreateNewFile(const std::string& dosName, const std::vector<uint8_t>& bytes) {
  std::string path = HostPath(dosName);
  RecoverAround(path, dosName);
  FileInfo info;
  Retrying(FileOp::kStat, "creating", dosName, [&] { return host_->Stat(path, false, info); });
  if (info.kind != FileKind::kMissing) return false;
  // Written whole under the journal's name first (a file there that is no
  // journal is removed at the next start), then named without replacing.
  std::string tempHost = JournalNameOf(path);
  std::string tempDos = JournalNameOf(dosName);
  Opened temp(*host_, tempHost, tempDos);
  Retrying(FileOp::kCreate, "creating", dosName,
           [&] { return host_->Open(tempHost, OpenMode::kCreateNew, false, 0666, temp.handle); });
  bool named = false;
  try {
    OwnLikeItsDirectory(temp.handle, path, dosName);
    WriteAll(temp.handle, 0, bytes, dosName);
    Retrying(FileOp::kFlush, "writing", dosName, [&] { return host_->Flush(temp.handle); });
    HostStatus status;
    for (int tries = 0; tries < kMaxInterruptedTries; ++tries) {
      status = host_->Rename(tempHost, path, false);
      if (status.number != kInterrupted) break;
    }
    if (!status.ok()) {
      FileInfo now;
      if (host_->Stat(path, false, now).ok() && now.kind != FileKind::kMissing) {
        (void)host_->Delete(tempHost);
        return false;  // another program made it meanwhile
      }
      throw FileError(status.number == kInterrupted ? kErrorWrite : status.number, FileOp::kRename, "creating", dosName,
                      status.detail);
    }
    named = true;
    Retrying(FileOp::kFlush, "writing the directory of", dosName, [&] { return host_->FlushDirectory(DirOf(path)); });
  } catch (FileError& e) {
    if (!named) {
      (void)host_->Delete(tempHost);
    } else {
      e.outcome = ChangeOutcome::kChanged;
    }
    throw;
  } catch (...) {
    if (!named) (void)host_->Delete(tempHost);
    throw;
  }
  return true;
}

void FileServices::WriteWhole(const std::string& dosName, const std::vector<uint8_t>& bytes) {
  if (CreateNew(dosName, bytes)) return;
  Change(dosName, [&](FileReader& reader) { return FileChange::Between(reader.ReadAll(), bytes); });
}

void FileServices::AppendLines(const std::string& dosName, const std::vector<std::string>& lines,
                               bool createWhenMissing) {
  try {
    AppendLinesAtTheEnd(dosName, lines, createWhenMissing);
  } catch (FileError& e) {
    if (!e.outcome) e.outcome = ChangeOutcome::kNotChanged;
    throw;
  }
}

void FileServices::AppendLinesAtTheEnd(const std::string& dosName, const std::vector<std::string>& lines,
                                       bool createWhenMissing) {
  std::string path = HostPath(dosName);
  RecoverAround(path, dosName);
  FileInfo info;
  Retrying(FileOp::kStat, "opening", dosName, [&] { return host_->Stat(path, false, info); });
  if (info.kind == FileKind::kMissing && createWhenMissing && CreateNew(dosName, AppendTextLines({}, lines))) return;

  std::unique_ptr<Opened> file = OpenChecked(dosName, OpenMode::kReadWrite);
  LockExclusive(*file);
  RecoverJournal(JournalNameOf(path), JournalNameOf(dosName), {file.get()});
  Reader reader(*this, *file);
  uint64_t size = reader.Size();
  uint64_t tailFrom = size > kCtrlZTail ? size - kCtrlZTail : 0;
  std::vector<uint8_t> tail = reader.ReadAt(tailFrom, static_cast<std::size_t>(size - tailFrom));
  if (std::find(tail.begin(), tail.end(), kCtrlZByte) != tail.end()) {
    // The text must be cut at its Ctrl-Z first: a change in place.
    file.reset();
    Change(dosName, [&](FileReader& r) {
      std::vector<uint8_t> old = r.ReadAll();
      return FileChange::Between(old, AppendTextLines(old, lines));
    });
    return;
  }
  // The bytes that go behind the end: the last line's missing line end,
  // then the new lines.
  std::vector<uint8_t> ended = AppendTextLines(tail, lines);
  std::vector<uint8_t> added(ended.begin() + static_cast<std::ptrdiff_t>(tail.size()), ended.end());
  JournalEntry entry;
  entry.name = BaseOf(path);
  entry.kind = JournalEntry::Kind::kAppend;
  entry.oldLength = size;
  entry.newLength = size + added.size();
  entry.offset = size;
  entry.bytes = added;
  // One write for all the lines, as the game appends its own news: through
  // a handle of its own that writes at whatever end the file has then. Where
  // the lock keeps every other handle out, the locked one writes at the end.
  Opened appender(*host_, file->hostPath, dosName);
  HostHandle writer = file->handle;
  if (!host_->MandatoryLocks()) {
    Retrying(FileOp::kOpen, "opening", dosName, [&] {
      return host_->Open(file->hostPath, OpenMode::kAppend, info.kind == FileKind::kLink, 0, appender.handle);
    });
    Retrying(FileOp::kStat, "opening", dosName, [&] { return host_->StatHandle(appender.handle, appender.info); });
    if (!SameFile(appender.info, file->info)) {
      throw FileError(kErrorAccessDenied, FileOp::kOpen, "opening", dosName,
                      "the file was replaced while it was opened");
    }
    writer = appender.handle;
  }
  Journaled({file.get()}, {entry}, [&] {
    // A short write (a full disk) is undone from the journal.
    std::size_t written = 0;
    Retrying(FileOp::kWrite, "writing", dosName,
             [&] { return host_->WriteAt(writer, size, added.data(), added.size(), written); });
    if (written != added.size()) {
      throw FileError(kErrorWrite, FileOp::kWrite, "writing", dosName, "the disk is full");
    }
  });
}

FileInfo FileServices::NamedOtherThanADirectory(const std::string& path, FileOp op, const std::string& verb,
                                                const std::string& dosName) {
  FileInfo info;
  Retrying(FileOp::kStat, verb, dosName, [&] { return host_->Stat(path, false, info); });
  if (info.kind == FileKind::kDirectory) throw FileError(kErrorAccessDenied, op, verb, dosName, "it is a directory");
  return info;
}

void FileServices::OwnLikeItsDirectory(HostHandle handle, const std::string& path, const std::string& dosName) {
  if (!host_->EnforcesOwners() || host_->UserId() != 0) return;
  FileInfo dir;
  Retrying(FileOp::kStat, "creating", dosName, [&] { return host_->Stat(DirOf(path), true, dir); });
  dir.mode = 0;  // the umask's permission bits stay
  Retrying(FileOp::kCreate, "creating", dosName, [&] { return host_->TakeOwnership(handle, dir); });
}

void FileServices::CreateMarker(const std::string& dosName) {
  std::string path = HostPath(dosName);
  FileInfo info = NamedOtherThanADirectory(path, FileOp::kCreate, "creating", dosName);
  // Whatever stands there (a file, a link, a pipe) is removed, never
  // followed, and the marker is made anew where nothing is.
  if (info.kind != FileKind::kMissing) {
    Retrying(FileOp::kDelete, "creating", dosName, [&] { return host_->Delete(path); });
  }
  Opened marker(*host_, path, dosName);
  Retrying(FileOp::kCreate, "creating", dosName,
           [&] { return host_->Open(path, OpenMode::kCreateNew, false, 0666, marker.handle); });
  OwnLikeItsDirectory(marker.handle, path, dosName);
  HostHandle handle = marker.handle;
  marker.handle = kNoHandle;
  Retrying(FileOp::kClose, "closing", dosName, [&] { return host_->Close(handle); });
  // The marker is all there is of it: only a flushed directory keeps it.
  Retrying(FileOp::kFlush, "writing the directory of", dosName, [&] { return host_->FlushDirectory(DirOf(path)); });
}

void FileServices::Delete(const std::string& dosName) {
  std::string path = HostPath(dosName);
  NamedOtherThanADirectory(path, FileOp::kDelete, "deleting", dosName);
  Retrying(FileOp::kDelete, "deleting", dosName, [&] { return host_->Delete(path); });
  Retrying(FileOp::kFlush, "writing the directory of", dosName, [&] { return host_->FlushDirectory(DirOf(path)); });
}

namespace {
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;
constexpr std::size_t kMaxTextLine = 255;
constexpr std::size_t kCtrlZWindow = 128;
}  // namespace

std::vector<std::string> ParseTextLines(const std::vector<uint8_t>& bytes) {
  // The text ends at the first Ctrl-Z or at the end of the bytes.
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != kCtrlZ) ++end;

  std::vector<std::string> lines;
  std::size_t pos = 0;
  do {
    std::string line;
    while (pos < end && bytes[pos] != kCR && bytes[pos] != kLF) {
      if (line.size() < kMaxTextLine) line.push_back(static_cast<char>(bytes[pos]));
      ++pos;
    }
    // A line end is CR LF, or a lone CR or LF.
    if (pos < end && bytes[pos] == kCR) ++pos;
    if (pos < end && bytes[pos] == kLF) ++pos;
    lines.push_back(std::move(line));
  } while (pos < end);
  return lines;
}

std::vector<uint8_t> AppendTextLines(std::vector<uint8_t> bytes, const std::vector<std::string>& lines) {
  std::size_t from = bytes.size() > kCtrlZWindow ? bytes.size() - kCtrlZWindow : 0;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] == kCtrlZ) {
      bytes.resize(i);
      break;
    }
  }
  if (!bytes.empty() && bytes.back() != kLF && bytes.back() != kCR) {
    bytes.push_back(kCR);
    bytes.push_back(kLF);
  } else if (!bytes.empty() && bytes.back() == kCR) {
    bytes.push_back(kLF);
  }
  std::vector<uint8_t> tail = JoinTextLines(lines);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

std::vector<uint8_t> JoinTextLines(const std::vector<std::string>& lines) {
  std::vector<uint8_t> bytes;
  for (const std::string& line : lines) {
    bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.push_back(kCR);
    bytes.push_back(kLF);
  }
  return bytes;
}

DriveMap ParseDriveMap(const std::string& text) {
  DriveMap drives;
  std::string::size_type start = 0;
  while (start <= text.size()) {
    std::string::size_type end = text.find(';', start);
    std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!entry.empty()) {
      std::string::size_type eq = entry.find('=');
      if (eq == std::string::npos) throw std::invalid_argument("\"" + entry + "\" has no \"=\"");
      std::string drive = entry.substr(0, eq);
      if (drive.size() == 2 && drive[1] == ':') drive.resize(1);
      if (drive.size() != 1 || !IsDriveLetter(drive[0])) {
        throw std::invalid_argument("\"" + drive + "\" is not a drive letter");
      }
      std::string dir = entry.substr(eq + 1);
      if (dir.empty()) throw std::invalid_argument("drive " + drive + ": has no directory");
      auto& slot = drives[static_cast<std::size_t>(AsciiUpper(drive[0]) - 'A')];
      if (slot) throw std::invalid_argument("drive " + drive + ": is given twice");
      slot = dir;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return drives;
}
