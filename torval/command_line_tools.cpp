// The command-line commands of TORVAL (see command_line_tools.h): the
// command table, and the run of a command from its arguments to its exit
// code. Each command is a file of its own (script_command.h lists them);
// each checks all of its arguments before it touches a file, so a wrong one
// (exit code 64) leaves everything as it was.
#include "torval/command_line_tools.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "console/break_request.h"
#include "datafiles/board_recovery.h"
#include "files/file_errors.h"
#include "startup/command_line.h"
#include "torval/script_command.h"
#include "torval/script_text.h"

namespace gym {

namespace {

// The command table: each command's row, in the order --help lists them.
const ScriptCommand* const kCommands[] = {&kConfigCommand, &kMembersCommand, &kInstallCommand, &kUninstallCommand,
                                          &kCheckCommand,  &kHistoryCommand, &kUndoCommand};

const ScriptCommand* FindCommand(const std::string& name) {
  for (const ScriptCommand* c : kCommands) {
    if (name == c->name) return c;
  }
  return nullptr;
}

std::string Usage(const ScriptCommand& command, const std::string& program) {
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
  const ScriptCommand* c = FindCommand(command);
  if (c == nullptr) return std::nullopt;
  return Usage(*c, program);
}

int RunToolCommand(const std::vector<std::string>& args, FileServices& files, std::string& out, std::string& err,
                   const std::string& program, bool* changed, const FileError* noModuleDirectory) {
  Output o{out, err, program};
  const ScriptCommand* command = args.empty() ? nullptr : FindCommand(args[0]);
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
    // A -C that names no directory fails as the command's first file
    // operation would, in the form the command answers in.
    if (noModuleDirectory != nullptr) throw *noModuleDirectory;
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
    if (command->failed != nullptr) code = command->failed(args, e, o).value_or(code);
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
  std::optional<FileError> noDirectory;
  if (!FileServices(".").IsDirectory(moduleDir)) {
    noDirectory.emplace(kErrorPathNotFound, FileOp::kOpen, "with -C:", moduleDir, "it is no directory");
  }
  try {
    code = RunToolCommand(args, files, out, err, program, &changed, noDirectory ? &*noDirectory : nullptr);
  } catch (...) {
    std::string report;
    code = UncaughtFailure(program, std::current_exception(), report);
    err += report + "\n";
  }
  if (int signal = signals.Pending()) {
    const ScriptCommand* command = FindCommand(args.empty() ? "" : args[0]);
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
