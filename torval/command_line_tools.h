// TORVAL's commands for scripts: config, members, install, uninstall and
// check, run from the command line without a terminal, through the same
// file services, editor rules and one-line failure reports as the
// full-screen program.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "files/files.h"
#include "startup/command_line.h"

namespace gym {

// Exit code of check when it found something. Wrong arguments end with
// kArgumentExitCode, file errors with their DOS number.
constexpr int kFoundExitCode = 1;
// Exit code when the change reached the disk but standard output could not
// be written (EX_IOERR of sysexits.h): the script hears that the change was
// made.
constexpr int kChangedButNoOutputExitCode = 74;

// True when the first argument names one of the commands.
bool IsToolCommand(const std::string& firstArgument);

// The usage of a command, with program as the program's name; nullopt for
// no command.
std::optional<std::string> ToolCommandUsage(const std::string& command, const std::string& program);

// Runs the command args[0] with its arguments args[1..] in the module
// directory of files: what it prints for standard output goes to out, its
// messages for standard error to err (each line ended by a line feed).
// Every command takes -h or --help, "--" ending the options, and --wait
// SECONDS (the longest wait for another program's lock). Returns the exit
// code (255 when the file services' break check broke it off); changed,
// when given, tells whether a change reached the disk. noModuleDirectory,
// when given, is the failure of a module directory that is not there: the
// command fails with it once its arguments are checked. Never throws
// FileError.
int RunToolCommand(const std::vector<std::string>& args, FileServices& files, std::string& out, std::string& err,
                   const std::string& program = "torval", bool* changed = nullptr,
                   const FileError* noModuleDirectory = nullptr);

// The whole process for a command: moduleDir as the module directory (one
// that is not there fails as the command's first file operation), the
// drive mapping of TORVAL_DRIVES, and the output written to standard output
// and error. A break signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends it
// with 255 and one line that says what became of the files. Returns the
// exit code.
int ToolCommandMain(const std::vector<std::string>& args, const std::string& moduleDir, const std::string& program);

}  // namespace gym
