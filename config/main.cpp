// TORVAL's entry point: builds the real terminal and runs the program; the
// report of a failure goes to standard error once the terminal is restored.
// A terminal that cannot be used is reported in one line, with exit code 2.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "real_terminal.h"
#include "torval.h"

int main() {
  std::string report;
  int code;
  try {
    RealTerminal terminal;
    FileServices files(".");
    code = RunTorval(terminal, files, &report);
    terminal.Restore();
  } catch (const std::runtime_error& e) {  // the terminal cannot be used
    std::fprintf(stderr, "TORVAL: %s\n", e.what());
    return 2;
  }
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  return code;
}
