// The checks of torval check, each of one file or of the members against
// LORD's players.
#include "torval/board_check.h"

#include <map>
#include <optional>

#include "datafiles/config_file.h"
#include "datafiles/history.h"
#include "datafiles/journal_rules.h"
#include "datafiles/member_file.h"
#include "datafiles/module_list.h"
#include "files/dos_names.h"
#include "files/journal.h"
#include "records/ascii.h"
#include "records/records.h"
#include "torval/config_values.h"
#include "torval/module_entry.h"

namespace gym {

namespace {

// The temporaries of an earlier version of these programs.
const char* const kOldTemporaries[] = {"PLAYER.$$$", "GYM.$$$", "TEMP.$$$", "LOGNOW.$$$"};

std::string Plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A failure's report without a program's name in front: "error 5 (access
// denied) opening PLAYER.GYM", the words of a finding.
std::string Why(const FileError& e) { return FailureReport("", e).substr(2); }

class BoardChecker {
 public:
  explicit BoardChecker(FileServices& files) : files_(files) {}

  CheckReport Run() {
    bool gymReadable = CheckLeftovers("");
    if (files_.IsDirectory(kCleanMarkerName)) {
      Find(kCleanMarkerName, "not-a-file",
           std::string(kCleanMarkerName) + ": a directory of the marker's name: clean mode cannot be switched on",
           Severity::kCritical);
    } else {
      Note(std::string(kCleanMarkerName) + ": clean mode is " + (files_.MarkerExists(kCleanMarkerName) ? "on" : "off"));
    }
    CheckWritable("", "the module directory", "no setting, member or clean mode can be saved");
    // What is left unread behind a journal's name is something check could
    // not look at: unknown, whatever the file under that name turned out
    // to be.
    if (!gymReadable) {
      Find(".", "not-looked-at",
           std::string("not checked: ") + kConfigFileName + ", " + kMemberFileName +
               " and LORD's files, since reading them would settle what stands under a journal's name",
           Severity::kUnknown);
      return report_;
    }
    std::optional<GymConfig> config = CheckConfig();
    CheckMembers();
    CheckHistory();
    if (!config) {
      report_.notes.push_back("not checked: LORD's files, since the LORD directory is not known");
      return report_;
    }
    if (!CheckLeftovers(config->lordDir.Text())) {
      Find(config->lordDir.Text(), "not-looked-at",
           "not checked: LORD's files, since reading them would settle what stands under a journal's name",
           Severity::kUnknown);
      return report_;
    }
    std::string lordDir = config->lordDir.Text();
    if (files_.IsDirectory(lordDir)) {
      CheckWritable(lordDir, "the LORD directory " + lordDir, "install and uninstall cannot change its files");
    }
    CheckPlayers(*config);
    CheckModuleList(*config);
    CheckNews(*config);
    return report_;
  }

 private:
  void Find(const std::string& file, const char* kind, const std::string& message, Severity severity) {
    report_.findings.push_back({file, kind, message, severity});
    report_.notes.push_back(std::string(SeverityName(severity)) + ": " + message);
  }
  // What check could not look at, and why.
  void NotLookedAt(const std::string& file, const FileError& e) {
    Find(file, "not-looked-at", file + ": not looked at: " + Why(e), Severity::kUnknown);
  }
  void Note(const std::string& message) { report_.notes.push_back("ok: " + message); }

  // A file's whole bytes, or nullopt after a finding when it cannot be read.
  std::optional<std::vector<uint8_t>> ReadFile(const std::string& name, const char* missingMeans,
                                               Severity missingSeverity) {
    try {
      return files_.ReadWhole(name, false);
    } catch (const FileError& e) {
      if (e.number == kErrorFileNotFound || e.number == kErrorPathNotFound) {
        Find(name, "missing", name + ": not found" + missingMeans, missingSeverity);
      } else {
        Find(name, "unreadable", Why(e), Severity::kCritical);
      }
      return std::nullopt;
    }
  }

