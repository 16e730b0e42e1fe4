// File services: the only code that touches the host's files, written once
// over the host's primitive operations (host_files.h). Failures are numbered
// the way the DOS file services number them, the same on every platform, and
// thrown as FileError (file_errors.h, which lists the numbers).
//
// Every change of a data file is made in place, so the file keeps its
// inode, owner, group, mode, ACLs and hard links, and a program that has it
// open sees the change. A change is made under an exclusive lock on the file
// (our programs exclude each other; the game's nodes read on), from what is
// on the disk at that moment: the caller's plan reads it and says what to
// write, so nothing another program wrote meanwhile is undone. Before the
// first byte changes, a rollback journal beside the file (its name with the
// extension TJ$) holds the old and the new bytes of every place that
// changes and both lengths, flushed to the disk; after the change is
// flushed, the journal is deleted and its directory flushed. A journal that
// a crash left is settled before anything touches its files again, from
// what they hold then: a change that reached them whole stands, a torn one
// of ours is undone, and bytes another program wrote since stay.
//
// Names are DOS names as the data files store them (C:\DOORS\LORD\PLAYER.DAT,
// ..\LORD\3RDPARTY.DAT, or a bare PLAYER.GYM for the current directory). They
// are turned into host paths here: backslashes become separators, and where a
// name does not exist exactly, each component is matched ignoring letter case,
// as DOS does. A symbolic link is followed only when it belongs to the user
// the file work is done as, to the super-user, or to the owner of the file
// it names. Every open checks that it opened the file it looked at (device
// and inode).
//
// FileServices is defined across the files of its jobs: checked_open.cpp
// (opening, locks, waits, reads), dos_names.cpp (HostPath),
// journaled_change.cpp, recovery.cpp, new_files.cpp and appends.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/dos_names.h"
#include "files/file_errors.h"
#include "files/host_files.h"
#include "files/text_files.h"

namespace gym {

struct JournalEntry;
struct FileDecision;

// The most bytes ReadWhole reads of one file: far more than any data file of
// a board holds, far less than would exhaust the memory.
inline constexpr std::size_t kMaxReadBytes = std::size_t{256} << 20;

// How long a change waits for a lock that another program holds, unless
// SetLockWaitMs says otherwise; kWaitForever waits until it is released.
inline constexpr int kDefaultLockWaitMs = 5000;
inline constexpr int kWaitForever = -1;
// How long a change waits for a lock before it tells the sysop.
inline constexpr int kLockNoticeAfterMs = 500;

// What recovery did with a change that a crash cut short, for one file.
struct RecoveryNote {
  enum class Settled : uint8_t {
    kKept,         // the change had reached the file whole, or was completed
    kUndone,       // the file holds its old content again
    kNotBegun,     // the change had not reached the file: nothing to do
    kOthersSince,  // another program has written the file since: left as it is
    kNoJournal,    // a file under a journal's name that is no journal: removed
    kTold,         // what a layer above the services settled, in its words
  };
  std::string fileName;  // the data file (or, for kNoJournal, the file removed)
  Settled settled;
  std::string told;  // for kTold: the whole line ("TORVAL.HIS: change 4 ...")
};

// The line that tells the sysop what recovery did: "PLAYER.GYM: the change
// that was cut short was undone".
std::string RecoveryText(const RecoveryNote& note);

// A data file that a journal may change, and the most bytes that a file of
// its kind can hold: a journal naming any other file, or a length beyond
// that, is no journal of ours and is removed unapplied.
struct JournalRule {
  std::string name;  // the bare name, matched ignoring letter case
  uint64_t maxLength;
};

// The extension of rollback journals: PLAYER.GYM's is PLAYER.TJ$.
inline constexpr const char* kJournalExtension = "TJ$";

// Whoever is to be told while a change waits for another program's lock.
class LockWait {
 public:
  virtual ~LockWait() = default;
  // Called once the wait has lasted kLockNoticeAfterMs and then at every
  // look at the lock, with the data file's name. Returning false gives up:
  // the change fails with 33, gaveUp set, and nothing is written.
  virtual bool Waiting(const std::string& dosName) = 0;
  // Called when a wait that Waiting was told about ends, either way.
  virtual void Ended() = 0;
};

// An open file as a plan sees it: its length and its bytes as they are on
// the disk now. Throws FileError.
class FileReader {
 public:
  virtual ~FileReader() = default;
  virtual uint64_t Size() = 0;
  // Up to count bytes from offset; fewer only at the end of the file.
  virtual std::vector<uint8_t> ReadAt(uint64_t offset, std::size_t count) = 0;
  // The file's name as the program spelled it.
  virtual const std::string& Name() const = 0;
  // The whole file (at most kMaxReadBytes: more fails with 100).
  std::vector<uint8_t> ReadAll();
};

// What a plan changes in one file: bytes written at offsets, and a new
// length when the length changes. An empty change writes nothing.
struct FileChange {
  struct Write {
    uint64_t offset;
    std::vector<uint8_t> bytes;
  };
  std::vector<Write> writes;
  std::optional<uint64_t> newSize;
  // Asked once more immediately before the first write, after the journal
  // is on the disk, with the file as it is then: false drops the change
  // (nothing is written, the journal goes, Change returns false). For what
  // another program may have changed while the journal was made, such as a
  // member moved by a delete.
  std::function<bool(FileReader&)> stillValid;
  // For bytes that move within the file (a delete): asked after stillValid,
  // right before the write, for each region the change writes, with the file
  // as it is then; it returns the bytes to write there instead of the
  // planned ones (as many), read again from where they lie now. So the
  // window in which another program's write can be lost is that of one
  // write, not of the journal's flushes.
  std::function<std::vector<uint8_t>(FileReader&, uint64_t offset, std::size_t count)> newBytesNow;
  // Called once the change is written and flushed, with the file as it is
  // then, before the journal goes: to compare what was meant with what is
  // there (another program may have written meanwhile).
  std::function<void(FileReader&)> afterWrite;

