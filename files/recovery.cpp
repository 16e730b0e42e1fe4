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

namespace gym {

// The files of a journal's entries, as RecoverJournal opens them.
struct FileServices::JournalTargets {
  std::vector<std::unique_ptr<Opened>> opened;  // the files opened here; the others were held already
  std::vector<std::string> names;               // each file's name in the journal, once
  std::vector<Opened*> distinct;                // the file of each name; nullptr for one removed since
  std::vector<Opened*> ofEntry;                 // the file of each entry
};

namespace {

// How one file under a journal compares with the change's old and new
// content, byte by byte over the change's regions.
struct FileState {
  bool untouched = true;  // every byte is the old one: the change never began
  bool reached = true;    // every byte is the new one: the change is whole
  bool foreign = false;   // a byte that is neither: another program wrote it
  bool appended = false;  // bytes behind both lengths: another program's
  // A change that shortens the file (a delete) whose cut alone is missing:
  // every byte past the new length is still its old one, the length is the
  // old one, and no byte before the new length is old where the change
  // wrote something else (the move reached the disk).
  bool cutMissing = true;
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
        bool pastNewEnd = e.offset + b >= e.newLength;
        if (pastNewEnd ? !old : (old && !added)) st.cutMissing = false;
        if (!old && !added && !hole && e.newKnown) st.foreign = true;
      }
      if (!e.newKnown) st.reached = false;
    }
    st.untouched = st.untouched && st.size == st.oldLength;
    st.cutMissing = st.cutMissing && st.newLength < st.oldLength && st.size == st.oldLength;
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
    if (st.foreign && st.cutMissing) {
      // Another program wrote into the moved records after the move: its
      // bytes stay, and the cut is completed, since what lies past the new
      // end is only the change's own old bytes, a record that the move
      // already put one place up. Left, it would be listed twice.
      Retrying(FileOp::kTruncate, "writing", file.dosName, [&] { return host_->Truncate(file.handle, st.newLength); });
      Retrying(FileOp::kFlush, "writing", file.dosName, [&] { return host_->Flush(file.handle); });
      settled[k] = RecoveryNote::Settled::kKept;
      continue;
    }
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
  // Fewer bytes than ours were read only at the end of the file, so bytes
  // that begin like ours are all there is behind the old end.
  bool beginning = std::equal(there.begin(), there.end(), entry.bytes.begin());
  bool wholeLength = size == entry.oldLength + entry.bytes.size();
  if (!beginning && !wholeLength) return RecoveryNote::Settled::kOthersSince;
  Retrying(FileOp::kTruncate, "writing", file.dosName, [&] { return host_->Truncate(file.handle, entry.oldLength); });
  Retrying(FileOp::kFlush, "writing", file.dosName, [&] { return host_->Flush(file.handle); });
  return RecoveryNote::Settled::kUndone;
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
      if (target != nullptr) notes_.push_back({target->dosName, settled[k++]});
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
    notes_.push_back({journalDos, RecoveryNote::Settled::kNoJournal});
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
  Retrying(FileOp::kStat, "reading", journalDos, [&] { return host_->StatHandle(journal.handle, journal.info); });
  FileInfo now;
  Retrying(FileOp::kStat, "reading", journalDos, [&] { return host_->Stat(journal.hostPath, false, now); });
  // Only the file that was looked at, and that the name still gives, is
  // read as the journal.
  if (now.kind == FileKind::kMissing || !SameFile(now, journal.info) || !SameFile(named, journal.info)) return false;
  if (journal.info.kind != FileKind::kRegular) {
    Retrying(FileOp::kDelete, "deleting", journalDos, [&] { return host_->Delete(journal.hostPath); });
    notes_.push_back({journalDos, RecoveryNote::Settled::kNoJournal});
    return false;
  }
  return true;
}

std::optional<std::vector<JournalEntry>> FileServices::EntriesOfJournal(Opened& journal,
                                                                        const std::vector<Opened*>& held, bool& leave) {
  Reader reader(*this, journal);
  std::optional<std::vector<JournalEntry>> entries = DecodeJournal(reader.ReadAll());
  // A journal always begins with its own file (the one it is named after).
  if (entries && !EqualIgnoringCase(StemOf(entries->front().name), StemOf(BaseOf(journal.hostPath)))) entries.reset();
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
  if (!entries) notes_.push_back({journal.dosName, RecoveryNote::Settled::kNoJournal});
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
                    "its journal " + BaseOf(journal.dosName) + " belongs to user " +
                        std::to_string(journal.info.owner) + ", not to the owner of " + name + "; it is not applied");
  }
  return true;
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
  std::string own = BaseOf(JournalNameOf(host));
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

}  // namespace gym
