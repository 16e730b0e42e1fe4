// upgrade's entry point: handles --help, --version and --yes, builds the
// terminal and runs the program; the report of a failure, also of one that
// nothing else caught (out of memory: error 8), goes to standard error once
// the terminal is restored.
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "console/command_line.h"
#include "files/host_files.h"
#include "terminal/real_terminal.h"
#ifndef _WIN32
#include <unistd.h>

#include "terminal/terminal_plain.h"
#endif
#include "records/records.h"
#include "upgrade/upgrade.h"

using namespace gym;

namespace {
std::string UpgradeUsage(const std::string& name) {
  return "Usage: " + name + " [--yes]\n" +
         "Converts PLAYER.GYM and TORVAL.DAT in the current directory (the module's\n"
         "directory) from the data layouts of Thrag's Gymnasium 1.00 to those of 1.10,\n"
         "after one question: Y converts both files, N leaves them as they are.\n"
         "Files already in the 1.10 layout are recognised by their sizes and left alone.\n"
         "\n"
         "  -y, --yes  convert without asking\n"
         "  --help     show this text\n"
         "  --version  show the version\n";
}
}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no data file may become standard input,
  // output or error.
  KeepStandardDescriptorsOpen();
  std::vector<std::string> args = Utf8Arguments(argc, argv);
  std::string name = CalledName(args, "upgrade");
  std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  bool answerYes = rest.size() == 1 && (rest[0] == "--yes" || rest[0] == "-y");
  if (answerYes) rest.clear();
  ProgramInfo info = {name, std::string("upgrade ") + kModuleVersion, UpgradeUsage(name)};
  if (std::optional<int> done = HandleArguments(rest, info)) return *done;
  std::string report;
  int code;
#ifndef _WIN32
  // Without a terminal (from a script, "echo y | upgrade"), or with the
  // answer given, the answer is read from standard input as plain bytes and
  // the question written as plain text. The end of the input is no answer:
  // nothing is converted, and the exit code says so.
  if (answerYes || !::isatty(0) || !::isatty(1)) {
    bool ended = false;
    try {
      PlainTerminal terminal(0, stdout, 'N');
      FileServices files(".");
      files.SetProgramName(name);
      code = RunUpgrade(terminal, files, &report, answerYes);
      ended = terminal.InputEnded();
    } catch (...) {
      code = UncaughtFailure("upgrade", std::current_exception(), report);
    }
    if (ended && code == 0) {
      report = name +
               ": the input ended before the question was answered (y or n; --yes answers it); "
               "nothing was converted";
      code = kEndOfInputExitCode;
    }
    if (!report.empty()) WriteFailureReport(report);
    return code;
  }
#endif
  std::unique_ptr<RealTerminal> terminal;
  try {
    terminal = std::make_unique<RealTerminal>();
  } catch (const std::runtime_error& e) {  // the terminal cannot be used
    std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
    return kUsageExitCode;
  }
  try {
    FileServices files(".");
    files.SetProgramName(name);
    code = RunUpgrade(*terminal, files, &report, answerYes);
  } catch (...) {
    // Whatever went wrong, the terminal is given back before the report.
    code = UncaughtFailure("upgrade", std::current_exception(), report);
  }
  terminal->Restore(!report.empty());
  terminal.reset();
  if (!report.empty()) WriteFailureReport(report);
  return code;
}
