// torval config: every setting of TORVAL.DAT shown, one shown, or set by
// the configuration editor's rules, all or none; cleanMode switches clean
// mode. A setting is stored exactly as the editor stores what was typed.
#include <optional>

#include "datafiles/config_file.h"
#include "torval/board_check.h"
#include "torval/config_values.h"
#include "torval/file_reports.h"
#include "torval/json_writer.h"
#include "torval/script_command.h"
#include "torval/script_text.h"

namespace gym {

namespace {

const char kCleanModeName[] = "cleanMode";

const char kConfigUsage[] =
    "Usage: {} config [--json]               every setting, as name = value\n"
    "       {} config [--json] NAME          one setting's value\n"
    "       {} config [--json] [--dry-run] NAME=VALUE ...\n"
    "                                            set values, all or none\n";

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
      if (a.text.size() > kMaxTextLength)
        throw WrongArgument(a.name + ": the text has more than " + std::to_string(kMaxTextLength) + " characters");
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
  JsonObject doc(",\n  ");
  doc.Version();
  for (const std::string& name : shown) {
    const ConfigSetting* s = FindSetting(name);
    std::string text = s ? ValueText(config, *s) : (cleanMode ? "true" : "false");
    std::string jsonValue = s ? ValueJson(config, *s) : text;
    if (json) {
      doc.Raw(name, jsonValue);
    } else if (bareValue) {
      o.Line(text);
    } else {
      o.Line(name + " = " + text);
    }
  }
  if (json) o.Line(doc.Close("\n}"));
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

}  // namespace

const ScriptCommand kConfigCommand = {
    "config", kConfigUsage, &kConfigOptions, RunConfig, "TORVAL.DAT was not changed", Journals::kSettle, nullptr};

}  // namespace gym
