// The notice of a wait for another program's lock, and a save given up.
#include "torval/lock_notice.h"

#include "files/dos_names.h"

namespace gym {

namespace {

// The first line from `line` on that holds nothing but blanks, where a
// notice covers no text of the screen's; the last line when none does.
int FirstBlankLineFrom(const Screen& screen, int line) {
  for (int at = line; at <= kScreenLines; ++at) {
    bool blank = true;
    for (int column = 1; column <= kScreenColumns && blank; ++column) {
      uint8_t ch = screen.At(column, at).ch;
      blank = ch == ' ' || ch == 0;
    }
    if (blank) return at;
  }
  return kScreenLines;
}

}  // namespace

std::string LockWaitText(const std::string& dosName) {
  return DosBaseName(dosName) + " is in use by another program: waiting. Esc gives up.";
}

bool ScreenLockWait::Waiting(const std::string& dosName) {
  if (!before_) {
    before_ = console_.TakeSnapshot();
    // The notice stands on the first blank line from the cursor's on, so
    // that it covers no text of the screen (the editor's prompt among
    // them); the name is shown as it is.
    const Screen& screen = console_.screen();
    console_.WriteNotice(1, FirstBlankLineFrom(screen, screen.cursorLine), LockWaitText(dosName), 12);
  }
  return !console_.EscapeWithin(kEscapeLookMs);
}

void ScreenLockWait::Ended() {
  if (!before_) return;
  console_.RestoreSnapshot(*before_);
  before_.reset();
  // A break during the wait showed its "^C" on the notice; it belongs on
  // the screen the notice covered.
  console_.ShowBreakAgain();
}

bool SavedUnlessGivenUp(Console& console, const std::function<void()>& save) {
  try {
    save();
    return true;
  } catch (const FileError& e) {
    if (!e.gaveUp) throw;
    console.NewLine();
    console.NewLine();
    WriteNoticeHere(console, DosBaseName(e.fileName) + " is in use by another program: the change was not saved.", 12);
    console.PauseMore();
    return false;
  }
}

}  // namespace gym
