// Opening a file the way every service opens one: the name resolved, a
// link followed only where nobody else could have turned it, a directory,
// pipe or device refused, the file opened checked against the one looked
// at, and read-only honoured. Also the lock and the waits for another
// program's lock, the retry of interrupted calls, the questions that open
// nothing (is it there, may it be written) and plain reads.
#include <algorithm>
#include <chrono>
#include <thread>

#include "files/files.h"
#include "files/name_parts.h"
#include "files/open_file.h"

namespace gym {

namespace {
// Turns a DOS name into a host path or an open handle, deciding on the way whose files may be
// touched. HeldPath resolves the name through HeldDirectory, which keeps the directories already
// walked in held_ and lets AdmitOwner judge the owners met. OpenChecked builds on that path, and
// the read services build on OpenChecked. The owner state (ownerRule_, boardOwner_, actingAs_) is
// shared by these steps: ActAsOwnerOfModuleDirectory sets it up, the first owner admitted other
// than root fixes it, and ActAsItself clears it. Host calls mostly run through Retrying, which
// turns a failed status into a FileError.
constexpr int kLockPollMs = 10;
}  // namespace

std::vector<uint8_t> FileReader::ReadAll() {
  uint64_t size = Size();
  // One byte more than the limit is asked for, so a file that is too large shows itself without
  // being read whole. A file of exactly kMaxReadBytes passes; one byte more gives kMaxReadBytes +
  // 1 bytes here and throws.
  std::vector<uint8_t> bytes = ReadAt(0, static_cast<std::size_t>(std::min<uint64_t>(size, kMaxReadBytes + 1)));
  if (bytes.size() > kMaxReadBytes) {
    throw FileError(kErrorRead, FileOp::kRead, "reading", Name(),
                    "the file has " + ByteCount(size) + ", more than the " + std::to_string(kMaxReadBytes) +
                        " that are read at most");
  }
  return bytes;
}

// With a null host the object makes and owns one; otherwise it borrows the caller's, which must
// outlive it. host_ is initialised from ownHost_, so ownHost_ has to stay declared before host_ in
// the class.
FileServices::FileServices(std::string currentDir, HostFiles* host)
    : currentDir_(std::move(currentDir)),
      ownHost_(host == nullptr ? MakeHostFiles() : nullptr),
      host_(host == nullptr ? ownHost_.get() : host) {}

FileServices::~FileServices() = default;

// On a host that enforces no owners everybody passes; elsewhere the user the host reports and user
// 0 do.
bool FileServices::Trusted(uint32_t owner) const {
  return !host_->EnforcesOwners() || owner == host_->UserId() || owner == 0;
}

// For a process of user 1000, a link of user 1001 is followed to a file of 1001 but not to one of
// 1002. A dangling link has no target owner to compare, so it passes on the link's own owner
// alone.
bool FileServices::MayFollow(const FileInfo& link, const FileInfo& target) const {
  return Trusted(link.owner) || (target.kind != FileKind::kMissing && link.owner == target.owner);
}

namespace {

// The name of a user as sudo and chown take it: "bbs", or "#4321" and
// "4321" for a user the user database does not know.
std::string CommandName(const std::string& name, bool forSudo) {
  // This prefix marks a name the user database did not give: "user 4321" becomes '#4321' for sudo
  // and 4321 for chown. The quotes keep a shell from taking the # as the start of a comment.
  const std::string unnamed = "user ";
  if (name.compare(0, unnamed.size(), unnamed) != 0) return name;
  return (forSudo ? "'#" : "") + name.substr(unnamed.size()) + (forSudo ? "'" : "");
}

bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

// A host directory's path without trailing separators (the root stays).
std::string WithoutTrailingSeparators(std::string path, char sep) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == sep)) path.pop_back();
  return path;
}

}  // namespace

