// File services: the only code that touches the host's files. Failures are
// numbered the way the DOS file services number them, the same on every
// platform, and thrown as FileError:
//   2 file not found, 3 path not found, 4 too many open files,
//   5 access denied, 13 invalid data (a file that is not what the program
//   expects, such as a data file of the wrong size), 15 invalid drive,
//   17 cannot move to another drive,
//   100 disk read error (also: a read that finds less than a whole record),
//   101 disk write error (also: a full disk), 150 disk is write-protected.
// Every rewrite of a data file goes through a temporary file beside it and
// ends in one atomic replace, so at every instant the file's name holds the
// whole old or the whole new content.
//
// Names are DOS names as the data files store them (C:\DOORS\LORD\PLAYER.DAT,
// ..\LORD\3RDPARTY.DAT, or a bare PLAYER.GYM for the current directory). They
// are turned into host paths here: backslashes become separators, and where a
// name does not exist exactly, each component is matched ignoring letter case,
// as DOS does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// DOS-style error numbers used by the programs themselves.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorTooManyOpenFiles = 4;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInvalidData = 13;
constexpr int kErrorInvalidDrive = 15;
constexpr int kErrorNotSameDevice = 17;
constexpr int kErrorRead = 100;
constexpr int kErrorWrite = 101;
constexpr int kErrorWriteProtected = 150;

// The short name of an error number ("file not found"); "error" for others.
const char* DosErrorName(int number);

struct FileError : std::runtime_error {
  // operation is a verb phrase for the report: "opening", "reading",
  // "writing", "creating", "deleting", "renaming", ...
  FileError(int number, std::string operation, std::string fileName, std::string detail = "");
  int number;
  std::string operation;
  std::string fileName;   // the name as the program spelled it
  std::string detail;     // what the host said, or what is wrong with the file
};

// The one-line report of a failure: "TORVAL: error 2 (file not found)
// opening PLAYER.GYM", followed by ": detail" when there is one. Bytes
// outside printable ASCII are written as \xHH.
std::string FailureReport(const std::string& program, const FileError& error);

// The primitive operations the services perform on the host. Tests fail any
// one of them through FaultInjector.
enum class FileOp { kOpen, kCreate, kRead, kWrite, kSync, kClose, kRename, kDelete, kStat };

// The seam of the file services: consulted before every primitive operation.
// Returns 0 to let the operation run, or a host errno to fail it with.
class FaultInjector {
 public:
  virtual ~FaultInjector() = default;
  virtual int BeforeOperation(FileOp op, const std::string& hostPath) = 0;
};

// Counts the operations and fails the one numbered failAt (counted from 1),
// or, with failOnward, every one from there on: writes with a full disk,
// everything else with an I/O error.
class CountingFaults : public FaultInjector {
 public:
  int BeforeOperation(FileOp op, const std::string& hostPath) override;
  long count = 0;
  long failAt = 0;  // 0: fail nothing
  bool failOnward = false;
};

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

class FileServices {
 public:
  // currentDir is where bare and relative names are looked up (the module's
  // directory); faults, when given, is consulted before every operation.
  explicit FileServices(std::string currentDir = ".", FaultInjector* faults = nullptr);

  // Maps DOS drive letters from now on. Without a mapping a name with a
  // drive letter is an ordinary relative name on a POSIX host.
  void SetDriveMap(const DriveMap& drives) { drives_ = drives; }

  // The host path of a DOS name (see the header comment). A name whose
  // components do not exist keeps the program's spelling for them. With a
  // drive mapping, a name on an unmapped drive fails with 15 (invalid drive).
  // A name holding a NUL byte fails with 3 (path not found): the host would
  // take only the part before it, which may name another, existing file.
  std::string HostPath(const std::string& dosName) const;

  // True when the file can be opened for reading; false for a missing file,
  // a missing directory, a directory, or no access. Never throws for those.
  bool FileExists(const std::string& dosName);

  // Reads the whole file. With forWriting the file is opened for reading and
  // writing, as the DOS programs open their record files, so a read-only file
  // fails with 5 (access denied). A file of more than kMaxReadBytes fails
  // with 100. Throws FileError.
  std::vector<uint8_t> ReadWhole(const std::string& dosName, bool forWriting = true);

  // Replaces the file's whole content: WriteTemporary, then CommitTemporary.
  // On failure dosName still holds its old content (or does not exist, if it
  // did not); the temporary may be left.
  void ReplaceWhole(const std::string& dosName, const std::string& tempDosName,
                    const std::vector<uint8_t>& bytes);

  // The two steps of ReplaceWhole, for a program that must have several new
  // files whole on the disk before it replaces any of them.
  // WriteTemporary writes bytes into tempDosName (created, or emptied), with
  // the permission bits and group of dosName when that exists, and flushes it
  // to the disk. dosName itself is not touched. Throws FileError; 5 (access
  // denied) when both names lead to the same host file (a name cut to 255
  // characters can lose the part that told them apart).
  void WriteTemporary(const std::string& dosName, const std::string& tempDosName,
                      const std::vector<uint8_t>& bytes);
  // CommitTemporary renames tempDosName over dosName (atomically: the name
  // holds the old or the new content at every instant) and flushes the
  // directory. A failure of the rename (its FileError's operation begins
  // with "renaming") leaves both files as they were; a failure of the flush
  // comes after the rename has been made. The permission bits are those that
  // WriteTemporary gave the temporary.
  void CommitTemporary(const std::string& dosName, const std::string& tempDosName);

  // Creates an empty file (an existing one is emptied).
  void CreateEmpty(const std::string& dosName);

  // Deletes the file. Throws FileError (2 when it does not exist).
  void Delete(const std::string& dosName);

 private:
  int Inject(FileOp op, const std::string& hostPath);

  std::string currentDir_;
  FaultInjector* faults_;
  std::optional<DriveMap> drives_;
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
