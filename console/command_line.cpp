// The shared handling of command-line arguments.
#include "console/command_line.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "console/console.h"

std::optional<int> HandleArguments(int argc, char** argv, const ProgramInfo& info) {
  if (argc <= 1) return std::nullopt;
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(info.usage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", info.name, info.version);
    return 0;
  }
  std::fprintf(stderr, "%s: unexpected argument '%s' (see %s --help)\n", info.name, argv[1], info.name);
  return kUsageExitCode;
}

void WriteFailureReport(const std::string& report) {
#ifdef _WIN32
  bool onTerminal = _isatty(_fileno(stderr)) != 0;
#else
  bool onTerminal = ::isatty(STDERR_FILENO) != 0;
#endif
  if (!onTerminal) {
    std::fprintf(stderr, "%s\n", report.c_str());
    return;
  }
  // One column short of the width: a terminal that wraps at its last
  // column would leave an empty line after a line of 80 characters.
  for (const std::string& line : BreakBetweenWords(report, kScreenColumns - 1, false)) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}