// Starts from a clean state, so that the user asked about is the process's own and no earlier
// board owner lingers. The owner rule applies when that user is the super-user; for others
// AdmitOwner judges links alone.
void FileServices::ActAsOwnerOfModuleDirectory() {
  ActAsItself();
  if (!host_->EnforcesOwners()) return;
  ownerRule_ = host_->UserId() == 0;
  // ownerRule_ must be set before this walk, because AdmitOwner reads it. The empty directory is
  // the key HeldPath uses for a bare file name, so later names in the module directory find this
  // entry.
  HeldDirectory("", currentDir_);
}

// Everything learned under the earlier owner goes together. A boardOwner_ left behind would be
// compared with new files although the host no longer acts as that user, and directories held
// under the old rule would skip a new judgement.
void FileServices::ActAsItself() {
  host_->ActAsItself();
  actingAs_.clear();
  ownerRule_ = false;
  boardOwner_.reset();
  ownerWhere_.clear();
  ownerLabel_.clear();
  openToOthers_.clear();
  ReleaseDirectories();
}

// The host's holds and held_ must be dropped together: an entry left in held_ would make
// HeldDirectory return its path without holding or judging the directory again.
void FileServices::ReleaseDirectories() {
  host_->ReleaseDirectories();
  held_.clear();
}

void FileServices::HoldDirectoryOf(const std::string& dosName) {
  if (!host_->EnforcesOwners()) return;
  HeldDirectory(DosDirOf(dosName), dosName);
  // This has to follow the walk, which is what fills boardOwner_ and openToOthers_.
  RefuseUnvouched(dosName);
}

// The key is the DOS spelling, so two spellings of one directory are walked and kept separately.
// An entry is added after the walk and the look at the directory succeeded; after a failure the
// next call starts afresh.
std::string FileServices::HeldDirectory(const std::string& dosDir, const std::string& dosName) {
  for (const HeldDir& h : held_) {
    if (h.dosDir == dosDir) return h.hostDir;
  }
  std::string hostDir = WithoutTrailingSeparators(dosDir.empty() ? currentDir_ : HostPath(dosDir), host_->Separator());
  // Remembers that the walk failed on our own judgement, not on a host error. The catch below
  // needs the difference to mark the exception as a refusal.
  std::optional<std::string> refused;
  HostFiles::AdmitPart admit = [&](const std::string& where, const FileInfo& info) {
    HostStatus status = AdmitOwner(Described(where, info), info);
    if (!status.ok()) refused = status.detail;
    return status;
  };
  try {
    Retrying(FileOp::kStat, "opening", dosName, [&] {
      // Retrying may run this again after an interruption. A refusal left from an earlier try
      // would make a later plain host error look like one.
      refused.reset();
      return host_->HoldDirectory(hostDir, admit);
    });
  } catch (FileError& e) {
    if (!refused) throw;
    FileError owners(kErrorAccessDenied, FileOp::kOpen, "opening", dosName, *refused);
    // FileExists passes an error with a refusal on to its caller and takes one without for a
    // missing file, so this mark keeps a refused directory from counting as absent.
    owners.refusal = ownerRule_ ? Refusal::kOwners : Refusal::kLinkNotFollowed;
    throw owners;
  }
  FileInfo info;
  Retrying(FileOp::kStat, "opening", dosName, [&] { return host_->Stat(hostDir, true, info); });
  // The owner is kept for MendAdvice, which compares it with the board's owner.
  held_.push_back({dosDir, hostDir, info.owner});
  return hostDir;
}

