// Recovery: the journals that a crash left are settled before anything
// touches their files again, from what the files hold then. A change that
// reached them whole stands, a torn change of ours is undone, bytes another
// program wrote since stay, and a file under a journal's name that is no
// journal of ours is removed unapplied. Also the notes of what was settled.
#include <algorithm>

#include "files/files.h"
#include "files/journal.h"
#include "files/name_parts.h"
#include "files/open_file.h"
#include "files/recovery_decision.h"

namespace gym {

// The files of a journal's entries, as RecoverJournal opens them.
struct FileServices::JournalTargets {
  std::vector<std::unique_ptr<Opened>> opened;  // the files opened here; the others were held already
  std::vector<std::string> names;               // each file's name in the journal, once
  std::vector<Opened*> distinct;                // the file of each name; nullptr for one removed since
  std::vector<Opened*> ofEntry;                 // the file of each entry
};

std::vector<RecoveryNote::Settled> FileServices::Settle(const std::vector<Opened*>& files,
                                                        const std::vector<JournalEntry>& entries, bool preferUndo) {
  // The distinct files, in order, and what each holds now.
  std::vector<Opened*> distinct;
  std::vector<std::size_t> fileOfEntry;
  for (Opened* f : files) {
    auto at = std::find(distinct.begin(), distinct.end(), f);
    if (f != nullptr && at == distinct.end()) at = distinct.insert(distinct.end(), f);
    fileOfEntry.push_back(f == nullptr ? kNoFile : static_cast<std::size_t>(at - distinct.begin()));
  }
  std::vector<FileNow> now(distinct.size());
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    Reader reader(*this, *distinct[k]);
    now[k].size = reader.Size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (fileOfEntry[i] != k) continue;
      const JournalEntry& e = entries[i];
      if (e.kind == JournalEntry::Kind::kAppend) {
        now[k].regions.push_back(now[k].size <= e.oldLength ? std::vector<uint8_t>()
                                                            : reader.ReadAt(e.oldLength, e.bytes.size()));
      } else {
        now[k].regions.push_back(reader.ReadAt(e.offset, std::max(e.bytes.size(), e.newBytes.size())));
      }
    }
  }
  std::vector<FileDecision> decisions = DecideRecovery(entries, fileOfEntry, now, preferUndo);
  std::vector<RecoveryNote::Settled> settled;
  for (std::size_t k = 0; k < distinct.size(); ++k) {
    WriteBack(*distinct[k], decisions[k]);
    settled.push_back(decisions[k].settled);
  }
  return settled;
}

void FileServices::WriteBack(Opened& file, const FileDecision& decision) {
  auto setLength = [&](uint64_t length) {
    Retrying(FileOp::kTruncate, "writing", file.dosName, [&] { return host_->Truncate(file.handle, length); });
  };
  if (decision.growTo) setLength(*decision.growTo);
  for (const RecoveryWrite& w : decision.writes) WriteAll(file.handle, w.offset, w.bytes, file.dosName);
  if (decision.cutTo) setLength(*decision.cutTo);
  if (decision.flush) {
    Retrying(FileOp::kFlush, "writing", file.dosName, [&] { return host_->Flush(file.handle); });
  }
}

void FileServices::RecoverJournal(const std::string& journalHost, const std::string& journalDos,
                                  const std::vector<Opened*>& held) {
  std::optional<FileInfo> named = JournalNamed(journalHost, journalDos);
  if (!named) return;
  Opened journal(*host_, journalHost, journalDos);
  if (!LockJournal(journal) || !StillTheJournal(journal, *named)) return;
  bool leave = false;
  std::optional<std::vector<JournalEntry>> entries = EntriesOfJournal(journal, held, leave);
  if (leave) return;
  if (entries) {
    JournalTargets targets;
    if (!OpenTargets(journal, *entries, held, targets)) return;
    std::vector<RecoveryNote::Settled> settled = Settle(targets.ofEntry, *entries, false);
    std::size_t k = 0;
    for (Opened* target : targets.distinct) {
      if (target != nullptr) notes_.push_back({target->dosName, settled[k++], ""});
    }
  }
  // Settled now, or never a whole journal, hence never acted on: removed.
  HostStatus removed = DeleteJournal(journalHost);
  if (!removed.ok()) throw FileError(removed.number, FileOp::kDelete, "deleting", journalDos, removed.detail);
}

