// Files that come into being or go: a new file written whole under a
// temporary name and then named without replacing anything, so that its name
// never holds a part of it; a marker (CLEAN.SET) made anew where nothing
// stands; deletes. Each flushes its directory, so the name survives a power
// cut as the bytes do.
#include "files/files.h"
#include "files/name_parts.h"
#include "files/open_file.h"

namespace gym {

bool FileServices::CreateNew(const std::string& dosName, const std::vector<uint8_t>& bytes) {
  return UnchangedOnFailure([&] { return CreateNewFile(dosName, bytes); });
}

bool FileServices::CreateNewFile(const std::string& dosName, const std::vector<uint8_t>& bytes) {
  std::string path = HeldPath(dosName);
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
    // Held locked until it is named, so that a program settling journals
    // meanwhile waits instead of removing it as no journal.
    LockExclusive(temp);
    OwnLikeItsDirectory(temp.handle, path, dosName);
    WriteAll(temp.handle, 0, bytes, dosName);
    Retrying(FileOp::kFlush, "writing", dosName, [&] { return host_->Flush(temp.handle); });
    HostStatus status = Uninterrupted([&] { return host_->Rename(tempHost, path, false); });
    if (!status.ok()) {
      FileInfo now;
      if (host_->Stat(path, false, now).ok() && now.kind != FileKind::kMissing) {
        (void)host_->Delete(tempHost);
        return false;  // another program made it meanwhile
      }
      throw FileError(status.number, FileOp::kRename, "creating", dosName, status.detail);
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

void FileServices::OwnLikeItsDirectory(HostHandle handle, const std::string& path, const std::string& dosName) {
  if (!host_->EnforcesOwners() || host_->UserId() != 0) return;
  FileInfo dir;
  Retrying(FileOp::kStat, "creating", dosName, [&] { return host_->Stat(DirOf(path), true, dir); });
  dir.mode = 0;  // the umask's permission bits stay
  Retrying(FileOp::kCreate, "creating", dosName, [&] { return host_->TakeOwnership(handle, dir); });
}

void FileServices::CreateMarker(const std::string& dosName) {
  std::string path = HeldPath(dosName);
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
  std::string path = HeldPath(dosName);
  NamedOtherThanADirectory(path, FileOp::kDelete, "deleting", dosName);
  Retrying(FileOp::kDelete, "deleting", dosName, [&] { return host_->Delete(path); });
  Retrying(FileOp::kFlush, "writing the directory of", dosName, [&] { return host_->FlushDirectory(DirOf(path)); });
}

}  // namespace gym
