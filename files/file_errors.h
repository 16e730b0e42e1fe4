// Failures of the file services: the DOS-style error numbers that both
// programs report and exit with, the same on every host, the FileError that
// carries them with what failed and what became of the file, and the
// one-line reports made of them. A concept of its own because the programs'
// main functions and every screen that reports a failure use it without
// touching a file.
//   2 file not found, 3 path not found, 4 too many open files,
//   5 access denied (also: a link, pipe or planted file where a data file,
//   journal or marker should be), 8 insufficient memory, 13 invalid data (a file that is not what
//   the program expects), 15 invalid drive, 17 cannot move to another drive,
//   33 lock violation (another program holds the file longer than the
//   program waits), 100 disk read error (also: a read that finds less than a
//   whole record), 101 disk write error (also: a full disk, a file-size
//   limit), 31 general failure (a fault of the program itself, not of a
//   file), 150 disk is write-protected.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "files/host_files.h"

namespace gym {

// DOS-style error numbers used by the programs themselves.
constexpr int kErrorFileNotFound = 2;
constexpr int kErrorPathNotFound = 3;
constexpr int kErrorTooManyOpenFiles = 4;
constexpr int kErrorAccessDenied = 5;
constexpr int kErrorInsufficientMemory = 8;
constexpr int kErrorInvalidData = 13;
constexpr int kErrorInvalidDrive = 15;
constexpr int kErrorNotSameDevice = 17;
constexpr int kErrorGeneralFailure = 31;
constexpr int kErrorLockViolation = 33;
constexpr int kErrorRead = 100;
constexpr int kErrorWrite = 101;
constexpr int kErrorWriteProtected = 150;

// The short name of an error number ("file not found"); "error" for others.
const char* DosErrorName(int number);

// What a failed change left on the disk.
enum class ChangeOutcome : uint8_t {
  kNotChanged,         // the file holds its old content
  kChanged,            // the change is on the disk and stays
  kUndoneAtNextStart,  // the change is on the disk, and the next start undoes it
};

// Why an open was refused, where it was refused for what the name is rather
// than for what the host said.
enum class Refusal : uint8_t {
  kNone,
  kLinkNotFollowed,  // a symbolic link that may not be followed
  kNotRegular,       // a pipe, a device or a socket where a file should be
  kOwners,           // the board has parts of two owners, or a part nobody can vouch for
};

struct FileError : std::runtime_error {
  // verb is the phrase for the report: "opening", "reading", "writing",
  // "creating", "deleting", "locking", ...; op the primitive that failed.
  FileError(int number, FileOp op, std::string verb, std::string fileName, std::string detail = "");
  int number;
  FileOp op;
  std::string operation;  // the verb phrase
  std::string fileName;   // the data file's name as the program spelled it
  std::string detail;     // what the host said, or what is wrong with the file
  // Set when the failure came while a data file was being changed: what the
  // change left of it (the report says so).
  std::optional<ChangeOutcome> outcome;
  Refusal refusal = Refusal::kNone;
  bool gaveUp = false;  // the sysop gave up waiting for another program's lock
};

// The one-line report of a failure: "TORVAL: error 2 (file not found)
// opening PLAYER.GYM", followed by ": detail" when there is one, and by
// what became of the file when a change was under way ("; PLAYER.GYM was
// not changed"). Bytes outside printable ASCII are written as \xHH.
std::string FailureReport(const std::string& program, const FileError& error);

// The report and exit code of an exception that no command caught, for the
// programs' main functions once the terminal is given back: a FileError as
// FailureReport says it; out of memory (std::bad_alloc, std::length_error)
// as error 8, "insufficient memory"; anything else as error 31, "general
// failure", with what the exception said.
int UncaughtFailure(const std::string& program, std::exception_ptr error, std::string& report);

// A size in words for the reports: "1 byte", "0 bytes", "560 bytes".
std::string ByteCount(uint64_t count);

// A text as it can stand in a report: every byte outside printable ASCII
// (control bytes, escape sequences, code page 437 letters) as \xHH, so that
// a name taken from a data file can neither break the report's one line nor
// send a control sequence to the terminal.
std::string Printable(const std::string& text);

}  // namespace gym