std::optional<FileInfo> FileServices::JournalNamed(const std::string& journalHost, const std::string& journalDos) {
  FileInfo named;
  Retrying(FileOp::kStat, "opening", journalDos, [&] { return host_->Stat(journalHost, false, named); });
  if (named.kind == FileKind::kMissing) return std::nullopt;
  if (named.kind == FileKind::kDirectory) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, "opening", journalDos,
                    "a directory stands where a journal belongs");
  }
  if (named.kind != FileKind::kRegular) {
    // A link or a pipe planted under a journal's name is removed itself,
    // never followed or read.
    Retrying(FileOp::kDelete, "deleting", journalDos, [&] { return host_->Delete(journalHost); });
    notes_.push_back({journalDos, RecoveryNote::Settled::kNoJournal, ""});
    return std::nullopt;
  }
  return named;
}

bool FileServices::LockJournal(Opened& journal) {
  const std::string& journalDos = journal.dosName;
  HostStatus opened = host_->Open(journal.hostPath, OpenMode::kReadWrite, false, 0, journal.handle);
  if (opened.lacksRights) {
    // Another user's file, which the user the work is done as may read but
    // not write: read, and removed when it is no journal. One that its
    // maker still holds locked is left to that program.
    Retrying(FileOp::kOpen, "opening", journalDos,
             [&] { return host_->Open(journal.hostPath, OpenMode::kRead, false, 0, journal.handle); });
    bool acquired = false;
    Retrying(FileOp::kLock, "locking", journalDos, [&] { return host_->TryLock(journal.handle, false, acquired); });
    return acquired;
  }
  if (!opened.ok()) {
    Retrying(FileOp::kOpen, "opening", journalDos,
             [&] { return host_->Open(journal.hostPath, OpenMode::kReadWrite, false, 0, journal.handle); });
  }
  // A program that is still writing its journal holds its lock: wait for
  // it. Once the lock is ours, the journal is either gone (that change was
  // finished) or was left by a crash.
  LockExclusive(journal);
  return true;
}

bool FileServices::StillTheJournal(Opened& journal, const FileInfo& named) {
  const std::string& journalDos = journal.dosName;
  FileInfo now;
  bool stillNamed = NameStillGives(journal, "reading", journalDos, now);
  // Only the file that was looked at, and that the name still gives, is
  // read as the journal.
  if (now.kind == FileKind::kMissing || !stillNamed || !SameFile(named, journal.info)) return false;
  if (journal.info.kind != FileKind::kRegular) {
    Retrying(FileOp::kDelete, "deleting", journalDos, [&] { return host_->Delete(journal.hostPath); });
    notes_.push_back({journalDos, RecoveryNote::Settled::kNoJournal, ""});
    return false;
  }
  return true;
}

std::optional<std::vector<JournalEntry>> FileServices::EntriesOfJournal(Opened& journal,
                                                                        const std::vector<Opened*>& held, bool& leave) {
  Reader reader(*this, journal);
  std::optional<std::vector<JournalEntry>> entries = DecodeJournal(reader.ReadAll());
  // A journal always begins with its own file (the one it is named after).
  if (entries && !EqualIgnoringCase(StemOf(entries->front().name), StemOf(BaseName(journal.hostPath)))) entries.reset();
  if (!entries && held.empty() && SiblingBusy(journal.hostPath)) {
    // Not (yet) a whole journal, while a program holds a file it may be
    // the journal of: that program is making it. Left to that program.
    leave = true;
    return std::nullopt;
  }
  if (entries && !WithinRules(*entries)) {
    // Whole, but for a file or of a length that no change of ours makes:
    // not ours to apply.
    entries.reset();
  }
  // Whatever is no journal to apply is removed: the sysop hears of it.
  if (!entries) notes_.push_back({journal.dosName, RecoveryNote::Settled::kNoJournal, ""});
  return entries;
}

bool FileServices::OpenTargets(const Opened& journal, const std::vector<JournalEntry>& entries,
                               const std::vector<Opened*>& held, JournalTargets& into) {
  for (const JournalEntry& entry : entries) {
    auto seen = std::find(into.names.begin(), into.names.end(), entry.name);
    if (seen != into.names.end()) {
      into.ofEntry.push_back(into.distinct[static_cast<std::size_t>(seen - into.names.begin())]);
      continue;
    }
    Opened* target = nullptr;
    if (!OpenTarget(journal, entry.name, held, into, target)) return false;
    into.names.push_back(entry.name);
    into.distinct.push_back(target);
    into.ofEntry.push_back(target);
  }
  return true;
}

