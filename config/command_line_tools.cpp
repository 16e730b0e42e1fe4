// The command-line commands of TORVAL (see command_line_tools.h). Each one
// checks all of its arguments before it touches a file, so a wrong one
// (exit code 2) leaves everything as it was; a setting is stored exactly as
// the configuration editor stores what was typed, and install and uninstall
// make the changes of the commands I and U through the same code.
#include "config/command_line_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

#include "config/board_check.h"
#include "config/config_values.h"
#include "config/history_commands.h"
#include "config/module_entry.h"
#include "config/script_text.h"
#include "console/command_line.h"
#include "console/console.h"
#include "datafiles/board_recovery.h"
#include "datafiles/config_file.h"
#include "datafiles/member_file.h"
#include "datafiles/module_list.h"
#include "records/colour_codes.h"
#include "records/records.h"

namespace gym {

namespace {

const char kProgram[] = "TORVAL";
const char kCleanModeName[] = "cleanMode";

// The most characters of a module directory (its trailing backslash
// included) that leave the whole entry line "DIRGYM.EXE * DIR" within the
// 255 characters of a line.
constexpr std::size_t kMaxGymDirLength = (kMaxTextLength - 10) / 2;
// The most characters of a LORD directory that leave room for the longest
// name of LORD's files behind it.
constexpr std::size_t kMaxLordDirLength = kMaxTextLength - 12;
static_assert(kMaxGymDirLength == 122, "GYM.EXE, blank, asterisk, blank: 10 characters");
// The longest lock wait that --wait takes, in seconds.
constexpr int kMaxWaitSeconds = 3600;

// A wrong argument: the message for standard error, exit code
// kArgumentExitCode.
struct WrongArgument : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Output of one command.
struct Output {
  std::string& out;
  std::string& err;
  void Line(const std::string& utf8) { out += utf8 + "\n"; }
};

const char kConfigUsage[] =
    "Usage: {} config [--json]                          every setting, as name = value\n"
    "       {} config [--json] NAME                     one setting's value\n"
    "       {} config [--json] [--dry-run] NAME=VALUE ...\n"
    "                                                  set values, all or none\n";
const char kMembersUsage[] = "Usage: {} members [--csv | --json]\n";
const char kInstallUsage[] = "Usage: {} install --gym-dir DIR [--lord-dir DIR] [--again] [--dry-run] [--json]\n";
const char kUninstallUsage[] = "Usage: {} uninstall [--lord-dir DIR] [--dry-run] [--json]\n";
const char kCheckUsage[] = "Usage: {} check [--json]\n";
const char kHistoryUsage[] = "Usage: {} history [--json] [N]          the newest changes made by the tools\n";
const char kUndoUsage[] = "Usage: {} undo [ID] [--dry-run] [--json]  revert a change (by default the newest)\n";

// ---- options ----

struct OptionRule {
  const char* name;  // "--json"
  bool takesValue;
};

// A command's arguments after the options were taken apart: each option
// given (with its value, "" for a flag) and the other arguments in order.
struct Arguments {
  std::map<std::string, std::string> options;
  std::vector<std::string> operands;

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  std::optional<std::string> Value(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
  }
};

// Every command takes these.
const OptionRule kWaitOption = {"--wait", true};

// Takes args[1..] apart by the command's options: --name VALUE or
// --name=VALUE for an option with a value, where a separate value may not
// begin with "-" (that is the next option, or a value missing); an option
// given twice, an unknown one and a value for a flag are wrong; "--" ends
// the options. Throws WrongArgument.
Arguments ParseArguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules) {
  Arguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::size_t eq = arg.find('=');
    std::string name = arg.substr(0, eq);
    const OptionRule* rule = nullptr;
    for (const OptionRule& s : rules) {
      if (name == s.name) rule = &s;
    }
    if (rule == nullptr) throw WrongArgument("unknown option '" + name + "'");
    if (parsed.Has(name)) throw WrongArgument(name + " given twice");
    std::string value;
    if (!rule->takesValue) {
      if (eq != std::string::npos) throw WrongArgument(name + " takes no value");
    } else if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 >= args.size() || (!args[i + 1].empty() && args[i + 1][0] == '-')) {
      throw WrongArgument(name + " needs a value (one that begins with - is given as " + name + "=VALUE)");
    } else {
      value = args[++i];
    }
    parsed.options[name] = value;
  }
  return parsed;
}

