// TORVAL's entry point: builds the real terminal and runs the program; the
// report of a failure goes to standard error once the terminal is restored.
#include <cstdio>
#include <string>

#include "real_terminal.h"
#include "torval.h"

int main() {
  std::string report;
  int code;
  {
    RealTerminal terminal;
    FileServices files(".");
    code = RunTorval(terminal, files, &report);
    terminal.Restore();
  }
  if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
  return code;
}
