// upgrade's entry point: handles --help and --version, builds the real
// terminal and runs the program; the report of a failure, also of one that
// nothing else caught (out of memory: error 8), goes to standard error once
// the terminal is restored.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "console/command_line.h"
#include "terminal/real_terminal.h"
#ifndef _WIN32
#include <unistd.h>

#include "terminal/terminal_plain.h"
#endif
#include "records/records.h"
#include "upgrade/upgrade.h"

namespace {
const ProgramInfo kUpgradeInfo = {"upgrade", kModuleVersion,
                                  "Usage: upgrade\n"
                                  "Converts PLAYER.GYM and TORVAL.DAT in the current directory (the module's\n"
                                  "directory) from the data layouts of Thrag's Gymnasium 1.00 to those of 1.10,\n"
                                  "after one question: Y converts both files, N leaves them as they are.\n"
                                  "Files already in the 1.10 layout are recognised by their sizes and left alone.\n"
                                  "\n"
                                  "  --help     show this text\n"
                                  "  --version  show the version\n"};
}  // namespace

int main(int argc, char** argv) {
  if (std::optional<int> done = HandleArguments(argc, argv, kUpgradeInfo)) return *done;
  std::string report;
  int code;
#ifndef _WIN32
  // Without a terminal (from a script, "echo y | upgrade") the answer is read
  // from standard input as plain bytes and the question written as plain
  // text; the end of the input answers N.
  if (!::isatty(0) || !::isatty(1)) {
    try {
      PlainTerminal terminal(0, stdout, 'N');
      FileServices files(".");
      code = RunUpgrade(terminal, files, &report);
    } catch (...) {
      code = UncaughtFailure("upgrade", std::current_exception(), report);
    }
    if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
    return code;
  }
#endif
  std::unique_ptr<RealTerminal> terminal;
  try {
    terminal = std::make_unique<RealTerminal>();
  } catch (const std::runtime_error& e) {  // the terminal cannot be used
    std::fprintf(stderr, "upgrade: %s\n", e.what());
    return kUsageExitCode;
  }
  try {
    FileServices files(".");
    code = RunUpgrade(*terminal, files, &report);
  } catch (...) {
    // Whatever went wrong, the terminal is given back before the report.
    code = UncaughtFailure("upgrade", std::current_exception(), report);
  }
  terminal->Restore(!report.empty());
  terminal.reset();
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  return code;
}
