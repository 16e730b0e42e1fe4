// What TORVAL's commands for scripts share, private to torval/: the row of
// a command in the command table, the option parser, the output of a
// command, and the checks of typed values that several commands make. Each
// command is a file of its own (config_command.cpp, ...) that defines its
// row; command_line_tools.cpp runs them.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "files/files.h"
#include "records/records.h"
#include "startup/program_start.h"

namespace gym {

// The most characters of a module directory (its trailing backslash
// included) that leave the whole entry line "DIRGYM.EXE * DIR" within the
// 255 characters of a line.
constexpr std::size_t kMaxGymDirLength = (kMaxTextLength - 10) / 2;
// The most characters of a LORD directory that leave room for the longest
// name of LORD's files behind it.
constexpr std::size_t kMaxLordDirLength = kMaxTextLength - 12;
static_assert(kMaxGymDirLength == 122, "GYM.EXE, blank, asterisk, blank: 10 characters");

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
inline constexpr OptionRule kWaitOption = {"--wait", true};

// A command's row in the command table.
struct ScriptCommand {
  const char* name;
  const char* usage;  // "{}" stands for the program's name
  const std::vector<OptionRule>* options;
  // Runs the command. Throws WrongArgument, FileError or BreakRequest.
  int (*run)(const Arguments&, FileServices&, Output&);
  const char* untouched;  // what a break before any change leaves unchanged
  Journals journals;      // whether its start settles the journals a crash left
  // What the command adds to standard output when a file operation failed
  // (args as given), and the exit code then; nullptr, or nullopt, for
  // nothing but the failure's report.
  std::optional<int> (*failed)(const std::vector<std::string>& args, const FileError& e, Output& o);
};

// The rows, each defined in the command's own file.
extern const ScriptCommand kConfigCommand;     // config_command.cpp
extern const ScriptCommand kMembersCommand;    // members_command.cpp
extern const ScriptCommand kInstallCommand;    // install_command.cpp
extern const ScriptCommand kUninstallCommand;  // install_command.cpp
extern const ScriptCommand kCheckCommand;      // check_command.cpp
extern const ScriptCommand kHistoryCommand;    // history_command.cpp
extern const ScriptCommand kUndoCommand;       // undo_command.cpp

// Takes args[1..] apart by the command's options: --name VALUE or
// --name=VALUE for an option with a value, where a separate value may not
// begin with "-" (that is the next option, or a value missing); an option
// given twice, an unknown one and a value for a flag are wrong; "--" ends
// the options. Throws WrongArgument.
Arguments ParseArguments(const std::vector<std::string>& args, const std::vector<OptionRule>& rules);

// True when one of the arguments before a "--" asks for the usage.
bool AsksForHelp(const std::vector<std::string>& args);

// True when text is 1 to maxDigits decimal digits, so that std::stoi and
// std::stol take it whole.
bool IsDigits(const std::string& text, std::size_t maxDigits);

// Applies --wait SECONDS: how long a change waits for another program's
// lock (0: not at all). Throws WrongArgument.
void ApplyWait(const Arguments& a, FileServices& files);

// A directory or text given on the command line, as code page 437 bytes.
// Throws WrongArgument.
std::string TypedText(const std::string& what, const std::string& utf8);

// A directory's value, checked to be a directory that holds, with its
// trailing backslash, at most maxLength characters. Throws WrongArgument.
std::string TypedDirectory(const std::string& what, const std::string& utf8, std::size_t maxLength,
                           const char* whyThatLong);

// Makes sure that a new file can be created in the directory (the module
// directory as "", or a LORD directory), as the real run would create it.
// Throws FileError 5 when it cannot, as the creation would fail.
void CheckCanCreate(FileServices& files, const std::string& dir, const std::string& name);

// The configuration as the command starts from it. When the command writes
// it: loaded (created with the defaults when missing), or in a dry run
// only read after asking what the save would ask (the defaults when
// missing, as they would be created); the caller asks the save's lock
// when something changes. When it only reads it: opened for
// reading, and created with the defaults only when missing.
void StartingConfig(FileServices& files, GymConfig& config, bool dryRun, bool writes);

}  // namespace gym
