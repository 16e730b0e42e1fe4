// TORVAL's entry point: takes -C DIR (the module directory to work in, as
// git does), hands the commands for scripts (torval config, ...) and help to
// command_line_tools before any terminal is built; otherwise handles --help
// and --version, reads the drive mapping of TORVAL_DRIVES, builds the real
// terminal and runs the program; the report of a failure, also of one that
// nothing else caught (out of memory: error 8), goes to standard error once
// the terminal is restored. A terminal that cannot be used, or a mapping
// that cannot be read, is reported in one line, with exit code 2, before
// any file is touched.
#include <cstdio>
#include <string>

#include "files/host_files.h"
#include "startup/command_line.h"
#include "startup/run_on_real_terminal.h"
#include "torval/command_line_tools.h"
#include "torval/torval.h"

using namespace gym;

namespace {
std::string TorvalUsage(const std::string& name) {
  const std::string& n = name;
  return "Usage: " + n + " [-C DIR]\n" + "       " + n + " [-C DIR] COMMAND [ARGUMENT...]\n" + "       " + n +
         " help [COMMAND]\n"
         "The configuration program of Thrag's Gymnasium, an in-game module of LORD.\n"
         "Start it in the module's directory: it edits TORVAL.DAT, the members in\n"
         "PLAYER.GYM and clean mode (CLEAN.SET) there, and installs the module into\n"
         "LORD's 3RDPARTY.DAT in the LORD directory that the configuration names.\n"
         "It needs a terminal of at least 80x24; Ctrl-\\ breaks off.\n"
         "\n"
         "Commands for scripts, which need no terminal:\n"
         "  config [--json]                 every setting of TORVAL.DAT as name = value\n"
         "  config [--json] NAME            one setting's value\n"
         "  config [--json] [--dry-run] NAME=VALUE ...\n"
         "                                  set values, all or none, by the editor's\n"
         "                                  rules\n"
         "  members [--csv | --json] [N | --account A | --name TEXT]\n"
         "                                  members with their LORD names and values\n"
         "  members set [--dry-run] [--json] N FIELD=VALUE ...\n"
         "                                  change a member by the player editor's rules\n"
         "  members delete [--dry-run] [--json] N\n"
         "                                  delete a member\n"
         "  install --gym-dir DIR [--lord-dir DIR] [--again] [--dry-run] [--json]\n"
         "                                  add the module to LORD's 3RDPARTY.DAT\n"
         "  uninstall [--lord-dir DIR] [--dry-run] [--json]\n"
         "                                  remove it again\n"
         "  check [--json | --plugin | --quiet]\n"
         "                                  check the board's files, changing nothing\n"
         "  history [--json] [N]            the newest changes the tools made\n"
         "  undo [ID] [--dry-run] [--json]  revert a change (the newest by default)\n"
         "  Every command takes --wait SECONDS (how long to wait for another program's\n"
         "  lock; 0: not at all), -h or --help (its usage) and -- (the end of options).\n"
         "\n"
         "  -C DIR       work in the module directory DIR instead of the current one\n"
         "  -h, --help   show this text\n"
         "  --version    show the version\n"
         "\n"
         "Exit codes: 0 done (also when there was nothing to do); 1 check found\n"
         "something, no member was picked, or undo left part of a change; 64 a wrong\n"
         "argument; 74 the change was made, but standard output could not be written;\n"
         "255 broken off; any other the DOS number of a failed file operation (2 file\n"
         "not found, 3 path not found, 5 access denied, ...). check --plugin: 0 OK,\n"
         "1 WARNING, 2 CRITICAL, 3 UNKNOWN.\n"
         "\n"
         "Environment:\n"
         "  TORVAL_DRIVES  DOS drive letters mapped to host directories, for boards\n"
         "                 that run the game in a DOS emulator, e.g.\n"
         "                 TORVAL_DRIVES='C=/home/bbs/dos/c;D=/srv/doors'\n";
}
}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no data file may become standard input,
  // output or error.
  KeepStandardDescriptorsOpen();
  std::vector<std::string> args = Utf8Arguments(argc, argv);
  std::string name = CalledName(args, "TORVAL");
  ProgramInfo info = {name, std::string("TORVAL ") + kModuleVersion + " (player editor " + kTorvalVersion + ")",
                      TorvalUsage(name)};
  std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  std::string moduleDir = ".";
  if (!rest.empty() && rest[0] == "-C") {
    if (rest.size() < 2 || rest[1].empty() || rest[1][0] == '-') {
      std::fprintf(stderr, "%s: -C needs the module directory (see %s --help)\n", name.c_str(), name.c_str());
      return kArgumentExitCode;
    }
    moduleDir = rest[1];
    rest.erase(rest.begin(), rest.begin() + 2);
    if (!rest.empty() && rest[0] == "-C") {
      std::fprintf(stderr, "%s: -C given twice\n", name.c_str());
      return kArgumentExitCode;
    }
  }
  // "--" ends the program's own options: what follows is the command.
  if (!rest.empty() && rest[0] == "--") rest.erase(rest.begin());
  // A command for scripts reports a -C that names no directory in its own
  // form (check --plugin as UNKNOWN); everything else here.
  bool toolCommand = !rest.empty() && IsToolCommand(rest[0]);
  if (!toolCommand && !FileServices(".").IsDirectory(moduleDir)) {
    std::fprintf(stderr, "%s: error %d (%s) with -C: %s: it is no directory\n", name.c_str(), kErrorPathNotFound,
                 DosErrorName(kErrorPathNotFound), moduleDir.c_str());
    return kErrorPathNotFound;
  }
  if (!rest.empty() && rest[0] == "help") {
    if (rest.size() == 1) {
      std::fputs(info.usage.c_str(), stdout);
      return 0;
    }
    std::optional<std::string> usage = rest.size() == 2 ? ToolCommandUsage(rest[1], name) : std::nullopt;
    if (!usage) {
      std::fprintf(stderr, "%s: help: no command '%s' (see %s --help)\n", name.c_str(), rest.back().c_str(),
                   name.c_str());
      return kArgumentExitCode;
    }
    std::fputs(usage->c_str(), stdout);
    return 0;
  }
  if (toolCommand) return ToolCommandMain(rest, moduleDir, name);
  if (std::optional<int> done = HandleArguments(rest, info)) return *done;
  FileServices files(moduleDir);
  files.SetProgramName(name);
  if (!SetDrivesFromEnvironment(files, name)) return kUsageExitCode;
  // The sysop at the screen waits for a lock as long as it takes, told so
  // on the screen, and may give up with Esc.
  files.SetLockWaitMs(kWaitForever);
  return RunOnRealTerminal({"TORVAL", name, true}, [&files](Terminal& terminal, std::string* report) {
    return RunTorval(terminal, files, report);
  });
}
