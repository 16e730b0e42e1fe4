// The names of the DOS error numbers and the one-line reports of failures:
// what the programs write once the terminal is given back, the same for
// every failure, so that a sysop's script can read them.
#include "files/file_errors.h"

#include <new>

namespace gym {

// Turns a failure into one line of printable ASCII and an error number. UncaughtFailure sorts an
// exception by its type: a FileError goes to FailureReport, which joins its fields, and anything
// else gets a shorter line built in place. Both take the wording from DosErrorName, where a number
// without a name of its own reads "error", and both pass the finished line through Printable.
const char* DosErrorName(int number) {
  switch (number) {
    case kErrorFileNotFound: return "file not found";
    case kErrorPathNotFound: return "path not found";
    case kErrorTooManyOpenFiles: return "too many open files";
    case kErrorAccessDenied: return "access denied";
    case kErrorInsufficientMemory: return "insufficient memory";
    case kErrorInvalidData: return "invalid data";
    case kErrorInvalidDrive: return "invalid drive";
    case kErrorNotSameDevice: return "cannot move to another drive";
    case kErrorGeneralFailure: return "general failure";
    case kErrorLockViolation: return "lock violation";
    case kErrorRead: return "disk read error";
    case kErrorWrite: return "disk write error";
    case kErrorWriteProtected: return "disk is write-protected";
    default: return "error";
  }
}

// The base class is built before the members, so what() copies verb_ and fileName_ before they are
// moved from. It leaves out detail, which FailureReport adds.
FileError::FileError(int number_, FileOp op_, std::string verb_, std::string fileName_, std::string detail_)
    : std::runtime_error("error " + std::to_string(number_) + " " + verb_ + " " + fileName_),
      number(number_),
      op(op_),
      operation(std::move(verb_)),
      fileName(std::move(fileName_)),
      detail(std::move(detail_)) {}

std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    // Where char is signed, a byte from 0x80 up would be negative and index kHex out of bounds.
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      shown.push_back(c);
    } else {
      shown += "\\x";
      // High digit first: a line feed, 0x0A, becomes \x0A, so the report stays on one line.
      shown.push_back(kHex[b >> 4]);
      shown.push_back(kHex[b & 0x0F]);
    }
  }
  return shown;
}

std::string FailureReport(const std::string& program, const FileError& error) {
  std::string line = program + ": error " + std::to_string(error.number) + " (" + DosErrorName(error.number) + ") " +
                     error.operation + " " + error.fileName;
  if (!error.detail.empty()) line += ": " + error.detail;
  // An error with no outcome set says nothing about the file's state.
  if (error.outcome) {
    switch (*error.outcome) {
      case ChangeOutcome::kNotChanged: line += "; " + error.fileName + " was not changed"; break;
      case ChangeOutcome::kChanged: line += "; " + error.fileName + " was changed"; break;
      case ChangeOutcome::kUndoneAtNextStart:
        line += "; " + error.fileName + " was changed, and the next start undoes the change";
        break;
    }
  }
  return Printable(line);
}

// error must hold an exception, as rethrow_exception may not be given a null pointer. The handlers
// run from special to general: std::exception is a base of the three types above it and would hide
// them if it came first.
int UncaughtFailure(const std::string& program, std::exception_ptr error, std::string& report) {
  int number = kErrorGeneralFailure;
  std::string what;
  try {
    std::rethrow_exception(error);
  } catch (const FileError& e) {
    report = FailureReport(program, e);
    return e.number;
  } catch (const std::bad_alloc&) {
    number = kErrorInsufficientMemory;
  } catch (const std::length_error&) {
    number = kErrorInsufficientMemory;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "an unknown exception";
  }
  std::string line = program + ": error " + std::to_string(number) + " (" + DosErrorName(number) + ")";
  if (!what.empty()) line += ": " + what;
  report = Printable(line);
  return number;
}

std::string ByteCount(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

}  // namespace gym
