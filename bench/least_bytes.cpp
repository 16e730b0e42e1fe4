// The least-output model of least_bytes.h: a greedy walk over the changed
// cells that keeps the cursor and the pen as the terminal would.
#include "least_bytes.h"

#include <algorithm>
#include <string>
#include <vector>

namespace gym {

namespace {

std::size_t Digits(int n) { return std::to_string(n).size(); }

bool SameColour(const VTermColor& a, const VTermColor& b) {
  int defaults = VTERM_COLOR_DEFAULT_MASK;
  if ((a.type & defaults) != (b.type & defaults)) return false;
  if ((a.type & defaults) != 0) return true;
  if (VTERM_COLOR_IS_INDEXED(&a) != VTERM_COLOR_IS_INDEXED(&b)) return false;
  if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
  return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

bool IsDefault(const VTermColor& c) { return (c.type & VTERM_COLOR_DEFAULT_MASK) != 0; }

// The length of the SGR parameter that selects a colour.
std::size_t ColourParam(const VTermColor& c, bool foreground) {
  if (IsDefault(c)) return 2;  // 39, 49
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    int i = c.indexed.idx;
    if (i < 8) return 2;                    // 3n, 4n
    if (i < 16) return foreground ? 2 : 3;  // 9n, 10n
    return 5 + Digits(i);                   // 38;5;n
  }
  return 5 + Digits(c.rgb.red) + 1 + Digits(c.rgb.green) + 1 + Digits(c.rgb.blue);  // 38;2;r;g;b
}

bool IsBlank(const CellView& c) { return c.ch == ' '; }

// Whether the two cells look different on the screen.
bool Differs(const CellView& a, const CellView& b) {
  if (a.ch != b.ch || !SameColour(a.look.bg, b.look.bg) || a.look.reverse != b.look.reverse) return true;
  if (IsBlank(a)) return false;
  return !SameColour(a.look.fg, b.look.fg) || a.look.bold != b.look.bold || a.look.blink != b.look.blink ||
         a.look.underline != b.look.underline;
}

std::size_t SgrBytes(const std::vector<std::size_t>& params) {
  if (params.empty()) return 0;
  std::size_t n = 3 + params.size() - 1;  // ESC [ ... m and the separators
  for (std::size_t p : params) n += p;
  return n;
}

// The cheapest SGR that gives the pen what a cell needs (a blank only its
// background); changes pen to match.
std::size_t PenChange(Rendition& pen, const CellView& cell) {
  const Rendition& want = cell.look;
  bool careFg = !IsBlank(cell);
  std::vector<std::size_t> each;
  Rendition eachPen = pen;
  if (careFg) {
    if (pen.bold != want.bold) each.push_back(want.bold ? 1 : 2);
    if (pen.blink != want.blink) each.push_back(want.blink ? 1 : 2);
    if (pen.underline != want.underline) each.push_back(want.underline ? 1 : 2);
    if (!SameColour(pen.fg, want.fg)) each.push_back(ColourParam(want.fg, true));
    eachPen.bold = want.bold;
    eachPen.blink = want.blink;
    eachPen.underline = want.underline;
    eachPen.fg = want.fg;
  }
  if (pen.reverse != want.reverse) each.push_back(want.reverse ? 1 : 2);
  if (!SameColour(pen.bg, want.bg)) each.push_back(ColourParam(want.bg, false));
  eachPen.reverse = want.reverse;
  eachPen.bg = want.bg;
  if (each.empty()) return 0;

  std::vector<std::size_t> reset{0};  // an empty first parameter resets everything
  Rendition resetPen;
  resetPen.fg.type = VTERM_COLOR_DEFAULT_FG;
  resetPen.bg.type = VTERM_COLOR_DEFAULT_BG;
  if (careFg) {
    if (want.bold) reset.push_back(1);
    if (want.blink) reset.push_back(1);
    if (want.underline) reset.push_back(1);
    if (!IsDefault(want.fg)) reset.push_back(ColourParam(want.fg, true));
    resetPen.bold = want.bold;
    resetPen.blink = want.blink;
    resetPen.underline = want.underline;
    resetPen.fg = want.fg;
  }
  if (want.reverse) reset.push_back(1);
  if (!IsDefault(want.bg)) reset.push_back(ColourParam(want.bg, false));
  resetPen.reverse = want.reverse;
  resetPen.bg = want.bg;

  std::size_t eachBytes = SgrBytes(each);
  std::size_t resetBytes = SgrBytes(reset);
  if (resetBytes < eachBytes) {
    pen = resetPen;
    return resetBytes;
  }
  pen = eachPen;
  return eachBytes;
}

std::size_t CharBytes(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The cheapest cursor move; a column equal to `columns` is the pending wrap
// behind the last column.
std::size_t MoveBytes(int r0, int c0, int r1, int c1, int columns) {
  if (r0 == r1 && c0 == c1) return 0;
  std::size_t best = (r1 == 0 && c1 == 0) ? 3 : c1 == 0 ? 3 + Digits(r1 + 1) : 4 + Digits(r1 + 1) + Digits(c1 + 1);
  bool pending = c0 >= columns;
  auto step = [](int n) { return static_cast<std::size_t>(3 + (n == 1 ? 0 : Digits(n))); };
  if (r0 == r1) {
    if (c1 == 0) best = std::min<std::size_t>(best, 1);                                                  // CR
    best = std::min<std::size_t>(best, 3 + (c1 == 0 ? 0 : Digits(c1 + 1)));                              // CHA
    if (!pending && c1 > c0) best = std::min(best, step(c1 - c0));                                       // CUF
    if (!pending && c1 < c0) best = std::min({best, step(c0 - c1), static_cast<std::size_t>(c0 - c1)});  // CUB, BS
  }
  if (c1 == 0 && r1 > r0) best = std::min<std::size_t>(best, 1 + static_cast<std::size_t>(r1 - r0));  // CR LF..
  if (c1 == c0 && !pending && r1 != r0) {
    std::size_t vertical = std::min(3 + (r1 == 0 ? 0 : Digits(r1 + 1)), step(std::abs(r1 - r0)));  // VPA, CUD/CUU
    if (r1 > r0) vertical = std::min(vertical, static_cast<std::size_t>(r1 - r0));                 // LF
    best = std::min(best, vertical);
  }
  return best;
}

struct Walker {
  const Snapshot* after;
  int row;
  int column;
  Rendition pen;

  bool BlankIn(int r, int c, const VTermColor& bg) const {
    const CellView& cell = after->At(r, c);
    return IsBlank(cell) && SameColour(cell.look.bg, bg) && !cell.look.reverse;
  }

  // Writes the cells of line r from `from` to `to` (the cursor is at from),
  // erasing runs of blanks where that is cheaper. Returns the bytes and
  // whether an erase to the end of the line finished the line.
  std::size_t Write(int r, int from, int to, bool allowErase, bool& lineDone) {
    std::size_t bytes = 0;
    int c = from;
    while (c <= to) {
      const CellView& cell = after->At(r, c);
      if (allowErase && IsBlank(cell) && !cell.look.reverse) {
        int end = c;
        while (end + 1 <= to && BlankIn(r, end + 1, cell.look.bg)) ++end;
        int n = end - c + 1;
        Rendition p = pen;
        std::size_t sgr = PenChange(p, cell);
        bool toLineEnd = true;
        for (int x = end + 1; x < after->columns && toLineEnd; ++x) toLineEnd = BlankIn(r, x, cell.look.bg);
        std::size_t written = sgr + static_cast<std::size_t>(n);
        std::size_t ech =
            sgr + 3 + (n == 1 ? 0 : Digits(n)) + (end < to ? MoveBytes(r, c, r, end + 1, after->columns) : 0);
        std::size_t el = toLineEnd ? sgr + 3 : SIZE_MAX;
        if (el <= ech && el <= written) {
          pen = p;
          bytes += el;
          column = c;
          lineDone = true;
          return bytes;
        }
        pen = p;
        if (ech < written) {
          bytes += ech;
          column = end < to ? end + 1 : c;  // ECH leaves the cursor; the move on was counted
        } else {
          bytes += written;
          column = end + 1;
        }
        c = end + 1;
        continue;
      }
      bytes += PenChange(pen, cell) + CharBytes(cell.ch);
      column = c + 1;
      ++c;
    }
    return bytes;
  }
};

// The bytes for the changed cells of line r from column c on, the walker
// following; at each run either the greedy writing of the rest or, where
// the rest of the line is blank in one background, one EL.
std::size_t LineFrom(Walker& w, int r, int c, const std::vector<bool>& changed) {
  const Snapshot& after = *w.after;
  while (c < after.columns && !changed[c]) ++c;
  if (c >= after.columns) return 0;
  int end = c;
  while (end + 1 < after.columns && changed[end + 1]) ++end;

  std::size_t move = MoveBytes(w.row, w.column, r, c, after.columns);
  Walker start = w;
  if (w.row == r && w.column < c) {
    // Writing the unchanged cells between may be cheaper than a move.
    Walker trial = w;
    bool done = false;
    std::size_t rewrite = trial.Write(r, w.column, c - 1, false, done);
    if (rewrite < move) {
      start = trial;
      move = rewrite;
    }
  }
  start.row = r;
  start.column = c;

  Walker written = start;
  bool lineDone = false;
  std::size_t bytes = move + written.Write(r, c, end, true, lineDone);
  if (!lineDone) bytes += LineFrom(written, r, end + 1, changed);

  const CellView& first = after.At(r, c);
  bool restBlank = IsBlank(first) && !first.look.reverse;
  for (int x = c + 1; x < after.columns && restBlank; ++x) restBlank = written.BlankIn(r, x, first.look.bg);
  if (restBlank) {
    Walker erased = start;
    std::size_t el = move + PenChange(erased.pen, first) + 3;
    if (el < bytes) {
      w = erased;
      return el;
    }
  }
  w = written;
  return bytes;
}

}  // namespace

std::size_t LeastBytes(const Snapshot& before, const Snapshot& after) {
  Walker w{&after, before.cursorRow, before.cursorColumn, before.pen};
  std::size_t bytes = 0;
  for (int r = 0; r < after.rows; ++r) {
    std::vector<bool> changed(static_cast<std::size_t>(after.columns));
    for (int c = 0; c < after.columns; ++c) changed[c] = r >= before.rows || Differs(before.At(r, c), after.At(r, c));
    bytes += LineFrom(w, r, 0, changed);
  }
  bytes += MoveBytes(w.row, w.column, after.cursorRow, after.cursorColumn, after.columns);
  return bytes;
}

std::size_t FullRepaintBytes(const Snapshot& before, const Snapshot& after) {
  Walker w{&after, 0, 0, before.pen};
  std::size_t bytes = MoveBytes(before.cursorRow, before.cursorColumn, 0, 0, after.columns);
  bool done = false;
  for (int r = 0; r < after.rows; ++r) bytes += w.Write(r, 0, after.columns - 1, false, done);
  w.row = after.rows - 1;
  w.column = after.columns;
  bytes += MoveBytes(w.row, w.column, after.cursorRow, after.cursorColumn, after.columns);
  return bytes;
}

}  // namespace gym
