// The health check of a board (torval check): reads the module's files and
// LORD's, changes nothing, and says what it found. A journal or temporary
// left behind is looked for before anything is read, and a directory that
// holds a journal is not read at all, since reading it would roll the
// journal back.
#pragma once

#include <string>
#include <vector>

#include "files/files.h"

namespace gym {

struct CheckFinding {
  std::string file;     // the file's name as the program spells it
  std::string kind;     // a short word for scripts: "missing", "size", ...
  std::string message;  // one line for people, code page 437
};

struct CheckReport {
  std::vector<std::string> notes;  // what was found in order, one line each
  std::vector<CheckFinding> findings;
};

// Checks the board whose module directory the file services' current
// directory is. Never throws FileError: a file that cannot be read is a
// finding.
CheckReport CheckBoard(FileServices& files);

}  // namespace gym
