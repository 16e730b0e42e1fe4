// The command-line conventions both programs share: --help (or -h) and
// --version print to standard output and end with 0; any other argument is
// refused with a one-line message on standard error and exit code
// kArgumentExitCode. The arguments are read as UTF-8 on every host (on
// Windows from the UTF-16 command line), and a program names itself as it
// was called.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/files.h"

namespace gym {

struct ProgramInfo {
  std::string name;     // as the user typed it, for messages and the usage
  std::string version;  // the --version line: the product and its version
  std::string usage;    // the whole --help text
};

// Exit code for a terminal that cannot be used and a malformed
// TORVAL_DRIVES.
constexpr int kUsageExitCode = 2;
// Exit code for a wrong command-line argument: apart from every file error
// number (2 to 150) and the break (255), so that a script can tell them
// apart (EX_USAGE of sysexits.h).
constexpr int kArgumentExitCode = 64;

// The program's arguments, argv[0] included, as UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// The name the program was called by: argv[0] without its directory and,
// on Windows, without ".EXE"; fallback when argv[0] is empty.
std::string CalledName(const std::vector<std::string>& args, const std::string& fallback);

// The report with every line that begins with "ownName: " beginning with
// "calledName: " instead.
std::string AsCalled(const std::string& report, const std::string& ownName, const std::string& calledName);

// Maps the DOS drive letters that TORVAL_DRIVES names into files. Returns
// false, after one line on standard error, when the variable cannot be
// read (the program then ends with kUsageExitCode, before any file is
// touched).
bool SetDrivesFromEnvironment(FileServices& files, const std::string& program);

// Handles the arguments after argv[0]. Returns the exit code when the
// program must end now (after --help, --version or a wrong argument), or
// nullopt to go on.
std::optional<int> HandleArguments(const std::vector<std::string>& args, const ProgramInfo& info);

// Writes a failure report and a line end to standard error. On a terminal
// a report longer than 80 columns is broken between words, so that no word
// is split at the edge; elsewhere (a log file, a pipe) it stays one line.
void WriteFailureReport(const std::string& report);

// The lines WriteFailureReport writes on a terminal: each line of the
// report (the lines of settled journals come before the failure) broken
// between words on its own.
std::vector<std::string> ReportLinesForTerminal(const std::string& report);

}  // namespace gym
