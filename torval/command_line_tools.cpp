// The command-line commands of TORVAL (see command_line_tools.h). Each one
// checks all of its arguments before it touches a file, so a wrong one
// (exit code 64) leaves everything as it was; a setting is stored exactly as
// the configuration editor stores what was typed, and install and uninstall
// make the changes of the commands I and U through the same code.
#include "torval/command_line_tools.h"

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>

#include "console/break_request.h"
#include "console/console.h"
#include "datafiles/board_recovery.h"
#include "datafiles/config_file.h"
#include "datafiles/member_file.h"
#include "datafiles/member_search.h"
#include "datafiles/module_list.h"
#include "records/colour_codes.h"
#include "records/records.h"
#include "startup/command_line.h"
#include "startup/program_start.h"
#include "torval/board_check.h"
#include "torval/config_values.h"
#include "torval/file_reports.h"
#include "torval/history_commands.h"
#include "torval/member_fields.h"
#include "torval/module_entry.h"
#include "torval/script_text.h"

namespace gym {

namespace {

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

// Output of one command; program is the name it was called by, which
// begins every line for standard error.
struct Output {
  std::string& out;
  std::string& err;
  std::string program;
  bool changed = false;  // a change has reached the disk
  void Line(const std::string& utf8) { out += utf8 + "\n"; }
  void Err(const std::string& utf8) { err += program + ": " + utf8 + "\n"; }
};

// The version of the shape of every JSON document; a change of shape
// raises it.
const char kJsonVersion[] = "1";

const char kConfigUsage[] =
    "Usage: {} config [--json]               every setting, as name = value\n"
    "       {} config [--json] NAME          one setting's value\n"
    "       {} config [--json] [--dry-run] NAME=VALUE ...\n"
    "                                            set values, all or none\n";
const char kMembersUsage[] =
    "Usage: {} members [--csv | --json] [N | --account A | --name TEXT]\n"
    "                                       every member, or those picked\n"
    "       {} members set [--dry-run] [--json] N FIELD=VALUE ...\n"
    "                                       change fields, all or none\n"
    "       {} members delete [--dry-run] [--json] N\n"
    "FIELD: trainingPoints defensePoints strengthPoints hitPointPoints\n"
    "       membershipDays (0 to 30) trainingUsesLeft armWrestlesLeft (numbers,\n"
    "       below 0 stored as 0), challengedChamp blessed (true or false)\n";
const char kInstallUsage[] =
    "Usage: {} install --gym-dir DIR [--lord-dir DIR] [--again] [--dry-run]\n"
    "                  [--json]\n";
const char kUninstallUsage[] = "Usage: {} uninstall [--lord-dir DIR] [--dry-run] [--json]\n";
const char kCheckUsage[] =
    "Usage: {} check [--json | --plugin | --quiet]\n"
    "  exit 0 all is well, 1 a finding; --plugin: the monitoring-plugin\n"
    "  convention (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN)\n";
const char kHistoryUsage[] =
    "Usage: {} history [--json] [N]\n"
    "                                       the newest changes made by the tools\n";
const char kUndoUsage[] =
    "Usage: {} undo [ID] [--dry-run] [--json]\n"
    "                                       revert a change (by default the newest)\n";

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
  std::string doc = std::string("{\"version\": ") + kJsonVersion;
  for (const std::string& name : shown) {
    const ConfigSetting* s = FindSetting(name);
    std::string text = s ? ValueText(config, *s) : (cleanMode ? "true" : "false");
    std::string jsonValue = s ? ValueJson(config, *s) : text;
    if (json) {
      doc += ",\n  " + JsonString(name) + ": " + jsonValue;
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

// Makes sure that a new file can be created in the directory (the module
// directory as "", or a LORD directory), as the real run would create it.
// Throws FileError 5 when it cannot, as the creation would fail.
void CheckCanCreate(FileServices& files, const std::string& dir, const std::string& name) {
  if (!files.MayWrite(dir)) {
    throw FileError(kErrorAccessDenied, FileOp::kCreate, "creating", name,
                    dir.empty() ? "the module directory is read-only" : "the directory is read-only");
  }
}

// The configuration as the command starts from it. When the command writes
// it: loaded (created with the defaults when missing), or in a dry run
// only read after asking what the save would ask (the defaults when
// missing, as they would be created); the caller asks the save's lock
// when something changes. When it only reads it: opened for
// reading, and created with the defaults only when missing.
void StartingConfig(FileServices& files, GymConfig& config, bool dryRun, bool writes) {
  if (!dryRun && writes) return LoadConfig(files, config);
  try {
    ReadConfig(files, config);
  } catch (const FileError& e) {
    if (e.number != kErrorFileNotFound || files.FileExists(kConfigFileName)) throw;
    if (!dryRun) return LoadConfig(files, config);
    CheckCanCreate(files, "", kConfigFileName);
    SetDefaultConfig(config);
    return;
  }
  // The load of a writing command opens the file for writing.
  if (dryRun && writes) files.Read(kConfigFileName, true, [](FileReader&) {});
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

  StartingConfig(files, config, dryRun, true);
  GymConfig loaded = config;
  for (const Assignment& a : assignments) {
    // LORD's file names must fit behind the directory; only what the file
    // holds already may be set again whatever its length.
    if (a.setting == nullptr || a.setting->kind != SettingKind::kDirectory) continue;
    if (WithTrailingBackslash(a.text) == SettingText(loaded, *a.setting)) continue;
    TypedDirectory(a.name, Cp437ToUtf8(a.text), kMaxLordDirLength, "that leave room for the names of LORD's files");
  }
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
  if (dryRun && config.Encode() != loaded.Encode() && files.FileExists(kConfigFileName)) {
    ProbeChange(files, kConfigFileName);
    ProbeHistory(files);
  }
  if (cleanMode) CheckCleanModeSwitch(files, *cleanMode);
  bool marker = files.MarkerExists(kCleanMarkerName);
  if (dryRun && cleanMode && *cleanMode != marker) ProbeHistory(files);
  if (dryRun) {
    PrintSettings(o, config, cleanMode.value_or(marker), names, json, false);
    o.Err("a dry run: nothing was written");
    return 0;
  }
  bool saved = SaveConfig(files, loaded, config);
  o.changed = saved;
  if (cleanMode && *cleanMode != marker) {
    try {
      SetCleanMarker(files, kCleanMarkerName, *cleanMode);
      o.changed = true;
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
  std::string rawName;                  // the name's code page 437 bytes, for the find rule
};

// The members of PLAYER.GYM with their LORD names; a piece at the end of
// either file that holds no whole record is reported on standard error.
std::vector<MemberRow> ReadMembers(FileServices& files, Output& o, std::string& missingText) {
  GymConfig config;
  ReadConfig(files, config);
  RecordFile<GymMember> gym = ReadMemberFile(files);
  std::string playerFile = CutText(config.lordDir.Text() + kLordPlayerFileName);
  RecordFile<LordPlayerRecord> lord;
  // A LORD directory on a drive that TORVAL_DRIVES does not map is a
  // failure (15), not a PLAYER.DAT that is not there.
  files.HostPath(playerFile);
  bool lordFound = files.FileExists(playerFile);
  if (lordFound) lord = ReadLordPlayerFile(files, playerFile);
  missingText = lordFound ? kLordPlayerMissingText : kLordFileMissingText;
  if (std::optional<std::string> why = lordFound ? std::nullopt : WhyUnreadable(files, playerFile)) {
    o.Err(Cp437ToUtf8(
        UnreadableText(playerFile, *why, std::string("Names are shown as \"") + kLordFileMissingText + "\".")));
  }
  auto reportPiece = [&o](const std::string& name, std::size_t piece) {
    if (piece == 0) return;
    o.Err(Cp437ToUtf8(name) + ": a trailing piece of " + std::to_string(piece) +
          " bytes holds no whole record and is not listed");
  };
  reportPiece(kMemberFileName, gym.PieceBytes());
  reportPiece(playerFile, lord.PieceBytes());
  std::vector<MemberRow> rows;
  // The record at position 0 is no member: the editor's member 1 is the
  // file's second record.
  for (std::size_t n = 1; n < gym.Records(); ++n) {
    MemberRow row{static_cast<int>(n), gym.At(n), std::nullopt, ""};
    int16_t account = row.member.lordAccount;
    if (account >= 0 && static_cast<std::size_t>(account) < lord.Records()) {
      row.rawName = lord.At(static_cast<std::size_t>(account)).playerName.Text();
      row.lordName = Cp437ToUtf8(ShownText(row.rawName));
    }
    rows.push_back(row);
  }
  return rows;
}
const char* const kMemberColumns[] = {"number",           "lordAccount",     "lordName",        "trainingPoints",
                                      "defensePoints",    "strengthPoints",  "hitPointPoints",  "membershipDays",
                                      "trainingUsesLeft", "armWrestlesLeft", "challengedChamp", "blessed"};
constexpr std::size_t kMemberColumnCount = sizeof kMemberColumns / sizeof kMemberColumns[0];
// The nine fields that members set changes are the columns behind the name.
constexpr std::size_t kFirstFieldColumn = 3;
static_assert(kFirstFieldColumn + kMemberFields.size() == kMemberColumnCount, "a column for each field");

// A member's values in the order of kMemberColumns, for people and CSV.
std::vector<std::string> MemberValues(const MemberRow& r, const std::string& nameWhenMissing) {
  std::vector<std::string> values = {std::to_string(r.number), std::to_string(r.member.lordAccount),
                                     r.lordName.value_or(nameWhenMissing)};
  for (const MemberField& f : kMemberFields) values.push_back(MemberFieldText(r.member, f));
  return values;
}

// A member as one JSON object of kMemberColumns; a name not found is null.
std::string MemberJson(const MemberRow& r) {
  std::vector<std::string> v = MemberValues(r, "");
  std::string doc = "{";
  for (std::size_t c = 0; c < kMemberColumnCount; ++c) {
    std::string value = v[c];
    if (c == 2) value = r.lordName ? JsonString(*r.lordName) : "null";
    doc += (c == 0 ? "" : ", ") + JsonString(kMemberColumns[c]) + ": " + value;
  }
  return doc + "}";
}

const std::vector<OptionRule> kMembersOptions = {{"--csv", false}, {"--json", false},    {"--account", true},
                                                 {"--name", true}, {"--dry-run", false}, kWaitOption};

// A member number as given: 1 to the highest number a 16-bit record number
// addresses. Throws WrongArgument.
int16_t MemberNumber(const std::string& text) {
  bool digits = !text.empty() && text.size() <= 5 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  long n = digits ? std::stol(text) : 0;
  if (!digits || n < 1 || n > INT16_MAX) {
    throw WrongArgument("members: '" + text + "' is no member number (1 to " + std::to_string(INT16_MAX) + ")");
  }
  return static_cast<int16_t>(n);
}

// The line that says no member was picked, and exit code kFoundExitCode.
int NoMember(Output& o, const std::string& what, std::size_t members) {
  o.Err(what + " (" + kMemberFileName + " holds " +
        (members == 0 ? std::string("no member") : "members 1 to " + std::to_string(members)) + ")");
  return kFoundExitCode;
}

// What members N, --account A or --name TEXT picks; nothing for all.
struct MemberPick {
  std::optional<int16_t> number;
  std::optional<int16_t> account;
  std::optional<std::string> name;  // as given, UTF-8
  std::string part;                 // its shown text in capitals, code page 437
};

// Throws WrongArgument.
MemberPick ParsePick(const Arguments& args) {
  MemberPick pick;
  std::optional<std::string> account = args.Value("--account");
  pick.name = args.Value("--name");
  if (!args.operands.empty()) pick.number = MemberNumber(args.operands[0]);
  if (args.operands.size() > 1) throw WrongArgument("members: unexpected argument '" + args.operands[1] + "'");
  if ((pick.number ? 1 : 0) + (account ? 1 : 0) + (pick.name ? 1 : 0) > 1) {
    throw WrongArgument("members: pick by one of N, --account and --name");
  }
  if (account) {
    std::optional<int32_t> n = ConvertNumber(*account);
    if (!n || *n < INT16_MIN || *n > INT16_MAX) {
      throw WrongArgument("--account: '" + *account + "' is no LORD account (a number from -32768 to 32767)");
    }
    pick.account = static_cast<int16_t>(*n);
  }
  if (pick.name) {
    // The editor's find rule: colour codes and letter case do not count.
    pick.part = ShownTextUpper(TypedText("--name", *pick.name));
    if (pick.part.empty()) throw WrongArgument("--name: the text shows no character to look for");
  }
  return pick;
}

// The rows that the pick takes; nullopt after the line that says it took
// none, with code set.
std::optional<std::vector<MemberRow>> PickMembers(const MemberPick& pick, const std::vector<MemberRow>& rows, Output& o,
                                                  int& code) {
  std::vector<MemberRow> picked;
  for (const MemberRow& r : rows) {
    bool take = pick.number    ? r.number == *pick.number
                : pick.account ? r.member.lordAccount == *pick.account
                : pick.name    ? r.lordName && ShownTextUpper(r.rawName).find(pick.part) != std::string::npos
                               : true;
    if (take) picked.push_back(r);
  }
  if (!picked.empty() || (!pick.number && !pick.account && !pick.name)) return picked;
  if (pick.number) {
    code = NoMember(o, "no member " + std::to_string(*pick.number), rows.size());
  } else if (pick.account) {
    code = NoMember(o, "no member has LORD account " + std::to_string(*pick.account), rows.size());
  } else {
    code = NoMember(o, "no member's name in LORD contains '" + *pick.name + "'", rows.size());
  }
  return std::nullopt;
}

int RunMemberChange(const Arguments& args, FileServices& files, Output& o, bool set);

int RunMembers(const Arguments& args, FileServices& files, Output& o) {
  if (!args.operands.empty() && (args.operands[0] == "set" || args.operands[0] == "delete")) {
    return RunMemberChange(args, files, o, args.operands[0] == "set");
  }
  if (args.Has("--dry-run")) throw WrongArgument("members: --dry-run goes with set or delete");
  if (args.Has("--csv") && args.Has("--json")) throw WrongArgument("members: give --csv or --json, not both");
  enum { kTable, kCsv, kJson } format = args.Has("--csv") ? kCsv : args.Has("--json") ? kJson : kTable;
  // The arguments are checked before a file is read.
  MemberPick pick = ParsePick(args);
  std::string missingText;
  std::vector<MemberRow> all = ReadMembers(files, o, missingText);
  int code = 0;
  std::optional<std::vector<MemberRow>> picked = PickMembers(pick, all, o, code);
  if (!picked) return code;
  const std::vector<MemberRow>& rows = *picked;
  if (format == kJson) {
    std::string doc = std::string("{\"version\": ") + kJsonVersion + ", \"members\": [";
    for (std::size_t i = 0; i < rows.size(); ++i) doc += (i == 0 ? "\n  " : ",\n  ") + MemberJson(rows[i]);
    o.Line(doc + (rows.empty() ? "]}" : "\n]}"));
    return 0;
  }
  if (format == kCsv) {
    // RFC 4180: CR LF line ends; a name not found is an empty field, an
    // empty name a quoted one.
    std::string header;
    for (std::size_t c = 0; c < kMemberColumnCount; ++c) header += (c ? "," : "") + std::string(kMemberColumns[c]);
    o.out += header + "\r\n";
    for (const MemberRow& r : rows) {
      std::vector<std::string> v = MemberValues(r, "");
      std::string line;
      for (std::size_t c = 0; c < kMemberColumnCount; ++c) {
        std::string field = c == 2 && r.lordName && r.lordName->empty() ? "\"\"" : CsvField(v[c]);
        line += (c ? "," : "") + field;
      }
      o.out += line + "\r\n";
    }
    return 0;
  }
  // For people: columns lined up, names left-aligned, numbers right-aligned.
  const char* const headers[kMemberColumnCount] = {"No.", "Account", "LORD name", "Training", "Defense", "Strength",
                                                   "HP",  "Days",    "Uses",      "Wrestles", "Champ",   "Blessed"};
  std::vector<std::vector<std::string>> table = {std::vector<std::string>(headers, headers + kMemberColumnCount)};
  for (const MemberRow& r : rows) table.push_back(MemberValues(r, missingText));
  std::vector<std::size_t> width(kMemberColumnCount, 0);
  for (const auto& row : table) {
    for (std::size_t c = 0; c < kMemberColumnCount; ++c) width[c] = std::max(width[c], Utf8Length(row[c]));
  }
  for (const auto& row : table) {
    std::string line;
    for (std::size_t c = 0; c < kMemberColumnCount; ++c) {
      std::string pad(width[c] - Utf8Length(row[c]), ' ');
      line += (c ? "  " : "") + (c == 2 ? row[c] + pad : pad + row[c]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    o.Line(line);
  }
  return 0;
}

// One FIELD=VALUE of members set.
struct MemberAssignment {
  const MemberField* field;
  std::string value;
};

// members set N FIELD=VALUE ... and members delete N: the member is read
// once; the change then goes through the player editor's own save or
// delete, which writes only the fields that changed, under the lock and
// the journal, and writes nothing when the game has moved the member
// meanwhile (exit kFoundExitCode). A dry run asks the file what the change
// would ask (the read-only rule, the rights, the lock) and writes nothing.
int RunMemberChange(const Arguments& args, FileServices& files, Output& o, bool set) {
  const std::string command = std::string("members ") + (set ? "set" : "delete");
  for (const char* option : {"--csv", "--account", "--name"}) {
    if (args.Has(option)) throw WrongArgument(command + ": " + option + " goes with the listing");
  }
  if (args.operands.size() < 2) throw WrongArgument(command + ": the member's number is missing");
  int16_t number = MemberNumber(args.operands[1]);
  std::vector<MemberAssignment> assignments;
  for (std::size_t i = 2; i < args.operands.size(); ++i) {
    const std::string& arg = args.operands[i];
    std::size_t eq = arg.find('=');
    if (!set || eq == std::string::npos) throw WrongArgument(command + ": unexpected argument '" + arg + "'");
    std::string name = arg.substr(0, eq);
    const MemberField* field = FindMemberField(name);
    if (field == nullptr) {
      throw WrongArgument("unknown member field '" + name +
                          "' (trainingPoints ... blessed, as members --json names them)");
    }
    for (const MemberAssignment& before : assignments) {
      if (before.field == field) throw WrongArgument(name + ": given twice");
    }
    GymMember probe;
    if (!StoreMemberField(probe, *field, arg.substr(eq + 1))) {
      throw WrongArgument(name + ": '" + arg.substr(eq + 1) + "' is " +
                          (field->flag ? "neither true nor false" : "not a number (a whole number of 32 bits)"));
    }
    assignments.push_back({field, arg.substr(eq + 1)});
  }
  if (set && assignments.empty()) throw WrongArgument(command + ": name at least one FIELD=VALUE");
  bool dryRun = args.Has("--dry-run");
  bool json = args.Has("--json");

  std::string missingText;
  std::vector<MemberRow> rows = ReadMembers(files, o, missingText);
  auto at = std::find_if(rows.begin(), rows.end(), [&](const MemberRow& r) { return r.number == number; });
  if (at == rows.end()) return NoMember(o, "no member " + std::to_string(number), rows.size());
  MemberRow row = *at;
  const GymMember loaded = row.member;
  for (const MemberAssignment& a : assignments) StoreMemberField(row.member, *a.field, a.value);
  bool changes = !set || row.member.Encode() != loaded.Encode();
  MemberSave saved = MemberSave::kUnchanged;
  if (dryRun) {
    if (changes) {
      ProbeChange(files, kMemberFileName);
      ProbeHistory(files);
    }
  } else if (set) {
    saved = ReplaceMember(files, number, loaded, row.member);
  } else {
    int16_t disturbed = -1;
    saved = DeleteMember(files, number, loaded, &disturbed);
    // Another program wrote to the moved members meanwhile: the sysop
    // must look at what it left.
    if (disturbed >= 0) o.Err(DeleteDisturbedText(disturbed));
  }
  o.changed = saved == MemberSave::kWritten;
  if (saved == MemberSave::kMoved) {
    o.Err(command + ": member " + std::to_string(number) + " no longer holds LORD account " +
          std::to_string(loaded.lordAccount) + " (another program moved or removed it meanwhile); nothing was written");
    return kFoundExitCode;
  }
  bool changed = dryRun ? changes : saved == MemberSave::kWritten;
  if (json) {
    o.Line("{\"version\": " + std::string(kJsonVersion) + ", \"command\": " + JsonString(command) +
           ", \"dryRun\": " + (dryRun ? "true" : "false") + ", \"changed\": " + (changed ? "true" : "false") +
           ", \"member\": " + MemberJson(row) + "}");
  } else if (set) {
    for (const MemberAssignment& a : assignments)
      o.Line(std::string(a.field->name) + " = " + MemberFieldText(row.member, *a.field));
  } else {
    o.Line("member " + std::to_string(number) + (dryRun ? " would be deleted" : " deleted") + ": LORD account " +
           std::to_string(loaded.lordAccount) + ", " + row.lordName.value_or(missingText));
  }
  if (dryRun) o.Err("a dry run: nothing was written");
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
    o.Line(std::string("{\"version\": ") + kJsonVersion + ", \"command\": \"" + command +
           "\", \"dryRun\": " + (dryRun ? "true" : "false") + ", \"changed\": " + (c.changed() ? "true" : "false") +
           ", \"list\": " + JsonString(list) + ", \"lordDir\": " + JsonString(Cp437ToUtf8(target.lordDir.Text())) +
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
  if (dryRun) o.Err("a dry run: nothing was written");
}

// The change of LORD's list (and news) that install or uninstall makes, or
// in a dry run asks for what it would ask (the list's and the news' own
// write rules and locks, or the LORD directory where they would be
// created). Throws FileError as the real run fails.
void PlanListChange(FileServices& files, ListChange& change, bool install, bool dryRun, bool again,
                    const std::optional<std::string>& gymDir, const GymConfig& target, const GymConfig& config) {
  if (!install && !files.FileExists(change.list)) {
    // Opened for the cause: a directory, no right to read, an unmapped
    // drive, or truly not there.
    files.ReadWhole(change.list, false);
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
  bool toDo = install ? ours.empty() || again : !ours.empty();
  if (!toDo) return;
  if (install) {
    change.added = {CutText(dir + kModuleProgram + " * " + dir), kModuleTitle};
  } else {
    change.removed = ours;
  }
  if (dryRun) {
    std::string lordDir = target.lordDir.Text();
    if (listExists) {
      ProbeChange(files, change.list);
    } else {
      CheckCanCreate(files, lordDir, change.list);
    }
    std::string news = LordFileName(target, kNewsFileName);
    if (files.IsDirectory(news)) {
      throw FileError(kErrorAccessDenied, FileOp::kOpen, "opening", news, "it is a directory");
    }
    if (files.KindOf(news) == FileKind::kMissing) {
      CheckCanCreate(files, lordDir, news);
    } else {
      ProbeChange(files, news);
    }
    ProbeHistory(files);
    return;
  }
  if (install) {
    ReadModuleListCreating(files, config);
    AppendModuleEntry(files, config, dir);
  } else {
    change.removed = RemoveModuleEntry(files, config);
  }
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
  GymConfig probe;
  // TORVAL.DAT is opened for writing only when a new LORD directory is to
  // be saved in it.
  bool newLordDir = false;
  if (lordDir) {
    try {
      ReadConfig(files, probe);
      newLordDir = WithTrailingBackslash(*lordDir) != probe.lordDir.Text();
    } catch (const FileError& e) {
      if (e.number != kErrorFileNotFound) throw;
      newLordDir = true;
    }
  }
  StartingConfig(files, config, dryRun, newLordDir);
  GymConfig loaded = config;
  GymConfig target = config;
  if (lordDir) StoreSettingText(target, *FindSetting("lordDir"), *lordDir);
  ListChange change;
  change.list = LordFileName(target, kModuleListName);
  change.lordDirSaved = target.lordDir.Text() != loaded.lordDir.Text();
  // The new LORD directory is saved first, as the screens' confirmation
  // saves it; what fails after says that it was saved.
  if (change.lordDirSaved && !dryRun) {
    ChangeLordDir(files, loaded, config, *lordDir);
    o.changed = true;
  }
  if (change.lordDirSaved && dryRun && files.FileExists(kConfigFileName)) ProbeChange(files, kConfigFileName);
  try {
    PlanListChange(files, change, install, dryRun, args.Has("--again"), gymDir, target, config);
  } catch (FileError& e) {
    if (change.lordDirSaved && !dryRun) {
      std::string note = "the new LORD directory " + target.lordDir.Text() + " was saved in " + kConfigFileName +
                         " before this failure";
      e.detail = e.detail.empty() ? note : e.detail + "; " + note;
    }
    throw;
  }
  o.changed = o.changed || (!dryRun && change.changed());
  PrintListChange(o, command, change, target, dryRun, json,
                  Cp437ToUtf8(change.list) + (install ? " lists Thrag's Gymnasium already (--again adds another entry)"
                                                      : " does not list Thrag's Gymnasium"));
  return 0;
}

// ---- check ----

const std::vector<OptionRule> kCheckOptions = {{"--json", false}, {"--plugin", false}, {"--quiet", false}, kWaitOption};

// The exit codes and status words of the monitoring-plugin convention.
constexpr int kPluginOk = 0;
constexpr int kPluginWarning = 1;
constexpr int kPluginCritical = 2;
constexpr int kPluginUnknown = 3;
// The status line's service name, whatever the program was called.
const char kPluginService[] = "TORVAL";

// The findings of each severity.
struct SeverityCounts {
  std::size_t warning = 0, critical = 0, unknown = 0;
  explicit SeverityCounts(const CheckReport& report) {
    for (const CheckFinding& f : report.findings) {
      ++(f.severity == Severity::kCritical ? critical : f.severity == Severity::kUnknown ? unknown : warning);
    }
  }
  // The plugin's status: critical before what could not be looked at,
  // that before a warning.
  int PluginCode() const {
    return critical ? kPluginCritical : unknown ? kPluginUnknown : warning ? kPluginWarning : kPluginOk;
  }
  std::string Text() const {
    std::vector<std::string> parts;
    if (critical) parts.push_back(std::to_string(critical) + " critical");
    if (warning) parts.push_back(std::to_string(warning) + (warning == 1 ? " warning" : " warnings"));
    if (unknown) parts.push_back(std::to_string(unknown) + " not looked at");
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
    return text;
  }
};

const char* PluginStatusWord(int code) {
  switch (code) {
    case kPluginOk: return "OK";
    case kPluginWarning: return "WARNING";
    case kPluginCritical: return "CRITICAL";
    default: return "UNKNOWN";
  }
}

std::string CheckJson(const CheckReport& report, const SeverityCounts& counts) {
  std::string doc = std::string("{\"version\": ") + kJsonVersion + ",\n \"status\": " +
                    JsonString(report.findings.empty() ? "ok"
                                                       : (counts.critical  ? "critical"
                                                          : counts.unknown ? "unknown"
                                                                           : "warning")) +
                    ",\n \"healthy\": " + (report.findings.empty() ? "true" : "false") + ",\n \"notes\": [";
  for (std::size_t i = 0; i < report.notes.size(); ++i) {
    doc += (i ? ",\n  " : "\n  ") + JsonString(Cp437ToUtf8(report.notes[i]));
  }
  doc += "],\n \"findings\": [";
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const CheckFinding& f = report.findings[i];
    doc += (i ? ",\n  " : "\n  ") + std::string("{\"file\": ") + JsonString(Cp437ToUtf8(f.file)) +
           ", \"kind\": " + JsonString(f.kind) + ", \"severity\": " + JsonString(SeverityName(f.severity)) +
           ", \"message\": " + JsonString(Cp437ToUtf8(f.message)) + "}";
  }
  return doc + "]}";
}

int RunCheck(const Arguments& args, FileServices& files, Output& o) {
  if (!args.operands.empty()) throw WrongArgument("check: unexpected argument '" + args.operands[0] + "'");
  bool json = args.Has("--json");
  bool plugin = args.Has("--plugin");
  bool quiet = args.Has("--quiet");
  if (plugin && quiet) throw WrongArgument("check: --quiet does not go with --plugin, whose status line comes first");
  if (plugin && json) throw WrongArgument("check: give --plugin or --json, not both");
  if (quiet && json) throw WrongArgument("check: give --quiet or --json, not both");
  CheckReport report = CheckBoard(files);
  SeverityCounts counts(report);
  if (json) {
    o.Line(CheckJson(report, counts));
  } else if (plugin) {
    int code = counts.PluginCode();
    std::string first;
    for (Severity wanted : {Severity::kCritical, Severity::kUnknown, Severity::kWarning}) {
      for (const CheckFinding& f : report.findings) {
        if (first.empty() && f.severity == wanted) first = Cp437ToUtf8(f.message);
      }
    }
    o.Line(std::string(kPluginService) + " " + PluginStatusWord(code) + " - " +
           (report.findings.empty() ? "all is well" : counts.Text() + ": " + first));
    for (const CheckFinding& f : report.findings) {
      o.Line(std::string(SeverityName(f.severity)) + ": " + Cp437ToUtf8(f.message));
    }
    return code;
  } else {
    if (quiet) {
      for (const CheckFinding& f : report.findings) {
        o.Line(std::string(SeverityName(f.severity)) + ": " + Cp437ToUtf8(f.message));
      }
    } else {
      for (const std::string& note : report.notes) o.Line(Cp437ToUtf8(note));
      std::size_t n = report.findings.size();
      o.Line(n == 0 ? "check: all is well"
                    : "check: " + std::to_string(n) + (n == 1 ? " finding" : " findings") + " (" + counts.Text() + ")");
    }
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
  const char* untouched;  // what a break before any change leaves unchanged
  Journals journals;      // whether its start settles the journals a crash left
};

const Command kCommands[] = {
    {"config", kConfigUsage, &kConfigOptions, RunConfig, "TORVAL.DAT was not changed", Journals::kSettle},
    {"members", kMembersUsage, &kMembersOptions, RunMembers, "PLAYER.GYM was not changed", Journals::kSettle},
    {"install", kInstallUsage, &kInstallOptions,
     [](const Arguments& a, FileServices& f, Output& o) { return RunInstall(a, f, o, true); }, "nothing was changed",
     Journals::kSettle},
    {"uninstall", kUninstallUsage, &kUninstallOptions,
     [](const Arguments& a, FileServices& f, Output& o) { return RunInstall(a, f, o, false); }, "nothing was changed",
     Journals::kSettle},
    {"check", kCheckUsage, &kCheckOptions, RunCheck, "check changes nothing", Journals::kLeave},
    {"history", kHistoryUsage, &kHistoryOptions,
     [](const Arguments& a, FileServices& f, Output& o) {
       return HistoryCommand([&] { return RunHistory(a.Has("--json"), a.operands, f, o.out, o.err); });
     },
     "history changes nothing", Journals::kSettle},
    {"undo", kUndoUsage, &kUndoOptions,
     [](const Arguments& a, FileServices& f, Output& o) {
       return HistoryCommand([&] { return RunUndo(a.Has("--json"), a.Has("--dry-run"), a.operands, f, o.out, o.err); });
     },
     "nothing was changed", Journals::kSettle},
};

// True when check is asked for the monitoring plugin's output.
bool PluginAsked(const Command& command, const std::vector<std::string>& args) {
  if (std::string(command.name) != "check") return false;
  for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--plugin") return true;
  }
  return false;
}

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

// The break signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) held back for the
// length of a command: a change is never cut by one; the file services ask
// Pending at every wait for a lock and break off there, rolling back what
// is under way, and the command reports one that came meanwhile when it
// ends. Not ended by them, the process leaves them pending.
class HeldBreakSignals {
 public:
#if defined(_WIN32)
  int Pending() const { return 0; }
#else
  HeldBreakSignals() {
    sigemptyset(&held_);
    for (int s : kSignals) sigaddset(&held_, s);
    sigprocmask(SIG_BLOCK, &held_, nullptr);
    // A closed pipe on standard output is a failed write, reported.
    std::signal(SIGPIPE, SIG_IGN);
  }
  // The first held signal that arrived, or 0.
  int Pending() const {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) != 0) return 0;
    for (int s : kSignals) {
      if (sigismember(&pending, s) == 1) return s;
    }
    return 0;
  }

 private:
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  sigset_t held_;
#endif
};

const char* SignalName(int signal) {
#if defined(_WIN32)
  (void)signal;
  return "a break";
#else
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
#endif
}

}  // namespace

bool IsToolCommand(const std::string& firstArgument) { return FindCommand(firstArgument) != nullptr; }

std::optional<std::string> ToolCommandUsage(const std::string& command, const std::string& program) {
  const Command* c = FindCommand(command);
  if (c == nullptr) return std::nullopt;
  return Usage(*c, program);
}

int RunToolCommand(const std::vector<std::string>& args, FileServices& files, std::string& out, std::string& err,
                   const std::string& program, bool* changed) {
  Output o{out, err, program};
  const Command* command = args.empty() ? nullptr : FindCommand(args[0]);
  if (command == nullptr) {
    o.Err("unknown command (see " + program + " --help)");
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
    // Run by root, every file is touched as the board's user would touch
    // it; a change that a crash cut short is settled first, in both
    // directories, by every command whose row says so (check only looks,
    // and reports the journals it finds). The break check is the caller's.
    ProgramStart start(files, command->journals);
    code = command->run(parsed, files, o);
  } catch (const WrongArgument& e) {
    o.Err(e.what());
    err += Usage(*command, program);
    code = kArgumentExitCode;
  } catch (const FileError& e) {
    err += Cp437ToUtf8(FailureReport(program, e)) + "\n";
    code = e.number;
    if (PluginAsked(*command, args)) {
      // A monitoring system hears that check could not look.
      out += std::string(kPluginService) + " UNKNOWN - " + Cp437ToUtf8(FailureReport("", e).substr(2)) + "\n";
      code = kPluginUnknown;
    }
  } catch (const BreakRequest&) {
    // A change under way was rolled back; the caller says what broke off.
    code = kBreakExitCode;
  }
  std::string settled;
  for (const std::string& line : SettledLines(program, files)) settled += Cp437ToUtf8(line) + "\n";
  err = settled + err;
  if (changed != nullptr) *changed = o.changed;
  return code;
}

int ToolCommandMain(const std::vector<std::string>& args, const std::string& moduleDir, const std::string& program) {
  FileServices files(moduleDir);
  files.SetProgramName(program);
  if (!SetDrivesFromEnvironment(files, program)) return kUsageExitCode;
  HeldBreakSignals signals;
  files.SetBreakCheck([&signals] {
    if (signals.Pending() != 0) throw BreakRequest{};
  });
  std::string out, err;
  int code;
  bool changed = false;
  try {
    code = RunToolCommand(args, files, out, err, program, &changed);
  } catch (...) {
    std::string report;
    code = UncaughtFailure(program, std::current_exception(), report);
    err += report + "\n";
  }
  if (int signal = signals.Pending()) {
    const Command* command = FindCommand(args.empty() ? "" : args[0]);
    std::string what = changed ? "the change was made" : command ? command->untouched : "nothing was changed";
    err += program + ": broken off by " + SignalName(signal) + "; " + what + "\n";
    code = kBreakExitCode;
  }
  bool written = std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
  std::fputs(err.c_str(), stderr);
  if (!written) {
    if (changed) {
      // The change is on the disk: the script must not take the failure
      // for a change that did not happen.
      std::fprintf(stderr, "%s: the change was made; writing standard output failed\n", program.c_str());
      code = kChangedButNoOutputExitCode;
    } else {
      std::fprintf(stderr, "%s: error %d (%s) writing standard output\n", program.c_str(), kErrorWrite,
                   DosErrorName(kErrorWrite));
      if (code == 0) code = kErrorWrite;
    }
  }
  return code;
}

}  // namespace gym