// True when one of the arguments before a "--" asks for the usage.
bool AsksForHelp(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--help" || args[i] == "-h") return true;
  }
  return false;
}

// Applies --wait SECONDS: how long a change waits for another program's
// lock (0: not at all).
void ApplyWait(const Arguments& a, FileServices& files) {
  std::optional<std::string> wait = a.Value(kWaitOption.name);
  if (!wait) return;
  bool digits = !wait->empty() && wait->size() <= 4 &&
                std::all_of(wait->begin(), wait->end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits || std::stoi(*wait) > kMaxWaitSeconds) {
    throw WrongArgument("--wait: '" + *wait + "' is no number of seconds from 0 to " + std::to_string(kMaxWaitSeconds));
  }
  files.SetLockWaitMs(std::stoi(*wait) * 1000);
}

// A directory or text given on the command line, as code page 437 bytes.
std::string TypedText(const std::string& what, const std::string& utf8) {
  std::optional<std::string> bytes = Utf8ToCp437(utf8);
  if (!bytes) {
    throw WrongArgument(what +
                        ": the value holds a character that the data files cannot store "
                        "(a control character, no UTF-8, or none of code page 437)");
  }
  return *bytes;
}

// A directory's value, checked to be a directory that holds, with its
// trailing backslash, at most maxLength characters.
std::string TypedDirectory(const std::string& what, const std::string& utf8, std::size_t maxLength,
                           const char* whyThatLong) {
  std::string dir = TypedText(what, utf8);
  if (dir.empty()) throw WrongArgument(what + ": a directory cannot be empty");
  std::size_t length = dir.size() + (dir.back() == '\\' ? 0 : 1);
  if (length > maxLength) {
    throw WrongArgument(what + ": the directory with its trailing backslash has " + std::to_string(length) +
                        " characters, more than the " + std::to_string(maxLength) + " " + whyThatLong);
  }
  return dir;
}

// ---- config ----

// One setting named on the command line, with the value to store.
struct Assignment {
  std::string name;
  const ConfigSetting* setting = nullptr;  // nullptr for cleanMode
  std::string text;                        // code page 437
  int32_t number = 0;
  bool cleanMode = false;
};

Assignment ParseAssignment(const std::string& arg) {
  Assignment a;
  std::size_t eq = arg.find('=');
  a.name = arg.substr(0, eq);
  std::string value = arg.substr(eq + 1);
  if (a.name == kCleanModeName) {
    if (value != "true" && value != "false") throw WrongArgument("cleanMode: the value must be true or false");
    a.cleanMode = value == "true";
    return a;
  }
  a.setting = FindSetting(a.name);
  if (a.setting == nullptr) throw WrongArgument("unknown setting '" + a.name + "' (see torval config)");
  switch (a.setting->kind) {
    case SettingKind::kDirectory: a.text = TypedDirectory(a.name, value, kMaxTextLength, "that the field holds"); break;
    case SettingKind::kText:
      a.text = TypedText(a.name, value);
      if (a.text.size() > kMaxTextLength) throw WrongArgument(a.name + ": the text has more than 255 characters");
      break;
    case SettingKind::kNumber32:
    case SettingKind::kNumber16: {
      std::optional<int32_t> number = ConvertNumber(value);
      if (!number) {
        throw WrongArgument(a.name + ": '" + value +
                            "' is not a number (a whole number from -2147483648 to "
                            "2147483647)");
      }
      a.number = *number;
      break;
    }
  }
  return a;
}

