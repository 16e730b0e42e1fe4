// One whole run of TORVAL or upgrade in this process, on a key script,
// against the scripted terminal: what the scenario tests, the fault sweep,
// the board tests and the key fuzz target look at afterwards (every frame,
// the exit code, the report, the keys left over, and for a run on the board
// of board.h every board file as the run left it).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "files/files.h"
#include "scripted_terminal.h"

namespace gym {

class HostFiles;

enum class Program { kTorval, kUpgrade };

struct ProgramRun {
  int code = -1;
  std::string report;
  std::vector<Screen> frames;
  std::size_t keysLeft = 0;
  int beeps = 0;
  BoardSnapshot files;  // after RunOnBoard; empty otherwise

  const Screen& last() const { return frames.back(); }
  // True when a line of some frame holds text.
  bool Showed(const std::string& text) const;
};

struct RunOptions {
  HostFiles* host = nullptr;  // the real host's primitives when null
  int lockWaitMs = kDefaultLockWaitMs;
  // A script that ends too soon breaks the run off (exit code 255) instead
  // of throwing ScriptExhausted through the run, which fails the test.
  bool breakWhenExhausted = false;
  // DOS drives mapped onto host directories, as TORVAL_DRIVES maps them;
  // none by default.
  std::optional<DriveMap> drives = std::nullopt;
};

// The same in the module directory of the board laid out under root (see
// LayOutBoard), with the board's files taken right after the run.
ProgramRun RunOnBoard(Program program, const std::string& root, const std::string& keys,
                      const RunOptions& options = {});

// A run of one of TORVAL's commands for scripts (torval config, install,
// ...) in directory: its exit code and what it printed to standard output
// and to standard error.
struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};
ToolRun RunTool(const std::string& directory, const std::vector<std::string>& args, HostFiles* host = nullptr);

// The player editor's screens as they wait for a command key.
std::vector<Screen> PlayerEditorWaits(const ProgramRun& run);

// Runs the program in directory (its module directory) with keys from
// terminal, and copies what the terminal saw into the result.
ProgramRun RunProgram(Program program, const std::string& directory, ScriptedTerminal& terminal,
                      const RunOptions& options = {});
// The same on a fresh scripted terminal with the key script keys (see
// KeysFrom).
ProgramRun RunProgram(Program program, const std::string& directory, const std::string& keys,
                      const RunOptions& options = {});

}  // namespace gym
