// A program in a pseudo-terminal of its own, watched as the terminal bench
// needs it: the tests' pseudo-terminal session (tests/terminal/pty_session.h)
// with every byte the program writes counted and time-stamped on top, so
// that a benchmark can say when a frame was complete, how many bytes it
// took, and what the screen, the cursor and the pen look like before and
// after a key. The child's resource use (peak memory) comes back from wait4.
// Every wait has a time limit.
#pragma once

#include <sys/resource.h>
#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pty_session.h"

namespace gym {

long long NowNs();

// How a cell is drawn.
struct Rendition {
  VTermColor fg{};
  VTermColor bg{};
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  int underline = 0;
};

struct CellView {
  uint32_t ch = ' ';  // an erased cell reads as a blank
  Rendition look;
};

// The emulator's screen at one moment, with its cursor (0-based) and the pen
// that the next character written would get.
struct Snapshot {
  int rows = 0;
  int columns = 0;
  std::vector<CellView> cells;
  int cursorRow = 0;
  int cursorColumn = 0;
  Rendition pen;
  const CellView& At(int row, int column) const { return cells[static_cast<std::size_t>(row * columns + column)]; }
};

class PtyProbe {
 public:
  // Starts program in directory with a clean environment (TERM=term,
  // LANG=C.UTF-8); throws std::runtime_error when it cannot.
  PtyProbe(const std::string& program, const std::string& directory, const std::string& term, int rows = 25,
           int columns = 80);
  PtyProbe(const PtyProbe&) = delete;
  PtyProbe& operator=(const PtyProbe&) = delete;

  void Send(const std::string& bytes);
  void Resize(int rows, int columns);

  // Reads what the program writes within timeoutMs and feeds it to the
  // emulator; returns the number of bytes.
  std::size_t Pump(int timeoutMs);
  // Pumps until done() holds right after a read; returns the time of that
  // read (NowNs), or -1 when timeoutMs passed first.
  long long WaitFor(const std::function<bool()>& done, int timeoutMs);
  // Waits until the program has read everything sent and then written
  // nothing for quietMs; returns false on timeoutMs.
  bool Settle(int quietMs, int timeoutMs);
  // Waits for the end of the program; returns false (and kills it) on
  // timeoutMs. usage gets its resource use.
  bool Wait(int timeoutMs, rusage& usage);

  // The peak resident size of the running program (VmHWM), in KiB; -1 when
  // it cannot be read.
  long PeakResidentKb() const;

  Snapshot Take() const;
  std::string LineText(int line) const;  // line from 1, UTF-8, trailing blanks cut

  long long startNs() const { return startNs_; }            // just before the fork
  long long lastOutputNs() const { return lastOutputNs_; }  // the latest read with bytes
  std::size_t bytesOut() const { return bytesOut_; }        // everything written so far
  const std::string& output() const { return output_; }     // the bytes themselves

 private:
  // Counts and keeps a piece the program wrote; the time of the read it
  // came in is noted as the latest output.
  void Count(const char* bytes, std::size_t count);

  PtySession session_;
  int rows_;
  int columns_;
  bool pumpNoted_ = false;  // the current read's time is noted
  long long startNs_ = 0;
  long long lastOutputNs_ = 0;
  std::size_t bytesOut_ = 0;
  std::string output_;
};

}  // namespace gym