// A setting's value for people (UTF-8 text, or the number) and for JSON.
std::string ValueText(const GymConfig& config, const ConfigSetting& s) {
  if (s.kind == SettingKind::kDirectory || s.kind == SettingKind::kText) return Cp437ToUtf8(SettingText(config, s));
  return std::to_string(SettingNumber(config, s));
}
std::string ValueJson(const GymConfig& config, const ConfigSetting& s) {
  if (s.kind == SettingKind::kDirectory || s.kind == SettingKind::kText) return JsonString(ValueText(config, s));
  return ValueText(config, s);
}

// Prints the named settings (all when names is empty) as name = value
// lines, a bare value for one name asked for alone, or one JSON object.
void PrintSettings(Output& o, const GymConfig& config, bool cleanMode, const std::vector<std::string>& names, bool json,
                   bool bareValue) {
  std::vector<std::string> shown = names;
  if (shown.empty()) {
    for (const ConfigSetting& s : kConfigSettings) shown.push_back(s.name);
    shown.push_back(kCleanModeName);
  }
  std::string doc = "{";
  for (const std::string& name : shown) {
    const ConfigSetting* s = FindSetting(name);
    std::string text = s ? ValueText(config, *s) : (cleanMode ? "true" : "false");
    std::string jsonValue = s ? ValueJson(config, *s) : text;
    if (json) {
      doc += (doc.size() > 1 ? ",\n  " : "\n  ") + JsonString(name) + ": " + jsonValue;
    } else if (bareValue) {
      o.Line(text);
    } else {
      o.Line(name + " = " + text);
    }
  }
  if (json) o.Line(doc + "\n}");
}

const std::vector<OptionRule> kConfigOptions = {{"--json", false}, {"--dry-run", false}, kWaitOption};

// Makes sure, before any setting is written, that clean mode can be
// switched: nothing stands in the marker's way that is no marker (a
// directory of its name), and the module directory lets it be created or
// deleted. Throws FileError.
void CheckCleanModeSwitch(FileServices& files, bool on) {
  bool marker = files.MarkerExists(kCleanMarkerName);
  if (marker == on) return;
  if (on && files.IsDirectory(kCleanMarkerName)) {
    throw FileError(kErrorAccessDenied, FileOp::kCreate, "creating", kCleanMarkerName, "a directory has its name");
  }
  if (!files.MayWrite("")) {
    throw FileError(kErrorAccessDenied, on ? FileOp::kCreate : FileOp::kDelete, on ? "creating" : "deleting",
                    kCleanMarkerName, "the module directory is read-only");
  }
}

// The configuration as the command starts from it: loaded (created with
// the defaults when missing), or in a dry run only read (the defaults when
// missing, as they would be created).
void StartingConfig(FileServices& files, GymConfig& config, bool dryRun) {
  if (!dryRun) return LoadConfig(files, config);
  try {
    ReadConfig(files, config);
  } catch (const FileError& e) {
    if (e.number != kErrorFileNotFound) throw;
    SetDefaultConfig(config);
  }
}

