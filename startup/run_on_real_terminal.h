// The real terminal's start and end, the same for both programs: build the
// host's terminal, run the program on it, give the terminal back whatever
// happened, and only then write the report of a failure to standard error.
#pragma once

#include <functional>
#include <string>

#include "terminal/terminal.h"

namespace gym {

struct RealTerminalRun {
  std::string ownName;     // the name the program's reports begin with: "TORVAL", "upgrade"
  std::string calledName;  // the name the program was called by
  // Whether each report line that begins with ownName is written with
  // calledName instead.
  bool reportAsCalled = false;
};

// Builds the real terminal and runs run(terminal, &report) on it; whatever
// escapes run (out of memory: error 8) becomes a report too. The terminal is
// restored before the report is written (WriteFailureReport). Returns run's
// exit code; kUsageExitCode, with one line on standard error and nothing
// run, when the terminal cannot be used.
int RunOnRealTerminal(const RealTerminalRun& program, const std::function<int(Terminal&, std::string*)>& run);

}  // namespace gym
