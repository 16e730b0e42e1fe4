// TORVAL's commands for scripts: config, members, install, uninstall and
// check, run from the command line without a terminal, through the same
// file services, editor rules and one-line failure reports as the
// full-screen program.
#pragma once

#include <string>
#include <vector>

#include "files/files.h"

// Exit codes of these commands beyond 0, the file errors' numbers and 2 for
// a wrong argument: install found the module listed already (without
// --again), or check found something.
constexpr int kRefusedExitCode = 1;
constexpr int kFoundExitCode = 1;

// True when the first argument names one of the commands.
bool IsToolCommand(const char* firstArgument);

// Runs the command args[0] with its arguments args[1..] in the module
// directory of files: what it prints for standard output goes to out, its
// messages for standard error to err (each line ended by a line feed).
// Returns the exit code. Never throws FileError.
int RunToolCommand(const std::vector<std::string>& args, FileServices& files, std::string& out, std::string& err);

// The whole process for a command: the current directory as the module
// directory, the drive mapping of TORVAL_DRIVES, and the output written to
// standard output and error. Returns the exit code.
int ToolCommandMain(int argc, char** argv);