int RunConfig(const Arguments& args, FileServices& files, Output& o) {
  bool json = args.Has("--json");
  bool dryRun = args.Has("--dry-run");
  std::vector<Assignment> assignments;
  std::vector<std::string> asked;
  for (const std::string& arg : args.operands) {
    if (arg.find('=') != std::string::npos) {
      Assignment a = ParseAssignment(arg);
      for (const Assignment& before : assignments) {
        if (before.name == a.name) throw WrongArgument(a.name + ": given twice");
      }
      assignments.push_back(a);
    } else {
      if (arg != kCleanModeName && FindSetting(arg) == nullptr) {
        throw WrongArgument("unknown setting '" + arg + "' (see torval config)");
      }
      asked.push_back(arg);
    }
  }
  if (!asked.empty() && !assignments.empty()) throw WrongArgument("config: either show settings or set them, not both");
  if (asked.size() > 1) throw WrongArgument("config: name one setting to show, or none to show them all");
  if (dryRun && assignments.empty()) throw WrongArgument("config: --dry-run goes with NAME=VALUE");

  GymConfig config;
  if (assignments.empty()) {
    ReadConfig(files, config);
    PrintSettings(o, config, files.MarkerExists(kCleanMarkerName), asked, json, !asked.empty());
    return 0;
  }

  StartingConfig(files, config, dryRun);
  GymConfig loaded = config;
  std::optional<bool> cleanMode;
  std::vector<std::string> names;
  for (const Assignment& a : assignments) {
    names.push_back(a.name);
    if (a.setting == nullptr) {
      cleanMode = a.cleanMode;
    } else if (a.setting->kind == SettingKind::kDirectory || a.setting->kind == SettingKind::kText) {
      StoreSettingText(config, *a.setting, a.text);
    } else {
      StoreSettingNumber(config, *a.setting, a.number);
    }
  }
  if (cleanMode) CheckCleanModeSwitch(files, *cleanMode);
  bool marker = files.MarkerExists(kCleanMarkerName);
  if (dryRun) {
    PrintSettings(o, config, cleanMode.value_or(marker), names, json, false);
    o.err += std::string(kProgram) + ": a dry run: nothing was written\n";
    return 0;
  }
  bool saved = SaveConfig(files, loaded, config);
  if (cleanMode && *cleanMode != marker) {
    try {
      SetCleanMarker(files, kCleanMarkerName, *cleanMode);
    } catch (FileError& e) {
      if (saved) {
        e.detail = std::string(kConfigFileName) + " was saved, but clean mode was not switched" +
                   (e.detail.empty() ? "" : ": " + e.detail);
      }
      throw;
    }
    marker = *cleanMode;
  }
  PrintSettings(o, config, marker, names, json, false);
  return 0;
}

// ---- members ----

struct MemberRow {
  int number;
  GymMember member;
  std::optional<std::string> lordName;  // UTF-8, as the screen shows it; nullopt when not found
};

// The members of PLAYER.GYM with their LORD names; a piece at the end of
// either file that holds no whole record is reported on standard error.
std::vector<MemberRow> ReadMembers(FileServices& files, Output& o, std::string& missingText) {
  GymConfig config;
  ReadConfig(files, config);
  RecordFile<GymMember> gym = ReadMemberFile(files);
  std::string playerFile = CutText(config.lordDir.Text() + kLordPlayerFileName);
  RecordFile<LordPlayerRecord> lord;
  bool lordFound = files.FileExists(playerFile);
  if (lordFound) lord = ReadLordPlayerFile(files, playerFile);
  missingText = lordFound ? kLordPlayerMissingText : kLordFileMissingText;
  auto reportPiece = [&o](const std::string& name, std::size_t piece) {
    if (piece == 0) return;
    o.err += std::string(kProgram) + ": " + Cp437ToUtf8(name) + ": a trailing piece of " + std::to_string(piece) +
             " bytes holds no whole record and is not listed\n";
  };
  reportPiece(kMemberFileName, gym.PieceBytes());
  reportPiece(playerFile, lord.PieceBytes());
  std::vector<MemberRow> rows;
  // The record at position 0 is no member: the editor's member 1 is the
  // file's second record.
  for (std::size_t n = 1; n < gym.Records(); ++n) {
    MemberRow row{static_cast<int>(n), gym.At(n), std::nullopt};
    int16_t account = row.member.lordAccount;
    if (account >= 0 && static_cast<std::size_t>(account) < lord.Records()) {
      row.lordName = Cp437ToUtf8(ShownText(lord.At(static_cast<std::size_t>(account)).playerName.Text()));
    }
    rows.push_back(row);
  }
  return rows;
}
const char* const kMemberColumns[] = {"number",           "lordAccount",     "lordName",        "trainingPoints",
                                      "defensePoints",    "strengthPoints",  "hitPointPoints",  "membershipDays",
                                      "trainingUsesLeft", "armWrestlesLeft", "challengedChamp", "blessed"};