  // Reports a data file that a writing command would fail on, asked as the
  // write asks it: read-only (no write bit for anyone, or no right for the
  // user the work is done as), something other than a file in its place,
  // or locked by another program for longer than the wait.
  void CheckChangeable(const std::string& name, const std::string& consequence) {
    try {
      // The directories are checked on their own.
      ProbeChange(files_, name, false);
    } catch (const FileError& e) {
      if (e.number == kErrorLockViolation) {
        Find(name, "locked", name + ": another program kept it locked longer than the wait: " + consequence,
             Severity::kWarning);
      } else if (e.number == kErrorAccessDenied && e.refusal == Refusal::kNone) {
        Find(name, "read-only", name + " is read-only: " + consequence, Severity::kCritical);
      } else {
        Find(name, "unreadable", Why(e) + ": " + consequence, Severity::kCritical);
      }
    }
  }

  // Reports a file or directory (the module directory as "") that exists
  // but may not be written, which a writing command would fail on.
  void CheckWritable(const std::string& name, const std::string& what, const std::string& consequence) {
    try {
      if (!files_.MayWrite(name)) {
        Find(name.empty() ? "." : name, "read-only", what + " is read-only: " + consequence, Severity::kCritical);
      }
    } catch (const FileError&) {
      // Not there: the reading checks report what is missing.
    }
  }

  // LOGNOW.TXT, which install and uninstall append to (created when
  // missing): a directory of its name or a read-only file makes them fail.
  void CheckNews(const GymConfig& config) {
    std::string name = LordFileName(config, kNewsFileName);
    const char* consequence = "install and uninstall cannot append the news";
    FileKind kind;
    try {
      kind = files_.KindOf(name);
    } catch (const FileError& e) {
      NotLookedAt(name, e);
      return;
    }
    if (files_.IsDirectory(name)) {
      Find(name, "not-a-file", name + ": a directory: " + consequence, Severity::kCritical);
    } else if (kind == FileKind::kMissing) {
      Note(name + ": not there yet; install or uninstall creates it");
    } else if (kind == FileKind::kLink && !files_.MarkerExists(name)) {
      Find(name, "not-a-file", name + ": a symbolic link to nothing, or to what may not be followed: " + consequence,
           Severity::kCritical);
    } else {
      CheckChangeable(name, consequence);
    }
  }

  // Reports journals and old temporaries in a directory (a prefix of names:
  // "" or lordDir); returns false when a journal is there, so the directory
  // must not be read.
  bool CheckLeftovers(const std::string& dir) {
    bool readable = true;
    for (const std::string& name : files_.JournalsBeside(CutText(dir + kConfigFileName))) {
      if (IsJournalOfOurs(name)) {
        Find(name, "journal",
             name +
                 ": the journal of a change that was cut short; the next torval or "
                 "torval-upgrade rolls it back",
             Severity::kCritical);
      } else {
        Find(name, "not-a-journal",
             name +
                 ": no journal of a change, under a journal's name; the next torval or "
                 "torval-upgrade removes it unapplied",
             Severity::kWarning);
      }
      readable = false;
    }
    for (const char* temporary : kOldTemporaries) {
      std::string name = CutText(dir + temporary);
      if (files_.MarkerExists(name)) {
        Find(name, "temporary", name + ": a temporary file that an earlier version left; it can be removed",
             Severity::kWarning);
      }
    }
    return readable;
  }

  // True when the file under a journal's name is a whole journal that the
  // next start would apply: a regular file, decoded whole, beginning with
  // the file it is named after and changing only data files within their
  // lengths. Only looked at: nothing is settled.
  bool IsJournalOfOurs(const std::string& name) {
    std::optional<std::vector<JournalEntry>> entries;
    try {
      if (files_.KindOf(name) != FileKind::kRegular) return false;
      entries = DecodeJournal(files_.ReadUnsettled(name));
    } catch (const FileError&) {
      // It cannot be read here: the next start settles it, whatever it is.
      return true;
    }
    if (!entries || entries->empty()) return false;
    std::string base = DosBaseName(name);
    auto stem = [](const std::string& n) { return AsciiUpper(n.substr(0, n.find('.'))); };
    if (stem(entries->front().name) != stem(base)) return false;
    for (const JournalEntry& e : *entries) {
      bool ruled = false;
      for (const JournalRule& rule : DataFileJournalRules()) {
        ruled = ruled || (AsciiUpper(rule.name) == AsciiUpper(e.name) && e.newLength <= rule.maxLength);
      }
      if (!ruled) return false;
    }
    return true;
  }

