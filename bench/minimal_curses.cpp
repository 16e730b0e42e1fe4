// The floor of the start-up benchmark: the least an ncursesw program does to
// show one 80x25 screen. It takes the locale, starts curses with colours,
// draws the same picture as TORVAL's main menu (the same texts, colours and
// cursor), refreshes once, waits for one key and ends. The wait lets the
// benchmark tell the finished frame from the program's exit, as it does for
// TORVAL, which also waits for its first key there.
#include <curses.h>

#include <clocale>

namespace {

// One run of text in a colour pair (1 green, 2 dark grey, 3 blue, 4 bright
// blue, 5 white, 6 magenta, 7 bright magenta), as the menu shows it.
struct Piece {
  int line;
  int column;
  int pair;
  const char* text;
};

// clang-format off: a table laid out by hand, eight to a line
constexpr Piece kPieces[] = {
    {1, 2, 2, "A gift to the sysops of every realm, from the keepers of the gym"},
    {2, 2, 3, "T"},
    {2, 3, 4, "h"},
    {2, 4, 5, "r"},
    {2, 5, 4, "a"},
    {2, 6, 3, "g"},
    {2, 7, 1, "'s Gymnasium configuration"},
    {3, 2, 2, "Written by the old smith of the valley, 2026"},
    {6, 4, 6, "\xE2\x88\x9A"},  // the selection mark
    {6, 6, 1, "("},
    {6, 7, 6, "E"},
    {6, 8, 1, ")dit Players"},
    {7, 6, 1, "("},
    {7, 7, 6, "C"},
    {7, 8, 1, ")onfigure "},
    {7, 18, 3, "T"},
    {7, 19, 4, "h"},
    {7, 20, 5, "r"},
    {7, 21, 4, "a"},
    {7, 22, 3, "g"},
    {7, 23, 1, "'s Gymnasium"},
    {8, 6, 1, "("},
    {8, 7, 6, "I"},
    {8, 8, 1, ")nstall"},
    {9, 6, 1, "("},
    {9, 7, 6, "U"},
    {9, 8, 1, ")ninstall"},
    {10, 6, 1, "("},
    {10, 7, 7, "Q"},
    {10, 8, 1, ")uit"},
};
// clang-format on

}  // namespace

int main() {
  std::setlocale(LC_ALL, "");
  initscr();
  raw();
  noecho();
  nonl();
  start_color();
  init_pair(1, COLOR_GREEN, COLOR_BLACK);
  init_pair(2, COLOR_BLACK, COLOR_BLACK);
  init_pair(3, COLOR_BLUE, COLOR_BLACK);
  init_pair(4, COLOR_BLUE, COLOR_BLACK);
  init_pair(5, COLOR_WHITE, COLOR_BLACK);
  init_pair(6, COLOR_MAGENTA, COLOR_BLACK);
  init_pair(7, COLOR_MAGENTA, COLOR_BLACK);
  bkgd(COLOR_PAIR(1) | ' ');
  for (const Piece& p : kPieces) {
    bool bright = p.pair == 2 || p.pair == 4 || p.pair == 5 || p.pair == 7;
    attrset(COLOR_PAIR(p.pair) | (bright ? A_BOLD : A_NORMAL));
    mvaddstr(p.line, p.column, p.text);
  }
  move(6, 5);
  refresh();
  getch();
  endwin();
  return 0;
}