// A member's values in the order of kMemberColumns, for people and CSV.
std::vector<std::string> MemberValues(const MemberRow& r, const std::string& nameWhenMissing) {
  const GymMember& m = r.member;
  return {std::to_string(r.number),          std::to_string(m.lordAccount),        r.lordName.value_or(nameWhenMissing),
          std::to_string(m.trainingPoints),  std::to_string(m.defensePoints),      std::to_string(m.strengthPoints),
          std::to_string(m.hitPointPoints),  std::to_string(m.membershipDays),     std::to_string(m.trainingUsesLeft),
          std::to_string(m.armWrestlesLeft), m.challengedChamp ? "true" : "false", m.blessed ? "true" : "false"};
}

const std::vector<OptionRule> kMembersOptions = {{"--csv", false}, {"--json", false}, kWaitOption};

int RunMembers(const Arguments& args, FileServices& files, Output& o) {
  if (args.Has("--csv") && args.Has("--json")) throw WrongArgument("members: give --csv or --json, not both");
  enum { kTable, kCsv, kJson } format = args.Has("--csv") ? kCsv : args.Has("--json") ? kJson : kTable;
  std::string missingText;
  std::vector<MemberRow> rows = ReadMembers(files, o, missingText);
  constexpr std::size_t kColumns = sizeof kMemberColumns / sizeof kMemberColumns[0];
  if (format == kJson) {
    std::string doc = "{\"members\": [";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::vector<std::string> v = MemberValues(rows[i], "");
      doc += i == 0 ? "\n  {" : ",\n  {";
      for (std::size_t c = 0; c < kColumns; ++c) {
        std::string value = v[c];
        if (c == 2) value = rows[i].lordName ? JsonString(*rows[i].lordName) : "null";
        doc += (c == 0 ? "" : ", ") + JsonString(kMemberColumns[c]) + ": " + value;
      }
      doc += "}";
    }
    o.Line(doc + (rows.empty() ? "]}" : "\n]}"));
    return 0;
  }
  if (format == kCsv) {
    std::string header;
    for (std::size_t c = 0; c < kColumns; ++c) header += (c ? "," : "") + std::string(kMemberColumns[c]);
    o.Line(header);
    for (const MemberRow& r : rows) {
      std::vector<std::string> v = MemberValues(r, "");
      std::string line;
      for (std::size_t c = 0; c < kColumns; ++c) line += (c ? "," : "") + CsvField(v[c]);
      o.Line(line);
    }
    return 0;
  }
  // For people: columns lined up, names left-aligned, numbers right-aligned.
  const char* const headers[kColumns] = {"No.", "Account", "LORD name", "Training", "Defense", "Strength",
                                         "HP",  "Days",    "Uses",      "Wrestles", "Champ",   "Blessed"};
  std::vector<std::vector<std::string>> table = {std::vector<std::string>(headers, headers + kColumns)};
  for (const MemberRow& r : rows) table.push_back(MemberValues(r, missingText));
  std::vector<std::size_t> width(kColumns, 0);
  for (const auto& row : table) {
    for (std::size_t c = 0; c < kColumns; ++c) width[c] = std::max(width[c], Utf8Length(row[c]));
  }
  for (const auto& row : table) {
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      std::string pad(width[c] - Utf8Length(row[c]), ' ');
      line += (c ? "  " : "") + (c == 2 ? row[c] + pad : pad + row[c]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    o.Line(line);
  }
  return 0;
}

// ---- install and uninstall ----

const std::vector<OptionRule> kInstallOptions = {{"--gym-dir", true},  {"--lord-dir", true}, {"--again", false},
                                                 {"--dry-run", false}, {"--json", false},    kWaitOption};
