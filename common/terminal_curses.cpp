// Placeholder backend: a minimal ncurses presentation until the full backend
// lands. Shows ASCII, reads plain keys.
#include "terminal_curses.h"

#include <curses.h>

// True from initscr until the first Restore, so that an explicit Restore followed by the
// destructor calls endwin just once.
struct CursesTerminal::State {
  bool active = false;
};

CursesTerminal::CursesTerminal() : state_(new State) {
  initscr();
  // Raw mode delivers Ctrl-C as a key instead of a signal; keypad below turns an arrow's escape
  // sequence into a single KEY_ code.
  raw();
  noecho();
  keypad(stdscr, TRUE);
  state_->active = true;
}

CursesTerminal::~CursesTerminal() { Restore(); }

void CursesTerminal::Restore() {
  if (state_->active) endwin();
  state_->active = false;
}

void CursesTerminal::Present(const Screen& screen) {
  for (int line = 1; line <= kScreenLines; ++line) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      uint8_t ch = screen.At(column, line).ch;
      mvaddch(line - 1, column - 1, (ch >= 0x20 && ch < 0x7F) ? ch : '?');
    }
  }
  // Drawing moves the curses cursor, so it is placed last. Screen positions count from 1, curses
  // from 0 with the row first.
  move(screen.cursorLine - 1, screen.cursorColumn - 1);
  refresh();
}

Key CursesTerminal::ReadKey() {
  int c = getch();
  if (c == KEY_UP) return Key::Extended(0x48);
  if (c == KEY_DOWN) return Key::Extended(0x50);
  if (c == '\n') return Key::Char('\r');
  return Key::Char(static_cast<uint8_t>(c));
}

bool CursesTerminal::BreakRequested() const { return false; }
void CursesTerminal::DiscardTypeAhead() { flushinp(); }
void CursesTerminal::Beep() { beep(); }
