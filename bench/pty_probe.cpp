// The pseudo-terminal probe: the tests' pseudo-terminal session with a count
// of every byte the program writes and the time it came, and snapshots of
// the emulator's whole screen and pen.
#include "pty_probe.h"

#include <vterm.h>

#include <chrono>
#include <fstream>

namespace gym {

// The steady clock has no calendar meaning: only differences between two readings count, and
// setting the system time does not disturb them.
long long NowNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

PtyProbe::PtyProbe(const std::string& program, const std::string& directory, const std::string& term, int rows,
                   int columns)
    : session_([&] {
        PtySession::Options options{program, directory, term, rows, columns};
        options.takeSettings = false;  // stty would run while the program starts
        options.onOutput = [this](const char* bytes, std::size_t count) { Count(bytes, count); };
        return options;
      }()),
      rows_(rows),
      columns_(columns) {
  using namespace std::chrono;
  startNs_ = duration_cast<nanoseconds>(session_.StartedAt().time_since_epoch()).count();
}

// A single pump may hand over its output in several pieces. Only the first one sets lastOutputNs_;
// the flag stops later pieces from moving the time.
void PtyProbe::Count(const char* bytes, std::size_t count) {
  if (!pumpNoted_) {
    lastOutputNs_ = NowNs();
    pumpNoted_ = true;
  }
  bytesOut_ += count;
  output_.append(bytes, count);
}

void PtyProbe::Send(const std::string& bytes) { session_.Send(bytes); }

void PtyProbe::Resize(int rows, int columns) {
  // Take sizes and walks its grid by these two, so they must change together with the session's
  // own size.
  rows_ = rows;
  columns_ = columns;
  session_.Resize(rows, columns);
}

// The session reports bytes through Count, so the result is the growth of bytesOut_ across the
// call.
std::size_t PtyProbe::Pump(int timeoutMs) {
  std::size_t before = bytesOut_;
  pumpNoted_ = false;
  session_.Pump(timeoutMs);
  return bytesOut_ - before;
}

// done() is asked only after a pump that brought bytes, so a condition that already holds on entry
// goes unnoticed until more output comes. The time returned is that of the read, which keeps the
// cost of done() out of the measurement.
long long PtyProbe::WaitFor(const std::function<bool()>& done, int timeoutMs) {
  // The LL factor makes the product 64 bits wide: 5000 ms is 5,000,000,000 ns, too much for a
  // 32-bit int.
  long long deadline = NowNs() + timeoutMs * 1'000'000LL;
  while (NowNs() < deadline) {
    if (Pump(10) > 0 && done()) return lastOutputNs_;
  }
  return -1;
}

bool PtyProbe::Settle(int quietMs, int timeoutMs) {
  long long deadline = NowNs() + timeoutMs * 1'000'000LL;
  long long quietSince = NowNs();
  while (NowNs() < deadline) {
    // Sampled before the pump, so input taken during the pump still restarts the quiet period and
    // the program gets the full quietMs to answer it.
    bool inputTaken = !session_.InputPending();
    if (Pump(5) > 0 || !inputTaken) {
      quietSince = NowNs();
      continue;
    }
    if (NowNs() - quietSince >= quietMs * 1'000'000LL) return true;
  }
  return false;
}

bool PtyProbe::Wait(int timeoutMs, rusage& usage) {
  pumpNoted_ = false;
  return session_.WaitForExit(timeoutMs, &usage).has_value();
}

long PtyProbe::PeakResidentKb() const {
  std::ifstream status("/proc/" + std::to_string(session_.Pid()) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kb = -1;
      status >> kb;
      return kb;
    }
    // Skips the rest of the line, so that the next word read is again a key at the start of a
    // line.
    status.ignore(1 << 20, '\n');
  }
  return -1;
}

Snapshot PtyProbe::Take() const {
  VTermScreen* screen = session_.EmulatorScreen();
  Snapshot s;
  s.rows = rows_;
  s.columns = columns_;
  // Row by row, as Snapshot::At expects: with 80 columns, row 2, column 5 is cell 165.
  s.cells.resize(static_cast<std::size_t>(rows_ * columns_));
  for (int row = 0; row < rows_; ++row) {
    for (int column = 0; column < columns_; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
      CellView& v = s.cells[static_cast<std::size_t>(row * columns_ + column)];
      // Only the first code point of a cell is kept; combining marks after it are dropped.
      v.ch = cell.chars[0] == 0 ? ' ' : cell.chars[0];
      v.look.fg = cell.fg;
      v.look.bg = cell.bg;
      v.look.bold = cell.attrs.bold;
      v.look.blink = cell.attrs.blink;
      v.look.reverse = cell.attrs.reverse;
      v.look.underline = cell.attrs.underline;
    }
  }
  VTermState* state = vterm_obtain_state(session_.Emulator());
  VTermPos pos{};
  vterm_state_get_cursorpos(state, &pos);
  s.cursorRow = pos.row;
  s.cursorColumn = pos.col;
  // VTermValue is a union: after each query only the member of that attribute's type may be read,
  // which is color, boolean or, for underline, number.
  VTermValue value{};
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
  s.pen.fg = value.color;
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
  s.pen.bg = value.color;
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &value);
  s.pen.bold = value.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &value);
  s.pen.blink = value.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &value);
  s.pen.reverse = value.boolean != 0;
  vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value);
  s.pen.underline = value.number;
  return s;
}

std::string PtyProbe::LineText(int line) const { return session_.LineText(line); }

}  // namespace gym