bool FileServices::OpenTarget(const Opened& journal, const std::string& name, const std::vector<Opened*>& held,
                              JournalTargets& into, Opened*& target) {
  std::string dosName = DosDirOf(journal.dosName) + name;
  std::string path = DirOf(journal.hostPath) + host_->Separator() + name;
  FileInfo info;
  Retrying(FileOp::kStat, "opening", dosName, [&] { return host_->Stat(path, true, info); });
  // A file removed since has nothing left to undo.
  if (info.kind == FileKind::kMissing) return true;
  for (Opened* h : held) {
    if (SameFile(h->info, info)) target = h;
  }
  if (target == nullptr) {
    into.opened.push_back(OpenChecked(dosName, OpenMode::kReadWrite));
    target = into.opened.back().get();
    // A program that holds the file's lock is changing it and settles
    // this journal itself before it does: leave it to that one.
    bool acquired = false;
    Retrying(FileOp::kLock, "locking", target->dosName, [&] { return host_->TryLock(target->handle, true, acquired); });
    if (!acquired) return false;
  }
  // A journal of another user may only undo that user's own files.
  if (!Trusted(journal.info.owner) && journal.info.owner != target->info.owner) {
    throw FileError(kErrorAccessDenied, FileOp::kOpen, "opening", dosName,
                    "its journal " + BaseName(journal.dosName) + " belongs to user " +
                        std::to_string(journal.info.owner) + ", not to the owner of " + name + "; it is not applied");
  }
  return true;
}

bool FileServices::SiblingBusy(const std::string& journalHost) {
  std::string dir = DirOf(journalHost);
  std::string stem = StemOf(BaseName(journalHost));
  std::vector<std::string> names;
  if (!host_->List(dir, names).ok()) return true;
  for (const std::string& name : names) {
    if (!EqualIgnoringCase(StemOf(name), stem) || EqualIgnoringCase(name, BaseName(journalHost))) continue;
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
  std::string dosDir = DosDirOf(dosName);
  std::vector<std::string> journals;
  if (std::find(scannedDirs_.begin(), scannedDirs_.end(), dir) == scannedDirs_.end()) {
    // The first time a directory is touched, every journal in it counts:
    // one that changed several files together is named after the first.
    std::vector<std::string> names;
    if (host_->List(dir, names).ok()) {
      for (const std::string& n : names) {
        if (IsJournalName(n)) journals.push_back(n);
      }
    }
    scannedDirs_.push_back(dir);
  }
  std::string own = BaseName(JournalNameOf(host));
  if (std::find(journals.begin(), journals.end(), own) == journals.end()) journals.push_back(own);
  for (const std::string& j : journals) {
    try {
      RecoverJournal(dir + host_->Separator() + j, dosDir + j, {});
    } catch (FileError& e) {
      // Where even a look at the journal's name fails (a directory that
      // cannot be searched), the file the program came for is what it
      // cannot reach: the report names that file, not its journal.
      if (e.op == FileOp::kStat && e.fileName == dosDir + j) e.fileName = dosName;
      throw;
    }
  }
}

void FileServices::Recover(const std::string& dosName) { RecoverAround(HeldPath(dosName), dosName); }

std::vector<std::string> FileServices::JournalsBeside(const std::string& dosName) {
  std::string dosDir = DosDirOf(dosName);
  std::vector<std::string> names, journals;
  std::string host;
  try {
    host = HeldPath(dosName);
  } catch (const FileError&) {
    return journals;  // a name on an unmapped drive: no directory to list
  }
  if (!host_->List(DirOf(host), names).ok()) return journals;
  for (const std::string& n : names) {
    if (IsJournalName(n)) journals.push_back(dosDir + n);
  }
  std::sort(journals.begin(), journals.end());
  return journals;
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
  if (note.settled == RecoveryNote::Settled::kTold) return note.told;
  std::string text = Printable(note.fileName) + ": ";
  switch (note.settled) {
    case RecoveryNote::Settled::kKept: return text + "a change that was cut short had reached it and was kept";
    case RecoveryNote::Settled::kUndone: return text + "a change that was cut short was undone";
    case RecoveryNote::Settled::kNotBegun: return text + "a change that was cut short had not begun; it is unchanged";
    case RecoveryNote::Settled::kOthersSince:
      return text + "a change that was cut short was kept, as another program has written to it since";
    case RecoveryNote::Settled::kNoJournal: return text + "this is no journal of a change; it was removed unapplied";
    case RecoveryNote::Settled::kTold: break;
  }
  return text;
}

}  // namespace gym
