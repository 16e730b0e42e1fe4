// The command-line conventions both programs share: --help and --version
// print to standard output and end with 0; any other argument is refused
// with a one-line usage message on standard error and exit code 2.
#pragma once

#include <optional>
#include <string>

struct ProgramInfo {
  const char* name;     // as the user types it, for messages
  const char* version;  // the version text
  const char* usage;    // the whole --help text
};

constexpr int kUsageExitCode = 2;

// Handles the arguments. Returns the exit code when the program must end now
// (after --help, --version or a wrong argument), or nullopt to go on.
std::optional<int> HandleArguments(int argc, char** argv, const ProgramInfo& info);

// Writes a failure report and a line end to standard error. On a terminal
// a report longer than 80 columns is broken between words, so that no word
// is split at the edge; elsewhere (a log file, a pipe) it stays one line.
void WriteFailureReport(const std::string& report);
