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

// How much a finding matters. Critical: a writing command or the game
// would fail on it, or data is at risk. Warning: worth mending, nothing
// fails. Unknown: check could not look (a warning to plain check, UNKNOWN
// to a monitoring system).
enum class Severity { kWarning, kCritical, kUnknown };

// The word of a severity: "warning", "critical", "unknown".
const char* SeverityName(Severity severity);

struct CheckFinding {
  std::string file;     // the file's name as the program spells it
  std::string kind;     // a short word for scripts: "missing", "size", ...
  std::string message;  // one line for people, code page 437
  Severity severity = Severity::kWarning;
};

struct CheckReport {
  std::vector<std::string> notes;  // what was found in order, one line each
  std::vector<CheckFinding> findings;
};

// Checks the board whose module directory the file services' current
// directory is. Each data file that a command writes is asked what the
// write would ask (ProbeChange). Never throws FileError: a file that cannot
// be read is a finding, and one that cannot be looked at is a finding of
// severity unknown.
CheckReport CheckBoard(FileServices& files);

// Asks the file what a change of it would ask, writing nothing: the
// read-only rule (no write bit for anyone, whoever runs it), the rights of
// the user the work is done as, a link or a pipe in its place, and another
// program's lock, waited for as a change waits, and a directory in which
// its journal can be made. Dry runs and check use it,
// so that they fail where the real run would. Throws FileError as the
// change would.
// andItsDirectory false leaves out the directory.
void ProbeChange(FileServices& files, const std::string& dosName, bool andItsDirectory = true);

// Asks what recording a change in TORVAL.HIS would ask, writing nothing: a
// missing history must be creatable in the module directory, an existing
// one changeable as ProbeChange asks. Throws FileError as the record would.
void ProbeHistory(FileServices& files);

// Makes sure that a change which is not journaled together with its history
// entry (clean mode, LORD's list) can be recorded, before it is made: creates
// a missing history, then asks what its change would ask. Throws FileError,
// with nothing changed but a new empty history.
void ReadyHistory(FileServices& files);

}  // namespace gym
