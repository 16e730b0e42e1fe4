// The one start of both programs (program_start.h).
#include "startup/program_start.h"

#include <utility>

#include "datafiles/board_recovery.h"

namespace gym {

FileServices& ProgramStart::WithBreakCheck(FileServices& files, std::function<void()> breakCheck) {
  if (breakCheck) files.SetBreakCheck(std::move(breakCheck));
  return files;
}

ProgramStart::ProgramStart(FileServices& files, Journals journals, std::function<void()> breakCheck)
    : acting_(WithBreakCheck(files, std::move(breakCheck))) {
  // A change that a crash cut short is settled before anything is read:
  // every journal of the module's directory and of the LORD directory.
  if (journals == Journals::kSettle) RecoverBothDirectories(files);
}

}  // namespace gym
