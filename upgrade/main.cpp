// upgrade's entry point: handles -C DIR, --help, --version, --yes and the
// forms for scripts (--check, --dry-run, --json), builds the terminal and
// runs the program; the report of a failure, also of one that nothing else
// caught (out of memory: error 8), goes to standard error once the terminal
// is restored. A failure to write standard output is reported too.
#include <cstdio>
#include <string>

#include "files/files.h"
#include "files/host_files.h"
#include "startup/command_line.h"
#include "startup/run_on_real_terminal.h"
#ifndef _WIN32
#include <unistd.h>

#include "terminal/terminal_plain.h"
#endif
#include "records/records.h"
#include "upgrade/upgrade.h"

using namespace gym;

namespace {
// The name that the program's reports begin with; each report line is
// written with the name the program was called by instead (torval-upgrade
// when installed), as TORVAL's are.
const char kOwnName[] = "upgrade";

std::string UpgradeUsage(const std::string& name) {
  return "Usage: " + name + " [-C DIR] [--yes | --check | --dry-run] [--json]\n" +
         "Converts PLAYER.GYM and TORVAL.DAT in the current directory (the module's\n"
         "directory) from the data layouts of Thrag's Gymnasium 1.00 to those of 1.10,\n"
         "after one question: Y converts both files, N leaves them as they are.\n"
         "Files already in the 1.10 layout are recognised by their sizes and left\n"
         "alone.\n"
         "\n"
         "  -C DIR     work in the module directory DIR\n"
         "  -y, --yes  convert without asking\n"
         "  --check    ask nothing, convert nothing: exit 0 when both files are 1.10,\n"
         "             1 for a 1.00 pair, otherwise the code the conversion would give\n"
         "  --dry-run  every step of the conversion but the writes\n"
         "  --json     say what was found or done as one JSON document (no question)\n"
         "  --help     show this text\n"
         "  --version  show the version\n";
}

// Writes the text to standard output; false when it could not be written.
bool WriteOut(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

// The line for a standard output that could not be written, and the code:
// 74 when the conversion was made, so that a script does not take it for a
// conversion that did not happen.
int OutputFailed(const std::string& name, bool converted, int code) {
  if (converted) {
    std::fprintf(stderr, "%s: the change was made; writing standard output failed\n", name.c_str());
    return 74;
  }
  std::fprintf(stderr, "%s: error %d (%s) writing standard output\n", name.c_str(), kErrorWrite,
               DosErrorName(kErrorWrite));
  return code == 0 ? kErrorWrite : code;
}
}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened: no data file may become standard input,
  // output or error.
  KeepStandardDescriptorsOpen();
  std::vector<std::string> args = Utf8Arguments(argc, argv);
  std::string name = CalledName(args, "upgrade");
  std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  ProgramInfo info = {name, std::string("upgrade ") + kModuleVersion, UpgradeUsage(name)};
  std::string moduleDir = ".";
  bool answerYes = false, check = false, dryRun = false, json = false;
  std::vector<std::string> other;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const std::string& a = rest[i];
    bool* flag = a == "--yes" || a == "-y" ? &answerYes
                 : a == "--check"          ? &check
                 : a == "--dry-run"        ? &dryRun
                 : a == "--json"           ? &json
                                           : nullptr;
    if (flag != nullptr && !*flag) {
      *flag = true;
    } else if (a == "-C" && moduleDir == "." && i + 1 < rest.size() && !rest[i + 1].empty() && rest[i + 1][0] != '-') {
      moduleDir = rest[++i];
    } else if (flag != nullptr || a == "-C") {
      std::fprintf(stderr, "%s: %s\n", name.c_str(),
                   (a == "-C" ? std::string("-C needs the module directory, once") : a + " given twice").c_str());
      return kArgumentExitCode;
    } else {
      other.push_back(a);
    }
  }
  if (check + dryRun + answerYes > 1) {
    std::fprintf(stderr, "%s: give one of --yes, --check and --dry-run\n", name.c_str());
    return kArgumentExitCode;
  }
  if (std::optional<int> done = HandleArguments(other, info)) return *done;
  if (moduleDir != "." && !FileServices(".").IsDirectory(moduleDir)) {
    std::fprintf(stderr, "%s: error %d (%s) with -C: %s: it is no directory\n", name.c_str(), kErrorPathNotFound,
                 DosErrorName(kErrorPathNotFound), moduleDir.c_str());
    return kErrorPathNotFound;
  }
  if (check || dryRun || json) {
    // The forms for scripts ask nothing and need no terminal.
    std::string out, report;
    int code;
    bool converted = false;
    UpgradeScript mode = check ? UpgradeScript::kCheck : dryRun ? UpgradeScript::kDryRun : UpgradeScript::kConvert;
    try {
      FileServices files(moduleDir);
      files.SetProgramName(name);
      code = ScriptUpgrade(files, mode, json, out, &report, &converted);
    } catch (...) {
      code = UncaughtFailure(kOwnName, std::current_exception(), report);
    }
    bool written = WriteOut(out);
    if (!report.empty()) WriteFailureReport(AsCalled(report, kOwnName, name));
    return written ? code : OutputFailed(name, converted, code);
  }
#ifndef _WIN32
  // Without a terminal (from a script, "echo y | upgrade"), or with the
  // answer given, the answer is read from standard input as plain bytes and
  // the question written as plain text. The end of the input is no answer:
  // nothing is converted, and the exit code says so.
  if (answerYes || !::isatty(0) || !::isatty(1)) {
    std::string report;
    int code;
    bool ended = false;
    bool converted = false;
    try {
      PlainTerminal terminal(0, stdout, 'N');
      FileServices files(moduleDir);
      files.SetProgramName(name);
      code = RunUpgrade(terminal, files, &report, answerYes, &converted);
      ended = terminal.InputEnded();
    } catch (...) {
      code = UncaughtFailure(kOwnName, std::current_exception(), report);
    }
    report = AsCalled(report, kOwnName, name);
    if (ended && code == 0) {
      report = name +
               ": the input ended before the question was answered (y or n; --yes answers it); "
               "nothing was converted";
      code = kEndOfInputExitCode;
    }
    bool written = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!report.empty()) WriteFailureReport(report);
    return written ? code : OutputFailed(name, converted, code);
  }
#endif
  return RunOnRealTerminal({kOwnName, name, true}, [&](Terminal& terminal, std::string* report) {
    FileServices files(moduleDir);
    files.SetProgramName(name);
    return RunUpgrade(terminal, files, report, answerYes);
  });
}
