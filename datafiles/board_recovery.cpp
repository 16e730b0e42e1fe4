// Settling both directories' journals at a program's start.
#include "datafiles/board_recovery.h"

#include <algorithm>

#include "datafiles/file_names.h"
#include "datafiles/history.h"
#include "datafiles/journal_rules.h"
#include "records/counted_string.h"
#include "records/records.h"

namespace gym {

namespace {

// A LORD directory that leads nowhere holds no journal; one that cannot be
// searched is reported by the first command that needs its files (which
// looks for their journals itself), so that a wrong lordDir can still be
// mended in TORVAL.DAT. Two owners of the board are no such case.
bool Unreachable(const FileError& e) {
  return e.number == kErrorFileNotFound || e.number == kErrorPathNotFound || e.number == kErrorInvalidDrive ||
         (e.number == kErrorAccessDenied && e.op == FileOp::kStat) || e.refusal == Refusal::kLinkNotFollowed;
}

// The LORD directory that the configuration's first bytes name.
std::string LordDirOf(const std::vector<uint8_t>& bytes) {
  GymConfig100::Bytes record;
  std::copy_n(bytes.begin(), record.size(), record.begin());
  return GymConfig100::Decode(record).lordDir.Text();
}

// Settles every journal of both directories (see RecoverBothDirectories).
void RecoverJournals(FileServices& files) {
  files.SetJournalRules(DataFileJournalRules());
  // Before any journal is settled, the LORD directory goes through the
  // owner rule with the module directory: a board of two owners is not
  // touched at all.
  try {
    std::vector<uint8_t> head = files.ReadHead(kConfigFileName, GymConfig100::kSize);
    if (head.size() >= GymConfig100::kSize) files.HoldDirectoryOf(CutText(LordDirOf(head) + kModuleListName));
  } catch (const FileError& e) {
    if (e.refusal == Refusal::kOwners) throw;
  }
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
  try {
    files.Recover(CutText(LordDirOf(bytes) + kModuleListName));
  } catch (const FileError& e) {
    if (!Unreachable(e)) throw;
  }
}

}  // namespace

void RecoverBothDirectories(FileServices& files) {
  RecoverJournals(files);
  // Once every journal is settled, the files tell whether the change of a
  // pending history entry took place; what was settled is told with the
  // journals' notes.
  for (std::string& line : SettlePendingHistory(files)) {
    files.AddRecoveryNote({kHistoryFileName, RecoveryNote::Settled::kTold, std::move(line)});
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
