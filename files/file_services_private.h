// The private part of class FileServices (files.h), included inside the
// class's declaration and nowhere else: the steps that the services are
// made of, one file of files/ each (names, opening, the owner rule, the
// journaled change, recovery), and the services' state. Nothing outside
// files/ uses them.

struct Opened;
class Reader;

// The steps of HostPath (dos_names.cpp), in order.
struct RootAndRest;
// Where the walk of name (dosName with the host's separators) begins, and
// the components below: a mapped drive's directory, the host's root or
// the current directory. Throws FileError 15 for an unmapped drive.
RootAndRest SplitAtRoot(const std::string& dosName, const std::string& name) const;
// The directory that a mapped drive's letter names, without a trailing
// separator but at a drive's root. Throws FileError 15 when unmapped.
std::string MappedDrive(const std::string& dosName, char drive) const;
// path followed by the components of rest; each one that does not exist
// exactly is taken as an entry differing only in letter case, until one
// is missing: it and the rest keep the program's spelling.
std::string ResolveCase(std::string path, const std::string& rest) const;
// True when the host path names anything, a link counting as itself.
bool Exists(const std::string& path) const;
// The entry of dir equal to component but for letter case, the first in
// byte order; "" when there is none or dir cannot be listed.
std::string EntryIgnoringCase(const std::string& dir, const std::string& component) const;

// CreateNew and AppendLines, whose failures the public ones mark as
// leaving the file unchanged unless they say otherwise.
bool CreateNewFile(const std::string& dosName, const std::vector<uint8_t>& bytes);
void AppendLinesAtTheEnd(const std::string& dosName, const std::vector<std::string>& lines, bool createWhenMissing);

// A file opened after the link, kind and permission checks; the handle is
// closed by the Opened's destructor.
std::unique_ptr<Opened> OpenChecked(const std::string& dosName, OpenMode mode);
// Opens the file as OpenChecked does, lets use read it and closes it; no
// journal is settled first.
void ReadAsItLies(const std::string& dosName, OpenMode mode, const std::function<void(FileReader&)>& use);
// What was opened is what was looked at: reads what the open file is
// (into file.info) and tells whether it is lookedAt, the same device and
// inode. Throws FileError (kStat, verb) when it cannot be read.
bool OpenedWhatWasLookedAt(Opened& file, const FileInfo& lookedAt, const std::string& verb, const std::string& dosName);
// The same for a file this program made (a journal): reads what the open
// file is, then what its name gives now (into now), and tells whether the
// two are the same file.
bool NameStillGives(Opened& file, const std::string& verb, const std::string& dosName, FileInfo& now);
// Waits (at most lockWaitMs_) for the file's exclusive lock; 33 after.
void LockExclusive(Opened& file);
// Whether the LockWait was told of a wait; it hears of the end, however
// the wait ends, when this goes.
struct WaitTold {
  LockWait* wait;
  bool told = false;
  ~WaitTold() {
    if (told && wait != nullptr) wait->Ended();
  }
};
// One pause in a wait for another program's lock that began at start:
// asks for a break, tells lockWait_ once the wait is long enough, and
// throws FileError 33 with gaveUp set when it gives up.
void KeepWaiting(const std::string& dosName, std::chrono::steady_clock::time_point start, WaitTold& told);
// Rolls back the journal at journalHost when a crash left it; held are
// files that the caller has open and locked already.
void RecoverJournal(const std::string& journalHost, const std::string& journalDos, const std::vector<Opened*>& held);
// The steps of RecoverJournal, in order.
struct JournalTargets;
// What stands under a journal's name when it is a file to read; nothing
// when the name is missing or held a planted link or pipe, which is
// removed. A directory there fails with 5.
std::optional<FileInfo> JournalNamed(const std::string& journalHost, const std::string& journalDos);
// Opens the journal and takes its lock, waiting for a program still
// writing it; another user's journal is only read, under a shared lock.
// False when its maker holds it: left to that program.
bool LockJournal(Opened& journal);
// True when the open journal is the regular file that was looked at and
// that its name still gives; a name that gives anything else is left, or
// removed when it is no regular file.
bool StillTheJournal(Opened& journal, const FileInfo& named);
// The entries of a whole, valid journal that begins with its own file and
// keeps to the rules (one outside them is noted as kNoJournal); nothing
// otherwise. leave is set for one not yet whole while another program
// holds a file it may be the journal of.
std::optional<std::vector<JournalEntry>> EntriesOfJournal(Opened& journal, const std::vector<Opened*>& held,
                                                          bool& leave);
// Opens and locks the file of each entry beside the journal, or takes it
// from held, and gathers them in into; false when another program holds
// one locked.
// Throws FileError 5 when another user's journal names a file not of that
// user.
bool OpenTargets(const Opened& journal, const std::vector<JournalEntry>& entries, const std::vector<Opened*>& held,
                 JournalTargets& into);
// OpenTargets for one file of the journal: target stays nullptr for a
// file removed since; false when another program holds its lock.
bool OpenTarget(const Opened& journal, const std::string& name, const std::vector<Opened*>& held, JournalTargets& into,
                Opened*& target);
void RecoverAround(const std::string& host, const std::string& dosName);
// What the name itself is (a link not followed); a directory there fails
// with 5, reported as op and verb.
FileInfo NamedOtherThanADirectory(const std::string& path, FileOp op, const std::string& verb,
                                  const std::string& dosName);