  bool empty() const { return writes.empty() && !newSize; }
  // The change that turns the bytes `from` into `to`: one write from the
  // first byte that differs, and the new length when it differs.
  static FileChange Between(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to);
};

class FileServices {
 public:
  // currentDir is where bare and relative names are looked up (the module's
  // directory); host gives the primitives, by default the real host's.
  explicit FileServices(std::string currentDir = ".", HostFiles* host = nullptr);
  ~FileServices();

  // Maps DOS drive letters from now on. Without a mapping a name with a
  // drive letter is an ordinary relative name on a POSIX host.
  void SetDriveMap(const DriveMap& drives) { drives_ = drives; }
  // How long a change waits for another program's lock before it fails
  // with 33.
  void SetLockWaitMs(int ms) { lockWaitMs_ = ms; }
  // Called while waiting for a lock and between retries of an interrupted
  // call; it throws BreakRequest to break off. A change under way is rolled
  // back first.
  void SetBreakCheck(std::function<void()> check) { breakCheck_ = std::move(check); }
  // Told about every wait for another program's lock that lasts longer
  // than kLockNoticeAfterMs (nullptr: nobody is told).
  void SetLockWait(LockWait* wait) { lockWait_ = wait; }
  // The files that journals may change; without rules, any file of the
  // journal's directory.
  void SetJournalRules(std::vector<JournalRule> rules) { journalRules_ = std::move(rules); }
  // What recovery settled since the last call, in order; the list is emptied.
  std::vector<RecoveryNote> TakeRecoveryNotes();
  // Adds what a layer above settled at the start (a kTold note), to be told
  // with the services' own notes.
  void AddRecoveryNote(RecoveryNote note) { notes_.push_back(std::move(note)); }

  // Holds the module directory open (every file in it is then opened
  // relative to it, so a swap of its name or of a link on its path changes
  // nothing) and, run by the super-user, starts the owner rule: root works
  // out the owners of every directory and link on the path of each
  // directory it holds and of every existing file it opens there (a root
  // directory that others may write without the sticky bit counts as not
  // root's). All root's: the work is root's. One other user: all file work
  // is done with that user's rights (ActAsUser: ids, groups, no
  // capabilities), and a refusal names that user ("permission denied for
  // bbs, the owner of the module directory"). Two other users, or a part
  // that only an unknown user could have made: nothing is touched, and the
  // failure (5, refusal kOwners) names both and how to mend it. Throws
  // FileError.
  void ActAsOwnerOfModuleDirectory();
  // Gives the program back its own rights and closes the held directories.
  void ActAsItself();
  // Holds the directory of dosName open under the owner rule, as the first
  // touch of a file there would, touching nothing in it. Throws FileError.
  void HoldDirectoryOf(const std::string& dosName);
  // The program's name as the report of two owners gives it to sudo.
  void SetProgramName(std::string name) { programName_ = std::move(name); }

  // The host path of a DOS name (see the header comment). A name whose
  // components do not exist keeps the program's spelling for them. With a
  // drive mapping, a name on an unmapped drive fails with 15 (invalid drive).
  // A name holding a NUL byte fails with 3 (path not found).
  std::string HostPath(const std::string& dosName) const;

  // True when the name is a regular file that can be opened for reading;
  // false for a missing file or directory, or one that cannot be opened.
  // Throws FileError 5 for what must not be opened at all: a symbolic link
  // that is not followed (see the header comment) and a named pipe or a
  // device where a file should be.
  bool FileExists(const std::string& dosName);

  // True when a marker file (CLEAN.SET) is there: a regular file, or a link
  // that may be followed to one. Nothing is opened, so a pipe or a device
  // planted there is simply no marker. Never throws.
  bool MarkerExists(const std::string& dosName);

