// TORVAL's entry point: hands the commands for scripts (torval config, ...)
// to command_line_tools before any terminal is built; otherwise handles
// --help and --version, reads the drive
// mapping of TORVAL_DRIVES, builds the real terminal and runs the program;
// the report of a failure, also of one that nothing else caught (out of
// memory: error 8), goes to standard error once the terminal is restored. A terminal that cannot be used, or a mapping
// that cannot be read, is reported in one line, with exit code 2, before any file is touched.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/command_line_tools.h"
#include "config/torval.h"
#include "console/command_line.h"
#include "terminal/real_terminal.h"

namespace {
const std::string kVersionText = std::string(kModuleVersion) + " (player editor " + kTorvalVersion + ")";
const ProgramInfo kTorvalInfo = {"TORVAL", kVersionText.c_str(),
                                 "Usage: TORVAL\n"
                                 "       TORVAL COMMAND [ARGUMENT...]\n"
                                 "The configuration program of Thrag's Gymnasium, an in-game module of LORD.\n"
                                 "Start it in the module's directory: it edits TORVAL.DAT, the members in\n"
                                 "PLAYER.GYM and clean mode (CLEAN.SET) there, and installs the module into\n"
                                 "LORD's 3RDPARTY.DAT in the LORD directory that the configuration names.\n"
                                 "It needs a terminal of at least 80x25.\n"
                                 "\n"
                                 "Commands for scripts, which need no terminal:\n"
                                 "  config [--json]                 every setting of TORVAL.DAT as name = value\n"
                                 "  config [--json] NAME            one setting's value\n"
                                 "  config [--json] NAME=VALUE ...  set values, all or none, by the editor's rules\n"
                                 "  members [--csv | --json]        every member with its LORD name and values\n"
                                 "  install --gym-dir DIR [--lord-dir DIR] [--again]\n"
                                 "                                  add the module to LORD's 3RDPARTY.DAT\n"
                                 "  uninstall [--lord-dir DIR]      remove it again\n"
                                 "  check [--json]                  check the board's files, changing nothing\n"
                                 "  (COMMAND --help shows a command's usage)\n"
                                 "\n"
                                 "  --help     show this text\n"
                                 "  --version  show the version\n"
                                 "\n"
                                 "Environment:\n"
                                 "  TORVAL_DRIVES  DOS drive letters mapped to host directories, for boards\n"
                                 "                 that run the game in a DOS emulator, e.g.\n"
                                 "                 TORVAL_DRIVES='C=/home/bbs/dos/c;D=/srv/doors'\n"};
}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && IsToolCommand(argv[1])) return ToolCommandMain(argc, argv);
  if (std::optional<int> done = HandleArguments(argc, argv, kTorvalInfo)) return *done;
  FileServices files(".");
  if (const char* drives = std::getenv(kDriveVariable)) {
    try {
      files.SetDriveMap(ParseDriveMap(drives));
    } catch (const std::invalid_argument& e) {
      std::fprintf(stderr, "TORVAL: %s: %s\n", kDriveVariable, e.what());
      return kUsageExitCode;
    }
  }
  std::string report;
  int code;
  std::unique_ptr<RealTerminal> terminal;
  try {
    terminal = std::make_unique<RealTerminal>();
  } catch (const std::runtime_error& e) {  // the terminal cannot be used
    std::fprintf(stderr, "TORVAL: %s\n", e.what());
    return kUsageExitCode;
  }
  try {
    code = RunTorval(*terminal, files, &report);
  } catch (...) {
    // Whatever went wrong, the terminal is given back before the report.
    code = UncaughtFailure("TORVAL", std::current_exception(), report);
  }
  terminal->Restore(!report.empty());
  terminal.reset();
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  return code;
}
