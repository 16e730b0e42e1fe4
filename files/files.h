// File services: the only code that touches the host's files, written once
// over the host's primitive operations (host_files.h). Failures are numbered
// the way the DOS file services number them, the same on every platform, and
// thrown as FileError:
//   2 file not found, 3 path not found, 4 too many open files,
//   5 access denied (also: a link, pipe or planted file where a data file,
//   journal or marker should be), 13 invalid data (a file that is not what
//   the program expects), 15 invalid drive, 17 cannot move to another drive,
//   33 lock violation (another program holds the file longer than the
//   program waits), 100 disk read error (also: a read that finds less than a
//   whole record), 101 disk write error (also: a full disk, a file-size
//   limit), 150 disk is write-protected.
//
// Every change of a data file is made in place, so the file keeps its
// inode, owner, group, mode, ACLs and hard links, and a program that has it
// open sees the change. A change is made under an exclusive lock on the file
// (our programs exclude each other; the game's nodes read on), from what is
// on the disk at that moment: the caller's plan reads it and says what to
// write, so nothing another program wrote meanwhile is undone. Before the
// first byte changes, a rollback journal beside the file (its name with the
// extension TJ$) holds the old bytes and the old length, flushed to the
// disk; after the change is flushed, the journal is deleted. A journal that
// a crash left is rolled back before anything touches its files again, so
// each file holds its whole old or its whole new content.
//
// Names are DOS names as the data files store them (C:\DOORS\LORD\PLAYER.DAT,
// ..\LORD\3RDPARTY.DAT, or a bare PLAYER.GYM for the current directory). They
// are turned into host paths here: backslashes become separators, and where a
// name does not exist exactly, each component is matched ignoring letter case,
// as DOS does. A symbolic link is followed only when it belongs to the user
// running the program or to the owner of the file it names.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/host_files.h"

struct JournalEntry;

// DOS-style error numbers used by the programs themselves.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorTooManyOpenFiles = 4;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidData = 13;
constexpr int kErrorInvalidDrive = 15;
constexpr int kErrorNotSameDevice = 17;
constexpr int kErrorLockViolation = 33;
constexpr int kErrorRead = 100;
constexpr int kErrorWrite = 101;
constexpr int kErrorWriteProtected = 150;

// The short name of an error number ("file not found"); "error" for others.
const char* DosErrorName(int number);

struct FileError : std::runtime_error {
  // verb is the phrase for the report: "opening", "reading", "writing",
  // "creating", "deleting", "locking", ...; op the primitive that failed.
  FileError(int number, FileOp op, std::string verb, std::string fileName, std::string detail = "");
  int number;
  FileOp op;
  std::string operation;  // the verb phrase
  std::string fileName;   // the name as the program spelled it
  std::string detail;     // what the host said, or what is wrong with the file
};

// The one-line report of a failure: "TORVAL: error 2 (file not found)
// opening PLAYER.GYM", followed by ": detail" when there is one. Bytes
// outside printable ASCII are written as \xHH.
std::string FailureReport(const std::string& program, const FileError& error);

// A size in words for the reports: "1 byte", "0 bytes", "560 bytes".
std::string ByteCount(uint64_t count);

// DOS drive letters mapped to host directories, for sysops who run the game
// in a DOS emulator: entry 0 is drive A. Parsed from the environment
// variable TORVAL_DRIVES, "C=/home/bbs/dos/c;D=/srv/doors".
using DriveMap = std::array<std::optional<std::string>, 26>;
inline constexpr const char* kDriveVariable = "TORVAL_DRIVES";

// Parses a drive mapping; throws std::invalid_argument with a message that
// says what is wrong (an entry without "=", a drive that is not a letter, an
// empty directory, a drive given twice).
DriveMap ParseDriveMap(const std::string& text);

// The most bytes ReadWhole reads of one file: far more than any data file of
// a board holds, far less than would exhaust the memory.
inline constexpr std::size_t kMaxReadBytes = std::size_t{256} << 20;