  // True when the name (a file, or a directory given as "" or a LORD
  // directory with its trailing backslash) is there and the program may
  // write it, as far as the host tells without trying. Opens nothing,
  // changes nothing. Throws FileError (2 or 3 when it is not there, 15 for
  // an unmapped drive).
  bool MayWrite(const std::string& dosName);
  // True when the name is a directory (a link to one counts). Never throws.
  bool IsDirectory(const std::string& dosName);
  // What the name itself is, a link not followed (kMissing when nothing
  // has the name), for a check that must tell "not there" from "could not
  // look". Opens nothing. Throws FileError when the name cannot be looked
  // at (5 for a directory on the way that cannot be searched, 15 for an
  // unmapped drive).
  FileKind KindOf(const std::string& dosName);
  // The whole file as it lies, opened for reading only, with no journal
  // settled first: for looking at a journal itself without acting on it.
  // Throws FileError as ReadWhole does.
  std::vector<uint8_t> ReadUnsettled(const std::string& dosName);

  // Opens the file for reading and lets use read it; with forWriting the
  // file must also be one the program may change (regular, writable), as
  // for the data files it writes later. Rolls back a journal that a crash
  // left first. Throws FileError.
  void Read(const std::string& dosName, bool forWriting, const std::function<void(FileReader&)>& use);
  // The whole file, as Read gives it. A file of more than kMaxReadBytes
  // fails with 100.
  std::vector<uint8_t> ReadWhole(const std::string& dosName, bool forWriting = false);
  // At most count bytes from the start of the file as they are, its
  // journals not settled (for a look before anything is changed). Throws
  // FileError.
  std::vector<uint8_t> ReadHead(const std::string& dosName, std::size_t count);

  // Changes the file in place under its lock, journaled: plan reads what is
  // on the disk now and returns what to write. Returns false when the plan
  // changed nothing (then nothing was written). On failure the file holds
  // its old content (or, when only the journal's removal failed, its new
  // content, and the error says so). Throws FileError, or BreakRequest.
  bool Change(const std::string& dosName, const std::function<FileChange(FileReader&)>& plan);
  // Changes several files of one directory together with one journal (the
  // first file's): after a crash all of them are rolled back. The files are
  // locked in the order given.
  bool ChangeTogether(const std::vector<std::string>& dosNames,
                      const std::function<std::vector<FileChange>(std::vector<FileReader*>&)>& plan);

  // Creates the file with bytes as its whole content, when no file of that
  // name exists: written and flushed under a temporary name first and then
  // given the name without replacing anything, so the name never holds a
  // part of it. A new file of a directory that belongs to another user, made
  // by the super-user working with its own rights (a module directory of its
  // own), gets the directory's owner and group.
  // Returns false, writing nothing, when the name exists already (another
  // program made it meanwhile). Throws FileError.
  bool CreateNew(const std::string& dosName, const std::vector<uint8_t>& bytes);
  // The file's whole content becomes bytes: created when it is missing,
  // otherwise changed in place.
  void WriteWhole(const std::string& dosName, const std::vector<uint8_t>& bytes);

  // Appends text lines to a text file in one write to its end (see
  // AppendTextLines for the rules), journaled so that a torn append is
  // removed after a crash while whatever another program appended behind it
  // stays. A file that must first be cut at a Ctrl-Z is changed in place
  // instead. A missing file is created when createWhenMissing, else fails
  // with 2. Throws FileError.
  void AppendLines(const std::string& dosName, const std::vector<std::string>& lines, bool createWhenMissing);

  // Creates an empty marker file (CLEAN.SET): a stale one (a file, a link,
  // a pipe) is removed first, and the new one is created exclusively, never
  // through a link. A directory of that name fails with 5.
  void CreateMarker(const std::string& dosName);
  // Deletes the file, or the link itself. Throws FileError (2 when it does
  // not exist, 5 for a directory).
  void Delete(const std::string& dosName);

  // Settles every journal that a crash left beside dosName (the file's own
  // and that of files changed together with it), deciding from what the
  // files hold now: a change that reached them whole stands, a torn change
  // of ours is undone, and bytes that another program wrote since are never
  // overwritten. Every read and change does this itself; the programs call
  // it at their start for both of their directories. What it did is kept
  // for TakeRecoveryNotes.
  void Recover(const std::string& dosName);

  // The names of the journals (*.TJ$, in any letter case) in the directory
  // of dosName, as DOS names beside it (C:\LORD\3RDPARTY.TJ$), sorted;
  // nothing is opened, rolled back or removed. An empty list when the
  // directory cannot be listed.
  std::vector<std::string> JournalsBeside(const std::string& dosName);

 private:
  // The private steps and the state of the services, in a header of their
  // own inside files/: the callers see the services only.
#include "files/file_services_private.h"
};

// For the length of a program's run: its file work done with the rights of
// the owner of the module directory (FileServices::ActAsOwnerOfModuleDirectory),
// and the program's own rights back when it ends, however it ends.
class ActingAsOwner {
 public:
  explicit ActingAsOwner(FileServices& files) : files_(files) { files_.ActAsOwnerOfModuleDirectory(); }
  ~ActingAsOwner() { files_.ActAsItself(); }
  ActingAsOwner(const ActingAsOwner&) = delete;
  ActingAsOwner& operator=(const ActingAsOwner&) = delete;

 private:
  FileServices& files_;
};

}  // namespace gym
