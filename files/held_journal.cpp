// The journal of one change (held_journal.h).
#include "files/held_journal.h"

#include "files/name_parts.h"

namespace gym {

FileServices::HeldJournal::HeldJournal(FileServices& services, const std::vector<Opened*>& files,
                                       const std::vector<JournalEntry>& entries)
    : services_(services),
      files_(files),
      entries_(entries),
      journal_(*services.host_, JournalNameOf(files.front()->hostPath), JournalNameOf(files.front()->dosName)) {
  Opened& first = *files.front();
  HostFiles& host = *services_.host_;
  const std::string& journalHost = journal_.hostPath;
  // Failures of the journal are reported as failures of the file it guards.
  const std::string journalVerb = "writing the journal " + BaseName(journal_.dosName) + " of";
  services_.Retrying(FileOp::kCreate, journalVerb, first.dosName,
                     [&] { return host.Open(journalHost, OpenMode::kCreateNew, false, 0600, journal_.handle); });
  try {
    // The journal belongs to whoever owns the file, so that the board's
    // user can roll it back too, and only its owner may read or write it:
    // a journal that the file's group could rewrite would let the group
    // write through the next rollback.
    FileInfo like = first.info;
    like.mode = 0600;
    services_.Retrying(FileOp::kCreate, journalVerb, first.dosName,
                       [&] { return host.TakeOwnership(journal_.handle, like); });
    services_.LockExclusive(journal_);
    FileInfo now;
    if (!services_.NameStillGives(journal_, journalVerb, first.dosName, now)) {
      throw FileError(kErrorAccessDenied, FileOp::kCreate, journalVerb, first.dosName,
                      "another program removed the journal while it was made");
    }
    services_.WriteAll(journal_.handle, 0, EncodeJournal(entries_), first.dosName);
    services_.Retrying(FileOp::kFlush, journalVerb, first.dosName, [&] { return host.Flush(journal_.handle); });
    services_.Retrying(FileOp::kFlush, journalVerb, first.dosName,
                       [&] { return host.FlushDirectory(DirOf(journalHost)); });
  } catch (FileError& e) {
    // Nothing of the files has changed: the journal made so far goes.
    e.outcome = ChangeOutcome::kNotChanged;
    try {
      (void)services_.DeleteJournal(journalHost);
    } catch (...) {
      e.outcome = ChangeOutcome::kUndoneAtNextStart;
    }
    throw;
  } catch (...) {
    // A break: the journal goes as after a failure.
    (void)services_.DeleteJournal(journalHost);
    throw;
  }
}

void FileServices::HeldJournal::Commit() {
  HostStatus removed = services_.DeleteJournal(journal_.hostPath);
  if (removed.ok()) return;
  // The change stays: emptied, the journal guards nothing; whole, it finds
  // the change whole at the next start and keeps it.
  HostFiles& host = *services_.host_;
  (void)(host.Truncate(journal_.handle, 0).ok() && host.Flush(journal_.handle).ok());
  FileError error(removed.number, FileOp::kDelete, "deleting the journal " + BaseName(journal_.dosName) + " of",
                  files_.front()->dosName, removed.detail);
  error.outcome = ChangeOutcome::kChanged;
  throw error;
}

std::vector<RecoveryNote::Settled> FileServices::HeldJournal::Rollback() {
  std::vector<RecoveryNote::Settled> settled = services_.Settle(files_, entries_, true);
  (void)services_.DeleteJournal(journal_.hostPath);
  return settled;
}

}  // namespace gym