// Splits the name into directory and last part, holds the directory, then matches the last part.
// Besides resolving the name this may adopt the board's owner, so even a mere question about a
// file can change the user the host acts as.
std::string FileServices::HeldPath(const std::string& dosName) {
  // Where no owners are enforced, names are walked as they always were.
  if (!host_->EnforcesOwners() || dosName.find('\0') != std::string::npos) return HostPath(dosName);
  std::string::size_type cut = LastSeparator(dosName);
  bool driveOnly =
      cut == std::string::npos && drives_ && dosName.size() >= 2 && dosName[1] == ':' && IsDriveLetter(dosName[0]);
  // With drives mapped, "C:NEWS.TXT" has no separator to cut at; cutting at the colon gives the
  // directory "C:" and the base "NEWS.TXT".
  if (driveOnly) cut = 1;
  std::string dosDir = cut == std::string::npos ? "" : dosName.substr(0, cut + 1);
  std::string base = cut == std::string::npos ? dosName : dosName.substr(cut + 1);
  // A last part ".." names a directory and has to be walked as one: "DATA\.." becomes the
  // directory "DATA\..\" with an empty base, and the held directory itself is the result.
  if (base == "..") {
    dosDir = dosName + "\\";
    base.clear();
  }
  std::string dir = HeldDirectory(dosDir, dosName);
  std::string path = dir;
  if (!base.empty() && base != ".") {
    const std::string within = dir.back() == host_->Separator() ? dir : dir + host_->Separator();
    path = within + base;
    // An exact spelling wins over one that differs in case. When neither is there the name stays
    // as given, which is the name a file created from this path gets.
    if (!host_->IgnoresCase() && !Exists(path)) {
      std::string found = EntryIgnoringCase(dir, base);
      if (!found.empty()) path = within + found;
    }
    FileInfo info;
    // The file's own owner counts too, and may be the first to fix the board's owner. A link is
    // judged here as a link; OpenChecked judges what it names. A failed look is passed over,
    // leaving the report to the call that uses the path.
    if (ownerRule_ && !IsJournalName(BaseName(path)) && host_->Stat(path, false, info).ok() &&
        info.kind != FileKind::kMissing) {
      AdmitOrThrow(dosName, Described(dosName, info), info);
    }
  }
  // Comes last because the file just admitted may have supplied the owner that a root directory
  // open to others lacks.
  RefuseUnvouched(dosName);
  return path;
}

// AdmitOwner recognises the module directory by the opening words of this text, so the wording
// must change in both places or in neither.
std::string FileServices::Described(const std::string& where, const FileInfo& info) const {
  if (info.kind == FileKind::kLink) return "the link " + where;
  if (info.kind != FileKind::kDirectory) return where;
  bool module = where == WithoutTrailingSeparators(currentDir_, host_->Separator());
  return (module ? "the module directory " : "the directory ") + where;
}

// The result depends on what was admitted before. Under the owner rule root's entries pass, the
// first other owner is adopted, and later ones must match it: after a directory of user 1000, a
// file of user 1001 fails. Without the rule the one thing refused is a link of an untrusted user.
HostStatus FileServices::AdmitOwner(const std::string& description, const FileInfo& info) {
  if (!ownerRule_) {
    if (info.kind == FileKind::kLink && !Trusted(info.owner)) {
      return HostStatus::Fail(kErrorAccessDenied,
                              description + " belongs to " + host_->UserName(info.owner) + "; it is not followed");
    }
    return HostStatus::Ok();
  }
  if (info.owner == 0) {
    // Write permission for group or others counts unless the sticky bit is set: mode 0777 does,
    // 0755 and 01777 do not. The first such directory is remembered, for RefuseUnvouched to judge
    // once it is clear whether another owner turns up.
    bool openToOthers = info.kind == FileKind::kDirectory && (info.mode & 022) != 0 && (info.mode & 01000) == 0;
    if (openToOthers && openToOthers_.empty()) openToOthers_ = description;
    return HostStatus::Ok();
  }
  if (!boardOwner_) {
    std::string who;
    HostStatus taken = host_->ActAsUser(info.owner, info.group, who);
    if (!taken.ok()) return taken;
    // Set after the host has taken on the user, so a failed switch leaves no board owner recorded
    // and the next entry tries again.
    boardOwner_ = info.owner;
    ownerWhere_ = description;
    ownerLabel_ = StartsWith(description, "the module directory") ? "the module directory" : description;
    actingAs_ = who.empty() ? host_->UserName(info.owner) : who;
    return HostStatus::Ok();
  }
  if (*boardOwner_ == info.owner) return HostStatus::Ok();
  std::string other = host_->UserName(info.owner);
  return HostStatus::Fail(kErrorAccessDenied, description + " belongs to " + other + " and " + ownerWhere_ + " to " +
                                                  actingAs_ + ": run as one of them (sudo -u " +
                                                  CommandName(actingAs_, true) + " " + programName_ +
                                                  "), or give both to one owner");
}