const std::vector<OptionRule> kUninstallOptions = {
    {"--lord-dir", true}, {"--dry-run", false}, {"--json", false}, kWaitOption};

// What install or uninstall did (or, in a dry run, would do).
struct ListChange {
  std::string list;  // 3RDPARTY.DAT in the LORD directory used
  bool lordDirSaved = false;
  std::vector<std::string> added, removed;
  bool changed() const { return lordDirSaved || !added.empty() || !removed.empty(); }
};

std::string JsonLines(const std::vector<std::string>& lines) {
  std::string json = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) json += (i ? ", " : "") + JsonString(Cp437ToUtf8(lines[i]));
  return json + "]";
}

void PrintListChange(Output& o, const char* command, const ListChange& c, const GymConfig& target, bool dryRun,
                     bool json, const std::string& nothingToDo) {
  std::string list = Cp437ToUtf8(c.list);
  if (json) {
    o.Line(std::string("{\"command\": \"") + command + "\", \"dryRun\": " + (dryRun ? "true" : "false") +
           ", \"changed\": " + (c.changed() ? "true" : "false") + ", \"list\": " + JsonString(list) +
           ", \"lordDir\": " + JsonString(Cp437ToUtf8(target.lordDir.Text())) +
           ", \"lordDirSaved\": " + (c.lordDirSaved ? "true" : "false") + ", \"added\": " + JsonLines(c.added) +
           ", \"removed\": " + JsonLines(c.removed) + "}");
    return;
  }
  if (!c.changed()) {
    o.Line(std::string(command) + ": " + nothingToDo + "; nothing to do");
    return;
  }
  std::string would = dryRun ? "would be " : "";
  if (c.lordDirSaved) o.Line("lordDir " + would + "saved: " + Cp437ToUtf8(target.lordDir.Text()));
  for (const std::string& line : c.added)
    o.Line(std::string(command) + "ed: " + would + "added to " + list + ": " + Cp437ToUtf8(line));
  for (const std::string& line : c.removed)
    o.Line(std::string(command) + "ed: " + would + "removed from " + list + ": " + Cp437ToUtf8(line));
  if (dryRun) o.err += std::string(kProgram) + ": a dry run: nothing was written\n";
}

int RunInstall(const Arguments& args, FileServices& files, Output& o, bool install) {
  const char* command = install ? "install" : "uninstall";
  if (!args.operands.empty())
    throw WrongArgument(std::string(command) + ": unexpected argument '" + args.operands[0] + "'");
  std::optional<std::string> gymDir, lordDir;
  if (std::optional<std::string> v = args.Value("--lord-dir")) {
    lordDir = TypedDirectory("--lord-dir", *v, kMaxLordDirLength, "that leave room for the names of LORD's files");
  }
  if (std::optional<std::string> v = args.Value("--gym-dir")) {
    gymDir = TypedDirectory("--gym-dir", *v, kMaxGymDirLength, "that the entry line holds twice with GYM.EXE * ");
  }
  if (install && !gymDir) throw WrongArgument("install: --gym-dir DIR names the module's directory");
  bool dryRun = args.Has("--dry-run");
  bool json = args.Has("--json");

  GymConfig config;
  StartingConfig(files, config, dryRun);
  GymConfig loaded = config;
  GymConfig target = config;
  if (lordDir) StoreSettingText(target, *FindSetting("lordDir"), *lordDir);
  ListChange change;
  change.list = LordFileName(target, kModuleListName);
  // A list that is not there is reported before a new LORD directory is
  // saved, so that a mistyped directory changes nothing.
  if (!install && !files.FileExists(change.list)) {
    throw FileError(kErrorFileNotFound, FileOp::kOpen, "opening", change.list, "nothing was changed");
  }
  std::vector<std::string> lines;
  bool listExists = true;
  try {
    lines = ParseTextLines(files.ReadWhole(change.list, false));
  } catch (const FileError& e) {
    if (!install || e.number != kErrorFileNotFound) throw;
    listExists = false;
  }
  std::vector<std::string> ours = ModuleEntryLines(lines);
  std::string dir = gymDir ? WithTrailingBackslash(*gymDir) : "";
  bool toDo = install ? ours.empty() || args.Has("--again") : !ours.empty();
  if (toDo && listExists) {
    // A list that cannot be changed fails here, before anything is written
    // (and a dry run says so too).
    files.Read(change.list, true, [](FileReader&) {});
  }
  if (toDo) {
    change.lordDirSaved = target.lordDir.Text() != loaded.lordDir.Text();
    if (install) {
      change.added = {CutText(dir + kModuleProgram + " * " + dir), kModuleTitle};
    } else {
      change.removed = ours;
    }
  }
  if (toDo && !dryRun) {
    if (lordDir) ChangeLordDir(files, loaded, config, *lordDir);
    if (install) {
      ReadModuleListCreating(files, config);
      AppendModuleEntry(files, config, dir);
    } else {
      change.removed = RemoveModuleEntry(files, config);
    }
  }
  PrintListChange(o, command, change, target, dryRun, json,
                  Cp437ToUtf8(change.list) + (install ? " lists Thrag's Gymnasium already (--again adds another entry)"
                                                      : " does not list Thrag's Gymnasium"));
  return 0;
}

