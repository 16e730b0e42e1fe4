// The platform-independent half of the file services: error numbers and
// reports, the counting fault seam, and the text-file rules.
#include "files.h"

#include <cerrno>
#include <cctype>

// Nothing here touches a file: a failure travels as a FileError that FailureReport turns into one
// line, and text moves between byte vectors and lists of lines in memory. AppendTextLines mends
// the end of the old bytes and lets JoinTextLines encode the new lines, in the form ParseTextLines
// reads back. CountingFaults keeps its running count between calls, while the functions work from
// their arguments alone.
const char* DosErrorName(int number) {
  switch (number) {
    case kErrorFileNotFound: return "file not found";
    case kErrorPathNotFound: return "path not found";
    case kErrorTooManyOpenFiles: return "too many open files";
    case kErrorAccessDenied: return "access denied";
    case kErrorInvalidData: return "invalid data";
    case kErrorInvalidDrive: return "invalid drive";
    case kErrorNotSameDevice: return "cannot move to another drive";
    case kErrorRead: return "disk read error";
    case kErrorWrite: return "disk write error";
    case kErrorWriteProtected: return "disk is write-protected";
    default: return "error";
  }
}

// The base class is built before the members, so the message reads the strings before they are
// moved from. The detail is not part of what(); only FailureReport adds it.
FileError::FileError(int number_, std::string operation_, std::string fileName_, std::string detail_)
    : std::runtime_error("error " + std::to_string(number_) + " " + operation_ + " " + fileName_),
      number(number_),
      operation(std::move(operation_)),
      fileName(std::move(fileName_)),
      detail(std::move(detail_)) {}

namespace {

// A name as it can stand in the report: every byte outside printable ASCII
// (control bytes, escape sequences, code page 437 letters) as \xHH, so that
// a name taken from a data file can neither break the report's one line nor
// send a control sequence to the terminal.
std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : text) {
    // Without the cast a byte such as 0x82 could be negative and index outside kHex. Byte 0x1B
    // gives digits 1 and B, shown as \x1B.
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      shown.push_back(c);
    } else {
      shown += "\\x";
      shown.push_back(kHex[b >> 4]);
      shown.push_back(kHex[b & 0x0F]);
    }
  }
  return shown;
}

}  // namespace

std::string FailureReport(const std::string& program, const FileError& error) {
  std::string line = program + ": error " + std::to_string(error.number) + " (" +
                     DosErrorName(error.number) + ") " + error.operation + " " + error.fileName;
  if (!error.detail.empty()) line += ": " + error.detail;
  return Printable(line);
}

int CountingFaults::BeforeOperation(FileOp op, const std::string&) {
  // Counts even when nothing is to fail, so a run with failAt 0 tells how many operations there
  // are to fail in turn. The count is not reset here.
  ++count;
  if (failAt <= 0) return 0;
  if (count == failAt || (failOnward && count > failAt)) return op == FileOp::kWrite ? ENOSPC : EIO;
  return 0;
}

namespace {
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;
constexpr std::size_t kMaxTextLine = 255;
constexpr std::size_t kCtrlZWindow = 128;
}  // namespace

std::vector<std::string> ParseTextLines(const std::vector<uint8_t>& bytes) {
  // The text ends at the first Ctrl-Z or at the end of the bytes.
  std::size_t end = 0;
  while (end < bytes.size() && bytes[end] != kCtrlZ) ++end;

  std::vector<std::string> lines;
  std::size_t pos = 0;
  do {
    std::string line;
    while (pos < end && bytes[pos] != kCR && bytes[pos] != kLF) {
      // Bytes past the limit are dropped but still stepped over: a 300-byte line gives its first
      // 255, and the other 45 do not become a new line.
      if (line.size() < kMaxTextLine) line.push_back(static_cast<char>(bytes[pos]));
      ++pos;
    }
    // A line end is CR LF, or a lone CR or LF.
    if (pos < end && bytes[pos] == kCR) ++pos;
    // Tested after the CR, so CR LF ends one line, while LF CR ends two.
    if (pos < end && bytes[pos] == kLF) ++pos;
    lines.push_back(std::move(line));
  } while (pos < end);
  return lines;
}

std::vector<uint8_t> AppendTextLines(std::vector<uint8_t> bytes, const std::vector<std::string>& lines) {
  // With 200 bytes the search starts at 72; the test for short files keeps the unsigned
  // subtraction from wrapping.
  std::size_t from = bytes.size() > kCtrlZWindow ? bytes.size() - kCtrlZWindow : 0;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    if (bytes[i] == kCtrlZ) {
      bytes.resize(i);
      break;
    }
  }
  // Runs after the cut, so it judges the text before the Ctrl-Z. Empty bytes get no line end,
  // which would read back as an empty first line.
  if (!bytes.empty() && bytes.back() != kLF && bytes.back() != kCR) {
    bytes.push_back(kCR);
    bytes.push_back(kLF);
  } else if (!bytes.empty() && bytes.back() == kCR) {
    bytes.push_back(kLF);
  }
  std::vector<uint8_t> tail = JoinTextLines(lines);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

std::vector<uint8_t> JoinTextLines(const std::vector<std::string>& lines) {
  std::vector<uint8_t> bytes;
  for (const std::string& line : lines) {
    bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.push_back(kCR);
    bytes.push_back(kLF);
  }
  return bytes;
}

DriveMap ParseDriveMap(const std::string& text) {
  DriveMap drives;
  std::string::size_type start = 0;
  // Start may equal the size, after a closing ";" or for an empty text; substr then gives an empty
  // entry, which is skipped.
  while (start <= text.size()) {
    std::string::size_type end = text.find(';', start);
    std::string entry = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!entry.empty()) {
      // Only the first "=" splits, so a directory may contain others.
      std::string::size_type eq = entry.find('=');
      if (eq == std::string::npos) throw std::invalid_argument("\"" + entry + "\" has no \"=\"");
      std::string drive = entry.substr(0, eq);
      if (drive.size() == 2 && drive[1] == ':') drive.resize(1);
      if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0]))) {
        throw std::invalid_argument("\"" + drive + "\" is not a drive letter");
      }
      std::string dir = entry.substr(eq + 1);
      if (dir.empty()) throw std::invalid_argument("drive " + drive + ": has no directory");
      // Both cases share a slot: "c" and "C:" each give index 2, so naming both counts as a drive
      // given twice.
      auto& slot = drives[static_cast<std::size_t>(std::toupper(static_cast<unsigned char>(drive[0])) - 'A')];
      if (slot) throw std::invalid_argument("drive " + drive + ": is given twice");
      slot = dir;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return drives;
}