// Marks the failure as a matter of owners, so that FileExists reports it instead of answering
// false.
void FileServices::AdmitOrThrow(const std::string& dosName, const std::string& description, const FileInfo& info) {
  HostStatus status = AdmitOwner(description, info);
  if (status.ok()) return;
  FileError refused(kErrorAccessDenied, FileOp::kOpen, "opening", dosName, status.detail);
  refused.refusal = Refusal::kOwners;
  throw refused;
}

void FileServices::RefuseUnvouched(const std::string& dosName) const {
  // An open root directory is tolerated once a board owner is known, since the work is then done
  // as that user and not as root.
  if (!ownerRule_ || boardOwner_ || openToOthers_.empty()) return;
  FileError refused(kErrorAccessDenied, FileOp::kOpen, "opening", dosName,
                    openToOthers_ +
                        " belongs to root but others may write it, and no other owner of the board is known: "
                        "nothing is touched; take their write permission away (chmod go-w) or run as the "
                        "board's user");
  refused.refusal = Refusal::kOwners;
  throw refused;
}

std::string FileServices::MendAdvice(FileOp op, const std::string& dosName) const {
  // Creating, renaming and deleting need rights in the directory, not in the file, so advice about
  // the directory's owner fits these operations alone.
  if (!boardOwner_ || (op != FileOp::kCreate && op != FileOp::kRename && op != FileOp::kDelete)) return "";
  std::string dosDir = DosDirOf(dosName);
  for (const HeldDir& h : held_) {
    // A directory that already belongs to the board's owner gets no advice, as giving it to that
    // owner would change nothing.
    if (h.dosDir != dosDir || h.owner == *boardOwner_) continue;
    bool module = h.hostDir == WithoutTrailingSeparators(currentDir_, host_->Separator());
    return ": give " + std::string(module ? "the module directory" : "the directory " + h.hostDir) + " to " +
           actingAs_ + ": chown " + CommandName(actingAs_, false) + " " + h.hostDir;
  }
  return "";
}

// The call may run many times, so it must be repeatable: whatever it fills in has to be right
// after its last run. Interruptions are limited by count, waits for a lock by time, and any other
// status ends the loop at once.
void FileServices::Retrying(FileOp op, const std::string& verb, const std::string& dosName,
                            const std::function<HostStatus()>& call) {
  HostStatus status;
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::milliseconds(lockWaitMs_);
  WaitTold told{lockWait_};
  // The loop head counts nothing, because a wait for a lock must not use up the tries meant for
  // interruptions.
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
  // actingAs_ is filled once AdmitOwner has switched users. Naming that user explains why a
  // program started by the super-user was denied.
  if (status.lacksRights && !actingAs_.empty()) {
    // The host checked the access as the board's user: the report says so.
    throw FileError(status.number, op, verb, dosName,
                    "permission denied for " + actingAs_ + ", the owner of " + ownerLabel_ + MendAdvice(op, dosName));
  }
  throw FileError(status.number, op, verb, dosName, status.detail);
}

// Continues after a short write: if 600 of 1000 bytes are stored, the next call writes the
// remaining 400 at offset + 600. Empty input makes no call at all.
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

