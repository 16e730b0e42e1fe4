// The file services, written once over the host primitives: error numbers
// and reports, host names, opening with the link and kind checks, locks,
// the journaled change in place, appends, new files and markers, the
// recovery of journals that a crash left, and the text-file rules.
#include "files/files.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "files/journal.h"

const char* DosErrorName(int number) {
  switch (number) {
    case kErrorFileNotFound: return "file not found";
    case kErrorPathNotFound: return "path not found";
    case kErrorTooManyOpenFiles: return "too many open files";
    case kErrorAccessDenied: return "access denied";
    case kErrorInvalidData: return "invalid data";
    case kErrorInvalidDrive: return "invalid drive";
    case kErrorNotSameDevice: return "cannot move to another drive";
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
const char kNotFollowed[] = "it is not followed";
const char kNotRegular[] = "it is not a regular file";
constexpr std::size_t kCtrlZTail = 128;

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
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
  return Printable(line);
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

void FileServices::Retrying(FileOp op, const std::string& verb, const std::string& dosName,
                            const std::function<HostStatus()>& call) {
  HostStatus status;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMs_);
  for (int tries = 0; tries < kMaxInterruptedTries;) {
    status = call();
    if (status.number == kErrorLockViolation && (op == FileOp::kRead || op == FileOp::kWrite) &&
        std::chrono::steady_clock::now() < deadline) {
      // Where locks keep others out, a read or write waits for another
      // program's change to end, as a change waits for the lock.
      if (breakCheck_) breakCheck_();
      std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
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
  bool hasDrive = name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
  if (drives_ && hasDrive) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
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
    // it belongs to the user, or to the owner of the file it names.
    Retrying(FileOp::kStat, verb, dosName, [&] { return host_->Stat(path, true, target); });
    if (host_->EnforcesOwners() && named.owner != host_->UserId() &&
        (target.kind == FileKind::kMissing || named.owner != target.owner)) {
      throw FileError(kErrorAccessDenied, FileOp::kOpen, verb, dosName,
                      "it is a symbolic link of user " + std::to_string(named.owner) + " to a file of another user; " +
                          kNotFollowed);
    }
  }
  if (target.kind == FileKind::kDirectory) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, verb, dosName, "it is a directory");
  }
  Retrying(FileOp::kOpen, verb, dosName, [&] { return host_->Open(path, mode, link, 0, file->handle); });
  Retrying(FileOp::kStat, verb, dosName, [&] { return host_->StatHandle(file->handle, file->info); });
  if (file->info.kind != FileKind::kRegular) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, verb, dosName, kNotRegular);
  }
  if (link && !SameFile(file->info, target)) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, verb, dosName, "the link was changed while it was opened");
  }
  // A file with no write permission for anyone is read-only as DOS means
  // it, also for a super-user whom the host would let write.
  if (mode != OpenMode::kRead && (file->info.mode & 0222) == 0) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, verb, dosName, "the file is read-only");
  }
  return file;
}

void FileServices::LockExclusive(Opened& file) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lockWaitMs_);
  for (;;) {
    bool acquired = false;
    Retrying(FileOp::kLock, "locking", file.dosName, [&] { return host_->TryLock(file.handle, true, acquired); });
    if (acquired) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      throw FileError(kErrorLockViolation, FileOp::kLock, "locking", file.dosName,
                      "another program is changing the file (waited " + std::to_string(lockWaitMs_) + " ms)");
    }
    if (breakCheck_) breakCheck_();
    std::this_thread::sleep_for(std::chrono::milliseconds(kLockPollMs));
  }
}

