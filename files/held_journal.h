// The journal of one change as a type, private to files/: it owns the
// journal file from its creation to the change's commit or rollback, as a
// lock file does (hold, commit, rollback). Held, the journal is on the disk,
// flushed, before the first byte of a file changes; committed, it is
// deleted, which makes the change final; rolled back, the files are put
// back from it and it goes. Neither, the journal stays for the next start
// to settle.
#pragma once

#include <string>
#include <vector>

#include "files/files.h"
#include "files/journal.h"
#include "files/open_file.h"

namespace gym {

class FileServices::HeldJournal {
 public:
  // Hold: creates the journal of entries beside the first of files (never
  // over anything, owned as that file is and readable by its owner alone),
  // takes its lock, checks that the file locked is the one created, and
  // writes and flushes it and its directory. Throws FileError, with
  // nothing of the files changed and the journal removed.
  HeldJournal(FileServices& services, const std::vector<Opened*>& files, const std::vector<JournalEntry>& entries);
  HeldJournal(const HeldJournal&) = delete;
  HeldJournal& operator=(const HeldJournal&) = delete;

  // Commit: the change is on the disk; deleting the journal makes it
  // final. Throws FileError (outcome kChanged) when the deletion fails,
  // after emptying the journal so that it guards nothing.
  void Commit();

  // Rollback: puts the files back as far as what they hold allows (a
  // change that reached them whole too) and deletes the journal. Returns
  // what became of each file. Throws when the files cannot be put back:
  // the journal then stays for the next start.
  std::vector<RecoveryNote::Settled> Rollback();

 private:
  FileServices& services_;
  const std::vector<Opened*>& files_;
  const std::vector<JournalEntry>& entries_;
  Opened journal_;
};

}  // namespace gym
