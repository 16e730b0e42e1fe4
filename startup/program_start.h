// The one start of both programs, for the screens, the scripted commands
// and upgrade alike: from here to the end of the run the file services act
// as the board's owner (run by root), a journal that a crash left is
// settled in both directories before anything reads a file, and the break
// check is the caller's. Ending the start's life gives root's rights back.
#pragma once

#include <functional>

#include "files/files.h"

namespace gym {

// Whether a start settles the journals a crash left: check only looks, and
// reports the journals it finds as findings.
enum class Journals { kSettle, kLeave };

class ProgramStart {
 public:
  // Sets breakCheck as the file services' break check (none given: the one
  // already set stays), acts as the owner of the module directory and, for
  // Journals::kSettle, settles every journal of the module and the LORD
  // directories. Throws FileError (the owner cannot be taken on, a journal
  // cannot be settled) or BreakRequest.
  ProgramStart(FileServices& files, Journals journals, std::function<void()> breakCheck = nullptr);
  ProgramStart(const ProgramStart&) = delete;
  ProgramStart& operator=(const ProgramStart&) = delete;

 private:
  static FileServices& WithBreakCheck(FileServices& files, std::function<void()> breakCheck);

  ActingAsOwner acting_;
};

}  // namespace gym
