// Which 24 lines of the 80x25 screen a terminal of only 24 lines shows. Most
// terminals and SSH clients open at 80x24: the program's screens keep their
// 25 lines, and such a terminal shows the 24 of them that matter.
#pragma once

#include "terminal/terminal.h"

namespace gym {

// The fewest lines a terminal needs to show the screen (with one line of it
// out of view at a time).
constexpr int kMinimumTerminalLines = kScreenLines - 1;

// True when line of the screen shows nothing: only blanks on black.
inline bool LineIsEmpty(const Screen& screen, int line) {
  for (int column = 1; column <= kScreenColumns; ++column) {
    const Cell& cell = screen.At(column, line);
    bool blank = cell.ch == ' ' || cell.ch == 0x00 || cell.ch == 0xFF;
    if (!blank || (cell.attr & 0x70) != 0) return false;
  }
  return true;
}

// The first line of the screen that a terminal of lineCount lines shows: 1
// when it has room for all 25. With fewer, lines 1 to 24 while line 25 is
// empty and the cursor is above it; otherwise the 24 lines that hold the
// cursor, lines 1 to 24 only when the cursor stands on line 1.
inline int FirstShownLine(const Screen& screen, int lineCount) {
  if (lineCount >= kScreenLines) return 1;
  int shown = lineCount < 1 ? 1 : lineCount;
  if (screen.cursorLine <= shown && (LineIsEmpty(screen, kScreenLines) || screen.cursorLine == 1)) return 1;
  return kScreenLines - shown + 1;
}

}  // namespace gym