// Gives a file that the super-user just created the owner and group of its
// directory, so that the board's files stay the board user's.
void OwnLikeItsDirectory(HostHandle handle, const std::string& path, const std::string& dosName);
// True when another program holds a lock on a file of the journal's
// stem (PLAYER.GYM beside PLAYER.TJ$): a change of it may be under way.
bool SiblingBusy(const std::string& journalHost);
// Brings the (open, locked) files of a journal's entries to their old or
// their new content, as far as what they hold now allows (see Recover);
// preferUndo undoes also a change that reached them whole. Returns what
// became of each file, in the order of files.
std::vector<RecoveryNote::Settled> Settle(const std::vector<Opened*>& files, const std::vector<JournalEntry>& entries,
                                          bool preferUndo);
// Carries out recovery's decision for one (open, locked) file.
void WriteBack(Opened& file, const FileDecision& decision);
// True when a journal's entries may be applied under the rules.
bool WithinRules(const std::vector<JournalEntry>& entries) const;
// Deletes a journal and flushes its directory, so that the deletion
// survives a power cut.
HostStatus DeleteJournal(const std::string& journalHost);
// The journal of one change, from its creation to its commit or
// rollback (held_journal.h).
class HeldJournal;
// Writes and flushes the journal of entries beside the first of files,
// runs apply, flushes the files and deletes the journal; on a failure
// undoes the entries first.
void Journaled(const std::vector<Opened*>& files, const std::vector<JournalEntry>& entries,
               const std::function<void()>& apply, const std::function<void()>& afterFlush = nullptr);
// Journaled, writing each entry's new bytes and then setting the files'
// new lengths; changed holds the file of each entry.
// checks are asked first, and any that says no drops the change.
// Then each entry that refresh gives bytes for (non-empty) is written
// with those, and after are called once the files are flushed.
void JournaledWrites(const std::vector<Opened*>& changed, std::vector<JournalEntry> entries,
                     const std::vector<std::function<bool()>>& checks,
                     const std::vector<std::function<std::vector<uint8_t>(const JournalEntry&)>>& refresh,
                     const std::vector<std::function<void()>>& after);
// True when what the owner made cannot have been made to steer the
// program: it is the user the file work is done as, or the super-user.
bool Trusted(uint32_t owner) const;
// The link-trust rule: a symbolic link (link, as it is itself) is followed
// to target only where nobody else could have turned it: it belongs to the
// user the work is done as, to the super-user, or to the owner of the file
// it names.
bool MayFollow(const FileInfo& link, const FileInfo& target) const;

// The owner rule (ActAsOwnerOfModuleDirectory), in checked_open.cpp.
// The host path of a DOS name that a service touches: its directory
// held (HeldDirectory), its last component matched ignoring case within
// it, and the owner of what stands there admitted (journals aside).
std::string HeldPath(const std::string& dosName);
// The held host directory for the DOS directory dosDir ("" for the
// module's), held now when it is not yet; dosName is the name the report
// gives.
std::string HeldDirectory(const std::string& dosDir, const std::string& dosName);
// What the report calls a part of the board: "the link P", "the module
// directory P", "the directory P", or the name itself.
std::string Described(const std::string& where, const FileInfo& info) const;
// Admits the owner of a part of the board under the owner rule (for
// anybody else: a link followed only when it is root's or the user's);
// may take the rights of the board's owner. A failure's detail is the
// report's.
HostStatus AdmitOwner(const std::string& description, const FileInfo& info);
// AdmitOwner, throwing its failure as FileError 5 (kOwners) for dosName.
void AdmitOrThrow(const std::string& dosName, const std::string& description, const FileInfo& info);
// Throws FileError 5 (kOwners) when root would act through a directory
// that others may write while no other owner of the board is known.
void RefuseUnvouched(const std::string& dosName) const;
// The mending advice for a refused creation or removal in a held
// directory that is not the board owner's: "; give the module directory
// to bbs: chown bbs DIR"; "" otherwise.
std::string MendAdvice(FileOp op, const std::string& dosName) const;
// Closes every held directory.
void ReleaseDirectories();
// Runs call, again while a signal interrupts it (asking breakCheck_
// between tries) and, for a read or write that another program's lock
// keeps out, while the lock wait lasts. Throws FileError for a failure.
void Retrying(FileOp op, const std::string& verb, const std::string& dosName, const std::function<HostStatus()>& call);
// Writes all of bytes at offset; a write that stores nothing fails with
// 101 (a full disk).
void WriteAll(HostHandle handle, uint64_t offset, const std::vector<uint8_t>& bytes, const std::string& dosName);

std::string currentDir_;
std::unique_ptr<HostFiles> ownHost_;
HostFiles* host_;
std::optional<DriveMap> drives_;
int lockWaitMs_ = kDefaultLockWaitMs;
std::function<void()> breakCheck_;
LockWait* lockWait_ = nullptr;
std::optional<std::vector<JournalRule>> journalRules_;
std::vector<RecoveryNote> notes_;
std::vector<std::string> scannedDirs_;  // directories searched for journals
std::string actingAs_;                  // the user whose rights the file work has, when not the program's own
// The owner rule's state for a run of the super-user.
struct HeldDir {
  std::string dosDir;
  std::string hostDir;
  uint32_t owner;
};
std::vector<HeldDir> held_;
bool ownerRule_ = false;
std::optional<uint32_t> boardOwner_;
std::string ownerWhere_;    // the part that made boardOwner_ the owner
std::string ownerLabel_;    // how a refusal names it: "the module directory", "TORVAL.DAT"
std::string openToOthers_;  // the first root directory that others may write
std::string programName_ = "torval";
