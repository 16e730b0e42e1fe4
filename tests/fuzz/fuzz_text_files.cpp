// Fuzzes the text-file rules: any bytes parse into lines of at most 255
// characters, and appending keeps everything before the cut and ends with
// the new lines.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "files/files.h"

using namespace gym;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::vector<std::string> lines = ParseTextLines(bytes);
  if (lines.empty()) std::abort();
  for (const std::string& line : lines) {
    if (line.size() > 255) std::abort();
  }
  std::vector<uint8_t> appended = AppendTextLines(bytes, {"NEWS"});
  const std::string tail = "NEWS\r\n";
  if (appended.size() < tail.size() ||
      !std::equal(tail.begin(), tail.end(), appended.end() - static_cast<std::ptrdiff_t>(tail.size()))) {
    std::abort();
  }
  // A Ctrl-Z further back than the last 128 bytes stays and still ends the
  // text for readers; otherwise the new line is the text's last.
  bool earlierCtrlZ = std::find(appended.begin(), appended.end() - static_cast<std::ptrdiff_t>(tail.size()), 0x1A) !=
                      appended.end() - static_cast<std::ptrdiff_t>(tail.size());
  std::vector<std::string> again = ParseTextLines(appended);
  if (!earlierCtrlZ && (again.empty() || again.back() != "NEWS")) std::abort();
  return 0;
}