// ---- check ----

const std::vector<OptionRule> kCheckOptions = {{"--json", false}, kWaitOption};

int RunCheck(const Arguments& args, FileServices& files, Output& o) {
  if (!args.operands.empty()) throw WrongArgument("check: unexpected argument '" + args.operands[0] + "'");
  bool json = args.Has("--json");
  CheckReport report = CheckBoard(files);
  if (json) {
    std::string doc = std::string("{\"healthy\": ") + (report.findings.empty() ? "true" : "false") + ",\n \"notes\": [";
    for (std::size_t i = 0; i < report.notes.size(); ++i) {
      doc += (i ? ",\n  " : "\n  ") + JsonString(Cp437ToUtf8(report.notes[i]));
    }
    doc += "],\n \"findings\": [";
    for (std::size_t i = 0; i < report.findings.size(); ++i) {
      const CheckFinding& f = report.findings[i];
      doc += (i ? ",\n  " : "\n  ") + std::string("{\"file\": ") + JsonString(Cp437ToUtf8(f.file)) +
             ", \"kind\": " + JsonString(f.kind) + ", \"message\": " + JsonString(Cp437ToUtf8(f.message)) + "}";
    }
    o.Line(doc + "]}");
  } else {
    for (const std::string& note : report.notes) o.Line(Cp437ToUtf8(note));
    std::size_t n = report.findings.size();
    o.Line(n == 0 ? "check: all is well" : "check: " + std::to_string(n) + (n == 1 ? " finding" : " findings"));
  }
  return report.findings.empty() ? 0 : kFoundExitCode;
}

const std::vector<OptionRule> kHistoryOptions = {{"--json", false}, kWaitOption};
const std::vector<OptionRule> kUndoOptions = {{"--json", false}, {"--dry-run", false}, kWaitOption};

// The history commands (history_commands.h), their wrong arguments as ours.
template <typename Run>
int HistoryCommand(Run run) {
  try {
    return run();
  } catch (const HistoryArgumentError& e) {
    throw WrongArgument(e.what());
  }
}

struct Command {
  const char* name;
  const char* usage;  // "{}" stands for the program's name
  const std::vector<OptionRule>* options;
  int (*run)(const Arguments&, FileServices&, Output&);
};