void FileServices::UndoEntry(Opened& file, const JournalEntry& entry) {
  Reader reader(*this, file);
  if (entry.kind == JournalEntry::Kind::kRange) {
    // A file that still holds its old bytes (the change never reached it)
    // is left as it is.
    if (reader.Size() == entry.oldLength && reader.ReadAt(entry.offset, entry.bytes.size()) == entry.bytes) return;
    WriteAll(file.handle, entry.offset, entry.bytes, file.dosName);
    if (entry.newLength != entry.oldLength) {
      Retrying(FileOp::kTruncate, "writing", file.dosName,
               [&] { return host_->Truncate(file.handle, entry.oldLength); });
    }
  } else {
    // An append that reached the file whole stays. One that was torn is
    // removed where nothing else can be behind the old end: the bytes there
    // are a beginning of ours, or exactly as many as ours were (a power cut
    // can leave the length of a write without all of its bytes). Anything
    // else may be another program's append after a crash that came before
    // ours (its bytes can begin like ours): it stays.
    uint64_t size = reader.Size();
    if (size <= entry.oldLength) return;
    std::vector<uint8_t> there = reader.ReadAt(entry.oldLength, entry.bytes.size());
    if (there == entry.bytes) return;
    bool beginning =
        std::equal(there.begin(), there.end(), entry.bytes.begin()) && size == entry.oldLength + there.size();
    bool wholeLength = size == entry.oldLength + entry.bytes.size();
    if (!beginning && !wholeLength) return;
    Retrying(FileOp::kTruncate, "writing", file.dosName, [&] { return host_->Truncate(file.handle, entry.oldLength); });
  }
  Retrying(FileOp::kFlush, "writing", file.dosName, [&] { return host_->Flush(file.handle); });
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
  Retrying(FileOp::kOpen, "opening", journalDos,
           [&] { return host_->Open(journalHost, OpenMode::kReadWrite, false, 0, journal.handle); });
  // A program that is still writing its journal holds its lock: wait for
  // it. Once the lock is ours, the journal is either gone (that change was
  // finished) or was left by a crash.
  LockExclusive(journal);
  Retrying(FileOp::kStat, "reading", journalDos, [&] { return host_->StatHandle(journal.handle, journal.info); });
  FileInfo now;
  Retrying(FileOp::kStat, "reading", journalDos, [&] { return host_->Stat(journalHost, false, now); });
  if (now.kind == FileKind::kMissing || !SameFile(now, journal.info)) return;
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
  if (entries) {
    std::string dir = DirOf(journalHost);
    std::string dosDir =
        journalDos.substr(0, LastSeparator(journalDos) == std::string::npos ? 0 : LastSeparator(journalDos) + 1);
    std::vector<std::unique_ptr<Opened>> opened;
    std::vector<Opened*> targets;
    for (const JournalEntry& entry : *entries) {
      std::string path = dir + host_->Separator() + entry.name;
      Opened* target = nullptr;
      FileInfo info;
      Retrying(FileOp::kStat, "opening", dosDir + entry.name, [&] { return host_->Stat(path, true, info); });
      // A file removed since has nothing left to undo.
      if (info.kind == FileKind::kMissing) {
        targets.push_back(nullptr);
        continue;
      }
      for (Opened* h : held) {
        if (SameFile(h->info, info)) target = h;
      }
      if (target == nullptr) {
        opened.push_back(OpenChecked(dosDir + entry.name, OpenMode::kReadWrite));
        target = opened.back().get();
        // A program that holds the file's lock is changing it and rolls
        // this journal back itself before it does: leave it to that one.
        bool acquired = false;
        Retrying(FileOp::kLock, "locking", target->dosName,
                 [&] { return host_->TryLock(target->handle, true, acquired); });
        if (!acquired) return;
      }
      // A journal of another user may only undo that user's own files.
      if (host_->EnforcesOwners() && journal.info.owner != host_->UserId() &&
          journal.info.owner != target->info.owner) {
        throw FileError(kErrorAccessDenied, FileOp::kOpen, "opening", journalDos,
                        "the journal belongs to user " + std::to_string(journal.info.owner) + ", not to the owner of " +
                            entry.name + "; it is not applied");
      }
      targets.push_back(target);
    }
    for (std::size_t i = 0; i < entries->size(); ++i) {
      if (targets[i] != nullptr) UndoEntry(*targets[i], (*entries)[i]);
    }
  }
  // Never complete, hence never acted on, or rolled back now: removed.
  Retrying(FileOp::kDelete, "deleting", journalDos, [&] { return host_->Delete(journalHost); });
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
    if (e.number == kErrorAccessDenied && e.op == FileOp::kOpen && e.detail.find(kNotFollowed) != std::string::npos) {
      throw;
    }
    if (e.number == kErrorAccessDenied && e.detail == kNotRegular) throw;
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
    return !host_->EnforcesOwners() || named.owner == host_->UserId() || named.owner == target.owner;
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

void FileServices::Journaled(const std::vector<Opened*>& files, const std::vector<JournalEntry>& entries,
                             const std::function<void()>& apply) {
  Opened& first = *files.front();
  std::string journalHost = JournalNameOf(first.hostPath);
  std::string journalDos = JournalNameOf(first.dosName);

  Opened journal(*host_, journalHost, journalDos);
  Retrying(FileOp::kCreate, "creating", journalDos,
           [&] { return host_->Open(journalHost, OpenMode::kCreateNew, false, 0600, journal.handle); });
  bool written = false;
  try {
    // The journal belongs to whoever owns the file, so that the board's
    // user can roll it back too, and only its owner may read or write it:
    // a journal that the file's group could rewrite would let the group
    // write through the next rollback.
    FileInfo like = first.info;
    like.mode = 0600;
    Retrying(FileOp::kCreate, "creating", journalDos, [&] { return host_->TakeOwnership(journal.handle, like); });
    LockExclusive(journal);
    Retrying(FileOp::kStat, "creating", journalDos, [&] { return host_->StatHandle(journal.handle, journal.info); });
    FileInfo now;
    Retrying(FileOp::kStat, "creating", journalDos, [&] { return host_->Stat(journalHost, false, now); });
    if (!SameFile(now, journal.info)) {
      throw FileError(kErrorAccessDenied, FileOp::kCreate, "creating", journalDos,
                      "another program removed the journal while it was made");
    }
    WriteAll(journal.handle, 0, EncodeJournal(entries), journalDos);
    Retrying(FileOp::kFlush, "writing", journalDos, [&] { return host_->Flush(journal.handle); });
    Retrying(FileOp::kFlush, "writing", journalDos, [&] { return host_->FlushDirectory(DirOf(journalHost)); });
    written = true;
    apply();
    for (Opened* f : files) {
      Retrying(FileOp::kFlush, "writing", f->dosName, [&] { return host_->Flush(f->handle); });
    }
  } catch (...) {
    // Undo what reached the files, then the journal goes: the files hold
    // their old content. Should the undo fail, the journal stays for the
    // next start to roll back.
    bool undone = true;
    if (written) {
      try {
        for (std::size_t i = 0; i < entries.size(); ++i) UndoEntry(*files[i], entries[i]);
      } catch (...) {
        undone = false;
      }
    }
    if (undone) (void)host_->Delete(journalHost);
    throw;
  }
  // The change is on the disk: deleting the journal makes it final.
  HostStatus removed = host_->Delete(journalHost);
  for (int tries = 1; removed.number == kInterrupted && tries < kMaxInterruptedTries; ++tries) {
    removed = host_->Delete(journalHost);
  }
  if (!removed.ok()) {
    // Emptied, the journal no longer undoes the change it guarded; a
    // journal that stays whole undoes it at the next start, and the report
    // says so.
    bool emptied = host_->Truncate(journal.handle, 0).ok() && host_->Flush(journal.handle).ok();
    int number = removed.number == kInterrupted ? kErrorWrite : removed.number;
    if (emptied) {
      throw FileError(number, FileOp::kDelete, "deleting", journalDos,
                      first.dosName + " was saved, but its journal could not be deleted: " + removed.detail);
    }
    throw FileError(number, FileOp::kDelete, "deleting", journalDos,
                    first.dosName + " was written, but its journal could neither be deleted nor emptied (" +
                        removed.detail + "): the next start undoes the change");
  }
}

bool FileServices::Change(const std::string& dosName, const std::function<FileChange(FileReader&)>& plan) {
  return ChangeTogether(
      {dosName}, [&](std::vector<FileReader*>& readers) { return std::vector<FileChange>{plan(*readers.front())}; });
}

bool FileServices::ChangeTogether(const std::vector<std::string>& dosNames,
                                  const std::function<std::vector<FileChange>(std::vector<FileReader*>&)>& plan) {
  std::vector<std::unique_ptr<Opened>> files;
  std::vector<Opened*> held;
  std::vector<std::unique_ptr<Reader>> readers;
  std::vector<FileReader*> views;
  for (const std::string& name : dosNames) {
    Recover(name);
    files.push_back(OpenChecked(name, OpenMode::kReadWrite));
    LockExclusive(*files.back());
    held.push_back(files.back().get());
  }
  // What is on the disk now counts, also after a journal was rolled back.
  RecoverJournal(JournalNameOf(held.front()->hostPath), JournalNameOf(held.front()->dosName), held);
  for (Opened* f : held) {
    readers.push_back(std::make_unique<Reader>(*this, *f));
    views.push_back(readers.back().get());
  }
  std::vector<FileChange> changes = plan(views);
  std::vector<JournalEntry> entries;
  std::vector<Opened*> changed;
  std::vector<const FileChange*> toApply;
  for (std::size_t i = 0; i < changes.size() && i < held.size(); ++i) {
    const FileChange& c = changes[i];
    if (c.empty()) continue;
    uint64_t oldSize = readers[i]->Size();
    uint64_t writesEnd = 0;
    uint64_t low = UINT64_MAX;
    for (const FileChange::Write& w : c.writes) {
      low = std::min<uint64_t>(low, w.offset);
      writesEnd = std::max<uint64_t>(writesEnd, w.offset + w.bytes.size());
    }
    uint64_t newSize = c.newSize ? *c.newSize : std::max(oldSize, writesEnd);
    if (newSize < oldSize) low = std::min(low, newSize);
    // The old bytes of every place that changes: from the lowest write to
    // the old end when the length changes, else to the end of the writes.
    uint64_t high = newSize != oldSize ? oldSize : std::min(writesEnd, oldSize);
    JournalEntry e;
    e.name = BaseOf(held[i]->hostPath);
    e.kind = JournalEntry::Kind::kRange;
    e.oldLength = oldSize;
    e.newLength = newSize;
    e.offset = low == UINT64_MAX ? newSize : low;
    if (high > e.offset) e.bytes = readers[i]->ReadAt(e.offset, static_cast<std::size_t>(high - e.offset));
    entries.push_back(std::move(e));
    changed.push_back(held[i]);
    toApply.push_back(&c);
  }
  if (entries.empty()) return false;
  Journaled(changed, entries, [&] {
    for (std::size_t i = 0; i < changed.size(); ++i) {
      for (const FileChange::Write& w : toApply[i]->writes)
        WriteAll(changed[i]->handle, w.offset, w.bytes, changed[i]->dosName);
      if (toApply[i]->newSize) {
        Retrying(FileOp::kTruncate, "writing", changed[i]->dosName,
                 [&] { return host_->Truncate(changed[i]->handle, *toApply[i]->newSize); });
      }
    }
  });
  return true;
}

bool FileServices::CreateNew(const std::string& dosName, const std::vector<uint8_t>& bytes) {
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
      e.detail = dosName + " was created, but " + e.detail;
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
}

void FileServices::Delete(const std::string& dosName) {
  std::string path = HostPath(dosName);
  NamedOtherThanADirectory(path, FileOp::kDelete, "deleting", dosName);
  Retrying(FileOp::kDelete, "deleting", dosName, [&] { return host_->Delete(path); });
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
      if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0]))) {
        throw std::invalid_argument("\"" + drive + "\" is not a drive letter");
      }
      std::string dir = entry.substr(eq + 1);
      if (dir.empty()) throw std::invalid_argument("drive " + drive + ": has no directory");
      auto& slot = drives[static_cast<std::size_t>(std::toupper(static_cast<unsigned char>(drive[0])) - 'A')];
      if (slot) throw std::invalid_argument("drive " + drive + ": is given twice");
      slot = dir;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return drives;
}
