// The upgrade program: its question, the two conversions, and the checks that
// make it all or nothing. Both files are locked, read and judged by their
// sizes before anything is written; then both are changed in place under one
// rollback journal (PLAYER.TJ$), so that a crash at any instant leaves both
// old or both new once either program has started again.
//
// TORVAL.DAT's size alone tells its version for sure (558 against 560
// bytes), while a member file of a multiple of 650 bytes fits both layouts:
// the configuration decides.
#include "upgrade/upgrade.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "console/console.h"
#include "datafiles/board_recovery.h"
#include "datafiles/config_file.h"
#include "datafiles/history.h"
#include "records/little_endian.h"
#include "startup/program_start.h"

namespace gym {

namespace {

// What the size of PLAYER.GYM says about its layout.
enum class MemberLayout {
  k100,      // whole 25-byte records only
  k110,      // whole 26-byte records only
  kBoth,     // a multiple of 650 bytes, or empty: TORVAL.DAT decides
  kNeither,  // 1.00 records and an incomplete piece at the end
};

MemberLayout LayoutOfMembers(std::size_t size) {
  bool whole100 = size % GymMember100::kSize == 0;
  bool whole110 = size % GymMember::kSize == 0;
  if (whole100 && whole110) return MemberLayout::kBoth;
  if (whole100) return MemberLayout::k100;
  if (whole110) return MemberLayout::k110;
  return MemberLayout::kNeither;
}

std::string RecordCount(std::size_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

// Why a member file whose size is a whole number of 1.10 records, but not of
// 1.00 ones, is refused beside a 1.00 configuration: its size cannot tell
// 1.10 records from 1.00 records followed by a few stray bytes, and the
// sysop is told what each reading means and what to do about it.
std::string AmbiguousMembers(std::size_t size) {
  std::size_t records110 = size / GymMember::kSize;
  std::size_t records100 = size / GymMember100::kSize;
  std::size_t stray = size % GymMember100::kSize;
  return ByteCount(size) + ", either " + RecordCount(records110) + " in the 1.10 layout or " + RecordCount(records100) +
         " in the 1.00 layout and " + ByteCount(stray) + " more, while " + kConfigFileName +
         " looks like the 1.00 layout (558 bytes): if they are 1.00 records, cut " + kMemberFileName + " to " +
         ByteCount(records100 * GymMember100::kSize) +
         " and run upgrade again; if they are 1.10 records, put back the " + kConfigFileName + " that belongs to them";
}

// Waits for N or Y and returns it; nothing is echoed. Every other key is
// ignored, Enter included, and so is an extended key as a whole: its scan
// code could read as a letter (Shift-F6 arrives as a zero and "Y").
uint8_t AskUpgrade(Console& con) {
  for (;;) {
    uint8_t key = con.GetKeyUpper();
    if (key == 0) {
      con.GetKey();  // the scan code
      continue;
    }
    if (key == 'N' || key == 'Y') return key;
  }
}

// The words behind a failure's report: what the failure left on the disk.
// Both files change under one journal, so only a failure after both have
// reached the disk leaves them converted.
std::string StateAfterFailure(const FileError& error) {
  if (error.outcome == ChangeOutcome::kChanged) return "both files are converted";
  if (error.outcome == ChangeOutcome::kUndoneAtNextStart) {
    return "nothing was converted (the next start of upgrade or TORVAL undoes it)";
  }
  return "nothing was converted";
}

// The report of a failed conversion: what failed, then what became of the
// two files together (in place of what became of one of them).
std::string ConversionReport(const FileError& error) {
  FileError alone = error;
  alone.outcome.reset();
  return FailureReport("upgrade", alone) + "; " + StateAfterFailure(error);
}

// Writes a text below the question, broken into lines between words, so
// that no word is split at the screen's edge (nor in the lines written
// without a terminal); the screen is otherwise left as it is.
void Say(Console& con, const std::string& text) {
  constexpr std::size_t kWidth = kScreenColumns - 1;  // a full line would move the cursor on by itself
  con.NewLine();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.size();
    if (end - start > kWidth) {
      std::size_t space = text.rfind(' ', start + kWidth);
      end = space != std::string::npos && space > start ? space : start + kWidth;
    }
    con.WritePlain(text.substr(start, end - start));
    con.NewLine();
    start = end;
    while (start < text.size() && text[start] == ' ') ++start;
  }
}

// The two new files' bytes, from what the two files hold. Throws FileError
// for a pair that upgrade does not convert; returns nothing when both are
// in the 1.10 layout already.
std::optional<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> Converted(const std::vector<uint8_t>& config,
                                                                               const std::vector<uint8_t>& members) {
  MemberLayout layout = LayoutOfMembers(members.size());
  if (config.size() < GymConfig100::kSize) {
    throw FileError(kErrorRead, FileOp::kRead, "reading", kConfigFileName,
                    ByteCount(config.size()) + ", shorter than a 1.00 configuration (558 bytes)");
  }
  if (config.size() == GymConfig::kSize) {
    if (layout == MemberLayout::k110 || layout == MemberLayout::kBoth) return std::nullopt;
    throw FileError(kErrorInvalidData, FileOp::kRead, "checking", kMemberFileName,
                    ByteCount(members.size()) +
                        ", not whole 1.10 records, while TORVAL.DAT looks like the 1.10 layout (560 bytes)");
  }
  if (config.size() != GymConfig100::kSize) {
    throw FileError(kErrorInvalidData, FileOp::kRead, "checking", kConfigFileName,
                    ByteCount(config.size()) + ", neither a 1.00 (558 bytes) nor a 1.10 (560 bytes) configuration");
  }
  if (layout == MemberLayout::k110) {
    throw FileError(kErrorInvalidData, FileOp::kRead, "checking", kMemberFileName, AmbiguousMembers(members.size()));
  }
  GymConfig100::Bytes old;
  std::copy(config.begin(), config.end(), old.begin());
  GymConfig::Bytes converted = ConvertConfig(GymConfig100::Decode(old)).Encode();
  return std::make_pair(std::vector<uint8_t>(converted.begin(), converted.end()), ConvertMembers(members));
}

// The upgrade after the sysop's Y: both files are read, judged by their
// sizes and changed in place together, under one journal, so that they are
// both converted or, whatever fails, neither. Returns whether they were
// converted. Throws FileError for a failure or a refusal.
bool Upgrade(Console& con, FileServices& files) {
  // The history is made only for an upgrade that converts: files of the
  // new layout are left exactly as they are.
  // PLAYER.GYM is read first, as the conversion opens it first, so that a
  // failure names the same file on every machine (the order in which a
  // call's arguments are worked out is the compiler's).
  std::vector<uint8_t> membersFirst = files.ReadWhole(kMemberFileName, true);
  std::vector<uint8_t> configFirst = files.ReadWhole(kConfigFileName, true);
  bool already = !Converted(configFirst, membersFirst).has_value();
  if (!already) {
    EnsureHistoryFile(files);
    files.ChangeTogether({kMemberFileName, kConfigFileName, kHistoryFileName}, [&](std::vector<FileReader*>& readers) {
      std::vector<FileChange> changes(3);
      std::vector<uint8_t> members = readers[0]->ReadAll();
      std::vector<uint8_t> config = readers[1]->ReadAll();
      auto converted = Converted(config, members);
      if (!converted) {
        already = true;
        return changes;
      }
      changes[0] = FileChange::Between(members, converted->second);
      changes[1] = FileChange::Between(config, converted->first);
      // The history keeps the sizes only: an upgrade is not undone.
      HistoryEntry entry = NewHistoryEntry(ChangeKind::kUpgrade);
      auto sizes = [&](const char* name, std::size_t from, std::size_t to) {
        HistoryStep step{HistoryStep::Kind::kSizes, name, -1, "", 0, {}, {}};
        PutLittleEndian(step.oldBytes, from, 8);
        PutLittleEndian(step.newBytes, to, 8);
        entry.steps.push_back(step);
      };
      sizes(kMemberFileName, members.size(), converted->second.size());
      sizes(kConfigFileName, config.size(), converted->first.size());
      changes[2] = HistoryChange(*readers[2], entry);
      return changes;
    });
  }
  if (already) {
    Say(con,
        std::string(kMemberFileName) + " and " + kConfigFileName + " look like the 1.10 layout. Nothing was changed.");
  }
  return !already;
}

}  // namespace

int ScriptUpgrade(FileServices& files, UpgradeScript mode, bool json, std::string& out, std::string* report,
                  bool* converted) {
  bool already = false;
  std::size_t records = 0;
  int code = 0;
  try {
    // What a crash cut short is settled first, as every start does.
    ProgramStart start(files, Journals::kSettle);
    // Every step of the conversion, its locks and its checks included; only
    // the real run writes.
    files.ChangeTogether({kMemberFileName, kConfigFileName}, [&](std::vector<FileReader*>& readers) {
      std::vector<FileChange> changes(2);
      std::vector<uint8_t> members = readers[0]->ReadAll();
      std::vector<uint8_t> config = readers[1]->ReadAll();
      auto pair = Converted(config, members);
      already = !pair;
      // The members in the layout found.
      records = members.size() / (already ? GymMember::kSize : GymMember100::kSize);
      if (already) return changes;
      if (mode != UpgradeScript::kConvert) return changes;
      changes[0] = FileChange::Between(members, pair->second);
      changes[1] = FileChange::Between(config, pair->first);
      return changes;
    });
    // The change's journal would be made in the module directory.
    if (!already && mode != UpgradeScript::kConvert && !files.MayWrite("")) {
      throw FileError(kErrorAccessDenied, FileOp::kCreate, "writing the journal of", kMemberFileName,
                      "the module directory is read-only");
    }
  } catch (const FileError& e) {
    if (report != nullptr) *report = WithSettledLines("upgrade", files, ConversionReport(e));
    return e.number;
  }
  bool converting = !already && mode == UpgradeScript::kConvert;
  if (converted != nullptr) *converted = converting;
  if (mode == UpgradeScript::kCheck && !already) code = kNeedsConversionExitCode;
  std::string pair = std::string(kMemberFileName) + " and " + kConfigFileName;
  if (json) {
    out += std::string("{\"version\": 1, \"command\": \"upgrade\", \"check\": ") +
           (mode == UpgradeScript::kCheck ? "true" : "false") +
           ", \"dryRun\": " + (mode == UpgradeScript::kDryRun ? "true" : "false") + ", \"layout\": \"" +
           (already ? "1.10" : "1.00") + "\", \"converted\": " + (converting ? "true" : "false") +
           ", \"records\": " + std::to_string(records) + "}\n";
  } else if (already) {
    out += pair + " are in the 1.10 layout; nothing to convert\n";
  } else if (mode == UpgradeScript::kCheck) {
    out += pair + " are in the 1.00 layout (" + RecordCount(records) + "); torval-upgrade converts them\n";
  } else {
    out += pair + (converting ? " converted" : " would be converted") + " to the 1.10 layout (" + RecordCount(records) +
           ")\n";
  }
  std::string settled = WithSettledLines("upgrade", files, "");
  if (report != nullptr) {
    *report = settled;
    if (mode == UpgradeScript::kDryRun)
      *report += (settled.empty() ? "" : "\n") + std::string("upgrade: a dry run: nothing was written");
  }
  return code;
}

std::vector<uint8_t> ConvertMembers(const std::vector<uint8_t>& members100) {
  // Both layouts keep the fields of 1.00 in the same first 25 bytes, and
  // 1.10 adds blessed behind them: a converted record is the old one's
  // bytes and a zero. Copied as bytes: decoding and encoding every field
  // took 1.7 ms for 32,767 members, more than the rest of the conversion's
  // own work.
  static_assert(GymMember::kSize == GymMember100::kSize + 1, "1.10 adds the blessed byte at the end");
  std::size_t count = members100.size() / GymMember100::kSize;
  std::vector<uint8_t> out(count * GymMember::kSize);  // the blessed bytes stay 0
  for (std::size_t i = 0; i < count; ++i) {
    std::copy_n(members100.begin() + static_cast<std::ptrdiff_t>(i * GymMember100::kSize), GymMember100::kSize,
                out.begin() + static_cast<std::ptrdiff_t>(i * GymMember::kSize));
  }
  return out;
}

GymConfig ConvertConfig(const GymConfig100& old) {
  GymConfig c;  // zero-filled, so the bytes behind the strings stay 0
  c.lordDir.Assign(old.lordDir.Text());
  c.monthlyCost = old.monthlyCost;
  c.dailyUses = old.dailyUses;
  c.champName.Assign(old.champName.Text());
  c.armWrestlesPerDay = old.armWrestlesPerDay;
  c.pointsPerHitPoint = old.pointsPerHitPoint;
  c.pointsPerStrength = old.pointsPerStrength;
  c.pointsPerDefense = old.pointsPerDefense;
  c.pointsPerCharm = kConvertedPointsPerCharm;
  c.champStrength = old.champStrength;
  c.champDefense = old.champDefense;
  c.champHitPoints = old.champHitPoints;
  c.drugCost1 = old.drugCost1;
  c.drugCost2 = old.drugCost2;
  c.drugCost3 = old.drugCost3;
  c.drugCost4 = old.drugCost4;
  return c;
}

int RunUpgrade(Terminal& terminal, FileServices& files, std::string* report, bool answerYes, bool* converted) {
  Console con(terminal);
  files.SetBreakCheck([&con] { con.CheckBreak(); });
  int code = 0;
  try {
    // The question comes first, before any file is looked at.
    con.ClearScreen();
    if (!answerYes) {
      con.WritePlain(kUpgradeQuestion);
      con.NewLine();
    }
    bool yes = answerYes || AskUpgrade(con) == 'Y';
    // Run by root, every file is touched as the board's user would touch
    // it; a change that a crash cut short is settled at every start, either
    // answer. Once the question is answered nothing reads the keys: a wait
    // for a lock looks among them for the break key.
    std::optional<ProgramStart> start;
    try {
      start.emplace(files, Journals::kSettle, [&con] { con.CheckBreakAmongTypedKeys(); });
      if (yes) {
        bool done = Upgrade(con, files);
        if (converted != nullptr) *converted = done;
      }
    } catch (const FileError& e) {
      // The report is written once, below the screen, by the caller.
      if (report != nullptr) *report = ConversionReport(e);
      code = e.number;
    }
  } catch (const BreakRequest&) {
    // A failure of the conversion is caught above and ends the run without
    // another break check: nothing has failed before a break.
    code = kBreakExitCode;
  }
  con.Present();
  if (report != nullptr) *report = WithSettledLines("upgrade", files, *report);
  return code;
}

}  // namespace gym
