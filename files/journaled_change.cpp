// The journaled change in place: a plan reads the locked files and says what
// to write; the regions it touches go, old and new bytes, into a journal
// that is flushed before the first byte changes and deleted, with its
// directory flushed, once the change is on the disk. A failure on the way
// puts the files back from the journal.
#include <algorithm>

#include "files/files.h"
#include "files/held_journal.h"
#include "files/journal.h"
#include "files/name_parts.h"
#include "files/open_file.h"

namespace gym {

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

HostStatus FileServices::DeleteJournal(const std::string& journalHost) {
  HostStatus removed = Uninterrupted([&] { return host_->Delete(journalHost); });
  if (!removed.ok()) return removed;
  // The deletion is what makes a change final: it must survive a power cut
  // as the change does, or the journal would come back.
  return Uninterrupted([&] { return host_->FlushDirectory(DirOf(journalHost)); });
}

void FileServices::Journaled(const std::vector<Opened*>& files, const std::vector<JournalEntry>& entries,
                             const std::function<void()>& apply, const std::function<void()>& afterFlush) {
  HeldJournal journal(*this, files, entries);
  bool applied = false;
  try {
    apply();
    applied = true;
    for (Opened* f : files) {
      Retrying(FileOp::kFlush, "writing", f->dosName, [&] { return host_->Flush(f->handle); });
    }
    if (afterFlush) afterFlush();
  } catch (FileError& e) {
    // Undo what reached the files, then the journal goes: the files hold
    // their old content. Should the undo fail, the journal stays for the
    // next start to settle.
    e.outcome = ChangeOutcome::kNotChanged;
    try {
      for (RecoveryNote::Settled s : journal.Rollback()) {
        if (s == RecoveryNote::Settled::kKept || s == RecoveryNote::Settled::kOthersSince) {
          e.outcome = ChangeOutcome::kChanged;
        }
      }
    } catch (...) {
      // The journal stays, and the next start settles the change from what
      // the files hold: a change that reached them whole stays.
      e.outcome = applied ? ChangeOutcome::kChanged : ChangeOutcome::kUndoneAtNextStart;
    }
    throw;
  } catch (...) {
    // A break: undone as a failure is; the journal stays when it cannot be.
    try {
      (void)journal.Rollback();
    } catch (...) {
    }
    throw;
  }
  // The change is on the disk: deleting the journal makes it final.
  journal.Commit();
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
      for (JournalEntry& e : RegionsOf(changes[i], BaseName(held[i]->hostPath), reader.Size(),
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
  std::vector<std::function<void()>> after;
  for (std::size_t i = 0; i < changes.size() && i < held.size(); ++i) {
    if (changes[i].empty()) continue;
    if (changes[i].stillValid) checks.push_back([&, i] { return changes[i].stillValid(*readers[i]); });
    if (changes[i].afterWrite) after.push_back([&, i] { changes[i].afterWrite(*readers[i]); });
  }
  std::vector<std::function<std::vector<uint8_t>(const JournalEntry&)>> refresh(entries.size());
  for (std::size_t k = 0; k < entries.size(); ++k) {
    std::size_t i = static_cast<std::size_t>(std::find(held.begin(), held.end(), changed[k]) - held.begin());
    if (i >= changes.size() || !changes[i].newBytesNow) continue;
    refresh[k] = [&, i](const JournalEntry& e) {
      return changes[i].newBytesNow(*readers[i], e.offset, e.newBytes.size());
    };
  }
  try {
    UnchangedOnFailure([&] { JournaledWrites(changed, entries, checks, refresh, after); });
  } catch (const ChangeDropped&) {
    return false;
  }
  return true;
}

void FileServices::JournaledWrites(const std::vector<Opened*>& changed, std::vector<JournalEntry> entries,
                                   const std::vector<std::function<bool()>>& checks,
                                   const std::vector<std::function<std::vector<uint8_t>(const JournalEntry&)>>& refresh,
                                   const std::vector<std::function<void()>>& after) {
  auto afterFlush = [&] {
    for (const std::function<void()>& f : after) f();
  };
  Journaled(
      changed, entries,
      [&] {
        for (const std::function<bool()>& stillValid : checks) {
          if (!stillValid()) throw ChangeDropped{};
        }
        // Bytes that move are read again now, with the journal on the disk; the
        // entries take them, so that a failure from here on puts back the old
        // bytes over exactly what was written.
        for (std::size_t i = 0; i < entries.size(); ++i) {
          if (!refresh[i] || entries[i].newBytes.empty()) continue;
          std::vector<uint8_t> now = refresh[i](entries[i]);
          if (now.size() == entries[i].newBytes.size()) entries[i].newBytes = std::move(now);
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
      },
      afterFlush);
}

}  // namespace gym