  std::optional<GymConfig> CheckConfig() {
    std::optional<std::vector<uint8_t>> bytes = ReadFile(
        kConfigFileName, " (the first start of torval creates it with the default settings)", Severity::kCritical);
    if (!bytes) return std::nullopt;
    CheckChangeable(kConfigFileName, "no setting can be saved");
    std::string size = std::string(kConfigFileName) + ": " + Plural(bytes->size(), "byte", "bytes");
    GymConfig config;
    if (bytes->size() == GymConfig100::kSize) {
      Find(kConfigFileName, "layout", size + ", the layout of version 1.00: run torval-upgrade in this directory",
           Severity::kCritical);
      GymConfig100::Bytes raw;
      std::copy(bytes->begin(), bytes->end(), raw.begin());
      config.lordDir = GymConfig100::Decode(raw).lordDir;
      return config;
    }
    if (bytes->size() < GymConfig::kSize) {
      Find(kConfigFileName, "size", size + ", less than one 560-byte configuration", Severity::kCritical);
      return std::nullopt;
    }
    GymConfig::Bytes raw;
    std::copy_n(bytes->begin(), GymConfig::kSize, raw.begin());
    config = GymConfig::Decode(raw);
    if (bytes->size() > GymConfig::kSize) {
      Find(kConfigFileName, "trailing",
           size + ": " + std::to_string(bytes->size() - GymConfig::kSize) +
               " bytes behind the configuration, which the next save cuts off",
           Severity::kWarning);
    } else {
      Note(size + ", a 1.10 configuration; LORD directory " + config.lordDir.Text());
    }
    return config;
  }

  void CheckMembers() {
    std::optional<std::vector<uint8_t>> bytes = ReadFile(kMemberFileName, "", Severity::kWarning);
    if (!bytes) return;
    CheckChangeable(kMemberFileName, "no member can be saved");
    std::size_t records = bytes->size() / GymMember::kSize;
    std::size_t piece = bytes->size() % GymMember::kSize;
    std::string size = std::string(kMemberFileName) + ": " + Plural(bytes->size(), "byte", "bytes") + ", " +
                       Plural(records, "record", "records") + " (" +
                       Plural(records > 0 ? records - 1 : 0, "member", "members") + " behind the first record)";
    if (piece != 0) {
      std::string hint = bytes->size() % GymMember100::kSize == 0
                             ? "; its size fits 25-byte records of version 1.00: run torval-upgrade if it is one"
                             : "";
      Find(kMemberFileName, "trailing",
           size + " and a trailing piece of " + Plural(piece, "byte", "bytes") + " that holds no record" + hint,
           Severity::kWarning);
    } else {
      Note(size);
    }
    members_.clear();
    for (std::size_t n = 1; n < records; ++n) {
      GymMember::Bytes raw;
      std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(n * GymMember::kSize), GymMember::kSize, raw.begin());
      members_.push_back(GymMember::Decode(raw));
    }
    std::map<int16_t, std::size_t> firstOf;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      auto [at, fresh] = firstOf.emplace(members_[i].lordAccount, i + 1);
      if (!fresh) {
        Find(kMemberFileName, "duplicate",
             "members " + std::to_string(at->second) + " and " + std::to_string(i + 1) +
                 " have the same LORD account " + std::to_string(members_[i].lordAccount),
             Severity::kWarning);
      }
    }
  }

  // A pending entry of TORVAL.HIS: a change recorded around it (clean mode,
  // LORD's list) that a crash cut short, or that another program is making
  // now. The next start settles it; check only looks.
  void CheckHistory() {
    std::optional<std::vector<uint8_t>> bytes;
    try {
      if (!files_.FileExists(kHistoryFileName)) return;
      bytes = files_.ReadWhole(kHistoryFileName, false);
    } catch (const FileError& e) {
      Find(kHistoryFileName, "unreadable", Why(e), Severity::kWarning);
      return;
    }
    for (const HistoryEntry& e : DecodeHistory(*bytes).entries) {
      if (!e.pending) continue;
      Find(kHistoryFileName, "pending",
           std::string(kHistoryFileName) + ": change " + std::to_string(e.id) + " (" + ChangeKindName(e.kind) +
               ") is pending: cut short, or under way in another program; the next torval or torval-upgrade "
               "settles it from what the files hold",
           Severity::kWarning);
    }
  }

