// The text-file rules: reading lines as the DOS tools read them, and the
// bytes of a text after lines are appended. Pure functions, so the news and
// the module list read and grow the same way wherever their bytes come from.
#include "files/text_files.h"

#include <algorithm>

namespace gym {

namespace {
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;
constexpr std::size_t kMaxTextLine = 255;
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
      if (line.size() < kMaxTextLine) line.push_back(static_cast<char>(bytes[pos]));
      ++pos;
    }
    // A line end is CR LF, or a lone CR or LF.
    if (pos < end && bytes[pos] == kCR) ++pos;
    if (pos < end && bytes[pos] == kLF) ++pos;
    lines.push_back(std::move(line));
  } while (pos < end);
  return lines;
}

std::size_t AppendPoint(const std::vector<uint8_t>& bytes) {
  std::size_t from = bytes.size() > kAppendCtrlZTail ? bytes.size() - kAppendCtrlZTail : 0;
  auto ctrlZ = std::find(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), kCtrlZ);
  return static_cast<std::size_t>(ctrlZ - bytes.begin());
}

std::vector<uint8_t> AppendTextLines(std::vector<uint8_t> bytes, const std::vector<std::string>& lines) {
  bytes.resize(AppendPoint(bytes));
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

}  // namespace gym
