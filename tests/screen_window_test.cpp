// Which 24 of the screen's 25 lines a terminal of 24 lines shows.
#include <gtest/gtest.h>

#include "terminal/screen_window.h"

namespace gym {

namespace {

TEST(FirstShownLine, Table) {
  struct Case {
    const char* name;
    int terminalLines;
    int cursorLine;
    bool line25Used;
    int first;
  } cases[] = {
      {"25 lines show everything", 25, 25, true, 1}, {"a taller terminal too", 40, 12, true, 1},
      {"line 25 empty", 24, 12, false, 1},           {"the cursor on line 25", 24, 25, false, 2},
      {"line 25 in use", 24, 12, true, 2},           {"line 25 in use, the cursor on line 1", 24, 1, true, 1},
  };
  for (const Case& c : cases) {
    Screen screen;
    screen.cursorLine = c.cursorLine;
    if (c.line25Used) screen.At(40, 25).ch = 'x';
    EXPECT_EQ(FirstShownLine(screen, c.terminalLines), c.first) << c.name;
  }
  // No character is written, only attributes, so a check of characters alone would take the line
  // for empty.
  Screen blueLine;
  for (int column = 1; column <= kScreenColumns; ++column) blueLine.At(column, 25).attr = 0x17;
  EXPECT_FALSE(LineIsEmpty(blueLine, 25)) << "a coloured background shows";
}

}  // namespace

}  // namespace gym
