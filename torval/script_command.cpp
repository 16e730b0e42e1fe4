// What the commands for scripts share (script_command.h): the option
// parser and the checks of typed values.
#include "torval/script_command.h"

#include <algorithm>

#include "datafiles/config_file.h"
#include "torval/script_text.h"

namespace gym {

namespace {
// The longest lock wait that --wait takes, in seconds.
constexpr int kMaxWaitSeconds = 3600;
}  // namespace

Arguments ParseArguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules) {
  Arguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The empty test comes before arg[0] is looked at, so an empty argument becomes an operand. A
    // lone "-" goes on to the option lookup and is refused there unless a rule has that name.
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::size_t eq = arg.find('=');
    // Without "=", eq is npos and substr keeps the whole argument. Only the first "=" splits:
    // "--wait=5" gives the name "--wait" and the value "5", and a later "=" stays part of the
    // value.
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
      // "--name=" passes with an empty value; whether that makes sense is left to whoever reads
      // the option.
      value = arg.substr(eq + 1);
    } else if (i + 1 >= args.size() || (!args[i + 1].empty() && args[i + 1][0] == '-')) {
      throw WrongArgument(name + " needs a value (one that begins with - is given as " + name + "=VALUE)");
    } else {
      // Stepping i past the value keeps the loop from taking it for an operand as well.
      value = args[++i];
    }
    parsed.options[name] = value;
  }
  return parsed;
}

bool AsksForHelp(const std::vector<std::string>& args) {
  // This scan knows no option rules, so in "--wait --help" the second word still counts as a
  // request for help.
  for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--help" || args[i] == "-h") return true;
  }
  return false;
}

bool IsDigits(const std::string& text, std::size_t maxDigits) {
  return !text.empty() && text.size() <= maxDigits &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void ApplyWait(const Arguments& a, FileServices& files) {
  std::optional<std::string> wait = a.Value(kWaitOption.name);
  if (!wait) return;
  // IsDigits goes first, so std::stoi never meets text it would throw on. "9999" passes the digit
  // test but fails the limit, while "00010" is refused for its five digits. The largest wait,
  // 3600, becomes 3600000 ms, which fits an int.
  if (!IsDigits(*wait, 4) || std::stoi(*wait) > kMaxWaitSeconds) {
    throw WrongArgument("--wait: '" + *wait + "' is no number of seconds from 0 to " + std::to_string(kMaxWaitSeconds));
  }
  files.SetLockWaitMs(std::stoi(*wait) * 1000);
}

std::string TypedText(const std::string& what, const std::string& utf8) {
  std::optional<std::string> bytes = Utf8ToCp437(utf8);
  if (!bytes) {
    throw WrongArgument(what +
                        ": the value holds a character that the data files cannot store "
                        "(a control character, no UTF-8, or none of code page 437)");
  }
  return *bytes;
}

std::string TypedDirectory(const std::string& what, const std::string& utf8, std::size_t maxLength,
                           const char* whyThatLong) {
  std::string dir = TypedText(what, utf8);
  if (dir.empty()) throw WrongArgument(what + ": a directory cannot be empty");
  // The missing backslash is only counted, not added: "C:\LORD" counts as 8 and is returned with
  // its 7 characters.
  std::size_t length = dir.size() + (dir.back() == '\\' ? 0 : 1);
  if (length > maxLength) {
    throw WrongArgument(what + ": the directory with its trailing backslash has " + std::to_string(length) +
                        " characters, more than the " + std::to_string(maxLength) + " " + whyThatLong);
  }
  return dir;
}

void CheckCanCreate(FileServices& files, const std::string& dir, const std::string& name) {
  if (!files.MayWrite(dir)) {
    throw FileError(kErrorAccessDenied, FileOp::kCreate, "creating", name,
                    dir.empty() ? "the module directory is read-only" : "the directory is read-only");
  }
}

void StartingConfig(FileServices& files, GymConfig& config, bool dryRun, bool writes) {
  if (!dryRun && writes) return LoadConfig(files, config);
  try {
    ReadConfig(files, config);
  } catch (const FileError& e) {
    // An error of "not found" is believed only when FileExists agrees; otherwise defaults could
    // take the place of a configuration that is there.
    if (e.number != kErrorFileNotFound || files.FileExists(kConfigFileName)) throw;
    // Only a command that does not write the configuration gets here, as a real run that writes
    // has already returned above.
    if (!dryRun) return LoadConfig(files, config);
    CheckCanCreate(files, "", kConfigFileName);
    SetDefaultConfig(config);
    // Returning here skips the open for writing below, which needs an existing file.
    return;
  }
  // The load of a writing command opens the file for writing.
  if (dryRun && writes) files.Read(kConfigFileName, true, [](FileReader&) {});
}

}  // namespace gym