  void CheckPlayers(const GymConfig& config) {
    std::string name = CutText(config.lordDir.Text() + kLordPlayerFileName);
    std::optional<std::vector<uint8_t>> bytes = ReadFile(name, "", Severity::kCritical);
    if (!bytes) return;
    std::size_t players = bytes->size() / LordPlayerRecord::kSize;
    std::size_t piece = bytes->size() % LordPlayerRecord::kSize;
    std::string size =
        name + ": " + Plural(bytes->size(), "byte", "bytes") + ", " + Plural(players, "player", "players");
    if (piece != 0) {
      Find(name, "trailing",
           size + " and a trailing piece of " + Plural(piece, "byte", "bytes") + " that holds no player",
           Severity::kWarning);
    } else {
      Note(size);
    }
    for (std::size_t i = 0; i < members_.size(); ++i) {
      int16_t account = members_[i].lordAccount;
      if (account >= 0 && static_cast<std::size_t>(account) < players) continue;
      Find(kMemberFileName, "account",
           "member " + std::to_string(i + 1) + ": LORD account " + std::to_string(account) +
               (account < 0 ? " is no record of " : " is past the end of ") + name + " (" +
               Plural(players, "player", "players") + ")",
           Severity::kWarning);
    }
  }

  void CheckModuleList(const GymConfig& config) {
    std::string name = LordFileName(config, kModuleListName);
    std::optional<std::vector<uint8_t>> bytes = ReadFile(name, ": the module is not installed", Severity::kWarning);
    if (!bytes) return;
    CheckChangeable(name, "install and uninstall cannot change it");
    std::size_t entries = 0;
    std::string entry;
    std::vector<std::string> lines = ParseTextLines(*bytes);
    std::vector<bool> mine = ModuleLines(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      bool program = IsModuleProgramLine(lines[i]);
      bool titled = program && i + 1 < lines.size() && mine[i + 1] && !IsModuleProgramLine(lines[i + 1]);
      bool follows = i > 0 && IsModuleProgramLine(lines[i - 1]);
      if ((program && !titled) || (mine[i] && !program && !follows)) {
        Find(name, "half-entry",
             name + ": line " + std::to_string(i + 1) + " is half an entry of the module (" +
                 (program ? "its program without the title behind it" : "its title without the program before it") +
                 "): " + lines[i],
             Severity::kCritical);
      }
      if (!program) continue;
      if (entries++ == 0) entry = lines[i];
    }
    if (entries == 0) {
      Find(name, "not-installed", name + ": the module is not installed", Severity::kWarning);
    } else if (entries > 1) {
      Find(name, "installed-twice", name + ": the module is listed " + std::to_string(entries) + " times",
           Severity::kWarning);
    } else {
      Note(name + ": the module is installed: " + entry);
    }
  }

  FileServices& files_;
  CheckReport report_;
  std::vector<GymMember> members_;  // members 1 and on, when PLAYER.GYM was read
};

}  // namespace

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kWarning: return "warning";
    case Severity::kCritical: return "critical";
    case Severity::kUnknown: return "unknown";
  }
  return "warning";
}

CheckReport CheckBoard(FileServices& files) { return BoardChecker(files).Run(); }

void ProbeChange(FileServices& files, const std::string& dosName, bool andItsDirectory) {
  files.Change(dosName, [](FileReader&) { return FileChange{}; });
  if (!andItsDirectory) return;
  // The change's journal is made beside the file.
  if (!files.MayWrite(DosDirName(dosName))) {
    throw FileError(kErrorAccessDenied, FileOp::kCreate, "writing the journal of", dosName,
                    "its directory is read-only");
  }
}

void ProbeHistory(FileServices& files) {
  if (files.KindOf(kHistoryFileName) != FileKind::kMissing) {
    ProbeChange(files, kHistoryFileName);
    return;
  }
  if (!files.MayWrite("")) {
    throw FileError(kErrorAccessDenied, FileOp::kCreate, "creating", kHistoryFileName,
                    "the module directory is read-only");
  }
}

void ReadyHistory(FileServices& files) {
  EnsureHistoryFile(files);
  ProbeChange(files, kHistoryFileName);
}

}  // namespace gym
