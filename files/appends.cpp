// Appending lines to a text file (the news, the module list) as the game
// appends its own: one write at whatever end the file has then, journaled so
// that a torn append of ours is removed after a crash while whatever another
// program appended behind it stays.
#include "files/files.h"
#include "files/journal.h"
#include "files/name_parts.h"
#include "files/open_file.h"

namespace gym {

void FileServices::AppendLines(const std::string& dosName, const std::vector<std::string>& lines,
                               bool createWhenMissing) {
  UnchangedOnFailure([&] { AppendLinesAtTheEnd(dosName, lines, createWhenMissing); });
}

void FileServices::AppendLinesAtTheEnd(const std::string& dosName, const std::vector<std::string>& lines,
                                       bool createWhenMissing) {
  std::string path = HeldPath(dosName);
  RecoverAround(path, dosName);
  FileInfo info;
  Retrying(FileOp::kStat, "opening", dosName, [&] { return host_->Stat(path, false, info); });
  if (info.kind == FileKind::kMissing && createWhenMissing && CreateNew(dosName, AppendTextLines({}, lines))) return;

  std::unique_ptr<Opened> file = OpenChecked(dosName, OpenMode::kReadWrite);
  LockExclusive(*file);
  RecoverJournal(JournalNameOf(path), JournalNameOf(dosName), {file.get()});
  Reader reader(*this, *file);
  uint64_t size = reader.Size();
  uint64_t tailFrom = size > kAppendCtrlZTail ? size - kAppendCtrlZTail : 0;
  std::vector<uint8_t> tail = reader.ReadAt(tailFrom, static_cast<std::size_t>(size - tailFrom));
  if (AppendPoint(tail) != tail.size()) {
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
  entry.name = BaseName(path);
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
    if (!OpenedWhatWasLookedAt(appender, file->info, "opening", dosName)) {
      throw FileError(kErrorAccessDenied, FileOp::kOpen, "opening", dosName, kReplacedWhileOpened);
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

}  // namespace gym