// How long a change waits for a lock that another program holds, unless
// SetLockWaitMs says otherwise.
inline constexpr int kDefaultLockWaitMs = 5000;

// The extension of rollback journals: PLAYER.GYM's is PLAYER.TJ$.
inline constexpr const char* kJournalExtension = "TJ$";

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

  // Opens the file for reading and lets use read it; with forWriting the
  // file must also be one the program may change (regular, writable), as
  // for the data files it writes later. Rolls back a journal that a crash
  // left first. Throws FileError.
  void Read(const std::string& dosName, bool forWriting, const std::function<void(FileReader&)>& use);
  // The whole file, as Read gives it. A file of more than kMaxReadBytes
  // fails with 100.
  std::vector<uint8_t> ReadWhole(const std::string& dosName, bool forWriting = false);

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
  // part of it. A new file of a directory that belongs to another user (the
  // program run by the super-user) gets the directory's owner and group.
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

  // Rolls back every journal that a crash left beside dosName (the file's
  // own and that of files changed together with it). Every read and change
  // does this itself; the programs call it at their start as well.
  void Recover(const std::string& dosName);

  // The names of the journals (*.TJ$, in any letter case) in the directory
  // of dosName, as DOS names beside it (C:\LORD\3RDPARTY.TJ$), sorted;
  // nothing is opened, rolled back or removed. An empty list when the
  // directory cannot be listed.
  std::vector<std::string> JournalsBeside(const std::string& dosName);

 private:
  struct Opened;
  class Reader;

  // A file opened after the link, kind and permission checks; the handle is
  // closed by the Opened's destructor.
  std::unique_ptr<Opened> OpenChecked(const std::string& dosName, OpenMode mode);
  // Waits (at most lockWaitMs_) for the file's exclusive lock; 33 after.
  void LockExclusive(Opened& file);
  // Rolls back the journal at journalHost when a crash left it; held are
  // files that the caller has open and locked already.
  void RecoverJournal(const std::string& journalHost, const std::string& journalDos, const std::vector<Opened*>& held);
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
  // Undoes one journal entry in its (open, locked) file and flushes it.
  void UndoEntry(Opened& file, const JournalEntry& entry);
  // Writes and flushes the journal of entries beside the first of files,
  // runs apply, flushes the files and deletes the journal; on a failure
  // undoes the entries first.
  void Journaled(const std::vector<Opened*>& files, const std::vector<JournalEntry>& entries,
                 const std::function<void()>& apply);
  void Retrying(FileOp op, const std::string& verb, const std::string& dosName,
                const std::function<HostStatus()>& call);
  void WriteAll(HostHandle handle, uint64_t offset, const std::vector<uint8_t>& bytes, const std::string& dosName);

  std::string currentDir_;
  std::unique_ptr<HostFiles> ownHost_;
  HostFiles* host_;
  std::optional<DriveMap> drives_;
  int lockWaitMs_ = kDefaultLockWaitMs;
  std::function<void()> breakCheck_;
  std::vector<std::string> scannedDirs_;  // directories searched for journals
};

// Text files: lines ended by CR LF. Reading takes at most 255 characters of a
// line (the rest is skipped) and stops at a Ctrl-Z. As the DOS tools read,
// the first line is read before the end is tested: an empty text gives one
// empty line.
std::vector<std::string> ParseTextLines(const std::vector<uint8_t>& bytes);

// The bytes of a text file after appending lines: a Ctrl-Z within the last
// 128 bytes cuts the file there first; a last line without its line end is
// ended; each new line is followed by CR LF.
std::vector<uint8_t> AppendTextLines(std::vector<uint8_t> bytes, const std::vector<std::string>& lines);

// The bytes of lines, each followed by CR LF.
std::vector<uint8_t> JoinTextLines(const std::vector<std::string>& lines);