// The order carries the check: look at the name, judge a link and its target, open, then compare
// the handle with what was looked at. Judging the name alone would leave room for a swap between
// the look and the opening.
std::unique_ptr<FileServices::Opened> FileServices::OpenChecked(const std::string& dosName, OpenMode mode) {
  const std::string verb = "opening";
  auto file = std::make_unique<Opened>(*host_, HeldPath(dosName), dosName);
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
    // The target's owner must fit the board's as well, or a link of the right owner could lead to
    // another user's file. A missing target has no owner to judge.
    if (ownerRule_ && target.kind != FileKind::kMissing) {
      AdmitOrThrow(dosName, "the file that the link " + dosName + " names", target);
    }
    if (!MayFollow(named, target)) {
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
  // The outcome is kept and not acted on yet, because the call also fills file->info, and a pipe
  // or device should be reported as such, with its own refusal, before any mismatch.
  bool lookedAt = OpenedWhatWasLookedAt(*file, target, verb, dosName);
  if (file->info.kind != FileKind::kRegular) {
    FileError refused(kErrorAccessDenied, FileOp::kOpen, verb, dosName, "it is not a regular file");
    refused.refusal = Refusal::kNotRegular;
    throw refused;
  }
  // What was opened must be what was looked at: a name swapped meanwhile
  // for a link, another file or a hard link of another file is refused.
  if (!lookedAt) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, verb, dosName,
                    link ? "the link was changed while it was opened" : kReplacedWhileOpened);
  }
  // A file with no write permission for anyone is read-only as DOS means
  // it, also for a super-user whom the host would let write.
  if (mode != OpenMode::kRead && (file->info.mode & 0222) == 0) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, verb, dosName, "the file is read-only");
  }
  return file;
}

// Tries at least once, even with a wait of 0 ms, since the time is checked after the attempt. A
// lock held elsewhere shows as acquired staying false with a good status; a failed status throws
// from Retrying.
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

// One step of a wait: break check, notice, short sleep. The caller owns the loop, the start time
// and told, so all three span the whole wait. Without a lockWait_ it just sleeps; when Waiting
// answers false, the exception carries gaveUp, which sets it apart from a wait that ran out.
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

