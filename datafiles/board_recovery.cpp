// Settling both directories' journals at a program's start.
#include "datafiles/board_recovery.h"

#include <algorithm>

#include "datafiles/file_names.h"
#include "datafiles/journal_rules.h"
#include "records/counted_string.h"
#include "records/records.h"

namespace gym {

void RecoverBothDirectories(FileServices& files) {
  files.SetJournalRules(DataFileJournalRules());
  files.Recover(kConfigFileName);
  // Both layouts of the configuration begin with the LORD directory.
  std::vector<uint8_t> bytes;
  try {
    files.Read(kConfigFileName, false, [&bytes](FileReader& r) { bytes = r.ReadAt(0, GymConfig100::kSize); });
  } catch (const FileError& e) {
    if (e.number == kErrorFileNotFound || e.number == kErrorRead) return;
    throw;
  }
  if (bytes.size() < GymConfig100::kSize) return;
  GymConfig100::Bytes record;
  std::copy_n(bytes.begin(), record.size(), record.begin());
  std::string lordDir = GymConfig100::Decode(record).lordDir.Text();
  try {
    files.Recover(CutText(lordDir + kModuleListName));
  } catch (const FileError& e) {
    // A LORD directory that leads nowhere holds no journal; one that cannot
    // be searched is reported by the first command that needs its files
    // (which looks for their journals itself), so that a wrong lordDir can
    // still be mended in TORVAL.DAT.
    bool unreachable = e.number == kErrorFileNotFound || e.number == kErrorPathNotFound ||
                       e.number == kErrorInvalidDrive || (e.number == kErrorAccessDenied && e.op == FileOp::kStat);
    if (!unreachable) throw;
  }
}

std::vector<std::string> SettledLines(const std::string& program, FileServices& files) {
  std::vector<std::string> lines;
  for (const RecoveryNote& note : files.TakeRecoveryNotes()) lines.push_back(program + ": " + RecoveryText(note));
  return lines;
}

std::string WithSettledLines(const std::string& program, FileServices& files, const std::string& report) {
  std::string text;
  for (const std::string& line : SettledLines(program, files)) text += line + "\n";
  text += report;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace gym
