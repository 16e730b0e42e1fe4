// Waiting for another program's lock in the full-screen program: while a
// save waits, the first blank line from the cursor's on says which file is
// in use and that Esc gives up, and the screen returns as it was once the
// wait ends; a save the sysop gave up on is reported on the screen, and the
// edit stays.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/console.h"
#include "files/files.h"

namespace gym {

// How long one look for Esc waits while a lock is waited for.
inline constexpr int kEscapeLookMs = 40;

class ScreenLockWait : public LockWait {
 public:
  explicit ScreenLockWait(Console& console) : console_(console) {}
  // Shows the notice (the first time) and looks for Esc: false when it came.
  bool Waiting(const std::string& dosName) override;
  // Puts back the screen as it was before the notice.
  void Ended() override;

 private:
  Console& console_;
  std::optional<Console::Snapshot> before_;
};

// The notice for a file that another program holds: "PLAYER.GYM is in use
// by another program: waiting. Esc gives up."
std::string LockWaitText(const std::string& dosName);

// Runs save and returns true. When the sysop gave up waiting for another
// program's lock, nothing was written: says so below the screen, waits for
// a key and returns false. Every other failure goes on to the caller.
bool SavedUnlessGivenUp(Console& console, const std::function<void()>& save);

}  // namespace gym
