// The command-line commands of TORVAL (see command_line_tools.h). Each one
// checks all of its arguments before it touches a file, so a wrong one
// (exit code 2) leaves everything as it was; a setting is stored exactly as
// the configuration editor stores what was typed, and install and uninstall
// make the changes of the commands I and U through the same code.
#include "config/command_line_tools.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "config/board_check.h"
#include "config/config_values.h"
#include "config/module_entry.h"
#include "config/script_text.h"
#include "console/command_line.h"
#include "console/console.h"
#include "datafiles/config_file.h"
#include "datafiles/member_file.h"
#include "datafiles/module_list.h"
#include "records/records.h"

namespace {

const char kProgram[] = "TORVAL";
const char kCleanModeName[] = "cleanMode";

// A wrong argument: the message for standard error, exit code 2.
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
    "Usage: torval config [--json]                   every setting, as name = value\n"
    "       torval config [--json] NAME              one setting's value\n"
    "       torval config [--json] NAME=VALUE ...    set values, all or none\n";
const char kMembersUsage[] = "Usage: torval members [--csv | --json]\n";
const char kInstallUsage[] = "Usage: torval install --gym-dir DIR [--lord-dir DIR] [--again]\n";
const char kUninstallUsage[] = "Usage: torval uninstall [--lord-dir DIR]\n";
const char kCheckUsage[] = "Usage: torval check [--json]\n";

bool IsHelp(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help") return true;
  }
  return false;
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

// A directory option's value, checked to be a directory with room for its
// trailing backslash.
std::string TypedDirectory(const std::string& what, const std::string& utf8) {
  std::string dir = TypedText(what, utf8);
  if (dir.empty()) throw WrongArgument(what + ": a directory cannot be empty");
  if (dir.back() != '\\' && dir.size() >= kMaxTextLength) {
    throw WrongArgument(what + ": the directory with its trailing backslash has more than 255 characters");
  }
  if (dir.size() > kMaxTextLength) throw WrongArgument(what + ": the directory has more than 255 characters");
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
    case SettingKind::kDirectory: a.text = TypedDirectory(a.name, value); break;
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

int RunConfig(const std::vector<std::string>& args, FileServices& files, Output& o) {
  bool json = false;
  std::vector<Assignment> assignments;
  std::vector<std::string> asked;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      json = true;
    } else if (arg.rfind("--", 0) == 0) {
      throw WrongArgument("config: unknown option '" + arg + "'");
    } else if (arg.find('=') != std::string::npos) {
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

  GymConfig config;
  if (assignments.empty()) {
    ReadConfig(files, config);
    PrintSettings(o, config, files.MarkerExists(kCleanMarkerName), asked, json, !asked.empty());
    return 0;
  }

  LoadConfig(files, config);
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
  bool saved = SaveConfig(files, loaded, config);
  bool marker = files.MarkerExists(kCleanMarkerName);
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
  std::optional<std::string> lordName;  // UTF-8, colour codes removed; nullopt when not found
};

std::vector<MemberRow> ReadMembers(FileServices& files, std::string& missingText) {
  GymConfig config;
  ReadConfig(files, config);
  std::vector<uint8_t> gym = files.ReadWhole(kMemberFileName, false);
  std::string playerFile = CutText(config.lordDir.Text() + kLordPlayerFileName);
  std::vector<uint8_t> lord;
  bool lordFound = files.FileExists(playerFile);
  if (lordFound) lord = files.ReadWhole(playerFile, false);
  missingText = lordFound ? kLordPlayerMissingText : kLordFileMissingText;
  std::size_t players = lord.size() / LordPlayerRecord::kSize;
  std::vector<MemberRow> rows;
  // The record at position 0 is no member: the editor's member 1 is the
  // file's second record.
  for (std::size_t n = 1; n < gym.size() / GymMember::kSize; ++n) {
    GymMember::Bytes raw;
    std::copy_n(gym.begin() + static_cast<std::ptrdiff_t>(n * GymMember::kSize), GymMember::kSize, raw.begin());
    MemberRow row{static_cast<int>(n), GymMember::Decode(raw), std::nullopt};
    int16_t account = row.member.lordAccount;
    if (account >= 0 && static_cast<std::size_t>(account) < players) {
      LordPlayerRecord::Bytes player;
      std::copy_n(lord.begin() + static_cast<std::ptrdiff_t>(account * LordPlayerRecord::kSize),
                  LordPlayerRecord::kSize, player.begin());
      row.lordName = Cp437ToUtf8(StripColorCodes(LordPlayerRecord::Decode(player).playerName.Text()));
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

int RunMembers(const std::vector<std::string>& args, FileServices& files, Output& o) {
  enum { kTable, kCsv, kJson } format = kTable;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--csv" || args[i] == "--json") {
      if (format != kTable) throw WrongArgument("members: give --csv or --json, not both");
      format = args[i] == "--csv" ? kCsv : kJson;
    } else {
      throw WrongArgument("members: unexpected argument '" + args[i] + "'");
    }
  }
  std::string missingText;
  std::vector<MemberRow> rows = ReadMembers(files, missingText);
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

// The value of an option that takes one (--name VALUE or --name=VALUE) at
// args[i], advancing i; nullopt when args[i] is not that option.
std::optional<std::string> OptionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name) {
  if (args[i] == name) {
    if (i + 1 >= args.size()) throw WrongArgument(name + " needs a directory");
    return args[++i];
  }
  if (args[i].rfind(name + "=", 0) == 0) return args[i].substr(name.size() + 1);
  return std::nullopt;
}

int RunInstall(const std::vector<std::string>& args, FileServices& files, Output& o, bool install) {
  std::optional<std::string> gymDir, lordDir;
  bool again = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (std::optional<std::string> v = OptionValue(args, i, "--lord-dir")) {
      lordDir = TypedDirectory("--lord-dir", *v);
    } else if (!install) {
      throw WrongArgument("uninstall: unexpected argument '" + args[i] + "'");
    } else if (std::optional<std::string> g = OptionValue(args, i, "--gym-dir")) {
      gymDir = TypedDirectory("--gym-dir", *g);
    } else if (args[i] == "--again") {
      again = true;
    } else {
      throw WrongArgument("install: unexpected argument '" + args[i] + "'");
    }
  }
  if (install && !gymDir) throw WrongArgument("install: --gym-dir DIR names the module's directory");

  GymConfig config;
  LoadConfig(files, config);
  GymConfig loaded = config;
  GymConfig target = config;
  if (lordDir) StoreSettingText(target, *FindSetting("lordDir"), *lordDir);
  std::string list = LordFileName(target, kModuleListName);
  if (install) {
    // Asked before anything is written, so that a refusal changes nothing.
    if (ListsModule(ReadModuleListCreating(files, target)) && !again) {
      o.err += std::string(kProgram) + ": " + Cp437ToUtf8(list) +
               " lists Thrag's Gymnasium already; nothing was changed (--again adds another entry)\n";
      return kRefusedExitCode;
    }
    if (lordDir) ChangeLordDir(files, loaded, config, *lordDir);
    std::string dir = WithTrailingBackslash(*gymDir);
    AppendModuleEntry(files, config, dir);
    o.Line("installed: " + Cp437ToUtf8(CutText(dir + kModuleProgram + " * " + dir)) + " added to " + Cp437ToUtf8(list));
    return 0;
  }
  // A list that is not there is reported before a new LORD directory is
  // saved, so that a mistyped directory changes nothing.
  if (!files.FileExists(list)) {
    throw FileError(kErrorFileNotFound, FileOp::kOpen, "opening", list, "nothing was changed");
  }
  if (lordDir) ChangeLordDir(files, loaded, config, *lordDir);
  std::size_t removed = RemoveModuleEntry(files, config);
  o.Line("uninstalled: " + std::to_string(removed) + (removed == 1 ? " line" : " lines") + " removed from " +
         Cp437ToUtf8(list));
  return 0;
}

// ---- check ----

int RunCheck(const std::vector<std::string>& args, FileServices& files, Output& o) {
  bool json = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] != "--json") throw WrongArgument("check: unexpected argument '" + args[i] + "'");
    json = true;
  }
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

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const std::vector<std::string>&, FileServices&, Output&);
};

