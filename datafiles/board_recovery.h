// Settling, at a program's start, the changes that a crash cut short: every
// journal of the module's directory, then every journal of the LORD
// directory that TORVAL.DAT names, before anything else reads a file; and
// the lines that tell the sysop what was settled.
#pragma once

#include <string>
#include <vector>

#include "files/files.h"

namespace gym {

// Sets the data files' journal rules and settles every journal of both
// directories. A TORVAL.DAT that is missing or too short to name a LORD
// directory, and a LORD directory that is not there, leave only the module's
// directory to settle. Then the history's pending entries are settled from
// what the files hold (SettlePendingHistory). Throws FileError.
void RecoverBothDirectories(FileServices& files);

// What recovery settled since the last call, one line per file, without
// line ends: "TORVAL: PLAYER.GYM: a change that was cut short was undone",
// then those of the history's pending entries.
// Empty when nothing was settled.
std::vector<std::string> SettledLines(const std::string& program, FileServices& files);

// report (a program's one-line failure report, or nothing) behind the
// settled lines: what a program writes to standard error as it ends, with
// no newline at its end.
std::string WithSettledLines(const std::string& program, FileServices& files, const std::string& report);

}  // namespace gym
