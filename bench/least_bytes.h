// The model of the least output a terminal needs to go from one screen to
// another, for the output benchmark. It works on what an xterm-like
// terminal shows (cells, cursor, pen) and prices the escape sequences of
// ECMA-48 as an xterm understands them:
//
// - A cell counts as changed when its character, its background or (for a
//   cell that is not blank) its foreground, bold or blink differs.
// - Changed cells are visited line by line in runs. Reaching a run costs the
//   cheapest cursor move from where the cursor is: nothing, CR (1 byte), CR
//   LF for the start of the next line (2), LF straight down (1), CHA, CUF or
//   CUB on the same line (ESC [ n G / C / D), VPA in the same column, or CUP
//   (ESC [ r ; c H, ESC [ r H, ESC [ H). Between two runs on one line the
//   unchanged cells are written again instead when that is cheaper.
// - A run of blanks in one background costs the cheapest of the blanks
//   themselves, ECH (ESC [ n X) or, when the rest of the line is such blanks
//   as well, EL (ESC [ K); EL is also tried at the start of each run, against
//   writing the rest of the line.
// - A character costs its UTF-8 bytes. Before it the pen is changed where it
//   differs, in one SGR: ESC [ params m, with 3n / 9n / 38;5;n for a
//   foreground, 4n / 10n / 48;5;n for a background, 39 / 49 for the default
//   colours, 1 / 5 / 7 on and 22 / 25 / 27 off, or a reset (an empty first
//   parameter) followed by whatever is on, whichever is shorter. A blank
//   needs only its background.
// - At the end the cursor moves to where the new screen has it.
// The starting cursor and pen are the terminal's own before the change.
// The walk is greedy and leaves out ED, scrolling and the insertion or
// deletion of characters and lines: it is the least of a cell-by-cell
// update, which is what the changes of one key call for.
#pragma once

#include <cstddef>

#include "pty_probe.h"

namespace gym {

// The least bytes from `before` to `after`, by the model above.
std::size_t LeastBytes(const Snapshot& before, const Snapshot& after);

// The bytes of a full repaint of `after` by the same model: home, then every
// cell of every line written, with the pen changes they need (the lines
// follow one another by the terminal's own wrap), then the cursor.
std::size_t FullRepaintBytes(const Snapshot& before, const Snapshot& after);

}  // namespace gym