const Command kCommands[] = {
    {"config", kConfigUsage, &kConfigOptions, RunConfig},
    {"members", kMembersUsage, &kMembersOptions, RunMembers},
    {"install", kInstallUsage, &kInstallOptions,
     [](const Arguments& a, FileServices& f, Output& o) { return RunInstall(a, f, o, true); }},
    {"uninstall", kUninstallUsage, &kUninstallOptions,
     [](const Arguments& a, FileServices& f, Output& o) { return RunInstall(a, f, o, false); }},
    {"check", kCheckUsage, &kCheckOptions, RunCheck},
    {"history", kHistoryUsage, &kHistoryOptions,
     [](const Arguments& a, FileServices& f, Output& o) {
       return HistoryCommand([&] { return RunHistory(a.Has("--json"), a.operands, f, o.out, o.err); });
     }},
    {"undo", kUndoUsage, &kUndoOptions,
     [](const Arguments& a, FileServices& f, Output& o) {
       return HistoryCommand([&] { return RunUndo(a.Has("--json"), a.Has("--dry-run"), a.operands, f, o.out, o.err); });
     }},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

std::string Usage(const Command& command, const std::string& program) {
  std::string usage = command.usage;
  for (std::size_t at = usage.find("{}"); at != std::string::npos; at = usage.find("{}", at)) {
    usage.replace(at, 2, program);
  }
  return usage + "       (" + program + " help " + command.name + " or " + program + " " + command.name +
         " -h shows this)\n";
}

}  // namespace

bool IsToolCommand(const std::string& firstArgument) { return FindCommand(firstArgument) != nullptr; }

std::optional<std::string> ToolCommandUsage(const std::string& command, const std::string& program) {
  const Command* c = FindCommand(command);
  if (c == nullptr) return std::nullopt;
  return Usage(*c, program);
}

int RunToolCommand(const std::vector<std::string>& args, FileServices& files, std::string& out, std::string& err,
                   const std::string& program) {
  Output o{out, err};
  const Command* command = args.empty() ? nullptr : FindCommand(args[0]);
  if (command == nullptr) {
    err += std::string(kProgram) + ": unknown command (see " + program + " --help)\n";
    return kArgumentExitCode;
  }
  if (AsksForHelp(args)) {
    out += Usage(*command, program);
    return 0;
  }
  int code = 0;
  try {
    Arguments parsed = ParseArguments(args, *command->options);
    ApplyWait(parsed, files);
    // Run by root, every file is touched as the board's user would touch it.
    ActingAsOwner acting(files);
    // A change that a crash cut short is settled first, in both
    // directories; check only looks, and reports the journals it finds.
    if (std::string(command->name) != "check") RecoverBothDirectories(files);
    code = command->run(parsed, files, o);
  } catch (const WrongArgument& e) {
    err += std::string(kProgram) + ": " + e.what() + "\n" + Usage(*command, program);
    code = kArgumentExitCode;
  } catch (const FileError& e) {
    err += Cp437ToUtf8(FailureReport(kProgram, e)) + "\n";
    code = e.number;
  }
  std::string settled;
  for (const std::string& line : SettledLines(kProgram, files)) settled += Cp437ToUtf8(line) + "\n";
  err = settled + err;
  return code;
}

int ToolCommandMain(const std::vector<std::string>& args, const std::string& moduleDir, const std::string& program) {
  FileServices files(moduleDir);
  if (const char* drives = std::getenv(kDriveVariable)) {
    try {
      files.SetDriveMap(ParseDriveMap(drives));
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, kDriveVariable, e.what());
      return kUsageExitCode;
    }
  }
  std::string out, err;
  int code;
  try {
    code = RunToolCommand(args, files, out, err, program);
  } catch (...) {
    std::string report;
    code = UncaughtFailure(kProgram, std::current_exception(), report);
    err += report + "\n";
  }
  bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
  std::fputs(err.c_str(), stderr);
  if (!written) {
    std::fprintf(stderr, "%s: error %d (%s) writing standard output\n", kProgram, kErrorWrite,
                 DosErrorName(kErrorWrite));
    if (code == 0) code = kErrorWrite;
  }
  return code;
}

}  // namespace gym