const Command kCommands[] = {
    {"config", kConfigUsage, RunConfig},
    {"members", kMembersUsage, RunMembers},
    {"install", kInstallUsage,
     [](const std::vector<std::string>& a, FileServices& f, Output& o) { return RunInstall(a, f, o, true); }},
    {"uninstall", kUninstallUsage,
     [](const std::vector<std::string>& a, FileServices& f, Output& o) { return RunInstall(a, f, o, false); }},
    {"check", kCheckUsage, RunCheck},
};

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

}  // namespace

bool IsToolCommand(const char* firstArgument) {
  return firstArgument != nullptr && FindCommand(firstArgument) != nullptr;
}

int RunToolCommand(const std::vector<std::string>& args, FileServices& files, std::string& out, std::string& err) {
  Output o{out, err};
  const Command* command = args.empty() ? nullptr : FindCommand(args[0]);
  if (command == nullptr) {
    err += std::string(kProgram) + ": unknown command (see torval --help)\n";
    return kUsageExitCode;
  }
  if (IsHelp(args)) {
    out += command->usage;
    return 0;
  }
  try {
    // Run by root, every file is touched as the board's user would touch it.
    ActingAsOwner acting(files);
    return command->run(args, files, o);
  } catch (const WrongArgument& e) {
    err += std::string(kProgram) + ": " + e.what() + "\n" + command->usage;
    return kUsageExitCode;
  } catch (const FileError& e) {
    err += Cp437ToUtf8(FailureReport(kProgram, e)) + "\n";
    return e.number;
  }
}

int ToolCommandMain(int argc, char** argv) {
  FileServices files(".");
  if (const char* drives = std::getenv(kDriveVariable)) {
    try {
      files.SetDriveMap(ParseDriveMap(drives));
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "%s: %s: %s\n", kProgram, kDriveVariable, e.what());
      return kUsageExitCode;
    }
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out, err;
  int code;
  try {
    code = RunToolCommand(args, files, out, err);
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
