// Whole-program runs for the scenario tests (see program_run.h).
#include "program_run.h"

#include "torval/command_line_tools.h"
#include "torval/torval.h"
#include "upgrade/upgrade.h"

namespace gym {

// Runs the programs in-process against a scripted terminal and gathers what they showed and
// returned. The RunProgram overload taking a terminal does the work; the one taking keys makes a
// terminal for it, and RunOnBoard adds the board's files. Showed and PlayerEditorWaits then search
// the recorded frames, here line by line, so a text split over two lines is not found.
bool ProgramRun::Showed(const std::string& text) const {
  for (const Screen& s : frames) {
    for (int line = 1; line <= kScreenLines; ++line) {
      if (LineText(s, line).find(text) != std::string::npos) return true;
    }
  }
  return false;
}

ProgramRun RunOnBoard(Program program, const std::string& root, const std::string& keys, const RunOptions& options) {
  ProgramRun run = RunProgram(program, root + "/gym", keys, options);
  run.files = TakeBoardFiles(root);
  return run;
}

ToolRun RunTool(const std::string& directory, const std::vector<std::string>& args, HostFiles* host) {
  FileServices files(directory, host);
  ToolRun run;
  run.code = RunToolCommand(args, files, run.out, run.err, "TORVAL");
  return run;
}

std::vector<Screen> PlayerEditorWaits(const ProgramRun& run) {
  std::vector<Screen> screens;
  for (const Screen& s : run.frames) {
    if (s.cursorLine == 19 && LineText(s, 19).rfind("  Your selection [Q] ", 0) == 0) screens.push_back(s);
  }
  return screens;
}

ProgramRun RunProgram(Program program, const std::string& directory, ScriptedTerminal& terminal,
                      const RunOptions& options) {
  // Only ever switches throwing off, and the caller's terminal keeps that setting after the run.
  if (options.breakWhenExhausted) terminal.throwWhenExhausted = false;
  FileServices files(directory, options.host);
  files.SetLockWaitMs(options.lockWaitMs);
  if (options.drives) files.SetDriveMap(*options.drives);
  ProgramRun run;
  // A ScriptExhausted thrown in here passes straight through, so the caller gets no ProgramRun at
  // all.
  run.code =
      program == Program::kUpgrade ? RunUpgrade(terminal, files, &run.report) : RunTorval(terminal, files, &run.report);
  run.frames = terminal.frames;
  run.keysLeft = terminal.KeysLeft();
  run.beeps = terminal.beeps;
  return run;
}

ProgramRun RunProgram(Program program, const std::string& directory, const std::string& keys,
                      const RunOptions& options) {
  ScriptedTerminal terminal(keys);
  return RunProgram(program, directory, terminal, options);
}

}  // namespace gym