// True means that the file can be opened for reading, not merely that the name is there: one
// without read permission counts as missing.
bool FileServices::FileExists(const std::string& dosName) {
  std::string path;
  FileInfo named;
  try {
    path = HeldPath(dosName);
    if (!host_->Stat(path, false, named).ok()) return false;
  } catch (const FileError& e) {
    if (e.refusal != Refusal::kNone) throw;
    return false;  // a name on an unmapped drive or in a missing directory cannot be opened
  }
  // A link that may not be followed and a pipe or device are refused
  // (OpenChecked throws for them), not taken for a missing file.
  if (named.kind == FileKind::kMissing || named.kind == FileKind::kDirectory) return false;
  // A link that dangles or names a directory counts as missing before OpenChecked is asked, so it
  // raises no refusal here.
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

// Unlike FileExists, opens nothing and answers false for refusals too. A link counts when it names
// a regular file and MayFollow accepts it.
bool FileServices::MarkerExists(const std::string& dosName) {
  try {
    std::string path = HeldPath(dosName);
    FileInfo named;
    if (!host_->Stat(path, false, named).ok()) return false;
    if (named.kind == FileKind::kRegular) return true;
    if (named.kind != FileKind::kLink) return false;
    FileInfo target;
    if (!host_->Stat(path, true, target).ok() || target.kind != FileKind::kRegular) return false;
    return MayFollow(named, target);
  } catch (const FileError&) {
    return false;
  }
}

// Follows links without asking MayFollow, and takes a name that cannot be resolved as no
// directory.
bool FileServices::IsDirectory(const std::string& dosName) {
  try {
    FileInfo info;
    return host_->Stat(HeldPath(dosName), true, info).ok() && info.kind == FileKind::kDirectory;
  } catch (const FileError&) {
    return false;
  }
}

// Uses HostPath, not HeldPath, so asking neither judges owners nor switches users. A link is
// reported as a link and a missing file as kMissing, without an exception.
FileKind FileServices::KindOf(const std::string& dosName) {
  std::string path = HostPath(dosName);
  FileInfo info;
  Retrying(FileOp::kStat, "looking at", dosName, [&] { return host_->Stat(path, false, info); });
  return info.kind;
}

// Skips the recovery that ReadWhole runs first, so the bytes may include a change that was cut
// short.
std::vector<uint8_t> FileServices::ReadUnsettled(const std::string& dosName) {
  std::vector<uint8_t> bytes;
  ReadAsItLies(dosName, OpenMode::kRead, [&](FileReader& reader) { bytes = reader.ReadAll(); });
  return bytes;
}

bool FileServices::MayWrite(const std::string& dosName) {
  // "." makes HeldPath return the held current directory itself, so an empty name asks about that
  // directory.
  std::string path = HeldPath(dosName.empty() ? "." : dosName);
  bool writable = false;
  HostStatus status = host_->MayWrite(path, writable);
  if (!status.ok()) throw FileError(status.number, FileOp::kStat, "looking at", dosName, status.detail);
  return writable;
}

// Recovery comes before the opening, so that use sees the settled file. With forWriting a
// read-only file already fails here, before the caller has prepared a change.
void FileServices::Read(const std::string& dosName, bool forWriting, const std::function<void(FileReader&)>& use) {
  Recover(dosName);
  ReadAsItLies(dosName, forWriting ? OpenMode::kReadWrite : OpenMode::kRead, use);
}

void FileServices::ReadAsItLies(const std::string& dosName, OpenMode mode,
                                const std::function<void(FileReader&)>& use) {
  std::unique_ptr<Opened> file = OpenChecked(dosName, mode);
  Reader reader(*this, *file);
  use(reader);
  HostHandle handle = file->handle;
  // The handle is taken out of file first, so that file no longer holds it when Close runs, and a
  // failing close is reported instead of lost.
  file->handle = kNoHandle;
  Retrying(FileOp::kClose, "closing", dosName, [&] { return host_->Close(handle); });
}

// Reads without recovering first, so the head is taken from the file as it lies.
std::vector<uint8_t> FileServices::ReadHead(const std::string& dosName, std::size_t count) {
  std::unique_ptr<Opened> file = OpenChecked(dosName, OpenMode::kRead);
  Reader reader(*this, *file);
  return reader.ReadAt(0, count);
}

std::vector<uint8_t> FileServices::ReadWhole(const std::string& dosName, bool forWriting) {
  std::vector<uint8_t> bytes;
  Read(dosName, forWriting, [&](FileReader& reader) { bytes = reader.ReadAll(); });
  return bytes;
}

// A missing name is handed back as kMissing and a link as a link; deciding about those is left to
// the caller.
FileInfo FileServices::NamedOtherThanADirectory(const std::string& path, FileOp op, const std::string& verb,
                                                const std::string& dosName) {
  FileInfo info;
  Retrying(FileOp::kStat, verb, dosName, [&] { return host_->Stat(path, false, info); });
  if (info.kind == FileKind::kDirectory) throw FileError(kErrorAccessDenied, op, verb, dosName, "it is a directory");
  return info;
}

// Also fills file.info from the open handle, which OpenChecked relies on afterwards for the kind
// and the permission bits.
bool FileServices::OpenedWhatWasLookedAt(Opened& file, const FileInfo& lookedAt, const std::string& verb,
                                         const std::string& dosName) {
  Retrying(FileOp::kStat, verb, dosName, [&] { return host_->StatHandle(file.handle, file.info); });
  return SameFile(file.info, lookedAt);
}

// Asks later what OpenedWhatWasLookedAt asks at opening. The handle is looked at afresh, and the
// name without following a link; now tells the caller what stands there when the answer is false.
bool FileServices::NameStillGives(Opened& file, const std::string& verb, const std::string& dosName, FileInfo& now) {
  Retrying(FileOp::kStat, verb, dosName, [&] { return host_->StatHandle(file.handle, file.info); });
  Retrying(FileOp::kStat, verb, dosName, [&] { return host_->Stat(file.hostPath, false, now); });
  return SameFile(now, file.info);
}

}  // namespace gym
