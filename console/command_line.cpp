// The shared handling of command-line arguments.
#include "console/command_line.h"

#include <cstdio>
#include <cstring>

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
