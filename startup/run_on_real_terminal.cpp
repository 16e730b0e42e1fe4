// The real terminal's start and end (run_on_real_terminal.h).
#include "startup/run_on_real_terminal.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>

#include "files/file_errors.h"
#include "startup/command_line.h"
#include "terminal/real_terminal.h"

namespace gym {

int RunOnRealTerminal(const RealTerminalRun& program, const std::function<int(Terminal&, std::string*)>& run) {
  std::unique_ptr<RealTerminal> terminal;
  try {
    terminal = std::make_unique<RealTerminal>();
  } catch (const std::runtime_error& e) {  // the terminal cannot be used
    std::fprintf(stderr, "%s: %s\n", program.calledName.c_str(), e.what());
    return kUsageExitCode;
  }
  std::string report;
  int code;
  try {
    code = run(*terminal, &report);
  } catch (...) {
    // Whatever went wrong, the terminal is given back before the report.
    code = UncaughtFailure(program.ownName, std::current_exception(), report);
  }
  terminal->Restore(!report.empty());
  terminal.reset();
  if (!report.empty()) {
    WriteFailureReport(program.reportAsCalled ? AsCalled(report, program.ownName, program.calledName) : report);
  }
  return code;
}

}  // namespace gym
